// Secondary sound buffers over OpenAL sources.
//
// Static buffers hand their whole data to one OpenAL buffer when Play starts
// after a change, and read the play cursor from the source's byte offset.
// Rings (DSBCAPS_GETCURRENTPOSITION2) hand their data to the source in
// slices of about 20 ms, keeping about 200 ms queued ahead of the play
// cursor; the device's pump (or the loopback renderer) tops the queue up.
// OpenAL's byte offset of a queue counts from its first unprocessed slice
// once processed slices are taken off, so play cursor = first slice's ring
// offset + byte offset, and the write cursor is where the next slice starts.
#include "Platform/DSound/ALSoundLocal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Platform::DSound {

namespace {

constexpr float kPi = 3.14159265358979f;

bool ValidConeAngles(DWORD inside, DWORD outside) { return inside <= 360 && outside <= 360 && inside <= outside; }

} // namespace

CALBuffer::CALBuffer(CALDevice* device, const DSBUFFERDESC& desc, const WAVEFORMATEX& format)
    : m_device(device), m_flags(desc.dwFlags), m_bytes(desc.dwBufferBytes), m_format(format),
      m_data(desc.dwBufferBytes, format.wBitsPerSample == 8 ? 0x80 : 0), m_frequency(format.nSamplesPerSec)
{
    m_device->AddRef();
    m_3d = {};
    m_3d.dwSize = sizeof(DS3DBUFFER);
    m_3d.dwInsideConeAngle = DS3D_DEFAULTCONEANGLE;
    m_3d.dwOutsideConeAngle = DS3D_DEFAULTCONEANGLE;
    m_3d.vConeOrientation = {0.0f, 0.0f, 1.0f};
    m_3d.lConeOutsideVolume = DS3D_DEFAULTCONEOUTSIDEVOLUME;
    m_3d.flMinDistance = DS3D_DEFAULTMINDISTANCE;
    m_3d.flMaxDistance = DS3D_DEFAULTMAXDISTANCE;
    m_3d.dwMode = DS3DMODE_NORMAL;

    // About 20 ms per slice, at least 10 slices per ring.
    DWORD block = m_format.nBlockAlign;
    m_sliceBytes = std::max<DWORD>(block, (m_format.nAvgBytesPerSec / 50) / block * block);
    m_sliceBytes = std::min<DWORD>(m_sliceBytes, std::max<DWORD>(block, m_bytes / 10 / block * block));
    m_leadBytes = std::max<DWORD>(m_sliceBytes * 2, m_format.nAvgBytesPerSec / 5);

    CALCall call(m_device);
    alGetError();
    alGenSources(1, &m_source);
    if (alGetError() != AL_NO_ERROR) {
        m_source = 0;
        return;
    }
    m_device->AddBuffer(this);
    if (Is3D()) {
        // Stereo data in a 3D buffer is heard as one point, as mono is.
        if (alIsExtensionPresent("AL_SOFT_source_spatialize"))
            alSourcei(m_source, AL_SOURCE_SPATIALIZE_SOFT, AL_TRUE);
        Apply3D();
        ApplyRolloff(m_device->m_listener.flRolloffFactor);
    } else {
        alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(m_source, AL_ROLLOFF_FACTOR, 0.0f);
        ApplyPan();
    }
}

CALBuffer::~CALBuffer()
{
    if (m_source) {
        alSourceStop(m_source);
        alSourcei(m_source, AL_BUFFER, 0);
        alDeleteSources(1, &m_source);
    }
    for (const Slice& slice : m_queued)
        alDeleteBuffers(1, &slice.buffer);
    if (!m_spare.empty())
        alDeleteBuffers(static_cast<ALsizei>(m_spare.size()), m_spare.data());
    if (m_whole)
        alDeleteBuffers(1, &m_whole);
}

HRESULT CALBuffer::QueryInterface(REFIID riid, void** ppvObject)
{
    return QueryBuffer<IDirectSound3DBuffer>(this, riid, IID_IDirectSound3DBuffer, Is3D(), ppvObject);
}

