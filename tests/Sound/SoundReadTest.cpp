// Wave and Ogg readers: where the bytes come from, broken headers, exact
// read sizes and rewinding.
#include "Sound/OggSoundRead.h"
#include "Sound/WaveSoundRead.h"

#include "SoundTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/ScopedWorkingFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sound_read_test {

using namespace SoundTest;
using TestSupport::LogCapture;
using TestSupport::MakeOggTone;
using TestSupport::MakePcmFormat;
using TestSupport::MakeRiffChunk;
using TestSupport::MakeRiffWave;
using TestSupport::MakeTone;
using TestSupport::MakeWaveFile;
using TestSupport::OverstateOggLength;
using TestSupport::TempDir;

namespace {

// Views the 16-bit samples as raw bytes, two a sample, in the order memory holds them, so they
// compare directly with what a reader hands back: 300 stereo frames are 600 samples and so 1200
// bytes.
std::string Samples(const std::vector<std::int16_t>& s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2); }

// One malformed resource, the label printed when its checks fail, and the exact log line its
// failed Open must leave.
struct BrokenWave
{
    const char* what;
    std::string bytes;
    const char* message;
};

// Each case is served under id 5 and must make Open return E_FAIL and log exactly its own line,
// nothing more.
TEST(WaveSoundRead, BrokenHeadersFailWithTheirMessage)
{
    // A mono 22050 Hz 16-bit format body, reused by most cases together with a data chunk of 8
    // zero bytes.
    std::string pcm = MakePcmFormat(1, 22050, 16);
    std::string data = MakeRiffChunk("data", std::string(8, '\0'));
    std::string extraCount = pcm;
    extraCount[0] = 2;  // not PCM: a count of extra bytes follows
    // In the cut case, the 12-byte RIFF/WAVE header and the 8-byte chunk header make 20, so
    // keeping 10 more bytes stops the format body short of its 16. In the last-but-one case, a
    // 0x40 count claims 64 extra bytes that the chunk does not hold.
    const BrokenWave cases[] = {
        {"too short for a chunk", "RIF", "  ReadMMIO error: mmioDescend returned 109\n"},
        {"not RIFF", std::string("LIST\x04\0\0\0WAVE", 12), "  ReadMMIO error: not RIFF/WAVE format\n"},
        {"no fmt chunk", MakeRiffWave(data), "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned 109\n"},
        {"fmt of 14 bytes", MakeRiffWave(MakeRiffChunk("fmt ", pcm.substr(0, 14)) + data),
         "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n"},
        {"fmt cut by the end of the file", MakeRiffWave(MakeRiffChunk("fmt ", pcm, 16)).substr(0, 20 + 10),
         "  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n"},
        {"extra count missing", MakeRiffWave(MakeRiffChunk("fmt ", extraCount) + data),
         "  ReadMMIO error: mmioRead returned != size of WORD\n"},
        {"extra bytes beyond the chunk", MakeRiffWave(MakeRiffChunk("fmt ", extraCount + std::string("\x40\0", 2)) + data),
         "  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n"},
        {"no data chunk", MakeRiffWave(MakeRiffChunk("fmt ", pcm)), "  WaveStartDataRead error: mmioDescend returned 109\n"},
    };
    // A fresh resource set and log capture on each pass, so no case sees another's bytes or
    // messages.
    for (const BrokenWave& c : cases) {
        ScopedSoundResources resources;
        resources.Add(5, c.bytes);
        LogCapture log;
        CWaveSoundRead reader;
        EXPECT_EQ(reader.Open(5, "broken.wav"), E_FAIL) << c.what;
        EXPECT_EQ(log.Text(), c.message) << c.what;
    }
}

