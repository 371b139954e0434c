// GL contexts: SDL's for windows (GLX on X11, EGL with the offscreen driver),
// EGL directly for headless rendering when SDL cannot provide it and for
// windows another program owns (the frame is copied into those).
//
// Every context must reach 4.5 with the compatibility profile: the device
// layer relies on glClipControl and the fixed-function entry points both.
#include "Platform/GLContext.h"

#include "Platform/EglPbuffer.h"
#include "Platform/PlatformLog.h"
#include "Platform/Video.h"
#include "Platform/WindowLocal.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include <epoxy/gl.h>

namespace Platform {

namespace {

// Headless framebuffers larger than this are refused as bad input.
constexpr int kMaxHeadlessSize = 16384;

// The kind of context current on this thread, as this file last set it. Each path that makes,
// releases or deletes a context updates it, so ReleaseOtherApi and IsCurrent can rely on it
// without asking the driver. It is per thread because a current GL context is per thread.
thread_local Local::ContextApi t_CurrentApi = Local::ContextApi::NoneCurrent;

// Guards s_Failure, so GetContextFailure may read it from any thread while a creation on another
// thread writes it.
std::mutex s_FailureMutex;
// Each creation attempt overwrites it: empty after a success, the reasons after a failure.
std::string s_Failure;  // GetContextFailure's answer

void NoteFailure(std::string why)
{
    std::lock_guard<std::mutex> lock(s_FailureMutex);
    s_Failure = std::move(why);
}

// A thread can have a GLX or an EGL context current, never one of each (the
// GL dispatch is shared), so the other kind is released before a switch.
void ReleaseOtherApi(Local::ContextApi next)
{
    // A null context releases the GLX context that SDL reports current. A current EGL context is
    // released through the pbuffer helper instead.
    if (next == Local::ContextApi::Egl && t_CurrentApi == Local::ContextApi::Glx)
        SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
    else if (next == Local::ContextApi::Glx && t_CurrentApi == Local::ContextApi::Egl)
        Local::ReleaseCurrentEgl();
    // Reset even when nothing was released. Callers set it again only after their make-current
    // succeeds, so a failed switch leaves it NoneCurrent.
    t_CurrentApi = Local::ContextApi::NoneCurrent;
}

// Checks the context now current; on failure says why.
bool HasRequiredVersion(std::string& why)
{
    // epoxy encodes the version as major times ten plus minor, so 4.5 is 45 and 3.2 is 32. The
    // profile-mask query exists only from 3.2, so an older context keeps profile 0 and fails the
    // check below.
    const int version = epoxy_gl_version();
    GLint profile = 0;
    if (version >= 32)
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // A 4.6 core context fails here: its version is 46, but its profile lacks the compatibility
    // bit. A GLES context fails the desktop test whatever its version.
    if (epoxy_is_desktop_gl() && version >= 45 && (profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT))
        return true;
    // The driver's own version string is quoted so the log shows what was actually given, and not
    // only that the check failed.
    const char* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    why = std::string("the driver gave OpenGL ") + (text ? text : "(unknown)");
    return false;
}

const char* RendererName()
{
    // glGetString can return null (for instance with no current context), so a placeholder keeps
    // the log format strings from getting null.
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return renderer ? renderer : "(unknown renderer)";
}

bool ValidHeadlessSize(int width, int height)
{
    // Both bounds are inclusive: 1 x 1 and 16384 x 16384 pass, while 0 x 600 and 16385 x 16 are
    // refused.
    return width >= 1 && height >= 1 && width <= kMaxHeadlessSize && height <= kMaxHeadlessSize;
}

} // namespace

// Holds either an SDL context drawing into sdlWindow or an EGL pbuffer context; kind says which is
// in use and what SwapBuffers does.
struct GLContext::Impl
{
    GLSurfaceKind kind = GLSurfaceKind::Window;
    HWND hwnd = nullptr;
    SDL_Window* sdlWindow = nullptr;
    // True only for the hidden window CreateHeadless makes; windows taken from a window record are
    // not destroyed here.
    bool ownsSdlWindow = false;
    SDL_GLContext sdlContext = nullptr;
    bool usesGlx = false;
    Local::EglPbuffer egl;

