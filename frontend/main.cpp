// brindlecourt-settings: the settings dialog, the preview for screensaver
// hosts, and the starter of the main program (FrontEnd.h lists the
// switches). Opens its log in the state folder and ends with 0, with 1 when
// the preview's window does not exist, or with 2 when the dialog or the
// preview finds no display (either said on stderr).
#include "FrontEnd.h"

#include "D3DApplication/HostWindow.h"
#include "Platform/Folders.h"
#include "Utils/Log.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv, argv + argc);
    // The usage text leaves the log of the last real run alone.
    if (FrontEnd::ParseArguments(arguments).mode == FrontEnd::Mode::Help) {
        std::fputs(FrontEnd::UsageText(), stdout);
        return 0;
    }
    // Before anything opens the display; the main program inherits it.
    const std::vector<std::string> switches(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const std::optional<std::string> display = ReadDisplaySwitch(switches))
        setenv("DISPLAY", display->c_str(), 1);
    const std::string logPath = (Platform::GetStateFolder() / "brindlecourt-settings.log").string();
    if (!g_Log.OpenLogFile(logPath.c_str(), "w+"))
        std::fprintf(stderr, "brindlecourt-settings: cannot open the log %s; it stays in memory\n", logPath.c_str());
    return FrontEnd::FrontEndMain(arguments);
}
