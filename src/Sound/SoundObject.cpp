/*
 * Loads a sound whole into a static device buffer and drives it through its life: Create opens a
 * reader chosen by type, CreateStaticBuffer sizes a 2D or 3D buffer from the decoded format, and
 * FillBuffer decodes everything into it, after which the reader is closed. The source id, name and
 * reader type are kept, so RestoreBuffers and the buffer's refill callback can reopen the source
 * when data must be read again. Play calls set a repetition count that Update, run each frame
 * through UpdateAllSounds, uses to start the next pass. Volumes go through the range mapping and
 * the percent-to-decibel law. Positions are swapped between scene and device axes.
 */
#include "Sound/SoundObject.h"

#include "Platform/Clock.h"
#include "Scene/Object.h"
#include "Sound/DirectSoundDevice.h"
#include "Sound/OggSoundRead.h"
#include "Sound/WaveSoundRead.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Each constructor appends and each destructor erases its own pointer, so the list holds only live
// objects in creation order.
std::vector<SoundObject*> g_SoundObjects;

namespace {

// Shared by all objects and read at every FillBuffer piece; not owned, so the caller must clear it
// before the handler dies.
SoundObject::CLoadingProgressHandler* s_pProgressHandler = nullptr;

// The smallest minimum distance the device is given.
constexpr float kMinimumDistance = 1.1920929e-7f;
// Bytes decoded between two loading-progress calls.
constexpr UINT kFillPiece = 100000;
// A device that keeps answering "lost" is given up on after this many tries.
constexpr int kRestoreTries = 100;

// Exchanges the second and third components; the exchange is its own inverse, so the same function
// converts in both directions.
D3DVECTOR SwapYZ(const D3DVECTOR& v) { return {v.x, v.z, v.y}; }

// Any type other than the two known constants yields null, which Create, RestoreBuffers and
// ReadSourceAgain turn into a failure.
std::unique_ptr<CSoundRead> MakeReader(int type)
{
    if (type == kSoundReaderWave)
        return std::make_unique<CWaveSoundRead>();
    if (type == kSoundReaderOgg)
        return std::make_unique<COggSoundRead>();
    return nullptr;
}

} // namespace

//--- Volume law -------------------------------------------------------------------

LONG PercentToDecibels(unsigned percent)
{
    // Zero percent is mapped to the floor value directly, because log10(0) would give minus
    // infinity.
    if (percent == 0)
        return DSBVOLUME_MIN;
    // Rounds to nearest: 50 % gives 5000 × log10(0.5) = -1505.15, plus 0.5 and floored, so -1505;
    // 100 % gives 0; values above 100 give a positive result that callers must clamp.
    return static_cast<LONG>(std::floor(5000.0f * std::log10(static_cast<float>(percent) / 100.0f) + 0.5f));
}

// Anything at or below the floor reads as 0 %, so a muted buffer reports zero.
unsigned DecibelsToPercent(LONG hundredthsOfDecibel)
{
    if (hundredthsOfDecibel <= DSBVOLUME_MIN)
        return 0;
    // Inverse of the law: -1505 × 0.0002 = -0.301, 10 to that power is 0.5000, times 100 plus 0.5
    // floored gives 50, so 50 % round-trips.
    return static_cast<unsigned>(
        std::floor(std::pow(10.0f, static_cast<float>(hundredthsOfDecibel) * 0.0002f) * 100.0f + 0.5f));
}

//--- Life -----------------------------------------------------------------------------

void SoundObject::SetLoadingProgressHandler(CLoadingProgressHandler* handler) { s_pProgressHandler = handler; }

// Registers before any buffer exists, so the list walkers must cope with objects whose creation
// failed.
SoundObject::SoundObject() { g_SoundObjects.push_back(this); }

SoundObject::~SoundObject()
{
    // Leaving the list keeps a later walk (a mute key during shut-down) off freed memory.
    std::erase(g_SoundObjects, this);
    // The reader goes first and the buffers after; nothing is stopped before release.
    m_pReader.reset();
    ReleaseBuffers();
}

// Safe to call repeatedly: each pointer is released and nulled, and the refill hook is cleared
// only while a buffer is still held.
void SoundObject::ReleaseBuffers()
{
    // The buffer may outlive us in another holder: it must not call back.
    if (m_pDSBuffer)
        Platform::SetStaticBufferRefill(m_pDSBuffer, nullptr);
    // The 3D interface is obtained from the main buffer, so it is released before the buffer.
    Platform::ReleaseAndClear(m_pDS3DBuffer);
    Platform::ReleaseAndClear(m_pDSBuffer);
}

