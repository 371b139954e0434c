// The wallpaper's states, its tray menu and commands, the pause for the
// screensaver and the watch of the desktop wallpaper, through a fake host
// and a fake tray.
#include "D3DApplication/WallpaperController.h"

#include "D3DApplication/RenderToDesktop.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace wallpaper_controller_test {

using TestSupport::LogCapture;
using TestSupport::ScopedEnv;
using TestSupport::TempDir;

namespace {

// One recorded ShowBalloon call.
struct Balloon
{
    std::string title, text;
    int timeoutMs;
};

// Fake tray that records the tooltip, the menu and each balloon; Add counts its calls and marks
// the icon shown, so tests can see when the controller adds the icon again.
class FakeTray final : public Platform::TrayIcon
{
public:
    bool Add(const std::string& tip, const std::string&) override
    {
        ++adds;
        this->tip = tip;
        shown = true;
        return true;
    }
    void SetMenu(const std::vector<Platform::TrayMenuEntry>& entries) override { menu = entries; }
    void ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) override
    {
        balloons.push_back({title, text, timeoutMs});
    }
    void Remove() override { shown = false; }
    bool IsShown() const override { return shown; }

    int adds = 0;
    bool shown = false;
    std::string tip;
    std::vector<Platform::TrayMenuEntry> menu;
    std::vector<Balloon> balloons;
};

// Only the wallpaper path can change; the controller watches it for a new desktop picture. The
// other settings are fixed.
class FakeDesktop final : public DesktopSettingsStore
{
public:
    std::string wallpaper = "/home/u/beach.png";
    std::string GetWallpaper() override { return wallpaper; }
    void SetWallpaper(const std::string& path) override { wallpaper = path; }
    std::string GetWallpaperStyle() override { return "10"; }
    void SetWallpaperStyle(const std::string&) override {}
    std::uint32_t GetBackgroundColor() override { return 0; }
    bool SetBackgroundColor(std::uint32_t) override { return true; }
};

// Host that exposes every call the controller makes as a field: the active flag, timer rebases,
// window visibility, mute toggles, the settings map, posted commands, closes, started programs and
// the one-shot stop and pause events. Time moves only when a test changes now.
class FakeHost final : public IWallpaperHost
{
public:
    bool IsActive() override { return active; }
    void SetActive(bool a) override { active = a; }
    void RebaseTimer() override { ++rebases; }
    RenderToDesktop* GetRenderToDesktop() override { return nullptr; }
    bool IsCompositedChild() override { return true; }
    bool IsCompositionEnabled() override { return false; }
    void ShowWallpaperWindows(bool show) override { windowsShown = show; }
    bool DisplayModeChanged() override { return modeChanged; }
    bool AreSoundsInitialised() override { return true; }
    // Mute works as a toggle, so the audible flags stay right only if the controller toggles
    // exactly once per change; the counters catch extra toggles.
    void ToggleSoundsMute() override { soundsAudible = !soundsAudible; ++soundToggles; }
    bool HasMusicPlayer() override { return true; }
    void ToggleMusicMute() override { musicAudible = !musicAudible; ++musicToggles; }
    // The map's operator[] yields 0 for a setting that was never set.
    int GetSetting(const std::string& name) override { return settings[name]; }
    void SetSetting(const std::string& name, int value) override { settings[name] = value; }
    bool GetAutostart() override { return autostart; }
    void SetAutostart(bool on) override { autostart = on; }
    // Texts come back as "[key]", so tests can see which key the controller asked for.
    std::string GetText(const std::string& key) override { return "[" + key + "]"; }
    void PostCommand(int id) override { posted.push_back(id); }
    void PostClose() override { ++closes; }
    bool StartProgram(const std::vector<std::string>& argv) override
    {
        started.push_back(argv);
        return true;
    }
    std::string GetExecutablePath() override { return "/opt/brindlecourt/bin/brindlecourt"; }
    void CloseLog() override { ++logCloses; }
    // std::exchange returns the flag and clears it, so each event is seen by exactly one take.
    bool TakeStopEvent() override { return std::exchange(stopEvent, false); }
    bool TakePauseEvent() override { return std::exchange(pauseEvent, false); }
    bool IsScreensaverRunning() override { return screensaverRunning; }
    std::uint64_t NowMilliseconds() override { return now; }

