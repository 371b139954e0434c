// The GL-backed device drawing headless through Mesa: clears, Direct3D pixel
// centres, depth range, winding, blending and alpha test, read back pixel by
// pixel.
#include "Platform/GL/GLDevice.h"
#include "Platform/GLContext.h"
#include "support/GLDeviceFixture.h"

#include <gtest/gtest.h>

#include <epoxy/gl.h>

namespace gl_device_test {

using namespace TestSupport;

namespace {

constexpr D3DCOLOR kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;

class GLDeviceTest : public GLDeviceFixture
{
};

} // namespace

TEST_F(GLDeviceTest, ClearFillsTheViewportAndItsRectangles)
{
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kBlue, 1.0f, 0),
              D3D_OK);
    EXPECT_TRUE(ColourNear(Pixel(0, 0), kBlue, 0));
    EXPECT_TRUE(ColourNear(Pixel(63, 63), kBlue, 0));

    // Rectangles are cut to the viewport, which starts at (8, 8) here.
    D3DVIEWPORT9 viewport{8, 8, 32, 32, 0.0f, 1.0f};
    ASSERT_EQ(m_device->SetViewport(&viewport), D3D_OK);
    const D3DRECT rect{0, 0, 20, 20};
    ASSERT_EQ(m_device->Clear(1, &rect, D3DCLEAR_TARGET, kRed, 1.0f, 0), D3D_OK);
    const std::vector<std::uint32_t> pixels = ReadTarget();
    EXPECT_TRUE(ColourNear(pixels[8 * 64 + 8], kRed, 0));
    EXPECT_TRUE(ColourNear(pixels[19 * 64 + 19], kRed, 0));
    EXPECT_TRUE(ColourNear(pixels[7 * 64 + 7], kBlue, 0));
    EXPECT_TRUE(ColourNear(pixels[20 * 64 + 20], kBlue, 0));

    // Depth and stencil clears need a surface with those bits.
    ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), D3D_OK);
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 2.0f, 0), D3DERR_INVALIDCALL);
}

TEST_F(GLDeviceTest, PreTransformedVerticesHitDirect3DPixelCentres)
{
    // Direct3D 9 puts pixel centres on integer coordinates and fills a pixel
    // whose centre lies on a top or left edge. GL's centres sit half a pixel
    // further, so a quarter-pixel shift tells the conventions apart.
    struct Case
    {
        float x0, x1;
        int firstCovered, lastCovered;
    };
    const Case cases[] = {
        {10.0f, 20.0f, 10, 19},
        {10.25f, 20.25f, 11, 20},
        {9.75f, 19.75f, 10, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x0);
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        DrawQuad(c.x0, c.x0, c.x1, c.x1, 0.5f, kGreen);
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        const std::vector<std::uint32_t> pixels = ReadTarget();
        const auto at = [&](int x, int y) { return pixels[std::size_t(y) * 64 + x]; };
        EXPECT_TRUE(ColourNear(at(c.firstCovered, c.firstCovered), kGreen, 0));
        EXPECT_TRUE(ColourNear(at(c.lastCovered, c.lastCovered), kGreen, 0));
        EXPECT_TRUE(ColourNear(at(c.firstCovered - 1, c.firstCovered), kBlack, 0));
        EXPECT_TRUE(ColourNear(at(c.lastCovered + 1, c.lastCovered), kBlack, 0));
        EXPECT_TRUE(ColourNear(at(c.firstCovered, c.firstCovered - 1), kBlack, 0));
        EXPECT_TRUE(ColourNear(at(c.lastCovered, c.lastCovered + 1), kBlack, 0));
    }
}

TEST_F(GLDeviceTest, VertexColoursArriveAsRedGreenBlue)
{
    // Diffuse colours are D3DCOLOR: bytes B, G, R, A in memory.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    DrawQuad(0, 0, 32, 64, 0.5f, 0xFF123456u);
    RhwVertex gradient[4];
    MakeQuad(gradient, 32, 0, 64, 64, 0.5f, kRed);
    gradient[1].colour = gradient[3].colour = kBlue;
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, gradient, sizeof(RhwVertex)), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> pixels = ReadTarget();
    EXPECT_TRUE(ColourNear(pixels[5 * 64 + 5], 0xFF123456u, 0));
    // Gouraud shading across the second quad: red fades into blue.
    EXPECT_TRUE(ColourNear(pixels[30 * 64 + 32], 0xFFFF0000u, 8));
    EXPECT_TRUE(ColourNear(pixels[30 * 64 + 48], 0xFF7F007Fu, 8));
    EXPECT_TRUE(ColourNear(pixels[30 * 64 + 63], 0xFF0000FFu, 8));
}

