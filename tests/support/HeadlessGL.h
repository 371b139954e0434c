// Test support: a headless OpenGL 4.5 compatibility context (EGL, surfaceless
// Mesa platform) with a small RGBA8 render target, for pixel tests that draw
// with raw GL calls. The program's own context code lives in the platform
// layer; this stays minimal on purpose.
//
// Thread: the test's thread. One context per test program, kept until exit;
// Get makes it current and Release lets go of it again. A test must call
// Release when done: with this EGL context left current, the thread's GL
// dispatch stays with EGL, and a GLX context the platform layer makes later in
// the same program cannot be made current (a window test would then fail
// only when run after a pixel test).
#pragma once

#include <cstdint>

namespace TestSupport {

class HeadlessGL
{
public:
    // The shared context, current on return; nullptr when this machine has no
    // surfaceless EGL with GL 4.5 (the caller skips its test then).
    static HeadlessGL* Get();
    // Makes no context current on this thread; the objects made in the
    // context stay for the next Get.
    void Release();

    // Binds a width x height RGBA8 framebuffer (recreated when the size
    // changes), sets the viewport to it and clears it to `clear` (ARGB).
    void BindTarget(int width, int height, std::uint32_t clear);
    // The pixel at (x, y), row 0 first as glReadPixels gives it, as ARGB.
    std::uint32_t ReadPixel(int x, int y) const;

private:
    HeadlessGL() = default;
    bool Create();
    bool MakeCurrent();

    void* m_Display = nullptr;
    void* m_Context = nullptr;

    unsigned int m_Framebuffer = 0;
    unsigned int m_Color = 0;
    int m_Width = 0;
    int m_Height = 0;
};

} // namespace TestSupport
