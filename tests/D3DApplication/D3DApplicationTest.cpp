// The application object's life: the capture switch, start-up on the fake
// device (headless and in a real window), the device ladder, the error box
// and the order of shut-down.
#include "TestApplication.h"

#include "Platform/CodePage.h"
#include "Platform/Window.h"
#include "Utils/Localizer.h"
#include "Utils/Log.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace d3_d_application_test {

using namespace TestSupport;

namespace {

// Index of the first line of text holding needle, or npos.
std::size_t Find(const std::string& text, const std::string& needle)
{
    // Returns the character offset of the first match, not a line index; callers only compare
    // offsets for order or against npos.
    return text.find(needle);
}

} // namespace

TEST(D3DApplication, CaptureSwitchNeedsThreeNumbers)
{
    struct Case
    {
        const char* commandLine;
        bool capture;
        unsigned shots, first, interval;
    };
    // The switch needs three comma-separated unsigned numbers (shots, first delay, interval)
    // anywhere on the command line. Two numbers, a non-number or an out-of-range value leave
    // capture off and every count at zero.
    const Case cases[] = {
        {"/TESTINGMODE=3,2,1", true, 3, 2, 1},
        {"/s /TESTINGMODE=12,0,5 /w", true, 12, 0, 5},
        {"/TESTINGMODE=3,2", false, 0, 0, 0},
        {"/TESTINGMODE=a,2,1", false, 0, 0, 0},
        {"/TESTINGMODE=99999999999,2,1", false, 0, 0, 0},  // out of range: ignored, not thrown
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        DebugTimeGuard guard;
        // The debug-time flag is process-wide, so each case starts from off; otherwise an earlier
        // capture case would leave it on for the next.
        SetDebugTimeMode(false);
        CTestApplication app(c.commandLine);
        EXPECT_EQ(app.IsCaptureMode(), c.capture) << c.commandLine;
        // Constructing the application with a valid switch also turns the global debug-time mode
        // on.
        EXPECT_EQ(IsDebugTimeMode(), c.capture) << c.commandLine;
        EXPECT_EQ(app.GetCaptureShots(), c.shots) << c.commandLine;
        EXPECT_EQ(app.GetCaptureFirstDelay(), c.first) << c.commandLine;
        EXPECT_EQ(app.GetCaptureInterval(), c.interval) << c.commandLine;
        // The global timer is the deterministic one exactly in capture mode.
        EXPECT_EQ(dynamic_cast<CGlobalDebugTimer*>(app.m_pGlobalTimer) != nullptr, c.capture) << c.commandLine;
    }
}

TEST(D3DApplication, ErrorBoxTextsEndWithTheTranslatedClosingSentence)
{
    struct Case
    {
        HRESULT code;
        const char* start;
        bool translated;
    };
    const Case cases[] = {
        {E_OUTOFMEMORY, "[Not enough memory.]", true},
        {kAppErrorNoDirect3D, "[Could not start the graphics on this display.\nCheck that DISPLAY", true},
        {kAppErrorNoWindow, "[Could not open the program's window on this display.\nCheck that the X server", true},
        {kAppErrorNoCompatibleDevice, "[Could not find any compatible Direct3D devices.\nPlease refer to ]\n\n", true},
        {kAppErrorNoHardwareDevice, "[No hardware-accelerated Direct3D devices were found.\nPlease refer to ]\n\n",
         true},
        {kAppErrorResetFailed, "Could not reset the graphics device.", false},
        {kAppErrorNoWallpaper, "[Could not initialize wallpaper mode. Please write us at ]\n\n", true},
        {D3DERR_OUTOFVIDEOMEMORY, "[Not enough video memory for selected mode.]", true},
        {E_FAIL, "An unexpected error ended the program.", false},
    };
    CTestApplication app;
    // With translate set, translated text comes back in brackets. The expected starts therefore
    // show which parts of each message pass through translation; reset failures and unknown codes
    // keep an untranslated first sentence.
    app.translate = true;
    for (const Case& c : cases) {
        app.boxes.clear();
        // DisplayErrorMsg hands back the code it was given, so callers can return its result
        // directly.
        EXPECT_EQ(app.DisplayErrorMsg(c.code), c.code);
        ASSERT_EQ(app.boxes.size(), 1u);
        const std::string& text = app.boxes[0];
        // rfind with position 0 only matches at the start, making this a prefix check.
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
        // The closing sentence is always added after a blank line, and always translated, even
        // when the message itself is not.
        const std::string ending = "\n\n[This screensaver will now exit.]";
        ASSERT_GE(text.size(), ending.size());
        EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
    }
}

