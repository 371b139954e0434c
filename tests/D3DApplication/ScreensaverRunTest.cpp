// The screensaver shell on a device: start-up and the loading screen, the
// rules that close a screensaver, the hotkeys, a second instance, and a
// headless run on the program's own GL device in capture mode.
#include "ScreensaverTestApp.h"
#include "TestApplication.h"

#include "D3DApplication/MessageFader.h"
#include "Graphics/Mesh.h"
#include "Platform/CodePage.h"
#include "Platform/InstanceLock.h"
#include "support/ManualClock.h"
#include "Platform/WindowMessages.h"
#include "support/LogCapture.h"
#include "Utils/Localizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <functional>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace screensaver_run_test {

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

bool Contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A screensaver on the fake device, in private folders. Registry values the
// constructor reads are set by `prepare`, before the object exists.
struct StartedScreensaver : FakeSession
{
    bool prepared;
    CTestScreensaver app;
    explicit StartedScreensaver(const char* commandLine = "", std::vector<std::pair<double, unsigned>> script = {},
                                const std::function<void()>& prepare = {})
        : prepared(((prepare ? prepare() : void()), true)), app(commandLine)
    {
        app.loadingScript = std::move(script);
    }
    bool Start()
    {
        if (!video.Started() || app.Create(nullptr) != S_OK)
            return false;
        CTestScreensaver::TakeClose();
        return true;
    }
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return app.MsgProc(app.GetMainWindow(), message, wParam, lParam);
    }
    void DrawFrame() { app.Render(); }
};

} // namespace

TEST(ScreensaverRun, StartUpDrawsTheLoadingScreenAndRegistersTheHotkeys)
{
    LogCapture log;
    StartedScreensaver s("", {{0.0, 4}, {0.1, 6}});
    ASSERT_TRUE(s.Start());

    // One frame for the first step; the next three come at the same moment.
    // Then 50 % and 100 % (always drawn, into the splash target the first
    // scene frames fade from); the final call then has nothing left to draw.
    EXPECT_EQ(s.app.framesAfterStep, (std::vector<unsigned>{1, 3}));
    EXPECT_EQ(s.app.loadingFrames, 3u);
    EXPECT_EQ(s.app.GetLoadingStepsDone(), 10u + CScreensaverApp::kFinalLoadingSteps);
    const std::vector<std::string> texts = s.app.OverlayTexts();
    EXPECT_TRUE(Contains(texts, "Loading... 100%"));
    EXPECT_TRUE(Contains(texts, "F1") && Contains(texts, "- Help"));
    EXPECT_TRUE(Contains(texts, "S") && Contains(texts, "- Open settings"));

    std::vector<std::string> labels;
    for (const auto& record : s.app.GetHotkeys())
        labels.push_back(record.label);
    // No F without "EnableShowFPS", no F9 without "EnableVideoRecording".
    EXPECT_EQ(labels, (std::vector<std::string>{"F1", "W", "M", "P", "S"}));
    EXPECT_NE(log.Text().find("Reading m_Settings\n"), std::string::npos);
    EXPECT_NE(log.Text().find("Brindlecourt 3D Screensaver 1.0 ("), std::string::npos);
    EXPECT_NE(log.Text().find("Build Hash: " + s.app.GetBuildHash() + "\n"), std::string::npos);
    EXPECT_NE(log.Text().find("Warning: the sound output did not start; sounds are off for this run\n"),
              std::string::npos);
    EXPECT_EQ(s.app.calls, (std::vector<std::string>{"LoadScene"}));
}

TEST(ScreensaverRun, TheLoadingScreenShowsTheBuiltInLogo)
{
    LogCapture log;
    StartedScreensaver s("", {{0.0, 10}});
    ASSERT_TRUE(s.Start());

    // No "logo.jpg" in the working folder: the embedded picture (640 x 160)
    // is found and placed, centred across the back buffer.
    EXPECT_EQ(log.Text().find("logo.jpg"), std::string::npos) << log.Text();
    const RECT& logo = s.app.GetLogoRect();
    const int width = logo.right - logo.left, height = logo.bottom - logo.top;
    ASSERT_GT(height, 0);
    EXPECT_NEAR(width, 4 * height, 4);
    EXPECT_NEAR(logo.left + logo.right, static_cast<LONG>(s.app.m_BackBufferDesc.Width), 1);
}

