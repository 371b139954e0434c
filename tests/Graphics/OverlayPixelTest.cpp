// The overlays drawn headless through the GL device: glyph coverage exactly
// where the text layout puts each character, and a whole overlay frame (text,
// debug shapes, tuning overlay) saved as a JPEG next to the test program.
#include "Graphics/CachedText.h"
#include "Graphics/DXUtil.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/ResourceManager.h"
#include "Graphics/TuningOverlayCanvas.h"
#include "Utils/TuningControl.h"
#include "Utils/TuningOverlay.h"
#include "support/GLDeviceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include "TestPaths.h"

namespace overlay_pixel_test {

using namespace TestSupport;

namespace {

// Every pixel below is read as y * kWidth + x from a buffer of 320 * 240 = 76800 values.
constexpr UINT kWidth = 320;
constexpr UINT kHeight = 240;
// Every frame is cleared to this colour; Lit and the colour checks measure ink as distance from
// it.
constexpr D3DCOLOR kClear = 0xFF102040u;

struct Box
{
    int left, top, right, bottom;  // pixels whose centres the quad covers, inclusive

    // The margin widens the box on every side; the tests here use the default 0.
    bool Contains(int x, int y, int margin = 0) const
    {
        return x >= left - margin && x <= right + margin && y >= top - margin && y <= bottom + margin;
    }
};

// The pixels each kept glyph quad covers, from the batch's own layout.
std::vector<Box> GlyphBoxes(const CachedText& text)
{
    std::vector<Box> boxes;
    for (UINT q = 0; q < text.GetQuadCount(); ++q) {
        const CachedText::Vertex* v = text.GetVertices() + 4 * q;
        // Vertex 0 gives the left and top edges and vertex 2 the right and bottom; rounding both
        // up and taking one off the far edge keeps pixels from ceil(left) to just below
        // ceil(right), so x 12.5 to 20.5 gives columns 13 to 20.
        boxes.push_back({int(std::ceil(v[0].x)), int(std::ceil(v[0].y)), int(std::ceil(v[2].x)) - 1,
                         int(std::ceil(v[2].y)) - 1});
    }
    return boxes;
}

// Only the three low bytes are compared, so alpha never counts; a pixel is ink when any colour
// channel differs by more than 24, for example 0x60 against kClear's low byte 0x40.
bool Lit(std::uint32_t pixel, std::uint32_t background)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((pixel >> shift) & 0xFF) - int((background >> shift) & 0xFF)) > 24)
            return true;
    return false;
}

class OverlayPixelTest : public GLDeviceFixture
{
protected:
    void SetUp() override
    {
        GLDeviceFixture::SetUp();
        // A failed or skipped base fixture, such as one with no GL device, leaves nothing to set
        // up.
        if (HasFatalFailure() || IsSkipped())
            return;
        Recreate(HeadlessParameters(kWidth, kHeight));
        // The cache gets the device before the font loads so the font's texture can be made on it.
        m_pCache->SetDevice(m_device);
        ASSERT_TRUE(m_Font->LoadFromResource("NEWFONT.FNT"));
    }
    void TearDown() override
    {
        // Everything made on the device goes before the device does.
        m_Font.reset();
        m_pCache->NotifyDeviceLost();
        m_pCache->SetDevice(nullptr);
        GLDeviceFixture::TearDown();
    }

    CResourceManager* m_pCache = CResourceManager::GetInstance();
    std::unique_ptr<PackedFont> m_Font = std::make_unique<PackedFont>();
};

} // namespace