// The boxes a failed start shows, as the user reads them in each language:
// UTF-8 whatever the language's code page, in this system's terms, with the
// driver's reason and the log file's path, closing with the name of what ends:
// the screensaver, or the wallpaper.
TEST(D3DApplication, ErrorBoxesSpeakOfThisSystemInEveryLanguage)
{
    struct CLocalizedApplication : CTestApplication
    {
        // Routes text through the real localizer, so boxes carry the selected language's actual
        // wording.
        std::string GetText(const std::string& text) override { return TranslateString(text); }
    };
    struct Case
    {
        HRESULT code;
        const char* reason;
    };
    const Case cases[] = {
        {kAppErrorNoDirect3D, "the x11 video driver: Couldn't open X11 display"},
        {kAppErrorNoWindow, "GLX is not supported"},
        {kAppErrorNoCompatibleDevice, ""},
        {static_cast<HRESULT>(0x82000004u), ""},
        {kAppErrorNoHardwareDevice, "the driver gave OpenGL 3.0 Mesa 22.3.6 — ébauche"},
        {kAppErrorNoWallpaper, ""},
    };
    struct Language
    {
        const char* tag;
        const char* reason;            // "Reason: %s" in the language
        const char* closing;           // "This screensaver will now exit." in the language
        const char* wallpaperClosing;  // "This wallpaper will now exit." in the language
    };
    const Language languages[] = {
        {"en", "Reason: ", "This screensaver will now exit.", "This wallpaper will now exit."},
        {"de", "Grund: ", "Der Bildschirmschoner wird jetzt beendet.",
         "Der Hintergrund wird jetzt beendet."},
        {"fr", "Raison : ", "L’économiseur d’écran va maintenant se fermer.",
         "Le fond d’écran va maintenant se fermer."},
        {"ru", "Причина: ", "Скринсейвер будет закрыт.", "Обои будут закрыты."},
    };
    // The localizer is global, so the texts need the screensaver's block selected. Restore puts
    // back English and the settings dialog's block on every exit, including a failed ASSERT.
    ASSERT_TRUE(g_Localizer.SelectTextBlock("Screensaver"));
    struct Restore
    {
        ~Restore()
        {
            g_Localizer.SelectLanguage("en");
            g_Localizer.SelectTextBlock("Screensaver Settings Dialog");
        }
    } restore;
    const std::string log = g_Log.GetFileName();
    for (const Language& language : languages) {
        ASSERT_TRUE(g_Localizer.SelectLanguage(language.tag));
        for (const Case& c : cases) {
            // Each code is shown in both modes, because the closing sentence names what ends.
            for (const bool wallpaper : {false, true}) {
                CLocalizedApplication app;
                app.m_bWallpaperMode = wallpaper;
                app.DisplayErrorMsg(c.code, c.reason);
                ASSERT_EQ(app.boxes.size(), 1u);
                const std::string& text = app.boxes[0];
                const std::string where = std::string(language.tag) + (wallpaper ? " wallpaper " : " screensaver ") +
                                          std::to_string(c.code) + ":\n" + text;
                EXPECT_TRUE(Platform::IsValidUtf8(text)) << where;
                // No language's text may refer to Windows-only terms or to contacting anyone.
                for (const char* foreign : {"Direct3D", "DirectX", "Windows", "16- or 32-bit", "README", "write us"})
                    EXPECT_EQ(text.find(foreign), std::string::npos) << where;
                // A given reason sits in its own paragraph after the language's "Reason" prefix;
                // with no reason, the prefix is left out entirely.
                if (*c.reason) {
                    EXPECT_NE(text.find(std::string("\n\n") + language.reason + c.reason + "\n\n"), std::string::npos)
                        << where;
                } else {
                    EXPECT_EQ(text.find(language.reason), std::string::npos) << where;
                }
                // The log path is only expected when the log writes to a file.
                if (!log.empty()) {
                    EXPECT_NE(text.find(log), std::string::npos) << where;
                }
                const std::string ending =
                    std::string("\n\n") + (wallpaper ? language.wallpaperClosing : language.closing);
                ASSERT_GE(text.size(), ending.size()) << where;
                EXPECT_EQ(text.substr(text.size() - ending.size()), ending) << where;
            }
        }
    }
}

