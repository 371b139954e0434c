/*
 * Logs messages into CLogFile instances with LogPrintf, then compares the in-memory text, the
 * written file, or both, after Unstamp has turned each time stamp into "S". The cases cover where
 * stamps go, how long messages are cut, the line budget and its ring of held-back lines, plain and
 * run log files, writers on several threads, and the bounded size of the in-memory text. The
 * threaded tests order their steps with latches, so each check sees a known state.
 */
#include "Utils/Log.h"

#include "support/TempDir.h"
#include "support/TextPattern.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <latch>
#include <thread>
#include <unistd.h>
#include <vector>

namespace log_test {

namespace {

// Replaces every time stamp with "S" so expected texts can be spelled out.
std::string Unstamp(const std::string& text)
{
    // The pattern is built once, on first use. It also takes the " - " after the digits, so only a
    // stamp with its separator is replaced.
    static const TestSupport::TextPattern stamp(R"(\d\d:\d\d:\d\d:\d\d\d\d - )");
    return stamp.Replace(text, "S");
}

// Each message is a separate LogPrintf call into a fresh CLogFile, so the only stamps are the ones
// these messages make. When atLineStart is given, it receives the state after the last message,
// read before the text is unstamped.
std::string LogMessages(const std::vector<std::string>& messages, bool* atLineStart = nullptr)
{
    CLogFile log;
    for (const std::string& m : messages)
        LogPrintf(&log, "%s", m.c_str());
    if (atLineStart)
        *atLineStart = log.AtLineStart();
    return Unstamp(log.GetText());
}

} // namespace

TEST(Log, StampingTable)
{
    struct Case
    {
        std::vector<std::string> messages;
        std::string expected;
        bool atLineStartAfter;
    };
    // A stamp goes before the first text of each line, and a message that continues an unfinished
    // line gets none: {"abc", "def\n"} yields a single "S". An empty message still writes a stamp
    // and leaves the log mid-line.
    const Case cases[] = {
        {{"abc\n", "def\n"}, "Sabc\nSdef\n", true},
        {{"abc", "def\n"}, "Sabcdef\n", true},
        {{"a\nb\nc\n"}, "Sa\nSb\nSc\n", true},
        {{"a\n\nb"}, "Sa\nS\nSb", false},
        {{""}, "S", false},
    };
    for (const Case& c : cases) {
        // Starts as true, so the false expected in the last two cases shows that AtLineStart was
        // really read.
        bool atLineStart = true;
        EXPECT_EQ(LogMessages(c.messages, &atLineStart), c.expected);
        EXPECT_EQ(atLineStart, c.atLineStartAfter);
    }
}

TEST(Log, OneMessageCarriesOneStamp)
{
    std::string text = "a\nb\nc\n";
    // The whole message is stamped in place with a single time, so all three captured stamps must
    // be the same text. The later groups are only \S+, so their equality with the first is what
    // checks their form.
    EXPECT_TRUE(StampLogLines(text, true));
    std::vector<std::string> m;
    const TestSupport::TextPattern three(R"((\d\d:\d\d:\d\d:\d\d\d\d - )a\n(\S+ - )b\n(\S+ - )c\n)");
    ASSERT_TRUE(three.Matches(text, &m));
    EXPECT_EQ(m[1], m[2]);
    EXPECT_EQ(m[2], m[3]);
}

TEST(Log, LongMessagesAreCut)
{
    CLogFile log;
    std::string big(20000, 'x');
    LogPrintf(&log, "%s", big.c_str());
    // Of the 20000 characters, 14996 remain after the stamp: the message is cut, not dropped.
    EXPECT_EQ(Unstamp(log.GetText()), "S" + std::string(14996, 'x'));
}

TEST(Log, BudgetSuspendsIntoRingAndLiftingWritesIt)
{
    CLogFile log;
    // With a budget of 2, m0 and m1 are written and the warning line follows. The next 12
    // messages, m2 to m13, go to a ring that keeps the newest 10 (m4 to m13), so m2 and m3 are
    // lost.
    log.SetLineBudget(2);
    for (int i = 0; i < 14; ++i)
        LogPrintf(&log, "m%d\n", i);
    EXPECT_EQ(Unstamp(log.GetText()),
              "Sm0\nSm1\nWARNING! Maximum lines count was reached. Logging was suspended.\n");
    EXPECT_EQ(log.GetRingSize(), 10u);

    log.SetLineBudget(5);  // only stores the budget
    EXPECT_EQ(log.GetRingSize(), 10u);
    // A budget of 0 also leaves the ring as it is. Only the -1 below empties it into the text,
    // after the warning line and in order.
    log.SetLineBudget(0);

    log.SetLineBudget(-1);
    EXPECT_EQ(log.GetRingSize(), 0u);
    std::string expected = "Sm0\nSm1\nWARNING! Maximum lines count was reached. Logging was suspended.\n";
    for (int i = 4; i < 14; ++i)
        expected += "Sm" + std::to_string(i) + "\n";
    EXPECT_EQ(Unstamp(log.GetText()), expected);
}

TEST(Log, FileReceivesOnlyMessagesAfterOpening)
{
    TestSupport::TempDir dir;
    CLogFile log;
    // Logged before any file is open, so it stays in memory only and never reaches run.log.
    LogPrintf(&log, "early\n");
    std::string path = (dir.Path() / "run.log").string();
    ASSERT_TRUE(log.OpenLogFile(path.c_str(), "w+"));
    EXPECT_EQ(log.GetFileName(), path);
    LogPrintf(&log, "late %d\n", 7);
    EXPECT_EQ(Unstamp(TestSupport::TempDir::Read(path)), "Slate 7\n");
    EXPECT_EQ(Unstamp(log.GetText()), "Searly\nSlate 7\n");
    log.Close();
    // Close both flushes the file and clears the public open flag, which the test reads directly.
    EXPECT_FALSE(log.m_bFileOpen);
}

TEST(Log, OpenRefusesSymbolicLinksAndMissingFolders)
{
    TestSupport::TempDir dir;
    std::filesystem::path target = dir.Write("target.txt", "keep me");
    std::filesystem::path link = dir.Path() / "link.log";
    std::filesystem::create_symlink(target, link);
    CLogFile log;
    // The link is refused rather than followed, so the target keeps its text. A path through
    // missing folders fails too, and neither attempt leaves a file open.
    EXPECT_FALSE(log.OpenLogFile(link.c_str(), "w+"));
    EXPECT_EQ(TestSupport::TempDir::Read(target), "keep me");
    EXPECT_FALSE(log.OpenLogFile((dir.Path() / "no/such/dir/x.log").c_str(), "w+"));
    EXPECT_FALSE(log.m_bFileOpen);
}

TEST(Log, ARunLogIsNeverWipedWhileAnotherRunWritesIt)
{
    TestSupport::TempDir dir;
    const std::string path = dir.Write("run.log", "an ended run\n").string();
    const auto read = [&] { return Unstamp(TestSupport::TempDir::Read(path)); };
    {
        CLogFile first;
        ASSERT_TRUE(first.OpenRunLogFile(path.c_str()));
        EXPECT_EQ(read(), "");  // what ended runs wrote goes
        LogPrintf(&first, "first\n");
        {
            // A second instance while the first runs: it adds, and both
            // keep writing at the end.
            CLogFile second;
            // While first holds the file, a second open appends instead of truncating, and the
            // messages land in the order they were made.
            ASSERT_TRUE(second.OpenRunLogFile(path.c_str()));
            LogPrintf(&second, "second\n");
            LogPrintf(&first, "first again\n");
            EXPECT_EQ(read(), "Sfirst\nSsecond\nSfirst again\n");
        }
        CLogFile third;
        // Second has closed but first is still open, so this open keeps the file as it is.
        ASSERT_TRUE(third.OpenRunLogFile(path.c_str()));
        EXPECT_EQ(read(), "Sfirst\nSsecond\nSfirst again\n");
    }
    CLogFile next;  // every writer has ended
    // First and third were both destroyed at the end of the block above, so this open truncates
    // again.
    ASSERT_TRUE(next.OpenRunLogFile(path.c_str()));
    EXPECT_EQ(read(), "");
    // The same safeguards as any log file.
    const std::filesystem::path link = dir.Path() / "link.log";
    std::filesystem::create_symlink(path, link);
    CLogFile linked;
    EXPECT_FALSE(linked.OpenRunLogFile(link.c_str()));
}

// A program reads its settings before it knows where its log goes; what
// that reading reported (a damaged settings file) must still reach the file.
TEST(Log, ARunLogStartsWithWhatWasLoggedBeforeItOpened)
{
    TestSupport::TempDir dir;
    const std::string path = (dir.Path() / "run.log").string();
    CLogFile log;
    LogPrintf(&log, "REGISTRY: line 3 skipped\n");
    // The message logged before opening is written at the start of the file, with its original
    // stamp.
    ASSERT_TRUE(log.OpenRunLogFile(path.c_str()));
    LogPrintf(&log, "started\n");
    EXPECT_EQ(Unstamp(TestSupport::TempDir::Read(path)), "SREGISTRY: line 3 skipped\nSstarted\n");
    // Written once: a second log file of the run does not get it again.
    ASSERT_TRUE(log.OpenRunLogFile((dir.Path() / "second.log").c_str()));
    LogPrintf(&log, "more\n");
    EXPECT_EQ(Unstamp(TestSupport::TempDir::Read((dir.Path() / "second.log").string())), "Smore\n");
}

TEST(Log, ConcurrentWritersKeepLinesWhole)
{
    CLogFile log;
    std::vector<std::thread> threads;
    // Four threads of 500 messages each. Every line must match the whole pattern, so exactly 2000
    // matches means no line was split or merged.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 500; ++i)
                LogPrintf(&log, "thread %d line %d\n", t, i);
        });
    for (std::thread& th : threads)
        th.join();
    std::string text = Unstamp(log.GetText());
    const TestSupport::TextPattern line(R"(Sthread \d line \d+\n)");
    EXPECT_EQ(line.FindAll(text).size(), 2000u);
}

