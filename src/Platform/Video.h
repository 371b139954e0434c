// Start and end of the video system that windows, messages, contexts and
// displays run on.
//
// Implemented: SDL video on X11 when a display is reachable, SDL's offscreen
// driver (EGL) otherwise or when asked. The desktop screensaver and power
// management stay allowed while we run.
// Not implemented: Wayland (only through XWayland).
//
// Call flow: InitVideo once on the main thread before creating any window;
// everything in Window.h, MessageQueue.h, GLContext.h and Displays.h then runs
// on that thread (PostMessage excepted); ShutdownVideo at the end destroys the
// remaining windows.
#pragma once

#include <string>

namespace Platform {

enum class VideoDriver
{
    Auto,       // X11 when DISPLAY is set, otherwise offscreen
    X11,        // a real (or virtual) X server; fails when none can be opened
    Offscreen,  // no display at all: windows exist but are never shown
};

// Starts the video system. Calling it again while started returns true and
// changes nothing. Returns false and logs one "VIDEO:" line on failure.
bool InitVideo(VideoDriver driver = VideoDriver::Auto);

// Why the last InitVideo failed, as the "VIDEO:" line says it ("the x11 video
// driver: Couldn't open X11 display"); "" when it has not failed. Main thread.
std::string GetVideoFailure();

// Destroys every window (each gets WM_DESTROY), drops queued messages and
// stops the video system. Safe to call when not started.
void ShutdownVideo();

bool IsVideoStarted();

// True when $DISPLAY names a display, which the automatic choice then uses.
bool IsDisplayNamed();

// True when the offscreen driver runs (no display can show our windows).
bool IsHeadless();

// A lost X connection (the server ended, or closed the program's own as xkill
// does) then logs one line, says it on stderr and ends the process at once
// with exit code 1, whichever thread meets it; no destructor or clean-up runs
// beside the other threads. Process-wide, for every X connection, and kept
// when a library (GTK) later asks for a handler of its own. InitVideo does it.
void EndProcessOnLostDisplay();

// "x11", "offscreen", or "" when not started.
const char* GetVideoDriverName();

} // namespace Platform
