// BMP reading and writing. The documented layout: a 14-byte file header ("BM",
// file size, two reserved words, offset of the pixels), an info header whose
// first word is its own size (12 for the old core header with 16-bit sizes; 40,
// 52, 56, 108 or 124 for the later ones), optional channel masks, the palette,
// then rows padded to 4 bytes, bottom-up unless the height is negative.
// Read: 1/4/8-bit palette, 16/32-bit (plain or with channel masks) and 24-bit.
// Write: 24-bit with a 40-byte info header.
#include "Platform/Image/ImageLocal.h"
#include "Platform/Image/PixelFormat.h"

#include <array>
#include <bit>

namespace Platform::ImageLocal {

namespace {

constexpr std::string_view kBmpTag = "BMP";
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;

enum : std::uint32_t
{
    kPlainRgb = 0,
    kBitFields = 3,
    kAlphaBitFields = 6,
};

// One channel described by a mask: where it sits and how to widen it to 8 bits.
struct Channel
{
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t maxValue = 0;

    static bool Make(std::uint32_t mask, Channel& out)
    {
        out = {};
        if (!mask)
            return true;
        out.mask = mask;
        out.shift = std::countr_zero(mask);
        const std::uint32_t bits = mask >> out.shift;
        if ((bits & (bits + 1)) != 0)   // not one contiguous run of ones
            return false;
        out.maxValue = bits;
        return true;
    }
    std::uint32_t Get(std::uint32_t pixel, std::uint32_t absent) const
    {
        if (!mask)
            return absent;
        const std::uint64_t v = (pixel & mask) >> shift;
        return std::uint32_t((v * 255 + maxValue / 2) / maxValue);
    }
};

struct BmpLayout
{
    std::uint32_t headerSize = 0;
    std::int64_t width = 0, height = 0;
    std::uint32_t bitCount = 0, compression = 0, paletteUsed = 0;
    std::uint32_t masks[4] = {};   // red, green, blue, alpha
    std::size_t paletteOffset = 0;
    std::size_t paletteEntryBytes = 4;
};

bool ParseLayout(Bytes file, BmpLayout& b, std::string& error)
{
    if (!file.Has(0, kFileHeaderSize + 4))
        return Fail(error, kBmpTag, "truncated header");
    b.headerSize = file.U32(kFileHeaderSize);
    if (b.headerSize != 12 && b.headerSize < kInfoHeaderSize)
        return Fail(error, kBmpTag, "unknown info header size");
    if (!file.Has(kFileHeaderSize, b.headerSize))
        return Fail(error, kBmpTag, "truncated header");
    b.paletteOffset = kFileHeaderSize + b.headerSize;
    if (b.headerSize == 12) {
        b.width = file.U16(18);
        b.height = file.U16(20);
        b.bitCount = file.U16(24);
        b.paletteEntryBytes = 3;
    } else {
        b.width = std::int32_t(file.U32(18));
        b.height = std::int32_t(file.U32(22));
        b.bitCount = file.U16(28);
        b.compression = file.U32(30);
        b.paletteUsed = file.U32(46);
    }
    if (b.compression != kPlainRgb && b.compression != kBitFields && b.compression != kAlphaBitFields)
        return Fail(error, kBmpTag, "compressed bitmaps are not supported");
    if (b.compression != kPlainRgb) {
        if (b.bitCount != 16 && b.bitCount != 32)
            return Fail(error, kBmpTag, "channel masks need 16 or 32 bits per pixel");
        // The masks sit inside the larger headers, or right after the 40-byte one.
        const std::size_t count = b.compression == kAlphaBitFields || b.headerSize >= 56 ? 4 : 3;
        if (b.headerSize == kInfoHeaderSize)
            b.paletteOffset += count * 4;
        if (!file.Has(kFileHeaderSize + kInfoHeaderSize, count * 4))
            return Fail(error, kBmpTag, "truncated header");
        for (std::size_t i = 0; i < count; ++i)
            b.masks[i] = file.U32(kFileHeaderSize + kInfoHeaderSize + 4 * i);
    } else if (b.bitCount == 16) {
        b.masks[0] = 0x7C00;
        b.masks[1] = 0x03E0;
        b.masks[2] = 0x001F;
    } else if (b.bitCount == 32) {
        b.masks[0] = 0x00FF0000;
        b.masks[1] = 0x0000FF00;
        b.masks[2] = 0x000000FF;
    } else if (b.bitCount != 1 && b.bitCount != 4 && b.bitCount != 8 && b.bitCount != 24) {
        return Fail(error, kBmpTag, "unsupported bits per pixel");
    }
    return CheckDimensions(b.width < 0 ? 0 : b.width, b.height < 0 ? -b.height : b.height, error, kBmpTag);
}

// Reads the palette into 256 entries; indices past the stored entries stay black.
bool ReadPalette(Bytes file, const BmpLayout& b, std::array<std::uint32_t, 256>& palette, std::string& error)
{
    palette.fill(0xFF000000u);
    const std::size_t full = std::size_t(1) << b.bitCount;
    const std::size_t count = (b.paletteUsed == 0 || b.paletteUsed > full) ? full : b.paletteUsed;
    if (!file.Has(b.paletteOffset, count * b.paletteEntryBytes))
        return Fail(error, kBmpTag, "truncated palette");
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = file.data + b.paletteOffset + i * b.paletteEntryBytes;
        palette[i] = 0xFF000000u | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    }
    return true;
}

} // namespace

