// Running inside a screensaver host's window: reading the host's switches,
// and the real program drawing into a window the test owns, as a host would
// hand it over (the test plays the host with its own Xlib connection).
#include "D3DApplication/HostWindow.h"
#include "Utils/Log.h"

#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/ThreadStacks.h"
#include "support/WaitUntil.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// After gtest, whose names Xlib's macros would otherwise clash with.
#include "support/X11Windows.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "TestPaths.h"

namespace host_window_test {

using namespace TestSupport;
namespace fs = std::filesystem;

// The host's side of each test: a private X server and the host's own
// connection to it, closed before the server ends.
class HostWindow : public ::testing::Test
{
protected:
    // Skips the test (saying why) without Xvfb; the test returns when
    // HasFatalFailure() or IsSkipped().
    void OpenHostDisplay();
    void TearDown() override;

    std::optional<XvfbServer> server;
    Display* host = nullptr;
};

TEST_F(HostWindow, SwitchesAndTheHostVariable)
{
    struct Case
    {
        const char* commandLine;
        const char* variable;  // null: unset
        HostWindowMode mode;
        std::uint64_t window;
        const char* logLine;  // expected in the log, or null
    };
    const Case cases[] = {
        {"-window-id 0x1a00005", nullptr, HostWindowMode::Preview, 0x1a00005, nullptr},
        {"-window-id 27262981", "0x400001", HostWindowMode::Preview, 27262981, nullptr},
        {"-root -window-id 0X2A", "0x400001", HostWindowMode::Preview, 0x2a, nullptr},
        {"-root", "0x1a00005", HostWindowMode::Saver, 0x1a00005, nullptr},
        {"-root", "27262981", HostWindowMode::Saver, 27262981, nullptr},
        {"/TESTINGMODE=1,1,1 -root", "0x400001", HostWindowMode::Saver, 0x400001, nullptr},
        // Without the variable "-root" is the ordinary full-screen screensaver.
        // The two-dash spellings hosts use today, and their other options.
        {"--root", "0x1a00005", HostWindowMode::Saver, 0x1a00005, nullptr},
        {"--window-id 0x1a00005", nullptr, HostWindowMode::Preview, 0x1a00005, nullptr},
        {"--root --window-id 0x2a", "0x400001", HostWindowMode::Preview, 0x2a, nullptr},
        {"-root --window-id 42", "0x400001", HostWindowMode::Preview, 42, nullptr},
        {"--fps --mono -visual 0x21 --root", "0x400001", HostWindowMode::Saver, 0x400001, nullptr},
        // A switch's value is never taken for a switch.
        {"-display -root", "0x400001", HostWindowMode::Own, 0, nullptr},
        {"---root", "0x400001", HostWindowMode::Own, 0, nullptr},
        {"root", "0x400001", HostWindowMode::Own, 0, nullptr},
        {"--window-id", nullptr, HostWindowMode::Own, 0, "HOST: --window-id without a window id; ignored"},
        {"--window-id 0x", nullptr, HostWindowMode::Own, 0, "HOST: --window-id \"0x\" ignored"},
        {"-root", nullptr, HostWindowMode::Own, 0, nullptr},
        // The variable alone asks nothing: the host always passes "-root".
        {"", "0x1a00005", HostWindowMode::Own, 0, nullptr},
        {"/s", "0x1a00005", HostWindowMode::Own, 0, nullptr},
        {nullptr, "0x1a00005", HostWindowMode::Own, 0, nullptr},
        // Bad ids are logged and leave the program as it would be without them.
        {"-window-id", nullptr, HostWindowMode::Own, 0, "HOST: -window-id without a window id; ignored"},
        {"-window-id 12a", nullptr, HostWindowMode::Own, 0, "HOST: -window-id \"12a\" ignored"},
        {"-window-id -root", "0x400001", HostWindowMode::Own, 0, "HOST: -window-id \"-root\" ignored"},
        {"-window-id 0", nullptr, HostWindowMode::Own, 0, "HOST: -window-id \"0\" ignored"},
        {"-window-id 0x20000000", nullptr, HostWindowMode::Own, 0, "HOST: -window-id \"0x20000000\" ignored"},
        {"-root", "", HostWindowMode::Own, 0, "HOST: XSCREENSAVER_WINDOW \"\" ignored; running full screen"},
        {"-root", "0x1a00005; rm -rf ~", HostWindowMode::Own, 0,
         "HOST: XSCREENSAVER_WINDOW \"0x1a00005; rm -rf ~\" ignored; running full screen"},
        {"-root", "-1", HostWindowMode::Own, 0, "HOST: XSCREENSAVER_WINDOW \"-1\" ignored; running full screen"},
    };
    for (const Case& c : cases) {
        const HostWindowRequest request = ReadHostWindowRequest(c.commandLine, c.variable);
        const std::string label = std::string(c.commandLine ? c.commandLine : "(null)") + " / " +
                                  (c.variable ? c.variable : "(unset)");
        EXPECT_EQ(request.mode, c.mode) << label;
        EXPECT_EQ(request.window, c.window) << label;
        if (c.logLine) {
            EXPECT_NE(g_Log.GetText().find(c.logLine), std::string::npos) << label;
        }
    }
}

namespace {

const std::string kProgram = std::string(BC_BINARY_DIR) + "/app/brindlecourt";

// Polls until done() holds; the program's start-up under a software
// renderer decides how long that takes, so the bound is only a safety net.
bool WaitFor(const std::function<bool()>& done, int seconds = 120)
{
    return TestSupport::WaitUntil(done, seconds);
}

// The real program with private folders on the test's X server.
struct HostedRun
{
    TempDir temp;
    ScopedEnv home{"HOME", temp.Path().string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (temp.Path() / "config").string()};
    ScopedEnv state{"XDG_STATE_HOME", (temp.Path() / "state").string()};
    // The sound library's runtime folder: without a runtime folder of the
    // session, each new home would get one in /tmp that outlives the test.
    ScopedEnv pulse{"PULSE_RUNTIME_PATH", (temp.Path() / "pulse").string()};
    ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
    std::optional<ScopedEnv> display;
    ChildProcess process;

