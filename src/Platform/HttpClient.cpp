#include "Platform/HttpClient.h"

#include "Platform/PlatformLog.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr const char* kDefaultHeaders = "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8";
// A transfer that takes longer than this is given up; nobody waits for it,
// but a hung server must not keep transfers piling up in the session.
constexpr long kTransferTimeoutMs = 30000;
constexpr long kConnectTimeoutMs = 15000;

std::atomic<std::uint64_t> s_NextId{1};

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::unique_ptr<char[]> CopyText(const char* text)
{
    if (!text)
        return nullptr;
    const std::size_t n = std::strlen(text);
    auto copy = std::make_unique<char[]>(n + 1);
    std::memcpy(copy.get(), text, n + 1);
    return copy;
}

// A request line is "<verb> <path> HTTP/1.1": neither part may hold blanks
// or control characters, or the line would say something else.
bool IsRequestToken(const char* text, bool path)
{
    if (!text || !*text)
        return false;
    if (path && text[0] != '/')
        return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p <= 0x20 || *p >= 0x7F)
            return false;
        if (!path && !((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')))
            return false;
    }
    return true;
}

bool IsHostName(const char* host)
{
    if (!*host)
        return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(host); *p; ++p)
        if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '.' ||
              *p == '-'))
            return false;
    return true;
}

// The header block holds lines separated by "\n" (a "\r" before it is
// dropped); empty lines are skipped, as is any line that is not "Name: value".
curl_slist* BuildHeaderList(const char* block)
{
    curl_slist* list = nullptr;
    if (!block)
        return nullptr;
    const char* line = block;
    while (*line) {
        const char* end = std::strchr(line, '\n');
        std::string text = end ? std::string(line, end) : std::string(line);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (!text.empty() && text.find(':') != std::string::npos && text.front() != ':') {
            curl_slist* next = curl_slist_append(list, text.c_str());
            if (!next) {
                curl_slist_free_all(list);
                return nullptr;
            }
            list = next;
        }
        if (!end)
            break;
        line = end + 1;
    }
    return list;
}

} // namespace

//--- The worker -----------------------------------------------------------------------------

struct HttpTransfer
{
    std::uint64_t id = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;

    ~HttpTransfer()
    {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

class HttpClient::Session
{
public:
    explicit Session(CompletionObserver observer) : m_Observer(std::move(observer)) {}
    ~Session() { Stop(0); }

    bool Start()
    {
        m_Multi = curl_multi_init();
        if (!m_Multi)
            return false;
        m_Thread = std::thread([this] { Run(); });
        return true;
    }

    void Queue(std::unique_ptr<HttpTransfer> transfer)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Queued.push_back(std::move(transfer));
        }
        curl_multi_wakeup(m_Multi);
    }

    void Cancel(std::uint64_t id)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Cancelled.insert(id);
        }
        curl_multi_wakeup(m_Multi);
    }

    // Waits up to graceMs for the transfers in flight, aborts the rest and
    // joins the worker. Safe to call more than once.
    void Stop(unsigned graceMs)
    {
        if (!m_Thread.joinable()) {
            if (m_Multi)
                curl_multi_cleanup(m_Multi);
            m_Multi = nullptr;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stopping = true;
            m_Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
        }
        curl_multi_wakeup(m_Multi);
        m_Thread.join();
        curl_multi_cleanup(m_Multi);
        m_Multi = nullptr;
    }

    const std::uint64_t m_Id = s_NextId++;

