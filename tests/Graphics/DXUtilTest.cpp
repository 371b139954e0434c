#include "Graphics/DXUtil.h"
#include "Graphics/ProcessCacheTest.h"
#include "Graphics/TextureMemoryStats.h"
#include "Utils/Storage.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "support/ImageFixtures.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace dx_util_test {

using namespace TestSupport;

namespace {

using DXUtilTest = ProcessCacheTest;

struct QuadVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

// Every render, texture-stage and sampler state of the device.
std::vector<DWORD> DeviceStates(const CFakeDevice& device)
{
    std::vector<DWORD> states;
    for (DWORD state = 0; state < kD3DRenderStateCount; ++state)
        states.push_back(device.RenderStateValue(state));
    for (DWORD stage = 0; stage < kD3DMaxTextureStages; ++stage)
        for (DWORD type = 0; type < kD3DTextureStageStateCount; ++type)
            states.push_back(device.StageStateValue(stage, type));
    for (DWORD sampler = 0; sampler < kD3DMaxSamplers; ++sampler)
        for (DWORD type = 0; type < kD3DSamplerStateCount; ++type)
            states.push_back(device.SamplerStateValue(sampler, type));
    return states;
}

const QuadVertex& Vertex(const CFakeDraw& draw, std::size_t index)
{
    return reinterpret_cast<const QuadVertex*>(draw.vertexData.data())[index];
}

std::uint64_t s_FakeMicroseconds = 0;
std::uint64_t FakeClock()
{
    return s_FakeMicroseconds;
}

} // namespace

TEST(DXUtilTimer, PausesAreLeftOutOfTheApplicationTime)
{
    s_FakeMicroseconds = 7'000'000'000;
    SetTimerRawClock(&FakeClock);
    auto advance = [](double seconds) { s_FakeMicroseconds += std::uint64_t(seconds * 1e6); };
    auto appTime = [] { return DXUtil::TimerCommand(DXUtil::kTimerGetAppTime); };

    EXPECT_EQ(DXUtil::TimerCommand(DXUtil::kTimerStart), 0.0f);
    const float start = appTime();
    advance(2.0);
    EXPECT_NEAR(appTime() - start, 2.0f, 1e-4f);

    // Stopped twice: the pause counts from the first stop.
    EXPECT_EQ(DXUtil::TimerCommand(DXUtil::kTimerStop), 0.0f);
    advance(3.0);
    DXUtil::TimerCommand(DXUtil::kTimerStop);
    advance(1.0);
    EXPECT_NEAR(appTime() - start, 2.0f, 1e-4f);
    DXUtil::TimerCommand(DXUtil::kTimerStart);
    advance(0.5);
    EXPECT_NEAR(appTime() - start, 2.5f, 1e-4f);

    // A start while running does not throw the time back.
    DXUtil::TimerCommand(DXUtil::kTimerStart);
    EXPECT_NEAR(appTime() - start, 2.5f, 1e-4f);
    EXPECT_EQ(DXUtil::TimerCommand(3), -1.0f);
    SetTimerRawClock(nullptr);
}

TEST(DXUtilGamma, Curves)
{
    struct Case
    {
        DXUtil::GammaCurve curve;
        WORD entry;
        double parameter;
        WORD expected;
    };
    const Case cases[] = {
        {DXUtil::GammaLinear, 1000, 1.5, 1500},   {DXUtil::GammaLinear, 60000, 2.0, 65535},
        {DXUtil::GammaLinear, 1000, -1.0, 0},     {DXUtil::GammaPower, 16384, 2.0, 32767},
        {DXUtil::GammaPower, 65535, 2.2, 65535},  {DXUtil::GammaPower, 0, 2.0, 0},
        {DXUtil::GammaPower, 30000, 0.0, 0},
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.curve(test.entry, test.parameter), test.expected) << test.entry << " " << test.parameter;
}

