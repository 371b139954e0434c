// Windows over SDL, and the registry that turns opaque handles into them.
//
// Handles count up from a fixed start and are never reused, so a handle kept
// after DestroyWindow stays invalid instead of naming a newer window.
#include "Platform/Window.h"

#include "Platform/MessageQueue.h"
#include "Platform/PlatformLog.h"
#include "Platform/Video.h"
#include "Platform/WindowLocal.h"

#include <map>
#include <mutex>
#include <string>

namespace Platform {

namespace {

struct Registry
{
    std::mutex mutex;
    // Ordered by handle, which is creation order.
    std::map<std::uintptr_t, std::unique_ptr<Local::WindowRecord>> windows;
    // Even numbers only, so no handle ever equals HWND_BROADCAST (0xFFFF).
    std::uintptr_t nextHandle = 0x10000;
};

thread_local std::string t_WindowFailure;  // GetWindowFailure's answer

// Logs why the window was not made and keeps the reason for the error box.
HWND RefuseWindow(const WindowDesc& desc, std::string why)
{
    LogMessage("WINDOW: cannot create \"%s\": %s\n", desc.title.c_str(), why.c_str());
    t_WindowFailure = std::move(why);
    return nullptr;
}

Registry& Windows()
{
    static Registry s_Registry;
    return s_Registry;
}

std::uintptr_t Key(HWND hwnd)
{
    return reinterpret_cast<std::uintptr_t>(hwnd);
}

// Looks up a window for a public call, logging unknown handles.
Local::WindowRecord* Lookup(HWND hwnd, const char* call)
{
    Local::WindowRecord* record = Local::FindWindowRecord(hwnd);
    if (!record)
        LogMessage("WINDOW: %s: no window %p\n", call, static_cast<void*>(hwnd));
    return record;
}

bool ValidSize(int width, int height)
{
    return width >= 1 && height >= 1 && width <= 32767 && height <= 32767;
}

Uint32 SdlFlags(const WindowDesc& desc)
{
    Uint32 flags = 0;
    if (desc.opengl)
        flags |= SDL_WINDOW_OPENGL;
    flags |= desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (desc.topmost)
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    switch (desc.kind) {
    case WindowKind::Normal: flags |= SDL_WINDOW_RESIZABLE; break;
    case WindowKind::Popup: flags |= SDL_WINDOW_BORDERLESS; break;
    case WindowKind::FullscreenDesktop: flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS; break;
    }
    return flags;
}

} // namespace

namespace Local {

WindowRecord* FindWindowRecord(HWND hwnd)
{
    Registry& registry = Windows();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.windows.find(Key(hwnd));
    return it == registry.windows.end() ? nullptr : it->second.get();
}

WindowRecord* FindWindowRecordBySdlId(Uint32 id)
{
    Registry& registry = Windows();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (auto& [key, record] : registry.windows)
        if (record->sdlId == id && id != 0)
            return record.get();
    return nullptr;
}

HWND RegisterWindow(std::unique_ptr<WindowRecord> record)
{
    Registry& registry = Windows();
    std::lock_guard<std::mutex> lock(registry.mutex);
    HWND hwnd = reinterpret_cast<HWND>(registry.nextHandle);
    registry.nextHandle += 2;
    record->handle = hwnd;
    record->sdlId = record->sdl ? SDL_GetWindowID(record->sdl) : 0;
    registry.windows.emplace(Key(hwnd), std::move(record));
    return hwnd;
}

HWND FinishCreation(HWND hwnd, const char* what)
{
    if (SendMessage(hwnd, WM_CREATE, 0, 0) == -1) {
        LogMessage("WINDOW: the window procedure refused %s\n", what);
        DestroyWindow(hwnd);
        return nullptr;
    }
    return hwnd;
}

void DestroyAllWindows()
{
    for (HWND hwnd : GetWindows())
        DestroyWindow(hwnd);
}

} // namespace Local

HWND CreateWindow(const WindowDesc& desc)
{
    if (!Local::IsMainThread())
        return RefuseWindow(desc, "the video system is not started on this thread");
    int x = desc.x, y = desc.y, width = desc.width, height = desc.height;
    if (desc.kind == WindowKind::FullscreenDesktop) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(desc.display, &bounds) != 0)
            return RefuseWindow(desc, "no display " + std::to_string(desc.display));
        x = bounds.x, y = bounds.y, width = bounds.w, height = bounds.h;
    } else if (!ValidSize(width, height)) {
        return RefuseWindow(desc, "bad size " + std::to_string(width) + " x " + std::to_string(height));
    }
    if (desc.opengl)
        Local::ApplyGLAttributes(desc.pixelFormat);
    SDL_Window* sdl = SDL_CreateWindow(desc.title.c_str(), x, y, width, height, SdlFlags(desc));
    if (!sdl)
        return RefuseWindow(desc, SDL_GetError());
    t_WindowFailure.clear();
    auto record = std::make_unique<Local::WindowRecord>();
    record->sdl = sdl;
    record->proc = desc.proc;
    record->opengl = desc.opengl;
    record->pixelFormat = desc.pixelFormat;
    SDL_GetWindowSize(sdl, &record->reportedWidth, &record->reportedHeight);
    HWND hwnd = Local::RegisterWindow(std::move(record));
    return Local::FinishCreation(hwnd, ("window \"" + desc.title + "\"").c_str());
}

