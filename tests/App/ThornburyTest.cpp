// The application object without a device: the product's names, the
// hardware defaults over the shell's, the start-up fade and the dispatch of
// tuned-value edits.
#include "Thornbury.h"

#include "Scene/Object.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"
#include "support/ManualClock.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "Utils/RegistryHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace thornbury_test {

using namespace TestSupport;

namespace {

// Lifts the shell's and the application's protected members into public reach, so a test can
// preset the adapter list, device caps, adapter memory, run timer and scene-start state, and read
// the splash alpha and product names back; it adds no behaviour of its own.
class CTestThornbury : public CThornbury
{
public:
    using CThornbury::CThornbury;
    using CD3DApplication::m_Adapters;
    using CD3DApplication::m_DeviceCaps;
    using CD3DApplication::m_dwAdapterMemory;
    using CD3DApplication::m_fSplashAlpha;
    using CScreensaverApp::m_RunTimer;
    using CScreensaverApp::m_strCodeName;
    using CScreensaverApp::m_strScreensaverName;
    using CScreensaverApp::m_strWallpaperName;
    using CThornbury::m_bSceneStarted;
    using CThornbury::m_fSceneStartTime;
};

// The application with the sound volumes it sets written down.
class CSoundThornbury : public CTestThornbury
{
public:
    CSoundThornbury() : CTestThornbury("") {}
    using CScreensaverApp::m_bMusicOn;
    using CScreensaverApp::m_bSoundsOn;
    using CScreensaverApp::m_pMusicPlayer;
    // Records each volume request instead of applying it, storing a positional-only request
    // negated, so one vector tells the two kinds apart: 40 for all sounds, -40 for positional
    // sounds only.
    void SetSoundsVolume(int percent, bool positionalOnly) override
    {
        volumes.push_back(positionalOnly ? -percent : percent);
    }
    std::vector<int> volumes;
};

// A music track that counts how often it is started.
class CCountingTrack : public CMusicTrack
{
public:
    // Counts every start and keeps the looping flag of the latest one, so a test can prove the
    // music starts once and loops; it always reports success.
    bool Play(bool looping) override
    {
        ++plays;
        playing = true;
        this->looping = looping;
        return true;
    }
    bool Stop() override
    {
        playing = false;
        return true;
    }
    bool IsPlaying() override { return playing; }
    int plays = 0;
    bool playing = false;
    bool looping = false;
};

// Private settings and state folders for one test.
struct PrivateFolders
{
    // Points HOME and both XDG folders at a fresh temporary directory for the struct's lifetime,
    // so any settings or state a test writes land there.
    TempDir temp;
    ScopedEnv home{"HOME", temp.Path().string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (temp.Path() / "config").string()};
    ScopedEnv state{"XDG_STATE_HOME", (temp.Path() / "state").string()};
};

TEST(Thornbury, ProductNames)
{
    PrivateFolders folders;
    CTestThornbury app("");
    EXPECT_EQ(app.GetProductName(), "Brindlecourt");
    EXPECT_EQ(app.m_strScreensaverName, "Brindlecourt 3D Screensaver");
    EXPECT_EQ(app.m_strWallpaperName, "Brindlecourt 3D Animated Wallpaper");
    EXPECT_EQ(app.m_strCodeName, "brindlecourt");
    EXPECT_EQ(app.GetVersion(), "1.0");
    EXPECT_EQ(app.GetSettingsKey(), "Software\\Tessaly\\Brindlecourt 3D Screensaver");
}

TEST(Thornbury, DefaultsFollowTheAdapterOverTheShellsOwn)
{
    PrivateFolders folders;
    CTestThornbury app("");
    CD3DApplication::AdapterRecord adapter;
    // The adapter's vendor, pixel-shader version and memory are what SetDefaultSettings reads to
    // pick its defaults over the shell's.
    adapter.identifier.VendorId = 0x10DE;
    app.m_Adapters.push_back(adapter);
    app.m_DeviceCaps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    app.m_dwAdapterMemory = 256u << 20;
    app.SetDefaultSettings();
    Node& settings = app.GetSettings();
    EXPECT_EQ(settings.Get("GraphicsQuality").GetInt(), 3);
    EXPECT_EQ(settings.Get("UseDesktopRes").GetInt(), 1);
    EXPECT_EQ(settings.Get("MusicVolumePercentage").GetInt(), 20);
    EXPECT_EQ(settings.Get("ShowBlackScreens").GetInt(), 1);  // the shell's default stays

    // One MiB above 256 MiB lifts the quality from 3 to 4, so 256 MiB itself still falls in the
    // lower band.
    app.m_dwAdapterMemory = 257u << 20;
    app.SetDefaultSettings();
    EXPECT_EQ(settings.Get("GraphicsQuality").GetInt(), 4);
}

TEST(Thornbury, TheUsersSettingsWinOverTheAdapterDefaults)
{
    PrivateFolders folders;
    // Written before the application is built, so LoadSettings finds a stored GraphicsQuality and
    // uses it over the adapter's default, while settings with no stored value keep the adapter's.
    RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Tessaly\\Brindlecourt 3D Screensaver", "GraphicsQuality", "2: 1",
                   false);
    CTestThornbury app("");
    CD3DApplication::AdapterRecord adapter;
    adapter.identifier.VendorId = 0x1002;
    app.m_Adapters.push_back(adapter);
    app.m_DeviceCaps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    app.m_dwAdapterMemory = 512u << 20;
    app.LoadSettings();
    EXPECT_EQ(app.GetSettingInt("GraphicsQuality"), 1);
    EXPECT_EQ(app.GetSettingInt("UseDesktopRes"), 1);  // no registry value: the adapter's default
}

