/*
 * Exercises the image readers and writers (PNG, BMP, JPEG, TGA, DDS), the per-pixel format
 * conversions and size helpers, and the resize and mip filters. Every pixel check goes through
 * PixelAt and SetPixel, which convert one pixel to or from 32-bit ARGB, so tests compare ARGB
 * values whatever the stored format is. Test files are either built byte by byte with the
 * TestSupport helpers or produced by the library's own writers, then read back with ReadImage. The
 * error tests compare exact message strings, so changing a reader's wording means changing the
 * expected text here.
 */
#include "Platform/Image/ImageFile.h"
#include "Platform/Image/ImageFilter.h"
#include "Platform/Image/PixelFormat.h"
#include "Platform/Random.h"

#include "support/ImageFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace image_test {

using namespace Platform;
using TestSupport::Bytes;

namespace {

// Finds the pixel by stepping x times BytesPerPixel into the row. Block-compressed formats report
// 0 bytes per pixel, so DXT images are first converted to A8R8G8B8, as the DXT1 test does.
std::uint32_t PixelAt(const Image& image, UINT x, UINT y, UINT face = 0, UINT level = 0)
{
    const ImageLevel& l = image.Level(face, level);
    std::uint32_t argb = 0;
    ConvertRowToArgb(image.format, l.Row(y) + std::size_t(x) * BytesPerPixel(image.format), &argb, 1);
    return argb;
}

// The inverse of PixelAt. The ARGB value is packed into the image's format, so narrower formats
// store only what they can hold, and X8 formats drop the alpha.
void SetPixel(Image& image, UINT x, UINT y, std::uint32_t argb, UINT face = 0, UINT level = 0)
{
    ImageLevel& l = image.Level(face, level);
    ConvertRowFromArgb(image.format, &argb, l.Row(y) + std::size_t(x) * BytesPerPixel(image.format), 1);
}

// A picture with every channel varying, and alpha varying when the format has it.
Image TestPicture(D3DFORMAT format, UINT width, UINT height)
{
    // Worked example for pixel (1,2): alpha 255-17=238 (0xEE), red 37+22=59 (0x3B), green 182
    // (0xB6), blue 14 (0x0E), giving 0xEE3BB60E.
    Image image = Image::Create(format, width, height);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
            SetPixel(image, x, y, (std::uint32_t(255 - 17 * x) << 24) | ((37u * x + 11u * y) & 0xFF) << 16 |
                                      ((91u * y) & 0xFF) << 8 | ((x * y * 7u) & 0xFF));
    return image;
}

// Uses EXPECT rather than ASSERT. A failed read records a failure with the reader's message, and
// the caller still gets back whatever the image holds.
Image MustRead(const Bytes& file, ImageInfo* info = nullptr)
{
    Image image;
    std::string error;
    EXPECT_TRUE(ReadImage(file.data(), file.size(), image, info, error)) << error;
    return image;
}

// The CRC-32 of PNG chunks (reflected polynomial 0xEDB88320).
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size)
{
    // Starts from all ones and inverts at the end, as PNG chunk checksums require. The expression
    // 0u - (crc & 1) is all ones only when the low bit is set, so the polynomial is XORed in
    // without a branch.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Requires the read to fail and returns its message so callers can compare it exactly. No
// ImageInfo is requested.
std::string ReadError(const Bytes& file)
{
    Image image;
    std::string error;
    EXPECT_FALSE(ReadImage(file.data(), file.size(), image, nullptr, error));
    return error;
}

} // namespace

// Alpha survives only in the A8R8G8B8 PNG case. The X8 cases write and read back opaque pixels, so
// the source and result are both X8 and PixelAt agrees on alpha.
TEST(ImageFile, PngAndBmpRoundTripsAreExact)
{
    struct Case
    {
        D3DFORMAT format;
        bool png;
        D3DFORMAT readBack;
        ImageFileFormat fileFormat;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, true, D3DFMT_A8R8G8B8, ImageFileFormat::PNG},
        {D3DFMT_X8R8G8B8, true, D3DFMT_X8R8G8B8, ImageFileFormat::PNG},
        {D3DFMT_X8R8G8B8, false, D3DFMT_X8R8G8B8, ImageFileFormat::BMP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.png ? "PNG" : "BMP");
        // Odd width: BMP rows need padding.
        const Image source = TestPicture(c.format, 7, 5);
        Bytes file;
        std::string error;
        // The flag picks the writer, and the reader must then detect the file type by itself,
        // which is checked through info.fileFormat.
        ASSERT_TRUE(c.png ? WritePng(source, file, error) : WriteBmp(source, file, error)) << error;
        ImageInfo info;
        const Image back = MustRead(file, &info);
        EXPECT_EQ(info.fileFormat, c.fileFormat);
        EXPECT_EQ(info.format, c.readBack);
        EXPECT_EQ(info.mipLevels, 1u);
        ASSERT_EQ(back.format, c.readBack);
        ASSERT_EQ(back.width, 7u);
        ASSERT_EQ(back.height, 5u);
        for (UINT y = 0; y < 5; ++y)
            for (UINT x = 0; x < 7; ++x)
                ASSERT_EQ(PixelAt(back, x, y), PixelAt(source, x, y)) << x << "," << y;
    }
}