std::string GetWindowFailure()
{
    return t_WindowFailure;
}

bool DestroyWindow(HWND hwnd)
{
    if (!Local::IsMainThread())
        return false;
    Local::WindowRecord* record = Lookup(hwnd, "DestroyWindow");
    if (!record || record->destroying)
        return false;
    record->destroying = true;
    SendMessage(hwnd, WM_DESTROY, 0, 0);

    std::unique_ptr<Local::WindowRecord> owned;
    {
        Registry& registry = Windows();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.windows.find(Key(hwnd));
        if (it == registry.windows.end())
            return false;  // already gone (the video system stopped inside WM_DESTROY)
        owned = std::move(it->second);
        registry.windows.erase(it);
    }
    if (owned->sdl)
        SDL_DestroyWindow(owned->sdl);
    if (owned->foreign)
        Local::DestroyForeignChild(*owned);
    return true;
}

bool IsWindow(HWND hwnd)
{
    return Local::FindWindowRecord(hwnd) != nullptr;
}

bool ShowWindow(HWND hwnd, int command)
{
    Local::WindowRecord* record = Lookup(hwnd, "ShowWindow");
    if (!record)
        return false;
    const Uint32 flags = SDL_GetWindowFlags(record->sdl);
    const bool wasVisible = (flags & SDL_WINDOW_SHOWN) != 0;
    // A foreign child shows as its parent does; SDL would wait for the
    // child's map or unmap, which never comes once the host destroyed it.
    if (record->foreign)
        return wasVisible;
    switch (command) {
    case SW_HIDE:
        SDL_HideWindow(record->sdl);
        break;
    case SW_SHOW:
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
        SDL_ShowWindow(record->sdl);
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        SDL_ShowWindow(record->sdl);
        if (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED))
            SDL_RestoreWindow(record->sdl);
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        SDL_ShowWindow(record->sdl);
        SDL_MinimizeWindow(record->sdl);
        break;
    case SW_SHOWMAXIMIZED:
        SDL_ShowWindow(record->sdl);
        SDL_MaximizeWindow(record->sdl);
        break;
    default:
        LogMessage("WINDOW: ShowWindow: unknown command %d\n", command);
        return false;
    }
    return wasVisible;
}

bool IsWindowVisible(HWND hwnd)
{
    Local::WindowRecord* record = Local::FindWindowRecord(hwnd);
    return record && (SDL_GetWindowFlags(record->sdl) & SDL_WINDOW_SHOWN) != 0;
}

bool MoveWindow(HWND hwnd, int x, int y, int width, int height)
{
    return SetWindowPos(hwnd, x, y, width, height, 0);
}

