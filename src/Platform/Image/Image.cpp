#include "Platform/Image/Image.h"

#include "Platform/Image/PixelFormat.h"

#include <algorithm>
#include <cassert>

namespace Platform {

UINT MaxMipLevels(UINT width, UINT height)
{
    UINT size = std::max(width, height);
    UINT levels = 1;
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

Image Image::Create(D3DFORMAT format, UINT width, UINT height, UINT mipLevels, UINT faces)
{
    Image image = Layout(format, width, height, mipLevels, faces);
    for (ImageLevel& level : image.levels)
        level.bytes.assign(std::size_t(level.pitch) * level.rows, 0);
    return image;
}

Image Image::Layout(D3DFORMAT format, UINT width, UINT height, UINT mipLevels, UINT faces)
{
    assert(IsKnownPixelFormat(format) && "Image::Create needs a format PixelFormat.h knows");
    assert(width >= 1 && height >= 1 && width <= kMaxImageDimension && height <= kMaxImageDimension);
    assert(mipLevels >= 1 && mipLevels <= MaxMipLevels(width, height));
    assert(faces == 1 || faces == 6);
    Image image;
    image.format = format;
    image.width = width;
    image.height = height;
    image.mipLevels = mipLevels;
    image.faces = faces;
    image.levels.resize(std::size_t(faces) * mipLevels);
    for (UINT f = 0; f < faces; ++f)
        for (UINT l = 0; l < mipLevels; ++l) {
            ImageLevel& level = image.Level(f, l);
            level.width = MipDimension(width, l);
            level.height = MipDimension(height, l);
            level.pitch = RowPitch(format, level.width);
            level.rows = RowCount(format, level.height);
        }
    return image;
}

} // namespace Platform
