// The sound device over OpenAL: opening (default output or loopback), device
// enumeration, capabilities, the pump thread that feeds rings, and the
// primary buffer with its listener.
#include "Platform/DSound/ALSoundLocal.h"

#include "Platform/PlatformLog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

namespace Platform::DSound {

namespace {

// The speed of sound in metres per second; the distance factor turns it into
// units per second.
constexpr float kSpeedOfSound = 343.3f;
// The pump thread wakes this often to top up every ring; a ring keeps about 200 ms queued, so one
// late wake-up leaves plenty of margin before a source runs dry.
constexpr auto kPumpPeriod = std::chrono::milliseconds(10);

// The open output devices, for SuspendSoundOutput.
std::mutex s_OutputsMutex;
// Only devices opened on a real output are listed: the constructor adds a device only when it is
// not loopback, and the destructor erases it. Both happen under s_OutputsMutex.
std::vector<CALDevice*> s_Outputs;
// Written only under s_OutputsMutex, but atomic so IsSoundOutputSuspended can read it without the
// mutex. A device opened while this is set starts out suspended.
std::atomic<bool> s_OutputsSuspended{false};

// Bounds for the listener's rolloff and Doppler factors: 0 through 10 inclusive. NaN and
// infinities fail isfinite and are rejected.
bool ValidFactor(float f) { return std::isfinite(f) && f >= 0.0f && f <= 10.0f; }

// The listener at the origin with zero velocity, facing +z with +y up, and the sound API's default
// distance, rolloff and Doppler factors.
DS3DLISTENER DefaultListener()
{
    DS3DLISTENER l{};
    l.dwSize = sizeof(DS3DLISTENER);
    l.vOrientFront = {0.0f, 0.0f, 1.0f};
    l.vOrientTop = {0.0f, 1.0f, 0.0f};
    l.flDistanceFactor = DS3D_DEFAULTDISTANCEFACTOR;
    l.flRolloffFactor = DS3D_DEFAULTROLLOFFFACTOR;
    l.flDopplerFactor = DS3D_DEFAULTDOPPLERFACTOR;
    return l;
}

// Takes ownership of the opened device: when no context can be made, the device is closed here, so
// the caller must not close it again.
HRESULT WrapDevice(ALCdevice* device, bool loopback, IDirectSound8** ppDS)
{
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context) {
        Platform::LogMessage("SOUND: the output device gave no mixing context\n");
        alcCloseDevice(device);
        return DSERR_NODRIVER;
    }
    // The new context is made current under the layer lock, because the CALDevice constructor
    // issues AL calls that act on the current context. Another thread could switch it between the
    // two steps without the lock.
    std::lock_guard<std::recursive_mutex> lock(SoundLock());
    alcMakeContextCurrent(context);
    *ppDS = new CALDevice(device, context, loopback);
    return DS_OK;
}

} // namespace

// One lock for the whole sound layer. It is recursive because locked methods call others that lock
// again; for example CALBuffer::Lock calls GetCurrentPosition, which builds its own CALCall.
std::recursive_mutex& SoundLock()
{
    static std::recursive_mutex s_lock;
    return s_lock;
}

// OpenAL's current context is process-wide, so each AL call needs the lock and this device's
// context together. The lock is taken first, then the context is switched, and the guard holds the
// lock until the end of the scope.
CALCall::CALCall(CALDevice* device) : m_lock(SoundLock())
{
    device->MakeCurrent();
}

// Volume is in hundredths of a decibel, so gain = 10^(volume / 2000). For example, -600 gives
// 10^-0.3, about 0.5, and 0 gives 1. DSBVOLUME_MIN and anything below it give exact silence.
float GainFromVolume(LONG volume)
{
    if (volume <= DSBVOLUME_MIN)
        return 0.0f;
    return std::pow(10.0f, static_cast<float>(volume) / 2000.0f);
}

// With no target, this reports the full structure size. Otherwise it copies at most size bytes and
// reports how many were copied. For example, size 16 copies and reports 16 of the 18 bytes.
HRESULT CopyFormat(const WAVEFORMATEX& format, WAVEFORMATEX* pFormat, DWORD size, DWORD* pWritten)
{
    DWORD n = sizeof(WAVEFORMATEX);
    if (pFormat) {
        n = std::min(size, n);
        std::memcpy(pFormat, &format, n);
    }
    if (pWritten)
        *pWritten = n;
    return DS_OK;
}

