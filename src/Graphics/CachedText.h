// CachedText: a batch of screen texts in one packed font, laid out into glyph
// quads once per fill and drawn from one vertex buffer.
//
// Use per frame: Clear, AddText..., Render. A batch that does not change is
// filled once and rendered every frame; its vertices are written only when
// texts were added since the last layout. Positions are screen pixels
// (pre-transformed vertices); a text's top-left lands at floor(x) + 0.5,
// floor(y) + 0.5.
//
// Kerning: the layout adds the kerning of the previous drawn glyph (glyphs the
// font lacks are skipped and do not break a pair); GetTextWidth looks at
// direct neighbours only.
//
// Clipping (optional): with rectangle A set, a glyph wholly inside A is drawn,
// one wholly beyond one of its sides is not, and one crossing its edges is
// drawn only when it lies wholly inside the outer rectangle B.
//
// A draw addresses at most kMaxQuadsPerDraw quads with its 16-bit indices;
// longer batches are drawn in several calls.
//
// Thread: main thread only. The font is not owned and must outlive its use.
#pragma once

#include "Graphics/BufferManager.h"
#include "Graphics/PackedFont.h"
#include "Platform/D3DX/D3DXMath.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CachedText
{
public:
    struct Item
    {
        std::string m_Text;  // bytes of the font's code page
        float m_X = 0.0f;    // pixels, already snapped to pixel centres
        float m_Y = 0.0f;
        D3DXCOLOR m_Color;
        float m_Scale = 1.0f;  // 1 = the font's own size
    };

    // Pre-transformed vertex with colour and one texture coordinate pair.
    struct Vertex
    {
        float x, y, z, rhw;
        D3DCOLOR color;
        float u, v;
    };
    static constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x144
    // Characters allocated beyond the need when the buffers grow.
    static constexpr UINT kGrowth = 1000;
    // Quads one draw call can address with 16-bit indices.
    static constexpr UINT kMaxQuadsPerDraw = 65536 / 4;
    // A rectangle field with this value in A's left field means "no clipping".
    static constexpr int kNoClip = -2147483647 - 1;

    CachedText() = default;
    CachedText(const CachedText&) = delete;
    CachedText& operator=(const CachedText&) = delete;

    // Allocates buffers for `capacity` characters (nothing for 0).
    void Reserve(UINT capacity);
    void SetFont(PackedFont* font)
    {
        m_pFont = font;
        m_bBuilt = false;
    }
    PackedFont* GetFont() const { return m_pFont; }

    // Appends a text; returns its width in pixels at that scale, truncated
    // and held to int's range (0 when the scale makes it no number).
    int AddText(const std::string& text, const D3DXVECTOR2& position, const D3DXCOLOR& color, float scale);
    // The same, moved by -width x alignment.x and -line height x scale x
    // alignment.y first: (0, 0) top-left at the position, (1, 1) bottom-right.
    int AddTextAligned(const std::string& text, const D3DXVECTOR2& position, const D3DXVECTOR2& alignment,
                       const D3DXCOLOR& color, float scale);
    // Pixels; 0 without a font or for an empty text.
    float GetTextWidth(std::string_view text, float scale) const;

    // Lays out when needed, then draws every kept quad (nothing without a
    // device, texts or kept quads). Sets its states between a push and a pop
    // of the device state cache; depth test and alpha function stay as the
    // caller left them.
    void Render();
    // The layout part of Render, without drawing.
    void Prepare();
    // Removes every text; keeps the buffers.
    void Clear();

    void SetClipRect(int left, int top, int right, int bottom);
    void SetOuterClipRect(int left, int top, int right, int bottom);
    void SetPointFiltering() { m_bLinearFiltering = false; }

    const std::vector<Item>& GetItems() const { return m_Items; }
    // Total length of the texts added since the last Clear.
    UINT GetCharacterCount() const { return m_CharacterCount; }
    UINT GetCapacity() const { return m_Capacity; }
    UINT GetQuadCount() const { return m_QuadCount; }
    bool IsBuilt() const { return m_bBuilt; }
    // The laid-out quads (4 vertices each, GetQuadCount of them); empty before
    // the first allocation.
    const Vertex* GetVertices() const;

private:
    struct Rect
    {
        int left = kNoClip, top = kNoClip, right = kNoClip, bottom = kNoClip;
    };

    void Layout();
    bool KeepQuad(const Vertex* quad) const;
    void SetRenderStates();

    std::vector<Item> m_Items;
    ManagedVertexBufferPtr m_pVertices;  // own buffers of the pooled managers
    ManagedIndexBufferPtr m_pIndices;
    UINT m_Capacity = 0;  // characters the buffers hold
    PackedFont* m_pFont = nullptr;
    UINT m_CharacterCount = 0;
    bool m_bBuilt = false;
    UINT m_QuadCount = 0;
    Rect m_Clip;       // A
    Rect m_OuterClip;  // B
    bool m_bLinearFiltering = true;
};