private:
    void Run()
    {
        for (;;) {
            bool stopping = false;
            std::chrono::steady_clock::time_point deadline;
            TakeQueued(stopping, deadline);
            if (stopping && (m_Running.empty() || std::chrono::steady_clock::now() >= deadline))
                break;

            int stillRunning = 0;
            curl_multi_perform(m_Multi, &stillRunning);
            CollectFinished();

            int waitMs = 1000;
            if (stopping) {
                if (m_Running.empty())
                    continue;
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                waitMs = static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
            }
            curl_multi_poll(m_Multi, nullptr, 0, waitMs, nullptr);
        }
        // Whatever is left is given up.
        for (auto& [easy, transfer] : m_Running) {
            curl_multi_remove_handle(m_Multi, easy);
            Report(*transfer, false, 0, true);
        }
        m_Running.clear();
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto& transfer : m_Queued)
            Report(*transfer, false, 0, true);
        m_Queued.clear();
    }

    void TakeQueued(bool& stopping, std::chrono::steady_clock::time_point& deadline)
    {
        std::vector<std::unique_ptr<HttpTransfer>> queued;
        std::set<std::uint64_t> cancelled;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            queued.swap(m_Queued);
            cancelled.swap(m_Cancelled);
            stopping = m_Stopping;
            deadline = m_Deadline;
        }
        for (auto& transfer : queued) {
            if (cancelled.count(transfer->id)) {
                Report(*transfer, false, 0, true);
                continue;
            }
            if (curl_multi_add_handle(m_Multi, transfer->easy) != CURLM_OK) {
                Platform::LogMessage("HTTP: a request could not join the session\n");
                Report(*transfer, false, 0, true);
                continue;
            }
            CURL* easy = transfer->easy;
            m_Running.emplace(easy, std::move(transfer));
        }
        for (std::uint64_t id : cancelled) {
            for (auto it = m_Running.begin(); it != m_Running.end(); ++it) {
                if (it->second->id == id) {
                    curl_multi_remove_handle(m_Multi, it->first);
                    Report(*it->second, false, 0, true);
                    m_Running.erase(it);
                    break;
                }
            }
        }
    }

    void CollectFinished()
    {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_Multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            auto it = m_Running.find(message->easy_handle);
            if (it == m_Running.end())
                continue;
            const CURLcode result = message->data.result;
            long status = 0;
            curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            curl_multi_remove_handle(m_Multi, message->easy_handle);
            if (result != CURLE_OK && m_LoggedResults.insert(result).second)
                Platform::LogMessage("HTTP: request failed: %s\n", curl_easy_strerror(result));
            Report(*it->second, result == CURLE_OK, status, false);
            m_Running.erase(it);
        }
    }

    void Report(const HttpTransfer& transfer, bool transferred, long status, bool aborted)
    {
        if (!m_Observer)
            return;
        HttpCompletion completion;
        completion.request = transfer.id;
        completion.transferred = transferred;
        completion.status = status;
        completion.aborted = aborted;
        m_Observer(completion);
    }

    CompletionObserver m_Observer;
    CURLM* m_Multi = nullptr;
    std::thread m_Thread;
    // Worker thread only.
    std::map<CURL*, std::unique_ptr<HttpTransfer>> m_Running;
    std::set<int> m_LoggedResults;  // each kind of failure is logged once
    // Shared with the owner, under m_Mutex.
    std::mutex m_Mutex;
    std::vector<std::unique_ptr<HttpTransfer>> m_Queued;
    std::set<std::uint64_t> m_Cancelled;
    bool m_Stopping = false;
    std::chrono::steady_clock::time_point m_Deadline;
};

//--- The client -----------------------------------------------------------------------------

HttpClient::HttpClient(const std::string& userAgent)
    : m_Headers(CopyText(kDefaultHeaders)), m_UserAgent(userAgent)
{
}

HttpClient::~HttpClient()
{
    StopSession(true);
}

void HttpClient::StopSession(bool graceful)
{
    if (!m_Session)
        return;
    m_Session->Stop(graceful ? m_ShutdownGraceMs : 0);
    m_Session.reset();
}

void HttpClient::SetHost(const char* host)
{
    m_Host = CopyText(host);
    m_BaseAddress.clear();
    m_ConnectionId = 0;
}

void HttpClient::SetHeaders(const char* headers)
{
    m_Headers = CopyText(headers);
}