// Checks the device here as well as in CreateStaticBuffer, so a missing device is logged once with
// its own message.
HRESULT SoundObject::Create(unsigned id, const char* name, int readerType, bool is3D, bool frequencyControl)
{
    if (!g_pDS) {
        LogPrintf(&g_Log, "  SoundObject error: No DirectSound interface\n");
        return E_FAIL;
    }
    HRESULT hr = CreateStaticBuffer(id, name, readerType, is3D, frequencyControl);
    if (FAILED(hr))
        return hr;
    // Decoding is run even if it will fail, so that the reader is always closed afterwards; only a
    // successful fill installs the refill callback.
    HRESULT fill = FillBuffer();
    // A failed Open inside CreateStaticBuffer already returned, so any reader here was opened.
    if (m_pReader)
        m_pReader->Close();
    // The decoded sound is held once, by the mixer once it has played; the
    // source is decoded again should anyone lock the buffer after that.
    if (SUCCEEDED(fill))
        Platform::SetStaticBufferRefill(m_pDSBuffer,
                                        [this](BYTE* data, DWORD bytes) { return ReadSourceAgain(data, bytes); });
    // The name is set only after creation, so log lines written during the first
    // CreateStaticBuffer show whatever name the object had before.
    if (name && *name) {
        m_Name = name;
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "Sound id %u", id);
        m_Name = text;
    }
    // A sound that could not be decoded stays silent; the caller hears of it.
    return fill;
}

HRESULT SoundObject::CreateStaticBuffer(unsigned id, const char* name, int readerType, bool is3D,
                                        bool frequencyControl)
{
    // Both the device and the listener must exist, even for a 2D sound.
    if (!g_pDS || !g_pDSListener) {
        LogPrintf(&g_Log, "  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface\n");
        return E_FAIL;
    }
    // Recreating an object discards the previous reader and buffers first and clears the playing
    // flag, so one object can be created again.
    m_pReader.reset();
    ReleaseBuffers();
    m_bPlaying = false;

    m_pReader = MakeReader(readerType);
    if (!m_pReader)
        return E_FAIL;
    m_nSourceId = id;
    m_SourceName = name ? name : "";
    m_nReaderType = readerType;
    // The source is recorded before Open, so a failed open still leaves the id, name and type that
    // later refills would use.
    HRESULT hr = m_pReader->Open(id, name);
    if (FAILED(hr))
        return hr;

    WAVEFORMATEX format = m_pReader->GetFormat();
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(DSBUFFERDESC);
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
    if (is3D)
        desc.dwFlags |= DSBCAPS_CTRL3D;
    if (frequencyControl)
        desc.dwFlags |= DSBCAPS_CTRLFREQUENCY;
    // The buffer is sized to the whole decoded length, which makes the buffer static: one fill and
    // no streaming.
    desc.dwBufferBytes = m_pReader->GetSize();
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = GUID_NULL;
    hr = g_pDS->CreateSoundBuffer(&desc, &m_pDSBuffer, nullptr);
    if (FAILED(hr)) {
        m_pDSBuffer = nullptr;
        LogPrintf(&g_Log, "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for %s returned %s\n",
                  m_Name.c_str(), DSResultName(hr));
        return hr;
    }
    // This success code must be captured before hr is reused, because it is only reported later in
    // the 3D branch.
    bool noVirtualization = hr == DS_NO_VIRTUALIZATION;

    DSBCAPS caps{};
    caps.dwSize = sizeof(DSBCAPS);
    // The device may round the size, so its own figure is used when available. Duration is bytes
    // over average bytes per second: 176400 bytes at 88200 B/s gives 2.0 s.
    m_dwBufferBytes = SUCCEEDED(m_pDSBuffer->GetCaps(&caps)) ? caps.dwBufferBytes : desc.dwBufferBytes;
    m_fDuration = format.nAvgBytesPerSec ? static_cast<float>(m_dwBufferBytes) / format.nAvgBytesPerSec : 0.0f;
    m_dwBaseFrequency = 0;
    // The frequency is read once as the base, so GetBaseFrequency still reports it after
    // SetFrequency changes the rate.
    m_pDSBuffer->GetFrequency(&m_dwBaseFrequency);

    if (is3D) {
        if (noVirtualization)
            LogPrintf(&g_Log, "  SoundObject::CreateStaticBuffer warning: CreateSoundBuffer returned "
                              "DS_NO_VIRTUALIZATION\n");
        hr = m_pDSBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&m_pDS3DBuffer));
        if (FAILED(hr)) {
            m_pDS3DBuffer = nullptr;
            LogPrintf(&g_Log, "  SoundObject::CreateStaticBuffer error: QueryInterface for %s returned %s\n",
                      m_Name.c_str(), DSResultName(hr));
            return hr;
        }
        // The device's defaults are read into the cache so that later SetAllParameters calls
        // resend them. A read failure is only logged, and normal 3D mode is forced either way.
        m_3DParams = {};
        m_3DParams.dwSize = sizeof(DS3DBUFFER);
        hr = m_pDS3DBuffer->GetAllParameters(&m_3DParams);
        if (FAILED(hr))
            LogPrintf(&g_Log, "  SoundObject::CreateStaticBuffer error: GetAllParameters for %s returned %s\n",
                      m_Name.c_str(), DSResultName(hr));
        m_3DParams.dwMode = DS3DMODE_NORMAL;
        hr = m_pDS3DBuffer->SetAllParameters(&m_3DParams, DS3D_IMMEDIATE);
        if (FAILED(hr))
            LogPrintf(&g_Log, "  SoundObject::CreateStaticBuffer error: SetAllParameters for %s returned %s\n",
                      m_Name.c_str(), DSResultName(hr));
    }
    return S_OK;
}

