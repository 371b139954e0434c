// A picture of a sound for checking recipes by eye: time runs left to right,
// frequency (on a log scale, 50 Hz to 16 kHz) bottom to top, brightness is
// level in decibels; a waveform strip runs along the bottom.
#pragma once

#include "Synth.h"

#include <string>

namespace SoundGen {

// Writes a PNG of the buffer's first channel; false when it cannot be written.
bool WriteSpectrogram(const Buffer& buffer, const std::string& path);

} // namespace SoundGen
