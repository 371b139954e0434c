// Deterministic randomness for the content generator: a seedable generator
// and lattice noise that depend only on their inputs (no global state, no
// platform generator), so the same seed gives the same content everywhere.
#pragma once

#include <cstdint>

namespace SceneGen {

// 64-bit mixing of a value; the basis of every hash below.
std::uint64_t Mix64(std::uint64_t v);
// A hash of integer lattice coordinates and a seed.
std::uint32_t Hash3(int x, int y, int z, std::uint32_t seed);
// The same as a float in [0, 1).
float HashFloat(int x, int y, int z, std::uint32_t seed);

// A small generator (splitmix64) for placing things.
class CRandom
{
public:
    explicit CRandom(std::uint64_t seed) : m_State(seed) {}
    std::uint64_t Next();
    // [0, 1)
    float Float();
    // [lo, hi)
    float Range(float lo, float hi) { return lo + (hi - lo) * Float(); }
    // [lo, hi]
    int Int(int lo, int hi);
    bool Chance(float p) { return Float() < p; }

private:
    std::uint64_t m_State;
};

// Gradient noise in about [-1, 1].
float Perlin2(float x, float y, std::uint32_t seed);
float Perlin3(float x, float y, float z, std::uint32_t seed);
// Sum of octaves, each at twice the frequency and `gain` times the amplitude;
// normalised to about [-1, 1].
float Fbm2(float x, float y, int octaves, std::uint32_t seed, float gain = 0.5f);
float Fbm3(float x, float y, float z, int octaves, std::uint32_t seed, float gain = 0.5f);
// The same, wrapping every `period` units of the first octave (for tiling
// textures); period is a whole number of lattice cells.
float TileFbm2(float x, float y, int period, int octaves, std::uint32_t seed, float gain = 0.5f);
// Ridged noise in [0, 1]: sharp crests, for rock and cracks.
float Ridged2(float x, float y, int octaves, std::uint32_t seed);

// Cellular noise: distances to the nearest and second nearest feature point
// (one per cell), and the id of the nearest cell. Wraps every `period` cells
// when period > 0.
struct Cell
{
    float d1 = 0.0f, d2 = 0.0f;
    std::uint32_t id = 0;
};
Cell Worley2(float x, float y, std::uint32_t seed, int period = 0);

// Inline: called for every pixel of most pictures.
inline float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
inline float SmoothStep(float e0, float e1, float v)
{
    float t = Clamp01((v - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}
inline float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

} // namespace SceneGen
