// brindlecourt-settings: the settings dialog, the preview for screensaver
// hosts, and the starter of the main program (FrontEnd.h lists the
// switches). Opens its log in the state folder and always ends with 0.
#include "FrontEnd.h"

#include "Platform/Folders.h"
#include "Utils/Log.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::string logPath = (Platform::GetStateFolder() / "brindlecourt-settings.log").string();
    if (!g_Log.OpenLogFile(logPath.c_str(), "w+"))
        std::fprintf(stderr, "brindlecourt-settings: cannot open the log %s; it stays in memory\n", logPath.c_str());
    return FrontEnd::FrontEndMain(std::vector<std::string>(argv, argv + argc));
}
