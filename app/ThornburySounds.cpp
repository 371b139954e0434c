// The application object's sounds: the shell's sound start-up, then the
// town's own sounds and the music list, and their per-frame drive.
#include "Thornbury.h"

#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"
#include "Utils/Playlist.h"
#include "Utils/RegistryHelpers.h"

namespace {

constexpr const char* kBuiltInTrack = "music01.ogg";
constexpr unsigned kBuiltInTrackId = 200;
constexpr int kOggStream = 1;
constexpr int kMediaFile = 2;

} // namespace

int CThornbury::MusicTrackKind(const std::string& entry)
{
    // Entries ending in exactly "ogg" stream through the Ogg reader; anything
    // else (an upper-case "OGG" and names too short to tell included) goes
    // to the media player.
    return entry.size() >= 3 && entry.compare(entry.size() - 3, 3, "ogg") == 0 ? kOggStream : kMediaFile;
}

void CThornbury::InitSounds()
{
    try {
        CScreensaverApp::InitSounds();
        if (m_bSoundsOn && m_pMainScene) {
            m_SceneSounds.Create(
                *m_pMainScene, m_TuningControl,
                [this](int id, const char* name) { return CreateSoundObject(id, name, true, false); },
                m_DoorSoundSets,
                [this](int set, Object* at) { PlaySoundFromSet(static_cast<DoorSoundSet>(set), at); },
                GetQuality().m_nPeopleCountIndex, GetFlockEmitters());
        }
        InitMusicTracks();
    } catch (...) {
        m_bSoundsOn = false;
        m_bMusicOn = false;
        LogPrintf(&g_Log, "EXCEPTION: Sounds initialization failed\n");
    }
}

void CThornbury::InitMusicTracks()
{
    if (!m_pMusicPlayer)
        return;
    if (GetSettingInt("UsePlaylist") == 0) {
        m_pMusicPlayer->AddTrack(kBuiltInTrack, kBuiltInTrackId, kOggStream, 0, 100);
        return;
    }
    std::string text;
    if (FAILED(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Tessaly\\" + m_strScreensaverName, "PlayList", text,
                             IsWow64())))
        text.clear();
    CPlaylist playlist;
    playlist.Parse("", text);
    for (std::size_t i = 0; i < playlist.GetCount(); ++i) {
        const std::string entry = playlist.GetEntry(i);
        m_pMusicPlayer->AddTrack(entry, 0, MusicTrackKind(entry), 0, 100);
    }
}

const std::vector<Object*>* CThornbury::GetFlockEmitters()
{
    return m_Bats.GetFlock() ? &m_Bats.GetBatObjects() : nullptr;
}

void CThornbury::UpdateAmbientSounds()
{
    if (!m_bSoundsOn)
        return;
    m_SceneSounds.Update();
}

void CThornbury::ApplyTunedGroup(TunedGroup group, const std::string& path)
{
    if (group >= kTunedSoundsWind && group <= kTunedSoundsBirds)
        m_SceneSounds.ApplyTunedPath(path);
    else
        CProductScene::ApplyTunedGroup(group, path);
}