TEST(Thornbury, StartUpFadeCountsFromTheEndOfTheLoad)
{
    PrivateFolders folders;
    CTestThornbury app("");
    CManualClock clock;
    clock.m_Time = 40.0;  // a long load: the fade still starts at its beginning
    app.m_RunTimer = CLocalTimer(1.0f, 0.0, &clock);
    app.m_fSceneStartTime = app.m_RunTimer.GetTime();
    app.m_bSceneStarted = true;

    clock.m_Time = 41.5;
    EXPECT_EQ(app.FrameMove(), S_OK);
    // Scene time is 41.5 - 40 = 1.5 s, and the fade is sin(pi * t / 6), so the alpha is sin(pi /
    // 4), about 0.707, however long the load took.
    EXPECT_NEAR(app.m_fSplashAlpha, std::sin(3.14159265 / 4.0), 1e-5);
    // Moving the clock back to the start time brings the alpha back to 0, so the fade is taken
    // from the time since the scene start each frame.
    clock.m_Time = 40.0;
    app.FrameMove();
    EXPECT_NEAR(app.m_fSplashAlpha, 0.0f, 1e-6f);
}

// Over the first three seconds the sounds ramp up linearly and the music
// follows the picture's fade up to the user's volume; the music starts once,
// looping, in the first frame.
TEST(Thornbury, StartUpFadeRampsSoundsAndMusicAndStartsTheMusicOnce)
{
    PrivateFolders folders;
    CSoundThornbury app;
    CManualClock clock;
    TempDir noBass;  // an empty program folder: no music library
    CMusicPlayer player(noBass.Path().string(), &clock);
    // The player owns the track after AddTrack; the raw pointer kept here stays valid for as long
    // as the player lives.
    auto owned = std::make_unique<CCountingTrack>();
    CCountingTrack* track = owned.get();
    player.AddTrack(std::move(owned));
    app.m_pMusicPlayer = &player;
    app.m_bSoundsOn = true;
    app.m_bMusicOn = true;
    // 60 is the user's music volume, the level the music fade climbs toward; the sounds ramp
    // toward 100 percent on their own.
    app.GetSettings().Get("MusicVolumePercentage") = NodeValue::FromInt(60);
    app.m_RunTimer = CLocalTimer(1.0f, 0.0, &clock);
    clock.m_Time = 10.0;
    app.m_fSceneStartTime = app.m_RunTimer.GetTime();
    app.m_bSceneStarted = true;

    struct Frame
    {
        double sceneTime;
        int soundVolume;
        long musicVolume;
    };
    // Sounds get 100 * t / 3 truncated (2.625 s gives 87.5, so 87); music gets 60 * sin(pi * t /
    // 6) truncated (0.75 s gives 22.96, so 22).
    const Frame frames[] = {
        {0.0, 0, 0},
        {0.75, 25, 22},   // 60 * sin(pi / 8), truncated
        {1.5, 50, 42},    // 60 * sin(pi / 4)
        {2.625, 87, 58},  // 60 * sin(7 pi / 16)
    };
    for (const Frame& frame : frames) {
        clock.m_Time = 10.0 + frame.sceneTime;
        app.volumes.clear();
        EXPECT_EQ(app.FrameMove(), S_OK);
        EXPECT_EQ(app.volumes, std::vector<int>{frame.soundVolume}) << frame.sceneTime;
        EXPECT_EQ(player.GetVolume(), frame.musicVolume) << frame.sceneTime;
        // plays is 1 from the first frame on, so later frames never restart the track.
        EXPECT_EQ(track->plays, 1) << frame.sceneTime;
    }
    EXPECT_TRUE(track->looping);
    // After the fade the music keeps the volume it reached.
    clock.m_Time = 14.0;
    app.FrameMove();
    // 58 is the level reached at 2.625 s, not the full 60, so the frame after the fade does not
    // raise it further.
    EXPECT_EQ(player.GetVolume(), 58);
    EXPECT_EQ(track->plays, 1);
    // Cleared because the player, declared after the application, is destroyed first; the
    // application would otherwise hold a dangling pointer.
    app.m_pMusicPlayer = nullptr;
}

TEST(Thornbury, EditsReachTheSceneGroups)
{
    PrivateFolders folders;
    CTestThornbury app("");
    app.GetTuningControl().GetValue("CameraSelector.InitialCameraGroup") = 7.0f;
    // The value is written first and the change announced after, as an editor does; 7 ends up as
    // group index 4, so the tuned number is not used as the index directly.
    app.OnTunedValueChanged("CameraSelector.InitialCameraGroup", 7.0f);
    EXPECT_EQ(app.GetCameraSelector().GetGroupIndex(), 4);
}

} // namespace

namespace {

TEST(Thornbury, DoorSoundsTakeTurnsAtTheObjectOfTheEvent)
{
    PrivateFolders folders;
    CTestThornbury app("");
    SoundObject first;
    SoundObject second;
    CRandomSelector<SoundObject*>& set = app.GetDoorSoundSet(CThornbury::kKnocking);
    set.AddItem(&first);
    set.AddItem(&second);
    Object door("Door01");
    app.PlayKnockingSound(&door);
    app.PlayKnockingSound(nullptr);
    // The knock with a door and the knock with no object each use one of the two sounds once, and
    // exactly one sound ends up attached to the door.
    EXPECT_EQ(set.GetUseCounts(), (std::vector<int>{1, 1}));
    const bool firstAtDoor = first.GetAttachedObject() == &door;
    EXPECT_NE(firstAtDoor, second.GetAttachedObject() == &door);
    // An empty set plays nothing.
    app.PlayDoorOpenSound(&door);
    EXPECT_TRUE(app.GetDoorSoundSet(CThornbury::kDoorOpening).IsEmpty());
}

} // namespace

} // namespace thornbury_test
