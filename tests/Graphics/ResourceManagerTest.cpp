/*
 * Tests the render, texture-stage and sampler state cache against a fake device, mostly on a cache
 * of its own per test. They check that only real changes reach the device, that starting values
 * decide first sets, and that push/pop levels restore what changed. They also cover out-of-range
 * indices logged once, transforms and the projection near-plane scale, clip planes per pipeline,
 * lights, and the memory counters with their size rules. A last group uses the process-wide cache
 * that device objects register with: ResetDevice must tell each object of the loss before Reset
 * reaches the device, then resend lights and transforms, and report a failed reset. Most
 * expectations read the fake device's call record, cleared before each step.
 */
#include "Graphics/DeviceObject.h"
#include "Graphics/ResourceManager.h"
#include "Graphics/ProcessCacheTest.h"
#include "Platform/Random.h"
#include "support/FakeDevice.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace resource_manager_test {

using namespace TestSupport;

namespace {

// A cache of its own on a fresh fake device, past SetDevice and with the
// device's call record emptied.
class StateCacheTest : public ::testing::Test
{
protected:
    // Clearing after SetDevice drops the calls SetDevice itself made, so each test sees only its
    // own.
    void SetUp() override
    {
        m_Cache.SetDevice(&m_Device);
        m_Device.ClearCalls();
    }

    CFakeDevice m_Device;
    // A cache separate from the process-wide instance, so state set by other tests cannot leak in.
    CResourceManager m_Cache;
};

D3DXMATRIX Scaling(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, x, y, z);
    return m;
}

// Element-wise comparison with an absolute tolerance of 1e-4, for matrices rebuilt through float
// arithmetic where exact equality would be too strict.
bool NearlyEqual(const D3DMATRIX& a, const D3DMATRIX& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-4f)
                return false;
    return true;
}

} // namespace

