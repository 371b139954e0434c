// The error report as an e-mail message, and its transfer by SMTP.
//
// The message is kept as a list of lines, each ending in CR LF, in sending
// order: "To: <address>", "From: name <address>", "Subject: text", then the
// MIME body, built once at the first read:
// - no attachment: nothing more;
// - one: its part headers follow the subject directly;
// - two or more: "Content-Type: multipart/mixed; boundary="==B=="", an empty
//   line, then per attachment "--==B==" and its part, and "--==B==--" at the end.
// A part is "Content-Type: application/x-msdownload; name="<name>"",
// "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;
// filename="<name>"", an empty line, the base64 text in lines of 72
// characters, and two empty lines. B is the fixed text
// "cd42448edf10bca4640bc7d6365e1961". A note (SetNoteText) counts as a
// part before the attachments: "Content-Type: text/plain; charset=UTF-8",
// "Content-Transfer-Encoding: 8bit", an empty line, its lines, two empty lines.
//
// Send goes through libcurl to the configured server only: TLS is required
// (smtps:// or STARTTLS), the certificate is verified, and the result says
// whether the server took the message. Header texts lose any CR or LF, and
// names lose double quotes, so no value can add header lines.
//
// Thread: the main thread of the reporting process.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <vector>

// Standard base64 (RFC 4648 alphabet), padded with "=", without line breaks.
std::string Base64Encode(const unsigned char* bytes, std::size_t count);

// Where a report goes. Empty server or recipient: nowhere.
struct CrashMailServer
{
    std::string url;       // "smtp://host:587" (STARTTLS) or "smtps://host:465"
    std::string user;      // empty: no log-in
    std::string password;  // never logged
    // A certificate file trusted instead of the system's authorities (a
    // private server's own certificate); empty: the system's.
    std::string caFile;
};

class CrashReportMail
{
public:
    CrashReportMail() = default;
    CrashReportMail(const CrashReportMail&) = delete;
    CrashReportMail& operator=(const CrashReportMail&) = delete;

    void SetRecipient(const std::string& address);
    // address: the envelope sender too.
    void SetSender(const std::string& address, const std::string& displayName);
    void SetSubject(const std::string& text);
    // Reads the whole file; false (nothing added) when it cannot be read.
    // An empty display name becomes the path's last component.
    bool AddAttachment(const std::string& path, const std::string& displayName);
    // A plain-text note, the message's first part (before any attachment).
    // Line breaks become CR LF.
    void SetNoteText(const std::string& text);
    // Appends the MIME body to the lines; runs once.
    void BuildBody();

    // The transfer's read callback: hands out the next line, or as much of
    // it as fits in size * count bytes (the rest follows in the next call).
    // 0 at the end, or when size or count is 0.
    static std::size_t ReadLine(char* buffer, std::size_t size, std::size_t count, void* mail);

    // Sends to the recipient through the server. True only when the server
    // accepted the message; a failure is logged once ("Crash report: ...").
    bool Send(const CrashMailServer& server);

    const std::vector<std::string>& GetLines() const { return m_Lines; }
    // The whole message (the body built first), as the server would get it.
    std::string GetMessageText();
    std::size_t GetAttachmentCount() const { return m_Attachments.size(); }

private:
    struct Attachment
    {
        std::string displayName;
        std::vector<std::string> lines;
    };

    std::string m_Recipient;
    std::string m_SenderAddress;
    std::vector<std::string> m_Lines;
    std::list<Attachment> m_Attachments;
    std::vector<std::string> m_NoteLines;
    bool m_bHasNote = false;
    std::size_t m_NextLine = 0;
    std::size_t m_LineOffset = 0;
    bool m_BodyBuilt = false;
};

// The error report's second route: a short note, no files, to the one
// recipient, through the same transfer and the same rules as
// CrashReportMail (TLS, verified certificate, header values cleaned).
class CMapiMail
{
public:
    // Send's answers.
    enum Result : int
    {
        kSent = 0,
        kNoDestination = 2,  // no server or no recipient: nothing was tried
        kNotSent = 3,        // the transfer failed or the server refused (logged)
    };

    // The one "To" recipient; a second call replaces the first.
    void AddRecipient(const std::string& address) { m_Recipient = address; }
    void SetSender(const std::string& address, const std::string& displayName);
    void SetSubject(const std::string& text) { m_Subject = text; }
    void SetNoteText(const std::string& text) { m_Note = text; }

    int Send(const CrashMailServer& server);
    // The message as the server would get it.
    std::string GetMessageText();

private:
    void Compose(CrashReportMail& mail) const;

    std::string m_Recipient;
    std::string m_SenderAddress;
    std::string m_SenderName;
    std::string m_Subject;
    std::string m_Note;
};
