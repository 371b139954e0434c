// brindlecourt: the main program. Joins its arguments into the command line
// the application object reads ("/w", "/TESTINGMODE=shots,first,interval")
// and runs the application; the application opens its log
// ("Brindlecourt.log" in the state folder) during its start-up.
#include "Thornbury.h"

#include "D3DApplication/ShellPlatformServices.h"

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
    if (exitCode != 0)
        std::fprintf(stderr, "brindlecourt: ended with code %d; see Brindlecourt.log in the state folder\n", exitCode);
    return exitCode;
}
