// CScreensaverApp: the application object of the screensaver and animated
// wallpaper. It turns the framework (CD3DApplication) into the program the
// user runs: one instance per mode, the user's settings, the loading screen,
// the frame with its overlays, hotkeys and the rules that close a
// screensaver, the shell's sounds and music. The product scene application
// derives from it and supplies the scene (LoadScene, FrameMove, RenderScene,
// ReleaseSceneResources).
//
// Life of the object (main thread throughout):
//   constructor      "/w" wallpaper mode, "/a" autostart (only with "/w"),
//                    names, screen-sized window, registry flags
//   Create           "/SHOWNORES", "/SHOWEXCEPTION", single instance, events,
//                    title, log, crash handling, tuned values, settings,
//                    then CD3DApplication::Create (window, device,
//                    InitDeviceObjects: hotkeys, loading screen, LoadScene,
//                    sounds)
//   Run              the framework's loop; then wallpaper clean-up and the
//                    settings dialog when the S hotkey asked for it
//   DeleteResources  (framework clean-up) saves hotkey-changed settings,
//                    releases scene, sounds, managers and events
//
// Platform notes: the instance mutex is a lock file and the stop and pause
// events are same-user notices (Platform/InstanceLock.h); the front end's
// settings-reload notice is a same-user event too, turned into the
// registered message on the main thread. Processes are started with an
// argument vector, never through a shell. The settings key is
// "Software\Tessaly\<screensaver name>" in the program's own registry file.
#pragma once

#include "D3DApplication/ShellServices.h"
#include "D3DApplication/StoredSettings.h"
#include "D3DApplication/d3dapp.h"
#include "Graphics/CachedText.h"
#include "Graphics/PackedFont.h"
#include "Scene/Map.h"
#include "Scene/Scene.h"
#include "Utils/Node.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CResourceManager;

namespace Platform {
class InstanceLock;
class NamedEvent;
} // namespace Platform

// The settings front end's notice that the registry changed.
inline constexpr const char* kReloadSettingsMessageName = "TessalyReloadRegInfoMessage";
// The same-user events (Platform::NamedEvent) that carry the notice to the
// running screensaver and wallpaper; the front end opens and sets both.
inline constexpr const char* kReloadSettingsEventScreensaver = "TessalyReloadRegInfoMessage Screensaver";
inline constexpr const char* kReloadSettingsEventWallpaper = "TessalyReloadRegInfoMessage Animated Wallpaper";
// The message number the notice arrives as (the registered-message range).
inline constexpr UINT kReloadSettingsMessage = 0xC1A0;