TEST(ScreensaverRun, LoadingFramesAreThrottled)
{
    // 200 steps, half a percent each: the first call draws at once; 41 % at
    // 0.1 s and 42 % at 0.2 s are drawn; 42 % again 60 ms later is not (no
    // change); 43 % 10 ms after that is (70 ms since the last frame); 100 %
    // always is.
    StartedScreensaver s("", {{0.0, 82}, {0.1, 1}, {0.2, 1}, {0.26, 1}, {0.27, 1}, {0.3, 114}});
    ASSERT_TRUE(s.Start());
    EXPECT_EQ(s.app.framesAfterStep, (std::vector<unsigned>{1, 2, 3, 3, 4, 5}));
}

TEST(ScreensaverRun, KeysCloseOnlyAfterTheFirstSceneFrame)
{
    StartedScreensaver s;
    ASSERT_TRUE(s.Start());
    EXPECT_FALSE(s.app.IsInputArmed());
    s.Send(Platform::WM_KEYDOWN, 'X');
    EXPECT_FALSE(CTestScreensaver::TakeClose());

    s.DrawFrame();
    EXPECT_TRUE(s.app.IsInputArmed());
    struct Case
    {
        UINT message;
        WPARAM key;
        bool closes;
    };
    const Case cases[] = {
        {Platform::WM_KEYDOWN, 'X', true},
        {Platform::WM_KEYDOWN, Platform::VK_SNAPSHOT, false},
        {Platform::WM_LBUTTONDOWN, 0, true},
        {Platform::WM_RBUTTONDOWN, 0, true},
        {Platform::WM_MBUTTONDOWN, 0, true},
        {Platform::WM_KEYDOWN, CScreensaverApp::kKeyHelp, false},  // a hotkey takes it
        {Platform::WM_KEYDOWN, CScreensaverApp::kKeySettings, true},
    };
    for (const Case& c : cases) {
        s.Send(c.message, c.key);
        EXPECT_EQ(CTestScreensaver::TakeClose(), c.closes) << c.message << " " << c.key;
    }
    EXPECT_TRUE(s.app.m_bOpenSettingsAfterExit);
    EXPECT_TRUE(s.app.m_bResetDeviceAtCleanup);

    // Losing the foreground ends the screensaver; SC_SCREENSAVE is swallowed.
    EXPECT_EQ(s.Send(Platform::WM_SYSCOMMAND, Platform::SC_SCREENSAVE), 0);
    EXPECT_FALSE(CTestScreensaver::TakeClose());
    s.Send(Platform::WM_ACTIVATEAPP, 0);
    EXPECT_TRUE(CTestScreensaver::TakeClose());
    EXPECT_FALSE(s.app.IsActive());
}

TEST(ScreensaverRun, TheTuningEditorTakesKeysAndMouseWhileItIsOn)
{
    {
        StartedScreensaver s;
        PutSetting("DisableOnMouseActivate", "2: 0");
        ASSERT_TRUE(s.Start());
        s.DrawFrame();
        TuningControl& tuning = s.app.m_TuningControl;
        tuning.GetValue("EnableControl") = 1.0f;
        tuning.GetValue("Tuning.EnableDraw") = 0.0f;

        // X is the editor's own key: it shows the editor again.
        s.Send(Platform::WM_KEYDOWN, 'X');
        EXPECT_FALSE(CTestScreensaver::TakeClose());
        EXPECT_EQ(tuning.GetValue("Tuning.EnableDraw"), 1.0f);
        // Nothing a developer does with the keyboard or the mouse ends the run.
        const std::pair<UINT, LPARAM> inputs[] = {
            {Platform::WM_KEYDOWN, 0},
            {Platform::WM_KEYUP, 0},
            {Platform::WM_SYSKEYDOWN, 0},
            {Platform::WM_LBUTTONDOWN, 0},
            {Platform::WM_RBUTTONDOWN, 0},
            {Platform::WM_MOUSEMOVE, 5 << 16},
            {Platform::WM_MOUSEMOVE, 90 << 16},  // moved: would end it with the editor off
        };
        for (const auto& [message, lParam] : inputs) {
            s.Send(message, 'Q', lParam);
            EXPECT_FALSE(CTestScreensaver::TakeClose()) << message;
        }
        EXPECT_TRUE(s.app.IsActive());
        // Escape leaves the editor and the program.
        s.Send(Platform::WM_KEYDOWN, 0x1B);
        EXPECT_TRUE(CTestScreensaver::TakeClose());
        EXPECT_FALSE(s.app.IsActive());
    }

    // Switched off, a key is the user's again and ends the screensaver.
    StartedScreensaver off;
    ASSERT_TRUE(off.Start());
    off.DrawFrame();
    off.app.m_TuningControl.GetValue("EnableControl") = 0.0f;
    off.Send(Platform::WM_KEYDOWN, 'X');
    EXPECT_TRUE(CTestScreensaver::TakeClose());
}