HRESULT SoundObject::FillBuffer()
{
    // Needs both the buffer and an open reader; RestoreBuffers reopens the reader before calling
    // this.
    if (!m_pDSBuffer || !m_pReader)
        return E_FAIL;
    DWORD size = m_pReader->GetSize();
    // Zero-initialised, so any bytes a short read leaves unfilled go into the buffer as zeros.
    std::vector<BYTE> data(size);
    DWORD offset = 0;
    while (offset < size) {
        UINT delivered = 0;
        // Reads in pieces of at most 100000 bytes: a 250000-byte sound takes 100000, 100000 and
        // 50000, and the handler is told after each read, including the last empty one.
        HRESULT hr = m_pReader->Read(std::min<UINT>(kFillPiece, size - offset), data.data() + offset, &delivered);
        if (FAILED(hr))
            return hr;
        if (s_pProgressHandler)
            s_pProgressHandler->OnProgress(0, 0);
        if (delivered == 0) {
            // A cut-off stream ends early; what arrived plays and the rest stays silent.
            LogPrintf(&g_Log, "  SoundObject::FillBuffer warning: %s delivered %u of %u bytes\n",
                      (m_Name.empty() ? m_SourceName : m_Name).c_str(), static_cast<unsigned>(offset),
                      static_cast<unsigned>(size));
            break;
        }
        offset += delivered;
    }
    // Rewinds the reader so it is back at the start for the next use.
    m_pReader->Reset();

    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    // Locks the whole buffer from offset 0; only the first region is copied, since a lock from the
    // start does not wrap into a second one.
    HRESULT hr = m_pDSBuffer->Lock(0, m_dwBufferBytes, &p1, &n1, &p2, &n2, 0);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  SoundObject::FillBuffer error: m_pDSBuffer->Lock for %s returned %s\n",
                  m_Name.c_str(), DSResultName(hr));
        return hr;
    }
    std::copy_n(data.data(), std::min<DWORD>(n1, size), static_cast<BYTE*>(p1));
    m_pDSBuffer->Unlock(p1, n1, nullptr, 0);
    return S_OK;
}

bool SoundObject::ReadSourceAgain(BYTE* data, DWORD bytes) const
{
    // Uses a fresh reader rather than the member, so the object's own reader state is left alone;
    // const because it only writes into the caller's memory.
    std::unique_ptr<CSoundRead> reader = MakeReader(m_nReaderType);
    if (!reader || FAILED(reader->Open(m_nSourceId, m_SourceName.c_str()))) {
        LogPrintf(&g_Log, "  SoundObject: %s could not be read again\n", m_Name.c_str());
        return false;
    }
    // Never writes past the smaller of the caller's size and the source size. Returns true even
    // for a short read; false only when the source cannot be opened.
    const DWORD size = std::min<DWORD>(bytes, reader->GetSize());
    DWORD offset = 0;
    while (offset < size) {
        UINT delivered = 0;
        if (FAILED(reader->Read(std::min<UINT>(kFillPiece, size - offset), data + offset, &delivered)) ||
            delivered == 0)
            break;  // as at the first fill: what arrived stays, the rest silent
        offset += delivered;
    }
    reader->Close();
    return true;
}