TEST_F(DXUtilTest, TheFirstGammaRampIsSavedForTheProcess)
{
    // The fake device starts with the identity ramp i × 257: saved as i × 256.
    DXUtil::SetGammaRamp(&m_Device, DXUtil::GammaLinear, 0.5);
    D3DGAMMARAMP ramp{};
    m_Device.GetGammaRamp(0, &ramp);
    EXPECT_EQ(ramp.red[0], 0);
    EXPECT_EQ(ramp.green[1], 256);  // entries 0 and 1 keep the saved values
    EXPECT_EQ(ramp.blue[2], 256);
    EXPECT_EQ(ramp.red[255], 255 * 128);

    // Later calls start from the saved ramp, whatever the device holds now.
    m_Device.SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
    DXUtil::SetGammaRamp(&m_Device, DXUtil::GammaLinear, 1.0);
    m_Device.GetGammaRamp(0, &ramp);
    EXPECT_EQ(ramp.green[255], 255 * 256);
}

TEST_F(DXUtilTest, ScreenQuadDrawsWithItsRecipeAndPutsEveryStateBack)
{
    struct Case
    {
        DWORD sourceBlend, destinationBlend;
        BYTE alpha;
        DWORD textureFactor;
        DWORD stage0ColorOp, stage1ColorOp, stage2ColorOp;
    };
    const Case cases[] = {
        // Alpha 0 turns the quad into the grey that leaves the frame as it is.
        {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, 0, 0x007F7F7Fu, D3DTOP_MODULATE, D3DTOP_BLENDCURRENTALPHA,
         D3DTOP_DISABLE},
        // Stage 1 disabled ends the cascade; stage 2 is left as it was.
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x80, 0x80000000u, D3DTOP_SELECTARG1, D3DTOP_DISABLE, D3DTOP_ADD},
    };
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_Device.CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    m_pCache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);  // already what the quad wants
    m_pCache->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.sourceBlend);
        const std::vector<DWORD> before = DeviceStates(m_Device);
        m_Device.ClearDraws();
        ASSERT_EQ(m_Device.BeginScene(), D3D_OK);
        DXUtil::DrawScreenQuad(&m_Device, RECT{10, 20, 110, 70}, texture, test.alpha, test.sourceBlend,
                               test.destinationBlend, true, 0xFF336699u);
        ASSERT_EQ(m_Device.EndScene(), D3D_OK);

        ASSERT_EQ(m_Device.Draws().size(), 1u);
        const CFakeDraw& draw = m_Device.Draws()[0];
        EXPECT_EQ(draw.renderStates[D3DRS_ZENABLE], DWORD(D3DZB_FALSE));
        EXPECT_EQ(draw.renderStates[D3DRS_ZWRITEENABLE], DWORD(FALSE));
        EXPECT_EQ(draw.renderStates[D3DRS_FOGENABLE], DWORD(FALSE));
        EXPECT_EQ(draw.renderStates[D3DRS_ALPHATESTENABLE], DWORD(FALSE));
        EXPECT_EQ(draw.renderStates[D3DRS_ALPHABLENDENABLE], DWORD(TRUE));
        EXPECT_EQ(draw.renderStates[D3DRS_SRCBLEND], test.sourceBlend);
        EXPECT_EQ(draw.renderStates[D3DRS_DESTBLEND], test.destinationBlend);
        EXPECT_EQ(draw.renderStates[D3DRS_TEXTUREFACTOR], test.textureFactor);
        EXPECT_EQ(draw.stageStates[0][D3DTSS_COLOROP], test.stage0ColorOp);
        EXPECT_EQ(draw.stageStates[0][D3DTSS_ALPHAOP], DWORD(D3DTOP_MODULATE));
        EXPECT_EQ(draw.stageStates[0][D3DTSS_ALPHAARG2], DWORD(D3DTA_TFACTOR));
        EXPECT_EQ(draw.stageStates[1][D3DTSS_COLOROP], test.stage1ColorOp);
        EXPECT_EQ(draw.stageStates[2][D3DTSS_COLOROP], test.stage2ColorOp);
        EXPECT_EQ(draw.samplerStates[0][D3DSAMP_ADDRESSV], DWORD(D3DTADDRESS_CLAMP));
        EXPECT_EQ(draw.fvf, 0x144u);
        EXPECT_EQ(draw.textures[0], texture);
        EXPECT_EQ(draw.vertexShader, nullptr);
        ASSERT_EQ(draw.vertexData.size(), 6 * sizeof(QuadVertex));
        EXPECT_EQ(Vertex(draw, 0).x, 9.5f);
        EXPECT_EQ(Vertex(draw, 0).y, 19.5f);
        EXPECT_EQ(Vertex(draw, 4).x, 109.5f);
        EXPECT_EQ(Vertex(draw, 4).v, 1.0f);
        EXPECT_EQ(Vertex(draw, 5).color, 0xFF336699u);

        EXPECT_EQ(DeviceStates(m_Device), before);
        EXPECT_EQ(m_pCache->GetStateDepth(), 0u);
    }
    m_Device.SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(DXUtilTest, WallpaperRectangleKeepsItsBuffersAcrossFramesAndRemakesThemAfterALoss)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_Device.CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    const UINT vertexMemory = m_pCache->GetVertexBufferMemory();
    ASSERT_EQ(m_Device.BeginScene(), D3D_OK);
    DXUtil::DrwaRect(&m_Device, 320, 240, texture);
    DXUtil::DrwaRect(&m_Device, 320, 240, texture);
    ASSERT_EQ(m_Device.Draws().size(), 2u);
    const CFakeDraw& draw = m_Device.Draws()[1];
    EXPECT_EQ(draw.method, "DrawIndexedPrimitive");
    EXPECT_EQ(draw.numVertices, 4u);
    EXPECT_EQ(draw.primitiveCount, 2u);
    EXPECT_EQ(draw.fvf, 0x104u);
    EXPECT_EQ(draw.streams[0].stride, 24u);
    EXPECT_EQ(draw.textures[0], texture);
    EXPECT_EQ(draw.textures[1], nullptr);
    EXPECT_EQ(draw.renderStates[D3DRS_CULLMODE], DWORD(D3DCULL_NONE));
    EXPECT_EQ(draw.renderStates[D3DRS_AMBIENT], 0xFFFFFFFFu);
    EXPECT_EQ(draw.renderStates[D3DRS_DESTBLEND], DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(draw.stageStates[2][D3DTSS_ALPHAOP], DWORD(D3DTOP_DISABLE));
    float corner[6] = {};
    void* data = nullptr;
    ASSERT_EQ(draw.streams[0].buffer->Lock(72, 24, &data, D3DLOCK_READONLY), D3D_OK);
    std::memcpy(corner, data, sizeof corner);
    draw.streams[0].buffer->Unlock();
    EXPECT_EQ(std::vector<float>(corner, corner + 6), (std::vector<float>{319.5f, 239.5f, 0, 1, 1, 1}));
    // The states stay set; the buffers were made once.
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    EXPECT_EQ(m_Device.CountCalls("CreateVertexBuffer"), 1u);
    EXPECT_EQ(m_pCache->GetVertexBufferMemory(), vertexMemory + 96);

    m_pCache->NotifyDeviceLost();
    EXPECT_EQ(m_pCache->GetVertexBufferMemory(), vertexMemory);
    DXUtil::DrwaRect(&m_Device, 320, 240, texture);
    EXPECT_EQ(m_Device.Draws().size(), 3u);
    EXPECT_EQ(m_Device.CountCalls("CreateVertexBuffer"), 2u);
    ASSERT_EQ(m_Device.EndScene(), D3D_OK);
    m_Device.SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(DXUtilTest, TexturesComeFromTheMainStorage)
{
    TempDir dir;
    Bytes tga = TgaHeader(2, 4, 2, 24, 0);
    tga.resize(tga.size() + 4 * 2 * 3, 0x40);
    dir.Write("tiny.tga", std::string(tga.begin(), tga.end()));
    dir.Write("broken.tga", "not an image");
    Storage::CDiskStorage disk;
    disk.SetRoot(dir.Path().string().c_str());
    Storage::GetMainStorage()->AddStorage(&disk, true);
    const UINT loaded = m_pCache->GetLoadedTextureMemory();

    EXPECT_EQ(DXUtil::LoadTextureFromStorage("missing.tga"), nullptr);
    EXPECT_TRUE(m_Device.Calls().empty());

    IDirect3DTexture9* texture = DXUtil::LoadTextureFromStorage("tiny.tga", D3DX_DEFAULT, D3DX_DEFAULT, 1);
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_EQ(m_pCache->GetLoadedTextureMemory(), loaded + 4 * 2 * 4);
    texture->Release();

    LogCapture log;
    EXPECT_EQ(DXUtil::LoadTextureFromStorage("broken.tga"), nullptr);
    EXPECT_NE(log.Text().find("TEXTURE: cannot make a texture of \"broken.tga\""), std::string::npos);
    EXPECT_EQ(DXUtil::LoadCubeTextureFromStorage("tiny.tga"), nullptr);  // not a cube map
    Storage::GetMainStorage()->RemoveStorage(&disk);
}

TEST_F(DXUtilTest, ProjectionToTheScreen)
{
    const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    m_pCache->SetTransform(D3DTS_VIEW, &identity);
    m_pCache->SetTransform(D3DTS_PROJECTION, &identity);
    struct Case
    {
        D3DXVECTOR3 world, screen;
    };
    const Case cases[] = {
        {{0, 0, 0.5f}, {320, 240, 0.5f}},
        {{1, 1, 0.25f}, {640, 0, 0.25f}},
        {{-1, -1, 0}, {0, 480, 0}},
    };
    for (const Case& test : cases) {
        D3DXVECTOR3 screen;
        EXPECT_EQ(DXUtil::ProjectToScreen(&screen, &test.world), &screen);
        EXPECT_EQ(screen, test.screen);
    }
}

TEST_F(DXUtilTest, TunedRectangleReadsItsPlaceFromTheTree)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_Device.CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    TuningControl tuning;
    ASSERT_EQ(m_Device.BeginScene(), D3D_OK);
    DrawTunedRect(texture, tuning, "Debug.Rect");
    EXPECT_TRUE(m_Device.Draws().empty());
    EXPECT_FALSE(tuning.Exists("Debug.Rect.X"));

    tuning.GetValue("Debug.Rect.Enable") = 1.0f;
    DrawTunedRect(texture, tuning, "Debug.Rect.");
    ASSERT_EQ(m_Device.Draws().size(), 1u);
    const CFakeDraw& draw = m_Device.Draws()[0];
    EXPECT_EQ(Vertex(draw, 0).x, 199.5f);
    EXPECT_EQ(Vertex(draw, 0).y, 9.5f);
    EXPECT_EQ(Vertex(draw, 2).x, 499.5f);
    EXPECT_EQ(Vertex(draw, 2).y, 309.5f);
    EXPECT_EQ(draw.renderStates[D3DRS_TEXTUREFACTOR], 0xFF000000u);
    EXPECT_EQ(draw.renderStates[D3DRS_SRCBLEND], DWORD(D3DBLEND_SRCALPHA));

    // Values no screen can hold are clamped, not converted blindly.
    tuning.GetValue("Debug.Rect.Width") = std::numeric_limits<float>::quiet_NaN();
    tuning.GetValue("Debug.Rect.Alpha") = 1e30f;
    DrawTunedRect(texture, tuning, "Debug.Rect");
    ASSERT_EQ(m_Device.Draws().size(), 2u);
    EXPECT_EQ(Vertex(m_Device.Draws()[1], 2).x, -0.5f);
    EXPECT_EQ(m_Device.Draws()[1].renderStates[D3DRS_TEXTUREFACTOR], 0xFF000000u);
    ASSERT_EQ(m_Device.EndScene(), D3D_OK);
    m_Device.SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(DXUtilTest, SmallHelpers)
{
    LogCapture log;
    EXPECT_EQ(CreateCursorFromIcon(&m_Device, nullptr), E_FAIL);
    EXPECT_NE(log.Text().find("CreateCursorFromIcon:"), std::string::npos);

    DXUtil::FogRecord fog;
    fog.color = 0xFF102030;
    fog.mode = D3DFOG_LINEAR;
    fog.start = 10.0f;
    fog.end = 50.0f;
    DXUtil::ApplyVertexFog(fog);
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_FOGENABLE), DWORD(TRUE));
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_FOGVERTEXMODE), DWORD(D3DFOG_LINEAR));
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_FOGEND), FloatToDword(50.0f));
    fog.mode = D3DFOG_EXP2;
    fog.density = 0.25f;
    DXUtil::ApplyPixelFog(fog);
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_FOGTABLEMODE), DWORD(D3DFOG_EXP2));
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_FOGDENSITY), FloatToDword(0.25f));

    D3DSURFACE_DESC desc{};
    ASSERT_TRUE(DXUtil::GetRenderTargetDesc(&m_Device, &desc));
    EXPECT_EQ(desc.Width, 640u);

    D3DLIGHT9 light;
    InitLight(light, D3DLIGHT_SPOT, 0, 3, 4);
    EXPECT_FLOAT_EQ(light.Direction.y, 0.6f);
    EXPECT_EQ(light.Range, 1000.0f);
    EXPECT_EQ(light.Diffuse.a, 0.0f);

    D3DXMATRIX view;
    const D3DXVECTOR3 alongX(1, 0, 0);
    D3DXVECTOR3 inView;
    D3DXVec3TransformCoord(&inView, &alongX, GetCubeMapViewMatrix(&view, D3DCUBEMAP_FACE_POSITIVE_X));
    EXPECT_NEAR(inView.z, 1.0f, 1e-6f);  // the face looks along +X
    EXPECT_EQ(*GetCubeMapViewMatrix(&view, 6), D3DXMATRIX());
}

