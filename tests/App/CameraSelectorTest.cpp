// The camera director: filing by group, the firework schedule, the first
// group, the timed switch and the fade around it.
#include "CameraSelector.h"

#include "Platform/Random.h"
#include "Scene/Camera.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace camera_selector_test {

namespace {

class CameraSelectorTest : public ::testing::Test
{
protected:
    // A fixed seed keeps the selector's random picks the same from run to run.
    void SetUp() override { Platform::SRand(11); }

    // A camera named after its group and an index, filed with the selector.
    Camera* Add(CCameraSelector& selector, int group, float seconds = 30.0f)
    {
        // The index is the fixture's camera count before the push, so names stay unique and the
        // first camera is "Camera<group>_0".
        m_Cameras.push_back(std::make_unique<Camera>("Camera" + std::to_string(group) + "_" +
                                                     std::to_string(m_Cameras.size())));
        Camera* camera = m_Cameras.back().get();
        selector.AddCamera(CameraEntry(camera, 1.0f, seconds, group));
        return camera;
    }

    // Groups 2 to 6 with two cameras each, and four firework cameras.
    void FillTown(CCameraSelector& selector)
    {
        // Ten group cameras take m_Cameras indices 0 to 9, so the four firework cameras of group 1
        // sit at indices 10 to 13.
        for (int group = 2; group <= 6; ++group)
            for (int i = 0; i < 2; ++i)
                Add(selector, group);
        for (int i = 0; i < 4; ++i)
            Add(selector, 1);
    }

