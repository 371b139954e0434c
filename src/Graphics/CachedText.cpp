/*
 * Batches screen-space text and draws it with a font's glyph atlas. AddText, Clear and the clip
 * setters only record state and clear m_bBuilt, so any number of changes cost one layout. Render
 * calls Prepare, which grows the buffers when the character count passes the capacity and then has
 * Layout write one four-vertex quad per kept glyph into the vertex buffer's shadow copy. Render
 * then draws those quads with a fixed index pattern, restoring the device states it changed.
 */
#include "Graphics/CachedText.h"

#include "Graphics/ResourceManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Outcode of a point against a rectangle: 8 left of it, else 4 right of it;
// plus 2 above it, else 1 below it.
int Outcode(float x, float y, int left, int top, int right, int bottom)
{
    // Example: the point (5, 50) against left 10, top 0, right 100, bottom 40 gives 8 for x < 10
    // plus 1 for y > 40, so 9; any point inside gives 0.
    int code = 0;
    if (x < float(left))
        code = 8;
    else if (x > float(right))
        code = 4;
    if (y < float(top))
        code += 2;
    else if (y > float(bottom))
        code += 1;
    return code;
}

} // namespace

void CachedText::Reserve(UINT capacity)
{
    m_Capacity = capacity;
    m_bBuilt = false;
    if (capacity == 0)
        return;
    // The vertex buffer is dynamic and its own pool, so the pool rewrites it under D3DLOCK_DISCARD
    // after each layout. Replacing an older buffer here releases that one's space.
    m_pVertices = CVertexBufferManager::GetVertexInstance()->CreateVertexBuffer(
        capacity * 4 * UINT(sizeof(Vertex)), kFvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true,
        "CachedText");
    // Every draw call starts its indices at the first quad of its range (see
    // Render), so one range's worth of the pattern serves any length.
    const UINT quads = std::min(capacity, kMaxQuadsPerDraw);
    m_pIndices = CIndexBufferManager::GetIndexInstance()->CreateIndexBuffer(
        quads * 6 * UINT(sizeof(WORD)), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "CachedText");
    WORD* index = reinterpret_cast<WORD*>(m_pIndices->LockIndices(true));
    // Quad q uses vertices 4q to 4q+3 as two triangles; for q = 2 this writes 8, 9, 10, 10, 11, 8.
    for (UINT q = 0; q < quads; ++q) {
        const WORD first = WORD(4 * q);
        for (WORD corner : {0, 1, 2, 2, 3, 0})
            *index++ = WORD(first + corner);
    }
}

