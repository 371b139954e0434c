// The main program's start-up where it can lose what the user needs: the
// logs of the two modes, and a failure that happens before the log opens.
#include "MainProgramRun.h"

#include "support/XvfbServer.h"

#include <gtest/gtest.h>

// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xlib.h>

namespace main_program_startup_test {

using namespace MainProgram;

namespace {

// The names (_NET_WM_NAME, else WM_NAME) of the display's top-level windows.
std::vector<std::string> TopLevelNames(Display* display)
{
    std::vector<std::string> names;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return names;
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    for (unsigned i = 0; i < count; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], netName, 0, 1024, False, AnyPropertyType, &type, &format,
                               &items, &after, &data) == Success &&
            data && format == 8) {
            names.emplace_back(reinterpret_cast<const char*>(data), items);
        } else {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                names.emplace_back(name);
                XFree(name);
            }
        }
        if (data)
            XFree(data);
    }
    if (children)
        XFree(children);
    return names;
}

// An unusable folder of this run (name below the run's folder): read-only
// for an ordinary user; for root, who may write anywhere, a file. Returns
// the cause the program names.
std::string SpoilFolder(HeadlessRun& run, const char* name)
{
    const fs::path folder = run.temp.Path() / name;
    fs::remove_all(folder);
    if (::geteuid() == 0) {
        run.temp.Write(name, "not a folder");
        return "Not a directory";
    }
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    return "Permission denied";
}

std::string SpoilRuntimeFolder(HeadlessRun& run)
{
    return SpoilFolder(run, "runtime");
}

} // namespace

TEST(MainProgramStartup, TheScreensaverKeepsTheWallpapersLog)
{
    HeadlessRun run;
    // Without a desktop the wallpaper ends at once, after writing its log.
    EXPECT_NE(run.Run({"/w"}), 0);
    const std::string wallpaper = run.Log("Brindlecourt-wallpaper.log");
    ASSERT_NE(wallpaper.find("Could not start the wallpaper:"), std::string::npos) << wallpaper;

    ASSERT_EQ(run.Run({"/TESTINGMODE=1,1,1"}), 0) << run.Log();
    EXPECT_EQ(run.Log("Brindlecourt-wallpaper.log"), wallpaper);
    const std::string screensaver = run.Log();
    EXPECT_NE(screensaver.find("Brindlecourt 3D Screensaver "), std::string::npos) << screensaver;
    EXPECT_EQ(screensaver.find("Brindlecourt 3D Animated Wallpaper"), std::string::npos) << screensaver;
}

TEST(MainProgramStartup, AnUnusableRuntimeFolderIsSaidOnStderr)
{
    HeadlessRun run;
    const fs::path runtime = run.temp.Path() / "runtime";
    const std::string cause = SpoilRuntimeFolder(run);

    EXPECT_EQ(run.Run({"/TESTINGMODE=1,1,1"}), 1);
    const std::string errors = run.Errors();
    EXPECT_NE(errors.find("brindlecourt: Cannot create the one-instance lock in " + (runtime / "tessaly").string() +
                          ": " + cause + "\n"),
              std::string::npos)
        << errors;
    // No pointer to a log that was never written.
    EXPECT_FALSE(fs::exists(run.StateFolder() / "Brindlecourt.log"));
    EXPECT_EQ(errors.find("see "), std::string::npos) << errors;
    EXPECT_NE(errors.find("no log file was written"), std::string::npos) << errors;
    fs::permissions(runtime, fs::perms::owner_all);
}

