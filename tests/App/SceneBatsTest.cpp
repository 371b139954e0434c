// The bat flock on the generated town: clones of the bat model per quality,
// each with a boid, a wing beat within the tuned speeds and a first heading
// that points slightly up; the model hidden; the bats drawn in one batch
// outside the scene render; the flock's tuned limits.
#include "TownFixture.h"

#include "Units/BoidArea.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace scene_bats_test {

namespace {

class SceneBatsTest : public TestSupport::TownFixture<CProductScene>
{
};

TEST_F(SceneBatsTest, TheBatsAreNumberedClonesOfTheModelWithTheirOwnWingBeat)
{
    TestSupport::LogCapture log;
    m_Tuning.LoadControlFile();
    m_Tuning.GetValue("Boids.WingWaveSpeed.Min") = 5.0f;
    m_Tuning.GetValue("Boids.WingWaveSpeed.Max") = 4.0f;
    Compose(4);
    BoidArea* flock = m_pProduct->GetBats().GetFlock();
    ASSERT_NE(flock, nullptr);
    ASSERT_EQ(flock->GetBoidCount(), 20);
    GeomObject* model = m_pScene->GetGeomObject("Bird01");
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->IsVisible());
    for (int i = 0; i < flock->GetBoidCount(); ++i) {
        Boid* boid = flock->GetBoid(i);
        char name[32];
        std::snprintf(name, sizeof name, "Bird01Bat%02i", i + 2);
        ASSERT_NE(boid->GetModel(), nullptr);
        EXPECT_EQ(boid->GetModel()->GetName(), name);
        EXPECT_TRUE(boid->GetModel()->IsMeshAnimationPlaying()) << name;
        // A range upside down beats between the lower end and a hair above.
        const float speed = const_cast<CLocalTimer&>(boid->GetModel()->GetMeshAnimation().m_Timer).GetSpeed();
        EXPECT_GE(speed, 5.0f) << name;
        EXPECT_LE(speed, 5.01f) << name;
        // The first heading points slightly up.
        EXPECT_GT(boid->GetDirection().z, 0.0f) << name;
        // The wing beat is the model's first frames, not its whole morph.
        EXPECT_NEAR(boid->GetModel()->GetMeshAnimation().m_Duration,
                    model->GetFrameDuration() * static_cast<float>(CSceneBats::kWingBeatFrames), 0.002f)
            << name;
    }
    EXPECT_FLOAT_EQ(flock->GetAreaDimensions().z, m_Tuning.GetValue("Boids.AreaDimension.z"));
    for (int frame = 1; frame <= 10; ++frame) {
        m_Clock.m_Time = 0.05 * frame;
        m_pProduct->GetBats().Update();
    }
    EXPECT_TRUE(std::isfinite(flock->GetFlockCentre().x));
    EXPECT_TRUE(std::isfinite(flock->GetFlockCentre().z));
    EXPECT_EQ(m_pProduct->GetBats().GetBatObjects().size(), 20u);
    EXPECT_EQ(log.Text().find("SCENE:"), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find("Error"), std::string::npos) << log.Text();
}

TEST_F(SceneBatsTest, AtTheLowestQualityTheFlockIsEmptyAndTheModelHidden)
{
    Compose(0);
    BoidArea* flock = m_pProduct->GetBats().GetFlock();
    ASSERT_NE(flock, nullptr);
    EXPECT_EQ(flock->GetBoidCount(), 0);
    EXPECT_FALSE(m_pScene->GetGeomObject("Bird01")->IsVisible());
}

TEST_F(SceneBatsTest, TheBatsLeaveTheSceneRenderForTheirBatch)
{
    Compose(2);
    BoidArea* flock = m_pProduct->GetBats().GetFlock();
    ASSERT_NE(flock, nullptr);
    ASSERT_EQ(flock->GetBoidCount(), 10);
    m_Clock.m_Time = 5.0;
    DrawFrame();
    const std::vector<GeomObject*>& batch = m_pProduct->GetBats().GetBoidList();
    ASSERT_EQ(batch.size(), 10u);
    // Out of the registry: the scene render no longer draws them.
    for (GeomObject* bat : batch)
        EXPECT_EQ(m_pScene->GetGeomObject(bat->GetName()), nullptr) << bat->GetName();
    EXPECT_TRUE(m_pProduct->GetQuality().m_bUseBoids);
}

TEST_F(SceneBatsTest, AnEditReappliesTheFlocksLimits)
{
    Compose(1);
    BoidArea* flock = m_pProduct->GetBats().GetFlock();
    ASSERT_NE(flock, nullptr);
    const std::pair<float, int> cases[] = {{0.5f, 1}, {-3.0f, 1}, {7.9f, 7}};
    for (const auto& [value, expected] : cases) {
        m_Tuning.GetValue("Boids.MaxUpdates") = value;
        m_pProduct->DispatchTunedValueChange("Boids.MaxUpdates");
        EXPECT_EQ(flock->GetMaxUpdates(), expected) << value;
    }
    m_Tuning.GetValue("Boids.AreaPosition.z") = 20000.0f;
    m_pProduct->DispatchTunedValueChange("Boids.AreaPosition.z");
    EXPECT_FLOAT_EQ(flock->GetAreaPosition().z, 20000.0f);
}

TEST_F(SceneBatsTest, WithoutTheBatModelTheFlockStaysEmptyAndSaysSo)
{
    Scene empty(m_device);
    ProductSceneHost host;
    host.m_pMainScene = &empty;
    host.m_pTuning = &m_Tuning;
    host.m_pDevice = m_device;
    QualitySwitches quality;
    quality.m_nBoidsCountIndex = 3;
    TestSupport::LogCapture log;
    CSceneBats bats(host, quality);
    bats.Init();
    ASSERT_NE(bats.GetFlock(), nullptr);
    EXPECT_EQ(bats.GetFlock()->GetBoidCount(), 0);
    EXPECT_NE(log.Text().find("Error while generating bats. no bat instance with name Bird01.\n"), std::string::npos)
        << log.Text();
    // The empty flock still steps and draws nothing.
    bats.Update();
    bats.Render();
    EXPECT_TRUE(bats.GetBoidList().empty());
    EXPECT_TRUE(quality.m_bUseBoids);
}

} // namespace

} // namespace scene_bats_test
