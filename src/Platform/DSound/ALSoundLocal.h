// Internals of the OpenAL sound device (Platform/DSound/DSound.h). Only the
// files of this folder include this header.
//
// Call flow: every interface method takes the layer's one lock (SoundLock)
// and makes its device's OpenAL context current before touching OpenAL, so
// several devices (tests) and several threads (music feeder, ring monitor,
// main thread) can share the process-wide OpenAL state. A device's pump
// thread feeds its rings every 10 ms under the same lock.
#pragma once

#include "Platform/DSound/DSound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform::DSound {

class CALDevice;
class CALBuffer;
class CALPrimaryBuffer;

// The layer's one lock; recursive so that a method may call another.
std::recursive_mutex& SoundLock();

// Holds the layer's lock and the device's context for one call.
class CALCall
{
public:
    explicit CALCall(CALDevice* device);

private:
    std::lock_guard<std::recursive_mutex> m_lock;
};

// A getter's body: DSERR_INVALIDPARAM without out, else field copied to *out
// under the layer's lock.
template <class T, class Field>
HRESULT ReadLocked(CALDevice* device, T* out, const Field& field)
{
    if (!out)
        return DSERR_INVALIDPARAM;
    CALCall call(device);
    *out = field;
    return DS_OK;
}

// Held by each of the layer's functions that may make OpenAL's first call:
// the first one routes ALSA's and OpenAL Soft's own messages into the log
// (SoundLibraryLog.cpp). Not copyable; any thread.
class CSoundLibraryLogScope
{
public:
    CSoundLibraryLogScope();
    ~CSoundLibraryLogScope();
    CSoundLibraryLogScope(const CSoundLibraryLogScope&) = delete;
    CSoundLibraryLogScope& operator=(const CSoundLibraryLogScope&) = delete;
};

// Hundredths of a decibel to an OpenAL gain; -10000 and below is silence.
float GainFromVolume(LONG volume);

// GetFormat of a buffer: copies at most size bytes of format to pFormat (when
// given) and the bytes a full copy takes, or took, to pWritten (when given).
HRESULT CopyFormat(const WAVEFORMATEX& format, WAVEFORMATEX* pFormat, DWORD size, DWORD* pWritten);

// QueryInterface of a buffer: IUnknown and IDirectSoundBuffer always, and
// iid3D (as Interface3D) only when has3D; adds a reference on success.
template <class Interface3D, class Buffer>
HRESULT QueryBuffer(Buffer* buffer, REFIID riid, REFIID iid3D, bool has3D, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
        *ppvObject = static_cast<IDirectSoundBuffer*>(buffer);
    } else if (riid == iid3D && has3D) {
        *ppvObject = static_cast<Interface3D*>(buffer);
    } else {
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    buffer->AddRef();
    return S_OK;
}

// Input checks of the 3D setters: no NaN or infinity reaches OpenAL.
inline bool ValidVector(const D3DVECTOR& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Distances and the distance factor must be finite and above zero.
inline bool ValidPositive(float f) { return std::isfinite(f) && f > 0.0f; }

// Left-handed interface vectors to OpenAL's right-handed frame and back.
inline void ToAL(const D3DVECTOR& v, ALfloat out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = -v.z;
}

class CALDevice final : public IDirectSound8
{
public:
    // Takes ownership of an opened device and its current context.
    CALDevice(ALCdevice* device, ALCcontext* context, bool loopback);

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* pDesc, IDirectSoundBuffer** ppBuffer, IUnknown* pOuter) override;
    HRESULT GetCaps(DSCAPS* pCaps) override;
    HRESULT SetCooperativeLevel(HWND hwnd, DWORD level) override;
    HRESULT GetSpeakerConfig(DWORD* pConfig) override;

    // --- For the buffers of this device (callers hold the lock)
    void MakeCurrent();
    bool IsLoopback() const { return m_loopback; }
    ALCdevice* Device() const { return m_device; }
    void AddBuffer(CALBuffer* buffer);
    void RemoveBuffer(CALBuffer* buffer);
    void PrimaryGone() { m_primary = nullptr; }
    // Feeds every playing ring; called by the pump thread and the loopback renderer.
    void PumpRings();

    // Listener state, left-handed, as last set.
    DS3DLISTENER m_listener;
    LONG m_primaryVolume = 0;
    WAVEFORMATEX m_primaryFormat;
    void ApplyListener();
    // Rolloff is per source in OpenAL and per listener here: sent to every 3D buffer.
    void ApplyRolloff();
    // Stops (or restarts) mixing and feeding rings; sources keep their state.
    void SetSuspended(bool suspended);

private:
    ~CALDevice() override;
    void PumpLoop();

    std::atomic<ULONG> m_refs{1};
    ALCdevice* m_device;
    ALCcontext* m_context;
    bool m_loopback;
    CALPrimaryBuffer* m_primary = nullptr;  // not owned: it holds a reference on us
    std::vector<CALBuffer*> m_buffers;       // not owned: each holds a reference on us

    std::thread m_pump;
    std::mutex m_pumpMutex;
    std::condition_variable m_pumpWake;
    bool m_pumpStop = false;
    bool m_pumpSuspended = false;
};