    bool active = true;
    int rebases = 0;
    bool windowsShown = true;
    bool modeChanged = false;
    bool soundsAudible = true, musicAudible = true;
    int soundToggles = 0, musicToggles = 0;
    std::map<std::string, int> settings = {{"SoundsInWallpaper", 1}, {"MusicInWallpaper", 1}};
    bool autostart = false;
    std::vector<int> posted;
    int closes = 0;
    std::vector<std::vector<std::string>> started;
    int logCloses = 0;
    bool stopEvent = false, pauseEvent = false, screensaverRunning = false;
    // Starting clock value; tests move it by hand.
    std::uint64_t now = 50000;
};

// Builds the controller around the fake host, tray and desktop, sets its title and adds the icon,
// so each test starts with a running wallpaper and a built menu.
class WallpaperControllerTest : public ::testing::Test
{
protected:
    WallpaperControllerTest()
    {
        auto tray = std::make_unique<FakeTray>();
        // The raw pointer is taken before the move, because the controller owns the tray
        // afterwards; it stays valid as long as m_Controller lives.
        m_Tray = tray.get();
        m_Controller = std::make_unique<CWallpaperController>(m_Host, true, std::move(tray), &m_Desktop);
        // The source reads m_Background on each call, so a test changes the desktop's published
        // picture by assigning the field.
        m_Controller->SetBackgroundSource([this] { return m_Background; });
        m_Controller->SetWallpaperTitle("Brindlecourt 3D Animated Wallpaper");
        // AddTrayIcon uses the title as the tooltip, as the first test checks.
        m_Controller->AddTrayIcon("<svg/>");
    }

    // One idle pass after more than a second.
    void Tick()
    {
        // 1001 ms puts the pass just past one second after the last one; 1000 ms is not enough, as
        // the screensaver test shows.
        m_Host.now += 1001;
        m_Controller->CheckExternalEvents();
    }

    // Returns the menu entry with the given id. A missing id counts as a test failure and yields a
    // default entry, so the caller can still read its fields.
    const Platform::TrayMenuEntry& Entry(int id)
    {
        for (const auto& e : m_Tray->menu)
            if (e.id == id)
                return e;
        // Static, so the returned reference outlives the call.
        static Platform::TrayMenuEntry none;
        ADD_FAILURE() << "no entry " << id;
        return none;
    }

    FakeHost m_Host;
    FakeDesktop m_Desktop;
    // The desktop's published picture handle; only whether a later value differs matters.
    std::uint64_t m_Background = 0x2a00001;
    FakeTray* m_Tray = nullptr;
    std::unique_ptr<CWallpaperController> m_Controller;
};

} // namespace

// While running, the menu comes in this order with 0 entries between groups. Start is grayed and
// Stop enabled. Sounds is a checked checkbox because SoundsInWallpaper is 1, and autostart is
// unchecked because the host returns false.
TEST_F(WallpaperControllerTest, MenuShowsTheStateInItsOrder)
{
    EXPECT_EQ(m_Tray->adds, 1);
    EXPECT_EQ(m_Tray->tip, "Brindlecourt 3D Animated Wallpaper");
    std::vector<int> ids;
    for (const auto& e : m_Tray->menu)
        ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<int>{1002, 1003, 0, 1007, 0, 1008, 1009, 0, 1004, 0, 1006, 0, 1001}));
    EXPECT_EQ(Entry(1002).text, "[Start]");
    EXPECT_EQ(Entry(1006).text, "[Run at Windows startup]");
    EXPECT_FALSE(Entry(1002).enabled);
    EXPECT_TRUE(Entry(1003).enabled);
    EXPECT_TRUE(Entry(1008).checkable && Entry(1008).checked);
    EXPECT_FALSE(Entry(1006).checked);

    // Stopped: Start enabled, Stop grayed; unknown commands (a dismissed menu) do nothing.
    ASSERT_TRUE(m_Controller->HandleCommand(kTrayCommandStop));
    EXPECT_TRUE(Entry(1002).enabled);
    EXPECT_FALSE(Entry(1003).enabled);
    // 0 and 1005 are not commands: they return false and neither restart nor close the program.
    EXPECT_FALSE(m_Controller->HandleCommand(0));
    EXPECT_FALSE(m_Controller->HandleCommand(1005));
    EXPECT_FALSE(m_Host.active);
    EXPECT_EQ(m_Host.closes, 0);
}