TEST(WaveSoundRead, ReadsThePcmBytesAndRewinds)
{
    // 300 stereo frames of 4 bytes make the 1200 bytes that GetSize reports.
    std::vector<std::int16_t> tone = MakeTone(2, 22050, 300, 1000.0);
    ScopedSoundResources resources;
    resources.Add(7, MakeWaveFile(2, 22050, tone));
    CWaveSoundRead reader;
    ASSERT_EQ(reader.Open(7, nullptr), S_OK);
    WAVEFORMATEX format = reader.GetFormat();
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 22050u);
    // Two channels of 2-byte samples give a block of 4 bytes.
    EXPECT_EQ(format.nBlockAlign, 4);
    EXPECT_EQ(format.cbSize, 0);
    EXPECT_EQ(reader.GetSize(), 1200u);
    std::string bytes(1200, '\0');
    UINT got = 0;
    // The second read asks for 1000 bytes but gets only the 200 left, and the third gets 0 with
    // S_OK, so the end of the data counts as a short read, not an error.
    ASSERT_EQ(reader.Read(1000, reinterpret_cast<BYTE*>(bytes.data()), &got), S_OK);
    EXPECT_EQ(got, 1000u);
    ASSERT_EQ(reader.Read(1000, reinterpret_cast<BYTE*>(bytes.data()) + 1000, &got), S_OK);
    EXPECT_EQ(got, 200u);
    EXPECT_EQ(bytes, Samples(tone));
    ASSERT_EQ(reader.Read(1000, reinterpret_cast<BYTE*>(bytes.data()), &got), S_OK);
    EXPECT_EQ(got, 0u);
    // After the rewind the size still counts the whole data chunk, not what is left of it.
    ASSERT_EQ(reader.Reset(), S_OK);
    EXPECT_EQ(reader.GetSize(), 1200u);
    reader.Close();
    LogCapture log;
    // Once closed, the reader has no file to read from, so Read fails and logs why.
    EXPECT_EQ(reader.Read(10, reinterpret_cast<BYTE*>(bytes.data()), &got), E_FAIL);
    EXPECT_EQ(log.Text(), "  WaveReadFile error: mmioGetInfo returned 110\n");
}

TEST(WaveSoundRead, NonPcmFormatKeepsItsExtraBytes)
{
    // A 4-bit format is used because the tag is not PCM, and the reader keeps whatever follows the
    // base fields.
    std::string fmt = MakePcmFormat(1, 8000, 4);
    fmt[0] = 0x11;  // an ADPCM tag
    // A little-endian count of 2, then the two extra bytes it announces.
    fmt += std::string("\x02\0\xAB\xCD", 4);
    ScopedSoundResources resources;
    resources.Add(8, MakeRiffWave(MakeRiffChunk("fmt ", fmt) + MakeRiffChunk("data", std::string(16, '\1'))));
    CWaveSoundRead reader;
    ASSERT_EQ(reader.Open(8, "adpcm.wav"), S_OK);
    // The full format is the 18-byte base followed by the 2 extra bytes, so those land at offsets
    // 18 and 19.
    ASSERT_EQ(reader.GetFullFormat().size(), 20u);
    EXPECT_EQ(reader.GetFullFormat()[18], 0xAB);
    EXPECT_EQ(reader.GetFullFormat()[19], 0xCD);
    WAVEFORMATEX format = reader.GetFormat();
    EXPECT_EQ(format.wFormatTag, 0x11);
    EXPECT_EQ(format.cbSize, 2);
}

TEST(WaveSoundRead, DataChunkLongerThanTheFileIsHeldToWhatIsThere)
{
    // The third argument declares a data size of 100000, while only 100 bytes follow.
    std::string wave = MakeRiffWave(MakeRiffChunk("fmt ", MakePcmFormat(1, 8000, 16)) +
                                    MakeRiffChunk("data", std::string(100, '\5'), 100000));
    ScopedSoundResources resources;
    resources.Add(9, wave);
    LogCapture log;
    CWaveSoundRead reader;
    ASSERT_EQ(reader.Open(9, "cut.wav"), S_OK);
    // The size is held to the 100 bytes actually present, and Open still succeeds, with a warning
    // only.
    EXPECT_EQ(reader.GetSize(), 100u);
    EXPECT_EQ(log.Text(), "  WaveStartDataRead warning: data chunk of 100000 bytes holds only 100\n");
}

