// The main program's crash handling from outside: a SIGSEGV sent to a running
// program leaves a private crash record, ends the process as a crash, and the
// copy the crash starts offers the report (when a destination is set) once.
#include "MainProgramRun.h"
#include "support/TextPattern.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

namespace main_program_crash_test {

using namespace MainProgram;

namespace {

// No core files from the crashes the tests cause.
struct NoCoreFiles
{
    rlimit previous{};
    NoCoreFiles()
    {
        ::getrlimit(RLIMIT_CORE, &previous);
        rlimit none{0, previous.rlim_max};
        ::setrlimit(RLIMIT_CORE, &none);
    }
    ~NoCoreFiles() { ::setrlimit(RLIMIT_CORE, &previous); }
};

std::vector<fs::path> CrashRecords(const fs::path& folder)
{
    std::vector<fs::path> records;
    std::error_code error;
    const TestSupport::TextPattern record(R"(crash-\d+-\d+(-\d+)?\.txt)");
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (record.Matches(entry.path().filename().string()))
            records.push_back(entry.path());
    return records;
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Starts a long capture run, waits until it renders, and crashes it.
// Returns the crashed process's id, or 0 when it did not run or not crash.
pid_t StartAndCrash(HeadlessRun& run)
{
    // Whatever an earlier run wrote must not count as this one rendering.
    fs::remove(run.StateFolder() / "Brindlecourt.log");
    const pid_t pid = run.Start({"/TESTINGMODE=1,600,1"});
    if (pid <= 0 ||
        !HeadlessRun::WaitForText(run.StateFolder() / "Brindlecourt.log", "Using device: ", std::chrono::minutes(2)))
        return 0;
    ::kill(pid, SIGSEGV);
    const std::optional<int> status = run.Wait(pid, std::chrono::seconds(30));
    EXPECT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV) << "status " << status.value_or(-1);
    return pid;
}

} // namespace

TEST(MainProgramCrash, SegvLeavesARecordAndTheRestartOffersTheReportOnce)
{
    struct Case
    {
        bool destination;      // ErrorReportAddress and ErrorReportServer set
        const char* outcome;   // the line the restarted program adds to the crashed run's log
    };
    const Case cases[] = {
        {true, " was offered, not sent\n"},  // no display: the dialog answers "Don't send"
        {false, " was not offered (no report address set)\n"},
    };
    NoCoreFiles noCores;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination ? "with a destination" : "without one");
        HeadlessRun run;
        if (c.destination)
            run.temp.Write("config/tessaly/registry-hklm.txt",
                           "key\tSoftware\\Tessaly\\Brindlecourt 3D Screensaver\n"
                           "value\tErrorReportAddress\t1\treports@127.0.0.1\n"
                           "value\tErrorReportServer\t1\tsmtp://127.0.0.1:9\n");
        const fs::path log = run.StateFolder() / "Brindlecourt.log";

        const pid_t first = StartAndCrash(run);
        ASSERT_NE(first, 0) << run.Log() << run.Errors();
        std::vector<fs::path> records = CrashRecords(run.StateFolder());
        ASSERT_EQ(records.size(), 1u);
        const fs::path record = records.front();
        EXPECT_NE(record.filename().string().find("-" + std::to_string(first) + ".txt"), std::string::npos);
        struct stat st{};
        ASSERT_EQ(::lstat(record.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        const std::string text = TempDir::Read(record);
        EXPECT_NE(text.find("signal: 11 SIGSEGV\n"), std::string::npos) << text.substr(0, 400);
        EXPECT_NE(text.find("log: " + log.string() + "\n"), std::string::npos) << text.substr(0, 400);
        EXPECT_NE(text.find("restart: started\n"), std::string::npos) << text.substr(text.rfind("restart"));

        // The copy the crash started ends by itself after its offer.
        const std::string line = "Crash report: " + record.filename().string() + c.outcome;
        EXPECT_TRUE(HeadlessRun::WaitForText(log, line)) << run.Log();
        run.EndLeftovers(std::chrono::seconds(30));
        EXPECT_TRUE(run.Leftovers().empty());
        EXPECT_EQ(Count(run.Log(), "Crash report: "), 1u) << run.Log();

        // A second crash the same day is recorded but offers nothing again.
        const pid_t second = StartAndCrash(run);
        ASSERT_NE(second, 0) << run.Log();
        records = CrashRecords(run.StateFolder());
        ASSERT_EQ(records.size(), 2u);
        const fs::path newer = records[0] == record ? records[1] : records[0];
        EXPECT_NE(TempDir::Read(newer).find("restart: skipped, restarted today already\n"), std::string::npos);
        run.EndLeftovers(std::chrono::seconds(5));
        EXPECT_EQ(Count(run.Log(), "Crash report: "), 0u) << run.Log();
    }
}

} // namespace main_program_crash_test
