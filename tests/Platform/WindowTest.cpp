// Windows and their messages on a private X server (offscreen when Xvfb is
// missing, except where X itself is under test): creation, procedures,
// destruction, close requests, resizing, painting, and a GL frame.
#include "Platform/GLContext.h"
#include "Platform/MessageQueue.h"
#include "Platform/Window.h"
#include "Platform/WindowLocal.h"
#include "Utils/Log.h"
#include "support/VideoSession.h"

#include <gtest/gtest.h>

#include <SDL2/SDL_syswm.h>
#include <epoxy/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <vector>

namespace window_test {

using namespace Platform;
using TestSupport::VideoSession;

namespace {

// One entry per message that reached RecordingProc, in arrival order; tests read its front to
// check the first message, or search it with Saw.
struct Seen
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
};
// Cleared in SetUp so each test sees only the messages of windows it made itself.
std::vector<Seen> s_Seen;
// What RecordingProc answers to WM_CREATE; a test sets -1 to have the procedure refuse creation,
// then restores 0 for the windows it makes afterwards.
LRESULT s_CreateAnswer = 0;

// Records before deciding, so messages handed on to DefWindowProc, such as WM_CLOSE, still show in
// s_Seen.
LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    s_Seen.push_back({hwnd, message, wParam});
    if (message == WM_CREATE)
        return s_CreateAnswer;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Tells only whether a message arrived at least once, not how often or in what order.
bool Saw(UINT message)
{
    for (const Seen& seen : s_Seen)
        if (seen.message == message)
            return true;
    return false;
}

// A 160 x 120 popup routed to RecordingProc; tests copy it and change one field, and the sizes
// checked later (client size, drawable size, the pixel read at 80, 60) follow from these numbers.
WindowDesc SmallWindow()
{
    WindowDesc desc;
    desc.title = "test";
    desc.kind = WindowKind::Popup;
    desc.width = 160;
    desc.height = 120;
    desc.proc = &RecordingProc;
    return desc;
}

class WindowTest : public ::testing::Test
{
protected:
    // Resets the shared globals only; windows are destroyed by the tests themselves.
    void SetUp() override
    {
        s_Seen.clear();
        s_CreateAnswer = 0;
    }
};

} // namespace

TEST_F(WindowTest, LifecycleSendsCreateAndDestroyAndRetiresTheHandle)
{
    // X11OrOffscreen lets the test run without an X server; when no session starts, the assertion
    // fails with the session's reason.
    VideoSession video(VideoSession::Want::X11OrOffscreen);
    ASSERT_TRUE(video.Started()) << video.SkipReason();

    HWND hwnd = CreateWindow(SmallWindow());
    ASSERT_NE(hwnd, nullptr);
    ASSERT_FALSE(s_Seen.empty());
    EXPECT_EQ(s_Seen.front().message, WM_CREATE);
    int width = 0, height = 0;
    ASSERT_TRUE(GetClientSize(hwnd, width, height));
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 120);

    // Four pixels of four bytes each, 16 bytes, matching the 2 x 2 passed below; the same size
    // with a null buffer is refused.
    const std::uint8_t icon[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    EXPECT_TRUE(SetWindowIcon(hwnd, icon, 2, 2));
    EXPECT_FALSE(SetWindowIcon(hwnd, nullptr, 2, 2));
    EXPECT_TRUE(SetWindowTitle(hwnd, "renamed"));
    // ShowWindow answers the previous visibility: hiding answers TRUE because the window was
    // shown, and showing again answers FALSE because it was hidden.
    EXPECT_TRUE(ShowWindow(hwnd, SW_HIDE));  // answers "was visible"
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    SetWindowUserData(hwnd, 77);
    EXPECT_EQ(GetWindowUserData(hwnd), 77);
    // Checked after destruction: the PeekMessage for WM_USER must find nothing.
    PostMessage(hwnd, WM_USER, 0, 0);  // left in the queue: dropped with the window
    // WM_DESTROY is sent before DestroyWindow returns, as Saw checks at once; afterwards every
    // call on the handle fails, including a second DestroyWindow.
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_TRUE(Saw(WM_DESTROY));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(GetClientSize(hwnd, width, height));
    EXPECT_FALSE(DestroyWindow(hwnd));
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));

    // A new window never gets the old handle back.
    HWND next = CreateWindow(SmallWindow());
    // The freed handle is not reused, so a stale handle can never reach a newer window.
    EXPECT_NE(next, hwnd);
    // Logged by the GetClientSize call on the dead handle above.
    EXPECT_NE(g_Log.GetText().find("WINDOW: GetClientSize: no window"), std::string::npos);
}

