// Window-less timers of the message loop: delivered as WM_TIMER after posted
// messages, their callbacks run by DispatchMessage on the loop's thread.
#include "Platform/MessageQueue.h"
#include "Platform/ThreadTimer.h"

#include <gtest/gtest.h>

#include <thread>

namespace thread_timer_test {

using namespace Platform;

namespace {

int s_Calls = 0;
UINT_PTR s_LastId = 0;

void CountCall(HWND, UINT message, UINT_PTR id, DWORD)
{
    if (message == WM_TIMER)
        ++s_Calls;
    s_LastId = id;
}

class ThreadTimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Local::ClearTimers();
        s_Calls = 0;
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void TearDown() override { Local::ClearTimers(); }
};

} // namespace

TEST_F(ThreadTimerTest, DueTimerComesAfterPostedMessagesAndRunsItsCallback)
{
    const UINT_PTR id = SetTimer(nullptr, 0, 10, CountCall);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(PostMessage(nullptr, WM_USER, 0, 0));

    MSG msg;
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_USER);
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), 1);  // waits until the timer is due
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, id);
    EXPECT_EQ(s_Calls, 0);
    DispatchMessage(&msg);
    EXPECT_EQ(s_Calls, 1);
    EXPECT_EQ(s_LastId, id);

    EXPECT_TRUE(KillTimer(nullptr, id));
    EXPECT_FALSE(KillTimer(nullptr, id));
    EXPECT_EQ(Local::MillisecondsToNextTimer(), -1);
}

TEST_F(ThreadTimerTest, OnlyLiveTimersOfTheCallingThreadAreDelivered)
{
    const UINT_PTR id = SetTimer(nullptr, 0, 10, CountCall);

    // A posted WM_TIMER naming a callback is not a licence to call it.
    MSG forged{nullptr, WM_TIMER, id + 1, reinterpret_cast<LPARAM>(&CountCall), 0};
    DispatchMessage(&forged);
    EXPECT_EQ(s_Calls, 0);

    long long fromOtherThread = 0;
    BOOL killedFromOtherThread = TRUE;
    std::thread other([&] {
        fromOtherThread = Local::MillisecondsToNextTimer();
        killedFromOtherThread = KillTimer(nullptr, id);
    });
    other.join();
    EXPECT_EQ(fromOtherThread, -1);
    EXPECT_FALSE(killedFromOtherThread);
    EXPECT_GE(Local::MillisecondsToNextTimer(), 0);
}

} // namespace thread_timer_test