TEST_F(WallpaperControllerTest, CommandsDoWhatTheMenuSays)
{
    // The settings program gets "/c"; with no settings file beside the executable path, the bare
    // program name is what FindSettingsProgram gives.
    ASSERT_TRUE(m_Controller->HandleCommand(kTrayCommandSettings));
    ASSERT_EQ(m_Host.started.size(), 1u);
    EXPECT_EQ(m_Host.started[0], (std::vector<std::string>{"brindlecourt-settings", "/c"}));

    // Autostart flips the host's setting, and the menu's check mark follows it.
    ASSERT_TRUE(m_Controller->HandleCommand(kTrayCommandAutostart));
    EXPECT_TRUE(m_Host.autostart);
    EXPECT_TRUE(Entry(1006).checked);

    // The sound switch writes 0 to the setting, mutes with one toggle and clears the check mark;
    // switching again makes the sounds audible.
    ASSERT_TRUE(m_Controller->HandleCommand(kTrayCommandSounds));
    EXPECT_EQ(m_Host.settings["SoundsInWallpaper"], 0);
    EXPECT_FALSE(m_Host.soundsAudible);
    EXPECT_FALSE(Entry(1008).checked);
    ASSERT_TRUE(m_Controller->HandleCommand(kTrayCommandMusic));
    EXPECT_EQ(m_Host.settings["MusicInWallpaper"], 0);
    EXPECT_FALSE(m_Host.musicAudible);
    ASSERT_TRUE(m_Controller->HandleCommand(kTrayCommandSounds));
    EXPECT_TRUE(m_Host.soundsAudible);

    LogCapture log;
    // Restart starts this executable with "/w", closes the log, clears active and posts one close;
    // the log line names the command and its outcome.
    ASSERT_TRUE(m_Controller->HandleCommand(kTrayCommandRestart));
    EXPECT_EQ(m_Host.started.back(), (std::vector<std::string>{"/opt/brindlecourt/bin/brindlecourt", "/w"}));
    EXPECT_EQ(m_Host.logCloses, 1);
    EXPECT_FALSE(m_Host.active);
    EXPECT_EQ(m_Host.closes, 1);
    EXPECT_NE(log.Text().find("Restarting /opt/brindlecourt/bin/brindlecourt /w ... succeeded\n"), std::string::npos);

    // Exit posts a second close.
    ASSERT_TRUE(m_Controller->HandleCommand(kTrayCommandExit));
    EXPECT_EQ(m_Host.closes, 2);
}

TEST_F(WallpaperControllerTest, StopAndStartMuteAndUnmuteExactlyOnce)
{
    m_Controller->StopWallpaper();
    // A second stop on a stopped wallpaper toggles nothing more, so each count stays at 1.
    m_Controller->StopWallpaper();
    EXPECT_FALSE(m_Host.active);
    EXPECT_FALSE(m_Host.windowsShown);
    EXPECT_EQ(m_Host.soundToggles, 1);
    EXPECT_EQ(m_Host.musicToggles, 1);
    EXPECT_FALSE(m_Host.soundsAudible);

    // Start makes the host active, shows the windows, rebases the timer once and unmutes with one
    // more toggle each.
    m_Controller->StartWallpaper();
    EXPECT_TRUE(m_Host.active);
    EXPECT_TRUE(m_Host.windowsShown);
    EXPECT_EQ(m_Host.rebases, 1);
    EXPECT_TRUE(m_Host.soundsAudible);
    EXPECT_TRUE(m_Host.musicAudible);
    EXPECT_EQ(m_Host.soundToggles, 2);
}

TEST_F(WallpaperControllerTest, SoundsSwitchedOffStayUntouchedByStopAndStart)
{
    // With SoundsInWallpaper at 0, stop and start leave the sounds alone, while the music, still
    // switched on, is muted and unmuted.
    m_Host.settings["SoundsInWallpaper"] = 0;
    m_Controller->StopWallpaper();
    m_Controller->StartWallpaper();
    EXPECT_EQ(m_Host.soundToggles, 0);
    EXPECT_EQ(m_Host.musicToggles, 2);
}

