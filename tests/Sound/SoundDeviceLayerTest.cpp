// The OpenAL sound device itself, through its Windows-shaped interface:
// static buffers, rings that are written while they play, volume, pan and
// argument checks. Everything is mixed on a loopback device.
#include "Platform/DSound/DSound.h"

#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sound_device_layer_test {

using TestSupport::MakeTone;
using TestSupport::Rms;

namespace {

// Before anything in this program opens OpenAL: the default output of these
// tests is the silent null driver, whatever the machine has (a value set by
// the caller wins).
const int s_nullDriver = setenv("ALSOFT_DRIVERS", "null", 0);

// Both the loopback mix rate and every test buffer's sample rate, so byte counts follow from it:
// one second of 16-bit mono is kRate * 2 = 88200 bytes.
constexpr DWORD kRate = 44100;

// Each test gets its own loopback device, and output advances only when Render asks for frames, so
// positions and levels are checked at exact sample counts.
class SoundDeviceLayerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(Platform::CreateLoopbackDirectSound(kRate, &m_device), DS_OK); }
    // Every buffer made through Make is released before the device that created it.
    void TearDown() override
    {
        for (IDirectSoundBuffer* buffer : m_buffers)
            buffer->Release();
        m_device->Release();
    }

    // Creates a 16-bit PCM buffer at kRate and records it for release in TearDown. On failure the
    // EXPECT is recorded and null is returned.
    IDirectSoundBuffer* Make(DWORD flags, DWORD bytes, WORD channels = 1)
    {
        // Block alignment is 2 bytes per channel and the byte rate is kRate times that; stereo
        // gives 4 bytes per frame and 176400 bytes per second.
        WAVEFORMATEX format{WAVE_FORMAT_PCM, channels, kRate, kRate * 2 * channels, static_cast<WORD>(2 * channels), 16, 0};
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), flags, bytes, 0, &format, GUID_NULL};
        IDirectSoundBuffer* buffer = nullptr;
        EXPECT_EQ(m_device->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
        if (buffer)
            m_buffers.push_back(buffer);
        return buffer;
    }

    // Locks exactly the bytes of samples at offset. A lock that wraps past the buffer's end splits
    // the copy: the first n1 bytes go to p1 and the rest continue into p2.
    void Write(IDirectSoundBuffer* buffer, DWORD offset, const std::vector<std::int16_t>& samples)
    {
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        DWORD bytes = static_cast<DWORD>(samples.size() * 2);
        ASSERT_EQ(buffer->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
        std::memcpy(p1, samples.data(), n1);
        if (p2)
            std::memcpy(p2, reinterpret_cast<const char*>(samples.data()) + n1, n2);
        ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
    }

    // The loopback mix is always interleaved stereo, two samples per frame, whatever the buffers'
    // channel counts; kRate / 10 frames gives 8820 samples.
    std::vector<std::int16_t> Render(DWORD frames)
    {
        std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames));
        EXPECT_EQ(Platform::RenderLoopbackSamples(m_device, out.data(), frames), DS_OK);
        return out;
    }

    // Returns 0 after recording the failure if GetStatus fails.
    DWORD Status(IDirectSoundBuffer* buffer)
    {
        DWORD status = 0;
        EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
        return status;
    }

    IDirectSound8* m_device = nullptr;
    std::vector<IDirectSoundBuffer*> m_buffers;
};

TEST_F(SoundDeviceLayerTest, OneShotPlaysToItsEndAndRewinds)
{
    // 0.2 s of mono is kRate / 5 frames, or 17640 bytes. The buffer is played without looping.
    IDirectSoundBuffer* buffer = Make(DSBCAPS_CTRLVOLUME, kRate / 5 * 2);  // 0.2 s
    Write(buffer, 0, MakeTone(1, kRate, kRate / 5, 440.0));
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(Status(buffer) & DSBSTATUS_PLAYING, DSBSTATUS_PLAYING);
    EXPECT_GT(Rms(Render(kRate / 10)), 1000.0);
    DWORD play = 0, write = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    // After 0.1 s the play cursor should sit near 8820 bytes, within 2 * kRate / 100 = 882 bytes
    // (10 ms).
    EXPECT_NEAR(static_cast<double>(play), kRate / 10 * 2, 2 * kRate / 100);
    Render(kRate / 5);
    // The further 0.2 s runs past the end, so the buffer has stopped, its cursor is back at 0 and
    // later output is silent.
    EXPECT_EQ(Status(buffer) & DSBSTATUS_PLAYING, 0u);
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 0u);
    EXPECT_LT(Rms(Render(kRate / 20)), 1.0);
}

