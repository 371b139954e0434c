// The wallpaper on the shell with its real services and controller: a
// wallpaper on the recording device, a sound layer that only keeps count of
// its mutes, and monitors whose power the test switches. What the tray's
// sound switches do to a wallpaper started with the default settings, and
// what the monitors waking up do to a stopped or paused wallpaper.
#include "ScreensaverTestApp.h"
#include "TestApplication.h"

#include "D3DApplication/ShellPlatformServices.h"
#include "D3DApplication/WallpaperController.h"
#include "Platform/DSound/DSound.h"
#include "Platform/InstanceLock.h"
#include "support/FakeMonitorPower.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

namespace wallpaper_services_test {

using namespace TestSupport;

namespace {

// Sounds and music as a listener hears them: a mute toggles what is heard.
// Objects are opaque to the shell; every one handed out is the same dummy.
class CountingSound final : public IShellSound
{
public:
    bool soundsHeard = true;
    bool musicHeard = true;

    bool InitDevice(HWND) override { return true; }
    bool SetDistanceFactor(float) override { return true; }
    void SetLoadingProgressHandler(CSoundLoadingProgressHandler*) override {}
    SoundObject* NewSoundObject() override { return reinterpret_cast<SoundObject*>(&m_Dummy); }
    bool CreateSound(SoundObject*, int, const char*, bool, bool, bool) override { return true; }
    bool HasBuffer(SoundObject*) override { return false; }
    bool IsPositional(SoundObject*) override { return false; }
    bool SetVolume(SoundObject*, int) override { return true; }
    bool GetVolume(SoundObject*, int& percent, std::string&) override
    {
        percent = 100;
        return true;
    }
    bool Play(SoundObject*, bool) override { return true; }
    void StopAndRewind(SoundObject*) override {}
    void DeleteSoundObject(SoundObject*) override {}
    void UpdateAll() override {}
    void UpdateListener(const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXVECTOR3&,
                        float) override
    {
    }
    void ToggleMuteAllSounds() override { soundsHeard = !soundsHeard; }
    CMusicPlayer* NewMusicPlayer() override { return reinterpret_cast<CMusicPlayer*>(&m_Dummy); }
    void StopMusic(CMusicPlayer*) override {}
    void SetMusicVolume(CMusicPlayer*, int) override {}
    void ToggleMuteMusic(CMusicPlayer*) override { musicHeard = !musicHeard; }
    void DeleteMusicPlayer(CMusicPlayer*) override {}
    void ReleaseDevice() override {}

private:
    int m_Dummy = 0;
};

// A wallpaper ("/w") started on a private X server with the default settings
// (sounds and music left out of the wallpaper), the shell's own wallpaper
// services, the counting sound layer and the test's monitors. The tray icon
// is left out (its toolkit finds no display of the only kind it is allowed):
// the toolkit's display connection would outlive the private server and end
// the process when a later case or test starts on another.
struct StartedWallpaper
{
    PrivateFolders folders;
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folders.temp.Path() / "no-bus").string()};
    ScopedEnv accessibility{"NO_AT_BRIDGE", "1"};
    ScopedEnv trayToolkit{"GDK_BACKEND", "wayland"};
    ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
    VideoSession video{VideoSession::Want::X11};
    FakeBackend backend;
    FakeMonitors monitors;
    std::shared_ptr<CountingSound> sound = std::make_shared<CountingSound>();
    std::unique_ptr<CTestScreensaver> app;