// Bottom-up, top-down, palette and bitfield layouts must all come out in display order, converted
// to 32-bit ARGB.
TEST(ImageFile, BmpPaletteTopDownAndAlphaMasks)
{
    // A file header and a 40- or 56-byte info header, then `rest` (masks, palette, pixels).
    const auto bmp = [](std::uint32_t infoSize, std::int32_t width, std::int32_t height, std::uint16_t bits,
                        std::uint32_t compression, const Bytes& beforePixels, const Bytes& pixels) {
        Bytes f = {'B', 'M'};
        TestSupport::AppendLe32(f, 0);
        TestSupport::AppendLe32(f, 0);
        // The pixel offset always counts a 40-byte info header. The extra 16 bytes of a 56-byte
        // header are the masks, which the caller passes in beforePixels so they land right after
        // those 40 bytes.
        TestSupport::AppendLe32(f, std::uint32_t(14 + 40 + beforePixels.size()));
        TestSupport::AppendLe32(f, infoSize);
        TestSupport::AppendLe32(f, std::uint32_t(width));
        TestSupport::AppendLe32(f, std::uint32_t(height));
        TestSupport::AppendLe16(f, 1);
        TestSupport::AppendLe16(f, bits);
        TestSupport::AppendLe32(f, compression);
        // Zero-fills the rest of the 40-byte info header: image size, resolution, colours used and
        // colours important.
        f.resize(14 + 40, 0);
        f.insert(f.end(), beforePixels.begin(), beforePixels.end());   // masks of a 56-byte header sit here too
        f.insert(f.end(), pixels.begin(), pixels.end());
        return f;
    };
    // 8-bit palette of two used entries (B, G, R, 0), 3 x 2, rows padded to 4, top-down.
    const Bytes palette = {0, 0, 255, 0, 255, 0, 0, 0};
    // With rows padded to 4 bytes, row 0 holds indices 0,1,0 and row 1 holds 1,1,0. Palette entry
    // 0 is red and entry 1 is blue, which gives the expected red, blue, red / blue, blue, red.
    const Bytes indices = {0, 1, 0, 0, 1, 1, 0, 0};
    // The negative height makes the rows top-down, so the first stored row is y=0.
    Bytes paletted = bmp(40, 3, -2, 8, 0, palette, indices);
    // Offset 46 is 14 file-header bytes plus 32 into the info header, the colours-used field. It
    // declares only two palette entries, so the pixels start 8 bytes after the header, matching
    // the offset written above.
    paletted[46] = 2;   // colours used
    ImageInfo info;
    Image image = MustRead(paletted, &info);
    EXPECT_EQ(info.format, D3DFMT_X8R8G8B8);
    const std::uint32_t expected[6] = {0xFFFF0000, 0xFF0000FF, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0xFFFF0000};
    for (UINT i = 0; i < 6; ++i)
        EXPECT_EQ(PixelAt(image, i % 3, i / 3), expected[i]) << i;

    // 32-bit with red, green, blue and alpha masks in a 56-byte header, bottom-up, A at the low byte.
    Bytes masks;
    for (std::uint32_t m : {0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu})
        TestSupport::AppendLe32(masks, m);
    // Each pixel is read as a little-endian 32-bit value and split by the masks. The first pixel
    // is 0x10203040, which gives R 0x10, G 0x20, B 0x30 and A 0x40 (0x40102030) on the bottom row
    // y=1. The second is 0x01020380, which gives 0x80010203 at y=0.
    const Bytes pixels = {0x40, 0x30, 0x20, 0x10, 0x80, 0x03, 0x02, 0x01};   // bottom row first
    // Compression 3 is the bitfields mode, which makes the reader use the masks.
    image = MustRead(bmp(56, 1, 2, 32, 3, masks, pixels), &info);
    EXPECT_EQ(info.format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(PixelAt(image, 0, 0), 0x80010203u);
    EXPECT_EQ(PixelAt(image, 0, 1), 0x40102030u);
}

TEST(ImageFile, JpegRoundTripStaysClose)
{
    // Smooth gradients: red is x*8 (0..248), green is y*16 (0..240) and blue is a constant 128.
    // This keeps JPEG error small enough for the per-channel tolerance below.
    Image source = Image::Create(D3DFMT_X8R8G8B8, 32, 16);
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 32; ++x)
            SetPixel(source, x, y, 0xFF000000u | (x * 8) << 16 | (y * 16) << 8 | 128);
    Bytes high, low;
    std::string error;
    ASSERT_TRUE(WriteJpeg(source, high, error)) << error;
    // Quality 10 must give a smaller file than the default quality. Only the default-quality file
    // is decoded and checked for pixel accuracy.
    ASSERT_TRUE(WriteJpeg(source, low, error, 10)) << error;
    EXPECT_LT(low.size(), high.size());

    ImageInfo info;
    const Image back = MustRead(high, &info);
    EXPECT_EQ(info.fileFormat, ImageFileFormat::JPG);
    ASSERT_EQ(back.format, D3DFMT_X8R8G8B8);
    ASSERT_EQ(back.width, 32u);
    ASSERT_EQ(back.height, 16u);
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 32; ++x) {
            const std::uint32_t a = PixelAt(source, x, y), b = PixelAt(back, x, y);
            // JPEG has no alpha, so every decoded pixel must be opaque.
            EXPECT_EQ(b >> 24, 0xFFu);
            for (int shift = 0; shift < 24; shift += 8)
                ASSERT_LE(std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)), 16) << x << "," << y;
        }
}