TEST_F(DXUtilTest, TrackedTexturesFromFilesAreCounted)
{
    TempDir dir;
    Bytes tga = TgaHeader(2, 4, 2, 24, 0);
    tga.resize(tga.size() + 4 * 2 * 3, 0x40);
    const std::string path = dir.Write("Tiny.tga", std::string(tga.begin(), tga.end())).string();
    TextureMemoryStats* stats = TextureMemoryStats::GetInstance();
    const std::uint64_t before = stats->GetTotal();

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(CreateTrackedTextureFromFile(&m_Device, path.c_str(), &texture, D3DFMT_A8R8G8B8), D3D_OK);
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(texture->GetLevelCount(), 3u);  // the whole chain: 4x2, 2x1, 1x1
    EXPECT_EQ(stats->GetTotal(), before + (8 + 2 + 1) * 4);
    texture->Release();

    texture = reinterpret_cast<IDirect3DTexture9*>(&m_Device);  // must be cleared
    LogCapture log;
    EXPECT_TRUE(FAILED(CreateTrackedTextureFromFile(&m_Device, (path + ".missing").c_str(), &texture,
                                                    D3DFMT_UNKNOWN)));
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(stats->GetTotal(), before + (8 + 2 + 1) * 4);
    EXPECT_NE(log.Text().find("TEXTURE: cannot open"), std::string::npos);
}

