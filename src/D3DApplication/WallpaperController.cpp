#include "D3DApplication/WallpaperController.h"

#include "D3DApplication/RenderToDesktop.h"
#include "Platform/Clock.h"
#include "Platform/DesktopBackground.h"
#include "Platform/Process.h"
#include "Platform/Resources.h"
#include "Utils/Log.h"

#include <filesystem>

namespace {

constexpr const char* kSoundsSetting = "SoundsInWallpaper";
constexpr const char* kMusicSetting = "MusicInWallpaper";
constexpr const char* kStoppedMessage = "Wallpaper has been stopped.";
constexpr std::uint64_t kCheckIntervalMs = 1000;
constexpr std::size_t kMaxTipLength = 127;
constexpr std::size_t kMaxBalloonTitleLength = 63;
constexpr std::size_t kMaxBalloonTextLength = 255;

// The log's name for a tray command, in the program's own words (the menu's
// texts are translated); null for ids that are not tray commands.
const char* TrayCommandLogName(int id)
{
    switch (id) {
    case kTrayCommandExit: return "Exit";
    case kTrayCommandStart: return "Start";
    case kTrayCommandStop: return "Stop";
    case kTrayCommandSettings: return "Settings";
    case kTrayCommandAutostart: return "Start at log-in";
    case kTrayCommandRestart: return "Restart";
    case kTrayCommandSounds: return "Enable sounds";
    case kTrayCommandMusic: return "Enable music";
    default: return nullptr;
    }
}

} // namespace

bool CPlatformWallpaperHost::IsCompositionEnabled()
{
    return Platform::IsDesktopCompositionEnabled();
}

bool CPlatformWallpaperHost::StartProgram(const std::vector<std::string>& argv)
{
    return Platform::StartProcess(argv);
}

std::string CPlatformWallpaperHost::GetExecutablePath()
{
    return Platform::GetExecutablePath();
}

void CPlatformWallpaperHost::CloseLog()
{
    g_Log.Close();
}

std::uint64_t CPlatformWallpaperHost::NowMilliseconds()
{
    return Platform::MonotonicMilliseconds();
}

std::unique_ptr<Platform::TrayIcon> CreateWallpaperTrayIcon(IWallpaperHost& host)
{
    // The menu runs on the tray's thread; posting is its only way back.
    return Platform::CreateStatusNotifierIcon([&host](int id) { host.PostCommand(id); });
}

std::string LoadTrayIconPicture()
{
    const Platform::Resource* icon = Platform::FindResource("ICON", 100);
    return icon ? std::string(icon->Text()) : std::string();
}

std::string FindSettingsProgram(const std::string& executablePath)
{
    const std::filesystem::path beside = std::filesystem::path(executablePath).parent_path() / "brindlecourt-settings";
    std::error_code error;
    if (!executablePath.empty() && std::filesystem::is_regular_file(beside, error))
        return beside.string();
    return "brindlecourt-settings";
}

CWallpaperController::CWallpaperController(IWallpaperHost& host, bool wallpaperMode,
                                           std::unique_ptr<Platform::TrayIcon> tray, DesktopSettingsStore* desktop)
    : m_Host(host), m_bWallpaperMode(wallpaperMode), m_pTray(std::move(tray))
{
    if (!desktop) {
        m_pOwnDesktop = std::make_unique<RegistryDesktopSettings>();
        desktop = m_pOwnDesktop.get();
    }
    m_pDesktop = desktop;
    m_BackgroundSource = Platform::GetRootBackgroundPixmap;
}

CWallpaperController::~CWallpaperController()
{
    RemoveTrayIcon();
}

//--- Tray icon ------------------------------------------------------------------------------

bool CWallpaperController::AddTrayIcon(const std::string& iconSvg)
{
    m_SavedWallpaper = m_pDesktop->GetWallpaper();
    m_SavedBackground = m_BackgroundSource ? m_BackgroundSource() : 0;
    m_IconSvg = iconSvg;
    if (!m_pTray)
        return false;
    RefreshTrayMenu();
    return m_pTray->Add(m_Title.substr(0, kMaxTipLength), iconSvg);
}

