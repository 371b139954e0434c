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
#include <X11/Xutil.h>
// After gtest, whose names Xlib's macros would otherwise clash with.
#include "support/X11Windows.h"

namespace foreign_window_test {

using namespace Platform;
using TestSupport::VideoSession;

namespace {
// The window's pixel as 0xRRGGBB.
unsigned long PixelAt(Display* display, ::Window window, int x, int y)
{
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0xDEADBEEF;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// Red over blue, split at half the height.
void ClearHalves(int width, int height)
{
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, height / 2, width, height - height / 2);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 0, width, height / 2);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

} // namespace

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
    Window child = TestSupport::FirstChildWindow(host, parent);
    ASSERT_NE(child, 0u);
    // GL's rows run bottom-up: the upper half of its framebuffer is the top of the window.
    ClearHalves(300, 200);
    unsigned char pixel[4] = {};
    glReadPixels(299, 199, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_TRUE(context->SwapBuffers());
    EXPECT_EQ(PixelAt(host, child, 10, 10), 0xFF0000u);
    EXPECT_EQ(PixelAt(host, child, 290, 190), 0x0000FFu);

    XResizeWindow(host, parent, 500, 400);
    XSync(host, False);
    MSG msg;
    ASSERT_TRUE(TestSupport::PumpMessagesUntil(hwnd, WM_SIZE, msg));
    EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(msg.lParam)), 500);
    EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(msg.lParam)), 400);
    GetClientSize(hwnd, width, height);
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 400);
    // The next frame fills the window at its new size.
    context->GetDrawableSize(width, height);
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 400);
    ClearHalves(500, 400);
    EXPECT_TRUE(context->SwapBuffers());
    EXPECT_EQ(PixelAt(host, child, 490, 10), 0xFF0000u);
    EXPECT_EQ(PixelAt(host, child, 490, 390), 0x0000FFu);

    // The host destroys its window before any event of that reaches us: the
    // next frame finds out, quietly, and the window closes.
    const std::size_t logBefore = g_Log.GetText().size();
    XDestroyWindow(host, parent);
    XSync(host, False);
    EXPECT_FALSE(context->SwapBuffers());
    EXPECT_FALSE(context->SwapBuffers());
    const std::string log = g_Log.GetText().substr(logBefore);
    EXPECT_EQ(log.find("X11: "), std::string::npos) << log;
    const std::string goneLine = "WINDOW: the host's window went away";
    const std::size_t gone = log.find(goneLine);
    EXPECT_NE(gone, std::string::npos) << log;
    EXPECT_EQ(log.find(goneLine, gone + 1), std::string::npos) << log;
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
