// DirectSoundStream: a ring of PCM data in one looping sound buffer that
// holds three seconds. A producer (the Ogg music stream) appends behind its
// own write position while the device plays the ring round and round; the
// stream's monitor thread stops the ring once everything written has been
// played, so that the end of a track does not replay stale data.
//
// States: 0 new -> Create -> 1 ready or stopped -> Play -> 2 playing ->
// Stop (by the owner, or by the monitor when drained) -> 1.
//
// Free space: with play cursor p and write position w, p < w gives
// size + p - w, w < p gives p - w, and p = w the whole ring. A full ring
// would therefore read as empty: producers never fill it completely.
// Data that does not fit is refused whole, never cut.
//
// What has been played is counted from the play cursor's progress, not from
// the clock, so a device that stalls does not make the monitor stop the
// music early.
//
// Failures are one log line ("m_pSoundBuffer->Lock FAILED: %x\n" and the
// like) and a false result; the ring keeps its state.
//
// Threads: the main thread (play, stop, volume through the owner), the
// owner's feeder thread (free space, append, play) and the monitor thread.
// One lock of the stream serialises the ring's write position, byte counts
// and state, so the monitor's Stop never interleaves with an append.
#pragma once

#include "Platform/DSound/DSound.h"
#include "Sound/Thread.h"

#include <cstdint>
#include <mutex>

class DirectSoundStream : public CThreadImpl<DirectSoundStream>
{
public:
    // The ring holds this many seconds of the producer's format.
    static constexpr DWORD kRingSeconds = 3;
    // The monitor's poll period, milliseconds.
    static constexpr std::uint32_t kMonitorPeriodMs = 50;
    // The poll period of the stream threads while the sound output is
    // suspended (nothing drains then), milliseconds; far below the ring's
    // length, so nothing runs dry when the output goes on.
    static constexpr std::uint32_t kSuspendedPeriodMs = 1000;

    // A poll period of `normalMs`, or the longer one while the sound output
    // is suspended.
    static std::uint32_t PollPeriodMs(std::uint32_t normalMs)
    {
        return Platform::IsSoundOutputSuspended() ? kSuspendedPeriodMs : normalMs;
    }

    DirectSoundStream() = default;
    ~DirectSoundStream() override;

    // Builds the ring on the device for data of the given format. False
    // without a device or when the device refuses the buffer
    // ("pDirectSound->CreateSoundBuffer FAILED: %x\n",
    // "m_pSoundBuffer->GetCaps FAILED: %x\n").
    bool Create(IDirectSound8* device, const WAVEFORMATEX& format);

    // Bytes that may be appended now; 0 without a ring or when the cursor
    // cannot be read.
    DWORD GetAvailableSize();
    DWORD GetBufferSize() const { return m_Caps.dwBufferBytes; }
    // Appends at the write position; refused whole (false) when it does not fit.
    bool AddSoundData(const void* data, DWORD size);
    // Appends 0.1 s of silence.
    bool AddSilence();
    // The ring's format as the device reports it; zero without a ring.
    WAVEFORMATEX GetFormat();

    // Starts the ring looping from its cursor and wakes the monitor.
    bool Play();
    // Only in state 2: stops, rewinds to 0 and forgets what was written.
    bool Stop();
    bool IsPlaying() const;
    // The monitor stopped the ring because everything written had been played.
    bool NeedsRestart() const;
    bool IsDrained() const;
    int GetState() const;

    // Percent 0 to 100 (more counts as 100); while muted only remembered.
    bool SetVolume(long percent);
    long GetVolume();
    void ToggleMute();
    bool IsMuted() const
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        return m_bMuted;
    }

    // One pass of the monitor: counts the cursor's progress and stops the
    // ring once all data written since Play has been played. The monitor
    // thread calls it every 50 ms while playing; tests may call it directly.
    void CheckDrained();
    // The monitor thread's body.
    std::uint32_t Run();

private:
    bool StopLocked();

    mutable std::recursive_mutex m_Lock;
    IDirectSoundBuffer* m_pSoundBuffer = nullptr;
    DSBCAPS m_Caps{};
    WAVEFORMATEX m_Format{};
    DWORD m_nWritePosition = 0;   // bytes into the ring
    long m_nSavedVolume = 0;      // percent, restored at unmute
    bool m_bMuted = false;
    bool m_bDrained = false;
    DWORD m_nBytesWritten = 0;    // since the last Stop
    std::uint64_t m_nBytesPlayed = 0;  // since the last Play, from the cursor
    DWORD m_nLastPlayCursor = 0;
    int m_nState = 0;             // 0 new, 1 ready or stopped, 2 playing
};