TEST(ImageFile, TgaVariantsAndOrigins)
{
    // A 3x2 picture in display order (top row first), as B, G, R, A bytes.
    const std::uint32_t picture[6] = {0x80FF0000, 0x80FF0000, 0x80FF0000, 0xFF00FF00, 0x400000FF, 0x400000FF};
    // For 8-bit grey, the red byte stands in as the grey level. Otherwise each value is emitted
    // little-endian as B, G, R, A, with only the first three bytes kept for 24-bit. A bottom-up
    // file stores the bottom display row first.
    const auto encode = [&](unsigned bpp, bool topDown) {
        Bytes pixels;
        for (int row = 0; row < 2; ++row)
            for (int x = 0; x < 3; ++x) {
                const std::uint32_t v = picture[(topDown ? row : 1 - row) * 3 + x];
                for (unsigned b = 0; b < bpp; ++b)
                    pixels.push_back(std::uint8_t(bpp == 1 ? (v >> 16) : (v >> (8 * b))));
            }
        return pixels;
    };
    struct Case
    {
        const char* name;
        std::uint8_t type, bits, descriptor;
        bool topDown, rle;
        D3DFORMAT format;
    };
    // Types 2, 3, 10 and 11 are raw truecolour, raw grey, RLE truecolour and RLE grey. In the
    // descriptor, 0x20 marks a top origin and the low bits give the alpha bits (8 for 32-bit).
    const Case cases[] = {
        {"32-bit raw bottom-up", 2, 32, 0x08, false, false, D3DFMT_A8R8G8B8},
        {"32-bit RLE top-down", 10, 32, 0x28, true, true, D3DFMT_A8R8G8B8},
        {"24-bit RLE top-down", 10, 24, 0x20, true, true, D3DFMT_X8R8G8B8},
        {"grey raw top-down", 3, 8, 0x20, true, false, D3DFMT_L8},
        {"grey RLE bottom-up", 11, 8, 0x00, false, true, D3DFMT_L8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned bpp = c.bits / 8;
        Bytes file = TestSupport::TgaHeader(c.type, 3, 2, c.bits, c.descriptor);
        const Bytes pixels = encode(bpp, c.topDown);
        const Bytes data = c.rle ? TestSupport::TgaRle(pixels, bpp) : pixels;
        file.insert(file.end(), data.begin(), data.end());
        // Guards the test itself: if the encoder produced no run packets, the RLE cases would
        // exercise only raw packets.
        if (c.rle) { // equal neighbours really became run packets
            ASSERT_LT(data.size(), pixels.size());
        }
        ImageInfo info;
        const Image image = MustRead(file, &info);
        EXPECT_EQ(info.fileFormat, ImageFileFormat::TGA);
        ASSERT_EQ(image.format, c.format);
        for (UINT i = 0; i < 6; ++i) {
            std::uint32_t expected = picture[i];
            if (c.format == D3DFMT_X8R8G8B8)
                expected |= 0xFF000000u;
            // Grey files read back as opaque ARGB with the grey level in all three colour
            // channels. For example, picture[0], with red 0xFF, becomes 0xFFFFFFFF.
            if (c.format == D3DFMT_L8) {
                const std::uint32_t g = (expected >> 16) & 0xFF;
                expected = 0xFF000000u | g << 16 | g << 8 | g;
            }
            EXPECT_EQ(PixelAt(image, i % 3, i / 3), expected) << "pixel " << i;
        }
    }
}

TEST(ImageFile, TgaRunCrossingRowsAndRightToLeft)
{
    // One run packet of 4 grey pixels covers the whole first row and half the second.
    Bytes file = TestSupport::TgaHeader(11, 2, 3, 8, 0x30);   // top-down, right-to-left
    // 0x83 is a run packet (high bit set) of 3+1=4 pixels of value 10. 0x01 is a raw packet of 2
    // pixels, 20 and 30. Because columns run right to left, the last row reads 30 at x=0 and 20 at
    // x=1.
    const Bytes packets = {0x83, 10, 0x01, 20, 30};
    file.insert(file.end(), packets.begin(), packets.end());
    const Image image = MustRead(file);
    const std::uint8_t expected[3][2] = {{10, 10}, {10, 10}, {30, 20}};
    for (UINT y = 0; y < 3; ++y)
        for (UINT x = 0; x < 2; ++x)
            EXPECT_EQ(image.Level(0, 0).Row(y)[x], expected[y][x]) << x << "," << y;
}

TEST(ImageFile, Dxt1BlockDecodesToKnownColours)
{
    // Four-colour block: red, blue and the two thirds between them; then the
    // three-colour block (first endpoint smaller) with its transparent black.
    Bytes file = TestSupport::DdsHeader(8, 4, 1, TestSupport::DdsPixelFormat::FourCC(MakeFourCC('D', 'X', 'T', '1')));
    // Endpoints are little-endian RGB565: 0xF800 is pure red and 0x001F is pure blue. Index byte
    // 0xE4 is binary 11 10 01 00, read from the low bits, so each row uses indices 0,1,2,3.
    const Bytes blocks = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4,    // c0 red, c1 blue; rows 0,1,2,3
                          0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};   // c0 blue < c1 red
    file.insert(file.end(), blocks.begin(), blocks.end());
    ImageInfo info;
    const Image image = MustRead(file, &info);
    EXPECT_EQ(info.format, D3DFMT_DXT1);
    EXPECT_EQ(info.fileFormat, ImageFileFormat::DDS);
    Image argb;
    std::string error;
    ASSERT_TRUE(ConvertImage(image, D3DFMT_A8R8G8B8, argb, error)) << error;
    // With c0 > c1, index 2 is (2*c0+c1)/3 and index 3 is (c0+2*c1)/3. Red 255 to 0 in thirds
    // gives 0xAA and 0x55, with blue mirrored.
    const std::uint32_t fourColour[4] = {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA};
    // With c0 <= c1, index 2 is the midpoint, where (255+0)/2 rounds up to 0x80, and index 3 is
    // transparent black.
    const std::uint32_t threeColour[4] = {0xFF0000FF, 0xFFFF0000, 0xFF800080, 0x00000000};
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x) {
            // Index byte 0xE4 gives indices 0, 1, 2, 3 across each row.
            EXPECT_EQ(PixelAt(argb, x, y), fourColour[x]) << x << "," << y;
            EXPECT_EQ(PixelAt(argb, x + 4, y), threeColour[x]) << x << "," << y;
        }
}

