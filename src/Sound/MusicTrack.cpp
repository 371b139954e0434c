#include "Sound/MusicTrack.h"

#include "Sound/BassLibrary.h"
#include "Sound/DirectShowObject.h"

#include <algorithm>

CMusicTrack::CMusicTrack() = default;

CMusicTrack::~CMusicTrack()
{
    Release();
}

bool CMusicTrack::Play(bool looping)
{
    if (m_pDirectShowObject)
        return m_pDirectShowObject->Play(looping);
    if (m_nBassStream)
        return m_pBass->Play(m_nBassStream, looping);
    return false;
}

bool CMusicTrack::Stop()
{
    if (m_pDirectShowObject)
        return m_pDirectShowObject->Stop();
    if (m_nBassStream)
        return m_pBass->Stop(m_nBassStream);
    return false;
}

bool CMusicTrack::IsPlaying()
{
    if (m_pDirectShowObject)
        return m_pDirectShowObject->IsPlaying();
    if (m_nBassStream)
        return m_pBass->IsPlaying(m_nBassStream);
    return false;
}

float CMusicTrack::GetPosition()
{
    if (m_pDirectShowObject)
        return m_pDirectShowObject->GetPosition();
    if (m_nBassStream)
        return m_pBass->GetPosition(m_nBassStream);
    return 0.0f;
}

float CMusicTrack::GetDuration()
{
    if (m_pDirectShowObject)
        return m_pDirectShowObject->GetDuration();
    if (m_nBassStream)
        return m_pBass->GetDuration(m_nBassStream);
    return 0.0f;
}

void CMusicTrack::SetVolume(long percent)
{
    if (m_nVolumeMin != 0 || m_nVolumeMax != 100)
        percent = static_cast<long>((m_nVolumeMax - m_nVolumeMin) * (percent * 0.01) + m_nVolumeMin);
    m_nVolume = percent;
    if (m_pDirectShowObject)
        m_pDirectShowObject->SetVolume(percent);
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
    if (m_pDirectShowObject) {
        m_pDirectShowObject->ToggleMute();
    } else if (m_nBassStream) {
        if (m_bBassMuted)
            m_pBass->Unmute();
        else
            m_pBass->Mute();
        m_bBassMuted = !m_bBassMuted;
    }
}

bool CMusicTrack::IsMuted() const
{
    if (m_pDirectShowObject)
        return m_pDirectShowObject->IsMuted();
    return m_bBassMuted;
}

void CMusicTrack::Release()
{
    Stop();
    m_pDirectShowObject.reset();
    if (m_nBassStream) {
        if (m_bBassMuted)
            m_pBass->Unmute();
        m_pBass->FreeStream(m_nBassStream);
    }
    m_nBassStream = 0;
    m_bBassMuted = false;
    m_pBass = nullptr;
}

void CMusicTrack::SetDirectShowObject(std::unique_ptr<DirectShowObject> object)
{
    m_pDirectShowObject = std::move(object);
}

void CMusicTrack::SetBassStream(CBassLibrary* bass, std::uint32_t stream)
{
    m_pBass = bass;
    m_nBassStream = bass ? stream : 0;
}
