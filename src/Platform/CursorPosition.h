// The mouse cursor's desktop position and the desktop rectangle of a window,
// for code that steers with the mouse and pins the cursor while dragging.
// Desktop coordinates span all displays, in pixels, y downward.
//
// Thread: main thread.
#pragma once

#include "Platform/WinTypes.h"

namespace Platform {

// The cursor's position; FALSE (point unchanged) without a running video
// system or a null point.
BOOL GetCursorPos(POINT* point);
// Moves the cursor; FALSE without a running video system.
BOOL SetCursorPos(int x, int y);
// The window's client area on the desktop: left/top inclusive, right/bottom
// one past the last pixel. FALSE for an unknown window or a null rect.
BOOL GetWindowRect(HWND hwnd, RECT* rect);

} // namespace Platform