// If the display mode changed while stopped, start launches a new run with "/w" and closes this
// one instead of resuming, so there is no rebase.
TEST_F(WallpaperControllerTest, AChangedDisplayModeRestartsInsteadOfResuming)
{
    m_Controller->StopWallpaper();
    m_Host.modeChanged = true;
    m_Controller->StartWallpaper();
    ASSERT_EQ(m_Host.started.size(), 1u);
    EXPECT_EQ(m_Host.started[0][1], "/w");
    EXPECT_EQ(m_Host.closes, 1);
    EXPECT_EQ(m_Host.rebases, 0);
}

TEST_F(WallpaperControllerTest, ADisplayChangeRestartsARunningWallpaperOnce)
{
    // Unchanged layout (a change event that changed nothing we use): keep running.
    EXPECT_EQ(m_Controller->OnTrayMessage(kMsgDisplayChange, 24, 0), -1);
    EXPECT_TRUE(m_Host.started.empty());
    EXPECT_TRUE(m_Host.active);

    // A stopped wallpaper waits for its start to restart.
    m_Controller->StopWallpaper();
    m_Host.modeChanged = true;
    // A stopped wallpaper is not restarted by the message; StartWallpaper checks the mode itself,
    // as the earlier test shows.
    m_Controller->OnTrayMessage(kMsgDisplayChange, 24, 0);
    EXPECT_TRUE(m_Host.started.empty());

    // Running: every window of the wallpaper is told; one new run starts.
    m_Host.active = true;
    m_Controller->OnTrayMessage(kMsgDisplayChange, 24, 0);
    // The second message starts nothing more: one new run and one close in all.
    m_Controller->OnTrayMessage(kMsgDisplayChange, 24, 0);
    ASSERT_EQ(m_Host.started.size(), 1u);
    EXPECT_EQ(m_Host.started[0], (std::vector<std::string>{"/opt/brindlecourt/bin/brindlecourt", "/w"}));
    EXPECT_EQ(m_Host.closes, 1);
    EXPECT_FALSE(m_Host.active);
}

// A mode change during a screensaver pause turns the resume into a restart: one start, one close
// and no rebase.
TEST_F(WallpaperControllerTest, ADisplayChangedDuringThePauseRestartsInsteadOfResuming)
{
    // The first pass records the time; later passes act only when more than a second has passed
    // since then.
    m_Controller->CheckExternalEvents();
    m_Host.pauseEvent = true;
    m_Host.screensaverRunning = true;
    Tick();
    ASSERT_FALSE(m_Host.active);
    m_Host.modeChanged = true;
    m_Host.screensaverRunning = false;
    Tick();
    ASSERT_EQ(m_Host.started.size(), 1u);
    EXPECT_EQ(m_Host.closes, 1);
    EXPECT_FALSE(m_Host.active);
    EXPECT_EQ(m_Host.rebases, 0);
}

TEST_F(WallpaperControllerTest, ANewDesktopPictureStopsTheRunningWallpaperOnce)
{
    m_Desktop.wallpaper = "/home/u/forest.jpg";
    // On each frame the controller compares the desktop picture with the one it watches. A new
    // path stops the running wallpaper and shows one balloon with the title, the stop text and a
    // 3000 ms timeout.
    m_Controller->OnFrame();
    EXPECT_FALSE(m_Host.active);
    ASSERT_EQ(m_Tray->balloons.size(), 1u);
    EXPECT_EQ(m_Tray->balloons[0].title, "Brindlecourt 3D Animated Wallpaper");
    EXPECT_EQ(m_Tray->balloons[0].text, "[Wallpaper has been stopped.]");
    EXPECT_EQ(m_Tray->balloons[0].timeoutMs, 3000);
    // The settings-change message of the same change finds nothing new.
    EXPECT_EQ(m_Controller->OnTrayMessage(kMsgSettingChange, kSpiSetDeskWallpaper, 0), 0);
    EXPECT_EQ(m_Tray->balloons.size(), 1u);

    // While stopped, a change only updates the watched text.
    m_Desktop.wallpaper = "/home/u/lake.jpg";
    EXPECT_EQ(m_Controller->OnTrayMessage(kMsgSettingChange, kSpiSetDeskWallpaper, 0), 0);
    m_Controller->OnFrame();
    EXPECT_EQ(m_Tray->balloons.size(), 1u);
    m_Controller->StartWallpaper();
    m_Controller->OnFrame();
    EXPECT_TRUE(m_Host.active);
}

