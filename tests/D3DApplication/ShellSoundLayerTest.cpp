// The shell's sounds on the program's own sound layer, over a loopback
// device: the device starts, an embedded sound loads with the user's
// volume, and everything is released at the end.
#include "D3DApplication/ShellSoundLayer.h"
#include "ScreensaverTestApp.h"

#include "Sound/SoundObject.h"
#include "Sound/SoundTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace shell_sound_layer_test {

using namespace TestSupport;

namespace {

class ShellSoundLayer : public SoundTest::LoopbackSound
{
protected:
    TempDir m_Temp;
    ScopedEnv m_Config{"XDG_CONFIG_HOME", m_Temp.Path().string()};
    // The sound library's runtime folder: without a runtime folder of the
    // session, each new configuration folder would get one in /tmp that
    // outlives the test.
    ScopedEnv m_Pulse{"PULSE_RUNTIME_PATH", (m_Temp.Path() / "pulse").string()};

    void SetUp() override
    {
        SoundTest::LoopbackSound::SetUp();
        SetShellSound(CreateShellSoundLayer());
    }
    void TearDown() override
    {
        SetShellSound(nullptr);
        SoundTest::LoopbackSound::TearDown();
    }
};

} // namespace

TEST_F(ShellSoundLayer, EmbeddedSoundLoadsWithTheUsersVolume)
{
    CTestScreensaver app;
    app.LoadSettings();
    app.GetSettings().Get("SoundsVolumePercentage") = NodeValue::FromInt(50);
    app.InitSounds();
    ASSERT_TRUE(app.AreSoundsOn());
    EXPECT_TRUE(app.IsMusicOn());
    ASSERT_NE(app.GetMusicPlayer(), nullptr);

    SoundObject* wind = app.CreateSoundObject(201, "wind.ogg", true, false);
    ASSERT_NE(wind, nullptr);
    ASSERT_NE(wind->GetBuffer(), nullptr);
    EXPECT_TRUE(wind->Is3D());
    EXPECT_NEAR(static_cast<int>(wind->GetVolume()), 50, 1);
    EXPECT_FALSE(wind->IsPlaying());  // primed silently, then stopped

    SoundObject* missing = app.CreateSoundObject(9999, "nothing.ogg", false, false);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetBuffer(), nullptr);

    app.ReleaseSounds();
    EXPECT_EQ(app.GetMusicPlayer(), nullptr);
    GetShellSound()->ReleaseDevice();
}

} // namespace shell_sound_layer_test