//--- Device ---------------------------------------------------------------------

} // namespace Platform::DSound

// The mutex stays held while each device is told, so a device's destructor, which erases itself
// under the same mutex, cannot run during the loop. Asking again for the current state does
// nothing.
void Platform::SuspendSoundOutput(bool suspend)
{
    using namespace Platform::DSound;
    std::lock_guard<std::mutex> lock(s_OutputsMutex);
    if (s_OutputsSuspended == suspend)
        return;
    s_OutputsSuspended = suspend;
    for (CALDevice* device : s_Outputs)
        device->SetSuspended(suspend);
}

bool Platform::IsSoundOutputSuspended()
{
    return Platform::DSound::s_OutputsSuspended.load();
}

namespace Platform::DSound {

// Callers must hold SoundLock with this context current, as WrapDevice and
// CreateLoopbackDirectSound do. A loopback device gets no pump thread: RenderLoopbackSamples pumps
// its rings instead.
CALDevice::CALDevice(ALCdevice* device, ALCcontext* context, bool loopback)
    : m_listener(DefaultListener()), m_device(device), m_context(context), m_loopback(loopback)
{
    // 16-bit stereo at 22050 Hz: block 2 × 2 = 4 bytes, 22050 × 4 = 88200 bytes per second. It is
    // only stored and reported; OpenAL mixes at its own format.
    m_primaryFormat = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    // The sound API's distance law: gain = min / distance, held at both ends.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    ApplyListener();
    if (!m_loopback) {
        m_pump = std::thread([this] { PumpLoop(); });
        std::lock_guard<std::mutex> lock(s_OutputsMutex);
        s_Outputs.push_back(this);
        // SetSuspended takes m_pumpMutex while s_OutputsMutex is held here. SuspendSoundOutput
        // takes the two in the same order.
        if (s_OutputsSuspended)
            SetSuspended(true);
    }
}

// The flag changes under m_pumpMutex so PumpLoop's wait predicates see it consistently. The notify
// comes after the mutex is released.
void CALDevice::SetSuspended(bool suspended)
{
    {
        std::lock_guard<std::mutex> lock(m_pumpMutex);
        if (m_pumpSuspended == suspended)
            return;
        m_pumpSuspended = suspended;
    }
    // Both of the pump's waits re-check: a suspend ends the timed wait early, and a resume ends
    // the untimed wait.
    m_pumpWake.notify_all();
    // Without the extension the mixer goes on; only the pump rests.
    if (!alcIsExtensionPresent(m_device, "ALC_SOFT_pause_device"))
        return;
    using DeviceCall = void (*)(ALCdevice*);
    auto call = reinterpret_cast<DeviceCall>(
        alcGetProcAddress(m_device, suspended ? "alcDevicePauseSOFT" : "alcDeviceResumeSOFT"));
    if (call)
        call(m_device);
}

// The device is unregistered first, so SuspendSoundOutput can no longer reach it while it is being
// torn down.
CALDevice::~CALDevice()
{
    {
        std::lock_guard<std::mutex> lock(s_OutputsMutex);
        std::erase(s_Outputs, this);
    }
    // The pump takes the layer lock, so it is stopped before the lock is held here.
    if (m_pump.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_pumpMutex);
            m_pumpStop = true;
        }
        m_pumpWake.notify_all();
        // This join must happen without SoundLock held: the pump's CALCall waits for that lock and
        // would never finish. CALBuffer::Release and CALPrimaryBuffer::Release release the device
        // outside the lock for the same reason.
        m_pump.join();
    }
    std::lock_guard<std::recursive_mutex> lock(SoundLock());
    // The context is detached from the thread before being destroyed, so a destroyed context is
    // never left current.
    if (alcGetCurrentContext() == m_context)
        alcMakeContextCurrent(nullptr);
    alcDestroyContext(m_context);
    alcCloseDevice(m_device);
}

