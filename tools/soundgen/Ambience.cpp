// Ambient loops of the town at night: wind, the sea, and what is heard from
// the church, the bank, the post office and the school.
#include "Sounds.h"

namespace SoundGen {

namespace {

// A struck church bell: inharmonic partials (hum, prime, tierce, quint,
// nominal and above), the low ones ringing longest.
void AddBell(Buffer& b, double start, float hz, float gain, Random& r)
{
    struct Partial
    {
        float ratio, amp, decay;
    };
    static const Partial kPartials[] = {{0.5f, 0.5f, 4.0f}, {1.0f, 0.6f, 3.0f}, {1.19f, 0.45f, 2.2f},
                                        {1.5f, 0.3f, 1.8f}, {2.0f, 0.5f, 1.5f}, {2.52f, 0.25f, 1.0f},
                                        {2.66f, 0.2f, 0.9f}, {3.01f, 0.18f, 0.7f}, {4.1f, 0.1f, 0.4f}};
    std::size_t s = Frames(start);
    std::size_t n = Frames(5.0);
    for (const Partial& p : kPartials) {
        float f = hz * p.ratio * (1.0f + r.Range(-0.002f, 0.002f));
        float phase = r.Range(0.0f, kTwoPi);
        for (std::size_t i = 0; i < n; ++i) {
            float t = static_cast<float>(i) / kRate;
            b.Add(s + i, gain * p.amp * AttackDecay(t, 0.002f, p.decay) * std::sin(kTwoPi * f * t + phase));
        }
    }
    // The clapper's strike.
    Biquad strike = Biquad::BandPass(hz * 4.0f, 2.0f, kRate);
    for (std::size_t i = 0; i < Frames(0.02); ++i)
        b.Add(s + i, gain * 0.4f * strike.Process(r.Noise()) * (1.0f - static_cast<float>(i) / static_cast<float>(Frames(0.02))));
}

// A soft organ note: a few drawbar-like harmonics with a slow tremulant.
void AddOrganNote(Buffer& b, double start, double length, float note, float gain, Random& r)
{
    static const float kHarmonics[][2] = {{1, 1.0f}, {2, 0.5f}, {3, 0.25f}, {4, 0.2f}, {6, 0.08f}, {8, 0.05f}};
    float f = NoteHz(note);
    float phase = r.Range(0.0f, kTwoPi);
    std::size_t s = Frames(start);
    std::size_t n = Frames(length + 3.0);
    for (std::size_t i = 0; i < n; ++i) {
        float t = static_cast<float>(i) / kRate;
        float env = Swell(t, static_cast<float>(length), 0.6f, 0.5f);
        if (env <= 0.0f)
            continue;
        float trem = 1.0f + 0.08f * std::sin(kTwoPi * 5.2f * t);
        float v = 0.0f;
        for (const auto& h : kHarmonics)
            v += h[1] * std::sin(kTwoPi * f * h[0] * t + phase * h[0]);
        b.Add(s + i, gain * env * trem * v);
    }
}

// A plain piano-like note: decaying partials, the high ones faster, and a
// little hammer noise.
void AddPianoNote(Buffer& b, double start, float note, float gain, Random& r)
{
    float f = NoteHz(note);
    std::size_t s = Frames(start);
    std::size_t n = Frames(2.5);
    for (int k = 1; k <= 6; ++k) {
        float fk = f * static_cast<float>(k) * std::sqrt(1.0f + 0.0004f * static_cast<float>(k * k));
        float amp = 1.0f / static_cast<float>(k * k) * (k == 2 ? 1.6f : 1.0f);
        float decay = 1.4f / static_cast<float>(k);
        for (std::size_t i = 0; i < n; ++i) {
            float t = static_cast<float>(i) / kRate;
            b.Add(s + i, gain * amp * AttackDecay(t, 0.003f, decay) * std::sin(kTwoPi * fk * t));
        }
    }
    Biquad hammer = Biquad::BandPass(f * 6.0f, 1.5f, kRate);
    for (std::size_t i = 0; i < Frames(0.015); ++i)
        b.Add(s + i, gain * 0.15f * hammer.Process(r.Noise()));
}

// A wooden creak: friction pulses at a gliding rate exciting the wood's resonances.
void AddCreak(Buffer& b, double start, double length, float rateFrom, float rateMid, float rateTo, float gain,
              Random& r, const float (&resonances)[3])
{
    Biquad bands[3] = {Biquad::BandPass(resonances[0], 12.0f, kRate), Biquad::BandPass(resonances[1], 10.0f, kRate),
                       Biquad::BandPass(resonances[2], 8.0f, kRate)};
    std::size_t s = Frames(start);
    std::size_t n = Frames(length + 0.2);
    float phase = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        float t = static_cast<float>(i) / kRate;
        float x = std::min(1.0f, t / static_cast<float>(length));
        float rate = x < 0.5f ? rateFrom + (rateMid - rateFrom) * x * 2.0f : rateMid + (rateTo - rateMid) * (x - 0.5f) * 2.0f;
        phase += rate * (1.0f + 0.15f * r.Noise()) / kRate;
        float pulse = 0.0f;
        if (phase >= 1.0f) {
            phase -= 1.0f;
            pulse = r.Range(0.6f, 1.0f);
        }
        float env = t < length ? std::sin(std::numbers::pi_v<float> * x) : 0.0f;
        float excite = pulse * env + 0.02f * env * r.Noise();
        float v = bands[0].Process(excite) + 0.7f * bands[1].Process(excite) + 0.4f * bands[2].Process(excite);
        b.Add(s + i, gain * v * 6.0f);
    }
}

} // namespace

