// The streaming ring on a loopback sound device, which plays only as far as
// the test mixes it, so the play cursor moves exactly as the test says.
#include "Sound/DirectSoundStream.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace streaming_buffer_test {

namespace {

// 16-bit stereo PCM: 4 bytes a frame, so bytes per second are four times the rate.
WAVEFORMATEX StereoFormat(DWORD rate)
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = rate * 4;
    return format;
}

// The loopback device advances its play cursor only while Render mixes, so free space and drain
// checks can be predicted to the frame.
class StreamingBufferTest : public ::testing::Test
{
protected:
    static constexpr DWORD kRate = 22050;

    void SetUp() override
    {
        ASSERT_EQ(DS_OK, Platform::CreateLoopbackDirectSound(kRate, &m_pDevice));
        ASSERT_TRUE(m_Stream.Create(m_pDevice, StereoFormat(kRate)));
    }
    void TearDown() override
    {
        if (m_pDevice)
            m_pDevice->Release();
    }

    // Mixes the given seconds of output.
    void Render(double seconds)
    {
        // Seconds are truncated to whole frames, so 0.5 s is 11025 frames, with two samples stored
        // for each.
        auto frames = static_cast<DWORD>(seconds * kRate);
        std::vector<std::int16_t> out(frames * 2u);
        ASSERT_EQ(DS_OK, Platform::RenderLoopbackSamples(m_pDevice, out.data(), frames));
    }

    bool Append(double seconds)
    {
        // Each second is 22050 frames of 4 bytes, so 1.0 s is 88200 bytes, filled with 0x11.
        std::vector<unsigned char> data(static_cast<std::size_t>(seconds * kRate) * 4u, 0x11);
        return m_Stream.AddSoundData(data.data(), static_cast<DWORD>(data.size()));
    }

    IDirectSound8* m_pDevice = nullptr;
    DirectSoundStream m_Stream;  // declared after the device, released before it
};

} // namespace

TEST_F(StreamingBufferTest, NewRingIsEntirelyFree)
{
    // The ring holds 3 s: 3 x 22050 x 4 = 264600 bytes.
    EXPECT_EQ(3u * kRate * 4u, m_Stream.GetBufferSize());
    EXPECT_EQ(m_Stream.GetBufferSize(), m_Stream.GetAvailableSize());
    EXPECT_EQ(1, m_Stream.GetState());
    EXPECT_EQ(kRate, m_Stream.GetFormat().nSamplesPerSec);
}

TEST_F(StreamingBufferTest, FreeSpaceFollowsWritesAndTheCursor)
{
    ASSERT_TRUE(Append(1.0));
    EXPECT_EQ(2u * kRate * 4u, m_Stream.GetAvailableSize());
    ASSERT_TRUE(m_Stream.Play());
    Render(0.5);
    // Half a second played frees its bytes again: 2 s free + 0.5 s = 2.5 s.
    EXPECT_EQ(static_cast<DWORD>(2.5 * kRate * 4), m_Stream.GetAvailableSize());
    // Past the ring's end the write position wraps.
    ASSERT_TRUE(Append(2.0));
    // 2 s written into 2.5 s of free space leaves 0.5 s.
    EXPECT_EQ(static_cast<DWORD>(0.5 * kRate * 4), m_Stream.GetAvailableSize());
}

TEST_F(StreamingBufferTest, OversizedAppendIsRefusedWhole)
{
    ASSERT_TRUE(Append(2.0));
    DWORD before = m_Stream.GetAvailableSize();
    TestSupport::LogCapture log;
    // With 1 s free, a 1.5 s append is refused whole: nothing is written, and the free space stays
    // as it was.
    EXPECT_FALSE(Append(1.5));
    EXPECT_EQ("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n", log.Text());
    EXPECT_EQ(before, m_Stream.GetAvailableSize());
    EXPECT_FALSE(m_Stream.AddSoundData(nullptr, 16));
}

