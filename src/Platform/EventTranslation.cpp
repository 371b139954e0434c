// SDL events → window messages, and the input state kept along the way
// (keys held, last input time, relative mouse movement).
//
// Every translated message is posted, so it reaches the window procedure
// through DispatchMessage in the order the events arrived.
#include "Platform/Input.h"

#include "Platform/Clock.h"
#include "Platform/MessageQueue.h"
#include "Platform/Window.h"
#include "Platform/WindowLocal.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Platform {

namespace {

struct InputState
{
    std::array<bool, 256> down{};
    std::array<bool, 256> toggled{};
    MouseDelta mouse;
    std::uint64_t lastInput = 0;
    bool appActive = false;
    bool focusLostInBatch = false;
};

InputState s_Input;

void NoteInput()
{
    s_Input.lastInput = MonotonicMilliseconds();
}

// The window an input event belongs to: the one SDL names, else the one with
// keyboard focus, else the first window.
HWND TargetWindow(Uint32 windowId)
{
    if (Local::WindowRecord* record = Local::FindWindowRecordBySdlId(windowId))
        return record->handle;
    if (SDL_Window* focus = SDL_GetKeyboardFocus())
        if (Local::WindowRecord* record = Local::FindWindowRecordBySdlId(SDL_GetWindowID(focus)))
            return record->handle;
    std::vector<HWND> windows = GetWindows();
    return windows.empty() ? nullptr : windows.front();
}

void SetKey(int vk, bool isDown)
{
    if (vk <= 0 || vk > 255)
        return;
    if (isDown && !s_Input.down[vk])
        s_Input.toggled[vk] = !s_Input.toggled[vk];
    s_Input.down[vk] = isDown;
}

// The sided modifier codes report their generic code in messages, as the
// desktop does; the generic state is "either side down".
int GenericKey(int vk)
{
    switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return vk;
    }
}

bool IsExtendedKey(SDL_Keycode key)
{
    switch (key) {
    case SDLK_LEFT: case SDLK_RIGHT: case SDLK_UP: case SDLK_DOWN:
    case SDLK_INSERT: case SDLK_DELETE: case SDLK_HOME: case SDLK_END:
    case SDLK_PAGEUP: case SDLK_PAGEDOWN: case SDLK_RCTRL: case SDLK_RALT:
    case SDLK_KP_ENTER: case SDLK_KP_DIVIDE: case SDLK_NUMLOCKCLEAR: case SDLK_PRINTSCREEN:
    case SDLK_LGUI: case SDLK_RGUI: case SDLK_APPLICATION:
        return true;
    default:
        return false;
    }
}

WPARAM MouseKeyFlags()
{
    WPARAM flags = 0;
    if (s_Input.down[VK_LBUTTON]) flags |= MK_LBUTTON;
    if (s_Input.down[VK_RBUTTON]) flags |= MK_RBUTTON;
    if (s_Input.down[VK_MBUTTON]) flags |= MK_MBUTTON;
    if (s_Input.down[VK_SHIFT]) flags |= MK_SHIFT;
    if (s_Input.down[VK_CONTROL]) flags |= MK_CONTROL;
    return flags;
}

void TranslateKey(const SDL_KeyboardEvent& key)
{
    NoteInput();
    const int sided = Local::VirtualKeyFromSdl(key.keysym.sym, key.keysym.scancode);
    if (!sided)
        return;
    const bool isDown = key.type == SDL_KEYDOWN;
    const bool wasDown = s_Input.down[sided];
    SetKey(sided, isDown);
    const int vk = GenericKey(sided);
    if (vk != sided) {
        const int left = vk == VK_SHIFT ? VK_LSHIFT : vk == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
        SetKey(vk, s_Input.down[left] || s_Input.down[left + 1]);
    }

    LPARAM lParam = 1;
    if (IsExtendedKey(key.keysym.sym)) lParam |= LPARAM{1} << 24;
    if (wasDown || !isDown) lParam |= LPARAM{1} << 30;
    if (!isDown) lParam |= LPARAM{1} << 31;
    HWND hwnd = TargetWindow(key.windowID);
    if (!hwnd)
        return;
    Local::PostToQueue(hwnd, isDown ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(vk), lParam);
    // Text input carries printable characters only; the control characters
    // these keys type come from here.
    if (isDown && (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE))
        Local::PostToQueue(hwnd, WM_CHAR, static_cast<WPARAM>(vk), lParam);
}