TEST(ScreensaverRun, MouseMovementClosesOnlyWhenAllowedAndMoved)
{
    auto moveTo = [](int x, int y) { return static_cast<LPARAM>((y & 0xFFFF) << 16 | (x & 0xFFFF)); };
    {
        StartedScreensaver s;  // "DisableOnMouseActivate" 1 by default
        ASSERT_TRUE(s.Start());
        s.DrawFrame();
        s.Send(Platform::WM_MOUSEMOVE, 0, moveTo(10, 10));
        s.Send(Platform::WM_MOUSEMOVE, 0, moveTo(300, 200));
        EXPECT_FALSE(CTestScreensaver::TakeClose());
    }
    StartedScreensaver s;
    PutSetting("DisableOnMouseActivate", "2: 0");
    ASSERT_TRUE(s.Start());
    s.Send(Platform::WM_MOUSEMOVE, 0, moveTo(5, 5));  // before the first frame: ignored
    s.DrawFrame();
    s.Send(Platform::WM_MOUSEMOVE, 0, moveTo(10, 20));  // records
    s.Send(Platform::WM_MOUSEMOVE, 0, moveTo(10, 20));  // same place
    EXPECT_FALSE(CTestScreensaver::TakeClose());
    s.Send(Platform::WM_MOUSEMOVE, 0, moveTo(10, 21));
    EXPECT_TRUE(CTestScreensaver::TakeClose());
}

TEST(ScreensaverRun, InsideAHostWindowOnlyTheHostEndsTheScreensaver)
{
    auto moveTo = [](int x, int y) { return static_cast<LPARAM>((y & 0xFFFF) << 16 | (x & 0xFFFF)); };
    StartedScreensaver s;
    PutSetting("DisableOnMouseActivate", "2: 0");
    ASSERT_TRUE(s.Start());
    s.DrawFrame();
    // What a host window gives the running program (the window itself is
    // made by the X11 driver; see HostWindowTest).
    s.app.m_HostWindow = HostWindowRequest{HostWindowMode::Saver, 0x400001};
    struct Case
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    const Case cases[] = {
        {Platform::WM_KEYDOWN, 'X', 0},
        {Platform::WM_KEYDOWN, CScreensaverApp::kKeySettings, 0},
        {Platform::WM_LBUTTONDOWN, 0, 0},
        {Platform::WM_RBUTTONDOWN, 0, 0},
        {Platform::WM_MBUTTONDOWN, 0, 0},
        {Platform::WM_MOUSEMOVE, 0, moveTo(10, 20)},
        {Platform::WM_MOUSEMOVE, 0, moveTo(300, 200)},
        {Platform::WM_ACTIVATEAPP, 0, 0},
    };
    for (const Case& c : cases) {
        s.Send(c.message, c.wParam, c.lParam);
        EXPECT_FALSE(CTestScreensaver::TakeClose()) << c.message << " " << c.wParam;
    }
    EXPECT_TRUE(s.app.IsActive());
    EXPECT_FALSE(s.app.m_bOpenSettingsAfterExit);
}

TEST(ScreensaverRun, InsideAHostWindowTheViewportFollowsItsShapeWideAndBack)
{
    // A back buffer as large as the desktop holds every window size below.
    StartedScreensaver s("", {}, [] { PutSetting("UseDesktopRes", "2: 1"); });
    ASSERT_TRUE(s.Start());
    s.app.m_HostWindow = HostWindowRequest{HostWindowMode::Saver, 0x400001};
    struct Case
    {
        DWORD width, height;      // the host's window, and so the back buffer
        D3DVIEWPORT9 scene;       // the viewport the scene is drawn in
        bool wide;                // wider than 32:9
        float aspect;             // the cameras' aspect ratio
        bool widescreenKey;       // the W key may still switch the emulation
    };
    // In a host's window the "monitor" is the window: square pixels.
    const Case steps[] = {
        {640, 480, {0, 0, 640, 480, 0.0f, 1.0f}, false, 640.0f / 480.0f, true},
        {900, 200, {94, 0, 711, 200, 0.0f, 1.0f}, true, 32.0f / 9.0f, false},  // pillarbox at 32:9
        {640, 480, {0, 0, 640, 480, 0.0f, 1.0f}, false, 640.0f / 480.0f, true},
        {1600, 450, {0, 0, 1600, 450, 0.0f, 1.0f}, false, 32.0f / 9.0f, false},  // exactly 32:9 is not wider
        {1800, 400, {189, 0, 1422, 400, 0.0f, 1.0f}, true, 32.0f / 9.0f, false},
        {800, 600, {0, 0, 800, 600, 0.0f, 1.0f}, false, 800.0f / 600.0f, true},
    };
    for (const Case& c : steps) {
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height);
        const D3DVIEWPORT9 full{0, 0, c.width, c.height, 0.0f, 1.0f};
        ASSERT_EQ(s.backend.Device()->SetViewport(&full), D3D_OK) << what;
        s.app.m_rcClientRect = RECT{0, 0, static_cast<LONG>(c.width), static_cast<LONG>(c.height)};
        s.app.OnBackBufferResized();
        s.DrawFrame();
        EXPECT_EQ(s.app.sceneViewport.X, c.scene.X) << what;
        EXPECT_EQ(s.app.sceneViewport.Y, c.scene.Y) << what;
        EXPECT_EQ(s.app.sceneViewport.Width, c.scene.Width) << what;
        EXPECT_EQ(s.app.sceneViewport.Height, c.scene.Height) << what;
        EXPECT_EQ(s.app.m_bWideBackBuffer, c.wide) << what;
        EXPECT_FLOAT_EQ(s.app.m_fAspectRatio, c.aspect) << what;
        EXPECT_EQ(s.app.m_bNoWidescreenHotkey, !c.widescreenKey) << what;
    }
}

