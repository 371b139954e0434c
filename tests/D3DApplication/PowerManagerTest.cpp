// The monitor-off countdown with an injected time-out and idle time, waking
// on input, the manager's power-off event, wallpaper polling, and a display
// without monitor power control.
#include "D3DApplication/PowerManager.h"

#include "Platform/WindowMessages.h"
#include "support/FakeMonitorPower.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace power_manager_test {

namespace {

using TestSupport::FakeMonitors;
using TestSupport::LogCapture;

// FakeHost records each host callback as a short string in calls, so the tests can compare the
// exact order in which the manager drives the host; IsKeptStopped is the one query, and it answers
// from keptStopped.
class FakeHost final : public IPowerHost
{
public:
    std::vector<std::string> calls;

    void ShowBlackFrame() override { calls.push_back("black"); }
    void SendMonitorPowerNotice(bool off) override { calls.push_back(off ? "notice off" : "notice on"); }
    void PauseTimers() override { calls.push_back("pause"); }
    void ResumeTimers() override { calls.push_back("resume"); }
    void SetActive(bool active) override { calls.push_back(active ? "active" : "inactive"); }
    void OnMonitorPower(bool on) override { calls.push_back(on ? "hook on" : "hook off"); }
    bool IsKeptStopped() override { return keptStopped; }