ULONG CALBuffer::AddRef() { return ++m_refs; }

ULONG CALBuffer::Release()
{
    ULONG refs = --m_refs;
    if (refs == 0) {
        CALDevice* device = m_device;
        {
            CALCall call(device);
            device->RemoveBuffer(this);
            delete this;
        }
        // Outside the lock: the device's destruction waits for its pump thread.
        device->Release();
    }
    return refs;
}

ALenum CALBuffer::ALFormat() const
{
    if (m_format.nChannels == 1)
        return m_format.wBitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    return m_format.wBitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

//--- Playing ------------------------------------------------------------------------

void CALBuffer::Refresh()
{
    if (!m_playing)
        return;
    if (IsRing()) {
        Pump();
        return;
    }
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
        // A one-shot play reached its end: the next Play starts from the top.
        m_playing = false;
        m_cursor = 0;
    }
}

DWORD CALBuffer::PlayCursor()
{
    Refresh();
    if (!m_playing)
        return m_cursor;
    // A playing ring always has a slice with the mixer (Pump ends it
    // otherwise): only then may the mixer be asked for an offset, because
    // this OpenAL aborts the process when a source that still holds a voice
    // is asked for one with nothing queued.
    if (IsRing() && m_queued.empty())
        return m_queueOffset;
    ALint offset = 0;
    alGetSourcei(m_source, AL_BYTE_OFFSET, &offset);
    DWORD base = IsRing() && !m_queued.empty() ? m_queued.front().offset : 0;
    DWORD cursor = (base + static_cast<DWORD>(std::max(offset, 0))) % m_bytes;
    return cursor - cursor % m_format.nBlockAlign;
}

void CALBuffer::StartSource()
{
    alSourcef(m_source, AL_PITCH, static_cast<float>(m_frequency) / static_cast<float>(m_format.nSamplesPerSec));
    alSourcef(m_source, AL_GAIN, GainFromVolume(m_volume));
    if (IsRing()) {
        alSourcei(m_source, AL_LOOPING, AL_FALSE);
        m_queueOffset = m_cursor;
        m_queueEnded = false;
        QueueSlices();
        alSourcePlay(m_source);
        return;
    }
    if (m_dirty) {
        if (!m_whole)
            alGenBuffers(1, &m_whole);
        alSourcei(m_source, AL_BUFFER, 0);
        alGetError();
        alBufferData(m_whole, ALFormat(), m_data.data(), static_cast<ALsizei>(m_bytes),
                     static_cast<ALsizei>(m_format.nSamplesPerSec));
        m_dirty = false;
        // The mixer copied the bytes: a buffer that can have them again lets ours go.
        if (m_refill && alGetError() == AL_NO_ERROR) {
            std::vector<BYTE>().swap(m_data);
            m_givenUp = true;
        }
    }
    alSourcei(m_source, AL_BUFFER, static_cast<ALint>(m_whole));
    alSourcei(m_source, AL_LOOPING, m_looping ? AL_TRUE : AL_FALSE);
    // An offset set on a stopped source applies when it starts.
    alSourcei(m_source, AL_BYTE_OFFSET, static_cast<ALint>(m_cursor));
    alSourcePlay(m_source);
}

void CALBuffer::StopSource()
{
    alSourceStop(m_source);
    if (IsRing())
        DetachSlices();
}

void CALBuffer::DetachSlices()
{
    alSourcei(m_source, AL_BUFFER, 0);
    for (const Slice& slice : m_queued)
        m_spare.push_back(slice.buffer);
    m_queued.clear();
}

