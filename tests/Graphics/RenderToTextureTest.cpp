/*
 * Tests the render-to-texture target and the managed texture against a fake device held by the
 * process-wide cache, through the shared fixture. Helper checks cover the power-of-two and
 * format-name functions. The fixture tests then check target sizes chosen from device caps, and
 * one depth surface shared by targets of equal size and freed with its last holder. They also
 * cover recreation after loss or reset, restoring the render target, depth surface and viewport
 * across nested Begin/End pairs, failure paths, the device reference, non-power-of-two clamping
 * and pool-dependent recreation of managed textures. Many tests read the created-texture memory
 * counter before and after, so each allocation shows up as bytes.
 */
#include "Graphics/ManagedTexture.h"
#include "Graphics/ProcessCacheTest.h"
#include "Graphics/RenderToTexture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace render_to_texture_test {

using namespace TestSupport;

namespace {

using RenderToTextureTest = ProcessCacheTest;

// Reads the top mip level's description, which the tests compare with the target's own reported
// size and usage; desc starts zeroed so any field the call does not fill stays zero.
D3DSURFACE_DESC LevelDesc(IDirect3DTexture9* texture)
{
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    return desc;
}

} // namespace

TEST(RenderToTextureHelpers, PowersOfTwoAndFormatNames)
{
    struct Case
    {
        UINT x, nearest, lower;
        bool power;
    };
    // Ties go up: 768 sits halfway between 512 and 1024, so its nearest power is 1024 and its
    // lower one 512. Zero gives 1 for both, yet is not itself a power.
    const Case cases[] = {
        {1280, 1024, 1024, false}, {720, 512, 512, false},  {768, 1024, 512, false},
        {1024, 1024, 1024, true},  {1, 1, 1, true},         {3, 4, 2, false},
        {0, 1, 1, false},
        // In single precision this is 2^32, which no 32-bit power can hold.
        {0xFFFFFFFFu, 0x80000000u, 0x80000000u, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.x);
        EXPECT_EQ(NearestPowerOfTwo(test.x), test.nearest);
        EXPECT_EQ(LowerPowerOfTwo(test.x), test.lower);
        EXPECT_EQ(IsPowerOfTwo(test.x), test.power);
    }
    // A format missing from the name table gives the fixed text UNKNOWN FORMAT, as D24FS8 shows.
    EXPECT_STREQ(GetFormatName(D3DFMT_X8R8G8B8), "D3DFMT_X8R8G8B8");
    EXPECT_STREQ(GetFormatName(D3DFMT_DXT3), "D3DFMT_DXT3");
    EXPECT_STREQ(GetFormatName(D3DFMT_D24FS8), "UNKNOWN FORMAT");
}

TEST_F(RenderToTextureTest, SizesFollowThePowerOfTwoRules)
{
    struct Case
    {
        bool powerOfTwoDevice;
        UINT width, height;
        UINT expectedWidth, expectedHeight;
    };
    // With the POW2 cap each side goes to its nearest power on its own: 1280 → 1024, and 720 → 512
    // because it is 208 above 512 against 304 below 1024. 768 ties and goes up to 1024. Without
    // the cap 1280 × 720 is kept.
    const Case cases[] = {
        {true, 1280, 720, 1024, 512},
        {true, 1024, 768, 1024, 1024},
        {true, 256, 64, 256, 64},
        {false, 1280, 720, 1280, 720},
    };
    // The cap is changed per case on the shared fake device, so it is saved here and put back
    // after the loop for the rest of this test.
    const DWORD normalCaps = m_Device.Caps().TextureCaps;
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.width << "x" << test.height);
        m_Device.Caps().TextureCaps = test.powerOfTwoDevice ? (normalCaps | D3DPTEXTURECAPS_POW2) : normalCaps;
        // A new target per case, so each Init sees only this case's caps.
        CRenderToTexture target;
        ASSERT_EQ(target.Init(&m_Device, false, test.width, test.height, D3DFMT_A8R8G8B8), D3D_OK);
        EXPECT_EQ(target.GetWidth(), test.expectedWidth);
        EXPECT_EQ(target.GetHeight(), test.expectedHeight);
        const D3DSURFACE_DESC desc = LevelDesc(target.GetTexture());
        EXPECT_EQ(desc.Width, test.expectedWidth);
        EXPECT_EQ(desc.Height, test.expectedHeight);
        EXPECT_EQ(desc.Usage, D3DUSAGE_RENDERTARGET);
        // The viewport the target keeps has the rounded width, not the one asked for.
        EXPECT_EQ(target.GetViewport()->Width, test.expectedWidth);
    }
    m_Device.Caps().TextureCaps = normalCaps;

    // Zero size and format take the back buffer's.
    CRenderToTexture target;
    // Without size or format the target takes the fake back buffer's 640 × 480 X8R8G8B8.
    ASSERT_EQ(target.Init(&m_Device, false), D3D_OK);
    EXPECT_EQ(target.GetWidth(), 640u);
    EXPECT_EQ(target.GetHeight(), 480u);
    EXPECT_EQ(target.GetFormat(), D3DFMT_X8R8G8B8);
}

