// The main program as a user runs it without a display: capture mode writes
// its shots of the rendered frame, a start-up that cannot succeed ends with a
// non-zero exit code and a log line saying why, the screensaver itself does
// not start unseen, and --help answers at once.
#include "MainProgramRun.h"

#include "Platform/Image/ImageFile.h"
#include "Platform/Image/PixelFormat.h"
#include "Platform/Process.h"
#include "Utils/RegistryHelpers.h"

#include "support/ProgramRun.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TextPattern.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <utility>
#include <vector>

namespace main_program_test {

using namespace MainProgram;
using TestSupport::ProgramResult;
using TestSupport::RunProgram;
using TestSupport::ScopedEnv;

namespace {

// The capture switch scripts/run gives the program without a display, and
// its shot count; an empty switch when the script holds none.
std::pair<std::string, unsigned> RunScriptsCaptureSwitch()
{
    const std::string script = TempDir::Read(fs::path(BC_SOURCE_DIR) / "scripts" / "run");
    const TestSupport::TextPattern assignment("\ncapture_switch=(/TESTINGMODE=([0-9]+),[0-9]+,[0-9]+)\n");
    std::vector<std::string> match;
    if (!assignment.Finds(script, &match))
        return {};
    return {match[1], static_cast<unsigned>(std::stoul(match[2]))};
}

} // namespace

TEST(MainProgram, CaptureWithoutADisplayWritesTheRenderedFrames)
{
    // What the set-up's run command does without a display.
    const auto [captureSwitch, shots] = RunScriptsCaptureSwitch();
    ASSERT_FALSE(captureSwitch.empty()) << "scripts/run holds no capture_switch line";
    ASSERT_GT(shots, 0u) << captureSwitch;
    HeadlessRun run;
    ASSERT_EQ(run.Run({captureSwitch}), 0) << run.Log();
    for (unsigned shot = 1; shot <= shots; ++shot) {
        char name[32];
        std::snprintf(name, sizeof name, "Brindlecourt%02u.jpg", shot);
        const fs::path file = run.temp.Path() / name;
        ASSERT_TRUE(fs::exists(file)) << name << "\n" << run.Log();
        const std::string bytes = TempDir::Read(file);
        Platform::Image image;
        std::string error;
        ASSERT_TRUE(Platform::ReadImage(bytes.data(), bytes.size(), image, nullptr, error)) << error;
        // The town: the middle row holds many colours and no black stretch
        // across the whole picture.
        const UINT width = image.width;
        std::vector<std::uint32_t> row(width);
        Platform::ConvertRowToArgb(image.format, image.Level(0, 0).Row(image.height / 2), row.data(), width);
        std::set<std::uint32_t> colours;
        unsigned lit = 0;
        for (std::uint32_t argb : row) {
            colours.insert(argb & 0x00F0F0F0u);
            if (((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF) > 48)
                ++lit;
        }
        EXPECT_GT(colours.size(), 8u) << name;
        EXPECT_GT(lit, width / 2) << name;
    }
    char extra[32];
    std::snprintf(extra, sizeof extra, "Brindlecourt%02u.jpg", shots + 1);
    EXPECT_FALSE(fs::exists(run.temp.Path() / extra));
    const std::string log = run.Log();
    // The loading screen the scene fades in from (the logo, "Loading... 100%"
    // and the hotkey list) is gone before the first shot.
    const std::size_t splashGone = log.find("Deleting splash screen");
    ASSERT_NE(splashGone, std::string::npos) << log;
    EXPECT_LT(splashGone, log.find("Capture: saved Brindlecourt01.jpg")) << log;
    EXPECT_NE(log.find("Local date/time: "), std::string::npos);
    EXPECT_NE(log.find("Using device: "), std::string::npos);
    EXPECT_NE(log.find("FinalCleanup"), std::string::npos);
}

TEST(MainProgram, EachCorrectedStoredValueIsLoggedOncePerStart)
{
    HeadlessRun run;
    const std::pair<const char*, const char*> stored[] = {
        {"GraphicsQuality", "2: 99"},         {"GammaControl", "2: 1000"},   {"SoundsVolumePercentage", "2: -50"},
        {"MusicVolumePercentage", "2: -50"}, {"MonitorAspectRatio", "2: 9"},
    };
    for (const auto& [name, text] : stored)
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Tessaly\\Brindlecourt 3D Screensaver", name, text,
                                 false),
                  S_OK);
    ASSERT_EQ(run.Run({"/TESTINGMODE=1,4,1"}), 0) << run.Log();
    const std::string log = run.Log();
    for (const auto& [name, text] : stored) {
        const std::string line = std::string("SETTINGS: ") + name + " is ";
        std::size_t count = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << name << "\n" << log;
    }
    EXPECT_NE(log.find("Setting graphics quality: 4\n"), std::string::npos) << log;
}

