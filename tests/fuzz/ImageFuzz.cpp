// libFuzzer target: arbitrary bytes as an image file (PNG, JPEG, BMP, TGA or
// DDS, told apart by their content). The header alone and then the whole
// image are read; a DDS file is also read again with its top mip level
// dropped, as the texture loader does at reduced quality. Every image that
// is accepted must agree with its header and hold the bytes its levels claim.
#include "FuzzSupport.h"

#include "Platform/Image/ImageFile.h"
#include "Scene/TexMap.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void CheckImage(const Platform::Image& image, const Platform::ImageInfo& info)
{
    if (image.width != info.width || image.height != info.height || image.mipLevels != info.mipLevels ||
        image.levels.size() != std::size_t(image.faces) * image.mipLevels)
        std::abort();
    std::uint64_t sum = 0;
    for (const Platform::ImageLevel& level : image.levels) {
        if (level.bytes.size() != std::size_t(level.pitch) * level.rows || level.width == 0 || level.height == 0)
            std::abort();
        if (!level.bytes.empty())
            sum += level.bytes.front() + level.bytes.back();
    }
    Fuzz::Consume(sum);
}

void ReadWhole(const void* data, std::size_t size)
{
    Platform::Image image;
    Platform::ImageInfo info;
    std::string error;
    if (Platform::ReadImage(data, size, image, &info, error))
        CheckImage(image, info);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Platform::ImageInfo info;
    std::string error;
    const bool header = Platform::ReadImageInfo(data, size, info, error);
    ReadWhole(data, size);
    if (header && info.fileFormat == Platform::ImageFileFormat::DDS) {
        std::vector<std::uint8_t> storage;
        TextureImageData reduced = SkipDdsMipLevels(data, static_cast<std::uint32_t>(size), 1, &storage);
        ReadWhole(reduced.data, reduced.size);
    }
    return 0;
}