TEST_F(OverlayPixelTest, GlyphsCoverWhereTheLayoutPutsThemAndNowhereElse)
{
    CachedText text;
    text.SetFont(m_Font.get());
    text.SetPointFiltering();
    text.AddText("Harbour Lights", D3DXVECTOR2(12.0f, 20.0f), D3DXCOLOR(1, 1, 1, 1), 1.0f);
    // One quad per character, spaces included, so the two texts give 14 + 13 = 27 boxes in this
    // order; the second is drawn at scale 0.75.
    text.AddText("AVA WAVE 1990", D3DXVECTOR2(20.0f, 120.0f), D3DXCOLOR(1, 0.8f, 0.2f, 1), 0.75f);

    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    text.Render();
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> pixels = ReadTarget();
    ASSERT_EQ(pixels.size(), std::size_t(kWidth) * kHeight);

    const std::vector<Box> boxes = GlyphBoxes(text);
    const std::string characters = "Harbour LightsAVA WAVE 1990";
    ASSERT_EQ(boxes.size(), characters.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (characters[i] == ' ')
            continue;  // a glyph without ink
        const Box& b = boxes[i];
        int lit = 0;
        // The loops are clamped to the target, so a box running past an edge counts only pixels
        // that exist.
        for (int y = std::max(b.top, 0); y <= std::min(b.bottom, int(kHeight) - 1); ++y)
            for (int x = std::max(b.left, 0); x <= std::min(b.right, int(kWidth) - 1); ++x)
                lit += Lit(pixels[std::size_t(y) * kWidth + x], kClear);
        EXPECT_GT(lit, 3) << "glyph quad " << i << " at " << b.left << "," << b.top;
    }
    // The reverse check: every pixel that differs from the background must lie in some glyph box.
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) {
            if (!Lit(pixels[std::size_t(y) * kWidth + x], kClear))
                continue;
            const bool inside = std::any_of(boxes.begin(), boxes.end(),
                                            [&](const Box& b) { return b.Contains(int(x), int(y)); });
            ASSERT_TRUE(inside) << "ink outside every glyph at " << x << "," << y;
        }
    // The shipped font kerns "AV"; the V's quad sits where advance plus kerning put it.
    const PackedFont::Glyph& a = m_Font->GetGlyph('A');
    ASSERT_TRUE(a.m_Kerning.count('V'));
    EXPECT_LT(a.m_Kerning.at('V'), 0);
    // Index 15 is the first V: 0 to 13 are "Harbour Lights" and 14 is the A before it. Its left
    // edge is the pen start plus A's advance, the negative AV kerning and V's x offset, scaled by
    // 0.75 and rounded up as GlyphBoxes does.
    const float v = 20.5f + (a.m_XAdvance + float(a.m_Kerning.at('V')) + m_Font->GetGlyph('V').m_XOffset) * 0.75f;
    EXPECT_EQ(boxes[15].left, int(std::ceil(v)));
}

