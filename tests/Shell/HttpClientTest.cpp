// The fire-and-forget HTTP client against a local plain-HTTP server.
#include "Platform/HttpClient.h"

#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace http_client_test {

using TestSupport::LocalHttpServer;

namespace {

// Collects the worker's completion reports for the test thread.
class Completions
{
public:
    HttpClient::CompletionObserver Observer()
    {
        // Runs on the client's worker thread. Each report is appended under the lock and wakes
        // WaitFor. The lambda captures this, so Completions must outlive the client, which is why
        // it is declared first in each test.
        return [this](const HttpCompletion& completion) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Done.push_back(completion);
            m_Changed.notify_all();
        };
    }

    bool WaitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // Gives up after 20 seconds and returns false, so a missing completion fails the test
        // instead of hanging it.
        return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_Done.size() >= count; });
    }

    std::vector<HttpCompletion> All()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Returns a copy taken under the lock, so the worker can keep appending.
        return m_Done;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<HttpCompletion> m_Done;
};

void PointAt(HttpClient& client, const LocalHttpServer& server)
{
    client.SetHost("127.0.0.1");
    // Without this the client stays secure and tries TLS, which a plain server refuses (see
    // SecureClientRefusesAServerWithoutVerifiedTls).
    client.SetSecure(false);
    client.SetPort(server.Port());
}

} // namespace

TEST(HttpClient, PostCarriesHeaderBlockAgentReferrerAndBody)
{
    LocalHttpServer server;
    {
        HttpClient client("Agent/1.0");
        PointAt(client, server);
        // The block mixes CRLF, bare LF and an empty line. The server must still see each of the
        // three headers once, with its value.
        client.SetHeaders("X-One: 1\r\nX-Two: two words\n\nContent-Type: text/plain; charset=utf-8\n");
        ASSERT_TRUE(client.SendRequest("POST", "/g/collect?v=2&en=a%20b", "payload", "Application"));
        // The wait happens inside the scope, before destruction, so the request has surely
        // arrived.
        ASSERT_TRUE(server.WaitForRequests(1));
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.requestLine, "POST /g/collect?v=2&en=a%20b HTTP/1.1");
    EXPECT_EQ(r.Header("X-One"), "1");
    EXPECT_EQ(r.Header("X-Two"), "two words");
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.Header("User-Agent"), "Agent/1.0");
    EXPECT_EQ(r.Header("Referer"), "Application");
    EXPECT_EQ(r.Header("Cookie"), "");
    EXPECT_EQ(r.body, "payload");
}

TEST(HttpClient, TwoRequestsReuseSessionAndConnection)
{
    LocalHttpServer server;
    Completions done;
    HttpClient client("Agent");
    client.SetCompletionObserver(done.Observer());
    PointAt(client, server);
    client.SetHeaders(nullptr);

    ASSERT_TRUE(client.Get("/first", nullptr));
    const auto session = client.GetSessionId();
    const auto connection = client.GetConnectionId();
    const auto firstRequest = client.GetRequest();
    // The first request finishes before the second starts, so the second can reuse the same
    // keep-alive connection.
    ASSERT_TRUE(done.WaitFor(1));
    ASSERT_TRUE(client.Post("/second"));
    ASSERT_TRUE(done.WaitFor(2));

    EXPECT_NE(session, 0u);
    EXPECT_EQ(client.GetSessionId(), session);
    EXPECT_EQ(client.GetConnectionId(), connection);
    EXPECT_NE(client.GetRequest(), firstRequest);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].requestLine, "GET /first HTTP/1.1");
    EXPECT_EQ(requests[1].requestLine, "POST /second HTTP/1.1");
    // The keep-alive connection carried both.
    EXPECT_EQ(requests[0].connection, requests[1].connection);
    for (const HttpCompletion& c : done.All()) {
        EXPECT_TRUE(c.transferred);
        EXPECT_EQ(c.status, 200);
        EXPECT_FALSE(c.aborted);
    }
}

