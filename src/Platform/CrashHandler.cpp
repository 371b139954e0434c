#include "Platform/CrashHandler.h"

#include "Platform/Folders.h"
#include "Platform/PlatformLog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <fstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

namespace {

// Everything below is prepared at installation; the handler only reads it.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr int kMaxArguments = 16;
constexpr int kMaxFrames = 64;

bool s_Installed = false;
struct sigaction s_Previous[kSignalCount];
char s_Folder[PATH_MAX];
char s_RestartDayPath[PATH_MAX];
char s_LogFile[PATH_MAX];
char s_RestartProgram[PATH_MAX];
std::vector<std::string> s_ArgumentTexts;
char* s_Arguments[kMaxArguments + 2];
long s_UtcOffset = 0;
long long s_ReportSentDay = -1;
long long (*s_Clock)() = nullptr;
char s_LastRecord[PATH_MAX];
// The thread (its kernel id) that handles the crash; 0 while none does.
std::atomic<long> s_HandlingThread{0};
// The symbols of the backtrace come from a process of their own, which may
// wait on the loader's lock for ever; it gets this long before it is stopped.
constexpr long long kSymbolTimeMs = 2000;
// A thread that crashes while another handles the crash waits this long for
// the handling thread to end the process, then ends it itself. Longer than
// a handling takes even when its symbols are cut short.
constexpr long long kWaitForHandlingMs = 5000;
// A stack overflow leaves no stack for the handler; on the installing thread
// it runs on this one.
constexpr std::size_t kThreadStackSize = 64 * 1024;
alignas(16) char s_AlternateStack[kThreadStackSize];

//--- Async-signal-safe text helpers --------------------------------------------------------

std::size_t Length(const char* text)
{
    std::size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// The error of the last write Put could not finish (0: none since reset);
// a record cut short by a full disk is told by it.
int s_WriteError = 0;

void Put(int fd, const char* text)
{
    std::size_t left = Length(text);
    while (left > 0) {
        const ssize_t written = write(fd, text, left);
        if (written <= 0) {
            if (written < 0 && errno == EINTR)
                continue;
            s_WriteError = written < 0 ? errno : ENOSPC;
            return;
        }
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Appends text to buffer (of size capacity, always zero-terminated).
void Append(char* buffer, std::size_t capacity, const char* text)
{
    std::size_t n = Length(buffer);
    while (*text && n + 1 < capacity)
        buffer[n++] = *text++;
    buffer[n] = 0;
}

void FormatDecimal(char* out, long long value)
{
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    int i = 0;
    if (negative)
        out[i++] = '-';
    while (n)
        out[i++] = digits[--n];
    out[i] = 0;
}

void FormatHex(char* out, unsigned long long value)
{
    static const char hex[] = "0123456789abcdef";
    char digits[20];
    int n = 0;
    do {
        digits[n++] = hex[value & 15];
        value >>= 4;
    } while (value);
    out[0] = '0';
    out[1] = 'x';
    int i = 2;
    while (n)
        out[i++] = digits[--n];
    out[i] = 0;
}

void PutField(int fd, const char* key, const char* value)
{
    Put(fd, key);
    Put(fd, ": ");
    Put(fd, value);
    Put(fd, "\n");
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "none";
    }
}

long long Now()
{
    return s_Clock ? s_Clock() : static_cast<long long>(time(nullptr));
}

long long MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SleepMs(long ms)
{
    timespec pause{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// Opens the restart day's file; -1 where it is missing or not a regular
// file. Never waits: a FIFO put there would hold the crashed process in
// open() for good.
int OpenRestartDay(int flags)
{
    const int fd = open(s_RestartDayPath, flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat info{};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

long long ReadRestartDay()
{
    const int fd = OpenRestartDay(O_RDONLY);
    if (fd < 0)
        return -1;
    char text[24] = {};
    const ssize_t got = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (got <= 0)
        return -1;
    long long day = 0;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
        day = day * 10 + (text[i] - '0');
    return day;
}

// Whether the day was kept.
bool WriteRestartDay(long long day)
{
    const int fd = OpenRestartDay(O_WRONLY | O_CREAT);
    if (fd < 0)
        return false;
    char text[24];
    FormatDecimal(text, day);
    const ssize_t length = static_cast<ssize_t>(Length(text));
    const bool kept = ftruncate(fd, 0) == 0 && write(fd, text, static_cast<std::size_t>(length)) == length;
    close(fd);
    return kept;
}

pid_t RawFork()
{
    // The library's fork runs at-fork handlers, which may take locks the
    // crashed thread holds; the system call does not.
#ifdef SYS_fork
    return static_cast<pid_t>(syscall(SYS_fork));
#else
    return fork();
#endif
}

// Decides and performs the restart; returns the text of the record's
// "restart" line.
const char* Restart()
{
    if (!s_RestartProgram[0])
        return "off";
    const long long today = Platform::LocalDayNumber(Now(), s_UtcOffset);
    if (today == s_ReportSentDay)
        return "skipped, a report was sent today";
    if (ReadRestartDay() == today)
        return "skipped, restarted today already";
    // A restart that is not remembered would be repeated by every crash of
    // the restarted program: a crash loop.
    if (!WriteRestartDay(today))
        return "skipped, the restart day cannot be kept";
    const pid_t child = RawFork();
    if (child == 0) {
        // The crashed thread's mask (the signal is blocked) would carry over
        // into the new program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Nothing of the crashed run may live on in the new one: not its
        // single-instance lock, not its sockets.
#ifdef SYS_close_range
        if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
#endif
            for (int fd = 3; fd < 4096; ++fd)
                close(fd);
        setsid();
        execve(s_RestartProgram, s_Arguments, environ);
        _exit(127);
    }
    return child < 0 ? "failed" : "started";
}

int OpenRecord(char* path)
{
    char seconds[24], pid[24];
    FormatDecimal(seconds, Now());
    FormatDecimal(pid, getpid());
    for (int attempt = 0; attempt < 10; ++attempt) {
        path[0] = 0;
        Append(path, PATH_MAX, s_Folder);
        Append(path, PATH_MAX, "/crash-");
        Append(path, PATH_MAX, seconds);
        Append(path, PATH_MAX, "-");
        Append(path, PATH_MAX, pid);
        if (attempt > 0) {
            char n[8];
            FormatDecimal(n, attempt);
            Append(path, PATH_MAX, "-");
            Append(path, PATH_MAX, n);
        }
        Append(path, PATH_MAX, ".txt");
        const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void CopyMemoryMap(int fd)
{
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(maps, buffer, sizeof(buffer) - 1);
        if (got <= 0)
            break;
        buffer[got] = 0;
        Put(fd, buffer);
    }
    close(maps);
}

// Fixed-width hexadecimal, "0x" and `digits` digits.
void FormatHexWidth(char* out, unsigned long long value, int digits)
{
    static const char hex[] = "0123456789abcdef";
    out[0] = '0';
    out[1] = 'x';
    for (int i = 0; i < digits; ++i)
        out[2 + i] = hex[(value >> (4 * (digits - 1 - i))) & 15];
    out[2 + digits] = 0;
}

// Copies count words from address without touching memory that may not be
// read: the kernel reports an unmapped page instead of faulting. The number
// of whole words copied.
std::size_t ReadWords(std::uintptr_t address, unsigned long long* words, std::size_t count)
{
    // One remote piece per word: a transfer stops at the first piece it
    // cannot read whole, so the words before an unreadable page still come.
    constexpr std::size_t kMaxWords = 16;
    count = std::min(count, kMaxWords);
    iovec local{words, count * sizeof(unsigned long long)};
    iovec remote[kMaxWords];
    for (std::size_t i = 0; i < count; ++i)
        remote[i] = iovec{reinterpret_cast<void*>(address + i * sizeof(unsigned long long)), sizeof(unsigned long long)};
    const ssize_t got = process_vm_readv(getpid(), &local, 1, remote, count, 0);
    return got > 0 ? static_cast<std::size_t>(got) / sizeof(unsigned long long) : 0;
}

#if defined(__x86_64__)
void PutRegisters(int fd, const ucontext_t* uc)
{
    struct Register
    {
        const char* name;
        int index;
        const char* after;
    };
    static const Register kRegisters[] = {
        {"RAX", REG_RAX, "\t"}, {"RBX", REG_RBX, "\t"}, {"RCX", REG_RCX, "\t"}, {"RDX", REG_RDX, "\n"},
        {"RDI", REG_RDI, "\t"}, {"RSI", REG_RSI, "\t"}, {"RBP", REG_RBP, "\t"}, {"RIP", REG_RIP, "\t"},
        {"RSP", REG_RSP, "\n"}, {"R8", REG_R8, "\t"},   {"R9", REG_R9, "\t"},   {"R10", REG_R10, "\t"},
        {"R11", REG_R11, "\n"}, {"R12", REG_R12, "\t"}, {"R13", REG_R13, "\t"}, {"R14", REG_R14, "\t"},
        {"R15", REG_R15, "\n"},
    };
    char number[24];
    for (const Register& r : kRegisters) {
        Put(fd, r.name);
        Put(fd, ": ");
        FormatHex(number, static_cast<unsigned long long>(uc->uc_mcontext.gregs[r.index]));
        Put(fd, number);
        Put(fd, r.after);
    }
    // The code segment is the low word of the combined segment register.
    Put(fd, "SegCS: ");
    FormatHex(number, static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_CSGSFS]) & 0xFFFFu);
    Put(fd, number);
    Put(fd, "\tFlags: ");
    FormatHex(number, static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_EFL]));
    Put(fd, number);
    Put(fd, "\n");
}
#endif

} // namespace

namespace Platform {

void WriteRegisterDump(int fd, int sig, const siginfo_t* info, const void* context)
{
    char number[24];
    unsigned long long pc = info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
    std::uintptr_t sp = 0;
#if defined(__x86_64__)
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    if (uc) {
        pc = static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_RIP]);
        sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    }
#else
    (void)context;
#endif
    Put(fd, "Exception Address: <");
    FormatHex(number, pc);
    Put(fd, number);
    Put(fd, ">\n");
    Put(fd, "Exception Code: ");
    FormatHex(number, static_cast<unsigned long long>(sig));
    Put(fd, number + 2);
    Put(fd, "\n");

    Put(fd, "Stack:\n");
    // Forty lines of ten words from the stack pointer, ending early where
    // the thread's stack (its mapping) ends.
    for (int line = 0; sp != 0 && line < kDumpStackLines; ++line) {
        unsigned long long words[kDumpStackWordsPerLine];
        const std::size_t got =
            ReadWords(sp + std::uintptr_t(line) * sizeof(words), words, kDumpStackWordsPerLine);
        for (std::size_t i = 0; i < got; ++i) {
            FormatHexWidth(number, words[i], 2 * int(sizeof(words[i])));
            Put(fd, number);
            Put(fd, " ");
        }
        if (got > 0)
            Put(fd, "\n");
        if (got < kDumpStackWordsPerLine)
            break;
    }

    Put(fd, "Registers: \n");
#if defined(__x86_64__)
    if (uc)
        PutRegisters(fd, uc);
#endif
}

} // namespace Platform

namespace {

// "frames:" and one line "#<n> <address>" a frame.
void PutFrames(int fd, void* const* frames, int count)
{
    Put(fd, "frames:\n");
    char number[24];
    for (int i = 0; i < count; ++i) {
        FormatDecimal(number, i);
        Put(fd, "#");
        Put(fd, number);
        Put(fd, " ");
        FormatHex(number, reinterpret_cast<std::uintptr_t>(frames[i]));
        Put(fd, number);
        Put(fd, "\n");
    }
}

// The frames of the calling thread, raw ("frames:") and then with their
// symbols ("backtrace:"). The unwinder and the symbol lookup take locks of
// the loader that another thread may hold for ever (one that crashed inside
// a library's constructor waits with them held), so both run in a child
// process, which is stopped when it takes too long: the crash is never held
// up by them, and the record says so.
void WriteBacktrace(int fd)
{
    const pid_t child = RawFork();
    if (child == 0) {
        // A crash here ends this process alone, without a record of its own.
        struct sigaction fallback{};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        for (int sig : kSignals)
            sigaction(sig, &fallback, nullptr);
        void* frames[kMaxFrames];
        const int count = backtrace(frames, kMaxFrames);
        PutFrames(fd, frames, count);
        Put(fd, "backtrace:\n");
        backtrace_symbols_fd(frames, count, fd);
        _exit(0);
    }
    if (child < 0) {
        // No process for them: the raw frames at least, and the unwinder's
        // lock is risked only here.
        void* frames[kMaxFrames];
        PutFrames(fd, frames, backtrace(frames, kMaxFrames));
        Put(fd, "backtrace: none, no process to look the symbols up in\n");
        return;
    }
    const long long deadline = MonotonicMs() + kSymbolTimeMs;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        // Another thread's wait for any child, or children left unwaited
        // for (SIGCHLD ignored), may have taken its status: ended all the same.
        if (ended == child || (ended < 0 && errno != EINTR))
            return;
        if (MonotonicMs() >= deadline)
            break;
        SleepMs(10);
    }
    kill(child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    char number[24];
    FormatDecimal(number, kSymbolTimeMs);
    // On a line of its own, even when the child was stopped in the middle of one.
    Put(fd, "\nsymbols: cut short after ");
    Put(fd, number);
    Put(fd, " ms, the loader or the unwinder stayed locked\n");
}

const char* ErrorName(int error)
{
    switch (error) {
    case EACCES: return "EACCES";
    case EPERM: return "EPERM";
    case EROFS: return "EROFS";
    case ENOSPC: return "ENOSPC";
    case EDQUOT: return "EDQUOT";
    case EFBIG: return "EFBIG";
    case EIO: return "EIO";
    case ENOENT: return "ENOENT";
    case ENOTDIR: return "ENOTDIR";
    case ELOOP: return "ELOOP";
    case EMFILE: return "EMFILE";
    case ENFILE: return "ENFILE";
    case EEXIST: return "EEXIST";
    default: return nullptr;
    }
}

// One line on stderr where the record is missing or cut short, since then
// nothing else tells of the crash: "<program>: crashed by signal 11
// (SIGSEGV); <what> <where>: error 28 (ENOSPC)".
void TellRecordFailure(int sig, const char* reason, const char* what, const char* where, int error)
{
    char line[PATH_MAX + 512];
    char number[24];
    line[0] = 0;
    Append(line, sizeof(line), program_invocation_short_name);
    if (sig != 0) {
        FormatDecimal(number, sig);
        Append(line, sizeof(line), ": crashed by signal ");
        Append(line, sizeof(line), number);
        Append(line, sizeof(line), " (");
        Append(line, sizeof(line), SignalName(sig));
        Append(line, sizeof(line), "); ");
    } else {
        Append(line, sizeof(line), ": stopped by a fatal error (");
        Append(line, sizeof(line), reason ? reason : "unknown");
        Append(line, sizeof(line), "); ");
    }
    Append(line, sizeof(line), what);
    Append(line, sizeof(line), where);
    Append(line, sizeof(line), ": error ");
    FormatDecimal(number, error);
    Append(line, sizeof(line), number);
    if (const char* name = ErrorName(error)) {
        Append(line, sizeof(line), " (");
        Append(line, sizeof(line), name);
        Append(line, sizeof(line), ")");
    }
    Append(line, sizeof(line), "\n");
    Put(STDERR_FILENO, line);
}

// The record and the restart. Async-signal-safe.
void WriteRecord(int sig, const siginfo_t* info, const void* context, const char* reason)
{
    char path[PATH_MAX];
    const int fd = OpenRecord(path);
    const int openError = errno;
    s_LastRecord[0] = 0;
    s_WriteError = 0;
    char number[24];
    if (fd < 0)
        TellRecordFailure(sig, reason, "no crash record could be made in ", s_Folder, openError);
    if (fd >= 0) {
        Append(s_LastRecord, sizeof(s_LastRecord), path);
        Put(fd, "Brindlecourt crash record\n");
        FormatDecimal(number, sig);
        Put(fd, "signal: ");
        Put(fd, number);
        Put(fd, " ");
        Put(fd, SignalName(sig));
        Put(fd, "\n");
        if (reason)
            PutField(fd, "reason", reason);
        if (info) {
            FormatHex(number, reinterpret_cast<unsigned long long>(info->si_addr));
            PutField(fd, "address", number);
        }
#if defined(__x86_64__)
        if (context) {
            const ucontext_t* uc = static_cast<const ucontext_t*>(context);
            FormatHex(number, static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_RIP]));
            PutField(fd, "pc", number);
            FormatHex(number, static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_RSP]));
            PutField(fd, "sp", number);
        }
