// SDL video start and stop, and the few settings every mode needs.
#include "Platform/Video.h"

#include "Platform/PlatformLog.h"
#include "Platform/WindowLocal.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace Platform {

namespace {

struct VideoState
{
    bool started = false;
    std::string driver;
    std::thread::id mainThread;
    Uint32 wakeEvent = 0;
};

VideoState s_Video;
std::string s_VideoFailure;  // GetVideoFailure's answer

const char* ChooseDriver(VideoDriver driver)
{
    switch (driver) {
    case VideoDriver::X11: return "x11";
    case VideoDriver::Offscreen: return "offscreen";
    case VideoDriver::Auto: break;
    }
    return IsDisplayNamed() ? "x11" : "offscreen";
}

// Windows draw through GLX, unless the display has no GLX extension (as some
// remote and virtual X servers have not): EGL on the same X display then makes
// their visuals and contexts, and the frames reach the screen just the same.
// A choice made in the environment stands.
void ChooseWindowContextApi()
{
    // A hint outlives SDL_Quit: an earlier display's choice goes.
    SDL_ResetHint(SDL_HINT_VIDEO_X11_FORCE_EGL);
    const std::optional<bool> glx = Local::X11HasExtension("GLX");
    if (!glx || *glx)
        return;
    if (SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1"))
        LogMessage("VIDEO: the display has no GLX extension; windows draw through EGL\n");
    else
        LogMessage("VIDEO: the display has no GLX extension, and %s=%s in the environment decides how windows "
                   "draw\n",
                   SDL_HINT_VIDEO_X11_FORCE_EGL, SDL_GetHint(SDL_HINT_VIDEO_X11_FORCE_EGL));
}

} // namespace

std::string GetVideoFailure()
{
    return s_VideoFailure;
}

bool IsDisplayNamed()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

bool InitVideo(VideoDriver driver)
{
    if (s_Video.started)
        return true;
    const char* name = ChooseDriver(driver);
    // SDL blocks the desktop's screensaver and DPMS by default; a screensaver
    // or wallpaper must never do that. The driver is ours to choose (Wayland
    // is not supported), so both override the environment.
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, name, SDL_HINT_OVERRIDE);
    // Closing the last window is the window procedure's decision, not SDL's.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // With one window per monitor, focus moving between them must not
    // minimise the one left behind.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (std::string(name) == "x11") {
        Local::InstallX11ErrorHandler();
        // SDL reads the choice when it starts.
        ChooseWindowContextApi();
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        s_VideoFailure = std::string("the ") + name + " video driver: " + SDL_GetError();
        LogMessage("VIDEO: cannot start %s\n", s_VideoFailure.c_str());
        Local::CloseX11Connection();
        return false;
    }
    s_VideoFailure.clear();
    s_Video.started = true;
    s_Video.driver = name;
    s_Video.mainThread = std::this_thread::get_id();
    s_Video.wakeEvent = SDL_RegisterEvents(1);
    Local::ResetInputState();
    LogMessage("VIDEO: %s video driver started\n", name);
    return true;
}

void ShutdownVideo()
{
    if (!s_Video.started)
        return;
    Local::DestroyAllWindows();
    Local::CloseX11Connection();
    Local::ClearQueue();
    SDL_Quit();
    s_Video = VideoState();
}

bool IsVideoStarted()
{
    return s_Video.started;
}

bool IsHeadless()
{
    return s_Video.started && s_Video.driver == "offscreen";
}

const char* GetVideoDriverName()
{
    return s_Video.driver.c_str();
}

namespace Local {

bool IsMainThread()
{
    return s_Video.started && std::this_thread::get_id() == s_Video.mainThread;
}

Uint32 WakeEventType()
{
    return s_Video.wakeEvent;
}

void ApplyGLAttributes(const GLPixelFormat& format)
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // No destination alpha: on X11 it selects a 32-bit visual that a
    // compositor would blend with whatever lies below the window.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, format.stencilBits);
    const bool multisample = format.samples > 1;
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, multisample ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, multisample ? format.samples : 0);
}

} // namespace Local

} // namespace Platform
