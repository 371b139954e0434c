// The town's water across a device reset, as a screensaver host's resize
// makes one: every water mode takes the reset and draws the pond again on
// the next frames as a run without the reset does.
#include "TownFixture.h"

#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Material.h"
#include "Scene/Map.h"
#include "Graphics/Mesh.h"
#include "Scene/ObjectNameIterator.h"
#include "Scene/Scene.h"
#include "SpecialEffects/TextureMixer.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace scene_pond_reset_test {

namespace {

struct PondRegion
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<std::uint32_t> pixels;  // row-major, (x1 - x0) x (y1 - y0)
    // Each target's texture is the one the water effect samples.
    bool targetsSampled = false;
    // Plain water: "Water02" shows the mixer's target, and the mixer draws.
    bool mixerShown = false;
};

int Brightness(std::uint32_t pixel)
{
    return int((pixel >> 16) & 0xFF) + int((pixel >> 8) & 0xFF) + int(pixel & 0xFF);
}

class ScenePondResetTest : public TestSupport::TownFixture<CProductScene>
{
protected:
    bool MixerShown(CScenePond& pond)
    {
        GeomObject* water = pond.GetMixerSurface();
        auto* material = water ? dynamic_cast<Material*>(water->GetMesh(0)->GetMaterial()) : nullptr;
        if (!material || !pond.GetMixerTexture() || !pond.GetTextureMixer())
            return false;
        const auto& shown = material->GetDiffuseMap()->GetTextures();
        if (shown.size() != 1 || shown[0] != pond.GetMixerTexture())
            return false;
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        const HRESULT mixed = pond.GetTextureMixer()->Render(m_device);
        EXPECT_EQ(m_device->EndScene(), D3D_OK);
        return SUCCEEDED(mixed);
    }

    static bool Sampled(CScenePond& pond, const char* semantic, CScenePond::Target target)
    {
        ID3DXEffect* effect = pond.GetPond().GetEffect();
        if (!effect)
            return false;
        IDirect3DBaseTexture9* bound = nullptr;
        if (FAILED(effect->GetTexture(effect->GetParameterBySemantic(nullptr, semantic), &bound)) || !bound)
            return false;
        bound->Release();
        return bound == pond.GetTarget(target).GetTexture();
    }

    // Composes the town with the water mode, draws four frames (a reset of
    // the device after the second when asked) and keeps the pond's part of
    // the last one.
    PondRegion DrawPond(int waterMode, bool reset)
    {
        PondRegion region;
        m_Tuning.LoadControlFile();
        // One river camera, held: the pond's water fills much of the picture.
        m_Tuning.GetValue("CameraSelector.Enable") = 0.0f;
        if (waterMode == 0) {
            // Targets that can never be made: plain water.
            m_Tuning.GetValue("Pond.RefractionTexture.Width") = 0.0f;
            m_Tuning.GetValue("Pond.RefractionTexture.LowQuality.Width") = 0.0f;
        }
        Platform::SRand(1);
        Compose(waterMode == 1 ? 0 : 4);
        EXPECT_EQ(m_pProduct->GetQuality().m_nWaterMode, waterMode);
        int index = 0;
        for (CameraNameIterator it(m_pScene->QueryObjects(".*")); !it.IsEnd(); it.Next(), ++index)
            if (it.GetCamera() && it.GetCamera()->GetName() == "Camera04_37")
                m_Tuning.GetValue("CameraNo") = float(index);
        const double times[] = {5.0, 5.1, 5.2, 5.3};
        for (int frame = 0; frame < 4; ++frame) {
            if (frame == 2 && reset) {
                D3DPRESENT_PARAMETERS pp = HeadlessParameters(kWidth, kHeight);
                EXPECT_TRUE(m_pCache->ResetDevice(&pp)) << m_log.Text();
            }
            m_Clock.m_Time = times[frame];
            DrawFrame();
            if (HasFatalFailure())
                return region;
        }

        CScenePond& pond = m_pProduct->GetPond();
        if (waterMode == 0)
            region.mixerShown = MixerShown(pond);
        else
            region.targetsSampled = Sampled(pond, "TextureRefraction", CScenePond::kRefraction) &&
                                    Sampled(pond, "TextureSpecular", CScenePond::kSpecular);
        GeomObject* surface = waterMode == 0 ? pond.GetMixerSurface() : pond.GetPondSurface();
        Camera* camera = m_pScene->GetCurrentCamera();
        EXPECT_NE(surface, nullptr);
        EXPECT_NE(camera, nullptr);
        if (!surface || !camera)
            return region;
        float minX = 0, minY = 0, maxX = 0, maxY = 0;
        surface->GetScreenRect(camera, &minX, &minY, &maxX, &maxY);
        region.x0 = std::clamp(int(std::ceil(minX)), 0, int(kWidth));
        region.y0 = std::clamp(int(std::ceil(minY)), 0, int(kHeight));
        region.x1 = std::clamp(int(std::floor(maxX)), region.x0, int(kWidth));
        region.y1 = std::clamp(int(std::floor(maxY)), region.y0, int(kHeight));
        const std::vector<std::uint32_t> frame = ReadTarget();
        for (int y = region.y0; y < region.y1; ++y)
            for (int x = region.x0; x < region.x1; ++x)
                region.pixels.push_back(frame[std::size_t(y) * kWidth + std::size_t(x)]);
        m_pProduct.reset();
        m_pScene.reset();
        return region;
    }

