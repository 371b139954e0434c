#include "Utils/Log.h"

#include "Platform/Clock.h"
#include "Platform/PlatformLog.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMaxMessageChars = 14996;
// The in-memory copy feeds the crash report; a screensaver may run for weeks,
// so only the newest part is kept. Trimming drops whole lines from the front.
constexpr std::size_t kMaxTextBytes = 1u << 20;
constexpr std::size_t kTrimmedTextBytes = kMaxTextBytes * 3 / 4;
// Text logged before a run's log file opens; a program that never opens one
// must not grow it without bound.
constexpr std::size_t kMaxUnwrittenBytes = 64 * 1024;
constexpr const char* kBudgetWarning = "WARNING! Maximum lines count was reached. Logging was suspended.\n";
// A thread that never ends its line must not grow it without bound: past
// this, the line is written as it stands and ended.
constexpr std::size_t kMaxUnfinishedBytes = 64 * 1024;

// Recursive: LogPrintf holds it while calling Write, and Write may also be
// called directly.
std::recursive_mutex& LogMutex()
{
    static std::recursive_mutex s_mutex;
    return s_mutex;
}

std::string FormatV(const char* format, va_list args)
{
    std::array<char, kMaxMessageChars + 1> buffer;
    int n = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    if (n < 0)
        return std::string();
    return std::string(buffer.data(), std::min(n, kMaxMessageChars));
}

// A line a thread began in a log without ending it, stamped at its start.
struct UnfinishedLine
{
    CLog* log;
    std::thread::id thread;
    std::string text;
};

// Under the log lock, oldest first. Never destroyed: threads may end, and
// write their unfinished lines out, after the static objects are gone.
std::vector<UnfinishedLine>& UnfinishedLines()
{
    static auto* s_lines = new std::vector<UnfinishedLine>();
    return *s_lines;
}

std::vector<UnfinishedLine>::iterator FindUnfinishedLine(const CLog* log, std::thread::id thread)
{
    std::vector<UnfinishedLine>& lines = UnfinishedLines();
    return std::find_if(lines.begin(), lines.end(),
                        [&](const UnfinishedLine& line) { return line.log == log && line.thread == thread; });
}

// Writes out the calling thread's unfinished lines when it ends, so that
// nothing a thread logged is lost with it.
struct ThreadLineEnder
{
    bool armed = false;

    ~ThreadLineEnder()
    {
        if (!armed)
            return;
        std::lock_guard<std::recursive_mutex> lock(LogMutex());
        const std::thread::id self = std::this_thread::get_id();
        std::vector<UnfinishedLine>& lines = UnfinishedLines();
        for (std::size_t i = 0; i < lines.size();) {
            if (lines[i].thread != self) {
                ++i;
                continue;
            }
            UnfinishedLine line = std::move(lines[i]);
            lines.erase(lines.begin() + std::ptrdiff_t(i));
            line.log->Write(line.text + "\n");
        }
    }
};

thread_local ThreadLineEnder t_LineEnder;

int OpenFlagsForMode(const char* mode)
{
    std::string m(mode ? mode : "");
    bool plus = m.find('+') != std::string::npos;
    switch (m.empty() ? 'w' : m[0]) {
    case 'r': return plus ? O_RDWR : O_RDONLY;
    case 'a': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default: return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    }
}

} // namespace

// Constructed before every default-priority static initialiser, so that code
// running during static initialisation can already log.
CLogFile g_Log __attribute__((init_priority(101)));
static CExternLog s_ExternLog(&g_Log);

namespace {

void ForwardPlatformMessage(const char* text)
{
    LogPrintf(&g_Log, "%s", text);
}

// The platform layer reports into the log from the moment the log exists; the
// hook is removed before the log is destroyed at exit (reverse order).
struct PlatformLogHook
{
    PlatformLogHook() { Platform::SetLogSink(&ForwardPlatformMessage); }
    ~PlatformLogHook() { Platform::SetLogSink(nullptr); }
};

} // namespace

static PlatformLogHook s_PlatformLogHook __attribute__((init_priority(101)));

CLog::~CLog()
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    std::vector<UnfinishedLine>& lines = UnfinishedLines();
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [this](const UnfinishedLine& line) { return line.log == this; }),
                lines.end());
}

bool CLog::AtLineStart() const
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    return FindUnfinishedLine(this, std::this_thread::get_id()) == UnfinishedLines().end();
}

void CLog::EndUnfinishedLines()
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    std::vector<UnfinishedLine>& lines = UnfinishedLines();
    for (std::size_t i = 0; i < lines.size();) {
        if (lines[i].log != this) {
            ++i;
            continue;
        }
        const std::string text = std::move(lines[i].text) + "\n";
        lines.erase(lines.begin() + std::ptrdiff_t(i));
        Write(text);
    }
}

std::string CLog::UnfinishedText() const
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    std::string text;
    for (const UnfinishedLine& line : UnfinishedLines())
        if (line.log == this)
            text += line.text;
    return text;
}

std::string CLog::GetFileName()
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    return m_FileName;
}

CLogFile::~CLogFile()
{
    EndUnfinishedLines();
    if (m_bFileOpen && m_pFile)
        std::fclose(m_pFile);
    m_pFile = nullptr;
    m_bFileOpen = false;
}

bool CLogFile::OpenLogFile(const char* path, const char* mode)
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    if (!path || !*path)
        return false;
    int fd = ::open(path, OpenFlagsForMode(mode) | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    return AdoptFile(fd, path, mode);
}

