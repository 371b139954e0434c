/*
 * Drives the overlay that draws a TuningControl tree and reacts to keys, using a canvas that
 * records each text piece with its position and colour and counts rectangles. The fixture loads a
 * small tree with drawing switched on and installs a change handler that records each change. Keys
 * feeds OnKeyDown, and Select moves the cursor through SelectPath and asserts that it landed. The
 * tests cover the row window around the cursor and the header, the save-failure line, the drawn
 * pieces, editing keys, the filter, saving of filtered-out edits, settings read from the tree, and
 * the keys that switch the view.
 */
#include "Utils/TuningControl.h"
#include "Utils/TuningOverlay.h"

#include "Platform/WindowMessages.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tuning_overlay_test {

using namespace Platform;
using namespace TestSupport;

namespace {

// Records the overlay's pieces; every character is 5 pixels wide, a line 10 high.
class CRecordingCanvas final : public TuningCanvas
{
public:
    // One drawn text piece, as passed to DrawText, kept so tests can check text, position and
    // colour.
    struct Text
    {
        std::string text;
        float x, y;
        D3DXCOLOR color;
    };

    // The returned width is five pixels per character times the scale, and layout uses it to place
    // the next piece on the same row.
    float DrawText(const std::string& text, float x, float y, const D3DXCOLOR& color, float scale) override
    {
        m_Texts.push_back({text, x, y, color});
        return 5.0f * float(text.size()) * scale;
    }
    float GetLineHeight() const override { return 10.0f; }
    // Rectangles are only counted, not recorded.
    void DrawRect(int x1, int y1, int x2, int y2, const D3DXCOLOR& color) override { ++m_Rects; }

    std::vector<Text> m_Texts;
    int m_Rects = 0;
};

// Records each change as "path=value", with six decimals.
struct CountingHandler : TuningControl::CChangeHandler
{
    void OnTunedValueChanged(const std::string& path, const float& value) override
    {
        m_Changes.push_back(path + "=" + std::to_string(value));
    }
    std::vector<std::string> m_Changes;
};

// The overlay on a small tree, drawing enabled, no modifiers held.
class TuningOverlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Tuning.EnableDraw has to be 1, because with drawing switched off only X acts on keys.
        ASSERT_TRUE(m_Tuning.LoadControlText("Tuning.EnableDraw 1.0 (bool)\n"
                                             "A.Count 0.0 (int)\n"
                                             "A.Flag 0.0 (bool)\n"
                                             "A.Speed 0.5\n"
                                             "A.List[] 1.0; 2.0\n",
                                             TuningControl::kKeepCommented));
        m_Tuning.SetChangeHandler(&m_Handler);
    }

    void Keys(std::initializer_list<int> keys, bool ctrl = false, bool shift = false)
    {
        for (int key : keys)
            m_Tuning.OnKeyDown(key, ctrl, shift);
    }
    void Select(const std::string& path, int element = -1)
    {
        // SplitPath turns a dotted path into its segments for SelectPath.
        m_Tuning.SelectPath(TuningControl::CTree::SplitPath(path), element);
        ASSERT_EQ(m_Tuning.GetSelection().m_Path, path);
    }
    // Reads the first element of a leaf that must already exist.
    float Value(const std::string& path) { return m_Tuning.GetTree().FindLeaf(path)->GetFirst().m_Value; }

    TuningControl m_Tuning;
    CountingHandler m_Handler;
};

} // namespace

