// The X server ends under the shipped programs, as at every log-out, display
// server restart or X server crash: each program ends with exit code 1 and
// one log line that says why, whichever of its threads notices first, with
// no crash record, no restart and nothing left running. The server is ended
// at several moments of each program's life (while the town loads, once it is
// shown, while GTK opens its display, while the tray's menu or the settings
// dialog is open), and once more with the program stopped
// across the server's end (SIGSTOP, end, SIGCONT), so that every thread meets
// the lost connection at the same moment.
#include "MainProgramRun.h"

#include "support/RootScreenshot.h"
#include "support/ChildProcess.h"
#include "support/SessionBus.h"
#include "support/ThreadStacks.h"
#include "support/WaitUntil.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>

// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include "support/X11Windows.h"

namespace display_server_end_test {

using namespace MainProgram;
using namespace TestSupport;

namespace {

const std::string kSettingsProgram = std::string(BC_BINARY_DIR) + "/app/brindlecourt-settings";
const std::string kStopInAtomsPreload = std::string(BC_BINARY_DIR) + "/tests/stopinatoms/libbc_stop_in_atoms.so";

// Whether the process is stopped (by a signal).
bool Stopped(pid_t pid)
{
    const std::string stat = TempDir::Read("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(") ");
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
}

// Where the program is when the server ends.
enum class Moment
{
    Loading,    // the video system started, the town not loaded yet
    Scene,      // the first frame of the town is shown
    GdkStart,   // GTK opens its display (the program stops itself there, through a preload)
    TrayMenu,   // the wallpaper's menu is open over its icon in a panel's XEmbed tray
    Dialog,     // the settings dialog is on the screen
    Preview,    // the settings program's preview is in its window
};

struct Case
{
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
    const char* log;
    Moment moment;
    bool hostWindow = false;  // the program draws into a window of the test's (a screensaver host's)
    bool sessionBus = false;  // a session bus of its own (the wallpaper's tray icon)
};

// The first window of the process anywhere below parent (not parent itself), or 0.
Window WindowOfProcessBelow(Display* x, Window parent, pid_t pid)
{
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, parent, &root, &up, &children, &count))
        return 0;
    Window found = 0;
    const Atom property = XInternAtom(x, "_NET_WM_PID", False);
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, children[i], property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && format == 32 && items == 1 && static_cast<pid_t>(*reinterpret_cast<long*>(data)) == pid)
            found = children[i];
        if (data)
            XFree(data);
        if (!found)
            found = WindowOfProcessBelow(x, children[i], pid);
    }
    if (children)
        XFree(children);
    return found;
}

// Right-clicks the process's icon in the panel's tray as a user does; true once
// its menu is open on the screen.
bool OpenTrayMenu(Display* x, pid_t pid)
{
    // The icon sits inside the panel's window, below the top level.
    Window icon = 0;
    Window root = 0, up = 0, *panels = nullptr;
    unsigned count = 0;
    const std::vector<Window> own = TopLevelWindowsOfProcess(x, pid);
    if (XQueryTree(x, DefaultRootWindow(x), &root, &up, &panels, &count))
        for (unsigned i = 0; i < count && !icon; ++i)
            if (std::find(own.begin(), own.end(), panels[i]) == own.end())
                icon = WindowOfProcessBelow(x, panels[i], pid);
    if (panels)
        XFree(panels);
    XWindowAttributes attributes{};
    int left = 0, top = 0;
    Window child = 0;
    if (!icon || !XGetWindowAttributes(x, icon, &attributes) || attributes.map_state != IsViewable ||
        !XTranslateCoordinates(x, icon, DefaultRootWindow(x), 0, 0, &left, &top, &child))
        return false;
    const Atom menuType = XInternAtom(x, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    const auto menuShown = [&] {
        for (Window window : TopLevelWindowsOfProcess(x, pid, true)) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            const bool menu = XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_WINDOW_TYPE", False), 0, 1, False,
                                                 XA_ATOM, &type, &format, &items, &after, &data) == Success &&
                              data && items == 1 && *reinterpret_cast<Atom*>(data) == menuType;
            if (data)
                XFree(data);
            if (menu)
                return true;
        }
        return false;
    };
    if (menuShown())
        return true;
    XTestFakeMotionEvent(x, -1, left + attributes.width / 2, top + attributes.height / 2, CurrentTime);
    XTestFakeButtonEvent(x, 3, True, CurrentTime);
    XTestFakeButtonEvent(x, 3, False, CurrentTime);
    XSync(x, False);
    // Asked again on the next round, should the click have come before the icon took input.
    return WaitUntil(menuShown, 2);
}

int IgnoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Runs the case's program on a private X server, ends the server at the
// case's moment (with the program stopped across it when asked) and checks
// how the program ended.
void EndTheServerUnder(const Case& c, bool stopped)
{
    SCOPED_TRACE(std::string(c.name) + (stopped ? ", stopped across the end" : ""));
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << server.Error();
    // The bus comes before the run's folders: what lives on with those is the program's.
    std::optional<SessionBus> bus;
    std::optional<ScopedEnv> busAddress;
    if (c.sessionBus) {
        bus.emplace();
        ASSERT_TRUE(bus->Running()) << bus->Error();
        busAddress.emplace("DBUS_SESSION_BUS_ADDRESS", bus->Address());
    }
    HeadlessRun run;
    ScopedEnv display{"DISPLAY", server.DisplayName()};
    ScopedEnv noAccessibility{"NO_AT_BRIDGE", "1"};
    ScopedEnv silent{"ALSOFT_DRIVERS", "null"};

    // The test's own connection: it looks for the program's windows, and owns
    // the host's window where there is one. Xlib would end the test when it
    // met the connection broken, so it is used no more once the server ends,
    // and is left open then (closing it talks to the server).
    Display* x = XOpenDisplay(server.DisplayName().c_str());
    ASSERT_NE(x, nullptr);
    XSetErrorHandler(IgnoreXErrors);
    std::vector<std::string> arguments = c.arguments;
    std::optional<ScopedEnv> hostVariable;
    Window host = 0;
    if (c.hostWindow) {
        host = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 640, 480, 0, 0, 0);
        XMapWindow(x, host);
        XSync(x, False);
        const std::string id = std::to_string(host);
        if (c.moment == Moment::Preview)
            arguments.push_back(id);
        else
            hostVariable.emplace("XSCREENSAVER_WINDOW", id);
    }

    ChildProcess panel;
    if (c.moment == Moment::TrayMenu) {
        ASSERT_TRUE(panel.Start({"tint2"}, ChildProcess::Options{run.temp.Path().string(), true}));
        ASSERT_TRUE(WaitUntil([&] { return XGetSelectionOwner(x, XInternAtom(x, "_NET_SYSTEM_TRAY_S0", False)); },
                              60))
            << "no XEmbed tray";
    }

    // GDK asks for its atoms in one batch of dozens as it opens its display.
    std::optional<ScopedEnv> preload, stopAt;
    if (c.moment == Moment::GdkStart) {
        preload.emplace("LD_PRELOAD", kStopInAtomsPreload);
        stopAt.emplace("BC_STOP_AT_ATOMS", "20");
    }
    std::vector<std::string> argv = {c.program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = run.StartCommand(argv);
    preload.reset();
    ASSERT_GT(pid, 0);
    const fs::path logPath = run.StateFolder() / c.log;
    const auto ended = [&] { return ::kill(pid, 0) != 0 || run.Wait(pid, std::chrono::milliseconds(0)).has_value(); };
    const auto reached = [&] {
        const std::string log = TempDir::Read(logPath);
        switch (c.moment) {
        case Moment::Loading: return log.find("VIDEO: x11 video driver started") != std::string::npos;
        case Moment::Scene: return log.find("Total video memory used") != std::string::npos;
        case Moment::GdkStart: return Stopped(pid);
        case Moment::TrayMenu:
            return log.find("Total video memory used") != std::string::npos && OpenTrayMenu(x, pid);
        case Moment::Dialog:
            for (Window window : TopLevelWindowsOfProcess(x, pid, true))
                if (WindowTitle(x, window).find("Configuration") != std::string::npos)
                    return true;
            return false;
        case Moment::Preview: return FirstChildWindow(x, host) != 0;
        }
        return false;
    };
    bool there = false;
    WaitUntil([&] { return (there = reached()) || ended(); }, 240);
    ASSERT_TRUE(there) << "the program did not get there\n" << TempDir::Read(logPath) << run.Errors();

    if (stopped) {
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    }
    server.End();
    if (stopped || c.moment == Moment::GdkStart) {
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
    }

    const std::optional<int> status = run.Wait(pid, std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << "the program outlived its X server\n"
                                    << TempDir::Read(logPath) << ThreadStacks(pid);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1)
        << (WIFSIGNALED(*status) ? "ended by signal " + std::to_string(WTERMSIG(*status))
                                 : "exit code " + std::to_string(WEXITSTATUS(*status)))
        << "\n"
        << run.Errors();
    const std::string log = TempDir::Read(logPath);
    const std::string lost = "the connection to the X display " + server.DisplayName() + " was lost";
    EXPECT_EQ(Count(log, "X11: " + lost), 1u) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    EXPECT_EQ(Count(run.Errors(), lost), 1u) << run.Errors();
    for (const auto& entry : fs::directory_iterator(run.StateFolder()))
        EXPECT_NE(entry.path().filename().string().rfind("crash-", 0), 0u) << "a crash record: " << entry.path();
    // A crash's restart, or a box's child, would still run with the run's folders.
    EXPECT_TRUE(WaitUntil([&] { return run.Leftovers().empty(); }, 10)) << "processes of the run are left";
}

