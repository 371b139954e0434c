/*
 * Holds a picture as floating-point RGBA pixels, samples it bilinearly with wrap-around and halves
 * it with alpha-weighted averaging. It encodes the picture as JPEG or PNG through the platform
 * image writers, or as an uncompressed DDS with a full mip chain, flat or as a cube. Both paths
 * pack each pixel into one clamped A8R8G8B8 word through ToArgb.
 */
#include "Canvas.h"

#include "Platform/Image/Image.h"
#include "Platform/Image/ImageFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace SceneGen {

Rgba Hex(std::uint32_t rgb, float alpha)
{
    // Splits 0xRRGGBB into channels over 255: 0x336699 gives 0.2, 0.4 and 0.6.
    return {float((rgb >> 16) & 255) / 255.0f, float((rgb >> 8) & 255) / 255.0f, float(rgb & 255) / 255.0f, alpha};
}

// Pixels are stored row by row; Sample relies on the pixel below lying m_Width entries further on.
CCanvas::CCanvas(int width, int height, Rgba fill)
    : m_Width(width), m_Height(height), m_Pixels(std::size_t(width) * height, fill)
{
}

const Rgba& CCanvas::Wrapped(int x, int y) const
{
    // The result of % keeps the sign of a negative coordinate, hence the fix-up: x = -1 with width
    // 256 becomes 255.
    x %= m_Width;
    y %= m_Height;
    if (x < 0)
        x += m_Width;
    if (y < 0)
        y += m_Height;
    return At(x, y);
}

Rgba CCanvas::Sample(float u, float v) const
{
    // Pixel centres sit at (i + 0.5) / size, so u = 0 gives x = -0.5, ix = -1 and tx = 0.5: an
    // even mix of the last and first columns, as a tiling texture needs.
    float x = u * float(m_Width) - 0.5f, y = v * float(m_Height) - 0.5f;
    float fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    float tx = x - fx, ty = y - fy;
    if (ix >= 0 && iy >= 0 && ix + 1 < m_Width && iy + 1 < m_Height) {
        // Inside the picture nothing wraps: no divisions.
        const Rgba* p = &At(ix, iy);
        Rgba top = Mix(p[0], p[1], tx);
        Rgba bottom = Mix(p[m_Width], p[m_Width + 1], tx);
        return Mix(top, bottom, ty);
    }
    Rgba top = Mix(Wrapped(ix, iy), Wrapped(ix + 1, iy), tx);
    Rgba bottom = Mix(Wrapped(ix, iy + 1), Wrapped(ix + 1, iy + 1), tx);
    return Mix(top, bottom, ty);
}

CCanvas CCanvas::Halved() const
{
    // Each output pixel averages a 2 by 2 block; on an axis of size 1 the clamps read the single
    // row or column twice.
    int w = std::max(1, m_Width / 2), h = std::max(1, m_Height / 2);
    CCanvas out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int x0 = std::min(2 * x, m_Width - 1), x1 = std::min(2 * x + 1, m_Width - 1);
            int y0 = std::min(2 * y, m_Height - 1), y1 = std::min(2 * y + 1, m_Height - 1);
            const Rgba* p[4] = {&At(x0, y0), &At(x1, y0), &At(x0, y1), &At(x1, y1)};
            Rgba sum{0, 0, 0, 0};
            float weight = 0.0f;
            for (const Rgba* q : p) {
                // Colour is weighted by alpha, so transparent pixels add little colour. The 1e-4
                // floor keeps a fully transparent block from dividing by zero and gives it the
                // plain average colour; alpha itself is averaged plainly.
                float wgt = std::max(q->a, 1e-4f);
                sum.r += q->r * wgt;
                sum.g += q->g * wgt;
                sum.b += q->b * wgt;
                sum.a += q->a;
                weight += wgt;
            }
            out.At(x, y) = {sum.r / weight, sum.g / weight, sum.b / weight, sum.a * 0.25f};
        }
    return out;
}

