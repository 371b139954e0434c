// The shipped main program on X displays that test its window's life: a
// display without GLX (the town is drawn through EGL there, and a window that
// cannot be made at all is said in the error box), a key that ends the run,
// and an X connection the server closes under it (as xkill does). What the
// screen shows is read from a screenshot of the root window, as a user sees it.
#include "MainProgramRun.h"

#include "support/RootScreenshot.h"
#include "support/WaitUntil.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "support/X11Windows.h"

namespace main_program_display_test {

using namespace MainProgram;
using namespace TestSupport;

namespace {

struct Mode
{
    const char* name;
    std::vector<std::string> arguments;
    const char* log;
};

const Mode kModes[] = {
    {"screensaver", {}, "Brindlecourt.log"},
    {"wallpaper", {"/w"}, "Brindlecourt-wallpaper.log"},
};

// The log line that comes with the first frame of the scene.
constexpr const char* kSceneShown = "Total video memory used";

int IgnoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// The program on a private X server (with the server's options), as a user
// starts it, with a connection of the test's own to look at the screen.
struct ProgramOnDisplay
{
    XvfbServer server;
    HeadlessRun run;
    std::optional<ScopedEnv> display;
    Display* x = nullptr;
    pid_t pid = -1;

    explicit ProgramOnDisplay(std::vector<std::string> serverOptions = {})
        : server({"1024x768x24"}, std::move(serverOptions))
    {
        if (!server.Running())
            return;
        display.emplace("DISPLAY", server.DisplayName());
        x = XOpenDisplay(server.DisplayName().c_str());
        XSetErrorHandler(IgnoreXErrors);
    }
    ~ProgramOnDisplay()
    {
        if (pid > 0 && ::kill(pid, SIGKILL) == 0)
            run.Wait(pid, std::chrono::seconds(30));
        // SDL's box waits for the user in a child process of its own.
        run.EndLeftovers(std::chrono::milliseconds(0));
        if (x)
            XCloseDisplay(x);
    }

    std::string Log(const Mode& mode) const { return run.Log(mode.log); }
    fs::path LogPath(const Mode& mode) const { return run.StateFolder() / mode.log; }

    // Where a top-level window sits on the screen.
    ScreenRect RectOf(Window window) const
    {
        XWindowAttributes attributes{};
        int left = 0, top = 0;
        Window child = 0;
        if (!XGetWindowAttributes(x, window, &attributes) ||
            !XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &left, &top, &child))
            return {};
        return {left, top, attributes.width, attributes.height};
    }

    // The shown top-level window with that title, or 0.
    Window ShownWindowTitled(const std::string& title) const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable &&
                WindowTitle(x, children[i]) == title)
                found = children[i];
        }
        if (children)
            XFree(children);
        return found;
    }

    // Whether the window is still a child of the root window.
    bool InRootTree(Window window) const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        bool found = false;
        if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
            return false;
        for (unsigned i = 0; i < count; ++i)
            found = found || children[i] == window;
        if (children)
            XFree(children);
        return found;
    }

    RootScreenshot Screenshot(const char* name) const
    {
        return RootScreenshot(server.DisplayName(), run.temp.Path() / name);
    }

    // Waits for the first scene frame (and, with window, for a window of the
    // program on the screen); false when the program ended or the time ran out.
    bool WaitForScene(const Mode& mode, bool window = false)
    {
        const auto shown = [&] {
            return Log(mode).find(kSceneShown) != std::string::npos &&
                   (!window || !TopLevelWindowsOfProcess(x, pid, true).empty());
        };
        WaitUntil([&] { return shown() || run.Wait(pid, std::chrono::milliseconds(0)).has_value(); }, 240);
        return shown();
    }
};

} // namespace

