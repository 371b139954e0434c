// A unit's movement, turning, collisions and animation control, driven
// natively with exact frame steps.
#include "UnitFixture.h"

#include "GridFixtures.h"
#include "Scene/GeomObject.h"
#include "support/LogCapture.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace UnitsTest::unit_movement_test {
namespace {

constexpr float kDeg = 3.1415927f / 180.0f;

class UnitMovementTest : public UnitFixture
{
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        m_pManager = std::make_unique<UnitManager>();
        m_pManager->SetScene(m_pScene.get());
    }
    void TearDown() override
    {
        m_pManager.reset();
        UnitFixture::TearDown();
    }
    std::unique_ptr<UnitManager> m_pManager;
};

TEST_F(UnitMovementTest, FollowPathReachesTheTargetAroundAWall)
{
    AddFile("Maze.bin", MapFileBytes({
                            "##########",
                            "##########",
                            "#####.####",
                            "#####.####",
                            "#####.####",
                            "##########",
                        }));
    NetSurface surface;
    ASSERT_TRUE(surface.Load("Maze.bin", nullptr, 0, 0));
    CUnit unit;
    unit.SetSurface(&surface);
    unit.SetSpeed(4.0f);
    unit.SetPosition({1.0f, 3.0f, 0.0f});
    const D3DXVECTOR3 target(8.0f, 3.0f, 0.0f);
    int frames = 0;
    for (unit.FollowPathStep(target); !unit.IsOnPosition() && frames < 200; ++frames) {
        Step(0.05f);
        unit.FollowPathStep(target);
    }
    EXPECT_TRUE(unit.IsOnPosition());
    EXPECT_NEAR(unit.GetPosition().x, 8.0f, 1e-3f);
    EXPECT_NEAR(unit.GetPosition().y, 3.0f, 1e-3f);
    // The wall made the walk longer than the straight line.
    EXPECT_GT(static_cast<float>(frames) * 0.05f * 4.0f, 7.0f);
}

TEST_F(UnitMovementTest, MoveToTheOwnPlaceArrivesWithoutMoving)
{
    CUnit unit;
    unit.SetPosition({3.0f, 4.0f, 1.0f});
    unit.MoveToStep({3.0f, 4.0f, 9.0f});
    EXPECT_TRUE(unit.IsOnPosition());
    EXPECT_EQ(unit.GetPosition(), D3DXVECTOR3(3.0f, 4.0f, 1.0f));
    EXPECT_EQ(unit.GetDestination().x, FLT_MAX);
}

TEST_F(UnitMovementTest, HeadingTurnsTheShortWayAndStopsOnTheTarget)
{
    struct Case
    {
        float from, target, speed;  // degrees, degrees, degrees per second
        bool smooth;
        float expected;
    };
    const Case cases[] = {
        {10, 350, 50, true, 5},     // through 0
        {350, 10, 50, true, 355},   // the other way through 0
        {90, 100, 200, true, 100},  // a step past the target ends on it
        {90, 270, 10, false, 270},  // without smooth rotation it snaps
        {90, 120, 100, true, 100},  // the near way
    };
    Step(0.1f);
    for (const Case& c : cases) {
        CUnit unit;
        unit.SetHeading(c.from * kDeg);
        unit.SetRotationSpeed(c.speed * kDeg);
        unit.SetUseSmoothRotation(c.smooth);
        EXPECT_NEAR(unit.UpdateHeading(c.target * kDeg) / kDeg, c.expected, 1e-3f) << c.from << " -> " << c.target;
    }
    CUnit unset;
    EXPECT_FLOAT_EQ(unset.UpdateHeading(1.0f), 1.0f);
    EXPECT_NEAR(HeadingOfDirection({0, -1, 0}), 0.0f, 1e-6f);
    EXPECT_NEAR(HeadingOfDirection({1, 0, 0}), 3.1415927f / 2, 1e-6f);
    EXPECT_NEAR(HeadingOfDirection({0, 1, 0}), 3.1415927f, 1e-6f);
}

TEST_F(UnitMovementTest, TurnTowardsArrivesAndForgetsTheTurnStart)
{
    CUnit unit;
    unit.SetDirection({1, 0, 0});
    unit.SetHeading(HeadingOfDirection({1, 0, 0}));
    unit.SetRotationSpeed(3.1415927f);  // half a turn per second
    Step(0.1f);
    EXPECT_FALSE(unit.TurnTowards({0, 10, 0}));
    EXPECT_NE(unit.GetTurnStartDirection().x, FLT_MAX);
    for (int i = 0; i < 10 && !unit.TurnTowards({0, 10, 0}); ++i)
        Step(0.1f);
    EXPECT_NEAR(unit.GetHeading(), 3.1415927f, 1e-5f);
    EXPECT_EQ(unit.GetTurnStartDirection().x, FLT_MAX);
}