    // The tracker is cleared only when the context being deleted is the one current here, so it
    // never names a deleted context. The EGL side clears it when DestroyEglPbuffer returns true.
    ~Impl()
    {
        if (sdlContext) {
            if (SDL_GL_GetCurrentContext() == sdlContext)
                t_CurrentApi = Local::ContextApi::NoneCurrent;
            SDL_GL_DeleteContext(sdlContext);
        }
        if (ownsSdlWindow && sdlWindow)
            SDL_DestroyWindow(sdlWindow);
        if (Local::DestroyEglPbuffer(egl))
            t_CurrentApi = Local::ContextApi::NoneCurrent;
    }

    // Makes an SDL context for sdlWindow; false (and why) unless it is 4.5 compatibility.
    bool CreateSdlContext(const GLPixelFormat& format, std::string& why)
    {
        // On X11 SDL uses GLX unless told to use EGL (the display has no GLX).
        usesGlx = std::strcmp(GetVideoDriverName(), "x11") == 0 &&
                  !SDL_GetHintBoolean(SDL_HINT_VIDEO_X11_FORCE_EGL, SDL_FALSE);
        // The other API is released first, because a thread cannot hold a GLX and an EGL context
        // at once.
        ReleaseOtherApi(SdlApi());
        // SDL reads these attributes when the context is created, so they must be set before
        // SDL_GL_CreateContext.
        Local::ApplyGLAttributes(format);
        sdlContext = SDL_GL_CreateContext(sdlWindow);
        // If creation works but make-current fails, sdlContext stays set, and ~Impl deletes it.
        if (!sdlContext || SDL_GL_MakeCurrent(sdlWindow, sdlContext) != 0) {
            why = SDL_GetError();
            return false;
        }
        // Set before the version check, which queries whatever context is current.
        t_CurrentApi = SdlApi();
        if (HasRequiredVersion(why))
            return true;
        // A context below 4.5 compatibility is deleted, and the pointer is cleared so ~Impl does
        // not delete it again.
        SDL_GL_DeleteContext(sdlContext);
        sdlContext = nullptr;
        t_CurrentApi = Local::ContextApi::NoneCurrent;
        return false;
    }

    // eglKind is EglPbuffer for plain headless use and ForeignCopy when frames go on into a
    // foreign window.
    bool CreateEgl(int width, int height, std::string& why, GLSurfaceKind eglKind = GLSurfaceKind::EglPbuffer)
    {
        ReleaseOtherApi(Local::ContextApi::Egl);
        if (!Local::CreateEglPbuffer(width, height, egl, why))
            return false;
        t_CurrentApi = Local::ContextApi::Egl;
        kind = eglKind;
        if (HasRequiredVersion(why))
            return true;
        Local::DestroyEglPbuffer(egl);
        t_CurrentApi = Local::ContextApi::NoneCurrent;
        return false;
    }

    Local::ContextApi SdlApi() const { return usesGlx ? Local::ContextApi::Glx : Local::ContextApi::Egl; }

    // Both must agree: the tracker says EGL and the EGL side reports this pbuffer current.
    bool IsCurrentEgl() const { return t_CurrentApi == Local::ContextApi::Egl && Local::IsEglPbufferCurrent(egl); }

    // SdlOffscreen is not counted here: it goes through SDL calls even when SDL's offscreen driver
    // uses EGL underneath.
    bool UsesEgl() const { return kind == GLSurfaceKind::EglPbuffer || kind == GLSurfaceKind::ForeignCopy; }

    // The foreign child's record while its host's window is there, else null.
    Local::WindowRecord* LiveForeignRecord() const
    {
        // Window records are looked up only on the main thread. Elsewhere this gives null, so
        // other threads neither follow the size nor copy frames.
        Local::WindowRecord* record = Local::IsMainThread() ? Local::FindWindowRecord(hwnd) : nullptr;
        return record && record->foreignChild ? record : nullptr;
    }

    // The pbuffer takes the window's size before a frame is drawn into it.
    void FollowForeignSize()
    {
        Local::WindowRecord* record = LiveForeignRecord();
        // For example, an 800 x 600 pbuffer in a window now 1024 x 768 is resized; equal sizes
        // return at once.
        if (!record || (record->foreignWidth == egl.width && record->foreignHeight == egl.height))
            return;
        // On failure the pbuffer keeps its old size and frames go on at that size; only the log
        // tells the difference.
        if (!Local::ResizeEglPbuffer(egl, record->foreignWidth, record->foreignHeight))
            LogMessage("GL: the framebuffer stays %d x %d for a %d x %d window\n", egl.width, egl.height,
                       record->foreignWidth, record->foreignHeight);
        // Resizing can change what is current, so the tracker is taken again from the pbuffer's
        // state rather than assumed.
        t_CurrentApi = Local::IsEglPbufferCurrent(egl) ? Local::ContextApi::Egl : Local::ContextApi::NoneCurrent;
    }

