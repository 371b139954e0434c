/*
 * Tests the timer family over a fake raw clock that the test advances in microseconds. The global
 * real timer, local timers over a hand-set parent, the debug-time global timer and the Ex clock
 * functions are checked for speed, pause, averaging and calendar rules. The fixture installs the
 * fake clock and normal mode before each test and removes both afterwards; DebugTimeScope switches
 * to debug time for one block and restores its time and step on the way out.
 */
#include "Utils/Log.h"
#include "Utils/TimeEx.h"
#include "Utils/Timer.h"

#include <gtest/gtest.h>

namespace timer_test {

namespace {

// Raw time in microseconds, shared by every timer that reads the installed raw clock.
std::uint64_t s_FakeMicroseconds = 0;

std::uint64_t FakeClock()
{
    return s_FakeMicroseconds;
}

// Every test runs over a hand-driven raw clock and in normal mode.
class TimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test starts at 5 seconds of raw time, which NormalModeCountersReadRawClock sees as
        // 5,000,000 µs.
        s_FakeMicroseconds = 5000000;
        SetTimerRawClock(&FakeClock);
        SetDebugTimeMode(false);
    }

    void TearDown() override
    {
        SetDebugTimeMode(false);
        SetTimerRawClock(nullptr);
    }

    // Rounds to the nearest microsecond, so 0.02 s adds exactly 20,000.
    static void Advance(double seconds) { s_FakeMicroseconds += static_cast<std::uint64_t>(seconds * 1e6 + 0.5); }
};

// A parent whose time and frame time the test sets.
class CManualTimer : public CTimer
{
public:
    double GetTime() override { return m_Now; }
    double GetFrameTime() override { return m_Frame; }
    double GetAverageFrameTime() override { return m_Frame; }

    double m_Now = 0.0;
    double m_Frame = 0.0;
};

// Runs the debug-time global timer at a given time for the duration of a scope.
class DebugTimeScope
{
public:
    explicit DebugTimeScope(float seconds)
    {
        SetDebugTimeMode(true);
        GetGlobalTimer()->SetTime(seconds);
    }
    // The step goes back to 0.01, the step a fresh debug timer takes per Update, so a test that
    // changed the speed does not affect later scopes.
    ~DebugTimeScope()
    {
        GetGlobalTimer()->SetTime(0.0f);
        GetGlobalTimer()->SetSpeed(0.01f);
        SetDebugTimeMode(false);
    }
};

// The real global timer over either raw clock.
template <class TRawClock>
class GlobalRealTimerTest : public TimerTest
{
};
using RawClocks = ::testing::Types<CQueryPerformanceTimer, CMultimediaTimer>;
TYPED_TEST_SUITE(GlobalRealTimerTest, RawClocks);

} // namespace

// Three 0.02 s updates give a 0.02 frame and 0.06 in total. At speed 2 the next 0.02 s raw frame
// counts 0.04, bringing the total to 0.10.
TYPED_TEST(GlobalRealTimerTest, AveragesFramesSinceSetTime)
{
    CGlobalRealTimer<TypeParam> timer;
    timer.SetTime(0.0f);
    EXPECT_EQ(timer.GetAverageFrameTime(), 0.0);
    for (int i = 0; i < 3; ++i) {
        this->Advance(0.02);
        timer.Update();
    }
    EXPECT_NEAR(timer.GetFrameTime(), 0.02, 1e-9);
    EXPECT_NEAR(timer.GetTime(), 0.06, 1e-9);
    EXPECT_NEAR(timer.GetAverageFrameTime(), 0.02, 1e-9);

    timer.SetSpeed(2.0f);
    this->Advance(0.02);
    timer.Update();
    EXPECT_NEAR(timer.GetFrameTime(), 0.04, 1e-9);
    EXPECT_NEAR(timer.GetTime(), 0.10, 1e-9);
}

// The 1 s advanced while paused is dropped from both time and frame count. Had it counted, the
// average over eleven frames would be about 0.109 instead of 0.02.
TYPED_TEST(GlobalRealTimerTest, PausedSpanEntersNeitherTimeNorAverage)
{
    CGlobalRealTimer<TypeParam> timer;
    timer.SetTime(0.0f);
    timer.Pause();
    this->Advance(1.0);
    timer.Update();  // ignored while paused
    EXPECT_EQ(timer.GetTime(), 0.0);
    EXPECT_EQ(timer.GetFrameCount(), 0u);
    timer.Resume();
    timer.Resume();  // a second resume must not move anything
    for (int i = 0; i < 10; ++i) {
        this->Advance(0.02);
        timer.Update();
    }
    EXPECT_NEAR(timer.GetTime(), 0.2, 1e-9);
    EXPECT_NEAR(timer.GetAverageFrameTime(), 0.02, 1e-9);
}

