// The error report's message layout, its base64 text, the transfer's reads,
// and both routes' real transfers to a local TLS mail server.
#include "Platform/CrashReportMail.h"

#include "support/FakeSmtpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace crash_report_mail_test {

using TestSupport::TempDir;

namespace {

// Passes the string's bytes as unsigned char, so a byte such as 0xFB is encoded by its value 251.
// This lets the padding cases and the alphabet case below use ordinary string literals.
std::string Encode(const std::string& text)
{
    return Base64Encode(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The boundary token that the expected multipart text places between "==" markers. It is a fixed
// literal, so the test also requires GetMessageText to use this same token every time.
const std::string B = "cd42448edf10bca4640bc7d6365e1961";

} // namespace

TEST(CrashReportMail, Base64FollowsTheStandardAlphabetAndPadding)
{
    // The first seven rows trace the padding: 1 leftover byte gives 2 characters plus "==", 2 give
    // 3 plus "=", and 3 give 4 with no padding. The last row's bytes split into the 6-bit values
    // 62, 63, 62, 63, which checks that "+" and "/" are used.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF\xBF", "+/+/"},
    };
    // Printing the input on failure shows which row broke.
    for (const auto& [plain, encoded] : cases)
        EXPECT_EQ(Encode(plain), encoded) << plain;
}

TEST(CrashReportMail, Base64LinesHold72Characters)
{
    TempDir temp;
    struct Case
    {
        std::size_t bytes;
        std::vector<std::size_t> lineLengths;  // without CR LF
    };
    // Four base64 characters come from every three bytes. 54 bytes give exactly 72 characters, one
    // full line. 55 bytes give 72 plus one padded group of 4. 108 bytes give two full lines, and a
    // single byte gives one group of 4.
    const Case cases[] = {{54, {72}}, {55, {72, 4}}, {108, {72, 72}}, {1, {4}}};
    for (const Case& c : cases) {
        CrashReportMail mail;
        ASSERT_TRUE(mail.AddAttachment(temp.Write("f.bin", std::string(c.bytes, 'x')).string(), "f.bin"));
        mail.BuildBody();
        std::vector<std::size_t> lengths;
        // Header lines contain ':' and the part ends with a "\r\n\r\n" line, so dropping both
        // leaves only the encoded data lines the expected lists describe.
        for (const std::string& line : mail.GetLines())
            if (line.find(':') == std::string::npos && line != "\r\n\r\n") {
                // Every data line must end in CR LF, and those two bytes are left out of the
                // counted length.
                ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
                lengths.push_back(line.size() - 2);
            }
        EXPECT_EQ(lengths, c.lineLengths) << c.bytes << " bytes";
    }
}

TEST(CrashReportMail, TwoAttachmentsMakeAMultipartMessage)
{
    TempDir temp;
    CrashReportMail mail;
    mail.SetRecipient("support@example.org");
    mail.SetSender("Brindlecourt@example.org", "Brindlecourt");
    mail.SetSubject("Crash report data");
    // The display name "run.txt" replaces the file's own name "run.log" in both Content-Type and
    // Content-Disposition.
    ASSERT_TRUE(mail.AddAttachment(temp.Write("run.log", "foo").string(), "run.txt"));
    // An empty display name makes the part fall back to the file's name, "crash.txt".
    ASSERT_TRUE(mail.AddAttachment(temp.Write("crash.txt", "foobar").string(), ""));
    // Each part closes with a "\r\n\r\n" line before the next boundary. The final boundary carries
    // a trailing "--", and "foo" and "foobar" appear as "Zm9v" and "Zm9vYmFy".
    EXPECT_EQ(mail.GetMessageText(),
              "To: <support@example.org>\r\n"
              "From: Brindlecourt <Brindlecourt@example.org>\r\n"
              "Subject: Crash report data\r\n"
              "Content-Type: multipart/mixed; boundary=\"==" + B + "==\"\r\n"
              "\r\n"
              "--==" + B + "==\r\n"
              "Content-Type: application/x-msdownload; name=\"run.txt\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"run.txt\"\r\n"
              "\r\n"
              "Zm9v\r\n"
              "\r\n\r\n"
              "--==" + B + "==\r\n"
              "Content-Type: application/x-msdownload; name=\"crash.txt\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"crash.txt\"\r\n"
              "\r\n"
              "Zm9vYmFy\r\n"
              "\r\n\r\n"
              "--==" + B + "==--\r\n");
}

TEST(CrashReportMail, AnUnreadableFileLeavesASinglePart)
{
    TempDir temp;
    CrashReportMail mail;
    mail.SetRecipient("a@b.c");
    mail.SetSubject("S");
    // A file that cannot be read returns false and is not counted, so only one attachment remains.
    EXPECT_FALSE(mail.AddAttachment((temp.Path() / "missing.log").string(), "missing.txt"));
    ASSERT_TRUE(mail.AddAttachment(temp.Write("x.txt", "f").string(), "x.txt"));
    EXPECT_EQ(mail.GetAttachmentCount(), 1u);
    // With one attachment there is no multipart header and no boundary. The part's headers follow
    // the top-level ones directly, and there is no From line because no sender was set.
    EXPECT_EQ(mail.GetMessageText(), "To: <a@b.c>\r\n"
                                     "Subject: S\r\n"
                                     "Content-Type: application/x-msdownload; name=\"x.txt\"\r\n"
                                     "Content-Transfer-Encoding: base64\r\n"
                                     "Content-Disposition: attachment; filename=\"x.txt\"\r\n"
                                     "\r\n"
                                     "Zg==\r\n"
                                     "\r\n\r\n");

    CrashReportMail empty;
    empty.SetRecipient("a@b.c");
    empty.SetSubject("S");
    // With no attachments, only the header lines are produced, with no blank line and no body.
    EXPECT_EQ(empty.GetMessageText(), "To: <a@b.c>\r\nSubject: S\r\n");
}

TEST(CrashReportMail, HeaderValuesCannotAddLines)
{
    CrashReportMail mail;
    mail.SetRecipient("a@b.c>\r\nBcc: <x@y.z");
    mail.SetSender("s@b.c", "Name\nBcc: x@y.z");
    mail.SetSubject("Hi\r\nBcc: x@y.z");
    // find returns the first CR LF, so equality with size-2 means the only line break is the
    // closing one. An embedded break would have let each value start its own Bcc header.
    for (const std::string& line : mail.GetLines())
        EXPECT_EQ(line.find("\r\n"), line.size() - 2) << line;
}

TEST(CrashReportMail, ReadLineNeverWritesPastTheBufferItIsGiven)
{
    TempDir temp;
    CrashReportMail mail;
    mail.SetRecipient("support@example.org");
    mail.SetSubject("Crash report data");
    // 200 bytes make base64 lines far longer than the 7 bytes allowed per call, so each line must
    // be handed out in pieces.
    ASSERT_TRUE(mail.AddAttachment(temp.Write("a.bin", std::string(200, 'q')).string(), "a.bin"));
    ASSERT_TRUE(mail.AddAttachment(temp.Write("b.bin", "z").string(), "b.bin"));
    const std::string expected = mail.GetMessageText();

    CrashReportMail again;
    again.SetRecipient("support@example.org");
    again.SetSubject("Crash report data");
    // A second object with the same files is read from its start and compared against the first
    // object's full text.
    ASSERT_TRUE(again.AddAttachment((temp.Path() / "a.bin").string(), "a.bin"));
    ASSERT_TRUE(again.AddAttachment((temp.Path() / "b.bin").string(), "b.bin"));
    std::string sent;
    char buffer[16];
    for (;;) {
        std::memset(buffer, '#', sizeof(buffer));
        // Called with element size 1 and count 7, so at most 7 bytes may be written into the
        // 16-byte buffer.
        const std::size_t n = CrashReportMail::ReadLine(buffer, 1, 7, &again);
        ASSERT_LE(n, 7u);
        // The '#' fill written before each call must survive in bytes 7 to 15, which proves
        // nothing is written beyond the allowed count.
        for (std::size_t i = 7; i < sizeof(buffer); ++i)
            ASSERT_EQ(buffer[i], '#');
        if (n == 0)
            break;
        sent.append(buffer, n);
    }
    EXPECT_EQ(sent, expected);
    // An element size of 0 gives no room, and the message is already used up, so the call returns
    // 0.
    EXPECT_EQ(CrashReportMail::ReadLine(buffer, 0, 7, &again), 0u);
}

TEST(CrashReportMail, ReadLineHandsOutOneLineACall)
{
    CrashReportMail mail;
    mail.SetRecipient("a@b.c");
    mail.SetSubject("S");
    char buffer[256];
    // A zero count yields 0 and uses nothing up: the next call still returns the first line.
    EXPECT_EQ(CrashReportMail::ReadLine(buffer, 1, 0, &mail), 0u);
    ASSERT_EQ(CrashReportMail::ReadLine(buffer, 1, sizeof(buffer), &mail), 13u);
    EXPECT_EQ(std::string(buffer, 13), "To: <a@b.c>\r\n");
    ASSERT_EQ(CrashReportMail::ReadLine(buffer, 1, sizeof(buffer), &mail), 12u);
    EXPECT_EQ(CrashReportMail::ReadLine(buffer, 1, sizeof(buffer), &mail), 0u);
}

TEST(CrashReportMail, SendWithoutAServerSendsNothing)
{
    CrashReportMail mail;
    mail.SetRecipient("a@b.c");
    // A default CrashMailServer names no server, so Send returns false.
    EXPECT_FALSE(mail.Send(CrashMailServer{}));
}

TEST(CrashReportMail, TheReportTravelsOverVerifiedTlsWithItsLogIn)
{
    TempDir temp;
    TestSupport::FakeSmtpServer server(temp.Path());
    ASSERT_TRUE(server.Started());
    CrashReportMail mail;
    mail.SetRecipient("support@example.org");
    mail.SetSender("Some_One@example.org", "Some One");
    mail.SetSubject("Crash report data");
    ASSERT_TRUE(mail.AddAttachment(temp.Write("run.log", "line one\n.line two\n").string(), "run.txt"));
    // 300 bytes become 400 base64 characters: five lines of 72 and one of 40.
    ASSERT_TRUE(mail.AddAttachment(temp.Write("crash.txt", std::string(300, 'c')).string(), ""));
    // The fourth value names the certificate file the fake server presents, so its TLS certificate
    // verifies.
    CrashMailServer destination{server.Url(), "reporter", "secret", server.CertificateFile()};
    ASSERT_TRUE(mail.Send(destination));
    ASSERT_TRUE(server.WaitForMails(1));
    const TestSupport::RecordedMail got = server.Mails().at(0);
    EXPECT_EQ(got.mailFrom, "Some_One@example.org");
    EXPECT_EQ(got.recipients, std::vector<std::string>{"support@example.org"});
    // The recorded log-in holds the user and password separated by a NUL byte. The length 15 must
    // be given explicitly, because construction from a plain char pointer would stop at the NUL.
    EXPECT_EQ(got.authentication, std::string("reporter\0secret", 15));
    // The server's received data must match the built message byte for byte.
    EXPECT_EQ(got.data, mail.GetMessageText());
}

TEST(CrashReportMail, AServerThatCannotProveItselfGetsNothing)
{
    TempDir temp;
    TestSupport::FakeSmtpServer server(temp.Path());
    ASSERT_TRUE(server.Started());
    CrashReportMail mail;
    mail.SetRecipient("support@example.org");
    mail.SetSubject("Crash report data");
    // Its certificate is not trusted: no authority of the system signed it.
    EXPECT_FALSE(mail.Send(CrashMailServer{server.Url(), "reporter", "secret", ""}));
    EXPECT_TRUE(server.Mails().empty());
}

TEST(CrashReportMail, TheSecondRouteSendsANoteOnly)
{
    CMapiMail mail;
    mail.AddRecipient("first@example.org");
    mail.AddRecipient("support@example.org");
    mail.SetSender("Some_One@example.org", "Some One");
    mail.SetSubject("Error report\r\nBcc: x@example.org");
    mail.SetNoteText("First line\nsecond line\r\n\nlast");
    // The CR LF in the subject is removed, joining the two halves. In the note, a lone "\n"
    // becomes "\r\n", an existing "\r\n" is kept, and a final "\r\n" is added before the closing
    // "\r\n\r\n".
    const std::string expected = "To: <support@example.org>\r\n"
                                 "From: Some One <Some_One@example.org>\r\n"
                                 "Subject: Error reportBcc: x@example.org\r\n"
                                 "Content-Type: text/plain; charset=UTF-8\r\n"
                                 "Content-Transfer-Encoding: 8bit\r\n\r\n"
                                 "First line\r\nsecond line\r\n\r\nlast\r\n"
                                 "\r\n\r\n";
    EXPECT_EQ(mail.GetMessageText(), expected);

    TempDir temp;
    TestSupport::FakeSmtpServer server(temp.Path());
    ASSERT_TRUE(server.Started());
    struct Case
    {
        const char* what;
        CrashMailServer destination;
        int result;
    };
    // The cases run in order and only the trusted one delivers, so the server must end up with
    // exactly one mail.
    const Case cases[] = {
        {"no server", CrashMailServer{}, CMapiMail::kNoDestination},
        {"untrusted server", CrashMailServer{server.Url(), "", "", ""}, CMapiMail::kNotSent},
        {"trusted server", CrashMailServer{server.Url(), "", "", server.CertificateFile()}, CMapiMail::kSent},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mail.Send(c.destination), c.result) << c.what;
    ASSERT_TRUE(server.WaitForMails(1));
    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].data, expected);
    EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"support@example.org"});
    // An empty user and password mean no log-in was recorded.
    EXPECT_EQ(mails[0].authentication, "");
}

} // namespace crash_report_mail_test
