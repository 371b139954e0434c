#include "support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>

namespace TestSupport {

std::string RecordedHttpRequest::Header(const std::string& name) const
{
    for (const std::string& line : headers) {
        const std::size_t colon = line.find(':');
        if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), colon) == 0) {
            std::size_t start = colon + 1;
            while (start < line.size() && line[start] == ' ')
                ++start;
            return line.substr(start);
        }
    }
    return std::string();
}

std::string RecordedHttpRequest::Target() const
{
    const std::size_t first = requestLine.find(' ');
    const std::size_t last = requestLine.rfind(' ');
    if (first == std::string::npos || last <= first)
        return std::string();
    return requestLine.substr(first + 1, last - first - 1);
}

LocalHttpServer::LocalHttpServer(bool stall) : m_Stall(stall)
{
    m_Listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (m_Listen < 0 || bind(m_Listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_Listen, 16) != 0 || pipe2(m_WakePipe, O_CLOEXEC) != 0)
        std::abort();
    socklen_t length = sizeof(address);
    getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_Port = ntohs(address.sin_port);
    m_Thread = std::thread([this] { Serve(); });
}

LocalHttpServer::~LocalHttpServer()
{
    const char stop = 'x';
    [[maybe_unused]] ssize_t written = write(m_WakePipe[1], &stop, 1);
    m_Thread.join();
    close(m_Listen);
    close(m_WakePipe[0]);
    close(m_WakePipe[1]);
}

bool LocalHttpServer::WaitForRequests(std::size_t count)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Arrived.wait_for(lock, std::chrono::seconds(20), [&] { return m_Requests.size() >= count; });
}

std::vector<RecordedHttpRequest> LocalHttpServer::Requests()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Requests;
}

void LocalHttpServer::Serve()
{
    struct Connection
    {
        int number;
        std::string input;
    };
    std::map<int, Connection> connections;
    int accepted = 0;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({m_WakePipe[0], POLLIN, 0});
        fds.push_back({m_Listen, POLLIN, 0});
        for (const auto& [fd, connection] : connections)
            fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                connections[fd] = Connection{++accepted, std::string()};
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            const int fd = fds[i].fd;
            Connection& connection = connections[fd];
            char buffer[4096];
            const ssize_t got = read(fd, buffer, sizeof(buffer));
            if (got <= 0) {
                close(fd);
                connections.erase(fd);
                continue;
            }
            connection.input.append(buffer, static_cast<std::size_t>(got));
            // Anything but a request line (a TLS handshake, say) ends the
            // connection at once, so the client fails fast.
            if (connection.input[0] < 'A' || connection.input[0] > 'Z') {
                close(fd);
                connections.erase(fd);
                continue;
            }
            // Every complete request (headers and Content-Length bytes of body).
            for (;;) {
                const std::size_t end = connection.input.find("\r\n\r\n");
                if (end == std::string::npos)
                    break;
                RecordedHttpRequest request;
                request.connection = connection.number;
                std::size_t pos = 0;
                bool first = true;
                while (pos < end) {
                    std::size_t eol = connection.input.find("\r\n", pos);
                    if (eol == std::string::npos || eol > end)
                        eol = end;
                    const std::string line = connection.input.substr(pos, eol - pos);
                    if (first)
                        request.requestLine = line;
                    else
                        request.headers.push_back(line);
                    first = false;
                    pos = eol + 2;
                }
                const std::string lengthText = request.Header("Content-Length");
                const std::size_t length = lengthText.empty() ? 0 : std::strtoul(lengthText.c_str(), nullptr, 10);
                if (connection.input.size() < end + 4 + length)
                    break;
                request.body = connection.input.substr(end + 4, length);
                connection.input.erase(0, end + 4 + length);
                {
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    m_Requests.push_back(request);
                }
                m_Arrived.notify_all();
                if (!m_Stall) {
                    static const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
                    [[maybe_unused]] ssize_t sent = write(fd, answer, sizeof(answer) - 1);
                }
            }
        }
    }
    for (const auto& [fd, connection] : connections)
        close(fd);
}

} // namespace TestSupport