    explicit HostedRun(const std::string& displayName) { display.emplace("DISPLAY", displayName); }

    bool Start(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {kProgram};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ChildProcess::Options options;
        options.workingFolder = temp.Path().string();
        return process.Start(argv, options);
    }
    bool Running() { return process.Running(); }
    // Waits for the end; true when it ended (process.WaitStatus() then holds how).
    bool WaitForExit() { return process.WaitForExit(30000); }
    // For a program that did not end: where each of its threads waits.
    std::string Stacks() { return ThreadStacks(process.Pid()); }
    std::string Log() const { return TempDir::Read(temp.Path() / "state" / "tessaly" / "Brindlecourt.log"); }
};

// How many pixels of the window's area x0 <= x < x1, y0 <= y < y1 are not black.
unsigned LitPixels(Display* display, Window window, int x0, int y0, int x1, int y1)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < x1 || attributes.height < y1)
        return 0;
    XImage* image = XGetImage(display, window, x0, y0, static_cast<unsigned>(x1 - x0),
                              static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (!image)
        return 0;
    unsigned lit = 0;
    for (int y = 0; y < y1 - y0; ++y)
        for (int x = 0; x < x1 - x0; ++x)
            if ((XGetPixel(image, x, y) & 0xFFFFFFu) != 0)
                ++lit;
    XDestroyImage(image);
    return lit;
}

// The mapped windows directly under the root: with no window manager on the
// test's server, every top-level window anyone maps.
std::vector<Window> MappedTopLevelWindows(Display* display)
{
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> mapped;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &up, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state != IsUnmapped)
                mapped.push_back(children[i]);
        }
    }
    if (children)
        XFree(children);
    return mapped;
}

int IgnoreXErrors(Display*, XErrorEvent*)
{
    // The program's windows may go away between a query and a read.
    return 0;
}

// Waits until the program's first frame of the town (its statistics line
// follows it) lights the 320 x 240 window it made inside parent, which child
// then names, or until the program ended; false when neither came in time.
bool WaitForFirstFrameInside(HostedRun& run, Display* host, Window parent, Window& child)
{
    return WaitFor([&] {
        if (!run.Running())
            return true;
        child = FirstChildWindow(host, parent);
        return child != 0 && run.Log().find("Total video memory used") != std::string::npos &&
               LitPixels(host, child, 0, 0, 320, 240) > 320u * 240u / 4u;
    });
}

