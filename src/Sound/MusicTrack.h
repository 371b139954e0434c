// CMusicTrack: one track of the music player with exactly one playback back
// end: a SoundObject (decoded whole), a DirectShowObject (a user's music
// file), a COggStream, or a stream of the optional BASS library. Operations
// use the first back end that is set, in the order above; a track without
// one does nothing and reports not playing.
//
// The volume is percent of the music volume, mapped into the track's volume
// range unless that is the default 0 to 100.
//
// The operations are virtual so that tests can stand in tracks of their own.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

class CBassLibrary;
class COggStream;
class DirectShowObject;
class SoundObject;

class CMusicTrack
{
public:
    CMusicTrack();
    virtual ~CMusicTrack();
    CMusicTrack(const CMusicTrack&) = delete;
    CMusicTrack& operator=(const CMusicTrack&) = delete;

    virtual bool Play(bool looping);
    virtual bool Stop();
    virtual bool IsPlaying();
    // Seconds; 0 when the back end cannot tell.
    virtual float GetPosition();
    virtual float GetDuration();

    // Maps percent into the range, stores it and hands it to the back end.
    void SetVolume(long percent);
    // The last volume after range mapping, percent.
    long GetVolume() const { return m_nVolume; }
    // Stored only; used by the next SetVolume.
    void SetVolumeRange(long minimum, long maximum);
    void ToggleMute();
    bool IsMuted() const;

    // Stops and drops the back end.
    virtual void Release();

    // Back ends (the track owns them).
    void SetSoundObject(std::unique_ptr<SoundObject> object);
    void SetDirectShowObject(std::unique_ptr<DirectShowObject> object);
    void SetOggStream(std::unique_ptr<COggStream> stream);
    // bass: the player's library, which outlives the track.
    void SetBassStream(CBassLibrary* bass, std::uint32_t stream);

    DirectShowObject* GetDirectShowObject() const { return m_pDirectShowObject.get(); }
    COggStream* GetOggStream() const { return m_pOggStream.get(); }
    std::uint32_t GetBassStream() const { return m_nBassStream; }

private:
    std::unique_ptr<SoundObject> m_pSoundObject;
    std::unique_ptr<DirectShowObject> m_pDirectShowObject;
    std::unique_ptr<COggStream> m_pOggStream;
    CBassLibrary* m_pBass = nullptr;
    std::uint32_t m_nBassStream = 0;
    bool m_bBassMuted = false;
    long m_nVolumeMin = 0;   // percent
    long m_nVolumeMax = 100; // percent
    long m_nVolume = 100;    // percent, after range mapping
};
