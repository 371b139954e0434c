// The raven's clips and waits, and the rotation animator.
#include "Animators.h"

#include "Platform/Random.h"
#include "Scene/GeomObject.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

namespace animators_test {

namespace {

class AnimatorsTest : public ::testing::Test
{
protected:
    // A fixed seed makes the random clip and wait choices the same on every run.
    void SetUp() override { Platform::SRand(3); }

    // A raven whose last mesh frame is at lastMs. With one frame only its
    // clips never play, so the animator goes straight back to waiting.
    std::unique_ptr<GeomObject> MakeRaven(std::uint32_t lastMs)
    {
        auto raven = std::make_unique<GeomObject>("Raven01");
        raven->AddMeshFrame(lastMs, {});
        return raven;
    }

    // Tests move time by writing m_Time directly; the animators read it through the pointer they
    // are given.
    TestSupport::CManualClock m_Clock;
};

TEST_F(AnimatorsTest, ClipRangesUseWholeMillisecondsPerFrame)
{
    auto raven = MakeRaven(6000);
    CRavenAnimator animator(&m_Clock);
    animator.SetRavenObject(raven.get());
    animator.AddAnimation(0, 55);
    animator.AddAnimation(55, 115);
    animator.AddAnimation(115, 180);
    using Range = std::pair<float, float>;
    // Each frame counts 33 ms: 55 frames give 1815, 115 give 3795, 180 give 5940.
    EXPECT_EQ(animator.GetRanges(), (std::vector<Range>{{0.0f, 1815.0f}, {1815.0f, 3795.0f}, {3795.0f, 5940.0f}}));
    // The clip pool holds the clips' indices in the order they were added.
    EXPECT_EQ(animator.GetClips().GetItems(), (std::vector<int>{0, 1, 2}));
}

TEST_F(AnimatorsTest, ClipsBeforeTheRavenAreRefusedAndUpdateDoesNothing)
{
    TestSupport::LogCapture log;
    CRavenAnimator animator(&m_Clock);
    animator.AddAnimation(0, 55);
    EXPECT_NE(log.Text().find("Error: Before AddAnimation need to call SetRavenObject"), std::string::npos);
    EXPECT_TRUE(animator.GetRanges().empty());
    // With no raven filed, an Update even 5 seconds on leaves the animator waiting.
    m_Clock.m_Time = 5.0;
    animator.Update();
    EXPECT_TRUE(animator.IsWaiting());
}

TEST_F(AnimatorsTest, AnEqualWaitRangeWaitsExactlyThatLong)
{
    auto raven = MakeRaven(6000);
    CRavenAnimator animator(&m_Clock);
    animator.SetRavenObject(raven.get());
    animator.AddAnimation(0, 55);
    // Equal bounds make the wait exactly 2 seconds, so 1.99 is still waiting and 2.01 plays clip
    // 0, the only one.
    animator.SetWaitRange(2.0f, 2.0f);
    m_Clock.m_Time = 1.99;
    animator.Update();
    EXPECT_TRUE(animator.IsWaiting());
    m_Clock.m_Time = 2.01;
    animator.Update();
    EXPECT_FALSE(animator.IsWaiting());
    EXPECT_EQ(animator.GetLastClip(), 0);
}

TEST_F(AnimatorsTest, ClipsNeverRepeatAndComeEquallyOften)
{
    auto raven = MakeRaven(6000);
    CRavenAnimator animator(&m_Clock);
    animator.SetRavenObject(raven.get());
    animator.AddAnimation(0, 55);
    animator.AddAnimation(55, 115);
    animator.AddAnimation(115, 180);
    // A zero wait means each 0.1-second step ends the wait at once.
    animator.SetWaitRange(0.0f, 0.0f);
    std::map<int, int> played;
    int previous = -1;
    for (int clip = 0; clip < 6; ++clip) {
        m_Clock.m_Time += 0.1;
        animator.Update();  // the wait is over: a clip starts
        ASSERT_FALSE(animator.IsWaiting());
        EXPECT_NE(animator.GetLastClip(), previous);
        previous = animator.GetLastClip();
        ++played[previous];
        animator.Update();  // the clip has ended: a new wait
        ASSERT_TRUE(animator.IsWaiting());
    }
    // Six draws from three clips give each clip exactly twice, with no clip twice in a row.
    EXPECT_EQ(played, (std::map<int, int>{{0, 2}, {1, 2}, {2, 2}}));
}

TEST_F(AnimatorsTest, RotationTurnsFromTheBaseByElapsedTimeTimesSpeed)
{
    Object sky("Skybox01");
    D3DXMATRIX base;
    D3DXMatrixTranslation(&base, 10.0f, 20.0f, 30.0f);
    sky.SetLocalMatrix(base);
    CRotationAnimator rotation(&m_Clock);
    // Without an object the rotation animator reports itself disabled.
    rotation.Update();
    EXPECT_FALSE(rotation.IsEnabled());

    rotation.SetObject(&sky);
    // 1.5707964 radians a second is a quarter turn a second.
    rotation.SetRange(-3.0f, 3.0f, 1.5707964f);  // a quarter turn a second
    m_Clock.m_Time = 1.0;
    // After one second cos is 0 and sin is 1, so _11 is 0 and _12 is 1.
    rotation.Update();
    const D3DXMATRIX& local = sky.GetLocalMatrix();
    // The X axis now points along Y; the translation stays.
    EXPECT_NEAR(local._11, 0.0f, 1e-5f);
    EXPECT_NEAR(local._12, 1.0f, 1e-5f);
    EXPECT_NEAR(local._41, 10.0f, 1e-4f);
    EXPECT_NEAR(local._42, 20.0f, 1e-4f);
    EXPECT_NEAR(local._43, 30.0f, 1e-4f);

    m_Clock.m_Time = 2.0;
    rotation.Update();
    // After two seconds it has made a half turn, so _11 is cos(pi), -1.
    EXPECT_NEAR(sky.GetLocalMatrix()._11, -1.0f, 1e-5f);
}

} // namespace

} // namespace animators_test
