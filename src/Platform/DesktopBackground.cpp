// Xlib comes last among the includes: its macros clash with ordinary names.
#include "Platform/DesktopBackground.h"

#include "Platform/X11Local.h"

#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace Platform {

namespace {

Display* OurDisplay()
{
    return static_cast<Display*>(Local::X11Display());
}

} // namespace

bool IsDesktopCompositionEnabled()
{
    Display* display = OurDisplay();
    if (!display)
        return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return XGetSelectionOwner(display, selection) != None;
}

std::uint64_t GetRootBackgroundPixmap()
{
    Display* display = OurDisplay();
    if (!display)
        return 0;
    const Atom property = XInternAtom(display, "_XROOTPMAP_ID", True);
    if (property == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::uint64_t pixmap = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_PIXMAP, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_PIXMAP && format == 32 && count == 1 && data)
        pixmap = static_cast<std::uint64_t>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pixmap;
}

} // namespace Platform
