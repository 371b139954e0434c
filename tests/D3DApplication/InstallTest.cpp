// The build installed as a user installs it (`cmake --install <build>
// --prefix <folder>`): the two programs land side by side in the prefix's
// program folder with nothing else, no library path of theirs leads into the
// build or source tree, and they work from there with both trees out of reach
// (hidden behind empty folders in a mount namespace of their own; where the
// system allows none, the tests that run them are skipped, since with the
// trees in place they would prove nothing): the main program draws the town
// in capture mode, and
// the settings program answers --help and, as a screensaver host's "-root"
// command, starts the main program beside it into the host's window.
#include "MainProgramRun.h"

#include "Platform/Image/ImageFile.h"
#include "Platform/Image/PixelFormat.h"

#include "support/ChildProcess.h"
#include "support/ProgramRun.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
// After gtest, whose names Xlib's macros would otherwise clash with.
#include "support/X11Windows.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include "TestPaths.h"

namespace install_test {

using namespace TestSupport;
using MainProgram::HeadlessRun;
namespace fs = std::filesystem;

namespace {

std::string FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    const std::string paths = path ? path : "/usr/bin:/bin";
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

// The build and source trees, each as configured and as the file system
// resolves it.
std::vector<std::string> TreeSpellings()
{
    std::vector<std::string> spellings;
    for (const char* tree : {BC_BINARY_DIR, BC_SOURCE_DIR}) {
        spellings.push_back(tree);
        std::error_code error;
        const fs::path real = fs::canonical(tree, error);
        if (!error)
            spellings.push_back(real.string());
    }
    return spellings;
}

// The first tree spelling that text names, or "".
std::string NamedTree(const std::string& text)
{
    for (const std::string& tree : TreeSpellings())
        if (text.find(tree) != std::string::npos)
            return tree;
    return {};
}

// The build installed into a prefix of the test's.
struct Installed
{
    TempDir prefix;
    TempDir work;
    ProgramResult result;

    Installed()
    {
        result = RunProgram({BC_CMAKE, "--install", BC_BINARY_DIR, "--prefix", prefix.Path().string()}, work.Path(),
                            300);
    }
    bool Succeeded() const { return result.ended && result.exitCode == 0; }
    std::string Report() const { return result.out + result.err; }
    std::string Program(const char* name) const { return (prefix.Path() / "bin" / name).string(); }

