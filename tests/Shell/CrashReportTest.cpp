// The error report of a restarted program: what it offers, what it sends,
// and when it stores the day of the report.
#include "D3DApplication/CrashReport.h"

#include "Platform/CrashHandler.h"
#include "Platform/CrashReportDialog.h"
#include "Platform/CrashReportMail.h"
#include "Utils/RegistryHelpers.h"
#include "support/FakeSmtpServer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace crash_report_test {

using TestSupport::ScopedEnv;
using TestSupport::TempDir;

namespace {

// Fixture that points the XDG config and state homes into a fresh temp dir, so the settings and
// crash records a test writes stay inside it. m_Temp must be declared first: members are built in
// declaration order, and the initializers below call m_Temp.Path().
class CrashReportTest : public ::testing::Test
{
protected:
    TempDir m_Temp;
    ScopedEnv m_Config{"XDG_CONFIG_HOME", (m_Temp.Path() / "config").string()};
    ScopedEnv m_State{"XDG_STATE_HOME", (m_Temp.Path() / "state").string()};
    // The password goes to a secret store: never the user's keyring.
    ScopedEnv m_Bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    // Cleared the same way as m_Bus, so no runtime directory from the outer environment is used.
    ScopedEnv m_Runtime{"XDG_RUNTIME_DIR", std::nullopt};

    // Put and Stored both go through this one key, so a value written by Put is the value Stored
    // reads back.
    static std::string Key() { return std::string("Software\\Tessaly\\") + kDefaultCrashProductKeyName; }
    static void Put(const char* name, const std::string& value)
    {
        // An ASSERT inside a void helper returns only from the helper, not from the test, but
        // gtest still marks the test as failed.
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, Key(), name, value, true), S_OK);
    }
    static std::string Stored(const char* name)
    {
        // "(none)" is what the tests compare against to mean the value was never written. That
        // works only because the read leaves text unchanged when the value is missing.
        std::string text = "(none)";
        RegReadString(HKEY_LOCAL_MACHINE, Key(), name, text, true);
        return text;
    }
    void Configure()
    {
        // These are the two values a report needs; without them nothing is offered (see
        // NothingIsOfferedWithoutADestination).
        Put("ErrorReportAddress", "support@example.org");
        Put("ErrorReportServer", "smtp://mail.example.org:587");
    }
    std::vector<std::string> Files()
    {
        // The names matter: the ".log" file is expected to show up as ".txt", while the crash
        // record keeps its own name.
        return {m_Temp.Write("brindlecourt.log", "log line\n").string(),
                m_Temp.Write("crash-1-2.txt", "signal: 11 SIGSEGV\n").string()};
    }
};

} // namespace

// With no address or server stored, the dialog callback must never run, and no date may be
// written.
TEST_F(CrashReportTest, NothingIsOfferedWithoutADestination)
{
    bool shown = false;
    // The arguments are the files to attach, the product name, a dialog callback that returns the
    // user's answer, and a send callback that returns whether delivery worked.
    const auto outcome = RunCrashReport(
        Files(), "Brindlecourt 3D Screensaver",
        [&](const Platform::CrashReportPreview&) {
            shown = true;
            return Platform::kCrashReportSend;
        },
        [](CrashReportMail&, const CrashMailServer&) { return true; });
    EXPECT_FALSE(shown);
    EXPECT_FALSE(outcome.offered);
    EXPECT_EQ(Stored("LastErrorReportTime"), "(none)");
}