TEST_F(StateCacheTest, OnlyChangedValuesReachTheDevice)
{
    // These three values equal the cache's starting values, so none is sent: stage 0 colour op
    // modulate and sampler address wrap included.
    m_Cache.SetRenderState(D3DRS_LIGHTING, TRUE);  // already the cached value
    m_Cache.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Cache.SetSamplerState(3, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    EXPECT_TRUE(m_Device.Calls().empty());

    // Each pair's second set equals what the first stored, so exactly one call per state reaches
    // the device, three in all.
    m_Cache.SetRenderState(D3DRS_LIGHTING, FALSE);
    m_Cache.SetRenderState(D3DRS_LIGHTING, FALSE);
    m_Cache.SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
    m_Cache.SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
    m_Cache.SetSamplerState(3, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    m_Cache.SetSamplerState(3, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    EXPECT_EQ(m_Device.CallTexts(),
              (std::vector<std::string>{FakeCallText("SetRenderState", D3DRS_LIGHTING, FALSE),
                                        FakeCallText("SetTextureStageState", 2u, D3DTSS_COLOROP, D3DTOP_ADD),
                                        FakeCallText("SetSamplerState", 3u, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP)}));
    EXPECT_EQ(m_Cache.GetRenderState(D3DRS_LIGHTING), DWORD(FALSE));
    EXPECT_EQ(m_Cache.GetTextureStageState(2, D3DTSS_COLOROP), DWORD(D3DTOP_ADD));
    EXPECT_EQ(m_Cache.GetSamplerState(3, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_CLAMP));
}

TEST_F(StateCacheTest, StartingValuesDecideWhichFirstSetsReachTheDevice)
{
    struct Case
    {
        const char* what;
        std::function<void(CResourceManager&)> set;
        bool reachesDevice;
    };
    // The cache compares raw DWORDs. For both MAXANISOTROPY and FOGSTART it starts at the bits of
    // 1.0f, so writing those bits sends nothing while the integer 1 differs and is sent.
    const Case cases[] = {
        // The cache starts MAXANISOTROPY at the bits of 1.0f, the device at 1.
        {"MaxAnisotropy 1", [](CResourceManager& c) { c.SetSamplerState(2, D3DSAMP_MAXANISOTROPY, 1); }, true},
        {"MaxAnisotropy 1.0f",
         [](CResourceManager& c) { c.SetSamplerState(2, D3DSAMP_MAXANISOTROPY, FloatToDword(1.0f)); }, false},
        {"FogStart 1.0f", [](CResourceManager& c) { c.SetRenderState(D3DRS_FOGSTART, FloatToDword(1.0f)); }, false},
        {"FogStart 1", [](CResourceManager& c) { c.SetRenderState(D3DRS_FOGSTART, 1); }, true},
        {"ZEnable 1", [](CResourceManager& c) { c.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE); }, false},
        {"DebugMonitorToken", [](CResourceManager& c) { c.SetRenderState(D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE); },
         false},
        {"PointSizeMax 0", [](CResourceManager& c) { c.SetRenderState(D3DRS_POINTSIZE_MAX, 0); }, false},
        {"stage 1 disabled", [](CResourceManager& c) { c.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE); },
         false},
        {"stage 0 alpha", [](CResourceManager& c) { c.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1); },
         false},
        {"stage 5 coordinates", [](CResourceManager& c) { c.SetTextureStageState(5, D3DTSS_TEXCOORDINDEX, 5); },
         false},
        {"point filter", [](CResourceManager& c) { c.SetSamplerState(7, D3DSAMP_MINFILTER, D3DTEXF_POINT); }, false},
        // States without a starting value of the cache's own agree with the device.
        {"CCW stencil func",
         [](CResourceManager& c) { c.SetRenderState(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS); }, false},
        {"blend factor", [](CResourceManager& c) { c.SetRenderState(D3DRS_BLENDFACTOR, 0xFFFFFFFF); }, false},
        {"colour write 1", [](CResourceManager& c) { c.SetRenderState(D3DRS_COLORWRITEENABLE1, 15); }, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // A fresh device and cache per case, so a value one case sets cannot hide the next case's
        // first set.
        CFakeDevice device;
        CResourceManager cache;
        cache.SetDevice(&device);
        test.set(cache);
        EXPECT_EQ(device.Calls().size(), test.reachesDevice ? 1u : 0u);
    }
}

TEST_F(StateCacheTest, PopPutsBackExactlyWhatChangedSinceThePush)
{
    // The pop compares each state only with its value at the push, so CullMode, back at CCW, sends
    // nothing despite the two changes in between.
    m_Cache.PushStates();
    m_Cache.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_Cache.SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    m_Cache.SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);  // back where it was
    m_Cache.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_Cache.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_Cache.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    m_Device.ClearCalls();
    m_Cache.PopStates();
    // CullMode needs nothing; the rest go back render, stage, sampler.
    EXPECT_EQ(m_Device.CallTexts(),
              (std::vector<std::string>{FakeCallText("SetRenderState", D3DRS_ALPHABLENDENABLE, FALSE),
                                        FakeCallText("SetTextureStageState", 1u, D3DTSS_COLOROP, D3DTOP_DISABLE),
                                        FakeCallText("SetSamplerState", 0u, D3DSAMP_MAGFILTER, D3DTEXF_POINT)}));
    // The pop also takes the depth back to 0.
    EXPECT_EQ(m_Cache.GetStateDepth(), 0u);
}

TEST_F(StateCacheTest, NestedPopsRestoreLevelByLevel)
{
    // Set outside any push, this value is what the first push saves for ZFUNC.
    m_Cache.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);  // level 0: recorded, never replayed
    m_Cache.PushStates();
    m_Cache.SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_Cache.PushStates();
    m_Cache.SetRenderState(D3DRS_FOGENABLE, FALSE);
    m_Cache.SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    m_Device.ClearCalls();

    // The inner pop restores both states changed since the second push: fog to TRUE, as it was at
    // that push, and ZFUNC to LESS.
    m_Cache.PopStates();
    EXPECT_EQ(m_Device.CallTexts(),
              (std::vector<std::string>{FakeCallText("SetRenderState", D3DRS_FOGENABLE, TRUE),
                                        FakeCallText("SetRenderState", D3DRS_ZFUNC, D3DCMP_LESS)}));
    m_Device.ClearCalls();
    // The outer pop sends only fog; ZFUNC was LESS at the first push and is LESS again.
    m_Cache.PopStates();
    EXPECT_EQ(m_Device.CallTexts(),
              (std::vector<std::string>{FakeCallText("SetRenderState", D3DRS_FOGENABLE, FALSE)}));
    EXPECT_EQ(m_Cache.GetRenderState(D3DRS_ZFUNC), DWORD(D3DCMP_LESS));

    // Level 0 is never popped.
    LogCapture log;
    m_Device.ClearCalls();
    // A pop with no open level logs and changes nothing.
    m_Cache.PopStates();
    EXPECT_TRUE(m_Device.Calls().empty());
    EXPECT_EQ(log.Text(), "CResourceManager: PopStates without PushStates, ignored\n");
    EXPECT_EQ(m_Cache.GetRenderState(D3DRS_ZFUNC), DWORD(D3DCMP_LESS));
}