TEST(TuningOverlayDraw, RowsAroundTheCursorAndTheHeader)
{
    TuningControl tuning;
    // Row 0 is the root, so row n holds leaf L(99+n), and row 50 is L149.
    for (int i = 0; i < 99; ++i)
        tuning.GetValue("L" + std::to_string(100 + i));
    tuning.MoveCursor(50);
    ASSERT_EQ(tuning.GetCursorRow(), 50);
    ASSERT_EQ(tuning.GetSelection().m_Path, "L149");

    // Seven rows on each side of row 50 gives rows 43 to 57. Each row sits 10 pixels below the one
    // before, with row 50 at y 240, so row 43 is at 170 and row 57 at 310; the header sits nine
    // heights up, at 150.
    TuningDrawSettings settings;  // position (10, 240), 7 rows each side
    CRecordingCanvas canvas;
    tuning.DrawOverlay(canvas, settings);

    // The header, nine line heights up.
    ASSERT_FALSE(canvas.m_Texts.empty());
    EXPECT_EQ(canvas.m_Texts[0].text, "L149");
    EXPECT_EQ(canvas.m_Texts[0].y, 150.0f);
    // Rows 43 to 57: the leaves L142 to L156, each at its row's height.
    std::map<std::string, float> rows;
    for (const auto& t : canvas.m_Texts)
        if (t.text.size() == 4 && t.text[0] == 'L')
            rows[t.text] = t.y;
    // The map keeps the last y for each text, and L149 appears twice, as the header and as the
    // cursor row.
    rows.erase("L149");  // also the header's text; its row is checked below
    EXPECT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows.begin()->first, "L142");
    EXPECT_EQ(rows.begin()->second, 240.0f - 70.0f);
    EXPECT_EQ(rows.rbegin()->first, "L156");
    EXPECT_EQ(rows.rbegin()->second, 240.0f + 70.0f);
    // One rectangle more than the 15 rows drawn.
    EXPECT_EQ(canvas.m_Rects, 1 + 15);

    // The cursor's row in the leaf colour plus the active colour, others in
    // the leaf colour; leaves of the root one indent in.
    const CRecordingCanvas::Text* active = nullptr;
    const CRecordingCanvas::Text* other = nullptr;
    for (const auto& t : canvas.m_Texts) {
        if (t.text == "L149" && t.y == 240.0f)
            active = &t;
        if (t.text == "L150")
            other = &t;
    }
    ASSERT_TRUE(active && other);
    EXPECT_NEAR(active->color.r, 0.95f, 1e-6f);
    // The active colour is the leaf colour plus the active addition, and each channel is capped at
    // 1.
    EXPECT_EQ(active->color.g, 1.0f);  // 0.60 + 0.65, limited
    EXPECT_NEAR(active->color.b, 0.70f, 1e-6f);
    EXPECT_EQ(other->color, settings.m_Leaves);
    // x is the position 10 plus one indent of 15.
    EXPECT_EQ(other->x, 25.0f);
}

TEST_F(TuningOverlayTest, AFailedSaveIsShownAboveTheHeaderUntilASaveWorks)
{
    TempDir dir;
    const std::string name = (dir.Path() / "values.txt").string();
    // A directory at the temporary name makes the save fail at the step that moves the new text
    // into place.
    std::filesystem::create_directory(name + ".tmp");  // the new text cannot be put in place
    auto failureLines = [&] {
        CRecordingCanvas canvas;
        m_Tuning.DrawOverlay(canvas, TuningDrawSettings());
        std::vector<CRecordingCanvas::Text> found;
        for (const auto& t : canvas.m_Texts)
            if (t.text.rfind("Edits not saved: ", 0) == 0)
                found.push_back(t);
        return found;
    };

    ASSERT_FALSE(m_Tuning.SaveControlFile(name));
    const auto shown = failureLines();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("cannot save '" + name + "'"), std::string::npos) << shown[0].text;
    // The failure line is drawn above the header at y 150, and it disappears once a save succeeds.
    EXPECT_LT(shown[0].y, 150.0f);  // above the header line

    std::filesystem::remove(name + ".tmp");
    ASSERT_TRUE(m_Tuning.SaveControlFile(name));
    EXPECT_TRUE(failureLines().empty());
}

TEST_F(TuningOverlayTest, PiecesOfAPlainLeafAnArrayAndTheDetails)
{
    Select("A.Speed");
    TuningDrawSettings settings;
    settings.m_VisibleRows = 20;
    CRecordingCanvas canvas;
    m_Tuning.DrawTree(canvas, settings);
    std::vector<std::string> texts;
    for (const auto& t : canvas.m_Texts)
        texts.push_back(t.text);
    // Root, Tuning (collapsed), A (expanded by the selection), its leaves.
    const std::vector<std::string> expected = {
        "- ", " --------", "+ ", "Tuning", "- ", "A",
        "Count", " = ", "0", " ", "(..)",
        "Flag", " = ", "false", " ",
        "Speed", " = ", "0.5000000000", " ", "(1.0000000000)",
        "+ ", "List", " ", "(..)"};
    // A branch is drawn as a "- " or "+ " marker followed by its name, and a leaf as name, " = ",
    // value text, " ", then a details piece when there is one.
    EXPECT_EQ(texts, expected);
    // Leaves of A sit one indent deeper than A.
    EXPECT_EQ(canvas.m_Texts[6].x, 10.0f + 2 * 15.0f);

    // With details off and List expanded by Tab, each element adds "[", its index, "] = " and its
    // value.
    m_Tuning.m_bShowDetails = false;
    Select("A.List");
    Keys({VK_TAB});
    canvas.m_Texts.clear();
    m_Tuning.DrawTree(canvas, settings);
    texts.clear();
    for (const auto& t : canvas.m_Texts)
        texts.push_back(t.text);
    const std::vector<std::string> tail(texts.end() - 12, texts.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"- ", "List", " ", "(..)", "[", "0", "] = ", "1.0000000000", "[", "1",
                                              "] = ", "2.0000000000"}));
}

