#include "Platform/MessageBox.h"

#include "Platform/InstanceLock.h"
#include "Platform/PlatformLog.h"
#include "Platform/Video.h"

#include <SDL2/SDL.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <langinfo.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

extern char** environ;

namespace Platform {

namespace {

// SDL's X11 box waits in a child it forks (and never replaces by a new
// program). Left to itself, that child outlives a killed program: the box
// stays on the screen, and the descriptors it inherits keep the
// single-instance lock, which the next start then waits for in vain. Only a
// fork by the thread inside SDL's call is such a child; other threads' forks
// (a shader's translation) see the flag unset, and the crash handler's fork
// runs no fork handlers at all.
thread_local bool t_bShowingBox = false;
thread_local pid_t t_BoxParent = 0;
// The box's child draws its text with the X fonts of the environment's
// locale. Where that locale is not UTF-8, or is not installed (the child then
// stays in the "C" locale), those fonts have no glyph beyond ASCII and a
// Russian box would be blank: such a child draws in C.UTF-8, which Debian
// always has.
thread_local bool t_bBoxNeedsUtf8Locale = false;

// The locale SDL's child will take (setlocale (LC_ALL, "") from the
// environment) exists and is UTF-8.
bool EnvironmentLocaleIsUtf8()
{
    const locale_t locale = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (!locale)
        return false;
    const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    ::freelocale(locale);
    return utf8;
}

// The child's environment with LC_ALL=C.UTF-8 in place of any LC_ALL. The
// environment is replaced rather than changed through setenv, whose lock
// another thread of the parent may have held at the fork; malloc is safe
// here, as the C library makes it so for fork handlers.
void UseUtf8LocaleInChild()
{
    static char kUtf8[] = "LC_ALL=C.UTF-8";
    std::size_t count = 0;
    while (environ && environ[count])
        ++count;
    auto** replaced = static_cast<char**>(std::malloc((count + 2) * sizeof(char*)));
    if (!replaced)
        return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (std::strncmp(environ[i], "LC_ALL=", 7) != 0)
            replaced[kept++] = environ[i];
    replaced[kept++] = kUtf8;
    replaced[kept] = nullptr;
    environ = replaced;
}

void OnForkedChild()
{
    if (!t_bShowingBox)
        return;
    // The box goes with its program, however that ends; a program that
    // ended before this line leaves no box at all.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != t_BoxParent)
        ::_exit(1);
    CloseHeldLocksInForkedChild();
    if (t_bBoxNeedsUtf8Locale)
        UseUtf8LocaleInChild();
}

} // namespace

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
    static const bool s_bForkWatched = ::pthread_atfork(nullptr, nullptr, OnForkedChild) == 0;
    if (!s_bForkWatched)
        LogMessage("WINDOW: cannot watch the message box's child process; a killed program may leave its box\n");
    t_BoxParent = ::getpid();
    t_bBoxNeedsUtf8Locale = !EnvironmentLocaleIsUtf8();
    t_bShowingBox = true;
    const int shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), nullptr);
    t_bShowingBox = false;
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        sigaction(kEndSignals[i], &previous[i], nullptr);
    if (shown != 0) {
        LogMessage("WINDOW: cannot show the message box \"%s\": %s\n", caption.c_str(), SDL_GetError());
        return false;
    }
    return true;
}

} // namespace Platform
