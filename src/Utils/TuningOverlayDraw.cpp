// The tuning overlay's drawing: the header and the rows of the visible tree
// around the cursor, each row's pieces side by side over an optional
// background rectangle.
#include "Utils/TuningControl.h"
#include "Utils/TuningOverlay.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Colours pieces, places rows and draws them.
class CRowPainter
{
public:
    CRowPainter(TuningCanvas& canvas, const TuningDrawSettings& settings, int cursorRow, bool details)
        : m_Canvas(canvas), m_S(settings), m_CursorRow(cursorRow), m_bDetails(details),
          m_LineHeight(canvas.GetLineHeight() * settings.m_TextScale)
    {
    }

    void Branch(TuningControl::CBranch& branch, const std::string& name, int depth)
    {
        if (Skip(branch))
            return;
        const int row = m_Row++;
        const bool expanded = branch.IsExpanded();
        if (Shown(row)) {
            const D3DXCOLOR color = Colour(m_S.m_Branches, branch.m_bSelected);
            BeginRow(row, depth);
            Piece(expanded ? "- " : "+ ", color);
            Piece(name, color);
            EndRow();
        }
        if (!expanded)
            return;
        for (auto& [childName, child] : branch.Branches())
            Branch(child, childName, depth + 1);
        for (auto& [childName, leaf] : branch.Leaves())
            Leaf(leaf, childName, depth + 1);
    }

    // Text of a number as the leaf's kind shows it.
    static std::string KindText(const TuningControl::CLeafDescription& d, float value)
    {
        return TuningControl::CValue(&d, value).GetText();
    }

private:
    // Passes over a node whose rows all lie outside the window.
    bool Skip(const TuningControl::CNode& node)
    {
        if (m_Row > m_CursorRow + m_S.m_VisibleRows)
            return true;
        const int rows = node.CountRows();
        if (rows == 0)
            return true;
        if (m_Row + rows - 1 < m_CursorRow - m_S.m_VisibleRows) {
            m_Row += rows;
            return true;
        }
        return false;
    }

    void Leaf(TuningControl::CLeaf& leaf, const std::string& name, int depth)
    {
        if (Skip(leaf))
            return;
        const auto& d = leaf.m_Description;
        const int row = m_Row++;
        const bool array = d.m_bIsArray;
        const bool active = leaf.m_bSelected && leaf.m_SelectedElement == (array ? -1 : 0);
        if (Shown(row)) {
            const D3DXCOLOR color = Colour(m_S.m_Leaves, active);
            BeginRow(row, depth);
            if (array) {
                Piece(leaf.m_bExpanded ? "- " : "+ ", color);
                Piece(name, color);
                Piece(" ", color);
            } else {
                Piece(name, color);
                Piece(" = ", color);
                Piece(leaf.GetValue(0).GetText(), Colour(m_S.m_Values, active));
                Piece(" ", m_S.m_Leaves);
            }
            Details(leaf, active);
            EndRow();
        }
        if (!array || !leaf.m_bExpanded)
            return;
        for (int i = 0; i < leaf.GetValueCount(); ++i) {
            const int elementRow = m_Row++;
            if (!Shown(elementRow))
                continue;
            const bool on = leaf.m_bSelected && leaf.m_SelectedElement == i;
            const D3DXCOLOR color = Colour(m_S.m_Leaves, on);
            BeginRow(elementRow, depth + 1);
            Piece("[", color);
            Piece(std::to_string(i), color);
            Piece("] = ", color);
            Piece(leaf.GetValue(i).GetText(), Colour(m_S.m_Values, on));
            EndRow();
        }
    }

    void Details(const TuningControl::CLeaf& leaf, bool active)
    {
        const auto& d = leaf.m_Description;
        if (d.m_Kind == TuningControl::kKindBool)
            return;
        std::string text = "(..)";
        if (m_bDetails && active) {
            text = "(" + KindText(d, d.GetStep());
            if (d.m_bHasMin || d.m_bHasMax)
                text += " [" + (d.m_bHasMin ? KindText(d, d.m_Min) : "..") + " - " +
                        (d.m_bHasMax ? KindText(d, d.m_Max) : "..") + "]";
            text += ")";
        }
        Piece(text, Colour(m_S.m_Details, active));
    }

