// Sound objects on a loopback device: the volume law and ranges, muting,
// repeated plays across frames, 3D distances, and what the mixer really
// puts out.
#include "Sound/SoundObject.h"

#include "SoundTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace SoundTest;
using TestSupport::LogCapture;
using TestSupport::MakeOggTone;
using TestSupport::MakeTone;
using TestSupport::MakeWaveFile;
using TestSupport::Rms;

namespace {

struct LawCase
{
    unsigned percent;
    LONG decibels;
};

TEST(VolumeLaw, PercentToHundredthsOfDecibel)
{
    const LawCase cases[] = {{0, -10000}, {1, -10000}, {10, -5000}, {50, -1505}, {80, -485}, {100, 0}, {200, 1505}};
    for (const LawCase& c : cases)
        EXPECT_EQ(PercentToDecibels(c.percent), c.decibels) << c.percent << " %";
}

TEST(VolumeLaw, HundredthsOfDecibelToPercent)
{
    const LawCase cases[] = {{0, -10000}, {0, -12000}, {10, -5000}, {50, -1505}, {100, 0}, {1, -9999}};
    for (const LawCase& c : cases)
        EXPECT_EQ(DecibelsToPercent(c.decibels), c.percent) << c.decibels << " mB";
}

class SoundObjectTest : public LoopbackSound
{
protected:
    void SetUp() override
    {
        LoopbackSound::SetUp();
        Start();
        // Half a second of a 440 Hz mono tone, as WAVE (id 1) and Ogg (id 2).
        m_resources.Add(1, MakeWaveFile(1, kRate, MakeTone(1, kRate, kRate / 2, 440.0)));
        m_resources.Add(2, MakeOggTone(1, kRate, kRate / 2, 440.0));
    }

    LONG BufferVolume(SoundObject& sound)
    {
        LONG volume = 1;
        EXPECT_EQ(sound.GetBuffer()->GetVolume(&volume), DS_OK);
        return volume;
    }

    // Renders `frames` in 10 ms frames, running Update after each, and
    // counts the frames in which Update started the sound again.
    int CountStarts(SoundObject& sound, DWORD frames)
    {
        int starts = 0;
        for (DWORD done = 0; done < frames; done += kRate / 100) {
            Render(kRate / 100);
            bool silent = !sound.IsPlaying();
            sound.Update();
            if (silent && sound.IsPlaying())
                ++starts;
        }
        return starts;
    }

    ScopedSoundResources m_resources;
};

struct RangeCase
{
    unsigned minimum, maximum, percent;
    LONG decibels;
};

TEST_F(SoundObjectTest, VolumeGoesThroughTheRangeAndTheLaw)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(1, "tone.wav", kSoundReaderWave, false, false), S_OK);
    const RangeCase cases[] = {
        {0, 100, 0, -10000}, {0, 100, 100, 0}, {20, 80, 50, -1505}, {20, 80, 0, -3495}, {0, 100, 150, 0},
    };
    for (const RangeCase& c : cases) {
        sound.StoreVolumeRange(c.minimum, c.maximum);
        EXPECT_EQ(sound.SetVolume(c.percent), S_OK);
        EXPECT_EQ(BufferVolume(sound), c.decibels) << c.minimum << "-" << c.maximum << " at " << c.percent;
    }
}

TEST_F(SoundObjectTest, VolumeSetWhileMutedArrivesAtUnmute)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(1, "tone.wav", kSoundReaderWave, false, false), S_OK);
    ASSERT_EQ(sound.ToggleMute(), S_OK);
    EXPECT_EQ(BufferVolume(sound), -10000);
    EXPECT_EQ(sound.SetVolume(50), E_FAIL);
    EXPECT_EQ(BufferVolume(sound), -10000);
    EXPECT_EQ(sound.ToggleMute(), S_OK);
    EXPECT_EQ(BufferVolume(sound), -1505);
}