// Before Play, a Lock reads the buffer's own bytes and no refill is asked for. After Play, each
// Lock calls the refill and returns what it wrote. A refill that returns false makes Lock fail
// with DSERR_BUFFERLOST.
TEST_F(SoundDeviceLayerTest, StaticBufferWithARefillAsksForItsBytesOnlyWhenLockedAfterPlay)
{
    const std::vector<std::int16_t> tone = MakeTone(1, kRate, kRate / 5, 440.0);
    const DWORD bytes = static_cast<DWORD>(tone.size() * 2);
    IDirectSoundBuffer* buffer = Make(DSBCAPS_CTRLVOLUME, bytes);
    int refills = 0;
    bool canRefill = true;
    ASSERT_EQ(Platform::SetStaticBufferRefill(buffer,
                                              [&](BYTE* data, DWORD size) {
                                                  ++refills;
                                                  if (canRefill)
                                                      std::memcpy(data, tone.data(), std::min(size, bytes));
                                                  return canRefill;
                                              }),
              DS_OK);
    // Locks the whole buffer from offset 0, copies the first part into out and unlocks. On failure
    // out is left unchanged and only hr is returned.
    auto lock = [&](std::vector<std::int16_t>* out) {
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        const HRESULT hr = buffer->Lock(0, bytes, &p1, &n1, &p2, &n2, 0);
        if (SUCCEEDED(hr)) {
            out->assign(n1 / 2, 0);
            std::memcpy(out->data(), p1, n1);
            EXPECT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
        }
        return hr;
    };
    Write(buffer, 0, tone);
    std::vector<std::int16_t> read;
    ASSERT_EQ(lock(&read), DS_OK);
    EXPECT_EQ(refills, 0);  // not handed to the mixer yet: the buffer holds them

    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    EXPECT_GT(Rms(Render(kRate / 10)), 1000.0);
    read.clear();
    ASSERT_EQ(lock(&read), DS_OK);
    EXPECT_EQ(refills, 1);
    EXPECT_EQ(read, tone);

    // Handed over again; a refill that fails leaves the mixer's copy playing.
    Render(kRate / 5);
    // The 0.2 s render before this let the first play end, so this Play hands the data to the
    // mixer a second time, and the next lock needs a new refill.
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    canRefill = false;
    EXPECT_EQ(lock(&read), DSERR_BUFFERLOST);
    EXPECT_GT(Rms(Render(kRate / 10)), 1000.0);

    // Rings stream and keep their bytes; they take no refill.
    EXPECT_EQ(Platform::SetStaticBufferRefill(Make(DSBCAPS_GETCURRENTPOSITION2, 4410), [](BYTE*, DWORD) { return true; }),
              DSERR_INVALIDCALL);
}

TEST_F(SoundDeviceLayerTest, StopKeepsThePositionAndPlayGoesOnFromIt)
{
    IDirectSoundBuffer* buffer = Make(DSBCAPS_CTRLVOLUME, kRate * 2);  // 1 s
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // An exact equality, so no status bit other than playing, looping and software location may be
    // set.
    EXPECT_EQ(Status(buffer), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING | DSBSTATUS_LOCSOFTWARE);
    Render(kRate / 4);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    DWORD stopped = 0;
    buffer->GetCurrentPosition(&stopped, nullptr);
    // 0.25 s of mono is kRate / 2 = 22050 bytes, and Stop keeps the cursor there.
    EXPECT_NEAR(static_cast<double>(stopped), kRate / 2, 2 * kRate / 100);
    ASSERT_EQ(buffer->SetCurrentPosition(1000), DS_OK);
    // A stopped buffer's cursor can be moved, and Play without looping starts exactly at the new
    // position.
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    DWORD play = 0;
    buffer->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 1000u);
}

