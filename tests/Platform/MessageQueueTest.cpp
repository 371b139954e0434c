// The message queue on its own, without a video system: ordering, filters,
// WM_QUIT, waking from another thread and rejected handles.
#include "Platform/MessageQueue.h"
#include "Utils/Log.h"
#include "support/VideoSession.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace message_queue_test {

using namespace Platform;

namespace {

// As a PeekMessage filter, this handle matches messages posted with no window, as the WM_APP peek
// below shows.
HWND const kThreadOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

// Removes every queued message, including a pending quit, so each test starts and ends with an
// empty queue.
void Drain()
{
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

class MessageQueueTest : public ::testing::Test
{
protected:
    void SetUp() override { Drain(); }
    void TearDown() override { Drain(); }
};

} // namespace

TEST_F(MessageQueueTest, PostedMessagesComeOutInOrderAndQuitAfterThem)
{
    // The quit is posted first, yet it comes out after both posted messages. GetMessage returns 0
    // for it and puts the exit code in wParam.
    PostQuitMessage(3);
    ASSERT_TRUE(PostMessage(nullptr, WM_USER, 1, 10));
    ASSERT_TRUE(PostMessage(nullptr, WM_USER + 1, 2, 20));

    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER);  // still there after a look
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_USER);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(msg.lParam, 10);
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_USER + 1);
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));  // quit is delivered once
}

TEST_F(MessageQueueTest, RangeFilterSkipsOtherMessages)
{
    PostMessage(nullptr, WM_USER, 0, 0);
    PostMessage(nullptr, WM_APP, 0, 0);
    PostQuitMessage(0);

    MSG msg;
    // WM_USER is outside the range and stays queued, and so does the quit.
    ASSERT_TRUE(PeekMessage(&msg, kThreadOnly, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_APP);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
    // A filter naming WM_QUIT alone takes the quit even while WM_USER is still waiting.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER);
}

TEST_F(MessageQueueTest, PostFromAnotherThreadWakesGetMessage)
{
    // Without a video system the waiter sleeps on the queue itself; with one,
    // the main thread waits inside SDL and must be woken through it.
    for (bool withVideo : {false, true}) {
        // A fresh session is made for each pass and ended at the end of that pass.
        std::optional<TestSupport::VideoSession> video;
        if (withVideo)
            video.emplace(TestSupport::VideoSession::Want::Offscreen);
        // The post may happen before or after GetMessage starts waiting, and GetMessage must
        // return the message either way.
        std::thread poster([] { PostMessage(nullptr, WM_APP + 7, 42, 0); });
        MSG msg;
        EXPECT_EQ(GetMessage(&msg, nullptr, WM_APP, WM_APP + 7), 1);
        poster.join();
        EXPECT_EQ(msg.message, WM_APP + 7);
        EXPECT_EQ(msg.wParam, 42u);
    }
}

TEST_F(MessageQueueTest, UnknownWindowsAreRefusedWithALogLine)
{
    // No window was ever created with this handle, so every call below refuses it.
    HWND bogus = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
    MSG msg;
    EXPECT_FALSE(PostMessage(bogus, WM_USER, 0, 0));
    EXPECT_FALSE(PeekMessage(&msg, bogus, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetMessage(&msg, bogus, 0, 0), -1);
    // A null MSG pointer also gives -1 and logs "no message record".
    EXPECT_EQ(GetMessage(nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(DispatchMessage(nullptr), 0);
    // 0x400 is WM_USER as written in the log line.
    EXPECT_NE(g_Log.GetText().find("WINDOW: PostMessage 0x400: no window"), std::string::npos);
    EXPECT_NE(g_Log.GetText().find("WINDOW: GetMessage: no message record"), std::string::npos);
}

TEST(MessagePackingTest, SignedCoordinatesAndWheelSurviveTheRoundTrip)
{
    // X goes in the low 16 bits and Y in the high 16 bits. GET_X_LPARAM sign-extends, so -5 comes
    // back as -5, where LOWORD would give 65531.
    const LPARAM l = MAKELPARAM(-5, 300);
    EXPECT_EQ(GET_X_LPARAM(l), -5);
    EXPECT_EQ(GET_Y_LPARAM(l), 300);
    // The wheel delta is in the high word and the button flags stay in the low word. -240 is two
    // notches of WHEEL_DELTA (120) toward the user.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(MAKEWPARAM(static_cast<int>(MK_LBUTTON), -240)), -240);
    EXPECT_EQ(LOWORD(MAKEWPARAM(static_cast<int>(MK_LBUTTON), -240)), MK_LBUTTON);
}

} // namespace message_queue_test
