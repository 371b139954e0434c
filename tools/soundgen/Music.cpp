// Calm night music: slow pad chords, a soft bass, and a bell-like
// electric-piano melody that wanders over a pentatonic scale, all in a
// generous room. A track is a fixed chord progression played a number of
// times; the melody is drawn from the seed.
#include "Sounds.h"

namespace SoundGen {

namespace {

struct TrackStyle
{
    float bpm;
    int key;                        // MIDI note of the tonic, octave 3
    std::vector<std::vector<int>> chords;  // semitones above the key, per bar
    int repeats;                    // times through the progression
    bool loop;                      // the end runs seamlessly into the start
    float melodyDensity;            // chance of a note on each beat
    bool arpeggio;                  // soft plucked chord tones in eighths
    bool minor;                     // minor pentatonic instead of major
    int melodyBase;                 // MIDI note at the bottom of the melody's scale
};

// A pad voice: a band-limited sawtooth (a few harmonics), two detuned copies.
void AddPadNote(Buffer& b, double start, double length, float note, float gain, float pan)
{
    float f = NoteHz(note);
    std::size_t s = Frames(start);
    std::size_t n = Frames(length + 4.0);
    const float detune[2] = {0.9977f, 1.0023f};
    for (std::size_t i = 0; i < n; ++i) {
        float t = static_cast<float>(i) / kRate;
        float env = Swell(t, static_cast<float>(length), 1.4f, 0.7f);
        if (env <= 0.0f)
            continue;
        float v = 0.0f;
        for (float d : detune)
            for (int k = 1; k <= 5; ++k)
                v += std::sin(kTwoPi * f * d * static_cast<float>(k) * t) / static_cast<float>(k * k);
        b.Add(s + i, gain * env * v, pan);
    }
}

// A soft bass note: a sine with a touch of its octave.
void AddBassNote(Buffer& b, double start, double length, float note, float gain)
{
    float f = NoteHz(note);
    std::size_t s = Frames(start);
    std::size_t n = Frames(length + 1.0);
    for (std::size_t i = 0; i < n; ++i) {
        float t = static_cast<float>(i) / kRate;
        float env = Swell(t, static_cast<float>(length), 0.08f, 0.25f) * std::exp(-t / 6.0f);
        b.Add(s + i, gain * env * (std::sin(kTwoPi * f * t) + 0.25f * std::sin(kTwoPi * 2.0f * f * t)));
    }
}

// An electric-piano note: two-operator FM whose brightness fades as it rings.
void AddKeyNote(Buffer& b, double start, float note, float gain, float pan, float ring)
{
    float f = NoteHz(note);
    std::size_t s = Frames(start);
    std::size_t n = Frames(ring * 5.0f);
    for (std::size_t i = 0; i < n; ++i) {
        float t = static_cast<float>(i) / kRate;
        float index = 0.3f + 1.6f * std::exp(-t / 0.35f);
        float mod = index * std::sin(kTwoPi * f * t);
        float v = std::sin(kTwoPi * f * t + mod) + 0.15f * std::sin(kTwoPi * 4.0f * f * t) * std::exp(-t / 0.08f);
        b.Add(s + i, gain * AttackDecay(t, 0.004f, ring) * v, pan);
    }
}

Buffer MakeTrack(const TrackStyle& style, std::uint64_t seed)
{
    Random r(seed);
    const double beat = 60.0 / style.bpm;
    const double bar = 4.0 * beat;
    const int bars = static_cast<int>(style.chords.size()) * style.repeats + (style.loop ? 0 : 1);
    const double length = bars * bar;
    Buffer b(kRate, 2, length + 8.0);

    // The melody's pentatonic scale, three octaves up from its base.
    static const int kMajor[] = {0, 2, 4, 7, 9};
    static const int kMinor[] = {0, 3, 5, 7, 10};
    std::vector<int> scale;
    for (int octave = 0; octave < 3; ++octave)
        for (int k = 0; k < 5; ++k)
            scale.push_back(style.melodyBase + 12 * octave + (style.minor ? kMinor[k] : kMajor[k]));
    int degree = 6;

    for (int barIndex = 0; barIndex < bars; ++barIndex) {
        const bool last = !style.loop && barIndex == bars - 1;
        const std::vector<int>& chord = style.chords[static_cast<std::size_t>(barIndex) % style.chords.size()];
        const double t0 = barIndex * bar;
        const double hold = last ? bar * 1.5 : bar;

        // Pad: the chord's upper voices in the middle register, spread in the stereo image.
        for (std::size_t v = 1; v < chord.size(); ++v)
            AddPadNote(b, t0, hold, static_cast<float>(style.key + 12 + chord[v]), 0.035f,
                       -0.6f + 1.2f * static_cast<float>(v - 1) / static_cast<float>(chord.size() - 1));
        // Bass: the root on the first beat, and softly again on the third.
        AddBassNote(b, t0, last ? hold : 2.0 * beat, static_cast<float>(style.key - 12 + chord[0]), 0.16f);
        if (!last)
            AddBassNote(b, t0 + 2.0 * beat, 2.0 * beat, static_cast<float>(style.key - 12 + chord[0]), 0.1f);

        if (style.arpeggio && !last) {
            for (int e = 0; e < 8; ++e) {
                int tone = chord[static_cast<std::size_t>(1 + e % static_cast<int>(chord.size() - 1))];
                AddKeyNote(b, t0 + e * beat * 0.5, static_cast<float>(style.key + 12 + tone + (e >= 4 ? 12 : 0)),
                           0.025f, e % 2 == 0 ? -0.4f : 0.4f, 0.5f);
            }
        }

        // Melody: from the second bar on, a wandering line that rests often
        // and ends each four-bar phrase on a tone of the chord.
        if (barIndex == 0)
            continue;
        const bool phraseEnd = barIndex % 4 == 3 || last;
        for (int k = 0; k < 4; ++k) {
            if (phraseEnd && k > 0)
                break;
            if (!phraseEnd && r.Uniform() > style.melodyDensity)
                continue;
            degree = std::clamp(degree + r.Int(-2, 2), 2, 11);
            int note = scale[static_cast<std::size_t>(degree)];
            if (phraseEnd) {
                // The chord's first upper tone, in the octave above the base.
                int base = style.melodyBase - style.key;
                note = style.melodyBase + 12 + (((chord[1] - base) % 12) + 12) % 12;
                degree = 6;
            }
            double when = t0 + k * beat + (r.Uniform() < 0.25f ? beat * 0.5 : 0.0);
            AddKeyNote(b, when, static_cast<float>(note), r.Range(0.08f, 0.11f), r.Range(-0.3f, 0.3f),
                       phraseEnd ? 2.2f : 1.3f);
        }
    }

    AddReverb(b, 3.0f, 0.4f, 0.4f);
    if (style.loop)
        LoopWrapTail(b, Frames(length));
    else
        b.samples.resize(Frames(length + 6.0) * 2u);
    Normalize(b, 0.8f);
    FadeEnds(b, 0.0f, style.loop ? 0.0f : 2.0f);
    return b;
}

} // namespace

Buffer MakeMusic01(std::uint64_t seed)
{
    // A minor, slow: Am - F - C - G, Am - F - G - Em; about two minutes, looping.
    TrackStyle style{64.0f, 57 - 12,
                     {{0, 0, 3, 7, 12}, {-4, -4, 0, 3, 8}, {3, 3, 7, 10, 15}, {-2, -2, 2, 5, 10},
                      {0, 0, 3, 7, 12}, {-4, -4, 0, 3, 8}, {-2, -2, 2, 5, 10}, {-5, -5, -2, 2, 7}},
                     4, true, 0.45f, false, true, 57};
    return MakeTrack(style, seed);
}

Buffer MakeMusic02(std::uint64_t seed)
{
    // D major, a little brighter, with a soft arpeggio: D - Bm - G - A.
    TrackStyle style{70.0f, 50 - 12, {{0, 0, 4, 7, 12}, {-3, -3, 0, 4, 9}, {-7, -7, -3, 0, 5}, {-5, -5, -1, 2, 7}},
                     6, false, 0.4f, true, false, 62};
    return MakeTrack(style, seed);
}

Buffer MakeMusic03(std::uint64_t seed)
{
    // F major, very slow: F - Dm - Bb - C, Gm - Bb - C - F.
    TrackStyle style{58.0f, 53 - 12,
                     {{0, 0, 4, 7, 12}, {-3, -3, 0, 4, 9}, {-7, -7, -3, 0, 5}, {-5, -5, -1, 2, 7},
                      {2, 2, 5, 9, 14}, {-7, -7, -3, 0, 5}, {-5, -5, -1, 2, 7}, {0, 0, 4, 7, 12}},
                     3, false, 0.35f, false, false, 60};
    return MakeTrack(style, seed);
}

} // namespace SoundGen