    // The frame in the pbuffer, into the foreign child; false once its host's window is gone.
    bool CopyToForeignWindow()
    {
        Local::WindowRecord* record = LiveForeignRecord();
        // The buffer is asked for at the pbuffer's size, the size that glReadPixels below writes.
        std::uint8_t* pixels = record ? Local::ForeignFrameBuffer(*record, egl.width, egl.height) : nullptr;
        if (!pixels)
            return false;
        // The device keeps its own idea of these bindings: they are put back.
        GLint packBuffer = 0, alignment = 0, rowLength = 0, readFramebuffer = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        // With alignment 4 and row length 0, BGRA rows are packed tight: width 1023 gives 4092
        // bytes per row, no padding. The pack buffer is unbound so that pixels is read as a client
        // pointer, not as a buffer offset.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        // Framebuffer 0 is the pbuffer itself, which holds the presented frame whatever the device
        // had bound.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // As always with glReadPixels, the rows arrive bottom row first.
        glReadPixels(0, 0, egl.width, egl.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
        glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer));
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
        return Local::PutForeignFrame(*record);
    }

    // Our own windows go only when the program destroys them, which it does
    // before the last objects of the device drawing there are let go: those
    // then go with the context, and nothing is drawn. Not a fault to log.
    bool WindowClosed() const { return hwnd && !UsesEgl() && !IsWindow(hwnd); }
};

GLContext::GLContext(std::unique_ptr<Impl> impl) : m_pImpl(std::move(impl)) {}

GLContext::~GLContext() = default;

