// A tuned-values save cut short, by a kill in the middle of the write or by a
// disk that fills up, leaves the saved file as it was; the full disk is
// reported. The saving runs in a child process, so that it can be killed and
// given a file size limit without touching the test program.
#include "Utils/TuningControl.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace control_file_save_fault_test {

using TestSupport::TempDir;

namespace {

// Many values, so that one save is a long write a kill can land in.
void Fill(TuningControl& tc, float value)
{
    for (int i = 0; i < 20000; ++i)
        tc.GetValue("Soak.Group" + std::to_string(i / 100) + ".Value" + std::to_string(i)) = value;
}

std::string SavedText(float value, const std::string& name)
{
    TuningControl tc;
    Fill(tc, value);
    EXPECT_TRUE(tc.SaveControlFile(name));
    return TempDir::Read(name);
}

} // namespace

TEST(ControlFileSaveFault, AKillDuringTheSaveLeavesAWholeFile)
{
    TempDir dir;
    const std::string name = (dir.Path() / "values.txt").string();
    const std::string second = SavedText(2.0f, name);
    const std::string first = SavedText(1.0f, name);
    ASSERT_NE(first, second);
    std::mt19937 random(17);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TuningControl one, two;
            Fill(one, 1.0f);
            Fill(two, 2.0f);
            for (int i = 0;; ++i)
                (i % 2 ? one : two).SaveControlFile(name);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 300));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string stored = TempDir::Read(name);
        EXPECT_TRUE(stored == first || stored == second) << "round " << round << ": " << stored.size() << " bytes";
    }
}

// Each kill inside a save leaves a temporary file; the next save removes
// those that no save has touched for a while, and leaves a fresh one (a save
// of another program at work) alone.
TEST(ControlFileSaveFault, TheNextSaveRemovesTemporariesOfKilledSaves)
{
    TempDir dir;
    const std::string name = (dir.Path() / "values.txt").string();
    const std::filesystem::path stale = dir.Write("values.txt.tmp.tmp.a1B2c3", "left by a killed save");
    const std::filesystem::path fresh = dir.Write("values.txt.tmp.tmp.d4E5f6", "being written");
    const std::filesystem::path other = dir.Write("other.txt.tmp.tmp.a1B2c3", "not ours");
    for (const std::filesystem::path& old : {stale, other})
        std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    TuningControl tc;
    Fill(tc, 1.0f);
    ASSERT_TRUE(tc.SaveControlFile(name));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_TRUE(std::filesystem::exists(other));
}

TEST(ControlFileSaveFault, AFullDiskIsReportedAndTheOldFileStays)
{
    TempDir dir;
    const std::string name = (dir.Path() / "values.txt").string();
    const std::string before = SavedText(1.0f, name);
    const std::filesystem::path log = dir.Path() / "child-log.txt";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TestSupport::LogCapture captured;
        std::signal(SIGXFSZ, SIG_IGN);
        // No file may grow past 16 KiB: a longer write fails as on a full disk.
        const rlimit limit{16 << 10, 16 << 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TuningControl tc;
        Fill(tc, 2.0f);
        const bool saved = tc.SaveControlFile(name);
        std::ofstream(log) << captured.Text();
        ::_exit(saved ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << "the failed save was reported as done";
    EXPECT_EQ(TempDir::Read(name), before);
    const std::string logged = TempDir::Read(log);
    EXPECT_NE(logged.find("TUNING: cannot save"), std::string::npos) << logged;
}

} // namespace control_file_save_fault_test