// Some remote and virtual X servers have no GLX. The frames are drawn through
// EGL there: the town reaches the screen, in both modes.
TEST(MainProgramDisplay, ADisplayWithoutGlxShowsTheTown)
{
    if (!XvfbServer::Available() || !ProgramOnPath("xwd"))
        GTEST_SKIP() << "needs Xvfb and xwd";
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        ProgramOnDisplay on({"-extension", "GLX"});
        ASSERT_TRUE(on.server.Running()) << on.server.Error();
        ASSERT_NE(on.x, nullptr);
        int opcode = 0, event = 0, error = 0;
        ASSERT_FALSE(XQueryExtension(on.x, "GLX", &opcode, &event, &error)) << "the server offers GLX";

        on.pid = on.run.Start(mode.arguments);
        ASSERT_GT(on.pid, 0);
        ASSERT_TRUE(on.WaitForScene(mode)) << on.Log(mode) << on.run.Errors();
        const std::string log = on.Log(mode);
        EXPECT_NE(log.find("VIDEO: the display has no GLX extension; windows draw through EGL\n"), std::string::npos)
            << log;
        EXPECT_NE(log.find("GL: OpenGL 4.5 compatibility context for a window (x11 driver, EGL)"), std::string::npos)
            << log;
        EXPECT_EQ(log.find("Error box: "), std::string::npos) << log;

        // The night sky and the houses under it, as the screen shows them:
        // a dark picture of many colours, but hardly a pixel of pure black
        // (a screen nothing was drawn on is all black; the wallpaper's
        // loading screen, nearly so).
        ScreenPicture screen;
        const bool town = WaitUntil(
            [&] {
                const RootScreenshot shot = on.Screenshot("screen.xwd");
                screen = shot.Measure(shot.Whole());
                return screen.colours >= 30 && screen.black < 0.5;
            },
            120);
        EXPECT_TRUE(town) << "the screen shows " << screen.colours << " colours, " << screen.black * 100
                          << "% black\n"
                          << on.Log(mode);
        ::kill(on.pid, SIGTERM);
        const std::optional<int> status = on.run.Wait(on.pid, std::chrono::seconds(60));
        ASSERT_TRUE(status.has_value()) << on.Log(mode);
        on.pid = -1;
        EXPECT_TRUE(WIFEXITED(*status)) << *status;
    }
}

namespace {

// SDL's box: text in a light grey on a dark grey, over an OK button framed in
// a middle grey.
constexpr unsigned long kBoxText = 0xD1CFCD;
constexpr unsigned long kBoxButtonFrame = 0x8C8781;

// The error box of a start where no window can be made, once it is painted;
// 0 (with the test failed) when it does not come.
Window WaitForBox(ProgramOnDisplay& on, const Mode& mode)
{
    if (!HeadlessRun::WaitForText(on.LogPath(mode), "Error box: ", std::chrono::seconds(120))) {
        ADD_FAILURE() << "no error box\n" << on.Log(mode) << on.run.Errors();
        return 0;
    }
    const std::string log = on.Log(mode);
    const std::size_t box = log.find("Error box: ");
    const std::size_t captionEnd = log.find(": ", box + 11);
    if (captionEnd == std::string::npos) {
        ADD_FAILURE() << log.substr(box);
        return 0;
    }
    const std::string caption = log.substr(box + 11, captionEnd - box - 11);
    Window window = 0;
    if (!WaitUntil([&] { return (window = on.ShownWindowTitled(caption)) != 0; }, 60)) {
        ADD_FAILURE() << "no window \"" << caption << "\" on the screen";
        return 0;
    }
    // The button is the last thing painted.
    const bool painted = WaitUntil(
        [&] {
            const ScreenRect rect = on.RectOf(window);
            const RootScreenshot shot = on.Screenshot("box.xwd");
            for (int y = std::max(rect.y, 0); y < std::min(rect.y + rect.height, shot.Height()); ++y)
                for (int x = std::max(rect.x, 0); x < std::min(rect.x + rect.width, shot.Width()); ++x)
                    if (shot.Pixel(x, y) == kBoxButtonFrame)
                        return true;
            return false;
        },
        30);
    if (!painted) {
        ADD_FAILURE() << "the box \"" << caption << "\" has no button";
        return 0;
    }
    return window;
}

} // namespace

