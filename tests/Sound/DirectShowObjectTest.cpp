// Music files through the platform media player (GStreamer), with a test
// sink that plays in real time without a sound device.
#include "Sound/DirectShowObject.h"

#include "Sound/MusicPlayer.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

#include "WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace direct_show_object_test {

namespace {

using SoundTest::WaitFor;

class DirectShowObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Plays at the real pace, so completions come in order, but to no device.
        Platform::SetMediaAudioSink("fakesink sync=true");
        // 22050 / 4 gives 5512 frames at 22050 Hz, about 0.25 s, which GetDuration is checked
        // against.
        m_Wav = m_Dir.Write("tone.wav",
                            TestSupport::MakeWaveFile(2, 22050, TestSupport::MakeTone(2, 22050, 22050 / 4, 440.0)));
    }
    // Resets the sink so the fake sink setting does not carry into later tests.
    void TearDown() override { Platform::SetMediaAudioSink(""); }

    TestSupport::TempDir m_Dir;
    std::filesystem::path m_Wav;
};

} // namespace

TEST_F(DirectShowObjectTest, OneShotFileEndsStoppedAtTheStart)
{
    DirectShowObject object;
    ASSERT_TRUE(object.Init());
    ASSERT_TRUE(object.Open(m_Wav.string()));
    EXPECT_NEAR(0.25, object.GetDuration(), 0.01);
    ASSERT_TRUE(object.Play(false));
    EXPECT_TRUE(object.IsPlaying());
    // The assert fails if WaitFor gives up before the quarter-second file has played out.
    ASSERT_TRUE(WaitFor([&] { return !object.IsPlaying(); }));
    // A one-shot run ends in state 1, the state Stop also leaves, with one completion and the
    // position back at 0.
    EXPECT_EQ(1, object.GetState());
    EXPECT_EQ(1u, object.GetCompletionCount());
    EXPECT_FLOAT_EQ(0.0f, object.GetPosition());

    // A second run finds its waiter again.
    ASSERT_TRUE(object.Play(false));
    // The completion count must reach 2, so a second one-shot run is counted like the first.
    ASSERT_TRUE(WaitFor([&] { return object.GetCompletionCount() == 2 && !object.IsPlaying(); }));
}

TEST_F(DirectShowObjectTest, LoopingFilePlaysOnFromTheStart)
{
    DirectShowObject object;
    ASSERT_TRUE(object.Init());
    ASSERT_TRUE(object.Open(m_Wav.string()));
    ASSERT_TRUE(object.Play(true));
    // Two completions prove the file restarted at least once, and the object still reports state
    // 2, not the stopped state 1.
    ASSERT_TRUE(WaitFor([&] { return object.GetCompletionCount() >= 2; }));
    EXPECT_EQ(2, object.GetState());
    EXPECT_TRUE(object.Stop());
    EXPECT_EQ(1, object.GetState());
    EXPECT_TRUE(object.Stop());  // in state 1: true, nothing to do
}

TEST_F(DirectShowObjectTest, VolumeSetWhileMutedIsHeardAfterUnmute)
{
    DirectShowObject object;
    ASSERT_TRUE(object.Init());
    ASSERT_TRUE(object.Open(m_Wav.string()));
    ASSERT_TRUE(object.SetVolume(80));
    EXPECT_EQ(80, object.GetVolume());
    object.ToggleMute();
    EXPECT_EQ(0, object.GetVolume());
    EXPECT_TRUE(object.SetVolume(50));
    // SetVolume succeeds while muted, but the object still reports 0 until unmute.
    EXPECT_EQ(0, object.GetVolume());
    object.ToggleMute();
    // Unmute brings the last value set, 50, not the 80 from before the mute.
    EXPECT_EQ(50, object.GetVolume());
}

TEST_F(DirectShowObjectTest, UnplayableFilesAreRefusedWithALogLine)
{
    struct Case
    {
        const char* name;
        std::string bytes;  // empty: no file at all
        const char* expected;
    };
    const Case cases[] = {
        {"missing.wav", "", "m_pGraphBuilder->RenderFile FAILED: 80070002\n"},
        {"garbage.flac", std::string(4096, '\x5a'), "m_pGraphBuilder->RenderFile FAILED: 80040218\n"},
        {"truncated.wav", "RIFF\x10\0\0\0WAVEfmt ", "m_pGraphBuilder->RenderFile FAILED: 80040218\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path path = m_Dir.Path() / c.name;
        // An empty bytes field writes nothing, so the path does not exist.
        if (!c.bytes.empty())
            m_Dir.Write(c.name, c.bytes);
        // A fresh capture per case, so find sees only that case's log lines.
        TestSupport::LogCapture log;
        DirectShowObject object;
        ASSERT_TRUE(object.Init());
        EXPECT_FALSE(object.Open(path.string()));
        EXPECT_NE(std::string::npos, log.Text().find(c.expected)) << log.Text();
        // After a failed Open, Play must fail too.
        EXPECT_FALSE(object.Play(false));
    }
}

TEST_F(DirectShowObjectTest, PlayerWithoutBassPlaysAMediaFileTrack)
{
    TestSupport::TempDir noBass;
    TestSupport::CManualClock clock;
    // An empty folder holds no BASS library, so this type 2 track is played by the
    // DirectShowObject.
    CMusicPlayer player(noBass.Path().string(), &clock);
    ASSERT_FALSE(player.IsBassInUse());
    ASSERT_TRUE(player.AddTrack(m_Wav.string(), 0, 2, 0, 100));
    // The missing file is refused, so the count stays at one.
    EXPECT_FALSE(player.AddTrack((m_Dir.Path() / "missing.flac").string(), 0, 2, 0, 100));
    ASSERT_EQ(1, player.GetTrackCount());
    player.Play(false, false);
    CMusicTrack* track = player.GetTrack(0);
    EXPECT_TRUE(track->IsPlaying());
    EXPECT_EQ(100, track->GetVolume());
    // The one track repeats: it ends, stops and is started again.
    ASSERT_TRUE(WaitFor([&] {
        // The player restarts an ended track only from Update, so each poll calls it; two
        // completions prove the track was started again.
        player.Update();
        return track->GetDirectShowObject()->GetCompletionCount() >= 2;
    }));
}

} // namespace direct_show_object_test
