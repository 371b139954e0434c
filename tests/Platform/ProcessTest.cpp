/*
 * Tests for splitting a command line into arguments, running a program from an argument vector,
 * and watching a started program until a callback reports its end. Each watched run collects the
 * program's output into the log while this process's standard error is sent to a file, so the test
 * can show that nothing reached it. The reported end carries whether the program exited or was
 * ended by a signal, its code, and its last output line.
 */
#include "Platform/Process.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <memory>
#include <unistd.h>

namespace process_test {

namespace {

// Whitespace separates words and quotes group them, even in mid-word; backslashes count only
// before a quote. Two backslashes before a quote give one backslash and the quote still closes;
// three give one backslash and a literal quote. Shell characters pass through unchanged.
TEST(Process, CommandLinesSplitWithoutExpansion)
{
    struct Case
    {
        const char* line;
        std::vector<std::string> args;
    };
    // An empty line gives no arguments, while a pair of quotes gives one empty argument.
    const Case cases[] = {
        {"", {}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {R"(a\\b \"q\" x\\\"y)", {R"(a\\b)", "\"q\"", R"(x\"y)"}},
        {R"("tail\\" next)", {R"(tail\)", "next"}},
        {"$HOME * ; `x` | y", {"$HOME", "*", ";", "`x`", "|", "y"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::SplitCommandLine(c.line), c.args) << c.line;
}

TEST(Process, ArgumentsReachTheProgramVerbatim)
{
    std::string output;
    // The "%s|" format is applied once per argument. With no shell in between, $HOME and * are not
    // expanded and "; true" stays a single argument.
    ASSERT_TRUE(Platform::RunProcessForOutput({"printf", "%s|", "a b", "$HOME", "*", "; true"}, output, 10000));
    EXPECT_EQ(output, "a b|$HOME|*|; true|");
    // A non-zero exit, a missing program and an empty vector all return false.
    EXPECT_FALSE(Platform::RunProcessForOutput({"false"}, output, 10000));
    EXPECT_FALSE(Platform::RunProcessForOutput({"no-such-program-here"}, output, 10000));
    EXPECT_FALSE(Platform::StartProcess({}));
}

// Standard error of this process sent to a file while it lives.
class ErrorsToFile
{
public:
    // The original standard error is duplicated first so the destructor can restore it. O_CLOEXEC
    // keeps this extra descriptor out of started programs, but descriptor 2, once set by dup2, has
    // no close-on-exec flag.
    explicit ErrorsToFile(const std::filesystem::path& file)
        : m_Saved(dup(STDERR_FILENO)), m_File(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))
    {
        dup2(m_File, STDERR_FILENO);
    }
    ~ErrorsToFile()
    {
        // Descriptor 2 is pointed back at the saved copy before either descriptor is closed.
        dup2(m_Saved, STDERR_FILENO);
        close(m_Saved);
        close(m_File);
    }
    ErrorsToFile(const ErrorsToFile&) = delete;
    ErrorsToFile& operator=(const ErrorsToFile&) = delete;

private:
    int m_Saved;
    int m_File;
};

// A helper's chatter reaches the log, never our standard error, and its end
// is reported as soon as it has ended, even while a program it started
// still holds its output open (a browser that xdg-open leaves running).
TEST(Process, WatchedProgramsTalkToTheLogAndReportTheirEnd)
{
    struct Case
    {
        const char* script;
        bool exited;
        int code;
        const char* lastLine;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"for i in 1 2 3; do echo \"$i: not found\" >&2; done; echo 'no method available'; exit 3", true, 3,
         "no method available",
         {"PROCESS: sh: 1: not found\n", "PROCESS: sh: 3: not found\n", "PROCESS: sh: no method available\n",
          "PROCESS: \"sh\" ended with exit status 3\n"}},
        {"printf 'opened\\r\\nno line feed'", true, 0, "no line feed",
         {"PROCESS: sh: opened\n", "PROCESS: sh: no line feed\n"}},
        {"sleep 5 & echo started; exit 4", true, 4, "started", {"PROCESS: sh: started\n"}},
        {"kill -TERM $$", false, 15, "", {"PROCESS: \"sh\" was ended by signal 15\n"}},
        {"i=0; while [ $i -lt 100 ]; do echo \"line $i\"; i=$((i+1)); done; exit 1", true, 1, "line 99",
         {"PROCESS: sh: line 39\n", "PROCESS: sh: further output is not logged\n"}},
    };
    TestSupport::TempDir temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        TestSupport::LogCapture log;
        // The callback holds a share of the promise, so the promise stays valid wherever the
        // callback is kept.
        auto promise = std::make_shared<std::promise<Platform::ProcessEnd>>();
        std::future<Platform::ProcessEnd> ended = promise->get_future();
        const auto start = std::chrono::steady_clock::now();
        {
            // The redirect ends only after the end is reported, so anything the child wrote to our
            // standard error would be in the file.
            ErrorsToFile errors(temp.Path() / "stderr.txt");
            ASSERT_TRUE(Platform::StartProcessWatched({"sh", "-c", c.script}, [promise](const Platform::ProcessEnd& end) {
                promise->set_value(end);
            }));
            // Ten seconds is only a guard against hanging. The four-second check below is what
            // shows the end was reported without waiting for the five-second background sleep.
            ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        const Platform::ProcessEnd end = ended.get();
        EXPECT_EQ(end.exited, c.exited);
        EXPECT_EQ(end.code, c.code);
        EXPECT_EQ(end.Succeeded(), c.exited && c.code == 0);
        EXPECT_EQ(end.lastLine, c.lastLine);
        const std::string text = log.Text();
        for (const std::string& line : c.logged)
            EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
        EXPECT_EQ(text.find("line 40\n"), std::string::npos) << text;
        EXPECT_EQ(TestSupport::TempDir::Read(temp.Path() / "stderr.txt"), "");
    }
    // Nothing to start: said at once, and no end is ever reported.
    bool reported = false;
    TestSupport::LogCapture log;
    // A program that cannot start is refused at once and its callback never runs.
    EXPECT_FALSE(Platform::StartProcessWatched({"no-such-program-here"},
                                               [&reported](const Platform::ProcessEnd&) { reported = true; }));
    EXPECT_NE(log.Text().find("PROCESS: cannot start \"no-such-program-here\""), std::string::npos) << log.Text();
    EXPECT_FALSE(reported);
}

} // namespace

} // namespace process_test
