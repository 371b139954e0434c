// The Ogg music stream on a loopback sound device: the test mixes the output
// itself and waits (with generous bounds) for the feeder to keep up.
#include "Sound/OggStream.h"

#include "Sound/MusicPlayer.h"
#include "SoundTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

#include "WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace ogg_stream_test {

namespace {

using SoundTest::WaitFor;

// 441 Hz fits a whole number of periods into every tone below, so a loop
// joins without a jump.
constexpr double kToneHz = 441.0;
constexpr unsigned kLongToneId = 300;
constexpr unsigned kShortToneId = 301;
constexpr unsigned kBrokenId = 302;

class OggStreamTest : public SoundTest::LoopbackSound
{
protected:
    void SetUp() override
    {
        SoundTest::LoopbackSound::SetUp();
        Start();
        m_Resources.Add(kLongToneId, TestSupport::MakeOggTone(2, SoundTest::kRate, SoundTest::kRate / 2, kToneHz));
        m_Resources.Add(kShortToneId, TestSupport::MakeOggTone(2, SoundTest::kRate, SoundTest::kRate / 5, kToneHz));
        m_Resources.Add(kBrokenId, std::string(8192, '\x42'));
    }

    // Bytes waiting in the ring to be heard.
    static DWORD Buffered(COggStream& stream)
    {
        DirectSoundStream* ring = stream.GetRing();
        return ring->GetBufferSize() - ring->GetAvailableSize();
    }

    // Mixes seconds of output in slices, each only once the feeder is well
    // ahead: the test mixes far faster than real time, and the device hands
    // the ring to the mixer some 200 ms ahead of what is heard.
    std::vector<std::int16_t> Play(COggStream& stream, double seconds)
    {
        std::vector<std::int16_t> all;
        const DWORD slice = SoundTest::kRate / 20;
        for (double done = 0.0; done < seconds; done += 0.05) {
            EXPECT_TRUE(WaitFor([&] { return Buffered(stream) > stream.GetRefillThreshold() * 2; }));
            std::vector<std::int16_t> part = Render(slice);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    SoundTest::ScopedSoundResources m_Resources;
};

// The longest run of near-silent frames in a stereo capture.
std::size_t LongestQuietRun(const std::vector<std::int16_t>& samples)
{
    std::size_t longest = 0, run = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        bool quiet = std::abs(samples[i]) < 300 && std::abs(samples[i + 1]) < 300;
        run = quiet ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

TEST_F(OggStreamTest, LoopingTrackWrapsWithoutAGap)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(kLongToneId, "tone.ogg"));
    EXPECT_NEAR(0.5, stream.GetDuration(), 0.01);
    ASSERT_TRUE(stream.Play(true));
    EXPECT_EQ(4, stream.GetState());
    std::vector<std::int16_t> heard = Play(stream, 2.2);  // the tone wraps four times
    // Only the loop points matter, not how the very start rises.
    heard.erase(heard.begin(), heard.begin() + SoundTest::kRate / 10 * 2);
    // A sine crosses zero twice per period (about 50 frames at 441 Hz); a gap
    // would show as a far longer quiet run.
    EXPECT_LT(LongestQuietRun(heard), 20u);
    EXPECT_GT(TestSupport::Rms(heard), 5000.0);
    EXPECT_TRUE(stream.IsPlaying());
    EXPECT_TRUE(stream.Stop());
    EXPECT_FALSE(stream.IsPlaying());
}

TEST_F(OggStreamTest, OneShotShorterThanThePrefillEndsAndReportsNotPlaying)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(kShortToneId, "short.ogg"));
    ASSERT_TRUE(stream.Play(false));
    // All data and the closing silence went in with the prefill.
    EXPECT_EQ(3, stream.GetState());
    EXPECT_TRUE(stream.IsPlaying());
    std::vector<std::int16_t> heard = Render(SoundTest::kRate / 5);
    EXPECT_GT(TestSupport::Rms(heard), 5000.0);
    Render(SoundTest::kRate / 5);
    ASSERT_TRUE(WaitFor([&] { return !stream.IsPlaying(); }));
    EXPECT_EQ(1, stream.GetState());
    EXPECT_TRUE(stream.GetRing()->IsDrained());
}

