// Our own connection to the X server, beside SDL's: it watches windows that
// other programs own and asks the server how long the user has been idle.
// Xlib comes last among the includes: its macros (None, Bool, Status) clash
// with ordinary names.
#include "Platform/PlatformLog.h"
#include "Platform/Video.h"
#include "Platform/WindowLocal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <vector>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace Platform::Local {

namespace {

// After this many X errors the rest are counted but no longer logged.
constexpr int kLoggedErrorLimit = 20;
// A program that lost its display did not end well, but it did not crash.
constexpr int kLostX11ConnectionExitCode = 1;

struct X11State
{
    Display* display = nullptr;
    bool triedToOpen = false;
    int screenSaverExtension = -1;  // -1 not asked yet, 0 absent, 1 present
    XScreenSaverInfo* idleInfo = nullptr;
};

X11State s_X11;
int s_ErrorCount = 0;
int s_TrapStart = 0;
// Inside a quiet trap the first error's code is kept instead of logged.
bool s_QuietTrap = false;
int s_QuietError = 0;
// Windows another program destroyed under us: requests other connections
// (SDL's) still make on them fail as expected, and are not logged.
std::vector<unsigned long> s_GoneResources;

int LogX11Error(Display* display, XErrorEvent* error)
{
    if (s_QuietTrap) {
        if (!s_QuietError)
            s_QuietError = error->error_code;
        return 0;
    }
    ++s_ErrorCount;
    const bool expected = std::find(s_GoneResources.begin(), s_GoneResources.end(), error->resourceid) !=
                          s_GoneResources.end();
    if (!expected && s_ErrorCount <= kLoggedErrorLimit) {
        char text[128] = {};
        XGetErrorText(display, error->error_code, text, sizeof(text) - 1);
        LogMessage("X11: %s (request %d.%d, resource 0x%lx)%s\n", text, error->request_code, error->minor_code,
                   error->resourceid, s_ErrorCount == kLoggedErrorLimit ? "; further X errors are not logged" : "");
    }
    return 0;
}

// Xlib ends the process with exit() once this returns, and exit() runs the
// static destructors and the sound library's clean-up while the sound, render
// and tray threads go on: at a log-out that raced into crashes, crash records
// and restarts against a display that is gone. Several threads notice at
// once (each has its own connection, or meets the shared one broken), so
// the first one says why, once, and ends the process without clean-up; any
// other waits here for that end. A program started from a menu has no stderr
// to read, hence the log line.
std::atomic<bool> s_ConnectionLost{false};

[[noreturn]] int EndOnLostX11Connection(Display* display)
{
    if (s_ConnectionLost.exchange(true)) {
        // The first thread ends the process within moments; should it be
        // held up for good, this one ends it instead.
        for (int i = 0; i < 500; ++i)
            ::usleep(10 * 1000);
        ::_exit(kLostX11ConnectionExitCode);
    }
    const char* name = display ? DisplayString(display) : "";
    LogMessage("X11: the connection to the X display %s was lost (the server ended, or closed the program's "
               "connection as xkill does); the program ends\n",
               name);
    std::fprintf(stderr, "%s: the connection to the X display %s was lost; the program ends\n",
                 program_invocation_short_name, name);
    ::_exit(kLostX11ConnectionExitCode);
}

// Does nothing: see InstallX11IOErrorHandler.
void NoteBrokenPipe(int) {}

// Once ours is in place it stays: see XSetIOErrorHandler below.
std::atomic<bool> s_KeepOurIOErrorHandler{false};

using SetIOErrorHandlerFunction = XIOErrorHandler (*)(XIOErrorHandler);

SetIOErrorHandlerFunction XlibSetIOErrorHandler()
{
    static const auto s_Function =
        reinterpret_cast<SetIOErrorHandlerFunction>(::dlsym(RTLD_NEXT, "XSetIOErrorHandler"));
    return s_Function;
}

} // namespace

void* X11Display()
{
    if (s_X11.display || s_X11.triedToOpen)
        return s_X11.display;
    if (std::strcmp(GetVideoDriverName(), "x11") != 0)
        return nullptr;
    s_X11.triedToOpen = true;
    s_X11.display = XOpenDisplay(nullptr);
    if (!s_X11.display)
        LogMessage("X11: cannot open a second connection to the display\n");
    return s_X11.display;
}

