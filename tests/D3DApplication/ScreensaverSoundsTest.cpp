// The shell's sounds through a recording sound layer: device start by the
// settings, the factory and its WAV / Ogg choice, the silent first play,
// volumes, the listener distance from the scene's metre markers, and the
// release at the end.
#include "ScreensaverTestApp.h"

#include "Platform/DSound/DSound.h"
#include "Scene/Object.h"
#include "Sound/SoundObject.h"
#include "Scene/Scene.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace screensaver_sounds_test {

using namespace TestSupport;

namespace {

// The sound layer's objects are opaque to the shell; the fake's records
// travel through its pointers.
struct FakeSound
{
    // 1-based position of the record in the layer's objects list, set by NewSoundObject: the first
    // object made gets 1, the second 2.
    int id = 0;
    bool wav = false;
    bool positional = false;
    // Set from buffersWork by CreateSound and read back by HasBuffer, so false means the create
    // failed.
    bool buffer = false;
    // Last percent given to SetVolume. It starts at 100 so GetVolume has a value before any set.
    int volume = 100;
    // Each layer call on this object as a short string, in order ("Create wav", "Volume 80",
    // "Play", "Stop", "Delete"). Tests compare the whole list.
    std::vector<std::string> calls;
};

// The music player's record: the last volume set, how many mute toggles it got, and whether
// StopMusic ran.
struct FakeMusic
{
    int volume = 100;
    int mutes = 0;
    bool stopped = false;
};

// Turns a handle back into its record. Only pointers that came from NewSoundObject may pass
// through here.
FakeSound* Fake(SoundObject* sound)
{
    return reinterpret_cast<FakeSound*>(sound);
}

FakeMusic* Fake(CMusicPlayer* music)
{
    return reinterpret_cast<FakeMusic*>(music);
}

// Records what the shell asks of the sound layer. deviceWorks and buffersWork script the device
// start and buffer creation, and the counters show how often start, mute and update ran.
class CFakeShellSound : public IShellSound
{
public:
    bool deviceWorks = true;
    bool buffersWork = true;
    int deviceStarts = 0;
    // Last factor from SetDistanceFactor; it stays 0.0 while the shell never sets one.
    float distanceFactor = 0.0f;
    int muteToggles = 0;
    int updates = 0;
    // Owns every record, so handles stay readable after the shell deletes them: DeleteSoundObject
    // only logs.
    std::vector<std::unique_ptr<FakeSound>> objects;
    // Every player handed out lives as long as the fake: several screensavers
    // may share it, each holding its own.
    std::vector<std::unique_ptr<FakeMusic>> players;
    bool playerDeleted = false;

