// brindlecourt: the main program. Joins its arguments into the command line
// the application object reads ("/w", "/TESTINGMODE=shots,first,interval"),
// installs the program's own sound, wallpaper and crash services and runs the
// application; the application opens its log (in the state folder) during
// its start-up.
#include "Thornbury.h"

#include "D3DApplication/ShellPlatformServices.h"
#include "Utils/Log.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (!commandLine.empty())
            commandLine += ' ';
        commandLine += argv[i];
    }

    InstallShellServices();
    const int exitCode = RunApplication(commandLine.c_str());
    if (exitCode != 0) {
        // Point only at a log that exists: a start-up can fail before it opens.
        const std::string log = g_Log.GetFileName();
        if (log.empty())
            std::fprintf(stderr, "brindlecourt: ended with code %d; no log file was written\n", exitCode);
        else
            std::fprintf(stderr, "brindlecourt: ended with code %d; see %s\n", exitCode, log.c_str());
    }
    return exitCode;
}