// The streaming ring: data written behind the write cursor while the ring
// plays is heard on this pass, and the ring loops over and over.
TEST_F(SoundDeviceLayerTest, RingHearsWhatIsWrittenWhileItPlays)
{
    const DWORD ringBytes = kRate * 2;  // 1 s of mono
    // The flags combine DSBCAPS_STATIC with DSBCAPS_GETCURRENTPOSITION2, and the test expects ring
    // behaviour from this buffer.
    IDirectSoundBuffer* ring = Make(DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC, ringBytes);
    Write(ring, 0, MakeTone(1, kRate, kRate / 4, 440.0));  // the first quarter
    ASSERT_EQ(ring->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_GT(Rms(Render(kRate / 5)), 1000.0);

    DWORD play = 0, write = 0;
    ASSERT_EQ(ring->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_NEAR(static_cast<double>(play), kRate / 5 * 2, 2 * kRate / 100);
    // The modulo keeps the lead positive once the write cursor has wrapped: play 88000 and write
    // 200 give (200 + 88200 - 88000) % 88200 = 400.
    DWORD lead = (write + ringBytes - play) % ringBytes;
    EXPECT_GT(lead, 0u);
    EXPECT_LT(lead, ringBytes / 2);

    // Quiet until the region written now: from half a second on.
    Write(ring, ringBytes / 2, MakeTone(1, kRate, kRate / 4, 880.0));
    Render(kRate / 4);  // to 0.45 s
    // The stretch from 0.25 s to 0.5 s was never written, so it is silent.
    EXPECT_LT(Rms(Render(kRate / 25)), 1.0);  // 0.45 .. 0.49 s
    // Skips 20 ms around the 0.5 s boundary so that neither measured window straddles it.
    Render(kRate / 50);
    EXPECT_GT(Rms(Render(kRate / 5)), 1000.0);  // 0.51 .. 0.71 s
    Render(kRate * 29 / 100);                   // round to 1.0 s
    // The loop wrapped, so the tone written into the first quarter at the start is heard again.
    EXPECT_GT(Rms(Render(kRate / 10)), 1000.0);  // the first quarter again
    EXPECT_EQ(Status(ring) & DSBSTATUS_PLAYING, DSBSTATUS_PLAYING);

    ASSERT_EQ(ring->Stop(), DS_OK);
    // On a stopped ring, moving to 0 puts both the play and write cursors at 0.
    ASSERT_EQ(ring->SetCurrentPosition(0), DS_OK);
    ring->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 0u);
    // The mixer fades a stopped voice out over a few milliseconds.
    Render(kRate / 50);
    EXPECT_LT(Rms(Render(kRate / 20)), 1.0);
}

TEST_F(SoundDeviceLayerTest, RingPlayedOnceEnds)
{
    // This ring is created without DSBCAPS_STATIC and played without DSBPLAY_LOOPING. After 0.25 s
    // it must have stopped at its 0.2 s end instead of wrapping.
    IDirectSoundBuffer* ring = Make(DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME, kRate / 5 * 2);
    Write(ring, 0, MakeTone(1, kRate, kRate / 5, 440.0));
    ASSERT_EQ(ring->Play(0, 0, 0), DS_OK);
    Render(kRate / 4);
    EXPECT_EQ(Status(ring) & DSBSTATUS_PLAYING, 0u);
    EXPECT_LT(Rms(Render(kRate / 20)), 1.0);
}

TEST_F(SoundDeviceLayerTest, VolumeAndPanShapeTheOutput)
{
    IDirectSoundBuffer* buffer = Make(DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, kRate * 2);
    // A one-second tone in a one-second looping buffer keeps the level steady, so measurements
    // taken at different times can be compared.
    Write(buffer, 0, MakeTone(1, kRate, kRate, 440.0));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    double full = Rms(Render(kRate / 10));
    ASSERT_EQ(buffer->SetVolume(-2000), DS_OK);  // -20 dB: a tenth
    // Drops 20 ms after each change so the new level has settled before the measured window.
    Render(kRate / 50);
    EXPECT_NEAR(Rms(Render(kRate / 10)) / full, 0.1, 0.02);
    // DSBVOLUME_MIN is -10000 hundredths of a decibel, or -100 dB, which should leave the output
    // silent.
    ASSERT_EQ(buffer->SetVolume(DSBVOLUME_MIN), DS_OK);
    Render(kRate / 50);
    EXPECT_LT(Rms(Render(kRate / 10)), 1.0);

    ASSERT_EQ(buffer->SetVolume(0), DS_OK);
    ASSERT_EQ(buffer->SetPan(DSBPAN_RIGHT), DS_OK);
    Render(kRate / 50);
    std::vector<std::int16_t> mix = Render(kRate / 10);
    std::vector<std::int16_t> left, right;
    // Splits the interleaved mix: even indices are the left channel and odd ones the right.
    for (std::size_t i = 0; i < mix.size(); i += 2) {
        left.push_back(mix[i]);
        right.push_back(mix[i + 1]);
    }
    // Hard right pan must leave the right channel at more than four times the left's level.
    EXPECT_GT(Rms(right), 4.0 * Rms(left));
}

// The actual result is filled in when the array is built, so every call runs in listed order
// before any check.
struct BadCall
{
    const char* what;
    HRESULT expected;
    HRESULT actual;
};

TEST_F(SoundDeviceLayerTest, ArgumentsAreChecked)
{
    IDirectSoundBuffer* plain = Make(DSBCAPS_CTRLVOLUME, 4000);
    WAVEFORMATEX surround{WAVE_FORMAT_PCM, 6, kRate, kRate * 12, 12, 16, 0};
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), 0, 4000, 0, &surround, GUID_NULL};
    IDirectSoundBuffer* none = nullptr;
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    LONG volume = 0;
    // Offset 4000 equals the buffer's size, so it lies past the last valid offset, 3999.
    const BadCall calls[] = {
        {"six channels", DSERR_BADFORMAT, m_device->CreateSoundBuffer(&desc, &none, nullptr)},
        {"volume above 0", DSERR_INVALIDPARAM, plain->SetVolume(100)},
        {"pan without control", DSERR_CONTROLUNAVAIL, plain->SetPan(0)},
        {"frequency without control", DSERR_CONTROLUNAVAIL, plain->SetFrequency(22050)},
        {"lock past the end", DSERR_INVALIDPARAM, plain->Lock(4000, 10, &p1, &n1, &p2, &n2, 0)},
        {"no 3D interface", E_NOINTERFACE, plain->QueryInterface(IID_IDirectSound3DBuffer, &p1)},
        {"set format of a secondary", DSERR_INVALIDCALL, plain->SetFormat(&surround)},
        {"reserved play argument", DSERR_INVALIDPARAM, plain->Play(1, 0, 0)},
        {"volume of a plain read", DS_OK, plain->GetVolume(&volume)},
    };
    for (const BadCall& c : calls)
        EXPECT_EQ(c.actual, c.expected) << c.what;
    // The refused CreateSoundBuffer must leave its output pointer null.
    EXPECT_EQ(none, nullptr);

    // A lock across the end hands out two parts.
    ASSERT_EQ(plain->Lock(3000, 2000, &p1, &n1, &p2, &n2, 0), DS_OK);
    // Locking 2000 bytes at 3000 in a 4000-byte buffer gives bytes 3000 to 3999 in the first part
    // and wraps to 0 to 999 in the second.
    EXPECT_EQ(n1, 1000u);
    EXPECT_EQ(n2, 1000u);
    // A second lock while one is still held is refused; the held lock is then unlocked.
    EXPECT_EQ(plain->Lock(0, 10, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDCALL);
    ASSERT_EQ(plain->Unlock(p1, n1, p2, n2), DS_OK);
}

} // namespace