TEST_F(UnitMovementTest, AutomaticAccelerationOnAShortPathPeaksBelowTheMaximum)
{
    const AccelerationProfile profile{10.0f, 1.0f, 10.0f, 10.0f};
    float peak = 0.0f;
    for (float p = 0.0f; p <= 10.0f; p += 0.25f)
        peak = std::max(peak, AccelerationProfileSpeed(profile, p, 10.0f));
    EXPECT_LT(peak, 10.0f);
    EXPECT_FLOAT_EQ(AccelerationProfileSpeed(profile, 25.0f, 100.0f), 10.0f);
    EXPECT_FLOAT_EQ(AccelerationProfileSpeed(profile, 0.0f, 100.0f), 1.0f);
}

TEST_F(UnitMovementTest, AClockJumpingBackHoldsTheHeightStill)
{
    CUnit unit;
    unit.SetZPosChangeSpeed(100.0f);
    unit.SetPosition({0, 0, 50.0f});
    FakeMicroseconds() -= 2'000'000;
    GetGlobalTimer()->Update();
    ASSERT_LT(unit.FrameStep(), 0.0f);
    unit.UpdateWorldMatrix(0.0f);
    EXPECT_FLOAT_EQ(unit.GetPosition().z, 0.0f);
    Step(0.1f);
    unit.SetPosition({0, 0, 50.0f});
    unit.UpdateWorldMatrix(0.0f);
    EXPECT_NEAR(unit.GetPosition().z, 10.0f, 1e-3f);  // eased by 100 units a second
}

TEST_F(UnitMovementTest, RetryTimeFreezesStepsButNotMove)
{
    CUnit unit;
    unit.SetPosition({0, 0, 0});
    unit.GetPath().BuildStraight({0, 0, 0}, {10, 0, 0});
    unit.SetGetPositionFromSurface(false);
    unit.SetRetryTime(unit.Now() + 1.0f);
    Step(0.1f);
    unit.MoveToStep({10, 0, 0});
    EXPECT_EQ(unit.GetDestination().x, FLT_MAX);  // nothing happened
    unit.Move();
    EXPECT_GT(unit.GetPosition().x, 0.0f);
}

TEST_F(UnitMovementTest, CollisionPushAndResolveTable)
{
    struct Case
    {
        float gap;           // distance between the centres
        float scale;         // both collision scales
        bool pusherMayPush;  // the later (higher priority) unit pushes
        bool collides;
        bool near;
        bool pushed;
    };
    // Radii are 0.5 each (the persons' meshes are 1 wide).
    const Case cases[] = {
        {0.6f, 1.0f, true, true, true, true},     // overlap, higher priority pushes
        {0.6f, 1.0f, false, true, true, false},   // overlap, pushing off: resolve
        {0.6f, 0.5f, true, false, true, false},   // overlap only of the raw radii: near
        {2.5f, 1.0f, true, false, false, false},  // far apart
    };
    for (const Case& c : cases) {
        UnitManager manager;
        manager.SetScene(m_pScene.get());
        CUnit* lower = manager.CreateUnitNative("Unit_f01_Dummy01", "Unit_f01", "Low");
        CUnit* higher = manager.CreateUnitNative("Unit_f02_Dummy01", "Unit_f02", "High");
        ASSERT_TRUE(lower && higher);
        ASSERT_NEAR(lower->GetRadius(), 0.5f, 1e-4f);
        lower->SetPosition({10.0f + c.gap, 10.0f, 0.0f});
        higher->SetPosition({10.0f, 10.0f, 0.0f});
        higher->SetDirection({1, 0, 0});
        lower->SetCollisionScale(c.scale);
        higher->SetCollisionScale(c.scale);
        higher->SetPushLowerPriorityFromPath(c.pusherMayPush);
        lower->SetPushLowerPriorityFromPath(true);
        EXPECT_EQ(higher->CheckCollisions(), c.collides) << c.gap << " " << c.scale;
        EXPECT_EQ(higher->HasNearUnits(), c.near) << c.gap;
        if (!c.collides)
            continue;
        // The lower priority unit may never push the higher one.
        EXPECT_FALSE(lower->TryPush(higher));
        const bool pushed = higher->TryPush(lower);
        EXPECT_EQ(pushed, c.pushed);
        if (pushed) {
            const D3DXVECTOR3 apart = lower->GetPosition() - higher->GetPosition();
            EXPECT_GE(D3DXVec3Length(&apart), 1.0f);
            EXPECT_GT(lower->GetRetryTime(), lower->Now());
            EXPECT_EQ(lower->GetState(), CUnit::kMoving);
        } else {
            higher->StartResolve(0.1f);
            EXPECT_EQ(higher->GetState(), CUnit::kResolve);
            EXPECT_GT(higher->GetResolveTime(), 0.0f);
        }
    }
}

