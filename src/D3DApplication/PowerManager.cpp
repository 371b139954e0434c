#include "D3DApplication/PowerManager.h"

#include "Platform/Clock.h"
#include "Platform/Input.h"
#include "Platform/WindowMessages.h"
#include "Utils/Log.h"

#include <utility>

namespace {

void Signal(const std::function<void()>& event)
{
    if (event)
        event();
}

} // namespace

CPowerManager::CPowerManager(IPowerHost& host, Platform::MonitorPowerControl& monitors, CPowerManagerEvents events)
    : m_Host(host), m_Monitors(monitors), m_Events(std::move(events))
{
}

void CPowerManager::Setup(bool wallpaperMode, bool disableMonitorSleep, float idleSeconds)
{
    const Platform::MonitorPowerState state = m_Monitors.Query();
    if (!state.available)
        LogPrintf(&g_Log, "PM: monitor power control off: %s\n", state.reason.c_str());

    if (wallpaperMode) {
        // The countdowns belong to the screensaver; here the program only
        // follows what the display does.
        m_bPollMonitorPower = state.available;
        if (state.available)
            LogPrintf(&g_Log, "PM: following the monitor power state through DPMS\n");
        return;
    }

    if (state.available) {
        m_MonitorPowerOffTimeout = state.enabled ? state.offTimeoutSeconds : 0;
        m_MonitorCountdown = static_cast<float>(m_MonitorPowerOffTimeout);
        if (m_MonitorPowerOffTimeout != 0)
            m_MonitorCountdown -= idleSeconds;
        LogPrintf(&g_Log, "PM: current idle timeout: %f\n", idleSeconds);
        LogPrintf(&g_Log, "PM: MonitorPowerOffTimeOut: %i\n", m_MonitorPowerOffTimeout);
    }

    if (m_Events.signalTimerStop)
        LogPrintf(&g_Log, "PM: Found m_hMonitorPowerTimerStopEvent\n");
    if (m_Events.signalTimerStart)
        LogPrintf(&g_Log, "PM: Found m_hMonitorPowerTimerStartEvent\n");
    if (m_Events.signalTimerRestart)
        LogPrintf(&g_Log, "PM: Found m_hMonitorPowerTimerRestartEvent\n");
    if (m_Events.monitorPowerOffSignalled)
        LogPrintf(&g_Log, "PM: Found m_hMonitorPowerOffEvent\n");

    LogPrintf(&g_Log, "PM: suspend countdown off: system suspend is left to the desktop's power manager\n");

    if (disableMonitorSleep) {
        m_MonitorCountdown = 0.0f;
        m_MonitorPowerOffTimeout = 0;
        LogPrintf(&g_Log, "PM: Disabling monitor sleep mode\n");
    }
}

void CPowerManager::StepMonitorCountdown(float now)
{
    if (m_MonitorPowerOffTimeout == 0)
        return;
    if (!m_bCountdownStarted) {
        m_LastStepTime = now;
        m_bCountdownStarted = true;
    }
    if (m_Events.monitorPowerOffSignalled) {
        // With a manager program running, it decides when the monitors go off.
        if (m_Events.monitorPowerOffSignalled()) {
            LogPrintf(&g_Log, "PM: m_hMonitorPowerOffEvent is signaling\n");
            m_MonitorCountdown = -1.0f;
        } else {
            m_MonitorCountdown = 1.0f;
        }
    } else {
        m_MonitorCountdown -= now - m_LastStepTime;
    }
    m_LastStepTime = now;

    if (!m_bMonitorSwitchedOff && m_MonitorCountdown < 0.0f)
        SwitchMonitorsOff();
}

void CPowerManager::SwitchMonitorsOff()
{
    LogPrintf(&g_Log, "PM: sending SC_MONITORPOWER\n");
    m_bMonitorSwitchedOff = true;
    m_Host.ShowBlackFrame();
    m_Host.SendMonitorPowerNotice(true);
    m_Host.PauseTimers();
    // Should the display refuse, the black frame stays up until input comes.
    if (!m_Monitors.SetMonitorsOn(false))
        LogPrintf(&g_Log, "PM: the display did not switch its monitors off\n");
    m_Host.SetActive(false);
    Signal(m_Events.signalTimerStop);
    m_Host.OnMonitorPower(false);
}

bool CPowerManager::IsUserInput(UINT message, LPARAM lParam)
{
    switch (message) {
    case Platform::WM_KEYDOWN:
    case Platform::WM_LBUTTONDOWN:
    case Platform::WM_RBUTTONDOWN:
    case Platform::WM_MBUTTONDOWN:
        return true;
    case Platform::WM_MOUSEMOVE: {
        // Windows appearing or moving under a still mouse send moves too;
        // only a real change of position counts.
        const int x = Platform::GET_X_LPARAM(lParam);
        const int y = Platform::GET_Y_LPARAM(lParam);
        const bool moved = m_bMouseSeen && (x != m_LastMouseX || y != m_LastMouseY);
        m_bMouseSeen = true;
        m_LastMouseX = x;
        m_LastMouseY = y;
        return moved;
    }
    default:
        return false;
    }
}

void CPowerManager::OnUserInput()
{
    m_MonitorCountdown = static_cast<float>(m_MonitorPowerOffTimeout);
    if (!m_bMonitorSwitchedOff) {
        Signal(m_Events.signalTimerRestart);
        return;
    }
    LogPrintf(&g_Log, "PM: monitor power on\n");
    // The X server wakes its monitors on input by itself; asking as well
    // covers input that reached us some other way.
    m_Monitors.SetMonitorsOn(true);
    m_Host.SetActive(true);
    m_bMonitorSwitchedOff = false;
    m_Host.SendMonitorPowerNotice(false);
    m_Host.ResumeTimers();
    Signal(m_Events.signalTimerStart);
}

void CPowerManager::PollMonitorPower(std::uint64_t nowMs)
{
    if (!m_bPollMonitorPower)
        return;
    if (m_bPolledOnce && nowMs - m_LastPollMs < kPollIntervalMs)
        return;
    m_bPolledOnce = true;
    m_LastPollMs = nowMs;

    const Platform::MonitorPowerState state = m_Monitors.Query();
    if (!state.available)
        return;
    if (!state.monitorOn && m_bMonitorOn) {
        m_bMonitorOn = false;
        m_Host.PauseTimers();
        m_Host.SetActive(false);
        m_Host.OnMonitorPower(false);
        LogPrintf(&g_Log, "GetDevicePowerState: Monitor Off\n");
    } else if (state.monitorOn && !m_bMonitorOn) {
        m_bMonitorOn = true;
        m_Host.ResumeTimers();
        // Only the monitors' sleep is over: a stop or pause of the
        // wallpaper's own ends with its own start.
        const bool kept = m_Host.IsKeptStopped();
        if (!kept)
            m_Host.SetActive(true);
        m_Host.OnMonitorPower(true);
        LogPrintf(&g_Log, "GetDevicePowerState: Monitor On%s\n", kept ? " (the wallpaper stays stopped)" : "");
    }
}

float MeasureIdleSeconds()
{
    const std::uint64_t now = Platform::MonotonicMilliseconds();
    const std::uint64_t last = Platform::GetLastInputTime();
    return now > last ? static_cast<float>(now - last) * 0.001f : 0.0f;
}
