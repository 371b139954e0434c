// Internals shared by the files of CD3DApplication. No other folder includes this.
#pragma once

#include "D3DApplication/d3dapp.h"

// What the monitor power logic asks of the application object.
class CD3DApplication::CPowerHost final : public IPowerHost
{
public:
    explicit CPowerHost(CD3DApplication& app) : m_App(app) {}

    void ShowBlackFrame() override;
    void SendMonitorPowerNotice(bool monitorsOff) override;
    void PauseTimers() override;
    void ResumeTimers() override;
    void SetActive(bool active) override { m_App.m_bActive = active ? TRUE : FALSE; }
    void OnMonitorPower(bool on) override { m_App.OnMonitorPower(on); }
    bool IsKeptStopped() override { return m_App.IsKeptStopped(); }

private:
    CD3DApplication& m_App;
};

namespace D3DAppLocal {

// Releases a COM-shaped interface and clears the pointer.
template <class T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Logs "Error in %s, line %u\n" and calls the fatal-error hook when one is set.
void ReportFatalError(const char* file, unsigned line);

} // namespace D3DAppLocal
