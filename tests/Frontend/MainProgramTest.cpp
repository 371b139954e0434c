// Where the main program is looked for, where it runs, its start, and the
// reload notice.
#include "FrontEnd.h"
#include "MainProgram.h"

#include "FrontEndFixture.h"

#include "D3DApplication/ScreensaverApp.h"
#include "Platform/InstanceLock.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/ScopedWorkingFolder.h"

#include <filesystem>
#include <sys/stat.h>

namespace main_program_test {

namespace {

using namespace FrontEndTest;
namespace fs = std::filesystem;

// Adds helpers that build fake main programs and search folders under the test's temporary folder.
class MainProgramTest : public FrontEndFixture
{
protected:
    // An executable main program in folder; its text is a small script
    // that writes the folder it runs in to "ran-in" in the test folder.
    std::string MakeProgram(const std::string& folder)
    {
        const std::string marker = (m_Temp.Path() / "ran-in").string();
        // The script writes its working folder via pwd and exits with 3, so a test can check both
        // where it ran and that the exit code comes back.
        const fs::path path =
            m_Temp.Write(folder + "/brindlecourt", "#!/bin/sh\npwd > '" + marker + "'\nexit 3\n");
        // Without the execute bits the search passes the file over.
        chmod(path.c_str(), 0755);
        return path.string();
    }
    std::string Folder(const std::string& name) const
    {
        // Creates the folder as it goes, so calling this twice with one name gives the same
        // existing path.
        fs::create_directories(m_Temp.Path() / name);
        return (m_Temp.Path() / name).string();
    }
    FrontEnd::ProgramSearchPlaces Places() const
    {
        return {Folder("own"), Folder("installed")};
    }
    static void PutUninstall(const char* key, const std::string& folder)
    {
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, key, "InstallLocation", folder, false), S_OK);
    }
};

// Outlives each test, so every test that passes RecordBox clears it first.
std::vector<std::pair<std::string, std::string>> s_Boxes;
void RecordBox(const std::string& caption, const std::string& text)
{
    s_Boxes.emplace_back(caption, text);
}

TEST_F(MainProgramTest, CandidateOrder)
{
    Put("AppPath", Folder("app"));
    PutUninstall(FrontEnd::kUninstallKeyScreensaver, Folder("saver") + "/");
    PutUninstall(FrontEnd::kUninstallKeyBundle, Folder("bundle"));
    const auto p = Places();
    // Expected order: own folder, the stored AppPath, the screensaver uninstall location, the
    // bundle uninstall location, the install folder. The saver location is stored with a trailing
    // slash, yet its candidate joins folder and name with a single slash.
    const std::vector<std::string> expected{p.ownFolder + "/brindlecourt", Folder("app") + "/brindlecourt",
                                            Folder("saver") + "/brindlecourt", Folder("bundle") + "/brindlecourt",
                                            p.installFolder + "/brindlecourt"};
    EXPECT_EQ(FrontEnd::MainProgramCandidates("brindlecourt", p), expected);

    // Each place wins over every later one; the working folder never counts.
    TestSupport::ScopedWorkingFolder work(Folder("work"));
    MakeProgram("work");
    // A program that sits only in the working folder must not be found.
    EXPECT_EQ(FrontEnd::FindMainProgram("brindlecourt", p), "");
    // Programs are added from the last place to the first, so each new one must take over from the
    // one found before; once "installed" and "bundle" both hold one, the bundle one wins.
    for (const char* folder : {"installed", "bundle", "saver", "app", "own"}) {
        const std::string program = MakeProgram(folder);
        EXPECT_EQ(FrontEnd::FindMainProgram("brindlecourt", p), program) << folder;
    }
}

TEST_F(MainProgramTest, OnlyAbsoluteFoldersAndExecutableFilesCount)
{
    TestSupport::LogCapture log;
    Put("AppPath", "relative/folder");
    PutUninstall(FrontEnd::kUninstallKeyScreensaver, "");
    const auto p = Places();
    // The relative AppPath and the empty uninstall location are both dropped, leaving just the own
    // and installed places.
    EXPECT_EQ(FrontEnd::MainProgramCandidates("brindlecourt", p),
              (std::vector<std::string>{p.ownFolder + "/brindlecourt", p.installFolder + "/brindlecourt"}));
    EXPECT_NE(log.Text().find("FRONTEND: AppPath \"relative/folder\" is not an absolute folder; ignored"),
              std::string::npos)
        << log.Text();

    // A file that may not be executed, or a folder of that name, is no program.
    m_Temp.Write("own/brindlecourt", "not a program");
    fs::create_directories(m_Temp.Path() / "installed" / "brindlecourt");
    EXPECT_EQ(FrontEnd::FindMainProgram("brindlecourt", p), "");
}

