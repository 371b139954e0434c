// What happens when the program crashes.
//
// Implemented: handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an
// alternate stack (so a stack overflow is caught too). The handler does only
// async-signal-safe work, with everything it needs prepared at installation:
//   1. write a crash record, a private file (O_EXCL, O_NOFOLLOW, mode 0600)
//      "crash-<seconds>-<pid>.txt" in the record folder: the signal, the
//      fault address, the instruction and stack pointers, the log file of the
//      run, the process's memory map, the raw frames of the backtrace and
//      their symbols (looked up in a child process that is stopped after two
//      seconds, since the loader's lock it needs may be held by a crashed
//      thread; the record then says the symbols were cut short);
//      Where the record cannot be made or written whole (a read-only
//      folder, a full disk), one line on stderr says so, with the signal,
//      the folder or record and the error;
//   2. at most once a day, and not on a day a report was already sent,
//      start the restart program (normally the program itself with
//      "/SHOWEXCEPTION") as a detached process with a raw fork and execve;
//      not where the day of the restart cannot be kept;
//   3. give the signal back to its default action, so the process ends the
//      way a crash ends (core dump, exit status).
// The day of the last restart is kept in the file "restart-day" in the record
// folder; days are local days, counted from 1970-01-01. Anything but a
// regular file there is neither read nor written (and never waited on).
// The record also holds the registers and the top of the stack (see
// WriteRegisterDump).
// Not implemented: symbol names beyond what the backtrace gives, minidumps.
//
// Threads: install from the main thread before other threads start; the
// handler runs on whichever thread crashed. When several threads crash at
// once, the first writes the one record and ends the process; the others
// wait for it, at most five seconds, and then end the process by their own
// signal (whatever the record holds by then stays). The installing thread gets the alternate stack; another
// thread has one only when it called PrepareThreadForCrashes, and without it
// a stack overflow on that thread ends the process unrecorded (any other
// crash there runs the handler on the thread's own stack).
#pragma once

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace Platform {

inline constexpr int kKeptCrashRecords = 10;

struct CrashHandlerSettings
{
    std::filesystem::path recordFolder;     // private folder for records and the restart day
    std::string restartProgram;             // absolute path; empty: never restart
    std::vector<std::string> restartArguments;  // after the program name, e.g. {"/SHOWEXCEPTION"}
    std::string logFileName;                // the run's log, named in the record; may be empty
    long long reportSentDay = -1;           // local day of the last sent report; -1: none
};

// Installs (or re-installs with new settings) the handlers. False, with one
// "CRASH:" log line, when the folder cannot be made or a handler not set.
// Old records beyond the newest kKeptCrashRecords are removed first.
bool InstallCrashHandler(const CrashHandlerSettings& settings);

// The register-dumping variant: the same handler, which first appends the
// crash's register and stack dump (WriteRegisterDump) to the run's log file
// (settings.logFileName), written straight to the file since the log's own
// writer may be locked by the crashed thread. Nothing installs it by default:
// the plain handler's record holds the same dump.
bool InstallLogExceptionFilter(const CrashHandlerSettings& settings);
// The variant's signal handler.
void LogExceptionFilter(int sig, siginfo_t* info, void* context);

inline constexpr int kDumpStackLines = 40;
inline constexpr int kDumpStackWordsPerLine = 10;

// Writes to fd, async-signal-safe:
//   "Exception Address: <0x...>" (the instruction address), "Exception
//   Code: <signal, hexadecimal>", "Stack:" with up to kDumpStackLines lines
//   of kDumpStackWordsPerLine 64-bit words "0x%016x " from the stack pointer,
//   ending early where the readable stack ends, and "Registers: " followed
//   on x86-64 by the general registers, SegCS and Flags (elsewhere nothing).
void WriteRegisterDump(int fd, int sig, const siginfo_t* info, const void* context);

// Gives the calling thread an alternate stack of its own for the handler
// (one stack cannot serve two threads crashing at once), released when the
// thread ends. Nothing when the thread has one already.
void PrepareThreadForCrashes();

// Puts the previous signal dispositions back.
void UninstallCrashHandler();

// The same steps for a failure the program detected itself (normal context):
// writes a record with the reason instead of a signal and restarts by the same
// rule. Returns the record's path (empty when none could be written); the
// caller ends the process. Does nothing without an installed handler.
std::string RecordFatalError(const char* reason);

// Where the record of the last crash caught by this process went (tests).
std::string GetLastCrashRecordPath();

// The local day number of a moment: (seconds + UTC offset) / 86400, rounded down.
long long LocalDayNumber(long long epochSeconds, long utcOffsetSeconds);

// Days from 1970-01-01 of a calendar date (proleptic Gregorian).
long long DayNumberFromDate(int year, int month, int day);

// Replaces the wall clock of the handler (seconds since 1970, UTC); null
// restores time(). For tests that check the once-a-day rule.
void SetCrashClockForTesting(long long (*now)());

// The newest crash record in folder that is a regular file of ours, private
// to us and not a link; empty when there is none.
std::filesystem::path FindNewestCrashRecord(const std::filesystem::path& folder);

// Removes the oldest crash records of ours in folder until at most keep are left.
void PruneCrashRecords(const std::filesystem::path& folder, int keep);

// The value of the line "<key>: <value>" in a crash record (empty when absent).
std::string ReadCrashRecordField(const std::filesystem::path& record, const std::string& key);

} // namespace Platform
