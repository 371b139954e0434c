// Dropping the top mip levels of a compressed DDS image in its file bytes,
// so that a texture scaled down for quality costs no decoding or resampling.
//
// Layout (the DDS file standard): "DDS ", then a 124-byte header with the
// height at byte 12, the width at 16, the mip-map count at 28 and the pixel
// format's FourCC at 84 and the second caps word at 112 (offsets from the
// start of the file); the image data follows at byte 128, largest level
// first. A cube file holds its six faces one after the other, each with its
// whole chain of levels, so the levels are cut from every face.
#include "Scene/TexMap.h"

#include "Utils/Log.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kDdsPrefixSize = 128;
constexpr std::uint32_t kHeightOffset = 12;
constexpr std::uint32_t kWidthOffset = 16;
constexpr std::uint32_t kMipCountOffset = 28;
constexpr std::uint32_t kFourCCOffset = 84;
constexpr std::uint32_t kCaps2Offset = 112;
constexpr std::uint32_t kCaps2Cube = 0x200;
constexpr std::uint32_t kCaps2Volume = 0x200000;

std::uint32_t ReadLe32(const std::uint8_t* bytes, std::uint32_t offset)
{
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
           std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

void WriteLe32(std::uint8_t* bytes, std::uint32_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + std::uint32_t(i)] = std::uint8_t(value >> (8 * i));
}

// Bytes of one level: DXT data comes in 4x4 blocks of 8 (DXT1) or 16 bytes,
// which for sizes that are multiples of four is w x h / 2 and w x h.
std::uint64_t LevelBytes(std::uint32_t width, std::uint32_t height, bool dxt1)
{
    const std::uint64_t blocks = std::uint64_t(std::max(1u, (width + 3) / 4)) * std::max(1u, (height + 3) / 4);
    return blocks * (dxt1 ? 8u : 16u);
}

} // namespace

TextureImageData SkipDdsMipLevels(const void* data, std::uint32_t size, int levels,
                                  std::vector<std::uint8_t>* storage)
{
    const TextureImageData unchanged{data, size};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (!bytes || levels <= 0 || size < 4 || std::memcmp(bytes, "DDS ", 4) != 0)
        return unchanged;
    if (size < kDdsPrefixSize) {
        LogPrintf(&g_Log, "TEXTURE: DDS image of %u bytes is shorter than its header; mip levels kept\n", size);
        return unchanged;
    }
    if (std::memcmp(bytes + kFourCCOffset, "DXT", 3) != 0)
        return unchanged;

    const bool dxt1 = bytes[kFourCCOffset + 3] == '1';
    std::uint32_t height = ReadLe32(bytes, kHeightOffset);
    std::uint32_t width = ReadLe32(bytes, kWidthOffset);
    std::uint32_t count = ReadLe32(bytes, kMipCountOffset);
    if (width == 0 || height == 0) {
        LogPrintf(&g_Log, "TEXTURE: DDS image with size %u x %u; mip levels kept\n", width, height);
        return unchanged;
    }

    // A chain longer than the halvings of the size is no image (and would
    // make the walk below long).
    std::uint32_t fullChain = 1;
    for (std::uint32_t edge = std::max(width, height); edge > 1; edge /= 2)
        ++fullChain;
    if (count > fullChain) {
        LogPrintf(&g_Log, "TEXTURE: DDS image with %u mip levels for %u x %u; mip levels kept\n", count, width,
                  height);
        return unchanged;
    }
    // A volume's slices would need their own cut; its levels are kept.
    const std::uint32_t caps2 = ReadLe32(bytes, kCaps2Offset);
    if (caps2 & kCaps2Volume)
        return unchanged;
    const std::uint64_t faces = (caps2 & kCaps2Cube) ? 6 : 1;

    std::uint64_t sum = 0;    // bytes cut from the front of each face
    std::uint64_t chain = 0;  // bytes of each face's whole chain
    for (std::uint32_t level = 0, w = width, h = height; level < std::max(count, 1u); ++level) {
        const std::uint64_t levelBytes = LevelBytes(w, h, dxt1);
        if (int(level) < levels && level + 1 < count) {
            sum += levelBytes;
            width = std::max(1u, width / 2);
            height = std::max(1u, height / 2);
        }
        chain += levelBytes;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    if (sum == 0)
        return unchanged;
    // The header must not promise more data than the file holds: cutting
    // past the end would read beyond the image, and cutting a short cube
    // would shift its faces into one another.
    if (faces * chain > std::uint64_t(size) - kDdsPrefixSize) {
        LogPrintf(&g_Log, "TEXTURE: DDS image of %u bytes holds less data than its header claims; mip levels kept\n",
                  size);
        return unchanged;
    }
    const std::uint32_t cut = std::uint32_t(std::min<std::uint64_t>(count - 1, std::uint64_t(levels)));

    storage->assign(bytes, bytes + kDdsPrefixSize);
    for (std::uint64_t face = 0; face < faces; ++face) {
        const std::uint8_t* start = bytes + kDdsPrefixSize + face * chain;
        storage->insert(storage->end(), start + sum, start + chain);
    }
    // Whatever follows the faces travels along unchanged.
    storage->insert(storage->end(), bytes + kDdsPrefixSize + faces * chain, bytes + size);
    WriteLe32(storage->data(), kHeightOffset, height);
    WriteLe32(storage->data(), kWidthOffset, width);
    WriteLe32(storage->data(), kMipCountOffset, count - cut);
    return {storage->data(), std::uint32_t(storage->size())};
}