TEST_F(DXUtilTest, VertexShadersFromFiles)
{
    TempDir dir;
    dir.Write("shaders/wave.vsh", "vs.1.1\ndcl_position v0\nmov oPos, v0\n");
    dir.Write("shaders/broken.vsh", "vs.1.1\nfrobnicate r0\n");
    dir.Write("shaders/tint.psh", "ps.1.1\nmov r0, v0\n");
    const std::string folder = dir.Path().string();

    IDirect3DVertexShader9* shader = nullptr;
    // Found without regard to letter case, with Windows separators.
    ASSERT_EQ(CreateVertexShaderFromFile(&m_Device, (folder + "\\Shaders\\WAVE.vsh").c_str(), &shader), D3D_OK);
    ASSERT_NE(shader, nullptr);
    shader->Release();

    struct Case
    {
        const char* file;
        const char* logged;
    };
    const Case failures[] = {
        {"shaders/missing.vsh", "cannot read the file"},
        {"shaders/broken.vsh", "SHADER: cannot assemble"},
        {"shaders/tint.psh", "SHADER: the device refused the vertex shader"},
    };
    for (const Case& c : failures) {
        LogCapture log;
        shader = reinterpret_cast<IDirect3DVertexShader9*>(&m_Device);  // must be cleared
        EXPECT_TRUE(FAILED(CreateVertexShaderFromFile(&m_Device, (folder + "/" + c.file).c_str(), &shader)))
            << c.file;
        EXPECT_EQ(shader, nullptr) << c.file;
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << c.file << "\n" << log.Text();
    }
}

