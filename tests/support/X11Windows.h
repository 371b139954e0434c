// The top-level windows a process put on an X server, found by their
// _NET_WM_PID property, for tests that run a program and check what it shows.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <sys/types.h>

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

} // namespace TestSupport
