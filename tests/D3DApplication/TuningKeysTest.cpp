// The tuning editor of the real program: its keys arrive from the X server
// and Escape saves the edited values, or keeps the program open when they
// cannot be saved. The shipped control file keeps the editor off
// ("EnableControl 0"); a developer turns it on in that file and rebuilds.
// The test does the same to a copy of the shipped program, whose control
// file is embedded verbatim, by switching that one value on.
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// After gtest, whose names Xlib's macros would otherwise clash with.
#include "support/X11Windows.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include "TestPaths.h"

extern char** environ;

namespace tuning_keys_test {

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

const std::string kProgram = std::string(BC_BINARY_DIR) + "/app/brindlecourt";

bool WaitFor(const std::function<bool()>& done, int seconds)
{
    return TestSupport::WaitUntil(done, seconds);
}

// The shipped program with its editor switched on, beside nothing else
// (everything it needs is embedded). Empty when the switch is not found
// exactly once.
std::string CopyWithEditorOn(const fs::path& folder)
{
    std::ifstream in(kProgram, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string off = "\nEnableControl 0.0000000000 (bool)";
    const std::size_t at = bytes.find(off);
    if (at == std::string::npos || bytes.find(off, at + 1) != std::string::npos)
        return {};
    bytes[at + off.find('0')] = '1';
    const fs::path copy = folder / "bin" / "brindlecourt";
    fs::create_directories(copy.parent_path());
    std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    chmod(copy.c_str(), 0755);
    return copy.string();
}

int IgnoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

void PressKey(Display* display, KeySym key)
{
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

} // namespace

TEST(TuningKeys, EditorKeysReachTheProgramAndEscapeSavesTheValues)
{
    ASSERT_TRUE(fs::exists(kProgram));
    if (!XvfbServer::Available())
        GTEST_SKIP() << "no Xvfb";
    XvfbServer server({"640x480x24"});
    ASSERT_TRUE(server.Running()) << server.Error();
    Display* display = XOpenDisplay(server.DisplayName().c_str());
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(IgnoreXErrors);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        GTEST_SKIP() << "the X server has no XTEST extension";
    }

    TempDir temp;
    const std::string program = CopyWithEditorOn(temp.Path());
    ASSERT_FALSE(program.empty()) << "the embedded control file no longer holds \"EnableControl 0\" once";
    ScopedEnv home{"HOME", temp.Path().string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (temp.Path() / "config").string()};
    ScopedEnv state{"XDG_STATE_HOME", (temp.Path() / "state").string()};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", (temp.Path() / "runtime").string()};
    fs::create_directories(temp.Path() / "runtime");
    fs::permissions(temp.Path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
    ScopedEnv displayName{"DISPLAY", server.DisplayName()};
    const fs::path folder = temp.Path() / "state" / "tessaly";
    auto log = [&] { return TempDir::Read(folder / "Brindlecourt.log"); };

    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, temp.Path().c_str());
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    bool ended = false;
    auto running = [&] {
        if (!ended && waitpid(pid, &status, WNOHANG) == pid)
            ended = true;
        return !ended;
    };
    struct Reaper
    {
        pid_t pid;
        bool& ended;
        ~Reaper()
        {
            if (!ended) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{pid, ended};

    // The first scene frame: from then on any key would end a screensaver.
    ASSERT_TRUE(WaitFor(
        [&] {
            return !running() || (log().find("Total video memory used") != std::string::npos &&
                                  !TopLevelWindowsOfProcess(display, pid, true).empty());
        },
        180))
        << log();
    ASSERT_TRUE(running()) << log();
    const Window window = TopLevelWindowsOfProcess(display, pid, true).front();
    XWarpPointer(display, None, window, 0, 0, 0, 0, 320, 240);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // The cursor starts on the control file's selection, the free camera's
    // switch: W turns it on. The editor takes the key, so the run goes on.
    PressKey(display, XK_w);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(running()) << "a key ended the run although the editor was on\n" << log();
    EXPECT_FALSE(fs::exists(folder / "values.txt"));

    // A save that cannot be put in place keeps the program, and the edits,
    // running; the next Escape, with the way cleared, saves them.
    fs::create_directories(folder / "values.txt.tmp");
    PressKey(display, XK_Escape);
    ASSERT_TRUE(WaitFor([&] { return !running() || log().find("TUNING: cannot save") != std::string::npos; }, 60))
        << log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(running()) << "the run ended although its edits were not saved\n" << log();
    fs::remove(folder / "values.txt.tmp");

    PressKey(display, XK_Escape);
    ASSERT_TRUE(WaitFor([&] { return !running(); }, 60)) << log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << log();
    ASSERT_TRUE(fs::exists(folder / "values.txt")) << log();
    const std::string saved = TempDir::Read(folder / "values.txt");
    EXPECT_NE(saved.find("\nControlledCamera.Enable 1.0000000000"), std::string::npos) << saved.substr(0, 2000);
    EXPECT_NE(saved.find("EnableControl 1.0000000000"), std::string::npos);
    EXPECT_NE(saved.find("(ControlledCamera.Enable)"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "values.txt.tmp"));
    XCloseDisplay(display);
}

} // namespace tuning_keys_test
