/*
 * Draws the first channel of a buffer as an RGB picture, then writes it as a PNG with libpng. Each
 * of the 600 columns takes a Hann-windowed slice of 2048 samples at its point in time, measures
 * 160 log-spaced bands with the Goertzel method and turns each level in decibels into a
 * brightness. A 60-row strip below shows the slice's peak as a green bar. The whole image is built
 * in memory first, then written row by row.
 */
#include "Spectrogram.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace SoundGen {

namespace {

constexpr int kWidth = 600;
constexpr int kBands = 160;
constexpr int kWave = 60;
constexpr int kWindow = 2048;

} // namespace

bool WriteSpectrogram(const Buffer& buffer, const std::string& path)
{
    const std::size_t frames = buffer.Frames();
    const int height = kBands + kWave;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(kWidth * height * 3), 0);
    auto put = [&](int x, int y, unsigned char r, unsigned char g, unsigned char b) {
        std::size_t i = (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 3;
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    };
    std::vector<float> window(kWindow);
    for (int x = 0; x < kWidth; ++x) {
        // Maps the column to a frame. For example, column 300 of 600 in a 441000-frame buffer
        // gives frame 220500.
        auto centre = static_cast<std::size_t>(static_cast<double>(x) / kWidth * static_cast<double>(frames));
        float peak = 0.0f;
        for (int i = 0; i < kWindow; ++i) {
            std::size_t f = centre + static_cast<std::size_t>(i);
            // The slice spans centre-1024 to centre+1023. Frames before the start or past the end
            // count as silence, so the edge columns look darker. The first test keeps the unsigned
            // subtraction from wrapping.
            float s = f >= kWindow / 2 && f - kWindow / 2 < frames ? buffer.samples[(f - kWindow / 2) * static_cast<std::size_t>(buffer.channels)] : 0.0f;
            // Hann window.
            window[static_cast<std::size_t>(i)] = s * 0.5f * (1.0f - std::cos(kTwoPi * static_cast<float>(i) / kWindow));
            peak = std::max(peak, std::fabs(s));
        }
        for (int band = 0; band < kBands; ++band) {
            // The bands are spaced geometrically, so band 0 is 50 Hz and band 159 is 16000 Hz.
            float hz = 50.0f * std::pow(16000.0f / 50.0f, static_cast<float>(band) / (kBands - 1));
            // Goertzel at the band's frequency.
            float w = kTwoPi * hz / static_cast<float>(buffer.rate);
            float coeff = 2.0f * std::cos(w), s1 = 0.0f, s2 = 0.0f;
            for (float v : window) {
                float s0 = v + coeff * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            float power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
            // Dividing by (2048/4)^2 makes a full-scale sine read about 0 dB through the Hann
            // window. The 1e-12 floor keeps log10 away from zero.
            float db = 10.0f * std::log10(std::max(power, 1e-12f) / (kWindow * kWindow * 0.0625f));
            // Maps -90 dB to 0 and 0 dB to 1. For example, -45 dB gives 0.5, which is brightness
            // 127.
            float level = std::clamp((db + 90.0f) / 90.0f, 0.0f, 1.0f);
            auto c = static_cast<unsigned char>(level * 255.0f);
            // Rows are flipped so that low frequencies sit at the bottom.
            put(x, kBands - 1 - band, c, static_cast<unsigned char>(c * level), static_cast<unsigned char>(64 + c / 2));
        }
        // The bar grows up and down from the strip's middle row. At full peak it reaches strip row
        // 60, which is one past the image, so that row is drawn on the last row instead.
        int bar = static_cast<int>(std::min(1.0f, peak) * (kWave / 2));
        for (int y = kWave / 2 - bar; y <= kWave / 2 + bar; ++y)
            put(x, kBands + y < height ? kBands + y : height - 1, 120, 220, 120);
    }

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng jumps back here on any error during writing, and this branch frees whatever was
    // created.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kWidth, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, &rgb[static_cast<std::size_t>(y) * kWidth * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

} // namespace SoundGen
