// brindlecourt: the main program. Joins its arguments into the command line
// the application object reads ("/w", "/TESTINGMODE=shots,first,interval",
// a screensaver host's "--root" or "--window-id <id>"), installs the
// program's own sound, wallpaper and crash services and runs the
// application; the application opens its log (in the state folder) during
// its start-up.
#include "Thornbury.h"

#include "D3DApplication/HostWindow.h"
#include "D3DApplication/ShellPlatformServices.h"
#include "Platform/HeapPages.h"
#include "Utils/Log.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: brindlecourt [switch]\n"
    "A seaside town at night, as a screensaver or as the desktop wallpaper.\n"
    "\n"
    "  (none)                    the screensaver, full screen\n"
    "  /w                        the animated desktop wallpaper (/w /a: also start it at log-on)\n"
    "  /TESTINGMODE=shots,first,interval\n"
    "                            capture mode: saves `shots` pictures (Brindlecourt01.jpg, ...) in\n"
    "                            the current folder, the first after `first` seconds of scene time,\n"
    "                            then every `interval` seconds, and ends; works without a display\n"
    "  -root, --root             inside a screensaver host: draws into the window named by\n"
    "                            $XSCREENSAVER_WINDOW (without it: the ordinary full-screen screensaver)\n"
    "  -window-id ID, --window-id ID\n"
    "                            draws into X window ID (decimal or 0x hex), as a host's preview,\n"
    "                            and ends when that window goes away\n"
    "  -display NAME, --display NAME\n"
    "                            the X display to draw on (else $DISPLAY)\n"
    "  -window, -mono, -install, -noinstall, -visual VISUAL, -fps, -no-fps, -pair\n"
    "                            screensaver host options, accepted without effect (also with --)\n"
    "  -h, --help                this text\n"
    "\n"
    "Settings: brindlecourt-settings. Log: $XDG_STATE_HOME/tessaly/Brindlecourt.log, the wallpaper's\n"
    "Brindlecourt-wallpaper.log (by default in ~/.local/state/tessaly/).\n";

} // namespace

int main(int argc, char** argv)
{
    Platform::RestartWithHugePageHeap(argv);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (AsksForHelp(arguments)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Before anything opens the display.
    if (const std::optional<std::string> display = ReadDisplaySwitch(arguments))
        setenv("DISPLAY", display->c_str(), 1);

    std::string commandLine;
    for (const std::string& argument : arguments) {
        if (!commandLine.empty())
            commandLine += ' ';
        commandLine += argument;
    }

    InstallShellServices();
    const int exitCode = RunApplication(commandLine.c_str());
    if (exitCode != 0 && exitCode != kExitNoDisplay) {
        // Point only at a log that exists: a start-up can fail before it opens.
        const std::string log = g_Log.GetFileName();
        if (log.empty())
            std::fprintf(stderr, "brindlecourt: ended with code %d; no log file was written\n", exitCode);
        else
            std::fprintf(stderr, "brindlecourt: ended with code %d; see %s\n", exitCode, log.c_str());
    }
    return exitCode;
}
