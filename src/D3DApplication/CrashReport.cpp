#include "D3DApplication/CrashReport.h"

#include "Platform/CrashHandler.h"
#include "Platform/CrashReportDialog.h"
#include "Platform/CrashReportMail.h"
#include "Platform/Folders.h"
#include "Platform/SecretStore.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

std::string s_ProductKeyName = kDefaultCrashProductKeyName;

constexpr const char* kFirstText =
    "This 3D screensaver has encountered a problem\nand needs to close. We are sorry for the inconvenience.";
constexpr const char* kSecondText =
    "We have created an error report that you can send to us.\nWe will treat this report as confidencial and "
    "anonymous.\nPlease tell Tessaly about this problem.";

std::string ProductKey()
{
    return std::string("Software\\Tessaly\\") + s_ProductKeyName;
}

std::string ReadSetting(const char* name)
{
    std::string text;
    if (FAILED(RegReadString(HKEY_LOCAL_MACHINE, ProductKey(), name, text, true)))
        return std::string();
    return text;
}

constexpr const char* kPasswordName = "ErrorReportPassword";

// The log-in password is kept in the secret store, never in the settings
// file. A value found in the settings file (written there by an older
// version or by hand) is moved over on first read and then removed there;
// an empty value there means no log-in, as before.
std::string ReadPassword()
{
    std::string clear;
    if (SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, ProductKey(), kPasswordName, clear, true))) {
        if (clear.empty())
            return clear;
        const Platform::SecretPlace place = Platform::StoreSecret(ProductKey(), kPasswordName, clear);
        if (place == Platform::SecretPlace::None) {
            LogPrintf(&g_Log, "Crash report: %s could not be moved out of the settings file; it stays there\n",
                      kPasswordName);
            return clear;
        }
        // The removal reaches the file when the key is closed, so the close
        // decides whether the password really left it.
        HKEY key = nullptr;
        bool removed = RegOpenKeyExA(HKEY_LOCAL_MACHINE, ProductKey().c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS
                       && RegDeleteValueA(key, kPasswordName) == ERROR_SUCCESS;
        if (key && RegCloseKey(key) != ERROR_SUCCESS)
            removed = false;
        if (removed)
            LogPrintf(&g_Log, "Crash report: %s moved from the settings file to %s\n", kPasswordName,
                      Platform::SecretPlaceName(place));
        else
            LogPrintf(&g_Log, "Crash report: %s could not be removed from the settings file\n", kPasswordName);
        return clear;
    }
    std::string secret;
    Platform::ReadSecret(ProductKey(), kPasswordName, &secret);
    return secret;
}

// Where reports go; false (logged) when no address or server is set.
bool ReadDestination(std::string* recipient, CrashMailServer* server)
{
    *recipient = ReadSetting("ErrorReportAddress");
    server->url = ReadSetting("ErrorReportServer");
    server->user = ReadSetting("ErrorReportUser");
    server->password = ReadPassword();
    if (recipient->empty() || server->url.empty() || recipient->find('@') == std::string::npos) {
        LogPrintf(&g_Log, "Crash report: no report address set (ErrorReportAddress, ErrorReportServer); "
                          "the crash record stays in the state folder\n");
        return false;
    }
    return true;
}

// The sender: the name with blanks as '_', at the report address's domain.
std::string SenderAddress(const std::string& senderName, const std::string& recipient)
{
    std::string address = senderName;
    for (char& c : address)
        if (c == ' ')
            c = '_';
    return address + recipient.substr(recipient.find('@'));
}

Platform::CrashReportPreview MakePreview(const std::string& recipient)
{
    Platform::CrashReportPreview preview;
    preview.firstText = kFirstText;
    preview.secondText = kSecondText;
    preview.destination = recipient;
    return preview;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

void SetCrashProductKeyName(const std::string& name)
{
    s_ProductKeyName = name;
}

std::string GetCrashProductKeyName()
{
    return s_ProductKeyName;
}

std::string FormatReportDate(const Platform::LocalTime& date)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%02u%02u%02u", date.day % 100u, date.month % 100u, date.year % 100u);
    return text;
}

long long ParseReportDate(const std::string& text)
{
    if (text.size() != 6)
        return -1;
    for (char c : text)
        if (c < '0' || c > '9')
            return -1;
    const int day = (text[0] - '0') * 10 + (text[1] - '0');
    const int month = (text[2] - '0') * 10 + (text[3] - '0');
    const int year = 2000 + (text[4] - '0') * 10 + (text[5] - '0');
    if (day < 1 || day > 31 || month < 1 || month > 12)
        return -1;
    return Platform::DayNumberFromDate(year, month, day);
}

bool InstallCrashFilter(const std::string& logFileName)
{
    Platform::CrashHandlerSettings settings;
    settings.recordFolder = Platform::GetStateFolder();
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        settings.restartProgram = self.string();
    else
        LogPrintf(&g_Log, "Crash report: the program's own path is unknown; a crash will not restart it\n");
    settings.restartArguments = {"/SHOWEXCEPTION"};
    settings.logFileName = logFileName;
    settings.reportSentDay = ParseReportDate(ReadSetting("LastErrorReportTime"));
    return Platform::InstallCrashHandler(settings);
}

void OnCrash()
{
    g_Log.SetLineBudget(-1);
    const std::string record = Platform::RecordFatalError("the program stopped after a fatal error");
    if (!record.empty())
        LogPrintf(&g_Log, "Crash record written to %s\n", record.c_str());
    g_Log.Close();
    std::_Exit(1);
}