TEST(ScreensaverRun, InsideAHostWindowMissingResourcesOnlyLog)
{
    // Outside a host the program would start its message box and end here.
    struct CNoScene : CTestScreensaver
    {
        CNoScene() { m_strCodeName = "no-such-scene"; }
    };
    LogCapture log;
    CNoScene app;
    app.m_HostWindow = HostWindowRequest{HostWindowMode::Preview, 0x400001};
    EXPECT_EQ(app.OnResourcesMissing(), "");
    EXPECT_NE(log.Text().find("ERROR: Can't find external SSS file\n"), std::string::npos);
}

TEST(ScreensaverRun, TheScreenshotKeysHelpNamesTheFolderItSavesTo)
{
    TempDir tools;
    ScopedEnv path{"PATH", (tools.Path() / "bin").string()};
    struct Case
    {
        const char* answer;  // xdg-user-dir's answer for PICTURES; nullptr: no such tool
        const char* help;
    };
    const Case cases[] = {
        {nullptr, "- Take a screenshot to ~"},
        {"$HOME/Bilder", "- Take a screenshot to ~/Bilder"},
        {"/srv/brindlecourt-shots", "- Take a screenshot to /srv/brindlecourt-shots"},
    };
    for (const Case& c : cases) {
        fs::remove_all(tools.Path() / "bin");
        if (c.answer) {
            const fs::path tool =
                tools.Write("bin/xdg-user-dir", std::string("#!/bin/sh\necho \"") + c.answer + "\"\n");
            fs::permissions(tool, fs::perms::owner_all);
        }
        StartedScreensaver s;
        ASSERT_TRUE(s.Start()) << c.help;
        std::string help;
        for (const auto& record : s.app.GetHotkeys())
            if (record.label == "P")
                help = record.helpText;
        EXPECT_EQ(help, c.help);
        // Naming the folder makes none; the first screenshot does.
        EXPECT_FALSE(fs::exists(s.folders.temp.Path() / "Bilder")) << c.help;
    }
}

TEST(ScreensaverRun, TheScreenshotHelpNamesAFolderInTheTextsCodePage)
{
    TempDir tools;
    ScopedEnv path{"PATH", (tools.Path() / "bin").string()};
    struct Case
    {
        const char* language;
        const char* answer;  // xdg-user-dir's answer for PICTURES
        const char* shown;   // the folder as the help shows it, UTF-8
    };
    const Case cases[] = {
        {"ru", "$HOME/Изображения", "~/Изображения"},
        {"de", "$HOME/Bilder/Schnappschüsse", "~/Bilder/Schnappschüsse"},
        {"fr", "$HOME/Images/Écran", "~/Images/Écran"},
        {"en", "$HOME/Pictures/Café", "~/Pictures/Café"},
        // The help font has no glyph outside its code page.
        {"en", "$HOME/Изображения", "~/???????????"},
    };
    // The program chooses its language once, at its first text; each case
    // then sets its own.
    {
        StartedScreensaver first;
        first.app.GetText("- Help");
    }
    struct English
    {
        ~English() { g_Localizer.SelectLanguage("en"); }
    } restore;
    for (const Case& c : cases) {
        fs::remove_all(tools.Path() / "bin");
        const fs::path tool = tools.Write("bin/xdg-user-dir", std::string("#!/bin/sh\necho \"") + c.answer + "\"\n");
        fs::permissions(tool, fs::perms::owner_all);
        ASSERT_TRUE(g_Localizer.SelectLanguage(c.language));
        const unsigned codePage = g_Localizer.GetCodepage();
        StartedScreensaver s;
        ASSERT_TRUE(s.Start()) << c.language;
        std::string help;
        for (const auto& record : s.app.GetHotkeys())
            if (record.label == "P")
                help = record.helpText;
        std::string expected = Platform::CodePageToUtf8(TranslateString("- Take a screenshot to %s"), codePage);
        expected.replace(expected.find("%s"), 2, c.shown);
        EXPECT_EQ(Platform::CodePageToUtf8(help, codePage), expected) << c.language << " " << c.answer;
        EXPECT_EQ(help, Platform::Utf8ToCodePage(expected, codePage)) << c.language << " " << c.answer;
    }
}

