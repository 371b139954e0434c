/*
 * Measures how much of a 32-bit frame is near-black, composes frames into a labelled grid image,
 * writes the shares as CSV and parses the contact-sheet program's command line. NearBlackShare
 * runs on each full-size picture. ComposeSheet then box-shrinks each tile to the first tile's
 * aspect, copies it onto a background-filled sheet and draws its label with the glyph rasterizer,
 * whose pixel size is fitted once to the label strip. Every pixel write goes through PutPixel or
 * BlendPixel, which clip to the image and read level 0 as four bytes per pixel, blue first. The
 * argument parser keeps defaults for options it does not see and derives a missing CSV name after
 * reading every option.
 */
#include "ContactSheet.h"

#include "GlyphRasterizer.h"

#include "Platform/Image/ImageFilter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// A tile whose share is over this is labelled in a warning colour: a frame
// that dark does not read as a picture at a glance.
constexpr double kDarkWarning = 0.40;

constexpr std::uint32_t kBackground = 0xFF202020u;
constexpr std::uint32_t kLabelColour = 0xFFE8E8E8u;
constexpr std::uint32_t kWarningColour = 0xFFFF9A3Cu;

// Only these two formats are read as four bytes per pixel; NearBlackShare and ComposeSheet turn
// away any other format instead of misreading it.
bool IsFourByteFormat(D3DFORMAT format)
{
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8;
}

// Writes blue, green and red from the low three bytes of argb and sets the fourth byte to 0xFF
// whatever argb's top byte holds; coordinates outside the image are dropped, so callers may draw
// past the edges.
void PutPixel(Platform::Image& image, int x, int y, std::uint32_t argb)
{
    if (x < 0 || y < 0 || UINT(x) >= image.width || UINT(y) >= image.height)
        return;
    std::uint8_t* p = image.Level(0, 0).Row(UINT(y)) + std::size_t(x) * 4;
    p[0] = std::uint8_t(argb);
    p[1] = std::uint8_t(argb >> 8);
    p[2] = std::uint8_t(argb >> 16);
    p[3] = 0xFF;
}

// Blends a colour over a pixel by an 8-bit coverage.
void BlendPixel(Platform::Image& image, int x, int y, std::uint32_t argb, unsigned coverage)
{
    if (x < 0 || y < 0 || UINT(x) >= image.width || UINT(y) >= image.height || coverage == 0)
        return;
    std::uint8_t* p = image.Level(0, 0).Row(UINT(y)) + std::size_t(x) * 4;
    for (int c = 0; c < 3; ++c) {
        const unsigned source = (argb >> (8 * c)) & 0xFFu;
        // Rounded linear mix, (source*coverage + old*(255-coverage) + 127)/255: white 255 over
        // black 0 at coverage 128 gives (32640+127)/255 = 128. The fourth byte is left untouched,
        // and a coverage of 0 has already returned.
        p[c] = std::uint8_t((source * coverage + p[c] * (255u - coverage) + 127u) / 255u);
    }
}

// Writes ASCII text with its baseline at (x, baseline), clipped at maxX.
void DrawText(Platform::Image& image, CGlyphRasterizer& font, const std::string& text, int x, int baseline, int maxX,
              std::uint32_t argb)
{
    // previous starts at 0, so the first character gets no kerning and each later pair is kerned
    // before its glyph is placed.
    char16_t previous = 0;
    for (char c : text) {
        // Each byte of 0x80 or above, every byte of a multi-byte UTF-8 character included, draws
        // as its own '?'.
        const char16_t ch = static_cast<unsigned char>(c) < 0x80 ? char16_t(c) : u'?';
        if (previous)
            x += font.Kerning(previous, ch);
        previous = ch;
        RasterGlyph glyph;
        std::string ignored;
        // A glyph the font cannot render is skipped, but it has already become the kerning partner
        // of the next character.
        if (!font.Render(ch, glyph, ignored))
            continue;
        // The whole rest of the string stops at the first glyph that would cross maxX, so a long
        // name is cut short instead of spilling into the next tile.
        if (x + glyph.left + glyph.width > maxX)
            return;
        // Coverage is row-major with glyph.width bytes per row; glyph.top is measured up from the
        // baseline, so row 0 lands at baseline - top.
        for (int row = 0; row < glyph.rows; ++row)
            for (int column = 0; column < glyph.width; ++column)
                BlendPixel(image, x + glyph.left + column, baseline - glyph.top + row, argb,
                           glyph.coverage[std::size_t(row) * std::size_t(glyph.width) + std::size_t(column)]);
        x += glyph.advance;
    }
}

