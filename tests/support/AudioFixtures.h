// Small sound fixtures made at run time: PCM tones, RIFF WAVE files (well
// formed or deliberately broken) and Ogg Vorbis data encoded with
// libvorbisenc, plus a loudness measure for rendered samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// A sine tone of `frames` frames, interleaved 16-bit samples; every channel
// carries the same tone. amplitude 0 .. 1.
std::vector<std::int16_t> MakeTone(int channels, int rate, int frames, double frequency, double amplitude = 0.5);

// A RIFF WAVE file holding 16-bit PCM samples.
std::string MakeWaveFile(int channels, int rate, const std::vector<std::int16_t>& samples);

// One RIFF chunk: four-character code, size field as given (or the data's
// size when dataSize is -1), data, and a pad byte for odd sizes.
std::string MakeRiffChunk(const char* code, const std::string& data, long long dataSize = -1);
// "RIFF" + size + "WAVE" + the chunks.
std::string MakeRiffWave(const std::string& chunks);
// The 16 bytes of a PCM "fmt " record.
std::string MakePcmFormat(int channels, int rate, int bits);

// Ogg Vorbis data of a sine tone (quality 0.3). Links of a chained stream
// (data of several tones one after the other) need serials of their own.
std::string MakeOggTone(int channels, int rate, int frames, double frequency, double amplitude = 0.5,
                        int serial = 1234);

// The same Ogg data with its last page claiming `extraFrames` more frames
// than it holds (checksum made good), so a decoder announces a longer sound
// than it delivers.
std::string OverstateOggLength(const std::string& ogg, long long extraFrames);

// Root mean square of 16-bit samples, 0 .. 32767.
double Rms(const std::int16_t* samples, std::size_t count);
inline double Rms(const std::vector<std::int16_t>& samples) { return Rms(samples.data(), samples.size()); }

} // namespace TestSupport
