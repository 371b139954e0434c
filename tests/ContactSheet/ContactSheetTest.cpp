// The contact sheet's measuring and layout: the near-black share at its
// threshold, the grid with its labels and warning colour, the CSV, and the
// command line.
#include "ContactSheet.h"
#include "GlyphRasterizer.h"

#include "TestPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace contact_sheet_test {

namespace {

// Builds an image of the given format and width from row-major ARGB words, writing each pixel's
// four bytes in B, G, R, A order; the height is the integer quotient size / width, so eight words
// at width 4 give a 4 x 2 picture.
Platform::Image Picture(D3DFORMAT format, const std::vector<std::uint32_t>& argb, UINT width)
{
    const UINT height = UINT(argb.size()) / width;
    Platform::Image image = Platform::Image::Create(format, width, height);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            const std::uint32_t c = argb[y * width + x];
            std::uint8_t* p = image.Level(0, 0).Row(y) + x * 4;
            p[0] = std::uint8_t(c);
            p[1] = std::uint8_t(c >> 8);
            p[2] = std::uint8_t(c >> 16);
            p[3] = std::uint8_t(c >> 24);
        }
    return image;
}

// Reads the same B, G, R byte order back as 0xRRGGBB with alpha left out, so results compare
// directly with the colours written through Picture.
std::uint32_t PixelAt(const Platform::Image& image, UINT x, UINT y)
{
    const std::uint8_t* p = image.Level(0, 0).Row(y) + x * 4;
    return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

// 8 % of full scale is 20.4 in 8 bits: the weights decide on either side.
TEST(ContactSheet, NearBlackCountsPixelsUnderEightPercentLuminance)
{
    struct Case
    {
        std::uint32_t rgb;
        bool dark;
    };
    const Case cases[] = {
        {0x000000, true},  {0x141414, true},   // grey 20
        {0x151515, false},                      // grey 21
        {0x0000FF, true},                       // full blue weighs 18.4
        {0x001C00, true},  {0x001D00, false},   // green 28 (20.0) and 29 (20.7)
        {0x600000, false},                      // red 96 (20.4 + a little)
        {0x5F0000, true},                       // red 95 (20.2)
    };
    // The row gathers every case as an opaque pixel while dark counts the cases expected to be
    // dark: five of the eight here.
    std::vector<std::uint32_t> row;
    int dark = 0;
    for (const Case& c : cases) {
        for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}) {
            // Alpha plays no part: a transparent dark pixel is still dark.
            const Platform::Image one = Picture(format, {c.rgb}, 1);
            // A one-pixel picture must measure exactly 1 or 0, and the same in both 32-bit
            // formats.
            EXPECT_EQ(NearBlackShare(one), c.dark ? 1.0 : 0.0) << std::hex << c.rgb << " format " << format;
        }
        row.push_back(0xFF000000u | c.rgb);
        dark += c.dark;
    }
    // Eight cases at width 4 make a 4 x 2 picture with five dark pixels, so the share must come to
    // 5 / 8 = 0.625.
    EXPECT_DOUBLE_EQ(NearBlackShare(Picture(D3DFMT_X8R8G8B8, row, 4)), double(dark) / double(row.size()));
    // An empty image has no pixels to share over and measures 0, not 1.
    EXPECT_EQ(NearBlackShare(Platform::Image()), 0.0);
    EXPECT_EQ(NearBlackShare(Platform::Image::Create(D3DFMT_R5G6B5, 2, 2)), 0.0);  // not measured, not dark
}

TEST(ContactSheet, TilesGoInRowsWithTheirLabelsAndDarkOnesAreFlagged)
{
    CGlyphRasterizer font;
    std::string error;
    ASSERT_TRUE(font.Open(BC_FONT_SOURCE, error)) << error;
    std::vector<SheetTile> tiles(3);
    // The third colour, grey 5, is wholly near-black, so its tile measures 1.0 and lies above the
    // 40 % warning line; the other two measure 0.
    const std::uint32_t colours[3] = {0xFFC02020u, 0xFF2040C0u, 0xFF050505u};
    for (int i = 0; i < 3; ++i) {
        tiles[i].name = "Camera0" + std::to_string(i + 2) + "_10";
        // Pictures of 64 x 36 keep the 16:9 shape, and the tile height of 90 checked below equals
        // 160 x 36 / 64.
        tiles[i].picture = Picture(D3DFMT_X8R8G8B8, std::vector<std::uint32_t>(64 * 36, colours[i]), 64);
        tiles[i].nearBlack = NearBlackShare(tiles[i].picture);
    }
    SheetLayout layout;
    layout.columns = 2;
    layout.tileWidth = 160;
    layout.labelHeight = 20;
    layout.gap = 4;
    Platform::Image sheet;
    ASSERT_TRUE(ComposeSheet(tiles, layout, &font, sheet, error)) << error;
    // Two columns of 160 x 90 tiles, two rows of tile and label.
    EXPECT_EQ(sheet.width, 4u + 2u * 164u);
    EXPECT_EQ(sheet.height, 4u + 2u * (90u + 20u + 4u));
    // Tile centres: the first column starts at the gap, x 4; the second at 4 + 160 + 4 = 168; the
    // second row at 4 + 90 + 20 + 4 = 118, where the third tile wraps.
    EXPECT_EQ(PixelAt(sheet, 4 + 80, 4 + 45), 0xC02020u);
    EXPECT_EQ(PixelAt(sheet, 168 + 80, 4 + 45), 0x2040C0u);
    EXPECT_EQ(PixelAt(sheet, 4 + 80, 118 + 45), 0x050505u);

    // Each label strip holds text: grey for the lit tiles, a warm colour for
    // the one over 40 % near-black.
    auto labelInk = [&sheet](UINT left, UINT top, bool& warm) {
        int ink = 0;
        warm = false;
        for (UINT y = top + 90; y < top + 110; ++y)
            for (UINT x = left; x < left + 160; ++x) {
                const std::uint32_t p = PixelAt(sheet, x, y);
                if (p == 0x202020u)
                    continue;
                ++ink;
                warm = warm || ((p >> 16) & 0xFF) > (p & 0xFF) + 40;
            }
        return ink;
    };
    bool warm = false;
    EXPECT_GT(labelInk(4, 4, warm), 50);
    EXPECT_FALSE(warm);
    EXPECT_GT(labelInk(168, 4, warm), 50);
    EXPECT_FALSE(warm);
    EXPECT_GT(labelInk(4, 118, warm), 50);
    EXPECT_TRUE(warm);

    // Without a font the strips stay empty.
    ASSERT_TRUE(ComposeSheet(tiles, layout, nullptr, sheet, error)) << error;
    EXPECT_EQ(labelInk(4, 4, warm), 0);
}

