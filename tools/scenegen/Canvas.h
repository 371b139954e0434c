// Float RGBA pictures for the procedural textures, and their encoding into
// the image files the engine reads: JPEG (opaque), PNG (with alpha) through
// the platform image writers, and DDS (32-bit A8R8G8B8, 2D or cube, with a
// full mip chain) written here.
//
// Pixels are straight-alpha floats nominally 0 to 1; encoding clamps them.
// Fill runs rows on several threads; each pixel depends only on its own
// coordinates, so the result does not depend on the thread count.
#pragma once

#include "ParallelRows.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace SceneGen {

struct Rgba
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
};

// Inline: the texture recipes call these for every pixel.
inline Rgba operator+(const Rgba& a, const Rgba& b)
{
    return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a};
}
inline Rgba operator*(const Rgba& a, float s)
{
    return {a.r * s, a.g * s, a.b * s, a.a * s};
}
inline Rgba Mix(const Rgba& a, const Rgba& b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
// 0xRRGGBB with alpha 1.
Rgba Hex(std::uint32_t rgb, float alpha = 1.0f);

class CCanvas
{
public:
    CCanvas() = default;
    CCanvas(int width, int height, Rgba fill = Rgba{});

    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    Rgba& At(int x, int y) { return m_Pixels[std::size_t(y) * m_Width + x]; }
    const Rgba& At(int x, int y) const { return m_Pixels[std::size_t(y) * m_Width + x]; }
    // Wraps coordinates (tiling textures).
    const Rgba& Wrapped(int x, int y) const;
    // Bilinear sample at texture coordinates (u, v), wrapping.
    Rgba Sample(float u, float v) const;

    // Sets every pixel from f(x, y) (Rgba f(int x, int y)), rows in parallel.
    // A template, so the call per pixel is inlined rather than made through
    // a std::function.
    template <class F> void Fill(const F& f)
    {
        ParallelRows(m_Height, [&](int y) {
            Rgba* row = m_Pixels.data() + std::size_t(y) * std::size_t(m_Width);
            for (int x = 0; x < m_Width; ++x)
                row[x] = f(x, y);
        });
    }
    // Half size, each pixel the mean of four (alpha-weighted colour).
    CCanvas Halved() const;

private:
    int m_Width = 0, m_Height = 0;
    std::vector<Rgba> m_Pixels;
};


// Encoded image files; throw std::runtime_error when the platform writer fails.
std::string EncodeJpeg(const CCanvas& canvas, int quality = 88);
std::string EncodePng(const CCanvas& canvas);
// A8R8G8B8 DDS with the full mip chain. One canvas makes a 2D texture; six
// (+X, -X, +Y, -Y, +Z, -Z, all square and of one size) make a cube map.
std::string EncodeDds(const std::vector<CCanvas>& faces);

} // namespace SceneGen