TEST_F(WindowTest, ProcedureRefusingCreationAndBadSizesGiveNoWindow)
{
    VideoSession video(VideoSession::Want::X11OrOffscreen);
    ASSERT_TRUE(video.Started()) << video.SkipReason();

    // The refused window still receives WM_DESTROY, and CreateWindow answers nullptr.
    s_CreateAnswer = -1;
    EXPECT_EQ(CreateWindow(SmallWindow()), nullptr);
    EXPECT_TRUE(Saw(WM_DESTROY));
    s_CreateAnswer = 0;

    // Each failure keeps its reason for the user's error box.
    WindowDesc bad = SmallWindow();
    // The failure text names both sizes, here "0 x 120".
    bad.width = 0;
    EXPECT_EQ(CreateWindow(bad), nullptr);
    EXPECT_EQ(GetWindowFailure(), "bad size 0 x 120");
    WindowDesc noDisplay = SmallWindow();
    noDisplay.kind = WindowKind::FullscreenDesktop;
    // Display 9 does not exist in the session, so the fullscreen window has nowhere to go.
    noDisplay.display = 9;
    EXPECT_EQ(CreateWindow(noDisplay), nullptr);
    EXPECT_EQ(GetWindowFailure(), "no display 9");
    // Neither failed creation, nor the refused one, leaves a window behind.
    EXPECT_TRUE(GetWindows().empty());
    HWND good = CreateWindow(SmallWindow());
    EXPECT_NE(good, nullptr);
    // A successful creation clears the stored failure to an empty string.
    EXPECT_EQ(GetWindowFailure(), "");
    DestroyWindow(good);
    // Each failure is also logged with the window's title, "test".
    EXPECT_NE(g_Log.GetText().find("WINDOW: cannot create \"test\": bad size 0 x 120"), std::string::npos);
    EXPECT_NE(g_Log.GetText().find("WINDOW: cannot create \"test\": no display 9"), std::string::npos);
}

