// The settings program's entry: what it was asked to do, and doing it.
//
// Switches (the first "/" or "-" of the arguments, upper or lower case):
//   none, /c[N]   the settings dialog, over window N when given
//   /p N          the preview picture in a child of window N
//   /a            the screen lock's password change (none here: nothing)
//   /t            nothing
//   anything else the main program, started and waited for
// The number may follow the letter directly, after a blank or after ":".
// Screensaver hosts on Linux use their own forms, with one or two dashes
// ("-root" or "--root"), which map onto these:
//   -window-id N  (decimal or 0x hex) the preview in window N; wins over -root
//   -root         the main program, given "-root" in turn, so that it draws
//                 into the window the host names in XSCREENSAVER_WINDOW
//   -display D    the X display (main.cpp sets $DISPLAY from it)
//   -window, -mono, -install, -noinstall, -visual V, -fps, -no-fps, -pair
//                 the hosts' other standard options: no effect
//   -h, --help    the usage text
// Every way ends with exit code 0, but for the dialog and the preview when no
// X display can be opened: kExitNoDisplay, with the reason on stderr; and for
// the preview when its window does not exist: kExitNoWindow, with the log's
// name on stderr, as the main program ends for a window that is not there.
//
// Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace FrontEnd {

enum class Mode : int
{
    Settings = 0,
    Preview = 1,
    Start = 2,
    Nothing = 3,
    Password = 4,
    Help = 5,
};

struct CommandLine
{
    Mode mode = Mode::Settings;
    std::uint32_t window = 0;  // X window id; 0: none
    bool hostRoot = false;     // Start asked by a screensaver host's "-root"
};

// Parses a whole command line, the program name first (quoted when it holds
// blanks). A window number that does not fit 32 bits gives 0.
CommandLine ParseCommandLine(const std::string& text);

// The program's arguments (argv[0] first): the host forms above, else the
// arguments joined into one command line for ParseCommandLine.
CommandLine ParseArguments(const std::vector<std::string>& arguments);

// The switches, for --help.
const char* UsageText();

// The exit code when the dialog or the preview finds no display (as the main
// program's when it would draw unseen).
inline constexpr int kExitNoDisplay = 2;

// The exit code when the preview's window does not exist (the main
// program's for a host window it cannot draw into).
inline constexpr int kExitNoWindow = 1;

// Runs the mode; 0, kExitNoWindow or kExitNoDisplay (said on stderr and in the log).
int FrontEndMain(const std::vector<std::string>& arguments);

// Says on stderr that `what` ("the settings dialog") cannot be shown for
// want of a display, and how to name one; returns kExitNoDisplay.
int ReportNoDisplay(const char* what);

// Logs that the program ends with exitCode and says so on stderr with the
// log file's name, as the main program does; returns exitCode.
int ReportFailure(int exitCode);

} // namespace FrontEnd
