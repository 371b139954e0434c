// Xlib comes last among the includes: its macros clash with ordinary names.
#include "Platform/DesktopChanges.h"

#include "Platform/PlatformLog.h"
#include "Platform/Window.h"
#include "Platform/WindowLocal.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace Platform {

namespace {

struct WatchState
{
    bool watching = false;
    int randrEventBase = -1;  // -1: no RandR
    Atom backgroundProperties[2] = {};
};

WatchState s_Watch;

Display* OurDisplay()
{
    return static_cast<Display*>(Local::X11Display());
}

void PostToEveryWindow(UINT message, WPARAM wParam, LPARAM lParam)
{
    for (HWND window : GetWindows())
        Local::PostToQueue(window, message, wParam, lParam);
}

} // namespace

bool WatchDesktopChanges()
{
    Display* display = OurDisplay();
    if (!display) {
        LogMessage("DESKTOP: no X display; display and background changes are not followed\n");
        return false;
    }
    if (s_Watch.watching)
        return s_Watch.randrEventBase >= 0;
    const Window root = DefaultRootWindow(display);
    s_Watch.backgroundProperties[0] = XInternAtom(display, "_XROOTPMAP_ID", False);
    s_Watch.backgroundProperties[1] = XInternAtom(display, "ESETROOT_PMAP_ID", False);
    // Our own connection: its event mask on the root adds to other clients', it replaces none.
    XSelectInput(display, root, PropertyChangeMask);
    int errorBase = 0;
    if (XRRQueryExtension(display, &s_Watch.randrEventBase, &errorBase)) {
        XRRSelectInput(display, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    } else {
        s_Watch.randrEventBase = -1;
        LogMessage("DESKTOP: the X server has no RandR; display changes are not followed\n");
    }
    XFlush(display);
    s_Watch.watching = true;
    return s_Watch.randrEventBase >= 0;
}

std::vector<MonitorGeometry> QueryMonitorLayout()
{
    std::vector<MonitorGeometry> layout;
    Display* display = OurDisplay();
    if (!display)
        return layout;
    const Window root = DefaultRootWindow(display);
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        int count = 0;
        if (XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count)) {
            for (int i = 0; i < count; ++i)
                layout.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
            XRRFreeMonitors(monitors);
        }
    }
    if (layout.empty()) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, root, &attributes))
            layout.push_back({0, 0, attributes.width, attributes.height});
    }
    return layout;
}

namespace Local {

bool TranslateDesktopEvent(void* xevent)
{
    if (!s_Watch.watching)
        return false;
    XEvent& event = *static_cast<XEvent*>(xevent);
    if (event.type == PropertyNotify) {
        const Atom changed = event.xproperty.atom;
        if (changed != s_Watch.backgroundProperties[0] && changed != s_Watch.backgroundProperties[1])
            return false;
        PostToEveryWindow(WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0);
        return true;
    }
    if (s_Watch.randrEventBase < 0)
        return false;
    if (event.type == s_Watch.randrEventBase + RRScreenChangeNotify) {
        // Xlib's idea of the screen size follows only through this call.
        XRRUpdateConfiguration(&event);
        const auto& change = reinterpret_cast<const XRRScreenChangeNotifyEvent&>(event);
        LogMessage("DESKTOP: the screen is now %d x %d\n", change.width, change.height);
        PostToEveryWindow(WM_DISPLAYCHANGE, static_cast<WPARAM>(DefaultDepth(change.display, DefaultScreen(change.display))),
                          MAKELPARAM(change.width, change.height));
        return true;
    }
    if (event.type == s_Watch.randrEventBase + RRNotify) {
        XRRUpdateConfiguration(&event);
        Display* display = event.xany.display;
        const int width = DisplayWidth(display, DefaultScreen(display));
        const int height = DisplayHeight(display, DefaultScreen(display));
        PostToEveryWindow(WM_DISPLAYCHANGE, static_cast<WPARAM>(DefaultDepth(display, DefaultScreen(display))),
                          MAKELPARAM(width, height));
        return true;
    }
    return false;
}

void StopDesktopWatch()
{
    s_Watch = WatchState();
}

} // namespace Local

} // namespace Platform