    // Counts each attempt even when it fails, so a test sees whether the shell tries again.
    bool InitDevice(HWND) override
    {
        ++deviceStarts;
        return deviceWorks;
    }
    bool SetDistanceFactor(float factor) override
    {
        distanceFactor = factor;
        return true;
    }
    void SetLoadingProgressHandler(CSoundLoadingProgressHandler*) override {}
    SoundObject* NewSoundObject() override
    {
        objects.push_back(std::make_unique<FakeSound>());
        // The id is read after the push, so the first object gets 1.
        objects.back()->id = static_cast<int>(objects.size());
        return reinterpret_cast<SoundObject*>(objects.back().get());
    }
    // The id, file name and last flag are ignored. The format and positional flags are stored, and
    // when buffersWork is false the object is left without a buffer.
    bool CreateSound(SoundObject* object, int, const char*, bool wav, bool positional, bool) override
    {
        FakeSound* sound = Fake(object);
        sound->wav = wav;
        sound->positional = positional;
        sound->buffer = buffersWork;
        sound->calls.push_back(wav ? "Create wav" : "Create ogg");
        return buffersWork;
    }
    bool HasBuffer(SoundObject* sound) override { return Fake(sound)->buffer; }
    bool IsPositional(SoundObject* sound) override { return Fake(sound)->positional; }
    bool SetVolume(SoundObject* object, int percent) override
    {
        FakeSound* sound = Fake(object);
        sound->volume = percent;
        sound->calls.push_back("Volume " + std::to_string(percent));
        return true;
    }
    bool GetVolume(SoundObject* sound, int& percent, std::string&) override
    {
        percent = Fake(sound)->volume;
        return true;
    }
    bool Play(SoundObject* sound, bool loop) override
    {
        Fake(sound)->calls.push_back(loop ? "Play loop" : "Play");
        return true;
    }
    void StopAndRewind(SoundObject* sound) override { Fake(sound)->calls.push_back("Stop"); }
    // The record stays alive, so "Delete" can be checked as its last call.
    void DeleteSoundObject(SoundObject* sound) override { Fake(sound)->calls.push_back("Delete"); }
    void UpdateAll() override { ++updates; }
    void UpdateListener(const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXVECTOR3&, float) override {}
    void ToggleMuteAllSounds() override { ++muteToggles; }
    CMusicPlayer* NewMusicPlayer() override
    {
        players.push_back(std::make_unique<FakeMusic>());
        return reinterpret_cast<CMusicPlayer*>(players.back().get());
    }
    void StopMusic(CMusicPlayer* music) override { Fake(music)->stopped = true; }
    void SetMusicVolume(CMusicPlayer* music, int percent) override { Fake(music)->volume = percent; }
    void ToggleMuteMusic(CMusicPlayer* music) override { ++Fake(music)->mutes; }
    // Only the flag is set; the player record stays in players.
    void DeleteMusicPlayer(CMusicPlayer*) override { playerDeleted = true; }
    void ReleaseDevice() override {}
};

// A private registry and the fake installed for one test.
struct SoundSession
{
    TempDir temp;
    // Settings written by the shell land in this test's temp folder. temp is declared first, so it
    // exists before the variable points at it.
    ScopedEnv config{"XDG_CONFIG_HOME", temp.Path().string()};
    std::shared_ptr<CFakeShellSound> sound = std::make_shared<CFakeShellSound>();
    // Installs the fake for this test; the destructor installs nullptr so the next test starts
    // without it.
    SoundSession() { SetShellSound(sound); }
    ~SoundSession() { SetShellSound(nullptr); }
};

} // namespace

// InitSounds decides from DisableSound, DisableMusic and the device result whether to start the
// device, what to warn, and which switches to store afterwards.
TEST(ScreensaverSounds, DeviceStartFollowsTheSettings)
{
    struct Case
    {
        bool deviceWorks;
        int disableSound, disableMusic;
        int starts;        // device starts asked for
        int warnings;      // "Warning: the sound output did not start; ..."
        bool soundsOn, musicOn;
        int disableSoundAfter, disableMusicAfter;
    };
    // Row 2: sounds are off but music needs the device, so it still starts once. Row 3: a failing
    // device is tried twice with one warning each, and both switches end up stored as 1. Row 4:
    // both are disabled, so nothing is started.
    const Case cases[] = {
        {true, 0, 0, 1, 0, true, true, 0, 0},
        {true, 1, 0, 1, 0, false, true, 1, 0},   // the device starts for the music alone
        {false, 0, 0, 2, 2, false, false, 1, 1}, // no device: one warning each, both switched off
        {false, 1, 1, 0, 0, false, false, 1, 1},
    };
    for (const Case& c : cases) {
        // A fresh session per row, so deviceStarts begins at 0.
        SoundSession session;
        session.sound->deviceWorks = c.deviceWorks;
        CTestScreensaver app;
        app.LoadSettings();
        // The switches are changed after LoadSettings and before InitSounds, so InitSounds reads
        // these values and not the stored ones.
        app.GetSettings().Get("DisableSound") = NodeValue::FromInt(c.disableSound);
        app.GetSettings().Get("DisableMusic") = NodeValue::FromInt(c.disableMusic);
        LogCapture log;
        app.InitSounds();
        // The second call must change nothing: the start count and warning count stay those of the
        // first call.
        app.InitSounds();  // once only
        std::size_t warnings = 0;
        const std::string warning = "Warning: the sound output did not start; ";
        // Each search starts one past the last hit, so every occurrence of the warning is counted.
        for (std::size_t at = log.Text().find(warning); at != std::string::npos; at = log.Text().find(warning, at + 1))
            ++warnings;
        // The row index from pointer difference, e.g. "2" for the third row.
        const std::string label = std::to_string(&c - cases);
        EXPECT_EQ(session.sound->deviceStarts, c.starts) << label;
        EXPECT_EQ(warnings, static_cast<std::size_t>(c.warnings)) << label;
        EXPECT_EQ(app.AreSoundsOn(), c.soundsOn) << label;
        EXPECT_EQ(app.IsMusicOn(), c.musicOn) << label;
        // A player exists even when music is off or the device failed.
        EXPECT_NE(app.GetMusicPlayer(), nullptr) << label;
        EXPECT_EQ(app.GetSettingInt("DisableSound"), c.disableSoundAfter) << label;
        EXPECT_EQ(app.GetSettingInt("DisableMusic"), c.disableMusicAfter) << label;
    }
}

