// Running inside a window that a screensaver host owns.
//
// A host on this desktop runs the program once per monitor and hands it the
// window to draw into: "-root" with the window id in the environment variable
// XSCREENSAVER_WINDOW for the running screensaver, or "-window-id <id>" for
// the small preview in its settings. Ids are read strictly (hex "0x..." or
// decimal, see Platform::ParseForeignWindowId); an id that does not read is
// logged and the program runs as it would without it ("-root" alone is the
// ordinary full-screen screensaver). Whether the window exists is checked
// when the child window is made (CD3DApplication::CreateMainWindow).
//
// Thread: any; no state.
#pragma once

#include <cstdint>

enum class HostWindowMode
{
    Own,      // no host window: the program makes its own windows
    Preview,  // "-window-id <id>": the host's preview
    Saver,    // "-root" with XSCREENSAVER_WINDOW: the running screensaver
};

struct HostWindowRequest
{
    HostWindowMode mode = HostWindowMode::Own;
    std::uint64_t window = 0;  // the host's X window id; 0 with Own
};

// The environment variable a host names its window in.
inline constexpr const char* kHostWindowVariable = "XSCREENSAVER_WINDOW";

// Reads the request from the program's command line (its arguments joined by
// blanks) and the value of kHostWindowVariable (null when unset).
// "-window-id" wins over "-root". Bad or missing ids log a "HOST:" line and
// give Own.
HostWindowRequest ReadHostWindowRequest(const char* commandLine, const char* environmentWindow);