TEST(ImageFile, DxtAlphaBlocks)
{
    ImageLevel level;
    // One 4x4 block in a single block row, so the pitch is the 16-byte DXT3/DXT5 block size. The
    // decoder fills 16 ARGB values.
    level.width = level.height = 4;
    level.pitch = 16;
    level.rows = 1;
    // DXT3: explicit 4-bit alpha 0x0..0xF per pixel, white colour.
    level.bytes = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    std::uint32_t out[16];
    DecodeDxtLevel(D3DFMT_DXT3, level, out);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], (std::uint32_t(i * 17) << 24) | 0xFFFFFF) << i;
    // DXT5: endpoints 255 and 0 (eight-value mode), indices 0,1,2..7 then 0s.
    level.bytes = {255, 0, 0x88, 0xC6, 0xFA, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    DecodeDxtLevel(D3DFMT_DXT5, level, out);
    // With a0 > a1, index k (2..7) is ((8-k)*a0 + (k-1)*a1)/7, rounded. Index 2 gives 6*255/7 =
    // 218.6, which rounds to 219, and index 7 gives 255/7 = 36.4, which rounds to 36.
    const std::uint32_t alphas[8] = {255, 0, 219, 182, 146, 109, 73, 36};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i] >> 24, alphas[i]) << i;
    // Four-value mode (a0 <= a1) ends in 0 and 255.
    level.bytes = {0, 100, 0x88, 0xC6, 0xFA, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    DecodeDxtLevel(D3DFMT_DXT5, level, out);
    // With a0 <= a1, index 2 is (4*0 + 1*100)/5 = 20, and indices 6 and 7 are the fixed values 0
    // and 255.
    EXPECT_EQ(out[2] >> 24, 20u);
    EXPECT_EQ(out[6] >> 24, 0u);
    EXPECT_EQ(out[7] >> 24, 255u);
}

TEST(ImageFile, CubeDdsWithMipsKeepsFaceOrderAndLevels)
{
    // Each pixel encodes its face, level and index within the level in its R, G and B bytes, so a
    // face or level read from the wrong place shows up in the value. The data is face-major: all
    // three levels (4x4, 2x2, 1x1) of face 0, then face 1, and so on.
    Bytes file = TestSupport::DdsHeader(4, 4, 3, TestSupport::DdsPixelFormat::Argb32(), true);
    for (std::uint32_t face = 0; face < 6; ++face)
        for (std::uint32_t level = 0, size = 4; level < 3; ++level, size /= 2)
            for (std::uint32_t i = 0; i < size * size; ++i)
                TestSupport::AppendLe32(file, 0xFF000000u | face << 16 | level << 8 | i);
    ImageInfo info;
    std::string error;
    // Reads only the header to check the reported type, level count and format before the full
    // read.
    ASSERT_TRUE(ReadImageInfo(file.data(), file.size(), info, error)) << error;
    EXPECT_EQ(info.resourceType, ImageResourceType::CubeTexture);
    EXPECT_EQ(info.mipLevels, 3u);
    EXPECT_EQ(info.format, D3DFMT_A8R8G8B8);
    const Image image = MustRead(file);
    ASSERT_TRUE(image.IsCube());
    ASSERT_EQ(image.mipLevels, 3u);
    for (UINT face = 0; face < 6; ++face)
        for (UINT level = 0; level < 3; ++level) {
            const ImageLevel& l = image.Level(face, level);
            ASSERT_EQ(l.width, 4u >> level);
            // Checks the last pixel of each level, which is the one that moves if any earlier face
            // or level is mis-sized. For level 1 (2x2), last is 3, at (1,1).
            const UINT last = l.width * l.height - 1;
            EXPECT_EQ(PixelAt(image, last % l.width, last / l.width, face, level),
                      0xFF000000u | face << 16 | level << 8 | last);
        }

    // Removing one byte from the final level must be caught as truncation rather than read past
    // the end.
    file.pop_back();
    EXPECT_EQ(ReadError(file), "DDS: truncated pixel data");
}

TEST(ImageFile, DdsUncompressedFormatsByMaskAndFourCC)
{
    struct Case
    {
        TestSupport::DdsPixelFormat pf;
        D3DFORMAT format;
    };
    const auto masked = [](std::uint32_t flags, std::uint32_t bits, std::uint32_t r, std::uint32_t g,
                           std::uint32_t b, std::uint32_t a) {
        TestSupport::DdsPixelFormat f;
        f.flags = flags;
        f.bitCount = bits;
        f.masks[0] = r;
        f.masks[1] = g;
        f.masks[2] = b;
        f.masks[3] = a;
        return f;
    };
    // Flag 0x40 is RGB, 0x1 adds alpha pixels, 0x20000 is luminance and 0x2 is alpha-only. FourCC
    // 111 and 114 are the numeric D3DFORMAT codes for R16F and R32F.
    const Case cases[] = {
        {masked(0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0), D3DFMT_X8R8G8B8},
        {masked(0x40, 16, 0xF800, 0x7E0, 0x1F, 0), D3DFMT_R5G6B5},
        {masked(0x41, 16, 0x7C00, 0x3E0, 0x1F, 0x8000), D3DFMT_A1R5G5B5},
        {masked(0x41, 16, 0xF00, 0xF0, 0xF, 0xF000), D3DFMT_A4R4G4B4},
        {masked(0x20000, 8, 0xFF, 0, 0, 0), D3DFMT_L8},
        {masked(0x2, 8, 0, 0, 0, 0xFF), D3DFMT_A8},
        {TestSupport::DdsPixelFormat::FourCC(111), D3DFMT_R16F},
        {TestSupport::DdsPixelFormat::FourCC(114), D3DFMT_R32F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Bytes file = TestSupport::DdsHeader(2, 2, 2, c.pf);
        // A 2x2 top level plus a 1x1 second level is 5 pixels of data, filled with an arbitrary
        // byte.
        file.resize(file.size() + 5 * BytesPerPixel(c.format), 0x3C);
        const Image image = MustRead(file);
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.mipLevels, 2u);
    }
}