TEST_F(OggStreamTest, PlayAgainRestartsFromTheBeginning)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(kShortToneId, "short.ogg"));
    ASSERT_TRUE(stream.Play(false));
    Render(SoundTest::kRate / 2);
    ASSERT_TRUE(WaitFor([&] { return !stream.IsPlaying(); }));
    ASSERT_TRUE(stream.Play(false));
    EXPECT_TRUE(stream.IsPlaying());
    EXPECT_GT(TestSupport::Rms(Render(SoundTest::kRate / 10)), 5000.0);
}

TEST_F(OggStreamTest, DrainedRingIsRefilledAndStartedAgain)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(kLongToneId, "tone.ogg"));
    ASSERT_TRUE(stream.Play(true));
    // Mix far more than is buffered at once: the ring runs dry.
    Render(SoundTest::kRate * 3);
    // However the feeder and the monitor met that, the stream keeps its state
    // and plays the tone again.
    ASSERT_TRUE(WaitFor([&] {
        return stream.GetRing()->IsPlaying() && Buffered(stream) > stream.GetRefillThreshold();
    }));
    EXPECT_EQ(4, stream.GetState());
    EXPECT_GT(TestSupport::Rms(Play(stream, 0.3)), 5000.0);
}

TEST_F(OggStreamTest, LowRateMonoTrackKeepsPlayingPastItsPrefill)
{
    // Three seconds of 11025 Hz mono are 66150 bytes: less than the usual
    // figures need.
    m_Resources.Add(303, TestSupport::MakeOggTone(1, 11025, 11025 * 2, kToneHz));
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(303, "low.ogg"));
    EXPECT_LT(stream.GetRefillThreshold(), stream.GetRing()->GetBufferSize() / 2);
    ASSERT_TRUE(stream.Play(true));
    std::vector<std::int16_t> heard = Play(stream, 5.0);  // well past anything buffered at the start
    heard.erase(heard.begin(), heard.begin() + SoundTest::kRate / 10 * 2);
    EXPECT_LT(LongestQuietRun(heard), 200u);
    EXPECT_EQ(4, stream.GetState());
}