void CWallpaperController::RemoveTrayIcon()
{
    if (m_pTray)
        m_pTray->Remove();
}

void CWallpaperController::OnTrayHostRestarted()
{
    if (m_pTray && !m_pTray->IsShown()) {
        RefreshTrayMenu();
        m_pTray->Add(m_Title.substr(0, kMaxTipLength), m_IconSvg);
    }
}

std::vector<Platform::TrayMenuEntry> CWallpaperController::BuildTrayMenu()
{
    const bool running = m_Host.IsActive();
    auto item = [this](int id, const char* key, bool enabled = true) {
        Platform::TrayMenuEntry entry;
        entry.id = id;
        entry.text = m_Host.GetText(key);
        entry.enabled = enabled;
        return entry;
    };
    auto check = [&](int id, const char* key, bool checked) {
        Platform::TrayMenuEntry entry = item(id, key);
        entry.checkable = true;
        entry.checked = checked;
        return entry;
    };
    const Platform::TrayMenuEntry separator;
    return {
        item(kTrayCommandStart, "Start", !running),
        item(kTrayCommandStop, "Stop", running),
        separator,
        item(kTrayCommandRestart, "Restart"),
        separator,
        check(kTrayCommandSounds, "Enable sounds", m_Host.GetSetting(kSoundsSetting) > 0),
        check(kTrayCommandMusic, "Enable music", m_Host.GetSetting(kMusicSetting) > 0),
        separator,
        item(kTrayCommandSettings, "Settings..."),
        separator,
        check(kTrayCommandAutostart, "Run at Windows startup", m_Host.GetAutostart()),
        separator,
        item(kTrayCommandExit, "Exit"),
    };
}

void CWallpaperController::RefreshTrayMenu()
{
    if (!m_pTray)
        return;
    m_bMenuShowsRunning = m_Host.IsActive();
    m_pTray->SetMenu(BuildTrayMenu());
}

void CWallpaperController::ShowTrayBalloon(const std::string& textKey, float seconds)
{
    if (!m_pTray)
        return;
    m_pTray->ShowBalloon(m_Title.substr(0, kMaxBalloonTitleLength),
                         m_Host.GetText(textKey).substr(0, kMaxBalloonTextLength), static_cast<int>(seconds * 1000.0f));
}

int CWallpaperController::OnTrayMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (message == kMsgSettingChange && wParam == kSpiSetDeskWallpaper) {
        // Taken while stopped too (the frame's watch does not run then), so
        // a later start does not take the old change for a new one. A
        // wallpaper resting only because the monitors sleep stops as well.
        if (WatchWallpaperChange() && !m_bStoppedOrPaused) {
            StopWallpaper();
            ShowTrayBalloon(kStoppedMessage, 3.0f);
        }
        return 0;
    }
    if (message == kMsgDisplayChange) {
        // The wallpaper's windows were made for the monitors of the start;
        // a new layout needs a new run. A stopped or paused wallpaper
        // restarts when it starts again.
        if (m_bWallpaperMode && m_Host.IsActive() && m_Host.DisplayModeChanged()) {
            LogPrintf(&g_Log, "The display changed while the wallpaper runs\n");
            Restart();
        }
        return -1;
    }
    if (message == kTrayCallbackMessage) {
        // The desktop opens the menu itself; make sure it shows the state of now.
        if (static_cast<unsigned>(lParam) == kMsgRightButtonUp)
            RefreshTrayMenu();
        return 0;
    }
    return -1;
}

bool CWallpaperController::HandleCommand(int id)
{
    if (const char* name = TrayCommandLogName(id))
        LogPrintf(&g_Log, "Tray menu: %s\n", name);
    switch (id) {
    case kTrayCommandExit: ExitFromTray(); break;
    case kTrayCommandStart: StartWallpaper(); break;
    case kTrayCommandStop: StopWallpaper(); break;
    case kTrayCommandSettings: OpenSettingsWindow(); break;
    case kTrayCommandAutostart: m_Host.SetAutostart(!m_Host.GetAutostart()); break;
    case kTrayCommandRestart: Restart(); break;
    case kTrayCommandSounds: ToggleSoundsSetting(); break;
    case kTrayCommandMusic: ToggleMusicSetting(); break;
    default: return false;
    }
    RefreshTrayMenu();
    return true;
}