    // The pond of a run with a reset matches the pond of one without.
    void ExpectSamePondAfterReset(int waterMode)
    {
        SCOPED_TRACE("water mode " + std::to_string(waterMode));
        TestSupport::LogCapture log;
        const PondRegion steady = DrawPond(waterMode, false);
        const PondRegion reset = DrawPond(waterMode, true);
        ASSERT_FALSE(HasFatalFailure());
        if (waterMode != 0) {
            EXPECT_TRUE(steady.targetsSampled);
            EXPECT_TRUE(reset.targetsSampled);
        } else {
            EXPECT_TRUE(steady.mixerShown);
            EXPECT_TRUE(reset.mixerShown);
        }
        EXPECT_EQ(log.Text().find("Reset refused"), std::string::npos) << log.Text();
        EXPECT_EQ(log.Text().find("Error in TextureMixer"), std::string::npos) << log.Text();

        // The pond is on screen, and lit.
        ASSERT_EQ(reset.x0, steady.x0);
        ASSERT_EQ(reset.y0, steady.y0);
        ASSERT_EQ(reset.pixels.size(), steady.pixels.size());
        ASSERT_GT(steady.pixels.size(), std::size_t(kWidth) * kHeight / 20);
        long steadySum = 0, resetSum = 0;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < steady.pixels.size(); ++i) {
            steadySum += Brightness(steady.pixels[i]);
            resetSum += Brightness(reset.pixels[i]);
            if (!TestSupport::ColourNear(reset.pixels[i], steady.pixels[i], 8))
                ++differing;
        }
        const double count = double(steady.pixels.size());
        EXPECT_GT(steadySum / count, 30.0);
        // The same picture: mean brightness within a few steps, and nearly
        // every pixel within a small tolerance of the run without a reset.
        EXPECT_NEAR(resetSum / count, steadySum / count, 3.0);
        EXPECT_LT(double(differing) / count, 0.01) << differing << " of " << steady.pixels.size();
    }
};

TEST_F(ScenePondResetTest, ThePondDrawsAfterAResetAsWithoutOne)
{
    for (int waterMode : {2, 1})
        ExpectSamePondAfterReset(waterMode);
}

TEST_F(ScenePondResetTest, PlainWaterTakesTheResetAndFlowsOn)
{
    ExpectSamePondAfterReset(0);
}

} // namespace

} // namespace scene_pond_reset_test
