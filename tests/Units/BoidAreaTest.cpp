// The bat flock's time-step splitter, steering edge cases and the cylinder
// obstacles it steers around.
#include "UnitFixture.h"

#include "Scene/GeomObject.h"
#include "Units/BoidArea.h"
#include "Units/Obstacle.h"
#include "support/LogCapture.h"

#include <cmath>

namespace UnitsTest::boid_area_test {
namespace {

TEST(BoidTimeStep, FramesAreCutIntoBoundedPasses)
{
    struct Case
    {
        float dt, maxDelta;
        int maxUpdates;
        bool smoothed;
        std::vector<float> passes;
    };
    const Case cases[] = {
        {0.35f, 0.1f, 5, true, {0.1f, 0.1f, 0.1f, 0.05f}},
        {0.35f, 0.1f, 2, true, {0.175f, 0.175f}},
        {1.0f, 0.1f, 5, false, {1.0f}},
        {0.05f, 0.1f, 5, true, {0.05f}},
        {0.1f, 0.1f, 5, true, {0.1f}},
        {0.0f, 0.1f, 5, true, {0.0f}},
    };
    for (const Case& c : cases) {
        const std::vector<float> passes = SplitBoidTimeStep(c.dt, c.maxDelta, c.maxUpdates, c.smoothed);
        // The size is asserted first, so the loop below never indexes past the end of either list.
        ASSERT_EQ(passes.size(), c.passes.size()) << c.dt << " " << c.maxUpdates;
        for (std::size_t i = 0; i < passes.size(); ++i)
            EXPECT_NEAR(passes[i], c.passes[i], 1e-5f) << c.dt << " pass " << i;
    }
}

// The unit fixture provides the scene (m_pScene) with its bat and walk objects, and the tuning
// tree (m_Tuning).
class BoidAreaTest : public UnitFixture
{
};

// The area is 10 wide around the origin, so its edge is at 5. A point exactly on the edge counts
// as outside, while 4.9 is inside.
TEST_F(BoidAreaTest, BoundaryCountsAsOutsideAndPullsTheBoidIn)
{
    BoidArea area(m_pScene.get());
    area.SetAreaPosition(0, 0, 0);
    area.SetAreaDimensions(10, 10, 10);
    EXPECT_FALSE(area.IsInsideArea({5, 0, 0}));
    EXPECT_TRUE(area.IsInsideArea({4.9f, 0, 0}));
    Boid* boid = area.AddBoid("Unit_f01", "Unit_f01_Dummy01");
    ASSERT_NE(boid, nullptr);
    // AddBoid returns null when no model of that name is in the scene.
    EXPECT_EQ(area.AddBoid("Nothing", "Unit_f01_Dummy01"), nullptr);
    boid->SetPosition({5, 0, 0});
    boid->SetDirection({0, 1, 0});
    // The boid sits on the edge heading along +y. One steering call turns its direction towards
    // -x, back to the centre.
    boid->SteerIntoArea(1.0f);
    EXPECT_LT(boid->GetDirection().x, 0.0f);  // turned back towards the centre
}

TEST_F(BoidAreaTest, PausedFrameKeepsTheFlockButRebuildsTheMatrices)
{
    BoidArea area(m_pScene.get());
    Boid* a = area.AddBoid("Unit_f01", "Unit_f01_Dummy01");
    Boid* b = area.AddBoid("Unit_f02", "Unit_f02_Dummy01");
    ASSERT_TRUE(a && b);
    a->SetPosition({1, 2, 3});
    const D3DXVECTOR3 direction = a->GetDirection();
    // A zero step leaves position and direction alone, yet the model's local matrix is still
    // rebuilt: its translation shows the new position.
    area.Step(0.0f);
    EXPECT_EQ(a->GetPosition(), D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(a->GetDirection(), direction);
    const D3DXMATRIX& local = a->GetObject()->GetLocalMatrix();
    EXPECT_NEAR(local._41, 1.0f, 1e-5f);
    EXPECT_NEAR(local._43, 3.0f, 1e-5f);
}

TEST_F(BoidAreaTest, CoincidentBoidsStayFinite)
{
    BoidArea area(m_pScene.get());
    Boid* a = area.AddBoid("Unit_f01", "Unit_f01_Dummy01");
    Boid* b = area.AddBoid("Unit_f02", "Unit_f02_Dummy01");
    ASSERT_TRUE(a && b);
    // Both boids sit at one point, so the distance between them is zero. Five steps must still
    // give finite positions, directions and flock centre.
    a->SetPosition({7, 7, 7});
    b->SetPosition({7, 7, 7});
    for (int i = 0; i < 5; ++i)
        area.Step(0.1f);
    for (const Boid* boid : {a, b}) {
        EXPECT_TRUE(std::isfinite(boid->GetPosition().x));
        EXPECT_TRUE(std::isfinite(boid->GetDirection().y));
    }
    EXPECT_TRUE(std::isfinite(area.GetFlockCentre().z));
}

TEST_F(BoidAreaTest, NoRollWithoutStrengthAndNoZeroStepLength)
{
    BoidArea area(m_pScene.get());
    Boid* boid = area.AddBoid("Unit_f01", "Unit_f01_Dummy01");
    ASSERT_NE(boid, nullptr);
    // Strength 0: turning from +x to +y leaves the roll at 0. Strength 1: the turn to -x gives a
    // nonzero roll.
    boid->SetRoll(0.0f, 45.0f);
    boid->SetDirection({1, 0, 0});
    boid->UpdateMatrix();
    boid->SetDirection({0, 1, 0});
    boid->UpdateMatrix();
    EXPECT_EQ(boid->GetRoll(), 0.0f);
    boid->SetRoll(1.0f, 45.0f);
    boid->SetDirection({-1, 0, 0});
    boid->UpdateMatrix();
    EXPECT_NE(boid->GetRoll(), 0.0f);

    // Zero is refused for both settings. The step size becomes some positive value, and the pass
    // count becomes 1.
    area.SetMaxUpdateDelta(0.0f);
    EXPECT_GT(area.GetMaxUpdateDelta(), 0.0f);
    area.SetMaxUpdates(0);
    EXPECT_EQ(area.GetMaxUpdates(), 1);
}

TEST_F(BoidAreaTest, CylinderObstacleDistancesHeadingsAndAvoidance)
{
    // The walk square: its origin at (0, 0, 0), 40 wide, so radius 20.
    CylinderObstacle* cylinder = CylinderObstacle::Create(m_pScene.get(), "Unit_walk01");
    ASSERT_NE(cylinder, nullptr);
    EXPECT_NEAR(cylinder->GetRadius(), 20.0f, 1e-4f);
    EXPECT_NEAR(cylinder->GetDistance({20, 0, 5}), 0.0f, 1e-4f);
    EXPECT_FALSE(cylinder->Contains({20, 0, 5}));
    EXPECT_NEAR(cylinder->GetDistance({0, 0, 100}), -20.0f, 1e-4f);
    EXPECT_TRUE(cylinder->IsHeadingTowards({1000, 0, 0}, {-1, 0, 0}));
    EXPECT_FALSE(cylinder->IsHeadingTowards({1000, 0, 0}, {0, 1, 0}));
    // From (100, 0, 0) heading -x, straight at the axis, the avoidance vector points along -y.
    const D3DXVECTOR3 away = cylinder->GetAvoidanceVector({100, 0, 0}, {-1, 0, 0});
    EXPECT_NEAR(away.y, -1.0f, 1e-5f);
    delete cylinder;

    TestSupport::LogCapture log;
    // An unknown object name yields null and logs the missing name.
    EXPECT_EQ(CylinderObstacle::Create(m_pScene.get(), "Tower"), nullptr);
    EXPECT_NE(log.Text().find("Error trying to add null as cylinder obstacle. No object with name \"Tower\"\n"),
              std::string::npos);
    // From +x to +y is a quarter turn, and measured about the -z axis it is negative: -pi/2.
    EXPECT_NEAR(SignedAngleBetween({1, 0, 0}, {0, 1, 0}, true, {0, 0, -1}), -3.1415927f / 2, 1e-5f);
}

// An edit as the on-screen editor makes it: the value, then the notice.
void EditTuned(TuningControl& tuning, const std::string& path, float value)
{
    tuning.GetValue(path) = value;
    tuning.OnValueChanged(value, path);
}

TEST_F(BoidAreaTest, SelfConfiguringFlockClonesUnderFreeNamesAndFollowsItsTunedValues)
{
    // With quality argument 1, the count is read from NumBoids_2, which is set to 2 here. The
    // clones get two-digit suffixes, and the original model is hidden.
    m_Tuning.GetValue("Boids.NumBoids_2") = 2;
    m_Tuning.GetValue("Boids.AreaPosition.z") = 40;
    auto first = std::make_unique<BoidArea>(m_pScene.get(), &m_Tuning, 1, "Bird01", "Boids");
    ASSERT_EQ(first->GetBoidCount(), 2);
    EXPECT_EQ(first->GetBoid(0)->GetModel()->GetName(), "Bird01_clone01");
    EXPECT_EQ(first->GetBoid(1)->GetModel()->GetName(), "Bird01_clone02");
    EXPECT_FALSE(m_pScene->GetGeomObject("Bird01")->IsVisible());
    EXPECT_EQ(first->GetAreaPosition().z, 40.0f);
    // Missing counts take their defaults; the lowest quality's is 3.
    EXPECT_EQ(m_Tuning.GetValue("Boids.NumBoids_1"), 3.0f);

    // A second flock of the same bat takes the next free names.
    BoidArea second(m_pScene.get(), &m_Tuning, 1, "Bird01", "Boids");
    ASSERT_EQ(second.GetBoidCount(), 2);
    // Clone numbering continues from the names already taken, so the second flock gets 03 and 04.
    EXPECT_EQ(second.GetBoid(0)->GetModel()->GetName(), "Bird01_clone03");
    EXPECT_EQ(second.GetBoid(1)->GetModel()->GetName(), "Bird01_clone04");

    EditTuned(m_Tuning, "Boids.MaxUpdates", 3.0f);
    EditTuned(m_Tuning, "Boids.AreaPosition.y", -7.0f);
    EXPECT_EQ(first->GetMaxUpdates(), 3);
    EXPECT_EQ(first->GetAreaPosition(), D3DXVECTOR3(0, -7, 40));

    // Once the first flock is gone, edits reach only the second one: the
    // first took its bindings, one-path and many-path, with it.
    const char* const paths[] = {"Boids.MaxUpdates", "Boids.AreaPosition.x", "Boids.WingWaveSpeed.Max"};
    // Each path carries one binding per flock. Resetting the first flock removes its bindings from
    // all three paths.
    for (const char* path : paths)
        EXPECT_EQ(m_Tuning.CountBindings(path), 2u) << path;
    first.reset();
    for (const char* path : paths)
        EXPECT_EQ(m_Tuning.CountBindings(path), 1u) << path;
    EditTuned(m_Tuning, "Boids.MaxUpdates", 4.0f);
    EditTuned(m_Tuning, "Boids.AreaPosition.x", 9.0f);
    EditTuned(m_Tuning, "Boids.WingWaveSpeed.Max", 6.0f);
    EXPECT_EQ(second.GetMaxUpdates(), 4);
    EXPECT_EQ(second.GetAreaPosition().x, 9.0f);
}

TEST_F(BoidAreaTest, SelfConfiguringFlockWithoutItsBatLogsAndStaysEmpty)
{
    TestSupport::LogCapture log;
    // The bat is missing, so no boids are made. The tuned values are still bound, though, and the
    // MaxUpdates edit below reaches the empty area.
    BoidArea area(m_pScene.get(), &m_Tuning, 4, "NoSuchBat", "Boids");
    EXPECT_EQ(area.GetBoidCount(), 0);
    EXPECT_NE(log.Text().find("Error while generating boids. no bat instance with name 'NoSuchBat'.\n"),
              std::string::npos)
        << log.Text();
    EditTuned(m_Tuning, "Boids.MaxUpdates", 2.0f);
    EXPECT_EQ(area.GetMaxUpdates(), 2);
}

} // namespace
} // namespace UnitsTest::boid_area_test