// Several instances share one host window: only one saver may play, the preview never plays, and
// an own window is unaffected.
TEST(ScreensaverSounds, InsideHostWindowsOneScreensaverPlaysAndThePreviewIsSilent)
{
    SoundSession session;
    // Points the runtime folder into the test's temp folder.
    ScopedEnv runtime{"XDG_RUNTIME_DIR", session.temp.Path().string()};
    LogCapture log;
    // The host's instances, started one after the other while the earlier
    // ones run.
    struct Case
    {
        HostWindowMode mode;
        bool plays;
    };
    // Order matters, because earlier instances are still alive. The preview is silent, the first
    // saver plays, the second saver finds one playing and stays silent, and Own plays regardless.
    const Case cases[] = {
        {HostWindowMode::Preview, false},
        {HostWindowMode::Saver, true},
        {HostWindowMode::Saver, false},  // the next monitor
        {HostWindowMode::Own, true},     // outside a host nothing changes
    };
    // The vector keeps every instance alive while the later ones start.
    std::vector<std::unique_ptr<CTestScreensaver>> apps;
    for (const Case& c : cases) {
        auto& app = apps.emplace_back(std::make_unique<CTestScreensaver>());
        // The host modes share one non-zero window value; Own passes 0.
        app->m_HostWindow = HostWindowRequest{c.mode, c.mode == HostWindowMode::Own ? 0u : 0x400001u};
        app->LoadSettings();
        // Taken per instance, so only the instances that play are expected to start the device.
        const int startsBefore = session.sound->deviceStarts;
        app->InitSounds();
        const std::string label = std::to_string(&c - cases);
        EXPECT_EQ(app->AreSoundsOn(), c.plays) << label;
        EXPECT_EQ(app->IsMusicOn(), c.plays) << label;
        EXPECT_EQ(session.sound->deviceStarts > startsBefore, c.plays) << label;
        EXPECT_NE(app->GetMusicPlayer(), nullptr) << label;
        // The user's settings stay as they were.
        EXPECT_EQ(app->GetSettingInt("DisableSound"), 0) << label;
        EXPECT_EQ(app->GetSettingInt("DisableMusic"), 0) << label;
    }
    EXPECT_NE(log.Text().find("HOST: the preview plays no sound\n"), std::string::npos);
    EXPECT_NE(log.Text().find("HOST: another monitor's screensaver plays the sound\n"), std::string::npos);
    // When the playing one ends, the next screensaver started plays.
    apps[1]->ReleaseSounds();
    apps[1].reset();
    CTestScreensaver next;
    next.m_HostWindow = HostWindowRequest{HostWindowMode::Saver, 0x400001};
    next.LoadSettings();
    next.InitSounds();
    EXPECT_TRUE(next.AreSoundsOn());
}