//--- Start, stop, pause ---------------------------------------------------------------------

// Mutes what the settings let the wallpaper play and is not muted yet.
void CWallpaperController::Mute()
{
    if (m_Host.AreSoundsInitialised() && m_Host.GetSetting(kSoundsSetting) > 0 && !m_bSoundsMuted) {
        m_Host.ToggleSoundsMute();
        m_bSoundsMuted = true;
    }
    if (m_Host.HasMusicPlayer() && m_Host.GetSetting(kMusicSetting) > 0 && !m_bMusicMuted) {
        m_Host.ToggleMusicMute();
        m_bMusicMuted = true;
    }
}

// Unmutes exactly what Mute muted.
void CWallpaperController::Unmute()
{
    if (m_Host.AreSoundsInitialised() && m_Host.GetSetting(kSoundsSetting) > 0 && m_bSoundsMuted) {
        m_Host.ToggleSoundsMute();
        m_bSoundsMuted = false;
    }
    if (m_Host.HasMusicPlayer() && m_Host.GetSetting(kMusicSetting) > 0 && m_bMusicMuted) {
        m_Host.ToggleMusicMute();
        m_bMusicMuted = false;
    }
}

void CWallpaperController::ApplySoundSettings()
{
    if (m_Host.AreSoundsInitialised() && m_Host.GetSetting(kSoundsSetting) <= 0 && !m_bSoundsMuted) {
        m_Host.ToggleSoundsMute();
        m_bSoundsMuted = true;
    }
    if (m_Host.HasMusicPlayer() && m_Host.GetSetting(kMusicSetting) <= 0 && !m_bMusicMuted) {
        m_Host.ToggleMusicMute();
        m_bMusicMuted = true;
    }
}

void CWallpaperController::StopWallpaper()
{
    LogPrintf(&g_Log, "Wallpaper stopped\n");
    m_bStoppedOrPaused = true;
    m_Host.SetActive(false);
    RenderToDesktop* desktop = m_Host.GetRenderToDesktop();
    if (desktop && desktop->IsReady()) {
        desktop->RestoreDesktopSettings();
    } else if (m_Host.IsCompositedChild()) {
        m_Host.ShowWallpaperWindows(false);
    }
    Mute();
}

void CWallpaperController::StartWallpaper()
{
    LogPrintf(&g_Log, "Start wallpaper: composition %s\n", m_Host.IsCompositionEnabled() ? "Enabled" : "Disabled");
    if (m_Host.DisplayModeChanged()) {
        Restart();
    } else {
        m_bStoppedOrPaused = false;
        m_Host.RebaseTimer();
        m_Host.SetActive(true);
        RenderToDesktop* desktop = m_Host.GetRenderToDesktop();
        if (desktop && desktop->IsReady()) {
            desktop->SaveDesktopSettings();
            desktop->ApplyDesktopSettings();
            desktop->SetBackgroundColor();
        } else if (m_Host.IsCompositedChild()) {
            m_Host.ShowWallpaperWindows(true);
        }
    }
    Unmute();
}

void CWallpaperController::Restart()
{
    // The change that asks for it reaches every window of the wallpaper.
    if (m_bRestarting)
        return;
    m_bRestarting = true;
    const std::string program = m_Host.GetExecutablePath();
    LogPrintf(&g_Log, "Restarting %s /w ... ", program.c_str());
    LogPrintf(&g_Log, m_Host.StartProgram({program, "/w"}) ? "succeeded\n" : "failed\n");
    m_Host.CloseLog();
    m_Host.SetActive(false);
    m_Host.PostClose();
}

void CWallpaperController::ExitFromTray()
{
    m_Host.SetActive(false);
    m_Host.PostClose();
}

void CWallpaperController::OpenSettingsWindow()
{
    const std::string program = FindSettingsProgram(m_Host.GetExecutablePath());
    LogPrintf(&g_Log, "Starting the settings: %s /c ... ", program.c_str());
    LogPrintf(&g_Log, m_Host.StartProgram({program, "/c"}) ? "succeeded\n" : "failed\n");
}