TEST_F(TuningOverlayTest, KeysEditIntBoolAndFloatLeaves)
{
    Select("A.Count");
    // E raises the int's step to 10, so W gives 11. D twice cannot take the step below 1, so S
    // gives 10.
    Keys({'W'});
    EXPECT_EQ(Value("A.Count"), 1.0f);
    Keys({'E', 'W'});
    EXPECT_EQ(Value("A.Count"), 11.0f);
    Keys({'D', 'D', 'S'});  // the step of an integer stays at least 1
    EXPECT_EQ(Value("A.Count"), 10.0f);
    Keys({'1', VK_OEM_PERIOD, '5', VK_RETURN});
    EXPECT_EQ(Value("A.Count"), 1.5f);  // typed values are not rounded
    Keys({VK_SUBTRACT, VK_RETURN});  // "-" alone is not a number
    EXPECT_EQ(Value("A.Count"), 1.5f);
    EXPECT_EQ(m_Handler.m_Changes.size(), 5u);
    EXPECT_EQ(m_Handler.m_Changes.back(), "A.Count=1.500000");

    Select("A.Flag");
    Keys({'W'});
    EXPECT_EQ(Value("A.Flag"), 1.0f);
    Keys({'W', 'W'});
    EXPECT_EQ(Value("A.Flag"), 1.0f);
    Keys({'S'});
    EXPECT_EQ(Value("A.Flag"), 0.0f);

    Select("A.Speed");
    Keys({'D', 'S'});
    // D lowers the float's step from 1 to 0.1, so S takes 0.5 to 0.4.
    EXPECT_FLOAT_EQ(Value("A.Speed"), 0.4f);

    // Keys for values do nothing on a branch row.
    Select("A");
    Keys({'W', '7', VK_RETURN});
    EXPECT_FLOAT_EQ(Value("A.Speed"), 0.4f);

    // Array leaves: keypad + inserts after the selected element.
    Select("A.List");
    Keys({VK_TAB});
    Select("A.List", 0);
    // Keypad + inserts a 0 after element 0, and the selection moves to the new element 1;
    // Shift+Delete then removes it.
    Keys({VK_ADD});
    TuningControl::CLeaf* list = m_Tuning.GetTree().FindLeaf("A.List");
    ASSERT_EQ(list->GetValueCount(), 3);
    EXPECT_EQ(list->GetValue(1).m_Value, 0.0f);
    EXPECT_EQ(m_Tuning.GetSelection().m_Element, 1);
    Keys({VK_DELETE}, false, true);
    EXPECT_EQ(list->GetValueCount(), 2);
}