// Only IUnknown and IDirectSound8 are answered. Each success adds a reference.
HRESULT CALDevice::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectSound8) {
        *ppvObject = static_cast<IDirectSound8*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG CALDevice::AddRef() { return ++m_refs; }

// Every buffer and the primary buffer hold a device reference, so the device cannot be deleted
// while any of them exists.
ULONG CALDevice::Release()
{
    ULONG refs = --m_refs;
    if (refs == 0)
        delete this;
    return refs;
}

// The switch is skipped when this context is already current. Several devices, such as an output
// and a loopback device, share the one process-wide current context.
void CALDevice::MakeCurrent()
{
    if (alcGetCurrentContext() != m_context)
        alcMakeContextCurrent(m_context);
}

HRESULT CALDevice::CreateSoundBuffer(const DSBUFFERDESC* pDesc, IDirectSoundBuffer** ppBuffer, IUnknown* pOuter)
{
    if (!ppBuffer)
        return DSERR_INVALIDPARAM;
    *ppBuffer = nullptr;
    if (!pDesc || pDesc->dwSize != sizeof(DSBUFFERDESC))
        return DSERR_INVALIDPARAM;
    if (pOuter)
        return DSERR_NOAGGREGATION;
    CALCall call(this);

    // One primary object exists per device: later requests add a reference to the same object.
    // PrimaryGone is called when its last reference goes.
    if (pDesc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        if (pDesc->dwBufferBytes != 0 || pDesc->lpwfxFormat)
            return DSERR_INVALIDPARAM;
        if (pDesc->dwFlags & (DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_STATIC))
            return DSERR_CONTROLUNAVAIL;
        if (m_primary) {
            m_primary->AddRef();
        } else {
            m_primary = new CALPrimaryBuffer(this, pDesc->dwFlags);
        }
        *ppBuffer = m_primary;
        return DS_OK;
    }

    const WAVEFORMATEX* format = pDesc->lpwfxFormat;
    if (!format)
        return DSERR_INVALIDPARAM;
    // Only PCM mono or stereo at 8 or 16 bits is accepted, with a block size that matches; for
    // example, 16-bit stereo needs nBlockAlign 4.
    if (format->wFormatTag != WAVE_FORMAT_PCM || (format->nChannels != 1 && format->nChannels != 2) ||
        (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) ||
        format->nSamplesPerSec < DSBFREQUENCY_MIN || format->nSamplesPerSec > DSBFREQUENCY_MAX ||
        format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8)
        return DSERR_BADFORMAT;
    // 256 MiB cap on a secondary buffer.
    constexpr DWORD kMaxBytes = 256u << 20;
    // The size is rounded down to whole blocks: 1001 bytes with 4-byte blocks becomes 1000. Zero,
    // or anything that rounds below 4, is rejected. The cap is checked against the size as given.
    DWORD bytes = pDesc->dwBufferBytes - pDesc->dwBufferBytes % format->nBlockAlign;
    if (bytes < 4 || pDesc->dwBufferBytes > kMaxBytes)
        return DSERR_INVALIDPARAM;

    DSBUFFERDESC desc = *pDesc;
    desc.dwBufferBytes = bytes;
    WAVEFORMATEX pcm = *format;
    // Recomputed so the caller's value does not matter: CALBuffer sizes its slices and lead from
    // it. For example, 44100 Hz × 4 gives 176400.
    pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
    pcm.cbSize = 0;
    CALBuffer* buffer = new CALBuffer(this, desc, pcm);
    // IsValid is false when OpenAL gave no source. The half-built buffer goes through its own
    // Release, which also unregisters it and drops its device reference.
    if (!buffer->IsValid()) {
        buffer->Release();
        Platform::LogMessage("SOUND: the mixer has no voice left for a new buffer\n");
        return DSERR_OUTOFMEMORY;
    }
    *ppBuffer = buffer;
    return DS_OK;
}

// Only format capabilities and the rate range are filled in; every count and memory figure except
// one primary buffer stays zero.
HRESULT CALDevice::GetCaps(DSCAPS* pCaps)
{
    if (!pCaps || pCaps->dwSize != sizeof(DSCAPS))
        return DSERR_INVALIDPARAM;
    std::memset(pCaps, 0, sizeof(DSCAPS));
    pCaps->dwSize = sizeof(DSCAPS);
    pCaps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                     DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                     DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
    pCaps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    pCaps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    pCaps->dwPrimaryBuffers = 1;
    return DS_OK;
}

// Only the range of the level is checked; the window and the level have no effect.
HRESULT CALDevice::SetCooperativeLevel(HWND, DWORD level)
{
    if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
        return DSERR_INVALIDPARAM;
    return DS_OK;
}

HRESULT CALDevice::GetSpeakerConfig(DWORD* pConfig)
{
    if (!pConfig)
        return DSERR_INVALIDPARAM;
    CALCall call(this);
    // With HRTF active the output is reported as headphones.
    if (alcIsExtensionPresent(m_device, "ALC_SOFT_HRTF")) {
        ALCint hrtf = ALC_FALSE;
        alcGetIntegerv(m_device, ALC_HRTF_SOFT, 1, &hrtf);
        if (hrtf == ALC_TRUE) {
            *pConfig = DSSPEAKER_HEADPHONE;
            return DS_OK;
        }
    }
    // OpenAL does not tell a playback device's channel layout before 1.20;
    // every output here is mixed as wide stereo.
    *pConfig = DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_WIDE);
    return DS_OK;
}