TEST(ScreensaverSounds, FactoryChoosesTheFormatAndPrimesTheFirstSound)
{
    SoundSession session;
    CTestScreensaver app;
    app.LoadSettings();
    // Set before InitSounds, so every object created below starts at 80.
    app.GetSettings().Get("SoundsVolumePercentage") = NodeValue::FromInt(80);
    app.InitSounds();

    // Only an exact ".wav" or ".WAV" ending after a non-empty stem picks WAV. "sea.Wav" and a bare
    // ".wav" go to Ogg, while the one-letter stem "a.wav" is WAV.
    const std::pair<const char*, bool> names[] = {
        {"sea.WAV", true}, {"sea.wav", true}, {"sea.Wav", false}, {"a.wav", true}, {".wav", false}, {"sea.ogg", false},
    };
    for (const auto& [name, wav] : names) {
        FakeSound* object = Fake(app.CreateSoundObject(1, name, true, false));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->wav, wav) << name;
        EXPECT_EQ(object->volume, 80) << name;
    }
    // The first object played once at volume 0, stopped, and set back.
    const std::vector<std::string> first = {"Create wav", "Volume 80", "Volume 0", "Play", "Stop", "Volume 80"};
    // objects[0] is the first created ("sea.WAV"), the only one that gets the silent priming play.
    EXPECT_EQ(session.sound->objects[0]->calls, first);
    // Priming happens once per app: the second object gets only its create and volume.
    EXPECT_EQ(session.sound->objects[1]->calls, (std::vector<std::string>{"Create wav", "Volume 80"}));
}

TEST(ScreensaverSounds, VolumesAndRelease)
{
    SoundSession session;
    CTestScreensaver app;
    app.LoadSettings();
    app.GetSettings().Get("SoundsVolumePercentage") = NodeValue::FromInt(80);
    app.InitSounds();
    FakeSound* positional = Fake(app.CreateSoundObject(1, "wind.ogg", true, false));
    FakeSound* flat = Fake(app.CreateSoundObject(2, "bell.ogg", false, false));

    // Scales only positional sounds: 80 × 50 / 100 = 40. The flat one keeps 80 until the call with
    // false.
    app.SetSoundsVolume(50, true);
    EXPECT_EQ(positional->volume, 40);
    EXPECT_EQ(flat->volume, 80);
    app.SetSoundsVolume(50, false);
    EXPECT_EQ(flat->volume, 40);

    // The power code's mute and its end.
    app.MuteSound(nullptr, Platform::WM_USER, 1, 0);
    EXPECT_EQ(positional->volume, 0);
    EXPECT_EQ(Fake(app.GetMusicPlayer())->volume, 0);
    // wParam 0 ends the mute. Sounds return to the settings volume of 80, not the scaled 40, and
    // music returns to 100.
    app.MuteSound(nullptr, Platform::WM_USER, 0, 0);
    EXPECT_EQ(positional->volume, 80);
    EXPECT_EQ(Fake(app.GetMusicPlayer())->volume, 100);

    app.ReleaseSounds();
    EXPECT_EQ(positional->calls.back(), "Delete");
    // Released slots become nullptr, but the list keeps its length.
    EXPECT_EQ(app.GetSoundObjects(), (std::vector<SoundObject*>{nullptr, nullptr}));  // the list keeps its length
    EXPECT_TRUE(session.sound->playerDeleted);
    EXPECT_EQ(app.GetMusicPlayer(), nullptr);
}

// With a failed device the factory still hands out a listed object, but it never reaches the
// layer.
TEST(ScreensaverSounds, WithoutADeviceObjectsStaySilent)
{
    SoundSession session;
    session.sound->deviceWorks = false;
    CTestScreensaver app;
    app.LoadSettings();
    app.InitSounds();
    FakeSound* object = Fake(app.CreateSoundObject(1, "sea.ogg", true, false));
    ASSERT_NE(object, nullptr);
    // Not even CreateSound ran.
    EXPECT_TRUE(object->calls.empty());
    EXPECT_EQ(app.GetSoundObjects().size(), 1u);
}