// A host ends its screensaver with SIGTERM: the program ends, with status 0.
void ExpectCleanEndOnTerm(HostedRun& run)
{
    ASSERT_TRUE(run.process.Signal(SIGTERM));
    ASSERT_TRUE(run.WaitForExit()) << run.Log() << run.Stacks();
    EXPECT_TRUE(WIFEXITED(run.process.WaitStatus())) << run.process.WaitStatus();
    EXPECT_EQ(WEXITSTATUS(run.process.WaitStatus()), 0);
}

} // namespace

void HostWindow::OpenHostDisplay()
{
    if (!XvfbServer::Available())
        GTEST_SKIP() << "no Xvfb";
    server.emplace();
    ASSERT_TRUE(server->Running()) << server->Error();
    host = XOpenDisplay(server->DisplayName().c_str());
    ASSERT_NE(host, nullptr);
    XSetErrorHandler(IgnoreXErrors);
}

void HostWindow::TearDown()
{
    if (host)
        XCloseDisplay(host);
}

TEST_F(HostWindow, ProgramDrawsInTheHostsWindowFollowsItAndEndsOnlyWhenTold)
{
    ASSERT_TRUE(fs::exists(kProgram));
    OpenHostDisplay();
    if (HasFatalFailure() || IsSkipped())
        return;
    const Window parent = MapHostWindow(host, 320, 240);

    HostedRun run(server->DisplayName());
    ASSERT_TRUE(run.Start({"-window-id", std::to_string(parent)}));

    // The first frame of the town: from then on input would count in a
    // screensaver of its own.
    Window child = 0;
    ASSERT_TRUE(WaitForFirstFrameInside(run, host, parent, child)) << run.Log();
    ASSERT_TRUE(run.Running()) << run.Log();
    EXPECT_NE(run.Log().find("HOST: drawing into window"), std::string::npos) << run.Log();

    // The pointer moving over the window, a click and a key press do not end
    // the screensaver: the host decides that (the shell's side of it is in
    // ScreensaverRunTest, with the messages themselves).
    XWarpPointer(host, None, child, 0, 0, 0, 0, 20, 20);
    XSync(host, False);
    XWarpPointer(host, None, child, 0, 0, 0, 0, 200, 150);
    XSetInputFocus(host, child, RevertToParent, CurrentTime);
    XSync(host, False);
    for (int type : {KeyPress, ButtonPress}) {
        XEvent event{};
        event.type = type;
        event.xany.window = child;
        event.xkey.root = DefaultRootWindow(host);
        event.xkey.x = 200;
        event.xkey.y = 150;
        event.xkey.same_screen = True;
        if (type == KeyPress)
            event.xkey.keycode = XKeysymToKeycode(host, XStringToKeysym("space"));
        else
            event.xbutton.button = Button1;
        XSendEvent(host, child, True, type == KeyPress ? KeyPressMask : ButtonPressMask, &event);
    }
    XSync(host, False);

    // The resize reaches the program after the input: once it follows, the
    // input has been seen too.
    XResizeWindow(host, parent, 400, 300);
    XSync(host, False);
    // The device takes the window's new size rather than stretching its frame.
    ASSERT_TRUE(WaitFor([&] {
        return !run.Running() ||
               run.Log().find("HOST: the frame follows the window: 400 x 300") != std::string::npos;
    })) << run.Log();
    ASSERT_TRUE(WaitFor([&] {
        if (!run.Running())
            return true;
        XWindowAttributes attributes{};
        return XGetWindowAttributes(host, child, &attributes) && attributes.width == 400 &&
               attributes.height == 300 && LitPixels(host, child, 320, 0, 400, 300) > 80u * 300u / 4u;
    })) << run.Log();
    EXPECT_TRUE(run.Running()) << run.Log();
    EXPECT_EQ(run.Log().find("Reset refused"), std::string::npos) << run.Log();
    {
        // Without the optional BASS library its missing is logged: the normal case.
        std::string log = run.Log();
        const std::string bass = "Loading bass library FAILED!";
        for (std::size_t at = log.find(bass); at != std::string::npos; at = log.find(bass, at))
            log.erase(at, bass.size());
        EXPECT_EQ(log.find("FAILED"), std::string::npos) << run.Log();
    }

    // Nothing of ours is mapped next to the host's window.
    EXPECT_EQ(MappedTopLevelWindows(host), std::vector<Window>{parent});

    ASSERT_NO_FATAL_FAILURE(ExpectCleanEndOnTerm(run));
    EXPECT_NE(run.Log().find("FinalCleanup"), std::string::npos) << run.Log();
}