TEST_F(GLDeviceTest, DepthRunsFromZeroToOne)
{
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    DrawQuad(0, 0, 64, 64, 0.5f, kRed);
    DrawQuad(0, 0, 32, 64, 0.75f, kGreen);  // behind: hidden
    DrawQuad(32, 0, 64, 64, 0.25f, kBlue);  // in front
    DrawQuad(0, 0, 16, 16, 0.0f, kGreen);   // the near plane itself is inside
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> pixels = ReadTarget();
    EXPECT_TRUE(ColourNear(pixels[40 * 64 + 20], kRed, 0));
    EXPECT_TRUE(ColourNear(pixels[40 * 64 + 40], kBlue, 0));
    EXPECT_TRUE(ColourNear(pixels[8 * 64 + 8], kGreen, 0));

    // Transformed vertices: with identity matrices clip z is the depth value
    // itself, read back from a lockable depth surface.
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(m_device->CreateDepthStencilSurface(64, 64, D3DFMT_D32F_LOCKABLE, D3DMULTISAMPLE_NONE, 0, FALSE, &depth,
                                                  nullptr),
              D3D_OK);
    ASSERT_EQ(m_device->SetDepthStencilSurface(depth), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    struct Vertex
    {
        float x, y, z;
        D3DCOLOR colour;
    };
    const Vertex triangle[3] = {{-1, 1, 0.25f, kRed}, {3, 1, 0.25f, kRed}, {-1, -3, 0.25f, kRed}};
    ASSERT_EQ(m_device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(depth->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const float* values = static_cast<const float*>(locked.pBits);
    EXPECT_NEAR(values[0], 0.25f, 1e-6f);
    EXPECT_NEAR(values[32 * (locked.Pitch / 4) + 40], 0.25f, 1e-6f);
    ASSERT_EQ(depth->UnlockRect(), D3D_OK);
    depth->Release();
}

TEST_F(GLDeviceTest, CullingFollowsScreenWinding)
{
    // Triangles wound clockwise and counter-clockwise on the screen, in the
    // left and right half.
    RhwVertex clockwise[3] = {{4, 4, 0.5f, 1, kGreen, 0, 0}, {28, 4, 0.5f, 1, kGreen, 0, 0},
                              {4, 28, 0.5f, 1, kGreen, 0, 0}};
    RhwVertex counterClockwise[3] = {{36, 4, 0.5f, 1, kGreen, 0, 0}, {36, 28, 0.5f, 1, kGreen, 0, 0},
                                     {60, 4, 0.5f, 1, kGreen, 0, 0}};
    struct Case
    {
        DWORD cullMode;
        bool clockwiseDrawn, counterClockwiseDrawn;
    };
    // The starting state culls counter-clockwise triangles.
    const Case cases[] = {{0, true, false}, {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true},
                          {D3DCULL_NONE, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cullMode);
        if (c.cullMode) {
            ASSERT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, c.cullMode), D3D_OK);
        }
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_device->SetFVF(kRhwFvf), D3D_OK);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(RhwVertex)), D3D_OK);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counterClockwise, sizeof(RhwVertex)), D3D_OK);
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        const std::vector<std::uint32_t> pixels = ReadTarget();
        EXPECT_EQ(pixels[8 * 64 + 8] == kGreen, c.clockwiseDrawn);
        EXPECT_EQ(pixels[8 * 64 + 40] == kGreen, c.counterClockwiseDrawn);
    }
}

TEST_F(GLDeviceTest, AlphaBlendingAndAlphaTest)
{
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlue, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    DrawQuad(0, 0, 32, 32, 0.5f, 0x80FF0000u);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE), D3D_OK);
    DrawQuad(32, 0, 64, 32, 0.5f, 0xFF00FF00u);  // additive
    ASSERT_EQ(m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE), D3D_OK);

    // Alpha test against ALPHAREF 0x80 with GREATER: 0x80 fails, 0x81 passes.
    ASSERT_EQ(m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_ALPHAREF, 0x80), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER), D3D_OK);
    DrawQuad(0, 32, 32, 64, 0.5f, 0x80FF0000u);
    DrawQuad(32, 32, 64, 64, 0.5f, 0x81FF0000u);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);

    const std::vector<std::uint32_t> pixels = ReadTarget();
    EXPECT_TRUE(ColourNear(pixels[10 * 64 + 10], 0xFF80007Fu, 2));
    EXPECT_TRUE(ColourNear(pixels[10 * 64 + 40], 0xFF00FFFFu, 0));
    EXPECT_TRUE(ColourNear(pixels[40 * 64 + 10], kBlue, 0));
    EXPECT_TRUE(ColourNear(pixels[40 * 64 + 40], kRed, 0));
}