namespace {

// The default output (the null driver on machines without sound): opening,
// a playing ring fed by the pump thread, and closing again must not hang.
TEST(SoundDeviceDefault, OpensPlaysAndClosesOrReportsNoDriver)
{
    IDirectSound8* device = nullptr;
    // A null GUID opens the default output; a machine with no driver skips the test instead of
    // failing it.
    HRESULT hr = DirectSoundCreate8(nullptr, &device, nullptr);
    if (hr == DSERR_NODRIVER)
        GTEST_SKIP() << "no sound output on this machine";
    ASSERT_EQ(hr, DS_OK);
    // 16-bit stereo at 44100 Hz takes 4 bytes per frame, so the 176400-byte ring holds one second.
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME, 176400, 0, &format,
                      GUID_NULL};
    IDirectSoundBuffer* ring = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &ring, nullptr), DS_OK);
    // Playing at minimum volume keeps the test silent on real hardware.
    ASSERT_EQ(ring->SetVolume(DSBVOLUME_MIN), DS_OK);
    ASSERT_EQ(ring->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD play = 0, write = 0;
    EXPECT_EQ(ring->GetCurrentPosition(&play, &write), DS_OK);
    // This device is fed by its pump thread rather than by hand, and a hand render with no output
    // and no frames is refused.
    EXPECT_EQ(Platform::RenderLoopbackSamples(device, nullptr, 0), DSERR_INVALIDCALL);
    // The ring is released before the device; the test can end only if both calls return, so
    // closing must not hang.
    ring->Release();
    device->Release();
}

} // namespace

} // namespace sound_device_layer_test