std::unique_ptr<GLContext> GLContext::CreateForWindow(HWND hwnd)
{
    // Window records exist only for the main thread, so a call from another thread lands in the
    // "does not exist" message.
    Local::WindowRecord* record = Local::IsMainThread() ? Local::FindWindowRecord(hwnd) : nullptr;
    if (!record || !record->opengl) {
        LogMessage("GL: window %p %s\n", static_cast<void*>(hwnd),
                   record ? "was made without OpenGL" : "does not exist (or this is not the main thread)");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->hwnd = hwnd;
    std::string why;
    if (record->foreign) {
        // No GL surface for a window whose lifetime another program decides.
        const int width = std::max(record->foreignWidth, 1), height = std::max(record->foreignHeight, 1);
        if (!impl->CreateEgl(width, height, why, GLSurfaceKind::ForeignCopy)) {
            NoteFailure(why);
            LogMessage("GL: no OpenGL 4.5 compatibility context for the window inside a foreign window: %s\n",
                       why.c_str());
            return nullptr;
        }
        NoteFailure(std::string());
        LogMessage("GL: OpenGL 4.5 compatibility context through EGL (%s platform, pbuffer %d x %d), frames "
                   "copied into the window inside a foreign window: %s\n",
                   impl->egl.platform.c_str(), width, height, RendererName());
        return std::unique_ptr<GLContext>(new GLContext(std::move(impl)));
    }
    impl->sdlWindow = record->sdl;
    // The kind is set before the attempt, so a headless SDL window keeps SdlOffscreen on success.
    impl->kind = IsHeadless() ? GLSurfaceKind::SdlOffscreen : GLSurfaceKind::Window;
    if (impl->CreateSdlContext(record->pixelFormat, why)) {
        NoteFailure(std::string());
        LogMessage("GL: OpenGL 4.5 compatibility context for a window (%s driver%s): %s\n", GetVideoDriverName(),
                   impl->usesGlx ? ", GLX" : ", EGL", RendererName());
        return std::unique_ptr<GLContext>(new GLContext(std::move(impl)));
    }
    // An on-screen window has no fallback: a separate EGL pbuffer would never reach the screen.
    if (!IsHeadless()) {
        LogMessage("GL: no OpenGL 4.5 compatibility context for the window: %s\n", why.c_str());
        NoteFailure(why);
        return nullptr;
    }
    // Nothing shows an offscreen window anyway, so EGL alone can stand in.
    int width = 0, height = 0;
    SDL_GetWindowSize(record->sdl, &width, &height);
    std::string eglWhy;
    if (!impl->CreateEgl(width, height, eglWhy)) {
        LogMessage("GL: no OpenGL 4.5 compatibility context: offscreen driver: %s; EGL: %s\n", why.c_str(),
                   eglWhy.c_str());
        // Both reasons are kept, so GetContextFailure tells why the SDL path and the EGL path each
        // failed.
        NoteFailure("offscreen driver: " + why + "; EGL: " + eglWhy);
        return nullptr;
    }
    NoteFailure(std::string());
    LogMessage("GL: OpenGL 4.5 compatibility context through EGL directly (%s platform, pbuffer %d x %d) "
               "because the offscreen driver failed (%s): %s\n",
               impl->egl.platform.c_str(), width, height, why.c_str(), RendererName());
    return std::unique_ptr<GLContext>(new GLContext(std::move(impl)));
}

std::unique_ptr<GLContext> GLContext::CreateHeadless(int width, int height)
{
    if (!ValidHeadlessSize(width, height)) {
        LogMessage("GL: bad headless framebuffer size %d x %d\n", width, height);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    // Kept as the reason logged on EGL success when the SDL path was never tried (not headless, or
    // not the main thread).
    std::string sdlWhy = "the offscreen video driver is not running";
    if (IsHeadless() && Local::IsMainThread()) {
        Local::ApplyGLAttributes(GLPixelFormat());
        impl->sdlWindow = SDL_CreateWindow("", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        impl->ownsSdlWindow = impl->sdlWindow != nullptr;
        impl->kind = GLSurfaceKind::SdlOffscreen;
        if (impl->sdlWindow && impl->CreateSdlContext(GLPixelFormat(), sdlWhy)) {
            NoteFailure(std::string());
            LogMessage("GL: OpenGL 4.5 compatibility context through SDL's offscreen driver (EGL pbuffer %d x %d): %s\n",
                       width, height, RendererName());
            return std::unique_ptr<GLContext>(new GLContext(std::move(impl)));
        }
        // When the window was made but the context failed, CreateSdlContext has already filled
        // sdlWhy.
        if (!impl->sdlWindow)
            sdlWhy = SDL_GetError();
        // The hidden window goes before the EGL fallback, so the SDL fields do not suggest the SDL
        // path; CreateEgl then overwrites kind.
        if (impl->ownsSdlWindow)
            SDL_DestroyWindow(impl->sdlWindow);
        impl->sdlWindow = nullptr;
        impl->ownsSdlWindow = false;
    }
    std::string eglWhy;
    if (!impl->CreateEgl(width, height, eglWhy)) {
        LogMessage("GL: no headless OpenGL 4.5 compatibility context: %s\n", eglWhy.c_str());
        NoteFailure(eglWhy);
        return nullptr;
    }
    NoteFailure(std::string());
    LogMessage("GL: OpenGL 4.5 compatibility context through EGL directly (%s platform, pbuffer %d x %d; %s): %s\n",
               impl->egl.platform.c_str(), width, height, sdlWhy.c_str(), RendererName());
    return std::unique_ptr<GLContext>(new GLContext(std::move(impl)));
}

bool GLContext::MakeCurrent()
{
    Impl& impl = *m_pImpl;
    if (impl.UsesEgl()) {
        ReleaseOtherApi(Local::ContextApi::Egl);
        // The tracker names EGL only when this pbuffer really became current.
        const bool made = Local::MakeEglPbufferCurrent(impl.egl);
        t_CurrentApi = made ? Local::ContextApi::Egl : Local::ContextApi::NoneCurrent;
        return made;
    }
    // A window the program destroyed is not bound again; the caller gets false and draws nothing.
    if (impl.WindowClosed())
        return false;
    ReleaseOtherApi(impl.SdlApi());
    // On failure the tracker stays NoneCurrent, as ReleaseOtherApi left it.
    if (SDL_GL_MakeCurrent(impl.sdlWindow, impl.sdlContext) != 0) {
        LogMessage("GL: cannot make the context current: %s\n", SDL_GetError());
        return false;
    }
    t_CurrentApi = impl.SdlApi();
    return true;
}

bool GLContext::SwapBuffers()
{
    Impl& impl = *m_pImpl;
    // ForeignCopy copies the frame out, EglPbuffer swaps the pbuffer, and Window and SdlOffscreen
    // go through SDL.
    if (impl.kind == GLSurfaceKind::ForeignCopy)
        return impl.CopyToForeignWindow();
    if (impl.kind == GLSurfaceKind::EglPbuffer)
        return Local::SwapEglPbuffer(impl.egl);
    if (impl.WindowClosed())
        return false;
    SDL_GL_SwapWindow(impl.sdlWindow);
    return true;
}

bool GLContext::IsCurrent() const
{
    const Impl& impl = *m_pImpl;
    if (impl.UsesEgl())
        return t_CurrentApi == Local::ContextApi::Egl && Local::IsEglPbufferCurrent(impl.egl);
    // The window is compared too, because MakeCurrentOn can bind this same context to another
    // window, and then this is false.
    return t_CurrentApi == impl.SdlApi() && SDL_GL_GetCurrentContext() == impl.sdlContext &&
           SDL_GL_GetCurrentWindow() == impl.sdlWindow;
}

// Binds this SDL context to another window made with OpenGL; EGL contexts and missing records are
// refused.
bool GLContext::MakeCurrentOn(HWND hwnd)
{
    Impl& impl = *m_pImpl;
    Local::WindowRecord* record = Local::IsMainThread() ? Local::FindWindowRecord(hwnd) : nullptr;
    if (impl.UsesEgl() || !impl.sdlContext || !record || !record->opengl) {
        LogMessage("GL: cannot draw into window %p with this context\n", static_cast<void*>(hwnd));
        return false;
    }
    ReleaseOtherApi(impl.SdlApi());
    if (SDL_GL_MakeCurrent(record->sdl, impl.sdlContext) != 0) {
        LogMessage("GL: cannot draw into window %p with this context: %s\n", static_cast<void*>(hwnd),
                   SDL_GetError());
        return false;
    }
    t_CurrentApi = impl.SdlApi();
    return true;
}

bool GLContext::SwapBuffersOn(HWND hwnd)
{
    // Swaps whatever context is current on that window, without checking that it was made with
    // OpenGL.
    Local::WindowRecord* record = Local::IsMainThread() ? Local::FindWindowRecord(hwnd) : nullptr;
    if (!record)
        return false;
    SDL_GL_SwapWindow(record->sdl);
    return true;
}

bool GLContext::SetSwapInterval(int interval)
{
    // The swap interval applies to the current context, so this context is made current first.
    if (!MakeCurrent())
        return false;
    Impl& impl = *m_pImpl;
    // SDL reports success as 0; the EGL helper returns a bool.
    const bool set = impl.UsesEgl() ? Local::SetEglSwapInterval(impl.egl, interval)
                                                            : SDL_GL_SetSwapInterval(interval) == 0;
    if (!set)
        LogMessage("GL: the driver keeps its swap interval (asked for %d)\n", interval);
    return set;
}

void GLContext::GetDrawableSize(int& width, int& height) const
{
    Impl& impl = *m_pImpl;
    width = height = 0;
    // The present asks right before it draws: the moment to follow the window.
    if (impl.kind == GLSurfaceKind::ForeignCopy && impl.IsCurrentEgl())
        impl.FollowForeignSize();
    if (impl.UsesEgl()) {
        width = impl.egl.width;
        height = impl.egl.height;
    } else if (!impl.WindowClosed()) {
        // A closed window reports 0 x 0 instead of querying a window that is gone.
        SDL_GL_GetDrawableSize(impl.sdlWindow, &width, &height);
    }
}

bool GLContext::IsWindowClosed() const
{
    return m_pImpl->WindowClosed();
}

GLSurfaceKind GLContext::GetSurfaceKind() const
{
    return m_pImpl->kind;
}

HWND GLContext::GetWindow() const
{
    return m_pImpl->hwnd;
}

std::string GetContextFailure()
{
    std::lock_guard<std::mutex> lock(s_FailureMutex);
    // The string is copied out under the lock, so the caller's copy cannot change while a creation
    // writes a new failure.
    return s_Failure;
}

namespace Local {

ContextApi CurrentContextApi()
{
    // Reports only what this file recorded; a context made current by other code is not seen here.
    return t_CurrentApi;
}

} // namespace Local

} // namespace Platform