void CALBuffer::QueueSlices()
{
    DWORD queued = 0;
    for (const Slice& slice : m_queued)
        queued += slice.bytes;
    while (queued < m_leadBytes && !m_queueEnded) {
        DWORD bytes = std::min(m_sliceBytes, m_bytes - m_queueOffset);
        ALuint buffer = 0;
        if (!m_spare.empty()) {
            buffer = m_spare.back();
            m_spare.pop_back();
        } else {
            // A failed name would be queued as an empty entry, which the
            // mixer cannot play nor report a position in: try again at the
            // next pump instead.
            alGetError();
            alGenBuffers(1, &buffer);
            if (alGetError() != AL_NO_ERROR || buffer == 0)
                break;
        }
        alBufferData(buffer, ALFormat(), m_data.data() + m_queueOffset, static_cast<ALsizei>(bytes),
                     static_cast<ALsizei>(m_format.nSamplesPerSec));
        alSourceQueueBuffers(m_source, 1, &buffer);
        m_queued.push_back({buffer, m_queueOffset, bytes});
        queued += bytes;
        m_queueOffset += bytes;
        if (m_queueOffset >= m_bytes) {
            m_queueOffset = 0;
            if (!m_looping)
                m_queueEnded = true;
        }
    }
}

void CALBuffer::Pump()
{
    if (!m_playing)
        return;
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && !m_queued.empty()) {
        ALuint buffer = m_queued.front().buffer;
        alSourceUnqueueBuffers(m_source, 1, &buffer);
        m_spare.push_back(buffer);
        m_queued.pop_front();
    }
    QueueSlices();
    if (m_queued.empty()) {
        // A one-shot ring played its last slice (or no slice could be had).
        // The source is stopped outright before its buffers go, whatever
        // state it reported, so that no voice is ever left on an empty
        // queue: asked for its offset, such a source makes this OpenAL abort.
        alSourceStop(m_source);
        alSourcei(m_source, AL_BUFFER, 0);
        m_playing = false;
        m_cursor = 0;
        return;
    }
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING)
        return;
    // The mixer ran dry because the pump was late: carry on from what is queued.
    alSourcePlay(m_source);
}

