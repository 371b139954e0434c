// COggStream: one Ogg Vorbis track, built in or from disk, played without
// decoding it whole. A feeder thread decodes it in chunks of 40960 bytes
// into a three-second DirectSoundStream ring, loops it by rewinding the
// reader inside the same chunk (so a loop has no gap), pads the end with
// short silences so that the ring drains cleanly, and heals an underrun by
// refilling the ring and starting it again.
//
// States: 0 constructed -> Init -> 1 stopped -> Play -> 2 playing once or
// 4 looping -> (once) end of data: 3 ending -> ring drained: 1. Stop -> 1;
// Pause -> 5 (was once) or 6 (was looping) -> Resume -> 2 or 4.
//
// The feeder gives up after ten failed chunks in a row (logged
// "OggStream::Run NumFails >= 10"); the stream then stops and cannot play
// again. A failure now and then does not add up over a long run.
//
// Threads: the main thread (Play, Stop, volume, destruction, through the
// music player), the feeder and the ring's monitor. One lock of the stream
// serialises every change of the reader, the ring and the state; the
// destructor ends the feeder (woken and joined) before it frees anything.
#pragma once

#include "Sound/DirectSoundStream.h"
#include "Sound/OggSoundRead.h"
#include "Sound/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class COggStream : public CThreadImpl<COggStream>
{
public:
    // Bytes decoded per chunk; the ring always keeps this much free.
    static constexpr DWORD kChunkBytes = 40960;
    // The feeder tops the ring up to within this many bytes of full, and
    // starts a drained ring again once it holds more than this.
    static constexpr DWORD kRefillThreshold = 2 * kChunkBytes;
    // The chunk and threshold in use: the figures above, or for a ring of at
    // most twice the threshold (three seconds of a low-rate mono track) an
    // eighth and a quarter of the ring, so that the feeder can still top it
    // up and start it again.
    DWORD GetChunkBytes() const { return m_nChunkBytes; }
    DWORD GetRefillThreshold() const { return 2 * m_nChunkBytes; }
    // Failed chunks in a row after which the feeder gives up.
    static constexpr int kMaxFailedFills = 10;

    COggStream() = default;
    ~COggStream() override;

    // The decode buffer; state 1. False when memory cannot be had.
    bool Init();
    // Opens the track (id != 0: the built-in sound with that id, else the
    // resource or file of that name) and builds the ring on the sound device
    // (g_pDS). False, logged, when the track cannot be read or there is no device.
    bool Open(unsigned id, const char* name);
    // One chunk into the ring (see the file comment); false when nothing was added.
    bool Fill();
    // The feeder thread's body.
    std::uint32_t Run();

    // Starts the track from its beginning, with two chunks buffered. False
    // without a reader, or once the feeder has given up.
    bool Play(bool looping);
    bool Stop();
    bool Pause();
    bool Resume();
    // States 2, 3 or 4.
    bool IsPlaying() const;
    int GetState() const { return m_nState; }

    // Seconds of the reader; 0 without one.
    float GetPosition();
    float GetDuration();

    // Forwarded to the ring (false or 0 without one).
    bool SetVolume(long percent);
    long GetVolume();
    void ToggleMute();
    // Rewinds the reader ("m_pOggStream->Reset FAILED: %x\n"); false without one.
    bool Reset();

    DirectSoundStream* GetRing() const { return m_pRing.get(); }

private:
    bool FillLocked();
    bool ResetLocked();

    std::unique_ptr<COggSoundRead> m_pReader;
    std::unique_ptr<DirectSoundStream> m_pRing;
    std::vector<BYTE> m_DecodeBuffer;
    mutable std::recursive_mutex m_Lock;
    DWORD m_nChunkBytes = kChunkBytes;
    std::atomic<int> m_nState{0};
    std::atomic<bool> m_bFeederGone{false};  // the feeder gave up for good
};
