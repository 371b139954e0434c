// Drawing into a window another program owns (a screensaver host's window or
// the settings preview). The host's window may be the root window or have a
// visual GL cannot use, so we never draw into it: we make a child window with
// a GL visual, hand that to SDL, and keep it at the parent's size.
//
// Flow: CreateForeignChildWindow checks the parent on our own X connection,
// picks a GLX visual, creates and maps the child, watches the parent for
// resize and destruction, and wraps the child in an SDL window.
// PumpForeignWindows (on every queue read) resizes the child through SDL, so
// the size change comes back as an SDL event and becomes WM_SIZE; a destroyed
// parent becomes WM_CLOSE. Every other event of that connection goes to the
// desktop watch (DesktopChanges.h).
#include "Platform/MessageQueue.h"
#include "Platform/PlatformLog.h"
#include "Platform/Video.h"
#include "Platform/Window.h"
#include "Platform/WindowLocal.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <epoxy/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace Platform {

namespace {

// X resource ids have 29 bits.
constexpr std::uint64_t kMaxXid = 0x1FFFFFFF;

XVisualInfo* ChooseGLVisual(Display* display, int screen, const GLPixelFormat& format)
{
    std::vector<int> attributes = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                                   GLX_DEPTH_SIZE, format.depthBits, GLX_STENCIL_SIZE, format.stencilBits};
    if (format.samples > 1)
        attributes.insert(attributes.end(), {GLX_SAMPLE_BUFFERS, 1, GLX_SAMPLES, format.samples});
    attributes.push_back(None);
    return glXChooseVisual(display, screen, attributes.data());
}

Local::WindowRecord* FindByParent(Window parent)
{
    for (HWND hwnd : GetWindows())
        if (Local::WindowRecord* record = Local::FindWindowRecord(hwnd); record && record->foreign &&
                                                                          record->foreignParent == parent)
            return record;
    return nullptr;
}

} // namespace

bool ParseForeignWindowId(const char* text, std::uint64_t& id)
{
    id = 0;
    const char* p = text ? text : "";
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (hex)
        p += 2;
    std::uint64_t value = 0;
    bool ok = *p != '\0';
    for (; *p && ok; ++p) {
        int digit = -1;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (hex && *p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (hex && *p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        ok = digit >= 0;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(ok ? digit : 0);
        ok = ok && value <= kMaxXid;
    }
    if (!ok || value == 0) {
        LogMessage("WINDOW: \"%s\" is not a window id\n", text ? text : "");
        return false;
    }
    id = value;
    return true;
}

HWND CreateForeignChildWindow(std::uint64_t parentId, WNDPROC proc, const GLPixelFormat& pixelFormat)
{
    if (!Local::IsMainThread() || std::strcmp(GetVideoDriverName(), "x11") != 0) {
        LogMessage("WINDOW: a window inside window 0x%llx needs the X11 video driver on this thread\n",
                   static_cast<unsigned long long>(parentId));
        return nullptr;
    }
    auto* display = static_cast<Display*>(Local::X11Display());
    if (!display || parentId == 0 || parentId > kMaxXid) {
        LogMessage("WINDOW: cannot use window 0x%llx\n", static_cast<unsigned long long>(parentId));
        return nullptr;
    }
    const Window parent = static_cast<Window>(parentId);
    XWindowAttributes parentAttributes{};
    Local::BeginX11ErrorTrap();
    const Status found = XGetWindowAttributes(display, parent, &parentAttributes);
    if (Local::X11ErrorsSinceTrap() > 0 || !found) {
        LogMessage("WINDOW: there is no window 0x%lx\n", parent);
        return nullptr;
    }
    XVisualInfo* visual = ChooseGLVisual(display, XScreenNumberOfScreen(parentAttributes.screen), pixelFormat);
    if (!visual) {
        LogMessage("WINDOW: no GL visual with depth %d, stencil %d, %d samples for window 0x%lx\n",
                   pixelFormat.depthBits, pixelFormat.stencilBits, pixelFormat.samples, parent);
        return nullptr;
    }
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(display, parent, visual->visual, AllocNone);
    attributes.border_pixel = 0;
    attributes.background_pixel = 0;
    Local::BeginX11ErrorTrap();
    const Window child = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(std::max(parentAttributes.width, 1)),
                                       static_cast<unsigned>(std::max(parentAttributes.height, 1)), 0, visual->depth,
                                       InputOutput, visual->visual, CWColormap | CWBorderPixel | CWBackPixel,
                                       &attributes);
    XFree(visual);
    XSelectInput(display, parent, StructureNotifyMask);
    XMapWindow(display, child);
    if (Local::X11ErrorsSinceTrap() > 0) {
        LogMessage("WINDOW: cannot create a window inside window 0x%lx\n", parent);
        XDestroyWindow(display, child);
        XFreeColormap(display, attributes.colormap);
        XSync(display, False);
        return nullptr;
    }

    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
    Local::ApplyGLAttributes(pixelFormat);
    SDL_Window* sdl = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(child)));
    if (!sdl) {
        LogMessage("WINDOW: SDL cannot take the window inside window 0x%lx: %s\n", parent, SDL_GetError());
        XDestroyWindow(display, child);
        XFreeColormap(display, attributes.colormap);
        XSync(display, False);
        return nullptr;
    }
    auto record = std::make_unique<Local::WindowRecord>();
    record->sdl = sdl;
    record->proc = proc;
    record->opengl = true;
    record->pixelFormat = pixelFormat;
    record->foreign = true;
    record->foreignChild = child;
    record->foreignParent = parent;
    record->foreignColormap = attributes.colormap;
    SDL_GetWindowSize(sdl, &record->reportedWidth, &record->reportedHeight);
    HWND hwnd = Local::RegisterWindow(std::move(record));
    LogMessage("WINDOW: drawing inside window 0x%lx (%d x %d)\n", parent, parentAttributes.width,
               parentAttributes.height);
    return Local::FinishCreation(hwnd, "the window inside a foreign window");
}

namespace Local {

void PumpForeignWindows()
{
    auto* display = static_cast<Display*>(X11Display());
    if (!display)
        return;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ConfigureNotify) {
            const XConfigureEvent& configure = event.xconfigure;
            WindowRecord* record = configure.window == configure.event ? FindByParent(configure.window) : nullptr;
            int width = 0, height = 0;
            if (record)
                SDL_GetWindowSize(record->sdl, &width, &height);
            if (record && (width != configure.width || height != configure.height))
                SDL_SetWindowSize(record->sdl, std::max(configure.width, 1), std::max(configure.height, 1));
        } else if (event.type == DestroyNotify) {
            if (WindowRecord* record = FindByParent(event.xdestroywindow.window)) {
                // Our child went with the parent; nothing of it is left to destroy.
                record->foreignParent = 0;
                record->foreignChild = 0;
                LogMessage("WINDOW: the window we drew inside was destroyed\n");
                PostToQueue(record->handle, WM_CLOSE, 0, 0);
            }
        } else {
            TranslateDesktopEvent(&event);
        }
    }
}

void DestroyForeignChild(WindowRecord& record)
{
    auto* display = static_cast<Display*>(X11Display());
    if (!display)
        return;
    if (record.foreignParent)
        XSelectInput(display, record.foreignParent, NoEventMask);
    if (record.foreignChild)
        XDestroyWindow(display, record.foreignChild);
    if (record.foreignColormap)
        XFreeColormap(display, record.foreignColormap);
    XSync(display, False);
}

} // namespace Local

} // namespace Platform