TEST(ContactSheet, BadSheetsAreRefusedWithAReason)
{
    SheetLayout layout;
    Platform::Image sheet;
    std::string error;
    // An empty tile list is refused with some message.
    EXPECT_FALSE(ComposeSheet({}, layout, nullptr, sheet, error));
    EXPECT_FALSE(error.empty());
    std::vector<SheetTile> tiles(1);
    tiles[0].name = "Camera02_10";
    error.clear();
    // A tile with a name but no picture is refused, and the message names that camera.
    EXPECT_FALSE(ComposeSheet(tiles, layout, nullptr, sheet, error));  // no picture
    EXPECT_NE(error.find("Camera02_10"), std::string::npos);
    tiles[0].picture = Platform::Image::Create(D3DFMT_X8R8G8B8, 8, 8);
    layout.columns = 0;
    EXPECT_FALSE(ComposeSheet(tiles, layout, nullptr, sheet, error));
}

TEST(ContactSheet, CsvListsEveryCameraWithItsShareInPercent)
{
    std::vector<SheetTile> tiles(2);
    tiles[0].name = "Camera01_27";
    // 0.5626 is 56.26 %, written to one decimal as 56.3; a zero share still prints its decimal as
    // 0.0.
    tiles[0].nearBlack = 0.5626;
    tiles[1].name = "Camera05_30";
    tiles[1].nearBlack = 0.0;
    EXPECT_EQ(NearBlackCsv(tiles), "camera,near_black_percent\nCamera01_27,56.3\nCamera05_30,0.0\n");
}

TEST(ContactSheet, CommandLine)
{
    ContactSheetArguments arguments;
    std::string error;
    ASSERT_TRUE(ParseContactSheetArguments({"--quality", "0", "--output", "out/q0.png", "--size", "640x360",
                                            "--camera", "Camera02_22", "--camera", "Camera05_30", "--columns", "3",
                                            "--pictures", "out/frames"},
                                           arguments, error))
        << error;
    EXPECT_EQ(arguments.quality, 0);
    EXPECT_EQ(arguments.output, "out/q0.png");
    // With no --csv given, the CSV path is the output path with its extension swapped: out/q0.png
    // gives out/q0.csv.
    EXPECT_EQ(arguments.csv, "out/q0.csv");
    EXPECT_EQ(arguments.width, 640u);
    EXPECT_EQ(arguments.height, 360u);
    EXPECT_EQ(arguments.columns, 3u);
    EXPECT_EQ(arguments.pictures, "out/frames");
    EXPECT_EQ(arguments.cameras, (std::vector<std::string>{"Camera02_22", "Camera05_30"}));

    ContactSheetArguments defaults;
    ASSERT_TRUE(ParseContactSheetArguments({}, defaults, error));
    EXPECT_EQ(defaults.quality, 4);
    EXPECT_EQ(defaults.csv, "contact-sheet.csv");
    ContactSheetArguments dotted;
    // The only dot here is in the folder name, so .csv is added to the whole path rather than
    // cutting it at that dot.
    ASSERT_TRUE(ParseContactSheetArguments({"--output", "sheets.d/sheet"}, dotted, error));
    EXPECT_EQ(dotted.csv, "sheets.d/sheet.csv");

    // Each line must fail with a message: quality outside 0 to 4, an option with no value, a size
    // with no x or of 8 x 8, columns of zero or not a plain number, an empty output, and a count
    // with a plus sign.
    const std::vector<std::vector<std::string>> bad = {
        {"--quality", "5"},  {"--quality", "-1"}, {"--quality"},         {"--size", "1280"},
        {"--size", "8x8"},   {"--columns", "0"},  {"--columns", "2x"},   {"--frames", "3"},
        {"--output", ""},    {"--warm-frames", "+3"}, {"--pictures"},
    };
    for (const std::vector<std::string>& line : bad) {
        ContactSheetArguments out;
        error.clear();
        // The first word of the line names the case in any failure message.
        EXPECT_FALSE(ParseContactSheetArguments(line, out, error)) << line[0];
        EXPECT_FALSE(error.empty()) << line[0];
    }
}

} // namespace

} // namespace contact_sheet_test