// A host's window that was once wider than 32:9 and then narrower again: the
// picture fills it again, with no black band above and below.
TEST_F(HostWindow, ThePictureFillsTheHostsWindowAgainAfterItWasVeryWide)
{
    ASSERT_TRUE(fs::exists(kProgram));
    OpenHostDisplay();
    if (HasFatalFailure() || IsSkipped())
        return;
    const Window root = DefaultRootWindow(host);
    const Window parent = MapHostWindow(host, 640, 480);

    HostedRun run(server->DisplayName());
    ASSERT_TRUE(run.Start({"-window-id", std::to_string(parent)}));
    // The bands a 32:9 picture would leave black in 640 x 480: 150 rows above
    // and below. Each must be mostly lit, as the whole picture is.
    auto filled = [&] {
        const unsigned band = 640u * 150u / 4u;
        return LitPixels(host, root, 0, 0, 640, 150) > band && LitPixels(host, root, 0, 330, 640, 480) > band;
    };
    ASSERT_TRUE(WaitFor([&] {
        return !run.Running() || (run.Log().find("Total video memory used") != std::string::npos && filled());
    })) << run.Log();
    ASSERT_TRUE(run.Running()) << run.Log();

    struct Step
    {
        unsigned width, height;
    };
    for (const Step step : {Step{900, 200}, Step{640, 480}}) {
        const std::string follows = "HOST: the frame follows the window: " + std::to_string(step.width) + " x " +
                                    std::to_string(step.height) + "\n";
        const std::size_t before = run.Log().rfind(follows);
        XResizeWindow(host, parent, step.width, step.height);
        XSync(host, False);
        ASSERT_TRUE(WaitFor([&] {
            const std::size_t at = run.Log().rfind(follows);
            return !run.Running() || (at != std::string::npos && at != before);
        })) << run.Log();
        ASSERT_TRUE(run.Running()) << run.Log();
    }
    // Back at 640 x 480, a few frames on: the picture fills the window.
    EXPECT_TRUE(WaitFor(filled, 30)) << "top band lit: " << LitPixels(host, root, 0, 0, 640, 150)
                                     << ", bottom band lit: " << LitPixels(host, root, 0, 330, 640, 480) << "\n"
                                     << run.Log();

    ASSERT_NO_FATAL_FAILURE(ExpectCleanEndOnTerm(run));
}

TEST_F(HostWindow, ProgramGivenAWindowThatDoesNotExistEndsWithAnExitCode)
{
    OpenHostDisplay();
    if (HasFatalFailure() || IsSkipped())
        return;
    HostedRun run(server->DisplayName());
    ScopedEnv variable{"XSCREENSAVER_WINDOW", "0x1ffffff0"};
    ASSERT_TRUE(run.Start({"-root"}));
    ASSERT_TRUE(run.WaitForExit()) << run.Log() << run.Stacks();
    EXPECT_TRUE(WIFEXITED(run.process.WaitStatus()) && WEXITSTATUS(run.process.WaitStatus()) != 0) << run.process.WaitStatus();
    EXPECT_NE(run.Log().find("HOST: cannot draw into window 0x1ffffff0"), std::string::npos) << run.Log();
    // It did not fall back to a full-screen window of its own.
    EXPECT_TRUE(MappedTopLevelWindows(host).empty());
}

