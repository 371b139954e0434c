#include "Platform/CrashReportMail.h"

#include "Platform/PlatformLog.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr const char* kBoundary = "cd42448edf10bca4640bc7d6365e1961";
constexpr std::size_t kBase64LineLength = 72;
constexpr long kMailTimeoutMs = 60000;

std::string WithoutLineBreaks(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

std::string QuotableName(const std::string& text)
{
    std::string out;
    for (char c : WithoutLineBreaks(text))
        if (c != '"')
            out += c;
    return out;
}

} // namespace

std::string Base64Encode(const unsigned char* bytes, std::size_t count)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((count + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (count - i == 1) {
        const unsigned v = bytes[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (count - i == 2) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

void CrashReportMail::SetRecipient(const std::string& address)
{
    m_Recipient = WithoutLineBreaks(address);
    m_Lines.push_back("To: <" + m_Recipient + ">\r\n");
}

void CrashReportMail::SetSender(const std::string& address, const std::string& displayName)
{
    m_SenderAddress = WithoutLineBreaks(address);
    m_Lines.push_back("From: " + WithoutLineBreaks(displayName) + " <" + m_SenderAddress + ">\r\n");
}

void CrashReportMail::SetSubject(const std::string& text)
{
    m_Lines.push_back("Subject: " + WithoutLineBreaks(text) + "\r\n");
}

bool CrashReportMail::AddAttachment(const std::string& path, const std::string& displayName)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::string bytes;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return false;

    Attachment attachment;
    std::string name = displayName;
    if (name.empty()) {
        const std::size_t slash = path.find_last_of("/\\");
        name = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    attachment.displayName = QuotableName(name);
    const std::string text = Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    for (std::size_t i = 0; i < text.size(); i += kBase64LineLength)
        attachment.lines.push_back(text.substr(i, kBase64LineLength) + "\r\n");
    m_Attachments.push_back(std::move(attachment));
    return true;
}

void CrashReportMail::SetNoteText(const std::string& text)
{
    m_bHasNote = true;
    m_NoteLines.clear();
    std::string line;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '\n';
        if (c == '\r' || c == '\n') {
            // CR LF, LF and CR alone all end one line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            if (i < text.size() || !line.empty())
                m_NoteLines.push_back(line + "\r\n");
            line.clear();
        } else {
            line += c;
        }
    }
}

void CrashReportMail::BuildBody()
{
    if (m_BodyBuilt)
        return;
    m_BodyBuilt = true;
    const bool multipart = m_Attachments.size() + (m_bHasNote ? 1 : 0) >= 2;
    if (multipart) {
        m_Lines.push_back(std::string("Content-Type: multipart/mixed; boundary=\"==") + kBoundary + "==\"\r\n");
        m_Lines.push_back("\r\n");
    }
    if (m_bHasNote) {
        if (multipart)
            m_Lines.push_back(std::string("--==") + kBoundary + "==\r\n");
        m_Lines.push_back("Content-Type: text/plain; charset=UTF-8\r\n");
        m_Lines.push_back("Content-Transfer-Encoding: 8bit\r\n\r\n");
        m_Lines.insert(m_Lines.end(), m_NoteLines.begin(), m_NoteLines.end());
        m_Lines.push_back("\r\n\r\n");
    }
    for (const Attachment& attachment : m_Attachments) {
        if (multipart)
            m_Lines.push_back(std::string("--==") + kBoundary + "==\r\n");
        m_Lines.push_back("Content-Type: application/x-msdownload; name=\"" + attachment.displayName + "\"\r\n");
        m_Lines.push_back("Content-Transfer-Encoding: base64\r\n");
        m_Lines.push_back("Content-Disposition: attachment; filename=\"" + attachment.displayName + "\"\r\n\r\n");
        m_Lines.insert(m_Lines.end(), attachment.lines.begin(), attachment.lines.end());
        m_Lines.push_back("\r\n\r\n");
    }
    if (multipart)
        m_Lines.push_back(std::string("--==") + kBoundary + "==--\r\n");
}

std::size_t CrashReportMail::ReadLine(char* buffer, std::size_t size, std::size_t count, void* userData)
{
    CrashReportMail* mail = static_cast<CrashReportMail*>(userData);
    if (size == 0 || count == 0 || !mail)
        return 0;
    mail->BuildBody();
    if (mail->m_NextLine >= mail->m_Lines.size())
        return 0;
    const std::string& line = mail->m_Lines[mail->m_NextLine];
    const std::size_t room = size * count;
    const std::size_t n = std::min(room, line.size() - mail->m_LineOffset);
    std::memcpy(buffer, line.data() + mail->m_LineOffset, n);
    mail->m_LineOffset += n;
    if (mail->m_LineOffset >= line.size()) {
        ++mail->m_NextLine;
        mail->m_LineOffset = 0;
    }
    return n;
}

std::string CrashReportMail::GetMessageText()
{
    BuildBody();
    std::string text;
    for (const std::string& line : m_Lines)
        text += line;
    return text;
}

bool CrashReportMail::Send(const CrashMailServer& server)
{
    if (server.url.empty() || m_Recipient.empty()) {
        Platform::LogMessage("Crash report: no mail server or address set; nothing sent\n");
        return false;
    }
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) {
        Platform::LogMessage("Crash report: no mail transfer could be made\n");
        return false;
    }
    m_NextLine = 0;
    m_LineOffset = 0;
    curl_slist* recipients = curl_slist_append(nullptr, m_Recipient.c_str());
    // The report holds the log: it travels encrypted or not at all.
    curl_easy_setopt(curl, CURLOPT_URL, server.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!server.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, server.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kMailTimeoutMs);
    if (!server.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, server.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, server.password.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, m_SenderAddress.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &CrashReportMail::ReadLine);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) {
        Platform::LogMessage("Crash report: the mail could not be sent: %s\n", curl_easy_strerror(result));
        return false;
    }
    return true;
}

//--- CMapiMail ---------------------------------------------------------------------------

void CMapiMail::SetSender(const std::string& address, const std::string& displayName)
{
    m_SenderAddress = address;
    m_SenderName = displayName;
}

void CMapiMail::Compose(CrashReportMail& mail) const
{
    mail.SetRecipient(m_Recipient);
    mail.SetSender(m_SenderAddress.empty() ? m_Recipient : m_SenderAddress, m_SenderName);
    mail.SetSubject(m_Subject);
    mail.SetNoteText(m_Note);
}

int CMapiMail::Send(const CrashMailServer& server)
{
    if (server.url.empty() || m_Recipient.empty()) {
        Platform::LogMessage("Crash report: no mail server or address set; nothing sent\n");
        return kNoDestination;
    }
    CrashReportMail mail;
    Compose(mail);
    return mail.Send(server) ? kSent : kNotSent;
}

std::string CMapiMail::GetMessageText()
{
    CrashReportMail mail;
    Compose(mail);
    return mail.GetMessageText();
}