// A display where no window can be made for the frames (here: no GLX, and
// the environment keeps SDL from EGL): the start ends in the error box with
// the reason, never silently, in both modes. The box is on the screen, and
// SIGTERM still ends the program while the box waits.
TEST(MainProgramDisplay, AWindowThatCannotBeMadeIsSaidInABox)
{
    if (!XvfbServer::Available() || !ProgramOnPath("xwd"))
        GTEST_SKIP() << "needs Xvfb and xwd";
    ScopedEnv noEgl{"SDL_VIDEO_X11_FORCE_EGL", "0"};
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        ProgramOnDisplay on({"-extension", "GLX"});
        ASSERT_TRUE(on.server.Running()) << on.server.Error();
        ASSERT_NE(on.x, nullptr);

        on.pid = on.run.Start(mode.arguments);
        ASSERT_GT(on.pid, 0);
        const Window window = WaitForBox(on, mode);
        ASSERT_NE(window, 0u);
        // The box's text is logged before the box is shown.
        const std::string log = on.Log(mode);
        const std::size_t box = log.find("Error box: ");
        EXPECT_NE(log.find("Could not open the program's window on this display.", box), std::string::npos)
            << log.substr(box);
        EXPECT_NE(log.find("Reason: GLX is not supported", box), std::string::npos) << log.substr(box);

        // Painted: a light box with text on it, as the screenshot shows it.
        ScreenPicture picture;
        const bool painted = WaitUntil(
            [&] {
                picture = on.Screenshot("box.xwd").Measure(on.RectOf(window));
                return picture.colours >= 3 && picture.black < 0.5;
            },
            30);
        EXPECT_TRUE(painted) << "the box shows " << picture.colours << " colours, " << picture.black * 100
                             << "% black";

        // Nobody answers the box when the session ends: its SIGTERM ends the
        // program at once instead of waiting for the OK.
        ::kill(on.pid, SIGTERM);
        const std::optional<int> status = on.run.Wait(on.pid, std::chrono::seconds(10));
        ASSERT_TRUE(status.has_value()) << "SIGTERM left the program waiting for the box's OK";
        on.pid = -1;
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    }
}

// Killed while its box waits (as when the session ends), the program takes
// its box with it: SDL shows the box from a child process, which neither
// stays behind on the screen nor keeps the single-instance lock, so the next
// start goes on at once (here to a box of its own) instead of waiting for an
// instance that does not give way.
TEST(MainProgramDisplay, AKilledBoxGoesWithItsProgramAndFreesTheNextStart)
{
    if (!XvfbServer::Available() || !ProgramOnPath("xwd"))
        GTEST_SKIP() << "needs Xvfb and xwd";
    ScopedEnv noEgl{"SDL_VIDEO_X11_FORCE_EGL", "0"};
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        ProgramOnDisplay on({"-extension", "GLX"});
        ASSERT_TRUE(on.server.Running()) << on.server.Error();
        ASSERT_NE(on.x, nullptr);

        on.pid = on.run.Start(mode.arguments);
        ASSERT_GT(on.pid, 0);
        const Window box = WaitForBox(on, mode);
        ASSERT_NE(box, 0u);
        ::kill(on.pid, SIGTERM);
        const std::optional<int> status = on.run.Wait(on.pid, std::chrono::seconds(10));
        ASSERT_TRUE(status.has_value()) << "SIGTERM left the program waiting for the box's OK";
        on.pid = -1;
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
        const bool gone = WaitUntil([&] { return on.run.Leftovers().empty() && !on.InRootTree(box); }, 30);
        EXPECT_TRUE(gone) << on.run.Leftovers().size() << " processes of the run left; the box "
                          << (on.InRootTree(box) ? "stays" : "went");

        // The next start gets past the lock: to its own box, or to the words
        // that another instance keeps it out.
        fs::remove(on.LogPath(mode));
        on.pid = on.run.Start(mode.arguments);
        ASSERT_GT(on.pid, 0);
        constexpr const char* kKeptOut = "Another instance does not give way";
        const auto ended = [&] {
            return on.Log(mode).find("Error box: ") != std::string::npos ||
                   on.run.Errors().find(kKeptOut) != std::string::npos;
        };
        ASSERT_TRUE(WaitUntil(ended, 120)) << on.Log(mode) << on.run.Errors();
        EXPECT_EQ(on.run.Errors().find(kKeptOut), std::string::npos) << on.run.Errors();
        EXPECT_NE(on.Log(mode).find("Could not open the program's window on this display."), std::string::npos)
            << on.Log(mode);
    }
}

