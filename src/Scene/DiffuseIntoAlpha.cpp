// The merge of a diffuse texture's colour into an alpha texture, channel by
// channel in each texture's own pixel layout. Map::CombineWith is what the
// maps use; this merge serves textures whose layouts differ, where a plain
// level copy cannot keep the alpha bits.
#include "Scene/TexMap.h"

#include "Utils/Log.h"

#include <cstdint>
#include <cstring>

namespace {

// The unit named in "Error in %s, line %u" lines (the texture creation unit).
constexpr const char* kSourcePath = "src/Scene/TexMap.cpp";

void LogErrorAt(unsigned line)
{
    LogPrintf(&g_Log, "Error in %s, line %u\n", kSourcePath, line);
}

// Reads one pixel in native byte order; memcpy lets rows start at any alignment. Any width other
// than 32 or 16 bits reads a single byte.
std::uint32_t ReadPixel(const std::uint8_t* at, std::uint32_t bits)
{
    switch (bits) {
    case 32: {
        std::uint32_t value;
        std::memcpy(&value, at, 4);
        return value;
    }
    case 16: {
        std::uint16_t value;
        std::memcpy(&value, at, 2);
        return value;
    }
    default:
        return *at;
    }
}

// Stores what ReadPixel reads: a 16-bit pixel keeps only the low 16 bits of value, and any other
// width keeps only the low byte.
void WritePixel(std::uint8_t* at, std::uint32_t bits, std::uint32_t value)
{
    switch (bits) {
    case 32:
        std::memcpy(at, &value, 4);
        break;
    case 16: {
        const auto narrow = std::uint16_t(value);
        std::memcpy(at, &narrow, 2);
        break;
    }
    default:
        *at = std::uint8_t(value);
        break;
    }
}

// One channel of a source pixel in the destination's width, rounded; a
// channel the source lacks reads as 0.
std::uint32_t Rescale(std::uint32_t pixel, std::uint32_t sourceMask, std::uint32_t sourceShift,
                      std::uint32_t destMask, std::uint32_t destShift)
{
    // The channel maxima come from the masks: mask 0xF800 with shift 11 gives 31. A zero mask on
    // either side means the channel is absent.
    const std::uint32_t sourceMax = sourceMask >> sourceShift;
    const std::uint32_t destMax = destMask >> destShift;
    if (sourceMax == 0 || destMax == 0)
        return 0;
    const std::uint32_t value = (pixel & sourceMask) >> sourceShift;
    // Rounds to the nearest value, in 64 bits so that large maxima cannot overflow. A 5-bit 16
    // scaled into 8 bits gives (16*255+15)/31 = 132, and 31 gives 255.
    const std::uint64_t scaled = (std::uint64_t(value) * destMax + sourceMax / 2) / sourceMax;
    return (std::uint32_t(scaled) << destShift) & destMask;
}

// Layouts with equal width and equal masks let the colour bits be copied as they are, with no
// rescale.
bool SameLayout(const PixelLayout& a, const PixelLayout& b)
{
    return a.bitsPerPixel == b.bitsPerPixel && a.alphaMask == b.alphaMask && a.redMask == b.redMask &&
           a.greenMask == b.greenMask && a.blueMask == b.blueMask;
}

} // namespace

// Walks the diffuse texture's levels in order. A size mismatch, a level the alpha texture lacks,
// or a format GetPixelFormatInfo does not know ends the merge at once with false, and levels
// already merged stay merged. A level that cannot be locked is skipped and the rest are still
// merged, but the result is false.
bool MergeDiffuseIntoAlpha(IDirect3DTexture9* alpha, const std::string& alphaName, IDirect3DTexture9* diffuse,
                           const std::string& diffuseName)
{
    if (!alpha || !diffuse)
        return false;
    const DWORD levels = diffuse->GetLevelCount();
    bool merged = true;
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC diffuseDesc{}, alphaDesc{};
        // The level count is checked before GetLevelDesc, so an alpha texture with fewer levels is
        // reported as a size mismatch.
        const bool described = SUCCEEDED(diffuse->GetLevelDesc(level, &diffuseDesc)) &&
                               level < alpha->GetLevelCount() && SUCCEEDED(alpha->GetLevelDesc(level, &alphaDesc));
        if (!described || diffuseDesc.Width != alphaDesc.Width || diffuseDesc.Height != alphaDesc.Height) {
            LogPrintf(&g_Log, "Error: Diffuse and alpha surfaces has not equal size!\n");
            LogPrintf(&g_Log, "\tAlpha: %s\n", alphaName.c_str());
            LogPrintf(&g_Log, "\tDiffuse: %s\n", diffuseName.c_str());
            return false;
        }
        const PixelLayout from = GetPixelFormatInfo(diffuseDesc.Format);
        if (from.bitsPerPixel == 0) {
            LogErrorAt(573);
            return false;
        }
        const PixelLayout to = GetPixelFormatInfo(alphaDesc.Format);
        if (to.bitsPerPixel == 0) {
            LogErrorAt(580);
            return false;
        }

        D3DLOCKED_RECT source{}, dest{};
        const bool sourceLocked = SUCCEEDED(diffuse->LockRect(level, &source, nullptr, D3DLOCK_READONLY)) &&
                                  source.pBits;
        // The destination is locked only once the source is, so after a failure at most the source
        // needs unlocking.
        const bool destLocked = sourceLocked && SUCCEEDED(alpha->LockRect(level, &dest, nullptr, 0)) && dest.pBits;
        if (!destLocked) {
            LogErrorAt(694);
            if (sourceLocked)
                diffuse->UnlockRect(level);
            merged = false;
            continue;
        }

        const bool same = SameLayout(from, to);
        // Only the destination's colour bits are replaced; its alpha bits and any other bits stay
        // as they were.
        const std::uint32_t colourMask = to.redMask | to.greenMask | to.blueMask;
        const std::uint32_t fromBytes = from.bitsPerPixel / 8, toBytes = to.bitsPerPixel / 8;
        const auto* sourceRow = static_cast<const std::uint8_t*>(source.pBits);
        auto* destRow = static_cast<std::uint8_t*>(dest.pBits);
        // Each row advances by its own surface's Pitch, which may exceed the width times the bytes
        // per pixel.
        for (UINT y = 0; y < diffuseDesc.Height; ++y, sourceRow += source.Pitch, destRow += dest.Pitch) {
            for (UINT x = 0; x < diffuseDesc.Width; ++x) {
                const std::uint32_t colour = ReadPixel(sourceRow + x * fromBytes, from.bitsPerPixel);
                std::uint8_t* at = destRow + x * toBytes;
                std::uint32_t pixel = ReadPixel(at, to.bitsPerPixel) & ~colourMask;
                if (same)
                    pixel |= colour & colourMask;
                else
                    pixel |= Rescale(colour, from.redMask, from.redShift, to.redMask, to.redShift) |
                             Rescale(colour, from.greenMask, from.greenShift, to.greenMask, to.greenShift) |
                             Rescale(colour, from.blueMask, from.blueShift, to.blueMask, to.blueShift);
                WritePixel(at, to.bitsPerPixel, pixel);
            }
        }
        // Both levels are unlocked before the next level is locked.
        alpha->UnlockRect(level);
        diffuse->UnlockRect(level);
    }
    return merged;
}
