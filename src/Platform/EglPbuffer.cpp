// EGL without any window system. Mesa offers the surfaceless platform for
// exactly this; the device platform and the default display are tried after
// it for other drivers.
#include "Platform/EglPbuffer.h"

#include <epoxy/egl.h>

namespace Platform::Local {

namespace {

EGLDisplay OpenDisplay(std::string& platform)
{
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) {
            platform = "surfaceless";
            return display;
        }
    }
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_device") &&
        epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration")) {
        EGLDeviceEXT device = nullptr;
        EGLint count = 0;
        if (eglQueryDevicesEXT(1, &device, &count) && count > 0) {
            EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
            if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) {
                platform = "device";
                return display;
            }
        }
    }
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) {
        platform = "default display";
        return display;
    }
    return EGL_NO_DISPLAY;
}

} // namespace

bool CreateEglPbuffer(int width, int height, EglPbuffer& out, std::string& error)
{
    out = EglPbuffer();
    EGLDisplay display = OpenDisplay(out.platform);
    if (display == EGL_NO_DISPLAY) {
        error = "no EGL display";
        return false;
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                       EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglBindAPI(EGL_OPENGL_API) || !eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) {
        error = "no EGL configuration for desktop GL pbuffers (" + out.platform + ")";
        return false;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        error = "EGL cannot make an OpenGL 4.5 compatibility context (" + out.platform + ")";
        return false;
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (surface == EGL_NO_SURFACE || !eglMakeCurrent(display, surface, surface, context)) {
        error = "EGL cannot make a " + std::to_string(width) + " x " + std::to_string(height) + " pbuffer current";
        if (surface != EGL_NO_SURFACE)
            eglDestroySurface(display, surface);
        eglDestroyContext(display, context);
        return false;
    }
    out.display = display;
    out.context = context;
    out.surface = surface;
    out.config = config;
    out.width = width;
    out.height = height;
    return true;
}

bool MakeEglPbufferCurrent(const EglPbuffer& pbuffer)
{
    return pbuffer.display && eglMakeCurrent(pbuffer.display, pbuffer.surface, pbuffer.surface, pbuffer.context);
}

bool ResizeEglPbuffer(EglPbuffer& pbuffer, int width, int height)
{
    if (!pbuffer.display)
        return false;
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(pbuffer.display, pbuffer.config, surfaceAttributes);
    if (surface == EGL_NO_SURFACE)
        return false;
    if (!eglMakeCurrent(pbuffer.display, surface, surface, pbuffer.context)) {
        eglDestroySurface(pbuffer.display, surface);
        return false;
    }
    eglDestroySurface(pbuffer.display, pbuffer.surface);
    pbuffer.surface = surface;
    pbuffer.width = width;
    pbuffer.height = height;
    return true;
}

bool IsEglPbufferCurrent(const EglPbuffer& pbuffer)
{
    return pbuffer.context && eglGetCurrentContext() == pbuffer.context &&
           eglGetCurrentSurface(EGL_DRAW) == pbuffer.surface;
}

bool SwapEglPbuffer(const EglPbuffer& pbuffer)
{
    // A pbuffer has no front buffer to show; finishing the frame is the swap.
    if (!pbuffer.display)
        return false;
    glFinish();
    return true;
}

bool SetEglSwapInterval(const EglPbuffer& pbuffer, int interval)
{
    return pbuffer.display && eglSwapInterval(pbuffer.display, interval);
}

void ReleaseCurrentEgl()
{
    EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool DestroyEglPbuffer(EglPbuffer& pbuffer)
{
    if (!pbuffer.display)
        return false;
    const bool wasCurrent = eglGetCurrentContext() == pbuffer.context;
    if (wasCurrent)
        eglMakeCurrent(pbuffer.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(pbuffer.display, pbuffer.surface);
    eglDestroyContext(pbuffer.display, pbuffer.context);
    // An EGL display is one per platform and process, and termination is not
    // counted: SDL's offscreen driver may be using the same display, so it
    // stays initialised (also after a failed creation above).
    pbuffer = EglPbuffer();
    return wasCurrent;
}

} // namespace Platform::Local