TEST_F(HostWindow, HostSwitchWordsInBothSpellings)
{
    struct Case
    {
        std::vector<std::string> words;
        bool help;
        std::optional<std::string> display;
    };
    const Case cases[] = {
        {{"--help"}, true, std::nullopt},
        {{"-help"}, true, std::nullopt},
        {{"-h"}, true, std::nullopt},
        {{"/?"}, true, std::nullopt},
        {{"--root", "--fps", "-h"}, true, std::nullopt},
        {{"-display", ":7", "--root"}, false, ":7"},
        {{"--display", ":3", "-display", ":4"}, false, ":4"},
        {{"--display"}, false, std::nullopt},
        // Values are no switches: "-h" names a visual here, "--help" a display.
        {{"-visual", "-h"}, false, std::nullopt},
        {{"-display", "--help"}, false, "--help"},
        {{"help", "--", "/TESTINGMODE=1,1,1"}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& word : c.words)
            label += word + " ";
        EXPECT_EQ(AsksForHelp(c.words), c.help) << label;
        EXPECT_EQ(ReadDisplaySwitch(c.words), c.display) << label;
    }
    EXPECT_EQ(ClassifyHostSwitch("--no-fps").kind, HostSwitch::Ignored);
    EXPECT_EQ(ClassifyHostSwitch("--window-id").kind, HostSwitch::WindowId);
    EXPECT_TRUE(ClassifyHostSwitch("--visual").takesValue);
    EXPECT_EQ(ClassifyHostSwitch("--").kind, HostSwitch::Other);
    EXPECT_EQ(ClassifyHostSwitch("-Root").kind, HostSwitch::Other);
}

namespace {

// One start of the real program as a host starts it: arguments with "{id}"
// standing for the host's window, which the host names in
// XSCREENSAVER_WINDOW too when `variable` is set. The program must draw
// inside that window only, and end by itself once the host destroys it.
void RunInsideAHostWindow(const XvfbServer& server, Display* host, std::vector<std::string> arguments,
                          bool variable)
{
    std::string label;
    for (const std::string& argument : arguments)
        label += argument + " ";
    SCOPED_TRACE(label + (variable ? "with XSCREENSAVER_WINDOW" : "without XSCREENSAVER_WINDOW"));

    const Window parent = MapHostWindow(host, 320, 240);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(parent));
    for (std::string& argument : arguments)
        if (argument == "{id}")
            argument = id;

    HostedRun run(server.DisplayName());
    std::optional<ScopedEnv> hostVariable;
    if (variable)
        hostVariable.emplace("XSCREENSAVER_WINDOW", id);
    else
        hostVariable.emplace("XSCREENSAVER_WINDOW", std::nullopt);
    ASSERT_TRUE(run.Start(arguments));

    Window child = 0;
    ASSERT_TRUE(WaitForFirstFrameInside(run, host, parent, child)) << run.Log();
    ASSERT_TRUE(run.Running()) << run.Log();
    EXPECT_NE(run.Log().find(std::string("HOST: drawing into window ") + id), std::string::npos) << run.Log();
    // Nothing of its own on the screen, shown or hidden.
    EXPECT_EQ(MappedTopLevelWindows(host), std::vector<Window>{parent});
    EXPECT_TRUE(TopLevelWindowsOfProcess(host, run.process.Pid()).empty());

    // The host closes its window (the settings dialog's preview going away,
    // or the screensaver's window at the end): the program ends with it.
    XDestroyWindow(host, parent);
    XSync(host, False);
    ASSERT_TRUE(run.WaitForExit()) << run.Log() << run.Stacks();
    EXPECT_TRUE(WIFEXITED(run.process.WaitStatus())) << run.process.WaitStatus();
    EXPECT_EQ(WEXITSTATUS(run.process.WaitStatus()), 0) << run.Log();
    EXPECT_NE(run.Log().find("FinalCleanup"), std::string::npos) << run.Log();
    EXPECT_TRUE(MappedTopLevelWindows(host).empty());
}

} // namespace

namespace {

// A moment of the program's run, told by its log: after the line `after`
// and, when set, before the line `before`, plus a wait.
struct DestroyMoment
{
    const char* name;
    const char* after;
    const char* before;
    int waitMs;
};

bool Contains(const std::string& text, const char* part)
{
    return part && text.find(part) != std::string::npos;
}

std::vector<std::string> CrashRecords(const fs::path& folder)
{
    std::vector<std::string> records;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("crash-", 0) == 0)
            records.push_back(name);
    }
    return records;
}

