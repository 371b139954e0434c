// Drawing inside a window another program owns, as a screensaver host hands
// it over: the test plays the host with its own Xlib connection.
#include "Platform/GLContext.h"
#include "Platform/MessageQueue.h"
#include "Platform/Window.h"
#include "Utils/Log.h"
#include "support/VideoSession.h"

#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <X11/Xlib.h>

namespace foreign_window_test {

using namespace Platform;
using TestSupport::VideoSession;

TEST(ForeignWindowIdTest, ReadsHexAndDecimalIdsAndRejectsTheRest)
{
    struct Case
    {
        const char* text;
        bool ok;
        std::uint64_t id;
    };
    const Case cases[] = {
        {"0x1a00005", true, 0x1a00005},
        {"0X1A00005", true, 0x1a00005},
        {"27262981", true, 27262981},
        {"", false, 0},
        {"0x", false, 0},
        {"0", false, 0},
        {"12a", false, 0},
        {"-5", false, 0},
        {"0x20000000", false, 0},  // beyond 29 bits
        {"99999999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        std::uint64_t id = 7;
        EXPECT_EQ(ParseForeignWindowId(c.text, id), c.ok) << c.text;
        EXPECT_EQ(id, c.id) << c.text;
    }
    std::uint64_t id = 0;
    EXPECT_FALSE(ParseForeignWindowId(nullptr, id));
    EXPECT_NE(g_Log.GetText().find("WINDOW: \"12a\" is not a window id"), std::string::npos);
}

TEST(ForeignWindowTest, ChildDrawsFollowsTheParentAndClosesWithIt)
{
    VideoSession video(VideoSession::Want::X11);
    if (!video.Started())
        GTEST_SKIP() << video.SkipReason();
    Display* host = XOpenDisplay(video.DisplayName().c_str());
    ASSERT_NE(host, nullptr);
    Window parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(host, parent);
    XSync(host, False);

    HWND hwnd = CreateForeignChildWindow(parent, nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(IsForeignChildWindow(hwnd));
    int width = 0, height = 0;
    GetClientSize(hwnd, width, height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);

    std::unique_ptr<GLContext> context = GLContext::CreateForWindow(hwnd);
    ASSERT_NE(context, nullptr);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    glReadPixels(299, 199, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_TRUE(context->SwapBuffers());

    XResizeWindow(host, parent, 500, 400);
    XSync(host, False);
    MSG msg;
    ASSERT_TRUE(TestSupport::PumpMessagesUntil(hwnd, WM_SIZE, msg));
    EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(msg.lParam)), 500);
    EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(msg.lParam)), 400);
    GetClientSize(hwnd, width, height);
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 400);

    XDestroyWindow(host, parent);
    XSync(host, False);
    // No procedure: DefWindowProc answers WM_CLOSE by destroying the window.
    ASSERT_TRUE(TestSupport::PumpMessagesUntil(hwnd, WM_CLOSE, msg));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(context->SwapBuffers());
    XCloseDisplay(host);
}

TEST(ForeignWindowTest, MissingParentOrDriverGivesNoWindow)
{
    {
        VideoSession video(VideoSession::Want::Offscreen);
        ASSERT_TRUE(video.Started());
        EXPECT_EQ(CreateForeignChildWindow(0x400001, nullptr), nullptr);
        EXPECT_NE(g_Log.GetText().find("needs the X11 video driver"), std::string::npos);
    }
    VideoSession video(VideoSession::Want::X11);
    if (!video.Started())
        GTEST_SKIP() << video.SkipReason();
    EXPECT_EQ(CreateForeignChildWindow(0x1FFFFFF0, nullptr), nullptr);
    EXPECT_NE(g_Log.GetText().find("WINDOW: there is no window 0x1ffffff0"), std::string::npos);
    EXPECT_TRUE(GetWindows().empty());
}

} // namespace foreign_window_test
