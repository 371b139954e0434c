// SoundObject: one sound decoded whole into a static buffer of the sound
// device, 2D or 3D, played once, looping or a number of times, with its
// volume in percent mapped through a per-object range, optionally following
// a scene object.
//
// Every SoundObject is listed in g_SoundObjects from construction until its
// destruction; the free functions below walk that list (the shell mutes,
// updates and re-volumes all sounds through them).
//
// Volume law (every audio volume of the program): percent p to hundredths of
// a decibel as floor(5000 × log10(p / 100) + 0.5), 0 % as -10000 (silence);
// back as floor(10^(v / 5000) × 100 + 0.5), -10000 as 0 %.
//
// Axes: positions and velocities are in scene axes; the object exchanges
// their second and third components at the device.
//
// Failures are one log line ("  SoundObject::<Op> error: <call> for <name>
// returned <result>\n") and the result code; nothing is thrown. An object
// whose creation failed has no buffer: its operations return E_FAIL or do
// nothing, and it never plays.
//
// Thread: main thread only.
#pragma once

#include "Platform/D3DX/D3DXMath.h"
#include "Platform/DSound/DSound.h"
#include "Sound/SoundRead.h"

#include <memory>
#include <string>
#include <vector>

class Object;

// Reader types for SoundObject::Create.
inline constexpr int kSoundReaderWave = 0;
inline constexpr int kSoundReaderOgg = 1;

class SoundObject
{
public:
    // Told after every 100000-byte piece a sound decodes, so a loading screen
    // can stay alive. Both arguments are 0.
    class CLoadingProgressHandler
    {
    public:
        virtual ~CLoadingProgressHandler() = default;
        virtual void OnProgress(int done, int total) = 0;
    };
    // The handler for every later creation; nullptr for none. Not owned.
    static void SetLoadingProgressHandler(CLoadingProgressHandler* handler);

    // Empty (no buffer), listed in g_SoundObjects.
    SoundObject();
    // Releases reader and buffers (without stopping first) and leaves the list.
    ~SoundObject();
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;

    //--- Creation and data
    // Reads the sound (id != 0: the resource with that id; else the resource
    // or file of that name) with the reader type (kSoundReaderWave or
    // kSoundReaderOgg; others: E_FAIL) into a new buffer, 3D or not, with
    // frequency control or not. The name is the object's name afterwards, or
    // "Sound id <id>" when empty. Needs InitDirectSound to have succeeded.
    // Returns the failure of buffer creation or of decoding (the latter
    // leaves a silent buffer).
    HRESULT Create(unsigned id, const char* name, int readerType, bool is3D, bool frequencyControl);
    // The two halves of Create: open the reader and make the buffer; decode
    // everything into it.
    HRESULT CreateStaticBuffer(unsigned id, const char* name, int readerType, bool is3D, bool frequencyControl);
    HRESULT FillBuffer();
    // Refills a buffer the device lost (reopening the sound); 0 when nothing was lost.
    HRESULT RestoreBuffers();

    //--- Playing
    // Plays from the start of the sound, looping or once. A playing sound is
    // rewound to its start.
    HRESULT PlayBuffer(bool looping);
    // Plays count times one after another (0 and 1 play once); Update starts
    // each repetition.
    HRESULT PlayBufferTimes(unsigned count);
    // Stops and rewinds. The repetitions left stay, so a sound stopped during
    // a repeated play is started again by the next Update.
    HRESULT Stop();
    // 3D sounds only (else E_FAIL); seconds below the duration.
    HRESULT SetPlayPosition(float seconds);
    // Seconds; -1.0 for a 2D sound or when unreadable.
    float GetPlayPosition();
    float GetDuration() const { return m_fDuration; }
    bool IsPlaying();

    //--- Volume and frequency
    // Percent (0 .. 100; more is held at full volume). Stored even when it
    // cannot be applied: without a buffer or while muted the result is E_FAIL
    // and the stored volume takes effect at the next unmute.
    HRESULT SetVolume(unsigned percent);
    // Percent read back from the buffer (0 without one or when unreadable).
    unsigned GetVolume();
    // The range a percent volume is mapped into; Set applies the volume again.
    HRESULT SetVolumeRange(unsigned minimum, unsigned maximum);
    void StoreVolumeRange(unsigned minimum, unsigned maximum);
    HRESULT ToggleMute();
    bool IsMuted() const { return m_bMuted; }
    // Samples per second; 0 without a buffer.
    DWORD GetFrequency();
    DWORD GetBaseFrequency() const { return m_dwBaseFrequency; }
    // Held inside the device's secondary sample-rate range first.
    HRESULT SetFrequency(DWORD frequency);

