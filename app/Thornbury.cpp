/*
 * Sets up the product's names, wires the scene work to the screensaver shell's members and runs
 * the load, the per-frame sound fade and the frame. ConnectHost copies the shell's scene, device,
 * tuning and settings pointers plus some plain values into the host, so it is run again whenever
 * these may have changed: after a new scene is created and before each frame. FrameMove eases the
 * picture, sounds and music in over the first three seconds of scene time, counted from the end of
 * LoadScene. RunApplication checks for a display, then creates and runs the application.
 */
#include "Thornbury.h"

#include "HardwareDefaults.h"

#include "D3DApplication/AdapterMemory.h"
#include "Platform/HeapPages.h"
#include "Platform/Resources.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"

#include <cmath>
#include <cstdio>

namespace {

// The start-up fade of picture and sounds, seconds.
constexpr double kStartFadeSeconds = 3.0;

} // namespace

CThornbury::CThornbury(const char* commandLine) : CScreensaverApp(commandLine), CProductScene(nullptr)
{
    m_strDisplayName = "Brindlecourt";
    m_strScreensaverName = m_strDisplayName + " 3D Screensaver";
    m_strWallpaperName = m_strDisplayName + " 3D Animated Wallpaper";
    m_strCodeName = "brindlecourt";
    m_strVersion = "1.0";
    // The scene pointer and device may change later; LoadScene and RenderScene connect again.
    ConnectHost();
}

CThornbury::~CThornbury() = default;

void CThornbury::ConnectHost()
{
    ProductSceneHost& host = GetHost();
    host.m_pMainScene = m_pMainScene;
    host.m_pTuning = &m_TuningControl;
    host.m_pDevice = m_pd3dDevice;
    host.m_pSettings = &m_Settings;
    host.m_fCameraAspect = m_fAspectRatio;
    host.m_pProgress = this;
    host.m_pTextureSizeModifier = this;
    host.m_pFadeLevel = &m_fSplashAlpha;
    host.m_pFullSizeTextures = &m_iHighQualityTextures;
    host.m_pProgressTotal = &m_dwLoadingStepsTotal;
    host.m_dwPixelShaderVersion = m_DeviceCaps.PixelShaderVersion;
}

void CThornbury::LoadScene()
{
    delete m_pMainScene;
    m_pMainScene = new Scene(m_pd3dDevice);
    // ComposeScene works through the host, which still points at the scene deleted above until
    // this runs.
    ConnectHost();
    ComposeScene();
    // The load is what large pages pay for; the frames do better without.
    Platform::EndHugePageHeap();
    // The packages are parsed and the images in GL: their file pages go.
    Platform::ReleaseResourcePages();

    m_fSceneStartTime = m_RunTimer.GetTime();
    m_bSceneStarted = true;
}

void CThornbury::SetDefaultSettings()
{
    CScreensaverApp::SetDefaultSettings();
    AdapterFacts adapter;
    // With no adapter listed, the vendor id keeps AdapterFacts' default.
    if (!m_Adapters.empty())
        adapter.m_dwVendorId = m_Adapters.front().identifier.VendorId;
    const DWORD ps = m_DeviceCaps.PixelShaderVersion;
    // Shader version as two digits: version 3.0 becomes 30.
    adapter.m_dwPixelShaderVersion = D3DSHADER_VERSION_MAJOR(ps) * 10 + D3DSHADER_VERSION_MINOR(ps);
    // Shifting by 20 divides by 1048576, so 536870912 becomes 512.
    adapter.m_dwVideoMemoryMiB = GetVideoMemory(m_dwAdapterMemory) >> 20;
    ApplyHardwareDefaults(m_Settings, adapter);
}

void CThornbury::ReleaseSceneResources()
{
    ReleaseProductSceneResources();
}

double CThornbury::GetSceneTime()
{
    // Before the load ends, the time stays at 0 and the fade waits at its start.
    if (!m_bSceneStarted)
        return 0.0;
    return m_RunTimer.GetTime() - m_fSceneStartTime;
}

HRESULT CThornbury::FrameMove()
{
    try {
        const double t = GetSceneTime();
        if (t < kStartFadeSeconds) {
            // A quarter sine wave: t = 1.5 s gives sin(pi/4) ≈ 0.71, and t = 3 s gives 1.
            const float fade = static_cast<float>(std::sin(t / kStartFadeSeconds * 3.1415926535897932 / 2.0));
            m_fSplashAlpha = fade;
            if (m_bSoundsOn)
                SetSoundsVolume(static_cast<int>(t / kStartFadeSeconds * 100.0), false);
            if (m_bMusicOn && m_pMusicPlayer) {
                m_pMusicPlayer->SetVolume(static_cast<long>(GetSettingInt("MusicVolumePercentage") * fade));
                if (!m_bMusicStarted) {
                    m_bMusicStarted = true;
                    // On the first fade frame, this zero replaces the volume set just above, so
                    // the music starts silent and rises from the next frame.
                    m_pMusicPlayer->SetVolume(0);
                    m_pMusicPlayer->Play(GetSettingInt("UsePlaylist") == 0, false);
                }
            }
        } else if (m_TuningControl.GetValue("ControlledCamera.Enable") <= 0.0f && m_bSoundsOn) {
            // The sounds dip with the picture at every camera switch.
            SetSoundsVolume(static_cast<int>(GetCameraSelector().GetFadeFactor() * 100.0f), false);
        }
        UpdateAmbientSounds();
        if (m_pMusicPlayer)
            m_pMusicPlayer->Update();
    } catch (...) {
        m_bSoundsOn = false;
        m_bMusicOn = false;
        LogPrintf(&g_Log, "EXCEPTION: Update sounds failed\n");
    }
    return S_OK;
}

void CThornbury::PlaySoundFromSet(DoorSoundSet set, Object* at)
{
    SoundObject* sound = m_DoorSoundSets[set].Pick();
    // Pick gives null when the set is empty.
    if (!sound)
        return;
    // With a null object the sound is not moved and plays where it already is.
    if (at) {
        sound->AttachToObject(at);
        sound->Update();
    }
    sound->PlayBuffer(false);
}

void CThornbury::RenderScene()
{
    // Refreshes the host's device, scene and aspect ratio, which may have changed since the last
    // frame.
    ConnectHost();
    DrawFrame();
}

void CThornbury::OnTunedValueChanged(const std::string& path, const float& value)
{
    (void)value;  // every value of the group is read again from the tree
    DispatchTunedValueChange(path);
}

int RunApplication(const char* commandLine)
{
    CThornbury app(commandLine);
    // Checked before Create, so nothing is opened for a run that would not be seen.
    if (app.WouldDrawUnseen()) {
        std::fputs("brindlecourt: no display: $DISPLAY is not set, so the screensaver would run unseen.\n"
                   "To render without a display, capture frames instead:\n"
                   "  brindlecourt /TESTINGMODE=shots,first,interval\n"
                   "(see brindlecourt --help)\n",
                   stderr);
        return kExitNoDisplay;
    }
    // A start-up that failed must not look like a normal end to whoever
    // started the program.
    if (FAILED(app.Create(nullptr))) {
        // Frees whatever the partial start-up made before returning the failure code.
        app.ReleaseDevice();
        return 1;
    }
    return app.Run();
}
