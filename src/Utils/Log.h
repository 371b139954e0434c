// The process-wide text log.
//
// Every subsystem writes printf-style messages through LogPrintf(&g_Log, ...).
// Each line starts with the local time of day "hh:mm:ss:mmmm - ". The newest
// megabyte of text stays in memory (the crash report attaches it; older lines
// are dropped whole) and every message goes through to the log file at once
// when one is open. A line budget can suspend
// writing; suspended messages wait in a ring of the newest ten until the
// budget is lifted. Messages carry their own severity word; there are no levels.
//
// Thread safety: every operation here may be called from any thread; one
// process-wide lock serialises formatting, stamping and writing. A line is
// written whole: a thread's message that does not end its line waits, for
// that thread and log, until the thread ends the line, so another thread's
// line never lands inside it. The line keeps the stamp of its start. The
// in-memory text shows such unfinished lines after the written ones; a
// thread that ends, or a log that closes, with an unfinished line writes it
// out with a line feed.
#pragma once

#include <cstdio>
#include <deque>
#include <string>

class CLog
{
public:
    virtual ~CLog();

    // Appends the (already stamped) text. Returns true on success.
    virtual bool Write(const std::string& text) = 0;
    // Closes the log's file if it has one. Always true here.
    virtual bool Close() { return true; }
    // The text written so far (at most the newest megabyte); empty for a log that keeps none.
    virtual std::string GetText() { return std::string(); }
    // Full path of the open log file, or empty.
    virtual std::string GetFileName();

    // Whether the calling thread's next message starts a line and gets a
    // stamp: false while the thread has an unfinished line in this log.
    bool AtLineStart() const;

    bool m_bFileOpen = false;
    std::string m_FileName;

protected:
    // Writes out every thread's unfinished line of this log, each ended by a
    // line feed; a derived log calls it while it can still write.
    void EndUnfinishedLines();
    // This log's unfinished lines, oldest first, as they stand.
    std::string UnfinishedText() const;
};

class CLogFile : public CLog
{
public:
    CLogFile() = default;
    ~CLogFile() override;
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Opens the file with an fopen-style mode ("w+", "a", ...). The last path
    // component must not be a symbolic link, and a created file is private
    // to the user (0600). Returns false and changes nothing on failure.
    bool OpenLogFile(const char* path, const char* mode);
    // Opens the log of a program run, with the same safeguards: the file
    // starts empty unless another living process opened it this way too
    // (a second screensaver instance inside a host's window); then this run's
    // lines are appended to it. The file stays locked (shared) while open.
    // What was logged while no file was open yet (the newest 64 KiB) is
    // written first: the settings are read before the log's place is known,
    // and what their reading reported belongs to the run's log.
    bool OpenRunLogFile(const char* path);

    // Always true. With the budget at 0 the text goes to the ring instead.
    bool Write(const std::string& text) override;
    bool Close() override;
    std::string GetText() override;

    // -1 (or any negative value): unlimited; n > 0: n more messages, then a
    // warning line and suspension; 0: suspended. Setting exactly -1 writes
    // the ring out, oldest first.
    virtual void SetLineBudget(int budget);

    // For tests and the crash report.
    int GetLineBudget() const { return m_LineBudget; }
    std::size_t GetRingSize() const { return m_Ring.size(); }

private:
    void AppendAndFlush(const std::string& text);
    // Makes fd (opened for path) the log's file; closes it on failure.
    bool AdoptFile(int fd, const char* path, const char* mode);

    std::FILE* m_pFile = nullptr;
    std::string m_Text;
    std::string m_Unwritten;  // logged while no file was open
    int m_LineBudget = -1;
    int m_RingCapacity = 10;
    std::deque<std::string> m_Ring;
};

// A log that forwards messages to another log. Kept for interface
// compatibility; nothing in the program uses it.
class CExternLog : public CLogFile
{
public:
    explicit CExternLog(CLog* target) : m_pTarget(target) {}
    void Print(int, int, int, const char* text);

private:
    CLog* m_pTarget;
};

// The process log, alive from before any other static initialiser until exit.
extern CLogFile g_Log;

// Formats (at most 14996 characters; longer output is cut), stamps as the
// calling thread's line stands and writes the lines it ends, whole; the rest
// waits for the thread's next message. Returns the log's Write result (true
// when nothing was written yet).
bool LogPrintf(CLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Inserts time stamps at the start of every line of text (at its very start
// only when atLineStart). Returns whether text ends with a line feed.
// All lines of one call carry the same stamp.
bool StampLogLines(std::string& text, bool atLineStart);

// The stamp for the current local time, "hh:mm:ss:mmmm - ".
std::string FormatLogStamp();

// Formats into the next of ten rotating buffers; each result stays valid
// until the tenth following call. Not thread-safe across callers that keep
// results; nothing in the program relies on it.
const char* FormatRotating(const char* format, ...) __attribute__((format(printf, 1, 2)));
