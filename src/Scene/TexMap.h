// Texture creation for the texture maps: format choice by display depth,
// creation from image bytes (with mip levels dropped from compressed DDS
// files and a half-size retry for very large textures), brightness-to-alpha
// conversion, and the process-wide registry of finished environment cubes.
//
// Files: TexMap.cpp (each class's Load, creation, alpha conversion, colour
// combination, environment cubes), TextureFormats.cpp (pixel layouts,
// format choosers), DdsMipLevels.cpp, EnvironmentMap.cpp (the registry),
// DiffuseIntoAlpha.cpp (the layout-converting colour merge).
//
// Textures are created with the device of the device state cache
// (CResourceManager); the device arguments serve the format tests. Every
// texture made here is counted in the cache's memory counters and in
// TextureMemoryStats.
//
// Thread: main thread only; the kept display information and the registry
// are plain globals. Device clean-up calls EnvironmentCubeRegistry::Clear and
// ResetTextureFormatCache before the device goes, since both hold references.
#pragma once

#include "Platform/D3D9/D3D9.h"
#include "Scene/Map.h"

#include <cstdint>
#include <string>
#include <vector>

// Bit layout of an uncompressed pixel format.
struct PixelLayout
{
    std::uint32_t bitsPerPixel = 0;  // 0: a format this unit does not convert
    std::uint32_t alphaMask = 0, alphaShift = 0;
    std::uint32_t redMask = 0, redShift = 0;
    std::uint32_t greenMask = 0, greenShift = 0;
    std::uint32_t blueMask = 0, blueShift = 0;
};

// A8R8G8B8, X8R8G8B8, R5G6B5, X1R5G5B5, A4R4G4B4, A8 and A8R3G3B2; any other
// format gives bits 0.
PixelLayout GetPixelFormatInfo(D3DFORMAT format);

//--- Format choice -----------------------------------------------------------

// Whether the adapter takes the format as a plain texture on the kept display
// mode. The Direct3D object and adapter 0's display mode are fetched on the
// first call and on every call with refresh, and kept. False without a device.
bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh);
// Forgets the kept display information (a new device, or tests).
void ResetTextureFormatCache();

// The first supported format of the chooser's list for the device's current
// display mode (R5G6B5 displays walk the 16-bit list); D3DFMT_UNKNOWN (take
// the image's format) when none is supported.
D3DFORMAT ChooseAlphaFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseDiffuseAlphaFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseOpaqueFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseLightMapFormat(IDirect3DDevice9* device);

//--- Creation ----------------------------------------------------------------

// A managed 2D texture of the requested size from image bytes, with
// request.skipLevels top levels dropped from a DXT DDS image first. Failure
// logs "Error loading texture ..."; at 2048 or more in either dimension it is
// retried once at half size. Null when nothing could be made.
IDirect3DTexture9* CreateTextureFromMemory(IDirect3DDevice9* device, const TextureImageData& image,
                                           const TextureLoadRequest& request, int mipLevels, D3DFORMAT format);

// A DDS image ("DDS " + 124-byte header) in a DXT format with its top
// `levels` mip levels removed: the header gets the reduced size and level
// count and the image data of the dropped levels is cut. The result points
// into *storage (which it fills) or, when nothing is dropped (not a DXT DDS,
// a single level, levels <= 0), at the given bytes. A header that is short
// or claims more data than the file holds is logged and the bytes are
// returned unchanged.
TextureImageData SkipDdsMipLevels(const void* data, std::uint32_t size, int levels,
                                  std::vector<std::uint8_t>* storage);

// Every level: alpha = the mean of red, green and blue (integer division of
// the raw channel values); with binary, means below 5 give 0 and the others
// full alpha. 16- and 32-bit formats of GetPixelFormatInfo only; an unknown
// format logs and stops, a level that cannot be locked is logged and skipped.
void ConvertColorToAlpha(IDirect3DTexture9* texture, bool binary);

// Writes the diffuse texture's colour into the alpha texture, level by level
// over the diffuse texture's levels, keeping the alpha texture's alpha bits.
// Equal layouts copy the colour bits; otherwise each channel is rescaled to
// the alpha texture's channel width (rounded; a channel the diffuse format
// lacks becomes 0). A level whose sizes differ (or that the alpha texture
// lacks) logs "Error: Diffuse and alpha surfaces has not equal size!" with
// both names and stops; an unknown layout logs line 573 (diffuse) or 580
// (alpha) and stops; a level that cannot be locked logs line 694 and is
// skipped. True when every level was merged. (DiffuseIntoAlpha.cpp)
bool MergeDiffuseIntoAlpha(IDirect3DTexture9* alpha, const std::string& alphaName, IDirect3DTexture9* diffuse,
                           const std::string& diffuseName);

//--- Environment cubes -------------------------------------------------------

// The process-wide registry of finished environment cubes by map name. It
// holds one reference on every cube entered, so a cube outlives the map that
// built it for as long as it is registered.
class EnvironmentCubeRegistry
{
public:
    // The registered cube, or null (also for names entered without a cube).
    // No reference is added.
    static IDirect3DBaseTexture9* Find(const std::string& name);
    // Enters (or replaces) the cube under the name; null records a failed
    // cube. Takes a reference of its own.
    static void Register(const std::string& name, IDirect3DBaseTexture9* cube);
    // Releases every registered cube (device teardown, tests).
    static void Clear();
};
