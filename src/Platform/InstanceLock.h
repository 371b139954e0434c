// One running instance per mode, and the small same-user notices between
// instances and from the settings front end.
//
// InstanceLock is an exclusive flock on "<name>.lock" in the runtime folder
// ($XDG_RUNTIME_DIR/tessaly, private to the user): held while the process
// lives, released by the kernel when it ends, however it ends.
//
// NamedEvent is an auto-reset event between processes of the same user: the
// owner Create()s it (a "<name>.event" file naming its process), others
// Open() it while that process lives and Set() it (a "<name>.signal" file);
// the owner's Poll() consumes the signal. Files not owned by this user, and
// links, are never followed or accepted, so another user cannot signal or
// fake one. Polled rather than waited on: the frame loop looks once a pass.
//
// Any thread; one object is used by one thread.
#pragma once

#include <filesystem>
#include <string>

namespace Platform {

// In a child forked to live beside this process without a new program (a
// message box's): closes the child's copies of the locks this process holds,
// so they still end with this process. Async-signal-safe; the locks stay
// held by this process.
void CloseHeldLocksInForkedChild();

class InstanceLock
{
public:
    InstanceLock() = default;
    ~InstanceLock() { Release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting. True when this object holds it now.
    bool TryAcquire(const std::string& name);
    // Takes the lock shared with other sharers, without waiting: an
    // exclusive TryAcquire fails while any sharer lives. Writes no process.
    bool TryAcquireShared(const std::string& name);
    // Tries every 50 ms for up to timeoutMs (0: once).
    bool Acquire(const std::string& name, unsigned timeoutMs);
    void Release();
    bool IsHeld() const { return m_Fd >= 0; }
    // The process that holds the lock (written into the file), 0 when unknown.
    static int HolderProcess(const std::string& name);
    // Why the last TryAcquire could not even try: the errno of making the
    // folder or opening the lock file (EACCES for a file not of ours); 0
    // when the lock was taken or another process holds it.
    int LastError() const { return m_LastError; }

private:
    int m_Fd = -1;
    int m_LastError = 0;
};

class NamedEvent
{
public:
    NamedEvent() = default;
    ~NamedEvent() { Close(); }
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Makes this process the event's owner, not signalled.
    bool Create(const std::string& name);
    // Opens another live process's event; false when none of this user exists.
    bool Open(const std::string& name);
    // Signals it. False when it is not created or opened.
    bool Set();
    // Owner only: true once per Set since the last Poll (auto-reset).
    bool Poll();
    // Drops the handle; the owner removes its files.
    void Close();
    bool IsOpen() const { return !m_Name.empty(); }

private:
    std::string m_Name;
    bool m_bOwner = false;
};

// The folder of the lock and event files (created private when missing).
std::filesystem::path InstanceFolder();

} // namespace Platform