// Accepts only plain decimal digits within low..high. The first-character test turns away signs
// and leading spaces that strtoul would otherwise take ("-1" would wrap to a huge value), *end
// rejects a tail such as "12px", and errno catches values beyond unsigned long.
bool ReadUnsigned(const std::string& text, unsigned low, unsigned high, unsigned& out)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || value < low || value > high)
        return false;
    out = unsigned(value);
    return true;
}

} // namespace

double NearBlackShare(const Platform::Image& picture)
{
    if (picture.Empty() || !IsFourByteFormat(picture.format) || picture.width == 0 || picture.height == 0)
        return 0.0;
    // Rec. 709 weights scaled to 1/10000; a pixel counts when its weighted
    // sum stays under 8 % of 255 x 10000.
    const std::uint64_t limit = std::uint64_t(std::llround(kNearBlackLuminance * 255.0 * 10000.0));
    const Platform::ImageLevel& level = picture.Level(0, 0);
    std::uint64_t dark = 0;
    for (UINT y = 0; y < picture.height; ++y) {
        const std::uint8_t* p = level.Row(y);
        for (UINT x = 0; x < picture.width; ++x, p += 4) {
            // Bytes are blue, green, red, so p[2] is red. With the limit 0.08*255*10000 = 204000,
            // a grey of 20,20,20 sums to 200000 and counts as dark; 21,21,21 sums to 210000 and
            // does not.
            const std::uint64_t luminance = 2126u * p[2] + 7152u * p[1] + 722u * p[0];
            dark += luminance < limit;
        }
    }
    // The width and height checks at the top keep this division from being by zero.
    return double(dark) / (double(picture.width) * double(picture.height));
}

