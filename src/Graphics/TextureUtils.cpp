#include "Graphics/TextureUtils.h"

#include "Utils/Log.h"

#include <algorithm>
#include <cstdint>

namespace {

struct Field
{
    std::uint8_t shift = 0;
    std::uint8_t bits = 0;  // 0: the format has no such field

    std::uint32_t Max() const { return (1u << bits) - 1u; }
};

struct Layout
{
    UINT bytes = 0;
    Field r, g, b, a;
};

bool GetLayout(D3DFORMAT format, Layout& layout)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: layout = {4, {16, 8}, {8, 8}, {0, 8}, {24, 8}}; return true;
    // Three bytes per texel: reading or writing a fourth would run past the
    // end of the row (and of the last row's memory).
    case D3DFMT_R8G8B8: layout = {3, {16, 8}, {8, 8}, {0, 8}, {}}; return true;
    case D3DFMT_R5G6B5: layout = {2, {11, 5}, {5, 6}, {0, 5}, {}}; return true;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: layout = {2, {10, 5}, {5, 5}, {0, 5}, {15, 1}}; return true;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: layout = {2, {8, 4}, {4, 4}, {0, 4}, {12, 4}}; return true;
    case D3DFMT_A8R3G3B2: layout = {2, {5, 3}, {2, 3}, {0, 2}, {8, 8}}; return true;
    case D3DFMT_V8U8: layout = {2, {0, 8}, {8, 8}, {}, {}}; return true;
    case D3DFMT_L6V5U5: layout = {2, {0, 5}, {5, 5}, {10, 6}, {}}; return true;
    default: return false;
    }
}

std::uint32_t LoadTexel(const BYTE* p, UINT bytes)
{
    std::uint32_t v = 0;
    for (UINT i = 0; i < bytes; ++i)
        v |= std::uint32_t(p[i]) << (8 * i);
    return v;
}

void StoreTexel(BYTE* p, UINT bytes, std::uint32_t v)
{
    for (UINT i = 0; i < bytes; ++i)
        p[i] = BYTE(v >> (8 * i));
}

float ReadField(std::uint32_t texel, Field f)
{
    return f.bits ? float((texel >> f.shift) & f.Max()) / float(f.Max()) : 0.0f;
}

void PutField(std::uint32_t& texel, Field f, std::uint32_t value)
{
    if (!f.bits)
        return;
    const std::uint32_t mask = f.Max() << f.shift;
    texel = (texel & ~mask) | ((std::min(value, f.Max()) << f.shift) & mask);
}

// Out-of-range components would otherwise spill into the neighbouring field.
void WriteField(std::uint32_t& texel, Field f, float c)
{
    const float clamped = !(c > 0.0f) ? 0.0f : c > 1.0f ? 1.0f : c;
    PutField(texel, f, std::uint32_t(clamped * float(f.Max())));
}

float MeanOf(const D3DXCOLOR& c) { return (c.r + c.g + c.b) * 0.33333334f; }

BYTE* RowOf(const D3DLOCKED_RECT& locked, UINT y) { return static_cast<BYTE*>(locked.pBits) + std::size_t(y) * locked.Pitch; }

// Locks a surface of a handled format whole, runs fn(locked, desc, layout)
// and unlocks. Answers the lock's result (INVALIDCALL for other formats).
template <class Fn>
HRESULT WithLockedSurface(IDirect3DSurface9* surface, DWORD flags, Fn fn)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    Layout layout;
    if (FAILED(surface->GetDesc(&desc)) || !GetLayout(desc.Format, layout))
        return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked{};
    if (HRESULT hr = surface->LockRect(&locked, nullptr, flags); FAILED(hr))
        return hr;
    // A colour function may throw; the surface must not stay locked.
    struct Unlock
    {
        IDirect3DSurface9* surface;
        ~Unlock() { surface->UnlockRect(); }
    } unlock{surface};
    fn(locked, desc, layout);
    return D3D_OK;
}

// Runs op(surface, level) over every level of a texture whose level 0 is in
// a handled format.
template <class Op>
void ForEachLevel(IDirect3DTexture9* texture, Op op)
{
    D3DSURFACE_DESC top{};
    Layout layout;
    if (!texture || FAILED(texture->GetLevelDesc(0, &top)) || !GetLayout(top.Format, layout))
        return;
    const DWORD levels = texture->GetLevelCount();
    for (UINT level = 0; level < levels; ++level) {
        struct Held
        {
            IDirect3DSurface9* p = nullptr;
            ~Held()
            {
                if (p)
                    p->Release();
            }
        } surface;
        if (SUCCEEDED(texture->GetSurfaceLevel(level, &surface.p)))
            op(surface.p, level);
    }
}

