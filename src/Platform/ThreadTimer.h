// Timers of the main thread's message loop, shaped as the desktop's SetTimer:
// a due timer becomes a WM_TIMER message (wParam the timer id, lParam the
// callback) that PeekMessage/GetMessage hand out when no posted message or
// input is waiting, and DispatchMessage calls the callback of a WM_TIMER that
// carries one. Callbacks therefore run on the main thread between messages,
// never on a thread of their own.
//
// A timer is due once per period at most: a loop that falls behind gets one
// WM_TIMER, not a burst. Periods are milliseconds of the monotonic clock.
//
// Thread: as on the desktop, a timer belongs to the thread that set it; only
// that thread's message loop delivers it and only that thread can kill it.
#pragma once

#include "Platform/WinTypes.h"
#include "Platform/WindowMessages.h"

namespace Platform {

using TIMERPROC = void (*)(HWND hwnd, UINT message, UINT_PTR id, DWORD milliseconds);

// Starts (or, for an existing hwnd and id, restarts) a timer that fires every
// elapseMs (at least 10 ms). With hwnd null the id is chosen here and
// returned; with a window the given id is used and returned. proc null: the
// window receives WM_TIMER through its procedure. 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);

// Stops the timer; FALSE when there is none of that hwnd and id.
BOOL KillTimer(HWND hwnd, UINT_PTR id);

namespace Local {

// The message loop's side: takes the first due timer matching the filter
// (see PeekMessage) into msg; with remove its next due time moves on by its
// period. False when none is due.
bool TakeDueTimer(MSG* msg, HWND filter, UINT filterMin, UINT filterMax, bool remove);

// Milliseconds until the next timer is due (0 when one is due), or -1 when
// there is no timer.
long long MillisecondsToNextTimer();

// Calls the callback of a WM_TIMER message that carries one; false for any
// other message.
bool DispatchTimer(const MSG* msg);

// Forgets every timer of every thread (tests).
void ClearTimers();

} // namespace Local

} // namespace Platform
