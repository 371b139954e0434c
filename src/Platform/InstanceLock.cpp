#include "Platform/InstanceLock.h"

#include "Platform/Folders.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Platform {

namespace {

// Names become file names: anything but letters, digits, '-' and '_' turns
// into '_', so a name can never leave the folder.
std::string FileStem(const std::string& name)
{
    std::string stem = name;
    for (char& c : stem) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        if (!keep)
            c = '_';
    }
    return stem;
}

std::string PathOf(const std::string& name, const char* suffix)
{
    return (InstanceFolder() / (FileStem(name) + suffix)).string();
}

// Opens an existing regular file of this user without following a link; -1 otherwise.
int OpenOwnFile(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int ReadNumber(int fd)
{
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    return std::atoi(text);
}

void WriteNumber(int fd, int value)
{
    const std::string text = std::to_string(value) + "\n";
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, text.data(), text.size(), 0);
}

// The descriptors of the held locks, for a forked child to close. A process
// holds a few at most; one beyond the table is only left open in such a child.
std::atomic<int> s_HeldLocks[16];

void NoteHeld(int fd)
{
    for (std::atomic<int>& slot : s_HeldLocks) {
        int empty = 0;
        // Descriptors 0 to 2 are never ours, so 0 marks a free slot.
        if (slot.compare_exchange_strong(empty, fd))
            return;
    }
}

void NoteReleased(int fd)
{
    for (std::atomic<int>& slot : s_HeldLocks) {
        int held = fd;
        if (slot.compare_exchange_strong(held, 0))
            return;
    }
}

bool ProcessLives(int pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

} // namespace

void CloseHeldLocksInForkedChild()
{
    // Only the child's descriptor goes: an unlock here would end the lock of
    // the parent too, which shares the open file.
    for (std::atomic<int>& slot : s_HeldLocks)
        if (const int fd = slot.load(); fd > 2)
            ::close(fd);
}

std::filesystem::path InstanceFolder()
{
    return GetRuntimeFolder(true);
}

namespace {

// The lock file of this user, locked as asked without waiting; -1 when it
// cannot be. `error` receives why it could not even try (the errno of making
// the folder or opening the file, EACCES for a file not of ours), 0 when the
// file is only locked by another process.
int LockOwnFile(const std::string& path, int operation, int& error)
{
    error = 0;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
        // The folder could not be made: why it cannot is the real cause.
        const std::filesystem::path folder = InstanceFolder();
        std::error_code ec;
        if (error == ENOENT && !std::filesystem::is_directory(folder, ec) && ::mkdir(folder.c_str(), 0700) != 0)
            error = errno;
        return -1;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        error = EACCES;
        return -1;
    }
    if (::flock(fd, operation | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool InstanceLock::TryAcquire(const std::string& name)
{
    Release();
    const int fd = LockOwnFile(PathOf(name, ".lock"), LOCK_EX, m_LastError);
    if (fd < 0)
        return false;
    WriteNumber(fd, static_cast<int>(::getpid()));
    m_Fd = fd;
    NoteHeld(fd);
    return true;
}

bool InstanceLock::TryAcquireShared(const std::string& name)
{
    Release();
    m_Fd = LockOwnFile(PathOf(name, ".lock"), LOCK_SH, m_LastError);
    if (m_Fd < 0)
        return false;
    NoteHeld(m_Fd);
    return true;
}

bool InstanceLock::Acquire(const std::string& name, unsigned timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (TryAcquire(name))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void InstanceLock::Release()
{
    if (m_Fd >= 0) {
        NoteReleased(m_Fd);
        ::flock(m_Fd, LOCK_UN);
        ::close(m_Fd);
        m_Fd = -1;
    }
}

int InstanceLock::HolderProcess(const std::string& name)
{
    const int fd = OpenOwnFile(PathOf(name, ".lock"), O_RDONLY);
    if (fd < 0)
        return 0;
    const int pid = ReadNumber(fd);
    ::close(fd);
    return pid;
}

bool NamedEvent::Create(const std::string& name)
{
    Close();
    const std::string path = PathOf(name, ".event");
    ::unlink(path.c_str());  // a stale file of an ended owner
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    WriteNumber(fd, static_cast<int>(::getpid()));
    ::close(fd);
    ::unlink(PathOf(name, ".signal").c_str());  // created not signalled
    m_Name = name;
    m_bOwner = true;
    return true;
}

bool NamedEvent::Open(const std::string& name)
{
    Close();
    const int fd = OpenOwnFile(PathOf(name, ".event"), O_RDONLY);
    if (fd < 0)
        return false;
    const int pid = ReadNumber(fd);
    ::close(fd);
    if (!ProcessLives(pid))
        return false;
    m_Name = name;
    m_bOwner = false;
    return true;
}

bool NamedEvent::Set()
{
    if (m_Name.empty())
        return false;
    const int fd = ::open(PathOf(m_Name, ".signal").c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool NamedEvent::Poll()
{
    if (!m_bOwner)
        return false;
    const std::string path = PathOf(m_Name, ".signal");
    const int fd = OpenOwnFile(path, O_RDONLY);
    ::unlink(path.c_str());  // consumed, or not ours to keep
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void NamedEvent::Close()
{
    if (m_bOwner && !m_Name.empty()) {
        ::unlink(PathOf(m_Name, ".event").c_str());
        ::unlink(PathOf(m_Name, ".signal").c_str());
    }
    m_Name.clear();
    m_bOwner = false;
}

} // namespace Platform