#endif
        if (context) {
            Put(fd, "registers:\n");
            Platform::WriteRegisterDump(fd, sig, info, context);
        }
        FormatDecimal(number, getpid());
        PutField(fd, "pid", number);
        FormatDecimal(number, Now());
        PutField(fd, "time", number);
        PutField(fd, "log", s_LogFile);
        // The map first: with the raw frames below it names the code of
        // every frame even when the symbols never come.
        Put(fd, "memory map:\n");
        CopyMemoryMap(fd);
        WriteBacktrace(fd);
    }
    const char* restart = Restart();
    if (fd >= 0) {
        PutField(fd, "restart", restart);
        if (s_WriteError != 0)
            TellRecordFailure(sig, reason, "the crash record could not be written whole: ", path, s_WriteError);
        close(fd);
    }
}

// Ends the process by sig the way it would have ended without a handler.
void DieBy(int sig)
{
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    // A signal that cannot be delivered from here after all: a fault comes
    // back when the faulting instruction runs again, now with the default.
}

// Decides which thread handles a crash. True on the one thread that writes
// the record. Another thread crashing meanwhile waits for the handling thread
// to end the process, since ending it at once would cut the record short;
// but it holds whatever locks it held when it crashed, and the handling may
// wait on one of them, so after kWaitForHandlingMs it ends the process by
// its own signal. A crash inside the handling itself goes straight to the
// default action.
bool ClaimHandling(int sig)
{
    const long self = static_cast<long>(syscall(SYS_gettid));
    long expected = 0;
    if (s_HandlingThread.compare_exchange_strong(expected, self))
        return true;
    if (expected != self) {
        const long long deadline = MonotonicMs() + kWaitForHandlingMs;
        while (MonotonicMs() < deadline)
            SleepMs(20);
    }
    DieBy(sig);
    return false;
}

