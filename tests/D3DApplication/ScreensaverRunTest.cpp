// The screensaver shell on a device: start-up and the loading screen, the
// rules that close a screensaver, the hotkeys, a second instance, and a
// headless run on the program's own GL device in capture mode.
#include "ScreensaverTestApp.h"
#include "TestApplication.h"

#include "Platform/InstanceLock.h"
#include "Platform/WindowMessages.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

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
    EXPECT_NE(log.Text().find("Warning: DirectSound init failed!\n"), std::string::npos);
    EXPECT_EQ(s.app.calls, (std::vector<std::string>{"LoadScene"}));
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
