#include "D3DApplication/ShellPlatformServices.h"

#include "D3DApplication/CrashReport.h"
#include "D3DApplication/RenderToDesktop.h"
#include "D3DApplication/ScreensaverApp.h"
#include "D3DApplication/ShellSoundLayer.h"
#include "D3DApplication/WallpaperController.h"
#include "Platform/Clock.h"
#include "Platform/CodePage.h"
#include "Platform/DSound/DSound.h"
#include "Platform/DesktopBackground.h"
#include "Platform/DesktopChanges.h"
#include "Platform/InstanceLock.h"
#include "Platform/MessageQueue.h"
#include "Platform/Process.h"
#include "Platform/Window.h"
#include "Utils/FormatString.h"
#include "Utils/Localizer.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"

namespace {

// The wallpaper controller, lent the application as its host.
class CShellWallpaper final : public IShellWallpaper, public IWallpaperHost
{
public:
    CShellWallpaper()
    {
        // A run that ended without putting the desktop back left its saved state.
        RenderToDesktop::RecoverDesktopSettings();
    }
    ~CShellWallpaper() override
    {
        if (m_pController)
            m_pController->RemoveTrayIcon();
    }

    //--- IShellWallpaper

    void OnDeviceObjectsCreated(CScreensaverApp& app) override
    {
        // The layout the wallpaper's windows were made for; RandR changes and
        // a newly published desktop picture arrive as window messages.
        m_StartLayout = Platform::QueryMonitorLayout();
        Platform::WatchDesktopChanges();
        Bind(app).AddTrayIcon(LoadTrayIconPicture());
    }
    void OnSoundsReady(CScreensaverApp& app) override { Bind(app).ApplySoundSettings(); }
    bool OnMessage(CScreensaverApp& app, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return Bind(app).OnTrayMessage(message, wParam, lParam) == 0;
    }
    void OnCommand(CScreensaverApp& app, int command) override { Bind(app).HandleCommand(command); }
    void CheckEvents(CScreensaverApp& app) override { Bind(app).CheckExternalEvents(); }
    bool WallpaperChanged(CScreensaverApp& app) override
    {
        // The controller stops the wallpaper and tells the user itself.
        Bind(app).OnFrame();
        return false;
    }
    void StopWallpaper(CScreensaverApp& app) override { Bind(app).StopWallpaper(); }
    bool IsStoppedOrPaused() override { return m_pController && m_pController->IsStoppedOrPaused(); }
    void ShowBalloon(const std::string& text, float seconds) override
    {
        if (m_pController)
            m_pController->ShowTrayBalloon(text, seconds);
    }
    void OnRunEnded(CScreensaverApp& app) override { Bind(app).RemoveTrayIcon(); }

private:
    CWallpaperController& Bind(CScreensaverApp& app)
    {
        if (!m_pController) {
            m_pApp = &app;
            auto tray = Platform::CreateStatusNotifierIcon([this](int id) { PostCommand(id); });
            m_pController = std::make_unique<CWallpaperController>(*this, app.IsWallpaperMode(), std::move(tray));
            if (!app.GetWallpaperName().empty())
                m_pController->SetWallpaperTitle(app.GetWallpaperName());
        }
        return *m_pController;
    }

    //--- IWallpaperHost

    bool IsActive() override { return m_pApp->IsActive(); }
    void SetActive(bool active) override
    {
        m_pApp->SetActive(active);
        // A stopped or paused wallpaper costs no processor time: the sound
        // output rests too (its sounds are muted then anyway) and goes on
        // where it was.
        Platform::SuspendSoundOutput(!active);
    }
    void RebaseTimer() override
    {
        // The application timer the scene runs on, so that the pause is not
        // counted as one long frame.
        CTimer* timer = GetGlobalTimer();
        timer->SetTime(static_cast<float>(timer->GetTime()));
    }
    // The X11 wallpaper draws into desktop windows of its own and changes no
    // desktop setting; a presenter that would need them changed does not
    // exist on this platform (no video overlay), so there is nothing to own.
    RenderToDesktop* GetRenderToDesktop() override { return nullptr; }
    bool IsCompositedChild() override { return m_pApp->IsEmbeddedMode(); }
    bool IsCompositionEnabled() override { return Platform::IsDesktopCompositionEnabled(); }
    void ShowWallpaperWindows(bool show) override
    {
        for (const CD3DApplication::MonitorRecord& monitor : m_pApp->GetMonitors())
            if (monitor.window)
                Platform::ShowWindow(monitor.window, show ? Platform::SW_SHOWNA : Platform::SW_HIDE);
        if (HWND main = m_pApp->GetMainWindow())
            Platform::ShowWindow(main, show ? Platform::SW_SHOWNA : Platform::SW_HIDE);
    }
    bool DisplayModeChanged() override
    {
        const std::vector<Platform::MonitorGeometry> now = Platform::QueryMonitorLayout();
        // Unknown now (the connection is gone): nothing to compare.
        return !now.empty() && now != m_StartLayout;
    }

