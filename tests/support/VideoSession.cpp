#include "support/VideoSession.h"

#include "Platform/Clock.h"
#include "Platform/MessageQueue.h"
#include "Platform/Video.h"

#include <dlfcn.h>

namespace TestSupport {

VideoSession::VideoSession(Want want, std::vector<std::string> screens, std::vector<std::string> serverOptions)
{
    // SDL unloads EGL when the video system stops; what EGL still held in its
    // own globals then looks leaked to LeakSanitizer. Kept loaded, it stays
    // reachable. Without the library nothing happens here.
    static void* s_PinnedEgl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_NODELETE);
    (void)s_PinnedEgl;

    if (want != Want::Offscreen) {
        if (XvfbServer::Available()) {
            auto xvfb = std::make_unique<XvfbServer>(std::move(screens), std::move(serverOptions));
            if (xvfb->Running())
                m_Xvfb = std::move(xvfb);
            else
                m_SkipReason = "Xvfb did not start: " + xvfb->Error();
        } else {
            m_SkipReason = "Xvfb is not installed (apt-get install xvfb)";
        }
        if (!m_Xvfb && want == Want::X11)
            return;
    }
    m_DisplayEnv.emplace("DISPLAY", m_Xvfb ? std::optional<std::string>(m_Xvfb->DisplayName()) : std::nullopt);
    m_Started = Platform::InitVideo(m_Xvfb ? Platform::VideoDriver::X11 : Platform::VideoDriver::Offscreen);
    if (!m_Started)
        m_SkipReason = "the video system did not start: " + Platform::GetVideoFailure();
}

VideoSession::~VideoSession()
{
    Platform::ShutdownVideo();
}

bool PumpMessagesUntil(HWND hwnd, UINT message, Platform::MSG& out)
{
    for (int i = 0; i < 500; ++i) {
        Platform::MSG msg;
        while (Platform::PeekMessage(&msg, nullptr, 0, 0, Platform::PM_REMOVE)) {
            Platform::DispatchMessage(&msg);
            if (msg.hwnd == hwnd && msg.message == message) {
                out = msg;
                return true;
            }
        }
        Platform::SleepMilliseconds(10);
    }
    return false;
}

} // namespace TestSupport
