// OpenGL 4.5 compatibility-profile contexts, loaded through libepoxy, for a
// window or for rendering without any display.
//
// Implemented: a context for one of our windows (X11: GLX through SDL, or EGL
// on the X display when the display has no GLX); for
// a child of a window another program owns, a context drawing into a
// framebuffer of ours (EGL pbuffer at the window's size) whose swap copies
// the frame into the window, so the driver never meets a window its owner
// destroyed (ForeignWindow.cpp); a headless context drawing into an offscreen
// framebuffer of a given size, made by SDL's offscreen driver when that driver
// runs, else directly with EGL (Mesa's surfaceless platform, then the device
// platform, then the default display) and a pbuffer; make current, swap,
// swap interval, drawable size, drawing into another window with the same
// context. One "GL:" log line tells which path was taken.
// Not implemented: shared contexts, contexts below 4.5, GLES.
//
// Thread: the thread that created the context (the main thread for window
// contexts); a context is current on one thread at a time.
#pragma once

#include "Platform/WinTypes.h"

#include <memory>
#include <string>

namespace Platform {

enum class GLSurfaceKind
{
    Window,          // a visible (or hidden) window of the video system
    SdlOffscreen,    // SDL's offscreen driver: an EGL pbuffer behind an SDL window
    EglPbuffer,      // EGL used directly: a pbuffer, no SDL involved
    ForeignCopy,     // an EGL pbuffer whose frames are copied into a foreign child window
};

class GLContext
{
public:
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // A context for hwnd, made current. Null (logged) when the window is
    // unknown, was made without `opengl`, or the driver cannot give 4.5
    // compatibility.
    static std::unique_ptr<GLContext> CreateForWindow(HWND hwnd);

    // A context drawing into a width x height framebuffer (RGBA8, depth 24,
    // stencil 8) that no display shows, made current. Works with or without
    // an X server; with the offscreen driver running it uses that driver.
    // Null (logged) when no path gives 4.5 compatibility.
    static std::unique_ptr<GLContext> CreateHeadless(int width, int height);

    bool MakeCurrent();
    // Whether the context is current on this thread, drawing into its own
    // window or framebuffer (cheap: no call reaches the driver).
    bool IsCurrent() const;
    // Shows the back buffer (window) or finishes the frame (headless).
    bool SwapBuffers();

    // Makes the context current on another window of ours, so that one
    // context can show frames in several windows (one per monitor). The
    // window must have been made with `opengl` and the same pixel format as
    // the context's own; the next MakeCurrent returns the context to its own
    // window. False (logged) for headless contexts, unknown windows, or when
    // the driver refuses the pairing.
    bool MakeCurrentOn(HWND hwnd);
    // Shows the back buffer of a window the context drew into after MakeCurrentOn.
    bool SwapBuffersOn(HWND hwnd);
    // 0: no wait; 1: wait for vertical blank; -1: adaptive when available.
    // False when the driver refuses (the previous interval stays).
    bool SetSwapInterval(int interval);

    // Size of the default framebuffer in pixels. A context copying into a
    // foreign child first gives its framebuffer the window's current size
    // (the present asks right before it draws).
    void GetDrawableSize(int& width, int& height) const;

    GLSurfaceKind GetSurfaceKind() const;
    HWND GetWindow() const;  // null for headless contexts made with EGL
    // Whether the program destroyed the window this context draws into: the
    // context can no longer be made current, and that is no fault.
    bool IsWindowClosed() const;

    struct Impl;

private:
    explicit GLContext(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_pImpl;
};

// Why the last context that could not be made failed, in the driver's or the
// video system's words (for a window: "the driver gave OpenGL 3.0 Mesa ...",
// or the GLX error); "" when the last attempt succeeded or none was made.
// For the user's error box; the "GL:" log line says the same. Any thread.
std::string GetContextFailure();

} // namespace Platform