// An open square of walkable cells, 20 wide and 8 deep.
std::string OpenSquare()
{
    return MapFileBytes(std::vector<std::string>(8, std::string(20, '#')));
}

// Two units walking at each other: the one that sees the other head-on
// swerves (Avoid) to one side for at most three seconds, and the other is
// told the same side; then it walks on.
TEST_F(UnitMovementTest, HeadOnUnitsSwerveAsideThenWalkOn)
{
    AddFile("Open.bin", OpenSquare());
    NetSurface surface;
    ASSERT_TRUE(surface.Load("Open.bin", nullptr, 0, 0));
    CUnit* walker = m_pManager->CreateUnitNative("Unit_f01_Dummy01", "Unit_f01", "Walker");
    CUnit* coming = m_pManager->CreateUnitNative("Unit_f02_Dummy01", "Unit_f02", "Coming");
    ASSERT_TRUE(walker && coming);
    for (CUnit* unit : {walker, coming}) {
        unit->SetSurface(&surface);
        unit->SetGetPositionFromSurface(false);
        unit->SetAllowAvoidingCollisions(true);
        unit->SetSpeed(0.5f);
        unit->SetRotationSpeed(3.0f);
    }
    walker->SetPriority(2);
    coming->SetPriority(1);
    walker->SetPosition({2.0f, 4.0f, 0.0f});
    walker->SetDirection({1, 0, 0});
    coming->SetPosition({6.5f, 4.0f, 0.0f});  // 4.5 ahead: within ten radii
    coming->SetDirection({-1, 0, 0});
    coming->SetSide(0);

    const D3DXVECTOR3 target(15.0f, 4.0f, 0.0f);
    walker->FollowPathStep(target);  // builds the path
    ASSERT_EQ(walker->GetState(), CUnit::kMoving);
    Step(0.1f);
    walker->FollowPathStep(target);
    ASSERT_EQ(walker->GetState(), CUnit::kAvoid);
    EXPECT_STREQ(CUnit::GetUnitStateName(walker->GetState()), "Avoid");
    EXPECT_NE(walker->GetSide(), 0);
    EXPECT_EQ(coming->GetSide(), walker->GetSide());
    const float sideSign = walker->GetSide() == 1 ? 1.0f : -1.0f;

    // It turns off the line towards its side while the other faces it.
    Step(0.1f);
    walker->FollowPathStep(target);
    EXPECT_EQ(walker->GetState(), CUnit::kAvoid);
    const D3DXVECTOR3 turned = walker->GetDirection();
    EXPECT_GT(turned.y * sideSign, 0.1f);
    EXPECT_GT(turned.x, 0.0f);
    float seconds = 0.2f;
    while (walker->GetState() == CUnit::kAvoid && seconds < 5.0f) {
        Step(0.1f);
        seconds += 0.1f;
        walker->FollowPathStep(target);
    }
    EXPECT_EQ(walker->GetState(), CUnit::kMoving);
    // Three seconds after it began to swerve (0.1 s in), to the frame.
    EXPECT_GE(seconds - 0.1f, 3.0f - 1e-3f);
    EXPECT_LE(seconds - 0.1f, 3.1f + 1e-3f);
    EXPECT_GT(std::fabs(walker->GetPosition().y - 4.0f), 0.2f);  // off the line, to its side
    EXPECT_GT((walker->GetPosition().y - 4.0f) * sideSign, 0.0f);
    // The next step lays a new path to the target from where it is.
    EXPECT_EQ(walker->GetDestination().x, FLT_MAX);
    Step(0.1f);
    walker->FollowPathStep(target);
    EXPECT_EQ(walker->GetDestination(), target);
    EXPECT_EQ(walker->GetState(), CUnit::kMoving);
}

