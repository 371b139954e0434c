// Dropping the top mip levels of a compressed DDS image in its file bytes,
// so that a texture scaled down for quality costs no decoding or resampling.
//
// Layout (the DDS file standard): "DDS ", then a 124-byte header with the
// height at byte 12, the width at 16, the mip-map count at 28 and the pixel
// format's FourCC at 84 (offsets from the start of the file); the image data
// follows at byte 128, largest level first.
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

    std::uint64_t sum = 0;
    for (int i = 0; i < levels && count > 1; ++i) {
        sum += LevelBytes(width, height, dxt1);
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        --count;
    }
    if (sum == 0)
        return unchanged;
    // The header must not promise more data than the file holds: cutting
    // past the end would read beyond the image.
    if (sum >= std::uint64_t(size) - kDdsPrefixSize) {
        LogPrintf(&g_Log, "TEXTURE: DDS image of %u bytes holds less data than its header claims; mip levels kept\n",
                  size);
        return unchanged;
    }

    const std::uint32_t newSize = std::uint32_t(size - sum);
    storage->assign(bytes, bytes + kDdsPrefixSize);
    storage->insert(storage->end(), bytes + kDdsPrefixSize + sum, bytes + size);
    WriteLe32(storage->data(), kHeightOffset, height);
    WriteLe32(storage->data(), kWidthOffset, width);
    WriteLe32(storage->data(), kMipCountOffset, count);
    return {storage->data(), newSize};
}