TEST_F(RenderToTextureTest, EqualTargetsShareOneDepthSurfaceThatOutlivesNoHolder)
{
    // Measured relative to the start so the test holds whatever the process-wide counter held
    // before.
    const UINT memoryBefore = m_pCache->GetCreatedTextureMemory();
    auto first = std::make_unique<CRenderToTexture>();
    auto second = std::make_unique<CRenderToTexture>();
    ASSERT_EQ(first->Init(&m_Device, true, 256, 128), D3D_OK);
    LogCapture log;
    // The second Init logs that it found the first one's depth surface: equal width, height and
    // depth format share one surface.
    ASSERT_EQ(second->Init(&m_Device, true, 256, 128), D3D_OK);
    EXPECT_NE(log.Text().find(" RenderToTexture:  creating depth buffer 256 x 128 x D3DFMT_D24S8... found in cache\n"),
              std::string::npos);
    IDirect3DSurface9* shared = first->GetDepthSurface();
    EXPECT_EQ(second->GetDepthSurface(), shared);
    // Both targets default to the back buffer's 4-byte format, 256 × 128 × 4 = 131072 bytes each,
    // plus one 4-byte D24S8 surface of the same size counted once.
    EXPECT_EQ(m_pCache->GetCreatedTextureMemory(),
              memoryBefore + 2 * 256 * 128 * 4 + 256 * 128 * 4);  // two textures, one D24S8 surface

    // The first holder goes; the surface stays for the second.
    first.reset();
    // The depth cache still holds the one surface because the second target keeps it, and
    // Begin/End on the second target still work with it.
    EXPECT_EQ(CRenderToTexture::GetDepthCacheSize(), 1u);
    EXPECT_EQ(second->Begin(true), D3D_OK);
    EXPECT_EQ(second->End(), D3D_OK);

    // The last holder goes: so does the surface, and nothing hands it out again.
    second.reset();
    // With no holders the entry leaves the depth cache, the fake reports no live objects and the
    // memory counter is back where it started.
    EXPECT_EQ(CRenderToTexture::GetDepthCacheSize(), 0u);
    EXPECT_TRUE(m_Device.LiveObjects().empty());
    EXPECT_EQ(m_pCache->GetCreatedTextureMemory(), memoryBefore);
    CRenderToTexture third;
    LogCapture thirdLog;
    ASSERT_EQ(third.Init(&m_Device, true, 256, 128), D3D_OK);
    // A third equal target must make a new surface, since the freed one is no longer in the cache.
    EXPECT_EQ(thirdLog.Text().find("found in cache"), std::string::npos);
}

TEST_F(RenderToTextureTest, DeviceLossDropsEverythingAndBeginMakesItAgain)
{
    CRenderToTexture first, second;
    ASSERT_EQ(first.Init(&m_Device, true, 128, 128), D3D_OK);
    ASSERT_EQ(second.Init(&m_Device, true, 128, 128), D3D_OK);
    const UINT memoryAfterInit = m_pCache->GetCreatedTextureMemory();

    D3DPRESENT_PARAMETERS pp = FakePresentParameters();
    // ResetDevice tells every registered device object of the loss first; both textures and the
    // shared depth surface are default-pool, so all of them must be released.
    ASSERT_TRUE(m_pCache->ResetDevice(&pp));  // would fail if a default-pool resource were left
    EXPECT_EQ(CRenderToTexture::GetDepthCacheSize(), 0u);
    // Three 128 × 128 × 4 = 65536-byte objects go, two textures and the one shared depth surface:
    // 196608 bytes.
    EXPECT_EQ(m_pCache->GetCreatedTextureMemory(), memoryAfterInit - (2 + 1) * 128 * 128 * 4);
    // The loss frees resources but keeps the target initialised, so Begin can rebuild them.
    EXPECT_TRUE(first.IsInitialised());

    // Begin on the first target remakes its texture and depth surface; the second then finds that
    // surface in the depth cache, and the counter returns to its value after Init.
    ASSERT_EQ(first.Begin(false), D3D_OK);
    ASSERT_EQ(first.End(), D3D_OK);
    LogCapture log;
    ASSERT_EQ(second.Begin(false), D3D_OK);
    ASSERT_EQ(second.End(), D3D_OK);
    EXPECT_NE(log.Text().find("found in cache"), std::string::npos);
    EXPECT_EQ(first.GetDepthSurface(), second.GetDepthSurface());
    EXPECT_EQ(m_pCache->GetCreatedTextureMemory(), memoryAfterInit);
}

