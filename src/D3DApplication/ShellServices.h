// Services of the screensaver shell that live outside this folder: the
// sound layer, wallpaper mode with its tray icon and presenters, crash
// handling and analytics. The shell reaches each through one small
// interface installed at start-up (ShellPlatformServices.h installs the
// program's own); until one is installed the shell runs without it (no
// sound, no tray, no crash report), which is also what the unit tests rely
// on. Analytics without an installed factory uses the program's own client.
//
// Main thread, except where an operation says otherwise.
#pragma once

#include "D3DApplication/AnalyticsClient.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"

#include <functional>
#include <memory>
#include <string>

class CScreensaverApp;
class CMusicPlayer;
class SoundObject;

// Told by the sound loader after each piece of sound data it read, so the
// loading screen keeps moving while long sounds load. Both arguments are 0.
class CSoundLoadingProgressHandler
{
public:
    virtual void OnProgress(int index, int total) = 0;

protected:
    ~CSoundLoadingProgressHandler() = default;
};

// The audio services the shell's sound operations use. Every operation
// tolerates null objects; a backend that cannot play answers false and the
// shell then runs silent.
class IShellSound
{
public:
    virtual ~IShellSound() = default;

    // Starts the sound device for the window; true when it runs (a second
    // call while it runs answers true again).
    virtual bool InitDevice(HWND window) = 0;
    // Scales the listener's distances (1 / scene units per metre).
    virtual bool SetDistanceFactor(float factor) = 0;
    // The loader's progress handler (null: none).
    virtual void SetLoadingProgressHandler(CSoundLoadingProgressHandler* handler) = 0;

    // A new, empty sound object that joins the process-wide sound list.
    virtual SoundObject* NewSoundObject() = 0;
    // Loads resource `id` (or `name`) into the object's buffer: WAV when
    // `wav`, else Ogg Vorbis. False when the data or the buffer failed.
    virtual bool CreateSound(SoundObject* sound, int id, const char* name, bool wav, bool positional,
                             bool frequencyControl) = 0;
    virtual bool HasBuffer(SoundObject* sound) = 0;
    virtual bool IsPositional(SoundObject* sound) = 0;
    virtual bool SetVolume(SoundObject* sound, int percent) = 0;
    // The buffer's volume in percent; false (with `error` named) when unreadable.
    virtual bool GetVolume(SoundObject* sound, int& percent, std::string& error) = 0;
    virtual bool Play(SoundObject* sound, bool loop) = 0;
    // Stops the buffer (unless paused by distance) and rewinds it to 0.
    virtual void StopAndRewind(SoundObject* sound) = 0;
    // Destroys the object and takes it off the process-wide list.
    virtual void DeleteSoundObject(SoundObject* sound) = 0;
    // Per-frame update of every object of the process-wide list.
    virtual void UpdateAll() = 0;
    // Moves the listener (scene frame, Z up) and commits.
    virtual void UpdateListener(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity, const D3DXVECTOR3& front,
                                const D3DXVECTOR3& top, float doppler) = 0;
    virtual void ToggleMuteAllSounds() = 0;

    // The music player; owned by the shell from NewMusicPlayer to DeleteMusicPlayer.
    virtual CMusicPlayer* NewMusicPlayer() = 0;
    virtual void StopMusic(CMusicPlayer* player) = 0;  // without fade
    virtual void SetMusicVolume(CMusicPlayer* player, int percent) = 0;  // player and current track
    virtual void ToggleMuteMusic(CMusicPlayer* player) = 0;
    // Releases every track, the optional decoder library and the player.
    virtual void DeleteMusicPlayer(CMusicPlayer* player) = 0;

    // Restores a muted master volume, then releases listener and device.
    virtual void ReleaseDevice() = 0;
};

// Wallpaper mode's tray icon, desktop watch and presenters.
class IShellWallpaper
{
public:
    virtual ~IShellWallpaper() = default;

    // Device objects exist and the wallpaper output is ready: apply the
    // desktop settings, add the tray icon, arm the desktop watch.
    virtual void OnDeviceObjectsCreated(CScreensaverApp& app) = 0;
    // The sounds and the music player exist: silence what the settings
    // leave out of the wallpaper, as the tray's switches' starting point.
    virtual void OnSoundsReady(CScreensaverApp& app) = 0;
    // Messages of the main window in wallpaper mode that are not menu
    // commands; true when handled (result then answers the message).
    virtual bool OnMessage(CScreensaverApp& app, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Tray menu commands (WM_COMMAND ids 1001-1009, the sound, music and
    // autostart items included).
    virtual void OnCommand(CScreensaverApp& app, int command) = 0;
    // Once per idle pass: pause and stop events, screensaver watch.
    virtual void CheckEvents(CScreensaverApp& app) = 0;
    // Per frame: true when the user chose another desktop wallpaper and the
    // shell is to stop the wallpaper (services that stop it themselves
    // answer false).
    virtual bool WallpaperChanged(CScreensaverApp& app) = 0;
    virtual void StopWallpaper(CScreensaverApp& app) = 0;
    // The user's stop or the screensaver's pause holds the wallpaper, apart
    // from the monitors' power.
    virtual bool IsStoppedOrPaused() = 0;
    // text: the English text; the services translate it.
    virtual void ShowBalloon(const std::string& text, float seconds) = 0;
    // After the message loop: remove the tray icon, put the desktop back.
    virtual void OnRunEnded(CScreensaverApp& app) = 0;
};

// Crash handling: installs the handler and offers the report of a crashed
// run ("/SHOWEXCEPTION"). OfferReport ends the process.
struct ShellCrashHooks
{
    std::function<void(const std::string& productKey)> install;
    std::function<void(CScreensaverApp& app)> offerReport;
};

// Installation points, called by the main routine before Create (or by
// tests). A null sound means silence; null wallpaper services mean wallpaper
// mode runs without tray and desktop watch.
void SetShellSound(std::shared_ptr<IShellSound> sound);
IShellSound* GetShellSound();
using ShellWallpaperFactory = std::function<std::unique_ptr<IShellWallpaper>()>;
void SetShellWallpaperFactory(ShellWallpaperFactory factory);
ShellWallpaperFactory GetShellWallpaperFactory();
void SetShellCrashHooks(ShellCrashHooks hooks);
const ShellCrashHooks& GetShellCrashHooks();
using ShellAnalyticsFactory =
    std::function<std::shared_ptr<CAnalyticsClient>(int sessionNumber, bool firstVisit, const std::string& clientId)>;
void SetShellAnalyticsFactory(ShellAnalyticsFactory factory);
ShellAnalyticsFactory GetShellAnalyticsFactory();
