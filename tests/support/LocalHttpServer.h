// A plain-HTTP server on 127.0.0.1 for client tests: it records every request
// it reads and answers "200 OK" with an empty body, keeping connections
// alive, or (when told to stall) reads requests and never answers. A
// connection that does not start with a request line is closed at once. One
// thread serves every connection with poll().
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

struct RecordedHttpRequest
{
    int connection = 0;         // 1 for the first accepted connection, 2 for the next, ...
    std::string requestLine;    // "POST /path HTTP/1.1"
    std::vector<std::string> headers;  // "Name: value" lines, in order
    std::string body;

    // The value of the first header of that name (case-insensitive), or "".
    std::string Header(const std::string& name) const;
    // The target of the request line ("/path?query").
    std::string Target() const;
};

class LocalHttpServer
{
public:
    explicit LocalHttpServer(bool stall = false);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    unsigned Port() const { return m_Port; }
    // Blocks until at least count requests arrived (true), or a generous
    // safety limit passed (false), so a broken client fails instead of hanging.
    bool WaitForRequests(std::size_t count);
    std::vector<RecordedHttpRequest> Requests();

private:
    void Serve();

    bool m_Stall;
    int m_Listen = -1;
    int m_WakePipe[2] = {-1, -1};
    unsigned m_Port = 0;
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Arrived;
    std::vector<RecordedHttpRequest> m_Requests;
};

} // namespace TestSupport