HRESULT SoundObject::RestoreBuffers()
{
    if (!m_pDSBuffer)
        return S_OK;
    DWORD status = 0;
    HRESULT hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  SoundObject::RestoreBuffers error: m_pDSBuffer->GetStatus for %s returned %s\n",
                  m_Name.c_str(), DSResultName(hr));
        return hr;
    }
    // A buffer that is not lost needs nothing, so this is cheap to call before every play.
    if (!(status & DSBSTATUS_BUFFERLOST))
        return S_OK;
    // Up to 100 tries. Only a still-lost answer waits 10 ms between tries, so the worst case is
    // about a second; any other error is retried at once.
    for (int attempt = 0;; ++attempt) {
        hr = m_pDSBuffer->Restore();
        if (SUCCEEDED(hr))
            break;
        if (attempt + 1 >= kRestoreTries)
            return hr;
        if (hr == DSERR_BUFFERLOST)
            Platform::SleepMilliseconds(10);
    }
    // The reader was closed after the first fill; it is opened again for the refill.
    if (!m_pReader)
        m_pReader = MakeReader(m_nReaderType);
    if (!m_pReader)
        return E_FAIL;
    hr = m_pReader->Open(m_nSourceId, m_SourceName.c_str());
    if (FAILED(hr))
        return hr;
    // The reader is closed again whatever FillBuffer returned, leaving the same state Create
    // leaves.
    hr = FillBuffer();
    m_pReader->Close();
    return FAILED(hr) ? hr : S_OK;
}

//--- Playing --------------------------------------------------------------------------

HRESULT SoundObject::PlayBuffer(bool looping)
{
    if (!m_pDSBuffer)
        return E_FAIL;
    // Every play first restores a lost buffer, so a device reset heals on the next play.
    HRESULT hr = RestoreBuffers();
    if (FAILED(hr))
        return hr;
    DWORD status = 0;
    hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  SoundObject::PlayBuffer error: m_pDSBuffer->GetStatus for %s returned %s\n",
                  m_Name.c_str(), DSResultName(hr));
        return hr;
    }
    // SetPlayPosition fails for a 2D buffer, so only 3D sounds are rewound here; a 2D sound keeps
    // its position.
    if (status & DSBSTATUS_PLAYING) {
        // A playing 3D sound (a call at a place in the scene) starts over; a
        // playing 2D one (music, the shell's sounds) goes on where it is, so
        // asking again never cuts it off. Changing the loop flag of a playing
        // buffer does not move its cursor.
        SetPlayPosition(0.0f);
        // Play is called again only when the loop flag must change; otherwise the buffer keeps
        // playing untouched.
        if (looping != ((status & DSBSTATUS_LOOPING) != 0)) {
            hr = m_pDSBuffer->Play(0, 0, looping ? DSBPLAY_LOOPING : 0);
            if (FAILED(hr))
                return hr;
        }
    } else {
        hr = m_pDSBuffer->Play(0, 0, looping ? DSBPLAY_LOOPING : 0);
        if (FAILED(hr))
            return hr;
    }
    // One pass left: when it ends, Update counts it down to 0 and clears the playing flag. A
    // looping sound never stops, so Update leaves it alone.
    m_nPlaysLeft = 1;
    m_bLooping = looping;
    m_bPlaying = true;
    return S_OK;
}

HRESULT SoundObject::PlayBufferTimes(unsigned count)
{
    HRESULT hr = PlayBuffer(false);
    if (FAILED(hr))
        return hr;
    // Overrides the single pass PlayBuffer set. With count 3, Update replays with 2, then 1, then
    // clears the flag, giving three plays. With count 0 Update never acts and the flag stays set.
    m_nPlaysLeft = count;
    m_bLooping = false;
    m_bPlaying = true;
    return S_OK;
}

