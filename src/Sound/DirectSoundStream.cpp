/*
 * Streams PCM through a looping buffer used as a ring. Create sizes it to kRingSeconds of the
 * given format; producers ask GetAvailableSize and then append with AddSoundData, which advances
 * m_nWritePosition and adds to m_nBytesWritten. Play starts the loop and resumes the monitor
 * thread, whose Run calls CheckDrained; that sums the play cursor's progress into m_nBytesPlayed
 * and stops the ring once it reaches the bytes written. m_Lock is recursive because locked methods
 * call other locked methods: AddSoundData calls GetAvailableSize, ToggleMute calls GetVolume and
 * CheckDrained calls StopLocked.
 */
#include "Sound/DirectSoundStream.h"

#include "Sound/MusicVolume.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// HRESULT is signed; the cast matches the %x in the log lines.
unsigned StreamHex(HRESULT hr) { return static_cast<unsigned>(hr); }

// Ring flags: a cursor that tracks what is heard, position notifications,
// volume, and data kept by the buffer itself.
constexpr DWORD kRingFlags =
    DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC;
static_assert(kRingFlags == 0x10182);

} // namespace

// Terminate runs before the lock is taken and the buffer is stopped and released.
DirectSoundStream::~DirectSoundStream()
{
    CThreadT::Terminate();
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_pSoundBuffer) {
        m_pSoundBuffer->Stop();
        m_pSoundBuffer->Release();
        m_pSoundBuffer = nullptr;
    }
}

bool DirectSoundStream::Create(IDirectSound8* device, const WAVEFORMATEX& format)
{
    if (!device)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Calling Create again drops any earlier ring.
    Platform::ReleaseAndClear(m_pSoundBuffer);
    // Copied into the member because desc.lpwfxFormat points at it.
    m_Format = format;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(DSBUFFERDESC);
    desc.dwFlags = kRingFlags;
    // For 44100 Hz 16-bit stereo: 3 × 176400 = 529200 bytes.
    desc.dwBufferBytes = kRingSeconds * m_Format.nAvgBytesPerSec;
    desc.lpwfxFormat = &m_Format;
    desc.guid3DAlgorithm = GUID_NULL;
    HRESULT hr = device->CreateSoundBuffer(&desc, &m_pSoundBuffer, nullptr);
    if (FAILED(hr)) {
        m_pSoundBuffer = nullptr;
        LogPrintf(&g_Log, "pDirectSound->CreateSoundBuffer FAILED: %x\n", StreamHex(hr));
        return false;
    }
    // The buffer size reported here, not the size requested, is what all later ring arithmetic
    // uses.
    m_Caps = DSBCAPS{};
    m_Caps.dwSize = sizeof(DSBCAPS);
    hr = m_pSoundBuffer->GetCaps(&m_Caps);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pSoundBuffer->GetCaps FAILED: %x\n", StreamHex(hr));
        Platform::ReleaseAndClear(m_pSoundBuffer);
        m_Caps = DSBCAPS{};
        return false;
    }
    m_nWritePosition = 0;
    m_nBytesWritten = 0;
    m_nState = 1;
    return true;
}

// With a 1000-byte ring: w = 800, p = 200 gives 1000 + 200 - 800 = 400; w = 200, p = 800 gives
// 600; p = w gives 1000.
DWORD DirectSoundStream::GetAvailableSize()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_pSoundBuffer)
        return 0;
    DWORD play = 0;
    HRESULT hr = m_pSoundBuffer->GetCurrentPosition(&play, nullptr);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pSoundBuffer->GetCurrentPosition FAILED: %x\n", StreamHex(hr));
        return 0;
    }
    const DWORD size = m_Caps.dwBufferBytes;
    if (play < m_nWritePosition)
        return size + play - m_nWritePosition;
    if (m_nWritePosition < play)
        return play - m_nWritePosition;
    return size;
}

bool DirectSoundStream::AddSoundData(const void* data, DWORD size)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_pSoundBuffer || !data || size == 0)
        return false;
    if (GetAvailableSize() < size) {
        LogPrintf(&g_Log, "DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
        return false;
    }
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    // At the ring's end the locked region splits in two: ring 1000, w = 900, size 300 gives n1 =
    // 100 and n2 = 200.
    HRESULT hr = m_pSoundBuffer->Lock(m_nWritePosition, size, &p1, &n1, &p2, &n2, 0);
    // A lost buffer is restored and locked again relative to the device's write cursor, with
    // offset 0.
    if (hr == DSERR_BUFFERLOST) {
        m_pSoundBuffer->Restore();
        hr = m_pSoundBuffer->Lock(0, size, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR);
    }
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pSoundBuffer->Lock FAILED: %x\n", StreamHex(hr));
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The min bounds each copy by the caller's size, whatever lengths Lock returned.
    std::memcpy(p1, bytes, std::min(n1, size));
    if (p2 && n1 < size)
        std::memcpy(p2, bytes + n1, std::min(n2, size - n1));
    hr = m_pSoundBuffer->Unlock(p1, n1, p2, n2);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pSoundBuffer->Unlock FAILED: %x\n", StreamHex(hr));
        return false;
    }
    m_nBytesWritten += size;
    // The write position wraps: 900 + 300 in a 1000-byte ring gives 200.
    m_nWritePosition = (m_nWritePosition + size) % m_Caps.dwBufferBytes;
    return true;
}

bool DirectSoundStream::AddSilence()
{
    // 0.1 s of 176400 bytes per second is 17640 zero bytes; an allocation failure is logged and
    // reported as false.
    auto length = static_cast<DWORD>(m_Format.nAvgBytesPerSec * 0.1);
    std::vector<unsigned char> silence;
    try {
        silence.assign(length, 0);
    } catch (const std::bad_alloc&) {
        LogPrintf(&g_Log, "AddSilence::malloc FAILED\n");
        return false;
    }
    AddSoundData(silence.data(), length);
    return true;
}

