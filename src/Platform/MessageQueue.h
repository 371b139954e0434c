// The Win32-shaped message queue: posted messages, window procedures and the
// translation of desktop events into window messages.
//
// Implemented: PeekMessage/GetMessage with window and range filters,
// PostMessage (any thread), SendMessage (a direct call), PostQuitMessage,
// DispatchMessage, DefWindowProc, ValidateRect/InvalidateRect for WM_PAINT.
// Desktop events become messages as they are read, in arrival order:
//   key press/release   -> WM_KEYDOWN / WM_KEYUP (wParam VK code), then WM_CHAR
//                          for Backspace 8, Tab 9, Enter 13, Escape 27
//   text typed          -> WM_CHAR (wParam the Unicode code point)
//   mouse move/buttons  -> WM_SETCURSOR (HTCLIENT), WM_MOUSEMOVE, WM_L/R/MBUTTONDOWN/UP
//   wheel               -> WM_MOUSEWHEEL (WHEEL_DELTA per notch, screen position)
//   focus               -> WM_ACTIVATEAPP when the program as a whole gains or
//                          loses focus, WM_ACTIVATE, WM_SETFOCUS / WM_KILLFOCUS
//   close request       -> WM_CLOSE; a quit request (SIGINT/SIGTERM) -> WM_CLOSE
//                          to the first window, or WM_QUIT when there is none
//   resize/minimise     -> WM_SIZE (only when size or state changed); move -> WM_MOVE
//   exposure            -> WM_PAINT (one pending per window, after other messages)
//   displays added/removed -> WM_DISPLAYCHANGE to every window
// Key lParam: repeat count 1 in bits 0-15, bit 24 for the extended keys
// (arrows, Insert/Delete/Home/End/PageUp/PageDown, right Ctrl/Alt, keypad
// Enter and '/'), bit 30 when the key was already down (auto-repeat and
// release), bit 31 on release; no scan code (bits 16-23 are 0).
// Mouse lParam: client x in the low and y in the high word, signed 16-bit;
// wParam the MK_* flags held after the event.
// Timers (Platform/ThreadTimer.h) come after posted messages and input and
// before WM_PAINT; DispatchMessage calls a timer's callback.
// Not implemented: keyboard accelerators, cross-process
// messages, the WM_SYSKEY* split (Alt combinations arrive as WM_KEYDOWN).
//
// Differences from the desktop this models: WM_ACTIVATE, WM_SETFOCUS, WM_SIZE
// and WM_CLOSE arrive through the queue rather than being sent; WM_PAINT
// stops coming once it was removed from the queue even if nothing validated.
//
// Thread: main thread, except PostMessage and PostQuitMessage (any thread).
#pragma once

#include "Platform/WinTypes.h"
#include "Platform/WindowMessages.h"

namespace Platform {

// Reads desktop events into the queue, then looks for the first message for
// hwnd (null: any window and the thread; (HWND)-1: only messages posted with
// no window) whose identifier lies in [filterMin, filterMax] (both 0: all).
// Order: posted and translated messages, then WM_QUIT, then WM_PAINT.
// PM_REMOVE takes the message out; PM_NOREMOVE leaves it. Returns FALSE when
// nothing matches (and for an unknown hwnd, logged).
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);

// As PeekMessage with PM_REMOVE, but waits until a message matches. Returns 0
// for WM_QUIT, -1 for a null msg or an unknown hwnd (logged), else 1.
int GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);

// Queues a message for hwnd (null: for the thread; HWND_BROADCAST: one copy per
// window) and wakes a waiting GetMessage. FALSE for an unknown hwnd. Any thread.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Calls hwnd's procedure at once and returns its answer (HWND_BROADCAST: every
// window, answer 0). 0 for an unknown hwnd or when called off the main thread
// (both logged).
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Marks the queue to deliver WM_QUIT (wParam exitCode) once the posted
// messages are taken. Any thread.
void PostQuitMessage(int exitCode);

// Calls the procedure of msg->hwnd; 0 when it has none or the window is gone.
LRESULT DispatchMessage(const MSG* msg);

// Characters are produced when events are read, so there is nothing left to
// translate; answers TRUE for key messages as the desktop call does.
BOOL TranslateMessage(const MSG* msg);

// The default answers: WM_CLOSE destroys the window; WM_SYSCOMMAND SC_CLOSE
// posts WM_CLOSE, SC_MINIMIZE/SC_MAXIMIZE/SC_RESTORE change the window state;
// WM_PAINT validates; WM_ERASEBKGND and WM_NCACTIVATE answer 1; WM_NCHITTEST
// HTCLIENT; WM_MOUSEACTIVATE MA_ACTIVATE; everything else 0.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Whole-window paint requests: Invalidate makes WM_PAINT pending, Validate
// clears it. The rectangle of the desktop calls is always "everything" here.
BOOL InvalidateRect(HWND hwnd);
BOOL ValidateRect(HWND hwnd);

} // namespace Platform