    bool Shown(int row) const { return std::abs(row - m_CursorRow) <= m_S.m_VisibleRows; }

    D3DXCOLOR Colour(const D3DXCOLOR& color, bool active) const
    {
        if (!active)
            return color;
        return D3DXCOLOR(std::min(color.r + m_S.m_ActiveAdd.r, 1.0f), std::min(color.g + m_S.m_ActiveAdd.g, 1.0f),
                         std::min(color.b + m_S.m_ActiveAdd.b, 1.0f), 1.0f);
    }

    void BeginRow(int row, int depth)
    {
        m_X = m_RowStart = m_S.m_Position.x + float(m_S.m_TabShift * depth);
        m_Y = m_S.m_Position.y + float(row - m_CursorRow) * m_LineHeight;
    }

    void Piece(const std::string& text, const D3DXCOLOR& color)
    {
        m_X += m_Canvas.DrawText(text, m_X, m_Y, color, m_S.m_TextScale);
    }

    void EndRow()
    {
        if (!m_S.m_bBackground)
            return;
        const D3DXVECTOR2& margin = m_S.m_BackgroundMargin;
        m_Canvas.DrawRect(int(m_RowStart - margin.x), int(m_Y - margin.y), int(m_X + margin.x),
                          int(m_Y + m_LineHeight + margin.y), m_S.m_Background);
    }

    TuningCanvas& m_Canvas;
    const TuningDrawSettings& m_S;
    int m_CursorRow;
    bool m_bDetails;
    float m_LineHeight;  // pixels, scaled
    int m_Row = 0;       // the next row's number
    float m_RowStart = 0.0f;
    float m_X = 0.0f;
    float m_Y = 0.0f;
};

} // namespace

void TuningControl::DrawHeader(TuningCanvas& canvas, const TuningDrawSettings& settings)
{
    const float lineHeight = canvas.GetLineHeight() * settings.m_TextScale;
    const float x = settings.m_Position.x;
    const float y = settings.m_Position.y - float(settings.m_VisibleRows + 2) * lineHeight;
    float end = x + canvas.DrawText(m_Selection.m_Path, x, y, settings.m_Path, settings.m_TextScale);
    if (!m_Filter.GetText().empty())
        end += canvas.DrawText(" (" + m_Filter.GetText() + ")", end, y, settings.m_Filter, settings.m_TextScale);
    if (settings.m_bBackground) {
        const D3DXVECTOR2& margin = settings.m_BackgroundMargin;
        canvas.DrawRect(int(x - margin.x), int(y - margin.y), int(end + margin.x), int(y + lineHeight + margin.y),
                        settings.m_Background);
    }
    if (m_SaveFailure.empty())
        return;
    // The edits are still only in memory; whoever closes the program must see that.
    const float failureY = y - lineHeight - 2.0f * settings.m_BackgroundMargin.y;
    const std::string failure =
        "Edits not saved: " + m_SaveFailure + ". Escape tries again, Shift+Escape quits without saving.";
    const float failureEnd = x + canvas.DrawText(failure, x, failureY, settings.m_Path, settings.m_TextScale);
    if (settings.m_bBackground) {
        const D3DXVECTOR2& margin = settings.m_BackgroundMargin;
        canvas.DrawRect(int(x - margin.x), int(failureY - margin.y), int(failureEnd + margin.x),
                        int(failureY + lineHeight + margin.y), settings.m_Background);
    }
}

void TuningControl::DrawTree(TuningCanvas& canvas, const TuningDrawSettings& settings)
{
    CRowPainter(canvas, settings, m_CursorRow, m_bShowDetails).Branch(m_Root, " --------", 0);
}

void TuningControl::DrawOverlay(TuningCanvas& canvas, const TuningDrawSettings& settings)
{
    DrawHeader(canvas, settings);
    DrawTree(canvas, settings);
}
