#include "Platform/CursorPosition.h"

#include "Platform/Video.h"
#include "Platform/Window.h"

#include <SDL.h>

namespace Platform {

BOOL GetCursorPos(POINT* point)
{
    if (!point || !IsVideoStarted())
        return FALSE;
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    point->x = x;
    point->y = y;
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    if (!IsVideoStarted())
        return FALSE;
    return SDL_WarpMouseGlobal(x, y) == 0 ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    int x = 0, y = 0, width = 0, height = 0;
    if (!rect || !GetWindowPosition(hwnd, x, y) || !GetClientSize(hwnd, width, height))
        return FALSE;
    *rect = RECT{x, y, x + width, y + height};
    return TRUE;
}

} // namespace Platform
