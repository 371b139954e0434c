// Windows: our top-level windows, and children of windows that another
// program owns (a screensaver host's window, the settings preview).
//
// Implemented: creation with position and size as a decorated window, a
// borderless popup, or a borderless window covering one display; created shown
// or hidden; title, icon, show/hide/minimise/maximise, move/resize, client
// size, per-window user data, destruction. A foreign child window follows its
// parent's size (show, move and resize requests leave it alone) and is closed
// (WM_CLOSE) when the parent goes away.
// Not implemented: window classes, parent/child relations between our own
// windows, z-order other than "topmost", layered transparency.
//
// HWND values are opaque handles that never repeat within a process: a stale
// or made-up handle is rejected (false/null and a "WINDOW:" log line), never
// dereferenced.
//
// Thread: main thread (the one that called InitVideo), except IsWindow.
#pragma once

#include "Platform/WinTypes.h"
#include "Platform/WindowMessages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

enum class WindowKind
{
    Normal,             // title bar and border; the user may resize it
    Popup,              // no decoration (WS_POPUP)
    FullscreenDesktop,  // no decoration, covering display `display` at its current mode
};

// The framebuffer a window's GL context will draw into. On X11 the window's
// visual fixes it, so it is chosen when the window is made.
struct GLPixelFormat
{
    int depthBits = 24;    // 0: no depth buffer
    int stencilBits = 8;   // 0: no stencil buffer
    int samples = 0;       // multisample count; 0 or 1: none
};

struct WindowDesc
{
    std::string title;              // UTF-8
    WindowKind kind = WindowKind::Normal;
    int x = 0;                      // desktop position of the client area, pixels
    int y = 0;                      //   (both ignored for FullscreenDesktop)
    int width = 640;                // client size, pixels, at least 1
    int height = 480;               //   (both ignored for FullscreenDesktop)
    int display = 0;                // FullscreenDesktop: which display (Displays.h index)
    bool visible = true;            // false: created hidden, ShowWindow shows it
    bool topmost = false;           // kept above other windows
    bool opengl = true;             // the window will take a GLContext
    GLPixelFormat pixelFormat;      // used when opengl
    WNDPROC proc = nullptr;         // null: DefWindowProc answers everything
};

// Creates a window. WM_CREATE is sent to its procedure before this returns;
// a procedure answering -1 refuses the window (null is returned). Returns null
// and logs on failure (video not started, bad size, display index out of range).
HWND CreateWindow(const WindowDesc& desc);
// Why the last CreateWindow on this thread failed, in the words of its log
// line after the title ("GLX is not supported", "no display 2"); "" when it
// succeeded or none was made. For the user's error box.
std::string GetWindowFailure();

// Creates a window inside the X11 window `parentId` that another program owns,
// filling and following it (WM_SIZE on every change; WM_CLOSE when the parent
// is destroyed). Needs the X11 driver. Never maps a top-level window of ours.
// Returns null and logs when the parent does not exist or no GL visual fits.
HWND CreateForeignChildWindow(std::uint64_t parentId, WNDPROC proc, const GLPixelFormat& pixelFormat = {});

// Reads a window id as screensaver hosts pass it ("0x1a00005" or "27262981").
// Returns false and logs for anything else (empty, junk, zero, beyond 29 bits).
bool ParseForeignWindowId(const char* text, std::uint64_t& id);

// Sends WM_DESTROY, then destroys the window; its queued messages are dropped.
// Returns false for an unknown handle.
bool DestroyWindow(HWND hwnd);

// True while hwnd names a live window. Any thread.
bool IsWindow(HWND hwnd);

// SW_HIDE, SW_SHOW, SW_SHOWNA, SW_SHOWNORMAL, SW_SHOWNOACTIVATE, SW_RESTORE,
// SW_SHOWMINIMIZED, SW_MINIMIZE, SW_SHOWMAXIMIZED. Returns whether the window
// was visible before (false also for an unknown handle or command).
bool ShowWindow(HWND hwnd, int command);
bool IsWindowVisible(HWND hwnd);

// Moves the client area to (x, y) and resizes it to width x height pixels.
bool MoveWindow(HWND hwnd, int x, int y, int width, int height);

// As MoveWindow, honouring SWP_NOMOVE, SWP_NOSIZE, SWP_SHOWWINDOW,
// SWP_HIDEWINDOW; the z-order, activation and redraw flags change nothing.
bool SetWindowPos(HWND hwnd, int x, int y, int width, int height, UINT flags);

// Client-area size in pixels. False (and 0 x 0) for an unknown handle.
bool GetClientSize(HWND hwnd, int& width, int& height);
// Desktop position of the client area's top-left corner.
bool GetWindowPosition(HWND hwnd, int& x, int& y);
// Index of the display that holds most of the window, or -1.
int GetWindowDisplay(HWND hwnd);

// Title in UTF-8. Foreign children ignore it (true): the host titles its window.
bool SetWindowTitle(HWND hwnd, const std::string& title);
// Icon from width x height pixels, 4 bytes each in R, G, B, A order, rows top
// first. Foreign children ignore it (true).
bool SetWindowIcon(HWND hwnd, const std::uint8_t* rgba, int width, int height);

// A value the caller keeps with the window (0 until set). Set returns the old one.
LONG_PTR SetWindowUserData(HWND hwnd, LONG_PTR value);
LONG_PTR GetWindowUserData(HWND hwnd);

// Replaces the window procedure (null: DefWindowProc); returns the old one.
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc);

// Live windows in creation order.
std::vector<HWND> GetWindows();

// Whether the window is a child of a window another program owns.
bool IsForeignChildWindow(HWND hwnd);
// Whether the host's window of a foreign child is gone (asked of the X server
// now; a gone window is logged and gets WM_CLOSE once). False for other windows.
bool ForeignWindowGone(HWND hwnd);

// Shows or hides the mouse cursor over all our windows.
void SetCursorVisible(bool visible);

} // namespace Platform
