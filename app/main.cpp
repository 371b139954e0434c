// brindlecourt: the main program. Joins its arguments into the command line
// the application object reads ("/w", "/TESTINGMODE=shots,first,interval"),
// opens the log in the state folder and runs the application.
#include "EmptySceneApp.h"

#include "Platform/Folders.h"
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

    const std::string logPath = (Platform::GetStateFolder() / "brindlecourt.log").string();
    if (!g_Log.OpenLogFile(logPath.c_str(), "w+"))
        std::fprintf(stderr, "brindlecourt: cannot open the log %s; it stays in memory\n", logPath.c_str());

    const int exitCode = RunEmptySceneApp(commandLine.c_str());
    if (exitCode != 0)
        std::fprintf(stderr, "brindlecourt: ended with code %d; see %s\n", exitCode, logPath.c_str());
    return exitCode;
}