TEST_F(WindowTest, FullscreenDesktopWindowCoversItsDisplay)
{
    VideoSession video(VideoSession::Want::X11OrOffscreen);
    ASSERT_TRUE(video.Started()) << video.SkipReason();

    WindowDesc desc = SmallWindow();
    // The fullscreen kind ignores the 160 x 120 of the description and takes the display's size,
    // 1024 x 768 here.
    desc.kind = WindowKind::FullscreenDesktop;
    HWND hwnd = CreateWindow(desc);
    ASSERT_NE(hwnd, nullptr);
    int width = 0, height = 0;
    GetClientSize(hwnd, width, height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
}

TEST_F(WindowTest, ResizeReportsWmSizeOnceAndPaintComesAfterPostedMessages)
{
    VideoSession video(VideoSession::Want::X11OrOffscreen);
    ASSERT_TRUE(video.Started()) << video.SkipReason();
    HWND hwnd = CreateWindow(SmallWindow());
    ASSERT_NE(hwnd, nullptr);

    // WM_SIZE is not sent during MoveWindow; it arrives through the queue, so the test pumps until
    // it shows up.
    ASSERT_TRUE(MoveWindow(hwnd, 10, 20, 300, 200));
    MSG msg;
    ASSERT_TRUE(TestSupport::PumpMessagesUntil(hwnd, WM_SIZE, msg));
    EXPECT_EQ(msg.wParam, SIZE_RESTORED);
    // lParam packs the width in the low word and the height in the high word; here 300 and 200.
    EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(msg.lParam)), 300);
    EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(msg.lParam)), 200);

    // WM_PAINT waits behind posted messages and is delivered once.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
    // Invalidated before the post, yet WM_PAINT comes out second: paint is produced only when no
    // posted message waits.
    InvalidateRect(hwnd);
    PostMessage(hwnd, WM_USER, 0, 0);
    ASSERT_TRUE(PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    ASSERT_TRUE(PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    // One invalidation yields one WM_PAINT, and the unchanged size is not reported again.
    EXPECT_FALSE(PeekMessage(&msg, hwnd, WM_PAINT, WM_PAINT, PM_REMOVE));
    EXPECT_FALSE(PeekMessage(&msg, hwnd, WM_SIZE, WM_SIZE, PM_REMOVE));  // no repeat of the same size
}

TEST_F(WindowTest, CloseRequestFromTheWindowSystemBecomesWmClose)
{
    // Needs a real X server because the test speaks Xlib to it; otherwise it is skipped.
    VideoSession video(VideoSession::Want::X11);
    if (!video.Started())
        GTEST_SKIP() << video.SkipReason();
    HWND hwnd = CreateWindow(SmallWindow());
    ASSERT_NE(hwnd, nullptr);

    // Ask as a window manager does: WM_DELETE_WINDOW through WM_PROTOCOLS.
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo reads info.version, so it must be filled first.
    SDL_VERSION(&info.version);
    // The X window id behind the handle comes from its SDL window.
    ASSERT_TRUE(SDL_GetWindowWMInfo(Local::FindWindowRecord(hwnd)->sdl, &info));
    // A second connection to the same display, so the request comes from another client, as a
    // window manager's would.
    Display* display = XOpenDisplay(video.DisplayName().c_str());
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = info.info.x11.window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 means data.l carries longs: the protocol atom, then the timestamp.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window; XCloseDisplay
    // ends with a sync, so the event reaches the server before the connection closes.
    XSendEvent(display, info.info.x11.window, False, NoEventMask, &event);
    XCloseDisplay(display);

    MSG msg;
    ASSERT_TRUE(TestSupport::PumpMessagesUntil(hwnd, WM_CLOSE, msg));
    // The recording procedure hands WM_CLOSE to DefWindowProc, which destroys the window.
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(Saw(WM_DESTROY));
}

TEST_F(WindowTest, QuitRequestClosesTheFirstWindowOrEndsTheLoop)
{
    VideoSession video(VideoSession::Want::X11OrOffscreen);
    ASSERT_TRUE(video.Started()) << video.SkipReason();

    // With no windows open, the quit request ends the loop: GetMessage returns 0 for WM_QUIT.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    MSG msg;
    EXPECT_EQ(GetMessage(&msg, nullptr, WM_QUIT, WM_QUIT), 0);

    // SIGTERM (how a screensaver host stops us) arrives as the same request.
    HWND first = CreateWindow(SmallWindow());
    // Two windows, but the request becomes a single WM_CLOSE addressed to the first one.
    HWND second = CreateWindow(SmallWindow());
    ASSERT_NE(second, nullptr);
    std::raise(SIGTERM);
    ASSERT_EQ(GetMessage(&msg, nullptr, WM_CLOSE, WM_CLOSE), 1);
    EXPECT_EQ(msg.hwnd, first);
    // No second WM_CLOSE for the other window.
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE));
}