// Decodes UTF-8; malformed bytes are skipped.
void TranslateText(const SDL_TextInputEvent& text)
{
    NoteInput();
    HWND hwnd = TargetWindow(text.windowID);
    if (!hwnd)
        return;
    const auto* p = reinterpret_cast<const unsigned char*>(text.text);
    const auto* end = p + strnlen(text.text, sizeof(text.text));
    while (p < end) {
        std::uint32_t c = *p;
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || end - p <= extra) {
            ++p;
            continue;
        }
        c &= extra == 0 ? 0x7F : (0x3F >> extra);
        bool ok = true;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                ok = false;
            c = (c << 6) | (p[i] & 0x3F);
        }
        p += ok ? extra + 1 : 1;
        if (ok)
            Local::PostToQueue(hwnd, WM_CHAR, c, 1);
    }
}

void TranslateMotion(const SDL_MouseMotionEvent& motion)
{
    NoteInput();
    s_Input.mouse.dx += motion.xrel;
    s_Input.mouse.dy += motion.yrel;
    HWND hwnd = TargetWindow(motion.windowID);
    if (!hwnd)
        return;
    Local::PostToQueue(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(static_cast<int>(HTCLIENT), WM_MOUSEMOVE));
    Local::PostToQueue(hwnd, WM_MOUSEMOVE, MouseKeyFlags(), MAKELPARAM(motion.x, motion.y));
}

void TranslateButton(const SDL_MouseButtonEvent& button)
{
    NoteInput();
    const bool isDown = button.type == SDL_MOUSEBUTTONDOWN;
    int vk = 0, slot = -1;
    UINT message = 0;
    switch (button.button) {
    case SDL_BUTTON_LEFT: vk = VK_LBUTTON, slot = 0, message = isDown ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: vk = VK_RBUTTON, slot = 1, message = isDown ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: vk = VK_MBUTTON, slot = 2, message = isDown ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    case SDL_BUTTON_X1: slot = 3; break;
    default: break;
    }
    if (slot >= 0)
        s_Input.mouse.buttons[slot] = isDown ? 0x80 : 0;
    SetKey(vk, isDown);
    HWND hwnd = TargetWindow(button.windowID);
    if (!hwnd || !message)
        return;
    if (isDown)
        Local::PostToQueue(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(static_cast<int>(HTCLIENT), message));
    Local::PostToQueue(hwnd, message, MouseKeyFlags(), MAKELPARAM(button.x, button.y));
}

void TranslateWheel(const SDL_MouseWheelEvent& wheel)
{
    NoteInput();
    int notches = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y;
    if (notches == 0)
        return;
    const int amount = std::clamp(notches * WHEEL_DELTA, -32768, 32767);
    s_Input.mouse.wheel += amount;
    HWND hwnd = TargetWindow(wheel.windowID);
    if (!hwnd)
        return;
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    Local::PostToQueue(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(MouseKeyFlags()), amount), MAKELPARAM(x, y));
}

void ReportSize(Local::WindowRecord& record, WPARAM kind)
{
    int width = 0, height = 0;
    if (record.foreign)
        return;  // its size comes from our own connection (ForeignWindow.cpp)
    if (kind != SIZE_MINIMIZED)
        SDL_GetWindowSize(record.sdl, &width, &height);
    if (kind == record.reportedSizeKind && width == record.reportedWidth && height == record.reportedHeight)
        return;
    record.reportedSizeKind = kind;
    record.reportedWidth = width;
    record.reportedHeight = height;
    Local::PostToQueue(record.handle, WM_SIZE, kind, MAKELPARAM(width, height));
}