    StartedWallpaper()
    {
        SetShellSound(sound);
        SetShellWallpaperFactory(MakeShellWallpaperFactory());
    }
    ~StartedWallpaper()
    {
        if (app)
            app->Cleanup3DEnvironment();
        app.reset();
        SetShellWallpaperFactory({});
        SetShellSound(nullptr);
        Platform::SuspendSoundOutput(false);
    }
    bool Start()
    {
        if (!video.Started())
            return false;
        app = std::make_unique<CTestScreensaver>("/w");
        app->m_pMonitorPower = &monitors;
        if (app->Create(nullptr) != S_OK)
            return false;
        CTestScreensaver::TakeClose();
        return true;
    }
    void Tray(int command) { app->MsgProc(app->GetMainWindow(), Platform::WM_COMMAND, command, 0); }
    // The display's answer changes; the power manager sees it at its next poll.
    void Monitors(bool on)
    {
        monitors.state.monitorOn = on;
        m_PollMs += CPowerManager::kPollIntervalMs;
        app->m_pPowerManager->PollMonitorPower(m_PollMs);
    }

private:
    std::uint64_t m_PollMs = 1000;
};

} // namespace

TEST(WallpaperServices, TheTraysSoundSwitchesUnmuteAWallpaperStartedWithThemOff)
{
    StartedWallpaper w;
    if (!w.video.Started())
        GTEST_SKIP() << w.video.SkipReason();
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.app->IsActive());
    ASSERT_EQ(w.app->GetSettingInt("SoundsInWallpaper"), 0);
    ASSERT_EQ(w.app->GetSettingInt("MusicInWallpaper"), 0);
    EXPECT_FALSE(w.sound->soundsHeard);
    EXPECT_FALSE(w.sound->musicHeard);

    w.Tray(kTrayCommandSounds);
    EXPECT_TRUE(w.sound->soundsHeard);
    EXPECT_FALSE(w.sound->musicHeard);
    w.Tray(kTrayCommandMusic);
    EXPECT_TRUE(w.sound->musicHeard);

    // A stop silences both, the start brings both back.
    w.Tray(kTrayCommandStop);
    EXPECT_FALSE(w.sound->soundsHeard);
    EXPECT_FALSE(w.sound->musicHeard);
    w.Tray(kTrayCommandStart);
    EXPECT_TRUE(w.sound->soundsHeard);
    EXPECT_TRUE(w.sound->musicHeard);

    // Off again from the tray.
    w.Tray(kTrayCommandSounds);
    EXPECT_FALSE(w.sound->soundsHeard);
    EXPECT_TRUE(w.sound->musicHeard);
}

TEST(WallpaperServices, WakingMonitorsLeaveAStoppedOrPausedWallpaperAsItWas)
{
    enum class Hold
    {
        None,
        TrayStop,
        ScreensaverPause,
    };
    for (const Hold hold : {Hold::None, Hold::TrayStop, Hold::ScreensaverPause}) {
        const int label = static_cast<int>(hold);
        StartedWallpaper w;
        if (!w.video.Started())
            GTEST_SKIP() << w.video.SkipReason();
        ASSERT_TRUE(w.Start()) << label;
        ASSERT_TRUE(w.app->IsActive()) << label;

        Platform::InstanceLock screensaver;
        if (hold == Hold::TrayStop)
            w.Tray(kTrayCommandStop);
        if (hold == Hold::ScreensaverPause) {
            // The product's screensaver holds its lock and asks the wallpaper
            // to pause, which looks at its events about once a second.
            ASSERT_TRUE(screensaver.TryAcquire("Tessaly Screensaver mutex")) << label;
            Platform::NamedEvent pause;
            ASSERT_TRUE(pause.Open("Tessaly Animated Wallpaper pause event")) << label;
            w.app->CheckExternalEvents();
            pause.Set();
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            w.app->CheckExternalEvents();
        }
        const bool running = hold == Hold::None;
        ASSERT_EQ(w.app->IsActive(), running) << label;

        w.Monitors(false);
        EXPECT_FALSE(w.app->IsActive()) << label;
        EXPECT_TRUE(Platform::IsSoundOutputSuspended()) << label;
        w.Monitors(true);
        EXPECT_EQ(w.app->IsActive(), running) << label;
        EXPECT_EQ(Platform::IsSoundOutputSuspended(), !running) << label;
    }
}

} // namespace wallpaper_services_test