// m_buffers takes no lock of its own. Callers hold SoundLock: the CALBuffer constructor and
// Release both run under a CALCall.
void CALDevice::AddBuffer(CALBuffer* buffer)
{
    m_buffers.push_back(buffer);
}

void CALDevice::RemoveBuffer(CALBuffer* buffer)
{
    std::erase(m_buffers, buffer);
}

// Only rings need feeding here. Static buffers check their state when they are queried. The caller
// must hold SoundLock.
void CALDevice::PumpRings()
{
    for (CALBuffer* buffer : m_buffers)
        if (buffer->IsRing())
            buffer->Pump();
}

// m_pumpMutex is held except while pumping. It is released before CALCall because the constructor
// takes SoundLock first and then m_pumpMutex (through SetSuspended), and holding them in the
// opposite order here could deadlock.
void CALDevice::PumpLoop()
{
    std::unique_lock<std::mutex> wait(m_pumpMutex);
    for (;;) {
        // Suspended: no timed wake-ups at all until resumed or stopped.
        m_pumpWake.wait(wait, [this] { return m_pumpStop || !m_pumpSuspended; });
        // wait_for returns true when stop or suspend arrives before 10 ms pass: stopping ends the
        // thread, and suspending goes back to the untimed wait. A timeout, which returns false, is
        // what triggers a pump.
        if (m_pumpWake.wait_for(wait, kPumpPeriod, [this] { return m_pumpStop || m_pumpSuspended; })) {
            if (m_pumpStop)
                return;
            continue;
        }
        wait.unlock();
        {
            CALCall call(this);
            PumpRings();
        }
        wait.lock();
    }
}

// Orientation is six floats, front then top. The whole listener is pushed each time, along with
// the master gain from the primary volume.
void CALDevice::ApplyListener()
{
    ALfloat position[3], velocity[3], orientation[6];
    ToAL(m_listener.vPosition, position);
    ToAL(m_listener.vVelocity, velocity);
    ToAL(m_listener.vOrientFront, orientation);
    ToAL(m_listener.vOrientTop, orientation + 3);
    alListenerfv(AL_POSITION, position);
    alListenerfv(AL_VELOCITY, velocity);
    alListenerfv(AL_ORIENTATION, orientation);
    alListenerf(AL_GAIN, GainFromVolume(m_primaryVolume));
    alDopplerFactor(m_listener.flDopplerFactor);
    // Sound travels 343.3 m/s divided by the distance factor in world units; for example, a factor
    // of 2 gives 171.65 units per second.
    alSpeedOfSound(kSpeedOfSound / m_listener.flDistanceFactor);
    ApplyRolloff();
}

// OpenAL has no listener-wide rolloff, so the factor is copied to every buffer.
// CALBuffer::ApplyRolloff skips 2D buffers and uses 0 for a disabled 3D buffer.
void CALDevice::ApplyRolloff()
{
    for (CALBuffer* buffer : m_buffers)
        buffer->ApplyRolloff(m_listener.flRolloffFactor);
}

//--- Primary buffer and listener ----------------------------------------------------

CALPrimaryBuffer::CALPrimaryBuffer(CALDevice* device, DWORD flags) : m_device(device), m_flags(flags)
{
    m_device->AddRef();
}

HRESULT CALPrimaryBuffer::QueryInterface(REFIID riid, void** ppvObject)
{
    return QueryBuffer<IDirectSound3DListener>(this, riid, IID_IDirectSound3DListener, (m_flags & DSBCAPS_CTRL3D) != 0,
                                               ppvObject);
}

ULONG CALPrimaryBuffer::AddRef() { return ++m_refs; }

