// The preview drawn into a host's window on a private X server: the picture
// fills the host's window, and the preview ends when the host's window goes.
#include "X11Preview.h"

#include "support/ScopedEnv.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace preview_window_test {

namespace {

// Waits for the preview's drawing: the host's window is drawn by another
// connection, so the test looks until the pixel changes (at most ~5 s).
bool WaitForPixel(Display* display, Window window, int x, int y, unsigned long unwanted, unsigned long& pixel)
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) && count > 0) {
            const Window child = children[0];
            XFree(children);
            // Reading an unmapped window is an X error, and Xlib's error handler is the whole process's: the
            // preview would take it for its own and give up. Read only once the child is on screen.
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, child, &attributes) || attributes.map_state != IsViewable) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (XImage* image = XGetImage(display, child, x, y, 1, 1, AllPlanes, ZPixmap)) {
                pixel = XGetPixel(image, 0, 0);
                XDestroyImage(image);
                if (pixel != unwanted)
                    return true;
            }
        } else if (children) {
            XFree(children);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(PreviewWindow, PictureFillsTheHostsWindowUntilItGoes)
{
    if (!TestSupport::XvfbServer::Available())
        GTEST_SKIP() << "Xvfb is not installed";
    TestSupport::XvfbServer server;
    ASSERT_TRUE(server.Running()) << server.Error();
    TestSupport::ScopedEnv displayName{"DISPLAY", server.DisplayName()};

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int screen = DefaultScreen(display);
    const int width = 300, height = 100;
    const Window host = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, 0,
                                            BlackPixel(display, screen));
    XMapWindow(display, host);
    XSync(display, False);

    std::thread preview([host] { FrontEnd::RunPreview(static_cast<std::uint32_t>(host)); });

    std::vector<std::uint32_t> picture;
    int pictureWidth = 0, pictureHeight = 0;
    ASSERT_TRUE(FrontEnd::LoadPreviewPicture(picture, pictureWidth, pictureHeight));
    const std::vector<std::uint32_t> expected =
        FrontEnd::StretchPicture(picture, pictureWidth, pictureHeight, width, height);
    const int x = 150, y = 60;
    unsigned long pixel = 0;
    const bool drawn = WaitForPixel(display, host, x, y, WhitePixel(display, screen), pixel);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(pixel & 0xFFFFFF, expected[static_cast<std::size_t>(y * width + x)]);

    XDestroyWindow(display, host);
    XSync(display, False);
    preview.join();
    XCloseDisplay(display);
}

} // namespace

} // namespace preview_window_test