TEST_F(MainProgramTest, WorkingFolder)
{
    const std::string program = Folder("own") + "/brindlecourt";
    // With nothing stored, the program's own folder, with a trailing slash, is used; the
    // screensaver uninstall location beats that, and AppPath beats both while it exists.
    EXPECT_EQ(FrontEnd::ChooseWorkingFolder(program), Folder("own") + "/");
    PutUninstall(FrontEnd::kUninstallKeyScreensaver, Folder("saver"));
    EXPECT_EQ(FrontEnd::ChooseWorkingFolder(program), Folder("saver"));
    Put("AppPath", Folder("app"));
    EXPECT_EQ(FrontEnd::ChooseWorkingFolder(program), Folder("app"));
    // A folder that is gone does not count.
    Put("AppPath", (m_Temp.Path() / "gone").string());
    EXPECT_EQ(FrontEnd::ChooseWorkingFolder(program), Folder("saver"));
}

TEST_F(MainProgramTest, StartRunsInTheWorkingFolderAndWaits)
{
    s_Boxes.clear();
    MakeProgram("installed");
    Put("AppPath", Folder("app"));
    // The script's exit code 3 comes back, and it ran in the AppPath folder rather than the
    // installed folder it was found in.
    EXPECT_EQ(FrontEnd::RunMainProgram(Places(), RecordBox), 3);
    EXPECT_TRUE(s_Boxes.empty());
    EXPECT_EQ(TestSupport::TempDir::Read(m_Temp.Path() / "ran-in"), Folder("app") + "\n");
}

TEST_F(MainProgramTest, HostRootPassesTheSwitchAndTheHostWindowOn)
{
    s_Boxes.clear();
    const std::string marker = (m_Temp.Path() / "arguments").string();
    const fs::path path = m_Temp.Write("own/brindlecourt", "#!/bin/sh\necho \"$# $1 $XSCREENSAVER_WINDOW\" > '" +
                                                                marker + "'\n");
    chmod(path.c_str(), 0755);
    TestSupport::ScopedEnv host{"XSCREENSAVER_WINDOW", "0x2a00007"};
    // With the host flag the program gets "-root" as its only argument; the host window reaches it
    // through the environment either way.
    EXPECT_EQ(FrontEnd::RunMainProgram(Places(), RecordBox, true), 0);
    EXPECT_EQ(TestSupport::TempDir::Read(marker), "1 -root 0x2a00007\n");
    // Without the host's switch the program gets none.
    EXPECT_EQ(FrontEnd::RunMainProgram(Places(), RecordBox), 0);
    // Zero arguments, an empty $1, then the variable still set.
    EXPECT_EQ(TestSupport::TempDir::Read(marker), "0  0x2a00007\n");
    EXPECT_TRUE(s_Boxes.empty());
}

TEST_F(MainProgramTest, NothingFoundShowsTheBox)
{
    s_Boxes.clear();
    EXPECT_EQ(FrontEnd::RunMainProgram(Places(), RecordBox), -1);
    ASSERT_EQ(s_Boxes.size(), 1u);
    EXPECT_EQ(s_Boxes[0].first, "Error!");
    EXPECT_EQ(s_Boxes[0].second, "Can't find the main file! Please reinstall screensaver.");
    EXPECT_EQ(FrontEnd::FrontEndMain({"brindlecourt-settings", "/t"}), 0);
}

TEST_F(MainProgramTest, ProgramThatCannotRunShowsItsErrorNumber)
{
    s_Boxes.clear();
    // Executable, but its interpreter does not exist.
    const fs::path path = m_Temp.Write("own/brindlecourt", "#!/nonexistent/interpreter\n");
    chmod(path.c_str(), 0755);
    EXPECT_EQ(FrontEnd::RunMainProgram(Places(), RecordBox), -1);
    ASSERT_EQ(s_Boxes.size(), 1u);
    // The box carries the start failure's system error number; here the missing interpreter gives
    // 2.
    EXPECT_EQ(s_Boxes[0].second, "Can't start the screensaver! Error code: 2. Please try to restart your computer.");
}

TEST_F(MainProgramTest, NoticeReachesRunningMainPrograms)
{
    // Returns how many running main programs got the notice: none before the screensaver's event
    // exists, one after.
    EXPECT_EQ(FrontEnd::NotifyMainProgram(), 0);
    Platform::NamedEvent screensaver;
    ASSERT_TRUE(screensaver.Create(kReloadSettingsEventScreensaver));
    EXPECT_EQ(FrontEnd::NotifyMainProgram(), 1);
    // The notice signals the event once: the first Poll sees it and the second finds it already
    // taken.
    EXPECT_TRUE(screensaver.Poll());
    EXPECT_FALSE(screensaver.Poll());
}

} // namespace

} // namespace main_program_test
