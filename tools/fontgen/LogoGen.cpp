// brindlecourt-logogen: makes the loading screen's logo picture ("logo.jpg")
// at build time.
//
//   brindlecourt-logogen --font FILE --output FILE.jpg
//
// The loading screen clears to black and draws the logo opaque, centred, at
// 1920 x 1080 scale with the progress text just below the centre, so the
// picture is black at its edges and keeps its ink in the upper two thirds:
// a crescent moon, the product's name in lamplight with a soft glow, and the
// name's reflection broken by a few ripples on dark water.
//
// The output depends only on the font file, the FreeType version and libjpeg:
// the same input gives the same bytes.

#include "GlyphRasterizer.h"
#include "OutputFile.h"

#include "Platform/Image/Image.h"
#include "Platform/Image/ImageFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 160;
constexpr int kTextHeight = 64;       // cell height the name's ink is fitted into
constexpr int kTextBaseline = 84;     // row of the name's baseline
constexpr int kJpegQuality = 92;
const char16_t kName[] = u"Brindlecourt";

struct Rgb
{
    float r = 0, g = 0, b = 0;
};

int Fail(const std::string& reason)
{
    std::fprintf(stderr, "brindlecourt-logogen: %s\n", reason.c_str());
    return 1;
}

// Coverage of the name, 0..1 per pixel, with its ink's horizontal extent.
struct NameMask
{
    std::vector<float> cover = std::vector<float>(std::size_t(kWidth) * kHeight, 0.0f);
    float& At(int x, int y) { return cover[std::size_t(y) * kWidth + std::size_t(x)]; }
    float Get(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
            return 0.0f;
        return cover[std::size_t(y) * kWidth + std::size_t(x)];
    }
};

bool RenderName(CGlyphRasterizer& rasterizer, NameMask& mask, int& inkLeft, int& inkRight, std::string& error)
{
    const std::u16string name = kName;
    std::vector<RasterGlyph> glyphs(name.size());
    int width = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (!rasterizer.Render(name[i], glyphs[i], error))
            return false;
        width += glyphs[i].advance + (i + 1 < name.size() ? rasterizer.Kerning(name[i], name[i + 1]) : 0);
    }
    int pen = (kWidth - width) / 2 + 24;  // room for the moon on the left
    inkLeft = kWidth;
    inkRight = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const RasterGlyph& g = glyphs[i];
        for (int row = 0; row < g.rows; ++row)
            for (int col = 0; col < g.width; ++col) {
                const int x = pen + g.left + col;
                const int y = kTextBaseline - g.top + row;
                if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
                    continue;
                float& c = mask.At(x, y);
                c = std::min(1.0f, c + float(g.coverage[std::size_t(row) * std::size_t(g.width) + std::size_t(col)]) / 255.0f);
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
        pen += g.advance + (i + 1 < name.size() ? rasterizer.Kerning(name[i], name[i + 1]) : 0);
    }
    return true;
}

// A separable box blur, run twice: close enough to a Gaussian for a glow.
std::vector<float> Blur(const std::vector<float>& in, int radius)
{
    std::vector<float> a = in, b(in.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                float sum = 0;
                for (int k = -radius; k <= radius; ++k)
                    sum += a[std::size_t(y) * kWidth + std::size_t(std::clamp(x + k, 0, kWidth - 1))];
                b[std::size_t(y) * kWidth + std::size_t(x)] = sum / float(2 * radius + 1);
            }
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                float sum = 0;
                for (int k = -radius; k <= radius; ++k)
                    sum += b[std::size_t(std::clamp(y + k, 0, kHeight - 1)) * kWidth + std::size_t(x)];
                a[std::size_t(y) * kWidth + std::size_t(x)] = sum / float(2 * radius + 1);
            }
    }
    return a;
}

