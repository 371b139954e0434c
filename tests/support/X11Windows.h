// Windows a program under test put on an X server, and what they show: the
// top-level windows of a process (by their _NET_WM_PID property), the child a
// program made inside a window the test hosts, and how much of a window is lit.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/types.h>

#include <string>
#include <vector>

namespace TestSupport {

// Mapped or not; with viewableOnly, only those shown on the screen.
inline std::vector<Window> TopLevelWindowsOfProcess(Display* display, pid_t pid, bool viewableOnly = false)
{
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> found;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &up, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            if (viewableOnly) {
                XWindowAttributes attributes{};
                if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                    continue;
            }
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, children[i], property, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data) == Success &&
                data && format == 32 && items == 1 && static_cast<pid_t>(*reinterpret_cast<long*>(data)) == pid)
                found.push_back(children[i]);
            if (data)
                XFree(data);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// The window's title as a window manager shows it: _NET_WM_NAME (UTF-8, as
// SDL and GTK set it), else WM_NAME; "" without either.
inline std::string WindowTitle(Display* display, Window window)
{
    std::string title;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                           AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
        data && format == 8) {
        title.assign(reinterpret_cast<const char*>(data), items);
    } else {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    if (data)
        XFree(data);
    return title;
}

// A plain window of width x height at the root's top-left corner, mapped and
// known to the server when this returns: the window a host hands a program.
inline Window MapHostWindow(Display* display, unsigned width, unsigned height)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

// The first child of parent, or 0.
inline Window FirstChildWindow(Display* display, Window parent)
{
    Window root = 0, up = 0, child = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) && count > 0)
        child = children[0];
    if (children)
        XFree(children);
    return child;
}

// How many of the window's pixels, sampled every step pixels each way, are not
// black; 0 while the window is not shown.
inline unsigned LitPixelsOfWindow(Display* display, Window window, int step = 1)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return 0;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return 0;
    unsigned lit = 0;
    for (int y = 0; y < attributes.height; y += step)
        for (int x = 0; x < attributes.width; x += step)
            if ((XGetPixel(image, x, y) & 0xFFFFFFu) != 0)
                ++lit;
    XDestroyImage(image);
    return lit;
}

} // namespace TestSupport