TEST(DXUtilRotation, TheCursorsTrackballPointTurnsAwayFromThePole)
{
    struct Case
    {
        const char* what;
        float px, py, width, height, radius;
        D3DXQUATERNION expected;
    };
    const Case cases[] = {
        {"centre", 50, 50, 100, 100, 1, {0, 0, 0, 1}},
        // On the sphere: (0.5, 0, sqrt(0.75)) is 30 degrees from the pole.
        {"on the sphere", 75, 50, 100, 100, 1, {0, -0.258819f, 0, 0.965926f}},
        // Beyond radius / sqrt(2) the point is on the hyperbola: (1, 0, 0.5).
        {"on the hyperbola", 100, 50, 100, 100, 1, {0, -0.559017f, 0, 0.829156f}},
        // Either side of the switch at radius / sqrt(2) = 0.7071: (0.7, 0,
        // sqrt(0.51)) on the sphere, (0.8, 0, 0.625) on the hyperbola.
        {"just inside the switch", 85, 50, 100, 100, 1, {0, -0.378059f, 0, 0.925782f}},
        {"just past the switch", 90, 50, 100, 100, 1, {0, -0.441765f, 0, 0.897131f}},
        // y grows downward and is not flipped: (0, 1, 0.5) turns about +x.
        {"down", 50, 100, 100, 100, 1, {0.559017f, 0, 0, 0.829156f}},
        {"no width", 10, 10, 0, 100, 1, {0, 0, 0, 1}},
        {"no radius", 10, 10, 100, 100, 0, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        D3DXQUATERNION q(9, 9, 9, 9);
        EXPECT_EQ(GetRotationFromClientPoint(&q, c.px, c.py, c.width, c.height, c.radius), &q);
        EXPECT_NEAR(q.x, c.expected.x, 1e-5f) << c.what;
        EXPECT_NEAR(q.y, c.expected.y, 1e-5f) << c.what;
        EXPECT_NEAR(q.z, c.expected.z, 1e-5f) << c.what;
        EXPECT_NEAR(q.w, c.expected.w, 1e-5f) << c.what;
    }

    // Without a window there is no cursor to follow.
    D3DXQUATERNION q(1, 2, 3, 4);
    GetRotationFromCursor(&q, nullptr, 1.0f);
    EXPECT_EQ(q, D3DXQUATERNION(0, 0, 0, 1));
}

TEST(DXUtilRotation, QuaternionHelpers)
{
    D3DXQUATERNION q(5, 6, 7, 8);
    EXPECT_EQ(*QuaternionIdentity(&q), D3DXQUATERNION(0, 0, 0, 1));

    const D3DXQUATERNION a(0.1f, 0.2f, 0.3f, 0.9f);
    D3DXQUATERNION conjugate;
    EXPECT_EQ(*QuaternionConjugate(&conjugate, &a), D3DXQUATERNION(-0.1f, -0.2f, -0.3f, 0.9f));

    // A quarter turn about x followed by one about y, against the library's product;
    // the output may be the first operand.
    D3DXQUATERNION x, y, expected;
    const D3DXVECTOR3 xAxis(1, 0, 0), yAxis(0, 1, 0);
    D3DXQuaternionRotationAxis(&x, &xAxis, float(M_PI / 2));
    D3DXQuaternionRotationAxis(&y, &yAxis, float(M_PI / 2));
    D3DXQuaternionMultiply(&expected, &x, &y);
    D3DXQUATERNION product = x;
    EXPECT_EQ(QuaternionMultiply(&product, &product, &y), &product);
    EXPECT_EQ(product, expected);
    EXPECT_NE(product, *D3DXQuaternionMultiply(&conjugate, &y, &x)) << "the order matters";
}

TEST(DXUtilRotation, TheProfilingTickRuns)
{
    const unsigned long long first = DXUtil::ReadTimeStampCounter();
    unsigned long long later = first;
    for (int i = 0; i < 1000000 && later == first; ++i)
        later = DXUtil::ReadTimeStampCounter();
    EXPECT_GT(later, first);
}

} // namespace dx_util_test
