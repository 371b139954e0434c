// One-shot sounds: keys and doors, knocking, dogs, birds and the raven.
#include "Sounds.h"

namespace SoundGen {

namespace {

// A small metal clink: a few inharmonic partials, quickly gone.
void AddClink(Buffer& b, double start, float hz, float gain, float decay)
{
    // Each row is a frequency ratio and its amplitude. In the exponent below, a partial's time
    // constant is 2·decay/ratio: with decay 0.05 that is 0.1 s for the base tone and about 0.011 s
    // at ratio 8.93. This comes on top of the shared AttackDecay envelope.
    static const float kRatios[][2] = {{1.0f, 1.0f}, {2.76f, 0.6f}, {5.40f, 0.35f}, {8.93f, 0.2f}};
    std::size_t s = Frames(start);
    // Renders six decay lengths, so a clink with decay 0.05 spans 0.3 s.
    for (std::size_t i = 0; i < Frames(decay * 6.0); ++i) {
        float t = static_cast<float>(i) / kRate;
        float v = 0.0f;
        for (const auto& p : kRatios)
            v += p[1] * std::sin(kTwoPi * hz * p[0] * t) * std::exp(-t * p[0] * 0.5f / decay);
        b.Add(s + i, gain * v * AttackDecay(t, 0.0005f, decay));
    }
}

// A mechanical click: a very short burst through a resonance.
void AddClick(Buffer& b, double start, float hz, float q, float gain, Random& r)
{
    Biquad body = Biquad::BandPass(hz, q, kRate);
    std::size_t s = Frames(start);
    // Only the first 3 ms get noise; for the rest of the 60 ms the band-pass just rings down.
    for (std::size_t i = 0; i < Frames(0.06); ++i) {
        float burst = i < Frames(0.003) ? r.Noise() : 0.0f;
        b.Add(s + i, gain * body.Process(burst) * 4.0f);
    }
}

// A low thump: a falling sine and a puff of low noise.
void AddThump(Buffer& b, double start, float hz, float gain, float decay, Random& r)
{
    Biquad low = Biquad::LowPass(350.0f, 0.7f, kRate);
    std::size_t s = Frames(start);
    float phase = 0.0f;
    // Runs for six decay lengths.
    for (std::size_t i = 0; i < Frames(decay * 6.0); ++i) {
        float t = static_cast<float>(i) / kRate;
        // Phase is accumulated per sample so the pitch glide stays continuous. It starts at 1.6×hz
        // and falls toward hz with a 10 ms time constant; for hz 85, that is about 136 Hz falling
        // toward 85.
        phase += kTwoPi * hz * (1.0f + 0.6f * std::exp(-t / 0.01f)) / kRate;
        float env = AttackDecay(t, 0.002f, decay);
        b.Add(s + i, gain * env * (std::sin(phase) + 0.8f * low.Process(r.Noise())));
    }
}

// A knock of knuckles on a wooden door.
void AddKnock(Buffer& b, double start, float gain, Random& r)
{
    Biquad panel = Biquad::BandPass(190.0f, 4.0f, kRate);
    Biquad board = Biquad::BandPass(430.0f, 6.0f, kRate);
    Biquad knuckle = Biquad::BandPass(1300.0f, 2.5f, kRate);
    std::size_t s = Frames(start);
    // One 4 ms noise burst excites all three resonances, weighted 3:2:1 so the lowest, the panel,
    // dominates.
    for (std::size_t i = 0; i < Frames(0.25); ++i) {
        float burst = i < Frames(0.004) ? r.Noise() : 0.0f;
        b.Add(s + i, gain * (3.0f * panel.Process(burst) + 2.0f * board.Process(burst) + knuckle.Process(burst)));
    }
    // A short 85 Hz thump at 35% of the knock's gain adds body under the knock.
    AddThump(b, start, 85.0f, gain * 0.35f, 0.035f, r);
}

// A bark (or the raven's call): a pulse train with a pitch contour through
// formant resonances, with breath noise and some roughness.
struct Voice
{
    float f0Start, f0Peak, f0End;  // Hz
    float formants[3];             // Hz
    float breath;                  // noise share
    float roughness;               // amplitude wobble share
    // Rate in Hz of the amplitude wobble set by roughness.
    float roughHz;
};

void AddCall(Buffer& b, double start, double length, const Voice& v, float gain, Random& r)
{
    Biquad f1 = Biquad::BandPass(v.formants[0], 5.0f, kRate);
    Biquad f2 = Biquad::BandPass(v.formants[1], 7.0f, kRate);
    Biquad f3 = Biquad::BandPass(v.formants[2], 9.0f, kRate);
    std::size_t s = Frames(start);
    auto len = static_cast<float>(length);
    float phase = 0.0f;
    // The extra 50 ms past the length holds the release tail.
    for (std::size_t i = 0; i < Frames(length + 0.05); ++i) {
        float t = static_cast<float>(i) / kRate;
        float x = std::min(1.0f, t / len);
        // The pitch rises linearly from f0Start to f0Peak over the first quarter, then moves to
        // f0End over the rest. With Dog(1) it goes 320 → 620 Hz by 25% of the length and reaches
        // 300 Hz at the end. Because x is clamped at 1, the tail holds f0End.
        float f0 = x < 0.25f ? v.f0Start + (v.f0Peak - v.f0Start) * (x / 0.25f)
                             : v.f0Peak + (v.f0End - v.f0Peak) * ((x - 0.25f) / 0.75f);
        // Per-sample jitter, scaled by 2% of the pitch.
        f0 *= 1.0f + 0.02f * r.Noise();
        // The phase is counted in cycles and wrapped to stay below 1, so 2·phase−1 is a rising
        // ramp from −1 to 1.
        phase += f0 / kRate;
        if (phase >= 1.0f)
            phase -= 1.0f;
        // A sawtooth softened at the edges stands in for the voice's pulses.
        float source = (1.0f - v.breath) * (2.0f * phase - 1.0f) + v.breath * r.Noise();
        // A 12 ms linear attack, then a fall from 1 to 0.4 by the end of the length. After that,
        // exponential decay from 0.4 with a 15 ms time constant, which meets the body envelope
        // without a step.
        float env = t < 0.012f ? t / 0.012f : (t < len ? 1.0f - 0.6f * x * x : std::exp(-(t - len) / 0.015f) * 0.4f);
        // Swings between 1 and 1−roughness at roughHz; with roughness 0.3 it dips to 0.7.
        float rough = 1.0f - v.roughness * 0.5f * (1.0f + std::sin(kTwoPi * v.roughHz * t));
        // Formant weights 1, 0.6 and 0.3, with Q rising 5, 7, 9 toward the top.
        float y = f1.Process(source) + 0.6f * f2.Process(source) + 0.3f * f3.Process(source);
        b.Add(s + i, gain * env * rough * y);
    }
}

// Every pitch and formant is divided by size, while breath and roughness stay fixed. For example,
// size 1.3 puts the pitch peak near 477 Hz, and size 0.75 puts it near 827 Hz.
Voice Dog(float size)
{
    // size 1 is a middling dog; bigger dogs are lower.
    return Voice{320.0f / size, 620.0f / size, 300.0f / size, {720.0f / size, 1550.0f / size, 2700.0f / size},
                 0.3f, 0.3f, 45.0f};
}

void Finish(Buffer& b, float room, float wet, float lowpassHz)
{
    // Zero or a negative value skips the low-pass entirely. Reverb and Normalize follow, and the
    // ends are faded only after normalising.
    if (lowpassHz > 0.0f) {
        Biquad distance = Biquad::LowPass(lowpassHz, 0.7f, kRate);
        for (float& s : b.samples)
            s = distance.Process(s);
    }
    AddReverb(b, room, wet);
    Normalize(b, 0.8f);
    FadeEnds(b, 0.002f, 0.05f);
}

} // namespace

Buffer MakeKeysDoorOpen(std::uint64_t seed)
{
    Random r(seed);
    Buffer b(kRate, 1, 1.6);
    // A bunch of keys taken out and shaken.
    for (int k = 0; k < 14; ++k)
        AddClink(b, r.Range(0.0f, 0.7f), r.Range(2200.0f, 3800.0f), r.Range(0.05f, 0.12f), r.Range(0.03f, 0.09f));
    // The key turns in the lock, and the bolt slides back.
    AddClick(b, 0.92, 1900.0f, 5.0f, 0.25f, r);
    AddClick(b, 1.02, 1400.0f, 4.0f, 0.2f, r);
    // The deepest click lands together with the thump on the next line, at 1.12 s.
    AddClick(b, 1.12, 850.0f, 3.0f, 0.45f, r);
    AddThump(b, 1.12, 130.0f, 0.12f, 0.03f, r);
    Finish(b, 0.6f, 0.2f, 0.0f);
    return b;
}

Buffer MakeDoorOpen(std::uint64_t seed)
{
    Random r(seed);
    Buffer b(kRate, 1, 1.6);
    AddClick(b, 0.0, 1500.0f, 4.0f, 0.15f, r);
    AddClick(b, 0.05, 900.0f, 3.0f, 0.12f, r);
    // The hinge: friction pulses gliding up and down, through the door's resonances.
    Biquad bands[3] = {Biquad::BandPass(480.0f, 14.0f, kRate), Biquad::BandPass(1150.0f, 12.0f, kRate),
                       Biquad::BandPass(2600.0f, 10.0f, kRate)};
    // The hinge starts 0.12 s in, so it runs to 1.32 s inside the 1.6 s buffer.
    std::size_t s = Frames(0.12);
    const float length = 1.2f;
    float phase = 0.0f;
    for (std::size_t i = 0; i < Frames(length); ++i) {
        float t = static_cast<float>(i) / kRate;
        float x = t / length;
        // Pulse rate: 45 Hz, plus a hump that peaks at x ≈ 0.36 at about 142 Hz, plus a slow 20·x
        // rise. The hump is zero again from x ≈ 0.71 on, so the rate ends at 65 Hz.
        float rate = 45.0f + 90.0f * std::sin(std::numbers::pi_v<float> * std::min(1.0f, x * 1.4f)) + 20.0f * x;
        // ±20% jitter on the pulse rate, scaled by Noise.
        phase += rate * (1.0f + 0.2f * r.Noise()) / kRate;
        float pulse = 0.0f;
        // Each wrap of the phase emits one friction pulse of random height.
        if (phase >= 1.0f) {
            phase -= 1.0f;
            pulse = r.Range(0.5f, 1.0f);
        }
        // The half-sine envelope is silent at both ends of the swing.
        float env = std::sin(std::numbers::pi_v<float> * x);
        float e = pulse * env;
        b.Add(s + i, 5.0f * (bands[0].Process(e) + 0.8f * bands[1].Process(e) + 0.4f * bands[2].Process(e)));
    }
    Finish(b, 0.7f, 0.25f, 0.0f);
    return b;
}

Buffer MakeDoorClose(std::uint64_t seed)
{
    Random r(seed);
    Buffer b(kRate, 1, 1.0);
    // Air pushed by the closing door, then the slam and the latch.
    Biquad air = Biquad::LowPass(500.0f, 0.7f, kRate);
    // 160 ms of low-passed air that ramps up linearly to the moment of the slam.
    for (std::size_t i = 0; i < Frames(0.16); ++i) {
        float t = static_cast<float>(i) / kRate;
        b.Add(i, 0.15f * air.Process(r.Noise()) * (t / 0.16f));
    }
    AddThump(b, 0.16, 72.0f, 0.6f, 0.09f, r);
    AddKnock(b, 0.16, 0.25f, r);
    // Latch clicks follow 20 ms and 50 ms after the slam.
    AddClick(b, 0.18, 1700.0f, 5.0f, 0.3f, r);
    AddClick(b, 0.21, 1100.0f, 4.0f, 0.2f, r);
    Finish(b, 0.7f, 0.25f, 0.0f);
    return b;
}

Buffer MakeKnocking(std::uint64_t seed)
{
    Random r(seed);
    Buffer b(kRate, 1, 1.3);
    const double times[] = {0.0, 0.23, 0.47};
    for (double t : times)
        AddKnock(b, t + r.Range(0.0f, 0.02f), r.Range(0.8f, 1.0f), r);
    Finish(b, 0.6f, 0.2f, 0.0f);
    return b;
}

Buffer MakeDogs1(std::uint64_t seed)
{
    Random r(seed);
    Buffer b(kRate, 1, 3.0);
    const double times[] = {0.0, 0.5, 1.3, 1.7};
    for (double t : times) {
        // Each bark gets its own size, so pitch and formants vary by up to about ±5%.
        Voice v = Dog(r.Range(0.95f, 1.05f));
        AddCall(b, t, r.Range(0.13f, 0.19f), v, r.Range(0.8f, 1.0f), r);
    }
    Finish(b, 1.6f, 0.25f, 3800.0f);
    return b;
}

Buffer MakeDogs3(std::uint64_t seed)
{
    Random r(seed);
    Buffer b(kRate, 1, 4.6);
    // A big dog near by, and a small one answering from further away.
    Buffer far(kRate, 1, 4.6);
    const double bigTimes[] = {0.0, 0.45, 2.8};
    const double smallTimes[] = {1.2, 1.5, 1.8, 3.4, 3.65};
    for (double t : bigTimes)
        AddCall(b, t, r.Range(0.16f, 0.22f), Dog(r.Range(1.25f, 1.35f)), 1.0f, r);
    for (double t : smallTimes)
        AddCall(far, t, r.Range(0.09f, 0.13f), Dog(r.Range(0.72f, 0.78f)), 0.5f, r);
    Biquad distance = Biquad::LowPass(2200.0f, 0.7f, kRate);
    for (std::size_t i = 0; i < b.Frames(); ++i)
        b.At(i, 0) += distance.Process(far.At(i, 0));
    Finish(b, 1.8f, 0.3f, 4200.0f);
    return b;
}

Buffer MakeBirds(std::uint64_t seed)
{
    Random r(seed);
    Buffer b(kRate, 1, 2.6);
    // A trill of falling chirps, then a two-note whistle.
    double t = 0.05;
    int chirps = r.Int(6, 9);
    for (int k = 0; k < chirps; ++k) {
        float length = r.Range(0.04f, 0.07f);
        float from = r.Range(4800.0f, 5600.0f), to = r.Range(2800.0f, 3400.0f);
        float phase = 0.0f;
        std::size_t s = Frames(t);
        for (std::size_t i = 0; i < Frames(length); ++i) {
            // x runs from 0 up to just under 1 across the chirp.
            float x = static_cast<float>(i) / static_cast<float>(Frames(length));
            // A linear fall from `from` to `to`, plus a 300 Hz wobble. Since 40·x·length is 40
            // times the elapsed seconds, the wobble is always 40 Hz, whatever the chirp's length.
            float f = from + (to - from) * x + 300.0f * std::sin(kTwoPi * 40.0f * x * length);
            // Integrating the frequency keeps the sweep free of phase jumps.
            phase += kTwoPi * f / kRate;
            b.Add(s + i, 0.5f * std::sin(std::numbers::pi_v<float> * x) * std::sin(phase));
        }
        t += length + r.Range(0.03f, 0.06f);
    }
    // A 0.35 s pause between the trill and the whistle.
    t += 0.35;
    for (int note = 0; note < 2; ++note) {
        float f0 = note == 0 ? 2900.0f : 3650.0f;
        float length = note == 0 ? 0.22f : 0.3f;
        float phase = 0.0f;
        std::size_t s = Frames(t);
        for (std::size_t i = 0; i < Frames(length); ++i) {
            float x = static_cast<float>(i) / static_cast<float>(Frames(length));
            // Each note rises 5% across its length and wobbles by 60 Hz through seven cycles per
            // note.
            float f = f0 * (1.0f + 0.05f * x) + 60.0f * std::sin(kTwoPi * 7.0f * x);
            phase += kTwoPi * f / kRate;
            b.Add(s + i, 0.45f * std::sin(std::numbers::pi_v<float> * x) * std::sin(phase));
        }
        t += length + 0.08;
    }
    Finish(b, 1.2f, 0.25f, 0.0f);
    return b;
}

Buffer MakeCrow(std::uint64_t seed)
{
    Random r(seed);
    Buffer b(kRate, 1, 1.7);
    // Two hoarse calls and a shorter third.
    const Voice raven{430.0f, 470.0f, 360.0f, {1050.0f, 1650.0f, 2550.0f}, 0.35f, 0.6f, 68.0f};
    AddCall(b, 0.02, 0.36, raven, 1.0f, r);
    AddCall(b, 0.58, 0.34, raven, 0.9f, r);
    // The third call ends at 1.30 s plus its 50 ms tail, well inside the 1.7 s buffer.
    AddCall(b, 1.08, 0.22, raven, 0.7f, r);
    Finish(b, 1.4f, 0.2f, 0.0f);
    return b;
}

} // namespace SoundGen