bool ComposeSheet(const std::vector<SheetTile>& tiles, const SheetLayout& layout, CGlyphRasterizer* font,
                  Platform::Image& sheet, std::string& error)
{
    if (tiles.empty()) {
        error = "no pictures for the sheet";
        return false;
    }
    if (layout.columns == 0 || layout.tileWidth == 0) {
        error = "the sheet needs at least one column of at least one pixel";
        return false;
    }
    for (const SheetTile& tile : tiles)
        if (tile.picture.Empty() || !IsFourByteFormat(tile.picture.format)) {
            error = "the picture of " + tile.name + " is empty or not 32-bit";
            return false;
        }
    const Platform::Image& first = tiles.front().picture;
    const unsigned tileWidth = layout.tileWidth;
    // Every tile's height comes from the first picture's aspect: a 1280x720 first frame at tile
    // width 320 gives lround(320*720/1280) = 180. The max keeps a very wide picture at one row at
    // least.
    const unsigned tileHeight =
        std::max(1u, unsigned(std::lround(double(tileWidth) * first.height / first.width)));
    // Fewer tiles than columns narrow the grid: 4 tiles with 6 columns make one row of 4, not a
    // sheet 6 tiles wide.
    const unsigned columns = std::min<unsigned>(layout.columns, unsigned(tiles.size()));
    // Ceiling division, so 7 tiles in 3 columns need 3 rows.
    const unsigned rows = unsigned((tiles.size() + columns - 1) / columns);
    const unsigned cellHeight = tileHeight + layout.labelHeight;
    // Computed in 64 bits so a large layout cannot wrap before the size check; 6 columns of 320
    // with gap 4 give 4 + 6*324 = 1948 pixels wide.
    const unsigned long long width = layout.gap + 1ull * columns * (tileWidth + layout.gap);
    const unsigned long long height = layout.gap + 1ull * rows * (cellHeight + layout.gap);
    if (width > Platform::kMaxImageDimension || height > Platform::kMaxImageDimension) {
        error = "the sheet would be larger than " + std::to_string(Platform::kMaxImageDimension) + " pixels";
        return false;
    }
    // The whole sheet takes the background before any tile is drawn, so gaps and label strips show
    // it.
    sheet = Platform::Image::Create(D3DFMT_X8R8G8B8, UINT(width), UINT(height));
    for (UINT y = 0; y < sheet.height; ++y)
        for (UINT x = 0; x < sheet.width; ++x)
            PutPixel(sheet, int(x), int(y), kBackground);

    int baseline = 0;
    bool haveFont = false;
    // Labels need a strip of at least 6 pixels; the font is fitted to 4 less, leaving 2 pixels of
    // margin, against a sample with digits, '%' and descenders. A failed fit only leaves the sheet
    // without labels.
    if (font && layout.labelHeight >= 6) {
        int pixelSize = 0;
        std::string ignored;
        haveFont = font->FitPixelSize(int(layout.labelHeight) - 4, u"Camera_0123456789%gjy", pixelSize, baseline,
                                      ignored);
    }

    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const SheetTile& tile = tiles[i];
        Platform::Image small;
        // On a resize failure the reason comes from ResizeImage, and sheet already holds the
        // partly drawn grid.
        if (!Platform::ResizeImage(tile.picture, tileWidth, tileHeight, Platform::ImageFilter::Box, small, error))
            return false;
        // Tile i sits in column i % columns and row i / columns: with 6 columns, tile 7 is column
        // 1 of row 1, at left 4 + 1*324 = 328.
        const int left = int(layout.gap + (i % columns) * (tileWidth + layout.gap));
        const int top = int(layout.gap + (i / columns) * (cellHeight + layout.gap));
        const Platform::ImageLevel& level = small.Level(0, 0);
        for (UINT y = 0; y < tileHeight; ++y) {
            const std::uint8_t* p = level.Row(y);
            for (UINT x = 0; x < tileWidth; ++x, p += 4)
                PutPixel(sheet, left + int(x), top + int(y),
                         0xFF000000u | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0]);
        }
        if (haveFont) {
            char share[32];
            // A share of 0.4237 appends "  42.4 % dark" to the name.
            std::snprintf(share, sizeof share, "  %.1f %% dark", tile.nearBlack * 100.0);
            // Text starts 2 pixels into the strip under the tile, is clipped at the tile's right
            // edge and turns to the warning colour only when the share is strictly over 40 %.
            DrawText(sheet, *font, tile.name + share, left + 2, top + int(tileHeight) + 2 + baseline,
                     left + int(tileWidth), tile.nearBlack > kDarkWarning ? kWarningColour : kLabelColour);
        }
    }
    return true;
}

std::string NearBlackCsv(const std::vector<SheetTile>& tiles)
{
    // Names are written as they stand, without quoting: a tile "Gate" at 0.125 adds the line
    // "Gate,12.5".
    std::string csv = "camera,near_black_percent\n";
    for (const SheetTile& tile : tiles) {
        char share[32];
        std::snprintf(share, sizeof share, ",%.1f\n", tile.nearBlack * 100.0);
        csv += tile.name + share;
    }
    return csv;
}