TEST_F(WallpaperControllerTest, APictureChangedWhileStoppedIsNotTakenForANewOneAfterStart)
{
    // Stopped, no frames run: only the settings-change message sees the change.
    m_Controller->StopWallpaper();
    // Only the published handle changes. The message must still update the watched value, or the
    // first frame after start would take it for a new picture.
    m_Background = 0x2a00077;
    EXPECT_EQ(m_Controller->OnTrayMessage(kMsgSettingChange, kSpiSetDeskWallpaper, 0), 0);
    m_Controller->StartWallpaper();
    m_Controller->OnFrame();
    EXPECT_TRUE(m_Host.active);
    EXPECT_TRUE(m_Tray->balloons.empty());
}

TEST_F(WallpaperControllerTest, APictureTheDesktopPublishesStopsItToo)
{
    // A frame with nothing changed keeps the wallpaper running; then a new handle from the source
    // stops it like a new path.
    m_Controller->OnFrame();
    EXPECT_TRUE(m_Host.active);
    m_Background = 0x2a00077;
    m_Controller->OnFrame();
    EXPECT_FALSE(m_Host.active);
    EXPECT_EQ(m_Tray->balloons.size(), 1u);
}

TEST_F(WallpaperControllerTest, TheSettingChangeMessageStopsToo)
{
    m_Desktop.wallpaper = "/home/u/forest.jpg";
    EXPECT_EQ(m_Controller->OnTrayMessage(kMsgSettingChange, kSpiSetDeskWallpaper, 0), 0);
    EXPECT_FALSE(m_Host.active);
    EXPECT_EQ(m_Tray->balloons.size(), 1u);
    // A setting change other than the wallpaper and a display change with nothing new return -1; a
    // right-button-up on the tray callback returns 0.
    EXPECT_EQ(m_Controller->OnTrayMessage(kMsgSettingChange, 0x2A, 0), -1);
    EXPECT_EQ(m_Controller->OnTrayMessage(kMsgDisplayChange, 0, 0), -1);
    EXPECT_EQ(m_Controller->OnTrayMessage(kTrayCallbackMessage, 0, kMsgRightButtonUp), 0);
}

TEST_F(WallpaperControllerTest, TheScreensaverPausesAndResumesTheWallpaper)
{
    m_Controller->CheckExternalEvents();  // the first pass takes the time
    m_Host.pauseEvent = true;
    m_Host.screensaverRunning = true;
    // Exactly 1000 ms is not more than a second, so nothing is paused yet.
    m_Host.now += 1000;  // not more than a second yet
    m_Controller->CheckExternalEvents();
    EXPECT_TRUE(m_Host.active);
    Tick();
    EXPECT_FALSE(m_Host.active);
    EXPECT_TRUE(m_Controller->IsPausedByScreensaver());
    EXPECT_FALSE(m_Host.soundsAudible);
    EXPECT_FALSE(m_Host.musicAudible);
    // While the screensaver runs, later passes keep the wallpaper paused.
    Tick();
    EXPECT_FALSE(m_Host.active);

    m_Host.screensaverRunning = false;
    // Once the screensaver is gone, the next pass resumes and unmutes: two sound toggles in all.
    Tick();
    EXPECT_TRUE(m_Host.active);
    EXPECT_FALSE(m_Controller->IsPausedByScreensaver());
    EXPECT_TRUE(m_Host.soundsAudible);
    EXPECT_TRUE(m_Host.musicAudible);
    EXPECT_EQ(m_Host.soundToggles, 2);
}

