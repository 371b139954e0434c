// The music player over the optional BASS library, with a stand-in library
// that records the calls it gets (tests/fixtures/fakebass).
#include "Sound/MusicPlayer.h"

#include "Platform/Resources.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include "TestPaths.h"

namespace bass_music_test {

namespace {

class BassMusicTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The player is given the folder that holds the recording library, so IsBassInUse must be
        // true; every test in this fixture depends on that.
        m_Player = std::make_unique<CMusicPlayer>(BC_FAKE_BASS_DIR, &m_Clock);
        ASSERT_TRUE(m_Player->IsBassInUse());
        // The player's copy of the library, to read what it was told.
        m_Library = dlopen(BC_FAKE_BASS_DIR "/libbass.so", RTLD_NOW | RTLD_NOLOAD);
        // With RTLD_NOLOAD, dlopen returns a handle only if the library is already loaded, so a
        // null here means the player did not load it from this path.
        ASSERT_NE(nullptr, m_Library);
        // FakeBass_Calls returns the recorded calls as text, one line each; the tests call
        // BASS_GetConfig with 5 and compare the result with the player's volume times 100.
        m_Calls = reinterpret_cast<const char* (*)()>(dlsym(m_Library, "FakeBass_Calls"));
        m_Volume = reinterpret_cast<std::uint32_t (*)(std::uint32_t)>(dlsym(m_Library, "BASS_GetConfig"));
        ASSERT_TRUE(m_Calls && m_Volume);
    }
    void TearDown() override
    {
        // The player is destroyed while the library is still mapped, and the dlclose then balances
        // the dlopen taken in SetUp.
        m_Player.reset();
        if (m_Library)
            dlclose(m_Library);
    }

    // Copies the record into a string, so each call is a snapshot of everything recorded so far.
    std::string Calls() const { return m_Calls(); }

    TestSupport::CManualClock m_Clock;
    TestSupport::LogCapture m_Log;
    std::unique_ptr<CMusicPlayer> m_Player;
    void* m_Library = nullptr;
    const char* (*m_Calls)() = nullptr;
    std::uint32_t (*m_Volume)(std::uint32_t) = nullptr;
};

} // namespace

TEST_F(BassMusicTest, StartsTheLibraryAndTriesThePluginsFromItsFolderInOrder)
{
    // The record is compared whole, so an extra, missing or reordered call fails: one Init, then
    // the four plugins in exactly this order.
    EXPECT_EQ("Init -1 44100 0\n"
              "PluginLoad libbasswma.so\nPluginLoad libbassmidi.so\nPluginLoad libbassflac.so\nPluginLoad libbass_aac.so\n",
              Calls());
    // Each plugin fails in the library with code 2 and is logged, yet start-up goes on and the
    // player stays in use.
    EXPECT_EQ("Using bass library 2041000\n"
              "Bass: FAILED to load libbasswma.so with error: 2!\n"
              "Bass: FAILED to load libbassmidi.so with error: 2!\n"
              "Bass: FAILED to load libbassflac.so with error: 2!\n"
              "Bass: FAILED to load libbass_aac.so with error: 2!\n",
              m_Log.Text());
}

TEST_F(BassMusicTest, BuiltInTrackStreamsFromTheProgramsOwnBytes)
{
    // Id 200 is looked up first so the expected stream size can be taken from the resource itself.
    const Platform::Resource* music = Platform::FindResource(Platform::kResourceTypeData, 200);
    ASSERT_NE(nullptr, music);
    ASSERT_TRUE(m_Player->AddTrack("music01.ogg", 200, 1, 0, 100));
    CMusicTrack* track = m_Player->GetTrack(0);
    std::uint32_t stream = track->GetBassStream();
    ASSERT_NE(0u, stream);
    EXPECT_NE(std::string::npos,
              Calls().find("StreamCreateFile memory 0 " + std::to_string(music->size) + " 0\n"));
    // The expected duration is the size times 10 over 176400, e.g. a resource of 17640 bytes gives
    // 1.0 s.
    EXPECT_NEAR(static_cast<double>(music->size) * 10.0 / 176400.0, track->GetDuration(), 0.01);

    m_Player->Play(true, false);
    std::string s = std::to_string(stream);
    // A looping Play shows as a flags call with 4 in both value and mask, directly followed by the
    // play call.
    EXPECT_NE(std::string::npos, Calls().find("ChannelFlags " + s + " 4 4\nChannelPlay " + s + " 1\n"));
    EXPECT_TRUE(track->IsPlaying());
    // The default volume of 100 reaches the library as 10000.
    EXPECT_EQ(10000u, m_Volume(5));
}

TEST_F(BassMusicTest, FileThatNeitherBackEndCanOpenAddsNoTrack)
{
    // Type 2 with a path that does not exist: the log shows both the library stream and the media
    // graph were tried, and no track is kept.
    EXPECT_FALSE(m_Player->AddTrack("/no/such/music.flac", 0, 2, 0, 100));
    EXPECT_NE(std::string::npos, m_Log.Text().find("BASS_StreamCreateFile FAILED with error: 2!\n"));
    EXPECT_NE(std::string::npos, m_Log.Text().find("m_pGraphBuilder->RenderFile FAILED: 80070002\n"));
    EXPECT_EQ(0, m_Player->GetTrackCount());
}

TEST_F(BassMusicTest, MutingEveryTrackAndUnmutingBringsTheMusicBack)
{
    ASSERT_TRUE(m_Player->AddTrack("music01.ogg", 200, 1, 0, 100));
    ASSERT_TRUE(m_Player->AddTrack("music02.ogg", 0, 1, 0, 100));
    m_Player->Play(true, false);
    m_Player->SetVolume(80);
    // 80 percent reads back as 8000.
    ASSERT_EQ(8000u, m_Volume(5));
    m_Player->ToggleMuteAllMusic();
    EXPECT_EQ(0u, m_Volume(5));
    // A volume change while muted is kept for the unmute.
    m_Player->SetVolume(60);
    // While muted the library keeps 0; the 60 is applied only on unmute, as 6000.
    EXPECT_EQ(0u, m_Volume(5));
    m_Player->ToggleMuteAllMusic();
    EXPECT_EQ(6000u, m_Volume(5));
}

} // namespace bass_music_test
