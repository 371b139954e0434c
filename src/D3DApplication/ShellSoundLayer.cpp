/*
 * Adapts the program's sound layer to the shell's IShellSound interface. Each operation forwards
 * to the DirectSound device functions, SoundObject or CMusicPlayer, and returns false or does
 * nothing for a null object. The layer keeps two pieces of state. One records whether the device
 * was started, so InitDevice starts it only once until ReleaseDevice. The other is the shell's
 * progress handler: while one is set, the layer registers itself as SoundObject's process-wide
 * loading handler and passes each report on.
 */
#include "D3DApplication/ShellSoundLayer.h"

#include "Sound/DirectSoundDevice.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"

namespace {

class CShellSoundLayer final : public IShellSound, public SoundObject::CLoadingProgressHandler
{
public:
    // While a handler is set, the process-wide registration points at this object, so it is
    // cleared here before the layer is destroyed.
    ~CShellSoundLayer() override
    {
        if (m_pHandler)
            SoundObject::SetLoadingProgressHandler(nullptr);
    }

    bool InitDevice(HWND window) override
    {
        if (m_bStarted)
            return true;
        // A failed start leaves what it made before the failing step.
        ReleaseDirectSound();
        // On failure m_bStarted stays false, so the next call releases whatever was made and tries
        // again from the start.
        m_bStarted = SUCCEEDED(InitDirectSound(window));
        return m_bStarted;
    }
    bool SetDistanceFactor(float factor) override { return SUCCEEDED(::SetDistanceFactor(factor)); }
    void SetLoadingProgressHandler(CSoundLoadingProgressHandler* handler) override
    {
        m_pHandler = handler;
        SoundObject::SetLoadingProgressHandler(handler ? this : nullptr);
    }
    void OnProgress(int done, int total) override
    {
        if (m_pHandler)
            m_pHandler->OnProgress(done, total);
    }

    SoundObject* NewSoundObject() override { return new SoundObject(); }
    bool CreateSound(SoundObject* sound, int id, const char* name, bool wav, bool positional,
                     bool frequencyControl) override
    {
        // A negative id becomes resource 0 instead of wrapping to a huge unsigned number; for
        // example, -3 is passed as 0.
        return sound && SUCCEEDED(sound->Create(static_cast<unsigned>(id < 0 ? 0 : id), name,
                                                wav ? kSoundReaderWave : kSoundReaderOgg, positional,
                                                frequencyControl));
    }
    bool HasBuffer(SoundObject* sound) override { return sound && sound->GetBuffer(); }
    bool IsPositional(SoundObject* sound) override { return sound && sound->Is3D(); }
    bool SetVolume(SoundObject* sound, int percent) override
    {
        // Negative percentages are clamped the same way: -10 is set as 0.
        return sound && SUCCEEDED(sound->SetVolume(static_cast<unsigned>(percent < 0 ? 0 : percent)));
    }
    bool GetVolume(SoundObject* sound, int& percent, std::string& error) override
    {
        // Without a buffer, percent is left untouched and only error is written.
        if (!sound || !sound->GetBuffer()) {
            error = "no buffer";
            return false;
        }
        percent = static_cast<int>(sound->GetVolume());
        return true;
    }
    bool Play(SoundObject* sound, bool loop) override { return sound && SUCCEEDED(sound->PlayBuffer(loop)); }
    void StopAndRewind(SoundObject* sound) override
    {
        if (sound)
            sound->Stop();
    }
    // Pairs with NewSoundObject, which allocates with new; the caller owns the object until it is
    // handed back here.
    void DeleteSoundObject(SoundObject* sound) override { delete sound; }
    void UpdateAll() override { UpdateAllSounds(); }
    void UpdateListener(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity, const D3DXVECTOR3& front,
                        const D3DXVECTOR3& top, float doppler) override
    {
        ::UpdateListener(position, velocity, front, top, doppler);
    }
    void ToggleMuteAllSounds() override { ::ToggleMuteAllSounds(); }

    CMusicPlayer* NewMusicPlayer() override { return new CMusicPlayer(); }
    void StopMusic(CMusicPlayer* player) override
    {
        if (player)
            player->Stop(false);
    }
    void SetMusicVolume(CMusicPlayer* player, int percent) override
    {
        if (player)
            player->SetVolume(percent);
    }
    void ToggleMuteMusic(CMusicPlayer* player) override
    {
        if (player)
            player->ToggleMuteAllMusic();
    }
    void DeleteMusicPlayer(CMusicPlayer* player) override
    {
        // Playback is cut at once, without fade, before the player is destroyed; deleting a null
        // player does nothing.
        if (player)
            player->StopImmediately();
        delete player;
    }

    void ReleaseDevice() override
    {
        ReleaseDirectSound();
        // Cleared so that the next InitDevice starts the device again instead of returning true at
        // once.
        m_bStarted = false;
    }

private:
    bool m_bStarted = false;
    CSoundLoadingProgressHandler* m_pHandler = nullptr;
};

} // namespace

std::shared_ptr<IShellSound> CreateShellSoundLayer()
{
    return std::make_shared<CShellSoundLayer>();
}