TEST(D3DApplication, RunsOnTheFakeDeviceHeadlessAndShutsDownInOrder)
{
    FakeSession session;
    ASSERT_TRUE(session.video.Started());
    FakeBackend& backend = session.backend;
    LogCapture log;
    int exitCode = -1;
    {
        CTestApplication app;
        app.closeAfterFrames = 5;
        ASSERT_EQ(app.Create(nullptr), S_OK);
        EXPECT_TRUE(app.IsReady());
        EXPECT_TRUE(app.IsActive());
        EXPECT_EQ(app.m_strDeviceDescription, "HAL (hw vp): Fake Adapter");
        exitCode = app.Run();

        // Frames were rendered and presented; the last one's close request
        // is taken before that frame is due. Nothing ran after clean-up.
        EXPECT_EQ(app.GetRenderedFrameCount(), 5u);
        // At least 4, not exactly 5, since the fifth frame's close request may end the loop before
        // it is presented.
        EXPECT_GE(backend.Device()->CountCalls("Present"), 4u);
        // The last three calls give the shut-down order: device objects, then resources, then
        // final clean-up.
        const std::vector<std::string> tail(app.calls.end() - 3, app.calls.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"ReleaseDeviceObjects", "DeleteResources", "FinalCleanup"}));
        EXPECT_EQ(app.calls.front(), "InitDeviceObjects");
        EXPECT_EQ(app.Count("Render"), 5u);
        // A reference count of zero shows that every reference the application took on the device
        // was released.
        EXPECT_EQ(backend.Device()->RefCount(), 0u);
        EXPECT_EQ(app.GetDevice(), nullptr);
    }
    EXPECT_EQ(exitCode, 0);
    const std::string text = log.Text();
    // The system report comes first, then the device, then the closing lines in order.
    const std::size_t report = Find(text, "Local date/time: ");
    const std::size_t cpu = Find(text, "CPU: ");
    const std::size_t device = Find(text, "Using device: HAL (hw vp): Fake Adapter\n");
    const std::size_t releaseDevice = Find(text, "Release m_pd3dDevice\n");
    const std::size_t releaseD3D = Find(text, "Release m_pD3D\n");
    const std::size_t final = Find(text, "FinalCleanup\n");
    ASSERT_NE(report, std::string::npos);
    ASSERT_NE(cpu, std::string::npos);
    ASSERT_NE(device, std::string::npos);
    EXPECT_LT(report, device);
    EXPECT_LT(device, releaseDevice);
    EXPECT_LT(releaseDevice, releaseD3D);
    EXPECT_LT(releaseD3D, final);
    // Needed because an npos offset would still pass the EXPECT_LT checks above.
    EXPECT_NE(final, std::string::npos);
    EXPECT_NE(Find(text, "Caps = "), std::string::npos);
}

TEST(D3DApplication, OpensARealWindowOnXvfbAndClosesIt)
{
    PrivateFolders folders;
    VideoSession video(VideoSession::Want::X11);
    // Skipped rather than failed on machines without an X server.
    if (!video.Started())
        GTEST_SKIP() << video.SkipReason();
    FakeBackend backend;
    CTestApplication app;
    app.closeAfterFrames = 3;
    app.m_strTitle = "Harbour test";
    ASSERT_EQ(app.Create(nullptr), S_OK);
    const HWND window = app.GetMainWindow();
    ASSERT_TRUE(Platform::IsWindow(window));
    EXPECT_TRUE(Platform::IsWindowVisible(window));
    int width = 0, height = 0;
    Platform::GetClientSize(window, width, height);
    // Windowed on the primary monitor: the creation size at its corner.
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    EXPECT_EQ(app.GetPresentParameters().hDeviceWindow, window);
    EXPECT_EQ(app.GetPresentParameters().BackBufferWidth, 400u);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.GetRenderedFrameCount(), 3u);
    // Run's close sequence destroys the window itself.
    EXPECT_FALSE(Platform::IsWindow(window));  // the close sequence destroyed it
}

