// brindlecourt-soundgen: makes every sound and music track of the program
// as Ogg Vorbis files, procedurally and deterministically from a seed.
//
// Made here: the ambient loops (wind, sea shore, church, bank, post office,
// school), the one-shot events (keys and lock, door opening and closing,
// knocking, dogs, birds, the raven) and three calm music tracks, the first
// of which loops seamlessly. Scene sounds are mono (the 3D sound objects
// place them); music is stereo. Not made: WAV files (none are needed).
//
// Flow: main -> AllSounds() (Sounds.h) -> each recipe renders a float
// buffer (Synth.h) -> EncodeOggVorbis (OggWriter.h) -> the output folder.
// A file whose bytes did not change is not rewritten, so the build's
// resource table is not rebuilt for nothing.
//
// Usage: brindlecourt-soundgen --output <folder> [--seed <n>] [--only <file name>] [--report]
//                              [--pictures <folder>]
// --pictures writes a spectrogram PNG of each file (Spectrogram.h).
// --report prints, per file, its length, peak and loudness, how busy its
// high end is (zero crossings per second) and, for loops, the jump at the
// seam, for checking the recipes without listening.
#include "OggWriter.h"
#include "Sounds.h"
#include "Spectrogram.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace SoundGen {

const std::vector<SoundRecipe>& AllSounds()
{
    static const std::vector<SoundRecipe> sounds = {
        {"music01.ogg", MakeMusic01, 0.25f},       {"music02.ogg", MakeMusic02, 0.2f},
        {"music03.ogg", MakeMusic03, 0.2f},        {"wind.ogg", MakeWind, 0.2f},
        {"seashore01.ogg", MakeSeashore, 0.2f},    {"church01.ogg", MakeChurch, 0.2f},
        {"bank01.ogg", MakeBank, 0.2f},            {"Post01.ogg", MakePostOffice, 0.2f},
        {"school01.ogg", MakeSchool, 0.2f},        {"keys_dooropen.ogg", MakeKeysDoorOpen, 0.4f},
        {"door_open_01.ogg", MakeDoorOpen, 0.4f},  {"door_close_01.ogg", MakeDoorClose, 0.4f},
        {"knocking_01.ogg", MakeKnocking, 0.4f},   {"dogs_1.ogg", MakeDogs1, 0.4f},
        {"dogs_3.ogg", MakeDogs3, 0.4f},           {"birds_01.ogg", MakeBirds, 0.4f},
        {"crow.ogg", MakeCrow, 0.4f},
    };
    return sounds;
}

} // namespace SoundGen

namespace {

// FNV-1a of the file name: each file gets its own random stream and serial number.
std::uint64_t NameHash(const char* name)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const char* p = name; *p; ++p)
        h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    return h;
}

void Report(const char* name, const SoundGen::Buffer& b)
{
    const std::size_t frames = b.Frames();
    double peak = 0.0, sum = 0.0, quietest = 1e9, loudest = 0.0;
    std::size_t crossings = 0;
    const auto window = static_cast<std::size_t>(b.rate / 4);
    double windowSum = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        float s = b.samples[i * static_cast<std::size_t>(b.channels)];
        peak = std::max(peak, static_cast<double>(std::fabs(s)));
        sum += s * s;
        windowSum += s * s;
        if (i > 0 && (s >= 0.0f) != (b.samples[(i - 1) * static_cast<std::size_t>(b.channels)] >= 0.0f))
            ++crossings;
        if ((i + 1) % window == 0) {
            double rms = std::sqrt(windowSum / static_cast<double>(window));
            quietest = std::min(quietest, rms);
            loudest = std::max(loudest, rms);
            windowSum = 0.0;
        }
    }
    double seconds = static_cast<double>(frames) / b.rate;
    float seam = frames > 1 ? std::fabs(b.samples[0] - b.samples[(frames - 1) * static_cast<std::size_t>(b.channels)]) : 0.0f;
    std::printf("%-20s %6.1f s  %d ch  peak %.2f  rms %.3f  rms/0.25s %.3f..%.3f  zc/s %6.0f  seam %.3f\n", name, seconds,
                b.channels, peak, std::sqrt(sum / static_cast<double>(frames)), quietest, loudest,
                static_cast<double>(crossings) / seconds, static_cast<double>(seam));
}

bool WriteIfChanged(const std::filesystem::path& path, const std::string& bytes)
{
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream old;
            old << in.rdbuf();
            if (old.str() == bytes)
                return true;
        }
    }
    std::filesystem::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path output;
    std::uint64_t seed = 20261214;
    std::string only;
    bool report = false;
    std::filesystem::path pictures;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--output") && i + 1 < argc)
            output = argv[++i];
        else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else if (!std::strcmp(argv[i], "--report"))
            report = true;
        else if (!std::strcmp(argv[i], "--pictures") && i + 1 < argc)
            pictures = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s --output <folder> [--seed <n>] [--only <file name>]\n", argv[0]);
            return 2;
        }
    }
    if (output.empty()) {
        std::fprintf(stderr, "soundgen: --output is required\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(output, ec);
    if (!pictures.empty())
        std::filesystem::create_directories(pictures, ec);

    const auto& sounds = SoundGen::AllSounds();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    // A few workers: the machine is shared with the rest of the build.
    auto worker = [&] {
        for (std::size_t i = next++; i < sounds.size(); i = next++) {
            const SoundGen::SoundRecipe& recipe = sounds[i];
            if (!only.empty() && only != recipe.fileName)
                continue;
            std::uint64_t h = NameHash(recipe.fileName);
            SoundGen::Buffer buffer = recipe.make(seed ^ h);
            if (report)
                Report(recipe.fileName, buffer);
            if (!pictures.empty())
                SoundGen::WriteSpectrogram(buffer, (pictures / recipe.fileName).replace_extension(".png").string());
            std::string bytes = SoundGen::EncodeOggVorbis(buffer.samples, buffer.rate, buffer.channels, recipe.quality,
                                                          static_cast<std::uint32_t>(h));
            if (bytes.empty() || !WriteIfChanged(output / recipe.fileName, bytes)) {
                std::fprintf(stderr, "soundgen: could not write %s\n", recipe.fileName);
                failed = true;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back(worker);
    for (auto& t : threads)
        t.join();
    return failed ? 1 : 0;
}
