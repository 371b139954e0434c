#include "Platform/Process.h"
#include "Platform/Clock.h"
#include "Platform/PlatformLog.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Platform {

namespace {

constexpr std::size_t kMaxCapturedBytes = 64 * 1024;

// Owns the spawn attribute objects for one start.
class SpawnSetup
{
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&m_Actions);
        posix_spawn_file_actions_addopen(&m_Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    ~SpawnSetup() { posix_spawn_file_actions_destroy(&m_Actions); }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    void CaptureOutput(int writeFd)
    {
        posix_spawn_file_actions_adddup2(&m_Actions, writeFd, STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&m_Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    void CaptureOutputAndErrors(int writeFd)
    {
        posix_spawn_file_actions_adddup2(&m_Actions, writeFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&m_Actions, writeFd, STDERR_FILENO);
    }

    // Returns the child's id, or -1 after logging the reason.
    pid_t Spawn(const std::vector<std::string>& argv)
    {
        if (argv.empty() || argv[0].empty()) {
            LogMessage("PROCESS: no program to start\n");
            return -1;
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = -1;
        int err = posix_spawnp(&pid, args[0], &m_Actions, nullptr, args.data(), environ);
        if (err != 0) {
            LogMessage("PROCESS: cannot start \"%s\": %s\n", argv[0].c_str(), std::strerror(err));
            return -1;
        }
        return pid;
    }

private:
    posix_spawn_file_actions_t m_Actions;
};

void WaitForChild(pid_t pid, int* status)
{
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

enum class Captured { Output, OutputAndErrors };

// Starts argv writing into a new pipe whose read end is handed back in readFd;
// the write end is closed here, so the reader sees the end of the output when
// the child (and whatever it left holding the pipe) is done. Returns the
// child's id, or -1 after logging the reason, with nothing left open.
pid_t SpawnIntoPipe(const std::vector<std::string>& argv, Captured captured, int& readFd)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        LogMessage("PROCESS: cannot create a pipe: %s\n", std::strerror(errno));
        return -1;
    }
    pid_t pid = -1;
    {
        SpawnSetup setup;
        if (captured == Captured::OutputAndErrors)
            setup.CaptureOutputAndErrors(fds[1]);
        else
            setup.CaptureOutput(fds[1]);
        pid = setup.Spawn(argv);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    readFd = fds[0];
    return pid;
}

// Splits a watched program's output into lines for the log: the first
// kMaxLoggedOutputLines are logged, each cut to a sane length; the last
// line seen is kept for the report of its end.
class OutputLines
{
public:
    explicit OutputLines(std::string program) : m_Program(std::move(program)) {}

    void Add(const char* data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] == '\n')
                EndLine();
            else if (m_Line.size() < kMaxLineBytes)
                m_Line += data[i];
        }
    }
    // The line still open at the end of the output counts as a line.
    void Flush()
    {
        if (!m_Line.empty())
            EndLine();
    }
    const std::string& LastLine() const { return m_Last; }

private:
    static constexpr std::size_t kMaxLineBytes = 512;

    void EndLine()
    {
        if (!m_Line.empty() && m_Line.back() == '\r')
            m_Line.pop_back();
        if (m_Logged < kMaxLoggedOutputLines)
            LogMessage("PROCESS: %s: %s\n", m_Program.c_str(), m_Line.c_str());
        else if (m_Logged == kMaxLoggedOutputLines)
            LogMessage("PROCESS: %s: further output is not logged\n", m_Program.c_str());
        ++m_Logged;
        m_Last = std::move(m_Line);
        m_Line.clear();
    }

    std::string m_Program;
    std::string m_Line;
    std::string m_Last;
    int m_Logged = 0;
};

// Reads a watched child's output and waits for its end: reports the end as
// soon as the child has gone, then keeps draining the pipe until every
// program that inherited it (a browser the child started) has closed it, so
// that none of them ever blocks or breaks on a write.
void WatchChild(pid_t pid, int readFd, const std::string& program, const std::function<void(const ProcessEnd&)>& onEnd)
{
    OutputLines lines(program);
    bool open = true;
    bool ended = false;
    ProcessEnd end;
    char buffer[4096];
    while (open || !ended) {
        if (open) {
            // A short wait: the child's end is noticed by polling waitpid.
            pollfd p{readFd, POLLIN, 0};
            const int ready = poll(&p, 1, ended ? -1 : 100);
            if (ready > 0) {
                const ssize_t n = read(readFd, buffer, sizeof buffer);
                if (n > 0)
                    lines.Add(buffer, static_cast<std::size_t>(n));
                else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                    open = false;
            } else if (ready < 0 && errno != EINTR) {
                open = false;
            }
        }
        if (ended)
            continue;
        int status = 0;
        if (open) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == 0 || (done < 0 && errno == EINTR))
                continue;
        } else {
            // The output closed: the child has ended or is about to.
            WaitForChild(pid, &status);
        }
        ended = true;
        // What it wrote before it ended is in the pipe already: take it in
        // before its end is reported, without waiting for programs it left.
        for (ssize_t n; open && (n = read(readFd, buffer, sizeof buffer)) > 0;)
            lines.Add(buffer, static_cast<std::size_t>(n));
        lines.Flush();
        end.exited = WIFEXITED(status);
        end.code = end.exited ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        end.lastLine = lines.LastLine();
        if (end.exited)
            LogMessage("PROCESS: \"%s\" ended with exit status %d\n", program.c_str(), end.code);
        else
            LogMessage("PROCESS: \"%s\" was ended by signal %d\n", program.c_str(), end.code);
        if (onEnd)
            onEnd(end);
    }
    close(readFd);
}

} // namespace

