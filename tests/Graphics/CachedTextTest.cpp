/*
 * Checks a text batch drawn with a small block font. AddText lays each string out at a pixel
 * centre and returns its width as an int. Prepare turns the kept items into quads of four
 * vertices, dropping any the clip rectangles reject. Render draws the prepared quads on the fake
 * device from ProcessCacheTest, in one or more indexed draws. The fixture loads the font and sets
 * it on m_Text before any test adds text.
 */
#include "Graphics/CachedText.h"
#include "Graphics/ProcessCacheTest.h"
#include "support/FontFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace cached_text_test {

using namespace TestSupport;

namespace {

const D3DXCOLOR kRed(1.0f, 0.0f, 0.0f, 1.0f);

class CachedTextTest : public ProcessCacheTest
{
protected:
    void SetUp() override
    {
        // The base fixture's SetUp runs first so its state exists before the font is loaded; the
        // ASSERT stops the test if the font data does not load.
        ProcessCacheTest::SetUp();
        const std::vector<unsigned char> data = BlockFontFile(SampleBlockFont());
        ASSERT_TRUE(m_Font.LoadFromMemory(data.data(), data.size()));
        m_Text.SetFont(&m_Font);
    }

    // x of each kept quad's top-left corner.
    std::vector<float> QuadLefts() const
    {
        std::vector<float> lefts;
        // Quad q owns vertices 4q to 4q+3, and vertex 4q is its top-left corner, so this reads one
        // x per kept quad.
        for (UINT q = 0; q < m_Text.GetQuadCount(); ++q)
            lefts.push_back(m_Text.GetVertices()[4 * q].x);
        return lefts;
    }

    PackedFont m_Font;
    CachedText m_Text;
};

} // namespace

TEST_F(CachedTextTest, LaysOutQuadsWithKerningAndMeasuresWidths)
{
    EXPECT_EQ(m_Text.AddText("AB", D3DXVECTOR2(10.7f, 20.2f), kRed, 1.0f), 16);  // 10 - 2 + 8
    ASSERT_EQ(m_Text.GetItems().size(), 1u);
    // Both coordinates land 0.5 past their integer part: 10.7 becomes 10.5 and 20.2 becomes 20.5.
    EXPECT_EQ(m_Text.GetItems()[0].m_X, 10.5f);
    EXPECT_EQ(m_Text.GetItems()[0].m_Y, 20.5f);

    m_Text.Prepare();
    ASSERT_EQ(m_Text.GetQuadCount(), 2u);
    const CachedText::Vertex* v = m_Text.GetVertices();
    // 'A': x offset 1, y offset 2, 8 x 12, corners clockwise from the top-left.
    EXPECT_EQ(v[0].x, 11.5f);
    EXPECT_EQ(v[0].y, 22.5f);
    // Right edge is 11.5 + 8 = 19.5 and bottom is 22.5 + 12 = 34.5; v[3] is the bottom-left
    // corner, so it shares v[0]'s x.
    EXPECT_EQ(v[1].x, 19.5f);
    EXPECT_EQ(v[2].y, 34.5f);
    EXPECT_EQ(v[3].x, 11.5f);
    // kRed packed as an ARGB DWORD: alpha FF, red FF, green and blue 00.
    EXPECT_EQ(v[0].color, 0xFFFF0000u);
    EXPECT_EQ(v[0].rhw, 1.0f);
    // u is a texel position over the texture's width, here A's right edge at 8 of 64.
    EXPECT_FLOAT_EQ(v[2].u, 8.0f / 64.0f);
    // 'B' after the pen moved by A's advance and the A-B kerning.
    EXPECT_EQ(v[4].x, 10.5f + 10.0f - 2.0f);

    // Scale multiplies everything; an undefined character is skipped by both,
    // but only the layout keeps kerning across it.
    m_Text.Clear();
    // The width skips x and also drops the A-B kerning: (10 + 8) * 2 = 36, where the kerned width
    // would be 32.
    EXPECT_EQ(m_Text.AddText("AxB", D3DXVECTOR2(0.0f, 0.0f), kRed, 2.0f), 36);
    // The undefined x still counts as a character even though it makes no quad.
    EXPECT_EQ(m_Text.GetCharacterCount(), 3u);
    m_Text.Prepare();
    // A sits at 0.5 + 1 * 2; the pen then moves 10 * 2 = 20, and the A-B kerning of -2 * 2 still
    // applies across x, giving B at 0.5 + 16.
    EXPECT_EQ(QuadLefts(), (std::vector<float>{0.5f + 2.0f, 0.5f + 16.0f}));
    // A string made only of undefined characters measures 0, the same as an empty string.
    EXPECT_EQ(m_Text.GetTextWidth("xyz", 1.0f), 0.0f);
    EXPECT_EQ(m_Text.GetTextWidth("", 1.0f), 0.0f);

    // Alignment (1, 1) puts the text's bottom-right at the position.
    m_Text.Clear();
    m_Text.AddTextAligned("C", D3DXVECTOR2(100.0f, 50.0f), D3DXVECTOR2(1.0f, 1.0f), kRed, 1.0f);
    // The item is moved left and up by the text's measured size times the alignment, then snapped
    // to a pixel centre the same way as in AddText.
    EXPECT_EQ(m_Text.GetItems()[0].m_X, 89.5f);
    EXPECT_EQ(m_Text.GetItems()[0].m_Y, 34.5f);
}