// X errors of requests that draw (GLX, a driver asking a drawable's size to
// draw into it, an image put into the window).
bool HasDrawingXError(const std::string& log)
{
    for (std::size_t at = log.find("X11: "); at != std::string::npos; at = log.find("X11: ", at + 1)) {
        const std::string line = log.substr(at, log.find('\n', at) - at);
        if (Contains(line, "BadDrawable") || Contains(line, "GLXBad"))
            return true;
    }
    return false;
}

} // namespace

// The host destroys its window at a moment it chooses; the program is stopped
// across the destroy so that the moment is exact. Whatever it was doing, it
// ends by itself, cleanly, and never draws into the dead window.
TEST_F(HostWindow, HostDestroyingItsWindowAtAnyMomentEndsTheProgramCleanly)
{
    const DestroyMoment moments[] = {
        {"while the device is made", "HOST: drawing into window", "D3D: device ", 0},
        {"while the scene loads", "Loading scene...", "Total video memory used", 0},
        {"at the first frame", "Total video memory used", nullptr, 0},
        {"between later frames", "Total video memory used", nullptr, 1500},
    };
    OpenHostDisplay();
    if (HasFatalFailure() || IsSkipped())
        return;
    for (const DestroyMoment& moment : moments) {
        SCOPED_TRACE(moment.name);
        // A moment of a few milliseconds may pass before the log is read:
        // the program then starts again until the stop lands inside it.
        bool hit = false;
        for (int attempt = 0; attempt < 10 && !hit; ++attempt) {
            const Window parent = MapHostWindow(host, 320, 240);
            char id[32];
            std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(parent));
            HostedRun run(server->DisplayName());
            ScopedEnv variable{"XSCREENSAVER_WINDOW", id};
            ASSERT_TRUE(run.Start({"--root"}));
            // Read every millisecond: the device is made in a few.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (run.Running() && !Contains(run.Log(), moment.after) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(run.Running()) << run.Log();
            ASSERT_TRUE(Contains(run.Log(), moment.after)) << run.Log();
            if (moment.waitMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(moment.waitMs));
            ASSERT_TRUE(run.process.Signal(SIGSTOP));
            const std::string atStop = run.Log();
            hit = Contains(atStop, moment.after) && !Contains(atStop, moment.before);
            XDestroyWindow(host, parent);
            XSync(host, False);
            ASSERT_TRUE(run.process.Signal(SIGCONT));

            ASSERT_TRUE(run.WaitForExit()) << run.Log() << run.Stacks();
            const std::string log = run.Log();
            EXPECT_TRUE(WIFEXITED(run.process.WaitStatus())) << run.process.WaitStatus() << "\n" << log;
            EXPECT_EQ(WEXITSTATUS(run.process.WaitStatus()), 0) << log;
            EXPECT_TRUE(Contains(log, "FinalCleanup")) << log;
            EXPECT_TRUE(Contains(log, "the host's window went away")) << log;
            EXPECT_FALSE(HasDrawingXError(log)) << log;
            EXPECT_EQ(CrashRecords(run.temp.Path() / "state" / "tessaly"), std::vector<std::string>{}) << log;
            if (::testing::Test::HasFailure())
                break;
        }
        EXPECT_TRUE(hit) << "the program was never stopped inside the moment";
    }
}

// What the host's daemon runs for the screensaver itself.
TEST_F(HostWindow, RootInEitherSpellingDrawsIntoTheNamedWindowAndEndsWithIt)
{
    OpenHostDisplay();
    if (HasFatalFailure() || IsSkipped())
        return;
    RunInsideAHostWindow(*server, host, {"--root"}, true);
    RunInsideAHostWindow(*server, host, {"-root"}, true);
}

// What the host's settings run for the preview ("--root --window-id 0x..."
// from the current daemon).
TEST_F(HostWindow, WindowIdInEitherSpellingStaysInsideThePreviewAndEndsWithIt)
{
    OpenHostDisplay();
    if (HasFatalFailure() || IsSkipped())
        return;
    RunInsideAHostWindow(*server, host, {"--root", "--window-id", "{id}"}, false);
    RunInsideAHostWindow(*server, host, {"--window-id", "{id}", "--fps"}, false);
}

} // namespace host_window_test