bool CLogFile::OpenRunLogFile(const char* path)
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    if (!path || !*path)
        return false;
    // Appending: a run that shares the file with a running one adds its lines
    // after that run's instead of writing over them.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Every run holds a shared lock on its log while it lives, so only a
    // file nobody writes any more is started afresh.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (::ftruncate(fd, 0) != 0) {
            ::close(fd);
            return false;
        }
    }
    if (::flock(fd, LOCK_SH) != 0) {
        ::close(fd);
        return false;
    }
    if (!AdoptFile(fd, path, "a"))
        return false;
    std::fwrite(m_Unwritten.data(), 1, m_Unwritten.size(), m_pFile);
    std::fflush(m_pFile);
    m_Unwritten.clear();
    return true;
}

bool CLogFile::AdoptFile(int fd, const char* path, const char* mode)
{
    std::FILE* f = ::fdopen(fd, mode);
    if (!f) {
        ::close(fd);
        return false;
    }
    if (m_bFileOpen && m_pFile)
        std::fclose(m_pFile);
    m_pFile = f;
    m_bFileOpen = true;
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    m_FileName = ec ? std::string(path) : full.lexically_normal().string();
    return true;
}

void CLogFile::AppendAndFlush(const std::string& text)
{
    m_Text += text;
    if (m_Text.size() > kMaxTextBytes) {
        std::size_t cut = m_Text.size() - kTrimmedTextBytes;
        std::size_t lineEnd = m_Text.find('\n', cut);
        m_Text.erase(0, lineEnd == std::string::npos ? cut : lineEnd + 1);
    }
    if (m_bFileOpen && m_pFile) {
        std::fwrite(text.data(), 1, text.size(), m_pFile);
        std::fflush(m_pFile);
        return;
    }
    m_Unwritten += text;
    if (m_Unwritten.size() > kMaxUnwrittenBytes) {
        std::size_t cut = m_Unwritten.size() - kMaxUnwrittenBytes;
        std::size_t lineEnd = m_Unwritten.find('\n', cut);
        m_Unwritten.erase(0, lineEnd == std::string::npos ? cut : lineEnd + 1);
    }
}

bool CLogFile::Write(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    if (m_LineBudget != 0) {
        AppendAndFlush(text);
        if (m_LineBudget > 0 && --m_LineBudget == 0)
            AppendAndFlush(kBudgetWarning);
        return true;
    }
    if (m_Ring.size() >= static_cast<std::size_t>(m_RingCapacity))
        m_Ring.pop_front();
    m_Ring.push_back(text);
    return true;
}

bool CLogFile::Close()
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    // A program often closes its log just before it ends without unwinding.
    EndUnfinishedLines();
    if (m_bFileOpen && m_pFile)
        std::fclose(m_pFile);
    m_pFile = nullptr;
    m_bFileOpen = false;
    return true;
}

std::string CLogFile::GetText()
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    // The crash report reads it: what a thread was in the middle of saying
    // when the program crashed belongs in it.
    return m_Text + UnfinishedText();
}

void CLogFile::SetLineBudget(int budget)
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    m_LineBudget = budget;
    if (budget != -1)
        return;
    while (!m_Ring.empty()) {
        AppendAndFlush(m_Ring.front());
        m_Ring.pop_front();
    }
}

void CExternLog::Print(int, int, int, const char* text)
{
    if (m_pTarget && text)
        LogPrintf(m_pTarget, "%s", text);
}

std::string FormatLogStamp()
{
    Platform::LocalTime t = Platform::GetLocalTime();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u:%04u - ", unsigned(t.hour), unsigned(t.minute),
                  unsigned(t.second), unsigned(t.milliseconds));
    return stamp;
}

bool StampLogLines(std::string& text, bool atLineStart)
{
    const std::string stamp = FormatLogStamp();
    std::string result;
    result.reserve(text.size() + stamp.size() * 2);
    if (atLineStart)
        result += stamp;

    bool endsWithLineFeed = false;
    std::size_t start = 0;
    std::size_t lf = text.find('\n');
    while (lf != std::string::npos) {
        if (lf + 1 == text.size()) {
            endsWithLineFeed = true;
            break;
        }
        result.append(text, start, lf - start);
        result += '\n';
        result += stamp;
        start = lf + 1;
        lf = text.find('\n', start);
    }
    result.append(text, start, std::string::npos);
    text.swap(result);
    return endsWithLineFeed;
}

bool LogPrintf(CLog* log, const char* format, ...)
{
    if (!log || !format)
        return false;
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    const std::thread::id self = std::this_thread::get_id();
    auto unfinished = FindUnfinishedLine(log, self);
    const bool continues = unfinished != UnfinishedLines().end();
    StampLogLines(text, !continues);
    if (continues)
        text.insert(0, unfinished->text);
    // The lines this message ends are written; what follows the last line
    // feed waits for the rest of its line.
    const std::size_t lastLineFeed = text.rfind('\n');
    const std::size_t rest = lastLineFeed == std::string::npos ? 0 : lastLineFeed + 1;
    std::string ended = text.substr(0, rest);
    std::string open = text.substr(rest);
    if (open.size() > kMaxUnfinishedBytes) {
        ended += open + "\n";
        open.clear();
    }
    if (open.empty()) {
        if (continues)
            UnfinishedLines().erase(unfinished);
    } else if (continues) {
        unfinished->text = std::move(open);
    } else {
        UnfinishedLines().push_back({log, self, std::move(open)});
        t_LineEnder.armed = true;
    }
    return ended.empty() || log->Write(ended);
}

const char* FormatRotating(const char* format, ...)
{
    static std::array<std::unique_ptr<char[]>, 10> s_buffers;
    static int s_index = 0;
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    std::unique_ptr<char[]>& buffer = s_buffers[s_index];
    if (!buffer)
        buffer.reset(new char[kMaxMessageChars + 4]());
    s_index = (s_index + 1) % 10;
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer.get(), kMaxMessageChars + 1, format, args);
    va_end(args);
    return buffer.get();
}
