// brindlecourt-fontgen: makes the program's packed bitmap fonts ("fnt0" files)
// from a scalable font at build time.
//
//   brindlecourt-fontgen --font FILE --codepage 1252|1251 --output FILE [--preview FILE.png]
//
// Implemented:
//   - code page 1252 (printable ASCII, the Western European letters 0xC0-0xFF
//     and the typographic apostrophe) and 1251 (printable ASCII, the Cyrillic
//     alphabet 0xC0-0xFF, Ё and ё); glyph codes are bytes of that code page
//     (encoding digit "0"), kerning codes are UTF-16;
//   - one cell height for every glyph (the line height, 43 pixels); the pixel
//     size is the largest at which the ink of every character of both code
//     pages fits it, so the fonts of all languages draw text at one size;
//   - cells span the glyph's advance and any ink beyond it; the offset is
//     non-zero only where ink lies left of the pen;
//   - a 512 x 512 32-bit TGA, white texels with coverage in alpha, 3 texels
//     between cells and at the borders;
//   - the font's pair kerning as FreeType reads it (the legacy kerning table);
//   - a PNG preview on request.
// Not implemented: other code pages, UTF-16 coded glyphs, several image pages,
// kerning from positioning tables.
//
// Flow: options -> open the font -> fit the pixel size -> render the code
// page's characters -> pack cells into the image -> kerning pairs -> write
// the file (through a temporary name) -> preview.
//
// The output depends only on the font file, the FreeType version and the
// options: the same input gives the same bytes.

#include "FontPreview.h"
#include "GlyphAtlas.h"
#include "GlyphRasterizer.h"
#include "OutputFile.h"

#include "Platform/CodePage.h"
#include "Utils/Fnt0Format.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

constexpr int kLineHeight = 43;
constexpr int kImageSize = 512;
constexpr int kCellGap = 3;

struct Options
{
    std::string font;
    unsigned codePage = 0;
    std::string output;
    std::string preview;
};

int Fail(const std::string& reason)
{
    std::fprintf(stderr, "brindlecourt-fontgen: %s\n", reason.c_str());
    return 1;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view name = argv[i];
        if (i + 1 >= argc) {
            error = "option " + std::string(name) + " needs a value";
            return false;
        }
        std::string value = argv[++i];
        if (name == "--font")
            options.font = value;
        else if (name == "--output")
            options.output = value;
        else if (name == "--preview")
            options.preview = value;
        else if (name == "--codepage" && (value == "1251" || value == "1252"))
            options.codePage = static_cast<unsigned>(std::stoul(value));
        else {
            error = "unknown option or value: " + std::string(name) + " " + value;
            return false;
        }
    }
    if (options.font.empty() || options.output.empty() || options.codePage == 0) {
        error = "usage: brindlecourt-fontgen --font FILE --codepage 1252|1251 --output FILE [--preview FILE.png]";
        return false;
    }
    return true;
}

// Byte codes carried for a code page, ascending. Besides ASCII and the letters
// of the upper half, the few characters the program's own translated texts
// use: the French apostrophe, and Ё/ё.
std::vector<unsigned char> ByteCodes(unsigned codePage)
{
    std::vector<unsigned char> codes;
    for (int b = 0x20; b <= 0x7E; ++b)
        codes.push_back(static_cast<unsigned char>(b));
    if (codePage == Platform::kCodePageWestern) {
        codes.push_back(0x92);
    } else {
        codes.push_back(0xA8);
        codes.push_back(0xB8);
    }
    for (int b = 0xC0; b <= 0xFF; ++b)
        codes.push_back(static_cast<unsigned char>(b));
    return codes;
}

char16_t ToUnicode(unsigned char byte, unsigned codePage)
{
    const std::string one(1, static_cast<char>(byte));
    std::u16string u = Platform::Utf8ToUtf16(Platform::CodePageToUtf8(one, codePage));
    return u.empty() ? u'?' : u[0];
}

