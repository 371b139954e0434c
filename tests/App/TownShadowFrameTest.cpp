// The generated town with its shadows and lens flares, composed and drawn
// on the GL device: the set-ups find the bridge volumes, the light camera,
// the receivers, the shadow boxes and the sun, and a frame with all of them
// on shows the town without a problem line.
#include "TownFixture.h"

#include "SceneLensFlares.h"
#include "SceneShadows.h"

#include "SpecialEffects/LensFlaresSystem.h"
#include "SpecialEffects/ProjectionShadows.h"
#include "SpecialEffects/ShadowVolumesControl.h"
#include "Scene/Camera.h"
#include "Units/Unit.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace town_shadow_frame_test {

namespace {

// The scene work with the shadow and flare steps handed over as the
// application object hands them.
class CShadowedTown : public CProductScene
{
public:
    using CProductScene::CProductScene;

    CSceneShadows m_Shadows{GetHost(), GetQuality()};
    CSceneLensFlares m_LensFlares;
    UINT m_BackBufferHeight = 0;
    // Town objects that stand in for walking units, each with a unit at
    // its place.
    std::vector<std::string> m_CasterNames;
    std::vector<std::unique_ptr<CUnit>> m_Units;
    std::vector<CSceneShadows::UnitCaster> m_Casters;

protected:
    void InitBridgeVolumes() override { m_Shadows.InitBridgeVolumes(); }
    void InitProjectionShadows() override
    {
        for (const std::string& name : m_CasterNames) {
            GeomObject* object = m_Host.m_pMainScene->GetGeomObject(name);
            ASSERT_NE(object, nullptr) << name;
            const D3DXMATRIX& world = object->GetWorldMatrix();
            m_Units.push_back(std::make_unique<CUnit>());
            m_Units.back()->SetPosition({world._41, world._42, world._43});
            m_Casters.push_back({m_Units.back().get(), object, name});
        }
        m_Shadows.InitProjectionShadows(m_Casters);
    }
    void InitShadowBoxes() override { m_Shadows.InitShadowBoxes(m_Casters); }
    void UpdateShadowVolumes() override { m_Shadows.UpdateShadowVolumes(); }
    void RenderProjectionShadows() override { m_Shadows.RenderProjectionShadows(); }
    void InitLensFlares() override
    {
        m_LensFlares.Init(*m_Host.m_pMainScene, m_Host.m_pDevice, *m_Host.m_pTuning, m_BackBufferHeight);
    }
    void RenderLensFlares() override { m_LensFlares.Render(m_Host.m_pMainScene->GetCurrentCamera()); }
};

class TownShadowFrameTest : public TestSupport::TownFixture<CShadowedTown>
{
protected:
    void Compose(int quality, std::vector<std::string> casters = {})
    {
        TownFixture::Compose(quality, [&](CShadowedTown& town) {
            town.m_BackBufferHeight = kHeight;
            town.m_CasterNames = std::move(casters);
        });
    }

