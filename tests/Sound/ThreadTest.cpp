// The helper-thread wrapper: parked until resumed, parking itself, and an
// orderly end from any park point.
#include "Sound/Thread.h"

#include "WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace thread_test {

namespace {

using SoundTest::WaitFor;

class Worker : public CThreadImpl<Worker>
{
public:
    ~Worker() override { Terminate(); }

    // Counts a pass, parks, and after waking sleeps, until told to stop.
    std::uint32_t Run()
    {
        while (!IsTerminating()) {
            ++m_Passes;
            if (m_bParkEachPass)
                Suspend();
            else if (!SleepMilliseconds(60000))
                return 7;
        }
        return 5;
    }

    std::atomic<int> m_Passes{0};
    bool m_bParkEachPass = true;
};

class OneShot : public CThreadImpl<OneShot>
{
public:
    ~OneShot() override { Terminate(); }
    std::uint32_t Run() { return 42; }
};

} // namespace

TEST(ThreadTest, ThreadRunsOnlyAfterResumeAndReportsItsResult)
{
    OneShot thread;
    EXPECT_FALSE(thread.GetExitCode().has_value());
    thread.Resume();
    ASSERT_TRUE(WaitFor([&] { return thread.GetExitCode().has_value(); }));
    EXPECT_EQ(42u, *thread.GetExitCode());
}

TEST(ThreadTest, ThreadEndedBeforeItRanNeverCallsRun)
{
    Worker worker;
    worker.Terminate();
    EXPECT_EQ(0, worker.m_Passes.load());
    ASSERT_TRUE(worker.GetExitCode().has_value());
    EXPECT_EQ(0u, *worker.GetExitCode());
}

TEST(ThreadTest, SelfSuspendedThreadWaitsForEachResume)
{
    Worker worker;
    worker.Resume();
    ASSERT_TRUE(WaitFor([&] { return worker.m_Passes == 1; }));
    worker.Resume();
    ASSERT_TRUE(WaitFor([&] { return worker.m_Passes == 2; }));
    worker.Terminate();
    EXPECT_EQ(5u, worker.GetExitCode().value_or(0));
}

TEST(ThreadTest, TerminateWakesALongSleep)
{
    Worker worker;
    worker.m_bParkEachPass = false;
    worker.Resume();
    ASSERT_TRUE(WaitFor([&] { return worker.m_Passes == 1; }));
    worker.Terminate();
    EXPECT_EQ(7u, worker.GetExitCode().value_or(0));
}

namespace {

// Parks after each pass, but only once the test lets it reach Suspend.
class GatedWorker : public CThreadImpl<GatedWorker>
{
public:
    ~GatedWorker() override { Terminate(); }

    std::uint32_t Run()
    {
        while (!IsTerminating()) {
            ++m_Passes;
            while (!m_bGo && !IsTerminating())
                std::this_thread::yield();
            Suspend();
        }
        return 0;
    }

    std::atomic<int> m_Passes{0};
    std::atomic<bool> m_bGo{false};
};

} // namespace

TEST(ThreadTest, ResumeThatComesBeforeTheThreadParksIsNotLost)
{
    GatedWorker worker;
    worker.Resume();
    ASSERT_TRUE(WaitFor([&] { return worker.m_Passes == 1; }));
    // The thread still runs: this wake-up must not be forgotten when it parks.
    worker.Resume();
    worker.m_bGo = true;
    ASSERT_TRUE(WaitFor([&] { return worker.m_Passes == 2; }));
}

} // namespace thread_test