TEST_F(TuningOverlayTest, CursorFilterCommentAndTheDrawSwitch)
{
    const int rows = m_Tuning.GetRoot().CountRows();
    m_Tuning.MoveCursor(-100);
    // Q moves the cursor up and A moves it down; at either end the cursor stays where it is.
    Keys({'Q'});
    EXPECT_EQ(m_Tuning.GetCursorRow(), 0);
    m_Tuning.MoveCursor(100);
    Keys({'A'});
    EXPECT_EQ(m_Tuning.GetCursorRow(), rows - 1);

    // Ctrl+period alone leaves no filter; SPE finds A.Speed and expands A.
    Keys({VK_OEM_PERIOD}, true);
    EXPECT_EQ(m_Tuning.GetFilter().GetText(), "");
    // Letters typed with Ctrl go into the filter. Backspace drops the last character and Delete
    // clears the whole filter.
    Keys({'S', 'P', 'E'}, true);
    EXPECT_EQ(m_Tuning.GetFilter().GetText(), "SPE");
    EXPECT_TRUE(m_Tuning.GetTree().FindLeaf("A.Speed")->IsVisible());
    EXPECT_FALSE(m_Tuning.GetTree().FindLeaf("A.Count")->IsVisible());
    EXPECT_FALSE(m_Tuning.GetTree().FindBranch({"Tuning"})->IsVisible());
    EXPECT_EQ(m_Tuning.GetRoot().CountRows(), 3);  // root, A, Speed
    Keys({VK_BACK});
    EXPECT_EQ(m_Tuning.GetFilter().GetText(), "SP");
    Keys({VK_DELETE});
    EXPECT_EQ(m_Tuning.GetFilter().GetText(), "");
    EXPECT_TRUE(m_Tuning.GetTree().FindLeaf("A.Count")->IsVisible());
    EXPECT_EQ(m_Tuning.GetSelection().m_Path, "A.Speed");  // the cursor stays on the selected leaf

    // Shift+Delete hides a plain leaf until the program reads it again.
    Select("A.Flag");
    Keys({VK_DELETE}, false, true);
    EXPECT_FALSE(m_Tuning.GetTree().FindLeaf("A.Flag")->IsVisible());
    m_Tuning.GetValue("A.Flag");
    EXPECT_TRUE(m_Tuning.GetTree().FindLeaf("A.Flag")->IsVisible());

    // X switches drawing off; then only X acts.
    Select("A.Count");
    // X toggles Tuning.EnableDraw. While it is 0, W is ignored, and the handler sees only the two
    // toggles.
    Keys({'X', 'W'});
    EXPECT_EQ(m_Tuning.GetValue("Tuning.EnableDraw"), 0.0f);
    EXPECT_EQ(Value("A.Count"), 0.0f);
    Keys({'X'});
    EXPECT_EQ(m_Tuning.GetValue("Tuning.EnableDraw"), 1.0f);
    EXPECT_EQ(m_Handler.m_Changes, (std::vector<std::string>{"Tuning.EnableDraw=0.000000",
                                                             "Tuning.EnableDraw=1.000000"}));
}

TEST(TuningOverlayFilter, WordsMatchBranchesAndLeaves)
{
    TuningControl tuning;
    for (const char* path : {"Scene.Pond.Depth", "Scene.Pond.Colour", "Scene.Boats.Count", "Water.PondLevel",
                             "Other.X"})
        tuning.GetValue(path);
    auto& filter = tuning.GetFilter();
    // SetText upper-cases the filter, and names match without case as substrings. "pond" matches
    // the branch Pond and the leaf PondLevel, and branches holding a match expand.
    filter.SetText("pond");
    EXPECT_EQ(filter.GetText(), "POND");
    auto visible = [&](const char* path) { return tuning.GetTree().FindLeaf(path)->IsVisible(); };
    EXPECT_TRUE(visible("Scene.Pond.Depth"));
    EXPECT_TRUE(visible("Scene.Pond.Colour"));
    EXPECT_TRUE(visible("Water.PondLevel"));
    EXPECT_FALSE(visible("Scene.Boats.Count"));
    EXPECT_FALSE(visible("Other.X"));
    EXPECT_FALSE(tuning.GetTree().FindBranch({"Other"})->IsVisible());
    EXPECT_TRUE(tuning.GetTree().FindBranch({"Scene"})->IsExpanded());
    EXPECT_TRUE(tuning.GetTree().FindBranch({"Water"})->IsExpanded());

    // Two words: a branch containing the first, then leaves containing the second.
    filter.SetText("SCENE..COL.");
    EXPECT_EQ(filter.GetText(), "SCENE.COL.");
    EXPECT_FALSE(visible("Scene.Pond.Depth"));
    EXPECT_FALSE(visible("Water.PondLevel"));
    filter.SetText("SCENE.POND.COL");
    EXPECT_TRUE(visible("Scene.Pond.Colour"));
    EXPECT_FALSE(visible("Scene.Pond.Depth"));
    filter.Clear();
    EXPECT_TRUE(visible("Other.X"));
}

TEST_F(TuningOverlayTest, AnEditHiddenByTheFilterIsStillSaved)
{
    TempDir dir;
    // A relative save name is written under a subdirectory of XDG_STATE_HOME, so the test points
    // that variable at its own temporary directory.
    ScopedEnv state("XDG_STATE_HOME", dir.Path().string());
    m_Tuning.GetValue("A.Count");  // read by the program, so saved live
    Select("A.Count");
    Keys({'W', 'W'});
    Keys({'F', 'L', 'A', 'G'}, true);
    ASSERT_FALSE(m_Tuning.GetTree().FindLeaf("A.Count")->IsVisible());
    ASSERT_TRUE(m_Tuning.IsModified());
    ASSERT_TRUE(m_Tuning.SaveControlFile("values.txt"));
    const std::string saved = TempDir::Read(dir.Path() / "tessaly" / "values.txt");
    // Two W presses took the int to 2. The filter FLAG hides A.Count, and its line is saved
    // anyway.
    EXPECT_NE(saved.find("\nA.Count 2.0000000000 (int)\n"), std::string::npos) << saved;
}

