// Starting other programs: posix_spawn with an argument vector, never a shell,
// so no argument is ever interpreted as shell syntax.
//
// Implemented: detached start (the child is reaped in the background), a
// watched start whose output goes to the log and whose end is reported, a run
// that captures standard output with a time limit, and the splitting of a
// Windows-style command line into arguments.
// Not implemented: stopping other processes, environment changes, working folders.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Platform {

// Starts argv[0] with the arguments argv[1..]. A name without "/" is looked up
// in PATH. Standard input reads /dev/null; output goes where ours goes.
// Returns false (and logs why) when the program cannot be started.
// Any thread.
bool StartProcess(const std::vector<std::string>& argv);

// How a watched program ended.
struct ProcessEnd
{
    bool exited = false;   // it exited; false: a signal ended it
    int code = 0;          // its exit status, or the number of the signal
    std::string lastLine;  // the last line it wrote (output or error); "" for none
    bool Succeeded() const { return exited && code == 0; }
};

// The most lines of a watched program's output the log takes; the rest is
// read and dropped, so a chatty program can neither flood the log nor block.
inline constexpr int kMaxLoggedOutputLines = 40;

// Starts argv like StartProcess, but its standard output and error (and
// those of whatever it starts and leaves running) go to the log, one line
// "PROCESS: <argv[0]>: <line>" each, instead of to ours: a helper's chatter
// is not for the user's terminal. When it has ended, onEnd runs once, on a
// helper thread, with how it ended. False, logged, and onEnd never called
// when it cannot be started. Any thread.
bool StartProcessWatched(const std::vector<std::string>& argv, std::function<void(const ProcessEnd&)> onEnd);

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
