// The desktop's background picture id and compositor, read from a private X
// server where a test client plays the wallpaper setter and the compositor.
#include "Platform/DesktopBackground.h"

#include "support/VideoSession.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace desktop_background_test {

using TestSupport::VideoSession;

TEST(DesktopBackground, FollowsThePublishedPictureAndTheCompositorSelection)
{
    VideoSession video(VideoSession::Want::X11);
    if (!video.Started())
        GTEST_SKIP() << video.SkipReason();
    Display* other = XOpenDisplay(video.DisplayName().c_str());
    ASSERT_NE(other, nullptr);
    const ::Window root = DefaultRootWindow(other);

    EXPECT_EQ(Platform::GetRootBackgroundPixmap(), 0u);
    EXPECT_FALSE(Platform::IsDesktopCompositionEnabled());

    const Pixmap picture = XCreatePixmap(other, root, 8, 8, DefaultDepth(other, 0));
    const Atom rootPixmap = XInternAtom(other, "_XROOTPMAP_ID", False);
    XChangeProperty(other, root, rootPixmap, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&picture), 1);
    const ::Window owner = XCreateSimpleWindow(other, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(other, XInternAtom(other, "_NET_WM_CM_S0", False), owner, CurrentTime);
    XSync(other, False);

    EXPECT_EQ(Platform::GetRootBackgroundPixmap(), static_cast<std::uint64_t>(picture));
    EXPECT_TRUE(Platform::IsDesktopCompositionEnabled());

    // A property of the wrong type is not a picture.
    XChangeProperty(other, root, rootPixmap, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&picture), 1);
    XSync(other, False);
    EXPECT_EQ(Platform::GetRootBackgroundPixmap(), 0u);
    XCloseDisplay(other);
}

} // namespace desktop_background_test