HRESULT SoundObject::Stop()
{
    if (!m_pDSBuffer)
        return E_FAIL;
    HRESULT hr = m_pDSBuffer->Stop();
    if (FAILED(hr))
        return hr;
    m_bPlaying = false;
    // Rewinds after stopping, so the next play or repetition starts at the beginning.
    return m_pDSBuffer->SetCurrentPosition(0);
}

HRESULT SoundObject::SetPlayPosition(float seconds)
{
    // The negated comparison also rejects NaN. Only 3D sounds are accepted.
    if (!m_pDS3DBuffer || !m_pDSBuffer || !(seconds < m_fDuration) || seconds < 0.0f)
        return E_FAIL;
    // Seconds are scaled to bytes: 0.5 s of a 2.0 s sound of 176400 bytes gives 44100.
    return m_pDSBuffer->SetCurrentPosition(static_cast<DWORD>(seconds / m_fDuration * m_dwBufferBytes));
}

float SoundObject::GetPlayPosition()
{
    if (!m_pDS3DBuffer || !m_pDSBuffer || m_dwBufferBytes == 0)
        return -1.0f;
    DWORD play = 0;
    if (FAILED(m_pDSBuffer->GetCurrentPosition(&play, nullptr)))
        return -1.0f;
    // The reverse of SetPlayPosition: 44100 of 176400 bytes in a 2.0 s sound reads back as 0.5 s.
    return static_cast<float>(play) / m_dwBufferBytes * m_fDuration;
}

bool SoundObject::IsPlaying()
{
    if (!m_pDSBuffer)
        return false;
    DWORD status = 0;
    return SUCCEEDED(m_pDSBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

//--- Volume and frequency ---------------------------------------------------------------

HRESULT SoundObject::SetVolume(unsigned percent)
{
    // Stored first, so a later unmute or range change reapplies this value even when this call
    // fails.
    m_nVolume = percent;
    if (!m_pDSBuffer)
        return E_FAIL;
    // Maps 0..100 linearly into the range, truncating: with a range of 20–80, 50 gives 50 × 0.6 +
    // 20 = 50 and 100 gives 80.
    if (m_nVolumeMin != 0 || m_nVolumeMax != 100)
        percent = static_cast<unsigned>(static_cast<float>(percent) * 0.01f *
                                            (static_cast<float>(m_nVolumeMax) - static_cast<float>(m_nVolumeMin)) +
                                        static_cast<float>(m_nVolumeMin));
    // While muted the device stays at silence; ToggleMute applies the stored value on unmute.
    if (m_bMuted)
        return E_FAIL;
    // Above 100 % the law gives a gain the device cannot take; full volume is the most there is.
    LONG volume = std::min<LONG>(PercentToDecibels(percent), DSBVOLUME_MAX);
    HRESULT hr = m_pDSBuffer->SetVolume(volume);
    if (FAILED(hr))
        LogPrintf(&g_Log, "  SoundObject::SetVolume error: SetVolume for %s returned %s\n", m_Name.c_str(),
                  DSResultName(hr));
    return hr;
}

unsigned SoundObject::GetVolume()
{
    if (!m_pDSBuffer)
        return 0;
    LONG volume = 0;
    HRESULT hr = m_pDSBuffer->GetVolume(&volume);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  SoundObject::GetVolume error: GetVolume for %s returned %s\n", m_Name.c_str(),
                  DSResultName(hr));
        return 0;
    }
    // Reads the device, so it returns the range-mapped, rounded figure (80 for SetVolume(100) with
    // range 20–80) and 0 while muted, not the stored m_nVolume.
    return DecibelsToPercent(volume);
}

HRESULT SoundObject::SetVolumeRange(unsigned minimum, unsigned maximum)
{
    StoreVolumeRange(minimum, maximum);
    // Reapplies the stored percent through the new range.
    return SetVolume(m_nVolume);
}

void SoundObject::StoreVolumeRange(unsigned minimum, unsigned maximum)
{
    m_nVolumeMin = minimum;
    m_nVolumeMax = maximum;
}

HRESULT SoundObject::ToggleMute()
{
    if (m_bMuted) {
        m_bMuted = false;
        return SetVolume(m_nVolume);
    }
    // Without a buffer muting still succeeds and sets the flag; unmuting without one returns
    // SetVolume's E_FAIL, though the flag is cleared.
    HRESULT hr = m_pDSBuffer ? m_pDSBuffer->SetVolume(DSBVOLUME_MIN) : S_OK;
    m_bMuted = true;
    return hr;
}

