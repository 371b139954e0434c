// The wallpaper's life while the program runs: starting and stopping it,
// restarting the program, pausing while the product's screensaver runs,
// stopping when the user picks another desktop wallpaper, the tray icon with
// its menu and balloon, and the launcher of the settings window.
//
// The application object owns one controller and lends it a host
// (IWallpaperHost) for everything that belongs to the application: the active
// flag, the timer, the windows, sounds and music, settings, the events of the
// single-instance protocol and posting messages to the main window. Call
// sites (all on the main thread):
//   - after the device objects exist in wallpaper mode: AddTrayIcon;
//   - once the sounds and the music player exist: ApplySoundSettings;
//   - window procedure: OnTrayMessage for messages it does not handle itself,
//     and HandleCommand for WM_COMMAND ids 1001-1009;
//   - frame renderer, once a frame: OnFrame;
//   - idle loop: CheckExternalEvents;
//   - end of the run: RemoveTrayIcon.
// The tray's menu choice arrives on the tray's thread and is only posted to
// the main window (IWallpaperHost::PostCommand), which hands it back to
// HandleCommand.
//
// States: running (active), stopped (not active, not paused) and paused (not
// active, paused by the screensaver). Sounds and music are muted exactly once
// by a stop or pause and unmuted exactly once by the matching start. The
// monitors' power is a separate matter: while they sleep the application
// clears the active flag itself, and when they wake it asks
// IsStoppedOrPaused whether the wallpaper is to run again.
#pragma once

#include "Platform/TrayIcon.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DesktopSettingsStore;
class RenderToDesktop;

// Tray menu commands (WM_COMMAND ids).
inline constexpr int kTrayCommandExit = 1001;
inline constexpr int kTrayCommandStart = 1002;
inline constexpr int kTrayCommandStop = 1003;
inline constexpr int kTrayCommandSettings = 1004;
inline constexpr int kTrayCommandAutostart = 1006;
inline constexpr int kTrayCommandRestart = 1007;
inline constexpr int kTrayCommandSounds = 1008;
inline constexpr int kTrayCommandMusic = 1009;

// The tray icon's callback message and the window messages OnTrayMessage reads.
inline constexpr unsigned kTrayCallbackMessage = 2024;
inline constexpr unsigned kMsgSettingChange = 0x1A;
inline constexpr unsigned kSpiSetDeskWallpaper = 0x14;
inline constexpr unsigned kMsgDisplayChange = 0x7E;
inline constexpr unsigned kMsgRightButtonUp = 0x205;

class IWallpaperHost
{
public:
    virtual ~IWallpaperHost() = default;

    virtual bool IsActive() = 0;
    virtual void SetActive(bool active) = 0;
    // Reads the application timer and sets it to that value, so the time
    // spent stopped does not jump the scene.
    virtual void RebaseTimer() = 0;
    // The presenter owner, or null when the wallpaper draws into desktop windows.
    virtual RenderToDesktop* GetRenderToDesktop() = 0;
    // The wallpaper draws into desktop windows of its own.
    virtual bool IsCompositedChild() = 0;
    virtual bool IsCompositionEnabled() = 0;
    virtual void ShowWallpaperWindows(bool show) = 0;
    // The monitors' layout (sizes, positions, how many) differs from the one
    // at start-up.
    virtual bool DisplayModeChanged() = 0;

    virtual bool AreSoundsInitialised() = 0;
    virtual void ToggleSoundsMute() = 0;  // every ambient sound object
    virtual bool HasMusicPlayer() = 0;
    virtual void ToggleMusicMute() = 0;   // every track of the player

    // Settings of the settings tree ("SoundsInWallpaper", "MusicInWallpaper").
    virtual int GetSetting(const std::string& name) = 0;
    virtual void SetSetting(const std::string& name, int value) = 0;
    virtual bool GetAutostart() = 0;
    virtual void SetAutostart(bool on) = 0;  // writes or clears the autostart entry
    virtual std::string GetText(const std::string& key) = 0;  // translated, UTF-8

    // Any thread: WM_COMMAND with the id, and WM_CLOSE, to the main window.
    virtual void PostCommand(int id) = 0;
    virtual void PostClose() = 0;
    // Starts a program (argv[0] with arguments); false when it could not start.
    virtual bool StartProgram(const std::vector<std::string>& argv) = 0;
    virtual std::string GetExecutablePath() = 0;
    virtual void CloseLog() = 0;

    // The single-instance protocol: true once per signal (auto-reset).
    virtual bool TakeStopEvent() = 0;
    virtual bool TakePauseEvent() = 0;
    // The product's screensaver holds its mutex.
    virtual bool IsScreensaverRunning() = 0;
    // Milliseconds of a monotonic clock.
    virtual std::uint64_t NowMilliseconds() = 0;
};

