// Monitor power while the program runs.
//
// As a screensaver the program takes over the monitor power-off time-out: it
// counts it down while no input arrives, then shows a black frame, pauses
// its timers and switches the monitors off itself; input wakes everything
// up. As a wallpaper it follows the monitor's power state instead and stops
// rendering while the monitor is off; when the monitor wakes, a wallpaper the
// user stopped or a screensaver paused stays so (IPowerHost::IsKeptStopped).
//
// The time-out is the display's own (DPMS); where the display cannot switch
// its monitors (no X display, no DPMS) the feature reports itself off in one
// log line and nothing counts down. System suspend is not taken over: it
// belongs to the desktop's power manager (and needs rights the program does
// not have), so there is no suspend countdown and no resume notice.
//
// Call flow (the application object owns one CPowerManager):
//   Create, last step       -> Setup(wallpaper, disable sleep, idle seconds)
//   Run, every idle pass    -> PollMonitorPower(now ms)            (wallpaper)
//                              StepMonitorCountdown(timer seconds) (while active and ready)
//   MsgProc, every message  -> if IsUserInput(...) OnUserInput()
//
// Main thread.
#pragma once

#include "Platform/Power.h"
#include "Platform/WinTypes.h"

#include <cstdint>
#include <functional>

// What the power logic asks of the application object.
class IPowerHost
{
public:
    virtual ~IPowerHost() = default;

    // Clears the back buffer to black and presents it (mirrored to the other
    // monitors in multi-head mode), so no picture lingers while panels go dark.
    virtual void ShowBlackFrame() = 0;
    // WM_USER to the main window: wParam 1 when the program switched the
    // monitors off, 0 when they are back on; the shell mutes and restores its
    // sound on it.
    virtual void SendMonitorPowerNotice(bool monitorsOff) = 0;
    // Stops the framework timer and pauses the global timer; and back.
    virtual void PauseTimers() = 0;
    virtual void ResumeTimers() = 0;
    // The application's active flag: frames are rendered while it is set.
    virtual void SetActive(bool active) = 0;
    // The application's OnMonitorPower hook.
    virtual void OnMonitorPower(bool on) = 0;
    // Wallpaper mode: the application keeps itself stopped for a reason of
    // its own (the user stopped the wallpaper, or a screensaver paused it).
    // The monitors waking up then leave the active flag alone.
    virtual bool IsKeptStopped() = 0;
};

// The named events of a separate screensaver manager program. Each function
// is empty when its event does not exist, which is the usual case.
struct CPowerManagerEvents
{
    std::function<bool()> monitorPowerOffSignalled;  // a wait of 0 ms on the power-off event
    std::function<void()> signalTimerStop;
    std::function<void()> signalTimerStart;
    std::function<void()> signalTimerRestart;
};

class CPowerManager
{
public:
    // Both references must outlive the manager.
    CPowerManager(IPowerHost& host, Platform::MonitorPowerControl& monitors, CPowerManagerEvents events = {});

    // The power set-up at the end of Create. idleSeconds: how long the user
    // had been idle when Create started (MeasureIdleSeconds). Outside
    // wallpaper mode the time-out is the display's and the countdown starts
    // at time-out minus idle seconds; disableMonitorSleep sets both to 0. In
    // wallpaper mode the monitor's state is polled instead.
    void Setup(bool wallpaperMode, bool disableMonitorSleep, float idleSeconds);

    // One step of the monitor-off countdown; now is the framework timer's
    // application time in seconds. Does nothing while the time-out is 0.
    // Switches the monitors off when the countdown falls below 0.
    void StepMonitorCountdown(float now);

    // Whether a window message is user input: a key or button press, or a
    // mouse move to another position than the last one seen (the very first
    // move only records the position).
    bool IsUserInput(UINT message, LPARAM lParam);

    // Input arrived: the countdown starts again; monitors switched off by the
    // program come back on and the program becomes active.
    void OnUserInput();

    // The system asked for the monitors to go off: the countdown is over, and
    // the next step switches them off (while a time-out runs at all).
    void RequestMonitorOff() { m_MonitorCountdown = -1.0f; }

    // Wallpaper mode: follows the monitor's power state, asking the display
    // at most every kPollIntervalMs (each question is a server round trip);
    // nowMs is any millisecond clock. Does nothing when polling is off.
    void PollMonitorPower(std::uint64_t nowMs);

    static constexpr std::uint64_t kPollIntervalMs = 250;

    int GetMonitorPowerOffTimeout() const { return m_MonitorPowerOffTimeout; }  // seconds, 0: off
    float GetMonitorCountdown() const { return m_MonitorCountdown; }            // seconds
    bool IsMonitorSwitchedOff() const { return m_bMonitorSwitchedOff; }         // by the program
    bool IsMonitorOn() const { return m_bMonitorOn; }                           // wallpaper mode
    bool IsPollingMonitorPower() const { return m_bPollMonitorPower; }

private:
    void SwitchMonitorsOff();

    IPowerHost& m_Host;
    Platform::MonitorPowerControl& m_Monitors;
    CPowerManagerEvents m_Events;

    int m_MonitorPowerOffTimeout = 0;
    float m_MonitorCountdown = 0.0f;
    bool m_bMonitorSwitchedOff = false;
    bool m_bMonitorOn = true;
    bool m_bPollMonitorPower = false;

    bool m_bCountdownStarted = false;
    float m_LastStepTime = 0.0f;
    bool m_bPolledOnce = false;
    std::uint64_t m_LastPollMs = 0;
    bool m_bMouseSeen = false;
    int m_LastMouseX = 0;
    int m_LastMouseY = 0;
};

// Seconds since the last user input the platform saw (on X11 anywhere on the
// display), for Setup.
float MeasureIdleSeconds();
