#include "support/FakeSmtpServer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

namespace {

bool AddExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A self-signed certificate for "localhost" and 127.0.0.1, valid for a day.
X509* MakeCertificate(EVP_PKEY* key)
{
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                               -1, 0);
    X509_set_issuer_name(cert, name);
    if (!AddExtension(cert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") ||
        !AddExtension(cert, NID_basic_constraints, "critical,CA:TRUE") ||
        X509_sign(cert, key, EVP_sha256()) == 0) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

std::string Base64Decode(const std::string& text)
{
    std::string out(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0)
        return std::string();
    out.resize(std::size_t(n));
    // The block decoder counts the padding as zero bytes.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        out.pop_back();
    return out;
}

std::string Between(const std::string& line, char open, char close)
{
    const std::size_t a = line.find(open);
    const std::size_t b = line.find(close, a == std::string::npos ? 0 : a + 1);
    return a == std::string::npos || b == std::string::npos ? std::string() : line.substr(a + 1, b - a - 1);
}

bool StartsWithNoCase(const std::string& line, const char* word)
{
    for (std::size_t i = 0; word[i]; ++i)
        if (i >= line.size() || std::toupper(static_cast<unsigned char>(line[i])) != word[i])
            return false;
    return true;
}

// Lines over one TLS connection.
class TlsLines
{
public:
    explicit TlsLines(SSL* ssl) : m_pSsl(ssl) {}
    bool Read(std::string* line)
    {
        for (;;) {
            const std::size_t end = m_Buffer.find("\r\n");
            if (end != std::string::npos) {
                *line = m_Buffer.substr(0, end);
                m_Buffer.erase(0, end + 2);
                return true;
            }
            char chunk[4096];
            const int got = SSL_read(m_pSsl, chunk, sizeof(chunk));
            if (got <= 0)
                return false;
            m_Buffer.append(chunk, std::size_t(got));
        }
    }
    void Write(const std::string& text) { SSL_write(m_pSsl, text.data(), int(text.size())); }

private:
    SSL* m_pSsl;
    std::string m_Buffer;
};

} // namespace

FakeSmtpServer::FakeSmtpServer(const std::filesystem::path& folder)
    : m_CertificateFile(folder / "smtp-cert.pem")
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = key ? MakeCertificate(key) : nullptr;
    if (cert) {
        if (std::FILE* file = std::fopen(m_CertificateFile.c_str(), "w")) {
            PEM_write_X509(file, cert);
            std::fclose(file);
        }
        m_pContext = SSL_CTX_new(TLS_server_method());
        if (m_pContext && (SSL_CTX_use_certificate(m_pContext, cert) != 1 ||
                           SSL_CTX_use_PrivateKey(m_pContext, key) != 1)) {
            SSL_CTX_free(m_pContext);
            m_pContext = nullptr;
        }
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!m_pContext)
        return;

    m_Listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_Listen < 0 || bind(m_Listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_Listen, 4) != 0 || getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(m_WakePipe, O_CLOEXEC) != 0)
        return;
    m_Port = ntohs(address.sin_port);
    m_Thread = std::thread([this] { Serve(); });
}

FakeSmtpServer::~FakeSmtpServer()
{
    if (m_Thread.joinable()) {
        const char wake = 1;
        (void)!write(m_WakePipe[1], &wake, 1);
        m_Thread.join();
    }
    for (int fd : {m_Listen, m_WakePipe[0], m_WakePipe[1]})
        if (fd >= 0)
            close(fd);
    if (m_pContext)
        SSL_CTX_free(m_pContext);
}

std::string FakeSmtpServer::Url() const
{
    return "smtps://localhost:" + std::to_string(m_Port);
}

bool FakeSmtpServer::WaitForMails(std::size_t count)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Arrived.wait_for(lock, std::chrono::seconds(30), [&] { return m_Mails.size() >= count; });
}

std::vector<RecordedMail> FakeSmtpServer::Mails()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Mails;
}

void FakeSmtpServer::Serve()
{
    for (;;) {
        pollfd fds[2] = {{m_Listen, POLLIN, 0}, {m_WakePipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int connection = accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // A client that stops talking cannot hold the server (or the test) forever.
        timeval timeout{5, 0};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        Converse(connection);
        close(connection);
    }
}

void FakeSmtpServer::Converse(int socket)
{
    SSL* ssl = SSL_new(m_pContext);
    SSL_set_fd(ssl, socket);
    if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return;
    }
    TlsLines io(ssl);
    io.Write("220 localhost ESMTP test server\r\n");
    RecordedMail mail;
    std::string line;
    while (io.Read(&line)) {
        if (StartsWithNoCase(line, "EHLO")) {
            io.Write("250-localhost\r\n250 AUTH PLAIN\r\n");
        } else if (StartsWithNoCase(line, "HELO") || StartsWithNoCase(line, "NOOP") ||
                   StartsWithNoCase(line, "RSET")) {
            io.Write("250 OK\r\n");
        } else if (StartsWithNoCase(line, "AUTH PLAIN")) {
            std::string credentials = line.size() > 11 ? line.substr(11) : std::string();
            if (credentials.empty()) {
                io.Write("334 \r\n");
                if (!io.Read(&credentials))
                    break;
            }
            // "\0user\0password": the authorisation identity is empty.
            const std::string decoded = Base64Decode(credentials);
            mail.authentication = decoded.empty() ? decoded : decoded.substr(1);
            io.Write("235 2.7.0 Authentication successful\r\n");
        } else if (StartsWithNoCase(line, "MAIL FROM:")) {
            mail.mailFrom = Between(line, '<', '>');
            io.Write("250 OK\r\n");
        } else if (StartsWithNoCase(line, "RCPT TO:")) {
            mail.recipients.push_back(Between(line, '<', '>'));
            io.Write("250 OK\r\n");
        } else if (StartsWithNoCase(line, "DATA")) {
            io.Write("354 End data with <CR><LF>.<CR><LF>\r\n");
            bool ended = false;
            while (io.Read(&line)) {
                if (line == ".") {
                    ended = true;
                    break;
                }
                mail.data += (line.rfind("..", 0) == 0 ? line.substr(1) : line) + "\r\n";
            }
            if (!ended)
                break;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Mails.push_back(mail);
            }
            m_Arrived.notify_all();
            mail = RecordedMail{};
            io.Write("250 OK queued\r\n");
        } else if (StartsWithNoCase(line, "QUIT")) {
            io.Write("221 Bye\r\n");
            break;
        } else {
            io.Write("502 Command not implemented\r\n");
        }
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
}

} // namespace TestSupport
