// The blur and bright-pass recipes on the recording fake device: the total
// blur table, which target holds the result, how samples are grouped into
// draws, the size rules and the failure path.
#include "SpecialEffects/BlurRender.h"
#include "Graphics/ProcessCacheTest.h"
#include "Platform/Random.h"
#include "Utils/MathUtils.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace blur_render_test {

using namespace TestSupport;

namespace {

// Fixture shared by the blur tests. It makes a 64 x 32 managed source texture and opens a scene on
// the recording fake device. Tests build their blur through Make, so the blur is always destroyed
// in TearDown before the source is released.
class BlurRenderTest : public ProcessCacheTest
{
protected:
    void SetUp() override
    {
        ProcessCacheTest::SetUp();
        // The source is deliberately wider than it is high, so the size tests can tell the
        // source's width and height apart from the blur's square default.
        ASSERT_EQ(m_Device.CreateTexture(64, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_pSource, nullptr), D3D_OK);
        m_Device.BeginScene();
    }
    void TearDown() override
    {
        m_Device.EndScene();
        // The blur goes before the source it was built on, and before the scene's base fixture is
        // torn down.
        m_pBlur.reset();
        if (m_pSource)
            m_pSource->Release();
        // Later blurs must not inherit limits a test changed.
        CRandomBlur::SetBlurLimits(5, 4, 0.0001f, 5);
        ProcessCacheTest::TearDown();
    }
    // Replaces any earlier blur held by the fixture. Tests that need two blurs at once build the
    // second one directly.
    CRandomBlur& Make(int height = 32, int width = 32, bool modulate = false)
    {
        m_pBlur = std::make_unique<CRandomBlur>(&m_Device, m_pSource, height, width, modulate);
        return *m_pBlur;
    }
    // GetRenderTarget adds a reference, which is released straight away. The returned pointer is
    // only ever compared for identity and is never dereferenced.
    IDirect3DSurface9* BoundTarget()
    {
        IDirect3DSurface9* surface = nullptr;
        m_Device.GetRenderTarget(0, &surface);
        if (surface)
            surface->Release();
        return surface;
    }

