// Small sound files for the music tests, made on the spot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// Interleaved 16-bit samples of a sine tone at half scale.
std::vector<std::int16_t> MakeTone(double seconds, int sampleRate, int channels, double frequency);

// The bytes of a PCM WAV file holding the samples.
std::string MakeWavFile(const std::vector<std::int16_t>& samples, int sampleRate, int channels);

} // namespace TestSupport