TEST_F(GLDeviceTest, EveryPrimitiveTypeAndPointSize)
{
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->SetFVF(kRhwFvf), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    // A fan around (8, 8) covering [2, 14) squared, made of four triangles.
    const RhwVertex fan[6] = {{8, 8, 0.5f, 1, kRed, 0, 0},   {2, 2, 0.5f, 1, kRed, 0, 0},
                              {14, 2, 0.5f, 1, kRed, 0, 0},  {14, 14, 0.5f, 1, kRed, 0, 0},
                              {2, 14, 0.5f, 1, kRed, 0, 0},  {2, 2, 0.5f, 1, kRed, 0, 0}};
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 4, fan, sizeof(RhwVertex)), D3D_OK);
    // Lines through pixel centres: a list of one and a strip of two.
    const RhwVertex lines[3] = {{20, 4, 0.5f, 1, kGreen, 0, 0}, {40, 4, 0.5f, 1, kGreen, 0, 0},
                                {40, 20, 0.5f, 1, kGreen, 0, 0}};
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_LINELIST, 1, lines, sizeof(RhwVertex)), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_LINESTRIP, 2, lines, sizeof(RhwVertex)), D3D_OK);
    // Points of size 4 centred on pixel centres.
    ASSERT_EQ(m_device->SetRenderState(D3DRS_POINTSIZE, FloatToDword(4.0f)), D3D_OK);
    const RhwVertex points[2] = {{50, 50, 0.5f, 1, kBlue, 0, 0}, {10, 50, 0.5f, 1, kBlue, 0, 0}};
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_POINTLIST, 2, points, sizeof(RhwVertex)), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, points, sizeof(RhwVertex)), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);

    const std::vector<std::uint32_t> pixels = ReadTarget();
    const auto at = [&](int x, int y) { return pixels[std::size_t(y) * 64 + x]; };
    EXPECT_EQ(at(2, 2), kRed);
    EXPECT_EQ(at(13, 13), kRed);
    EXPECT_EQ(at(14, 8), kBlack);
    EXPECT_EQ(at(25, 4), kGreen);
    EXPECT_EQ(at(25, 5), kBlack);
    EXPECT_EQ(at(40, 12), kGreen);
    EXPECT_EQ(at(48, 48), kBlue);
    EXPECT_EQ(at(51, 51), kBlue);
    EXPECT_EQ(at(52, 50), kBlack);
    EXPECT_EQ(at(10, 50), kBlue);
}

TEST_F(GLDeviceTest, StencilScissorAndColourWriteMask)
{
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kBlack, 1.0f, 0),
              D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    // Mark the left half in the stencil buffer without touching colour.
    ASSERT_EQ(m_device->SetRenderState(D3DRS_STENCILENABLE, TRUE), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_STENCILREF, 1), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0), D3D_OK);
    DrawQuad(0, 0, 32, 64, 0.5f, kRed);
    // Draw where the mark is, red channel only, inside the scissor rectangle.
    ASSERT_EQ(m_device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED), D3D_OK);
    const RECT scissor{0, 0, 64, 16};
    ASSERT_EQ(m_device->SetScissorRect(&scissor), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE), D3D_OK);
    DrawQuad(0, 0, 64, 64, 0.5f, 0xFFFFFFFFu);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    // Clears keep to the scissor rectangle too.
    const RECT lower{0, 48, 64, 64};
    ASSERT_EQ(m_device->SetScissorRect(&lower), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0), D3D_OK);

    const std::vector<std::uint32_t> pixels = ReadTarget();
    const auto at = [&](int x, int y) { return pixels[std::size_t(y) * 64 + x]; };
    EXPECT_EQ(at(8, 8), kRed);      // marked, inside the scissor: red only
    EXPECT_EQ(at(40, 8), kBlack);   // not marked
    EXPECT_EQ(at(8, 30), kBlack);   // marked, outside the scissor
    EXPECT_EQ(at(40, 56), kBlue);   // cleared within the second rectangle
    EXPECT_EQ(at(40, 40), kBlack);
    RECT stored{};
    ASSERT_EQ(m_device->GetScissorRect(&stored), D3D_OK);
    EXPECT_EQ(stored.top, 48);
    const RECT inverted{10, 10, 5, 20};
    EXPECT_EQ(m_device->SetScissorRect(&inverted), D3DERR_INVALIDCALL);
}