    TestSupport::CManualClock m_Clock;
    std::vector<std::unique_ptr<Camera>> m_Cameras;
};

TEST_F(CameraSelectorTest, EveryFifthChangeTakesAFireworkCameraAndNoOtherDoes)
{
    CCameraSelector selector(&m_Clock);
    FillTown(selector);
    // Over 20 calls the firework calls are 5, 10, 15 and 20; every other call must come from
    // groups 2 and up.
    for (int call = 1; call <= 20; ++call) {
        const CameraEntry entry = selector.NextCamera();
        ASSERT_NE(entry.GetCamera(), nullptr) << "call " << call;
        if (call % 5 == 0) {
            EXPECT_EQ(entry.GetGroup(), 1) << "call " << call;
            EXPECT_TRUE(selector.WasLastFirework());
        } else {
            EXPECT_GE(entry.GetGroup(), 2) << "call " << call;
            EXPECT_FALSE(selector.WasLastFirework());
        }
    }
}

TEST_F(CameraSelectorTest, WithoutFireworkCamerasTheFifthChangeTakesAGroup)
{
    CCameraSelector selector(&m_Clock);
    Add(selector, 2);
    Add(selector, 3);
    // With no group-1 camera filed, even the fifth change still returns a group camera.
    for (int call = 1; call <= 5; ++call)
        EXPECT_GE(selector.NextCamera().GetGroup(), 2);
}

TEST_F(CameraSelectorTest, AHighGroupCreatesTheEmptyGroupsBelowIt)
{
    CCameraSelector selector(&m_Clock);
    Add(selector, 2);
    Camera* camera = Add(selector, 4);
    // Filing groups 2 and 4 gives three groups, 2 to 4; group 3 exists but holds nothing.
    ASSERT_EQ(selector.GetGroupCount(), 3);
    EXPECT_TRUE(selector.GetGroup(3)->IsEmpty());
    ASSERT_EQ(selector.GetGroup(4)->GetCount(), 1);
    EXPECT_EQ(selector.GetGroup(4)->GetItems()[0].GetCamera(), camera);
}

TEST_F(CameraSelectorTest, BadGroupsAndDisplayTimesAreLoggedAndLeftOut)
{
    struct Case
    {
        int group;
        float seconds;
        const char* logged;
    };
    // Groups 0 and -3 are logged as bad cameras by name; group 99999 and a zero display time are
    // logged with a "SCENE:" line. None of them is filed anywhere.
    const Case cases[] = {
        {0, 12.0f, "Bad camera Camera0_0.\n"},
        {-3, 12.0f, "Bad camera Camera-3_0.\n"},
        {99999, 10.0f, "SCENE:"},
        {2, 0.0f, "SCENE:"},
    };
    for (const Case& c : cases) {
        CCameraSelector selector(&m_Clock);
        TestSupport::LogCapture log;
        // Clearing the fixture's cameras restarts the name index, so each case's camera ends in
        // "_0".
        m_Cameras.clear();
        Add(selector, c.group, c.seconds);
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << c.group << ": " << log.Text();
        EXPECT_EQ(selector.GetGroupCount(), 0) << c.group;
        EXPECT_TRUE(selector.GetFireworkCameras().IsEmpty());
    }
}

TEST_F(CameraSelectorTest, TheInitialGroupChoosesTheFirstCamerasGroup)
{
    struct Case
    {
        int initial;
        int firstGroup;
    };
    // Initial groups 5 and 6 start there, 1, 2 and 3 start at group 3, and 9 starts at group 2.
    for (const Case c : {Case{5, 5}, Case{1, 3}, Case{2, 3}, Case{3, 3}, Case{9, 2}, Case{6, 6}}) {
        CCameraSelector selector(&m_Clock);
        FillTown(selector);
        selector.SetInitialGroup(c.initial);
        EXPECT_EQ(selector.NextCamera().GetGroup(), c.firstGroup) << "initial group " << c.initial;
    }
}

TEST_F(CameraSelectorTest, WithoutCamerasTheDefaultEntryHoldsTenSeconds)
{
    CCameraSelector selector(&m_Clock);
    // With no camera filed, Update returns null and the default entry's display time is 10
    // seconds.
    EXPECT_EQ(selector.Update(), nullptr);
    EXPECT_FLOAT_EQ(selector.GetDuration(), 10.0f);
    m_Clock.m_Time = 9.0;
    EXPECT_EQ(selector.Update(), nullptr);
    // At 9 seconds the 10-second default is not over, so only the first switch has happened.
    EXPECT_EQ(selector.GetSwitchCount(), 1);
}

TEST_F(CameraSelectorTest, UpdateSwitchesWhenTheDisplayTimeIsUp)
{
    CCameraSelector selector(&m_Clock);
    Camera* first = Add(selector, 2, 20.0f);
    Camera* second = Add(selector, 2, 25.0f);
    Camera* shown = selector.Update();
    ASSERT_TRUE(shown == first || shown == second);
    const float duration = selector.GetDuration();
    // Half a second before the display time the same camera stays; half a second after, the other
    // one shows, the second switch counted.
    m_Clock.m_Time = duration - 0.5;
    EXPECT_EQ(selector.Update(), shown);
    m_Clock.m_Time = duration + 0.5;
    Camera* next = selector.Update();
    EXPECT_NE(next, shown);
    EXPECT_EQ(selector.GetSwitchCount(), 2);
}

TEST_F(CameraSelectorTest, FadeFactorEasesAroundEverySwitch)
{
    struct Case
    {
        float duration;
        float time;
        float factor;
    };
    // With black time 3 and display time 30, the factor rises from 0 at the switch to 1 at 3
    // seconds, holds, and falls back to 0 at 30; 1.5 and 28.5 sit halfway at 0.5.
    const Case cases[] = {
        {30.0f, 0.0f, 0.0f}, {30.0f, 1.5f, 0.5f}, {30.0f, 3.0f, 1.0f},  {30.0f, 15.0f, 1.0f},
        {30.0f, 27.0f, 1.0f}, {30.0f, 28.5f, 0.5f}, {30.0f, 30.0f, 0.0f},
        // A display time below two ramps: the rising ramp wins (a = 2/3).
        {4.0f, 2.0f, 0.75f},
    };
    for (const Case& c : cases) {
        m_Clock.m_Time = 0.0;
        CCameraSelector selector(&m_Clock);
        Add(selector, 2, c.duration);
        // This first Update makes the switch at time 0 that the fade is measured from.
        selector.Update();
        selector.SetBlackTime(3.0f);
        m_Clock.m_Time = c.time;
        EXPECT_NEAR(selector.GetFadeFactor(), c.factor, 1e-5f) << "D " << c.duration << " t " << c.time;
    }
}

TEST_F(CameraSelectorTest, ABlackTimeOfZeroOrLessShowsThePictureUnfaded)
{
    // A black time of zero or below disables the fade, so the factor is exactly 1 even half a
    // second after the switch.
    for (float blackTime : {0.0f, -1.0f}) {
        m_Clock.m_Time = 0.0;
        CCameraSelector selector(&m_Clock);
        Add(selector, 2, 30.0f);
        selector.Update();
        selector.SetBlackTime(blackTime);
        m_Clock.m_Time = 0.5;
        EXPECT_EQ(selector.GetFadeFactor(), 1.0f) << blackTime;
    }
}

TEST_F(CameraSelectorTest, SwitchToShowsTheChosenCameraAtOnceWithItsTimeAndFade)
{
    CCameraSelector selector(&m_Clock);
    FillTown(selector);
    // Filed after FillTown with its own 17-second display time, so its duration tells it apart
    // from the 30-second default.
    Camera* wanted = Add(selector, 4, 17.0f);
    // Index 10 is the first firework camera, after the ten group cameras.
    Camera* firework = m_Cameras[10].get();  // group 1
    selector.SetBlackTime(1.0f);
    selector.Update();
    m_Clock.m_Time = 5.0;  // mid-display
    // Recorded before the chosen cameras, to show below that SwitchTo leaves the rotation's count
    // alone.
    const int changes = selector.GetChangeCount();

    for (Camera* chosen : {wanted, firework}) {
        selector.SwitchTo(chosen);
        EXPECT_EQ(selector.Update(), chosen);
        EXPECT_EQ(selector.GetCurrent().GetCamera(), chosen);
        // The firework camera was filed with Add's default of 30 seconds.
        EXPECT_EQ(selector.GetDuration(), chosen == wanted ? 17.0f : 30.0f);
        EXPECT_EQ(selector.WasLastFirework(), chosen == firework);
        EXPECT_NEAR(selector.GetFadeFactor(), 0.0f, 1e-6f);  // the switch's fade starts black
        // Two seconds is past the black time of 1, so the fade is complete.
        m_Clock.m_Time += 2.0;
        EXPECT_EQ(selector.GetFadeFactor(), 1.0f);
        EXPECT_EQ(selector.Update(), chosen);  // it stays for its display time
    }
    // The rotation's schedule did not count the chosen cameras.
    EXPECT_EQ(selector.GetChangeCount(), changes);
    // Once the chosen camera's time is up the rotation picks again and counts one change.
    m_Clock.m_Time += 30.0;
    selector.Update();
    EXPECT_EQ(selector.GetChangeCount(), changes + 1);
}

TEST_F(CameraSelectorTest, SwitchToACameraNotFiledTakesTheRotationsPick)
{
    CCameraSelector selector(&m_Clock);
    FillTown(selector);
    selector.Update();
    // A camera never filed with the selector, so SwitchTo cannot find it.
    const Camera stranger("Camera9_10");
    selector.SwitchTo(&stranger);
    Camera* shown = selector.Update();
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown, &stranger);
    // Two changes: the first Update's pick and the pick that replaced the refused switch.
    EXPECT_EQ(selector.GetChangeCount(), 2);
}

} // namespace

} // namespace camera_selector_test