DWORD SoundObject::GetFrequency()
{
    DWORD frequency = 0;
    if (!m_pDSBuffer || FAILED(m_pDSBuffer->GetFrequency(&frequency)))
        return 0;
    return frequency;
}

HRESULT SoundObject::SetFrequency(DWORD frequency)
{
    if (!m_pDSBuffer)
        return S_OK;
    const DSCAPS& caps = GetStoredSoundDeviceCaps();
    // A zero maximum is taken to mean the device gave no range, and the rate is passed through
    // unclamped.
    if (caps.dwMaxSecondarySampleRate != 0)
        frequency = std::clamp(frequency, caps.dwMinSecondarySampleRate, caps.dwMaxSecondarySampleRate);
    return m_pDSBuffer->SetFrequency(frequency);
}

//--- Position and 3D ------------------------------------------------------------------------

HRESULT SoundObject::SetObjectProperties(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity,
                                         float minDistance, float maxDistance)
{
    m_vPosition = position;
    m_3DParams.dwSize = sizeof(DS3DBUFFER);
    m_3DParams.vPosition = SwapYZ(position);
    m_3DParams.vVelocity = SwapYZ(velocity);
    // The position is kept in scene axes for later SendPosition calls; the cached record holds
    // device axes.
    return ApplyDistances(minDistance, maxDistance);
}

HRESULT SoundObject::SetObjectPropertiesEx(float minDistance, float maxDistance)
{
    if (m_pDS3DBuffer) {
        // Pulls the device's current position and velocity into the cache first, so the
        // full-record send does not overwrite them with stale values.
        m_pDS3DBuffer->GetPosition(&m_3DParams.vPosition);
        m_pDS3DBuffer->GetVelocity(&m_3DParams.vVelocity);
    }
    m_3DParams.dwSize = sizeof(DS3DBUFFER);
    return ApplyDistances(minDistance, maxDistance);
}

