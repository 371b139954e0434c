// CScreensaverApp: the sound device and music player by the user's
// settings, the sound-object factory, volumes, the listener, and the
// wallpaper-mode sound switches. The audio itself is behind IShellSound;
// without one installed everything here runs silent.
#include "D3DApplication/ScreensaverApp.h"

#include "Platform/DSound/DSound.h"
#include "Platform/InstanceLock.h"
#include "Scene/Camera.h"
#include "Scene/Object.h"
#include "Sound/SoundObject.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"

#include <cstring>

namespace {

// File name printed in the "Error in" log lines next to their fixed numbers.
constexpr const char* kUnitFile = "src/D3DApplication/ScreensaverSounds.cpp";
// Held by the one hosted screensaver that plays sound and music.
constexpr const char* kHostedSoundLockName = "Tessaly Screensaver sound";

// WAV only for a name longer than its extension ending in ".wav" or ".WAV".
bool IsWavName(const char* name)
{
    // Example: "a.wav" (length 5) matches. ".wav" alone (length 4) does not, and neither does
    // mixed case such as ".Wav".
    if (!name)
        return false;
    const std::size_t length = std::strlen(name);
    if (length <= 4)
        return false;
    const char* tail = name + length - 4;
    return std::strcmp(tail, ".wav") == 0 || std::strcmp(tail, ".WAV") == 0;
}

} // namespace

// The preview never claims sound. Otherwise the named lock is kept in m_pHostSoundLock while held.
// On failure it is released, leaving the member null.
bool CScreensaverApp::ClaimHostedSound()
{
    if (m_HostWindow.mode == HostWindowMode::Preview) {
        LogPrintf(&g_Log, "HOST: the preview plays no sound\n");
        return false;
    }
    m_pHostSoundLock = std::make_unique<Platform::InstanceLock>();
    if (m_pHostSoundLock->TryAcquire(kHostedSoundLockName))
        return true;
    m_pHostSoundLock.reset();
    LogPrintf(&g_Log, "HOST: another monitor's screensaver plays the sound\n");
    return false;
}

void CScreensaverApp::InitSounds()
{
    IShellSound* sound = GetShellSound();
    // When a hosted instance loses the claim, both pending flags are cleared and no device starts.
    // m_bSoundsOn and m_bMusicOn are not set here, but a music player is still made if a sound
    // layer exists.
    if ((m_bSoundSetupPending || m_bMusicSetupPending) && IsHostedMode() && !ClaimHostedSound()) {
        // Silent, without touching the user's sound settings.
        m_bSoundSetupPending = false;
        m_bMusicSetupPending = false;
        m_pMusicPlayer = sound ? sound->NewMusicPlayer() : nullptr;
        return;
    }
    if (m_bSoundSetupPending) {
        m_bSoundSetupPending = false;
        const bool disabled = GetSettingInt("DisableSound") != 0;
        const bool up = !disabled && sound && sound->InitDevice(m_hMainWindow);
        if (up) {
            m_bSoundsOn = true;
            if (m_pMainScene) {
                // The two dummy objects fix the distance factor as 1/distance; for example,
                // markers 4 units apart give 0.25. A zero distance logs an error, and if either
                // object is missing nothing is logged.
                Object* first = m_pMainScene->FindObject("Dummy_meter01", Object::kTypeObject);
                Object* second = m_pMainScene->FindObject("Dummy_meter02", Object::kTypeObject);
                if (first && second) {
                    const D3DXVECTOR3 difference = *second->GetPosition() - *first->GetPosition();
                    const float distance = D3DXVec3Length(&difference);
                    const float factor = distance > 0.0f ? 1.0f / distance : 0.0f;
                    if (distance > 0.0f && sound->SetDistanceFactor(factor))
                        LogPrintf(&g_Log, " SetDistanceFactor: %f\n", static_cast<double>(factor));
                    else
                        LogPrintf(&g_Log, "Error in %s, line %u\n", kUnitFile, 2688u);
                }
            }
        } else if (!disabled) {
            LogPrintf(&g_Log, "Warning: the sound output did not start; sounds are off for this run\n");
            // Records the failure as DisableSound = 1 in m_Settings.
            m_Settings.Get("DisableSound") = NodeValue::FromInt(1);
        }
    }
    if (m_bMusicSetupPending) {
        m_bMusicSetupPending = false;
        // A player is created whenever music setup runs, even if music is disabled. An already
        // started sound device is reused, and otherwise one start is attempted.
        m_pMusicPlayer = sound ? sound->NewMusicPlayer() : nullptr;
        if (GetSettingInt("DisableMusic") != 0)
            return;
        if (m_bSoundsOn || (sound && sound->InitDevice(m_hMainWindow))) {
            m_bMusicOn = true;
        } else {
            LogPrintf(&g_Log, "Warning: the sound output did not start; music is off for this run\n");
            m_Settings.Get("DisableMusic") = NodeValue::FromInt(1);
        }
    }
}

