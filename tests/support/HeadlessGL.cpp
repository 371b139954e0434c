#include "support/HeadlessGL.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace TestSupport {

HeadlessGL* HeadlessGL::Get()
{
    static HeadlessGL* instance = [] {
        auto* gl = new HeadlessGL;
        if (!gl->Create()) {
            delete gl;
            return static_cast<HeadlessGL*>(nullptr);
        }
        return gl;
    }();
    return instance && instance->MakeCurrent() ? instance : nullptr;
}

bool HeadlessGL::MakeCurrent()
{
    return eglMakeCurrent(static_cast<EGLDisplay>(m_Display), EGL_NO_SURFACE, EGL_NO_SURFACE,
                          static_cast<EGLContext>(m_Context));
}

void HeadlessGL::Release()
{
    if (eglGetCurrentContext() == static_cast<EGLContext>(m_Context))
        eglMakeCurrent(static_cast<EGLDisplay>(m_Display), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool HeadlessGL::Create()
{
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        return false;
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API))
        return false;
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT)
        return false;
    m_Display = display;
    m_Context = context;
    return true;
}

void HeadlessGL::BindTarget(int width, int height, std::uint32_t clear)
{
    if (width != m_Width || height != m_Height) {
        if (m_Framebuffer) {
            glDeleteFramebuffers(1, &m_Framebuffer);
            glDeleteTextures(1, &m_Color);
        }
        glGenTextures(1, &m_Color);
        glBindTexture(GL_TEXTURE_2D, m_Color);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
        glGenFramebuffers(1, &m_Framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_Color, 0);
        m_Width = width;
        m_Height = height;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
    glViewport(0, 0, width, height);
    glClearColor(float((clear >> 16) & 0xFF) / 255.0f, float((clear >> 8) & 0xFF) / 255.0f,
                 float(clear & 0xFF) / 255.0f, float(clear >> 24) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

std::uint32_t HeadlessGL::ReadPixel(int x, int y) const
{
    unsigned char rgba[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return (std::uint32_t(rgba[3]) << 24) | (std::uint32_t(rgba[0]) << 16) | (std::uint32_t(rgba[1]) << 8) | rgba[2];
}

} // namespace TestSupport
