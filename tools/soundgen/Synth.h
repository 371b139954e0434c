// Sound synthesis building blocks of the sound generator: a seeded random
// source, sample buffers, filters, envelopes, a small reverb and loop
// helpers. Everything is deterministic for a given seed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace SoundGen {

inline constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// A small, fast generator (splitmix64): the same seed gives the same sound.
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_State(seed) {}

    std::uint64_t Next()
    {
        std::uint64_t z = (m_State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // [0, 1)
    float Uniform() { return static_cast<float>(Next() >> 40) * (1.0f / 16777216.0f); }
    float Range(float a, float b) { return a + (b - a) * Uniform(); }
    int Int(int a, int b) { return a + static_cast<int>(Uniform() * static_cast<float>(b - a + 1)); }
    // White noise in [-1, 1).
    float Noise() { return Uniform() * 2.0f - 1.0f; }

private:
    std::uint64_t m_State;
};

// Interleaved float samples, nominally in [-1, 1].
struct Buffer
{
    Buffer(int rate_, int channels_, double seconds)
        : rate(rate_), channels(channels_),
          samples(static_cast<std::size_t>(seconds * rate_) * static_cast<std::size_t>(channels_), 0.0f)
    {
    }

    std::size_t Frames() const { return samples.size() / static_cast<std::size_t>(channels); }
    float& At(std::size_t frame, int channel) { return samples[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)]; }
    // Adds to every channel (a mono source in the middle), with equal-power pan -1 .. 1 for stereo.
    void Add(std::size_t frame, float value, float pan = 0.0f);

    int rate;
    int channels;
    std::vector<float> samples;
};

// Second-order filter (the usual cookbook forms).
class Biquad
{
public:
    static Biquad LowPass(float hz, float q, int rate);
    static Biquad HighPass(float hz, float q, int rate);
    static Biquad BandPass(float hz, float q, int rate);  // 0 dB peak gain

    // Takes over another filter's response and keeps this one's state, so a
    // filter can sweep without clicks.
    void Retune(const Biquad& shape)
    {
        m_b0 = shape.m_b0;
        m_b1 = shape.m_b1;
        m_b2 = shape.m_b2;
        m_a1 = shape.m_a1;
        m_a2 = shape.m_a2;
    }

    float Process(float x)
    {
        float y = m_b0 * x + m_z1;
        m_z1 = m_b1 * x - m_a1 * y + m_z2;
        m_z2 = m_b2 * x - m_a2 * y;
        return y;
    }

private:
    static Biquad Make(float b0, float b1, float b2, float a0, float a1, float a2);
    float m_b0 = 1, m_b1 = 0, m_b2 = 0, m_a1 = 0, m_a2 = 0;
    float m_z1 = 0, m_z2 = 0;
};

// First-order low-pass; cheap enough to retune every sample.
class OnePole
{
public:
    void SetCutoff(float hz, int rate) { m_a = 1.0f - std::exp(-kTwoPi * hz / static_cast<float>(rate)); }
    float Process(float x) { return m_z += m_a * (x - m_z); }

private:
    float m_a = 1.0f;
    float m_z = 0.0f;
};

// Smoothly wandering value in [0, 1]: noise through a slow filter, rescaled.
class SlowNoise
{
public:
    SlowNoise(Random& random, float hz, int rate);
    float Next();

private:
    Random& m_Random;
    OnePole m_A, m_B;
    float m_Gain;
};

// Attack-decay envelope: linear rise over attack seconds, then exponential
// decay with the given time constant. t in seconds since the start.
inline float AttackDecay(float t, float attack, float decay)
{
    if (t < 0.0f)
        return 0.0f;
    if (t < attack)
        return t / attack;
    return std::exp(-(t - attack) / decay);
}

// Attack-sustain-release over a note of the given length (seconds).
inline float Swell(float t, float length, float attack, float release)
{
    if (t < 0.0f || t > length + release * 6.0f)
        return 0.0f;
    float rise = attack > 0.0f ? std::min(1.0f, t / attack) : 1.0f;
    float fall = t > length ? std::exp(-(t - length) / release) : 1.0f;
    return rise * fall;
}

// A modest Schroeder reverb (four combs and two all-passes per channel).
class Reverb
{
public:
    Reverb(int rate, float roomSeconds, float damping, int channel);
    float Process(float x);

private:
    struct Line
    {
        std::vector<float> data;
        std::size_t pos = 0;
        float feedback = 0.0f;
        float store = 0.0f;
    };
    Line m_Combs[4];
    Line m_Allpasses[2];
    float m_Damping;
};

// Adds reverb to the buffer in place; wet 0 .. 1.
void AddReverb(Buffer& buffer, float roomSeconds, float wet, float damping = 0.3f);

// Makes [0, loopFrames) loop seamlessly: the material from loopFrames on
// is cross-faded over the first fadeFrames (equal power), then cut off.
void LoopCrossfade(Buffer& buffer, std::size_t loopFrames, std::size_t fadeFrames);
// Makes [0, loopFrames) loop seamlessly for material made of events whose
// tails run past the end: the tail is added onto the start, then cut off.
void LoopWrapTail(Buffer& buffer, std::size_t loopFrames);

// Scales so that the largest magnitude is peak.
void Normalize(Buffer& buffer, float peak);
// Short fades at both ends so that a one-shot sound starts and ends at 0.
void FadeEnds(Buffer& buffer, float fadeInSeconds, float fadeOutSeconds);

// Equal-tempered frequency of a MIDI note number.
inline float NoteHz(float note) { return 440.0f * std::pow(2.0f, (note - 69.0f) / 12.0f); }

} // namespace SoundGen
