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
#include <cstring>

namespace sound_object_test {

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

TEST_F(SoundObjectTest, BufferLockedAfterPlayStillReturnsItsSamples)
{
    // Once played the decoded samples live with the mixer only; a lock reads
    // the source again. Both readers, the WAVE one bit for bit.
    for (const int reader : {kSoundReaderWave, kSoundReaderOgg}) {
        SCOPED_TRACE(reader);
        SoundObject sound;
        ASSERT_EQ(sound.Create(reader == kSoundReaderWave ? 1 : 2, "tone", reader, false, false), S_OK);
        IDirectSoundBuffer* buffer = sound.GetBuffer();
        auto locked = [&] {
            void *p1 = nullptr, *p2 = nullptr;
            DWORD n1 = 0, n2 = 0;
            EXPECT_EQ(buffer->Lock(0, kRate, &p1, &n1, &p2, &n2, 0), DS_OK);
            std::vector<std::int16_t> samples(n1 / 2);
            if (p1)
                std::memcpy(samples.data(), p1, n1);
            buffer->Unlock(p1, n1, p2, n2);
            return samples;
        };
        const std::vector<std::int16_t> before = locked();
        ASSERT_EQ(before.size(), kRate / 2);
        if (reader == kSoundReaderWave) {
            EXPECT_EQ(before, MakeTone(1, kRate, kRate / 2, 440.0));
        }
        ASSERT_EQ(sound.PlayBuffer(false), S_OK);
        EXPECT_GT(Rms(Render(kRate / 10)), 1000.0);
        EXPECT_EQ(locked(), before);
        ASSERT_EQ(sound.Stop(), S_OK);
        ASSERT_EQ(sound.PlayBuffer(false), S_OK);
        EXPECT_GT(Rms(Render(kRate / 10)), 1000.0);
    }

    // Not kept twice: with its source gone, a lock after play has nothing to
    // give, while the mixer's copy plays on.
    SoundObject sound;
    ASSERT_EQ(sound.Create(1, "tone", kSoundReaderWave, false, false), S_OK);
    ASSERT_EQ(sound.PlayBuffer(true), S_OK);
    SetSoundResourceFinder(nullptr);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    LogCapture log;
    EXPECT_EQ(sound.GetBuffer()->Lock(0, kRate, &p1, &n1, &p2, &n2, 0), DSERR_BUFFERLOST);
    EXPECT_NE(log.Text().find("tone could not be read again"), std::string::npos) << log.Text();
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

TEST_F(SoundObjectTest, PlayBufferStartsAPlaying3DSoundAgainAndLetsA2DOneGoOn)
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
        DWORD after = 0;
        sound.GetBuffer()->GetCurrentPosition(&after, nullptr);
        if (is3D)
            EXPECT_EQ(after, 0u) << "3D";
        else
            EXPECT_GE(after, before) << "2D";
        EXPECT_TRUE(sound.IsPlaying()) << (is3D ? "3D" : "2D");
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
    // Stereo sounds are heard as one point in 3D, as mono ones are.
    m_resources.Add(4, MakeOggTone(2, kRate, kRate / 2, 440.0));
    for (unsigned id : {2u, 4u}) {
        SoundObject sound;
        ASSERT_EQ(sound.Create(id, "tone.ogg", kSoundReaderOgg, true, false), S_OK);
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
        EXPECT_GT(near, 1000.0) << id;
        EXPECT_NEAR(far / near, 0.1, 0.03) << id;
        sound.Stop();
    }
}

TEST_F(SoundObjectTest, FrequencyIsHeldInsideTheDeviceRange)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(1, "tone.wav", kSoundReaderWave, false, true), S_OK);
    EXPECT_EQ(sound.GetBaseFrequency(), kRate);
    const DWORD cases[][2] = {{22050, 22050}, {500000, 200000}, {10, 100}};
    for (const auto& c : cases) {
        EXPECT_EQ(sound.SetFrequency(c[0]), S_OK) << c[0];
        EXPECT_EQ(sound.GetFrequency(), c[1]) << c[0];
    }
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
    // The decoder reports the hole, and the creation says so.
    EXPECT_EQ(sound.Create(3, "holed.ogg", kSoundReaderOgg, false, false), E_FAIL);
    EXPECT_EQ(log.Text(), "  COggSoundRead::Read error: error in the stream\n");
    sound.PlayBuffer(false);
    Render(kRate / 10);
}