TEST_F(StateCacheTest, PushesBeyondTheStackAreIgnoredAndStayPaired)
{
    LogCapture log;
    // Each level sets ALPHAREF to its own number, so after the loop it is 12 and level n saved n −
    // 1.
    for (int level = 1; level <= 12; ++level) {
        m_Cache.PushStates();
        m_Cache.SetRenderState(D3DRS_ALPHAREF, DWORD(level));
    }
    // Pushes 11 and 12 are refused with a single log line, and the depth stops at kMaxPushDepth.
    EXPECT_EQ(m_Cache.GetStateDepth(), CResourceManager::kMaxPushDepth);
    EXPECT_EQ(log.Text(), "CResourceManager: PushStates beyond 10 open levels, ignored\n");

    // The two refused pushes' pops change nothing; the next pop closes level 10.
    m_Cache.PopStates();
    m_Cache.PopStates();
    // ALPHAREF stays 12 after the two unmatched pops; the third pop closes level 10 and brings
    // back 9, the value set at level 9.
    EXPECT_EQ(m_Cache.GetRenderState(D3DRS_ALPHAREF), 12u);
    m_Cache.PopStates();
    EXPECT_EQ(m_Cache.GetRenderState(D3DRS_ALPHAREF), 9u);
    // Nine more pops close levels 9 to 1, bringing ALPHAREF back to its starting 0 in the cache
    // and on the device.
    for (int i = 0; i < 9; ++i)
        m_Cache.PopStates();
    EXPECT_EQ(m_Cache.GetStateDepth(), 0u);
    EXPECT_EQ(m_Cache.GetRenderState(D3DRS_ALPHAREF), 0u);
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_ALPHAREF), 0u);
}

TEST_F(StateCacheTest, IndicesOutOfRangeAreLoggedOnceAndIgnored)
{
    LogCapture log;
    // One call per kind of bad index: render state, stage, stage state, sampler, sampler state,
    // light, and a read of a huge render state, which answers 0.
    const std::function<void()> calls[] = {
        [&] { m_Cache.SetRenderState(210, 1); },
        [&] { m_Cache.SetTextureStageState(8, D3DTSS_COLOROP, 1); },
        [&] { m_Cache.SetTextureStageState(0, 33, 1); },
        [&] { m_Cache.SetSamplerState(8, D3DSAMP_ADDRESSU, 1); },
        [&] { m_Cache.SetSamplerState(0, 14, 1); },
        [&] { EXPECT_EQ(m_Cache.LightEnable(8, TRUE), D3DERR_INVALIDCALL); },
        [&] { EXPECT_EQ(m_Cache.GetRenderState(0xFFFFFFFF), 0u); },
    };
    // Two rounds, yet the expected log has each message once, so a repeated bad index is not
    // logged again; no call reaches the device.
    for (int round = 0; round < 2; ++round)
        for (const auto& call : calls)
            call();
    EXPECT_TRUE(m_Device.Calls().empty());
    EXPECT_EQ(log.Text(), "CResourceManager: render state 210 out of range, ignored\n"
                          "CResourceManager: texture stage state (8, 1) out of range, ignored\n"
                          "CResourceManager: texture stage state (0, 33) out of range, ignored\n"
                          "CResourceManager: sampler state (8, 1) out of range, ignored\n"
                          "CResourceManager: sampler state (0, 14) out of range, ignored\n"
                          "CResourceManager: light 8 out of range, ignored\n"
                          "CResourceManager: render state 4294967295 out of range, ignored\n");
}

