// Displays and modes on a virtual server with two screens of different sizes.
#include "Platform/Displays.h"
#include "Utils/Log.h"
#include "support/VideoSession.h"

#include <gtest/gtest.h>

namespace displays_test {

using namespace Platform;
using TestSupport::VideoSession;

TEST(DisplaysTest, ListsEachScreenWithBoundsModesAndPrimary)
{
    // Two virtual screens of different sizes, so index order, primary flag and per-screen size can
    // each be told apart; both screens are asked for at depth 24.
    VideoSession video(VideoSession::Want::X11, {"800x600x24", "640x480x24"});
    if (!video.Started())
        GTEST_SKIP() << video.SkipReason();
    std::vector<DisplayInfo> displays = GetDisplays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(GetDisplayCount(), 2);
    EXPECT_TRUE(displays[0].primary);
    EXPECT_FALSE(displays[1].primary);
    EXPECT_EQ(displays[0].width, 800);
    EXPECT_EQ(displays[0].height, 600);
    EXPECT_EQ(displays[1].current.width, 640);
    EXPECT_EQ(displays[1].current.height, 480);
    // The screen was requested at depth 24, yet its current mode is expected to report 32 bits per
    // pixel.
    EXPECT_EQ(displays[1].current.bitsPerPixel, 32);
    EXPECT_FALSE(displays[0].name.empty());

    std::vector<DisplayMode> modes = GetDisplayModes(1);
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes[0].width, 640);
}

TEST(DisplaysTest, BadIndexesAndNoVideoAreAnsweredEmpty)
{
    // No session exists yet, so the count is zero rather than an error.
    EXPECT_EQ(GetDisplayCount(), 0);  // video not started
    VideoSession video(VideoSession::Want::Offscreen);
    ASSERT_TRUE(video.Started());
    EXPECT_EQ(GetDisplayCount(), 1);
    DisplayInfo info;
    EXPECT_FALSE(GetDisplayInfo(5, info));
    EXPECT_TRUE(GetDisplayModes(-1).empty());
    // A failed lookup is answered with false and also leaves a line in the shared log naming the
    // index.
    EXPECT_NE(g_Log.GetText().find("DISPLAY: GetDisplayInfo: no display 5"), std::string::npos);
}

} // namespace displays_test