HRESULT CALBuffer::Play(DWORD reserved1, DWORD priority, DWORD flags)
{
    if (reserved1 != 0 || priority != 0)
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    bool looping = (flags & DSBPLAY_LOOPING) != 0;
    Refresh();
    if (m_playing) {
        if (looping != m_looping) {
            m_looping = looping;
            if (IsRing())
                m_queueEnded = false;
            else
                alSourcei(m_source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
        }
        return DS_OK;
    }
    m_looping = looping;
    m_playing = true;
    StartSource();
    return DS_OK;
}

HRESULT CALBuffer::Stop()
{
    CALCall call(m_device);
    if (m_playing) {
        m_cursor = PlayCursor();
        if (m_playing)
            StopSource();
        m_playing = false;
    }
    return DS_OK;
}

HRESULT CALBuffer::SetCurrentPosition(DWORD position)
{
    CALCall call(m_device);
    if (position >= m_bytes)
        return DSERR_INVALIDPARAM;
    position -= position % m_format.nBlockAlign;
    Refresh();
    m_cursor = position;
    if (m_playing) {
        StopSource();
        StartSource();
    }
    return DS_OK;
}

HRESULT CALBuffer::GetCurrentPosition(DWORD* pPlay, DWORD* pWrite)
{
    CALCall call(m_device);
    DWORD play = PlayCursor();
    DWORD write = play;
    if (m_playing)
        write = IsRing() ? m_queueOffset : (play + m_format.nBlockAlign * (m_format.nSamplesPerSec / 100)) % m_bytes;
    if (pPlay)
        *pPlay = play;
    if (pWrite)
        *pWrite = write;
    return DS_OK;
}

HRESULT CALBuffer::GetStatus(DWORD* pStatus)
{
    if (!pStatus)
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    Refresh();
    *pStatus = DSBSTATUS_LOCSOFTWARE;
    if (m_playing)
        *pStatus |= DSBSTATUS_PLAYING | (m_looping ? DSBSTATUS_LOOPING : 0);
    return DS_OK;
}

HRESULT CALBuffer::Restore() { return DS_OK; }

HRESULT CALBuffer::SetRefill(SoundRefill refill)
{
    CALCall call(m_device);
    if (IsRing())
        return DSERR_INVALIDCALL;
    // Cleared while the bytes are given up: the mixer's copy plays on, and a
    // Lock answers DSERR_BUFFERLOST.
    m_refill = std::move(refill);
    return DS_OK;
}

//--- Data ---------------------------------------------------------------------------

HRESULT CALBuffer::Lock(DWORD offset, DWORD bytes, void** pp1, DWORD* pn1, void** pp2, DWORD* pn2, DWORD flags)
{
    if (!pp1 || !pn1)
        return DSERR_INVALIDPARAM;
    *pp1 = nullptr;
    *pn1 = 0;
    if (pp2)
        *pp2 = nullptr;
    if (pn2)
        *pn2 = 0;
    CALCall call(m_device);
    if (m_locked)
        return DSERR_INVALIDCALL;
    if (flags & DSBLOCK_FROMWRITECURSOR) {
        DWORD write = 0;
        GetCurrentPosition(nullptr, &write);
        offset = write;
    }
    if (flags & DSBLOCK_ENTIREBUFFER) {
        offset = 0;
        bytes = m_bytes;
    }
    if (offset >= m_bytes || bytes == 0 || bytes > m_bytes)
        return DSERR_INVALIDPARAM;
    if (m_givenUp) {
        std::vector<BYTE> data(m_bytes, m_format.wBitsPerSample == 8 ? 0x80 : 0);
        if (!m_refill || !m_refill(data.data(), m_bytes))
            return DSERR_BUFFERLOST;
        m_data = std::move(data);
        m_givenUp = false;
    }
    DWORD first = std::min(bytes, m_bytes - offset);
    if (first < bytes && (!pp2 || !pn2))
        return DSERR_INVALIDPARAM;
    *pp1 = m_data.data() + offset;
    *pn1 = first;
    if (first < bytes) {
        *pp2 = m_data.data();
        *pn2 = bytes - first;
    }
    m_locked = true;
    return DS_OK;
}

HRESULT CALBuffer::Unlock(void* p1, DWORD n1, void* p2, DWORD n2)
{
    CALCall call(m_device);
    if (!m_locked)
        return DSERR_INVALIDCALL;
    BYTE* begin = m_data.data();
    BYTE* end = begin + m_bytes;
    auto inside = [&](void* p, DWORD n) {
        BYTE* b = static_cast<BYTE*>(p);
        return !p || (b >= begin && b <= end && n <= static_cast<DWORD>(end - b));
    };
    if (!inside(p1, n1) || !inside(p2, n2))
        return DSERR_INVALIDPARAM;
    m_locked = false;
    m_dirty = true;
    return DS_OK;
}

HRESULT CALBuffer::GetCaps(DSBCAPS* pCaps)
{
    if (!pCaps || pCaps->dwSize != sizeof(DSBCAPS))
        return DSERR_INVALIDPARAM;
    *pCaps = {sizeof(DSBCAPS), m_flags | DSBCAPS_LOCSOFTWARE, m_bytes, 0, 0};
    return DS_OK;
}

HRESULT CALBuffer::GetFormat(WAVEFORMATEX* pFormat, DWORD size, DWORD* pWritten)
{
    return CopyFormat(m_format, pFormat, size, pWritten);
}

HRESULT CALBuffer::SetFormat(const WAVEFORMATEX*) { return DSERR_INVALIDCALL; }

//--- Volume, pan, frequency -----------------------------------------------------------

HRESULT CALBuffer::GetVolume(LONG* pVolume)
{
    if (!pVolume)
        return DSERR_INVALIDPARAM;
    if (!(m_flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    CALCall call(m_device);
    *pVolume = m_volume;
    return DS_OK;
}

HRESULT CALBuffer::SetVolume(LONG volume)
{
    if (!(m_flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    m_volume = volume;
    alSourcef(m_source, AL_GAIN, GainFromVolume(volume));
    return DS_OK;
}

HRESULT CALBuffer::GetPan(LONG* pPan)
{
    if (!pPan)
        return DSERR_INVALIDPARAM;
    if (!(m_flags & DSBCAPS_CTRLPAN))
        return DSERR_CONTROLUNAVAIL;
    CALCall call(m_device);
    *pPan = m_pan;
    return DS_OK;
}

HRESULT CALBuffer::SetPan(LONG pan)
{
    if (!(m_flags & DSBCAPS_CTRLPAN) || Is3D())
        return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT)
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    m_pan = pan;
    ApplyPan();
    return DS_OK;
}

void CALBuffer::ApplyPan()
{
    // A 2D voice sits on a unit circle around the listener: the pan turns it
    // from straight ahead (0) to hard left or right (±10000).
    float angle = static_cast<float>(m_pan) / 10000.0f * (kPi / 2.0f);
    alSource3f(m_source, AL_POSITION, std::sin(angle), 0.0f, -std::cos(angle));
}

HRESULT CALBuffer::GetFrequency(DWORD* pFrequency)
{
    return ReadLocked(m_device, pFrequency, m_frequency);
}

HRESULT CALBuffer::SetFrequency(DWORD frequency)
{
    if (!(m_flags & DSBCAPS_CTRLFREQUENCY))
        return DSERR_CONTROLUNAVAIL;
    if (frequency == DSBFREQUENCY_ORIGINAL)
        frequency = m_format.nSamplesPerSec;
    if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    m_frequency = frequency;
    alSourcef(m_source, AL_PITCH, static_cast<float>(m_frequency) / static_cast<float>(m_format.nSamplesPerSec));
    return DS_OK;
}

//--- 3D -----------------------------------------------------------------------------

void CALBuffer::Apply3D()
{
    ALfloat position[3], velocity[3], direction[3];
    ToAL(m_3d.vPosition, position);
    ToAL(m_3d.vVelocity, velocity);
    ToAL(m_3d.vConeOrientation, direction);
    bool disabled = m_3d.dwMode == DS3DMODE_DISABLE;
    alSourcei(m_source, AL_SOURCE_RELATIVE, m_3d.dwMode != DS3DMODE_NORMAL ? AL_TRUE : AL_FALSE);
    if (disabled) {
        alSource3f(m_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(m_source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    } else {
        alSourcefv(m_source, AL_POSITION, position);
        alSourcefv(m_source, AL_VELOCITY, velocity);
    }
    alSourcefv(m_source, AL_DIRECTION, direction);
    alSourcef(m_source, AL_CONE_INNER_ANGLE, static_cast<float>(m_3d.dwInsideConeAngle));
    alSourcef(m_source, AL_CONE_OUTER_ANGLE, static_cast<float>(m_3d.dwOutsideConeAngle));
    alSourcef(m_source, AL_CONE_OUTER_GAIN, GainFromVolume(m_3d.lConeOutsideVolume));
    alSourcef(m_source, AL_REFERENCE_DISTANCE, m_3d.flMinDistance);
    alSourcef(m_source, AL_MAX_DISTANCE, m_3d.flMaxDistance);
    ApplyRolloff(m_device->m_listener.flRolloffFactor);
}

void CALBuffer::ApplyRolloff(float rolloff)
{
    if (Is3D())
        alSourcef(m_source, AL_ROLLOFF_FACTOR, m_3d.dwMode == DS3DMODE_DISABLE ? 0.0f : rolloff);
}

HRESULT CALBuffer::GetAllParameters(DS3DBUFFER* pParams)
{
    if (!pParams || pParams->dwSize != sizeof(DS3DBUFFER))
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    *pParams = m_3d;
    return DS_OK;
}

HRESULT CALBuffer::SetAllParameters(const DS3DBUFFER* pParams, DWORD)
{
    if (!pParams || pParams->dwSize != sizeof(DS3DBUFFER))
        return DSERR_INVALIDPARAM;
    const DS3DBUFFER& p = *pParams;
    if (!ValidVector(p.vPosition) || !ValidVector(p.vVelocity) || !ValidVector(p.vConeOrientation) ||
        !ValidConeAngles(p.dwInsideConeAngle, p.dwOutsideConeAngle) ||
        p.lConeOutsideVolume < DSBVOLUME_MIN || p.lConeOutsideVolume > DSBVOLUME_MAX ||
        !ValidPositive(p.flMinDistance) || !ValidPositive(p.flMaxDistance) || p.flMaxDistance < p.flMinDistance ||
        p.dwMode > DS3DMODE_DISABLE)
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    m_3d = p;
    Apply3D();
    return DS_OK;
}

HRESULT CALBuffer::GetPosition(D3DVECTOR* pPosition)
{
    return ReadLocked(m_device, pPosition, m_3d.vPosition);
}

HRESULT CALBuffer::SetPosition(float x, float y, float z, DWORD)
{
    D3DVECTOR v{x, y, z};
    if (!ValidVector(v))
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    m_3d.vPosition = v;
    Apply3D();
    return DS_OK;
}

HRESULT CALBuffer::GetVelocity(D3DVECTOR* pVelocity)
{
    return ReadLocked(m_device, pVelocity, m_3d.vVelocity);
}

HRESULT CALBuffer::SetVelocity(float x, float y, float z, DWORD)
{
    D3DVECTOR v{x, y, z};
    if (!ValidVector(v))
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    m_3d.vVelocity = v;
    Apply3D();
    return DS_OK;
}

HRESULT CALBuffer::GetConeAngles(DWORD* pInside, DWORD* pOutside)
{
    CALCall call(m_device);
    if (pInside)
        *pInside = m_3d.dwInsideConeAngle;
    if (pOutside)
        *pOutside = m_3d.dwOutsideConeAngle;
    return DS_OK;
}

HRESULT CALBuffer::SetConeAngles(DWORD inside, DWORD outside, DWORD)
{
    if (!ValidConeAngles(inside, outside))
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    m_3d.dwInsideConeAngle = inside;
    m_3d.dwOutsideConeAngle = outside;
    Apply3D();
    return DS_OK;
}

HRESULT CALBuffer::GetMinDistance(float* pMin)
{
    return ReadLocked(m_device, pMin, m_3d.flMinDistance);
}

HRESULT CALBuffer::SetMinDistance(float min, DWORD)
{
    if (!ValidPositive(min))
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    m_3d.flMinDistance = min;
    Apply3D();
    return DS_OK;
}

HRESULT CALBuffer::GetMaxDistance(float* pMax)
{
    return ReadLocked(m_device, pMax, m_3d.flMaxDistance);
}

HRESULT CALBuffer::SetMaxDistance(float max, DWORD)
{
    if (!ValidPositive(max))
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    m_3d.flMaxDistance = max;
    Apply3D();
    return DS_OK;
}

HRESULT CALBuffer::GetMode(DWORD* pMode)
{
    return ReadLocked(m_device, pMode, m_3d.dwMode);
}

HRESULT CALBuffer::SetMode(DWORD mode, DWORD)
{
    if (mode > DS3DMODE_DISABLE)
        return DSERR_INVALIDPARAM;
    CALCall call(m_device);
    m_3d.dwMode = mode;
    Apply3D();
    return DS_OK;
}

} // namespace Platform::DSound

namespace Platform {

HRESULT SetStaticBufferRefill(IDirectSoundBuffer* buffer, SoundRefill refill)
{
    auto* own = dynamic_cast<DSound::CALBuffer*>(buffer);
    if (!own)
        return DSERR_INVALIDCALL;
    return own->SetRefill(std::move(refill));
}

} // namespace Platform