namespace {

std::uint8_t ToByte(float v)
{
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    // Clamps to [0, 1] and rounds to the nearest byte: 0.5 gives 128.
    return std::uint8_t(v * 255.0f + 0.5f);
}

std::uint32_t ToArgb(const Rgba& c)
{
    return std::uint32_t(ToByte(c.a)) << 24 | std::uint32_t(ToByte(c.r)) << 16 | std::uint32_t(ToByte(c.g)) << 8 |
           ToByte(c.b);
}

Platform::Image ToImage(const CCanvas& canvas)
{
    Platform::Image image = Platform::Image::Create(D3DFMT_A8R8G8B8, UINT(canvas.Width()),
                                                    UINT(canvas.Height()));
    Platform::ImageLevel& level = image.Level(0, 0);
    for (int y = 0; y < canvas.Height(); ++y) {
        std::uint8_t* row = level.Row(UINT(y));
        for (int x = 0; x < canvas.Width(); ++x) {
            std::uint32_t v = ToArgb(canvas.At(x, y));
            // Each pixel is stored as one native 32-bit word, the packed form that A8R8G8B8 names.
            std::memcpy(row + std::size_t(x) * 4, &v, 4);
        }
    }
    return image;
}

void Put32(std::string& out, std::size_t offset, std::uint32_t v)
{
    // Writes little-endian into bytes that must already exist in the string.
    for (int i = 0; i < 4; ++i)
        out[offset + i] = char((v >> (8 * i)) & 255);
}

} // namespace

std::string EncodeJpeg(const CCanvas& canvas, int quality)
{
    std::vector<std::uint8_t> bytes;
    std::string error;
    // A writer failure becomes an exception carrying the writer's message.
    if (!Platform::WriteJpeg(ToImage(canvas), bytes, error, quality))
        throw std::runtime_error("JPEG encoding failed: " + error);
    return std::string(bytes.begin(), bytes.end());
}

std::string EncodePng(const CCanvas& canvas)
{
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!Platform::WritePng(ToImage(canvas), bytes, error))
        throw std::runtime_error("PNG encoding failed: " + error);
    return std::string(bytes.begin(), bytes.end());
}

std::string EncodeDds(const std::vector<CCanvas>& faces)
{
    if (faces.empty() || (faces.size() != 1 && faces.size() != 6))
        throw std::runtime_error("DDS: one or six faces expected");
    const int width = faces[0].Width(), height = faces[0].Height();
    // Counts levels down to 1 by 1: 256 by 64 gives 9, since 256 >> 8 is 1 and 64 >> 8 is 0.
    int levels = 1;
    while ((width >> (levels - 1)) > 1 || (height >> (levels - 1)) > 1)
        ++levels;
    const bool cube = faces.size() == 6;

    // The documented 128-byte header: magic, header size 124, flags
    // (caps, height, width, pitch, pixel format, mip count), the 32-byte pixel
    // format with RGB masks, caps (texture, mipmap, complex) and, for a cube,
    // caps2 with all six faces.
    std::string out(128, '\0');
    std::memcpy(out.data(), "DDS ", 4);
    Put32(out, 4, 124);
    Put32(out, 8, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000);
    Put32(out, 12, std::uint32_t(height));
    Put32(out, 16, std::uint32_t(width));
    // Bytes per row of the top level, at four bytes per pixel.
    Put32(out, 20, std::uint32_t(width) * 4);
    Put32(out, 28, std::uint32_t(levels));
    Put32(out, 76, 32);
    Put32(out, 80, 0x40 | 0x1);
    Put32(out, 88, 32);
    Put32(out, 92, 0x00FF0000);
    Put32(out, 96, 0x0000FF00);
    Put32(out, 100, 0x000000FF);
    Put32(out, 104, 0xFF000000);
    Put32(out, 108, 0x1000 | 0x400000 | 0x8);
    if (cube)
        Put32(out, 112, 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x8000);

    // Each face is written with its full chain before the next. A face of another size throws
    // after the earlier faces were already appended.
    for (const CCanvas& face : faces) {
        if (face.Width() != width || face.Height() != height)
            throw std::runtime_error("DDS: faces differ in size");
        CCanvas level = face;
        for (int l = 0; l < levels; ++l) {
            std::size_t start = out.size();
            out.resize(start + std::size_t(level.Width()) * level.Height() * 4);
            for (int y = 0; y < level.Height(); ++y)
                for (int x = 0; x < level.Width(); ++x)
                    Put32(out, start + (std::size_t(y) * level.Width() + x) * 4, ToArgb(level.At(x, y)));
            // Halved keeps each side at least 1, so non-square chains also end at 1 by 1.
            if (l + 1 < levels)
                level = level.Halved();
        }
    }
    return out;
}

} // namespace SceneGen