TEST_F(StateCacheTest, TransformsAndProjectionNearScale)
{
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1.5f, 2.0f, 400.0f);
    ASSERT_EQ(m_Cache.SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
    // Transforms are sent on every set even when equal, unlike the state caches, so two
    // SetTransform calls show up.
    ASSERT_EQ(m_Cache.SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);  // equal sets are not skipped
    EXPECT_EQ(m_Device.CallTexts("SetTransform"),
              std::vector<std::string>(2, FakeCallText("SetTransform", D3DTS_PROJECTION, &projection)));
    EXPECT_EQ(*m_Cache.GetTransform(D3DTS_PROJECTION), projection);
    // The first call after the projection changed reports an update; the second finds nothing new
    // and answers false.
    EXPECT_TRUE(m_Cache.UpdateClipSpacePlane());
    EXPECT_FALSE(m_Cache.UpdateClipSpacePlane());

    // Types without a slot share one scratch matrix.
    EXPECT_EQ(m_Cache.GetTransform(1), m_Cache.GetTransform(D3DTS_WORLDMATRIX(7)));
    EXPECT_NE(m_Cache.GetTransform(D3DTS_WORLD3), m_Cache.GetTransform(1));

    // A near-plane scale re-sends the projection with the near plane pushed
    // out; the cache keeps the matrix as given.
    m_Device.ClearCalls();
    // With scale 0.5 the sent projection equals one rebuilt with the near plane at 3 instead of 2,
    // far plane still 400; the cache keeps the matrix it was given.
    m_Cache.SetProjectionNearScale(0.5f);
    D3DMATRIX sent{};
    m_Device.GetTransform(D3DTS_PROJECTION, &sent);
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, 0.8f, 1.5f, 3.0f, 400.0f);
    EXPECT_TRUE(NearlyEqual(sent, expected));
    EXPECT_EQ(*m_Cache.GetTransform(D3DTS_PROJECTION), projection);
    m_Cache.SetProjectionNearScale(0.5f);
    // Repeating scale 0.5 sends nothing, so only the first of the two calls reached the device.
    EXPECT_EQ(m_Device.CountCalls("SetTransform"), 1u);
}

TEST_F(StateCacheTest, ClipPlaneFollowsTheDrawsPipeline)
{
    // Disabled: nothing reaches the device.
    EXPECT_FALSE(m_Cache.ApplyClipPlaneForPipeline());
    EXPECT_TRUE(m_Device.Calls().empty());

    const D3DXMATRIX view = Scaling(1, 1, 1);
    const D3DXMATRIX projection = Scaling(2, 1, 1);
    m_Cache.SetTransform(D3DTS_VIEW, &view);
    m_Cache.SetTransform(D3DTS_PROJECTION, &projection);
    // The view is identity and the projection doubles x, so the world plane x = 1 becomes x = 2 in
    // clip space, coefficients [0.5, 0, 0, −1].
    const float plane[4] = {1, 0, 0, -1};  // x = 1 in the world is x = 2 in clip space
    m_Cache.SetClipPlane(3, plane);
    m_Cache.SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    m_Device.ClearCalls();

    // Fixed function: the world plane.
    EXPECT_FALSE(m_Cache.ApplyClipPlaneForPipeline());
    EXPECT_EQ(m_Device.LastCallText(), "SetClipPlane(0, [1, 0, 0, -1])");

    // With a vertex shader: the clip-space plane, and whether the world plane
    // was on the device before.
    const DWORD tokens[] = {D3DVS_VERSION(2, 0), kD3DShaderEndToken};
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(m_Device.CreateVertexShader(tokens, &shader), D3D_OK);
    m_Device.SetVertexShader(shader);
    // With a shader bound the clip-space plane is sent, and the answer is true because the world
    // plane was on the device; a second call answers false since the clip-space plane is already
    // there.
    EXPECT_TRUE(m_Cache.ApplyClipPlaneForPipeline());
    EXPECT_EQ(m_Device.LastCallText(), "SetClipPlane(0, [0.5, 0, 0, -1])");
    EXPECT_FALSE(m_Cache.ApplyClipPlaneForPipeline());
    // Creation and the device binding hold one reference each, so the cache's query of the current
    // shader must have released what it got.
    EXPECT_EQ(FakeRefCount(shader), 2u);  // the query's reference was given back
    m_Device.SetVertexShader(nullptr);
    shader->Release();
}

