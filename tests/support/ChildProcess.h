// A program a test starts (an X server, a D-Bus daemon, the program under
// test) whose life cannot outlast the test program's: the destructor stops
// it, and should the test program die without running destructors (an
// abort, a crash, ctest's time limit) the kernel sends the child SIGKILL
// (PR_SET_PDEATHSIG). The child leads a process group of its own, and Stop
// signals the whole group, so what it started goes with it.
//
// Create and destroy it on one thread: the kernel ties the death signal to
// the thread that started the child, not to the process.
#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

namespace TestSupport {

class ChildProcess
{
public:
    struct Options
    {
        std::string workingFolder;  // "" keeps the test's
        bool quiet = false;         // standard output and error to /dev/null
        int keepFd = -1;            // a descriptor the child inherits as it is (else every
                                    // descriptor but 0, 1 and 2 is closed in the child)
    };

    ChildProcess() = default;
    // Stops the child (Stop) when it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (looked up in PATH when it has no "/") with the
    // environment of the moment. False, with Error() saying why, when it
    // cannot be started. Standard input reads /dev/null.
    bool Start(const std::vector<std::string>& argv, const Options& options);
    bool Start(const std::vector<std::string>& argv) { return Start(argv, Options{}); }

    pid_t Pid() const { return m_Pid; }
    // True while the child has not ended (reaps it once it has).
    bool Running();
    // The wait status once it ended (see waitpid).
    int WaitStatus() const { return m_Status; }
    const std::string& Error() const { return m_Error; }

    // Sends signal to the child alone; false when it is not running.
    bool Signal(int signal);
    // Waits up to timeoutMs for the end; true when it ended.
    bool WaitForExit(int timeoutMs);
    // SIGTERM to the child's group, then SIGKILL to it after graceMs, and
    // reaps the child. Nothing when it is not running.
    void Stop(int graceMs = 5000);

private:
    pid_t m_Pid = -1;
    int m_Status = 0;
    std::string m_Error;
};

} // namespace TestSupport
