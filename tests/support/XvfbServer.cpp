#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace TestSupport {

namespace {

// Xvfb normally answers within a fraction of a second; a loaded CI machine
// gets generous room before the test reports it as not started.
constexpr int kServerStartTimeoutMs = 20000;

// Owner of the program's shared server; gtest deletes the environment.
class ProgramServerEnvironment final : public ::testing::Environment
{
public:
    static std::unique_ptr<XvfbServer> s_Server;
    void TearDown() override { s_Server.reset(); }
};

std::unique_ptr<XvfbServer> ProgramServerEnvironment::s_Server;

// Environments must be known before the tests run, so this registers at
// start-up in every program that uses ProgramXvfbServer.
[[maybe_unused]] const ::testing::Environment* const s_ProgramServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new ProgramServerEnvironment);

} // namespace

bool XvfbServer::Available()
{
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= paths.size()) {
        std::size_t end = paths.find(':', start);
        if (end == std::string::npos)
            end = paths.size();
        std::filesystem::path candidate = std::filesystem::path(paths.substr(start, end - start)) / "Xvfb";
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

XvfbServer::XvfbServer(std::vector<std::string> screens, std::vector<std::string> serverOptions)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        m_Error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp"};
    for (std::size_t i = 0; i < screens.size(); ++i)
        args.insert(args.end(), {"-screen", std::to_string(i), screens[i]});
    args.insert(args.end(), serverOptions.begin(), serverOptions.end());
    ChildProcess::Options options;
    options.quiet = true;
    options.keepFd = fds[1];
    const bool started = m_Process.Start(args, options);
    ::close(fds[1]);
    if (!started) {
        m_Error = m_Process.Error();
        ::close(fds[0]);
        return;
    }

    // Xvfb writes its display number once it accepts connections.
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&pfd, 1, kServerStartTimeoutMs) > 0) {
        char buffer[16];
        const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
        if (n <= 0)
            break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
        m_Error = "Xvfb did not report a display number";
        m_Process.Stop(0);
        return;
    }
    m_bRunning = true;
    m_Display = ":" + number.substr(0, number.find('\n'));
}

XvfbServer::~XvfbServer() = default;

void XvfbServer::End()
{
    m_Process.Stop();
    m_bRunning = false;
}

XvfbServer* ProgramXvfbServer()
{
    if (!ProgramServerEnvironment::s_Server && XvfbServer::Available())
        ProgramServerEnvironment::s_Server = std::make_unique<XvfbServer>();
    return ProgramServerEnvironment::s_Server.get();
}

} // namespace TestSupport
