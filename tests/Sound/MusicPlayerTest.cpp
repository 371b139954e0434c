// The music player's command machine, driven frame by frame over a manual
// clock with tracks that stand in for the back ends.
#include "Sound/MusicPlayer.h"

#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace music_player_test {

namespace {

// A track that plays for its duration on the test's clock.
class FakeTrack : public CMusicTrack
{
public:
    // Holds the clock by reference, so the clock must outlive the track.
    FakeTrack(TestSupport::CManualClock& clock, double duration) : m_Clock(clock), m_Duration(duration) {}

    // Records the start time and counts every Play, which the tests use to see restarts.
    bool Play(bool looping) override
    {
        m_bPlaying = true;
        m_bLooping = looping;
        m_Start = m_Clock.m_Time;
        ++m_Plays;
        return true;
    }
    bool Stop() override
    {
        m_bPlaying = false;
        return true;
    }
    bool IsPlaying() override
    {
        // A one-shot ends only when IsPlaying is asked after its duration has passed; a looping
        // track never ends by itself.
        if (m_bPlaying && !m_bLooping && Elapsed() >= m_Duration)
            m_bPlaying = false;
        return m_bPlaying;
    }
    // Wraps with fmod, e.g. duration 3 and elapsed 7.5 give 1.5.
    float GetPosition() override { return m_bPlaying ? static_cast<float>(std::fmod(Elapsed(), m_Duration)) : 0.0f; }
    float GetDuration() override { return static_cast<float>(m_Duration); }

    int m_Plays = 0;
    bool m_bLooping = false;

private:
    double Elapsed() const { return m_Clock.m_Time - m_Start; }

    TestSupport::CManualClock& m_Clock;
    double m_Duration;
    double m_Start = 0.0;
    bool m_bPlaying = false;
};

class MusicPlayerTest : public ::testing::Test
{
protected:
    // m_NoBass and m_Clock are declared before m_Player, so both exist when it is built; the empty
    // folder leaves it without BASS.
    MusicPlayerTest() : m_Player(m_NoBass.Path().string(), &m_Clock) {}

    FakeTrack* Add(double duration)
    {
        // The player takes ownership; the raw pointer stays usable while the player holds the
        // track.
        auto track = std::make_unique<FakeTrack>(m_Clock, duration);
        FakeTrack* raw = track.get();
        m_Player.AddTrack(std::move(track));
        m_Tracks.push_back(raw);
        return raw;
    }

    // Runs frames of 0.1 s up to (and including) the given time.
    void RunUntil(double seconds)
    {
        // Frames continue from earlier calls; the 1e-9 margin stops float error from adding a
        // frame, e.g. RunUntil(0.5) runs frames 1 to 5 and stops, since 5 × 0.1 is not below 0.5 −
        // 1e-9.
        while (m_Frame * 0.1 < seconds - 1e-9) {
            ++m_Frame;
            m_Clock.m_Time = m_Frame * 0.1;
            m_Player.Update();
        }
    }

    TestSupport::TempDir m_NoBass;  // an empty program folder: no BASS library
    TestSupport::CManualClock m_Clock;
    CMusicPlayer m_Player;
    std::vector<FakeTrack*> m_Tracks;
    int m_Frame = 0;
};

} // namespace

TEST_F(MusicPlayerTest, OneShotTrackFadesInPlaysFadesOutAndHandsOverToTheNext)
{
    FakeTrack* first = Add(10.0);
    FakeTrack* second = Add(10.0);
    // A one-shot with fade starts at volume 0.
    m_Player.Play(false, true);
    EXPECT_EQ(1, first->m_Plays);
    EXPECT_EQ(0, first->GetVolume());

    struct Checkpoint
    {
        double time;
        long minVolume, maxVolume;  // of the first track
        bool firstPlays, secondPlays;
    };
    // The fade-in takes about 1 s (50 at 0.5 s, 100 by 1.2 s); the fade-out starts about 1 s
    // before the 10 s end, and the next track is running by 10.4 s. The ranges allow for frame
    // rounding.
    const Checkpoint checkpoints[] = {
        {0.5, 45, 55, true, false},    // halfway up
        {1.2, 100, 100, true, false},  // the fade-in is over
        {8.0, 100, 100, true, false},  // the fade point not yet passed
        {9.2, 45, 55, true, false},    // halfway down
        {10.2, 0, 5, false, false},    // the fade is over, the track has ended
        {10.4, 0, 0, false, true},     // at the minimum; the next track has started
    };
    for (const Checkpoint& c : checkpoints) {
        RunUntil(c.time);
        SCOPED_TRACE(c.time);
        EXPECT_GE(first->GetVolume(), c.minVolume);
        EXPECT_LE(first->GetVolume(), c.maxVolume);
        EXPECT_EQ(c.firstPlays, first->IsPlaying());
        EXPECT_EQ(c.secondPlays, second->IsPlaying());
    }
    EXPECT_EQ(1, m_Player.GetPlayingTrack());
    // Below 50 shows the second track is itself fading in.
    EXPECT_LT(second->GetVolume(), 50);
}