void TranslateWindowEvent(const SDL_WindowEvent& event)
{
    Local::WindowRecord* record = Local::FindWindowRecordBySdlId(event.windowID);
    if (!record)
        return;
    HWND hwnd = record->handle;
    switch (event.event) {
    case SDL_WINDOWEVENT_EXPOSED:
        record->paintPending = true;
        break;
    case SDL_WINDOWEVENT_MOVED:
        Local::PostToQueue(hwnd, WM_MOVE, 0, MAKELPARAM(event.data1, event.data2));
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        ReportSize(*record, (SDL_GetWindowFlags(record->sdl) & SDL_WINDOW_MAXIMIZED) ? SIZE_MAXIMIZED : SIZE_RESTORED);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        ReportSize(*record, SIZE_MINIMIZED);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        ReportSize(*record, SIZE_MAXIMIZED);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        ReportSize(*record, SIZE_RESTORED);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        if (!s_Input.appActive) {
            s_Input.appActive = true;
            for (HWND window : GetWindows())
                Local::PostToQueue(window, WM_ACTIVATEAPP, TRUE, 0);
        }
        record->focused = true;
        Local::PostToQueue(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
        Local::PostToQueue(hwnd, WM_SETFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        record->focused = false;
        Local::PostToQueue(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
        Local::PostToQueue(hwnd, WM_KILLFOCUS, 0, 0);
        s_Input.focusLostInBatch = true;
        break;
    case SDL_WINDOWEVENT_CLOSE:
        Local::PostToQueue(hwnd, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

void TranslateQuit()
{
    // SDL turns SIGINT and SIGTERM into this: the first (main) window closes
    // the program in its own way; without windows the loop just ends.
    std::vector<HWND> windows = GetWindows();
    if (windows.empty())
        PostQuitMessage(0);
    else
        Local::PostToQueue(windows.front(), WM_CLOSE, 0, 0);
}

void TranslateDisplayChange()
{
    SDL_DisplayMode mode{};
    SDL_GetCurrentDisplayMode(0, &mode);
    const WPARAM bits = static_cast<WPARAM>(SDL_BYTESPERPIXEL(mode.format) * 8);
    for (HWND window : GetWindows())
        Local::PostToQueue(window, WM_DISPLAYCHANGE, bits, MAKELPARAM(mode.w, mode.h));
}

} // namespace

namespace Local {

void TranslateEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: TranslateKey(event.key); break;
    case SDL_TEXTINPUT: TranslateText(event.text); break;
    case SDL_MOUSEMOTION: TranslateMotion(event.motion); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: TranslateButton(event.button); break;
    case SDL_MOUSEWHEEL: TranslateWheel(event.wheel); break;
    case SDL_WINDOWEVENT: TranslateWindowEvent(event.window); break;
    case SDL_QUIT: TranslateQuit(); break;
    case SDL_DISPLAYEVENT:
        if (event.display.event == SDL_DISPLAYEVENT_CONNECTED || event.display.event == SDL_DISPLAYEVENT_DISCONNECTED)
            TranslateDisplayChange();
        break;
    default: break;
    }
}

void FinishEventBatch()
{
    // Focus may move from one of our windows to another within one read;
    // only when none of them holds it has the program lost focus.
    if (!s_Input.focusLostInBatch)
        return;
    s_Input.focusLostInBatch = false;
    for (HWND window : GetWindows())
        if (WindowRecord* record = FindWindowRecord(window); record && record->focused)
            return;
    if (!s_Input.appActive)
        return;
    s_Input.appActive = false;
    for (HWND window : GetWindows())
        PostToQueue(window, WM_ACTIVATEAPP, FALSE, 0);
}

void ResetInputState()
{
    s_Input = InputState();
    NoteInput();
}

} // namespace Local

std::int16_t GetKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    std::uint16_t state = 0;
    if (s_Input.down[virtualKey])
        state |= 0x8000;
    if (s_Input.toggled[virtualKey])
        state |= 0x0001;
    return static_cast<std::int16_t>(state);
}

std::uint64_t GetLastInputTime()
{
    std::uint64_t last = s_Input.lastInput;
    std::uint64_t idle = 0;
    if (Local::QueryX11IdleMilliseconds(idle)) {
        const std::uint64_t now = MonotonicMilliseconds();
        last = std::max(last, now > idle ? now - idle : 0);
    }
    return last;
}

MouseDelta ReadMouseDelta()
{
    MouseDelta delta = s_Input.mouse;
    s_Input.mouse.dx = s_Input.mouse.dy = s_Input.mouse.wheel = 0;
    return delta;
}

} // namespace Platform