TEST_F(WindowTest, GLWindowClearsSwapsAndReportsItsRenderer)
{
    VideoSession video(VideoSession::Want::X11);
    if (!video.Started())
        GTEST_SKIP() << video.SkipReason();
    HWND hwnd = CreateWindow(SmallWindow());
    ASSERT_NE(hwnd, nullptr);
    // The new context is current at once; the GL calls below draw with it without a MakeCurrent.
    std::unique_ptr<GLContext> context = GLContext::CreateForWindow(hwnd);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetSurfaceKind(), GLSurfaceKind::Window);
    // The result is ignored on purpose; only the frame below must succeed.
    context->SetSwapInterval(0);  // a virtual server may not offer it: only must not fail the frame

    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    // Reads the centre of the 160 x 120 frame before the swap: red 0, blue 255.
    glReadPixels(80, 60, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[2], 255);
    EXPECT_TRUE(context->SwapBuffers());
    int width = 0, height = 0;
    context->GetDrawableSize(width, height);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 120);
    EXPECT_NE(g_Log.GetText().find("GL: OpenGL 4.5 compatibility context for a window (x11 driver, GLX)"),
              std::string::npos);

    // A context outliving its window refuses to draw instead of crashing;
    // the program closed that window itself, which is no loss to report.
    EXPECT_FALSE(context->IsWindowClosed());
    // Only log text after this offset is searched, so earlier GL lines do not count.
    const std::size_t beforeClose = g_Log.GetText().size();
    DestroyWindow(hwnd);
    // After the window is gone, MakeCurrent and SwapBuffers answer false, and IsWindowClosed turns
    // true.
    EXPECT_FALSE(context->MakeCurrent());
    EXPECT_FALSE(context->SwapBuffers());
    EXPECT_TRUE(context->IsWindowClosed());
    EXPECT_EQ(g_Log.GetText().find("GL:", beforeClose), std::string::npos) << g_Log.GetText().substr(beforeClose);
}

// Some X servers have no GLX: windows then draw through EGL on the same
// display, and their frames reach the screen. The next display with GLX
// draws through GLX again.
TEST_F(WindowTest, GLWindowsDrawThroughEglWhereTheDisplayHasNoGlx)
{
    // Server options paired with the API expected in the log; "-extension GLX" starts the server
    // without GLX.
    struct Case
    {
        std::vector<std::string> serverOptions;
        const char* api;
    };
    // The EGL case runs first, so the second case shows that GLX is chosen again on a display that
    // has it.
    const Case cases[] = {
        {{"-extension", "GLX"}, "EGL"},
        {{}, "GLX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.api);
        const std::size_t logStart = g_Log.GetText().size();
        // Each case starts its own 1024 x 768 x 24 session, ended with the loop body.
        VideoSession video(VideoSession::Want::X11, {"1024x768x24"}, c.serverOptions);
        if (!video.Started())
            GTEST_SKIP() << video.SkipReason();
        HWND hwnd = CreateWindow(SmallWindow());
        ASSERT_NE(hwnd, nullptr) << GetWindowFailure();
        EXPECT_EQ(GetWindowFailure(), "");
        std::unique_ptr<GLContext> context = GLContext::CreateForWindow(hwnd);
        ASSERT_NE(context, nullptr) << g_Log.GetText().substr(logStart);
        const std::string log = g_Log.GetText().substr(logStart);
        EXPECT_NE(log.find(std::string("GL: OpenGL 4.5 compatibility context for a window (x11 driver, ") + c.api +
                           ")"),
                  std::string::npos)
            << log;
        // The missing-GLX line must appear in the EGL case and only there.
        EXPECT_EQ(log.find("VIDEO: the display has no GLX extension") != std::string::npos,
                  std::string(c.api) == "EGL")
            << log;

        // The frame on the screen: the root window's pixel under the window.
        Display* x = XOpenDisplay(video.DisplayName().c_str());
        ASSERT_NE(x, nullptr);
        unsigned long pixel = 0;
        // Reaching the screen takes time: up to 100 tries 20 ms apart, about two seconds, stopping
        // once the pixel is blue.
        for (int attempt = 0; attempt < 100 && pixel != 0x0000FFu; ++attempt) {
            glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            EXPECT_TRUE(context->SwapBuffers());
            XSync(x, False);
            // The root window shows what is on screen, not the context's own buffer.
            if (XImage* image = XGetImage(x, DefaultRootWindow(x), 80, 60, 1, 1, AllPlanes, ZPixmap)) {
                // Only the 24 colour bits are compared; 0x0000FF is the blue the frame should
                // leave.
                pixel = XGetPixel(image, 0, 0) & 0xFFFFFFu;
                XDestroyImage(image);
            }
            MSG msg;
            // Pumps window events between frames so the window keeps being served.
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&msg);
            SDL_Delay(20);
        }
        XCloseDisplay(x);
        EXPECT_EQ(pixel, 0x0000FFu);
        // The context is released while its window still exists.
        context.reset();
        DestroyWindow(hwnd);
    }
}

} // namespace window_test