TEST(TuningOverlaySettings, ReadFromTheTree)
{
    TuningControl tuning;
    // LoadControlFile with no argument loads the default control file, whose settings the checks
    // below expect.
    ASSERT_TRUE(tuning.LoadControlFile());
    const TuningDrawSettings s = TuningDrawSettings::Load(tuning);
    EXPECT_FLOAT_EQ(s.m_ActiveAdd.r, 0.79f);
    EXPECT_FLOAT_EQ(s.m_Path.r, 0.70f);
    EXPECT_EQ(s.m_Path.a, 1.0f);
    EXPECT_TRUE(s.m_bBackground);
    EXPECT_EQ(s.m_TabShift, 15);
    EXPECT_EQ(s.m_Position, D3DXVECTOR2(10.0f, 240.0f));
    EXPECT_EQ(s.m_VisibleRows, 7);

    TuningControl empty;
    // On an empty tree, Load falls back to defaults and creates the missing settings leaves as it
    // reads them.
    const TuningDrawSettings e = TuningDrawSettings::Load(empty);
    EXPECT_EQ(e.m_TextScale, 1.0f);
    EXPECT_FALSE(e.m_bBackground);
    EXPECT_TRUE(empty.Exists("Tuning.Colors.Filter.g"));
}

// The keys that switch a view: N between options and numbers, I the details,
// Z the background, and Tab folding a branch the filter had opened.
TEST(TuningOverlayKeys, SwitchesOfTheView)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadControlText("Tuning.EnableDraw 1.0 (bool)\n"
                                       "Tuning.EnableBackground 0.0 (bool)\n"
                                       "A.Mode 1 {Low = 1} {High = 5}\n"
                                       "A.Speed 0.5\n",
                                       TuningControl::kKeepCommented));
    auto keys = [&](std::initializer_list<int> list, bool ctrl = false) {
        for (int key : list)
            tuning.OnKeyDown(key, ctrl, false);
    };
    // A leaf declared with options starts in options mode, and N toggles it.
    tuning.SelectPath(TuningControl::CTree::SplitPath("A.Mode"), -1);
    ASSERT_EQ(tuning.GetSelection().m_Path, "A.Mode");
    TuningControl::CValue& mode = tuning.GetTree().FindLeaf("A.Mode")->GetFirst();
    ASSERT_TRUE(mode.m_bOptionsMode);
    keys({'N'});
    EXPECT_FALSE(mode.m_bOptionsMode);
    keys({'N'});
    EXPECT_TRUE(mode.m_bOptionsMode);
    // In options mode, W moves from the option 1 to the next option, 5.
    keys({'W'});  // the next option, not the next number
    EXPECT_EQ(mode.m_Value, 5.0f);

    const bool details = tuning.m_bShowDetails;
    keys({'I'});
    EXPECT_EQ(tuning.m_bShowDetails, !details);
    keys({'I'});
    EXPECT_EQ(tuning.m_bShowDetails, details);

    // Z toggles Tuning.EnableBackground between 0 and 1.
    keys({'Z'});
    EXPECT_EQ(tuning.GetValue("Tuning.EnableBackground"), 1.0f);
    keys({'Z'});
    EXPECT_EQ(tuning.GetValue("Tuning.EnableBackground"), 0.0f);

    // The filter opens A to show its match; Tab on A closes it for good.
    keys({'S', 'P', 'E'}, true);
    TuningControl::CBranch* a = tuning.GetTree().FindBranch({"A"});
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->IsExpanded());
    tuning.SelectPath({"A"}, -1);
    ASSERT_EQ(tuning.GetSelection().m_Path, "A");
    // Tab collapses the branch that the filter opened, and a second Tab expands it again.
    keys({VK_TAB});
    EXPECT_FALSE(a->IsExpanded());
    keys({VK_TAB});
    EXPECT_TRUE(a->IsExpanded());
}

} // namespace tuning_overlay_test