    // False by default; the wallpaper test sets it so that waking monitors must resume the timers
    // and the hook without making the host active again.
    bool keptStopped = false;
};

// Setup's third argument is the idle time already spent. With the fake display's 600 s time-out
// and 100 s idle, the countdown starts at 600 - 100 = 500 s.
TEST(PowerManager, CountdownFromDisplayTimeoutLessIdleTime)
{
    FakeHost host;
    FakeMonitors monitors;
    CPowerManager power(host, monitors);
    LogCapture log;
    power.Setup(false, false, 100.0f);
    EXPECT_EQ(power.GetMonitorPowerOffTimeout(), 600);
    EXPECT_FLOAT_EQ(power.GetMonitorCountdown(), 500.0f);
    EXPECT_NE(log.Text().find("PM: current idle timeout: 100.000000\nPM: MonitorPowerOffTimeOut: 600\n"),
              std::string::npos);

    // The application timer starts at 1000 s; 500 s more without input.
    power.StepMonitorCountdown(1000.0f);
    // 1499.5 is 499.5 s after the first step at 1000, still inside the 500 s countdown, so the
    // monitor stays on and the host sees no call at all.
    power.StepMonitorCountdown(1499.5f);
    EXPECT_FALSE(power.IsMonitorSwitchedOff());
    EXPECT_TRUE(host.calls.empty());
    // 1500.5 is 500.5 s after 1000, just past the countdown, so this step switches the monitor
    // off.
    power.StepMonitorCountdown(1500.5f);
    EXPECT_TRUE(power.IsMonitorSwitchedOff());
    // The switch-off must run in this order: a black frame, the power notice, then pausing timers,
    // deactivating, and finally the monitor-power hook.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"black", "notice off", "pause", "inactive", "hook off"}));
    // Each entry in switched is one power request to the monitors; false is a request to turn them
    // off.
    EXPECT_EQ(monitors.switched, std::vector<bool>{false});
    EXPECT_NE(log.Text().find("PM: sending SC_MONITORPOWER\n"), std::string::npos);

    // Further steps (the loop keeps calling while the timer is paused) do not repeat it.
    power.StepMonitorCountdown(1500.5f);
    // Still one request: once the monitor is off, more steps do not ask the monitors again.
    EXPECT_EQ(monitors.switched.size(), 1u);

    // Input wakes everything and restarts the countdown from the full time-out.
    host.calls.clear();
    // Input while off wakes the host in the reverse order: active first, then the power-on notice,
    // then the timers resume.
    power.OnUserInput();
    EXPECT_FALSE(power.IsMonitorSwitchedOff());
    EXPECT_EQ(host.calls, (std::vector<std::string>{"active", "notice on", "resume"}));
    EXPECT_EQ(monitors.switched, (std::vector<bool>{false, true}));
    // The restart uses the full 600 s time-out and not 600 minus an idle time.
    EXPECT_FLOAT_EQ(power.GetMonitorCountdown(), 600.0f);
    EXPECT_NE(log.Text().find("PM: monitor power on\n"), std::string::npos);
}

// Setup with no idle time gives a 600 s countdown. Input at 590 restarts it, so at 1100 (510 s
// later) the monitor is still on, while 1190.5 is 600.5 s after the input. Only input while the
// monitor is on fires signalTimerRestart, hence one restart.
TEST(PowerManager, InputWhileOnRestartsCountdown)
{
    FakeHost host;
    FakeMonitors monitors;
    int restarts = 0;
    CPowerManagerEvents events;
    events.signalTimerRestart = [&restarts] { ++restarts; };
    CPowerManager power(host, monitors, events);
    power.Setup(false, false, 0.0f);
    power.StepMonitorCountdown(0.0f);
    power.StepMonitorCountdown(590.0f);
    power.OnUserInput();
    power.StepMonitorCountdown(1100.0f);
    EXPECT_FALSE(power.IsMonitorSwitchedOff());
    EXPECT_EQ(restarts, 1);
    power.StepMonitorCountdown(1190.5f);
    EXPECT_TRUE(power.IsMonitorSwitchedOff());
}

TEST(PowerManager, WhatCountsAsInput)
{
    FakeHost host;
    FakeMonitors monitors;
    CPowerManager power(host, monitors);
    // x and y go into the message's lParam through MAKELPARAM; input is the answer IsUserInput
    // must give.
    struct Case
    {
        UINT message;
        int x, y;
        bool input;
    };
    const Case cases[] = {
        {Platform::WM_MOUSEMOVE, 10, 20, false},  // the first move only records the position
        {Platform::WM_MOUSEMOVE, 10, 20, false},  // same position
        {Platform::WM_MOUSEMOVE, 11, 20, true},
        {Platform::WM_MOUSEMOVE, 11, -20, true},
        {Platform::WM_KEYDOWN, 0, 0, true},
        {Platform::WM_LBUTTONDOWN, 11, -20, true},
        {Platform::WM_RBUTTONDOWN, 11, -20, true},
        {Platform::WM_MBUTTONDOWN, 11, -20, true},
        {Platform::WM_LBUTTONUP, 11, -20, false},
        {Platform::WM_KEYUP, 0, 0, false},
    };
    // All cases share one manager, so order matters: each mouse move is compared with the position
    // the previous move recorded. Only a change counts, and a negative y (11, -20) still counts as
    // a new position.
    for (const Case& c : cases)
        EXPECT_EQ(power.IsUserInput(c.message, Platform::MAKELPARAM(c.x, c.y)), c.input)
            << c.message << " at " << c.x << "," << c.y;
}

// Either a disabled sleep setting or DPMS off leaves a time-out of 0. With that, steps far into
// the future never switch the monitor off or send a power request.
TEST(PowerManager, SleepDisabledOrDpmsOffMeansNoCountdown)
{
    struct Case
    {
        const char* what;
        bool disableSleep;
        bool dpmsEnabled;
        const char* logged;
    };
    const Case cases[] = {
        {"setting", true, true, "PM: Disabling monitor sleep mode\n"},
        {"dpms disabled", false, false, "PM: MonitorPowerOffTimeOut: 0\n"},
    };
    for (const Case& c : cases) {
        FakeHost host;
        FakeMonitors monitors;
        // Clearing enabled makes the fake monitors report DPMS as off.
        monitors.state.enabled = c.dpmsEnabled;
        CPowerManager power(host, monitors);
        LogCapture log;
        power.Setup(false, c.disableSleep, 50.0f);
        EXPECT_EQ(power.GetMonitorPowerOffTimeout(), 0) << c.what;
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << c.what;
        for (float t : {0.0f, 10000.0f, 100000.0f})
            power.StepMonitorCountdown(t);
        EXPECT_FALSE(power.IsMonitorSwitchedOff()) << c.what;
        EXPECT_TRUE(monitors.switched.empty()) << c.what;
    }
}

// With monitorPowerOffSignalled supplied, the manager waits for that event instead of its own
// countdown alone.
TEST(PowerManager, ManagerEventDecidesWhenPresent)
{
    FakeHost host;
    FakeMonitors monitors;
    bool signalled = false;
    int stops = 0, starts = 0;
    CPowerManagerEvents events;
    events.monitorPowerOffSignalled = [&signalled] { return signalled; };
    events.signalTimerStop = [&stops] { ++stops; };
    events.signalTimerStart = [&starts] { ++starts; };
    CPowerManager power(host, monitors, events);
    LogCapture log;
    power.Setup(false, false, 0.0f);
    EXPECT_NE(log.Text().find("PM: Found m_hMonitorPowerOffEvent\n"), std::string::npos);

    power.StepMonitorCountdown(0.0f);
    power.StepMonitorCountdown(5000.0f);  // far past the time-out: the event keeps it on
    EXPECT_FALSE(power.IsMonitorSwitchedOff());
    // Past the time-out, the countdown holds at 1 s while the event is not signalled.
    EXPECT_FLOAT_EQ(power.GetMonitorCountdown(), 1.0f);

    // Once the event reports true, the next step switches the monitor off and signals the timer
    // stop once. Input later signals the timer start once.
    signalled = true;
    power.StepMonitorCountdown(5000.1f);
    EXPECT_TRUE(power.IsMonitorSwitchedOff());
    EXPECT_EQ(stops, 1);
    power.OnUserInput();
    EXPECT_EQ(starts, 1);
}

// Setup's first argument true selects polling of the monitor state. The countdown is then off and
// the time-out reads 0.
TEST(PowerManager, WallpaperFollowsMonitorState)
{
    FakeHost host;
    FakeMonitors monitors;
    CPowerManager power(host, monitors);
    LogCapture log;
    power.Setup(true, false, 100.0f);
    EXPECT_TRUE(power.IsPollingMonitorPower());
    EXPECT_EQ(power.GetMonitorPowerOffTimeout(), 0);

    monitors.state.monitorOn = false;
    power.PollMonitorPower(1000);
    EXPECT_FALSE(power.IsMonitorOn());
    // When polling finds the monitor off, the host is paused without the black frame or the power
    // notice that the countdown path sends.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"pause", "inactive", "hook off"}));

    // The display is asked at most every kPollIntervalMs.
    monitors.state.monitorOn = true;
    // One millisecond short of kPollIntervalMs since the last poll, the display is not asked, so
    // the state stays off.
    power.PollMonitorPower(1000 + CPowerManager::kPollIntervalMs - 1);
    EXPECT_FALSE(power.IsMonitorOn());
    power.PollMonitorPower(1000 + CPowerManager::kPollIntervalMs);
    EXPECT_TRUE(power.IsMonitorOn());
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"pause", "inactive", "hook off", "resume", "active", "hook on"}));
    EXPECT_NE(log.Text().find("GetDevicePowerState: Monitor Off\nGetDevicePowerState: Monitor On\n"),
              std::string::npos);
}