// PrimaryGone runs under the lock. The device is released last and outside the lock, because
// releasing it may destroy it, and its destructor joins a pump thread that needs the lock.
ULONG CALPrimaryBuffer::Release()
{
    ULONG refs = --m_refs;
    if (refs == 0) {
        CALDevice* device = m_device;
        {
            CALCall call(device);
            device->PrimaryGone();
        }
        delete this;
        device->Release();
    }
    return refs;
}

HRESULT CALPrimaryBuffer::GetCaps(DSBCAPS* pCaps)
{
    if (!pCaps || pCaps->dwSize != sizeof(DSBCAPS))
        return DSERR_INVALIDPARAM;
    *pCaps = {sizeof(DSBCAPS), m_flags | DSBCAPS_LOCSOFTWARE, 0, 0, 0};
    return DS_OK;
}

// The primary buffer has no readable data, so both cursors are always 0.
HRESULT CALPrimaryBuffer::GetCurrentPosition(DWORD* pPlay, DWORD* pWrite)
{
    if (pPlay)
        *pPlay = 0;
    if (pWrite)
        *pWrite = 0;
    return DS_OK;
}

HRESULT CALPrimaryBuffer::GetFormat(WAVEFORMATEX* pFormat, DWORD size, DWORD* pWritten)
{
    CALCall call(m_device);
    return CopyFormat(m_device->m_primaryFormat, pFormat, size, pWritten);
}