void OnCrashReportSent()
{
    const std::string date = FormatReportDate(Platform::GetLocalTime());
    if (FAILED(RegWriteString(HKEY_LOCAL_MACHINE, ProductKey(), "LastErrorReportTime", date, true)))
        LogPrintf(&g_Log, "Crash report: the date of the report could not be stored\n");
}

std::vector<std::string> CrashReportFilesForRestart()
{
    const std::filesystem::path record = Platform::FindNewestCrashRecord(Platform::GetStateFolder(false));
    if (record.empty())
        return {};
    std::vector<std::string> files;
    const std::string log = Platform::ReadCrashRecordField(record, "log");
    std::error_code error;
    if (!log.empty() && std::filesystem::is_regular_file(log, error))
        files.push_back(log);
    files.push_back(record.string());
    return files;
}

std::string AttachmentDisplayName(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.substr(dot) == ".log")
        name = name.substr(0, dot) + ".txt";
    return name;
}

namespace {

// Both routes: where the report goes, the user's look at every byte that
// would leave the computer, then the mail on agreement. The day is stored
// only once the server took it.
CrashReportOutcome OfferReport(const std::function<void(Platform::CrashReportPreview&)>& fillPreview,
                               const std::function<int(const Platform::CrashReportPreview&)>& dialog,
                               const std::function<bool(const std::string& recipient, const CrashMailServer&)>& send)
{
    CrashReportOutcome outcome;
    std::string recipient;
    CrashMailServer server;
    if (!ReadDestination(&recipient, &server))
        return outcome;
    Platform::CrashReportPreview preview = MakePreview(recipient);
    fillPreview(preview);
    outcome.offered = true;
    if (dialog(preview) != Platform::kCrashReportSend)
        return outcome;
    outcome.agreed = true;
    if (!send(recipient, server))
        return outcome;
    outcome.sent = true;
    OnCrashReportSent();
    return outcome;
}

} // namespace

CrashReportOutcome RunCrashReport(const std::vector<std::string>& files, const std::string& senderName,
                                  const std::function<int(const Platform::CrashReportPreview&)>& dialog,
                                  const std::function<bool(CrashReportMail&, const CrashMailServer&)>& send)
{
    std::vector<std::pair<std::string, std::string>> readable;
    auto fillPreview = [&](Platform::CrashReportPreview& preview) {
        for (const std::string& path : files) {
            std::ifstream probe(path, std::ios::binary);
            if (!probe)
                continue;
            readable.emplace_back(path, AttachmentDisplayName(path));
            preview.files.emplace_back(AttachmentDisplayName(path), ReadWholeFile(path));
        }
    };
    auto mailIt = [&](const std::string& recipient, const CrashMailServer& server) {
        CrashReportMail mail;
        mail.SetRecipient(recipient);
        mail.SetSender(SenderAddress(senderName, recipient), senderName);
        mail.SetSubject("Crash report data");
        for (const auto& [path, name] : readable)
            mail.AddAttachment(path, name);
        return send(mail, server);
    };
    return OfferReport(fillPreview, dialog, mailIt);
}

void SendCrashReport(const std::vector<std::string>& files, const std::string& senderName)
{
    const CrashReportOutcome outcome =
        RunCrashReport(files, senderName, Platform::ShowCrashReportDialog,
                       [](CrashReportMail& mail, const CrashMailServer& server) { return mail.Send(server); });
    // The crashed run's log (first of the files when it exists, the record
    // last) ends with what became of its report; only after the report read
    // it, so the report holds exactly what the user was shown.
    if (files.size() > 1 && g_Log.OpenLogFile(files.front().c_str(), "a")) {
        // The crash may have cut the run's last line short.
        std::ifstream log(files.front(), std::ios::binary | std::ios::ate);
        char last = '\n';
        if (log && log.tellg() > 0 && log.seekg(-1, std::ios::end) && log.get(last) && last != '\n')
            g_Log.Write("\n");
        const std::string record = AttachmentDisplayName(files.back());
        if (!outcome.offered)
            LogPrintf(&g_Log, "Crash report: %s was not offered (no report address set)\n", record.c_str());
        else
            LogPrintf(&g_Log, "Crash report: %s was offered, %s\n", record.c_str(),
                      outcome.sent ? "sent" : (outcome.agreed ? "sending failed" : "not sent"));
    }
    g_Log.Close();
    std::exit(1);
}

CrashReportOutcome RunCrashReportByMapi(const std::string& senderName,
                                        const std::function<int(const Platform::CrashReportPreview&)>& dialog,
                                        const std::function<int(CMapiMail&, const CrashMailServer&)>& send)
{
    auto fillPreview = [](Platform::CrashReportPreview& preview) {
        preview.files.emplace_back("Error report", kMapiReportNote);
    };
    auto mailIt = [&](const std::string& recipient, const CrashMailServer& server) {
        CMapiMail mail;
        mail.AddRecipient(recipient);
        mail.SetSender(SenderAddress(senderName, recipient), senderName);
        mail.SetSubject("Error report");
        mail.SetNoteText(kMapiReportNote);
        return send(mail, server) == CMapiMail::kSent;
    };
    return OfferReport(fillPreview, dialog, mailIt);
}

void SendCrashReportByMapi(const std::string& senderName)
{
    const CrashReportOutcome outcome =
        RunCrashReportByMapi(senderName, Platform::ShowCrashReportDialog,
                             [](CMapiMail& mail, const CrashMailServer& server) { return mail.Send(server); });
    LogPrintf(&g_Log, "Crash report: the note was %s\n",
              !outcome.offered ? "not offered (no report address set)"
                               : (outcome.sent ? "sent" : (outcome.agreed ? "not sent, sending failed" : "not sent")));
    g_Log.Close();
    std::exit(1);
}
