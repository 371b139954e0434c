// The command line in both conventions, and the preview picture.
#include "FrontEnd.h"
#include "X11Preview.h"

#include "support/LogCapture.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"
#include "support/ScopedEnv.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include "TestPaths.h"

namespace command_line_test {

namespace {

using FrontEnd::CommandLine;
using FrontEnd::Mode;

// ParseCommandLine reads one whole command-line string. The cases show how it decides. An empty
// text gives Settings, and so does a text with no "/" or "-" after the program name. A known
// switch letter picks the mode in either case, and an unknown letter or a bare "/" gives Start.
// The window number may follow the letter directly, after ":" or after a blank, and digits stop at
// the first non-digit. For example, "/p 77x" gives Preview with window 77.
TEST(CommandLine, SwitchTable)
{
    struct Case
    {
        const char* text;
        Mode mode;
        // The expected window stays 0 when no number follows the switch, or when the number does
        // not fit in 32 bits.
        std::uint32_t window;
    };
    const Case cases[] = {
        {"", Mode::Settings, 0},
        {"brindlecourt-settings", Mode::Settings, 0},
        {"brindlecourt-settings ", Mode::Settings, 0},
        {"brindlecourt-settings words only", Mode::Settings, 0},
        {"brindlecourt-settings /c", Mode::Settings, 0},
        {"brindlecourt-settings /c:4711", Mode::Settings, 4711},
        {"brindlecourt-settings /c 1234", Mode::Settings, 1234},
        {"brindlecourt-settings /C1234", Mode::Settings, 1234},
        {"brindlecourt-settings /p", Mode::Preview, 0},
        {"brindlecourt-settings /p 77x", Mode::Preview, 77},
        {"brindlecourt-settings -P:12", Mode::Preview, 12},
        {"brindlecourt-settings /S", Mode::Start, 0},
        {"brindlecourt-settings -s", Mode::Start, 0},
        {"brindlecourt-settings /x", Mode::Start, 0},
        {"brindlecourt-settings /", Mode::Start, 0},
        {"brindlecourt-settings /t", Mode::Nothing, 0},
        {"brindlecourt-settings /T", Mode::Nothing, 0},
        {"brindlecourt-settings /a 1234", Mode::Password, 0},
        // A quoted name with blanks, the switch right after the closing quote.
        {"\"/opt/my saver/brindlecourt-settings\"/p 99", Mode::Preview, 99},
        {"\"/opt/my saver/brindlecourt-settings\"", Mode::Settings, 0},
        // The first "/" or "-" anywhere counts, also inside a later word.
        {"brindlecourt-settings my-file", Mode::Start, 0},
        {"brindlecourt-settings my-config", Mode::Settings, 0},
        {"brindlecourt-settings word/c:5", Mode::Settings, 5},
        // A number beyond 32 bits names no window.
        {"brindlecourt-settings /p 99999999999", Mode::Preview, 0},
        {"brindlecourt-settings /c 4294967295", Mode::Settings, 4294967295u},
    };
    // Each failure prints the case's text, so a broken row can be found in the table.
    for (const Case& c : cases) {
        const CommandLine parsed = FrontEnd::ParseCommandLine(c.text);
        EXPECT_EQ(parsed.mode, c.mode) << c.text;
        EXPECT_EQ(parsed.window, c.window) << c.text;
    }
}

// ParseArguments takes argv-style words, and the first word is the program's path. That path is
// never scanned: "/opt/my-saver/…" stays Settings even though it contains "/" and "-".
// "-window-id" or "--window-id" gives Preview whatever comes after it. A decimal or 0x-hex value
// sets the window, and a missing, unparsable or over-32-bit value leaves it 0, as with
// 0x1ffffffff. "-root" or "--root" alone gives Start with hostRoot set. A window id overrides the
// root flag's mode but keeps hostRoot true. "--help" or "-h" gives Help even after "/p 5".
TEST(CommandLine, HostFormsAndArguments)
{
    struct Case
    {
        std::vector<std::string> arguments;
        Mode mode;
        std::uint32_t window;
        // The default is false, so only the root cases spell this field out.
        bool hostRoot = false;
    };
    const Case cases[] = {
        {{"brindlecourt-settings"}, Mode::Settings, 0},
        {{"brindlecourt-settings", "-window-id", "4711"}, Mode::Preview, 4711},
        {{"brindlecourt-settings", "-window-id", "0x2a00007"}, Mode::Preview, 0x2a00007},
        {{"brindlecourt-settings", "-window-id", "garbage"}, Mode::Preview, 0},
        {{"brindlecourt-settings", "-window-id"}, Mode::Preview, 0},
        {{"brindlecourt-settings", "-window-id", "0x1ffffffff"}, Mode::Preview, 0},
        {{"brindlecourt-settings", "-root"}, Mode::Start, 0, true},
        {{"brindlecourt-settings", "/s"}, Mode::Start, 0},
        {{"brindlecourt-settings", "/c:12"}, Mode::Settings, 12},
        {{"/opt/my saver/brindlecourt-settings", "/p", "5"}, Mode::Preview, 5},
        {{"/opt/my-saver/brindlecourt-settings"}, Mode::Settings, 0},
        // The two-dash spellings of the current hosts; the preview wins over
        // the "--root" they give it too.
        {{"brindlecourt-settings", "--root"}, Mode::Start, 0, true},
        {{"brindlecourt-settings", "--window-id", "0x2a00007"}, Mode::Preview, 0x2a00007},
        {{"brindlecourt-settings", "--root", "--window-id", "0x2a00007"}, Mode::Preview, 0x2a00007},
        {{"brindlecourt-settings", "-root", "-window-id", "5"}, Mode::Preview, 5},
        // The hosts' other options change nothing, values included.
        {{"brindlecourt-settings", "-pair"}, Mode::Settings, 0},
        {{"brindlecourt-settings", "--fps", "-mono"}, Mode::Settings, 0},
        {{"brindlecourt-settings", "-visual", "0x21", "--root"}, Mode::Start, 0, true},
        {{"brindlecourt-settings", "-display", ":1", "/p", "5"}, Mode::Preview, 5},
        {{"brindlecourt-settings", "--no-fps", "/s"}, Mode::Start, 0},
        {{"brindlecourt-settings", "--help"}, Mode::Help, 0},
        {{"brindlecourt-settings", "-h"}, Mode::Help, 0},
        {{"brindlecourt-settings", "/p", "5", "--help"}, Mode::Help, 0},
    };
    for (const Case& c : cases) {
        const CommandLine parsed = FrontEnd::ParseArguments(c.arguments);
        // The label is only the last argument, so two cases can print the same label; the other
        // fields tell them apart.
        EXPECT_EQ(parsed.mode, c.mode) << c.arguments.back();
        EXPECT_EQ(parsed.window, c.window) << c.arguments.back();
        EXPECT_EQ(parsed.hostRoot, c.hostRoot) << c.arguments.back();
    }
}

// This test runs the built settings program as a child process, once with "--help" and once with
// "-h". Each run must end with exit code 0 and print every listed switch on stdout. It must also
// create no log file under the redirected state directory.
TEST(CommandLine, ShippedProgramPrintsItsSwitchesForHelp)
{
    const std::string program = BC_BINARY_DIR "/app/brindlecourt-settings";
    // The test stops here when the program has not been built, instead of reporting a missing
    // process as a failed run.
    ASSERT_TRUE(std::filesystem::exists(program));
    TestSupport::TempDir temp;
    // HOME and both XDG directories point into the temporary directory, so anything the child
    // writes lands there and not in the user's own files.
    TestSupport::ScopedEnv home{"HOME", temp.Path().string()};
    TestSupport::ScopedEnv state{"XDG_STATE_HOME", (temp.Path() / "state").string()};
    TestSupport::ScopedEnv config{"XDG_CONFIG_HOME", (temp.Path() / "config").string()};
    // Were it to open its dialog instead, it would find no display.
    TestSupport::ScopedEnv display{"DISPLAY", std::nullopt};
    for (const char* help : {"--help", "-h"}) {
        // The third argument is the limit passed to RunProgram, and result.ended tells whether the
        // child finished within it.
        const TestSupport::ProgramResult result = TestSupport::RunProgram({program, help}, temp.Path(), 60);
        ASSERT_TRUE(result.ended) << help;
        EXPECT_EQ(result.exitCode, 0) << help;
        // The last string is a fragment of the help text's own wording and is only searched for;
        // the test does not parse the output.
        for (const char* shown : {"--root", "--window-id", "/p N", "/c", "--help", "with 2 when the"})
            EXPECT_NE(result.out.find(shown), std::string::npos) << help << ": " << shown << "\n" << result.out;
        // The log of the last real run is left alone.
        EXPECT_FALSE(std::filesystem::exists(temp.Path() / "state" / "tessaly" / "brindlecourt-settings.log"));
    }
}

// Without a usable display, the settings program must fail with exit code 2. Stderr must name the
// program, the cause and what could not be shown (the dialog or the preview), and must point at
// the "-display <name>" option.
TEST(CommandLine, ShippedProgramWithoutADisplaySaysWhyAndFails)
{
    const std::string program = BC_BINARY_DIR "/app/brindlecourt-settings";
    TestSupport::TempDir temp;
    TestSupport::ScopedEnv home{"HOME", temp.Path().string()};
    TestSupport::ScopedEnv state{"XDG_STATE_HOME", (temp.Path() / "state").string()};
    TestSupport::ScopedEnv config{"XDG_CONFIG_HOME", (temp.Path() / "config").string()};
    struct Case
    {
        std::optional<std::string> display;
        std::vector<std::string> arguments;
        const char* said;
    };
    // No X server listens on display 4711 (its socket would be /tmp/.X11-unix/X4711).
    const Case cases[] = {
        {std::nullopt, {}, "no display: $DISPLAY is not set, so the settings dialog cannot be shown"},
        {std::nullopt, {"/c"}, "no display: $DISPLAY is not set, so the settings dialog cannot be shown"},
        {std::nullopt, {"/p", "123"}, "no display: $DISPLAY is not set, so the preview cannot be shown"},
        {":4711", {}, "cannot open the X display \":4711\", so the settings dialog cannot be shown"},
        {std::nullopt, {"-display", ":4711"}, "cannot open the X display \":4711\""},
    };
    for (const Case& c : cases) {
        // This object is created per case, so each case starts with its own DISPLAY value;
        // std::nullopt removes the variable.
        TestSupport::ScopedEnv display{"DISPLAY", c.display};
        std::vector<std::string> argv{program};
        // The program path comes first, then the case's words, the same as the argv the child
        // receives.
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const TestSupport::ProgramResult result = TestSupport::RunProgram(argv, temp.Path(), 60);
        ASSERT_TRUE(result.ended) << c.said;
        EXPECT_EQ(result.exitCode, 2) << c.said;
        EXPECT_NE(result.err.find(std::string("brindlecourt-settings: ") + c.said), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("-display <name>"), std::string::npos) << result.err;
    }
}

// FrontEndMain runs in-process here. "/t", "/a" and "/p" without a number all return 0 even with
// no display, unlike the shipped program's exit code 2 for "/p 123".
TEST(CommandLine, EveryModeEndsWithZero)
{
    TestSupport::ScopedEnv display{"DISPLAY", std::nullopt};
    for (const char* mode : {"/t", "/a", "/p"})
        EXPECT_EQ(FrontEnd::FrontEndMain({"brindlecourt-settings", mode}), 0) << mode;
}

// The built-in preview picture must load at 152 x 112 pixels. StretchPicture returns a w*h
// row-major buffer, and on the 2 x 2 source each corner pixel must land in the matching corner.
TEST(Preview, PictureIsTheProductsOwnAndStretchesUpright)
{
    std::vector<std::uint32_t> picture;
    int width = 0, height = 0;
    ASSERT_TRUE(FrontEnd::LoadPreviewPicture(picture, width, height));
    EXPECT_EQ(width, 152);
    EXPECT_EQ(height, 112);

    // A 2 x 2 picture keeps its corners where they were at any size and aspect.
    const std::vector<std::uint32_t> corners{0x111111, 0x222222, 0x333333, 0x444444};
    for (const auto& [w, h] : {std::pair{4, 4}, std::pair{300, 20}, std::pair{3, 97}, std::pair{1, 1}}) {
        const std::vector<std::uint32_t> out = FrontEnd::StretchPicture(corners, 2, 2, w, h);
        // For example, 300 x 20 must give 6000 pixels.
        ASSERT_EQ(out.size(), static_cast<std::size_t>(w * h));
        EXPECT_EQ(out.front(), 0x111111u) << w << "x" << h;
        // At 1 x 1, the single pixel can hold only the top-left corner, so the other three corners
        // are checked only when both sides exceed 1.
        if (w > 1 && h > 1) {
            EXPECT_EQ(out[static_cast<std::size_t>(w - 1)], 0x222222u);
            // (h-1)*w is the first pixel of the last row. For 3 x 97 that is 96*3 = 288.
            EXPECT_EQ(out[static_cast<std::size_t>((h - 1) * w)], 0x333333u);
            EXPECT_EQ(out.back(), 0x444444u);
        }
    }
    // A zero target width gives an empty result. So does a source size that does not match the
    // pixel count (3 x 3 claimed, 4 given).
    EXPECT_TRUE(FrontEnd::StretchPicture(corners, 2, 2, 0, 5).empty());
    EXPECT_TRUE(FrontEnd::StretchPicture(corners, 3, 3, 4, 4).empty());
}

// This test needs an Xvfb server and is skipped when Xvfb is not installed.
TEST(Preview, WindowThatDoesNotExistEndsQuietly)
{
    if (!TestSupport::XvfbServer::Available())
        GTEST_SKIP() << "Xvfb is not installed";
    TestSupport::XvfbServer server;
    ASSERT_TRUE(server.Running()) << server.Error();
    TestSupport::ScopedEnv display{"DISPLAY", server.DisplayName()};
    TestSupport::LogCapture log;
    // RunPreview must report NoWindow for an id the server does not know, instead of failing in
    // some other way.
    EXPECT_EQ(FrontEnd::RunPreview(0x3fffff1), FrontEnd::PreviewEnd::NoWindow);
    // The id appears in decimal in the log, since 0x3fffff1 is 67108849.
    EXPECT_NE(log.Text().find("PREVIEW: 67108849 is not a window of this display"), std::string::npos) << log.Text();
}

// A host that names a window that is not there hears it from the exit code
// and stderr, from the settings program as from the main program.
TEST(Preview, ShippedProgramsFailForAWindowThatDoesNotExist)
{
    if (!TestSupport::XvfbServer::Available())
        GTEST_SKIP() << "Xvfb is not installed";
    TestSupport::XvfbServer server;
    ASSERT_TRUE(server.Running()) << server.Error();
    TestSupport::TempDir temp;
    TestSupport::ScopedEnv home{"HOME", temp.Path().string()};
    TestSupport::ScopedEnv state{"XDG_STATE_HOME", (temp.Path() / "state").string()};
    TestSupport::ScopedEnv config{"XDG_CONFIG_HOME", (temp.Path() / "config").string()};
    // The runtime directory is created and given owner-only permissions before any run.
    // ALSOFT_DRIVERS=null selects OpenAL Soft's null driver, so sound needs no device.
    TestSupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", (temp.Path() / "run").string()};
    TestSupport::ScopedEnv display{"DISPLAY", server.DisplayName()};
    TestSupport::ScopedEnv sound{"ALSOFT_DRIVERS", "null"};
    std::filesystem::create_directories(temp.Path() / "run");
    // The replace option sets the permissions to exactly owner_all and drops any others.
    std::filesystem::permissions(temp.Path() / "run", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    const std::string settings = BC_BINARY_DIR "/app/brindlecourt-settings";
    const std::string main = BC_BINARY_DIR "/app/brindlecourt";
    const std::string settingsLog = (temp.Path() / "state" / "tessaly" / "brindlecourt-settings.log").string();
    struct Case
    {
        std::vector<std::string> argv;
        std::string said;    // on stderr
        // An empty string means there is no settings log to check for that case; the check below
        // tests its first character.
        const char* logged;  // in the settings program's log; "" for the main program
    };
    // 0x3fffff1 lies in no client's id range on a fresh server.
    const Case cases[] = {
        {{settings, "/p", "67108849"}, "brindlecourt-settings: ended with code 1; see " + settingsLog,
         "PREVIEW: 67108849 is not a window of this display"},
        {{settings, "-window-id", "0x3fffff1"}, "brindlecourt-settings: ended with code 1; see " + settingsLog,
         "PREVIEW: 67108849 is not a window of this display"},
        {{main, "-window-id", "0x3fffff1"}, "brindlecourt: ended with code 1; see ", ""},
    };
    for (const Case& c : cases) {
        // The trace labels every failure with the program and its first argument.
        SCOPED_TRACE(c.argv[0] + " " + c.argv[1]);
        const TestSupport::ProgramResult result = TestSupport::RunProgram(c.argv, temp.Path(), 120);
        ASSERT_TRUE(result.ended);
        // A missing window must give exit code 1, which is distinct from the code 2 used for a
        // missing display.
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        // Both settings-program cases write the same log file. Each check therefore only needs the
        // expected lines to be present in it.
        if (*c.logged) {
            const std::string log = TestSupport::TempDir::Read(settingsLog);
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            EXPECT_NE(log.find("FRONTEND: ending with exit code 1"), std::string::npos) << log;
        }
    }
}

} // namespace

} // namespace command_line_test