// A stream that announces more than it holds: the fill stops at its real end
// (rather than asking for more for ever) and what arrived plays.
TEST_F(SoundObjectTest, OggShorterThanAnnouncedFillsWhatArrived)
{
    // Eight seconds (several pages, so the length comes from the last one) that claim to be nine.
    m_resources.Add(5, TestSupport::OverstateOggLength(MakeOggTone(1, kRate, 8 * kRate, 440.0), kRate));
    LogCapture log;
    SoundObject sound;
    ASSERT_EQ(sound.Create(5, "long.ogg", kSoundReaderOgg, false, false), S_OK);
    // Eight seconds and the encoder's last few padding frames.
    EXPECT_TRUE(log.Text().starts_with("  SoundObject::FillBuffer warning: long.ogg delivered 7056")) << log.Text();
    EXPECT_TRUE(log.Text().ends_with(" of 793800 bytes\n")) << log.Text();
    EXPECT_NEAR(sound.GetDuration(), 9.0f, 0.001f);
    // The last tenth of a second that arrived, then the silent rest.
    ASSERT_EQ(sound.GetBuffer()->SetCurrentPosition(2 * kRate * 79 / 10), DS_OK);
    ASSERT_EQ(sound.PlayBuffer(false), S_OK);
    EXPECT_GT(Rms(Render(kRate / 20)), 1000.0);
    Render(kRate / 10);
    EXPECT_LT(Rms(Render(kRate / 10)), 1.0);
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

struct BadSound
{
    const char* what;
    std::string bytes;
    const char* message;
};

// Sound data the device cannot take: one log line each, no buffer, no crash.
TEST_F(SoundObjectTest, UnplayableWaveDataGivesOneLineAndNoBuffer)
{
    std::string fmt24 = TestSupport::MakePcmFormat(1, 8000, 24);
    std::string fmtNoBlock = TestSupport::MakePcmFormat(1, 8000, 16);
    fmtNoBlock[12] = 0;  // block alignment 0
    const std::string data = TestSupport::MakeRiffChunk("data", std::string(300, '\1'));
    const BadSound cases[] = {
        {"24-bit samples", TestSupport::MakeRiffWave(TestSupport::MakeRiffChunk("fmt ", fmt24) + data),
         "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for  returned DSERR_BADFORMAT\n"},
        {"no block alignment", TestSupport::MakeRiffWave(TestSupport::MakeRiffChunk("fmt ", fmtNoBlock) + data),
         "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for  returned DSERR_BADFORMAT\n"},
        {"no samples",
         TestSupport::MakeRiffWave(TestSupport::MakeRiffChunk("fmt ", TestSupport::MakePcmFormat(1, 8000, 16)) +
                                   TestSupport::MakeRiffChunk("data", "")),
         "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for  returned DSERR_INVALIDPARAM\n"},
    };
    for (const BadSound& c : cases) {
        m_resources.Add(60, c.bytes);
        LogCapture log;
        SoundObject sound;
        EXPECT_NE(sound.Create(60, "bad.wav", kSoundReaderWave, true, false), S_OK) << c.what;
        EXPECT_EQ(log.Text(), c.message) << c.what;
        EXPECT_EQ(sound.GetBuffer(), nullptr) << c.what;
        EXPECT_EQ(sound.PlayBuffer(false), E_FAIL) << c.what;
    }
}

TEST(SoundObjectWithoutDevice, CreateFailsWithOneLine)
{
    LogCapture log;
    SoundObject sound;
    EXPECT_EQ(sound.Create(1, "a.wav", kSoundReaderWave, false, false), E_FAIL);
    EXPECT_EQ(log.Text(), "  SoundObject error: No DirectSound interface\n");
}

} // namespace

} // namespace sound_object_test