TEST(Log, AnotherThreadsLineNeverLandsInsideAnUnfinishedLine)
{
    TestSupport::TempDir dir;
    const std::string path = (dir.Path() / "run.log").string();
    CLogFile log;
    ASSERT_TRUE(log.OpenLogFile(path.c_str(), "w+"));
    // begun lets second start only after first has written its unfinished line. other holds back
    // first's "done\n" until second has checked both the file and the text.
    std::latch begun(1);
    std::latch other(1);
    bool atLineStartBetween = true;
    bool otherAtLineStart = false;
    std::thread first([&] {
        LogPrintf(&log, "RenderToTexture: Creating render target %d x %d... ", 1024, 768);
        // AtLineStart answers for the calling thread: it is false here after the unfinished text,
        // while second still sees true.
        atLineStartBetween = log.AtLineStart();
        begun.count_down();
        other.wait();
        LogPrintf(&log, "done\n");
    });
    std::thread second([&] {
        begun.wait();
        otherAtLineStart = log.AtLineStart();
        LogPrintf(&log, "TRAY: the item reached the watcher\n");
        // So far only the whole line is written; the unfinished one shows
        // in the in-memory text after it.
        EXPECT_EQ(Unstamp(TestSupport::TempDir::Read(path)), "STRAY: the item reached the watcher\n");
        // The unfinished line is held per thread and reaches the file only when its newline
        // arrives. The in-memory text shows it after second's whole line.
        EXPECT_EQ(Unstamp(log.GetText()),
                  "STRAY: the item reached the watcher\nSRenderToTexture: Creating render target 1024 x 768... ");
        other.count_down();
    });
    first.join();
    second.join();
    EXPECT_FALSE(atLineStartBetween);
    EXPECT_TRUE(otherAtLineStart);
    const std::string expected =
        "STRAY: the item reached the watcher\nSRenderToTexture: Creating render target 1024 x 768... done\n";
    EXPECT_EQ(Unstamp(TestSupport::TempDir::Read(path)), expected);
    EXPECT_EQ(Unstamp(log.GetText()), expected);
    EXPECT_TRUE(log.AtLineStart());
}