TEST(MainProgramStartup, AnUnusableLogFolderIsSaidOnceOnStderr)
{
    HeadlessRun run;
    const std::string cause = SpoilFolder(run, "state");

    // The run itself goes on without its log file.
    EXPECT_EQ(run.Run({"/TESTINGMODE=1,1,1"}), 0);
    const std::string errors = run.Errors();
    const std::string line = "brindlecourt: cannot open the log " + (run.StateFolder() / "Brindlecourt.log").string() +
                             " (" + cause + "); this run's log is kept in memory only\n";
    const std::size_t at = errors.find(line);
    EXPECT_NE(at, std::string::npos) << errors;
    EXPECT_EQ(errors.find("cannot open the log", at + line.size()), std::string::npos) << errors;
    fs::permissions(run.temp.Path() / "state", fs::perms::owner_all);
}

TEST(MainProgramStartup, AnUnusableRuntimeFolderIsSaidInABoxOnADisplay)
{
    if (!TestSupport::XvfbServer::Available())
        GTEST_SKIP() << "Xvfb is not installed";
    TestSupport::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Running()) << xvfb.Error();
    HeadlessRun run;
    ScopedEnv display{"DISPLAY", xvfb.DisplayName()};
    const fs::path runtime = run.temp.Path() / "runtime";
    const std::string cause = SpoilRuntimeFolder(run);

    const pid_t pid = run.Start({});
    ASSERT_GT(pid, 0);
    Display* x = XOpenDisplay(xvfb.DisplayName().c_str());
    ASSERT_NE(x, nullptr);
    bool box = false;
    std::string seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!box && std::chrono::steady_clock::now() < end) {
        for (const std::string& name : TopLevelNames(x)) {
            box = box || name == "Brindlecourt 3D Screensaver";
            seen += "\"" + name + "\" ";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    XCloseDisplay(x);
    EXPECT_TRUE(box) << "windows: " << seen.substr(0, 300) << "\n" << run.Errors();
    // The box waits for the user; the cause is on stderr already.
    EXPECT_NE(run.Errors().find(": " + cause + "\n"), std::string::npos) << run.Errors();
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(run.Wait(pid, std::chrono::seconds(30)).has_value());
    // SDL shows the box from a child process of its own, which waits for the
    // user whatever becomes of the program: no grace for it to end by itself.
    run.EndLeftovers(std::chrono::milliseconds(0));
    fs::permissions(runtime, fs::perms::owner_all);
}

// A GLX that gives the window no OpenGL 4.5 context while EGL gives the
// driver probe one (indirect GLX, which offers far less than 4.5): the
// start-up ends in the error box that says so with GLX's reason, not in a
// crash record.
TEST(MainProgramStartup, AWindowWithoutTheNeededContextIsSaidInABox)
{
    if (!TestSupport::XvfbServer::Available())
        GTEST_SKIP() << "Xvfb is not installed";
    TestSupport::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Running()) << xvfb.Error();
    HeadlessRun run;
    ScopedEnv display{"DISPLAY", xvfb.DisplayName()};
    ScopedEnv indirect{"LIBGL_ALWAYS_INDIRECT", "1"};

    const pid_t pid = run.Start({});
    ASSERT_GT(pid, 0);
    const fs::path log = run.StateFolder() / "Brindlecourt.log";
    ASSERT_TRUE(HeadlessRun::WaitForText(log, "GL: no OpenGL 4.5 compatibility context for the window: "))
        << run.Log();
    // The box's text is logged before the box is shown; the box waits for the user.
    EXPECT_TRUE(HeadlessRun::WaitForText(log, "Error box: ")) << run.Log();
    const std::string text = run.Log();
    const std::size_t box = text.find("Error box: ");
    ASSERT_NE(box, std::string::npos) << text;
    EXPECT_NE(text.find("Could not create an OpenGL 4.5 context (compatibility profile),", box), std::string::npos)
        << text.substr(box);
    EXPECT_NE(text.find("Reason: Could not create GL context", box), std::string::npos) << text.substr(box);
    EXPECT_EQ(text.find("Crash record written"), std::string::npos) << text.substr(box);
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(run.Wait(pid, std::chrono::seconds(30)).has_value());
    run.EndLeftovers(std::chrono::milliseconds(0));
}

} // namespace main_program_startup_test