TEST_F(GLDeviceTest, PerformanceMarkersBecomeDebugGroups)
{
    GLint depth = 0;
    glGetIntegerv(GL_DEBUG_GROUP_STACK_DEPTH, &depth);
    const GLint base = depth;
    EXPECT_EQ(D3DPERF_BeginEvent(0xFFFFFFFFu, "frame"), 0);
    EXPECT_EQ(D3DPERF_BeginEvent(0xFFFFFFFFu, "water"), 1);
    glGetIntegerv(GL_DEBUG_GROUP_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, base + 2);
    EXPECT_EQ(D3DPERF_EndEvent(), 1);
    EXPECT_EQ(D3DPERF_EndEvent(), 0);
    EXPECT_EQ(D3DPERF_EndEvent(), -1);  // unmatched: nothing popped
    glGetIntegerv(GL_DEBUG_GROUP_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, base);
}

TEST_F(GLDeviceTest, DevicesAndOtherContextsTakeTurns)
{
    // A second device, and a context of someone else's made current between
    // calls: each device still draws into its own targets.
    IDirect3DDevice9* second = nullptr;
    D3DPRESENT_PARAMETERS pp = HeadlessParameters(32, 32);
    ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &second),
              D3D_OK);
    ASSERT_EQ(second->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kRed, 1.0f, 0), D3D_OK);
    std::unique_ptr<Platform::GLContext> other = Platform::GLContext::CreateHeadless(8, 8);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->MakeCurrent());
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    DrawQuad(0, 0, 8, 8, 0.5f, kBlue);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    EXPECT_TRUE(ColourNear(Pixel(4, 4), kBlue, 0));
    EXPECT_TRUE(ColourNear(Pixel(20, 20), kRed, 0));
    IDirect3DSurface9* secondTarget = nullptr;
    ASSERT_EQ(second->GetRenderTarget(0, &secondTarget), D3D_OK);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(second->CreateOffscreenPlainSurface(32, 32, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    ASSERT_EQ(second->GetRenderTargetData(secondTarget, copy), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_TRUE(ColourNear(static_cast<const std::uint32_t*>(locked.pBits)[5] | 0xFF000000u, kGreen, 0));
    copy->UnlockRect();
    copy->Release();
    secondTarget->Release();
    EXPECT_EQ(second->Release(), 0u);
}

TEST_F(GLDeviceTest, ValidateDeviceRefusesWhatTheLayerCannotDo)
{
    struct Case
    {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE type;
        DWORD value;
        HRESULT expected;
    };
    const Case cases[] = {
        {0, D3DTSS_COLOROP, 99, D3DERR_UNSUPPORTEDCOLOROPERATION},
        {0, D3DTSS_ALPHAOP, 0, D3DERR_UNSUPPORTEDALPHAOPERATION},
        {0, D3DTSS_COLORARG1, 9, D3DERR_UNSUPPORTEDCOLORARG},
        // A disabled stage ends the cascade: what follows is never read.
        {1, D3DTSS_COLORARG1, 9, D3D_OK},
    };
    ASSERT_EQ(m_device->SetFVF(kRhwFvf), D3D_OK);
    DWORD passes = 0;
    ASSERT_EQ(m_device->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
    for (const Case& c : cases) {
        DWORD before = 0;
        ASSERT_EQ(m_device->GetTextureStageState(c.stage, c.type, &before), D3D_OK);
        ASSERT_EQ(m_device->SetTextureStageState(c.stage, c.type, c.value), D3D_OK);
        EXPECT_EQ(m_device->ValidateDevice(&passes), c.expected) << c.stage << "/" << c.type;
        ASSERT_EQ(m_device->SetTextureStageState(c.stage, c.type, before), D3D_OK);
    }
    ASSERT_EQ(m_device->SetSamplerState(3, D3DSAMP_MINFILTER, D3DTEXF_GAUSSIANQUAD), D3D_OK);
    EXPECT_EQ(m_device->ValidateDevice(&passes), D3DERR_UNSUPPORTEDTEXTUREFILTER);
}

// The counters the frame benchmarks read: draws and their primitives, and
// only the state values and texture bindings that really changed.
TEST_F(GLDeviceTest, StatisticsCountDrawsPrimitivesAndRealChanges)
{
    Platform::GL::GLDeviceStatistics before;
    ASSERT_TRUE(Platform::GL::GetGLDeviceStatistics(m_device, before));
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    DrawQuad(0, 0, 32, 32, 0.5f, kRed);
    DrawQuad(0, 0, 32, 32, 0.5f, kRed);
    // Two changes and two repeats of the values just set.
    DWORD cull = 0;
    m_device->GetRenderState(D3DRS_CULLMODE, &cull);
    const DWORD otherCull = cull == D3DCULL_NONE ? D3DCULL_CW : D3DCULL_NONE;
    ASSERT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, otherCull), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, otherCull), D3D_OK);
    ASSERT_EQ(m_device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 7), D3D_OK);
    ASSERT_EQ(m_device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 7), D3D_OK);
    // A texture bound, bound again, then taken off: two changes.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(m_device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(m_device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(m_device->SetTexture(0, nullptr), D3D_OK);
    texture->Release();
    // A refused draw counts nothing.
    EXPECT_NE(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, nullptr, 0), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);

    Platform::GL::GLDeviceStatistics after;
    ASSERT_TRUE(Platform::GL::GetGLDeviceStatistics(m_device, after));
    EXPECT_EQ(after.draws - before.draws, 2u);
    EXPECT_EQ(after.primitives - before.primitives, 4u);
    EXPECT_EQ(after.stateChanges - before.stateChanges, 2u);
    EXPECT_EQ(after.textureChanges - before.textureChanges, 2u);
}