// The pause outlasts the menu commands given during it: even with Stop as the last command, the
// end of the screensaver brings the wallpaper back with sound.
TEST_F(WallpaperControllerTest, StartAndStopDuringAPauseResumeWhenTheScreensaverEnds)
{
    m_Controller->CheckExternalEvents();
    m_Host.pauseEvent = true;
    m_Host.screensaverRunning = true;
    Tick();
    ASSERT_TRUE(m_Controller->IsPausedByScreensaver());
    m_Controller->HandleCommand(kTrayCommandStart);
    EXPECT_TRUE(m_Host.active);
    m_Controller->HandleCommand(kTrayCommandStop);
    EXPECT_FALSE(m_Host.active);
    m_Host.screensaverRunning = false;
    Tick();
    EXPECT_TRUE(m_Host.active);
    EXPECT_TRUE(m_Host.soundsAudible);
}

TEST_F(WallpaperControllerTest, APauseSignalWhileStoppedIsNotKeptForLater)
{
    m_Controller->CheckExternalEvents();
    m_Controller->StopWallpaper();
    // A pause signal taken while stopped is dropped rather than kept, so after Start the next pass
    // keeps the wallpaper running.
    m_Host.pauseEvent = true;
    Tick();
    EXPECT_FALSE(m_Controller->IsPausedByScreensaver());
    m_Controller->StartWallpaper();
    Tick();
    EXPECT_TRUE(m_Host.active);
}

TEST_F(WallpaperControllerTest, TheStopEventClosesTheProgram)
{
    LogCapture log;
    m_Host.stopEvent = true;
    // A stop event from another instance clears active, posts one close and logs exactly this
    // line.
    m_Controller->CheckExternalEvents();
    EXPECT_FALSE(m_Host.active);
    EXPECT_EQ(m_Host.closes, 1);
    EXPECT_EQ(log.Text(), "Stop requested by another instance\n");
}

// Switched off in the settings (the default) when the wallpaper starts: the
// tray's switch is what makes them heard, however the wallpaper was stopped
// and started before.
TEST_F(WallpaperControllerTest, SoundsLeftOutAtTheStartAreHeardOnceTheTraySwitchesThemOn)
{
    struct Case
    {
        const char* name;
        bool stopFirst;  // a stop and a start before the switch
        bool stopAfter;  // a stop and a start after it
    };
    const Case cases[] = {{"switch", false, false}, {"stop, start, switch", true, false},
                          {"switch, stop, start", false, true}};
    for (const Case& c : cases) {
        FakeHost host;
        host.settings = {{"SoundsInWallpaper", 0}, {"MusicInWallpaper", 0}};
        // Built without a tray, so the commands still act on the host but no menu is kept.
        CWallpaperController controller(host, true, nullptr, &m_Desktop);
        // Applying the settings with both switched off mutes each once; applying them again must
        // not toggle them back, so the total stays at 2.
        controller.ApplySoundSettings();
        ASSERT_FALSE(host.soundsAudible) << c.name;
        ASSERT_FALSE(host.musicAudible) << c.name;
        controller.ApplySoundSettings();
        EXPECT_EQ(host.soundToggles + host.musicToggles, 2) << c.name;
        if (c.stopFirst) {
            controller.StopWallpaper();
            controller.StartWallpaper();
        }
        // The tray switches turn both settings on and make both heard.
        controller.HandleCommand(kTrayCommandSounds);
        controller.HandleCommand(kTrayCommandMusic);
        if (c.stopAfter) {
            controller.StopWallpaper();
            // Stop mutes what the tray turned on, and start makes it heard again.
            EXPECT_FALSE(host.soundsAudible || host.musicAudible) << c.name;
            controller.StartWallpaper();
        }
        EXPECT_TRUE(host.soundsAudible) << c.name;
        EXPECT_TRUE(host.musicAudible) << c.name;
        // A second switch mutes the sounds again, so the state is not toggled twice.
        controller.HandleCommand(kTrayCommandSounds);
        EXPECT_FALSE(host.soundsAudible) << c.name;
    }
}

TEST_F(WallpaperControllerTest, TrayStopAndStartAreLogged)
{
    LogCapture log;
    m_Controller->HandleCommand(kTrayCommandStop);
    m_Controller->HandleCommand(kTrayCommandStart);
    // Each menu command logs its name before the action's own line; start also logs the
    // composition state.
    EXPECT_EQ(log.Text(),
              "Tray menu: Stop\nWallpaper stopped\nTray menu: Start\nStart wallpaper: composition Disabled\n");
}

