#include "support/SessionBus.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace TestSupport {

namespace {

constexpr int kBusStartTimeoutMs = 20000;

} // namespace

SessionBus::SessionBus()
{
    int fds[2];
    if (::pipe(fds) != 0) {
        m_Error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    std::string printAddress = "--print-address=" + std::to_string(fds[1]);
    std::vector<std::string> args = {"dbus-daemon", "--session", "--nofork", "--nopidfile", printAddress};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        m_Error = std::string("cannot start dbus-daemon: ") + std::strerror(spawned);
        ::close(fds[0]);
        return;
    }
    m_Pid = pid;

    std::string text;
    pollfd pfd{fds[0], POLLIN, 0};
    while (text.find('\n') == std::string::npos && ::poll(&pfd, 1, kBusStartTimeoutMs) > 0) {
        char buffer[256];
        const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    const std::size_t end = text.find('\n');
    if (end == std::string::npos || end == 0) {
        m_Error = "dbus-daemon printed no address";
        ::kill(m_Pid, SIGKILL);
        ::waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
        return;
    }
    m_Address = text.substr(0, end);
}

SessionBus::~SessionBus()
{
    if (m_Pid <= 0)
        return;
    ::kill(m_Pid, SIGTERM);
    // A daemon that does not go within a few seconds is killed.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(m_Pid, nullptr, WNOHANG) == m_Pid)
            return;
        ::usleep(50000);
    }
    ::kill(m_Pid, SIGKILL);
    ::waitpid(m_Pid, nullptr, 0);
}

} // namespace TestSupport
