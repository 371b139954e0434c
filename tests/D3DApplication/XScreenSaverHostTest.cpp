// The README's XScreenSaver registration, tried with the real daemon: its
// programs line in ~/.xscreensaver, the daemon on a private X server, the
// screensaver switched on and off with xscreensaver-command. The program must
// draw inside the daemon's window, make no window of its own, and end when
// the daemon stops it. Skips (saying why) without Xvfb or XScreenSaver.
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/ThreadStacks.h"
#include "support/WaitUntil.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// After gtest, whose names Xlib's macros would otherwise clash with.
#include "support/X11Windows.h"
#include "support/TextPattern.h"

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "TestPaths.h"

extern char** environ;

namespace x_screen_saver_host_test {

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

const std::string kProgram = std::string(BC_BINARY_DIR) + "/app/brindlecourt";

bool WaitFor(const std::function<bool()>& done, int seconds)
{
    return TestSupport::WaitUntil(done, seconds);
}

std::string FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= paths.size()) {
        const std::size_t end = std::min(paths.find(':', start), paths.size());
        const fs::path candidate = fs::path(paths.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return {};
}

// The programs line of the README's XScreenSaver section, with the
// installed path replaced by program.
std::string ReadmeProgramsLine(const std::string& program)
{
    const std::string readme = TempDir::Read(fs::path(BC_SOURCE_DIR) / "README.md");
    const std::size_t section = readme.find("## Registering with XScreenSaver");
    if (section == std::string::npos)
        return {};
    const std::size_t open = readme.find("```\n", section);
    const std::size_t close = open == std::string::npos ? open : readme.find("```", open + 4);
    if (close == std::string::npos)
        return {};
    std::string line = readme.substr(open + 4, close - open - 4);
    const std::string installed = "/usr/local/bin/brindlecourt";
    const std::size_t at = line.find(installed);
    if (at == std::string::npos)
        return {};
    return line.replace(at, installed.size(), program);
}

// The daemon and its helpers as one process group, ended with the test.
struct Processes
{
    std::vector<pid_t> groups;
    ~Processes()
    {
        for (pid_t group : groups)
            kill(-group, SIGKILL);
        // Everything of theirs that ended, the daemon included.
        for (pid_t group : groups)
            WaitFor([group] { return waitpid(-group, nullptr, WNOHANG) < 0 && errno == ECHILD; }, 10);
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
};

// Starts argv (as `user` when it is set, through setpriv) with the
// environment given, output into logFile. Returns the pid, -1 on failure.
pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& environment, const std::string& logFile,
            bool newGroup)
{
    std::vector<char*> args;
    for (std::string& word : argv)
        args.push_back(word.data());
    args.push_back(nullptr);
    std::vector<std::string> env = environment;
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (newGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    const int error = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Runs a short command to its end; its exit code, or -1.
int RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::string& logFile)
{
    const pid_t pid = Spawn(argv, environment, logFile, false);
    if (pid < 0)
        return -1;
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
// The children of window.
std::vector<Window> Children(Display* display, Window window)
{
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> found;
    if (XQueryTree(display, window, &root, &up, &children, &count))
        found.assign(children, children + count);
    if (children)
        XFree(children);
    return found;
}

// Whether pid has ended. The daemon's helper that started it may end first
// and leave it to this process (a subreaper here), which then reaps it.
// The end of a log: a failure's output is cut in its middle, so what shows
// why comes first and short.
std::string LastLines(const std::string& text, int count)
{
    if (count <= 0)
        return {};
    // The final newline ends the last line rather than starting another.
    std::size_t begin = text.size();
    if (begin > 0 && text.back() == '\n')
        --begin;
    for (; count > 0; --count) {
        const std::size_t newline = begin == 0 ? std::string::npos : text.rfind('\n', begin - 1);
        if (newline == std::string::npos)
            return text;
        begin = newline;
    }
    return text.substr(begin + 1);
}

bool Ended(pid_t pid)
{
    if (waitpid(pid, nullptr, WNOHANG) == pid || kill(pid, 0) != 0)
        return true;
    const std::string stat = TempDir::Read("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

int IgnoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// True when a user other than the owner may pass through every folder from
// the root down to folder.
bool OthersCanEnter(const fs::path& folder)
{
    std::error_code error;
    const fs::path real = fs::canonical(folder, error);
    if (error)
        return false;
    for (fs::path step = real;; step = step.parent_path()) {
        struct stat st{};
        if (stat(step.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IXOTH))
            return false;
        if (step == step.parent_path())
            return true;
    }
}

// Where the daemon's user can reach what the test makes: the temporary
// folder when everyone can pass through it (a private one, mode 0700, stops
// the daemon's user), else the shared ones. Empty when none can be reached.
fs::path FolderTheDaemonReaches()
{
    std::error_code error;
    const fs::path own = fs::temp_directory_path(error);
    for (const fs::path& candidate : {error ? fs::path() : own, fs::path("/tmp"), fs::path("/var/tmp")})
        if (!candidate.empty() && access(candidate.c_str(), W_OK) == 0 && OthersCanEnter(candidate))
            return candidate;
    return {};
}

} // namespace

TEST(XScreenSaverHost, TheReadmesProgramsLineRunsInsideTheDaemonsWindowAndEndsWithIt)
{
    ASSERT_TRUE(fs::exists(kProgram));
    if (!XvfbServer::Available())
        GTEST_SKIP() << "no Xvfb";
    const std::string daemon = FindOnPath("xscreensaver");
    const std::string command = FindOnPath("xscreensaver-command");
    if (daemon.empty() || command.empty())
        GTEST_SKIP() << "XScreenSaver is not installed (scripts/install-deps installs Debian's xscreensaver)";
    // The daemon never runs screensavers for root; as root the test runs it
    // as the unprivileged "nobody", as a desktop user would have it.
    std::vector<std::string> asUser;
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() == 0) {
        const std::string setpriv = FindOnPath("setpriv");
        if (setpriv.empty() || !nobody)
            GTEST_SKIP() << "running as root without setpriv or a \"nobody\" user: the daemon would not start "
                            "screensavers";
        asUser = {setpriv, "--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                  "--clear-groups"};
    }

    XvfbServer server;
    ASSERT_TRUE(server.Running()) << server.Error();
    Display* display = XOpenDisplay(server.DisplayName().c_str());
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(IgnoreXErrors);

    const fs::path reachable = geteuid() == 0 ? FolderTheDaemonReaches() : fs::temp_directory_path();
    if (reachable.empty())
        GTEST_SKIP() << "no temporary folder that \"nobody\", the daemon's user, can enter";
    TempDir temp(reachable);
    // The daemon runs the program as its user, who may not be able to enter
    // the folders around the build (a clone in a private home or in a
    // mktemp folder): it runs a copy beside that user's home, as an
    // installed program sits in a folder everyone can enter.
    const fs::path installed = temp.Path() / "bin" / "brindlecourt";
    fs::create_directories(installed.parent_path());
    fs::copy_file(kProgram, installed);
    const fs::perms everyoneRuns = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(installed.parent_path(), everyoneRuns, fs::perm_options::replace);
    fs::permissions(installed, everyoneRuns, fs::perm_options::replace);
    const std::string programs = ReadmeProgramsLine(installed.string());
    ASSERT_FALSE(programs.empty()) << "the README's programs line was not found";
    const fs::path home = temp.Path() / "home";
    const fs::path runtime = home / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    temp.Write("home/.xscreensaver", "timeout:\t0:30:00\ncycle:\t0:30:00\nlock:\tFalse\nsplash:\tFalse\n"
                                     "fade:\tFalse\nunfade:\tFalse\nmode:\tone\nselected:\t0\n"
                                     "programs:\t\\\n" +
                                         programs + "\n\n");
    if (geteuid() == 0) {
        // The user's home is theirs; the folder around it only lets them in.
        fs::permissions(temp.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::replace);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(home))
            (void)!chown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid);
        (void)!chown(home.c_str(), nobody->pw_uid, nobody->pw_gid);
    }
    const std::vector<std::string> environment = {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "HOME=" + home.string(),
        "DISPLAY=" + server.DisplayName(),
        "XDG_RUNTIME_DIR=" + runtime.string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_STATE_HOME=" + (home / "state").string(),
    };
    const std::string daemonLog = (temp.Path() / "daemon.log").string();
    const fs::path programLog = home / "state" / "tessaly" / "Brindlecourt.log";
    auto withUser = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), asUser.begin(), asUser.end());
        return argv;
    };

    // The daemon's helpers and the program are the daemon's children; should
    // it end first, they are this test's to reap rather than nobody's.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    Processes processes;
    const pid_t daemonPid = Spawn(withUser({daemon, "-no-splash", "-verbose"}), environment, daemonLog, true);
    ASSERT_GT(daemonPid, 0);
    processes.groups.push_back(daemonPid);
    // The daemon answers commands once it has its window.
    ASSERT_TRUE(WaitFor(
        [&] { return RunToEnd(withUser({command, "-version"}), environment, daemonLog) == 0; }, 30))
        << TempDir::Read(daemonLog);
    ASSERT_EQ(RunToEnd(withUser({command, "-activate"}), environment, daemonLog), 0) << TempDir::Read(daemonLog);

    // 'forked "<program> --root" in pid N on window 0x...'
    const TestSupport::TextPattern forked("forked \"" + installed.string() +
                                          " ([^\"]*)\" in pid ([0-9]+) on window (0x[0-9a-fA-F]+)");
    std::vector<std::string> match;
    std::string daemonText;
    ASSERT_TRUE(WaitFor(
        [&] {
            daemonText = TempDir::Read(daemonLog);
            return forked.Finds(daemonText, &match);
        },
        60))
        << daemonText;
    const std::string arguments = match[1];
    const pid_t program = static_cast<pid_t>(std::stol(match[2]));
    const Window saverWindow = static_cast<Window>(std::stoul(match[3], nullptr, 16));
    struct ProgramReaper
    {
        pid_t pid;
        ~ProgramReaper()
        {
            if (!Ended(pid))
                kill(pid, SIGKILL);
            WaitFor([this] { return Ended(pid) && kill(pid, 0) != 0; }, 10);
        }
    } reaper{program};
    EXPECT_NE(arguments.find("root"), std::string::npos) << arguments;

    // It draws the town inside the daemon's window, in a child of its own.
    Window child = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (Ended(program))
                return true;
            const std::vector<Window> children = Children(display, saverWindow);
            child = children.empty() ? 0 : children.front();
            return child != 0 && TempDir::Read(programLog).find("Total video memory used") != std::string::npos &&
                   LitPixelsOfWindow(display, child, 4) > 0;
        },
        180))
        << TempDir::Read(programLog);
    ASSERT_FALSE(Ended(program)) << "the program ended\n" << TempDir::Read(programLog) << daemonText;
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(saverWindow));
    EXPECT_NE(TempDir::Read(programLog).find(std::string("HOST: drawing into window ") + id + " (screensaver)"),
              std::string::npos)
        << TempDir::Read(programLog);
    EXPECT_TRUE(WaitFor([&] { return LitPixelsOfWindow(display, child, 4) > 200u * 150u / 4u; }, 60));
    // Nothing of its own at the top: the daemon marks its own window with
    // the pid of the screensaver it runs.
    for (Window window : TopLevelWindowsOfProcess(display, program))
        EXPECT_EQ(window, saverWindow);

    // Switched off, the daemon ends its drawing helper, the helper stops the
    // program ("killing pid N"), and the program ends. The helper has been
    // seen to sleep through the daemon's signal, acting on it only at its
    // next X event (which an idle test never makes) while the program drew on
    // as it should. A helper that has not passed the stop on within 10 s
    // therefore gets the daemon's signal once more.
    ASSERT_EQ(RunToEnd(withUser({command, "-deactivate"}), environment, daemonLog), 0) << TempDir::Read(daemonLog);
    const std::string programStopped = "killing pid " + std::to_string(program) + " (";
    if (!WaitFor([&] { return Ended(program) || TempDir::Read(daemonLog).find(programStopped) != std::string::npos; },
                 10)) {
        const TestSupport::TextPattern helperEnded("pid ([0-9]+): killing xscreensaver-gfx");
        std::vector<std::string> helper;
        // Only the helper itself, not a process that took its number since.
        if (helperEnded.Finds(TempDir::Read(daemonLog), &helper) &&
            TempDir::Read("/proc/" + helper[1] + "/cmdline").find("xscreensaver-gfx") != std::string::npos) {
            std::printf("The daemon's helper slept through its signal; it is sent again\n");
            kill(static_cast<pid_t>(std::stol(helper[1])), SIGTERM);
        }
    }
    EXPECT_TRUE(WaitFor([&] { return Ended(program); }, 60))
        << "the program's log ends:\n"
        << LastLines(TempDir::Read(programLog), 40) << "the daemon's log ends:\n"
        << LastLines(TempDir::Read(daemonLog), 20) << ThreadStacks(program);
    EXPECT_NE(TempDir::Read(programLog).find("FinalCleanup"), std::string::npos) << TempDir::Read(programLog);

    RunToEnd(withUser({command, "-exit"}), environment, daemonLog);
    int status = 0;
    WaitFor([&] { return waitpid(daemonPid, &status, WNOHANG) == daemonPid; }, 20);
    XCloseDisplay(display);
}

} // namespace x_screen_saver_host_test