TEST(ImageFile, BrokenHeadersGiveTheirMessages)
{
    // Pads 4096 zero bytes so that each failure comes from the header, not from a shortage of
    // pixel data.
    const auto dds = [](std::uint32_t w, std::uint32_t h, std::uint32_t mips, TestSupport::DdsPixelFormat pf) {
        Bytes f = TestSupport::DdsHeader(w, h, mips, pf);
        f.resize(f.size() + 4096, 0);
        return f;
    };
    const auto dxt1 = TestSupport::DdsPixelFormat::FourCC(MakeFourCC('D', 'X', 'T', '1'));
    Bytes partialCube = dds(4, 4, 1, dxt1);
    // Byte 113 is the second byte of the caps2 field at offset 112 of the file. 0x0E sets the
    // cube-map bit and only the +X and -X face bits.
    partialCube[112 + 1] = 0x0E;   // cube flag with only +X and -X
    const Bytes ddsHeader = TestSupport::DdsHeader(4, 4, 1, dxt1);
    // A 14-byte file header with the pixel offset at 54, then a 40-byte info header claiming
    // 0x7FFFFFFF x 0x7FFFFFFF at 24 bits.
    Bytes bmpHuge = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    TestSupport::AppendLe32(bmpHuge, 40);
    TestSupport::AppendLe32(bmpHuge, 0x7FFFFFFF);
    TestSupport::AppendLe32(bmpHuge, 0x7FFFFFFF);
    TestSupport::AppendLe16(bmpHuge, 1);
    TestSupport::AppendLe16(bmpHuge, 24);
    bmpHuge.resize(54, 0);
    Bytes bmpRle = bmpHuge;
    // Rewrites the width (bytes 18..21) and height (bytes 22..25) to 4 each, so only the
    // compression field can cause the refusal.
    bmpRle[18] = bmpRle[22] = 4;
    for (int i = 19; i < 26; ++i)
        if (i != 22)
            bmpRle[i] = 0;
    // Byte 30 is the compression field, 14 + 16 bytes in.
    bmpRle[30] = 1;   // RLE8
    Bytes tgaMapped = TestSupport::TgaHeader(1, 2, 2, 8, 0);
    // Byte 1 of a TGA header is the colour-map type.
    tgaMapped[1] = 1;
    Bytes tgaShort = TestSupport::TgaHeader(2, 4, 4, 24, 0);
    // A 4x4 24-bit image needs 48 bytes, so 47 is one short.
    tgaShort.resize(tgaShort.size() + 47, 0);
    Bytes tgaRleShort = TestSupport::TgaHeader(10, 4, 4, 24, 0);
    // A run header for 6 pixels with no pixel value after it.
    tgaRleShort.push_back(0x85);

    // Headers claiming 16384 x 16384 pixels over a few hundred bytes of data.
    std::string error;
    const Image small = TestPicture(D3DFMT_X8R8G8B8, 8, 8);
    Bytes pngHuge, jpegHuge;
    ASSERT_TRUE(WritePng(small, pngHuge, error));
    ASSERT_TRUE(WriteJpeg(small, jpegHuge, error));
    // Offsets 16 and 20 follow the 8-byte signature and the IHDR length and type. Writing
    // 0x40,0x00 into the low two bytes turns the 8-pixel width and height into 0x4000 = 16384.
    for (std::size_t at : {std::size_t(16), std::size_t(20)}) {   // IHDR width, height (big-endian)
        pngHuge[at + 2] = 0x40;
        pngHuge[at + 3] = 0x00;
    }
    // Recomputes the IHDR checksum over its type and 13 data bytes (17 bytes from offset 12) and
    // stores it big-endian right after, so the chunk stays well-formed and only the size is wrong.
    const std::uint32_t crc = Crc32(pngHuge.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        pngHuge[29 + i] = std::uint8_t(crc >> (24 - 8 * i));
    for (std::size_t i = 0; i + 8 < jpegHuge.size(); ++i)
        if (jpegHuge[i] == 0xFF && jpegHuge[i + 1] == 0xC0) {   // start of frame: length, precision, height, width
            // After the 0xFFC0 marker come a 2-byte length and a precision byte, so height is at
            // i+5..i+6 and width at i+7..i+8, big-endian. Both become 0x4000 = 16384.
            jpegHuge[i + 5] = jpegHuge[i + 7] = 0x40;
            jpegHuge[i + 6] = jpegHuge[i + 8] = 0x00;
            break;
        }

    const struct
    {
        Bytes file;
        const char* message;
    } cases[] = {
        {pngHuge, "PNG: image data too short for its size"},
        {jpegHuge, "JPEG: image data too short for its size"},
        {dds(4, 4, 4, dxt1), "DDS: more mip levels than the image size allows"},
        {dds(0, 4, 1, dxt1), "DDS: zero image size"},
        {dds(4, 4, 1, TestSupport::DdsPixelFormat::FourCC(MakeFourCC('D', 'X', '1', '0'))),
         "DDS: extended (DX10) headers are not supported"},
        {dds(4, 4, 1, TestSupport::DdsPixelFormat::FourCC(MakeFourCC('A', 'T', 'I', '2'))),
         "DDS: unsupported pixel format"},
        {partialCube, "DDS: cube maps without all six faces are not supported"},
        {Bytes(ddsHeader.begin(), ddsHeader.begin() + 100), "DDS: truncated header"},
        {bmpHuge, "BMP: image size too large"},
        {bmpRle, "BMP: compressed bitmaps are not supported"},
        {tgaMapped, "TGA: colour-mapped images are not supported"},
        {tgaShort, "TGA: truncated pixel data"},
        {tgaRleShort, "TGA: truncated pixel data"},
        {Bytes{'h', 'e', 'l', 'l', 'o'}, "Image: unrecognised file format"},
        {Bytes{}, "Image: unrecognised file format"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadError(c.file), c.message);
}

// Every prefix of a valid file of each format, and files with random bytes
// overwritten, must be read or refused with a message and never read outside
// the data (the sanitizer build checks the latter).
TEST(ImageFile, TruncatedAndCorruptFilesAreRefusedCleanly)
{
    std::string error;
    // Odd sizes with alpha make the written files exercise row padding and the alpha paths.
    const Image picture = TestPicture(D3DFMT_A8R8G8B8, 9, 6);
    Bytes png, jpeg, bmp;
    ASSERT_TRUE(WritePng(picture, png, error));
    ASSERT_TRUE(WriteJpeg(picture, jpeg, error));
    ASSERT_TRUE(WriteBmp(picture, bmp, error));
    // The raw level bytes are copied as TGA pixels. A8R8G8B8 is stored little-endian as B, G, R,
    // A, which is also TGA's 32-bit byte order.
    Bytes tga = TestSupport::TgaHeader(10, 9, 6, 32, 0x28);
    {
        Bytes pixels(picture.Level(0, 0).bytes);
        const Bytes rle = TestSupport::TgaRle(pixels, 4);
        tga.insert(tga.end(), rle.begin(), rle.end());
    }
    Bytes dds = TestSupport::DdsHeader(8, 8, 4, TestSupport::DdsPixelFormat::FourCC(MakeFourCC('D', 'X', 'T', '5')));
    // 8x8 DXT5 with 4 levels takes 4 blocks at 8x8, then 1 block each at 4x4, 2x2 and 1x1: 7
    // blocks of 16 bytes.
    dds.resize(dds.size() + 16 * (4 + 1 + 1 + 1), 0x5A);

    const struct
    {
        const char* name;
        const Bytes& file;
    } files[] = {{"PNG", png}, {"JPEG", jpeg}, {"BMP", bmp}, {"TGA", tga}, {"DDS", dds}};
    // A fixed seed makes the corruption rounds repeatable between runs.
    Platform::SRand(7);
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        // Each intact file must read, so that every later failure is due to the cut or the edits.
        MustRead(f.file);
        // Covers prefix lengths 0 through size-2, including the empty buffer.
        for (std::size_t n = 0; n + 1 < f.file.size(); ++n) {
            // Exact-size buffers, so the sanitizer sees any read past the end.
            const Bytes cut(f.file.begin(), f.file.begin() + std::ptrdiff_t(n));
            Image image;
            error.clear();
            ImageInfo info;
            if (!ReadImage(cut.data(), cut.size(), image, &info, error))
                EXPECT_FALSE(error.empty());
            else  // only trailing bytes after the pixels may go missing unnoticed
                EXPECT_GT(n, f.file.size() - 16) << n;
            // The result is ignored. The call only runs the header parser over every prefix.
            ReadImageInfo(cut.data(), cut.size(), info, error);
        }
        for (int round = 0; round < 300; ++round) {
            Bytes broken = f.file;
            // One to four byte edits per round.
            const int edits = 1 + Platform::Rand() % 4;
            for (int e = 0; e < edits; ++e) {
                // Mostly the header, where sizes and offsets live.
                const std::size_t span = std::min<std::size_t>(broken.size(), Platform::Rand() % 2 ? 160 : broken.size());
                broken[std::size_t(Platform::Rand()) % span] = std::uint8_t(Platform::Rand());
            }
            Image image;
            error.clear();
            if (!ReadImage(broken.data(), broken.size(), image, nullptr, error))
                EXPECT_FALSE(error.empty());
            else
                EXPECT_EQ(image.Level(0, 0).bytes.size(), std::size_t(image.Level(0, 0).pitch) * image.Level(0, 0).rows);
        }
    }
}

TEST(PixelFormat, ConversionTable)
{
    struct Case
    {
        D3DFORMAT format;
        std::uint32_t stored;   // little-endian value of the pixel
        std::uint32_t argb;     // what it reads as
        bool roundTrips;        // writing argb back gives the stored bytes
    };
    // Narrow channels widen to 8 bits, so 5-bit 31 becomes 255 and A4R4G4B4 0x80F0 gives alpha
    // 0x88 and green 0xFF. R16F 1.0 (0x3C00) and R32F 0.5 read with green and blue at 0xFF.
    // Negative floats read as 0.
    const Case cases[] = {
        {D3DFMT_R5G6B5, 0xFFFF, 0xFFFFFFFF, true},       {D3DFMT_R5G6B5, 0xF800, 0xFFFF0000, true},
        {D3DFMT_A1R5G5B5, 0x7C00, 0x00FF0000, true},     {D3DFMT_X1R5G5B5, 0x001F, 0xFF0000FF, false},
        {D3DFMT_A4R4G4B4, 0x80F0, 0x8800FF00, true},     {D3DFMT_L8, 0x80, 0xFF808080, true},
        {D3DFMT_A8, 0x40, 0x40000000, true},             {D3DFMT_A8L8, 0x40C0, 0x40C0C0C0, true},
        {D3DFMT_R16F, 0x3C00, 0xFFFFFFFF, true},         {D3DFMT_R16F, 0x3800, 0xFF80FFFF, false},
        {D3DFMT_R32F, 0x3F000000, 0xFF80FFFF, false},    {D3DFMT_R32F, 0xBF800000, 0xFF00FFFF, false},
        {D3DFMT_R8G8B8, 0x112233, 0xFF112233, true},     {D3DFMT_A8B8G8R8, 0x80332211, 0x80112233, true},
        {D3DFMT_X8R8G8B8, 0x00123456, 0xFF123456, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::uint8_t bytes[4];
        for (int i = 0; i < 4; ++i)
            bytes[i] = std::uint8_t(c.stored >> (8 * i));
        std::uint32_t argb = 0;
        ConvertRowToArgb(c.format, bytes, &argb, 1);
        EXPECT_EQ(argb, c.argb);
        std::uint8_t again[4] = {};
        ConvertRowFromArgb(c.format, &argb, again, 1);
        if (c.roundTrips) {
            // Compares only the format's own bytes. The entries marked false are converted back
            // but not compared.
            EXPECT_EQ(std::memcmp(again, bytes, BytesPerPixel(c.format)), 0);
        }
    }
    std::uint8_t packed[2];
    const std::uint32_t orange = 0xFFFF8000;
    ConvertRowFromArgb(D3DFMT_R5G6B5, &orange, packed, 1);
    // Red 255 becomes 31 << 11 = 0xF800, and green 0x80 becomes 32 in six bits, 32 << 5 = 0x400,
    // giving 0xFC00.
    EXPECT_EQ(packed[0] | packed[1] << 8, 0xFC00);
    ConvertRowFromArgb(D3DFMT_L8, &orange, packed, 1);
    EXPECT_EQ(packed[0], 146);   // Rec. 709: 0.2125 * 255 + 0.7154 * 128 + 0.0721 * 0
}

TEST(PixelFormat, HalfFloats)
{
    EXPECT_EQ(FloatToHalf(1.0f), 0x3C00);
    EXPECT_EQ(FloatToHalf(-2.0f), 0xC000);
    // 65504 is the largest finite half. 70000 is beyond it and becomes infinity, 0x7C00.
    EXPECT_EQ(FloatToHalf(65504.0f), 0x7BFF);
    EXPECT_EQ(FloatToHalf(70000.0f), 0x7C00);
    EXPECT_EQ(FloatToHalf(5.9604645e-8f), 0x0001);   // smallest subnormal
    EXPECT_EQ(FloatToHalf(1e-9f), 0x0000);
    // 1 + 1/2048 lies exactly between 0x3C00 and 0x3C01, and ties go to the even mantissa.
    EXPECT_EQ(FloatToHalf(1.0f + 1.0f / 2048), 0x3C00);   // halfway rounds to even
    // Every 7th finite non-negative bit pattern, subnormals included, must survive a trip through
    // float.
    for (std::uint32_t h = 0; h < 0x7C00; h += 7)
        ASSERT_EQ(FloatToHalf(HalfToFloat(std::uint16_t(h))), h);
}

TEST(PixelFormat, Sizes)
{
    // Width 5 needs 2 DXT1 blocks of 8 bytes each.
    EXPECT_EQ(RowPitch(D3DFMT_DXT1, 5), 16u);
    EXPECT_EQ(RowCount(D3DFMT_DXT5, 5), 2u);
    // A 1x1 image still takes one whole 16-byte block.
    EXPECT_EQ(LevelByteSize(D3DFMT_DXT5, 1, 1), 16u);
    // 3 pixels at 2 bytes is 6 bytes per row, with no padding to 4, times 3 rows.
    EXPECT_EQ(LevelByteSize(D3DFMT_R5G6B5, 3, 3), 18u);
    EXPECT_EQ(BytesPerPixel(D3DFMT_DXT3), 0u);
    // D24S8 has no row pitch here, so it reports 0.
    EXPECT_EQ(RowPitch(D3DFMT_D24S8, 4), 0u);
    // The larger dimension decides: 1024 halves 10 times to reach 1, plus the top level, is 11.
    EXPECT_EQ(MaxMipLevels(1024, 256), 11u);
    EXPECT_EQ(MaxMipLevels(1, 1), 1u);
}

TEST(ImageFilter, ResizeFilters)
{
    Image flat = Image::Create(D3DFMT_A8R8G8B8, 5, 3);
    for (UINT y = 0; y < 3; ++y)
        for (UINT x = 0; x < 5; ++x)
            SetPixel(flat, x, y, 0x80402010);
    std::string error;
    // A uniform image must stay uniform under every filter, when shrinking, enlarging and
    // collapsing to 1x1.
    for (ImageFilter filter : {ImageFilter::Point, ImageFilter::Linear, ImageFilter::Triangle, ImageFilter::Box}) {
        Image out;
        for (auto [w, h] : {std::pair{2u, 2u}, std::pair{11u, 7u}, std::pair{1u, 1u}}) {
            ASSERT_TRUE(ResizeImage(flat, w, h, filter, out, error)) << error;
            for (UINT y = 0; y < h; ++y)
                for (UINT x = 0; x < w; ++x)
                    ASSERT_EQ(PixelAt(out, x, y), 0x80402010u) << int(filter);
        }
    }

    Image two = Image::Create(D3DFMT_X8R8G8B8, 2, 1);
    SetPixel(two, 0, 0, 0xFF000000);
    SetPixel(two, 1, 0, 0xFF0000C8);
    Image out;
    ASSERT_TRUE(ResizeImage(two, 4, 1, ImageFilter::Linear, out, error));
    // Output centres map to source x = (x+0.5)*2/4 - 0.5, which gives -0.25, 0.25, 0.75 and 1.25.
    // Clamped and interpolated between 0 and 200, these give 0, 50 (0x32), 150 (0x96) and 200
    // (0xC8).
    const std::uint32_t linear[4] = {0xFF000000, 0xFF000032, 0xFF000096, 0xFF0000C8};
    for (UINT x = 0; x < 4; ++x)
        EXPECT_EQ(PixelAt(out, x, 0), linear[x]);
    ASSERT_TRUE(ResizeImage(two, 4, 1, ImageFilter::Point, out, error));
    // Point sampling takes floor((x+0.5)*2/4). Output 1 maps to 0.75, which is source 0, and
    // output 2 maps to 1.25, which is source 1.
    EXPECT_EQ(PixelAt(out, 1, 0), 0xFF000000u);
    EXPECT_EQ(PixelAt(out, 2, 0), 0xFF0000C8u);
    ASSERT_TRUE(ResizeImage(two, 1, 1, ImageFilter::Box, out, error));
    // Box averages both sources: (0+200)/2 = 100 = 0x64.
    EXPECT_EQ(PixelAt(out, 0, 0), 0xFF000064u);

    // A zero dimension, or one beyond kMaxImageDimension, is refused.
    EXPECT_FALSE(ResizeImage(two, 0, 4, ImageFilter::Box, out, error));
    EXPECT_FALSE(ResizeImage(two, kMaxImageDimension + 1, 4, ImageFilter::Box, out, error));
}

// Every channel of every level is the rounded mean of the source pixels it
// covers (halves round up), on odd values where rounding matters, for square,
// wide and one-pixel-tall chains.
TEST(ImageFilter, BoxMipLevelsAreTheRoundedMeanOfTheirBlock)
{
    // 1024x256 is large enough to be built in slices on several threads.
    for (auto [w, h] : {std::pair{8u, 8u}, std::pair{16u, 2u}, std::pair{1u, 8u}, std::pair{1024u, 256u}}) {
        Image image = Image::Create(D3DFMT_A8R8G8B8, w, h);
        std::uint32_t seed = 12345;
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
                // A linear congruential sequence gives repeatable values with odd channels, where
                // rounding matters.
                seed = seed * 1664525u + 1013904223u;
                SetPixel(image, x, y, seed);
            }
        std::string error;
        ASSERT_TRUE(GenerateMipLevels(image, 0, ImageFilter::Box, error)) << error;
        for (UINT l = 1; l < image.mipLevels; ++l) {
            const ImageLevel& upper = image.Level(0, l - 1);
            const ImageLevel& level = image.Level(0, l);
            // The ratio is 2 along a dimension that is still halving and 1 once it has reached 1,
            // as with the 1x8 chain.
            const UINT sx = upper.width / level.width, sy = upper.height / level.height;
            for (UINT y = 0; y < level.height; ++y)
                for (UINT x = 0; x < level.width; ++x)
                    for (int c = 0; c < 4; ++c) {
                        double sum = 0;
                        for (UINT j = 0; j < sy; ++j)
                            for (UINT i = 0; i < sx; ++i)
                                sum += (PixelAt(image, x * sx + i, y * sy + j, 0, l - 1) >> (8 * c)) & 0xFF;
                        // The mean is rounded with halves going up, as in the test comment above.
                        const auto expected = std::uint32_t(std::floor(sum / (sx * sy) + 0.5));
                        ASSERT_EQ((PixelAt(image, x, y, 0, l) >> (8 * c)) & 0xFF, expected)
                            << w << "x" << h << " level " << l << " at " << x << "," << y << " channel " << c;
                    }
        }
    }
}

// A large resize is computed in slices of rows on several threads; every
// row, slice edges included, must still come from the right source pixel.
TEST(ImageFilter, LargeResizeKeepsEveryRow)
{
    constexpr UINT kSource = 1024, kWidth = 700, kHeight = 300;
    Image image = Image::Create(D3DFMT_A8R8G8B8, kSource, kSource);
    std::uint32_t seed = 777;
    for (UINT y = 0; y < kSource; ++y)
        for (UINT x = 0; x < kSource; ++x) {
            seed = seed * 1664525u + 1013904223u;
            SetPixel(image, x, y, seed);
        }
    Image out;
    std::string error;
    ASSERT_TRUE(ResizeImage(image, kWidth, kHeight, ImageFilter::Point, out, error)) << error;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) {
            // Point sampling picks the source pixel under each output centre. Output x=699 maps to
            // floor(699.5*1024/700) = floor(1023.27) = 1023.
            const auto sx = UINT(std::floor((x + 0.5) * kSource / kWidth));
            const auto sy = UINT(std::floor((y + 0.5) * kSource / kHeight));
            ASSERT_EQ(PixelAt(out, x, y), PixelAt(image, sx, sy)) << x << "," << y;
        }
}