void InstallX11ErrorHandler()
{
    XSetErrorHandler(&LogX11Error);
    InstallX11IOErrorHandler();
}

void InstallX11IOErrorHandler()
{
    if (SetIOErrorHandlerFunction set = XlibSetIOErrorHandler())
        set(&EndOnLostX11Connection);
    s_KeepOurIOErrorHandler = true;
    // A write to the connection of a server that has gone raises SIGPIPE,
    // which would end the process by that signal before Xlib could report
    // the broken connection. Caught, the write fails with EPIPE instead;
    // unlike an ignored signal, a caught one is back to its default in the
    // programs we start.
    struct sigaction action{};
    action.sa_handler = &NoteBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

} // namespace Platform::Local

// Xlib has one handler of a lost connection for the whole process. GDK puts
// its own in place while it opens its display (the wallpaper's tray thread
// does that while the main thread draws), and GDK's ends the process without
// a word: a server ending in that moment left no line in the log. This
// definition takes the place of Xlib's for every caller in the process, the
// libraries included, and keeps ours once it is there.
extern "C" XIOErrorHandler XSetIOErrorHandler(XIOErrorHandler handler)
{
    using namespace Platform::Local;
    if (s_KeepOurIOErrorHandler && handler != &EndOnLostX11Connection)
        return &EndOnLostX11Connection;
    const SetIOErrorHandlerFunction set = XlibSetIOErrorHandler();
    return set ? set(handler) : nullptr;
}

namespace Platform {

void EndProcessOnLostDisplay()
{
    Local::InstallX11IOErrorHandler();
}

} // namespace Platform

namespace Platform::Local {

std::optional<bool> X11HasExtension(const char* name)
{
    // Our own connection, opened now if SDL has not started yet. It stays
    // open: an X server resets when its last client leaves, and SDL's
    // connection would then meet a server that refuses it for a moment.
    if (!s_X11.display) {
        s_X11.triedToOpen = true;
        s_X11.display = XOpenDisplay(nullptr);
    }
    if (!s_X11.display)
        return std::nullopt;
    int opcode = 0, eventBase = 0, errorBase = 0;
    return XQueryExtension(s_X11.display, name, &opcode, &eventBase, &errorBase) != False;
}

void BeginX11ErrorTrap()
{
    if (s_X11.display)
        XSync(s_X11.display, False);
    s_TrapStart = s_ErrorCount;
}

int X11ErrorsSinceTrap()
{
    if (s_X11.display)
        XSync(s_X11.display, False);
    return s_ErrorCount - s_TrapStart;
}

void ExpectX11ErrorsAbout(unsigned long resource)
{
    if (std::find(s_GoneResources.begin(), s_GoneResources.end(), resource) == s_GoneResources.end())
        s_GoneResources.push_back(resource);
}

void BeginQuietX11ErrorTrap()
{
    if (s_X11.display)
        XSync(s_X11.display, False);
    s_QuietTrap = true;
    s_QuietError = 0;
}

int EndQuietX11ErrorTrap()
{
    if (s_X11.display)
        XSync(s_X11.display, False);
    s_QuietTrap = false;
    return s_QuietError;
}

bool QueryX11IdleMilliseconds(std::uint64_t& idle)
{
    auto* display = static_cast<Display*>(X11Display());
    if (!display)
        return false;
    if (s_X11.screenSaverExtension < 0) {
        int eventBase = 0, errorBase = 0;
        s_X11.screenSaverExtension = XScreenSaverQueryExtension(display, &eventBase, &errorBase) ? 1 : 0;
        if (s_X11.screenSaverExtension)
            s_X11.idleInfo = XScreenSaverAllocInfo();
    }
    if (!s_X11.idleInfo || !XScreenSaverQueryInfo(display, DefaultRootWindow(display), s_X11.idleInfo))
        return false;
    idle = s_X11.idleInfo->idle;
    return true;
}

void CloseX11Connection()
{
    StopDesktopWatch();
    if (s_X11.idleInfo)
        XFree(s_X11.idleInfo);
    if (s_X11.display)
        XCloseDisplay(s_X11.display);
    s_X11 = X11State();
    // Ids of gone windows are given out again on the next connection.
    s_GoneResources.clear();
}

} // namespace Platform::Local