WAVEFORMATEX DirectSoundStream::GetFormat()
{
    WAVEFORMATEX format{};
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_pSoundBuffer)
        m_pSoundBuffer->GetFormat(&format, sizeof(format), nullptr);
    return format;
}

bool DirectSoundStream::Play()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (!m_pSoundBuffer) {
            LogPrintf(&g_Log, "DirectSoundStream == Can't play!\n");
            return false;
        }
        // DSBPLAY_LOOPING keeps the buffer cycling; playback starts from the current cursor.
        HRESULT hr = m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
        if (FAILED(hr)) {
            LogPrintf(&g_Log, "m_pSoundBuffer->Play FAILED: %x\n", StreamHex(hr));
            return false;
        }
        // The counters restart here, so a drain is measured from this Play; the cursor is read
        // after Play so the first CheckDrained counts only later progress.
        m_bDrained = false;
        m_nBytesPlayed = 0;
        m_nLastPlayCursor = 0;
        m_pSoundBuffer->GetCurrentPosition(&m_nLastPlayCursor, nullptr);
        m_nState = 2;
    }
    // Resume is called after the lock is released, so the woken monitor can take it at once.
    CThreadT::Resume();
    return true;
}

bool DirectSoundStream::Stop()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return StopLocked();
}

// Callers hold m_Lock. Rewinding the cursor and zeroing the write position together keeps later
// appends in step with what will be played first.
bool DirectSoundStream::StopLocked()
{
    if (!m_pSoundBuffer || m_nState != 2)
        return false;
    HRESULT hr = m_pSoundBuffer->Stop();
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pSoundBuffer->Stop FAILED: %x\n", StreamHex(hr));
        return false;
    }
    hr = m_pSoundBuffer->SetCurrentPosition(0);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pSoundBuffer->SetCurrentPosition FAILED: %x\n", StreamHex(hr));
        return false;
    }
    m_nWritePosition = 0;
    m_nBytesWritten = 0;
    m_nState = 1;
    return true;
}

bool DirectSoundStream::IsPlaying() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_pSoundBuffer && m_nState == 2;
}

// m_bDrained is cleared only by Play, so this stays true after a drain until the owner plays
// again.
bool DirectSoundStream::NeedsRestart() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_bDrained && !(m_pSoundBuffer && m_nState == 2);
}

bool DirectSoundStream::IsDrained() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_bDrained;
}

int DirectSoundStream::GetState() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_nState;
}

bool DirectSoundStream::SetVolume(long percent)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_pSoundBuffer)
        return false;
    // While muted the buffer stays silent; ToggleMute applies the remembered percent at unmute.
    if (m_bMuted) {
        m_nSavedVolume = percent;
        return true;
    }
    HRESULT hr = m_pSoundBuffer->SetVolume(Music::PercentToHundredthsDb(percent));
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", StreamHex(hr));
        return false;
    }
    return true;
}

long DirectSoundStream::GetVolume()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_pSoundBuffer)
        return 0;
    LONG level = 0;
    HRESULT hr = m_pSoundBuffer->GetVolume(&level);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pSoundBuffer->GetVolume FAILED: %x\n", StreamHex(hr));
        return 0;
    }
    return Music::HundredthsDbToPercent(level);
}

void DirectSoundStream::ToggleMute()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_bMuted) {
        m_bMuted = false;
        if (m_pSoundBuffer) {
            HRESULT hr = m_pSoundBuffer->SetVolume(Music::PercentToHundredthsDb(m_nSavedVolume));
            if (FAILED(hr))
                LogPrintf(&g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", StreamHex(hr));
        }
        return;
    }
    // The percent is read back from the buffer, so unmuting restores what the buffer actually had.
    m_nSavedVolume = GetVolume();
    if (m_pSoundBuffer) {
        HRESULT hr = m_pSoundBuffer->SetVolume(Music::kSilentHundredthsDb);
        if (FAILED(hr))
            LogPrintf(&g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", StreamHex(hr));
    }
    m_bMuted = true;
}

void DirectSoundStream::CheckDrained()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_pSoundBuffer || m_nState != 2)
        return;
    DWORD play = 0;
    if (FAILED(m_pSoundBuffer->GetCurrentPosition(&play, nullptr)))
        return;
    const DWORD size = m_Caps.dwBufferBytes;
    // Progress is taken modulo the ring: last 900, now 100 in a 1000-byte ring adds 200. This
    // relies on the cursor moving less than one ring per poll; 50 ms, or 1000 ms while suspended,
    // is under 3 s.
    m_nBytesPlayed += (play + size - m_nLastPlayCursor) % size;
    m_nLastPlayCursor = play;
    // The flag makes the drain stop happen once; StopLocked also zeroes m_nBytesWritten.
    if (!m_bDrained && m_nBytesPlayed >= m_nBytesWritten) {
        m_bDrained = true;
        StopLocked();
    }
}

std::uint32_t DirectSoundStream::Run()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        // Without a ring the thread ends at once with 1.
        if (!m_pSoundBuffer)
            return 1;
    }
    while (!IsTerminating()) {
        // When not playing the thread suspends itself until Play resumes it.
        if (IsPlaying())
            CheckDrained();
        else
            CThreadT::Suspend();  // until the next Play
        // A false result from the sleep ends the loop.
        if (!SleepMilliseconds(PollPeriodMs(kMonitorPeriodMs)))
            break;
    }
    return 0;
}
