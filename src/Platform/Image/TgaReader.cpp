// TGA reading. The documented layout: an 18-byte header (id length, colour-map
// type, image type, colour-map first entry/length/entry bits, x/y origin,
// width, height, pixel bits, descriptor), the image id, the colour map, then
// the pixels, raw or run-length encoded (a packet byte: top bit set = the next
// pixel repeated (n & 127) + 1 times, clear = (n & 127) + 1 literal pixels).
// Descriptor bits 0-3 count alpha bits, bit 4 means right-to-left, bit 5 top-down.
// Runs may cross rows, as many writers produce them.
#include "Platform/Image/ImageLocal.h"
#include "Platform/Image/PixelFormat.h"

#include <algorithm>

namespace Platform::ImageLocal {

namespace {

constexpr std::string_view kTgaTag = "TGA";
constexpr std::size_t kHeaderSize = 18;

enum : std::uint8_t
{
    kColourMapped = 1,
    kTrueColour = 2,
    kGrey = 3,
    kRleColourMapped = 9,
    kRleTrueColour = 10,
    kRleGrey = 11,
};

struct TgaHeader
{
    std::uint8_t idLength, colourMapType, imageType, colourMapEntryBits;
    std::uint16_t colourMapLength, width, height;
    std::uint8_t pixelBits, descriptor;
};

TgaHeader ParseHeader(Bytes file)
{
    return {file.U8(0),  file.U8(1),  file.U8(2),  file.U8(7),  file.U16(5),
            file.U16(12), file.U16(14), file.U8(16), file.U8(17)};
}

// Decodes the pixel stream in file order into `out` (width * height * bpp bytes).
bool ReadPixelStream(Bytes file, std::size_t offset, bool rle, std::size_t bpp, std::vector<std::uint8_t>& out,
                     std::string& error)
{
    const std::size_t total = out.size();
    if (!rle) {
        if (!file.Has(offset, total))
            return Fail(error, kTgaTag, "truncated pixel data");
        std::copy(file.data + offset, file.data + offset + total, out.begin());
        return true;
    }
    std::size_t written = 0;
    while (written < total) {
        if (!file.Has(offset, 1))
            return Fail(error, kTgaTag, "truncated pixel data");
        const std::uint8_t packet = file.data[offset++];
        const std::size_t count = (packet & 0x7F) + 1;
        // A packet running past the last pixel is cut there rather than refused.
        const std::size_t bytes = std::min(count * bpp, total - written);
        if (packet & 0x80) {
            if (!file.Has(offset, bpp))
                return Fail(error, kTgaTag, "truncated pixel data");
            for (std::size_t i = 0; i < bytes; ++i)
                out[written + i] = file.data[offset + i % bpp];
            offset += bpp;
        } else {
            if (!file.Has(offset, bytes))
                return Fail(error, kTgaTag, "truncated pixel data");
            std::copy(file.data + offset, file.data + offset + bytes, out.begin() + std::ptrdiff_t(written));
            offset += count * bpp;
        }
        written += bytes;
    }
    return true;
}

} // namespace

bool LooksLikeTga(Bytes file)
{
    if (!file.Has(0, kHeaderSize))
        return false;
    const TgaHeader h = ParseHeader(file);
    const bool knownType = h.imageType == kColourMapped || h.imageType == kTrueColour || h.imageType == kGrey ||
                           h.imageType == kRleColourMapped || h.imageType == kRleTrueColour || h.imageType == kRleGrey;
    const bool knownDepth =
        h.pixelBits == 8 || h.pixelBits == 15 || h.pixelBits == 16 || h.pixelBits == 24 || h.pixelBits == 32;
    const bool knownMapBits = h.colourMapEntryBits == 0 || h.colourMapEntryBits == 15 ||
                              h.colourMapEntryBits == 16 || h.colourMapEntryBits == 24 || h.colourMapEntryBits == 32;
    return h.colourMapType <= 1 && knownType && knownDepth && knownMapBits && (h.descriptor & 0xC0) == 0;
}

bool ReadTga(Bytes file, ImageInfo& info, Image* image, std::string& error)
{
    if (!file.Has(0, kHeaderSize))
        return Fail(error, kTgaTag, "truncated header");
    const TgaHeader h = ParseHeader(file);
    if (h.imageType == kColourMapped || h.imageType == kRleColourMapped)
        return Fail(error, kTgaTag, "colour-mapped images are not supported");
    const bool grey = h.imageType == kGrey || h.imageType == kRleGrey;
    const bool rle = h.imageType == kRleTrueColour || h.imageType == kRleGrey;
    const UINT alphaBits = h.descriptor & 0x0F;
    D3DFORMAT format;
    if (grey && h.pixelBits == 8)
        format = D3DFMT_L8;
    else if (!grey && (h.pixelBits == 15 || h.pixelBits == 16))
        format = (h.pixelBits == 16 && alphaBits != 0) ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
    else if (!grey && h.pixelBits == 24)
        format = D3DFMT_X8R8G8B8;
    else if (!grey && h.pixelBits == 32)
        format = alphaBits != 0 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    else
        return Fail(error, kTgaTag, "unsupported pixel depth for the image type");
    if (!CheckDimensions(h.width, h.height, error, kTgaTag))
        return false;

    info.width = h.width;
    info.height = h.height;
    info.format = format;
    info.fileFormat = ImageFileFormat::TGA;
    if (!image)
        return true;

    const std::size_t bpp = (h.pixelBits + 7) / 8;
    const std::size_t mapBytes = h.colourMapType == 1 ? std::size_t(h.colourMapLength) * ((h.colourMapEntryBits + 7) / 8) : 0;
    const std::size_t offset = kHeaderSize + h.idLength + mapBytes;
    // Refuse sizes the data cannot hold before allocating for them: raw data
    // needs every byte, and one run packet of 1 + bpp bytes covers at most 128 pixels.
    const std::size_t pixels = std::size_t(h.width) * h.height;
    const std::size_t available = file.Has(offset, 0) ? file.size - offset : 0;
    if ((rle ? available / (1 + bpp) * 128 : available / bpp) < pixels)
        return Fail(error, kTgaTag, "truncated pixel data");
    std::vector<std::uint8_t> stream(pixels * bpp);
    if (!ReadPixelStream(file, offset, rle, bpp, stream, error))
        return false;

    Image result = Image::Create(format, h.width, h.height);
    ImageLevel& level = result.Level(0, 0);
    const bool topDown = (h.descriptor & 0x20) != 0;
    const bool rightToLeft = (h.descriptor & 0x10) != 0;
    const UINT outBpp = BytesPerPixel(format);
    for (UINT row = 0; row < h.height; ++row) {
        std::uint8_t* dst = level.Row(topDown ? row : h.height - 1 - row);
        const std::uint8_t* src = stream.data() + std::size_t(row) * h.width * bpp;
        for (UINT x = 0; x < h.width; ++x) {
            const std::uint8_t* p = src + std::size_t(rightToLeft ? h.width - 1 - x : x) * bpp;
            std::uint8_t* q = dst + std::size_t(x) * outBpp;
            std::copy(p, p + bpp, q);
            if (format == D3DFMT_X8R8G8B8)
                q[3] = 0xFF;   // keep the unused byte defined for 24- and alpha-less 32-bit files
        }
    }
    *image = std::move(result);
    return true;
}

} // namespace Platform::ImageLocal
