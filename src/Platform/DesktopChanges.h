// Changes of the X desktop that a wallpaper has to follow, as window messages.
//
// Implemented on our own X connection, once WatchDesktopChanges was called:
//   the screen's configuration (RandR: a new resolution, a monitor added,
//   removed, moved or rotated)  -> WM_DISPLAYCHANGE to every window (wParam
//                                  bits per pixel, lParam the screen's new
//                                  width and height);
//   the desktop picture a background setter publishes on the root window
//   (_XROOTPMAP_ID, ESETROOT_PMAP_ID) -> WM_SETTINGCHANGE with wParam
//                                  SPI_SETDESKWALLPAPER to every window.
// The messages are posted as the events are read (with the other desktop
// events, by PeekMessage/GetMessage). Desktops that keep their picture
// elsewhere (a file manager's own desktop window) publish nothing here, and
// then nothing is posted.
//
// Thread: main thread.
#pragma once

#include <vector>

namespace Platform {

// False (logged) without an X display or when the server lacks RandR; the
// background watch works without RandR.
bool WatchDesktopChanges();

struct MonitorGeometry
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const MonitorGeometry&) const = default;
};

// The X screen's monitors as the server reports them now (the whole screen
// as one when it lists none); empty without an X display.
std::vector<MonitorGeometry> QueryMonitorLayout();

} // namespace Platform