bool StartProcessWatched(const std::vector<std::string>& argv, std::function<void(const ProcessEnd&)> onEnd)
{
    int readFd = -1;
    const pid_t pid = SpawnIntoPipe(argv, Captured::OutputAndErrors, readFd);
    if (pid < 0)
        return false;
    // The read end must not block once the child's end is known: the drain
    // after it takes only what is already there.
    fcntl(readFd, F_SETFL, fcntl(readFd, F_GETFL) | O_NONBLOCK);
    std::thread([pid, readFd, program = argv[0], onEnd = std::move(onEnd)] {
        WatchChild(pid, readFd, program, onEnd);
    }).detach();
    return true;
}

bool StartProcess(const std::vector<std::string>& argv)
{
    SpawnSetup setup;
    pid_t pid = setup.Spawn(argv);
    if (pid < 0)
        return false;
    // Nobody waits for a started program, so a helper thread reaps it; otherwise
    // every launch would leave a zombie until this process ends.
    std::thread([pid] {
        int status = 0;
        WaitForChild(pid, &status);
    }).detach();
    return true;
}

bool RunProcessForOutput(const std::vector<std::string>& argv, std::string& output, int timeoutMs)
{
    output.clear();
    int readFd = -1;
    const pid_t pid = SpawnIntoPipe(argv, Captured::Output, readFd);
    if (pid < 0)
        return false;

    const std::uint64_t deadline = MonotonicMilliseconds() + std::uint64_t(timeoutMs > 0 ? timeoutMs : 0);
    bool timedOut = false;
    char buffer[4096];
    for (;;) {
        std::uint64_t now = MonotonicMilliseconds();
        if (now >= deadline) {
            timedOut = true;
            break;
        }
        pollfd p{readFd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(deadline - now));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        ssize_t n = read(readFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::size_t room = kMaxCapturedBytes - std::min(kMaxCapturedBytes, output.size());
        output.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
    }
    close(readFd);
    if (timedOut) {
        LogMessage("PROCESS: \"%s\" did not finish within %d ms and was stopped\n", argv[0].c_str(), timeoutMs);
        kill(pid, SIGKILL);
    }
    int status = 0;
    WaitForChild(pid, &status);
    return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> args;
    std::size_t i = 0;
    const std::size_t n = commandLine.size();
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    for (;;) {
        while (i < n && isBlank(commandLine[i]))
            ++i;
        if (i >= n)
            break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !isBlank(commandLine[i]))) {
            char c = commandLine[i];
            if (c == '\\') {
                std::size_t slashes = 0;
                while (i < n && commandLine[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && commandLine[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

bool StartProcessAndWait(const std::vector<std::string>& argv, int timeoutMs)
{
    SpawnSetup setup;
    pid_t pid = setup.Spawn(argv);
    if (pid < 0)
        return false;
    const std::uint64_t deadline = MonotonicMilliseconds() + std::uint64_t(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return true;
        if (MonotonicMilliseconds() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::thread([pid] {
        int status = 0;
        WaitForChild(pid, &status);
    }).detach();
    return true;
}

std::string GetExecutablePath()
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::string();
    // Replaced on disk while running (an update): the kernel marks the old
    // file; the program to start again, and to find files beside, is the new one.
    std::string text = path.string();
    constexpr std::string_view kReplaced = " (deleted)";
    if (text.size() > kReplaced.size() && text.ends_with(kReplaced) && !std::filesystem::exists(text, error))
        text.resize(text.size() - kReplaced.size());
    return text;
}

bool TerminateOwnProgramInstance(int pid)
{
    if (pid <= 0 || pid == getpid())
        return false;
    const std::string proc = "/proc/" + std::to_string(pid);
    struct stat st{};
    if (stat(proc.c_str(), &st) != 0 || st.st_uid != getuid())
        return false;
    std::error_code error;
    const std::filesystem::path theirs = std::filesystem::read_symlink(proc + "/exe", error);
    if (error || theirs.string() != GetExecutablePath())
        return false;
    return kill(pid, SIGKILL) == 0;
}

} // namespace Platform
