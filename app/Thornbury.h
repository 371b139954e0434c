// CThornbury: the application object of the main program. The screensaver
// shell (CScreensaverApp) runs the window, device, settings, loading screen
// and sounds; CThornbury gives it the product's identity and scene: the
// load in its fixed order, the frame, the hardware-based defaults and the
// reaction to tuned-value edits. The scene work itself lives in
// CProductScene, which this class hands the shell's scene, tuned values,
// device and settings.
//
// Main thread only. Lives on RunApplication's stack for the whole run.
#pragma once

#include "ProductScene.h"
#include "SceneLensFlares.h"
#include "SceneShadows.h"
#include "SceneSounds.h"

#include "D3DApplication/ScreensaverApp.h"

class Object;
class SoundObject;

class CThornbury : public CScreensaverApp, public CProductScene
{
public:
    // The text goes to the shell, which reads the switches from it.
    explicit CThornbury(const char* commandLine);
    ~CThornbury() override;

    // Start-up fade of picture and sounds, the sounds' dip at camera
    // switches, the ambient sounds. Always S_OK.
    HRESULT FrameMove() override;
    // Creates the main scene and composes it.
    void LoadScene() override;
    // The shell's sound start-up, then the scene's sounds and music.
    void InitSounds() override;
    // The shell's defaults, then those for the graphics adapter.
    void SetDefaultSettings() override;
    // The scene's cube textures (the shell deletes the scene).
    void ReleaseSceneResources() override;
    // The scene's frame.
    void RenderScene() override;
    // The shell's viewports and camera aspect, then the lens flares for the
    // new back-buffer size. The scene's render targets have tuned sizes of
    // their own and stay as they are.
    void OnBackBufferResized() override;
    // Re-applies the edited group (see CProductScene::DispatchTunedValueChange).
    void OnTunedValueChanged(const std::string& path, const float& value) override;

    // Seconds since the scene finished loading, by the shell's run timer.
    double GetSceneTime();

    // The sounds that object animations start (doors, knocking, keys).
    enum DoorSoundSet : int
    {
        kDoorOpening = 0,
        kDoorClosing,
        kKnocking,
        kKeysAndDoorOpening,
        kDoorSoundSetCount
    };
    CRandomSelector<SoundObject*>& GetDoorSoundSet(DoorSoundSet set) { return m_DoorSoundSets[set]; }
    // Animation-event callbacks: a least-used sound of the set plays once at
    // the object where the event happened (null: where the sound was). An
    // empty set plays nothing.
    void PlayDoorOpenSound(Object* at) { PlaySoundFromSet(kDoorOpening, at); }
    void PlayDoorCloseSound(Object* at) { PlaySoundFromSet(kDoorClosing, at); }
    void PlayKnockingSound(Object* at) { PlaySoundFromSet(kKnocking, at); }
    void PlayKeysSound(Object* at) { PlaySoundFromSet(kKeysAndDoorOpening, at); }

protected:
    //--- Scene sounds and music (ThornburySounds.cpp) ---------------------------------
    void InitSceneSounds() override { InitSounds(); }
    // Starts the looping sounds once, drives the dogs and the birds.
    void UpdateAmbientSounds() override;
    // The music: the built-in track, or the user's playlist when
    // "UsePlaylist" is on.
    void InitMusicTracks();
    // 1 (Ogg stream) for an entry ending in exactly "ogg", else 2 (media file).
    static int MusicTrackKind(const std::string& entry);
    // The emitters of the birds: the bats, in flock order; null without a flock.
    const std::vector<Object*>* GetFlockEmitters();
    CSceneSounds m_SceneSounds;
    // The tuned-value groups of the sounds and the other scene parts.
    void ApplyTunedGroup(TunedGroup group, const std::string& path) override;
    //--- end of scene sounds and music ------------------------------------------------

    // Points the scene work at the shell's members.
    void ConnectHost();

    // The run timer's reading when the load ended: the start-up fade counts
    // from the first frame, however long the load took.
    double m_fSceneStartTime = 0.0;
    bool m_bSceneStarted = false;
    // The music starts once, in the first frame of the start-up fade.
    bool m_bMusicStarted = false;
    CRandomSelector<SoundObject*> m_DoorSoundSets[kDoorSoundSetCount];

    //--- Shadows and lens flares (ThornburyShadows.cpp) ---------------------------------
    // The load and frame steps of the projection shadows, shadow boxes and
    // lens flares, handed to their own objects.
    void InitBridgeVolumes() override;
    void InitProjectionShadows() override;
    void InitShadowBoxes() override;
    void UpdateShadowVolumes() override;
    void RenderProjectionShadows() override;
    void InitLensFlares() override;
    void RenderLensFlares() override;
    // The walking units as the shadows see them (see the .cpp).
    std::vector<CSceneShadows::UnitCaster> CollectShadowCasters();
    CSceneShadows m_Shadows{GetHost(), GetQuality()};
    CSceneLensFlares m_LensFlares;
    //--- end of shadows and lens flares -------------------------------------------------

private:
    void PlaySoundFromSet(DoorSoundSet set, Object* at);
};

// The exit code of a screensaver run started without a display: nothing
// would ever be seen, so it does not start (capture mode works headless).
inline constexpr int kExitNoDisplay = 2;

// The main routine: builds the application object from the command line,
// runs Create and, when it succeeded, Run. Returns Run's exit code, 1 when
// Create failed, or kExitNoDisplay (after saying on stderr how to capture
// instead) when the run would draw unseen.
int RunApplication(const char* commandLine);
