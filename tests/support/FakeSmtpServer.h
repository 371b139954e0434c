// A mail server on 127.0.0.1 for tests of the error report's transfer: it
// speaks SMTP over TLS from the first byte (smtps), with a certificate for
// "localhost" made when it starts, accepts AUTH PLAIN, MAIL, RCPT and DATA,
// and records every message. Clients trust it through CertificateFile().
// One thread serves one connection at a time; it ends with the object.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace TestSupport {

struct RecordedMail
{
    std::string mailFrom;                 // the address inside MAIL FROM:<...>
    std::vector<std::string> recipients;  // the addresses of RCPT TO:<...>
    std::string authentication;           // "user\0password" of AUTH PLAIN, decoded; "" without
    std::string data;                     // the message, dot-stuffing undone, CR LF kept
};

class FakeSmtpServer
{
public:
    // The certificate goes into folder.
    explicit FakeSmtpServer(const std::filesystem::path& folder);
    ~FakeSmtpServer();
    FakeSmtpServer(const FakeSmtpServer&) = delete;
    FakeSmtpServer& operator=(const FakeSmtpServer&) = delete;

    bool Started() const { return m_Port != 0; }
    unsigned Port() const { return m_Port; }
    // "smtps://localhost:<port>"
    std::string Url() const;
    std::string CertificateFile() const { return m_CertificateFile.string(); }
    // Blocks until count messages arrived (true) or a safety limit passed.
    bool WaitForMails(std::size_t count);
    std::vector<RecordedMail> Mails();

private:
    void Serve();
    void Converse(int socket);

    std::filesystem::path m_CertificateFile;
    SSL_CTX* m_pContext = nullptr;
    int m_Listen = -1;
    int m_WakePipe[2] = {-1, -1};
    unsigned m_Port = 0;
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Arrived;
    std::vector<RecordedMail> m_Mails;
};

} // namespace TestSupport