bool SetWindowPos(HWND hwnd, int x, int y, int width, int height, UINT flags)
{
    Local::WindowRecord* record = Lookup(hwnd, "SetWindowPos");
    if (!record)
        return false;
    // A foreign child keeps its parent's size and place and shows as the parent does.
    if (record->foreign)
        return true;
    if (!(flags & SWP_NOSIZE)) {
        if (!ValidSize(width, height)) {
            LogMessage("WINDOW: SetWindowPos: bad size %d x %d\n", width, height);
            return false;
        }
        SDL_SetWindowSize(record->sdl, width, height);
    }
    if (!(flags & SWP_NOMOVE))
        SDL_SetWindowPosition(record->sdl, x, y);
    if (flags & SWP_SHOWWINDOW)
        SDL_ShowWindow(record->sdl);
    if (flags & SWP_HIDEWINDOW)
        SDL_HideWindow(record->sdl);
    return true;
}

bool GetClientSize(HWND hwnd, int& width, int& height)
{
    width = height = 0;
    Local::WindowRecord* record = Lookup(hwnd, "GetClientSize");
    if (!record)
        return false;
    if (record->foreign) {
        width = record->foreignWidth;
        height = record->foreignHeight;
    } else {
        SDL_GetWindowSize(record->sdl, &width, &height);
    }
    return true;
}

bool GetWindowPosition(HWND hwnd, int& x, int& y)
{
    x = y = 0;
    Local::WindowRecord* record = Lookup(hwnd, "GetWindowPosition");
    if (!record)
        return false;
    SDL_GetWindowPosition(record->sdl, &x, &y);
    return true;
}

int GetWindowDisplay(HWND hwnd)
{
    Local::WindowRecord* record = Lookup(hwnd, "GetWindowDisplay");
    return record ? SDL_GetWindowDisplayIndex(record->sdl) : -1;
}

bool SetWindowTitle(HWND hwnd, const std::string& title)
{
    Local::WindowRecord* record = Lookup(hwnd, "SetWindowTitle");
    if (!record)
        return false;
    if (record->foreign)
        return true;  // the host's window has the title
    SDL_SetWindowTitle(record->sdl, title.c_str());
    return true;
}

bool SetWindowIcon(HWND hwnd, const std::uint8_t* rgba, int width, int height)
{
    Local::WindowRecord* record = Lookup(hwnd, "SetWindowIcon");
    if (!record)
        return false;
    if (!rgba || width < 1 || height < 1 || width > 1024 || height > 1024) {
        LogMessage("WINDOW: SetWindowIcon: bad icon %d x %d\n", width, height);
        return false;
    }
    if (record->foreign)
        return true;
    // SDL copies the pixels into the window manager's property at once.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(rgba), width, height, 32,
                                                              width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        LogMessage("WINDOW: SetWindowIcon: %s\n", SDL_GetError());
        return false;
    }
    SDL_SetWindowIcon(record->sdl, surface);
    SDL_FreeSurface(surface);
    return true;
}

LONG_PTR SetWindowUserData(HWND hwnd, LONG_PTR value)
{
    Local::WindowRecord* record = Lookup(hwnd, "SetWindowUserData");
    if (!record)
        return 0;
    LONG_PTR old = record->userData;
    record->userData = value;
    return old;
}

LONG_PTR GetWindowUserData(HWND hwnd)
{
    Local::WindowRecord* record = Lookup(hwnd, "GetWindowUserData");
    return record ? record->userData : 0;
}

WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc)
{
    Local::WindowRecord* record = Lookup(hwnd, "SetWindowProc");
    if (!record)
        return nullptr;
    WNDPROC old = record->proc;
    record->proc = proc;
    return old;
}

std::vector<HWND> GetWindows()
{
    Registry& registry = Windows();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::vector<HWND> handles;
    handles.reserve(registry.windows.size());
    for (auto& [key, record] : registry.windows)
        handles.push_back(record->handle);
    return handles;
}

bool IsForeignChildWindow(HWND hwnd)
{
    Local::WindowRecord* record = Local::FindWindowRecord(hwnd);
    return record && record->foreign;
}

bool ForeignWindowGone(HWND hwnd)
{
    Local::WindowRecord* record = Local::IsMainThread() ? Local::FindWindowRecord(hwnd) : nullptr;
    return record && record->foreign && !Local::ForeignChildAlive(*record);
}

void SetCursorVisible(bool visible)
{
    if (IsVideoStarted())
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

} // namespace Platform
