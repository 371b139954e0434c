// The main program's sound as a listener gets it: OpenAL Soft's wave-file
// writer stands in for the loudspeakers, and what it wrote during a capture
// run is measured.
#include "MainProgramRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace main_program_sound_test {

using namespace MainProgram;

namespace {

struct Level
{
    double seconds = 0.0;
    double rms = 0.0;   // of all samples, full scale 1.0
    double peak = 0.0;  // full scale 1.0
    std::string error;
};

std::uint32_t Le32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

std::uint16_t Le16(const std::string& bytes, std::size_t at)
{
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.data() + at, 2);
    return value;
}

// 16-bit PCM WAVE data (plain or extensible format chunk).
Level Measure(const std::string& bytes)
{
    Level level;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        level.error = "not a WAVE file";
        return level;
    }
    unsigned channels = 0, rate = 0, bits = 0;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        std::size_t size = Le32(bytes, at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
            channels = Le16(bytes, body + 2);
            rate = Le32(bytes, body + 4);
            bits = Le16(bytes, body + 14);
        } else if (id == "data") {
            // A writer that did not get to finish leaves the size open.
            if (size == 0 || size == 0xFFFFFFFFu || body + size > bytes.size())
                size = bytes.size() - body;
            if (bits != 16 || channels == 0 || rate == 0) {
                level.error = "not 16-bit PCM: " + std::to_string(bits) + " bits";
                return level;
            }
            const std::size_t samples = size / 2;
            double sum = 0.0;
            for (std::size_t i = 0; i < samples; ++i) {
                std::int16_t sample = 0;
                std::memcpy(&sample, bytes.data() + body + 2 * i, 2);
                const double value = sample / 32768.0;
                sum += value * value;
                level.peak = std::max(level.peak, std::fabs(value));
            }
            level.rms = samples ? std::sqrt(sum / static_cast<double>(samples)) : 0.0;
            level.seconds = static_cast<double>(samples) / channels / rate;
            return level;
        }
        at = body + size + (size & 1);
    }
    level.error = "no data chunk";
    return level;
}

// OpenAL Soft's configuration for the run: its outputs and their options.
struct SoundConfig
{
    ScopedEnv alsoft;
    ScopedEnv drivers{"ALSOFT_DRIVERS", std::nullopt};
    SoundConfig(HeadlessRun& run, const std::string& text)
        : alsoft("ALSOFT_CONF", run.temp.Write("alsoft.conf", text).string())
    {
    }
};

// The wave-file writer as the only output, writing to out.wav of the run.
struct WaveWriter : SoundConfig
{
    explicit WaveWriter(HeadlessRun& run)
        : SoundConfig(run, "[general]\ndrivers = wave\nsample-type = int16\nchannels = stereo\nfrequency = 44100\n"
                           "[wave]\nfile = " + (run.temp.Path() / "out.wav").string() + "\n")
    {
    }
};

} // namespace

TEST(MainProgramSound, CaptureRunPlaysSoundAndMusicThroughTheOutputDevice)
{
    HeadlessRun run;
    const fs::path wav = run.temp.Path() / "out.wav";
    WaveWriter writer(run);

    ASSERT_EQ(run.Run({"/TESTINGMODE=1,8,1"}), 0) << run.Log();
    const std::string log = run.Log();
    EXPECT_NE(log.find("SOUND: opened output device \"Wave File Writer\""), std::string::npos) << log;
    EXPECT_EQ(log.find("the sound output did not start"), std::string::npos) << log;
    EXPECT_NE(log.find("Loading sound "), std::string::npos) << log;

    ASSERT_TRUE(fs::exists(wav)) << log;
    const Level level = Measure(TempDir::Read(wav));
    ASSERT_TRUE(level.error.empty()) << level.error;
    // The run lasts seconds of real time; the town's sounds and the music
    // play throughout, far above the writer's silence (all zero).
    EXPECT_GT(level.seconds, 2.0);
    EXPECT_GT(level.rms, 0.005) << "rms " << level.rms << " peak " << level.peak << " over " << level.seconds << " s";
    EXPECT_GT(level.peak, 0.05) << "peak " << level.peak;
}

TEST(MainProgramSound, MusicAlonePlaysAtItsDefaultVolume)
{
    HeadlessRun run;
    // The town's sounds off, the music on at its default volume (20 %):
    // what the writer gets is the music alone.
    run.temp.Write("config/tessaly/registry-hklm.txt", "key\tSoftware\\Tessaly\\Brindlecourt 3D Screensaver\n"
                                                       "value\tDisableSound\t1\t2: 1\n");
    const fs::path wav = run.temp.Path() / "out.wav";
    WaveWriter writer(run);

    ASSERT_EQ(run.Run({"/TESTINGMODE=1,8,1"}), 0) << run.Log();
    const std::string log = run.Log();
    EXPECT_EQ(log.find("Loading sound "), std::string::npos) << log;
    EXPECT_EQ(log.find("the sound output did not start"), std::string::npos) << log;

    ASSERT_TRUE(fs::exists(wav)) << log;
    const Level level = Measure(TempDir::Read(wav));
    ASSERT_TRUE(level.error.empty()) << level.error;
    EXPECT_GT(level.seconds, 2.0);
    // The music measures about -52 dBFS (rms 0.0025); without it the writer
    // holds only zeros. The bound is 14 dB below the music.
    EXPECT_GT(level.rms, 0.0005) << "rms " << level.rms << " peak " << level.peak << " over " << level.seconds
                                 << " s";
}

TEST(MainProgramSound, WithoutAnOutputDeviceTheSoundLibrariesSpeakOnlyToTheLog)
{
    HeadlessRun run;
    // ALSA as the only output, on a device that does not exist: what a
    // machine without a sound card meets, on any machine.
    SoundConfig config(run, "[general]\ndrivers = alsa\n[alsa]\ndevice = brindlecourt-no-such-device\n");

    ASSERT_EQ(run.Run({"/TESTINGMODE=1,1,1"}), 0) << run.Log();
    const std::string errors = run.Errors();
    EXPECT_EQ(errors.find("ALSA lib"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("AL lib"), std::string::npos) << errors;

    // What the libraries said is in the log, tagged, and the log says in
    // words what that means for the run.
    const std::string log = run.Log();
    EXPECT_NE(log.find("SOUND: ALSA "), std::string::npos) << log;
    EXPECT_NE(log.find("Unknown PCM brindlecourt-no-such-device"), std::string::npos) << log;
    EXPECT_NE(log.find("SOUND: OpenAL (EE) "), std::string::npos) << log;
    EXPECT_NE(log.find("SOUND: no sound output device could be opened\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Warning: the sound output did not start; sounds are off for this run\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Warning: the sound output did not start; music is off for this run\n"), std::string::npos)
        << log;
    for (const char* word : {"DirectSound", "DSERR_"})
        EXPECT_EQ(log.find(word), std::string::npos) << word << "\n" << log;
}

} // namespace main_program_sound_test