    bool AreSoundsInitialised() override { return m_pApp->AreSoundsOn(); }
    void ToggleSoundsMute() override
    {
        if (IShellSound* sound = GetShellSound())
            sound->ToggleMuteAllSounds();
    }
    bool HasMusicPlayer() override { return m_pApp->GetMusicPlayer() != nullptr; }
    void ToggleMusicMute() override
    {
        if (IShellSound* sound = GetShellSound(); sound && m_pApp->GetMusicPlayer())
            sound->ToggleMuteMusic(m_pApp->GetMusicPlayer());
    }

    int GetSetting(const std::string& name) override { return m_pApp->GetSettingInt(name); }
    void SetSetting(const std::string& name, int value) override
    {
        m_pApp->GetSettings().Get(name) = NodeValue::FromInt(value);
        RegWriteString(HKEY_LOCAL_MACHINE, m_pApp->GetSettingsKey(), name,
                       FormatString("2: %u", static_cast<unsigned>(value)), IsWow64());
    }
    bool GetAutostart() override { return m_pApp->IsAutostart(); }
    void SetAutostart(bool on) override
    {
        m_pApp->RequestAutostart(on);
        m_pApp->WriteAutostart();
    }
    std::string GetText(const std::string& key) override
    {
        // The tray's menu and notifications are GTK and D-Bus texts, UTF-8,
        // while translations come in the language's code page (known once
        // the first text has chosen the language).
        const std::string text = m_pApp->GetText(key);
        return Platform::CodePageToUtf8(text, g_Localizer.GetCodepage());
    }

    void PostCommand(int id) override
    {
        if (m_pApp && m_pApp->GetMainWindow())
            Platform::PostMessage(m_pApp->GetMainWindow(), Platform::WM_COMMAND, static_cast<WPARAM>(id), 0);
    }
    void PostClose() override
    {
        if (m_pApp->GetMainWindow())
            Platform::PostMessage(m_pApp->GetMainWindow(), Platform::WM_CLOSE, 0, 0);
    }
    bool StartProgram(const std::vector<std::string>& argv) override { return Platform::StartProcess(argv); }
    std::string GetExecutablePath() override { return Platform::GetExecutablePath(); }
    void CloseLog() override { g_Log.Close(); }

    bool TakeStopEvent() override { return m_pApp->TakeStopEvent(); }
    bool TakePauseEvent() override { return m_pApp->TakePauseEvent(); }
    bool IsScreensaverRunning() override { return CScreensaverApp::IsProductScreensaverShowing(); }
    std::uint64_t NowMilliseconds() override { return Platform::MonotonicMilliseconds(); }

    CScreensaverApp* m_pApp = nullptr;
    std::unique_ptr<CWallpaperController> m_pController;
    std::vector<Platform::MonitorGeometry> m_StartLayout;
};

} // namespace

ShellWallpaperFactory MakeShellWallpaperFactory()
{
    return [] { return std::make_unique<CShellWallpaper>(); };
}

ShellCrashHooks MakeShellCrashHooks()
{
    ShellCrashHooks hooks;
    hooks.install = [](const std::string& productKey) {
        SetCrashProductKeyName(productKey);
        InstallCrashFilter(g_Log.GetFileName());
        SetFatalErrorHook(OnCrash);
    };
    hooks.offerReport = [](CScreensaverApp& app) {
        SendCrashReport(CrashReportFilesForRestart(), app.GetScreensaverName());
    };
    return hooks;
}

void InstallShellServices()
{
    SetShellSound(CreateShellSoundLayer());
    SetShellWallpaperFactory(MakeShellWallpaperFactory());
    SetShellCrashHooks(MakeShellCrashHooks());
}