bool ReadBmp(Bytes file, ImageInfo& info, Image* image, std::string& error)
{
    BmpLayout b;
    if (!ParseLayout(file, b, error))
        return false;
    const bool hasAlpha = b.masks[3] != 0;
    const D3DFORMAT format = hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    const UINT width = UINT(b.width);
    const UINT height = UINT(b.height < 0 ? -b.height : b.height);
    info.width = width;
    info.height = height;
    info.format = format;
    info.fileFormat = ImageFileFormat::BMP;
    if (!image)
        return true;

    std::array<std::uint32_t, 256> palette{};
    if (b.bitCount <= 8 && !ReadPalette(file, b, palette, error))
        return false;
    Channel channels[4];
    for (int i = 0; i < 4; ++i)
        if (!Channel::Make(b.masks[i], channels[i]))
            return Fail(error, kBmpTag, "channel mask is not contiguous");

    const std::size_t stride = ((std::size_t(width) * b.bitCount + 31) / 32) * 4;
    const std::size_t offset = file.U32(10);
    if (!file.Has(offset, stride * height))
        return Fail(error, kBmpTag, "truncated pixel data");

    Image result = Image::Create(format, width, height);
    ImageLevel& level = result.Level(0, 0);
    std::vector<std::uint32_t> row(width);
    for (UINT y = 0; y < height; ++y) {
        const std::uint8_t* src = file.data + offset + stride * y;
        for (UINT x = 0; x < width; ++x) {
            std::uint32_t argb;
            if (b.bitCount <= 8) {
                const std::size_t bit = std::size_t(x) * b.bitCount;
                const std::uint32_t index = (src[bit / 8] >> (8 - b.bitCount - bit % 8)) & ((1u << b.bitCount) - 1);
                argb = palette[index];
            } else if (b.bitCount == 24) {
                const std::uint8_t* p = src + 3 * std::size_t(x);
                argb = 0xFF000000u | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
            } else {
                const std::uint8_t* p = src + std::size_t(x) * (b.bitCount / 8);
                const std::uint32_t v = b.bitCount == 16 ? std::uint32_t(p[0] | (p[1] << 8))
                                                         : std::uint32_t(p[0] | (p[1] << 8) | (p[2] << 16)) | (std::uint32_t(p[3]) << 24);
                argb = (channels[3].Get(v, 255) << 24) | (channels[0].Get(v, 0) << 16) | (channels[1].Get(v, 0) << 8) |
                       channels[2].Get(v, 0);
            }
            row[x] = argb;
        }
        ConvertRowFromArgb(format, row.data(), level.Row(b.height < 0 ? y : height - 1 - y), width);
    }
    *image = std::move(result);
    return true;
}

} // namespace Platform::ImageLocal

namespace Platform {

bool WriteBmp(const Image& image, std::vector<std::uint8_t>& out, std::string& error)
{
    std::vector<std::uint32_t> argb;
    if (!ImageLocal::TopLevelArgb(image, argb, error, "BMP"))
        return false;
    const UINT width = image.width, height = image.height;
    const std::size_t stride = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
    const std::size_t offset = ImageLocal::kFileHeaderSize + ImageLocal::kInfoHeaderSize;
    const std::size_t total = offset + stride * height;
    std::vector<std::uint8_t> file(total, 0);
    const auto put16 = [&](std::size_t at, std::uint32_t v) {
        file[at] = std::uint8_t(v);
        file[at + 1] = std::uint8_t(v >> 8);
    };
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, v);
        put16(at + 2, v >> 16);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, std::uint32_t(total));
    put32(10, std::uint32_t(offset));
    put32(14, ImageLocal::kInfoHeaderSize);
    put32(18, width);
    put32(22, height);   // positive: rows bottom-up
    put16(26, 1);        // planes
    put16(28, 24);       // bits per pixel
    put32(34, std::uint32_t(stride * height));
    put32(38, 2835);     // 72 dpi in pixels per metre
    put32(42, 2835);
    for (UINT y = 0; y < height; ++y) {
        std::uint8_t* dst = file.data() + offset + stride * (height - 1 - y);
        for (UINT x = 0; x < width; ++x) {
            const std::uint32_t v = argb[std::size_t(y) * width + x];
            dst[3 * x] = std::uint8_t(v);
            dst[3 * x + 1] = std::uint8_t(v >> 8);
            dst[3 * x + 2] = std::uint8_t(v >> 16);
        }
    }
    out = std::move(file);
    return true;
}

} // namespace Platform