TEST_F(CrashReportTest, DeclinedOrFailedReportsLeaveTheDateAlone)
{
    Configure();
    // A known earlier date is seeded, so the test can see that it stays untouched.
    Put("LastErrorReportTime", "010199");
    struct Case
    {
        int answer;
        bool delivered;
    };
    // There are two ways to not send: the user declines even though delivery would work, or the
    // user agrees and delivery fails.
    for (const Case c : {Case{Platform::kCrashReportDontSend, true}, Case{Platform::kCrashReportSend, false}}) {
        bool sendCalled = false;
        const auto outcome = RunCrashReport(
            Files(), "Brindlecourt 3D Screensaver", [&](const Platform::CrashReportPreview&) { return c.answer; },
            [&](CrashReportMail&, const CrashMailServer&) {
                sendCalled = true;
                return c.delivered;
            });
        EXPECT_TRUE(outcome.offered);
        EXPECT_EQ(outcome.agreed, c.answer == Platform::kCrashReportSend);
        // The send callback runs exactly when the user agreed, and never otherwise.
        EXPECT_EQ(sendCalled, outcome.agreed);
        EXPECT_FALSE(outcome.sent);
        EXPECT_EQ(Stored("LastErrorReportTime"), "010199");
    }
}

TEST_F(CrashReportTest, ASentReportShowsWhatItSendsAndStoresTheDay)
{
    Configure();
    // The stored password must reach the send callback in CrashMailServer (checked below).
    Put("ErrorReportPassword", "secret");
    Platform::CrashReportPreview shown;
    std::string message;
    CrashMailServer used;
    const auto outcome = RunCrashReport(
        Files(), "Brindlecourt 3D Screensaver",
        [&](const Platform::CrashReportPreview& preview) {
            // The preview is copied out, so it can be inspected after RunCrashReport returns.
            shown = preview;
            return Platform::kCrashReportSend;
        },
        [&](CrashReportMail& mail, const CrashMailServer& server) {
            message = mail.GetMessageText();
            used = server;
            return true;
        });
    EXPECT_TRUE(outcome.sent);
    // Only a delivered report stores today's date, in the day-month-two-digit-year form of
    // FormatReportDate.
    EXPECT_EQ(Stored("LastErrorReportTime"), FormatReportDate(Platform::GetLocalTime()));

    EXPECT_EQ(shown.destination, "support@example.org");
    ASSERT_EQ(shown.files.size(), 2u);
    // The log's path is cut down to its file name, its ".log" becomes ".txt", and its content is
    // attached unchanged.
    EXPECT_EQ(shown.files[0], std::make_pair(std::string("brindlecourt.txt"), std::string("log line\n")));
    EXPECT_EQ(shown.files[1], std::make_pair(std::string("crash-1-2.txt"), std::string("signal: 11 SIGSEGV\n")));

    EXPECT_EQ(used.url, "smtp://mail.example.org:587");
    EXPECT_EQ(used.password, "secret");
    // rfind with position 0 can only match at the start, so this checks that the message begins
    // with exactly these headers. The sender's local part is the product name with its spaces
    // replaced by underscores.
    EXPECT_EQ(message.rfind("To: <support@example.org>\r\n"
                            "From: Brindlecourt 3D Screensaver <Brindlecourt_3D_Screensaver@example.org>\r\n"
                            "Subject: Crash report data\r\n"
                            "Content-Type: multipart/mixed;",
                            0),
              0u);
    EXPECT_NE(message.find("filename=\"brindlecourt.txt\""), std::string::npos);
    EXPECT_NE(message.find("filename=\"crash-1-2.txt\""), std::string::npos);
}

TEST_F(CrashReportTest, FilesOfTheRestartComeFromTheNewestRecord)
{
    // With no state directory yet there is no crash record, so there are no files.
    EXPECT_TRUE(CrashReportFilesForRestart().empty());
    const auto state = m_Temp.Path() / "state" / "tessaly";
    std::filesystem::create_directories(state);
    const auto log = m_Temp.Write("state/tessaly/brindlecourt.log", "x");
    // The record's "log:" line names the log file to attach alongside the record itself.
    const auto record = m_Temp.Write("state/tessaly/crash-5-5.txt", "signal: 6 SIGABRT\nlog: " + log.string() + "\n");
    chmod(record.c_str(), 0600);
    EXPECT_EQ(CrashReportFilesForRestart(), (std::vector<std::string>{log.string(), record.string()}));
    std::filesystem::remove(log);
    // Once the log is deleted, only the record is returned: listed files that are missing are
    // dropped.
    EXPECT_EQ(CrashReportFilesForRestart(), (std::vector<std::string>{record.string()}));
}