TEST(MainProgram, WallpaperWithoutADesktopFailsWithAnExitCode)
{
    ASSERT_TRUE(fs::exists(kProgram));
    HeadlessRun run;
    EXPECT_NE(run.Run({"/w"}), 0);
    const std::string log = run.Log("Brindlecourt-wallpaper.log");
    const std::size_t failure = log.find("Could not start the wallpaper:");
    EXPECT_NE(failure, std::string::npos) << log;
    // The failed start still says what it released, in order.
    const std::size_t releaseDevice = log.find("Release m_pd3dDevice\n", failure);
    EXPECT_NE(releaseDevice, std::string::npos) << log;
    EXPECT_NE(log.find("Release m_pD3D\n", releaseDevice), std::string::npos) << log;
}

TEST(MainProgram, HelpPrintsTheSwitchesAndEnds)
{
    ASSERT_TRUE(fs::exists(kProgram));
    for (const char* help : {"--help", "-help", "-h"}) {
        HeadlessRun run;
        const ProgramResult result = RunProgram({kProgram, help}, run.temp.Path(), 60);
        ASSERT_TRUE(result.ended) << help;
        EXPECT_EQ(result.exitCode, 0) << help;
        for (const char* shown : {"--root", "--window-id", "/TESTINGMODE=shots,first,interval", "/w", "--help"})
            EXPECT_NE(result.out.find(shown), std::string::npos) << help << ": " << shown << "\n" << result.out;
        EXPECT_TRUE(result.err.empty()) << result.err;
        // Nothing ran: no log, no shot.
        EXPECT_FALSE(fs::exists(run.temp.Path() / "state" / "tessaly" / "Brindlecourt.log")) << help;
    }
}

TEST(MainProgram, WithoutADisplayTheScreensaverSaysHowToCaptureAndFails)
{
    ASSERT_TRUE(fs::exists(kProgram));
    const std::vector<std::vector<std::string>> forms = {{}, {"/s"}, {"--root"}, {"--fps", "-mono"}};
    for (const std::vector<std::string>& form : forms) {
        HeadlessRun run;
        ScopedEnv variable{"XSCREENSAVER_WINDOW", "0x400001"};
        std::vector<std::string> argv = {kProgram};
        argv.insert(argv.end(), form.begin(), form.end());
        const ProgramResult result = RunProgram(argv, run.temp.Path(), 60);
        const std::string label = form.empty() ? std::string("(no switch)") : form.front();
        ASSERT_TRUE(result.ended) << label << " kept running without a display";
        EXPECT_NE(result.exitCode, 0) << label;
        EXPECT_NE(result.err.find("no display"), std::string::npos) << label << "\n" << result.err;
        EXPECT_NE(result.err.find("/TESTINGMODE=shots,first,interval"), std::string::npos) << label << "\n"
                                                                                           << result.err;
        EXPECT_FALSE(fs::exists(run.temp.Path() / "Brindlecourt01.jpg"));
    }
}

// A driver that gives no OpenGL 4.5 context (Mesa told to offer 3.0): the
// start ends with exit code 1, and the error box (its log line here, with no
// display to show it on) says what failed in this system's terms, in the
// user's language, with the driver's reason and where the log is.
TEST(MainProgram, ADriverWithoutTheNeededContextIsNamedInTheErrorBox)
{
    ASSERT_TRUE(fs::exists(kProgram));
    struct Case
    {
        const char* language;  // the stored "Language" value; "" for none
        const char* failed;
        const char* reason;
        const char* logFile;
    };
    const Case cases[] = {
        {"", "Could not create an OpenGL 4.5 context (compatibility profile),", "Reason: EGL ",
         "Details are in the log file "},
        {"3: ru", "Не удалось создать контекст OpenGL 4.5 (профиль совместимости),", "Причина: EGL ",
         "Подробности в файле журнала "},
        {"3: de", "Es konnte kein OpenGL-4.5-Kontext (Kompatibilitätsprofil) erstellt werden,", "Grund: EGL ",
         "Einzelheiten stehen in der Protokolldatei "},
    };
    for (const Case& c : cases) {
        HeadlessRun run;
        ScopedEnv version{"MESA_GL_VERSION_OVERRIDE", "3.0"};
        if (*c.language) {
            fs::create_directories(run.temp.Path() / "config" / "tessaly");
            run.temp.Write("config/tessaly/registry-hklm.txt",
                           std::string("key\tSoftware\\Tessaly\\Brindlecourt 3D Screensaver\nvalue\tLanguage\t1\t") +
                               c.language + "\n");
        }
        EXPECT_EQ(run.Run({"/TESTINGMODE=1,1,1"}), 1) << c.language;
        const std::string log = run.Log();
        const std::size_t box = log.find("Error box: ");
        ASSERT_NE(box, std::string::npos) << log;
        const std::string text = log.substr(box);
        EXPECT_NE(text.find(c.failed), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(text.find(c.logFile + (run.StateFolder() / "Brindlecourt.log").string()), std::string::npos) << text;
        for (const char* foreign : {"Direct3D", "DirectX"})
            EXPECT_EQ(text.find(foreign), std::string::npos) << text;
        EXPECT_FALSE(fs::exists(run.temp.Path() / "Brindlecourt01.jpg"));
    }
}

} // namespace main_program_test