// The box's text shows in the user's language whatever locale the
// environment names: none at all, or one that is not installed (the box is
// drawn with the X fonts of the locale, and the "C" locale has no Cyrillic).
// Text pixels in the message area, above the button, tell that it is there.
TEST(MainProgramDisplay, ARussianBoxShowsItsTextWhateverTheLocale)
{
    if (!XvfbServer::Available() || !ProgramOnPath("xwd"))
        GTEST_SKIP() << "needs Xvfb and xwd";
    ScopedEnv noEgl{"SDL_VIDEO_X11_FORCE_EGL", "0"};
    ScopedEnv all{"LC_ALL", std::nullopt};
    ScopedEnv type{"LC_CTYPE", std::nullopt};
    ScopedEnv messages{"LC_MESSAGES", std::nullopt};
    // Not installed on a test machine: only C, POSIX and C.UTF-8 are there.
    const std::optional<std::string> languages[] = {std::nullopt, "ru_RU.UTF-8"};
    const Mode& mode = kModes[1];
    for (const std::optional<std::string>& language : languages) {
        SCOPED_TRACE(language.value_or("LANG unset"));
        ScopedEnv lang{"LANG", language};
        ProgramOnDisplay on({"-extension", "GLX"});
        ASSERT_TRUE(on.server.Running()) << on.server.Error();
        ASSERT_NE(on.x, nullptr);
        fs::create_directories(on.run.temp.Path() / "config" / "tessaly");
        on.run.temp.Write("config/tessaly/registry-hklm.txt",
                          "key\tSoftware\\Tessaly\\Brindlecourt 3D Screensaver\nvalue\tLanguage\t1\t3: ru\n");

        on.pid = on.run.Start(mode.arguments);
        ASSERT_GT(on.pid, 0);
        const Window box = WaitForBox(on, mode);
        ASSERT_NE(box, 0u);
        EXPECT_NE(on.Log(mode).find("Не удалось открыть окно программы на этом дисплее."), std::string::npos)
            << on.Log(mode);
        const RootScreenshot shot = on.Screenshot("box.xwd");
        ASSERT_TRUE(shot.Valid());
        const ScreenRect rect = on.RectOf(box);
        ASSERT_TRUE(rect.x >= 0 && rect.y >= 0 && rect.x + rect.width <= shot.Width() &&
                    rect.y + rect.height <= shot.Height())
            << "the box is not wholly on the screen";
        int buttonTop = rect.y + rect.height;
        for (int y = rect.y; y < rect.y + rect.height && buttonTop == rect.y + rect.height; ++y)
            for (int x = rect.x; x < rect.x + rect.width; ++x)
                if (shot.Pixel(x, y) == kBoxButtonFrame) {
                    buttonTop = y;
                    break;
                }
        int text = 0;
        for (int y = rect.y; y < buttonTop; ++y)
            for (int x = rect.x; x < rect.x + rect.width; ++x)
                text += shot.Pixel(x, y) == kBoxText;
        // Six lines of text, some thousands of pixels; a blank box has none.
        EXPECT_GT(text, 2000) << "text pixels above the button at " << buttonTop - rect.y << " of the box's "
                              << rect.height;
    }
}

