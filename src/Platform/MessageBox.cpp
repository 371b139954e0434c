#include "Platform/MessageBox.h"

#include "Platform/PlatformLog.h"
#include "Platform/Video.h"

#include <SDL2/SDL.h>

#include <csignal>
#include <cstdlib>
#include <iterator>

namespace Platform {

bool ShowErrorMessageBox(const std::string& caption, const std::string& text)
{
    // The offscreen driver has no screen to put a box on; without a started
    // video system, DISPLAY tells whether SDL could reach one.
    const char* display = std::getenv("DISPLAY");
    if ((IsVideoStarted() && IsHeadless()) || !display || !*display)
        return false;
    // The box waits in SDL's own event loop, where the quit that SDL makes of
    // SIGTERM, SIGINT and SIGHUP is never read: a session ending or a kill
    // while nobody answers the box would wait for its OK. Every box ends a
    // failed start, so meanwhile those signals end the program at once.
    constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction previous[std::size(kEndSignals)]{};
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        sigaction(kEndSignals[i], &fallback, &previous[i]);
    const int shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), nullptr);
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        sigaction(kEndSignals[i], &previous[i], nullptr);
    if (shown != 0) {
        LogMessage("WINDOW: cannot show the message box \"%s\": %s\n", caption.c_str(), SDL_GetError());
        return false;
    }
    return true;
}

} // namespace Platform