float Smooth(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

void Paint(const NameMask& mask, int inkLeft, int inkRight, std::vector<Rgb>& out)
{
    const std::vector<float> glow = Blur(mask.cover, 6);
    const Rgb lamp{1.0f, 0.80f, 0.46f};
    const Rgb glowColour{0.95f, 0.55f, 0.20f};
    const Rgb moonColour{0.86f, 0.90f, 1.0f};
    const float moonX = float(inkLeft) - 40.0f, moonY = 46.0f, moonR = 22.0f;
    const int waterTop = kTextBaseline + 6;

    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            Rgb c;
            // A faint night-blue haze behind the name, gone well before the edges.
            const float dx = (float(x) - kWidth * 0.5f) / (kWidth * 0.5f);
            const float dy = (float(y) - kTextBaseline * 0.8f) / (kHeight * 0.6f);
            const float haze = std::max(0.0f, 1.0f - (dx * dx + dy * dy)) * 0.10f;
            c.r += haze * 0.20f;
            c.g += haze * 0.35f;
            c.b += haze * 0.75f;

            // Crescent: a disc minus a disc shifted towards the upper right.
            const float d0 = std::hypot(float(x) - moonX, float(y) - moonY);
            const float d1 = std::hypot(float(x) - (moonX + 9.0f), float(y) - (moonY - 5.0f));
            const float moon = Smooth(moonR + 0.8f, moonR - 0.8f, d0) * Smooth(moonR - 1.5f, moonR + 0.2f, d1);
            const float moonHalo = Smooth(moonR + 18.0f, moonR, d0) * 0.18f * (1.0f - moon);
            c.r += moonColour.r * (moon + moonHalo);
            c.g += moonColour.g * (moon + moonHalo);
            c.b += moonColour.b * (moon + moonHalo);

            if (y <= waterTop) {
                const float ink = mask.Get(x, y);
                const float g = glow[std::size_t(y) * kWidth + std::size_t(x)] * 1.6f;
                c.r += lamp.r * ink + glowColour.r * g * (1.0f - ink);
                c.g += lamp.g * ink + glowColour.g * g * (1.0f - ink);
                c.b += lamp.b * ink + glowColour.b * g * (1.0f - ink);
            } else {
                // The name mirrored in the water, squashed, rippled and fading.
                const int depth = y - waterTop;
                const float ripple = std::sin(float(depth) * 1.3f + float(x) * 0.045f) * (1.0f + float(depth) * 0.12f);
                const int sx = x + int(std::lround(ripple));
                const int sy = waterTop - int(float(depth) * 1.25f);
                const float fade = std::max(0.0f, 1.0f - float(depth) / 48.0f) * 0.38f;
                const float band = 0.75f + 0.25f * std::sin(float(depth) * 2.1f);
                const float ink = mask.Get(sx, sy) * fade * band;
                const float g = (sy >= 0 ? glow[std::size_t(sy) * kWidth + std::size_t(std::clamp(sx, 0, kWidth - 1))] : 0.0f) * fade;
                c.r += lamp.r * ink + glowColour.r * g;
                c.g += lamp.g * ink + glowColour.g * g;
                c.b += lamp.b * ink + glowColour.b * g;
                // A thin moonlit line where the water starts.
                if (depth <= 1 && x > inkLeft - 70 && x < inkRight + 30)
                    c.b += 0.10f, c.g += 0.06f, c.r += 0.04f;
            }

            // Black towards every edge, so the picture sits in the black screen without a seam.
            const float ex = Smooth(0.0f, 40.0f, float(std::min(x, kWidth - 1 - x)));
            const float ey = Smooth(0.0f, 14.0f, float(std::min(y, kHeight - 1 - y)));
            const float edge = ex * ey;
            out[std::size_t(y) * kWidth + std::size_t(x)] = {c.r * edge, c.g * edge, c.b * edge};
        }
}

} // namespace

int main(int argc, char** argv)
{
    std::string font, output;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        if (name == "--font")
            font = argv[i + 1];
        else if (name == "--output")
            output = argv[i + 1];
        else
            return Fail("unknown option " + std::string(name));
    }
    if (font.empty() || output.empty() || argc % 2 == 0)
        return Fail("usage: brindlecourt-logogen --font FILE --output FILE.jpg");

    std::string error;
    CGlyphRasterizer rasterizer;
    int pixelSize = 0, baseline = 0;
    if (!rasterizer.Open(font, error) || !rasterizer.FitPixelSize(kTextHeight, kName, pixelSize, baseline, error))
        return Fail(error);

    NameMask mask;
    int inkLeft = 0, inkRight = 0;
    if (!RenderName(rasterizer, mask, inkLeft, inkRight, error))
        return Fail(error);

    std::vector<Rgb> pixels(std::size_t(kWidth) * kHeight);
    Paint(mask, inkLeft, inkRight, pixels);

    Platform::Image image = Platform::Image::Create(D3DFMT_X8R8G8B8, kWidth, kHeight);
    Platform::ImageLevel& level = image.Level(0, 0);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = level.Row(UINT(y));
        for (int x = 0; x < kWidth; ++x) {
            const Rgb& p = pixels[std::size_t(y) * kWidth + std::size_t(x)];
            auto byte = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
            const std::uint32_t v = 0xFF000000u | (byte(p.r) << 16) | (byte(p.g) << 8) | byte(p.b);
            std::memcpy(row + std::size_t(x) * 4, &v, 4);
        }
    }
    std::vector<std::uint8_t> bytes;
    if (!Platform::WriteJpeg(image, bytes, error, kJpegQuality) || !WriteFileAtomically(output, bytes, error))
        return Fail(error);
    return 0;
}
