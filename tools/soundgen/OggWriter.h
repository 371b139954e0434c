// Encodes float samples as an Ogg Vorbis file (libvorbisenc, quality-based
// variable bit rate). The stream serial number is given, so the same
// samples always give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SoundGen {

// samples: interleaved, nominally -1 .. 1 (clipped). quality: -0.1 .. 1.
// Returns the file's bytes, or an empty string when the encoder refuses
// the settings.
std::string EncodeOggVorbis(const std::vector<float>& samples, int rate, int channels, float quality,
                            std::uint32_t serial);

} // namespace SoundGen