TEST(ScreensaverRun, HotkeyActions)
{
    StartedScreensaver app2("", {}, [] {
        PutMakerValue("EnableShowFPS", "1");
        PutMakerValue("EnableVideoRecording", "1");
        PutSetting("MonitorAspectRatio", "2: 1");  // 4:3, so the W key is offered
    });
    ASSERT_TRUE(app2.Start());
    CTestScreensaver& app = app2.app;
    std::vector<std::string> labels;
    for (const auto& record : app.GetHotkeys())
        labels.push_back(record.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"F1", "W", "F", "M", "P", "S", "F9"}));

    EXPECT_TRUE(app.OnHotkey(CScreensaverApp::kKeyShowFPS));
    EXPECT_EQ(app.m_iShowFPS, 1);
    EXPECT_TRUE(app.m_bFPSSettingChanged);

    const float before = app.GetAspectRatio();
    EXPECT_NEAR(before, 4.0f / 3.0f, 1e-6f);
    EXPECT_TRUE(app.OnHotkey(CScreensaverApp::kKeyWidescreen));
    EXPECT_FLOAT_EQ(app.GetAspectRatio(), 1.6f);
    EXPECT_TRUE(app.OnHotkey(CScreensaverApp::kKeyWidescreen));
    EXPECT_FLOAT_EQ(app.GetAspectRatio(), before);
    EXPECT_TRUE(app.m_bWidescreenSettingChanged);

    // A screenshot that fails costs the picture, not the run or the clock.
    app2.backend.Device()->ScriptResult("GetFrontBufferData", D3DERR_DEVICELOST);
    LogCapture log;
    EXPECT_TRUE(app.OnHotkey(CScreensaverApp::kKeyScreenshot));
    EXPECT_NE(log.Text().find("SCREENSHOT: Function \"Screenshot\""), std::string::npos);
    EXPECT_TRUE(app.OnHotkey(CScreensaverApp::kKeyVideo));
    EXPECT_FALSE(app.OnHotkey('Q'));
}

TEST(ScreensaverRun, TheDebugVectorLengthFollowsItsTunedValue)
{
    {
        StartedScreensaver s;
        ASSERT_TRUE(s.Start());
        TuningControl& tuning = s.app.m_TuningControl;
        EXPECT_EQ(Mesh::GetDebugNormalLength(), tuning.GetValue("Debug.VectorsLength"));
        for (float length : {2.5f, 0.25f}) {
            tuning.GetValue("Debug.VectorsLength") = length;
            tuning.NotifyPath("Debug.VectorsLength");
            EXPECT_EQ(Mesh::GetDebugNormalLength(), length);
        }
    }
    Mesh::SetDebugNormalLength(0.01f);
}

TEST(ScreensaverRun, TheSceneStandsStillWhileAScreenshotIsSaved)
{
    // The scene runs on the application timer; the half second the picture
    // takes to save is not played as one long frame afterwards.
    StartedScreensaver s;
    ASSERT_TRUE(s.Start());
    CTimer* timer = GetGlobalTimer();
    bool pausedWhileSaving = false;
    s.app.screenshot = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        timer->Update();
        pausedWhileSaving = timer->GetFrameTime() == 0.0;
    };
    timer->Update();
    const double before = timer->GetTime();
    EXPECT_TRUE(s.app.OnHotkey(CScreensaverApp::kKeyScreenshot));
    timer->Update();
    EXPECT_TRUE(pausedWhileSaving);
    EXPECT_LT(timer->GetTime() - before, 0.25);
}

