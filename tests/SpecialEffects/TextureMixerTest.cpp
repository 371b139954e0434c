// The texture mixer on the recording fake device: wrap shifts of the
// scrolling coordinates, the technique each mix mode chooses and draws,
// validation failures, target failures and the references it keeps.
#include "Graphics/ProcessCacheTest.h"
#include "SpecialEffects/TextureMixer.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace texture_mixer_test {

using namespace TestSupport;

namespace {

// Each test gets two 16 x 16 managed source textures and a 32 x 16 render target on the fake
// device. A scene is already begun, so Render is always called between BeginScene and EndScene.
class TextureMixerTest : public ProcessCacheTest
{
protected:
    void SetUp() override
    {
        ProcessCacheTest::SetUp();
        m_Device.CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_pTexture1, nullptr);
        m_Device.CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_pTexture2, nullptr);
        m_Device.CreateTexture(32, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &m_pTarget,
                               nullptr);
        // This is paired with EndScene in TearDown, so every test body runs inside one open scene.
        m_Device.BeginScene();
    }
    void TearDown() override
    {
        m_Device.EndScene();
        // The mixer holds its own references to the textures (the reference-count test shows one
        // extra each). It is destroyed first, so those references go before the fixture releases
        // its own.
        m_pMixer.reset();
        for (IDirect3DTexture9* texture : {m_pTexture1, m_pTexture2, m_pTarget})
            if (texture)
                texture->Release();
        ProcessCacheTest::TearDown();
    }
    // Each call replaces the previous mixer, destroying it, so the loops in the tests can build a
    // fresh mixer per case. The returned reference stays valid only until the next Make or
    // TearDown.
    TextureMixer& Make(IDirect3DTexture9* second, float scale1 = 1.0f, float scale2 = 1.0f)
    {
        m_pMixer = std::make_unique<TextureMixer>(m_pTexture1, second, m_pTarget, scale1, scale2);
        return *m_pMixer;
    }

    IDirect3DTexture9* m_pTexture1 = nullptr;
    IDirect3DTexture9* m_pTexture2 = nullptr;
    IDirect3DTexture9* m_pTarget = nullptr;
    std::unique_ptr<TextureMixer> m_pMixer;
};

