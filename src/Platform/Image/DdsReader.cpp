// DDS reading. The documented layout: the magic "DDS ", a 124-byte header
// (size, flags, height, width, pitch or linear size, depth, mip count, eleven
// reserved words, a 32-byte pixel format of size, flags, FourCC, bit count and
// red/green/blue/alpha masks, then four caps words and one reserved word), and
// the pixels at offset 128: for each face in the order +X, -X, +Y, -Y, +Z, -Z,
// its mip chain from the largest level down, each level tightly packed
// (uncompressed rows of width * bytes per pixel, or rows of 4x4 blocks).
#include "Platform/Image/ImageLocal.h"
#include "Platform/Image/PixelFormat.h"

#include <algorithm>

namespace Platform::ImageLocal {

namespace {

constexpr std::string_view kDdsTag = "DDS";
constexpr std::size_t kHeaderEnd = 128;

// Field offsets from the start of the file (after the 4-byte magic).
enum : std::size_t
{
    kSize = 4,
    kFlags = 8,
    kHeight = 12,
    kWidth = 16,
    kDepth = 24,
    kMipCount = 28,
    kPfFlags = 80,
    kPfFourCC = 84,
    kPfBitCount = 88,
    kPfRedMask = 92,
    kPfGreenMask = 96,
    kPfBlueMask = 100,
    kPfAlphaMask = 104,
    kCaps2 = 112,
};

enum : std::uint32_t
{
    kFlagDepth = 0x800000,
    kPfAlphaPixels = 0x1,
    kPfAlpha = 0x2,
    kPfFourCCFlag = 0x4,
    kPfRgb = 0x40,
    kPfLuminance = 0x20000,
    kCaps2Cube = 0x200,
    kCaps2AllFaces = 0xFC00,
    kCaps2Volume = 0x200000,
};

struct MaskedFormat
{
    std::uint32_t bits, red, green, blue, alpha;
    D3DFORMAT format;
};

// Masked layouts, each listed with and without alpha; the alpha variant applies
// only when the alpha flag is set.
constexpr MaskedFormat kRgbFormats[] = {
    {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, D3DFMT_A8R8G8B8}, {32, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_X8R8G8B8},
    {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, D3DFMT_A8B8G8R8}, {32, 0xFF, 0xFF00, 0xFF0000, 0, D3DFMT_X8B8G8R8},
    {24, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_R8G8B8},            {16, 0xF800, 0x7E0, 0x1F, 0, D3DFMT_R5G6B5},
    {16, 0x7C00, 0x3E0, 0x1F, 0x8000, D3DFMT_A1R5G5B5},         {16, 0x7C00, 0x3E0, 0x1F, 0, D3DFMT_X1R5G5B5},
    {16, 0xF00, 0xF0, 0xF, 0xF000, D3DFMT_A4R4G4B4},            {16, 0xF00, 0xF0, 0xF, 0, D3DFMT_X4R4G4B4},
};

D3DFORMAT PixelFormatOf(Bytes file, std::string& error)
{
    const std::uint32_t flags = file.U32(kPfFlags);
    const std::uint32_t fourCC = file.U32(kPfFourCC);
    const std::uint32_t bits = file.U32(kPfBitCount);
    const std::uint32_t red = file.U32(kPfRedMask), green = file.U32(kPfGreenMask), blue = file.U32(kPfBlueMask);
    const std::uint32_t alpha = (flags & (kPfAlphaPixels | kPfAlpha)) ? file.U32(kPfAlphaMask) : 0;
    if (flags & kPfFourCCFlag) {
        if (fourCC == MakeFourCC('D', 'X', '1', '0')) {
            Fail(error, kDdsTag, "extended (DX10) headers are not supported");
            return D3DFMT_UNKNOWN;
        }
        // Besides the DXT codes, the FourCC may hold a plain format number (R16F is 111).
        const D3DFORMAT format = D3DFORMAT(fourCC);
        if (IsKnownPixelFormat(format))
            return format;
    } else if (flags & kPfRgb) {
        for (const MaskedFormat& m : kRgbFormats)
            if (m.bits == bits && m.red == red && m.green == green && m.blue == blue && m.alpha == alpha)
                return m.format;
    } else if (flags & kPfLuminance) {
        if (bits == 8 && red == 0xFF && alpha == 0)
            return D3DFMT_L8;
        if (bits == 16 && red == 0xFF && alpha == 0xFF00)
            return D3DFMT_A8L8;
    } else if ((flags & (kPfAlpha | kPfAlphaPixels)) && bits == 8 && alpha == 0xFF) {
        return D3DFMT_A8;
    }
    Fail(error, kDdsTag, "unsupported pixel format");
    return D3DFMT_UNKNOWN;
}

} // namespace

bool ReadDds(Bytes file, ImageInfo& info, Image* image, std::string& error)
{
    if (!file.Has(0, kHeaderEnd))
        return Fail(error, kDdsTag, "truncated header");
    if (file.U32(kSize) != 124)
        return Fail(error, kDdsTag, "bad header size");
    const std::uint32_t width = file.U32(kWidth), height = file.U32(kHeight);
    if (!CheckDimensions(width, height, error, kDdsTag))
        return false;
    const std::uint32_t caps2 = file.U32(kCaps2);
    if ((caps2 & kCaps2Volume) || ((file.U32(kFlags) & kFlagDepth) && file.U32(kDepth) > 1))
        return Fail(error, kDdsTag, "volume textures are not supported");
    const bool cube = (caps2 & kCaps2Cube) != 0;
    if (cube && (caps2 & kCaps2AllFaces) != kCaps2AllFaces)
        return Fail(error, kDdsTag, "cube maps without all six faces are not supported");
    if (cube && width != height)
        return Fail(error, kDdsTag, "cube map faces are not square");
    // Writers disagree on the mip-count flag; a count of 0 or 1 both mean one level.
    const UINT mipLevels = std::max<std::uint32_t>(1, file.U32(kMipCount));
    if (mipLevels > MaxMipLevels(width, height))
        return Fail(error, kDdsTag, "more mip levels than the image size allows");
    const D3DFORMAT format = PixelFormatOf(file, error);
    if (format == D3DFMT_UNKNOWN)
        return false;

    info.width = width;
    info.height = height;
    info.mipLevels = mipLevels;
    info.format = format;
    info.resourceType = cube ? ImageResourceType::CubeTexture : ImageResourceType::Texture;
    info.fileFormat = ImageFileFormat::DDS;
    if (!image)
        return true;

    const UINT faces = cube ? 6 : 1;
    std::uint64_t total = 0;
    for (UINT l = 0; l < mipLevels; ++l)
        total += LevelByteSize(format, MipDimension(width, l), MipDimension(height, l));
    total *= faces;
    if (!file.Has(kHeaderEnd, total))
        return Fail(error, kDdsTag, "truncated pixel data");

    Image result = Image::Create(format, width, height, mipLevels, faces);
    const std::uint8_t* src = file.data + kHeaderEnd;
    for (ImageLevel& level : result.levels) {
        std::copy(src, src + level.bytes.size(), level.bytes.begin());
        src += level.bytes.size();
    }
    *image = std::move(result);
    return true;
}

} // namespace Platform::ImageLocal