// Id, then name, then a file of that name.
TEST(SoundReaders, SourceIsTheIdThenTheNameThenAFile)
{
    TempDir dir;
    // Relative names such as "Sounds/disk.wav" resolve inside the temporary folder.
    TestSupport::ScopedWorkingFolder cwd(dir.Path());
    // Mono 16-bit frames take 2 bytes each, so these give 20, 40 and 60 bytes, which tells the
    // sources apart.
    std::vector<std::int16_t> byId = MakeTone(1, 8000, 10, 100.0);
    std::vector<std::int16_t> byName = MakeTone(1, 8000, 20, 100.0);
    std::vector<std::int16_t> byFile = MakeTone(1, 8000, 30, 100.0);
    ScopedSoundResources resources;
    resources.Add(40, MakeWaveFile(1, 8000, byId));
    resources.Add("named.wav", MakeWaveFile(1, 8000, byName));
    dir.Write("Sounds/disk.wav", MakeWaveFile(1, 8000, byFile));

    struct Case
    {
        unsigned id;
        const char* name;
        DWORD bytes;
    };
    // Id 40 wins over a name that is also registered (20 bytes, not 40). Id 0 finds the name
    // whatever its case. An unregistered name falls through to the file, with either kind of
    // slash. An unknown id 41 also ends at the file, though the name's case differs.
    const Case cases[] = {
        {40, "named.wav", 20}, {0, "NAMED.WAV", 40}, {0, "Sounds\\disk.wav", 60}, {41, "Sounds/DISK.WAV", 60},
    };
    for (const Case& c : cases) {
        CWaveSoundRead reader;
        ASSERT_EQ(reader.Open(c.id, c.name), S_OK) << c.id << " " << c.name;
        EXPECT_EQ(reader.GetSize(), c.bytes) << c.id << " " << c.name;
    }
    LogCapture log;
    CWaveSoundRead wave;
    // Found nowhere: the wave reader fails at mmioOpen, and the Ogg reader, given an empty name,
    // fails at fopen.
    EXPECT_EQ(wave.Open(0, "nowhere.wav"), E_FAIL);
    COggSoundRead ogg;
    EXPECT_EQ(ogg.Open(0, ""), E_FAIL);
    EXPECT_EQ(log.Text(), "  WaveOpenFile error: mmioOpen returned NULL\n"
                          "  CCOggSoundRead::Open error: fopen call failed\n");
}