// With scales 2 and 3, the far corner (vertex 2) sits at the target size (32, 16). tu1 runs to 2
// at vertex 1 and tv2 runs to 3 at vertex 3. The vertex is 40 bytes, which is the stride the draw
// test expects.
TEST_F(TextureMixerTest, TheQuadCoversTheTargetWithBothCoordinateSets)
{
    TextureMixer& mixer = Make(m_pTexture2, 2.0f, 3.0f);
    const auto& v = mixer.GetVertices();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(mixer.GetViewport().Width, 32u);
    EXPECT_EQ(mixer.GetViewport().Height, 16u);
    EXPECT_EQ(v[2].x, 32.0f);
    EXPECT_EQ(v[2].y, 16.0f);
    EXPECT_EQ(v[1].tu1, 2.0f);
    EXPECT_EQ(v[3].tv2, 3.0f);
    EXPECT_EQ(v[0].diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(sizeof(TextureMixer::Vertex), 40u);
}

TEST_F(TextureMixerTest, CoordinatesScrollAndWrapByWholeRepeats)
{
    struct Case
    {
        float scale, offsetU, dt, speedU;
        float expectedU0;  // tu1 of vertex 0 after one step
    };
    // Traced with scale 1: vertex 0 starts at offsetU and vertex 1 at offsetU + scale. In the last
    // case that is 4.5 and 5.5, so the set is shifted back by 5 and then moved by 1 x 0.25: 4.5 -
    // 5 + 0.25 = -0.25. With scale 12 and offset -6 the ends are -6 and 6, both outside 5, so the
    // two shifts cancel.
    const Case cases[] = {
        {1.0f, 0.0f, 0.5f, 0.2f, 0.1f},      // plain scrolling
        {1.0f, 4.5f, 0.0f, 0.0f, -0.5f},     // vertex 1 at 5.5 > 5: the whole set moves back 5
        {1.0f, -5.5f, 0.0f, 0.0f, -0.5f},    // vertex 0 below -5: forward 5
        {12.0f, -6.0f, 0.0f, 0.0f, -6.0f},   // both shifts at once cancel
        {1.0f, 4.5f, 1.0f, 0.25f, -0.25f},   // shift and speed in the same frame
    };
    for (const Case& c : cases) {
        TextureMixer& mixer = Make(m_pTexture2, c.scale, 1.0f);
        mixer.ResetTexCoords1(c.offsetU, 0.0f);
        // The speed is written straight into the member; index 0 is the u component.
        mixer.m_MoveSpeed1[0] = c.speedU;
        mixer.Scroll(c.dt);
        const auto& v = mixer.GetVertices();
        EXPECT_NEAR(v[0].tu1, c.expectedU0, 1e-5f) << c.scale << " " << c.offsetU;
        // The shift moves the whole set together, so the gap between vertex 0 and vertex 1 still
        // equals the scale.
        EXPECT_NEAR(v[1].tu1 - v[0].tu1, c.scale, 1e-5f);
        // The other set does not move without a speed of its own.
        EXPECT_EQ(v[1].tu2, 1.0f);
    }
    // v wraps on vertex 3 (largest) and vertex 0 (smallest).
    TextureMixer& mixer = Make(m_pTexture2);
    // With scale 1, vertex 3 starts at tv2 = 3.8 + 1 = 4.8.
    mixer.ResetTexCoords2(0.0f, 3.8f);
    mixer.m_MoveSpeed2[1] = 1.0f;
    // The shift is decided before the move: 4.8 + 0.5 first, back by 5 next frame.
    mixer.Scroll(0.5f);
    EXPECT_NEAR(mixer.GetVertices()[3].tv2, 5.3f, 1e-5f);
    mixer.Scroll(0.0f);
    // On the second step, 5.3 is above 5, so the set goes back by 5.
    EXPECT_NEAR(mixer.GetVertices()[3].tv2, 0.3f, 1e-5f);
    // Vertex 0 sits one scale below vertex 3: 0.3 - 1 = -0.7.
    EXPECT_NEAR(mixer.GetVertices()[0].tv2, -0.7f, 1e-5f);
}

// Mode 0 always uses technique 1 in one pass, with or without a second texture. Modes 1 and 2 use
// techniques 4 and 5 and add a second blended pass. Without a second texture, mode 2 skips that
// second pass.
TEST_F(TextureMixerTest, EachMixModeDrawsItsTechnique)
{
    struct Case
    {
        int mode;
        bool secondTexture;
        int technique;
        std::size_t draws;
        DWORD secondSrcBlend;
    };
    const Case cases[] = {
        {0, true, 1, 1, 0},
        {0, false, 1, 1, 0},
        {1, true, 4, 2, D3DBLEND_SRCALPHA},
        {2, true, 5, 2, D3DBLEND_INVSRCALPHA},
        {2, false, 5, 1, 0},
    };
    for (const Case& c : cases) {
        TextureMixer& mixer = Make(c.secondTexture ? m_pTexture2 : nullptr);
        mixer.SetMixMode(c.mode);
        // Only the draws of this Render are counted, not those left over from earlier cases.
        m_Device.ClearDraws();
        ASSERT_EQ(mixer.Render(&m_Device), S_OK) << c.mode;
        EXPECT_EQ(mixer.GetTechnique(), c.technique);
        // After a successful Render, no technique selection is left pending.
        EXPECT_FALSE(mixer.IsSelectPending());
        ASSERT_EQ(m_Device.Draws().size(), c.draws) << c.mode;
        const CFakeDraw& first = m_Device.Draws()[0];
        EXPECT_EQ(first.fvf, 0x2C4u);
        // The stride matches sizeof(TextureMixer::Vertex) checked in the first test.
        EXPECT_EQ(first.stride, 40u);
        EXPECT_EQ(first.method, "DrawIndexedPrimitiveUP");
        EXPECT_EQ(first.textures[0], m_pTexture1);
        // The first pass draws with some render target set and with no depth-stencil surface.
        EXPECT_EQ(first.renderTarget != nullptr, true);
        EXPECT_EQ(first.depthStencil, nullptr);
        EXPECT_EQ(first.renderStates[D3DRS_ALPHABLENDENABLE], DWORD(FALSE));
        // In the single-pass technique, stage 1 modulates in the second texture, or is disabled
        // when there is none.
        if (c.technique == 1) {
            EXPECT_EQ(first.stageStates[1][D3DTSS_COLOROP],
                      DWORD(c.secondTexture ? D3DTOP_MODULATE : D3DTOP_DISABLE));
            EXPECT_EQ(first.renderStates[D3DRS_TEXTUREFACTOR], 0x80000000u);
        }
        // The second pass draws texture 2 on stage 0 with the second coordinate set and alpha from
        // the texture factor. Blending is on, and only the source blend differs between modes 1
        // and 2.
        if (c.draws == 2) {
            const CFakeDraw& second = m_Device.Draws()[1];
            EXPECT_EQ(second.textures[0], m_pTexture2);
            EXPECT_EQ(second.stageStates[0][D3DTSS_TEXCOORDINDEX], 1u);
            EXPECT_EQ(second.stageStates[0][D3DTSS_ALPHAARG1], DWORD(D3DTA_TFACTOR));
            EXPECT_EQ(second.renderStates[D3DRS_ALPHABLENDENABLE], DWORD(TRUE));
            EXPECT_EQ(second.renderStates[D3DRS_SRCBLEND], c.secondSrcBlend);
        }
    }
}

TEST_F(TextureMixerTest, ADeviceThatValidatesNothingFailsEveryCallAndSaysSoOncePerMode)
{
    // Every validation the mixer asks for fails, whatever states are set.
    m_Device.SetValidator([](const CFakeDevice&) { return D3DERR_UNSUPPORTEDCOLOROPERATION; });
    TextureMixer& mixer = Make(m_pTexture2);
    const std::string messages =
        "TextureMixer: ValidateDevice on tech 1 failed(Error: D3DERR_UNSUPPORTEDCOLOROPERATION)\n"
        "TextureMixer: this device doesn't support mix two textures in two stages\n";
    for (int call = 0; call < 3; ++call) {
        LogCapture log;
        EXPECT_EQ(mixer.Render(&m_Device), E_FAIL);
        // Every call tries again; only the first one logs.
        EXPECT_EQ(log.Text(), call == 0 ? messages : "") << call;
        // The selection stays pending, so every Render validates again instead of remembering the
        // failure.
        EXPECT_TRUE(mixer.IsSelectPending());
    }
    // None of the failed calls reached a draw.
    EXPECT_TRUE(m_Device.Draws().empty());
    {
        LogCapture log;
        // A new mode logs its own failed technique once: here technique 4, without the second line
        // logged for technique 1.
        mixer.SetMixMode(1);
        EXPECT_EQ(mixer.Render(&m_Device), E_FAIL);
        EXPECT_EQ(log.Text(), "TextureMixer: ValidateDevice on tech 4 failed(Error: D3DERR_UNSUPPORTEDCOLOROPERATION)\n");
    }
    // A device that validates again: the next call chooses.
    m_Device.SetValidator([](const CFakeDevice&) { return D3D_OK; });
    // A pending selection is retried on the next call, so once validation passes, Render succeeds
    // without a new mode being set.
    EXPECT_EQ(mixer.Render(&m_Device), S_OK);
}

TEST_F(TextureMixerTest, TargetsAreRestoredAndTargetFailuresAreLogged)
{
    TextureMixer& mixer = Make(m_pTexture2);
    IDirect3DSurface9* before = nullptr;
    m_Device.GetRenderTarget(0, &before);
    // Render sets its own target and viewport. The test checks that the device's previous target
    // and its 640-wide viewport come back afterwards.
    ASSERT_EQ(mixer.Render(&m_Device), S_OK);
    IDirect3DSurface9* after = nullptr;
    m_Device.GetRenderTarget(0, &after);
    EXPECT_EQ(after, before);
    D3DVIEWPORT9 viewport{};
    m_Device.GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 640u);

    LogCapture log;
    // SetRenderTarget is scripted to fail with D3DERR_INVALIDCALL, so Render must report E_FAIL
    // and log.
    m_Device.ScriptResult("SetRenderTarget", D3DERR_INVALIDCALL, 1);
    EXPECT_EQ(mixer.Render(&m_Device), E_FAIL);
    // An rfind at position 0 checks only that the log starts with this prefix.
    EXPECT_EQ(log.Text().rfind("Error in TextureMixer, line ", 0), 0u) << log.Text();
    // GetRenderTarget added a reference to each surface, which is released here.
    after->Release();
    before->Release();
}