    IDirect3DTexture9* m_pSource = nullptr;
    std::unique_ptr<CRandomBlur> m_pBlur;
};

TEST_F(BlurRenderTest, TotalBlurGivesPassesSamplesAndSpread)
{
    CRandomBlur& blur = Make();
    struct Case
    {
        int total, passes, samples;
        float spread;
    };
    // With the default limits (5, 4, 0.0001, 5), totals from 1 to 5 give passes = total, samples =
    // total - 1 and spread 0.000001. Above the threshold 5, passes and samples stay at 5 and 4,
    // and the spread grows by 0.0001 per unit beyond it. For example, 17 gives 0.0001 * 12 +
    // 0.000001 = 0.001201. Totals of 0 and below turn everything off.
    const Case cases[] = {
        {-3, 0, 0, 0.0f},       {0, 0, 0, 0.0f},        {1, 1, 0, 0.000001f},  {2, 2, 1, 0.000001f},
        {3, 3, 2, 0.000001f},   {4, 4, 3, 0.000001f},   {5, 5, 4, 0.000001f},  {12, 5, 4, 0.000701f},
        {17, 5, 4, 0.001201f},  {80, 5, 4, 0.007501f},
    };
    for (const Case& c : cases) {
        blur.SetTotalBlur(c.total);
        EXPECT_EQ(blur.GetPasses(), c.passes) << c.total;
        EXPECT_EQ(blur.GetSamples(), c.samples) << c.total;
        EXPECT_NEAR(blur.GetSpread(), c.spread, 1e-7f) << c.total;
    }
    // Limits are shared and replaced as a whole.
    CRandomBlur::SetBlurLimits(10, 8, 0.001f, 10);
    // Under the new threshold of 10, a total of 5 still follows the plain rule, giving 5 passes
    // and 4 samples.
    blur.SetTotalBlur(5);
    EXPECT_EQ(blur.GetPasses(), 5);
    EXPECT_EQ(blur.GetSamples(), 4);
    // Negative pass and sample counts set directly are stored as 0, not kept negative.
    blur.SetBlurParameters(-2, -1, 0.5f);
    EXPECT_EQ(blur.GetPasses(), 0);
    EXPECT_EQ(blur.GetSamples(), 0);
}

TEST_F(BlurRenderTest, BlurringOffReturnsTheSourceAndLeavesTheTargetsAlone)
{
    CRandomBlur& blur = Make();
    IDirect3DSurface9* before = BoundTarget();
    // A new blur has spread 0; totals 0, -1 and 1 (no samples) are off too.
    EXPECT_EQ(blur.Render(), m_pSource);
    for (int total : {0, -1, 1}) {
        blur.SetTotalBlur(total);
        EXPECT_EQ(blur.Render(), m_pSource) << total;
    }
    // No draws and an unchanged target mean that turning the blur off also skips binding its
    // targets.
    EXPECT_TRUE(m_Device.Draws().empty());
    EXPECT_EQ(BoundTarget(), before);
    EXPECT_TRUE(blur.IsValid());
}

TEST_F(BlurRenderTest, TheLastPassDecidesWhichTargetHoldsTheResult)
{
    CRandomBlur& blur = Make();
    IDirect3DSurface9* before = BoundTarget();
    D3DVIEWPORT9 viewport{0, 0, 640, 480, 0.0f, 1.0f};
    m_Device.SetViewport(&viewport);
    // The same blur is reused with growing pass counts, so each render must work regardless of
    // which target the previous render left holding the result.
    for (int passes : {1, 2, 3, 4}) {
        blur.SetBlurParameters(passes, 2, 0.01f);
        IDirect3DTexture9* result = blur.Render();
        // The passes alternate between the two targets. An odd count ends in target 0 and an even
        // count in target 1. For example, 3 passes write 0, 1, 0.
        EXPECT_EQ(result, blur.GetTargetTexture(passes % 2 == 1 ? 0 : 1)) << passes;
        // Every pass draws into the other target than the one it reads.
        EXPECT_EQ(BoundTarget(), before);
        D3DVIEWPORT9 now{};
        m_Device.GetViewport(&now);
        // The 640 x 480 viewport set before the render is back afterwards, even though the passes
        // drew into 32 x 32 targets.
        EXPECT_EQ(now.Width, 640u);
    }
}

TEST_F(BlurRenderTest, SamplesAreSummedInDrawsOfUpToTheTextureCount)
{
    // Set before Make so that the blur is built with this cap.
    m_Device.Caps().MaxSimultaneousTextures = 8;
    CRandomBlur& blur = Make();
    struct Case
    {
        int samples;
        std::vector<DWORD> fvfs;  // one entry per draw of one pass
    };
    const DWORD single = D3DFVF_XYZRHW | D3DFVF_TEX1;
    const DWORD eight = CRandomBlur::GetTextureFVF(8);
    // One sample needs a single texture coordinate set. From 2 to 8 samples fit in one eight-set
    // draw. Each further group of up to 8 samples adds a draw, and a group of one uses the
    // single-set format. For example, 17 samples give 8 + 8 + 1.
    const Case cases[] = {
        {1, {single}},
        {2, {eight}},
        {8, {eight}},
        {9, {eight, single}},
        {17, {eight, eight, single}},
    };
    for (const Case& c : cases) {
        // Cleared per case, so that the counts cover only this render, which has one pass.
        m_Device.ClearDraws();
        blur.SetBlurParameters(1, c.samples, 0.01f);
        ASSERT_NE(blur.Render(), nullptr);
        ASSERT_EQ(m_Device.Draws().size(), c.fvfs.size()) << c.samples;
        for (std::size_t i = 0; i < c.fvfs.size(); ++i) {
            const CFakeDraw& draw = m_Device.Draws()[i];
            EXPECT_EQ(draw.fvf, c.fvfs[i]) << c.samples << " draw " << i;
            EXPECT_EQ(draw.primitiveType, D3DPT_TRIANGLELIST);
            EXPECT_EQ(draw.primitiveCount, 2u);
            // Additive into the target, no depth.
            EXPECT_EQ(draw.renderStates[D3DRS_SRCBLEND], DWORD(D3DBLEND_ONE));
            EXPECT_EQ(draw.renderStates[D3DRS_DESTBLEND], DWORD(D3DBLEND_ONE));
            EXPECT_EQ(draw.renderStates[D3DRS_ZENABLE], DWORD(FALSE));
            EXPECT_EQ(draw.depthStencil, nullptr);
            EXPECT_EQ(draw.samplerStates[0][D3DSAMP_ADDRESSU], DWORD(D3DTADDRESS_MIRROR));
        }
    }
}

TEST_F(BlurRenderTest, AMultiSampleDrawChainsItsStagesWithTheWeight)
{
    m_Device.Caps().MaxSimultaneousTextures = 8;
    CRandomBlur& blur = Make();
    blur.SetBlurParameters(1, 3, 0.01f);
    ASSERT_NE(blur.Render(), nullptr);
    ASSERT_EQ(m_Device.Draws().size(), 1u);
    const CFakeDraw& draw = m_Device.Draws()[0];
    // Stage 0 modulates the first sample by the weight. Each later stage multiplies its own sample
    // by the weight and adds it to the current result. The stage after the last sample is
    // disabled.
    EXPECT_EQ(draw.stageStates[0][D3DTSS_COLOROP], DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(draw.stageStates[1][D3DTSS_COLOROP], DWORD(D3DTOP_MODULATEALPHA_ADDCOLOR));
    EXPECT_EQ(draw.stageStates[1][D3DTSS_COLORARG1], DWORD(D3DTA_CURRENT));
    EXPECT_EQ(draw.stageStates[2][D3DTSS_COLOROP], DWORD(D3DTOP_MODULATEALPHA_ADDCOLOR));
    EXPECT_EQ(draw.stageStates[3][D3DTSS_COLOROP], DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(draw.stageStates[2][D3DTSS_TEXCOORDINDEX], 2u);
    // Weight 1/3 in every channel of the texture factor: byte 85.
    EXPECT_EQ(draw.renderStates[D3DRS_TEXTUREFACTOR], 0x55555555u);
    EXPECT_EQ(draw.textures[0], m_pSource);
    EXPECT_EQ(draw.textures[2], m_pSource);
    // Each vertex holds 4 floats of position plus 8 two-float coordinate sets, at 4 bytes each,
    // which is 80 bytes.
    EXPECT_EQ(draw.stride, 4u * (4u + 2u * 8u));
}

TEST_F(BlurRenderTest, OneSampleIsCopiedUnshiftedAndSelectedWithoutModulation)
{
    CRandomBlur& blur = Make();
    // Two passes of one sample each give two draws, and both are checked the same way.
    blur.SetBlurParameters(2, 1, 0.05f);
    ASSERT_NE(blur.Render(), nullptr);
    ASSERT_EQ(m_Device.Draws().size(), 2u);
    struct V
    {
        float x, y, z, rhw, u, v;
    };
    for (const CFakeDraw& draw : m_Device.Draws()) {
        EXPECT_EQ(draw.stageStates[0][D3DTSS_COLOROP], DWORD(D3DTOP_SELECTARG1));
        const V* v = reinterpret_cast<const V*>(draw.vertexData.data());
        // With one sample the offset is its own mean: only the half texel stays.
        EXPECT_FLOAT_EQ(v[0].u, 0.5f / 32.0f);
        EXPECT_FLOAT_EQ(v[2].u, 1.0f + 0.5f / 32.0f);
        EXPECT_FLOAT_EQ(v[2].x, 32.0f);
        EXPECT_FLOAT_EQ(v[5].y, 32.0f);
    }
    // With the modulate factor in use the weight is scaled and modulated.
    Make(32, 32, true).SetBlurParameters(1, 1, 0.05f);
    m_pBlur->SetModulateFactor(0.5f);
    m_Device.ClearDraws();
    ASSERT_NE(m_pBlur->Render(), nullptr);
    ASSERT_EQ(m_Device.Draws().size(), 1u);
    EXPECT_EQ(m_Device.Draws()[0].stageStates[0][D3DTSS_COLOROP], DWORD(D3DTOP_MODULATE));
    // A weight of 1 scaled by 0.5 gives 0x80 in each colour channel, while alpha stays at 0xFF.
    EXPECT_EQ(m_Device.Draws()[0].renderStates[D3DRS_TEXTUREFACTOR], 0xFF808080u);
}

TEST_F(BlurRenderTest, SizesComeFromTheArgumentsOnlyWhenBothAreGiven)
{
    struct Case
    {
        int height, width, expectedWidth, expectedHeight;
    };
    // The source is 64 wide and 32 high.
    const Case cases[] = {{16, 8, 8, 16}, {-16, -8, 8, 16}, {16, 0, 64, 32}, {0, 8, 64, 32}, {0, 0, 64, 32}};
    for (const Case& c : cases) {
        CRandomBlur& blur = Make(c.height, c.width);
        EXPECT_EQ(blur.GetWidth(), c.expectedWidth) << c.height << "," << c.width;
        EXPECT_EQ(blur.GetHeight(), c.expectedHeight) << c.height << "," << c.width;
    }
    m_pBlur.reset();
    // The constructor that takes one size makes a square target of that size.
    CRandomBlur sameSize(&m_Device, m_pSource, 24, false);
    EXPECT_EQ(sameSize.GetWidth(), 24);
    EXPECT_EQ(sameSize.GetHeight(), 24);
}

TEST_F(BlurRenderTest, EveryConstructionRefillsTheSharedTableAndResetsTheLimits)
{
    // Seeded so that the first table is reproducible. The second construction continues the random
    // sequence and so must differ.
    srand(7);
    Make();
    const auto first = CRandomBlur::GetOffsetTable();
    ASSERT_EQ(first.size(), std::size_t(CRandomBlur::kOffsetCount));
    // The constructor puts these limits back to the defaults, as the next two checks show.
    CRandomBlur::SetBlurLimits(9, 9, 1.0f, 9);
    CRandomBlur second(&m_Device, m_pSource, 32, false);
    EXPECT_EQ(CRandomBlur::GetBlurLimits().m_MaxPasses, 5);
    EXPECT_EQ(CRandomBlur::GetBlurLimits().m_Threshold, 5);
    const auto& shared = CRandomBlur::GetOffsetTable();
    EXPECT_NE(shared, first);
    // Standard normal values: mean near 0, variance near 1.
    double sum = 0.0, squares = 0.0;
    // Both coordinates of every entry are counted as samples of one distribution.
    for (const auto& [x, y] : shared) {
        sum += x + y;
        squares += x * x + y * y;
    }
    const double n = 2.0 * double(shared.size());
    EXPECT_NEAR(sum / n, 0.0, 0.05);
    EXPECT_NEAR(squares / n, 1.0, 0.1);
}

TEST(GaussianRandomTest, DrawsUFirstThenVAndFollowsTheCosineForm)
{
    // Each seed's first two uniform draws, taken by hand, give the value.
    for (const unsigned seed : {1u, 7u, 12345u}) {
        // The first draw is clamped to 0.0001..0.9999 so that the log never sees 0.
        Platform::SRand(seed);
        const float u = RandomFloatInRange(0.0001f, 0.9999f);
        const float v = RandomFloatInRange(0.0f, 1.0f);
        const float expected = std::cos(6.28318530717958647692f * v) * std::sqrt(-2.0f * std::log(u));
        Platform::SRand(seed);
        EXPECT_FLOAT_EQ(GaussianRandom(), expected) << "seed " << seed;
    }
    // Standard normal: mean near 0, variance near 1, symmetric tails.
    Platform::SRand(3);
    double sum = 0.0, squares = 0.0;
    int beyondTwo = 0;
    // Forty thousand draws keep the sample mean, variance and tail fraction within the tolerances.
    // The standard normal tail beyond |2| is about 0.0455.
    const int n = 40000;
    for (int i = 0; i < n; ++i) {
        const double g = GaussianRandom();
        sum += g;
        squares += g * g;
        beyondTwo += std::fabs(g) > 2.0 ? 1 : 0;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.03);
    EXPECT_NEAR(squares / n, 1.0, 0.05);
    EXPECT_NEAR(double(beyondTwo) / n, 0.0455, 0.01);
}

TEST_F(BlurRenderTest, TheOffsetTableIsMadeOfGaussianRandomValuesYBeforeX)
{
    // Each entry takes two Gaussian draws, y first and x second. Reseeding before Make lets the
    // draws taken here predict the table.
    Platform::SRand(11);
    const float y0 = GaussianRandom();
    const float x0 = GaussianRandom();
    const float y1 = GaussianRandom();
    const float x1 = GaussianRandom();
    Platform::SRand(11);
    Make();
    const auto& table = CRandomBlur::GetOffsetTable();
    ASSERT_GE(table.size(), 2u);
    EXPECT_FLOAT_EQ(table[0].first, x0);
    EXPECT_FLOAT_EQ(table[0].second, y0);
    EXPECT_FLOAT_EQ(table[1].first, x1);
    EXPECT_FLOAT_EQ(table[1].second, y1);
}

TEST_F(BlurRenderTest, DevicesReportingManyTexturesAreServedWithEight)
{
    // Sixteen reported textures are capped at 8. So 12 samples give one eight-texture draw
    // followed by a four-texture draw, and the first draw uses the 80-byte vertex.
    m_Device.Caps().MaxSimultaneousTextures = 16;
    CRandomBlur& blur = Make();
    EXPECT_EQ(blur.GetMaxSimultaneousTextures(), 8);
    blur.SetBlurParameters(1, 12, 0.01f);
    ASSERT_NE(blur.Render(), nullptr);
    ASSERT_EQ(m_Device.Draws().size(), 2u);
    EXPECT_EQ(m_Device.Draws()[0].fvf, CRandomBlur::GetTextureFVF(8));
    EXPECT_EQ(m_Device.Draws()[0].stride, 4u * 20u);
}

TEST_F(BlurRenderTest, TextureFormatsByCount)
{
    LogCapture log;
    EXPECT_EQ(CRandomBlur::GetTextureFVF(0), DWORD(D3DFVF_XYZRHW));
    EXPECT_EQ(CRandomBlur::GetTextureFVF(1), DWORD(D3DFVF_XYZRHW | D3DFVF_TEX1));
    EXPECT_EQ(CRandomBlur::GetTextureFVF(8), DWORD(D3DFVF_XYZRHW | D3DFVF_TEX8));
    EXPECT_EQ(CRandomBlur::GetTextureCountFVF(3), DWORD(D3DFVF_TEX3));
    EXPECT_EQ(log.Text(), "");
    // Counts outside 0..8 log a line and fall back to the position-only format, or to 0 for the
    // count-only format.
    EXPECT_EQ(CRandomBlur::GetTextureFVF(9), DWORD(D3DFVF_XYZRHW));
    EXPECT_EQ(CRandomBlur::GetTextureCountFVF(-1), 0u);
    EXPECT_EQ(log.Text(), "CRandomBlur::GetTextureFVF bad texture count 9.\n"
                          "CRandomBlur::GetTextureFVF bad texture count -1.\n");
}

TEST_F(BlurRenderTest, AFailedPassLogsRestoresTheTargetsAndTurnsTheBlurOff)
{
    CRandomBlur& blur = Make();
    IDirect3DSurface9* before = BoundTarget();
    blur.SetBlurParameters(2, 2, 0.01f);
    LogCapture log;
    // The fake device is scripted to fail SetViewport, so the first pass fails partway through.
    m_Device.ScriptResult("SetViewport", D3DERR_INVALIDCALL, 1);
    EXPECT_EQ(blur.Render(), nullptr);
    EXPECT_FALSE(blur.IsValid());
    // The logged text reports the 32 x 32 viewport against the 64 x 32 source texture.
    EXPECT_NE(log.Text().find("ViewPort.W = 32, ViewPort.H = 32 \n Texture.W = 64,  Texture.H = 32 \n"),
              std::string::npos)
        << log.Text();
    EXPECT_NE(log.Text().find("Error in BlurRender, line "), std::string::npos);
    // Even on failure, the target that was bound before the render is bound again.
    EXPECT_EQ(BoundTarget(), before);
    // Off for good: no more draws, no texture.
    m_Device.ClearDraws();
    // Once invalid, the blur neither draws nor returns a texture.
    EXPECT_EQ(blur.Render(), nullptr);
    EXPECT_TRUE(m_Device.Draws().empty());
}

TEST_F(BlurRenderTest, NullDeviceOrSourceMakesABlurThatDrawsNothing)
{
    CRandomBlur noSource(&m_Device, nullptr, 32, false);
    CRandomBlur noDevice(nullptr, m_pSource, 32, false);
    EXPECT_FALSE(noSource.IsValid());
    EXPECT_FALSE(noDevice.IsValid());
    // Setting a blur on an invalid object is accepted, but rendering still yields nothing.
    noSource.SetTotalBlur(10);
    EXPECT_EQ(noSource.Render(), nullptr);
}

TEST_F(BlurRenderTest, BrightPassThresholdTexelAndCascade)
{
    IDirect3DTexture9* target = nullptr;
    // Render-target textures go in the default pool, which is released at the end of the test.
    ASSERT_EQ(m_Device.CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target,
                                     nullptr),
              D3D_OK);
    {
        CBrillianceSelector selector(&m_Device, m_pSource, target);
        ASSERT_TRUE(selector.IsValid());
        // The expected bytes show each threshold channel as the vector's component minus its
        // second component, clamped at 0. For example, red is 0.9 - 0.5 = 0.4, stored as byte 102.
        selector.SetParameters(D3DXCOLOR(0, 0, 0, 1), D3DXVECTOR3(0.9f, 0.5f, 0.2f));
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(selector.GetThresholdTexture()->LockRect(0, &locked, nullptr, 0), D3D_OK);
        const BYTE* texel = static_cast<const BYTE*>(locked.pBits);
        // In A8R8G8B8 memory order, byte 2 is red and byte 0 is blue.
        EXPECT_EQ(texel[2], BYTE((0.9f - 0.5f) * 255.0f));  // red: 0.9 - 0.5
        EXPECT_EQ(texel[1], 0);
        EXPECT_EQ(texel[0], 0);  // 0.2 - 0.5 below 0
        selector.GetThresholdTexture()->UnlockRect(0);

        IDirect3DSurface9* before = BoundTarget();
        ASSERT_EQ(selector.Render(), D3D_OK);
        EXPECT_EQ(BoundTarget(), before);
        ASSERT_EQ(m_Device.Draws().size(), 1u);
        const CFakeDraw& draw = m_Device.Draws()[0];
        // All 8 stages take part in the one bright-pass draw, in this fixed order.
        const DWORD ops[8] = {D3DTOP_ADD,        D3DTOP_SUBTRACT,   D3DTOP_DOTPRODUCT3, D3DTOP_MODULATE4X,
                              D3DTOP_MODULATE4X, D3DTOP_MODULATE4X, D3DTOP_MODULATE4X,  D3DTOP_MODULATE};
        for (DWORD stage = 0; stage < 8; ++stage)
            EXPECT_EQ(draw.stageStates[stage][D3DTSS_COLOROP], ops[stage]) << stage;
        EXPECT_EQ(draw.textures[0], m_pSource);
        EXPECT_EQ(draw.textures[7], m_pSource);
        EXPECT_EQ(draw.fvf, DWORD(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1));
        EXPECT_EQ(draw.renderStates[D3DRS_ALPHABLENDENABLE], DWORD(FALSE));
        // The source bound on stage 7 for the draw is unbound afterwards.
        EXPECT_EQ(m_Device.BoundTexture(7), nullptr);
    }
    target->Release();
}

TEST_F(BlurRenderTest, TheShiftBlurCapturesBrightPassesShiftsAndLaysItOver)
{
    CShiftBlur shift(&m_Device, true, true, 256);
    ASSERT_TRUE(shift.IsValid());
    // The start and end alphas are 10 and 50, the step count is 0, the shift is 3 pixels, and the
    // overlay alpha is 100.
    shift.SetParameters(10, 50, 0, 3, 100);  // steps below 1 become 1
    IDirect3DSurface9* backBuffer = BoundTarget();
    ASSERT_EQ(shift.BeginCapture(), D3D_OK);
    // Capturing redirects rendering away from the back buffer until Render restores it.
    EXPECT_NE(BoundTarget(), backBuffer);
    m_Device.ClearDraws();
    ASSERT_EQ(shift.Render(1.0f, 0.5f, 0.0f, 1.0f), D3D_OK);
    EXPECT_EQ(BoundTarget(), backBuffer);

    // Copy, bright pass, 2 x 1 shifted + 1 plain horizontally and again
    // vertically, then capture and glow over the frame.
    const auto& draws = m_Device.Draws();
    // One step gives one shifted draw, and with the other shifted draw and the plain copy that
    // makes three per direction.
    ASSERT_EQ(draws.size(), 1u + 1u + 3u + 3u + 2u);
    EXPECT_EQ(draws[0].textures[0], shift.GetCaptureTexture());
    EXPECT_EQ(draws[1].stageStates[2][D3DTSS_COLOROP], DWORD(D3DTOP_DOTPRODUCT3));
    struct V
    {
        float x, y, z, rhw;
        D3DCOLOR colour;
        float u, v;
    };
    const V* right = reinterpret_cast<const V*>(draws[2].vertexData.data());
    const V* down = reinterpret_cast<const V*>(draws[5].vertexData.data());
    // Shifted by 3 pixels, minus the half-pixel offset used for pixel-exact quads.
    EXPECT_FLOAT_EQ(right[0].x, 3.0f - 0.5f);
    EXPECT_FLOAT_EQ(down[0].y, 3.0f - 0.5f);
    // Render's colour arguments (1, 0.5, 0, 1) appear here as alpha FF, red FF, green 80, blue 00.
    EXPECT_EQ(right[0].colour, 0xFFFF8000u);
    // alpha(1) with one step is the start alpha; the plain copy has the end alpha.
    EXPECT_EQ(draws[2].renderStates[D3DRS_TEXTUREFACTOR] >> 24, 10u);
    EXPECT_EQ(draws[4].renderStates[D3DRS_TEXTUREFACTOR] >> 24, 50u);
    EXPECT_EQ(draws[9].textures[0], shift.GetResultTexture());
    EXPECT_EQ(draws[9].renderStates[D3DRS_TEXTUREFACTOR] >> 24, 100u);
    EXPECT_EQ(draws[9].renderStates[D3DRS_DESTBLEND], DWORD(D3DBLEND_ONE));
    EXPECT_EQ(draws[9].renderTarget, m_Device.BackBufferSurface());
}

TEST_F(BlurRenderTest, AfterADeviceLossTheTargetsComeBackOnTheNextRender)
{
    CRandomBlur& blur = Make();
    blur.SetBlurParameters(1, 2, 0.01f);
    ASSERT_NE(blur.Render(), nullptr);
    // The targets let go of their default-pool textures, so the reset succeeds.
    m_Device.EndScene();
    D3DPRESENT_PARAMETERS pp = FakePresentParameters();
    // On failure, the fake device's list of reset blockers names the resources that were still
    // alive.
    ASSERT_TRUE(m_pCache->ResetDevice(&pp)) << m_Device.ResetBlockers();
    m_Device.BeginScene();
    IDirect3DTexture9* again = blur.Render();
    ASSERT_NE(again, nullptr);
    // With one pass, the recreated target 0 holds the result.
    EXPECT_EQ(again, blur.GetTargetTexture(0));
    EXPECT_TRUE(blur.IsValid());
}

} // namespace

} // namespace blur_render_test