// Every character of both code pages, so both fonts get the same pixel size.
std::u16string AllCharacters()
{
    std::u16string chars;
    for (unsigned codePage : {Platform::kCodePageWestern, Platform::kCodePageCyrillic})
        for (unsigned char b : ByteCodes(codePage))
            chars.push_back(ToUnicode(b, codePage));
    return chars;
}

std::vector<std::string> SampleLines(unsigned codePage)
{
    const bool western = codePage == Platform::kCodePageWestern;
    const char* utf8[] = {
        "The quick brown fox jumps over the lazy dog.",
        "AVATAR Tj To Wa yo; {[(x)]} 0123456789 @#$%&*",
        western ? "Für Ihre Einstellungen: déjà vu, naïve Ærø, Øresund" : "Съешь же ещё этих мягких французских булок",
        western ? "Écran de veille l’été: ÀÉÎÕÜ àéîõü çñß ÿ ×÷" : "ЖЁЛТЫЙ ЩИТ, ЭХО. Настройки заставки: Ж Ю Я",
    };
    std::vector<std::string> lines;
    for (const char* line : utf8)
        lines.push_back(Platform::Utf8ToCodePage(line, codePage));
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error))
        return Fail(error);

    CGlyphRasterizer rasterizer;
    int pixelSize = 0;
    int baseline = 0;
    if (!rasterizer.Open(options.font, error) ||
        !rasterizer.FitPixelSize(kLineHeight, AllCharacters(), pixelSize, baseline, error))
        return Fail(error);

    Fnt0Font font;
    font.encoding = kFnt0EncodingBytes;
    font.lineHeight = kLineHeight;
    font.imageWidth = kImageSize;
    font.imageHeight = kImageSize;
    CGlyphAtlas atlas(kImageSize, kLineHeight, kCellGap);
    const std::vector<unsigned char> codes = ByteCodes(options.codePage);
    for (unsigned char code : codes) {
        RasterGlyph raster;
        if (!rasterizer.Render(ToUnicode(code, options.codePage), raster, error))
            return Fail(error);
        // The layout puts a cell at pen + x offset; starting the cell at the
        // ink's left edge when that lies left of the pen keeps overhanging ink
        // (J, T, j) whole; ink right of the advance (f) widens the cell instead.
        const int left = raster.rows > 0 ? std::min(0, raster.left) : 0;
        const int right = raster.rows > 0 ? std::max(raster.advance, raster.left + raster.width) : raster.advance;
        Fnt0Glyph g;
        g.code = code;
        g.xOffset = left;
        g.yOffset = 0;
        g.width = right - left;
        g.height = kLineHeight;
        g.xAdvance = raster.advance;
        if (!atlas.Place(g.width, g.x, g.y))
            return Fail("the glyphs do not fit into a " + std::to_string(kImageSize) + " x " +
                        std::to_string(kImageSize) + " image");
        atlas.Put(g.x + raster.left - left, g.y + baseline - raster.top, raster.width, raster.rows, raster.coverage);
        font.glyphs.push_back(g);
    }
    for (unsigned char first : codes)
        for (unsigned char second : codes) {
            char16_t a = ToUnicode(first, options.codePage);
            char16_t b = ToUnicode(second, options.codePage);
            if (int k = rasterizer.Kerning(a, b); k != 0)
                font.kernings.push_back({a, b, k});
        }

    if (!WriteFileAtomically(options.output, WriteFnt0(font, atlas.EncodeTga()), error))
        return Fail(error);
    if (!options.preview.empty() &&
        !WriteFontPreview(options.preview, atlas, font, options.codePage, SampleLines(options.codePage), error))
        return Fail(error);
    std::printf("%s: %zu glyphs, %zu kerning pairs, pixel size %d, baseline %d\n", options.output.c_str(),
                font.glyphs.size(), font.kernings.size(), pixelSize, baseline);
    return 0;
}