TEST_F(MusicPlayerTest, PlaylistWrapsToTheFirstTrack)
{
    FakeTrack* first = Add(3.0);
    FakeTrack* second = Add(3.0);
    // Without fade the volume is 100 at once; the first track ends at 3 s, the second takes over
    // at full volume, and by 7 s the list has wrapped.
    m_Player.Play(false, false);
    EXPECT_EQ(100, first->GetVolume());
    RunUntil(3.5);
    EXPECT_TRUE(second->IsPlaying());
    EXPECT_EQ(100, second->GetVolume());
    RunUntil(7.0);
    EXPECT_EQ(2, first->m_Plays);
    EXPECT_EQ(0, m_Player.GetSelectedTrack());
}

TEST_F(MusicPlayerTest, PlaylistOfOneOneShotTrackRepeatsIt)
{
    FakeTrack* only = Add(2.0);
    m_Player.Play(false, false);
    RunUntil(7.0);
    // A 2 s track restarted at 0, 2, 4 and 6 s gives 4 plays by 7 s.
    EXPECT_EQ(4, only->m_Plays);
    EXPECT_TRUE(only->IsPlaying());
}

TEST_F(MusicPlayerTest, VolumeChangeDuringAFadeBecomesItsTarget)
{
    FakeTrack* track = Add(60.0);
    m_Player.Play(true, true);
    RunUntil(0.5);
    // A volume set mid fade is read back at once, and the fade then climbs toward 70 instead of
    // 100.
    m_Player.SetVolume(70);
    EXPECT_EQ(70, track->GetVolume());
    RunUntil(0.8);
    EXPECT_GE(track->GetVolume(), 54);  // 0.8 x 70, give or take a frame's rounding
    EXPECT_LE(track->GetVolume(), 57);
    RunUntil(2.0);
    EXPECT_EQ(70, track->GetVolume());
}

TEST_F(MusicPlayerTest, StopActsOnlyWhileATrackIsWaitedOn)
{
    FakeTrack* looping = Add(60.0);
    m_Player.Play(true, false);
    RunUntil(1.0);
    // A looping track leaves the player idle, so Stop(true) has no effect here.
    ASSERT_EQ(CMusicPlayer::CmdIdle, m_Player.GetCurrentCommand());
    m_Player.Stop(true);
    RunUntil(5.0);
    EXPECT_TRUE(looping->IsPlaying());
    EXPECT_EQ(100, looping->GetVolume());
}

TEST_F(MusicPlayerTest, StopWithFadeEndsAOneShotTrackSilently)
{
    FakeTrack* track = Add(60.0);
    m_Player.Play(false, false);
    RunUntil(1.0);
    // A one-shot is waited on, so Stop(true) fades it out over about 2 s: still playing below 100
    // at 1.5 s, silent and stopped by 3.5 s.
    ASSERT_EQ(CMusicPlayer::CmdWaitForEnd, m_Player.GetCurrentCommand());
    m_Player.Stop(true);
    RunUntil(1.5);
    EXPECT_TRUE(track->IsPlaying());
    EXPECT_LT(track->GetVolume(), 100);
    RunUntil(3.5);
    EXPECT_FALSE(track->IsPlaying());
    EXPECT_EQ(0, track->GetVolume());
    EXPECT_EQ(-1, m_Player.GetPlayingTrack());
}

TEST_F(MusicPlayerTest, VolumeRangeMapsTheMusicVolume)
{
    auto track = std::make_unique<FakeTrack>(m_Clock, 60.0);
    FakeTrack* raw = track.get();
    // With a range of 20 to 60, a volume of 100 gives 60 and a volume of 50 gives 20 + 50 × 40 /
    // 100 = 40.
    m_Player.AddTrack(std::move(track), 20, 60);
    m_Player.Play(true, false);
    EXPECT_EQ(60, raw->GetVolume());
    m_Player.SetVolume(50);
    EXPECT_EQ(40, raw->GetVolume());
}

TEST_F(MusicPlayerTest, PlayingAnEmptyListDoesNothing)
{
    // Play and Next on an empty list start nothing, and GetTrack out of range returns null.
    m_Player.Play(false, true);
    m_Player.Next(false, true);
    RunUntil(1.0);
    EXPECT_EQ(-1, m_Player.GetPlayingTrack());
    EXPECT_EQ(nullptr, m_Player.GetTrack(0));
}

TEST(MusicPlayerBassTest, MissingLibraryIsLoggedAndTheOwnBackEndsServe)
{
    TestSupport::TempDir empty;
    TestSupport::LogCapture log;
    TestSupport::CManualClock clock;
    CMusicPlayer player(empty.Path().string(), &clock);
    EXPECT_FALSE(player.IsBassInUse());
    EXPECT_NE(std::string::npos, log.Text().find("Loading bass library FAILED!\n"));
}

TEST(MusicPlayerBassTest, UnknownBackEndTypeAddsNoTrack)
{
    TestSupport::TempDir empty;
    TestSupport::CManualClock clock;
    CMusicPlayer player(empty.Path().string(), &clock);
    // Type 7 matches no back end, so the track is refused and nothing is added.
    EXPECT_FALSE(player.AddTrack("music.xyz", 0, 7, 0, 100));
    EXPECT_EQ(0, player.GetTrackCount());
}

} // namespace music_player_test
