/*
 * Holds the out-of-line parts of the synthesis blocks: panning, cookbook biquad coefficients, the
 * wandering noise source, a Schroeder reverb and the steps a recipe applies after rendering
 * (reverb, making loops, normalizing, fades). All of these work in place on interleaved Buffer
 * samples.
 */
#include "Synth.h"

#include <algorithm>

namespace SoundGen {

void Buffer::Add(std::size_t frame, float value, float pan)
{
    // Frames past the end are dropped, so a recipe can start events whose tails run beyond the
    // buffer.
    if (frame >= Frames())
        return;
    if (channels == 1) {
        At(frame, 0) += value;
        return;
    }
    // Pan -1 gives angle 0 (left only), pan 1 gives pi/2 (right only), and pan 0 gives about 0.707
    // on each side, so the summed power stays 1.
    float angle = (pan + 1.0f) * 0.25f * std::numbers::pi_v<float>;
    At(frame, 0) += value * std::cos(angle);
    At(frame, 1) += value * std::sin(angle);
}

// Dividing by a0 lets Process leave it out. a1 and a2 keep their sign, and Process subtracts them.
Biquad Biquad::Make(float b0, float b1, float b2, float a0, float a1, float a2)
{
    Biquad f;
    f.m_b0 = b0 / a0;
    f.m_b1 = b1 / a0;
    f.m_b2 = b2 / a0;
    f.m_a1 = a1 / a0;
    f.m_a2 = a2 / a0;
    return f;
}

Biquad Biquad::LowPass(float hz, float q, int rate)
{
    float w = kTwoPi * hz / static_cast<float>(rate);
    float alpha = std::sin(w) / (2.0f * q);
    float c = std::cos(w);
    return Make((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

Biquad Biquad::HighPass(float hz, float q, int rate)
{
    float w = kTwoPi * hz / static_cast<float>(rate);
    float alpha = std::sin(w) / (2.0f * q);
    float c = std::cos(w);
    return Make((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

Biquad Biquad::BandPass(float hz, float q, int rate)
{
    float w = kTwoPi * hz / static_cast<float>(rate);
    float alpha = std::sin(w) / (2.0f * q);
    float c = std::cos(w);
    return Make(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
}

SlowNoise::SlowNoise(Random& random, float hz, int rate) : m_Random(random)
{
    m_A.SetCutoff(hz, rate);
    m_B.SetCutoff(hz, rate);
    // Two poles at hz leave roughly sqrt(hz / rate) of white noise's spread.
    m_Gain = 0.5f / std::sqrt(hz / static_cast<float>(rate));
}

float SlowNoise::Next()
{
    float v = m_B.Process(m_A.Process(m_Random.Noise())) * m_Gain;
    // Centred on 0.5; rare large swings are clipped to the [0, 1] range.
    return std::clamp(0.5f + v, 0.0f, 1.0f);
}

Reverb::Reverb(int rate, float roomSeconds, float damping, int channel) : m_Damping(damping)
{
    // Mutually prime delays; the second channel's are a little longer, which widens the image.
    static const float kComb[4] = {0.0297f, 0.0371f, 0.0411f, 0.0437f};
    static const float kAllpass[2] = {0.005f, 0.0017f};
    float spread = channel == 0 ? 1.0f : 1.023f;
    for (int i = 0; i < 4; ++i) {
        float delay = kComb[i] * spread;
        // The +1 means a line always has at least one slot. For example, 0.0297 s at 44100 Hz
        // gives 1310 slots.
        m_Combs[i].data.assign(static_cast<std::size_t>(delay * static_cast<float>(rate)) + 1, 0.0f);
        // Feedback for a decay of 60 dB over roomSeconds.
        m_Combs[i].feedback = std::pow(10.0f, -3.0f * delay / roomSeconds);
    }
    for (int i = 0; i < 2; ++i) {
        m_Allpasses[i].data.assign(static_cast<std::size_t>(kAllpass[i] * spread * static_cast<float>(rate)) + 1, 0.0f);
        m_Allpasses[i].feedback = 0.5f;
    }
}

float Reverb::Process(float x)
{
    float sum = 0.0f;
    for (Line& comb : m_Combs) {
        float out = comb.data[comb.pos];
        // A one-pole low-pass in the feedback path: damping 0 leaves the echoes bright, while
        // higher values dull them faster.
        comb.store = out * (1.0f - m_Damping) + comb.store * m_Damping;
        comb.data[comb.pos] = x + comb.store * comb.feedback;
        comb.pos = (comb.pos + 1) % comb.data.size();
        sum += out;
    }
    float y = sum * 0.25f;
    for (Line& ap : m_Allpasses) {
        float buffered = ap.data[ap.pos];
        // An all-pass stage, which smears the echoes in time without changing the overall tone.
        float out = buffered - y;
        ap.data[ap.pos] = y + buffered * ap.feedback;
        ap.pos = (ap.pos + 1) % ap.data.size();
        y = out;
    }
    return y;
}

void AddReverb(Buffer& buffer, float roomSeconds, float wet, float damping)
{
    for (int c = 0; c < buffer.channels; ++c) {
        // Each channel gets its own reverb, and the channel index selects the slightly longer
        // delays for the second channel.
        Reverb reverb(buffer.rate, roomSeconds, damping, c);
        for (std::size_t i = 0; i < buffer.Frames(); ++i) {
            float& s = buffer.At(i, c);
            // The dry part drops as wet rises: wet 1 keeps half of the dry signal plus the full
            // reverb.
            s = s * (1.0f - wet * 0.5f) + reverb.Process(s) * wet;
        }
    }
}

void LoopCrossfade(Buffer& buffer, std::size_t loopFrames, std::size_t fadeFrames)
{
    // The fade cannot be longer than the material past loopFrames. If the buffer is no longer than
    // the loop, nothing is faded, and a shorter buffer is padded with zeros by the resize.
    fadeFrames = std::min(fadeFrames, buffer.Frames() - std::min(buffer.Frames(), loopFrames));
    for (std::size_t i = 0; i < fadeFrames; ++i) {
        // The +0.5 samples the midpoint of each frame. At the start the weight lies on the frame
        // past the loop point, so frame 0 continues naturally from frame loopFrames-1.
        float x = (static_cast<float>(i) + 0.5f) / static_cast<float>(fadeFrames);
        float in = std::sin(x * 0.5f * std::numbers::pi_v<float>);
        float out = std::cos(x * 0.5f * std::numbers::pi_v<float>);
        for (int c = 0; c < buffer.channels; ++c)
            buffer.At(i, c) = buffer.At(i, c) * in + buffer.At(loopFrames + i, c) * out;
    }
    buffer.samples.resize(loopFrames * static_cast<std::size_t>(buffer.channels));
}

void LoopWrapTail(Buffer& buffer, std::size_t loopFrames)
{
    for (std::size_t i = loopFrames; i < buffer.Frames(); ++i)
        for (int c = 0; c < buffer.channels; ++c)
            buffer.At((i - loopFrames) % loopFrames, c) += buffer.At(i, c);
    buffer.samples.resize(loopFrames * static_cast<std::size_t>(buffer.channels));
}

void Normalize(Buffer& buffer, float peak)
{
    float largest = 0.0f;
    for (float s : buffer.samples)
        largest = std::max(largest, std::fabs(s));
    // A silent buffer is left as it is rather than dividing by zero.
    if (largest <= 0.0f)
        return;
    // For example, a largest magnitude of 0.5 and a peak of 0.9 give a gain of 1.8.
    float gain = peak / largest;
    for (float& s : buffer.samples)
        s *= gain;
}

void FadeEnds(Buffer& buffer, float fadeInSeconds, float fadeOutSeconds)
{
    auto in = static_cast<std::size_t>(fadeInSeconds * static_cast<float>(buffer.rate));
    auto out = static_cast<std::size_t>(fadeOutSeconds * static_cast<float>(buffer.rate));
    std::size_t frames = buffer.Frames();
    // A linear ramp from exactly 0. A zero length skips the loop, so it never divides by zero.
    for (std::size_t i = 0; i < std::min(in, frames); ++i)
        for (int c = 0; c < buffer.channels; ++c)
            buffer.At(i, c) *= static_cast<float>(i) / static_cast<float>(in);
    // Counts back from the last frame, which becomes exactly 0. On a short buffer the two fades
    // can overlap and multiply together.
    for (std::size_t i = 0; i < std::min(out, frames); ++i)
        for (int c = 0; c < buffer.channels; ++c)
            buffer.At(frames - 1 - i, c) *= static_cast<float>(i) / static_cast<float>(out);
}

} // namespace SoundGen
