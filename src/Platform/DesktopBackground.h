// What the X11 desktop says about its background and its compositor.
//
// Implemented on our own X connection: whether a compositing manager runs
// (an owner of the selection _NET_WM_CM_S<screen>), and the root window's
// background pixmap as published by wallpaper setters (_XROOTPMAP_ID), so a
// change of the user's desktop picture can be noticed. There is no generic
// way to switch a compositor off; nothing here tries.
// Without an X display both answer "nothing": false and 0.
//
// Thread: main thread.
#pragma once

#include <cstdint>

namespace Platform {

bool IsDesktopCompositionEnabled();

// The pixmap id in _XROOTPMAP_ID of the default screen's root window; 0 when
// none is published.
std::uint64_t GetRootBackgroundPixmap();

} // namespace Platform
