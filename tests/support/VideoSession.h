// Starts the platform layer's video system for one test and stops it after:
// on a private Xvfb, or with the offscreen driver. DISPLAY points at the
// private server only while the session lives.
#pragma once

#include "support/ScopedEnv.h"
#include "support/XvfbServer.h"

#include "Platform/WindowMessages.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

class VideoSession
{
public:
    enum class Want
    {
        X11,             // a private Xvfb; not started (skip) without one
        X11OrOffscreen,  // a private Xvfb when there is one, else offscreen
        Offscreen,       // the offscreen driver, DISPLAY unset
    };

    // serverOptions go to Xvfb as they are (XvfbServer).
    explicit VideoSession(Want want, std::vector<std::string> screens = {"1024x768x24"},
                          std::vector<std::string> serverOptions = {});
    ~VideoSession();
    VideoSession(const VideoSession&) = delete;
    VideoSession& operator=(const VideoSession&) = delete;

    bool Started() const { return m_Started; }
    // Why not started, for GTEST_SKIP.
    const std::string& SkipReason() const { return m_SkipReason; }
    bool OnX11() const { return m_Xvfb != nullptr; }
    // ":N" of the private server, or "".
    std::string DisplayName() const { return m_Xvfb ? m_Xvfb->DisplayName() : std::string(); }

private:
    std::unique_ptr<XvfbServer> m_Xvfb;
    std::optional<ScopedEnv> m_DisplayEnv;
    bool m_Started = false;
    std::string m_SkipReason;
};

// Reads and dispatches messages until `message` for hwnd has been dispatched
// (it is copied to out); false when it has not come within several seconds.
bool PumpMessagesUntil(HWND hwnd, UINT message, Platform::MSG& out);

} // namespace TestSupport
