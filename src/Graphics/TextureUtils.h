// Texel-level access to locked textures and surfaces, independent of their
// pixel format: a small codec (ReadTexel / WriteTexel) and the whole-texture
// operations built on it (fill from colours, alpha from brightness, copy with
// format conversion).
//
// Formats handled (anything else is left untouched by every operation, and
// ReadTexel leaves its output as it was):
//   A8R8G8B8, X8R8G8B8   4 bytes: blue, green, red, alpha (X) bytes
//   R8G8B8               3 bytes: blue, green, red; no alpha
//   R5G6B5               red 11-15, green 5-10, blue 0-4; no alpha
//   X1R5G5B5, A1R5G5B5   red 10-14, green 5-9, blue 0-4, alpha bit 15
//   A4R4G4B4, X4R4G4B4   red 8-11, green 4-7, blue 0-3, alpha 12-15
//   A8R3G3B2             red 5-7, green 2-4, blue 0-1, alpha 8-15
//   V8U8                 "red" U byte 0, "green" V byte 1; no blue, no alpha
//   L6V5U5               "red" U 0-4, "green" V 5-9, "blue" L 10-15; no alpha
// A field of n bits reads as value / (2^n - 1); a component c is written as
// the integer part of c * (2^n - 1), c first clamped to 0..1 (NaN as 0), and
// the texel's other bits are kept. Channels a format lacks read as 0.
//
// The whole-texture operations read the format from level 0 (or the
// surface), lock each level whole with flags 0 (the copy sources read-only)
// and run over every mip level. Thread: the device's thread.
#pragma once

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"

#include <functional>
#include <vector>

// grid[x][y] is the colour (red, green, blue, each 0..1) of texel (x, y).
using ColourGrid = std::vector<std::vector<D3DXVECTOR3>>;
// The colour of texel (x, y) of mip level `level`.
using ColourFunction = std::function<D3DXCOLOR(UINT level, UINT x, UINT y)>;

// True for the formats listed above.
bool IsTexelFormatHandled(D3DFORMAT format);

// Decodes texel `index` of a row into red, green, blue and alpha (0..1).
void ReadTexel(const BYTE* row, D3DFORMAT format, UINT index, D3DXCOLOR& colour);
// Encodes red, green and blue into texel `index` of a row; never writes alpha.
void WriteTexel(BYTE* row, D3DFORMAT format, UINT index, const D3DXCOLOR& colour);

// Every level: texel (x, y) = grid[x][y], alpha (where the format has it) =
// the mean of red, green and blue. Texels the grid does not cover are left
// as they are (logged once per call).
void WriteTextureFromColours(IDirect3DTexture9* texture, const ColourGrid& grid);
// The same for one surface; answers the lock's result.
HRESULT WriteSurfaceFromColours(IDirect3DSurface9* surface, const ColourGrid& grid);
// Every level: texel (x, y) = function(level, x, y), alpha = the mean of red,
// green and blue. An empty function throws std::bad_function_call.
void FillTextureByFormat(IDirect3DTexture9* texture, const ColourFunction& function);
// Every texel = the colour, alpha included; answers the lock's result
// (D3DERR_INVALIDCALL for an unhandled format).
HRESULT FillSurface(IDirect3DSurface9* surface, const D3DXCOLOR& colour);

// Every level: alpha of each texel = the mean of its red, green and blue
// (integer part of mean * alpha maximum; a 1-bit alpha is set only for
// white). Formats without an alpha field are left unchanged.
void SetAlphaFromLuminance(IDirect3DTexture9* texture);
void SetSurfaceAlphaFromLuminance(IDirect3DSurface9* surface);

// Copies the overlapping top-left area texel by texel (colour only; the
// destination's alpha is kept). True when both surfaces have the same size
// and the copy was made. Lock failures log "FAILED to lock destination
// texture!\n" or "FAILED to lock source texture!\n", release what was
// locked and answer false.
bool CopySurfaceConvert(IDirect3DSurface9* dest, IDirect3DSurface9* source);
// Makes every texel of level 0 that equals the colour key fully transparent
// (all bits 0). The key is the opaque colour in the texture's format: for
// A8R8G8B8 the colour as given (its alpha byte included), for A4R4G4B4 and
// A1R5G5B5 the upper 4 or 5 bits of red, green and blue with alpha full.
// Other formats (and a null texture) answer E_FAIL, a failed lock its result;
// S_OK otherwise.
HRESULT SetTextureColorKey(IDirect3DTexture9* texture, D3DCOLOR colour);
// CopySurfaceConvert on each pair of levels both textures have. False when a
// copy fails, a level pair differs in size or the level counts differ. A DXT
// source logs "FAILED to read info from DXT texture!\n" and copies nothing.
bool CopyTextureLevels(IDirect3DTexture9* dest, IDirect3DTexture9* source);