Buffer MakeWind(std::uint64_t seed)
{
    const double loop = 20.0;
    Random r(seed);
    Buffer b(kRate, 1, loop + 3.0);
    SlowNoise gust(r, 0.12f, kRate);
    SlowNoise whistle(r, 0.25f, kRate);
    OnePole pink;
    pink.SetCutoff(900.0f, kRate);
    Biquad body, howl;
    for (std::size_t i = 0; i < b.Frames(); ++i) {
        float g = gust.Next();
        float w = whistle.Next();
        if (i % 64 == 0) {
            body.Retune(Biquad::BandPass(200.0f + 650.0f * g, 0.7f, kRate));
            howl.Retune(Biquad::BandPass(700.0f + 600.0f * w, 9.0f, kRate));
        }
        float n = pink.Process(r.Noise());
        float v = body.Process(n) * (0.2f + 0.8f * g * g) + 0.35f * howl.Process(n) * g * w;
        b.At(i, 0) = v;
    }
    LoopCrossfade(b, Frames(loop), Frames(3.0));
    Normalize(b, 0.7f);
    return b;
}

Buffer MakeSeashore(std::uint64_t seed)
{
    const double loop = 24.0;
    Random r(seed);
    // The bed: a low, steady rumble of distant surf.
    Buffer bed(kRate, 1, loop + 3.0);
    Biquad rumble = Biquad::LowPass(180.0f, 0.7f, kRate);
    SlowNoise swell(r, 0.08f, kRate);
    for (std::size_t i = 0; i < bed.Frames(); ++i)
        bed.At(i, 0) = rumble.Process(r.Noise()) * (0.5f + 0.5f * swell.Next());
    LoopCrossfade(bed, Frames(loop), Frames(3.0));

    // The waves: a rising roar, the break, and the foam running out; their
    // tails wrap round to the start of the loop.
    Buffer waves(kRate, 1, loop + 8.0);
    double t0 = 0.5;
    while (t0 < loop - 0.5) {
        float size = r.Range(0.6f, 1.0f);
        float rise = r.Range(1.2f, 2.0f);
        Biquad roar, foam = Biquad::HighPass(2500.0f, 0.7f, kRate);
        OnePole fizz;
        fizz.SetCutoff(30.0f, kRate);
        std::size_t s = Frames(t0);
        std::size_t n = Frames(rise + 6.0);
        for (std::size_t i = 0; i < n; ++i) {
            float t = static_cast<float>(i) / kRate;
            float env = t < rise ? std::pow(t / rise, 2.0f) : std::exp(-(t - rise) / 1.4f);
            if (i % 64 == 0)
                roar.Retune(Biquad::LowPass(250.0f + 2200.0f * env, 0.6f, kRate));
            float wash = t < rise + 0.2f ? 0.0f : std::exp(-(t - rise - 0.2f) / 1.8f) * (1.0f - std::exp(-(t - rise - 0.2f) / 0.2f));
            float grain = 0.4f + 0.6f * std::fabs(fizz.Process(r.Noise()) * 8.0f);
            float v = roar.Process(r.Noise()) * env * size + 0.2f * foam.Process(r.Noise()) * wash * grain * size;
            waves.Add(s + i, v);
        }
        t0 += r.Range(5.0f, 7.0f);
    }
    LoopWrapTail(waves, Frames(loop));
    for (std::size_t i = 0; i < bed.Frames(); ++i)
        bed.At(i, 0) = 0.6f * bed.At(i, 0) + waves.At(i, 0);
    Normalize(bed, 0.75f);
    return bed;
}

Buffer MakeChurch(std::uint64_t seed)
{
    const double loop = 32.0;
    Random r(seed);
    Buffer b(kRate, 1, loop + 6.0);
    // Someone practising the organ: four slow chords (F, Dm, Bb, C).
    static const float kChords[4][4] = {{41, 53, 57, 60}, {38, 50, 57, 62}, {46, 50, 53, 58}, {48, 52, 55, 60}};
    for (int c = 0; c < 4; ++c)
        for (float note : kChords[c])
            AddOrganNote(b, c * 8.0 + 0.2, 7.4, note, 0.05f, r);
    // Heard through the walls.
    Biquad walls = Biquad::LowPass(1300.0f, 0.7f, kRate);
    for (float& s : b.samples)
        s = walls.Process(s);
    // The tower bell, twice in the loop.
    AddBell(b, 0.1, 196.0f, 0.35f, r);
    AddBell(b, 16.1, 196.0f, 0.3f, r);
    AddReverb(b, 2.8f, 0.45f);
    LoopWrapTail(b, Frames(loop));
    Normalize(b, 0.7f);
    return b;
}

