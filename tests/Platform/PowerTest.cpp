// Monitor power and screen saver settings on a virtual server, which has the
// screen saver but no DPMS extension, and with no X display at all.
#include "Platform/GLInfo.h"
#include "Platform/Power.h"
#include "support/VideoSession.h"

#include <gtest/gtest.h>

namespace power_test {

using namespace Platform;
using TestSupport::VideoSession;

TEST(PowerTest, VirtualServerHasNoMonitorPowerButAScreenSaver)
{
    VideoSession video(VideoSession::Want::X11);
    if (!video.Started())
        GTEST_SKIP() << video.SkipReason();
    MonitorPowerControl& monitors = GetDisplayMonitorPower();
    const MonitorPowerState state = monitors.Query();
    EXPECT_FALSE(state.available);
    EXPECT_EQ(state.reason, "the X server has no DPMS extension");
    EXPECT_EQ(state.offTimeoutSeconds, 0);
    EXPECT_FALSE(monitors.SetMonitorsOn(false));

    // The server's own defaults: a ten-minute screen saver.
    bool active = false;
    int timeout = -1;
    ASSERT_TRUE(QueryScreenSaverSettings(active, timeout));
    EXPECT_TRUE(active);
    EXPECT_EQ(timeout, 600);
}

TEST(PowerTest, OffscreenHasNeither)
{
    VideoSession video(VideoSession::Want::Offscreen);
    ASSERT_TRUE(video.Started());
    EXPECT_EQ(GetDisplayMonitorPower().Query().reason, "no X display");
    bool active = false;
    int timeout = -1;
    EXPECT_FALSE(QueryScreenSaverSettings(active, timeout));
    EXPECT_EQ(timeout, -1);
    EXPECT_EQ(QueryScreenVideoMemory(), 0u);
}

} // namespace power_test