TEST_F(OggStreamTest, TruncatedTrackPlaysWhatThereIsAndEnds)
{
    std::string whole = TestSupport::MakeOggTone(2, SoundTest::kRate, SoundTest::kRate * 2, kToneHz);
    m_Resources.Add(304, whole.substr(0, whole.size() * 6 / 10));
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(304, "cut.ogg"));
    ASSERT_TRUE(stream.Play(false));
    for (int i = 0; i < 40 && stream.IsPlaying(); ++i) {
        Render(SoundTest::kRate / 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(WaitFor([&] {
        Render(SoundTest::kRate / 20);
        return !stream.IsPlaying();
    }));
    EXPECT_EQ(1, stream.GetState());
}

TEST_F(OggStreamTest, BrokenOrMissingTrackIsRefusedWithALogLine)
{
    struct Case
    {
        unsigned id;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {kBrokenId, "broken.ogg", "m_pOggStream->Open 302 broken.ogg FAILED: "},
        {0, "no-such-track.ogg", "m_pOggStream->Open 0 no-such-track.ogg FAILED: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::LogCapture log;
        COggStream stream;
        ASSERT_TRUE(stream.Init());
        EXPECT_FALSE(stream.Open(c.id, c.name));
        EXPECT_NE(std::string::npos, log.Text().find(c.expected)) << log.Text();
        EXPECT_FALSE(stream.Play(false));
        EXPECT_FLOAT_EQ(0.0f, stream.GetDuration());
    }
}

TEST_F(OggStreamTest, MusicPlayerWithoutBassPlaysBuiltInOggTracks)
{
    TestSupport::TempDir noBass;
    TestSupport::CManualClock clock;
    CMusicPlayer player(noBass.Path().string(), &clock);
    ASSERT_TRUE(player.AddTrack("music.ogg", kLongToneId, 1, 0, 100));
    EXPECT_FALSE(player.AddTrack("broken.ogg", kBrokenId, 1, 0, 100));
    ASSERT_EQ(1, player.GetTrackCount());
    player.Play(true, false);
    CMusicTrack* track = player.GetTrack(0);
    ASSERT_NE(nullptr, track->GetOggStream());
    EXPECT_TRUE(track->IsPlaying());
    EXPECT_NEAR(0.5f, track->GetDuration(), 0.01f);
    EXPECT_EQ(100, track->GetOggStream()->GetVolume());
    player.ToggleMuteAllMusic();
    EXPECT_EQ(0, track->GetOggStream()->GetVolume());
    player.ToggleMuteAllMusic();
    EXPECT_EQ(100, track->GetOggStream()->GetVolume());
}

TEST_F(OggStreamTest, PlaylistSendsOnlyLowerCaseOggEndingsToTheOggStream)
{
    TestSupport::TempDir dir;
    dir.Write("a.ogg", TestSupport::MakeOggTone(2, SoundTest::kRate, SoundTest::kRate / 4, kToneHz));
    dir.Write("b.OGG", TestSupport::MakeOggTone(2, SoundTest::kRate, SoundTest::kRate / 4, kToneHz));
    dir.Write("c.wav", TestSupport::MakeWaveFile(2, SoundTest::kRate,
                                                 TestSupport::MakeTone(2, SoundTest::kRate, SoundTest::kRate / 4, kToneHz)));
    std::filesystem::path list = dir.Write("list.m3u", "# night\na.ogg\nb.OGG\nc.wav\nmissing.ogg\n");
    TestSupport::TempDir noBass;
    TestSupport::CManualClock clock;
    CMusicPlayer player(noBass.Path().string(), &clock);
    ASSERT_TRUE(player.AddPlaylist(list.string(), 0, 100));
    ASSERT_EQ(3, player.GetTrackCount());
    EXPECT_NE(nullptr, player.GetTrack(0)->GetOggStream());
    EXPECT_NE(nullptr, player.GetTrack(1)->GetDirectShowObject());
    EXPECT_NE(nullptr, player.GetTrack(2)->GetDirectShowObject());
    EXPECT_FALSE(player.AddPlaylist((dir.Path() / "none.m3u").string(), 0, 100));
}

// The music's percentage follows the same law as every volume: 100 % is the
// track as encoded, 50 % about 15 dB down and the product's default of 20 %
// about 35 dB down (a gain of 0.018), not 20 % of the amplitude.
TEST_F(OggStreamTest, VolumePercentFollowsTheDecibelLaw)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(kLongToneId, "tone.ogg"));
    ASSERT_TRUE(stream.SetVolume(100));
    ASSERT_TRUE(stream.Play(true));
    Play(stream, 0.1);
    const double full = TestSupport::Rms(Play(stream, 0.5));
    ASSERT_GT(full, 5000.0);
    struct Case
    {
        long percent;
        double gain;  // 10^(hundredths of a decibel / 2000)
    };
    for (const Case& c : {Case{50, 0.1763}, Case{20, 0.01781}}) {
        SCOPED_TRACE(c.percent);
        ASSERT_TRUE(stream.SetVolume(c.percent));
        Play(stream, 0.1);  // the mixer eases into a new gain
        EXPECT_NEAR(TestSupport::Rms(Play(stream, 0.5)) / full, c.gain, c.gain * 0.1);
    }
    EXPECT_TRUE(stream.Stop());
}

} // namespace ogg_stream_test
