// Crash handling of the main program and the error report that follows.
//
// Flow: InstallCrashFilter at start-up (the signal handler of
// Platform/CrashHandler.h, restarting this program with "/SHOWEXCEPTION" at
// most once a day and not on a day a report was sent) and OnCrash as the
// framework's fatal-error hook. A crash writes a private crash record in the
// state folder; the restarted program calls SendCrashReport with
// CrashReportFilesForRestart(), which shows what would be sent (the log of
// the crashed run as ".txt" and the crash record), and on "Send Error Report"
// mails it to the configured address. "LastErrorReportTime" ("ddMMyy") is
// written only after the server took the mail.
//
// Settings, text values under HKEY_LOCAL_MACHINE "Software\Tessaly\<product
// key name>", all empty by default (then no report is offered):
//   "ErrorReportAddress"  the mailbox reports go to
//   "ErrorReportServer"   "smtp://host:587" (STARTTLS) or "smtps://host:465"
//   "ErrorReportUser", "ErrorReportPassword"  optional log-in (never logged)
// The password is kept in the secret store (Platform/SecretStore.h), not in
// the settings file: a value found there is moved on first read.
//
// Main thread, except the handler itself.
#pragma once

#include "Platform/Clock.h"

#include <functional>
#include <string>
#include <vector>

class CMapiMail;
class CrashReportMail;
struct CrashMailServer;
namespace Platform {
struct CrashReportPreview;
}

inline constexpr const char* kDefaultCrashProductKeyName = "Brindlecourt 3D Screensaver";

// The name of the product's settings key under "Software\Tessaly\"
// (default kDefaultCrashProductKeyName). Set before InstallCrashFilter.
void SetCrashProductKeyName(const std::string& name);
std::string GetCrashProductKeyName();

// Installs the crash handler: records go to the state folder, the restart
// runs this executable with "/SHOWEXCEPTION", the record names logFileName.
// False (logged) when crashes cannot be recorded; the program runs on.
bool InstallCrashFilter(const std::string& logFileName);

// The framework's fatal-error hook: writes a crash record, restarts by the
// same rule as a crash and ends the process with exit code 1.
[[noreturn]] void OnCrash();

// Stores today's date ("ddMMyy", local time) in "LastErrorReportTime".
void OnCrashReportSent();

// "ddMMyy" of a date; and back to a day number (-1 for anything else).
std::string FormatReportDate(const Platform::LocalTime& date);
long long ParseReportDate(const std::string& text);

// What the restarted program attaches: the crashed run's log (when the newest
// crash record names one that exists) and that record. Empty without a record.
std::vector<std::string> CrashReportFilesForRestart();

// The attachment name of a file: its last path component, with a final
// ".log" turned into ".txt".
std::string AttachmentDisplayName(const std::string& path);

struct CrashReportOutcome
{
    bool offered = false;  // a destination is set and the dialog was shown
    bool agreed = false;   // the user chose "Send Error Report"
    bool sent = false;     // the server took the mail (and the date was stored)
};

// The report without ending the process: reads the settings, shows the
// preview through dialog (returns Platform::kCrashReportSend to send), builds
// the mail and hands it to send. Tests give their own dialog and send.
CrashReportOutcome RunCrashReport(const std::vector<std::string>& files, const std::string& senderName,
                                  const std::function<int(const Platform::CrashReportPreview&)>& dialog,
                                  const std::function<bool(CrashReportMail&, const CrashMailServer&)>& send);

// RunCrashReport with the real dialog and SMTP transfer, then ends the
// process with exit code 1.
[[noreturn]] void SendCrashReport(const std::vector<std::string>& files, const std::string& senderName);

// The second report route, which no start-up path takes: the same offer, then
// on "Send Error Report" a short note with subject "Error report" and no
// files (kMapiReportNote, shown in the offer as it will be sent) to the
// report address, through CMapiMail. The date is stored only when the server
// took it. send answers with a CMapiMail::Result.
CrashReportOutcome RunCrashReportByMapi(const std::string& senderName,
                                        const std::function<int(const Platform::CrashReportPreview&)>& dialog,
                                        const std::function<int(CMapiMail&, const CrashMailServer&)>& send);
// RunCrashReportByMapi with the real dialog and transfer; ends the process
// with exit code 1.
[[noreturn]] void SendCrashReportByMapi(const std::string& senderName);

inline constexpr const char* kMapiReportNote =
    "Brindlecourt stopped after an error on this computer.\n"
    "This note only reports that it happened; it carries no files.";