TEST(Log, AnUnfinishedLineIsWrittenOutWhenItsThreadEndsOrTheLogCloses)
{
    TestSupport::TempDir dir;
    const std::string path = (dir.Path() / "run.log").string();
    {
        CLogFile log;
        ASSERT_TRUE(log.OpenLogFile(path.c_str(), "w+"));
        // When a thread ends mid-line, its held text is finished with a newline and written to
        // both the text and the file.
        std::thread([&] { LogPrintf(&log, "thread ends mid-line"); }).join();
        EXPECT_EQ(Unstamp(log.GetText()), "Sthread ends mid-line\n");
        EXPECT_EQ(Unstamp(TestSupport::TempDir::Read(path)), "Sthread ends mid-line\n");
        LogPrintf(&log, "closed mid-line");
        log.Close();
        EXPECT_EQ(Unstamp(TestSupport::TempDir::Read(path)), "Sthread ends mid-line\nSclosed mid-line\n");
        // "a" appends, so the destructor at the end of the block adds the third line after the
        // first two.
        ASSERT_TRUE(log.OpenLogFile(path.c_str(), "a"));
        LogPrintf(&log, "destroyed mid-line");
    }
    EXPECT_EQ(Unstamp(TestSupport::TempDir::Read(path)),
              "Sthread ends mid-line\nSclosed mid-line\nSdestroyed mid-line\n");
}

TEST(Log, InMemoryTextKeepsABoundedTailOfWholeLines)
{
    CLogFile log;
    std::string line(99, 'x');
    // Each line is about 122 bytes (16-character stamp, 6, 99 and the newline), so 30000 lines
    // come to about 3.7 MB. That is far above the 1 MiB cap, so the text must have been trimmed.
    for (int i = 0; i < 30000; ++i)
        LogPrintf(&log, "%05d %s\n", i, line.c_str());
    std::string text = log.GetText();
    // The kept tail must lie between half of 1 MiB and 1 MiB. Because trimming falls on a line
    // boundary, its first 16 characters are exactly one stamp.
    EXPECT_LE(text.size(), 1u << 20);
    EXPECT_GE(text.size(), (1u << 20) / 2);
    // The tail starts at a line's stamp and ends with the newest message.
    EXPECT_TRUE(TestSupport::TextPattern(R"(^\d\d:\d\d:\d\d:\d\d\d\d - )").Finds(text.substr(0, 16)));
    EXPECT_NE(text.find("29999 "), std::string::npos);
    EXPECT_EQ(text.find("00000 "), std::string::npos);
}

} // namespace log_test
