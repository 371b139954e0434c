#include "Sound/OggStream.h"

#include "Sound/DirectSoundDevice.h"
#include "Utils/Log.h"

#include <algorithm>
#include <new>

namespace {

unsigned OggHex(HRESULT hr) { return static_cast<unsigned>(hr); }

bool IsActiveState(int state) { return state == 2 || state == 3 || state == 4; }

} // namespace

COggStream::~COggStream()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        m_nState = 0;
        if (m_pRing)
            m_pRing->Stop();
        ResetLocked();
        m_nState = 1;
    }
    // The feeder ends before anything it uses goes; it never waits on
    // anything but its own park points, sleeps and this lock.
    CThreadT::Terminate();
    if (m_pReader)
        m_pReader->Close();
    m_pReader.reset();
    m_pRing.reset();
}

bool COggStream::Init()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    try {
        m_DecodeBuffer.assign(kChunkBytes, 0);
    } catch (const std::bad_alloc&) {
        LogPrintf(&g_Log, "m_pOggStream->Init FAILED, LocalAlloc returned NULL\n");
        return false;
    }
    m_nState = 1;
    return true;
}

bool COggStream::Open(unsigned id, const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    auto reader = std::make_unique<COggSoundRead>();
    HRESULT hr = reader->Open(id, name);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pOggStream->Open %u %s FAILED: %x\n", id, name ? name : "", OggHex(hr));
        return false;
    }
    WAVEFORMATEX format = reader->GetFormat();
    m_pReader = std::move(reader);
    m_pRing = std::make_unique<DirectSoundStream>();
    IDirectSound8* device = GetDirectSound();
    if (!device)
        return false;
    if (!m_pRing->Create(device, format))
        return false;
    // The feeder's figures need a ring of more than twice the threshold: it
    // must be able to hold more than the threshold after topping up, or a
    // drained ring would never be started again.
    const DWORD ring = m_pRing->GetBufferSize();
    const DWORD block = std::max<DWORD>(1, format.nBlockAlign);
    m_nChunkBytes = ring > 2 * kRefillThreshold ? kChunkBytes : ring / 8 / block * block;
    return m_nChunkBytes > 0;
}

bool COggStream::Fill()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return FillLocked();
}

bool COggStream::FillLocked()
{
    if (!m_pReader || !m_pRing || m_DecodeBuffer.size() < m_nChunkBytes)
        return false;
    if (m_pRing->GetAvailableSize() < m_nChunkBytes)
        return false;
    if (m_pReader->GetRemaining() == 0) {
        if (m_nState != 4) {
            // The end of a one-shot track: a short silence lets the ring drain
            // cleanly instead of replaying what it held before.
            m_pRing->AddSilence();
            m_nState = 3;
            return true;
        }
        // Looping: the start follows the end within the same chunk.
        ResetLocked();
    }
    UINT delivered = 0;
    HRESULT hr = m_pReader->Read(m_nChunkBytes, m_DecodeBuffer.data(), &delivered);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pOggStream->Read FAILED: %x\n", OggHex(hr));
        return false;
    }
    if (delivered == 0)
        return false;
    return m_pRing->AddSoundData(m_DecodeBuffer.data(), delivered);
}

std::uint32_t COggStream::Run()
{
    if (!m_pReader && !Init())
        return 1;
    int failedInARow = 0;
    while (failedInARow < kMaxFailedFills && !IsTerminating()) {
        int state = m_nState;
        if (state == 1 || state == 5 || state == 6 || state == 0) {
            CThreadT::Suspend();  // until the next Play or Resume
            continue;
        }
        if (state == 3) {
            SleepMilliseconds(DirectSoundStream::PollPeriodMs(10));
        } else if (m_pRing && m_pRing->GetAvailableSize() > GetRefillThreshold()) {
            while (failedInARow < kMaxFailedFills && !IsTerminating()) {
                std::lock_guard<std::recursive_mutex> lock(m_Lock);
                if (!IsActiveState(m_nState) || m_pRing->GetAvailableSize() <= GetRefillThreshold())
                    break;
                if (FillLocked())
                    failedInARow = 0;
                else
                    ++failedInARow;
                // An underrun: the ring ran dry while the track still had
                // data; start it again once enough is buffered.
                if (m_pRing->NeedsRestart() &&
                    m_pRing->GetBufferSize() - m_pRing->GetAvailableSize() > GetRefillThreshold())
                    m_pRing->Play();
            }
        } else {
            SleepMilliseconds(DirectSoundStream::PollPeriodMs(10));
        }

        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (IsActiveState(m_nState) && m_pRing && !m_pRing->IsPlaying()) {
            // Stopped with nothing left, or stopped by someone else: done.
            // Drained with data left: the next pass refills and restarts it.
            if (m_pReader->GetRemaining() == 0 || !m_pRing->IsDrained())
                m_nState = 1;
        }
    }
    if (failedInARow >= kMaxFailedFills) {
        LogPrintf(&g_Log, "OggStream::Run NumFails >= 10\n");
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        m_bFeederGone = true;
        if (m_pRing)
            m_pRing->Stop();
        ResetLocked();
        m_nState = 1;
    }
    return 0;
}

bool COggStream::Play(bool looping)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (!m_pReader || !m_pRing || m_bFeederGone)
            return false;
        if (IsActiveState(m_nState)) {
            m_pRing->Stop();
            ResetLocked();
            m_nState = 1;
        }
        ResetLocked();
        // The state is set before the prefill, so that a looping track
        // shorter than the prefill wraps instead of ending in silence.
        m_nState = looping ? 4 : 2;
        FillLocked();
        FillLocked();
        m_pRing->Play();
    }
    CThreadT::Resume();
    return true;
}

bool COggStream::Stop()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_pRing)
        m_pRing->Stop();
    ResetLocked();
    m_nState = 1;
    return true;
}

bool COggStream::Pause()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_pRing)
        m_pRing->Stop();
    m_nState = m_nState == 4 ? 6 : 5;
    return true;
}

bool COggStream::Resume()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (m_pRing)
            m_pRing->Play();
        m_nState = m_nState == 6 ? 4 : 2;
    }
    CThreadT::Resume();
    return true;
}

bool COggStream::IsPlaying() const
{
    return IsActiveState(m_nState);
}

float COggStream::GetPosition()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_pReader ? m_pReader->GetPosition() : 0.0f;
}

float COggStream::GetDuration()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_pReader ? m_pReader->GetDuration() : 0.0f;
}

bool COggStream::SetVolume(long percent)
{
    return m_pRing && m_pRing->SetVolume(percent);
}

long COggStream::GetVolume()
{
    return m_pRing ? m_pRing->GetVolume() : 0;
}

void COggStream::ToggleMute()
{
    if (m_pRing)
        m_pRing->ToggleMute();
}

bool COggStream::Reset()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return ResetLocked();
}

bool COggStream::ResetLocked()
{
    if (!m_pReader)
        return false;
    HRESULT hr = m_pReader->Reset();
    if (FAILED(hr))
        LogPrintf(&g_Log, "m_pOggStream->Reset FAILED: %x\n", OggHex(hr));
    return true;
}