TEST_F(TimerTest, MillisecondClockDoesNotWrapAfterWeeks)
{
    CMultimediaTimer clock;
    // Thirty days is 2,592,000,000 ms, past 2^31 ms, and the clock must still read it exactly.
    Advance(30.0 * 86400.0);
    EXPECT_NEAR(clock.GetTime(), 30.0 * 86400.0, 1e-3);
    // SetTime rebases the clock, so a later advance of 0.25 s reads 5.25.
    clock.SetTime(5.0f);
    Advance(0.25);
    EXPECT_NEAR(clock.GetTime(), 5.25, 1e-6);
}

TEST_F(TimerTest, LocalTimerFollowsParentWithItsSpeed)
{
    CManualTimer parent;
    parent.m_Now = 10.0;
    parent.m_Frame = 0.02;
    // Speed 2 and start 3 are taken while the parent is at 10, so half a parent second later the
    // local time is 3 + 2 × 0.5 = 4, and the frame is 0.02 × 2.
    CLocalTimer local(2.0f, 3.0, &parent);
    parent.m_Now += 0.5;
    EXPECT_DOUBLE_EQ(local.GetTime(), 4.0);
    EXPECT_DOUBLE_EQ(local.GetTime(), 4.0);  // reading twice without the parent moving
    EXPECT_DOUBLE_EQ(local.GetFrameTime(), 0.04);

    CLocalTimer copy = local;
    EXPECT_EQ(copy.GetParent(), &parent);

    // A speed change rebases on the current time, so at speed 0 the time stays at 4 while the
    // parent moves.
    local.SetSpeed(0.0f);
    parent.m_Now += 5.0;
    EXPECT_DOUBLE_EQ(local.GetTime(), 4.0);

    // From -1 at speed 1, half a parent second reaches -0.5.
    local.SetTime(-1.0f);
    local.SetSpeed(1.0f);
    parent.m_Now += 0.5;
    EXPECT_DOUBLE_EQ(local.GetTime(), -0.5);
}

TEST_F(TimerTest, SpeedChangeCountsPastSpanOnlyForAdjustableTimer)
{
    CManualTimer parent;
    CLocalTimer local(1.0f, 0.0, &parent);
    CAdjustableLocalTimer adjustable(&parent);
    parent.m_Now = 1.0;
    // The plain local timer keeps the 1 s already passed at speed 1. The adjustable timer applies
    // speed 3 to the whole span since it started, giving 3.
    local.SetSpeed(3.0f);
    adjustable.SetSpeed(3.0f);
    EXPECT_DOUBLE_EQ(local.GetTime(), 1.0);
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 3.0);

    // AdjustTime shifts the current time by the amount, 3 − 0.5 = 2.5. The frame is scaled by
    // speed, 0.02 × 3, while the average stays 0 though the parent reports 0.02.
    adjustable.AdjustTime(-0.5f);
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 2.5);
    parent.m_Frame = 0.02;
    EXPECT_DOUBLE_EQ(adjustable.GetFrameTime(), 0.06);
    EXPECT_EQ(adjustable.GetAverageFrameTime(), 0.0);
}

TEST_F(TimerTest, DebugModeHasItsOwnFixedStepGlobalTimer)
{
    CTimer* real = GetGlobalTimer();
    DebugTimeScope debug(0.0f);
    CTimer* timer = GetGlobalTimer();
    EXPECT_NE(timer, real);
    EXPECT_EQ(GetGlobalTimer(), timer);
    // The debug timer adds its speed, 0.01, on each Update. Pause does not stop it, so after the
    // step is set to 0.04 the time is 0.01 + 0.04 = 0.05.
    timer->Update();
    EXPECT_EQ(timer->GetTime(), static_cast<double>(0.01f));
    EXPECT_EQ(timer->GetFrameTime(), static_cast<double>(0.01f));
    timer->Pause();
    timer->SetSpeed(0.04f);
    timer->Update();
    EXPECT_NEAR(timer->GetTime(), 0.05, 1e-7);
}