HRESULT CALPrimaryBuffer::GetVolume(LONG* pVolume)
{
    if (!pVolume)
        return DSERR_INVALIDPARAM;
    if (!(m_flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    CALCall call(m_device);
    *pVolume = m_device->m_primaryVolume;
    return DS_OK;
}

HRESULT CALPrimaryBuffer::GetPan(LONG* pPan)
{
    if (!pPan)
        return DSERR_INVALIDPARAM;
    *pPan = 0;
    return DSERR_CONTROLUNAVAIL;
}

HRESULT CALPrimaryBuffer::GetFrequency(DWORD* pFrequency)
{
    return ReadLocked(m_device, pFrequency, m_device->m_primaryFormat.nSamplesPerSec);
}

// The mixer always runs, so the primary buffer always reports playing and looping.
HRESULT CALPrimaryBuffer::GetStatus(DWORD* pStatus)
{
    if (!pStatus)
        return DSERR_INVALIDPARAM;
    // The mixer always runs.
    *pStatus = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    return DS_OK;
}

HRESULT CALPrimaryBuffer::Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) { return DSERR_INVALIDCALL; }
HRESULT CALPrimaryBuffer::Play(DWORD, DWORD, DWORD) { return DS_OK; }
HRESULT CALPrimaryBuffer::SetCurrentPosition(DWORD) { return DSERR_INVALIDCALL; }

// Rate and block sizes are not checked: the format is only stored, for GetFormat and GetFrequency
// to report.
HRESULT CALPrimaryBuffer::SetFormat(const WAVEFORMATEX* pFormat)
{
    if (!pFormat)
        return DSERR_INVALIDPARAM;
    if (pFormat->wFormatTag != WAVE_FORMAT_PCM || pFormat->nChannels < 1 || pFormat->nChannels > 2 ||
        (pFormat->wBitsPerSample != 8 && pFormat->wBitsPerSample != 16))
        return DSERR_BADFORMAT;
    CALCall call(m_device);
    m_device->m_primaryFormat = *pFormat;
    m_device->m_primaryFormat.cbSize = 0;
    return DS_OK;
}

// The primary volume becomes the listener gain, which scales every source at once.
HRESULT CALPrimaryBuffer::SetVolume(LONG volume)
{
    if (!(m_flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    m_device->m_primaryVolume = volume;
    alListenerf(AL_GAIN, GainFromVolume(volume));
    return DS_OK;
}

HRESULT CALPrimaryBuffer::SetPan(LONG) { return DSERR_CONTROLUNAVAIL; }
HRESULT CALPrimaryBuffer::SetFrequency(DWORD) { return DSERR_CONTROLUNAVAIL; }
HRESULT CALPrimaryBuffer::Stop() { return DS_OK; }
HRESULT CALPrimaryBuffer::Unlock(void*, DWORD, void*, DWORD) { return DSERR_INVALIDCALL; }
HRESULT CALPrimaryBuffer::Restore() { return DS_OK; }

HRESULT CALPrimaryBuffer::GetAllParameters(DS3DLISTENER* pParams)
{
    if (!pParams || pParams->dwSize != sizeof(DS3DLISTENER))
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    *pParams = m_device->m_listener;
    return DS_OK;
}

// Every field is checked before anything changes, so a rejected call leaves the listener as it
// was.
HRESULT CALPrimaryBuffer::SetAllParameters(const DS3DLISTENER* pParams, DWORD)
{
    if (!pParams || pParams->dwSize != sizeof(DS3DLISTENER))
        return DSERR_INVALIDPARAM;
    if (!ValidVector(pParams->vPosition) || !ValidVector(pParams->vVelocity) ||
        !ValidVector(pParams->vOrientFront) || !ValidVector(pParams->vOrientTop) ||
        !ValidPositive(pParams->flDistanceFactor) ||
        !ValidFactor(pParams->flRolloffFactor) || !ValidFactor(pParams->flDopplerFactor))
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    m_device->m_listener = *pParams;
    m_device->ApplyListener();
    return DS_OK;
}

HRESULT CALPrimaryBuffer::GetDistanceFactor(float* pFactor)
{
    return ReadLocked(m_device, pFactor, m_device->m_listener.flDistanceFactor);
}

// Only the speed of sound depends on this factor, so the rest of the listener is not pushed again.
HRESULT CALPrimaryBuffer::SetDistanceFactor(float factor, DWORD)
{
    if (!ValidPositive(factor))
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    m_device->m_listener.flDistanceFactor = factor;
    alSpeedOfSound(kSpeedOfSound / factor);
    return DS_OK;
}

HRESULT CALPrimaryBuffer::GetRolloffFactor(float* pFactor)
{
    return ReadLocked(m_device, pFactor, m_device->m_listener.flRolloffFactor);
}

HRESULT CALPrimaryBuffer::SetRolloffFactor(float factor, DWORD)
{
    if (!ValidFactor(factor))
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    m_device->m_listener.flRolloffFactor = factor;
    m_device->ApplyRolloff();
    return DS_OK;
}

HRESULT CALPrimaryBuffer::GetDopplerFactor(float* pFactor)
{
    return ReadLocked(m_device, pFactor, m_device->m_listener.flDopplerFactor);
}

HRESULT CALPrimaryBuffer::SetDopplerFactor(float factor, DWORD)
{
    if (!ValidFactor(factor))
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    m_device->m_listener.flDopplerFactor = factor;
    alDopplerFactor(factor);
    return DS_OK;
}

HRESULT CALPrimaryBuffer::GetPosition(D3DVECTOR* pPosition)
{
    return ReadLocked(m_device, pPosition, m_device->m_listener.vPosition);
}

HRESULT CALPrimaryBuffer::SetPosition(float x, float y, float z, DWORD)
{
    D3DVECTOR v{x, y, z};
    if (!ValidVector(v))
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    m_device->m_listener.vPosition = v;
    m_device->ApplyListener();
    return DS_OK;
}

HRESULT CALPrimaryBuffer::SetVelocity(float x, float y, float z, DWORD)
{
    D3DVECTOR v{x, y, z};
    if (!ValidVector(v))
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    m_device->m_listener.vVelocity = v;
    m_device->ApplyListener();
    return DS_OK;
}

HRESULT CALPrimaryBuffer::SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY,
                                         float topZ, DWORD)
{
    D3DVECTOR front{frontX, frontY, frontZ}, top{topX, topY, topZ};
    if (!ValidVector(front) || !ValidVector(top))
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    m_device->m_listener.vOrientFront = front;
    m_device->m_listener.vOrientTop = top;
    m_device->ApplyListener();
    return DS_OK;
}

// Every setter applies at once and ignores its deferral argument, so there is nothing left to
// commit.
HRESULT CALPrimaryBuffer::CommitDeferredSettings() { return DS_OK; }

} // namespace Platform::DSound

//--- Opening devices ------------------------------------------------------------------

using Platform::DSound::WrapDevice;

// The default device is offered first with a null GUID; then each listed device is offered.
// Enumeration stops when the callback returns false. With no default device, the callback is never
// called.
HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context)
{
    if (!callback)
        return DSERR_INVALIDPARAM;
    Platform::DSound::CSoundLibraryLogScope libraryLog;
    std::string defaultName;
    if (const ALCchar* name = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER))
        defaultName = name;
    if (defaultName.empty())
        return DS_OK;
    if (!callback(nullptr, defaultName.c_str(), "openal", context))
        return DS_OK;
    // The list is a sequence of 0-terminated names ending with an empty one.
    const ALCchar* list = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT")
                              ? alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER)
                              : alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    for (const ALCchar* name = list; name && *name; name += std::strlen(name) + 1) {
        GUID guid = GUID_NULL;
        // Each device is told apart by its name's byte offset in the list plus one, so no entry
        // equals GUID_NULL. For example, in "A\0B\0\0", A gets 1 and B gets 3. DirectSoundCreate8
        // opens only the default device.
        guid.Data1 = static_cast<DWORD>(name - list) + 1;
        if (!callback(&guid, name, "openal", context))
            break;
    }
    return DS_OK;
}