TEST(CrashReportNames, AttachmentNames)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/home/u/.local/state/tessaly/brindlecourt.log", "brindlecourt.txt"},
        {"noextension", "noextension"},
        {"archive.log.bak", "archive.log.bak"},
        {"C:\\Windows\\system32\\Brindlecourt.log", "Brindlecourt.txt"},
        {"/dir.log/file", "file"},
        {"crash-1-2.txt", "crash-1-2.txt"},
    };
    // Only the last path part counts, with '/' or '\' as separators, and only a final ".log" turns
    // into ".txt". So "archive.log.bak" keeps its name, and "/dir.log/file" becomes "file".
    for (const auto& [path, name] : cases)
        EXPECT_EQ(AttachmentDisplayName(path), name) << path;
}

TEST(CrashReportNames, ReportDates)
{
    Platform::LocalTime date;
    date.year = 2026;
    date.month = 3;
    date.day = 7;
    // For 7 March 2026: day "07", month "03", year "26", giving "070326".
    EXPECT_EQ(FormatReportDate(date), "070326");
    EXPECT_EQ(ParseReportDate("070326"), Platform::DayNumberFromDate(2026, 3, 7));
    // Rejected: empty, too short, too long, non-digits, day 32, month 13, and day 00.
    for (const char* bad : {"", "7326", "0703260", "aa0326", "320126", "011326", "000126"})
        EXPECT_EQ(ParseReportDate(bad), -1) << bad;
}

namespace {

long long MarchFifteenthNoon()
{
    // The day number times 86400 seconds, plus twelve hours. Noon keeps the day at 15 March under
    // the UTC zone the child sets, and that matches the stored "150324".
    return Platform::DayNumberFromDate(2024, 3, 15) * 86400 + 12 * 3600;
}

} // namespace