void EndTheServerUnderEach(const std::vector<Case>& cases)
{
    if (!XvfbServer::Available())
        GTEST_SKIP() << "needs Xvfb";
    for (const Case& c : cases)
        for (bool stopped : {false, true})
            if (!stopped || c.moment != Moment::GdkStart)  // it stops itself there
                EndTheServerUnder(c, stopped);
}

} // namespace

TEST(DisplayServerEnd, TheScreensaverEndsWithOneLine)
{
    EndTheServerUnderEach({
        {"screensaver, loading", kProgram, {"/s"}, "Brindlecourt.log", Moment::Loading},
        {"screensaver, town shown", kProgram, {"/s"}, "Brindlecourt.log", Moment::Scene},
        {"in a host's window", kProgram, {"-root"}, "Brindlecourt.log", Moment::Scene, true},
    });
}

TEST(DisplayServerEnd, TheWallpaperWithItsTrayEndsWithOneLine)
{
    if (!ProgramOnPath("dbus-daemon"))
        GTEST_SKIP() << "needs dbus-daemon";
    EndTheServerUnderEach({
        {"wallpaper, loading", kProgram, {"/w"}, "Brindlecourt-wallpaper.log", Moment::Loading, false, true},
        {"wallpaper, town shown", kProgram, {"/w"}, "Brindlecourt-wallpaper.log", Moment::Scene, false, true},
        {"wallpaper, its tray opening the display", kProgram, {"/w"}, "Brindlecourt-wallpaper.log",
         Moment::GdkStart, false, true},
    });
}

TEST(DisplayServerEnd, TheWallpaperWithItsTrayMenuOpenEndsWithOneLine)
{
    if (!ProgramOnPath("dbus-daemon") || !ProgramOnPath("tint2"))
        GTEST_SKIP() << "needs dbus-daemon and tint2";
    EndTheServerUnderEach({
        {"wallpaper, tray menu open", kProgram, {"/w"}, "Brindlecourt-wallpaper.log", Moment::TrayMenu, false, true},
    });
}

TEST(DisplayServerEnd, TheSettingsProgramEndsWithOneLine)
{
    EndTheServerUnderEach({
        {"settings dialog", kSettingsProgram, {}, "brindlecourt-settings.log", Moment::Dialog},
        {"settings dialog opening the display", kSettingsProgram, {}, "brindlecourt-settings.log",
         Moment::GdkStart},
        {"settings preview", kSettingsProgram, {"/p"}, "brindlecourt-settings.log", Moment::Preview, true},
    });
}

} // namespace display_server_end_test
