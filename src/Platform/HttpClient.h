// A small fire-and-forget HTTP client: requests go out, nobody reads the
// answers.
//
// Implemented with libcurl's multi interface on one worker thread per client
// (the "session"). SendRequest prepares the transfer on the caller's thread
// and hands it to the worker; the worker runs every transfer to its end,
// frees it and tells the optional completion observer. Connections to the
// one host are kept alive between requests by the session's connection
// cache. HTTPS verifies the server's certificate and host name; plain HTTP is
// for tests against a local server. No cookies, no redirects, only the one
// scheme of the client.
// Not implemented: reading answers, proxies beyond libcurl's environment
// rules, cookie history.
//
// Call flow: SendRequest -> (OpenSession: start the worker) -> (Connect: the
// base address) -> prepare the transfer -> queue -> worker: add, perform,
// finish, free -> observer.
//
// Threads: every operation except the observer belongs to the thread that
// owns the client (the main thread). The observer runs on the worker thread.
#pragma once

#include "Platform/WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The last-error codes this client stores.
inline constexpr DWORD kHttpErrorNone = 0;
inline constexpr DWORD kHttpErrorOutOfMemory = 8;        // a transfer could not be prepared
inline constexpr DWORD kHttpErrorInvalidParameter = 87;  // verb or path not usable in a request line
inline constexpr DWORD kHttpErrorInternal = 12004;       // libcurl refused an option or the worker
inline constexpr DWORD kHttpErrorInvalidHost = 12005;    // host name not usable in an address
inline constexpr DWORD kHttpErrorShutdown = 12012;       // the session is closing

// What the observer learns about a finished transfer.
struct HttpCompletion
{
    std::uint64_t request = 0;  // the id SendRequest gave it
    bool transferred = false;   // an answer arrived (whatever its status)
    long status = 0;            // the HTTP status, 0 without an answer
    bool aborted = false;       // ended by CloseRequest, CloseAll or the destructor
};

class HttpClient
{
public:
    using CompletionObserver = std::function<void(const HttpCompletion&)>;

    // No session, no connection, secure, the default port of the scheme, the
    // header block "Accept-Encoding:gzip, deflate\nContent-Type: text/plain;
    // charset=UTF-8" and host "localhost" until SetHost.
    explicit HttpClient(const std::string& userAgent);
    // Lets the transfers in flight finish for at most the shutdown grace,
    // then aborts the rest and stops the worker.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Replace the owned copies; null stores null (host: "localhost").
    // Changing the host or the scheme closes the connection, not the session.
    void SetHost(const char* host);
    void SetHeaders(const char* headers);
    // true: HTTPS (default port 443); false: HTTP (default port 80).
    void SetSecure(bool secure);
    // 0 (default): the scheme's port.
    void SetPort(unsigned port);
    // Milliseconds the destructor waits for transfers in flight; 2000 by default.
    void SetShutdownGrace(unsigned milliseconds) { m_ShutdownGraceMs = milliseconds; }
    // Set before the first request; called on the worker thread once per transfer.
    void SetCompletionObserver(CompletionObserver observer) { m_Observer = std::move(observer); }

    // The first steps of SendRequest on their own: start the worker with the
    // agent text, and form the base address. False with the last error set.
    bool OpenSession(const std::string& agent);
    bool Connect();

    // Queues one request. body null: no body (POST sends an empty one); the
    // referrer may be null. True when the transfer was handed to the worker;
    // false (last error set, request member null) when it could not even be
    // prepared. The answer is never read.
    bool SendRequest(const char* verb, const char* path, const char* body, const char* referrer);
    bool Get(const char* path, const char* referrer) { return SendRequest("GET", path, nullptr, referrer); }
    bool Post(const char* path) { return SendRequest("POST", path, "", "Application"); }
    bool Head(const char* path, const char* referrer) { return SendRequest("HEAD", path, nullptr, referrer); }

    // Aborts the last request if it is still running and forgets it.
    void CloseRequest();
    // CloseRequest, then forgets the base address (the next request forms it again).
    void CloseConnection();
    // CloseRequest, CloseConnection, then stops the session at once, aborting
    // whatever is still in flight.
    void CloseAll();

    DWORD GetLastError() const { return m_LastError; }
    // Identity of the current session and connection (0: none); a new one
    // gets a new number, so callers can see reuse.
    std::uint64_t GetSessionId() const;
    std::uint64_t GetConnectionId() const { return m_ConnectionId; }
    // The id of the last request queued (0: none, or closed).
    std::uint64_t GetRequest() const { return m_Request; }
    const std::string& GetBaseAddress() const { return m_BaseAddress; }
    const char* GetHeaders() const { return m_Headers ? m_Headers.get() : ""; }

    class Session;  // the worker; defined in the .cpp

private:
    void StopSession(bool graceful);

    std::unique_ptr<Session> m_Session;
    std::uint64_t m_ConnectionId = 0;
    std::uint64_t m_Request = 0;
    DWORD m_LastError = kHttpErrorNone;
    bool m_Secure = true;
    unsigned m_Port = 0;
    std::unique_ptr<char[]> m_Host;
    std::unique_ptr<char[]> m_Headers;
    std::string m_UserAgent;
    std::string m_BaseAddress;
    unsigned m_ShutdownGraceMs = 2000;
    CompletionObserver m_Observer;
};