void CWallpaperController::CheckExternalEvents()
{
    if (m_Host.TakeStopEvent()) {
        LogPrintf(&g_Log, "Stop requested by another instance\n");
        m_Host.SetActive(false);
        m_Host.PostClose();
    }
    if (!m_bWallpaperMode)
        return;
    // The wallpaper starts running after the icon was added (once the scene
    // has loaded), and other paths set or clear the flag too: the menu shows
    // what is true now.
    if (m_pTray && m_Host.IsActive() != m_bMenuShowsRunning)
        RefreshTrayMenu();
    const std::uint64_t now = m_Host.NowMilliseconds();
    if (!m_bCheckTimeTaken) {
        m_bCheckTimeTaken = true;
        m_LastCheckTime = now;
        return;
    }
    if (now - m_LastCheckTime <= kCheckIntervalMs)
        return;
    m_LastCheckTime = now;

    bool changed = false;
    if (m_bPausedByScreensaver && !m_Host.IsActive() && !m_Host.IsScreensaverRunning()) {
        m_bPausedByScreensaver = false;
        if (m_Host.DisplayModeChanged()) {
            // The screensaver may have left the display in another mode.
            Restart();
            return;
        }
        LogPrintf(&g_Log, "Wallpaper resumed: the screensaver has ended\n");
        m_bStoppedOrPaused = false;
        m_Host.RebaseTimer();
        m_Host.SetActive(true);
        Unmute();
        changed = true;
    }
    // Taken every time, so a signal from while the wallpaper was stopped
    // does not pause it later. A wallpaper whose monitors sleep is not
    // active, yet is to pause all the same, or their waking would start it.
    if (m_Host.TakePauseEvent() && !m_bStoppedOrPaused) {
        LogPrintf(&g_Log, "Wallpaper paused while the screensaver runs\n");
        m_Host.SetActive(false);
        Mute();
        m_bPausedByScreensaver = true;
        m_bStoppedOrPaused = true;
        changed = true;
    }
    if (changed)
        RefreshTrayMenu();
}

//--- Desktop wallpaper watch ----------------------------------------------------------------

bool CWallpaperController::WatchWallpaperChange()
{
    const std::string current = m_pDesktop->GetWallpaper();
    const std::uint64_t background = m_BackgroundSource ? m_BackgroundSource() : 0;
    const bool changed = current != m_SavedWallpaper || background != m_SavedBackground;
    m_SavedWallpaper = current;
    m_SavedBackground = background;
    return changed;
}

void CWallpaperController::OnFrame()
{
    if (!m_bWallpaperMode)
        return;
    if (WatchWallpaperChange() && m_Host.IsActive()) {
        StopWallpaper();
        ShowTrayBalloon(kStoppedMessage, 3.0f);
        RefreshTrayMenu();
    }
}

void CWallpaperController::ToggleSoundsSetting()
{
    const bool on = m_Host.GetSetting(kSoundsSetting) <= 0;
    m_Host.SetSetting(kSoundsSetting, on ? 1 : 0);
    if (!m_Host.AreSoundsInitialised())
        return;
    // Off: silent now, and a later start leaves the sounds muted. On: audible
    // again, unless the wallpaper is stopped or paused, whose start unmutes.
    if (!on && !m_bSoundsMuted) {
        m_Host.ToggleSoundsMute();
        m_bSoundsMuted = true;
    } else if (on && m_bSoundsMuted && m_Host.IsActive()) {
        m_Host.ToggleSoundsMute();
        m_bSoundsMuted = false;
    }
}

void CWallpaperController::ToggleMusicSetting()
{
    const bool on = m_Host.GetSetting(kMusicSetting) <= 0;
    m_Host.SetSetting(kMusicSetting, on ? 1 : 0);
    if (!m_Host.HasMusicPlayer())
        return;
    if (!on && !m_bMusicMuted) {
        m_Host.ToggleMusicMute();
        m_bMusicMuted = true;
    } else if (on && m_bMusicMuted && m_Host.IsActive()) {
        m_Host.ToggleMusicMute();
        m_bMusicMuted = false;
    }
}