TEST_F(SoundObjectTest, MuteAllTwiceRestoresEveryStoredVolume)
{
    SoundObject a, b;
    ASSERT_EQ(a.Create(1, "a.wav", kSoundReaderWave, false, false), S_OK);
    ASSERT_EQ(b.Create(2, "b.ogg", kSoundReaderOgg, true, false), S_OK);
    a.SetVolume(50);
    b.SetVolume(10);
    int count = ToggleMuteAllSounds();
    EXPECT_GE(count, 2);
    EXPECT_EQ(BufferVolume(a), -10000);
    EXPECT_EQ(BufferVolume(b), -10000);
    ToggleMuteAllSounds();
    EXPECT_EQ(BufferVolume(a), -1505);
    EXPECT_EQ(BufferVolume(b), -5000);
}

TEST_F(SoundObjectTest, PlayedSoundReachesTheMix)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(2, "tone.ogg", kSoundReaderOgg, false, false), S_OK);
    EXPECT_LT(Rms(Render(kRate / 10)), 1.0);
    ASSERT_EQ(sound.PlayBuffer(false), S_OK);
    // A 0.5 amplitude sine has an RMS of about 11585 per channel before mixing gains.
    EXPECT_GT(Rms(Render(kRate / 10)), 1000.0);
}

TEST_F(SoundObjectTest, PlayBufferTimesPlaysThatOftenAsFramesPass)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(1, "tone.wav", kSoundReaderWave, false, false), S_OK);
    ASSERT_EQ(sound.PlayBufferTimes(3), S_OK);
    // Three half-second plays and then some quiet.
    int starts = 1 + CountStarts(sound, 2 * kRate);
    EXPECT_EQ(starts, 3);
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(sound.GetPlaysLeft(), 0u);
    EXPECT_LT(Rms(Render(kRate / 10)), 1.0);
}

TEST_F(SoundObjectTest, StopDuringARepeatedPlayLeavesOneMorePlay)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(1, "tone.wav", kSoundReaderWave, false, false), S_OK);
    ASSERT_EQ(sound.PlayBufferTimes(3), S_OK);
    // Into the second play.
    int starts = 1 + CountStarts(sound, kRate * 6 / 10);
    ASSERT_EQ(starts, 2);
    ASSERT_EQ(sound.Stop(), S_OK);
    starts += CountStarts(sound, 2 * kRate);
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(sound.GetPlaysLeft(), 0u);
}

TEST_F(SoundObjectTest, PlayBufferOnAPlayingSoundStartsItAgain)
{
    for (bool is3D : {false, true}) {
        SoundObject sound;
        ASSERT_EQ(sound.Create(1, "tone.wav", kSoundReaderWave, is3D, false), S_OK);
        ASSERT_EQ(sound.PlayBuffer(false), S_OK);
        Render(kRate / 5);
        DWORD before = 0;
        sound.GetBuffer()->GetCurrentPosition(&before, nullptr);
        ASSERT_GT(before, 0u);
        ASSERT_EQ(sound.PlayBuffer(false), S_OK);
        DWORD after = 1;
        sound.GetBuffer()->GetCurrentPosition(&after, nullptr);
        EXPECT_EQ(after, 0u) << (is3D ? "3D" : "2D");
        EXPECT_EQ(sound.GetPlayPosition() < 0.0f, !is3D);
    }
}

TEST_F(SoundObjectTest, MinimumDistanceZeroIsSentAsTheSmallestStep)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(2, "tone.ogg", kSoundReaderOgg, true, false), S_OK);
    ASSERT_EQ(sound.SetObjectProperties(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(0, 0, 0), 0.0f, 100.0f), S_OK);
    DS3DBUFFER params{};
    ASSERT_EQ(sound.Get3DParameters(&params), S_OK);
    EXPECT_EQ(params.flMinDistance, 1.1920929e-7f);
    EXPECT_EQ(params.flMaxDistance, 100.0f);
    // Scene (x, y, z) is the device's (x, z, y), and back again.
    EXPECT_EQ(params.vPosition.y, 3.0f);
    EXPECT_EQ(params.vPosition.z, 2.0f);
    EXPECT_EQ(sound.GetPosition(), D3DXVECTOR3(1, 2, 3));
}