    // Every file below the prefix, relative to it.
    std::set<std::string> Files() const
    {
        std::set<std::string> files;
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(prefix.Path(), error))
            if (!entry.is_directory())
                files.insert(fs::relative(entry.path(), prefix.Path()).string());
        return files;
    }
};

const std::set<std::string> kInstalledFiles = {"bin/brindlecourt", "bin/brindlecourt-settings"};

// The words that run a command with the build and source trees hidden behind
// empty folders, in a mount namespace of its own (as root, or in a user
// namespace where the system allows one) whose mounts stay private to it, so
// that no other process loses the trees: the deeper tree is hidden first, so
// that a build tree inside the source tree is hidden before its parent. The
// script starts nothing while either tree still shows. Empty when the system
// allows neither.
std::vector<std::string> TreesHiddenPrefix()
{
    const std::string unshare = FindOnPath("unshare");
    if (unshare.empty())
        return {};
    std::vector<std::string> trees = {BC_BINARY_DIR, BC_SOURCE_DIR};
    std::sort(trees.begin(), trees.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    const std::string script = "for tree in \"$1\" \"$2\"; do mount -t tmpfs tmpfs \"$tree\" || exit 97; done; "
                               "[ ! -e \"$3/CMakeCache.txt\" ] && [ ! -e \"$4/CMakeLists.txt\" ] || exit 98; "
                               "shift 4; exec \"$@\"";
    const std::vector<std::vector<std::string>> forms = {
        {"--mount", "--propagation", "private"},
        {"--user", "--map-current-user", "--mount", "--propagation", "private"}};
    TempDir probe;
    for (const std::vector<std::string>& form : forms) {
        std::vector<std::string> words = {unshare};
        words.insert(words.end(), form.begin(), form.end());
        words.insert(words.end(), {"/bin/sh", "-c", script, "sh", trees[0], trees[1], BC_BINARY_DIR, BC_SOURCE_DIR});
        std::vector<std::string> check = words;
        check.push_back("/bin/true");
        const ProgramResult result = RunProgram(check, probe.Path(), 30);
        if (result.ended && result.exitCode == 0)
            return words;
    }
    return {};
}

std::vector<std::string> Join(std::vector<std::string> words, const std::vector<std::string>& more)
{
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// Why a test that runs an installed program is skipped where
// TreesHiddenPrefix finds no way to hide the trees.
constexpr const char* kNoMountNamespace =
    "no mount namespace here: the installed programs would run with the build and source trees in place";

// A run of an installed program: private folders (HeadlessRun's), the
// program's own shader cache among them, and the trees hidden by the words of
// TreesHiddenPrefix.
struct InstalledRun : HeadlessRun
{
    ScopedEnv shaderCache{"MESA_SHADER_CACHE_DIR", std::nullopt};
    std::vector<std::string> hidden;

    explicit InstalledRun(std::vector<std::string> hiddenPrefix) : hidden(std::move(hiddenPrefix)) {}
    std::vector<std::string> Command(const std::vector<std::string>& argv) const { return Join(hidden, argv); }
};

int IgnoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// The children of parent, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = TempDir::Read(process.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size())
            continue;
        // "pid (name) state ppid ..."
        if (std::atol(stat.c_str() + stat.find(' ', close + 2) + 1) == parent)
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

} // namespace

TEST(Install, PutsTheTwoProgramsSideBySideFreeOfTheBuildAndSourceTrees)
{
    const Installed installed;
    ASSERT_TRUE(installed.Succeeded()) << installed.Report();
    // Tools, tests and benchmarks stay in the build.
    EXPECT_EQ(installed.Files(), kInstalledFiles) << installed.Report();
    const std::string readelf = FindOnPath("readelf");
    const std::string ldd = FindOnPath("ldd");
    ASSERT_FALSE(readelf.empty() || ldd.empty()) << "readelf (binutils) and ldd (libc-bin) are needed";
    for (const char* name : {"brindlecourt", "brindlecourt-settings"}) {
        const std::string program = installed.Program(name);
        ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
        // No library search path into the trees...
        const ProgramResult dynamic = RunProgram({readelf, "--dynamic", program}, installed.work.Path(), 60);
        ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err;
        EXPECT_EQ(NamedTree(dynamic.out), "") << dynamic.out;
        // ...and every library it needs found outside them.
        const ProgramResult libraries = RunProgram({ldd, program}, installed.work.Path(), 60);
        ASSERT_EQ(libraries.exitCode, 0) << libraries.err;
        EXPECT_EQ(libraries.out.find("not found"), std::string::npos) << libraries.out;
        EXPECT_EQ(NamedTree(libraries.out), "") << libraries.out;
    }
}

TEST(Install, InstalledMainProgramDrawsTheTownWithoutTheTrees)
{
    std::vector<std::string> hidden = TreesHiddenPrefix();
    if (hidden.empty())
        GTEST_SKIP() << kNoMountNamespace;
    const Installed installed;
    ASSERT_TRUE(installed.Succeeded()) << installed.Report();
    InstalledRun run{std::move(hidden)};
    ASSERT_EQ(run.RunCommand(run.Command({installed.Program("brindlecourt"), "/TESTINGMODE=1,4,1"})), 0)
        << run.Errors() << run.Log();
    const std::string bytes = TempDir::Read(run.temp.Path() / "Brindlecourt01.jpg");
    Platform::Image image;
    std::string error;
    ASSERT_TRUE(Platform::ReadImage(bytes.data(), bytes.size(), image, nullptr, error)) << error << run.Log();
    // The town: the middle row holds many colours and is mostly lit.
    std::vector<std::uint32_t> row(image.width);
    Platform::ConvertRowToArgb(image.format, image.Level(0, 0).Row(image.height / 2), row.data(), image.width);
    std::set<std::uint32_t> colours;
    unsigned lit = 0;
    for (std::uint32_t argb : row) {
        colours.insert(argb & 0x00F0F0F0u);
        if (((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF) > 48)
            ++lit;
    }
    EXPECT_GT(colours.size(), 8u);
    EXPECT_GT(lit, image.width / 2);
    EXPECT_NE(run.Log().find("FinalCleanup"), std::string::npos) << run.Log();
}

TEST(Install, InstalledSettingsProgramAnswersHelpAndStartsTheMainProgramBesideIt)
{
    std::vector<std::string> hidden = TreesHiddenPrefix();
    if (hidden.empty())
        GTEST_SKIP() << kNoMountNamespace;
    const Installed installed;
    ASSERT_TRUE(installed.Succeeded()) << installed.Report();
    const std::string settings = installed.Program("brindlecourt-settings");
    InstalledRun run{std::move(hidden)};
    const ProgramResult help = RunProgram(run.Command({settings, "--help"}), run.temp.Path(), 60);
    ASSERT_TRUE(help.ended);
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: brindlecourt-settings", 0), 0u) << help.out << help.err;

    if (!XvfbServer::Available())
        GTEST_SKIP() << "no Xvfb";
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << server.Error();
    Display* host = XOpenDisplay(server.DisplayName().c_str());
    ASSERT_NE(host, nullptr);
    XSetErrorHandler(IgnoreXErrors);
    const Window parent = MapHostWindow(host, 320, 240);

    // What a host's programs line naming the settings program runs.
    ScopedEnv display{"DISPLAY", server.DisplayName()};
    ScopedEnv saverWindow{"XSCREENSAVER_WINDOW", std::to_string(parent)};
    ChildProcess starter;
    ChildProcess::Options options;
    options.workingFolder = run.temp.Path().string();
    ASSERT_TRUE(starter.Start(run.Command({settings, "-root"}), options)) << starter.Error();
    const std::string settingsLog = (run.StateFolder() / "brindlecourt-settings.log").string();

    // The town in the host's window (its first frame logs the statistics
    // line), from the main program the starter found.
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (!starter.Running())
                return true;
            const Window child = FirstChildWindow(host, parent);
            return child != 0 && run.Log().find("Total video memory used") != std::string::npos &&
                   LitPixelsOfWindow(host, child) > 320u * 240u / 4u;
        },
        180))
        << run.Log() << TempDir::Read(settingsLog);
    ASSERT_TRUE(starter.Running()) << run.Log() << TempDir::Read(settingsLog);
    const std::vector<pid_t> children = ChildrenOf(starter.Pid());
    ASSERT_EQ(children.size(), 1u) << run.Log();
    std::error_code error;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(children[0]) + "/exe", error).string(),
              installed.Program("brindlecourt"))
        << error.message();

    // The host's stop reaches the main program through the starter.
    ASSERT_TRUE(starter.Signal(SIGTERM));
    ASSERT_TRUE(starter.WaitForExit(60000)) << run.Log();
    EXPECT_TRUE(WIFEXITED(starter.WaitStatus()));
    EXPECT_EQ(WEXITSTATUS(starter.WaitStatus()), 0);
    EXPECT_NE(run.Log().find("FinalCleanup"), std::string::npos) << run.Log();
    // The programs ran in the program folder and left nothing there.
    EXPECT_EQ(installed.Files(), kInstalledFiles);
    XCloseDisplay(host);
}

} // namespace install_test
