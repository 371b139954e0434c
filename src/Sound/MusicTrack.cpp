/*
 * Forwards each playback call to the one back end a track holds, testing them in a fixed order and
 * giving a neutral result when none is set. Volumes pass through the track's range before they
 * reach the back end. The BASS mute state is kept on the track, because the library's Mute and
 * Unmute calls take no stream.
 */
#include "Sound/MusicTrack.h"

#include "Sound/BassLibrary.h"
#include "Sound/DirectShowObject.h"
#include "Sound/OggStream.h"
#include "Sound/SoundObject.h"

#include <algorithm>

CMusicTrack::CMusicTrack() = default;

CMusicTrack::~CMusicTrack()
{
    // Release stops the back end before it is dropped.
    Release();
}

bool CMusicTrack::Play(bool looping)
{
    if (m_pSoundObject)
        return SUCCEEDED(m_pSoundObject->PlayBuffer(looping));
    if (m_pDirectShowObject)
        return m_pDirectShowObject->Play(looping);
    if (m_pOggStream)
        return m_pOggStream->Play(looping);
    if (m_nBassStream)
        return m_pBass->Play(m_nBassStream, looping);
    return false;
}

bool CMusicTrack::Stop()
{
    if (m_pSoundObject)
        return SUCCEEDED(m_pSoundObject->Stop());
    if (m_pDirectShowObject)
        return m_pDirectShowObject->Stop();
    if (m_pOggStream)
        return m_pOggStream->Stop();
    if (m_nBassStream)
        return m_pBass->Stop(m_nBassStream);
    return false;
}

bool CMusicTrack::IsPlaying()
{
    if (m_pSoundObject)
        return m_pSoundObject->IsPlaying();
    if (m_pDirectShowObject)
        return m_pDirectShowObject->IsPlaying();
    if (m_pOggStream)
        return m_pOggStream->IsPlaying();
    if (m_nBassStream)
        return m_pBass->IsPlaying(m_nBassStream);
    return false;
}

float CMusicTrack::GetPosition()
{
    // Sound objects report no position, so the player's fade-point check sees 0 for them.
    if (m_pSoundObject)
        return 0.0f;
    if (m_pDirectShowObject)
        return m_pDirectShowObject->GetPosition();
    if (m_pOggStream)
        return m_pOggStream->GetPosition();
    if (m_nBassStream)
        return m_pBass->GetPosition(m_nBassStream);
    return 0.0f;
}

float CMusicTrack::GetDuration()
{
    if (m_pSoundObject)
        return m_pSoundObject->GetDuration();
    if (m_pDirectShowObject)
        return m_pDirectShowObject->GetDuration();
    if (m_pOggStream)
        return m_pOggStream->GetDuration();
    if (m_nBassStream)
        return m_pBass->GetDuration(m_nBassStream);
    return 0.0f;
}

void CMusicTrack::SetVolume(long percent)
{
    // The default range skips the arithmetic. Otherwise, with range 20 to 60, percent 50 becomes
    // 40 * 0.5 + 20 = 40.
    if (m_nVolumeMin != 0 || m_nVolumeMax != 100)
        percent = static_cast<long>((m_nVolumeMax - m_nVolumeMin) * (percent * 0.01) + m_nVolumeMin);
    // The mapped value is what GetVolume reports, not the percent passed in.
    m_nVolume = percent;
    // Negative results are raised to 0 for the sound object and for BASS. The BASS value is the
    // percent times 100, so 40 becomes 4000.
    if (m_pSoundObject)
        m_pSoundObject->SetVolume(static_cast<unsigned>(std::max(0L, percent)));
    else if (m_pDirectShowObject)
        m_pDirectShowObject->SetVolume(percent);
    else if (m_pOggStream)
        m_pOggStream->SetVolume(percent);
    else if (m_nBassStream)
        m_pBass->SetVolume(static_cast<std::uint32_t>(std::max(0L, percent) * 100));
}

void CMusicTrack::SetVolumeRange(long minimum, long maximum)
{
    m_nVolumeMin = minimum;
    m_nVolumeMax = maximum;
}

void CMusicTrack::ToggleMute()
{
    if (m_pSoundObject) {
        m_pSoundObject->ToggleMute();
    } else if (m_pDirectShowObject) {
        m_pDirectShowObject->ToggleMute();
    } else if (m_pOggStream) {
        m_pOggStream->ToggleMute();
    } else if (m_nBassStream) {
        // The flag records this track's mute, so that Release can undo it and IsMuted can report
        // it.
        if (m_bBassMuted)
            m_pBass->Unmute();
        else
            m_pBass->Mute();
        m_bBassMuted = !m_bBassMuted;
    }
}

bool CMusicTrack::IsMuted() const
{
    if (m_pSoundObject)
        return m_pSoundObject->IsMuted();
    if (m_pDirectShowObject)
        return m_pDirectShowObject->IsMuted();
    // An Ogg stream without a ring falls through to the BASS flag, which stays false for such a
    // track.
    if (m_pOggStream && m_pOggStream->GetRing())
        return m_pOggStream->GetRing()->IsMuted();
    return m_bBassMuted;
}

void CMusicTrack::Release()
{
    // Stop runs first, while the back end still exists. The library pointer is cleared last, so a
    // second Release finds no stream and makes no BASS call.
    Stop();
    m_pSoundObject.reset();
    m_pDirectShowObject.reset();
    m_pOggStream.reset();
    if (m_nBassStream) {
        // A muted stream is unmuted before it is freed, so the mute does not outlive the track.
        if (m_bBassMuted)
            m_pBass->Unmute();
        m_pBass->FreeStream(m_nBassStream);
    }
    m_nBassStream = 0;
    m_bBassMuted = false;
    m_pBass = nullptr;
}

void CMusicTrack::SetSoundObject(std::unique_ptr<SoundObject> object)
{
    m_pSoundObject = std::move(object);
}

void CMusicTrack::SetOggStream(std::unique_ptr<COggStream> stream)
{
    m_pOggStream = std::move(stream);
}

void CMusicTrack::SetDirectShowObject(std::unique_ptr<DirectShowObject> object)
{
    m_pDirectShowObject = std::move(object);
}

void CMusicTrack::SetBassStream(CBassLibrary* bass, std::uint32_t stream)
{
    m_pBass = bass;
    // Without a library the stream is dropped, which leaves the track with no BASS back end.
    m_nBassStream = bass ? stream : 0;
}
