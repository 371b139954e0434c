// Starting other programs: posix_spawn with an argument vector, never a shell,
// so no argument is ever interpreted as shell syntax.
//
// Implemented: detached start (the child is reaped in the background), a run
// that captures standard output with a time limit, and the splitting of a
// Windows-style command line into arguments.
// Not implemented: stopping other processes, environment changes, working folders.
#pragma once

#include <string>
#include <vector>

namespace Platform {

// Starts argv[0] with the arguments argv[1..]. A name without "/" is looked up
// in PATH. Standard input reads /dev/null; output goes where ours goes.
// Returns false (and logs why) when the program cannot be started.
// Any thread.
bool StartProcess(const std::vector<std::string>& argv);

// Runs argv like StartProcess and waits for it, at most timeoutMs milliseconds
// (then the child is killed). Standard output is captured into output (at most
// 64 KiB are kept); standard error is discarded. Returns true when the program
// ran and exited with status 0. Any thread.
bool RunProcessForOutput(const std::vector<std::string>& argv, std::string& output, int timeoutMs);

// Splits a command line as the Windows C runtime does: blanks separate
// arguments; double quotes group blanks into one argument; 2n backslashes
// before a quote give n backslashes, 2n+1 give n and a literal quote;
// other backslashes are literal. No expansion of any kind.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Starts argv like StartProcess and waits up to timeoutMs for it to end; a
// program still running then is left running (and reaped in the background).
// False when it could not be started. Main thread.
bool StartProcessAndWait(const std::vector<std::string>& argv, int timeoutMs);

// The running program's own file (/proc/self/exe); empty when unreadable.
std::string GetExecutablePath();

// Stops process pid with SIGKILL, but only when it is another process of
// this user running the same program file as this one. True when stopped.
bool TerminateOwnProgramInstance(int pid);

} // namespace Platform