// Writes colourAt(x, y) (false: leave the texel) into every texel; alpha, where
// the format has it, becomes the mean of red, green and blue.
template <class ColourAt>
HRESULT WriteColours(IDirect3DSurface9* surface, ColourAt colourAt)
{
    return WithLockedSurface(surface, 0, [&](const D3DLOCKED_RECT& locked, const D3DSURFACE_DESC& desc,
                                             const Layout& layout) {
        for (UINT x = 0; x < desc.Width; ++x)
            for (UINT y = 0; y < desc.Height; ++y) {
                D3DXCOLOR colour;
                if (!colourAt(x, y, colour))
                    continue;
                BYTE* texel = RowOf(locked, y) + std::size_t(x) * layout.bytes;
                std::uint32_t v = LoadTexel(texel, layout.bytes);
                WriteField(v, layout.r, colour.r);
                WriteField(v, layout.g, colour.g);
                WriteField(v, layout.b, colour.b);
                WriteField(v, layout.a, MeanOf(colour));
                StoreTexel(texel, layout.bytes, v);
            }
    });
}

// A grid lookup that skips (and reports once) texels the grid does not cover.
struct GridLookup
{
    const ColourGrid& grid;
    bool* uncovered;

    bool operator()(UINT x, UINT y, D3DXCOLOR& colour) const
    {
        if (x >= grid.size() || y >= grid[x].size()) {
            *uncovered = true;
            return false;
        }
        const D3DXVECTOR3& c = grid[x][y];
        colour = D3DXCOLOR(c.x, c.y, c.z, 1.0f);
        return true;
    }
};

void ReportUncovered(bool uncovered)
{
    if (uncovered)
        LogPrintf(&g_Log, "TEXTURE: the colour grid does not cover the whole texture; texels outside it are left unchanged\n");
}

bool IsDxt(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

} // namespace

bool IsTexelFormatHandled(D3DFORMAT format)
{
    Layout layout;
    return GetLayout(format, layout);
}

void ReadTexel(const BYTE* row, D3DFORMAT format, UINT index, D3DXCOLOR& colour)
{
    Layout layout;
    if (!row || !GetLayout(format, layout))
        return;
    const std::uint32_t v = LoadTexel(row + std::size_t(index) * layout.bytes, layout.bytes);
    colour = D3DXCOLOR(ReadField(v, layout.r), ReadField(v, layout.g), ReadField(v, layout.b), ReadField(v, layout.a));
}

void WriteTexel(BYTE* row, D3DFORMAT format, UINT index, const D3DXCOLOR& colour)
{
    Layout layout;
    if (!row || !GetLayout(format, layout))
        return;
    BYTE* texel = row + std::size_t(index) * layout.bytes;
    std::uint32_t v = LoadTexel(texel, layout.bytes);
    WriteField(v, layout.r, colour.r);
    WriteField(v, layout.g, colour.g);
    WriteField(v, layout.b, colour.b);
    StoreTexel(texel, layout.bytes, v);
}

HRESULT WriteSurfaceFromColours(IDirect3DSurface9* surface, const ColourGrid& grid)
{
    bool uncovered = false;
    const HRESULT hr = WriteColours(surface, GridLookup{grid, &uncovered});
    ReportUncovered(uncovered);
    return hr;
}

void WriteTextureFromColours(IDirect3DTexture9* texture, const ColourGrid& grid)
{
    bool uncovered = false;
    ForEachLevel(texture, [&](IDirect3DSurface9* surface, UINT) { WriteColours(surface, GridLookup{grid, &uncovered}); });
    ReportUncovered(uncovered);
}

void FillTextureByFormat(IDirect3DTexture9* texture, const ColourFunction& function)
{
    ForEachLevel(texture, [&](IDirect3DSurface9* surface, UINT level) {
        WriteColours(surface, [&](UINT x, UINT y, D3DXCOLOR& colour) {
            colour = function(level, x, y);
            return true;
        });
    });
}

HRESULT FillSurface(IDirect3DSurface9* surface, const D3DXCOLOR& colour)
{
    return WithLockedSurface(surface, 0, [&](const D3DLOCKED_RECT& locked, const D3DSURFACE_DESC& desc,
                                             const Layout& layout) {
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x) {
                BYTE* texel = RowOf(locked, y) + std::size_t(x) * layout.bytes;
                std::uint32_t v = LoadTexel(texel, layout.bytes);
                WriteField(v, layout.r, colour.r);
                WriteField(v, layout.g, colour.g);
                WriteField(v, layout.b, colour.b);
                WriteField(v, layout.a, colour.a);
                StoreTexel(texel, layout.bytes, v);
            }
    });
}