TEST(OggSoundRead, ReadsExactlyWhatIsAskedThenTheRestThenNothing)
{
    // 66150 frames of 4 bytes; the comment's byte count follows from this.
    const int frames = 3 * 44100 / 2;  // 1.5 s of stereo: 264600 bytes
    ScopedSoundResources resources;
    resources.Add(200, MakeOggTone(2, 44100, frames, 440.0));
    COggSoundRead reader;
    ASSERT_EQ(reader.Open(200, "music01.ogg"), S_OK);
    WAVEFORMATEX format = reader.GetFormat();
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    // 44100 frames a second at 4 bytes a frame.
    EXPECT_EQ(format.nAvgBytesPerSec, 176400u);
    ASSERT_EQ(reader.GetSize(), static_cast<DWORD>(frames * 4));
    EXPECT_NEAR(reader.GetDuration(), 1.5f, 0.001f);

    std::vector<BYTE> first(100000), rest(200000);
    UINT got = 0;
    ASSERT_EQ(reader.Read(100000, first.data(), &got), S_OK);
    EXPECT_EQ(got, 100000u);
    // GetRemaining counts frames: 100000 bytes are 25000 frames, leaving 66150 - 25000 = 41150.
    EXPECT_EQ(reader.GetRemaining(), static_cast<DWORD>(frames - 25000));
    ASSERT_EQ(reader.Read(100000, rest.data(), &got), S_OK);
    EXPECT_EQ(got, 100000u);
    ASSERT_EQ(reader.Read(100000, rest.data() + 100000, &got), S_OK);
    // 264600 - 200000 = 64600 bytes are left, less than the 100000 asked.
    EXPECT_EQ(got, static_cast<UINT>(frames * 4 - 200000));
    ASSERT_EQ(reader.Read(100000, rest.data(), &got), S_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(reader.GetRemaining(), 0u);

    // After the rewind, the first 100000 bytes decode the same as before.
    ASSERT_EQ(reader.Reset(), S_OK);
    std::vector<BYTE> again(100000);
    ASSERT_EQ(reader.Read(100000, again.data(), &got), S_OK);
    EXPECT_EQ(got, 100000u);
    EXPECT_EQ(again, first);
}

TEST(OggSoundRead, RefusesWhatIsNotAPlayableVorbisStream)
{
    ScopedSoundResources resources;
    // Id 201 is plain text, id 202 a valid stream with 3 channels, and the file is plain text
    // reached by name with id 0, which goes through ov_open instead of the callbacks.
    resources.Add(201, "this is not an Ogg stream at all, only text");
    resources.Add(202, MakeOggTone(3, 22050, 1000, 440.0));
    TempDir dir;
    std::string textFile = dir.Write("text.ogg", "plain text").string();

    LogCapture log;
    COggSoundRead reader;
    EXPECT_EQ(reader.Open(201, "wind.ogg"), E_FAIL);
    EXPECT_EQ(reader.Open(202, "surround.ogg"), E_FAIL);
    EXPECT_EQ(reader.Open(0, textFile.c_str()), E_FAIL);
    EXPECT_EQ(log.Text(), "  CCOggSoundRead::Open error: ov_open_callbacks returned -132\n"
                          "  CCOggSoundRead::Open error: 3 channels at 22050 Hz are not supported\n"
                          "  CCOggSoundRead::Open error: ov_open returned -132\n");
    // got starts at 1 so the test can see that the failed Read sets it to 0.
    UINT got = 1;
    BYTE byte;
    // After failed opens the reader reports no data and refuses to rewind or read.
    EXPECT_EQ(reader.GetSize(), 0u);
    EXPECT_EQ(reader.Reset(), E_FAIL);
    LogCapture readLog;
    EXPECT_EQ(reader.Read(1, &byte, &got), E_FAIL);
    EXPECT_EQ(got, 0u);
}

TEST(OggSoundRead, NeitherLengthFieldsNorChainedLinksChangeTheAnnouncedFormat)
{
    ScopedSoundResources resources;
    // A last page claiming 2^62 more frames (several pages, so the length
    // comes from the last one): two bytes a frame is 2^63.
    resources.Add(210, OverstateOggLength(MakeOggTone(1, 8000, 8 * 8000, 440.0), 1ll << 62));
    resources.Add(211, MakeOggTone(1, 22050, 3000, 440.0, 0.5, 1) + MakeOggTone(1, 22050, 5000, 660.0, 0.5, 2));
    resources.Add(212, MakeOggTone(1, 22050, 3000, 440.0, 0.5, 1) + MakeOggTone(2, 22050, 3000, 440.0, 0.5, 2));
    resources.Add(213, MakeOggTone(2, 44100, 3000, 440.0, 0.5, 1) + MakeOggTone(2, 22050, 3000, 440.0, 0.5, 2));

    COggSoundRead reader;
    // The same reader is reopened across all the cases; each Open replaces the stream before it.
    ASSERT_EQ(reader.Open(210, "long.ogg"), S_OK);
    // 64000 real frames plus the claimed 2^62, at 2 bytes a frame, overflow 32 bits. 0xFFFFFFFE is
    // the largest 32-bit count that is a multiple of the 2-byte frame.
    EXPECT_EQ(reader.GetSize(), 0xFFFFFFFEu);  // held to what 32 bits can count
    ASSERT_EQ(reader.Open(211, "chain.ogg"), S_OK);
    // Links of the same format add their lengths: 3000 + 5000 mono frames at 2 bytes are 16000
    // bytes.
    EXPECT_EQ(reader.GetSize(), 2u * (3000 + 5000));

    LogCapture log;
    // A second link with other channels or another rate is refused, whether the first link is mono
    // or stereo.
    EXPECT_EQ(reader.Open(212, "mono-then-stereo.ogg"), E_FAIL);
    EXPECT_EQ(reader.Open(213, "two-rates.ogg"), E_FAIL);
    EXPECT_EQ(log.Text(), "  CCOggSoundRead::Open error: chained stream 1 has 2 channels at 22050 Hz, the first 1 at "
                          "22050 Hz\n"
                          "  CCOggSoundRead::Open error: chained stream 1 has 2 channels at 22050 Hz, the first 2 at "
                          "44100 Hz\n");
    // The failed open leaves no size from the chain opened before it.
    EXPECT_EQ(reader.GetSize(), 0u);
}

} // namespace

} // namespace sound_read_test