TEST_F(StreamingBufferTest, StopOnlyActsOnAPlayingRingAndRewindsIt)
{
    EXPECT_FALSE(m_Stream.Stop());
    ASSERT_TRUE(Append(1.0));
    EXPECT_EQ(2u * kRate * 4u, m_Stream.GetAvailableSize());  // unchanged by the refused stop
    ASSERT_TRUE(m_Stream.Play());
    Render(0.25);
    // Stopping rewinds the ring: the unplayed data is dropped, and the whole ring is free again.
    ASSERT_TRUE(m_Stream.Stop());
    EXPECT_EQ(1, m_Stream.GetState());
    EXPECT_EQ(m_Stream.GetBufferSize(), m_Stream.GetAvailableSize());
    EXPECT_FALSE(m_Stream.NeedsRestart());
}

TEST_F(StreamingBufferTest, DrainedRingIsStoppedOnceEverythingWasPlayed)
{
    ASSERT_TRUE(Append(2.0));
    ASSERT_TRUE(m_Stream.Play());
    // After 1.9 s of a 2 s write, data is still unplayed, so the check leaves the ring playing.
    Render(1.9);
    m_Stream.CheckDrained();
    EXPECT_TRUE(m_Stream.IsPlaying());
    // The total of 2.1 s passes the end of the data, so this check stops the ring and marks it as
    // drained.
    Render(0.2);
    m_Stream.CheckDrained();
    EXPECT_FALSE(m_Stream.IsPlaying());
    EXPECT_TRUE(m_Stream.IsDrained());
    EXPECT_TRUE(m_Stream.NeedsRestart());
    // A new start clears the drained mark.
    ASSERT_TRUE(Append(1.0));
    ASSERT_TRUE(m_Stream.Play());
    EXPECT_FALSE(m_Stream.NeedsRestart());
}

TEST_F(StreamingBufferTest, StalledDeviceDoesNotEndTheMusicEarly)
{
    ASSERT_TRUE(Append(0.2));
    ASSERT_TRUE(m_Stream.Play());
    // Nothing is mixed: however long the monitor watches, nothing was heard.
    for (int i = 0; i < 100; ++i)
        m_Stream.CheckDrained();
    EXPECT_TRUE(m_Stream.IsPlaying());
    EXPECT_FALSE(m_Stream.IsDrained());
}

TEST_F(StreamingBufferTest, VolumeSetWhileMutedTakesEffectAtUnmute)
{
    ASSERT_TRUE(m_Stream.SetVolume(80));
    EXPECT_EQ(80, m_Stream.GetVolume());
    // Muting shows 0, and a volume set meanwhile is kept but not applied until unmute.
    m_Stream.ToggleMute();
    EXPECT_EQ(0, m_Stream.GetVolume());
    EXPECT_TRUE(m_Stream.SetVolume(40));
    EXPECT_EQ(0, m_Stream.GetVolume());
    m_Stream.ToggleMute();
    EXPECT_EQ(40, m_Stream.GetVolume());
}

TEST_F(StreamingBufferTest, VolumeAboveFullIsHeldAtFull)
{
    // Anything above 100 is held at 100; 0 is accepted as is.
    EXPECT_TRUE(m_Stream.SetVolume(150));
    EXPECT_EQ(100, m_Stream.GetVolume());
    EXPECT_TRUE(m_Stream.SetVolume(0));
    EXPECT_EQ(0, m_Stream.GetVolume());
}

TEST(StreamingBufferNoDeviceTest, RingWithoutDeviceRefusesEverything)
{
    DirectSoundStream stream;
    TestSupport::LogCapture log;
    // Without a device the ring has no buffer: it has no free space, Play fails and logs, and
    // volume cannot be set.
    EXPECT_FALSE(stream.Create(nullptr, StereoFormat(44100)));
    EXPECT_EQ(0u, stream.GetAvailableSize());
    EXPECT_FALSE(stream.Play());
    EXPECT_EQ("DirectSoundStream == Can't play!\n", log.Text());
    EXPECT_FALSE(stream.SetVolume(50));
}

} // namespace streaming_buffer_test