// A unit that stays near others shrinks its collision size, and after a
// second squeezed it slows to half or three quarters of its speed for at
// least three seconds; the speed comes back once nobody is near any more.
TEST_F(UnitMovementTest, ASqueezedUnitSlowsDownForAWhile)
{
    AddFile("Open.bin", OpenSquare());
    NetSurface surface;
    ASSERT_TRUE(surface.Load("Open.bin", nullptr, 0, 0));
    CUnit* walker = m_pManager->CreateUnitNative("Unit_f01_Dummy01", "Unit_f01", "Walker");
    CUnit* standing = m_pManager->CreateUnitNative("Unit_f02_Dummy01", "Unit_f02", "Standing");
    ASSERT_TRUE(walker && standing);
    walker->SetSurface(&surface);
    walker->SetGetPositionFromSurface(false);
    walker->SetSpeed(0.05f);
    walker->SetPosition({4.0f, 4.0f, 0.0f});
    walker->SetDirection({1, 0, 0});
    standing->SetPosition({4.0f, 5.5f, 0.0f});  // near (closer than two radii sums), not touching

    const D3DXVECTOR3 target(18.0f, 4.0f, 0.0f);
    walker->FollowPathStep(target);
    float seconds = 0.0f;
    float squeezedAt = -1.0f;
    while (!walker->IsSpeedOverridden() && seconds < 10.0f) {
        Step(0.1f);
        seconds += 0.1f;
        walker->FollowPathStep(target);
        if (squeezedAt < 0.0f && walker->GetCollisionScale() < 0.1f)
            squeezedAt = seconds;
    }
    ASSERT_TRUE(walker->IsSpeedOverridden());
    // 0.25 of the size a second from the first frame it was near: below 0.1
    // after some 3.7 s, then a second more.
    EXPECT_NEAR(squeezedAt, 3.8f, 0.25f);
    EXPECT_NEAR(seconds - squeezedAt, 1.0f, 0.25f);
    EXPECT_GE(walker->GetSpeed(), 0.025f - 1e-6f);
    EXPECT_LE(walker->GetSpeed(), 0.0375f + 1e-6f);
    EXPECT_FLOAT_EQ(walker->GetCurrentMoveSpeed(), 0.05f);

    // Still near: the slow-down lasts.
    for (int i = 0; i < 35; ++i) {
        Step(0.1f);
        walker->FollowPathStep(target);
    }
    EXPECT_TRUE(walker->IsSpeedOverridden());
    // Alone again: the speed and the full size come back.
    standing->SetPosition({18.0f, 7.5f, 0.0f});
    Step(0.1f);
    walker->FollowPathStep(target);
    Step(0.1f);
    walker->FollowPathStep(target);
    EXPECT_FALSE(walker->IsSpeedOverridden());
    EXPECT_FLOAT_EQ(walker->GetSpeed(), 0.05f);
    EXPECT_FLOAT_EQ(walker->GetCollisionScale(), 1.0f);
}

// With turning acceleration a turn starts at the slowest turning speed,
// speeds up over the acceleration angle to the fastest, slows down over the
// deceleration angle and ends exactly on the target.
TEST_F(UnitMovementTest, AcceleratedTurnSpeedsUpAndSlowsDown)
{
    CUnit unit;
    unit.SetDirection({0, -1, 0});
    unit.SetHeading(0.0f);
    unit.SetRotationSpeed(0.001f);
    unit.SetUseRotAcceleration(true);
    unit.SetMinRotSpeed(0.1f);
    unit.SetMaxRotSpeed(1.0f);
    unit.SetRotAccelerationDist(0.5f);
    unit.SetRotDecelerationDist(0.5f);
    const float target = 3.1415927f / 2;  // towards +x
    std::vector<float> headings = {0.0f};
    Step(0.1f);
    bool arrived = false;
    for (int i = 0; i < 200 && !arrived; ++i) {
        arrived = unit.TurnTowards({10, 0, 0});
        headings.push_back(unit.GetHeading());
        Step(0.1f);
    }
    ASSERT_TRUE(arrived);
    EXPECT_FLOAT_EQ(headings.back(), target);
    EXPECT_EQ(unit.GetTurnStartDirection().x, FLT_MAX);
    std::vector<float> steps;
    for (std::size_t i = 1; i < headings.size(); ++i)
        steps.push_back(headings[i] - headings[i - 1]);
    // 0.1 s at 0.1 rad/s, then at (1 - 0.02) * 0.1 + 0.02 * 1.
    ASSERT_GE(steps.size(), 3u);
    EXPECT_NEAR(steps[0], 0.01f, 1e-5f);
    EXPECT_NEAR(steps[1], 0.0118f, 1e-5f);
    float fastest = 0.0f;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_GT(steps[i], 0.0f) << i;
        EXPECT_LE(steps[i], 0.1f + 1e-5f) << i;
        fastest = std::max(fastest, steps[i]);
        const float progress = headings[i];
        if (progress < 0.5f && i + 1 < steps.size()) {
            EXPECT_GT(steps[i + 1], steps[i]) << "speeding up at " << progress;
        }
        if (target - progress > 0.5f && target - progress < 1.0f && i > 0) {
            EXPECT_NEAR(steps[i], 0.1f, 1e-4f) << "full speed at " << progress;
        }
        if (target - headings[i + 1] < 0.5f && i + 2 < steps.size()) {
            EXPECT_LT(steps[i + 1], steps[i] + 1e-6f) << "slowing down at " << progress;
        }
    }
    EXPECT_NEAR(fastest, 0.1f, 1e-4f);
    // The last whole step before the end is slow: about 0.1 * (0.1 + 0.9 * remaining / 0.5).
    EXPECT_LT(steps[steps.size() - 2], 0.05f);
}