TEST_F(RenderToTextureTest, BeginBindsTheTargetAndEndPutsBackWhatWasThere)
{
    CRenderToTexture withDepth, withoutDepth;
    ASSERT_EQ(withDepth.Init(&m_Device, true, 64, 64), D3D_OK);
    ASSERT_EQ(withoutDepth.Init(&m_Device, false, 32, 32), D3D_OK);
    // Components are clamped to 0–1 and scaled to 0–255 with rounding: alpha 0.25 → 64 = 0x40, red
    // 1.0 → 0xFF, green 0.5 → 128 = 0x80, blue −3 → 0, giving 0x40FF8000.
    withDepth.SetClearColor(1.0f, 0.5f, -3.0f, 0.25f);
    IDirect3DSurface9* backBuffer = m_Device.BackBufferSurface();
    IDirect3DSurface9* autoDepth = m_Device.AutoDepthStencil();
    // Clearing the record here makes the Clear issued by Begin the last call seen.
    m_Device.ClearCalls();

    ASSERT_EQ(withDepth.Begin(true), D3D_OK);
    // Begin with clearing on a target with depth clears colour, depth and stencil in one call, to
    // depth 1 and stencil 0.
    EXPECT_EQ(m_Device.LastCallText(), FakeCallText("Clear", 0u, nullptr,
                                                    D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                                                    0x40FF8000u, 1.0f, 0u));
    // A target without depth nested inside: it binds no depth surface, and
    // the outer one's comes back at its End.
    ASSERT_EQ(withoutDepth.Begin(false), D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    // NOTFOUND means no depth surface is bound while the target without depth is active.
    EXPECT_EQ(m_Device.GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
    // Nested again, inside the target without depth: "no depth" is saved too.
    CRenderToTexture inner;
    ASSERT_EQ(inner.Init(&m_Device, false, 16, 16), D3D_OK);
    ASSERT_EQ(inner.Begin(false), D3D_OK);
    ASSERT_EQ(inner.End(), D3D_OK);
    EXPECT_EQ(m_Device.GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
    ASSERT_EQ(withoutDepth.End(), D3D_OK);
    // Ending the middle target rebinds the depth surface the outer one had set;
    // GetDepthStencilSurface adds a reference, hence the Release.
    ASSERT_EQ(m_Device.GetDepthStencilSurface(&depth), D3D_OK);
    EXPECT_EQ(depth, withDepth.GetDepthSurface());
    depth->Release();
    // After the outermost End the back buffer, the automatic depth surface and the full 640-wide
    // viewport are back on the device.
    ASSERT_EQ(withDepth.End(), D3D_OK);

    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(m_Device.GetRenderTarget(0, &target), D3D_OK);
    EXPECT_EQ(target, backBuffer);
    target->Release();
    ASSERT_EQ(m_Device.GetDepthStencilSurface(&depth), D3D_OK);
    EXPECT_EQ(depth, autoDepth);
    depth->Release();
    D3DVIEWPORT9 viewport{};
    m_Device.GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 640u);
}

TEST_F(RenderToTextureTest, FailuresLeaveTheTargetUninitialised)
{
    CRenderToTexture target;
    {
        LogCapture log;
        // End before any Init fails without logging, while Begin fails and logs an error.
        EXPECT_EQ(target.End(), E_FAIL);
        EXPECT_EQ(log.Text(), "");
        EXPECT_EQ(target.Begin(false), E_FAIL);
        EXPECT_EQ(log.Text(), "Error in RenderToTexture, line 368\n");
    }

    // The fake answers the next CreateTexture with out-of-memory, which Init returns unchanged and
    // logs with the size, format name and error name.
    m_Device.ScriptResult("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    LogCapture log;
    EXPECT_EQ(target.Init(&m_Device, false, 64, 64), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(log.Text(), " RenderToTexture: Creating render target 64 x 64 x D3DFMT_X8R8G8B8... error 8876017c - "
                          "D3DERR_OUTOFVIDEOMEMORY\nError in RenderToTexture, line 559\n");
    // A failed Init leaves the target uninitialised, so Begin keeps failing with E_FAIL.
    EXPECT_FALSE(target.IsInitialised());
    EXPECT_EQ(target.Begin(true), E_FAIL);

    // Neither depth format can be made: no depth, no texture left behind.
    m_Device.ScriptResult("CreateDepthStencilSurface", D3DERR_OUTOFVIDEOMEMORY, 2);
    // The two scripted failures cover both depth formats Init tries; the texture already made must
    // be released as well, so the fake reports no live objects.
    EXPECT_EQ(target.Init(&m_Device, true, 64, 64), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(target.IsInitialised());
    EXPECT_TRUE(m_Device.LiveObjects().empty());
}

TEST_F(RenderToTextureTest, TheDeviceReferenceEndsWithTheTarget)
{
    // Counted relative to the start, since the fixture and cache may hold references of their own.
    const ULONG references = m_Device.RefCount();
    {
        CRenderToTexture target;
        ASSERT_EQ(target.Init(&m_Device, false, 32, 32), D3D_OK);
        // Initialising again replaces the earlier resources and must not take a second device
        // reference.
        ASSERT_EQ(target.Init(&m_Device, false, 64, 64), D3D_OK);
        EXPECT_EQ(m_Device.RefCount(), references + 1);
    }
    // Destroying the target gives its one reference back and releases everything it made.
    EXPECT_EQ(m_Device.RefCount(), references);
    EXPECT_TRUE(m_Device.LiveObjects().empty());
}

TEST_F(RenderToTextureTest, NonPowerOfTwoTargetsClampTheirSampler)
{
    CRenderToTexture target;
    ASSERT_EQ(target.Init(&m_Device, false, 300, 200), D3D_OK);
    // Non-power-of-two sizes are allowed before the loss, and the test expects a texture to be
    // available afterwards, flagged as non-power-of-two.
    target.SetAllowNonPow2(true);
    target.OnDeviceLost();
    ASSERT_NE(target.GetTexture(), nullptr);
    EXPECT_TRUE(target.IsNonPow2());
    // WRAP1 is set through the cache so the stage-1 sampler setup has a wrap value to clear.
    m_pCache->SetRenderState(D3DRS_WRAP1, D3DWRAPCOORD_0);
    target.ApplyNonPow2SamplerStates(1);
    // Stage 1 ends up clamped in V, with minification filter NONE and its wrap render state zero.
    EXPECT_EQ(m_Device.SamplerStateValue(1, D3DSAMP_ADDRESSV), DWORD(D3DTADDRESS_CLAMP));
    EXPECT_EQ(m_Device.SamplerStateValue(1, D3DSAMP_MINFILTER), DWORD(D3DTEXF_NONE));
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_WRAP1), 0u);
}

TEST_F(RenderToTextureTest, ManagedTexturesFollowTheirPool)
{
    struct Case
    {
        D3DPOOL pool;
        DWORD usage;
        bool keptAcrossLoss;
    };
    // A managed texture survives the loss and is made once; a default-pool render target is
    // dropped and made again on its next GetTexture.
    for (const Case& test : {Case{D3DPOOL_MANAGED, 0, true}, Case{D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, false}}) {
        SCOPED_TRACE(test.pool);
        // Counting relative to the start shows construction registers the texture with the
        // process-wide cache and the final Release unregisters it.
        const std::size_t objects = m_pCache->GetDeviceObjectCount();
        CManagedTexture* texture = new CManagedTexture(64, 32, D3DFMT_X8R8G8B8, test.usage, test.pool);
        // This is the only reference taken, so the Release below returns 0 and deletes the object.
        texture->AddRef();
        EXPECT_EQ(m_pCache->GetDeviceObjectCount(), objects + 1);
        m_Device.ClearCalls();
        IDirect3DTexture9* made = texture->GetTexture();
        ASSERT_NE(made, nullptr);
        // A second GetTexture hands back the same texture without another CreateTexture.
        EXPECT_EQ(texture->GetTexture(), made);
        EXPECT_EQ(m_Device.CallTexts("CreateTexture").size(), 1u);
        m_pCache->NotifyDeviceLost();
        texture->GetTexture();
        EXPECT_EQ(m_Device.CallTexts("CreateTexture").size(), test.keptAcrossLoss ? 1u : 2u);
        EXPECT_EQ(texture->Release(), 0);  // the last holder deletes it
        EXPECT_EQ(m_pCache->GetDeviceObjectCount(), objects);
        EXPECT_TRUE(m_Device.LiveObjects().empty());
    }

    // A failed creation answers null, keeps its result and is tried again.
    CManagedTexture texture(16, 16, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    m_Device.ScriptResult("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    // The scripted failure makes GetTexture answer null and keep the error; the next call tries
    // again, succeeds and resets the result to D3D_OK.
    EXPECT_EQ(texture.GetTexture(), nullptr);
    EXPECT_EQ(texture.GetLastResult(), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_NE(texture.GetTexture(), nullptr);
    EXPECT_EQ(texture.GetLastResult(), D3D_OK);
}

} // namespace render_to_texture_test
