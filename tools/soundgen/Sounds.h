// The recipes of the generator: every scene sound and the music tracks.
#pragma once

#include "Synth.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace SoundGen {

// One file the generator writes.
struct SoundRecipe
{
    const char* fileName;
    Buffer (*make)(std::uint64_t seed);
    float quality;  // Vorbis quality
};

// Every file, in a fixed order.
const std::vector<SoundRecipe>& AllSounds();

// Ambient loops (mono, 44100 Hz; seamless when looped).
Buffer MakeWind(std::uint64_t seed);
Buffer MakeSeashore(std::uint64_t seed);
Buffer MakeChurch(std::uint64_t seed);
Buffer MakeBank(std::uint64_t seed);
Buffer MakePostOffice(std::uint64_t seed);
Buffer MakeSchool(std::uint64_t seed);

// One-shot events (mono, 44100 Hz).
Buffer MakeKeysDoorOpen(std::uint64_t seed);
Buffer MakeDoorOpen(std::uint64_t seed);
Buffer MakeDoorClose(std::uint64_t seed);
Buffer MakeKnocking(std::uint64_t seed);
Buffer MakeDogs1(std::uint64_t seed);
Buffer MakeDogs3(std::uint64_t seed);
Buffer MakeBirds(std::uint64_t seed);
Buffer MakeCrow(std::uint64_t seed);

// Music (stereo, 44100 Hz). The first loops seamlessly.
Buffer MakeMusic01(std::uint64_t seed);
Buffer MakeMusic02(std::uint64_t seed);
Buffer MakeMusic03(std::uint64_t seed);

inline constexpr int kRate = 44100;
// Samples in a span of seconds.
inline std::size_t Frames(double seconds) { return static_cast<std::size_t>(seconds * kRate); }

} // namespace SoundGen
