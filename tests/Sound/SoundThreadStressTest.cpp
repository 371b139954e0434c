// The sound layer under several threads at once, as the program drives it:
// the device's pump feeds rings, a music feeder writes its ring and reads
// its cursor, the main thread makes, plays, stops and frees buffers, and the
// wallpaper rests and wakes the output. Bounded by iterations, not by time.
#include "Platform/DSound/DSound.h"

#include "Sound/DirectSoundStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace sound_thread_stress_test {

namespace {

const int s_nullDriver = setenv("ALSOFT_DRIVERS", "null", 0);

constexpr DWORD kRate = 44100;

WAVEFORMATEX StereoFormat()
{
    return {WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
}

IDirectSoundBuffer* MakeBuffer(IDirectSound8* device, DWORD flags, DWORD bytes)
{
    WAVEFORMATEX format = StereoFormat();
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), flags, bytes, 0, &format, GUID_NULL};
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    return buffer;
}

class ScopedResume
{
public:
    ~ScopedResume() { Platform::SuspendSoundOutput(false); }
};

} // namespace

TEST(SoundThreadStress, BuffersComeAndGoWhileFeedersRunAndTheOutputRests)
{
    (void)s_nullDriver;
    ScopedResume resume;
    IDirectSound8* device = nullptr;
    HRESULT hr = DirectSoundCreate8(nullptr, &device, nullptr);
    if (hr == DSERR_NODRIVER)
        GTEST_SKIP() << "no sound output on this machine";
    ASSERT_EQ(hr, DS_OK);

    std::atomic<bool> done{false};

    // The music: a ring written by a feeder thread while its monitor and the
    // device's pump run.
    DirectSoundStream music;
    ASSERT_TRUE(music.Create(device, StereoFormat()));
    std::thread feeder([&] {
        std::vector<unsigned char> chunk(8192, 0);
        while (!done) {
            if (!music.IsPlaying())
                music.Play();
            if (music.GetAvailableSize() > chunk.size() + 4)
                music.AddSoundData(chunk.data(), static_cast<DWORD>(chunk.size()));
            music.CheckDrained();
            std::this_thread::yield();
        }
    });

    // The wallpaper going idle and active again.
    std::thread rests([&] {
        bool suspend = true;
        while (!done) {
            Platform::SuspendSoundOutput(suspend);
            suspend = !suspend;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Platform::SuspendSoundOutput(false);
    });

    // The scene: short rings and one-shots made, played to their end or
    // stopped, repositioned and freed, from two threads at once.
    auto scene = [&](unsigned seed, int rounds) {
        std::vector<IDirectSoundBuffer*> pool(12, nullptr);
        for (int i = 0; i < rounds; ++i) {
            seed = seed * 1103515245u + 12345u;
            const unsigned pick = (seed >> 8) % pool.size();
            const unsigned what = (seed >> 16) % 8;
            IDirectSoundBuffer*& buffer = pool[pick];
            if (!buffer) {
                const bool ring = what % 2 == 0;
                const DWORD flags = DSBCAPS_CTRLVOLUME | (ring ? DSBCAPS_GETCURRENTPOSITION2 : 0u);
                buffer = MakeBuffer(device, flags, 4 * (kRate / 40 + 37 * what));
                if (!buffer)
                    return;
                buffer->SetVolume(-600);
                buffer->Play(0, 0, what % 3 == 0 ? DSBPLAY_LOOPING : 0);
                continue;
            }
            DWORD play = 0, write = 0, status = 0;
            switch (what) {
            case 0:
                buffer->Release();
                buffer = nullptr;
                break;
            case 1:
                buffer->Stop();
                break;
            case 2:
                buffer->Play(0, 0, 0);
                break;
            case 3:
                buffer->SetCurrentPosition(0);
                break;
            case 4:
                buffer->GetStatus(&status);
                break;
            default:
                buffer->GetCurrentPosition(&play, &write);
                break;
            }
            if (i % 4 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        for (IDirectSoundBuffer* buffer : pool)
            if (buffer)
                buffer->Release();
    };
    std::thread second([&] { scene(7u, 6000); });
    scene(1u, 6000);
    second.join();
    done = true;
    feeder.join();
    rests.join();
    music.Stop();
    device->Release();
}

} // namespace sound_thread_stress_test
