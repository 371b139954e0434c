// PNG reading and writing through libpng's simplified interface, which keeps
// its error handling internal (no longjmp crosses our frames) and expands
// palette, grey, low-bit and 16-bit images for us.
#include "Platform/Image/ImageLocal.h"
#include "Platform/Image/PixelFormat.h"

#include <png.h>

namespace Platform::ImageLocal {

namespace {

constexpr std::string_view kPngTag = "PNG";

bool FailPng(png_image& png, std::string& error)
{
    const std::string message = png.message[0] ? png.message : "decoding failed";
    png_image_free(&png);
    return Fail(error, kPngTag, message);
}

} // namespace

bool ReadPng(Bytes file, ImageInfo& info, Image* image, std::string& error)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, file.data, file.size))
        return FailPng(png, error);
    if (!CheckDimensions(png.width, png.height, error, kPngTag)) {
        png_image_free(&png);
        return false;
    }
    // Deflate packs at most 1032 bytes into one, and a pixel takes at least one
    // bit before compression: a header claiming more pixels than that is
    // refused before the pixel buffer is allocated.
    if (std::uint64_t(png.width) * png.height > std::uint64_t(file.size) * 1032 * 8) {
        png_image_free(&png);
        return Fail(error, kPngTag, "image data too short for its size");
    }
    const D3DFORMAT format = (png.format & PNG_FORMAT_FLAG_ALPHA) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    info.width = png.width;
    info.height = png.height;
    info.format = format;
    info.fileFormat = ImageFileFormat::PNG;
    if (!image) {
        png_image_free(&png);
        return true;
    }
    // B, G, R, A bytes are A8R8G8B8 in memory; without alpha in the file the
    // fourth byte comes out 255, as X8R8G8B8 wants it.
    png.format = PNG_FORMAT_BGRA;
    // 16-bit files without gamma information are taken as sRGB like 8-bit
    // ones; libpng would otherwise treat them as linear and brighten them.
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    Image result = Image::Create(format, png.width, png.height);
    if (!png_image_finish_read(&png, nullptr, result.Level(0, 0).bytes.data(), 0, nullptr))
        return FailPng(png, error);
    *image = std::move(result);
    return true;
}

} // namespace Platform::ImageLocal

namespace Platform {

bool WritePng(const Image& image, std::vector<std::uint8_t>& out, std::string& error)
{
    std::vector<std::uint32_t> argb;
    if (!ImageLocal::TopLevelArgb(image, argb, error, ImageLocal::kPngTag))
        return false;
    const bool alpha = FormatHasAlpha(image.format);
    const D3DFORMAT packing = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8;   // B,G,R(,A) bytes
    std::vector<std::uint8_t> pixels(argb.size() * (alpha ? 4 : 3));
    ConvertRowFromArgb(packing, argb.data(), pixels.data(), UINT(argb.size()));

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(png, size, 0, pixels.data(), 0, nullptr))
        return ImageLocal::FailPng(png, error);
    std::vector<std::uint8_t> file(size);
    if (!png_image_write_to_memory(&png, file.data(), &size, 0, pixels.data(), 0, nullptr))
        return ImageLocal::FailPng(png, error);
    file.resize(size);
    out = std::move(file);
    return true;
}

} // namespace Platform