class CScreensaverApp : public CD3DApplication,
                        public TuningControl::CChangeHandler,
                        public Scene::CLoadingProgressHandler,
                        public CSoundLoadingProgressHandler,
                        public Map::CTextureSizeModifier
{
public:
    // Virtual keys of the shell's hotkeys.
    static constexpr int kKeyHelp = 0x70;        // F1
    static constexpr int kKeyWidescreen = 0x57;  // W
    static constexpr int kKeyShowFPS = 0x46;     // F
    static constexpr int kKeyMute = 0x4D;        // M
    static constexpr int kKeyScreenshot = 0x50;  // P
    static constexpr int kKeySettings = 0x53;    // S
    static constexpr int kKeyVideo = 0x78;       // F9

    // Tray menu commands (posted as WM_COMMAND with high word 0).
    static constexpr int kCmdExit = 1001;
    static constexpr int kCmdStartWallpaper = 1002;
    static constexpr int kCmdStopWallpaper = 1003;
    static constexpr int kCmdOpenSettings = 1004;
    static constexpr int kCmdAutostart = 1006;
    static constexpr int kCmdRestart = 1007;
    static constexpr int kCmdSounds = 1008;
    static constexpr int kCmdMusic = 1009;

    // The steps DrawLoadingScreen is given for the final frame.
    static constexpr unsigned kFinalLoadingSteps = 100000;

    struct HotkeyRecord
    {
        int key = 0;                        // virtual key, compared with wParam
        UINT message = 0;                   // always WM_KEYDOWN
        std::function<bool(int)> callback;  // true: handled
        std::string label;                  // "F1", "W"; empty: not listed in the help
        std::string helpText;               // localised description
        int argument = 0;                   // passed to the callback
    };

    // Reads "/w" and "/a" (case-sensitive, anywhere in the text), the
    // registry flags "EnableShowFPS" and "EnableVSync" and the program's
    // version; never fails. "/a" writes the autostart entry only with "/w".
    explicit CScreensaverApp(const char* commandLine);
    ~CScreensaverApp() override;

    // True when this run would draw where nobody can see it: the screensaver
    // (not capture mode, not the wallpaper, not the "/SHOW..." restarts)
    // without a display named in $DISPLAY.
    bool WouldDrawUnseen() const;

    //--- Framework operations --------------------------------------------------------

    // Rereads the settings, logs the quality, chooses windowed (always in
    // wallpaper mode) and the current monitor's display mode.
    HRESULT SetGraphicsQuality() override;
    // The shell's one-time set-up (see the file comment). Returns S_OK.
    HRESULT InitDeviceObjects() override;
    // Resets the device, resumes the timer, reapplies the filtering. S_OK.
    HRESULT RestoreDeviceObjects() override;
    // The product supplies the scene's step.
    HRESULT FrameMove() override = 0;
    // Clears, draws RenderScene (inside the emulated viewport when the
    // widescreen emulation is on), updates sounds, draws the overlays; arms
    // the input. Returns S_OK, also when the scene could not begin.
    HRESULT Render() override;
    // The shell's clean-up (see the file comment). Returns S_OK.
    HRESULT DeleteResources() override;
    // Stop event (screensaver closes), settings-reload notice, wallpaper
    // services' events.
    void CheckExternalEvents() override;
    // In wallpaper mode the sound output rests while the monitors are off,
    // as it does while the wallpaper is paused, and goes on with them
    // unless the wallpaper is stopped or paused.
    void OnMonitorPower(bool on) override;
    // The wallpaper services hold the wallpaper stopped or paused.
    bool IsKeptStopped() override;
    // Device 0 of the monitor's adapter takes the mode of the settings
    // ("ModeWidth%i" ... falling back to "ModeWidth"...), or the desktop
    // mode with "UseDesktopRes" and in wallpaper mode.
    void SelectDisplayModes(unsigned monitor) override;
    // S_OK; E_FAIL when another instance does not give way; the framework's
    // failure otherwise. "/SHOWNORES" and "/SHOWEXCEPTION" end the process.
    HRESULT Create(HINSTANCE instance) override;
    // The framework's exit code.
    int Run() override;
    // Viewports and the cameras' aspect ratio for the new back-buffer size.
    void OnBackBufferResized() override;
    LRESULT MsgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    // Localised text of the "Screensaver" block; the text itself without one.
    std::string GetText(const std::string& text) override;
    std::string GetProductName() override { return m_strDisplayName; }
    std::string GetSceneName() override { return m_strCodeName; }
    std::string GetVersion() override { return m_strVersion; }
    // "de", "fr" or "ru" from "Language" ("3: de" exactly); else "en".
    std::string GetLanguage() override;
    // The "BUILDHASH" resource up to its first zero byte; empty without it.
    std::string GetBuildHash() override;
    // The analytics client from the installed factory, else the program's
    // own (GoogleAnalytics4.h), which is off until a measurement id is set.
    std::shared_ptr<CAnalyticsClient> CreateAnalyticsClient(int sessionNumber, bool firstVisit,
                                                           const std::string& clientId) override;

    //--- Interfaces of the loaders and the tuned values ---------------------------------

    // Does nothing here; the product follows tuned values.
    void OnTunedValueChanged(const std::string& path, const float& value) override {}
    // Scene and sound loaders: OnLoadingProgress.
    void OnProgress(int index, int total) override { OnLoadingProgress(); }
    // Halves both sizes unless high-quality textures are on.
    void ModifySize(const std::string& textureName, std::uint32_t* width, std::uint32_t* height) override;

    //--- The shell's own virtual operations ----------------------------------------------

    // Per frame from the product's FrameMove; empty here.
    virtual void UpdateAmbientSounds() {}
    // Counts `steps` as done and, at most every 50 ms and only when the whole
    // percentage changed (always for 100 %), draws a loading frame. The 100 %
    // frame goes into the framework's splash target when there is one.
    virtual void DrawLoadingScreen(unsigned steps);
    // Adds the hotkey list (label column, help column) to the overlay text;
    // x, y and lineStep are in a 1024 x 768 space.
    virtual void DrawHotkeyHelp(D3DCOLOR colour, int x, int y, int lineStep);
    // Called by DrawLoadingScreen after the progress line; empty here.
    virtual void DrawLoadingScreenExtra() {}
    // The opacity (0-255) last drawn of the oldest on-screen message; 0: none.
    virtual int GetActiveMessageId();
    // F1: shows the hotkey list as fading messages, or fades a showing list out.
    virtual void DrawLogo();
    // P: saves the front buffer as a picture; a failure is logged. The scene's
    // time stands still around it (the caller pauses the application timer).
    virtual void TakeScreenshot();
    // The first existing candidate path of a file (program folder, "AppPath",
    // data folders, working folder); empty when none exists.
    virtual std::string LocateResources(const std::string& fileName);
    // The folder of the scene package ("<code name>.sss"), with its trailing
    // separator; empty when it is not found (logged).
    virtual std::string OnResourcesMissing();
    // Key presses and mouse buttons: hotkeys, the controlled camera, then
    // the close rule. True when handled.
    virtual bool OnKeyDown(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Mouse movement: closes when "DisableOnMouseActivate" is 0 and the
    // pointer left its first position.
    virtual bool OnMouseActivity(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The power code's WM_USER: wParam != 0 mutes sounds and music, 0 restores.
    virtual bool MuteSound(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Debug camera keys (F1 "Camera01", F2 the controlled camera).
    virtual bool OnDebugKey(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The tuned-value editor's keys while "EnableControl" > 0. The window
    // procedure of the program's own screensaver window gives it every key
    // and mouse message first; what it takes closes nothing.
    virtual bool OnTuningControlKey(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The product loads its scene into m_pMainScene, reporting progress
    // through this object (Scene::CLoadingProgressHandler), and normally
    // calls InitSounds and creates its sounds.
    virtual void LoadScene() = 0;
    // Starts the sound device and the music player by the settings (once).
    // The product's version calls this one first.
    virtual void InitSounds();
    // Defaults, then the registry over them. Returns 0.
    virtual int LoadSettings();
    // The shell's defaults; the product's version calls this one first.
    virtual void SetDefaultSettings();
    // Every listed sound (only positional ones when positionalOnly) to
    // percent x "SoundsVolumePercentage" / 100.
    virtual void SetSoundsVolume(int percent, bool positionalOnly);
    // Stops and destroys every listed sound and the music player.
    virtual void ReleaseSounds();
    // The product releases its scene resources (the shell deletes the scene).
    virtual void ReleaseSceneResources() = 0;
    // Per frame while sounds are on: sound objects and the listener.
    virtual void UpdateSounds();
    // The product draws its scene; Render calls it between clear and overlays.
    virtual void RenderScene() = 0;
    // Sampler filters of samplers 0-7, default render states, mip levels.
    virtual void ApplyTextureFiltering();
    // The action of a shell hotkey; false lets the key go on (and close).
    virtual bool OnHotkey(int key);
    // Appends a hotkey record; the second argument is not used.
    virtual void AddHotkey(int key, int unused, UINT message, const std::string& label, const std::string& helpText,
                           std::function<bool(int)> callback, int argument);

    //--- Operations -----------------------------------------------------------------------

    // One loading step: draws the loading screen and pumps the window
    // messages. A close request (WM_CLOSE) ends the process at once with
    // exit code 0, after the wallpaper services put the desktop back; one
    // that comes from the host's window going away instead lets the load
    // finish undrawn, and the close follows it the ordinary way.
    void OnLoadingProgress();

    // A new sound object kept in the shell's list (the list owns it); never
    // null. Without a sound layer, or when the sound device is off, the
    // object has no buffer and stays silent.
    SoundObject* CreateSoundObject(int resourceId, const char* name, bool positional, bool frequencyControl);
    SoundObject* CreateSoundObject(const std::string& name, bool positional, bool frequencyControl);
    // Whether sounds / music play while the program is the wallpaper.
    bool IsSoundsInWallpaper();
    bool IsMusicInWallpaper();
    // Tray commands: toggle and store "SoundsInWallpaper" / "MusicInWallpaper".
    void ToggleSoundsInWallpaper();
    void ToggleMusicInWallpaper();

    // "\"<executable path>\" /w".
    std::string GetAutostartCommand();
    // The autostart flag from the autostart entry (case-insensitive compare).
    void IsAutostartEnabled();
    // Writes the autostart entry (the command, or empty to switch it off)
    // when a write was requested. The desktop lists the entry under the
    // wallpaper name.
    void WriteAutostart();
    // "/w /a": writes the autostart entry once. Create calls it, when the
    // product's application class has set its names.
    void ApplyCommandLineAutostart();

    // The monitor's aspect ratio by "MonitorAspectRatio" (4: measured).
    float GetMonitorAspectRatio();
    // The overlay font ("rusfont.fnt" for Russian), text scale and colour.
    void ChooseFont();
    // 1.5, 1.35, 1.2, 1.1 for back-buffer widths up to 640, 800, 1024, 1280; else 1.
    float GetWidthClassFactor(unsigned backBufferWidth) const;
    // The part of the full viewport that shows the emulated aspect ratio on
    // a monitor of the given aspect ratio: bars above and below when the
    // emulated ratio is wider than the viewport, else left and right.
    static D3DVIEWPORT9 EmulatedViewport(const D3DVIEWPORT9& full, float monitorAspect, float emulatedAspect);
    // A setting as an integer: 0 when missing or of another type.
    int GetSettingInt(const std::string& name);
    // "Software\Tessaly\<screensaver name>".
    std::string GetSettingsKey() const;

    //--- State for the product, the wallpaper services and tests ----------------------------

    bool IsWallpaperMode() const { return m_bWallpaperMode; }
    bool IsWallpaperOutputActive() const { return m_bWallpaperOutputActive; }
    Scene* GetMainScene() const { return m_pMainScene; }
    Node& GetSettings() { return m_Settings; }
    TuningControl& GetTuningControl() { return m_TuningControl; }
    CLocalTimer& GetRunTimer() { return m_RunTimer; }
    CMusicPlayer* GetMusicPlayer() const { return m_pMusicPlayer; }
    const std::vector<SoundObject*>& GetSoundObjects() const { return m_SoundObjects; }
    const std::vector<HotkeyRecord>& GetHotkeys() const { return m_Hotkeys; }
    bool IsInputArmed() const { return m_bInputArmed; }
    float GetAspectRatio() const { return m_fAspectRatio; }
    float GetGamma() const { return m_fGamma; }
    bool IsAutostart() const { return m_bAutostart; }
    bool AreSoundsOn() const { return m_bSoundsOn; }
    bool IsMusicOn() const { return m_bMusicOn; }
    void SetActive(bool active) { m_bActive = active ? TRUE : FALSE; }
    // The loading screen's clock in seconds (monotonic by default); tests
    // set their own so the 50 ms throttle is exact.
    void SetLoadingClock(std::function<double()> clock) { m_LoadingClock = std::move(clock); }
    // The timer DrawLogo measures its list with (the global timer by default).
    void SetLogoClock(CTimer* parent) { m_LogoTimer = CLocalTimer(1.0f, 0.0, parent); }
    const RECT& GetLogoRect() const { return m_LogoRect; }
    // How long a new instance waits for a running one to give way: the wait
    // after the stop request, then a number of retries and their spacing
    // (1000 ms, 10 x 500 ms by default; tests shorten them).
    void SetInstanceWait(unsigned firstWaitMs, unsigned retries, unsigned retryMs)
    {
        m_uFirstInstanceWaitMs = firstWaitMs;
        m_uInstanceRetries = retries;
        m_uInstanceRetryMs = retryMs;
    }
    unsigned GetLoadingStepsDone() const { return m_dwLoadingStepsDone; }
    void SetLoadingStepsTotal(unsigned total) { m_dwLoadingStepsTotal = total; }
    IShellWallpaper* GetWallpaperServices() const { return m_pWallpaper.get(); }
    const std::string& GetWallpaperName() const { return m_strWallpaperName; }
    const std::string& GetScreensaverName() const { return m_strScreensaverName; }
    bool IsEmbeddedMode() const { return m_bEmbeddedMode; }
    // True once per signal of this instance's stop / pause event (auto-reset);
    // the wallpaper services poll them, the shell itself only without them.
    bool TakeStopEvent();
    bool TakePauseEvent();
    // Sets or clears the flag the tray's autostart item inverts.
    // The product's screensaver shows: its own instance or a host's running
    // one (not a preview). Any process of this user may ask.
    static bool IsProductScreensaverShowing();

    void RequestAutostart(bool enabled)
    {
        m_bAutostart = enabled;
        m_bAutostartWriteRequested = true;
    }

protected:
    //--- Product identity (the product's constructor sets them) ------------------------------
    std::string m_strDisplayName = "Simple";
    std::string m_strScreensaverName = "Simple 3D Screensaver";
    std::string m_strWallpaperName;
    std::string m_strCodeName = "simple";
    std::string m_strVersion;
    std::string m_strProductNumber;
    std::string m_strBuildHash;

    //--- Single instance -------------------------------------------------------------------
    std::unique_ptr<Platform::InstanceLock> m_pInstanceLock;  // held until the process ends
    std::unique_ptr<Platform::InstanceLock> m_pHostedLock;    // a host's running screensaver: shared
    std::unique_ptr<Platform::InstanceLock> m_pHostSoundLock;  // hosted mode: this instance plays sound
    int m_iPausedByScreensaver = 0;
    std::unique_ptr<Platform::NamedEvent> m_pStopEvent;
    std::unique_ptr<Platform::NamedEvent> m_pPauseEvent;   // wallpaper mode only
    std::unique_ptr<Platform::NamedEvent> m_pReloadEvent;  // the front end's reload notice

    //--- Overlays ------------------------------------------------------------------------------
    PackedFont m_Font;
    CachedText m_OverlayText;
    float m_TextColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_fTextScale = 1.0f;

    Scene* m_pMainScene = nullptr;  // owned; created by the product's LoadScene
    bool m_bLoadingTargetWanted = true;

    //--- Sounds --------------------------------------------------------------------------------
    CMusicPlayer* m_pMusicPlayer = nullptr;
    std::vector<SoundObject*> m_SoundObjects;  // owned; entries become null once released
    bool m_bMusicSetupPending = true;
    bool m_bMusicOn = false;
    bool m_bSoundSetupPending = true;
    bool m_bHostGoneWhileLoading = false;
    bool m_bSoundsOn = false;
    bool m_bSoundsMutedByWallpaper = false;
    bool m_bMusicMutedByWallpaper = false;
    bool m_bSoundsInWallpaper = true;
    bool m_bMusicInWallpaper = true;

    //--- Settings and looks ------------------------------------------------------------------------
    Node m_Settings;
    // The corrections of stored values already logged since the start.
    StoredSettings::CCorrectionLog m_SettingCorrections;
    float m_fGamma = 1.0f;
    int m_iShowFPS = 0;
    bool m_bFPSSettingChanged = false;
    bool m_bWidescreenSettingChanged = false;
    CResourceManager* m_pResourceManager = nullptr;
    CLocalTimer m_RunTimer;
    bool m_bNoWidescreenHotkey = false;
    bool m_bNoFPSHotkey = false;
    bool m_bNoMuteHotkey = false;
    unsigned m_dwLoadingStepsDone = 0;
    unsigned m_dwLoadingStepsTotal = 0;  // set by the product's scene load
    float m_fAspectRatio = 4.0f / 3.0f;   // given to the scene's cameras
    bool m_bWidescreenEmulation = false;
    // The ratio the widescreen emulation shows, and the one a back buffer
    // wider than the widest ratio is narrowed to.
    static constexpr float kEmulatedAspectRatio = 1.6f;
    static constexpr float kWidestAspectRatio = 32.0f / 9.0f;
    float m_fEmulatedAspectRatio = kEmulatedAspectRatio;
    bool m_bWideBackBuffer = false;
    D3DVIEWPORT9 m_FullViewport{};
    D3DVIEWPORT9 m_EmulatedViewport{};
    float m_WidthClassFactors[4] = {1.5f, 1.35f, 1.2f, 1.1f};
    D3DCOLOR m_ClearColor = 0xFF000000u;
    bool m_bInputArmed = false;  // set by Render once a scene frame was drawn
    int m_iHighQualityTextures = 1;
    bool m_bOpenSettingsAfterExit = false;
    UINT m_uReloadMessage = 0;
    TuningControl m_TuningControl;
    int m_iFirstMouseX = -1;
    int m_iFirstMouseY = -1;
    std::vector<HotkeyRecord> m_Hotkeys;

    //--- Frame-rate statistics ------------------------------------------------------------------------
    int m_iFramesDrawn = 0;
    float m_fLowestFPS = 0.0f;
    float m_fHighestFPS = 0.0f;
    float m_fFirstFrameTime = 0.0f;  // run-timer seconds

    //--- Wallpaper mode -----------------------------------------------------------------------------
    std::unique_ptr<IShellWallpaper> m_pWallpaper;  // null until the services are installed
    bool m_bAutostart = false;
    bool m_bAutostartWriteRequested = false;

private:
    bool AcquireSingleInstance();
    // Inside a host's window: whether this instance plays sound and music.
    // The host runs one instance per monitor, and its preview beside them:
    // the preview is silent, and of the others only the one that holds the
    // sound lock plays (logged when not).
    bool ClaimHostedSound();
    void OpenLogFile();
    // A start-up failure before the log file opens: said on stderr, in the
    // in-memory log and, when there is a display, in a box; the box's text is
    // translated when the text is a key of the program's texts.
    void ReportEarlyFailure(const std::string& text, bool translated);
    void StartSettingsProgram();
    void ProcessReloadNotice();
    void SetupViewports();
    void RegisterShellHotkeys();
    void ApplyCustomFrameLimit();
    void ReleaseManagers();
    void DrawProgressLine(float scaleX, float scaleY, unsigned percent, D3DCOLOR background, D3DCOLOR foreground);
    void DrawTuningEditor();

    bool IsStartedAtLogOn();
    // True (logged) when it stopped the lock's holder.
    bool TerminateOtherInstances(const std::string& lockName);

    void PlaceLogo(UINT imageWidth, UINT imageHeight, float bottomLimit);

    std::string m_strCommandLine;
    unsigned m_uFirstInstanceWaitMs = 1000;
    unsigned m_uInstanceRetries = 10;
    unsigned m_uInstanceRetryMs = 500;

    // Loading screen.
    std::function<double()> m_LoadingClock;
    bool m_bLoadingColorsRead = false;
    D3DCOLOR m_HelpColor = 0;
    D3DXCOLOR m_ProgressTextColor;
    D3DCOLOR m_LineBackgroundColor = 0;
    D3DCOLOR m_LineForegroundColor = 0;
    unsigned m_uLastPercent = 255;
    double m_fLastLoadingDraw = -1.0e9;  // seconds of the loading clock; long ago
    bool m_bLastDrawTimeSet = false;
    IDirect3DTexture9* m_pLogoTexture = nullptr;
    bool m_bLogoTried = false;
    RECT m_LogoRect{};

    // The hotkey list of F1.
    CLocalTimer m_LogoTimer;
    bool m_bLogoFirstCall = true;
    float m_fLogoShowTime = 7.0f;
    float m_fLogoStagger = 0.0f;

    // Values Render reads from the tuned values on its first frame.
    bool m_bRenderValuesRead = false;
    bool m_bTuningDraw = false;
    bool m_bTuningControl = false;
    float m_fShadowShiftX = 0.0f;
    float m_fShadowShiftY = 0.0f;
    bool m_bFpsColorRead = false;
    D3DXCOLOR m_FpsColor;
    bool m_bCommandLineAutostart = false;  // "/a" was given
    bool m_bFirstFrameDone = false;
    bool m_bFirstRateSample = true;
};