// Render-target switches count when a draw finds other surfaces bound than
// the last one drew to; setting the same target again is no switch.
TEST_F(GLDeviceTest, StatisticsCountRenderTargetSwitchesOncePerChange)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                      nullptr),
              D3D_OK);
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &target), D3D_OK);
    ASSERT_EQ(m_device->GetRenderTarget(0, &backBuffer), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    DrawQuad(0, 0, 8, 8, 0.5f, kRed);
    Platform::GL::GLDeviceStatistics before;
    ASSERT_TRUE(Platform::GL::GetGLDeviceStatistics(m_device, before));
    ASSERT_EQ(m_device->SetRenderTarget(0, target), D3D_OK);
    DrawQuad(0, 0, 8, 8, 0.5f, kRed);
    ASSERT_EQ(m_device->SetRenderTarget(0, target), D3D_OK);
    DrawQuad(0, 0, 8, 8, 0.5f, kRed);
    ASSERT_EQ(m_device->SetRenderTarget(0, backBuffer), D3D_OK);
    DrawQuad(0, 0, 8, 8, 0.5f, kRed);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    Platform::GL::GLDeviceStatistics after;
    ASSERT_TRUE(Platform::GL::GetGLDeviceStatistics(m_device, after));
    EXPECT_EQ(after.targetSwitches - before.targetSwitches, 2u);
    EXPECT_EQ(after.draws - before.draws, 3u);
    backBuffer->Release();
    target->Release();
    texture->Release();
}

// With no window to swap into, nothing used to hold the program back: a
// software renderer queued frame after frame of binned geometry and the
// process grew by a hundred MiB and more. Each present now waits until the
// frame before it is finished, as a swap would.
TEST_F(GLDeviceTest, AHeadlessPresentWaitsUntilTheFrameBeforeItIsDone)
{
    Recreate(HeadlessParameters(1024, 1024));
    ASSERT_NE(m_device, nullptr);
    // A frame that keeps the rasteriser busy for a while: many blended
    // quads over the whole target.
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    for (int i = 0; i < 400; ++i)
        DrawQuad(0.0f, 0.0f, 1024.0f, 1024.0f, 0.5f, D3DCOLOR_ARGB(0x10, i & 0xFF, 0x40, 0x80));
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    GLsync heavy = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    const GLenum status = glClientWaitSync(heavy, 0, 0);
    glDeleteSync(heavy);
    EXPECT_TRUE(status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED)
        << "the frame before was still being drawn after the next present";
}

} // namespace gl_device_test