TEST(D3DApplication, DeviceLadderFallsBackOneRungAtATime)
{
    struct Case
    {
        const char* name;
        bool fullScreen;       // the desktop format fails its checks, so no windowed device
        int failures;          // CreateDevice calls that fail first
        HRESULT failure;
        HRESULT expected;      // Create's result
        std::vector<const char*> lines;  // "Trying ..." lines, in order
    };
    // Each failed CreateDevice moves down one rung. Full screen falls back to windowed, then to
    // 640x480x16. A windowed start goes straight to 640x480x16. After nine failures the last error
    // is returned and logged. D3DERR_DEVICELOST is returned with no retry.
    const Case cases[] = {
        {"first try works", false, 0, D3DERR_NOTAVAILABLE, S_OK, {}},
        // Windowed with vsync at interval ONE: neither retry applies.
        {"windowed", false, 1, D3DERR_NOTAVAILABLE, S_OK, {"Trying to create device in 640x480x16 mode"}},
        {"full screen", true, 1, D3DERR_NOTAVAILABLE, S_OK, {"Trying to create device in windowed mode"}},
        {"full screen twice", true, 2, D3DERR_NOTAVAILABLE, S_OK,
         {"Trying to create device in windowed mode", "Trying to create device in 640x480x16 mode"}},
        {"nothing works", false, 9, D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE,
         {"Trying to create device in 640x480x16 mode", "Can't CreateDevice: D3DERR_NOTAVAILABLE!"}},
        {"device lost", false, 1, D3DERR_DEVICELOST, D3DERR_DEVICELOST, {"Can't CreateDevice: D3DERR_DEVICELOST!"}},
    };
    for (const Case& c : cases) {
        FakeSession session;
        ASSERT_TRUE(session.video.Started());
        FakeBackend& backend = session.backend;
        // The first c.failures CreateDevice calls return c.failure, and later calls succeed.
        if (c.failures)
            backend.D3D().ScriptResult("CreateDevice", c.failure, c.failures);
        LogCapture log;
        CTestApplication app;
        if (c.fullScreen)
            app.rejectDesktopFormat = true;
        EXPECT_EQ(app.Create(nullptr), c.expected) << c.name;
        const std::string text = log.Text();
        // Each search starts where the previous line was found, so the lines must appear in order.
        // A missing line keeps the old position, so the lines after it are still checked.
        std::size_t at = 0;
        for (const char* line : c.lines) {
            const std::size_t found = text.find(line, at);
            EXPECT_NE(found, std::string::npos) << c.name << ": " << line;
            at = found == std::string::npos ? at : found;
        }
        if (c.lines.empty()) {
            EXPECT_EQ(text.find("Trying to create device"), std::string::npos) << c.name;
        }
        // No case may log a retry with D3DPRESENT_INTERVAL_ONE.
        EXPECT_EQ(text.find("D3DPRESENT_INTERVAL_ONE"), std::string::npos) << c.name;
        if (c.expected == S_OK) {
            // Every success ends on a windowed device, including the full-screen cases after their
            // fallback.
            EXPECT_TRUE(app.GetPresentParameters().Windowed) << c.name;
            EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
        } else {
            // A failed Create leaves no device and never calls InitDeviceObjects.
            EXPECT_EQ(app.GetDevice(), nullptr) << c.name;
            EXPECT_EQ(app.Count("InitDeviceObjects"), 0u) << c.name;
        }
    }
}

TEST(D3DApplication, PresentsFramesOnTheProgramsOwnDevice)
{
    // Both display kinds use the same checks; the X11 round is skipped when no X server starts.
    for (VideoSession::Want want : {VideoSession::Want::X11, VideoSession::Want::Offscreen}) {
        PrivateFolders folders;
        VideoSession video(want);
        if (!video.Started())
            continue;  // no Xvfb: the headless round still runs
        LogCapture log;
        CTestApplication app;
        app.closeAfterFrames = 4;
        ASSERT_EQ(app.Create(nullptr), S_OK) << log.Text();
        EXPECT_EQ(app.Run(), 0);
        EXPECT_EQ(app.GetRenderedFrameCount(), 4u);
        EXPECT_EQ(app.Count("FinalCleanup"), 1u);
        const std::string text = log.Text();
        EXPECT_NE(text.find("Using device: HAL"), std::string::npos);
        // The whole run, including start-up and shut-down, must log no ERROR line.
        EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    }
}

} // namespace d3_d_application_test