// The monitors sleep: the application cleared the active flag, yet the
// wallpaper is neither stopped nor paused, and the screensaver's start
// pauses it all the same.
TEST_F(WallpaperControllerTest, APauseSignalWhileTheMonitorsSleepPausesTheWallpaper)
{
    m_Controller->CheckExternalEvents();
    // A running wallpaper is neither stopped nor paused.
    EXPECT_FALSE(m_Controller->IsStoppedOrPaused());
    // The application clears the active flag itself, while the controller's own state is still
    // running.
    m_Host.active = false;
    m_Host.pauseEvent = true;
    m_Host.screensaverRunning = true;
    Tick();
    EXPECT_TRUE(m_Controller->IsPausedByScreensaver());
    EXPECT_TRUE(m_Controller->IsStoppedOrPaused());
    EXPECT_FALSE(m_Host.soundsAudible);
    m_Host.screensaverRunning = false;
    Tick();
    // The end of the screensaver sets active again, even though the application cleared it before
    // the pause.
    EXPECT_TRUE(m_Host.active);
    EXPECT_FALSE(m_Controller->IsStoppedOrPaused());
    EXPECT_TRUE(m_Host.soundsAudible);
}

TEST_F(WallpaperControllerTest, StoppedOrPausedFollowsTheWallpapersOwnStartsAndStops)
{
    m_Controller->CheckExternalEvents();
    m_Controller->HandleCommand(kTrayCommandStop);
    EXPECT_TRUE(m_Controller->IsStoppedOrPaused());
    m_Controller->HandleCommand(kTrayCommandStart);
    EXPECT_FALSE(m_Controller->IsStoppedOrPaused());
    // A new desktop picture stops the wallpaper too, so it counts as stopped.
    m_Desktop.wallpaper = "/home/u/forest.jpg";
    m_Controller->OnFrame();
    EXPECT_TRUE(m_Controller->IsStoppedOrPaused());
}

TEST_F(WallpaperControllerTest, TheIconComesBackWhenTheTrayHostRestarts)
{
    // The icon is added again only when it is not shown; after the first call Add shows it again,
    // so a second call adds nothing.
    m_Tray->shown = false;
    m_Controller->OnTrayHostRestarted();
    EXPECT_EQ(m_Tray->adds, 2);
    m_Controller->OnTrayHostRestarted();
    EXPECT_EQ(m_Tray->adds, 2);
}

TEST(WallpaperPlatformHost, StartsProgramsAndKnowsItsOwnPath)
{
    // All members except the executable path, program starting, composition check and clock are
    // stubbed, so those four come from CPlatformWallpaperHost.
    struct Host final : CPlatformWallpaperHost
    {
        bool IsActive() override { return false; }
        void SetActive(bool) override {}
        void RebaseTimer() override {}
        RenderToDesktop* GetRenderToDesktop() override { return nullptr; }
        bool IsCompositedChild() override { return false; }
        void ShowWallpaperWindows(bool) override {}
        bool DisplayModeChanged() override { return false; }
        bool AreSoundsInitialised() override { return false; }
        void ToggleSoundsMute() override {}
        bool HasMusicPlayer() override { return false; }
        void ToggleMusicMute() override {}
        int GetSetting(const std::string&) override { return 0; }
        void SetSetting(const std::string&, int) override {}
        bool GetAutostart() override { return false; }
        void SetAutostart(bool) override {}
        std::string GetText(const std::string& key) override { return key; }
        void PostCommand(int) override {}
        void PostClose() override {}
        bool TakeStopEvent() override { return false; }
        bool TakePauseEvent() override { return false; }
        bool IsScreensaverRunning() override { return false; }
    } host;
    // The path is the running test binary's own.
    EXPECT_EQ(std::filesystem::path(host.GetExecutablePath()).filename(), "test_shell");
    EXPECT_TRUE(host.StartProgram({"/bin/true"}));
    // A program that does not exist gives false.
    EXPECT_FALSE(host.StartProgram({"/nonexistent/brindlecourt-settings", "/c"}));
    EXPECT_FALSE(host.IsCompositionEnabled());  // no X desktop in this process
    const std::uint64_t a = host.NowMilliseconds();
    // The clock never goes backwards between two reads.
    EXPECT_GE(host.NowMilliseconds(), a);
}

