// CPU-side images: what the texture loaders read from image files, convert,
// resample and hand to the device, and what the surface savers write.
//
// An image has one format for all its pixels, a width and height (depth is
// always 1), a mip chain and one face (2D texture) or six faces (cube map, in
// the device's face order +X, -X, +Y, -Y, +Z, -Z). Every face holds the same
// number of levels. Each level stores its rows tightly packed: `pitch` bytes per
// row of pixels, or per row of 4x4 blocks for block-compressed formats.
//
// Plain data; no thread affinity. Readers, writers and helpers live in
// "Platform/Image/ImageFile.h", "Platform/Image/PixelFormat.h" and
// "Platform/Image/ImageFilter.h".
#pragma once

#include "Platform/D3D9/D3D9Format.h"
#include "Platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Platform {

// The largest width or height any reader accepts or any helper creates, in
// pixels. Beyond every texture size the device offers, and small enough that
// sizes computed from it cannot overflow.
inline constexpr UINT kMaxImageDimension = 16384;

// Where an image came from. The values are those of the documented image file
// format enumeration, so the texture wrappers can pass them on unchanged.
enum class ImageFileFormat : std::uint32_t
{
    BMP = 0,
    JPG = 1,
    TGA = 2,
    PNG = 3,
    DDS = 4,
};

// What kind of texture an image file describes; documented resource type values.
enum class ImageResourceType : std::uint32_t
{
    Texture = 3,
    CubeTexture = 5,
};

// What an image file holds, learnt from its header.
struct ImageInfo
{
    UINT width = 0;       // pixels
    UINT height = 0;      // pixels
    UINT depth = 1;       // always 1: volume textures are not read
    UINT mipLevels = 1;   // levels stored in the file (DDS), else 1
    // The format the reader delivers the pixels in (not always the file's own
    // packing: palette, grey and 24-bit images come as X8R8G8B8 or A8R8G8B8).
    D3DFORMAT format = D3DFMT_UNKNOWN;
    ImageResourceType resourceType = ImageResourceType::Texture;
    ImageFileFormat fileFormat = ImageFileFormat::BMP;
};

// One mip level of one face.
struct ImageLevel
{
    UINT width = 0;    // pixels, at least 1
    UINT height = 0;   // pixels, at least 1
    UINT pitch = 0;    // bytes per pixel row, or per block row for DXT formats
    UINT rows = 0;     // pixel rows, or block rows for DXT formats
    std::vector<std::uint8_t> bytes;   // pitch * rows bytes

    std::uint8_t* Row(UINT row) { return bytes.data() + std::size_t(row) * pitch; }
    const std::uint8_t* Row(UINT row) const { return bytes.data() + std::size_t(row) * pitch; }
};

struct Image
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0;       // of level 0, pixels
    UINT height = 0;      // of level 0, pixels
    UINT mipLevels = 0;   // levels per face
    UINT faces = 0;       // 1, or 6 for a cube map
    // Face-major: face f, level l is levels[f * mipLevels + l].
    std::vector<ImageLevel> levels;

    bool Empty() const { return levels.empty(); }
    bool IsCube() const { return faces == 6; }
    ImageLevel& Level(UINT face, UINT level) { return levels[std::size_t(face) * mipLevels + level]; }
    const ImageLevel& Level(UINT face, UINT level) const { return levels[std::size_t(face) * mipLevels + level]; }

    // A zero-filled image with the given layout. The format must be one that
    // PixelFormat.h knows (asserted); width and height 1..kMaxImageDimension,
    // mipLevels 1..MaxMipLevels(width, height), faces 1 or 6.
    static Image Create(D3DFORMAT format, UINT width, UINT height, UINT mipLevels = 1, UINT faces = 1);
    // The same layout (sizes, pitches, rows) with every level's bytes empty,
    // for a caller that fills the levels itself.
    static Image Layout(D3DFORMAT format, UINT width, UINT height, UINT mipLevels = 1, UINT faces = 1);
};

// The number of levels of a full mip chain down to 1x1 for a level-0 size.
UINT MaxMipLevels(UINT width, UINT height);

// The size of mip level `level` of a level-0 size: halved per level, at least 1.
inline UINT MipDimension(UINT size, UINT level)
{
    UINT v = level < 32 ? size >> level : 0;
    return v ? v : 1;
}

} // namespace Platform