void HandleSignal(int sig, siginfo_t* info, void* context)
{
    if (!ClaimHandling(sig))
        return;
    WriteRecord(sig, info, context, nullptr);
    DieBy(sig);
}

bool InstallHandler(const Platform::CrashHandlerSettings& settings, void (*handler)(int, siginfo_t*, void*));

} // namespace

namespace Platform {

long long LocalDayNumber(long long epochSeconds, long utcOffsetSeconds)
{
    const long long local = epochSeconds + utcOffsetSeconds;
    return local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
}

long long DayNumberFromDate(int year, int month, int day)
{
    // Days from civil: shift the year to start in March so leap days fall last.
    const long long y = year - (month <= 2 ? 1 : 0);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yearOfEra = y - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void SetCrashClockForTesting(long long (*now)())
{
    s_Clock = now;
}

namespace {

// The calling thread's own alternate stack, given back when the thread ends.
struct ThreadCrashStack
{
    void* base = nullptr;

    ~ThreadCrashStack()
    {
        if (!base)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(base, kThreadStackSize);
    }
};

thread_local ThreadCrashStack t_CrashStack;

} // namespace

void PrepareThreadForCrashes()
{
    stack_t current{};
    if (t_CrashStack.base || sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
        return;
    void* base = mmap(nullptr, kThreadStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED)
        return;
    stack_t stack{};
    stack.ss_sp = base;
    stack.ss_size = kThreadStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(base, kThreadStackSize);
        return;
    }
    t_CrashStack.base = base;
}

bool InstallCrashHandler(const CrashHandlerSettings& settings)
{
    return InstallHandler(settings, HandleSignal);
}

void LogExceptionFilter(int sig, siginfo_t* info, void* context)
{
    if (!ClaimHandling(sig))
        return;
    // Straight to the file: the log's own writer takes a lock the crashed
    // thread may hold. Appending keeps whatever the run wrote before.
    if (s_LogFile[0]) {
        // Never waiting in open(), as for a FIFO put in the log's place.
        const int fd = open(s_LogFile, O_WRONLY | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        struct stat file{};
        if (fd >= 0 && fstat(fd, &file) == 0 && S_ISREG(file.st_mode))
            WriteRegisterDump(fd, sig, info, context);
        if (fd >= 0)
            close(fd);
    }
    WriteRecord(sig, info, context, nullptr);
    DieBy(sig);
}

bool InstallLogExceptionFilter(const CrashHandlerSettings& settings)
{
    return InstallHandler(settings, LogExceptionFilter);
}

} // namespace Platform

namespace {

bool InstallHandler(const Platform::CrashHandlerSettings& settings, void (*handler)(int, siginfo_t*, void*))
{
    using namespace Platform;
    if (!CreatePrivateFolder(settings.recordFolder)) {
        LogMessage("CRASH: no folder for crash records at %s; crashes are not recorded\n",
                   settings.recordFolder.c_str());
        return false;
    }
    PruneCrashRecords(settings.recordFolder, kKeptCrashRecords);
    const std::string folder = settings.recordFolder.string();
    const std::string restartDay = (settings.recordFolder / "restart-day").string();
    if (folder.size() + 64 >= PATH_MAX || settings.logFileName.size() >= PATH_MAX ||
        settings.restartProgram.size() >= PATH_MAX || settings.restartArguments.size() > kMaxArguments) {
        LogMessage("CRASH: crash handler paths too long; crashes are not recorded\n");
        return false;
    }
    std::memset(s_Folder, 0, sizeof(s_Folder));
    std::memcpy(s_Folder, folder.c_str(), folder.size());
    std::memset(s_RestartDayPath, 0, sizeof(s_RestartDayPath));
    std::memcpy(s_RestartDayPath, restartDay.c_str(), restartDay.size());
    std::memset(s_LogFile, 0, sizeof(s_LogFile));
    std::memcpy(s_LogFile, settings.logFileName.c_str(), settings.logFileName.size());
    std::memset(s_RestartProgram, 0, sizeof(s_RestartProgram));
    std::memcpy(s_RestartProgram, settings.restartProgram.c_str(), settings.restartProgram.size());
    s_ArgumentTexts.clear();
    s_ArgumentTexts.push_back(settings.restartProgram);
    for (const std::string& argument : settings.restartArguments)
        s_ArgumentTexts.push_back(argument);
    for (std::size_t i = 0; i < s_ArgumentTexts.size(); ++i)
        s_Arguments[i] = s_ArgumentTexts[i].data();
    s_Arguments[s_ArgumentTexts.size()] = nullptr;
    s_ReportSentDay = settings.reportSentDay;

    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    s_UtcOffset = local.tm_gmtoff;

    // The first backtrace loads the unwinder; that must not happen in the handler.
    void* frames[4];
    backtrace(frames, 4);

    stack_t stack{};
    stack.ss_sp = s_AlternateStack;
    stack.ss_size = sizeof(s_AlternateStack);
    sigaltstack(&stack, nullptr);

    // The disposition stays while the record is written: other threads may
    // crash meanwhile, and the default action would end the process before
    // the record is whole. The crash signals are held back during the
    // handling, so a fault inside it takes the default action at once.
    struct sigaction action{};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        sigaddset(&action.sa_mask, sig);
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction previous{};
        if (sigaction(kSignals[i], &action, &previous) != 0) {
            LogMessage("CRASH: cannot handle signal %d\n", kSignals[i]);
            return false;
        }
        if (!s_Installed)
            s_Previous[i] = previous;
    }
    s_Installed = true;
    return true;
}

} // namespace

namespace Platform {

void UninstallCrashHandler()
{
    if (!s_Installed)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &s_Previous[i], nullptr);
    s_Installed = false;
}

std::string RecordFatalError(const char* reason)
{
    if (!s_Installed)
        return std::string();
    WriteRecord(0, nullptr, nullptr, reason ? reason : "fatal error");
    return s_LastRecord;
}

std::string GetLastCrashRecordPath()
{
    return s_LastRecord;
}

namespace {

struct RecordFile
{
    std::filesystem::path path;
    struct timespec time;