// The primary buffer, which also answers as the listener.
class CALPrimaryBuffer final : public IDirectSoundBuffer, public IDirectSound3DListener
{
public:
    CALPrimaryBuffer(CALDevice* device, DWORD flags);

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetCaps(DSBCAPS* pCaps) override;
    HRESULT GetCurrentPosition(DWORD* pPlay, DWORD* pWrite) override;
    HRESULT GetFormat(WAVEFORMATEX* pFormat, DWORD size, DWORD* pWritten) override;
    HRESULT GetVolume(LONG* pVolume) override;
    HRESULT GetPan(LONG* pPan) override;
    HRESULT GetFrequency(DWORD* pFrequency) override;
    HRESULT GetStatus(DWORD* pStatus) override;
    HRESULT Lock(DWORD offset, DWORD bytes, void** pp1, DWORD* pn1, void** pp2, DWORD* pn2, DWORD flags) override;
    HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) override;
    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT SetFormat(const WAVEFORMATEX* pFormat) override;
    HRESULT SetVolume(LONG volume) override;
    HRESULT SetPan(LONG pan) override;
    HRESULT SetFrequency(DWORD frequency) override;
    HRESULT Stop() override;
    HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) override;
    HRESULT Restore() override;

    HRESULT GetAllParameters(DS3DLISTENER* pParams) override;
    HRESULT SetAllParameters(const DS3DLISTENER* pParams, DWORD apply) override;
    HRESULT GetDistanceFactor(float* pFactor) override;
    HRESULT SetDistanceFactor(float factor, DWORD apply) override;
    HRESULT GetRolloffFactor(float* pFactor) override;
    HRESULT SetRolloffFactor(float factor, DWORD apply) override;
    HRESULT GetDopplerFactor(float* pFactor) override;
    HRESULT SetDopplerFactor(float factor, DWORD apply) override;
    HRESULT GetPosition(D3DVECTOR* pPosition) override;
    HRESULT SetPosition(float x, float y, float z, DWORD apply) override;
    HRESULT SetVelocity(float x, float y, float z, DWORD apply) override;
    HRESULT SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ,
                           DWORD apply) override;
    HRESULT CommitDeferredSettings() override;

private:
    ~CALPrimaryBuffer() override = default;

    std::atomic<ULONG> m_refs{1};
    CALDevice* m_device;
    DWORD m_flags;
};