    //--- Position and 3D
    // All 3D values at once; a minimum distance below 1.1920929e-7 is raised to it.
    HRESULT SetObjectProperties(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity, float minDistance,
                                float maxDistance);
    // Keeps position and velocity as the device has them; sets the distances.
    HRESULT SetObjectPropertiesEx(float minDistance, float maxDistance);
    // Takes only the two distances of the record.
    HRESULT Set3DParameters(const DS3DBUFFER& params);
    HRESULT Get3DParameters(DS3DBUFFER* params);
    void GetDistances(float* minDistance, float* maxDistance) const;
    HRESULT SetPosition(const D3DXVECTOR3& position);
    // Zero for a 2D sound.
    D3DXVECTOR3 GetPosition();
    HRESULT SetVelocity(const D3DXVECTOR3& velocity);
    D3DXVECTOR3 GetVelocity();
    // Follows the object's world position from now on (null: no change).
    void AttachToObject(Object* object);
    Object* GetAttachedObject() const { return m_pObject; }
    void DetachObject() { m_pObject = nullptr; }
    // Sends the followed object's position (or the stored one).
    void UpdatePosition();
    // Degrees; nothing for a 2D sound.
    HRESULT SetConeAngles(DWORD insideAngle, DWORD outsideAngle);
    bool Is3D() const { return m_pDS3DBuffer != nullptr; }
    bool IsSoftwareMixed();
    DSBCAPS GetCaps();
    const std::string& GetName() const { return m_Name; }

    // Once per frame: follow the object, start the next repetition.
    void Update();

    // Repetitions still to start (for tests and diagnostics).
    unsigned GetPlaysLeft() const { return m_nPlaysLeft; }
    // The device buffer (no reference added); null without one.
    IDirectSoundBuffer* GetBuffer() const { return m_pDSBuffer; }

private:
    // Keeps the distances (the minimum raised to a tiny positive floor) and sends
    // every 3D parameter to the buffer; E_FAIL without a 3D buffer.
    HRESULT ApplyDistances(float minDistance, float maxDistance);
    HRESULT SendPosition();
    void ReleaseBuffers();
    // Decodes the source again into data (at most bytes); false when it
    // cannot be opened.
    bool ReadSourceAgain(BYTE* data, DWORD bytes) const;

    IDirectSoundBuffer* m_pDSBuffer = nullptr;
    IDirectSound3DBuffer* m_pDS3DBuffer = nullptr;
    DS3DBUFFER m_3DParams{};
    DWORD m_dwBufferBytes = 0;
    float m_fDuration = 0.0f;
    std::unique_ptr<CSoundRead> m_pReader;
    bool m_bPlaying = false;
    std::string m_Name;
    unsigned m_nVolumeMin = 0;
    unsigned m_nVolumeMax = 100;
    unsigned m_nVolume = 100;
    bool m_bMuted = false;
    unsigned m_nPlaysLeft = 0;
    D3DXVECTOR3 m_vPosition;
    Object* m_pObject = nullptr;
    DWORD m_dwBaseFrequency = 0;
    bool m_bLooping = false;
    float m_fMinDistance = 0.0f;
    float m_fMaxDistance = 0.0f;

    // Where the sound came from, so a lost buffer can be read again.
    unsigned m_nSourceId = 0;
    std::string m_SourceName;
    int m_nReaderType = kSoundReaderWave;
};

// Every live SoundObject, in creation order. Walk it on the main thread only.
extern std::vector<SoundObject*> g_SoundObjects;

// Mutes every unmuted sound and unmutes every muted one (unmuted sounds get
// their stored volume back). Returns the number of sounds.
int ToggleMuteAllSounds();
void UpdateAllSounds();
void UpdateAllSoundPositions();
// The first sound that follows the object, or null.
SoundObject* FindSoundByObject(const Object* object);

// The volume law (see above).
LONG PercentToDecibels(unsigned percent);
unsigned DecibelsToPercent(LONG hundredthsOfDecibel);