TEST(PowerManager, AWallpaperKeptStoppedStaysStoppedWhenTheMonitorsWake)
{
    FakeHost host;
    FakeMonitors monitors;
    CPowerManager power(host, monitors);
    power.Setup(true, false, 0.0f);
    host.keptStopped = true;
    LogCapture log;
    monitors.state.monitorOn = false;
    power.PollMonitorPower(1000);
    monitors.state.monitorOn = true;
    power.PollMonitorPower(1000 + CPowerManager::kPollIntervalMs);
    EXPECT_TRUE(power.IsMonitorOn());
    // "active" is missing here: a host that reports itself kept stopped gets its timers and hook
    // back but stays inactive.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"pause", "inactive", "hook off", "resume", "hook on"}));
    EXPECT_NE(log.Text().find("GetDevicePowerState: Monitor On (the wallpaper stays stopped)\n"), std::string::npos);
}

TEST(PowerManager, NoDisplayMeansOffInOneLine)
{
    // Without a started video system there is no X display to ask.
    FakeHost host;
    CPowerManager power(host, Platform::GetDisplayMonitorPower());
    LogCapture log;
    power.Setup(false, false, 100.0f);
    const std::string text = log.Text();
    const std::string line = "PM: monitor power control off: no X display\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // The next "PM:" line after the no-display line is the suspend-countdown line, so no other PM
    // line comes between them.
    EXPECT_EQ(text.find("PM:", text.find(line) + 1), text.find("PM: suspend countdown off")) << text;
    EXPECT_EQ(power.GetMonitorPowerOffTimeout(), 0);
    power.StepMonitorCountdown(0.0f);
    power.StepMonitorCountdown(1e6f);
    EXPECT_FALSE(power.IsMonitorSwitchedOff());
    EXPECT_TRUE(host.calls.empty());

    // In wallpaper mode, a display without monitor power control also turns polling off.
    CPowerManager wallpaper(host, Platform::GetDisplayMonitorPower());
    wallpaper.Setup(true, false, 0.0f);
    EXPECT_FALSE(wallpaper.IsPollingMonitorPower());
}

} // namespace

} // namespace power_manager_test