// The host operations the platform answers the same way for every
// application: composition from the X desktop, programs started with an
// argument vector, this executable's path, the process log and the monotonic
// clock. The application derives from it and adds the rest.
class CPlatformWallpaperHost : public IWallpaperHost
{
public:
    bool IsCompositionEnabled() override;
    bool StartProgram(const std::vector<std::string>& argv) override;
    std::string GetExecutablePath() override;
    void CloseLog() override;
    std::uint64_t NowMilliseconds() override;
};

class CWallpaperController
{
public:
    // tray: the icon (null: none); desktop: the store the watch reads the
    // desktop wallpaper from (null: the program's registry store).
    CWallpaperController(IWallpaperHost& host, bool wallpaperMode, std::unique_ptr<Platform::TrayIcon> tray,
                         DesktopSettingsStore* desktop = nullptr);
    ~CWallpaperController();
    CWallpaperController(const CWallpaperController&) = delete;
    CWallpaperController& operator=(const CWallpaperController&) = delete;

    // Where the desktop's own background picture is published (an id that
    // changes with the picture, 0 for none); Platform::GetRootBackgroundPixmap
    // unless replaced, null for none.
    void SetBackgroundSource(std::function<std::uint64_t()> source) { m_BackgroundSource = std::move(source); }

    // The product name followed by " 3D Animated Wallpaper".
    void SetWallpaperTitle(const std::string& title) { m_Title = title; }
    const std::string& GetWallpaperTitle() const { return m_Title; }

    // Shows the icon (tip: the title, at most 127 characters) with its menu,
    // and takes the current desktop wallpaper as the watched value.
    bool AddTrayIcon(const std::string& iconSvg);
    void RemoveTrayIcon();
    // The desktop's tray host came back: show the icon again.
    void OnTrayHostRestarted();

    // 0: handled; -1: the window procedure goes on with the message.
    int OnTrayMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    // A tray menu command; false for ids that are not tray commands (and 0).
    bool HandleCommand(int id);

    // The sounds and the music player exist: silences what the settings leave
    // out of the wallpaper, so that the tray's switches know what to unmute.
    void ApplySoundSettings();

    void StartWallpaper();
    void StopWallpaper();
    void Restart();
    void ExitFromTray();
    void OpenSettingsWindow();
    void CheckExternalEvents();
    // Once a frame: stops a running wallpaper when the desktop wallpaper changed.
    void OnFrame();
    // True when the desktop wallpaper setting (or the picture the desktop
    // publishes) differs from the last call's; takes the new one as current.
    bool WatchWallpaperChange();
    void ShowTrayBalloon(const std::string& textKey, float seconds);

    // The menu as it would be shown now.
    std::vector<Platform::TrayMenuEntry> BuildTrayMenu();
    void RefreshTrayMenu();

    bool IsPausedByScreensaver() const { return m_bPausedByScreensaver; }
    // The user stopped the wallpaper (or a new desktop picture did), or the
    // screensaver paused it, and nothing has started it since. The monitors
    // waking up does not start it.
    bool IsStoppedOrPaused() const { return m_bStoppedOrPaused; }
    bool AreSoundsMuted() const { return m_bSoundsMuted; }
    bool IsMusicMuted() const { return m_bMusicMuted; }

private:
    void Mute();
    void Unmute();
    void ToggleSoundsSetting();
    void ToggleMusicSetting();

    IWallpaperHost& m_Host;
    bool m_bWallpaperMode;
    std::unique_ptr<Platform::TrayIcon> m_pTray;
    std::unique_ptr<DesktopSettingsStore> m_pOwnDesktop;
    DesktopSettingsStore* m_pDesktop = nullptr;
    std::string m_Title = "Brindlecourt 3D Animated Wallpaper";
    std::string m_IconSvg;
    std::string m_SavedWallpaper;
    std::function<std::uint64_t()> m_BackgroundSource;
    std::uint64_t m_SavedBackground = 0;
    bool m_bPausedByScreensaver = false;
    bool m_bStoppedOrPaused = false;
    bool m_bSoundsMuted = false;
    bool m_bMusicMuted = false;
    bool m_bRestarting = false;
    bool m_bMenuShowsRunning = false;
    bool m_bCheckTimeTaken = false;
    std::uint64_t m_LastCheckTime = 0;
};

// The program's tray icon: a status-notifier icon whose menu choices are
// posted to the main window through host.PostCommand.
std::unique_ptr<Platform::TrayIcon> CreateWallpaperTrayIcon(IWallpaperHost& host);

// The tray icon's picture: the SVG text of resource ICON 100 (empty when missing).
std::string LoadTrayIconPicture();

// Finds the settings program: "brindlecourt-settings" beside the running
// executable when it is there, else by name through PATH.
std::string FindSettingsProgram(const std::string& executablePath);