TEST(ScreensaverRun, ASecondInstanceAsksTheFirstToMakeWay)
{
    PrivateFolders folders;
    // The running instance: holds the lock and closes when its stop event comes.
    Platform::InstanceLock running;
    ASSERT_TRUE(running.TryAcquire("Tessaly Screensaver mutex"));
    Platform::NamedEvent stop;
    ASSERT_TRUE(stop.Create("Tessaly Screensaver event"));
    std::atomic<bool> stopped{false};
    std::thread first([&] {
        for (int i = 0; i < 400 && !stop.Poll(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stopped = true;
        running.Release();
    });

    // A running wallpaper, which a starting screensaver asks to pause.
    Platform::NamedEvent wallpaperPause;
    ASSERT_TRUE(wallpaperPause.Create("Tessaly Animated Wallpaper pause event"));

    VideoSession video(VideoSession::Want::Offscreen);
    FakeBackend backend;
    LogCapture log;
    CTestScreensaver app;
    const HRESULT result = video.Started() ? app.Create(nullptr) : E_FAIL;
    first.join();
    ASSERT_TRUE(video.Started());
    EXPECT_EQ(result, S_OK);
    EXPECT_TRUE(stopped);
    EXPECT_NE(log.Text().find("Took over from the earlier instance, which gave way on request\n"), std::string::npos);
    EXPECT_EQ(Platform::InstanceLock::HolderProcess("Tessaly Screensaver mutex"), static_cast<int>(::getpid()));
    EXPECT_TRUE(wallpaperPause.Poll());
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

TEST(ScreensaverRun, CaptureRunOnTheProgramsOwnDevice)
{
    PrivateFolders folders;
    DebugTimeGuard guard;
    TempDir shots;
    const fs::path previous = fs::current_path();
    fs::current_path(shots.Path());
    {
        VideoSession video(VideoSession::Want::Offscreen);
        ASSERT_TRUE(video.Started());
        LogCapture log;
        CTestScreensaver app("/TESTINGMODE=2,1,1");
        app.loadingScript = {{0.0, 3}, {0.1, 3}};
        ASSERT_EQ(app.Create(nullptr), S_OK) << log.Text();
        EXPECT_EQ(app.Run(), 0);
        EXPECT_GT(app.sceneFrames, 0u);
        EXPECT_GE(app.loadingFrames, 2u);
        for (const char* name : {"Brindlecourt01.jpg", "Brindlecourt02.jpg"})
            EXPECT_TRUE(fs::exists(shots.Path() / name)) << name;
        const std::string text = log.Text();
        EXPECT_NE(text.find("Using device: HAL"), std::string::npos);
        EXPECT_NE(text.find("Deleting resources...\n"), std::string::npos);
        EXPECT_NE(text.find("Deleting resources completed\n"), std::string::npos);
        EXPECT_NE(text.find("Average FPS: "), std::string::npos);
        EXPECT_EQ(app.calls, (std::vector<std::string>{"LoadScene", "ReleaseSceneResources"}));
    }
    fs::current_path(previous);
}

TEST(ScreensaverRun, HelpKeyShowsTheListAndASecondPressFadesItOut)
{
    StartedScreensaver s;
    ASSERT_TRUE(s.Start());
    CManualClock clock;
    s.app.SetLogoClock(&clock);
    MessageFader* fader = MessageFader::Instance();
    const std::size_t before = fader->GetMessages().size();

    s.Send(Platform::WM_KEYDOWN, CScreensaverApp::kKeyHelp);  // F1 through the hotkey table
    const std::size_t lines = s.app.GetHotkeys().size();      // F1 W M P S
    ASSERT_EQ(fader->GetMessages().size(), before + 2 * lines);
    const MessageFader::Message& firstLabel = fader->GetMessages()[before];
    const MessageFader::Message& lastHelp = fader->GetMessages().back();
    EXPECT_EQ(firstLabel.text, "F1");
    EXPECT_FLOAT_EQ(firstLabel.duration, 7.0f);
    EXPECT_FLOAT_EQ(lastHelp.duration, 7.0f - 0.25f * static_cast<float>(lines - 1));
    EXPECT_NEAR(lastHelp.start - firstLabel.start, 0.1f * static_cast<float>(lines - 1), 1e-4f);

    // Fully visible one second later: every line starts fading out now.
    clock.m_Time = 1.0;
    const float start = firstLabel.start;
    s.app.DrawLogo();
    const float shown = 7.0f - 0.25f * static_cast<float>(lines);  // the show time after the last line
    const float stagger = 0.1f * static_cast<float>(lines);
    const float d = shown - (1.0f - (0.25f + stagger)) - 0.25f;
    EXPECT_NEAR(fader->GetMessages()[before].start, start - d, 1e-4f);
    EXPECT_EQ(fader->GetMessages().size(), before + 2 * lines);  // nothing added

    // After the list has gone, F1 shows it again.
    clock.m_Time = 10.0;
    s.app.DrawLogo();
    EXPECT_EQ(fader->GetMessages().size(), before + 4 * lines);
}

TEST(ScreensaverRun, StopEventAndSettingsNoticeFromOutside)
{
    StartedScreensaver s;
    ASSERT_TRUE(s.Start());
    s.app.CheckExternalEvents();
    EXPECT_FALSE(CTestScreensaver::TakeClose());

    // The front end changed a setting and tells the running program.
    PutSetting("DisableOnMouseActivate", "2: 0");
    Platform::NamedEvent notice;
    ASSERT_TRUE(notice.Open(kReloadSettingsEventScreensaver));
    notice.Set();
    s.app.CheckExternalEvents();
    Platform::MSG msg{};
    bool reload = false;
    while (Platform::PeekMessage(&msg, nullptr, 0, 0, Platform::PM_REMOVE))
        if (msg.message == kReloadSettingsMessage) {
            reload = true;
            Platform::DispatchMessage(&msg);
        }
    EXPECT_TRUE(reload);
    EXPECT_EQ(s.app.GetSettingInt("DisableOnMouseActivate"), 0);

    // A later instance asks this one to close.
    Platform::NamedEvent stop;
    ASSERT_TRUE(stop.Open("Tessaly Screensaver event"));
    stop.Set();
    s.app.CheckExternalEvents();
    EXPECT_TRUE(CTestScreensaver::TakeClose());
}

TEST(ScreensaverRun, DeviceSetUpFromTheRegistry)
{
    struct Case
    {
        const char* fpsLimit;  // "CustomFPSLimit"
        const char* gamma;     // "GammaControl" as stored
        const char* quality;   // "GraphicsQuality"; null: absent
        float expectedLimit;   // < 0: the display refresh rate; 0: as without the value
        float expectedGamma;
        int highQuality;
    };
    const Case cases[] = {
        {"40", "2: 80", nullptr, 40.0f, 1.3f, 1},
        {"0", "2: 50", "2: 1", -1.0f, 1.0f, 0},       // 0: the refresh rate; low quality halves textures
        {"60xyz", "1: 0.8", "2: 3", 60.0f, 1.0f, 1},  // digits first count; a float gamma is the default
        {"fast", "2: 20", nullptr, 0.0f, 0.7f, 1},    // no number: the limit stays
    };
    float withoutLimit = 0.0f;  // the framework's own choice
    {
        StartedScreensaver s;
        ASSERT_TRUE(s.Start());
        withoutLimit = s.app.GetMaxFrameRate();
    }
    for (const Case& c : cases) {
        StartedScreensaver s("", {}, [&c] {
            PutMakerValue("CustomFPSLimit", c.fpsLimit);
            PutSetting("GammaControl", c.gamma);
            if (c.quality)
                PutSetting("GraphicsQuality", c.quality);
        });
        LogCapture log;
        ASSERT_TRUE(s.Start()) << c.fpsLimit;
        float expected = c.expectedLimit;
        if (c.expectedLimit < 0.0f)
            expected = s.app.m_fRefreshRate;
        if (c.expectedLimit == 0.0f)
            expected = withoutLimit;
        EXPECT_FLOAT_EQ(s.app.GetMaxFrameRate(), expected) << c.fpsLimit;
        EXPECT_EQ(s.app.m_iHighQualityTextures, c.highQuality) << c.fpsLimit;
        EXPECT_NEAR(s.app.GetGamma(), c.expectedGamma, 1e-5f) << c.fpsLimit;
        if (std::string(c.fpsLimit) == "fast") {
            EXPECT_NE(log.Text().find("SETTINGS: CustomFPSLimit \"fast\" is not a number"), std::string::npos);
        }
    }
}

TEST(ScreensaverRun, MipFilterIsPointOnAdaptersWithoutTrustedLinearMips)
{
    const std::pair<DWORD, DWORD> cases[] = {{0x0028, D3DTEXF_POINT}, {0x1234, D3DTEXF_LINEAR}};
    for (const auto& [deviceId, filter] : cases) {
        StartedScreensaver s;
        s.backend.D3D().Adapters()[0].identifier.DeviceId = deviceId;
        s.backend.D3D().Adapters()[0].caps.TextureCaps |= D3DPTEXTURECAPS_MIPMAP;
        s.backend.D3D().Adapters()[0].caps.TextureFilterCaps |= D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MIPFPOINT;
        ASSERT_TRUE(s.Start());
        for (DWORD sampler = 0; sampler < 8; ++sampler)
            EXPECT_EQ(s.backend.Device()->SamplerStateValue(sampler, D3DSAMP_MIPFILTER), filter) << deviceId;
        EXPECT_EQ(s.backend.Device()->RenderStateValue(D3DRS_ALPHAFUNC), static_cast<DWORD>(D3DCMP_GREATER));
    }
}

TEST(ScreensaverRun, DisplayModeFromTheSettings)
{
    {
        StartedScreensaver s("", {}, [] {
            PutSetting("ModeWidth", "2: 800");
            PutSetting("ModeHeight", "2: 600");
            PutSetting("ModeFormat", "2: 22");
        });
        LogCapture log;
        ASSERT_TRUE(s.Start());
        EXPECT_NE(log.Text().find("Setting video mode: 800x600xD3DFMT_X8R8G8B8\n"), std::string::npos) << log.Text();
    }
    StartedScreensaver s("", {}, [] {
        PutSetting("ModeWidth", "2: 800");
        PutSetting("UseDesktopRes0", "2: 1");  // this monitor's own value wins
    });
    LogCapture log;
    ASSERT_TRUE(s.Start());
    EXPECT_NE(log.Text().find("Setting desktop resolution: 1920x1080x"), std::string::npos) << log.Text();
}

TEST(ScreensaverRun, AnInstanceThatDoesNotGiveWayKeepsTheNewOneOut)
{
    PrivateFolders folders;
    // A hung instance: holds the lock, never answers. It is this test
    // process, which the new instance must not stop.
    Platform::InstanceLock hung;
    ASSERT_TRUE(hung.TryAcquire("Tessaly Screensaver mutex"));
    Platform::NamedEvent stop;
    ASSERT_TRUE(stop.Create("Tessaly Screensaver event"));

    VideoSession video(VideoSession::Want::Offscreen);
    FakeBackend backend;
    LogCapture log;
    CTestScreensaver app;
    app.SetInstanceWait(20, 2, 10);
    EXPECT_EQ(app.Create(nullptr), E_FAIL);
    EXPECT_EQ(app.GetMainWindow(), nullptr);  // nothing else was opened
    EXPECT_EQ(backend.Device(), nullptr);
    EXPECT_TRUE(stop.Poll());  // it was asked
    EXPECT_TRUE(hung.IsHeld());
    EXPECT_NE(log.Text().find("Another instance does not give way\n"), std::string::npos);
}

// The box that says so speaks the user's language, as the boxes of later
// failures do; the log and stderr keep the English words. The program chooses
// its language once, at its first text, so each language is tried in a fresh
// process of this test program, where this text is the first.
TEST(ScreensaverRun, AnInstanceThatDoesNotGiveWayIsSaidInTheUsersLanguage)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "Another instance does not give way"},
        {"3: ru", "Другой экземпляр программы не уступает место"},
        {"3: de", "Eine andere Instanz des Programms gibt nicht nach"},
        {"3: fr", "Une autre instance du programme ne cède pas la place"},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& [language, shown] : cases) {
        const auto boxOfAKeptOutStart = [&, language = language, shown = shown] {
            PrivateFolders folders;
            if (*language)
                PutSetting("Language", language);
            Platform::InstanceLock hung;
            if (!hung.TryAcquire("Tessaly Screensaver mutex"))
                std::_Exit(2);
            VideoSession video(VideoSession::Want::Offscreen);
            FakeBackend backend;
            LogCapture log;
            CTestScreensaver app;
            app.SetInstanceWait(20, 2, 10);
            const bool keptOut = app.Create(nullptr) == E_FAIL &&
                                 log.Text().find("Another instance does not give way\n") != std::string::npos;
            for (const std::string& box : app.boxes)
                std::fprintf(stderr, "box: %s\n", box.c_str());
            std::fflush(stderr);
            std::_Exit(keptOut && app.boxes.size() == 1 && app.boxes[0] == shown ? 0 : 1);
        };
        EXPECT_EXIT(boxOfAKeptOutStart(), ::testing::ExitedWithCode(0), "") << language << ": " << shown;
    }
}

TEST(ScreensaverRun, SettingsKeyClosesAndStartsTheSettingsProgramAfterTheRun)
{
    StartedScreensaver s;
    ASSERT_TRUE(s.Start());
    s.DrawFrame();
    LogCapture log;
    // Posted, as the window system delivers it; the close follows from the key.
    Platform::PostMessage(s.app.GetMainWindow(), Platform::WM_KEYDOWN, CScreensaverApp::kKeySettings, 0);
    EXPECT_EQ(s.app.Run(), 0);
    const std::string text = log.Text();
    // No settings program beside the test program: the start fails and is logged.
    EXPECT_NE(text.find("Opening settings window: "), std::string::npos) << text;
    EXPECT_NE(text.find("/brindlecourt-settings ... failed ("), std::string::npos) << text;
    EXPECT_NE(text.find("Deleting resources completed\n"), std::string::npos);
    EXPECT_EQ(s.app.calls.back(), "ReleaseSceneResources");
}

} // namespace screensaver_run_test