    bool operator<(const RecordFile& other) const
    {
        if (time.tv_sec != other.time.tv_sec)
            return time.tv_sec < other.time.tv_sec;
        if (time.tv_nsec != other.time.tv_nsec)
            return time.tv_nsec < other.time.tv_nsec;
        return path < other.path;
    }
};

// Our crash records in folder, oldest first. A link, another owner's file or
// one others may read is not ours to send or remove.
std::vector<RecordFile> ListCrashRecords(const std::filesystem::path& folder)
{
    std::vector<RecordFile> records;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("crash-", 0) != 0 || name.size() < 10 || name.substr(name.size() - 4) != ".txt")
            continue;
        struct stat info{};
        if (lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid() ||
            (info.st_mode & 077) != 0)
            continue;
        records.push_back({entry.path(), info.st_mtim});
    }
    std::sort(records.begin(), records.end());
    return records;
}

} // namespace

std::filesystem::path FindNewestCrashRecord(const std::filesystem::path& folder)
{
    const std::vector<RecordFile> records = ListCrashRecords(folder);
    return records.empty() ? std::filesystem::path() : records.back().path;
}

void PruneCrashRecords(const std::filesystem::path& folder, int keep)
{
    const std::vector<RecordFile> records = ListCrashRecords(folder);
    std::error_code error;
    for (std::size_t i = 0; i + static_cast<std::size_t>(std::max(keep, 0)) < records.size(); ++i)
        std::filesystem::remove(records[i].path, error);
}

std::string ReadCrashRecordField(const std::filesystem::path& record, const std::string& key)
{
    std::ifstream in(record);
    std::string line;
    const std::string prefix = key + ": ";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
    return std::string();
}

} // namespace Platform