    std::vector<std::uint32_t> Frame()
    {
        DrawFrame();
        return ReadTarget();
    }
};

// Lines that say something went wrong.
bool HasProblemLine(const std::string& log)
{
    for (const char* tag : {"SCENE:", "ERROR", "Error", "EXCEPTION"})
        if (log.find(tag) != std::string::npos)
            return true;
    return false;
}

TEST_F(TownShadowFrameTest, AFrameWithShadowsAndFlaresShowsTheTown)
{
    TestSupport::LogCapture log;
    Compose(4);
    ASSERT_TRUE(m_pProduct->GetQuality().m_bUseProjectionShadows) << log.Text();
    CSceneShadows& shadows = m_pProduct->m_Shadows;
    // Every bridge volume of the town bounds its walkway on four sides.
    ASSERT_FALSE(shadows.GetBridgeVolumes().empty());
    for (const auto& planes : shadows.GetBridgeVolumes())
        EXPECT_GE(planes.size(), 4u);
    ASSERT_NE(shadows.GetShadowCamera(), nullptr);
    EXPECT_EQ(shadows.GetShadowCamera()->GetName(), "Cam_shadow01");
    // The camera set-up between the shadow steps does not keep the screen's
    // aspect on the light camera.
    EXPECT_FLOAT_EQ(shadows.GetShadowCamera()->GetAspect(), m_Tuning.GetValue("Shadow.AspectRatio"));
    // Full-size texture at the highest quality.
    EXPECT_EQ(shadows.GetShadowTarget().GetWidth(), 2048u);
    ASSERT_NE(shadows.GetProjectionShadows(), nullptr);
    EXPECT_TRUE(shadows.GetProjectionShadows()->IsEnabled());
    EXPECT_EQ(shadows.GetProjectionShadows()->GetShadowedObjects().size(), 13u);
    ASSERT_NE(shadows.GetShadowVolumes(), nullptr);
    EXPECT_GT(shadows.GetShadowVolumes()->GetVolumeCount(), 0u);
    ASSERT_NE(m_pProduct->m_LensFlares.GetLensFlares(), nullptr);
    EXPECT_EQ(m_pProduct->m_LensFlares.GetLensFlares()->GetFlares().size(), 9u);

    m_Clock.m_Time = 5.0;
    const std::vector<std::uint32_t> pixels = Frame();
    EXPECT_FALSE(HasProblemLine(log.Text())) << log.Text();
    ASSERT_EQ(pixels.size(), std::size_t(kWidth) * kHeight);
    std::size_t lit = 0;
    for (std::uint32_t pixel : pixels)
        if (((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) > 24)
            ++lit;
    // The projection multiplies over the town; a black frame means it did
    // not leave the ground as it was where no unit stands.
    EXPECT_GT(lit, pixels.size() / 2) << lit << " of " << pixels.size() << " pixels lit";

    // The ground with and without the projection: with no unit casting,
    // the grey shadow texture leaves the receivers as the scene drew them.
    // The blur is off here; its 8-bit sample weights brighten a flat grey a
    // little, which is the blur's matter, not the projection's.
    m_Tuning.GetValue("Shadow.Blur.TotalBlur") = 0.0f;
    const std::vector<std::uint32_t> projected = Frame();
    m_pProduct->GetQuality().m_bUseProjectionShadows = false;
    const std::vector<std::uint32_t> plain = Frame();
    ASSERT_EQ(plain.size(), projected.size());
    std::size_t changed = 0;
    // The lower half looks at the square and the streets, below the sky.
    for (std::size_t i = projected.size() / 2; i < projected.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs(int((projected[i] >> shift) & 0xFF) - int((plain[i] >> shift) & 0xFF)) > 2) {
                ++changed;
                break;
            }
    EXPECT_EQ(changed, 0u);
}

TEST_F(TownShadowFrameTest, AStandInUnitLeavesItsSilhouetteInTheShadowTexture)
{
    // The fountain in the middle of the square, far from the bridges and
    // outside every shadow box, stands in for a unit.
    Compose(4, {"Fountain01"});
    ASSERT_EQ(m_pProduct->m_Shadows.GetShadowedObjects().size(), 1u);
    GeomObject* fountain = m_pScene->GetGeomObject("Fountain01");
    ASSERT_NE(fountain, nullptr);
    const bool ownOverride = fountain->IsAmbientEnabled();
    const D3DCOLOR ownAmbient = fountain->GetAmbientColour();
    m_Clock.m_Time = 5.0;
    Frame();
    const std::vector<D3DCOLOR>& colours = m_pProduct->m_Shadows.GetLastSilhouetteColours();
    ASSERT_EQ(colours.size(), 1u);
    const D3DCOLOR full = CSceneShadows::SilhouetteColour(1.0f, m_Tuning.GetValue("Shadow.Color.R"),
                                                          m_Tuning.GetValue("Shadow.Color.G"),
                                                          m_Tuning.GetValue("Shadow.Color.B"));
    EXPECT_EQ(colours[0], full);

    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(m_pProduct->m_Shadows.GetShadowTarget().GetTexture()->GetSurfaceLevel(0, &surface), D3D_OK);
    const std::vector<std::uint32_t> texels = ReadTarget(surface);
    surface->Release();
    std::size_t silhouette = 0, grey = 0;
    for (std::uint32_t texel : texels) {
        silhouette += (texel & 0x00FFFFFFu) == (full & 0x00FFFFFFu);
        grey += (texel & 0x00FFFFFFu) == (CSceneShadows::kClearColour & 0x00FFFFFFu);
    }
    // Flat colour where the fountain stands in the light's view, the clear
    // grey everywhere else.
    EXPECT_GT(silhouette, 1000u);
    EXPECT_EQ(silhouette + grey, texels.size());
    // The pass leaves the fountain as the scene draws it.
    EXPECT_TRUE(fountain->IsVisible());
    EXPECT_EQ(fountain->IsAmbientEnabled(), ownOverride);
    EXPECT_EQ(fountain->GetAmbientColour(), ownAmbient);
}

} // namespace

} // namespace town_shadow_frame_test
