// The small thread wrapper the audio classes run their helper threads under:
// the music file's completion waiter, the Ogg stream's feeder and the
// streaming ring's monitor.
//
// CThreadT owns one thread; CThreadImpl<T> creates it at construction,
// parked ("suspended"), and runs T::Run() on it once the owner resumes it.
// Owners park their thread while nothing plays and wake it again.
//
// Parking is cooperative: a thread cannot be frozen from outside at an
// arbitrary instruction, so
// - Suspend() called on the thread itself parks it at once, until Resume()
//   or Terminate(); but a Resume() that came while the thread was still
//   running is not lost: the next Suspend() on the thread returns at once.
//   Run() therefore parks in a loop that checks again what it waits for;
//   that way a Resume() that races with the thread's decision to park never
//   leaves it asleep while there is work;
// - Suspend() called from another thread only marks the thread, which parks
//   at its next park point (Suspend() on itself, SleepMilliseconds, or the
//   start of the thread);
// - Terminate() ends the thread in an orderly way: it marks the thread to
//   stop, wakes it from any park point and waits for Run() to return. A Run()
//   that blocks elsewhere (on a media bus, say) must be woken by its owner
//   before Terminate() is called, and every loop in Run() must give up once
//   IsTerminating() is true.
//
// Lifetime: the derived class must call Terminate() in its own destructor,
// before its members go, because Run() uses them. The base destructors call
// it again as a safety net; by then Run() must have returned.
//
// Threads: Resume, Suspend (from outside), Terminate, IsTerminating and
// GetExitCode may be called from any thread.
#pragma once

#include "Platform/CrashHandler.h"
#include "Platform/DSound/DSound.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

template <int N>
class CThreadT
{
public:
    CThreadT() = default;
    CThreadT(const CThreadT&) = delete;
    CThreadT& operator=(const CThreadT&) = delete;

    virtual ~CThreadT() { Terminate(); }

    // The identifier of the owned thread; a default identifier when there is none.
    virtual std::thread::id GetThreadHandle() const { return m_ThreadId; }

    // Lets a parked (or not yet started) thread go on. No effect on a running thread.
    void Resume()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bSuspended = false;
        m_bWakePending = true;
        m_Wake.notify_all();
    }

    // On the owned thread: parks it until Resume() or Terminate(). From any
    // other thread: the thread parks at its next park point.
    void Suspend()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (std::this_thread::get_id() != m_ThreadId) {
            m_bSuspended = true;
            m_bWakePending = false;
            return;
        }
        if (m_bWakePending) {
            m_bWakePending = false;
            return;
        }
        m_bSuspended = true;
        ParkLocked(lock);
    }

    // Stops the thread and waits for it (see the file comment). Called on the
    // owned thread itself it only marks it to stop. Idempotent.
    void Terminate()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bTerminating = true;
            m_Wake.notify_all();
        }
        if (m_Thread.joinable() && std::this_thread::get_id() != m_ThreadId)
            m_Thread.join();
    }

    bool IsTerminating() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_bTerminating;
    }

    // Run()'s result once it has returned (0 when the thread was terminated
    // before it ever ran); empty while the thread lives.
    std::optional<std::uint32_t> GetExitCode() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_ExitCode;
    }

protected:
    // Sleeps on the owned thread; wakes early only to terminate. Afterwards
    // parks when another thread asked for it. False when terminating.
    bool SleepMilliseconds(std::uint32_t ms)
    {
        // While the sound output rests nothing drains the streams: poll
        // seldom instead of burning wake-ups.
        if (Platform::IsSoundOutputSuspended())
            ms = std::max<std::uint32_t>(ms, kSuspendedPollMs);
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bTerminating; });
        ParkLocked(lock);
        return !m_bTerminating;
    }

    // For CThreadImpl: starts the thread, which parks before calling body.
    template <class Body>
    void StartParked(Body body)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Thread = std::thread([this, body]() {
            // So that a stack overflow here is recorded too.
            Platform::PrepareThreadForCrashes();
            std::uint32_t code = 0;
            bool run = false;
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                ParkLocked(lock);
                run = !m_bTerminating;
            }
            if (run)
                code = body();
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_ExitCode = code;
        });
        m_ThreadId = m_Thread.get_id();
    }

private:
    static constexpr std::uint32_t kSuspendedPollMs = 250;

    void ParkLocked(std::unique_lock<std::mutex>& lock)
    {
        m_Wake.wait(lock, [this] { return !m_bSuspended || m_bTerminating; });
        m_bWakePending = false;
    }

    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::thread m_Thread;
    std::thread::id m_ThreadId;
    bool m_bSuspended = true;    // a new thread starts parked
    bool m_bWakePending = false; // a Resume() came while the thread ran
    bool m_bTerminating = false;
    std::optional<std::uint32_t> m_ExitCode;
};

// Runs T::Run() (returning std::uint32_t) on the owned thread once resumed.
template <class T, class TBase = CThreadT<1>>
class CThreadImpl : public TBase
{
public:
    CThreadImpl()
    {
        this->StartParked([this]() -> std::uint32_t { return static_cast<T*>(this)->Run(); });
    }
};