TEST(HttpClient, RequestThatCannotBeFormedFailsAtOnceAndLeavesNoRequest)
{
    struct Case
    {
        const char* verb;
        const char* path;
    };
    // Paths without a leading '/', spaces, CR/LF, a verb with a space, and empty or null verb or
    // path are all refused before anything is sent.
    const Case cases[] = {
        {"GET", "no-leading-slash"}, {"GET", "/a b"}, {"GET", "/a\r\nX-Injected: 1"}, {"G T", "/"},
        {"", "/"},                   {"GET", ""},     {nullptr, "/"},                 {"GET", nullptr},
    };
    LocalHttpServer server;
    HttpClient client("Agent");
    PointAt(client, server);
    ASSERT_TRUE(client.Get("/ok", nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        EXPECT_FALSE(client.SendRequest(c.verb, c.path, nullptr, nullptr));
        // The request handle from the earlier "/ok" is cleared, even though that request went out.
        EXPECT_EQ(client.GetRequest(), 0u);
        EXPECT_EQ(client.GetLastError(), kHttpErrorInvalidParameter);
    }
    // Only "/ok" reaches the server.
    ASSERT_TRUE(server.WaitForRequests(1));
}

TEST(HttpClient, HostThatIsNoNameFailsToConnect)
{
    // An empty host, a path, a space, or a port inside the host are all refused as hosts.
    for (const char* host : {"", "evil.example/path", "a b", "host:1"}) {
        HttpClient client("Agent");
        client.SetHost(host);
        EXPECT_FALSE(client.SendRequest("GET", "/", nullptr, nullptr)) << host;
        EXPECT_EQ(client.GetLastError(), kHttpErrorInvalidHost);
        EXPECT_EQ(client.GetRequest(), 0u);
    }
}

TEST(HttpClient, SchemeAndDefaultPortFollowTheSecureFlag)
{
    HttpClient client("Agent");
    client.SetHost("collect.example");
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.GetBaseAddress(), "https://collect.example:443");
    client.SetSecure(false);
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.GetBaseAddress(), "http://collect.example:80");
    // A null host falls back to "localhost".
    client.SetHost(nullptr);
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.GetBaseAddress(), "http://localhost:80");
}

TEST(HttpClient, SecureClientRefusesAServerWithoutVerifiedTls)
{
    // A plain-HTTP server cannot complete a verified TLS handshake.
    LocalHttpServer server;
    Completions done;
    HttpClient client("Agent");
    client.SetCompletionObserver(done.Observer());
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    // The port points at the server, but SetSecure(false) is never called, so the client attempts
    // TLS.
    ASSERT_TRUE(client.Get("/", nullptr));
    ASSERT_TRUE(done.WaitFor(1));
    EXPECT_FALSE(done.All()[0].transferred);
    EXPECT_TRUE(server.Requests().empty());
}

TEST(HttpClient, DestructionAbortsRequestsStillInFlight)
{
    // The stalling server never answers. With a grace of 0, the destructor aborts all three
    // requests, and each one is reported as aborted.
    LocalHttpServer server(/*stall=*/true);
    Completions done;
    {
        HttpClient client("Agent");
        client.SetCompletionObserver(done.Observer());
        client.SetShutdownGrace(0);
        PointAt(client, server);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(client.Get("/never-answered", nullptr));
        ASSERT_TRUE(server.WaitForRequests(3));
    }
    const auto all = done.All();
    ASSERT_EQ(all.size(), 3u);
    for (const HttpCompletion& c : all) {
        EXPECT_TRUE(c.aborted);
        EXPECT_FALSE(c.transferred);
    }
}

TEST(HttpClient, DestructionLetsAnsweredRequestsFinish)
{
    LocalHttpServer server;
    Completions done;
    {
        HttpClient client("Agent");
        client.SetCompletionObserver(done.Observer());
        // The 20-second grace lets the answered POST finish during destruction. Its completion is
        // read below without WaitFor, so it must be reported before the destructor returns.
        client.SetShutdownGrace(20000);
        PointAt(client, server);
        ASSERT_TRUE(client.Post("/end"));
    }
    const auto all = done.All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].transferred);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HttpClient, CloseRequestAbortsTheLastRequestAndCloseAllEndsTheSession)
{
    LocalHttpServer server(/*stall=*/true);
    Completions done;
    HttpClient client("Agent");
    client.SetCompletionObserver(done.Observer());
    PointAt(client, server);
    ASSERT_TRUE(client.Get("/a", nullptr));
    ASSERT_TRUE(server.WaitForRequests(1));
    // Aborts the stalled "/a" and clears the request handle.
    client.CloseRequest();
    EXPECT_EQ(client.GetRequest(), 0u);
    ASSERT_TRUE(done.WaitFor(1));
    EXPECT_TRUE(done.All()[0].aborted);

    ASSERT_TRUE(client.Get("/b", nullptr));
    // Ends the session: the session and connection ids drop to 0, and the pending "/b" is aborted.
    client.CloseAll();
    EXPECT_EQ(client.GetSessionId(), 0u);
    EXPECT_EQ(client.GetConnectionId(), 0u);
    ASSERT_TRUE(done.WaitFor(2));
    EXPECT_TRUE(done.All()[1].aborted);
}

} // namespace http_client_test