void HttpClient::SetSecure(bool secure)
{
    m_Secure = secure;
    m_BaseAddress.clear();
    m_ConnectionId = 0;
}

void HttpClient::SetPort(unsigned port)
{
    m_Port = port;
    m_BaseAddress.clear();
    m_ConnectionId = 0;
}

std::uint64_t HttpClient::GetSessionId() const
{
    return m_Session ? m_Session->m_Id : 0;
}

bool HttpClient::OpenSession(const std::string& agent)
{
    if (m_Session)
        return true;
    InitCurlOnce();
    m_UserAgent = agent;
    auto session = std::make_unique<Session>(m_Observer);
    if (!session->Start()) {
        m_LastError = kHttpErrorInternal;
        Platform::LogMessage("HTTP: no session could be opened\n");
        return false;
    }
    m_Session = std::move(session);
    return true;
}

bool HttpClient::Connect()
{
    if (!m_BaseAddress.empty())
        return true;
    const char* host = m_Host ? m_Host.get() : "localhost";
    if (!IsHostName(host)) {
        m_LastError = kHttpErrorInvalidHost;
        return false;
    }
    const unsigned port = m_Port ? m_Port : (m_Secure ? 443u : 80u);
    m_BaseAddress = std::string(m_Secure ? "https://" : "http://") + host + ":" + std::to_string(port);
    m_ConnectionId = s_NextId++;
    return true;
}

bool HttpClient::SendRequest(const char* verb, const char* path, const char* body, const char* referrer)
{
    if (!OpenSession(m_UserAgent))
        return false;
    if (!Connect())
        return false;
    m_Request = 0;
    if (!IsRequestToken(verb, false) || !IsRequestToken(path, true)) {
        m_LastError = kHttpErrorInvalidParameter;
        return false;
    }

    auto transfer = std::make_unique<HttpTransfer>();
    transfer->id = s_NextId++;
    transfer->easy = curl_easy_init();
    if (!transfer->easy) {
        m_LastError = kHttpErrorOutOfMemory;
        return false;
    }
    transfer->headers = BuildHeaderList(m_Headers.get());
    CURL* easy = transfer->easy;
    const std::string url = m_BaseAddress + path;
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK;
    // Only the client's own scheme, and never a redirect elsewhere.
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, m_Secure ? "https" : "http") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    // Signals belong to the program, not to a worker's name look-ups.
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, kTransferTimeoutMs) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_USERAGENT, m_UserAgent.c_str()) == CURLE_OK;
    if (referrer)
        ok = ok && curl_easy_setopt(easy, CURLOPT_REFERER, referrer) == CURLE_OK;
    if (transfer->headers)
        ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers) == CURLE_OK;
    // The answer is not read; its bytes are dropped as they come.
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION,
                                +[](char*, size_t size, size_t count, void*) -> size_t { return size * count; }) ==
                   CURLE_OK;

    if (std::strcmp(verb, "GET") == 0 && !body) {
        ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    } else if (std::strcmp(verb, "HEAD") == 0 && !body) {
        ok = ok && curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;
    } else {
        const char* text = body ? body : "";
        ok = ok && curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(std::strlen(text))) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, text) == CURLE_OK;
        if (std::strcmp(verb, "POST") != 0)
            ok = ok && curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb) == CURLE_OK;
    }
    if (!ok) {
        m_LastError = kHttpErrorInternal;
        return false;  // the transfer and its copies go with it
    }

    m_Request = transfer->id;
    m_Session->Queue(std::move(transfer));
    return true;
}

void HttpClient::CloseRequest()
{
    if (m_Request && m_Session)
        m_Session->Cancel(m_Request);
    m_Request = 0;
}

void HttpClient::CloseConnection()
{
    CloseRequest();
    m_BaseAddress.clear();
    m_ConnectionId = 0;
}

void HttpClient::CloseAll()
{
    CloseConnection();
    StopSession(false);
}