void SetSurfaceAlphaFromLuminance(IDirect3DSurface9* surface)
{
    WithLockedSurface(surface, 0, [](const D3DLOCKED_RECT& locked, const D3DSURFACE_DESC& desc, const Layout& layout) {
        if (!layout.a.bits)
            return;
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x) {
                BYTE* texel = RowOf(locked, y) + std::size_t(x) * layout.bytes;
                std::uint32_t v = LoadTexel(texel, layout.bytes);
                const float sum = ReadField(v, layout.r) + ReadField(v, layout.g) + ReadField(v, layout.b);
                PutField(v, layout.a, std::uint32_t(sum * 0.33333334f * float(layout.a.Max())));
                StoreTexel(texel, layout.bytes, v);
            }
    });
}

void SetAlphaFromLuminance(IDirect3DTexture9* texture)
{
    ForEachLevel(texture, [](IDirect3DSurface9* surface, UINT) { SetSurfaceAlphaFromLuminance(surface); });
}

bool CopySurfaceConvert(IDirect3DSurface9* dest, IDirect3DSurface9* source)
{
    D3DSURFACE_DESC destDesc{}, sourceDesc{};
    if (!dest || !source || dest == source || FAILED(dest->GetDesc(&destDesc)) || FAILED(source->GetDesc(&sourceDesc)))
        return false;
    Layout destLayout, sourceLayout;
    if (!GetLayout(destDesc.Format, destLayout) || !GetLayout(sourceDesc.Format, sourceLayout))
        return false;
    const UINT rows = std::min(destDesc.Height, sourceDesc.Height);
    const UINT columns = std::min(destDesc.Width, sourceDesc.Width);

    D3DLOCKED_RECT destLocked{}, sourceLocked{};
    if (FAILED(dest->LockRect(&destLocked, nullptr, 0))) {
        LogPrintf(&g_Log, "FAILED to lock destination texture!\n");
        return false;
    }
    if (FAILED(source->LockRect(&sourceLocked, nullptr, D3DLOCK_READONLY))) {
        LogPrintf(&g_Log, "FAILED to lock source texture!\n");
        dest->UnlockRect();
        return false;
    }
    for (UINT y = 0; y < rows; ++y)
        for (UINT x = 0; x < columns; ++x) {
            D3DXCOLOR colour;
            ReadTexel(RowOf(sourceLocked, y), sourceDesc.Format, x, colour);
            WriteTexel(RowOf(destLocked, y), destDesc.Format, x, colour);
        }
    source->UnlockRect();
    dest->UnlockRect();
    return destDesc.Width == sourceDesc.Width && destDesc.Height == sourceDesc.Height;
}

bool CopyTextureLevels(IDirect3DTexture9* dest, IDirect3DTexture9* source)
{
    D3DSURFACE_DESC top{};
    if (!dest || !source || FAILED(source->GetLevelDesc(0, &top)))
        return false;
    if (IsDxt(top.Format)) {
        LogPrintf(&g_Log, "FAILED to read info from DXT texture!\n");
        return false;
    }
    const DWORD destLevels = dest->GetLevelCount(), sourceLevels = source->GetLevelCount();
    bool result = destLevels == sourceLevels;
    for (UINT level = 0; level < std::min(destLevels, sourceLevels); ++level) {
        IDirect3DSurface9* to = nullptr;
        IDirect3DSurface9* from = nullptr;
        if (SUCCEEDED(dest->GetSurfaceLevel(level, &to)) && SUCCEEDED(source->GetSurfaceLevel(level, &from))) {
            if (!CopySurfaceConvert(to, from))
                result = false;
        } else {
            result = false;
        }
        if (to)
            to->Release();
        if (from)
            from->Release();
    }
    return result;
}

HRESULT SetTextureColorKey(IDirect3DTexture9* texture, D3DCOLOR colour)
{
    D3DSURFACE_DESC desc{};
    if (!texture || FAILED(texture->GetLevelDesc(0, &desc)))
        return E_FAIL;
    const std::uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    std::uint32_t key = 0;
    UINT bytes = 0;
    switch (desc.Format) {
    case D3DFMT_A8R8G8B8: key = colour, bytes = 4; break;
    case D3DFMT_A4R4G4B4: key = 0xF000u | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4), bytes = 2; break;
    case D3DFMT_A1R5G5B5: key = 0x8000u | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3), bytes = 2; break;
    default: return E_FAIL;
    }
    D3DLOCKED_RECT locked{};
    if (HRESULT hr = texture->LockRect(0, &locked, nullptr, 0); FAILED(hr))
        return hr;
    for (UINT y = 0; y < desc.Height; ++y) {
        BYTE* row = RowOf(locked, y);
        for (UINT x = 0; x < desc.Width; ++x)
            if (LoadTexel(row + x * bytes, bytes) == key)
                StoreTexel(row + x * bytes, bytes, 0);
    }
    texture->UnlockRect(0);
    return S_OK;
}