TEST_F(StateCacheTest, LightsCountOnlyRealChanges)
{
    EXPECT_EQ(m_Cache.LightEnable(2, TRUE), D3D_OK);
    EXPECT_EQ(m_Cache.LightEnable(2, TRUE), D3D_OK);
    // Nonzero values are treated as TRUE, so 7 matches the stored state and sends nothing: one
    // device call in all, and one light counted.
    EXPECT_EQ(m_Cache.LightEnable(2, 7), D3D_OK);  // any nonzero value is TRUE
    EXPECT_EQ(m_Device.CountCalls("LightEnable"), 1u);
    EXPECT_EQ(m_Cache.GetEnabledLightCount(), 1u);

    m_Device.ScriptResult("LightEnable", D3DERR_INVALIDCALL);
    // When the device rejects the call the cache keeps the light enabled and returns the device's
    // error; the next try succeeds and the count drops to 0.
    EXPECT_EQ(m_Cache.LightEnable(2, FALSE), D3DERR_INVALIDCALL);
    EXPECT_TRUE(m_Cache.IsLightEnabled(2));
    EXPECT_EQ(m_Cache.LightEnable(2, FALSE), D3D_OK);
    EXPECT_EQ(m_Cache.GetEnabledLightCount(), 0u);

    // A disabled light still copies its record out.
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_SPOT;
    light.Range = 40.0f;
    ASSERT_EQ(m_Cache.SetLight(5, &light), D3D_OK);
    D3DLIGHT9 back{};
    // GetLight fails for a disabled light but still fills the record: light 5's range comes back,
    // and light 6, never set, reads as a point light.
    EXPECT_EQ(m_Cache.GetLight(5, &back), E_FAIL);
    EXPECT_EQ(back.Range, 40.0f);
    EXPECT_EQ(m_Cache.GetLight(6, &back), E_FAIL);
    EXPECT_EQ(back.Type, D3DLIGHT_POINT);
}