TEST(ScreensaverSounds, WallpaperSwitchesAreStored)
{
    SoundSession session;
    // "/w" starts the app in wallpaper mode.
    CTestScreensaver app("/w");
    app.LoadSettings();
    app.InitSounds();
    EXPECT_FALSE(app.IsSoundsInWallpaper());
    // Toggling while active also mutes through the layer, counted once.
    app.SetActive(true);
    app.ToggleSoundsInWallpaper();
    EXPECT_TRUE(app.IsSoundsInWallpaper());
    EXPECT_EQ(session.sound->muteToggles, 1);
    app.SetActive(false);  // stopped wallpaper: only the flag and the value change
    app.ToggleSoundsInWallpaper();
    EXPECT_EQ(session.sound->muteToggles, 1);
    std::string stored;
    // The stored text is compared whole with the expected value.
    RegReadString(HKEY_LOCAL_MACHINE, "Software\\Tessaly\\Brindlecourt 3D Screensaver", "SoundsInWallpaper", stored,
                  false);
    EXPECT_EQ(stored, "2: 0");
    app.ToggleMusicInWallpaper();
    EXPECT_TRUE(app.IsMusicInWallpaper());
}

// A wallpaper whose monitors went off is paused, and its sound output rests
// with it (the stream threads then poll rarely); the screensaver's own
// switching of the monitors leaves the output alone.
TEST(ScreensaverSounds, TheWallpapersSoundOutputRestsWhileTheMonitorsAreOff)
{
    // Resumes the output when the test ends, even after a failed expectation, because the
    // suspension is Platform state that outlives the app.
    struct ResumeOutput
    {
        ~ResumeOutput() { Platform::SuspendSoundOutput(false); }
    } resume;
    // The empty command line is the screensaver and "/w" the wallpaper; only the wallpaper
    // suspends.
    for (const char* commandLine : {"", "/w"}) {
        SoundSession session;
        CTestScreensaver app(commandLine);
        const bool wallpaper = app.IsWallpaperMode();
        app.OnMonitorPower(false);
        EXPECT_EQ(Platform::IsSoundOutputSuspended(), wallpaper) << commandLine;
        app.OnMonitorPower(true);
        EXPECT_FALSE(Platform::IsSoundOutputSuspended()) << commandLine;
    }
}

TEST(ScreensaverSounds, ListenerDistanceFromTheMetreMarkers)
{
    SoundSession session;
    CTestScreensaver app;
    app.LoadSettings();
    // The scene is owned here; it is deleted and the pointer cleared at the end, so the app never
    // holds a freed scene.
    app.m_pMainScene = new Scene(nullptr);
    D3DXMATRIX at;
    // The two markers lie 2.5 units apart along z, so one metre is 2.5 units and the factor is 1 /
    // 2.5 = 0.4.
    D3DXMatrixTranslation(&at, 1.0f, 2.0f, 0.0f);
    auto* first = new Object("Dummy_meter01");
    first->SetWorldMatrix(at);
    D3DXMatrixTranslation(&at, 1.0f, 2.0f, 2.5f);
    auto* second = new Object("Dummy_meter02");
    second->SetWorldMatrix(at);
    app.m_pMainScene->AddObject(first);
    app.m_pMainScene->AddObject(second);
    LogCapture log;
    app.InitSounds();
    EXPECT_FLOAT_EQ(session.sound->distanceFactor, 0.4f);
    // The factor is logged with six decimals.
    EXPECT_NE(log.Text().find(" SetDistanceFactor: 0.400000\n"), std::string::npos);
    delete app.m_pMainScene;
    app.m_pMainScene = nullptr;
}

TEST(ScreensaverSounds, WithoutASoundLayerObjectsAreSilentNotNull)
{
    TempDir temp;
    ScopedEnv config{"XDG_CONFIG_HOME", temp.Path().string()};
    // No layer is installed, so the shell falls back to objects with no buffer.
    SetShellSound(nullptr);
    CTestScreensaver app;
    app.LoadSettings();
    app.InitSounds();
    SoundObject* object = app.CreateSoundObject(1, "sea.ogg", true, false);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetBuffer(), nullptr);
    // The fallback object reports failure instead of playing.
    EXPECT_TRUE(FAILED(object->PlayBuffer(true)));  // plays nothing, and says so
    EXPECT_EQ(app.GetSoundObjects(), std::vector<SoundObject*>{object});
    app.ReleaseSounds();
    // The slot is cleared on release but stays in the list.
    EXPECT_EQ(app.GetSoundObjects(), std::vector<SoundObject*>{nullptr});
}

} // namespace screensaver_sounds_test