namespace {

// A width beyond int (a huge scale or text) is held at the range's end; one
// that is no number counts as 0. Converting either directly is undefined.
int WidthToInt(float width)
{
    if (std::isnan(width))
        return 0;
    // 2147483648.0f is 2^31; INT_MAX itself has no exact float, so the test compares with the next
    // power of two.
    if (width >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    if (width <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return int(width);
}

} // namespace

int CachedText::AddText(const std::string& text, const D3DXVECTOR2& position, const D3DXCOLOR& color, float scale)
{
    // Both coordinates are floored and then moved half a unit, so 12.7 becomes 12.5.
    m_Items.push_back({text, std::floor(position.x) + 0.5f, std::floor(position.y) + 0.5f, color, scale});
    // This counts bytes, including those without a valid glyph, so the capacity is never smaller
    // than the number of quads Layout can write.
    m_CharacterCount += UINT(text.size());
    // A text added after a draw must show in the next one.
    m_bBuilt = false;
    return WidthToInt(GetTextWidth(text, scale));
}

int CachedText::AddTextAligned(const std::string& text, const D3DXVECTOR2& position, const D3DXVECTOR2& alignment,
                               const D3DXCOLOR& color, float scale)
{
    const float lineHeight = m_pFont ? float(m_pFont->GetLineHeight()) : 0.0f;
    // The alignment is a fraction of the text's own size: with width 80 and alignment.x 0.5 the
    // text moves 40 to the left, centring it on position.
    const D3DXVECTOR2 moved(position.x - GetTextWidth(text, scale) * alignment.x,
                            position.y - lineHeight * scale * alignment.y);
    return AddText(text, moved, color, scale);
}

float CachedText::GetTextWidth(std::string_view text, float scale) const
{
    if (!m_pFont)
        return 0.0f;
    float width = 0.0f;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each valid glyph adds its advance plus its kerning toward the byte after it, all times
        // scale.
        const PackedFont::Glyph& g = m_pFont->GetGlyph(static_cast<unsigned char>(text[i]));
        if (!g.m_bValid)
            continue;
        int kerning = 0;
        if (i + 1 < text.size()) {
            auto it = g.m_Kerning.find(static_cast<unsigned char>(text[i + 1]));
            if (it != g.m_Kerning.end())
                kerning = it->second;
        }
        width += (float(kerning) + g.m_XAdvance) * scale;
    }
    return width;
}

void CachedText::Clear()
{
    m_Items.clear();
    m_bBuilt = false;
    m_CharacterCount = 0;
}

void CachedText::SetClipRect(int left, int top, int right, int bottom)
{
    m_Clip = {left, top, right, bottom};
    m_bBuilt = false;
}

void CachedText::SetOuterClipRect(int left, int top, int right, int bottom)
{
    m_OuterClip = {left, top, right, bottom};
    m_bBuilt = false;
}

const CachedText::Vertex* CachedText::GetVertices() const
{
    return m_pVertices ? reinterpret_cast<const Vertex*>(m_pVertices->GetData()) : nullptr;
}

void CachedText::Prepare()
{
    if (m_bBuilt)
        return;
    // The grown capacity includes kGrowth spare characters, so adding a few more texts does not
    // re-create the buffers each time.
    if (!m_pVertices || m_CharacterCount > m_Capacity)
        Reserve(m_CharacterCount + kGrowth);
    Layout();
    m_bBuilt = true;
}

bool CachedText::KeepQuad(const Vertex* quad) const
{
    if (m_Clip.left == kNoClip)
        return true;
    int codes[4];
    for (int i = 0; i < 4; ++i)
        codes[i] = Outcode(quad[i].x, quad[i].y, m_Clip.left, m_Clip.top, m_Clip.right, m_Clip.bottom);
    // Equal outcodes put all four corners in the same region, so the quad is wholly inside (code
    // 0) or wholly off one side of the clip rectangle.
    if (codes[0] == codes[1] && codes[0] == codes[2] && codes[0] == codes[3])
        return codes[0] == 0;
    // A quad that straddles the clip edge is kept only when every corner lies inside the outer
    // clip rectangle.
    for (int i = 0; i < 4; ++i)
        if (Outcode(quad[i].x, quad[i].y, m_OuterClip.left, m_OuterClip.top, m_OuterClip.right,
                    m_OuterClip.bottom) != 0)
            return false;
    return true;
}

void CachedText::Layout()
{
    m_QuadCount = 0;
    // Locking for writing marks the data for upload even when no quad is written; the pointer is
    // null only for a buffer of size 0.
    Vertex* vertices = reinterpret_cast<Vertex*>(m_pVertices->LockVertices(true));
    if (!m_pFont || !vertices)
        return;
    for (const Item& item : m_Items) {
        const D3DCOLOR color = ColorToD3DColor(item.m_Color);
        const float s = item.m_Scale;
        float pen = 0.0f;
        unsigned char previous = 0;
        for (char ch : item.m_Text) {
            const unsigned char c = static_cast<unsigned char>(ch);
            const PackedFont::Glyph& g = m_pFont->GetGlyph(c);
            if (!g.m_bValid)
                continue;
            int kerning = 0;
            // Kerning comes from the previous valid glyph's table for the current byte; previous
            // starts at 0, so an item's first glyph gets none.
            if (previous) {
                const auto& pairs = m_pFont->GetGlyph(previous).m_Kerning;
                auto it = pairs.find(c);
                if (it != pairs.end())
                    kerning = it->second;
            }
            previous = c;
            const float x = item.m_X + (pen + g.m_XOffset + float(kerning)) * s;
            const float y = item.m_Y + g.m_YOffset * s;
            const float w = g.m_Width * s;
            const float h = g.m_Height * s;
            const float xs[4] = {x, x + w, x + w, x};
            const float ys[4] = {y, y, y + h, y + h};
            // A dropped quad stays in this slot and the next glyph overwrites it, because
            // m_QuadCount advances only for kept quads.
            Vertex* quad = vertices + 4 * std::size_t(m_QuadCount);
            for (int i = 0; i < 4; ++i)
                quad[i] = {xs[i], ys[i], 0.0f, 1.0f, color, g.m_TexCoords[i].x, g.m_TexCoords[i].y};
            // The pen advances even for a clipped glyph, so clipping never shifts the glyphs after
            // it.
            pen += float(kerning) + g.m_XAdvance;
            if (KeepQuad(quad))
                ++m_QuadCount;
        }
    }
}

void CachedText::SetRenderStates()
{
    CResourceManager* cache = CResourceManager::GetInstance();
    // Colour and alpha are both the texture multiplied by the vertex diffuse colour; stages 1 and
    // 2 are disabled so only stage 0 contributes.
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    cache->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    cache->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    cache->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    const DWORD filter = m_bLinearFiltering ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    cache->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    cache->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    cache->SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
    for (DWORD stage = 1; stage <= 2; ++stage) {
        cache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    cache->SetRenderState(D3DRS_LIGHTING, FALSE);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

void CachedText::Render()
{
    if (m_CharacterCount == 0)
        return;
    Prepare();
    CResourceManager* cache = CResourceManager::GetInstance();
    IDirect3DDevice9* device = cache->GetDevice();
    if (!device || m_QuadCount == 0)
        return;
    // GetBuffer uploads the pool first and may return a different device buffer from draw to draw,
    // so it is asked again each call.
    IDirect3DVertexBuffer9* vertices = m_pVertices->GetBuffer();
    IDirect3DIndexBuffer9* indices = m_pIndices->GetBuffer();
    if (!vertices || !indices)
        return;

    // The state cache's push and pop return the states changed by SetRenderStates to what they
    // were before.
    cache->PushStates();
    SetRenderStates();
    device->SetTexture(0, m_pFont ? m_pFont->GetTexture() : nullptr);
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);
    device->SetStreamSource(0, vertices, m_pVertices->GetOffset(), UINT(sizeof(Vertex)));
    device->SetIndices(indices);
    device->SetFVF(kFvf);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // 16-bit indices reach 16384 quads; each further range is drawn with its
    // own base vertex instead of wrapping onto the first quads.
    for (UINT first = 0; first < m_QuadCount; first += kMaxQuadsPerDraw) {
        const UINT quads = std::min(kMaxQuadsPerDraw, m_QuadCount - first);
        // Example with 16384 quads per draw and 20000 quads: the first call draws 16384 quads from
        // base vertex 0, the second 3616 quads from base vertex 65536, both reading the same
        // indices.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, INT(first * 4), 0, quads * 4, m_pIndices->GetStartIndex(),
                                     quads * 2);
    }
    cache->PopStates();
}
