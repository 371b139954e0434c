/*
 * Tests the fnt0 font container. WriteFnt0 builds bytes from a Fnt0Font plus an image blob it does
 * not inspect, and ParseFnt0 reads them back into a Fnt0File that holds the font and locates the
 * image by offset and size inside the input. Round trips fix the layout as a 32-byte header, 32
 * bytes per glyph, 8 bytes per kerning pair, then the image. Damaged copies of one good file check
 * that each refusal names its cause and leaves the output untouched. The last two tests check the
 * fonts embedded as data resources: their glyph cells and ink in the TGA image, and that the
 * external generator reproduces them byte for byte.
 */
#include "Platform/CodePage.h"
#include "Platform/Process.h"
#include "Platform/Resources.h"
#include "Utils/Fnt0Format.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include "TestPaths.h"

namespace fnt0_format_test {

namespace {

using Bytes = std::vector<unsigned char>;

// A 4 x 4 32-bit TGA standing in for the image; the format module never looks inside.
Bytes TinyImage()
{
    // 18 header bytes plus 4 x 4 texels of 4 bytes, 82 bytes in all. Every byte is 0x7F except
    // byte 0, the TGA ID length, which is zeroed.
    Bytes image(18 + 4 * 4 * 4, 0x7F);
    image[0] = 0;
    return image;
}

// Fixed font for the round-trip and damage tests: two glyphs and one kerning pair, so the written
// file has 32 + 2 * 32 + 8 bytes before the image.
Fnt0Font TwoGlyphFont()
{
    Fnt0Font font;
    font.lineHeight = 43;
    font.imageWidth = 4;
    font.imageHeight = 4;
    // The second glyph gives its geometry fields distinct values (xOffset -1, yOffset 2, x 2,
    // width 2, height 4, xAdvance 3), so a swapped field shows up in the round trip. Its code
    // 0x141 needs more than one byte.
    font.glyphs = {{'A', 0, 0, 0, 0, 2, 4, 2}, {0x141, -1, 2, 2, 0, 2, 4, 3}};
    font.kernings = {{u'A', u'A', -2}};
    return font;
}

// Writes v little-endian, low byte first, into data[at] through data[at + 3], overwriting a header
// field in place. The caller must keep at + 4 within the buffer.
void PutU32(Bytes& data, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        data[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Starting value for the parse output in the damage test. Its lineHeight of 777 differs from the
// 43 in the good file, so still seeing 777 after a failed parse shows the output was left alone.
const Fnt0File& Sentinel()
{
    static const Fnt0File file = [] {
        Fnt0File f;
        f.font.lineHeight = 777;
        return f;
    }();
    return file;
}

} // namespace

TEST(Fnt0Format, WriteThenParseGivesTheSameFont)
{
    const Fnt0Font font = TwoGlyphFont();
    const Bytes image = TinyImage();
    const Bytes data = WriteFnt0(font, image);
    // Header, glyph records and kerning record come first, then the image copied verbatim: 32 + 64
    // + 8 + 82 = 186 bytes.
    ASSERT_EQ(data.size(), 32u + 2 * 32 + 8 + image.size());
    // The first five bytes are the magic "fnt0" followed by the encoding character, which
    // ParseFnt0 reports back as '0'.
    EXPECT_EQ(std::string(data.begin(), data.begin() + 5), "fnt00");

    Fnt0File file;
    std::string error;
    ASSERT_TRUE(ParseFnt0(data, file, error)) << error;
    EXPECT_EQ(file.font.encoding, '0');
    EXPECT_EQ(file.font.lineHeight, 43u);
    EXPECT_EQ(file.font.imageWidth, 4);
    EXPECT_EQ(file.font.imageHeight, 4);
    ASSERT_EQ(file.font.glyphs.size(), 2u);
    const Fnt0Glyph& g = file.font.glyphs[1];
    EXPECT_EQ(g.ByteCode(), 0x41); // byte codes read the low byte only
    EXPECT_EQ(g.Utf16Code(), 0x141);
    EXPECT_EQ(g.xOffset, -1);
    EXPECT_EQ(g.yOffset, 2);
    EXPECT_EQ(g.x, 2);
    EXPECT_EQ(g.width, 2);
    EXPECT_EQ(g.height, 4);
    EXPECT_EQ(g.xAdvance, 3);
    ASSERT_EQ(file.font.kernings.size(), 1u);
    EXPECT_EQ(file.font.kernings[0].first, u'A');
    EXPECT_EQ(file.font.kernings[0].adjustment, -2);
    // The image is not copied out. imageOffset and imageSize point into the input, right after the
    // kerning table.
    EXPECT_EQ(file.imageOffset, 32u + 2 * 32 + 8);
    EXPECT_EQ(Bytes(data.begin() + file.imageOffset, data.begin() + file.imageOffset + file.imageSize), image);
}

TEST(Fnt0Format, BrokenFilesAreRefusedWithAReason)
{
    const Bytes good = WriteFnt0(TwoGlyphFont(), TinyImage());
    // Byte offset of the kerning table in the good file, after the header and both glyph records.
    const std::size_t kerningsAt = 32 + 2 * 32;
    // Each case pairs a damage with text the error must contain. The first five cut or alter
    // bytes: a short header, a bad magic, a cut 8 bytes into the second glyph, half a kerning
    // record, and a short image. The rest overwrite header fields with values that cannot fit. One
    // sets 0x20000000 kerning pairs, whose 0x20000000 * 8 bytes equal 2^32 and wrap to zero in
    // 32-bit arithmetic. Others write 0xFFFFFFFF at offsets 12 and 16, which must count as not
    // positive rather than as a huge size.
    const std::pair<const char*, std::function<void(Bytes&)>> cases[] = {
        {"header", [](Bytes& d) { d.resize(31); }},
        {"\"fnt0\"", [](Bytes& d) { d[3] = '1'; }},
        {"glyph records", [](Bytes& d) { d.resize(32 + 40); }},
        {"kerning records", [&](Bytes& d) { d.resize(kerningsAt + 4); }},
        {"image bytes", [](Bytes& d) { d.pop_back(); }},
        {"glyph records", [](Bytes& d) { PutU32(d, 24, 0xFFFFFFFFu); }},
        {"kerning records", [](Bytes& d) { PutU32(d, 28, 0x20000000u); }},
        {"image bytes", [](Bytes& d) { PutU32(d, 20, 0xFFFFFFFFu); }},
        {"not positive", [](Bytes& d) { PutU32(d, 12, 0); }},
        {"not positive", [](Bytes& d) { PutU32(d, 16, 0xFFFFFFFFu); }},
    };
    for (const auto& [reason, damage] : cases) {
        Bytes data = good;
        damage(data);
        // A fresh copy of the sentinel for every case, so a parse that fills part of the output
        // before failing is caught.
        Fnt0File file = Sentinel();
        std::string error;
        EXPECT_FALSE(ParseFnt0(data, file, error)) << reason;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
        EXPECT_EQ(file.font.lineHeight, 777u) << "out must stay unchanged: " << reason;
    }
}

TEST(Fnt0Format, EmptyTablesRepeatedCodesAndTrailingBytesAreAccepted)
{
    // Only the image dimensions are set. The glyph and kerning tables stay empty, giving a file of
    // header and image alone.
    Fnt0Font empty;
    empty.imageWidth = empty.imageHeight = 4;
    Fnt0File file;
    std::string error;
    ASSERT_TRUE(ParseFnt0(WriteFnt0(empty, TinyImage()), file, error)) << error;
    EXPECT_TRUE(file.font.glyphs.empty());
    EXPECT_TRUE(file.font.kernings.empty());
    EXPECT_EQ(file.imageSize, TinyImage().size());

    // Repeated codes are the reader's to resolve (the later record wins there),
    // so the parser keeps both in file order.
    Fnt0Font twice = TwoGlyphFont();
    twice.glyphs[1].code = 'A';
    Bytes data = WriteFnt0(twice, TinyImage());
    // One byte past the image. The parser accepts it, and the image still ends where the writer
    // put it.
    data.push_back(0xEE);
    ASSERT_TRUE(ParseFnt0(data, file, error)) << error;
    ASSERT_EQ(file.font.glyphs.size(), 2u);
    EXPECT_EQ(file.font.glyphs[1].xAdvance, 3);
    EXPECT_EQ(file.imageOffset + file.imageSize, data.size() - 1);
}

namespace {

// An embedded font resource, the code page its byte codes follow, and characters whose glyphs must
// carry ink.
struct ShippedFont
{
    const char* name;
    unsigned codePage;
    std::vector<const char*> expected; // UTF-8 characters that must be drawable
};

const ShippedFont kShipped[] = {
    {"NEWFONT.FNT", Platform::kCodePageWestern, {"A", "z", "0", "é", "Ü", "ß", "ÿ", "’"}},
    {"RUSFONT.FNT", Platform::kCodePageCyrillic, {"A", "z", "Ж", "ё", "Ё", "я", "Щ"}},
};

// Sums the alpha byte (the fourth of each texel) over the glyph's cell, so zero means the cell is
// blank. Assumes a 32-bit image 512 texels wide right after an 18-byte header, which the
// shipped-font test asserts before calling it.
int CellCoverage(const unsigned char* tga, const Fnt0Glyph& g)
{
    int sum = 0;
    for (int y = g.y; y < g.y + g.height; ++y)
        for (int x = g.x; x < g.x + g.width; ++x)
            sum += tga[18 + (y * 512 + x) * 4 + 3];
    return sum;
}

} // namespace

TEST(Fnt0Format, ShippedFontsHoldTheirCharactersInSeparateCells)
{
    for (const ShippedFont& shipped : kShipped) {
        SCOPED_TRACE(shipped.name);
        // Fonts are found by file name among the data resources and parsed in place. The TGA
        // header checks below (type 2, 512 x 512 stored little-endian, 32 bits per texel) make the
        // texel indexing that follows valid.
        const Platform::Resource* res = Platform::FindResource(Platform::kResourceTypeData, shipped.name);
        ASSERT_NE(res, nullptr);
        Fnt0File file;
        std::string error;
        ASSERT_TRUE(ParseFnt0({res->data, res->size}, file, error)) << error;
        const Fnt0Font& font = file.font;
        EXPECT_EQ(font.encoding, kFnt0EncodingBytes);
        // 43 is also the height every glyph cell must have below.
        EXPECT_EQ(font.lineHeight, 43u);
        ASSERT_EQ(font.imageWidth, 512);
        ASSERT_EQ(font.imageHeight, 512);
        ASSERT_EQ(file.imageSize, 18u + 512 * 512 * 4);
        const unsigned char* tga = res->data + file.imageOffset;
        EXPECT_EQ(tga[2], 2);
        EXPECT_EQ(tga[12] | tga[13] << 8, 512);
        EXPECT_EQ(tga[14] | tga[15] << 8, 512);
        EXPECT_EQ(tga[16], 32);
        EXPECT_EQ(tga[17], 0x28);
        EXPECT_GT(font.glyphs.size(), 150u);
        EXPECT_GT(font.kernings.size(), 100u);

        // Every glyph is a full-height cell inside the image that covers its
        // advance; cells never overlap and no ink lies outside them.
        std::vector<bool> inCell(512 * 512, false);
        // Both tables are indexed by ByteCode, so two glyphs sharing a low byte are reported even
        // if their full codes differ. byCode keeps the later of the two.
        std::vector<bool> seen(256, false);
        std::vector<const Fnt0Glyph*> byCode(256, nullptr);
        for (const Fnt0Glyph& g : font.glyphs) {
            EXPECT_FALSE(seen[g.ByteCode()]) << "code " << int(g.ByteCode()) << " twice";
            seen[g.ByteCode()] = true;
            byCode[g.ByteCode()] = &g;
            EXPECT_EQ(g.height, 43);
            EXPECT_EQ(g.yOffset, 0);
            EXPECT_LE(g.xOffset, 0);
            // Together with xOffset <= 0, this makes the cell span the whole advance. For example,
            // xOffset -1 with width 10 allows an advance of up to 9.
            EXPECT_GE(g.xOffset + g.width, g.xAdvance);
            ASSERT_TRUE(g.x >= 0 && g.y >= 0 && g.width > 0 && g.x + g.width <= 512 && g.y + g.height <= 512);
            for (int y = g.y; y < g.y + g.height; ++y)
                for (int x = g.x; x < g.x + g.width; ++x) {
                    ASSERT_FALSE(inCell[y * 512 + x]) << "cells overlap at " << x << "," << y;
                    inCell[y * 512 + x] = true;
                }
        }
        // A texel with nonzero alpha outside every cell would be ink that no glyph draws.
        for (int i = 0; i < 512 * 512; ++i)
            ASSERT_TRUE(inCell[i] || tga[18 + i * 4 + 3] == 0) << "ink outside the cells at texel " << i;

        for (const char* ch : shipped.expected) {
            // Each expected character is converted to the font's code page, and its first byte
            // names the glyph. This assumes each character maps to a single byte.
            std::string byte = Platform::Utf8ToCodePage(ch, shipped.codePage);
            const Fnt0Glyph* g = byCode[static_cast<unsigned char>(byte[0])];
            ASSERT_NE(g, nullptr) << ch;
            EXPECT_GT(CellCoverage(tga, *g), 0) << ch;
        }
        const Fnt0Glyph* space = byCode[' '];
        ASSERT_NE(space, nullptr);
        // The space glyph must be blank but must still move the pen.
        EXPECT_EQ(CellCoverage(tga, *space), 0);
        EXPECT_GT(space->xAdvance, 0);

        // Kerning codes are UTF-16; through the font's code page they name its glyphs.
        for (const Fnt0Kerning& k : font.kernings) {
            // Both UTF-16 codes are converted together and the two resulting bytes looked up, so
            // each side of a pair must have a glyph.
            std::string pair = Platform::Utf16ToCodePage(std::u16string{k.first, k.second}, shipped.codePage);
            ASSERT_TRUE(byCode[static_cast<unsigned char>(pair[0])] && byCode[static_cast<unsigned char>(pair[1])]);
            EXPECT_NE(k.adjustment, 0);
        }
    }
}

TEST(Fnt0Format, GeneratorOutputIsReproducibleAndMatchesTheShippedFonts)
{
    TestSupport::TempDir dir;
    for (const ShippedFont& shipped : kShipped) {
        SCOPED_TRACE(shipped.name);
        std::string paths[2];
        for (std::string& path : paths) {
            // &path - paths is the array index, so the two outputs get the suffixes 0 and 1.
            path = (dir.Path() / (std::string(shipped.name) + std::to_string(&path - paths))).string();
            std::string output;
            // A failed run stops the check for this font.
            ASSERT_TRUE(Platform::RunProcessForOutput({BC_FONTGEN, "--font", BC_FONT_SOURCE, "--codepage",
                                                       std::to_string(shipped.codePage), "--output", path},
                                                      output, 60000));
        }
        std::string first = TestSupport::TempDir::Read(paths[0]);
        // Two runs with the same arguments must give identical bytes, and the first must equal the
        // embedded resource. A change in the generator or its source therefore shows up as a
        // mismatch with the shipped font.
        EXPECT_EQ(first, TestSupport::TempDir::Read(paths[1]));
        const Platform::Resource* res = Platform::FindResource(Platform::kResourceTypeData, shipped.name);
        ASSERT_NE(res, nullptr);
        EXPECT_TRUE(first == res->Text()) << "the embedded font differs from what the generator makes";
    }
}

} // namespace fnt0_format_test