TEST_F(TimerTest, DebugTimeClocksFollowGlobalTime)
{
    {
        // One day of debug global time lands on fixed calendar fields, and system time and file
        // time agree with the local result.
        DebugTimeScope debug(86400.0f);
        Platform::LocalTime t;
        GetLocalTimeEx(&t);
        EXPECT_EQ(t.year, 2022);
        EXPECT_EQ(t.month, 8);
        EXPECT_EQ(t.day, 2);
        EXPECT_EQ(t.dayOfWeek, 2);
        EXPECT_EQ(t.hour, 1);
        EXPECT_EQ(t.minute, 35);
        EXPECT_EQ(t.second, 25);
        EXPECT_EQ(t.milliseconds, 0);

        Platform::LocalTime system;
        GetSystemTimeEx(&system);
        EXPECT_EQ(system.day, 2);
        std::uint64_t fileTime = 0;
        GetSystemTimeAsFileTimeEx(&fileTime);
        Platform::LocalTime back;
        ASSERT_TRUE(FileTimeToCalendar(fileTime, &back));
        EXPECT_EQ(back.day, 2);
        EXPECT_EQ(back.second, 25);
    }
    {
        DebugTimeScope debug(0.0f);
        std::int64_t start = TimeEx();
        GetGlobalTimer()->SetTime(1.5f);
        std::int64_t counter = 0, frequency = 0;
        // In debug mode the counter counts milliseconds of global time at a frequency of 1000, so
        // 1.5 s reads 1500. TimeEx moves by 1 as global time goes from 0 to 1.5.
        EXPECT_EQ(QueryPerformanceCounterEx(&counter), 1);
        EXPECT_EQ(QueryPerformanceFrequencyEx(&frequency), 1);
        EXPECT_EQ(counter, 1500);
        EXPECT_EQ(frequency, 1000);
        EXPECT_EQ(TimeGetTimeEx(), 1500u);
        EXPECT_EQ(TimeEx() - start, 1);

        // A high-resolution clock built in debug-time mode counts global time.
        CQueryPerformanceTimer clock;
        // The clock was built when global time was 1.5, so it reads the 0.5 s since then.
        GetGlobalTimer()->SetTime(2.0f);
        EXPECT_NEAR(clock.GetTime(), 0.5, 1e-9);
    }
}

TEST_F(TimerTest, DebugDateOutsideCalendarFallsBackToStartDate)
{
    // A global time this far below zero cannot be placed on the calendar, so the local time falls
    // back to day 1 and a "TIMER: debug time" message is logged.
    DebugTimeScope debug(-1e20f);
    Platform::LocalTime t;
    GetLocalTimeEx(&t);
    EXPECT_EQ(t.year, 2022);
    EXPECT_EQ(t.day, 1);
    EXPECT_NE(g_Log.GetText().find("TIMER: debug time"), std::string::npos);
}

TEST_F(TimerTest, NormalModeCountersReadRawClock)
{
    std::int64_t counter = 0, frequency = 0;
    QueryPerformanceCounterEx(&counter);
    QueryPerformanceFrequencyEx(&frequency);
    // In normal mode the counter is the raw microsecond count at a frequency of 1e6, and
    // TimeGetTimeEx gives milliseconds.
    EXPECT_EQ(counter, 5000000);
    EXPECT_EQ(frequency, 1000000);
    EXPECT_EQ(TimeGetTimeEx(), 5000u);
}

TEST(CalendarConversion, KnownFileTimes)
{
    struct Case
    {
        Platform::LocalTime time;
        std::uint64_t fileTime;
    };
    // File times count 100 ns ticks; the first case is the zero point of that scale. The last case
    // checks the final millisecond of a leap day.
    const Case cases[] = {
        {{.year = 1601, .month = 1, .dayOfWeek = 1, .day = 1}, 0},
        {{.year = 1970, .month = 1, .dayOfWeek = 4, .day = 1}, 116444736000000000ull},
        {{.year = 2000, .month = 2, .dayOfWeek = 2, .day = 29, .hour = 23, .minute = 59, .second = 59, .milliseconds = 999},
         125963423999990000ull},
    };
    for (const Case& c : cases) {
        // fileTime starts at 1, so the zero expected for the first case proves that the output was
        // written.
        std::uint64_t fileTime = 1;
        ASSERT_TRUE(CalendarToFileTime(c.time, &fileTime));
        EXPECT_EQ(fileTime, c.fileTime);
        Platform::LocalTime back;
        ASSERT_TRUE(FileTimeToCalendar(c.fileTime, &back));
        EXPECT_EQ(back.year, c.time.year);
        EXPECT_EQ(back.month, c.time.month);
        EXPECT_EQ(back.day, c.time.day);
        EXPECT_EQ(back.dayOfWeek, c.time.dayOfWeek);
        EXPECT_EQ(back.hour, c.time.hour);
        EXPECT_EQ(back.milliseconds, c.time.milliseconds);
    }

    std::uint64_t untouched = 7;
    // A leap day in a non-leap year and a year before the scale starts are rejected, and the
    // output is left untouched.
    EXPECT_FALSE(CalendarToFileTime({.year = 2001, .month = 2, .day = 29}, &untouched));
    EXPECT_FALSE(CalendarToFileTime({.year = 1600, .month = 12, .day = 31}, &untouched));
    EXPECT_EQ(untouched, 7u);
    Platform::LocalTime t;
    // A value with the top bit set is out of range for conversion.
    EXPECT_FALSE(FileTimeToCalendar(0x8000000000000000ull, &t));
}

} // namespace timer_test