// A secondary buffer: static or ring (see DSound.h), optionally 3D.
class CALBuffer final : public IDirectSoundBuffer, public IDirectSound3DBuffer
{
public:
    // desc and format already checked; creates the OpenAL source.
    CALBuffer(CALDevice* device, const DSBUFFERDESC& desc, const WAVEFORMATEX& format);
    // False when OpenAL could not make a source (the object is then released).
    bool IsValid() const { return m_source != 0; }

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetCaps(DSBCAPS* pCaps) override;
    HRESULT GetCurrentPosition(DWORD* pPlay, DWORD* pWrite) override;
    HRESULT GetFormat(WAVEFORMATEX* pFormat, DWORD size, DWORD* pWritten) override;
    HRESULT GetVolume(LONG* pVolume) override;
    HRESULT GetPan(LONG* pPan) override;
    HRESULT GetFrequency(DWORD* pFrequency) override;
    HRESULT GetStatus(DWORD* pStatus) override;
    HRESULT Lock(DWORD offset, DWORD bytes, void** pp1, DWORD* pn1, void** pp2, DWORD* pn2, DWORD flags) override;
    HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) override;
    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT SetFormat(const WAVEFORMATEX* pFormat) override;
    HRESULT SetVolume(LONG volume) override;
    HRESULT SetPan(LONG pan) override;
    HRESULT SetFrequency(DWORD frequency) override;
    HRESULT Stop() override;
    HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) override;
    HRESULT Restore() override;

    HRESULT GetAllParameters(DS3DBUFFER* pParams) override;
    HRESULT SetAllParameters(const DS3DBUFFER* pParams, DWORD apply) override;
    HRESULT GetPosition(D3DVECTOR* pPosition) override;
    HRESULT SetPosition(float x, float y, float z, DWORD apply) override;
    HRESULT GetVelocity(D3DVECTOR* pVelocity) override;
    HRESULT SetVelocity(float x, float y, float z, DWORD apply) override;
    HRESULT GetConeAngles(DWORD* pInside, DWORD* pOutside) override;
    HRESULT SetConeAngles(DWORD inside, DWORD outside, DWORD apply) override;
    HRESULT GetMinDistance(float* pMin) override;
    HRESULT SetMinDistance(float min, DWORD apply) override;
    HRESULT GetMaxDistance(float* pMax) override;
    HRESULT SetMaxDistance(float max, DWORD apply) override;
    HRESULT GetMode(DWORD* pMode) override;
    HRESULT SetMode(DWORD mode, DWORD apply) override;

    // --- For the device (callers hold the lock)
    bool Is3D() const { return (m_flags & DSBCAPS_CTRL3D) != 0; }
    bool IsRing() const { return (m_flags & DSBCAPS_GETCURRENTPOSITION2) != 0; }
    void Pump();
    void ApplyRolloff(float rolloff);
    // See Platform::SetStaticBufferRefill.
    HRESULT SetRefill(SoundRefill refill);
    // True while the bytes live only in the mixer's copy.
    bool HasGivenUpData() const { return m_givenUp; }

private:
    struct Slice
    {
        ALuint buffer;
        DWORD offset;
        DWORD bytes;
    };

    ~CALBuffer() override;
    ALenum ALFormat() const;
    // Brings m_playing up to date with the mixer (a one-shot that ended).
    void Refresh();
    DWORD PlayCursor();
    void StartSource();
    void StopSource();
    void QueueSlices();
    void DetachSlices();
    void Apply3D();
    void ApplyPan();

    std::atomic<ULONG> m_refs{1};
    CALDevice* m_device;
    DWORD m_flags;
    DWORD m_bytes;
    WAVEFORMATEX m_format;
    std::vector<BYTE> m_data;
    ALuint m_source = 0;

    bool m_playing = false;
    bool m_looping = false;
    DWORD m_cursor = 0;  // play cursor while stopped
    bool m_locked = false;
    LONG m_volume = 0;
    LONG m_pan = 0;
    DWORD m_frequency;

    // Static buffers: the whole data in one OpenAL buffer, uploaded on Play after a change.
    ALuint m_whole = 0;
    bool m_dirty = true;
    // With a refill, m_data is freed once m_whole holds it (m_givenUp).
    SoundRefill m_refill;
    bool m_givenUp = false;

    // Rings: slices handed to the mixer, oldest first, and where the next one starts.
    DWORD m_sliceBytes = 0;
    DWORD m_leadBytes = 0;
    std::deque<Slice> m_queued;
    std::vector<ALuint> m_spare;
    DWORD m_queueOffset = 0;
    bool m_queueEnded = false;

    DS3DBUFFER m_3d;
};

} // namespace Platform::DSound