TEST_F(SoundObjectTest, DistanceFromTheListenerLowersTheLevel)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(2, "tone.ogg", kSoundReaderOgg, true, false), S_OK);
    ASSERT_EQ(sound.SetObjectProperties(D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 0), 1.0f, 1000.0f), S_OK);
    ASSERT_EQ(sound.PlayBuffer(true), S_OK);
    const D3DXVECTOR3 zero(0, 0, 0), front(0, 1, 0), top(0, 0, 1);
    ASSERT_EQ(UpdateListener(zero, zero, front, top, 0.0f), S_OK);
    Render(kRate / 20);
    double near = Rms(Render(kRate / 10));
    // Ten times the minimum distance: a tenth of the level (inverse distance).
    ASSERT_EQ(UpdateListener(D3DXVECTOR3(0, -9, 0), zero, front, top, 0.0f), S_OK);
    Render(kRate / 20);
    double far = Rms(Render(kRate / 10));
    EXPECT_GT(near, 1000.0);
    EXPECT_NEAR(far / near, 0.1, 0.03);
}

TEST_F(SoundObjectTest, UnnamedSoundIsCalledByItsId)
{
    m_resources.Add(212, MakeOggTone(1, kRate, kRate / 10, 440.0));
    SoundObject sound;
    ASSERT_EQ(sound.Create(212, "", kSoundReaderOgg, true, false), S_OK);
    EXPECT_EQ(sound.GetName(), "Sound id 212");
}

TEST_F(SoundObjectTest, DeletedSoundsLeaveTheList)
{
    std::size_t before = g_SoundObjects.size();
    {
        SoundObject sound;
        EXPECT_EQ(g_SoundObjects.size(), before + 1);
    }
    EXPECT_EQ(g_SoundObjects.size(), before);
    // A walk after deletion touches only live sounds.
    EXPECT_EQ(ToggleMuteAllSounds(), static_cast<int>(before));
    ToggleMuteAllSounds();
}

// An Ogg stream whose middle pages are gone still announces its whole length
// (the last page carries it), so decoding delivers less than announced.
TEST_F(SoundObjectTest, OggWithMissingMiddleEndsTheFill)
{
    std::string ogg = MakeOggTone(1, kRate, 8 * kRate, 440.0);
    std::vector<std::size_t> pages;
    for (std::size_t at = ogg.find("OggS"); at != std::string::npos; at = ogg.find("OggS", at + 4))
        pages.push_back(at);
    ASSERT_GE(pages.size(), 5u);
    m_resources.Add(3, ogg.substr(0, pages[3]) + ogg.substr(pages.back()));
    LogCapture log;
    SoundObject sound;
    HRESULT hr = sound.Create(3, "holed.ogg", kSoundReaderOgg, false, false);
    // Either the decoder reports the hole or the fill stops short; both end.
    EXPECT_TRUE(hr == S_OK || hr == E_FAIL);
    EXPECT_FALSE(log.Text().empty());
    sound.PlayBuffer(false);
    Render(kRate / 10);
}

TEST_F(SoundObjectTest, SoundWithoutBufferFailsQuietly)
{
    LogCapture log;
    SoundObject sound;
    EXPECT_EQ(sound.Create(99, "missing.ogg", kSoundReaderOgg, true, false), E_FAIL);
    EXPECT_EQ(log.Text(), "  CCOggSoundRead::Open error: fopen call failed\n");
    EXPECT_EQ(sound.PlayBuffer(true), E_FAIL);
    EXPECT_EQ(sound.SetVolume(50), E_FAIL);
    EXPECT_EQ(sound.GetVolume(), 0u);
    EXPECT_EQ(sound.Create(1, "x", 7, false, false), E_FAIL);
    sound.Update();
    EXPECT_FALSE(sound.IsPlaying());
}

TEST(SoundObjectWithoutDevice, CreateFailsWithOneLine)
{
    LogCapture log;
    SoundObject sound;
    EXPECT_EQ(sound.Create(1, "a.wav", kSoundReaderWave, false, false), E_FAIL);
    EXPECT_EQ(log.Text(), "  SoundObject error: No DirectSound interface\n");
}

} // namespace