Buffer MakeBank(std::uint64_t seed)
{
    const double loop = 16.0;
    Random r(seed);
    Buffer b(kRate, 1, loop + 1.0);
    // A big wall clock: tick and tock, once a second each.
    for (int k = 0; k < 16; ++k) {
        bool tick = k % 2 == 0;
        Biquad click = Biquad::BandPass(tick ? 2600.0f : 2100.0f, 6.0f, kRate);
        Biquad wood = Biquad::BandPass(tick ? 900.0f : 760.0f, 10.0f, kRate);
        std::size_t s = Frames(k * 1.0 + 0.05);
        for (std::size_t i = 0; i < Frames(0.08); ++i) {
            float burst = i < Frames(0.002) ? r.Noise() : 0.0f;
            b.Add(s + i, 0.8f * click.Process(burst) + 1.5f * wood.Process(burst));
        }
    }
    // The building's ventilation: a low hum and moving air.
    Biquad air = Biquad::LowPass(400.0f, 0.7f, kRate);
    for (std::size_t i = 0; i < b.Frames(); ++i) {
        float t = static_cast<float>(i) / kRate;
        // 50 Hz and its harmonics fit a whole number of periods into the loop.
        float hum = 0.01f * std::sin(kTwoPi * 50.0f * t) + 0.006f * std::sin(kTwoPi * 100.0f * t) +
                    0.003f * std::sin(kTwoPi * 150.0f * t);
        b.Add(i, hum + 0.03f * air.Process(r.Noise()));
    }
    AddReverb(b, 0.9f, 0.3f);
    LoopCrossfade(b, Frames(loop), Frames(0.9));
    Normalize(b, 0.6f);
    return b;
}

Buffer MakePostOffice(std::uint64_t seed)
{
    const double loop = 16.0;
    Random r(seed);
    Buffer b(kRate, 1, loop + 2.0);
    // The hanging sign swings and creaks at both ends of each swing.
    static const float kWood[3] = {620.0f, 1380.0f, 2350.0f};
    AddCreak(b, 0.4, 0.9, 40.0f, 95.0f, 60.0f, 0.5f, r, kWood);
    AddCreak(b, 4.3, 0.7, 55.0f, 80.0f, 45.0f, 0.4f, r, kWood);
    AddCreak(b, 8.6, 1.0, 35.0f, 110.0f, 70.0f, 0.55f, r, kWood);
    AddCreak(b, 12.4, 0.6, 60.0f, 85.0f, 50.0f, 0.35f, r, kWood);
    // Its chain rattles a little now and then.
    for (int k = 0; k < 14; ++k) {
        double t = r.Range(0.0f, 15.5f);
        float f = r.Range(2200.0f, 3800.0f);
        std::size_t s = Frames(t);
        for (std::size_t i = 0; i < Frames(0.12); ++i) {
            float tt = static_cast<float>(i) / kRate;
            b.Add(s + i, 0.04f * AttackDecay(tt, 0.001f, 0.025f) *
                             (std::sin(kTwoPi * f * tt) + 0.6f * std::sin(kTwoPi * f * 2.71f * tt)));
        }
    }
    // A breath of wind behind it.
    Biquad breeze = Biquad::BandPass(500.0f, 0.8f, kRate);
    SlowNoise gust(r, 0.2f, kRate);
    for (std::size_t i = 0; i < b.Frames(); ++i)
        b.Add(i, 0.05f * breeze.Process(r.Noise()) * gust.Next());
    AddReverb(b, 1.0f, 0.2f);
    LoopCrossfade(b, Frames(loop), Frames(1.5));
    Normalize(b, 0.6f);
    return b;
}

Buffer MakeSchool(std::uint64_t seed)
{
    const double loop = 20.0;
    Random r(seed);
    Buffer b(kRate, 1, loop + 4.0);
    // Someone practising the piano in the school hall: a slow phrase in C
    // major pentatonic over a left-hand fifth, twice, the second time a
    // little differently.
    static const float kScale[] = {60, 62, 64, 67, 69, 72, 74, 76};
    double t = 0.2;
    int degree = 2;
    for (int phrase = 0; phrase < 2; ++phrase) {
        AddPianoNote(b, t, 48, 0.25f, r);
        AddPianoNote(b, t, 55, 0.2f, r);
        for (int k = 0; k < 14; ++k) {
            degree = std::clamp(degree + r.Int(-2, 2), 0, 7);
            AddPianoNote(b, t + k * 0.6, kScale[degree], r.Range(0.22f, 0.3f), r);
        }
        AddPianoNote(b, t + 8.4, 45, 0.25f, r);
        AddPianoNote(b, t + 8.4, 52, 0.2f, r);
        t += 10.0;
    }
    // Through a closed window.
    Biquad window = Biquad::LowPass(1800.0f, 0.7f, kRate);
    for (float& s : b.samples)
        s = window.Process(s);
    AddReverb(b, 1.6f, 0.35f);
    LoopWrapTail(b, Frames(loop));
    Normalize(b, 0.6f);
    return b;
}

} // namespace SoundGen
