// Our own connection to the X server, shared by the platform files that talk
// to it. No other folder includes this. It pulls in no Windows-shaped types,
// so files that need X extension headers (whose BOOL clashes with ours) can
// include it alone.
#pragma once

#include <cstdint>
#include <optional>

namespace Platform::Local {

// ---- X11Connection.cpp ----
// Our own connection to the X server (opened on first use; null when the
// video system does not run on X11). Returned as void* to keep Xlib's macros
// out of this header: it is a Display*.
void* X11Display();
// Makes X protocol errors log a line instead of ending the process, and a lost
// connection (the server ended, or closed ours as xkill does) log why, once,
// and end the process at once with exit code 1, whichever thread notices.
// Before SDL starts, so SDL's own handler passes errors on to it.
void InstallX11ErrorHandler();
// The lost-connection part alone. Once in place it stays: a library that puts
// its own in place later (GDK, as it opens its display) is given ours back.
// (Platform::EndProcessOnLostDisplay is the same for the floors above.)
void InstallX11IOErrorHandler();
// Whether the X server of $DISPLAY offers the extension, asked on our own
// connection, which it opens when the video system has not started yet;
// nullopt when the display cannot be opened.
std::optional<bool> X11HasExtension(const char* name);
// Counts the X errors from now on; ...Since answers how many came (after a sync).
void BeginX11ErrorTrap();
int X11ErrorsSinceTrap();
// For requests that may meet a window its owner destroyed meanwhile: errors of
// our connection (and of any other in the meantime) are kept, not logged; End
// syncs and returns the first one's code (0: none).
void BeginQuietX11ErrorTrap();
// The resource (a window its owner destroyed) is gone: errors about it are
// still counted, no longer logged.
void ExpectX11ErrorsAbout(unsigned long resource);
int EndQuietX11ErrorTrap();
// Milliseconds since the last input anywhere on the X display; false when unknown.
bool QueryX11IdleMilliseconds(std::uint64_t& idle);
void CloseX11Connection();

// ---- DesktopChanges.cpp ----
// Forgets the desktop watch (its connection is gone).
void StopDesktopWatch();

} // namespace Platform::Local