const char* const kContactSheetUsage =
    "Usage: brindlecourt-contactsheet [options]\n"
    "Renders every selector camera with the program's own renderer (the complete frame at a graphics\n"
    "quality, after the camera's fade) into one PNG grid, the camera's name and its near-black share\n"
    "(luminance under 8 %) under each picture, and writes the shares as CSV. Runs without a display.\n"
    "\n"
    "  --quality N       graphics quality 0..4 (default 4)\n"
    "  --output FILE     the sheet (default contact-sheet.png)\n"
    "  --csv FILE        the near-black shares (default: the sheet's name with .csv)\n"
    "  --size WxH        frame size (default 1280x720)\n"
    "  --columns N       pictures per row (default 6)\n"
    "  --tile-width N    width of each picture on the sheet (default 320)\n"
    "  --warm-frames N   frames drawn after the fade before the one kept (default 2)\n"
    "  --camera NAME     only this camera (repeatable; default every selector camera)\n"
    "  --pictures DIR    also write each full-size frame as DIR/<camera>.png\n"
    "  --font FILE       the label font (default DejaVu Sans)\n"
    "  -h, --help        this text\n";

bool ParseContactSheetArguments(const std::vector<std::string>& arguments, ContactSheetArguments& out,
                                std::string& error)
{
    // Each value-taking option consumes the next entry whatever it looks like, so "--output --csv"
    // names the output "--csv". Repeats overwrite earlier values, except --camera, which appends.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "-h" || option == "--help") {
            out.help = true;
            continue;
        }
        static const char* const kWithValue[] = {"--quality", "--output",      "--csv",    "--size",  "--columns",
                                                  "--tile-width", "--warm-frames", "--camera", "--font",
                                                  "--pictures"};
        // The option is checked against this list before its value is read, so an unknown option
        // fails even when it is the last entry.
        if (std::find_if(std::begin(kWithValue), std::end(kWithValue),
                         [&option](const char* name) { return option == name; }) == std::end(kWithValue)) {
            error = "unknown option \"" + option + "\"";
            return false;
        }
        if (i + 1 >= arguments.size()) {
            error = option + " needs a value";
            return false;
        }
        const std::string& value = arguments[++i];
        bool good = true;
        if (option == "--quality") {
            unsigned quality = 0;
            good = ReadUnsigned(value, 0, 4, quality);
            out.quality = int(quality);
        } else if (option == "--output") {
            good = !value.empty();
            out.output = value;
        } else if (option == "--csv") {
            good = !value.empty();
            out.csv = value;
        } else if (option == "--size") {
            // Splits at the first 'x': "1280x720" gives 1280 and 720, while "1280x" or "x720" fail
            // because an empty part fails ReadUnsigned.
            const std::size_t x = value.find('x');
            good = x != std::string::npos && ReadUnsigned(value.substr(0, x), 16, 8192, out.width) &&
                   ReadUnsigned(value.substr(x + 1), 16, 8192, out.height);
        } else if (option == "--columns") {
            good = ReadUnsigned(value, 1, 64, out.columns);
        } else if (option == "--tile-width") {
            good = ReadUnsigned(value, 16, 4096, out.tileWidth);
        } else if (option == "--warm-frames") {
            good = ReadUnsigned(value, 0, 1000, out.warmFrames);
        } else if (option == "--camera") {
            good = !value.empty();
            out.cameras.push_back(value);
        } else if (option == "--pictures") {
            good = !value.empty();
            out.pictures = value;
        } else if (option == "--font") {
            good = !value.empty();
            out.font = value;
        }
        if (!good) {
            error = "bad value \"" + value + "\" for " + option;
            return false;
        }
    }
    // Derived after every option, so --output's final value counts in any order. Only a dot after
    // the last slash marks an extension: "out/sheet.png" gives "out/sheet.csv", and "v1.2/sheet"
    // gives "v1.2/sheet.csv".
    if (out.csv.empty()) {
        const std::size_t dot = out.output.find_last_of('.');
        const std::size_t slash = out.output.find_last_of('/');
        const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        out.csv = (hasExtension ? out.output.substr(0, dot) : out.output) + ".csv";
    }
    return true;
}
