// Running inside a window that a screensaver host owns.
//
// A host on this desktop runs the program once per monitor and hands it the
// window to draw into: "-root" with the window id in the environment variable
// XSCREENSAVER_WINDOW for the running screensaver, or "-window-id <id>" for
// the small preview in its settings. Hosts and their programs spell every
// switch with one or two dashes ("--root", "--window-id <id>"); both forms
// mean the same here. Ids are read strictly (hex "0x..." or
// decimal, see Platform::ParseForeignWindowId); an id that does not read is
// logged and the program runs as it would without it ("-root" alone is the
// ordinary full-screen screensaver). Whether the window exists is checked
// when the child window is made (CD3DApplication::CreateMainWindow).
//
// Thread: any; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The switches screensaver hosts give their programs, and the few every such
// program answers, in either spelling.
enum class HostSwitch
{
    Other,     // not one of these
    Root,      // "-root"
    WindowId,  // "-window-id <id>"
    Display,   // "-display <name>": the X display to draw on
    Help,      // "-help", "-h", "/?"
    Ignored,   // accepted without effect: "-window", "-mono", "-install",
               // "-noinstall", "-fps", "-no-fps", "-pair", "-visual <visual>"
};

struct HostSwitchWord
{
    HostSwitch kind = HostSwitch::Other;
    bool takesValue = false;  // the next word is the switch's value
};

HostSwitchWord ClassifyHostSwitch(std::string_view word);

// The value of the last "-display <name>" among the words (the program's
// arguments without its name), if any has a value.
std::optional<std::string> ReadDisplaySwitch(const std::vector<std::string>& words);

// Whether the words ask for the usage text.
bool AsksForHelp(const std::vector<std::string>& words);
