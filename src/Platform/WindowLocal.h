// Internals shared by the window, message, input, context and display files
// of the platform layer. No other folder includes this.
#pragma once

#include "Platform/Window.h"
#include "Platform/X11Local.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>

namespace Platform::Local {

struct ForeignImage;  // ForeignWindow.cpp: the image frames travel to the host's window in

// What the layer keeps for one window. Owned by the registry in Window.cpp;
// touched on the main thread only.
struct WindowRecord
{
    HWND handle = nullptr;
    SDL_Window* sdl = nullptr;
    Uint32 sdlId = 0;
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    bool opengl = false;
    GLPixelFormat pixelFormat;
    bool foreign = false;
    unsigned long foreignChild = 0;   // our X11 window inside the host's
    unsigned long foreignParent = 0;  // the host's X11 window
    unsigned long foreignColormap = 0;  // the child's colormap, freed with it
    // The child's size as we set it: SDL is never asked about (or told to
    // change) a window whose lifetime another program decides.
    int foreignWidth = 0;
    int foreignHeight = 0;
    void* foreignVisual = nullptr;  // the child's Visual*
    ForeignImage* foreignImage = nullptr;
    bool paintPending = false;
    bool focused = false;
    bool destroying = false;
    // Last size and state reported with WM_SIZE, so repeats are not reported.
    int reportedWidth = 0;
    int reportedHeight = 0;
    WPARAM reportedSizeKind = SIZE_RESTORED;
};

// ---- Video.cpp ----
bool IsMainThread();
Uint32 WakeEventType();
// Sets SDL's GL attributes for a 4.5 compatibility context with this framebuffer.
void ApplyGLAttributes(const GLPixelFormat& format);

// ---- Window.cpp ----
WindowRecord* FindWindowRecord(HWND hwnd);       // null when unknown
WindowRecord* FindWindowRecordBySdlId(Uint32 id); // null when unknown
// Takes ownership, assigns the handle and returns it.
HWND RegisterWindow(std::unique_ptr<WindowRecord> record);
// Sends WM_CREATE; destroys the window and returns null when it answers -1.
HWND FinishCreation(HWND hwnd, const char* what);
void DestroyAllWindows();

// ---- MessageQueue.cpp ----
// Posts without checking the handle (the caller has a live record).
void PostToQueue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void ClearQueue();

// ---- EventTranslation.cpp ----
void TranslateEvent(const SDL_Event& event);
// Work that needs every event of one read: the program losing focus as a whole.
void FinishEventBatch();
// Forgets keys, buttons and motion; the last input time becomes now.
void ResetInputState();
// VK code of a key (the sided code for Shift/Ctrl/Alt), 0 for keys without one.
int VirtualKeyFromSdl(SDL_Keycode key, SDL_Scancode scancode);

// ---- X11Connection.cpp / ForeignWindow.cpp ----
// Reads our own X connection: parents resized or destroyed, desktop changes.
void PumpForeignWindows();
void DestroyForeignChild(WindowRecord& record);
// The host's window went away: logged once, WM_CLOSE posted, nothing of the
// child is touched again.
void ForeignParentGone(WindowRecord& record);
// Asks the server whether the child is still there (ForeignParentGone when not).
bool ForeignChildAlive(WindowRecord& record);
// Frames for a foreign child: a buffer of width x height pixels, 4 bytes each
// in B, G, R, A order, rows bottom-up as GL reads them (null once the host's
// window is gone, or without memory); then the copy into the child, on our
// own connection (false once the host's window is gone).
std::uint8_t* ForeignFrameBuffer(WindowRecord& record, int width, int height);
bool PutForeignFrame(WindowRecord& record);

// ---- DesktopChanges.cpp ----
// Turns one event of our own X connection (an XEvent*) into the desktop-change
// messages, once the watch runs; false when it is none of those.
bool TranslateDesktopEvent(void* xevent);
// Our own X connection: see X11Local.h.

// ---- GLContext.cpp ----
enum class ContextApi { NoneCurrent, Glx, Egl };
// Which kind of context our GLContext made current on the calling thread.
ContextApi CurrentContextApi();

} // namespace Platform::Local