TEST_F(TextureMixerTest, TheMixerHoldsItsTexturesAndLetsTheTargetGoOnDeviceLoss)
{
    const ULONG before1 = FakeRefCount(m_pTexture1);
    const ULONG beforeTarget = FakeRefCount(m_pTarget);
    TextureMixer& mixer = Make(m_pTexture2);
    // Constructing the mixer adds one reference to the first texture and one to the target.
    EXPECT_EQ(FakeRefCount(m_pTexture1), before1 + 1);
    EXPECT_EQ(FakeRefCount(m_pTarget), beforeTarget + 1);
    // Losing the device drops the mixer's reference to the target only. Render then fails until a
    // target is given again with SetTargetTexture.
    m_pCache->NotifyDeviceLost();
    EXPECT_EQ(FakeRefCount(m_pTarget), beforeTarget);
    EXPECT_EQ(mixer.Render(&m_Device), E_FAIL);
    mixer.SetTargetTexture(m_pTarget);
    EXPECT_EQ(mixer.Render(&m_Device), S_OK);
    // Destroying the mixer gives back its reference to the first texture.
    m_pMixer.reset();
    EXPECT_EQ(FakeRefCount(m_pTexture1), before1);

    // Without a target there is no quad and nothing to draw.
    TextureMixer empty(m_pTexture1, m_pTexture2, nullptr, 1.0f, 1.0f);
    EXPECT_TRUE(empty.GetVertices().empty());
    EXPECT_EQ(empty.Render(&m_Device), E_FAIL);
}

} // namespace

} // namespace texture_mixer_test