// Every object returned is recorded in m_SoundObjects, and ReleaseSounds frees it there. Its sound
// is only loaded while m_bSoundsOn is set; the WAV flag comes from the name's extension.
SoundObject* CScreensaverApp::CreateSoundObject(int resourceId, const char* name, bool positional,
                                                bool frequencyControl)
{
    IShellSound* sound = GetShellSound();
    if (!sound) {
        // Callers keep and play what they get: without a sound layer they get
        // an object without a buffer, which plays nothing.
        SoundObject* silent = new SoundObject();
        m_SoundObjects.push_back(silent);
        return silent;
    }
    SoundObject* object = sound->NewSoundObject();
    if (!object)
        object = new SoundObject();
    if (m_bSoundsOn) {
        if (name)
            LogPrintf(&g_Log, "Loading sound %s\n", name);
        if (!sound->CreateSound(object, resourceId, name, IsWavName(name), positional, frequencyControl))
            LogPrintf(&g_Log, "Error in %s, line %u\n", kUnitFile, 2831u);
        else if (!sound->SetVolume(object, GetSettingInt("SoundsVolumePercentage")))
            LogPrintf(&g_Log, "Error in %s, line %u\n", kUnitFile, 2825u);
    }
    // Only the first object pushed is primed. If it has no buffer, the list is no longer empty and
    // no later object gets primed.
    if (m_SoundObjects.empty() && sound->HasBuffer(object)) {
        // The first sound is played once silently, so the device's start-up
        // costs are paid now rather than when the scene first plays a sound.
        int volume = 0;
        std::string error;
        if (!sound->GetVolume(object, volume, error)) {
            LogPrintf(&g_Log, "  SoundObject::GetVolume error: GetVolume for %s returned %s\n", name ? name : "",
                      error.c_str());
            // After a failed GetVolume the object is restored to volume 0.
            volume = 0;
        }
        sound->SetVolume(object, 0);
        sound->Play(object, false);
        sound->StopAndRewind(object);
        sound->SetVolume(object, volume);
    }
    m_SoundObjects.push_back(object);
    return object;
}

SoundObject* CScreensaverApp::CreateSoundObject(const std::string& name, bool positional, bool frequencyControl)
{
    // Loads by name alone, with resource id 0.
    return CreateSoundObject(0, name.c_str(), positional, frequencyControl);
}

void CScreensaverApp::SetSoundsVolume(int percent, bool positionalOnly)
{
    IShellSound* sound = GetShellSound();
    if (!sound)
        return;
    for (SoundObject* object : m_SoundObjects) {
        if (!object || (positionalOnly && !sound->IsPositional(object)))
            continue;
        // The result is the percent of the stored volume setting, truncated. For example, 50 with
        // a setting of 80 gives 40. The setting is re-read for each object.
        const float volume =
            static_cast<float>(percent) / 100.0f * static_cast<float>(GetSettingInt("SoundsVolumePercentage"));
        sound->SetVolume(object, static_cast<int>(volume));
    }
}