TEST_F(CachedTextTest, WidthsBeyondIntAreHeldToItsRange)
{
    struct Case
    {
        float scale;
        int width;
    };
    // Each scale makes the float width overflow int or become NaN: too large clamps to INT_MAX,
    // too negative to INT_MIN, and NaN gives 0.
    const Case cases[] = {
        {1e30f, std::numeric_limits<int>::max()},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<int>::max()},
        {-1e30f, std::numeric_limits<int>::min()},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        // Labels any failure with the scale of the case that produced it.
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(m_Text.AddText("AB", D3DXVECTOR2(0.0f, 0.0f), kRed, c.scale), c.width);
    }
}

TEST_F(CachedTextTest, ClipRectangles)
{
    struct Case
    {
        float x;
        bool outer;  // B set wider than A
        bool kept;
    };
    // A 10 x 12 'C' at x: inside A (0..100), crossing its right edge, beyond it.
    const Case cases[] = {{50, false, true}, {95, false, false}, {150, false, false}, {95, true, true},
                          {150, true, false}};
    for (const Case& c : cases) {
        // A fresh object per case, so no clip rectangle carries over from one case to the next.
        CachedText text;
        text.SetFont(&m_Font);
        text.SetClipRect(0, 0, 100, 100);
        // Without B, a quad must lie wholly inside A: at x 95 the 10-wide C reaches 105 and is
        // dropped. With B set, that crossing quad is kept, but a quad wholly beyond A (x 150) is
        // still dropped.
        if (c.outer)
            text.SetOuterClipRect(-50, -50, 200, 200);
        text.AddText("C", D3DXVECTOR2(c.x, 10.0f), kRed, 1.0f);
        text.Prepare();
        EXPECT_EQ(text.GetQuadCount(), c.kept ? 1u : 0u) << c.x << (c.outer ? " with B" : "");
    }
}

TEST_F(CachedTextTest, DrawsOnceLaidOutAndRedrawsWithoutRewriting)
{
    m_Text.SetPointFiltering();
    // Twelve characters give twelve quads, so the draw below covers 12 * 4 = 48 vertices and 12 *
    // 2 = 24 triangles.
    m_Text.AddText("ABCABCABCABC", D3DXVECTOR2(0.0f, 0.0f), kRed, 1.0f);
    ASSERT_EQ(m_Device.BeginScene(), D3D_OK);
    // Render prepares the added text itself; no Prepare call is needed before it.
    m_Text.Render();
    EXPECT_EQ(m_Text.GetCapacity(), 1012u);
    ASSERT_EQ(m_Device.Draws().size(), 1u);
    const CFakeDraw& draw = m_Device.Draws()[0];
    EXPECT_EQ(draw.method, "DrawIndexedPrimitive");
    EXPECT_EQ(draw.primitiveCount, 24u);
    EXPECT_EQ(draw.numVertices, 48u);
    EXPECT_EQ(draw.fvf, 0x144u);
    EXPECT_EQ(draw.streams[0].stride, 28u);
    EXPECT_EQ(draw.textures[0], m_Font.GetTexture());
    // SetPointFiltering shows up as point magnification filtering on sampler 0 during the draw.
    EXPECT_EQ(draw.samplerStates[0][D3DSAMP_MAGFILTER], DWORD(D3DTEXF_POINT));
    EXPECT_EQ(draw.renderStates[D3DRS_ALPHABLENDENABLE], DWORD(TRUE));
    EXPECT_EQ(draw.stageStates[0][D3DTSS_COLOROP], DWORD(D3DTOP_MODULATE));
    // States are put back after the draw.
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));

    // A second Render with nothing new draws again but locks no buffer, so the laid-out vertices
    // are reused.
    const std::size_t locks = m_Device.CountCalls("Lock");
    m_Text.Render();
    EXPECT_EQ(m_Device.Draws().size(), 2u);
    EXPECT_EQ(m_Device.CountCalls("Lock"), locks);

    // A text added after a draw shows in the next one.
    m_Text.AddText("A", D3DXVECTOR2(0.0f, 30.0f), kRed, 1.0f);
    m_Text.Render();
    // The added A brings one more quad: 24 + 2 = 26 triangles.
    EXPECT_EQ(m_Device.Draws().back().primitiveCount, 26u);
    EXPECT_EQ(m_Device.EndScene(), D3D_OK);
}

TEST_F(CachedTextTest, LongBatchesAreDrawnInRangesOf16384Quads)
{
    // 20000 quads, more than one draw of 16384 quads covers.
    m_Text.AddText(std::string(20000, 'B'), D3DXVECTOR2(0.0f, 0.0f), kRed, 0.001f);
    ASSERT_EQ(m_Device.BeginScene(), D3D_OK);
    m_Text.Render();
    ASSERT_EQ(m_Device.Draws().size(), 2u);
    EXPECT_EQ(m_Device.Draws()[0].baseVertexIndex, 0);
    EXPECT_EQ(m_Device.Draws()[0].primitiveCount, 2u * 16384u);
    // The second range starts after the first range's 4 * 16384 = 65536 vertices and holds the
    // remaining 3616 quads.
    EXPECT_EQ(m_Device.Draws()[1].baseVertexIndex, 4 * 16384);
    EXPECT_EQ(m_Device.Draws()[1].primitiveCount, 2u * (20000u - 16384u));
    EXPECT_EQ(m_Device.EndScene(), D3D_OK);
}

} // namespace cached_text_test
