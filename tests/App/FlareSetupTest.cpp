// The sun's lens flares on a scene made in code and the fake device: nine
// flares along the line through the screen centre, sizes scaled by the back
// buffer's height, and no flares without the sun.
#include "SceneLensFlares.h"

#include "SpecialEffects/LensFlaresSystem.h"
#include "Scene/GeomObject.h"
#include "Scene/SceneFixture.h"
#include "Utils/TuningControl.h"

#include <gtest/gtest.h>

namespace flare_setup_test {

namespace {

class FlareSetupTest : public SceneTest::SceneFixture
{
protected:
    void AddSun()
    {
        auto* sun = new GeomObject("bb_Sun01");
        m_pScene->AddObject(sun);
        D3DXMATRIX at;
        D3DXMatrixTranslation(&at, 100.0f, 2000.0f, 900.0f);
        sun->SetLocalMatrix(at);
        sun->UpdateWorldMatrix(nullptr);
    }

    TuningControl m_Tuning;
    CSceneLensFlares m_Flares;
};

TEST_F(FlareSetupTest, NineFlaresAlongTheLineScaledByTheBackBufferHeight)
{
    AddSun();
    // The tuned values number the flares from 00.
    for (int n = 0; n < CSceneLensFlares::kFlareCount; ++n)
        m_Tuning.GetValue("LensFlares.Flare0" + std::to_string(n) + ".Size") = 150.0f;
    m_Flares.Init(*m_pScene, &m_Device, m_Tuning, 720);
    LensFlaresSystem* system = m_Flares.GetLensFlares();
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->GetFlares().size(), 9u);
    for (std::size_t i = 0; i < system->GetFlares().size(); ++i) {
        // A 150-pixel flare of a 1080-row picture is 100 pixels on 720 rows.
        EXPECT_EQ(system->GetFlares()[i]->GetSize(), 100) << i;
        EXPECT_NEAR(system->GetFlares()[i]->GetPosition(), 0.1f * float(i + 1), 1e-6f) << i;
    }
}

TEST_F(FlareSetupTest, SizeScaleFollowsTheRows)
{
    struct Case
    {
        UINT rows;
        float scale;
    };
    for (const Case c : {Case{1080, 1.0f}, Case{768, 0.7111111f}, Case{720, 0.6666667f}, Case{2160, 2.0f}})
        EXPECT_FLOAT_EQ(CSceneLensFlares::SizeScale(c.rows), c.scale) << c.rows;
}

TEST_F(FlareSetupTest, WithoutTheSunThereAreNoFlares)
{
    m_Flares.Init(*m_pScene, &m_Device, m_Tuning, 1080);
    EXPECT_EQ(m_Flares.GetLensFlares(), nullptr);
    EXPECT_FALSE(m_Tuning.Exists("LensFlares.ShowTime"));
    // The frame's flare step is then a no-op.
    m_Flares.Render(nullptr);
}

} // namespace

} // namespace flare_setup_test