void CScreensaverApp::ReleaseSounds()
{
    IShellSound* sound = GetShellSound();
    // The entries are nulled through the reference but the vector keeps its size. A second call
    // finds only nulls, and delete of null does nothing.
    for (SoundObject*& object : m_SoundObjects) {
        if (object && sound) {
            if (sound->HasBuffer(object))
                sound->StopAndRewind(object);
            sound->DeleteSoundObject(object);
        } else {
            delete object;  // a silent object made without a sound layer
        }
        object = nullptr;
    }
    if (m_pMusicPlayer && sound) {
        sound->StopMusic(m_pMusicPlayer);
        sound->DeleteMusicPlayer(m_pMusicPlayer);
    }
    // Cleared even without a sound layer, when the player is not deleted.
    m_pMusicPlayer = nullptr;
}

void CScreensaverApp::UpdateSounds()
{
    IShellSound* sound = GetShellSound();
    if (!sound)
        return;
    sound->UpdateAll();
    // Without a camera only UpdateAll runs and the listener stays where it was.
    Camera* camera = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr;
    if (!camera)
        return;
    const D3DXVECTOR3 position = *camera->GetPosition();
    camera->UpdateViewMatrix();
    const D3DXMATRIX& view = camera->GetViewMatrix();
    // In a D3DX row-vector view matrix the third column holds the camera's forward axis.
    const D3DXVECTOR3 front(view._13, view._23, view._33);
    camera->UpdateViewMatrix();
    D3DXVECTOR3 top = camera->GetUpVector();
    if (camera->GetSwizzleYZ())
        std::swap(top.y, top.z);
    // Velocity is passed as zero, so the listener is treated as still.
    sound->UpdateListener(position, D3DXVECTOR3(0.0f, 0.0f, 0.0f), front, top, 0.0f);
}

bool CScreensaverApp::IsSoundsInWallpaper()
{
    return GetSettingInt("SoundsInWallpaper") > 0;
}

bool CScreensaverApp::IsMusicInWallpaper()
{
    return GetSettingInt("MusicInWallpaper") > 0;
}

void CScreensaverApp::ToggleSoundsInWallpaper()
{
    // Any positive value counts as on, so 2 flips to 0 and 0 or a negative value flips to 1.
    const int value = GetSettingInt("SoundsInWallpaper") > 0 ? 0 : 1;
    m_Settings.Get("SoundsInWallpaper") = NodeValue::FromInt(value);
    m_bSoundsInWallpaper = value > 0;
    // While active the mute is toggled at once, not set to a value. Otherwise the flag is stored
    // for later use.
    if (m_bActive) {
        if (IShellSound* sound = GetShellSound())
            sound->ToggleMuteAllSounds();
    } else {
        // Applied when the wallpaper starts again.
        m_bSoundsMutedByWallpaper = value > 0;
    }
    // Stored as text, such as "2: 1".
    RegWriteString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "SoundsInWallpaper",
                   FormatString("2: %u", static_cast<unsigned>(value)), IsWow64());
}

void CScreensaverApp::ToggleMusicInWallpaper()
{
    if (!m_pMusicPlayer)
        return;
    const int value = GetSettingInt("MusicInWallpaper") > 0 ? 0 : 1;
    m_Settings.Get("MusicInWallpaper") = NodeValue::FromInt(value);
    m_bMusicInWallpaper = value > 0;
    if (m_bActive) {
        if (IShellSound* sound = GetShellSound())
            sound->ToggleMuteMusic(m_pMusicPlayer);
    } else {
        m_bMusicMutedByWallpaper = value > 0;
    }
    RegWriteString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "MusicInWallpaper",
                   FormatString("2: %u", static_cast<unsigned>(value)), IsWow64());
}

void CScreensaverApp::OnMonitorPower(bool on)
{
    // Output is suspended while the monitor is off or the wallpaper is stopped or paused, and
    // resumed otherwise. This only happens in wallpaper mode.
    if (m_bWallpaperMode)
        Platform::SuspendSoundOutput(!on || IsKeptStopped());
}

bool CScreensaverApp::IsKeptStopped()
{
    return m_bWallpaperMode && m_pWallpaper && m_pWallpaper->IsStoppedOrPaused();
}