HRESULT DirectSoundCreate8(const GUID* pDevice, IDirectSound8** ppDS, IUnknown* pOuter)
{
    if (!ppDS)
        return DSERR_INVALIDPARAM;
    *ppDS = nullptr;
    if (pOuter)
        return DSERR_NOAGGREGATION;
    if (pDevice && !(*pDevice == GUID_NULL))
        return DSERR_INVALIDPARAM;
    Platform::DSound::CSoundLibraryLogScope libraryLog;
    // A null name opens OpenAL's default output.
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) {
        Platform::LogMessage("SOUND: no sound output device could be opened\n");
        return DSERR_NODRIVER;
    }
    // The enumeration lists what could be used; this is what sound goes to.
    const ALCchar* name = alcIsExtensionPresent(device, "ALC_ENUMERATE_ALL_EXT")
                              ? alcGetString(device, ALC_ALL_DEVICES_SPECIFIER)
                              : alcGetString(device, ALC_DEVICE_SPECIFIER);
    Platform::LogMessage("SOUND: opened output device \"%s\"\n", name ? name : "");
    return WrapDevice(device, false, ppDS);
}

namespace Platform {

// The rate is limited to 8000–192000 Hz. The mix format is fixed at 16-bit stereo, which
// RenderLoopbackSamples relies on. A loopback device is not listed in s_Outputs, so
// SuspendSoundOutput never pauses it.
HRESULT CreateLoopbackDirectSound(DWORD sampleRate, IDirectSound8** ppDS)
{
    if (!ppDS)
        return DSERR_INVALIDPARAM;
    *ppDS = nullptr;
    if (sampleRate < 8000 || sampleRate > 192000)
        return DSERR_INVALIDPARAM;
    DSound::CSoundLibraryLogScope libraryLog;
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
        return DSERR_INVALIDPARAM;
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    if (!openLoopback)
        return DSERR_NODRIVER;
    ALCdevice* device = openLoopback(nullptr);
    if (!device)
        return DSERR_NODRIVER;
    // The attribute list ends with the zero.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, static_cast<ALCint>(sampleRate), 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (!context) {
        alcCloseDevice(device);
        return DSERR_NODRIVER;
    }
    std::lock_guard<std::recursive_mutex> lock(DSound::SoundLock());
    alcMakeContextCurrent(context);
    *ppDS = new DSound::CALDevice(device, context, true);
    return DS_OK;
}

// Renders in 10 ms slices (rate / 100 frames) and pumps rings before each slice, as the pump
// thread would. For example, at 48000 Hz, 1000 frames go as 480, 480 and 40. Zero frames with a
// null buffer only pumps once.
HRESULT RenderLoopbackSamples(IDirectSound8* pDS, std::int16_t* out, DWORD frames)
{
    auto* device = dynamic_cast<DSound::CALDevice*>(pDS);
    if (!device || !device->IsLoopback() || (!out && frames))
        return DSERR_INVALIDCALL;
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(device->Device(), "alcRenderSamplesSOFT"));
    if (!render)
        return DSERR_INVALIDCALL;
    ALCint rate = 44100;
    DSound::CALCall call(device);
    alcGetIntegerv(device->Device(), ALC_FREQUENCY, 1, &rate);
    const DWORD slice = static_cast<DWORD>(rate / 100);
    while (frames) {
        device->PumpRings();
        DWORD n = frames < slice ? frames : slice;
        render(device->Device(), out, static_cast<ALCsizei>(n));
        // Two 16-bit samples per stereo frame.
        out += 2 * n;
        frames -= n;
    }
    device->PumpRings();
    return DS_OK;
}

} // namespace Platform