TEST_F(UnitMovementTest, SpeedDependentAnimationsFollowTheMoveSpeed)
{
    CUnit* unit = m_pManager->CreateUnitNative("Unit_f01_Dummy01", "Unit_f01", "Walker");
    ASSERT_NE(unit, nullptr);
    unit->GetAnimationController()->AddSkeletalAnimation("Walk", 0, 30, m_pScene.get(), "Unit_f01_Bip01", "Unit_f01");
    struct Case
    {
        float speed, reference, scale, expected;
    };
    const Case cases[] = {{200, 100, 1, 2}, {200, 100, 2, 1}, {50, 100, 1, 0.5f}};
    for (const Case& c : cases) {
        unit->AddSpeedDependentAnimation("Walk", c.reference);
        unit->SetSpeed(c.speed);
        unit->SetScale(c.scale);
        unit->UpdateSpeedDependentAnimations();
        EXPECT_FLOAT_EQ(unit->GetAnimationController()->FindAnimation("Walk")->m_Speed, c.expected);
    }
    ASSERT_EQ(unit->GetSpeedDependentAnimations().size(), 1u);
    unit->AddSpeedDependentAnimation("Walk", 0.0005f);
    EXPECT_FLOAT_EQ(unit->GetSpeedDependentAnimations()[0].m_fReferenceSpeed, 0.001f);
    TestSupport::LogCapture log;
    unit->AddSpeedDependentAnimation("Walk", 0.0f);
    unit->AddSpeedDependentAnimation("Fly", 1.0f);
    EXPECT_NE(log.Text().find("Failed to add speed dependent animation, unit speed must be > 0.\n"), std::string::npos);
    EXPECT_NE(log.Text().find("no animation with name Fly at unit Walker.\n"), std::string::npos);
}

TEST_F(UnitMovementTest, AnimationSetHandsOverAndDrivesTheSpeed)
{
    CUnit* unit = m_pManager->CreateUnitNative("Unit_f01_Dummy01", "Unit_f01", "Dancer");
    ASSERT_NE(unit, nullptr);
    AnimationController* controller = unit->GetAnimationController();
    controller->AddSkeletalAnimation("Long", 0, 30, m_pScene.get(), "Unit_f01_Bip01", "Unit_f01");
    controller->AddSkeletalAnimation("Short", 30, 45, m_pScene.get(), "Unit_f01_Bip01", "Unit_f01");
    unit->AddAnimationToSet("Long");
    unit->AddAnimationToSet("Short");
    unit->AddSetAnimationParameters("Long", 0.0f, 10.0f);
    unit->SetUseAnimationSet(true);
    EXPECT_EQ(unit->GetCurrentSetAnimation(), "Long");
    float last = -1.0f;
    bool rising = true;
    for (int i = 0; i < 8; ++i) {
        Step(0.1f);
        unit->Update(nullptr);
        if (unit->GetCurrentSetAnimation() == "Long") {
            rising = rising && unit->GetSpeed() >= last;
            last = unit->GetSpeed();
        }
    }
    EXPECT_TRUE(rising);
    EXPECT_GT(last, 0.0f);
    EXPECT_LE(last, 10.0f);
    // A set without looping consumes its entries.
    for (int i = 0; i < 30; ++i) {
        Step(0.1f);
        unit->Update(nullptr);
    }
    EXPECT_EQ(unit->GetCurrentSetAnimation(), "");
    EXPECT_TRUE(unit->GetAnimationSet().empty());
}

} // namespace
} // namespace UnitsTest::unit_movement_test