TEST_F(CrashReportTest, TheFatalErrorHookRecordsAndEndsWithCodeOne)
{
    // A report went out on the day of the failure, so no restart is tried.
    Put("LastErrorReportTime", "150324");
    // OnCrash ends the process, so it runs in a child. Exit code 3 marks a failed install and
    // cannot be confused with the expected 1.
    const pid_t child = fork();
    if (child == 0) {
        // Local time is made equal to UTC, so the fixed clock reads as 15 March.
        setenv("TZ", "UTC0", 1);
        tzset();
        Platform::SetCrashClockForTesting(MarchFifteenthNoon);
        if (!InstallCrashFilter("/var/log/brindlecourt.log"))
            _exit(3);
        // The child is expected to end inside OnCrash with code 1, never returning past it.
        OnCrash();
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const auto record = Platform::FindNewestCrashRecord(m_Temp.Path() / "state" / "tessaly");
    ASSERT_FALSE(record.empty());
    // No signal caused this stop, so the signal field reads "0 none".
    EXPECT_EQ(Platform::ReadCrashRecordField(record, "signal"), "0 none");
    EXPECT_EQ(Platform::ReadCrashRecordField(record, "reason"), "the program stopped after a fatal error");
    EXPECT_EQ(Platform::ReadCrashRecordField(record, "log"), "/var/log/brindlecourt.log");
    // The date stored above is the same day as the fixed clock, so the restart is skipped.
    EXPECT_EQ(Platform::ReadCrashRecordField(record, "restart"), "skipped, a report was sent today");
}

TEST(CrashReportDialog, WithoutADisplayNothingIsSent)
{
    // In a child, so this process's GTK state is left alone.
    const pid_t child = fork();
    if (child == 0) {
        // Both the X11 and Wayland display variables are removed, so no window can open. The
        // dialog must then answer "don't send", which the child reports as exit code 0.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        Platform::CrashReportPreview preview;
        preview.destination = "support@example.org";
        preview.files.emplace_back("brindlecourt.txt", "log");
        _exit(Platform::ShowCrashReportDialog(preview) == Platform::kCrashReportDontSend ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(CrashReportDialog, ShowsOnADisplayAndReturnsTheAnswer)
{
    if (!TestSupport::XvfbServer::Available())
        GTEST_SKIP() << "Xvfb is not installed";
    TestSupport::XvfbServer server;
    ASSERT_TRUE(server.Running()) << server.Error();
    // Closing the window (-4) is expected to count as "don't send", the same as declining.
    for (const int answer : {Platform::kCrashReportSend, Platform::kCrashReportDontSend, -4 /* closed */}) {
        const pid_t child = fork();
        if (child == 0) {
            setenv("DISPLAY", server.DisplayName().c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            Platform::CrashReportPreview preview;
            preview.firstText = "first";
            preview.destination = "support@example.org";
            // The byte 0xFF is not valid UTF-8, and the dialog must still come up and return an
            // answer.
            preview.files.emplace_back("brindlecourt.txt", std::string("log \xFF not utf-8\n"));
            // Plays the user: answers the dialog once it is up.
            Platform::SetCrashReportDialogAnswerForTesting(answer);
            // Only an explicit send answer may come back as send; any other answer must map to
            // "don't send".
            _exit(Platform::ShowCrashReportDialog(preview) == (answer == Platform::kCrashReportSend
                                                                    ? Platform::kCrashReportSend
                                                                    : Platform::kCrashReportDontSend)
                      ? 0
                      : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << answer;
        EXPECT_EQ(WEXITSTATUS(status), 0) << answer;
    }
}

// This route attaches no files, only the fixed note kMapiReportNote under the name "Error report".
// Of the three cases, only the last (user agrees and the server is trusted) sends a mail and
// stores the date.
TEST_F(CrashReportTest, TheSecondRouteOffersAndSendsItsNoteAndStoresTheDayOnlyWhenTaken)
{
    TestSupport::FakeSmtpServer server(m_Temp.Path());
    ASSERT_TRUE(server.Started());
    Put("ErrorReportAddress", "support@example.org");
    Put("ErrorReportServer", server.Url());
    Put("LastErrorReportTime", "010199");

    struct Case
    {
        int answer;
        bool trusted;
        bool sent;
    };
    const Case cases[] = {{Platform::kCrashReportDontSend, true, false},
                          {Platform::kCrashReportSend, false, false},
                          {Platform::kCrashReportSend, true, true}};
    for (const Case& c : cases) {
        Platform::CrashReportPreview shown;
        const auto outcome = RunCrashReportByMapi(
            "Brindlecourt 3D Screensaver",
            [&](const Platform::CrashReportPreview& preview) {
                shown = preview;
                return c.answer;
            },
            [&](CMapiMail& mail, const CrashMailServer& settings) {
                CrashMailServer destination = settings;
                // Without the fake server's certificate as caFile, TLS verification fails and Send
                // returns false.
                if (c.trusted)
                    destination.caFile = server.CertificateFile();
                return mail.Send(destination);
            });
        EXPECT_TRUE(outcome.offered);
        EXPECT_EQ(outcome.sent, c.sent);
        EXPECT_EQ(shown.destination, "support@example.org");
        ASSERT_EQ(shown.files.size(), 1u);
        EXPECT_EQ(shown.files[0], std::make_pair(std::string("Error report"), std::string(kMapiReportNote)));
        EXPECT_EQ(Stored("LastErrorReportTime"),
                  c.sent ? FormatReportDate(Platform::GetLocalTime()) : std::string("010199"));
    }
    // Only the third case reaches the server, so exactly one mail is expected.
    ASSERT_TRUE(server.WaitForMails(1));
    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"support@example.org"});
    EXPECT_EQ(mails[0].mailFrom, "Brindlecourt_3D_Screensaver@example.org");
    EXPECT_NE(mails[0].data.find("Subject: Error report\r\n"), std::string::npos);
    EXPECT_NE(mails[0].data.find("\r\n\r\nBrindlecourt stopped after an error on this computer.\r\n"),
              std::string::npos)
        << mails[0].data;
    // No executable attachment type may appear in the mail.
    EXPECT_EQ(mails[0].data.find("application/x-msdownload"), std::string::npos);
}

} // namespace crash_report_test