TEST(WallpaperTrayIcon, ThePictureIsEmbedded)
{
    const std::string svg = LoadTrayIconPicture();
    // The embedded picture starts with "<svg" at offset 0 and is 22 wide.
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("width=\"22\""), std::string::npos);
}

TEST(WallpaperSettingsProgram, FoundBesideTheProgramFirst)
{
    TempDir temp;
    // With no file beside the given program path, the bare name is returned; once a file of that
    // name sits in the same directory, its full path is returned.
    EXPECT_EQ(FindSettingsProgram((temp.Path() / "brindlecourt").string()), "brindlecourt-settings");
    temp.Write("brindlecourt-settings", "");
    EXPECT_EQ(FindSettingsProgram((temp.Path() / "brindlecourt").string()),
              (temp.Path() / "brindlecourt-settings").string());
}

namespace {

// Runs fn in a child process and returns its exit code. GTK keeps the display
// it first opened for the life of its process, so an icon shown on a test's X
// server here would leave every later GTK user in this process (and every
// child forked from it) bound to a server that is gone.
int InChild(const std::function<int()>& fn)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(fn());
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives 128 plus the signal number, which keeps it apart from the
    // small codes the children return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// With neither an X nor a Wayland display, Add must fail and the icon stays hidden; ShowBalloon
// and Remove on an icon that was never added must still let the child finish.
TEST(StatusNotifierIcon, WithoutADisplayTheIconIsLeftOut)
{
    TempDir temp;
    ScopedEnv display("DISPLAY", std::nullopt);
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    // The runtime directory points into the temp dir, so files the icon code writes land there.
    ScopedEnv runtime("XDG_RUNTIME_DIR", temp.Path().string());
    // 1: added, 2: shown.
    EXPECT_EQ(InChild([] {
                  // The menu callback ignores the ids it gets.
                  auto tray = Platform::CreateStatusNotifierIcon([](int) {});
                  if (tray->Add("Brindlecourt", "<svg/>"))
                      return 1;
                  if (tray->IsShown())
                      return 2;
                  tray->ShowBalloon("a", "b", 1000);
                  tray->Remove();
                  return 0;
              }),
              0);
}

TEST(StatusNotifierIcon, ShowsUpdatesAndGoesAwayOnAnXDisplay)
{
    // Skipped rather than failed where Xvfb is missing.
    if (!TestSupport::XvfbServer::Available())
        GTEST_SKIP() << "Xvfb is not installed";
    TestSupport::XvfbServer server;
    ASSERT_TRUE(server.Running()) << server.Error();
    TempDir temp;
    ScopedEnv display("DISPLAY", server.DisplayName());
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv runtime("XDG_RUNTIME_DIR", temp.Path().string());
    // No session bus: the item falls back to the X tray, the balloon is only logged.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp.Path() / "no-bus").string());
    // The accessibility bridge keeps strings until exit, which leak checks report.
    ScopedEnv accessibility("NO_AT_BRIDGE", "1");
    // 1: not added, 2: not shown once added, 3: still shown once removed.
    EXPECT_EQ(InChild([] {
                  auto tray = Platform::CreateStatusNotifierIcon([](int) {});
                  // The menu is set before Add and again while the icon is shown, so both a menu
                  // present at creation and one replaced later are exercised.
                  tray->SetMenu({{1002, "Start", false, false, false},
                                 {0, "", true, false, false},
                                 {1008, "Sounds", true, true, true}});
                  if (!tray->Add("Brindlecourt 3D Animated Wallpaper",
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"22\" height=\"22\"/>"))
                      return 1;
                  if (!tray->IsShown())
                      return 2;
                  tray->SetMenu({{1003, "Stop", true, false, false}});
                  tray->ShowBalloon("Brindlecourt", "Wallpaper has been stopped.", 3000);
                  tray->Remove();
                  return tray->IsShown() ? 3 : 0;
              }),
              0);
    // The picture was written as a file under the runtime directory, and the file stays after the
    // child exits.
    EXPECT_TRUE(std::filesystem::exists(temp.Path() / "tessaly" / "icons" / "brindlecourt-tray.svg"));
}

} // namespace wallpaper_controller_test