// A key ends the screensaver: its log ends as every run does, without the
// lines that tell of a window lost under the program.
TEST(MainProgramDisplay, AKeyEndsTheRunWithoutWordsOfALostWindow)
{
    if (!XvfbServer::Available())
        GTEST_SKIP() << "needs Xvfb";
    const Mode& mode = kModes[0];
    ProgramOnDisplay on;
    ASSERT_TRUE(on.server.Running()) << on.server.Error();
    ASSERT_NE(on.x, nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(on.x, &event, &error, &major, &minor))
        GTEST_SKIP() << "the X server has no XTEST extension";

    on.pid = on.run.Start(mode.arguments);
    ASSERT_GT(on.pid, 0);
    ASSERT_TRUE(on.WaitForScene(mode, true)) << on.Log(mode) << on.run.Errors();
    const Window window = TopLevelWindowsOfProcess(on.x, on.pid, true).front();
    XSetInputFocus(on.x, window, RevertToParent, CurrentTime);
    const KeyCode space = XKeysymToKeycode(on.x, XK_space);
    XTestFakeKeyEvent(on.x, space, True, CurrentTime);
    XTestFakeKeyEvent(on.x, space, False, CurrentTime);
    XSync(on.x, False);

    const std::optional<int> status = on.run.Wait(on.pid, std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << on.Log(mode);
    on.pid = -1;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const std::string log = on.Log(mode);
    const std::size_t end = log.find("FinalCleanup\n");
    ASSERT_NE(end, std::string::npos) << log;
    EXPECT_NE(log.find("Display closed", end), std::string::npos) << log.substr(end);
    for (const char* lost : {"no longer exists", "cannot be made current", "window is gone"})
        EXPECT_EQ(log.find(lost), std::string::npos) << lost << "\n" << log.substr(end);
}

// The X server closes the program's connection (xkill: XKillClient on the
// window it draws in), in both modes (the wallpaper's tray icon brings GTK,
// which puts its own handler of a lost connection in place). The program
// cannot go on without it; the log and stderr say why it ended, and the exit
// code says it did not end well.
TEST(MainProgramDisplay, AClosedXConnectionIsLoggedBeforeTheEnd)
{
    if (!XvfbServer::Available())
        GTEST_SKIP() << "needs Xvfb";
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        ProgramOnDisplay on;
        ASSERT_TRUE(on.server.Running()) << on.server.Error();
        ASSERT_NE(on.x, nullptr);

        on.pid = on.run.Start(mode.arguments);
        ASSERT_GT(on.pid, 0);
        ASSERT_TRUE(on.WaitForScene(mode, true)) << on.Log(mode) << on.run.Errors();
        // The biggest of its windows is the one the frames go to.
        Window drawn = 0;
        long area = 0;
        for (Window window : TopLevelWindowsOfProcess(on.x, on.pid, true)) {
            const ScreenRect rect = on.RectOf(window);
            if (long(rect.width) * rect.height > area) {
                area = long(rect.width) * rect.height;
                drawn = window;
            }
        }
        ASSERT_NE(drawn, 0u);
        XKillClient(on.x, drawn);
        XSync(on.x, False);

        const std::optional<int> status = on.run.Wait(on.pid, std::chrono::seconds(60));
        ASSERT_TRUE(status.has_value()) << on.Log(mode);
        on.pid = -1;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << *status;
        const std::string lost = "the connection to the X display " + on.server.DisplayName() + " was lost";
        EXPECT_NE(on.Log(mode).find("X11: " + lost), std::string::npos) << on.Log(mode);
        EXPECT_NE(on.run.Errors().find(lost), std::string::npos) << on.run.Errors();
        EXPECT_EQ(on.Log(mode).find("Crash record written"), std::string::npos) << on.Log(mode);
    }
}

} // namespace main_program_display_test