HRESULT SoundObject::ApplyDistances(float minDistance, float maxDistance)
{
    // The floor is applied and the distances are cached before the 3D check, so GetDistances
    // reflects them even for a 2D sound.
    minDistance = std::max(minDistance, kMinimumDistance);
    m_fMinDistance = minDistance;
    m_fMaxDistance = maxDistance;
    m_3DParams.flMinDistance = minDistance;
    m_3DParams.flMaxDistance = maxDistance;
    if (!m_pDS3DBuffer)
        return E_FAIL;
    HRESULT hr = m_pDS3DBuffer->SetAllParameters(&m_3DParams, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(&g_Log, "  SoundObject::SetObjectProperties error: SetAllParameters for %s returned %s\n",
                  m_Name.c_str(), DSResultName(hr));
    return hr;
}

HRESULT SoundObject::Set3DParameters(const DS3DBUFFER& params)
{
    // Only the two distances are taken from the record; its position, velocity and other fields
    // are ignored, and the cached ones are sent.
    m_fMinDistance = std::max(params.flMinDistance, kMinimumDistance);
    m_fMaxDistance = params.flMaxDistance;
    m_3DParams.dwSize = sizeof(DS3DBUFFER);
    m_3DParams.flMinDistance = m_fMinDistance;
    m_3DParams.flMaxDistance = m_fMaxDistance;
    if (!m_pDS3DBuffer)
        return E_FAIL;
    return m_pDS3DBuffer->SetAllParameters(&m_3DParams, DS3D_IMMEDIATE);
}

HRESULT SoundObject::Get3DParameters(DS3DBUFFER* params)
{
    if (!params)
        return E_POINTER;
    if (!m_pDS3DBuffer)
        return E_FAIL;
    params->dwSize = sizeof(DS3DBUFFER);
    // Reads from the device rather than the cache, and fails for a 2D sound.
    return m_pDS3DBuffer->GetAllParameters(params);
}

void SoundObject::GetDistances(float* minDistance, float* maxDistance) const
{
    // Either pointer may be null and is then skipped.
    if (minDistance)
        *minDistance = m_fMinDistance;
    if (maxDistance)
        *maxDistance = m_fMaxDistance;
}

HRESULT SoundObject::SendPosition()
{
    // The device copy is refreshed even for a 2D sound, so it is correct if a 3D buffer is used
    // later.
    m_3DParams.vPosition = SwapYZ(m_vPosition);
    if (!m_pDS3DBuffer)
        return E_FAIL;
    return m_pDS3DBuffer->SetPosition(m_3DParams.vPosition.x, m_3DParams.vPosition.y, m_3DParams.vPosition.z,
                                      DS3D_IMMEDIATE);
}

HRESULT SoundObject::SetPosition(const D3DXVECTOR3& position)
{
    m_vPosition = position;
    return SendPosition();
}

D3DXVECTOR3 SoundObject::GetPosition()
{
    D3DVECTOR v{};
    if (!m_pDS3DBuffer || FAILED(m_pDS3DBuffer->GetPosition(&v)))
        return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    // Converted back to scene axes, so the value matches what SetPosition was given.
    return SwapYZ(v);
}

HRESULT SoundObject::SetVelocity(const D3DXVECTOR3& velocity)
{
    m_3DParams.vVelocity = SwapYZ(velocity);
    if (!m_pDS3DBuffer)
        return E_FAIL;
    return m_pDS3DBuffer->SetVelocity(m_3DParams.vVelocity.x, m_3DParams.vVelocity.y, m_3DParams.vVelocity.z,
                                      DS3D_IMMEDIATE);
}

D3DXVECTOR3 SoundObject::GetVelocity()
{
    D3DVECTOR v{};
    if (!m_pDS3DBuffer || FAILED(m_pDS3DBuffer->GetVelocity(&v)))
        return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    return SwapYZ(v);
}

void SoundObject::AttachToObject(Object* object)
{
    if (!object)
        return;
    m_pObject = object;
    // Runs a full Update at once, so attaching both sends the position and can start a pending
    // repetition.
    Update();
}

void SoundObject::UpdatePosition()
{
    // Unlike Update, the stored position is sent even when the object gives none.
    if (m_pObject) {
        if (const D3DXVECTOR3* position = m_pObject->GetPosition())
            m_vPosition = *position;
    }
    SendPosition();
}

HRESULT SoundObject::SetConeAngles(DWORD insideAngle, DWORD outsideAngle)
{
    if (!m_pDS3DBuffer)
        return S_OK;
    return m_pDS3DBuffer->SetConeAngles(insideAngle, outsideAngle, DS3D_IMMEDIATE);
}

// A buffer lacking the hardware location flag counts as software mixed; without a buffer the
// answer is false.
bool SoundObject::IsSoftwareMixed()
{
    if (!m_pDSBuffer)
        return false;
    DSBCAPS caps = GetCaps();
    return !(caps.dwFlags & DSBCAPS_LOCHARDWARE);
}

DSBCAPS SoundObject::GetCaps()
{
    DSBCAPS caps{};
    caps.dwSize = sizeof(DSBCAPS);
    // Without a buffer the zeroed record is returned with only its size set.
    if (m_pDSBuffer)
        m_pDSBuffer->GetCaps(&caps);
    return caps;
}

//--- Per frame ----------------------------------------------------------------------------

void SoundObject::Update()
{
    if (m_pObject) {
        // Sends only when the followed object supplies a position; the stored one is left as it is
        // otherwise.
        if (const D3DXVECTOR3* position = m_pObject->GetPosition()) {
            m_vPosition = *position;
            SendPosition();
        }
    }
    // Polls the device each frame; a pass has ended when repetitions remain but the buffer is no
    // longer playing.
    if (m_nPlaysLeft != 0 && !IsPlaying()) {
        --m_nPlaysLeft;
        if (m_nPlaysLeft != 0)
            PlayBufferTimes(m_nPlaysLeft);
        else
            m_bPlaying = false;
    }
}

int ToggleMuteAllSounds()
{
    // Each sound flips on its own, so a mix of muted and unmuted sounds stays mixed, just
    // inverted.
    for (SoundObject* sound : g_SoundObjects)
        sound->ToggleMute();
    return static_cast<int>(g_SoundObjects.size());
}

void UpdateAllSounds()
{
    for (SoundObject* sound : g_SoundObjects)
        sound->Update();
}

void UpdateAllSoundPositions()
{
    for (SoundObject* sound : g_SoundObjects)
        sound->UpdatePosition();
}

// Returns the first match in creation order; a null argument matches the first sound that follows
// no object.
SoundObject* FindSoundByObject(const Object* object)
{
    for (SoundObject* sound : g_SoundObjects)
        if (sound->GetAttachedObject() == object)
            return sound;
    return nullptr;
}