TEST_F(StateCacheTest, MemoryCountersGoUpAndDown)
{
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(m_Cache.CreateVertexBuffer(960, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vertices), D3D_OK);
    ASSERT_EQ(m_Cache.CreateRenderTargetTexture(64, 32, D3DFMT_A8R8G8B8, &target), D3D_OK);
    // The failed index buffer creation counts nothing, so the total is the vertex buffer's 960
    // bytes plus the 64 × 32 × 4 = 8192-byte target.
    m_Device.ScriptResult("CreateIndexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DIndexBuffer9* indices = nullptr;
    EXPECT_EQ(m_Cache.CreateIndexBuffer(600, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(m_Cache.GetVertexBufferMemory(), 960u);
    EXPECT_EQ(m_Cache.GetIndexBufferMemory(), 0u);
    EXPECT_EQ(m_Cache.GetCreatedTextureMemory(), 64u * 32 * 4);
    EXPECT_EQ(m_Cache.GetTotalMemory(), 960u + 64 * 32 * 4);

    vertices->Release();
    // The counters do not fall on Release; the caller removes the same bytes it added.
    m_Cache.RemoveVertexBufferMemory(960);
    target->Release();
    m_Cache.RemoveCreatedTextureMemory(64 * 32 * 4);
    EXPECT_EQ(m_Cache.GetTotalMemory(), 0u);

    LogCapture log;
    m_Cache.AddLoadedTextureMemory(100);
    // Removing more than was loaded clamps the counter at 0 and logs both numbers instead of
    // wrapping around.
    m_Cache.RemoveLoadedTextureMemory(150);
    EXPECT_EQ(m_Cache.GetLoadedTextureMemory(), 0u);
    EXPECT_EQ(m_Cache.GetTotalMemory(), 0u);
    EXPECT_NE(log.Text().find("loaded texture memory would drop below zero (100 - 150)"), std::string::npos);
}

TEST(ResourceManagerMemory, SizesFollowTheFormatRules)
{
    CFakeDevice device;
    struct Case
    {
        UINT width, height, levels;
        D3DFORMAT format;
        UINT bytes;
    };
    // DXT1 uses 8 bytes per 4 × 4 block, so 64 × 64 is 256 blocks and 2048 bytes, while DXT5 uses
    // 16 bytes, 4096. Levels 0 means the full chain: 4 × 4 + 2 × 2 + 1 × 1 = 21 pixels at 4 bytes.
    // R5G6B5 is 2 bytes: 8 × 2 × 2 = 32.
    const Case cases[] = {
        {64, 64, 1, D3DFMT_DXT1, 2048},
        {64, 64, 1, D3DFMT_DXT5, 4096},
        {4, 4, 0, D3DFMT_A8R8G8B8, (16 + 4 + 1) * 4},
        {8, 2, 1, D3DFMT_R5G6B5, 32},
        {8, 8, 1, D3DFMT_L8, 0},  // formats without a size rule count nothing
    };
    for (const Case& test : cases) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device.CreateTexture(test.width, test.height, test.levels, 0, test.format, D3DPOOL_MANAGED,
                                       &texture, nullptr),
                  D3D_OK);
        // The bytes per pixel are printed on failure to show which rule the format met.
        EXPECT_EQ(GetTextureMemorySize(texture), test.bytes) << GetFormatBytesPerPixel(test.format);
        texture->Release();
    }
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device.CreateCubeTexture(8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    // Six faces of 8 × 8 at 4 bytes; below, a 16 × 16 D24S8 surface at 4 bytes is 1024.
    EXPECT_EQ(GetCubeTextureMemorySize(cube), 8u * 8 * 4 * 6);
    cube->Release();
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device.CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
              D3D_OK);
    EXPECT_EQ(GetSurfaceMemorySize(depth), 1024u);
    depth->Release();
    // A null texture counts as 0 bytes.
    EXPECT_EQ(GetTextureMemorySize(nullptr), 0u);
}

TEST_F(StateCacheTest, StateNamesAndSelfTest)
{
    // Names come from a table; values outside it, such as 5000, give an empty string.
    EXPECT_STREQ(CResourceManager::GetRenderStateName(D3DRS_ZENABLE), "ZEnable");
    EXPECT_STREQ(CResourceManager::GetRenderStateName(D3DRS_MULTISAMPLEANTIALIAS), "MultiSampleAntialias");
    EXPECT_STREQ(CResourceManager::GetRenderStateName(D3DRS_SCISSORTESTENABLE), "");
    EXPECT_STREQ(CResourceManager::GetRenderStateName(5000), "");
    EXPECT_STREQ(CResourceManager::GetTextureStageStateName(D3DTSS_BUMPENVLOFFSET), "BumpEnvLOffset");
    EXPECT_STREQ(CResourceManager::GetTextureStageStateName(D3DTSS_CONSTANT), "");

    LogCapture log;
    // A fixed seed makes the random self-test repeatable; it passes with no log output and the
    // push depth back at 0.
    Platform::SRand(7);
    m_Cache.VerifyStateCache(3);
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(m_Cache.GetStateDepth(), 0u);
}

//-----------------------------------------------------------------------------
// Reset, on the process-wide cache that device objects register with
//-----------------------------------------------------------------------------

namespace {

// Holds a default-pool texture, as the program's device objects do, and
// notes when it was told of the loss.
class CTestDeviceObject : public CDeviceObject
{
public:
    // The default-pool render target gives ResetDevice something that must be released; the base
    // class registers the object with the process-wide cache, as the count check below shows.
    explicit CTestDeviceObject(CFakeDevice& device, std::vector<std::string>& events, std::string name)
        : m_Device(device), m_Events(events), m_Name(std::move(name))
    {
        m_Device.CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &m_pTexture,
                               nullptr);
    }
    // Releasing through OnDeviceLost in the destructor leaves the fake with no live object even
    // when no loss came, at the cost of one more event entry.
    ~CTestDeviceObject() override { OnDeviceLost(); }

    void OnDeviceLost() override
    {
        // The entry notes how many device calls were recorded at the loss, so a test can tell
        // whether Reset had already reached the device.
        m_Events.push_back(m_Name + " lost after " + std::to_string(m_Device.Calls().size()) + " calls");
        if (m_pTexture)
            m_pTexture->Release();
        m_pTexture = nullptr;
    }

private:
    CFakeDevice& m_Device;
    std::vector<std::string>& m_Events;
    std::string m_Name;
    IDirect3DTexture9* m_pTexture = nullptr;
};

using DeviceResetTest = ProcessCacheTest;

} // namespace

