#include "support/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace TestSupport {

namespace {

// In the child between fork and exec only async-signal-safe calls are
// allowed: everything it needs is prepared before the fork.
[[noreturn]] void ExecChild(pid_t parent, char* const* argv, const char* folder, bool quiet, int keepFd,
                            int errorFd)
{
    // Dies with the test program; a parent already gone before the call
    // would never send the signal, hence the check after it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    ::setpgid(0, 0);
    // The test program may block or ignore signals the child must obey.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD})
        ::signal(signal, SIG_DFL);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        if (quiet) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
    }
    // Descriptors of the test program (other servers' pipes, X connections)
    // stay out of the child.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepFd && fd != errorFd)
            ::close(fd);
    int error = 0;
    if (folder && ::chdir(folder) != 0)
        error = errno;
    else {
        ::execvp(argv[0], argv);
        error = errno;
    }
    (void)!::write(errorFd, &error, sizeof error);
    ::_exit(127);
}

} // namespace

ChildProcess::~ChildProcess()
{
    Stop();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const Options& options)
{
    m_Error.clear();
    if (m_Pid > 0) {
        m_Error = "already running";
        return false;
    }
    if (argv.empty() || argv[0].empty()) {
        m_Error = "no program";
        return false;
    }
    std::vector<std::string> copies = argv;
    std::vector<char*> pointers;
    for (std::string& argument : copies)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    // The child reports a failed exec through this pipe; a successful exec
    // closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        m_Error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        m_Error = std::string("fork: ") + std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (pid == 0)
        ExecChild(parent, pointers.data(), options.workingFolder.empty() ? nullptr : options.workingFolder.c_str(),
                  options.quiet, options.keepFd, report[1]);
    ::close(report[1]);
    int error = 0;
    ssize_t n = 0;
    do
        n = ::read(report[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
        ::waitpid(pid, nullptr, 0);
        m_Error = "cannot start " + argv[0] + ": " + std::strerror(error);
        return false;
    }
    // Also set from this side, so Stop can signal the group at once.
    ::setpgid(pid, pid);
    m_Pid = pid;
    m_Status = 0;
    return true;
}

bool ChildProcess::Running()
{
    if (m_Pid <= 0)
        return false;
    int status = 0;
    const pid_t done = ::waitpid(m_Pid, &status, WNOHANG);
    if (done == m_Pid || (done < 0 && errno == ECHILD)) {
        m_Status = status;
        m_Pid = -1;
        return false;
    }
    return true;
}

bool ChildProcess::Signal(int signal)
{
    return Running() && ::kill(m_Pid, signal) == 0;
}

bool ChildProcess::WaitForExit(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void ChildProcess::Stop(int graceMs)
{
    if (!Running())
        return;
    const pid_t group = m_Pid;
    ::kill(-group, SIGTERM);
    // The leader is only watched here, not reaped: while it is unreaped its
    // id cannot be taken by another process, so the group signal below
    // reaches only what it started.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    siginfo_t info{};
    while (std::chrono::steady_clock::now() < end) {
        info.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(m_Pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-group, SIGKILL);
    int status = 0;
    while (::waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_Status = status;
    m_Pid = -1;
}

} // namespace TestSupport
