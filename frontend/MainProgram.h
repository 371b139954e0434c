// Finding and starting the main program, and the notice that makes a running
// main program read its settings again.
//
// The main program is looked for, in this order: beside this program; in the
// folder the settings value "AppPath" names; in the install folders the two
// uninstall entries name ("InstallLocation"); in the install prefix's program
// folder. Only absolute folders count and only a regular file we may execute
// is taken, so a stray relative value, or whatever lies in the working
// folder, never decides which program runs. It is started with an argument
// vector (no shell reads anything) and without switches, which is its
// screensaver mode.
//
// Main thread.
#pragma once

#include <string>
#include <vector>

namespace FrontEnd {

// The folders the search looks in that do not come from the settings.
struct ProgramSearchPlaces
{
    std::string ownFolder;      // this program's folder
    std::string installFolder;  // the install prefix's program folder
};

// This program's folder and the build's install folder.
ProgramSearchPlaces DefaultSearchPlaces();

// The part of path up to and including its last "/"; "" when it holds none.
std::string GetDirectoryOfPath(const std::string& path);

// The candidate paths for fileName, in search order (values that are
// missing, empty or not absolute give no candidate; each such refusal of a
// present value is logged once).
std::vector<std::string> MainProgramCandidates(const std::string& fileName, const ProgramSearchPlaces& places);

// The first candidate that is a regular file we may execute, or "".
std::string FindMainProgram(const std::string& fileName, const ProgramSearchPlaces& places);

// Where the main program runs: "AppPath", else the first uninstall entry's
// "InstallLocation" (each only when it is an absolute, existing folder), else
// the folder of programPath.
std::string ChooseWorkingFolder(const std::string& programPath);

// What the start mode shows when it fails (caption and text in UTF-8).
using ErrorBox = void (*)(const std::string& caption, const std::string& text);

// The start mode: finds the main program, starts it in its working folder
// and waits until it ends. SIGTERM, SIGINT and SIGHUP that reach this program
// meanwhile are passed on to it, so a screensaver host that stops us stops
// the scene too. Failures show errorBox ("Can't find the main file! ..." or
// "Can't start the screensaver! Error code: %u. ..." with the system's error
// number). Returns the main program's exit status, or -1 when none ran; the
// program's own exit code stays 0 either way. hostRoot passes "-root" on (and
// nothing else: the environment, with a screensaver host's window variable,
// is inherited), so that the main program draws into the host's window.
int RunMainProgram(const ProgramSearchPlaces& places, ErrorBox errorBox, bool hostRoot = false);

// Sets the reload events of a running screensaver and a running wallpaper
// (same-user notices). Returns how many were running. Nothing is waited for.
int NotifyMainProgram();

} // namespace FrontEnd