TEST_F(DeviceResetTest, ObjectsDropResourcesThenCachesReloadAndLightsReturn)
{
    std::vector<std::string> events;
    // Counted relative to the start because other objects may already be registered with the
    // process-wide cache.
    const std::size_t before = m_pCache->GetDeviceObjectCount();
    CTestDeviceObject first(m_Device, events, "first");
    CTestDeviceObject second(m_Device, events, "second");
    EXPECT_EQ(m_pCache->GetDeviceObjectCount(), before + 2);

    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = D3DVECTOR{0, -1, 0};
    // The light, its enable and the view transform are state the reset device drops, so the cache
    // must send them again.
    m_pCache->SetLight(3, &light);
    m_pCache->LightEnable(3, TRUE);
    const D3DXMATRIX view = Scaling(2, 2, 2);
    m_pCache->SetTransform(D3DTS_VIEW, &view);
    // Set FALSE so the reset can show the cache taking the device's TRUE again rather than keeping
    // its own value.
    m_pCache->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_Device.ClearCalls();

    D3DPRESENT_PARAMETERS pp = FakePresentParameters(800, 600);
    ASSERT_TRUE(m_pCache->ResetDevice(&pp));
    // Both objects saw zero calls, so each was told of the loss before Reset was called, in
    // creation order.
    EXPECT_EQ(events, (std::vector<std::string>{"first lost after 0 calls", "second lost after 0 calls"}));
    // Reset first, then the light and the transforms the device dropped.
    const std::vector<std::string> calls = m_Device.CallTexts();
    ASSERT_FALSE(calls.empty());
    // Reset must come first; the three resent calls may come in any order after it.
    EXPECT_EQ(calls.front().rfind("Reset(", 0), 0u);
    for (const std::string& resent : {FakeCallText("SetLight", 3u, &light), FakeCallText("LightEnable", 3u, TRUE),
                                      FakeCallText("SetTransform", D3DTS_VIEW, &view)})
        EXPECT_NE(std::find(calls.begin() + 1, calls.end(), resent), calls.end()) << resent;

    // The cache agrees with the reset device again.
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_LIGHTING), DWORD(TRUE));
    m_Device.ClearCalls();
    // Both sets equal what the cache now holds, so neither reaches the device, which shows the
    // cache and device agree.
    m_pCache->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_pCache->LightEnable(3, TRUE);
    EXPECT_TRUE(m_Device.Calls().empty());
    BOOL enabled = FALSE;
    ASSERT_EQ(m_Device.GetLightEnable(3, &enabled), D3D_OK);
    EXPECT_TRUE(enabled);
    // Turned off so the light does not stay enabled in the process-wide cache.
    m_pCache->LightEnable(3, FALSE);
}

TEST_F(DeviceResetTest, AFailedResetIsLoggedAndReported)
{
    std::vector<std::string> events;
    CTestDeviceObject object(m_Device, events, "object");
    m_Device.ClearCalls();
    // The fake device is made lost, so its Reset fails.
    m_Device.SetLost(D3DERR_DEVICELOST);
    LogCapture log;
    D3DPRESENT_PARAMETERS pp = FakePresentParameters();
    // Objects are told of the loss even though the reset fails, and the failure is logged by error
    // name.
    EXPECT_FALSE(m_pCache->ResetDevice(&pp));
    EXPECT_EQ(events, (std::vector<std::string>{"object lost after 0 calls"}));
    EXPECT_EQ(log.Text(), "FAILED to reset device: D3DERR_DEVICELOST\n");
}

} // namespace resource_manager_test