TEST_F(OverlayPixelTest, AFrameOfTextDebugShapesAndTheTuningOverlay)
{
    // A camera looking down at the origin from the south, z up.
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(0.0f, -14.0f, 9.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 0.0f, 1.0f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // A quarter-pi vertical field of view, the target's 4:3 aspect, near plane 0.5 and far plane
    // 100.
    D3DXMatrixPerspectiveFovLH(&projection, 0.7853982f, float(kWidth) / float(kHeight), 0.5f, 100.0f);
    m_pCache->SetTransform(D3DTS_VIEW, &view);
    m_pCache->SetTransform(D3DTS_PROJECTION, &projection);

    const D3DXCOLOR red(1, 0, 0, 1), green(0, 1, 0, 1), yellow(1, 1, 0, 1);
    CDebugInfo debug;
    debug.SetConsole(8, 8, 14);
    debug.AddConsoleLine("Harbour debug");
    // The circle of radius 3 lies in the ground plane around the origin, its normal being the up
    // vector.
    debug.AddGrid(at, 8.0f, 8.0f, 8, 8, D3DXCOLOR(0.3f, 0.3f, 0.3f, 1));
    debug.AddCircle(3.0f, at, up, yellow);
    const D3DXVECTOR3 from(-3.0f, 0.0f, 0.5f), to(1.0f, 0.0f, 0.5f);
    debug.AddArrow(from, to, red);
    const D3DXVECTOR3 lighthouse(5.0f, 0.0f, 3.0f);  // left on the screen: x points left here
    debug.AddLabel(lighthouse, "lighthouse", green, 0.5f);
    // A screen-space line along row 230 from x 8 to 150, checked below at x 80.
    debug.AddScreenLine(D3DXVECTOR2(8.0f, 230.0f), D3DXVECTOR2(150.0f, 230.0f), green);

    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadControlFile());
    tuning.GetValue("Tuning.Pos.x") = 170.0f;
    tuning.GetValue("Tuning.Pos.y") = 150.0f;
    tuning.GetValue("Tuning.FontScale") = 0.35f;
    // The overlay's screen origin (170, 150), its font scale 0.35 and this value of 3 all feed
    // headerY below.
    tuning.GetValue("Tuning.ShowedParametersDispl") = 3.0f;
    tuning.SetExpandedAll(true);
    tuning.MoveCursor(4);
    const TuningDrawSettings settings = TuningDrawSettings::Load(tuning);
    CachedText tuningText;
    tuningText.SetFont(m_Font.get());

    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    debug.Render();
    debug.Clear();
    CTuningOverlayCanvas canvas(tuningText);
    tuning.DrawOverlay(canvas, settings);
    tuningText.Render();
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    // Every render state pushed during the frame must have been popped by now.
    EXPECT_EQ(m_pCache->GetStateDepth(), 0u);

    // The frame as a picture, for looking at.
    IDirect3DSurface9* backBuffer = nullptr;
    // GetBackBuffer adds a reference, released once the file is written.
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    const std::string picture = std::string(BC_BINARY_DIR) + "/tests/OverlayFrame.jpg";
    EXPECT_EQ(D3DXSaveSurfaceToFileA(picture.c_str(), D3DXIFF_JPG, backBuffer, nullptr, nullptr), D3D_OK);
    backBuffer->Release();
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileA(picture.c_str(), &info), D3D_OK);
    EXPECT_EQ(info.Width, kWidth);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);

    const std::vector<std::uint32_t> pixels = ReadTarget();
    ASSERT_EQ(pixels.size(), std::size_t(kWidth) * kHeight);
    // The size_t casts truncate, so pixel(168, 70.75) reads row 70.
    const auto pixel = [&](float x, float y) { return pixels[std::size_t(y) * kWidth + std::size_t(x)]; };
    // Accepts the colour, within 8 per channel, anywhere in the 3 x 3 block around the projected
    // pixel, so a thin line one pixel off still counts.
    const auto near = [&](const D3DXVECTOR3& world, std::uint32_t colour) {
        D3DXVECTOR3 screen;
        DXUtil::ProjectToScreen(&screen, &world);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (ColourNear(pixel(std::floor(screen.x) + float(dx), std::floor(screen.y) + float(dy)), colour, 8))
                    return true;
        return false;
    };
    // The arrow's shaft and the circle where the camera sees them.
    EXPECT_TRUE(near(D3DXVECTOR3(-1.0f, 0.0f, 0.5f), 0xFFFF0000u));
    EXPECT_TRUE(near(D3DXVECTOR3(0.0f, -3.0f, 0.0f), 0xFFFFFF00u));
    EXPECT_TRUE(ColourNear(pixel(80, 230), 0xFF00FF00u, 8));
    // The label's text starts at its projected point.
    D3DXVECTOR3 label;
    DXUtil::ProjectToScreen(&label, &lighthouse);
    int labelPixels = 0;
    // A 60 by 22 pixel window from the projected point, with a looser tolerance of 24 for the
    // label's glyph edges.
    for (float y = std::floor(label.y); y < std::floor(label.y) + 22.0f; ++y)
        for (float x = std::floor(label.x); x < std::floor(label.x) + 60.0f; ++x)
            labelPixels += ColourNear(pixel(x, y), 0xFF00FF00u, 24);
    EXPECT_GT(labelPixels, 10);
    // The console's white text over its black background.
    int white = 0;
    // 43 rows down from the console's y 8, as wide as the text measures.
    for (int y = 8; y < 8 + 43; ++y)
        for (int x = 8; x < 8 + debug.GetTextWidth("Harbour debug"); ++x)
            white += ColourNear(pixel(float(x), float(y)), 0xFFFFFFFFu, 16);
    EXPECT_GT(white, 40);
    // Exactly black at (4, 4), above and left of the console origin (8, 8), so the console
    // background reaches past its text.
    EXPECT_TRUE(ColourNear(pixel(4, 4), 0xFF000000u, 0));
    // The tuning overlay's header background, left of its text.
    const float headerY = 150.0f - float(3 + 2) * 43.0f * 0.35f;
    // Black just left of the text at x 170 but the clear colour at x 163, so the header background
    // begins between those columns.
    EXPECT_TRUE(ColourNear(pixel(168, headerY - 4.0f), 0xFF000000u, 0));
    EXPECT_TRUE(ColourNear(pixel(163, headerY), kClear, 0));
}

} // namespace overlay_pixel_test