TEST(ImageFilter, BoxMipChain)
{
    Image image = Image::Create(D3DFMT_A8R8G8B8, 4, 2);
    const std::uint32_t values[8] = {0x00000000, 0x04000000, 0x10000000, 0x20000000,
                                     0x08000000, 0x0C000000, 0x30000000, 0x40000000};
    for (UINT i = 0; i < 8; ++i)
        SetPixel(image, i % 4, i / 4, values[i]);
    std::string error;
    ASSERT_TRUE(GenerateMipLevels(image, 0, ImageFilter::Box, error)) << error;
    // 4x2 halves to 2x1 and then to 1x1: three levels.
    ASSERT_EQ(image.mipLevels, 3u);
    EXPECT_EQ(image.Level(0, 2).width, 1u);
    // Only alpha is set. The first 2x2 block has alphas 0x00, 0x04, 0x08 and 0x0C, whose mean is
    // 24/4 = 6.
    EXPECT_EQ(PixelAt(image, 0, 0, 0, 1), 0x06000000u);
    // The second block has alphas 0x10, 0x20, 0x30 and 0x40: 160/4 = 40 = 0x28.
    EXPECT_EQ(PixelAt(image, 1, 0, 0, 1), 0x28000000u);
    // The mean of the level-1 values 6 and 40 is 23 = 0x17.
    EXPECT_EQ(PixelAt(image, 0, 0, 0, 2), 0x17000000u);
    EXPECT_EQ(PixelAt(image, 3, 1), 0x40000000u);   // level 0 kept

    // Asking for 4 levels fails because a 4x2 image allows only 3.
    EXPECT_FALSE(GenerateMipLevels(image, 4, ImageFilter::Box, error));
    Image dxt = Image::Create(D3DFMT_DXT1, 4, 4);
    // Mip generation refuses block-compressed images, while resizing accepts them and produces
    // A8R8G8B8.
    EXPECT_FALSE(GenerateMipLevels(dxt, 0, ImageFilter::Box, error));
    // Compressed sources resize to A8R8G8B8.
    Image resized;
    ASSERT_TRUE(ResizeImage(dxt, 2, 2, ImageFilter::Box, resized, error)) << error;
    EXPECT_EQ(resized.format, D3DFMT_A8R8G8B8);
}

} // namespace image_test
