// Texture creation: requirements against the device's caps and formats,
// empty textures, and textures from image files, memory and resources.
#include "Platform/D3DX/D3DXTexture.h"

#include "Platform/D3DX/D3DXTextureLocal.h"
#include "Platform/Image/ImageFile.h"
#include "Platform/Image/PixelFormat.h"
#include "Platform/PlatformLog.h"
#include "Platform/Resources.h"

#include <algorithm>
#include <span>

using namespace Platform;
using namespace Platform::D3DXLocal;

namespace {

//-----------------------------------------------------------------------------
// Requirements
//-----------------------------------------------------------------------------

bool IsSpecialSize(UINT v) { return v >= D3DX_FROM_FILE; }

UINT NextPowerOfTwo(UINT v)
{
    UINT p = 1;
    while (p < v && p < (1u << 31))
        p <<= 1;
    return p;
}

UINT PowerOfTwoBelow(UINT v)
{
    UINT p = 1;
    while (p <= v / 2)
        p <<= 1;
    return p;
}

// Formats with an alpha channel, beyond those the image code converts.
bool HasAlphaChannel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R3G3B2:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A16B16G16R16:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_A32B32G32R32F:
    case D3DFMT_A8P8:
    case D3DFMT_A4L4: return true;
    default: return FormatHasAlpha(format);
    }
}

bool IsFloatFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_R16F:
    case D3DFMT_G16R16F:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_G32R32F:
    case D3DFMT_A32B32G32R32F: return true;
    default: return false;
    }
}

// What the device offers for a resource kind, asked once per call.
class FormatSupport
{
public:
    FormatSupport(IDirect3DDevice9* device, const D3DCAPS9& caps) : m_caps(caps)
    {
        // A device that cannot name its Direct3D object (a bare test device)
        // is taken to accept every format; its CreateTexture still decides.
        if (FAILED(device->GetDirect3D(m_d3d.out())))
            return;
        D3DDISPLAYMODE mode{};
        m_adapterFormat = SUCCEEDED(device->GetDisplayMode(0, &mode)) && mode.Format != D3DFMT_UNKNOWN
                              ? mode.Format
                              : D3DFMT_X8R8G8B8;
    }

    bool Supported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format)
    {
        if (!m_d3d)
            return true;
        return SUCCEEDED(
            m_d3d->CheckDeviceFormat(m_caps.AdapterOrdinal, m_caps.DeviceType, m_adapterFormat, usage, type, format));
    }

    // The format itself when supported, else the nearest supported one, else UNKNOWN.
    D3DFORMAT Choose(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format)
    {
        if (Supported(usage, type, format))
            return format;
        static constexpr D3DFORMAT kFloat[] = {D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F, D3DFMT_A8R8G8B8};
        static constexpr D3DFORMAT kAlpha[] = {D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5};
        static constexpr D3DFORMAT kOpaque[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8B8G8R8, D3DFMT_R5G6B5,
                                                D3DFMT_X1R5G5B5};
        const std::span<const D3DFORMAT> candidates = IsFloatFormat(format)     ? std::span<const D3DFORMAT>(kFloat)
                                                      : HasAlphaChannel(format) ? std::span<const D3DFORMAT>(kAlpha)
                                                                                : std::span<const D3DFORMAT>(kOpaque);
        for (D3DFORMAT candidate : candidates)
            if (candidate != format && Supported(usage, type, candidate))
                return candidate;
        return D3DFMT_UNKNOWN;
    }

private:
    D3DCAPS9 m_caps;
    Ref<IDirect3D9> m_d3d;
    D3DFORMAT m_adapterFormat = D3DFMT_X8R8G8B8;
};

HRESULT CheckRequirements(IDirect3DDevice9* device, D3DRESOURCETYPE type, UINT* pWidth, UINT* pHeight,
                          UINT* pNumMipLevels, DWORD usage, D3DFORMAT* pFormat)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    D3DCAPS9 caps{};
    if (HRESULT hr = device->GetDeviceCaps(&caps); FAILED(hr))
        return hr;
    const bool cube = type == D3DRTYPE_CUBETEXTURE;
    const UINT requestedLevels = pNumMipLevels ? *pNumMipLevels : D3DX_DEFAULT;

    const auto fixSize = [](UINT v) { return v == 0 ? 1u : IsSpecialSize(v) ? 256u : v; };
    UINT width = fixSize(pWidth ? *pWidth : D3DX_DEFAULT);
    UINT height = cube ? width : fixSize(pHeight ? *pHeight : D3DX_DEFAULT);

    const bool pow2 = cube ? (caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2) != 0
                           : (caps.TextureCaps & D3DPTEXTURECAPS_POW2) &&
                                 !((caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) && requestedLevels == 1);
    if (pow2) {
        width = NextPowerOfTwo(width);
        height = NextPowerOfTwo(height);
    }
    if (cube || (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY))
        width = height = std::max(width, height);
    const auto clampTo = [pow2](UINT v, DWORD maximum) {
        if (maximum == 0 || v <= maximum)
            return v;
        return pow2 ? PowerOfTwoBelow(maximum) : UINT(maximum);
    };
    width = clampTo(width, caps.MaxTextureWidth);
    height = clampTo(height, cube ? caps.MaxTextureWidth : caps.MaxTextureHeight);
    if (cube)
        width = height = std::min(width, height);

    const DWORD mipCap = cube ? D3DPTEXTURECAPS_MIPCUBEMAP : D3DPTEXTURECAPS_MIPMAP;
    const UINT fullChain = MaxMipLevels(width, height);
    UINT levels = (caps.TextureCaps & mipCap) == 0                   ? 1
                  : requestedLevels == 0 || IsSpecialSize(requestedLevels) ? fullChain
                                                                          : std::min(requestedLevels, fullChain);

    D3DFORMAT format = pFormat ? *pFormat : D3DFMT_UNKNOWN;
    if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE)
        format = D3DFMT_A8R8G8B8;
    FormatSupport support(device, caps);
    const D3DFORMAT chosen = support.Choose(usage, type, format);
    if (chosen == D3DFMT_UNKNOWN)
        return D3DERR_NOTAVAILABLE;

    if (pWidth)
        *pWidth = width;
    if (pHeight)
        *pHeight = height;
    if (pNumMipLevels)
        *pNumMipLevels = levels;
    if (pFormat)
        *pFormat = chosen;
    return D3D_OK;
}

//-----------------------------------------------------------------------------
// Loading
//-----------------------------------------------------------------------------

struct LoadRequest
{
    UINT width = D3DX_DEFAULT;   // the edge length for cube textures
    UINT height = D3DX_DEFAULT;
    UINT mipLevels = D3DX_DEFAULT;
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_MANAGED;
    DWORD filter = D3DX_DEFAULT;
    DWORD mipFilter = D3DX_DEFAULT;
    D3DCOLOR colorKey = 0;
    bool cube = false;
};

// The uncompressed format the loaders fall back to for data they cannot keep.
D3DFORMAT PlainFormatFor(D3DFORMAT format)
{
    return HasAlphaChannel(format) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
}

UINT ResolveSize(UINT requested, UINT fromFile, bool& exact)
{
    if (requested == 0 || requested == D3DX_DEFAULT)
        return NextPowerOfTwo(fromFile);
    if (requested == D3DX_DEFAULT_NONPOW2)
        return fromFile;
    if (requested == D3DX_FROM_FILE) {
        exact = true;
        return fromFile;
    }
    return requested;
}

// The one face of a 2D texture taken from a cube-map file: +X.
Image FirstFace(Image&& image)
{
    const UINT levels = image.mipLevels;
    Image result = TakeLevels(std::move(image), 0, levels);
    result.faces = 1;
    result.levels.resize(image.mipLevels);
    return result;
}

// Builds the image to upload: `levels` levels of width x height in `format`.
// The source is used up (its levels may move into the result).
bool PrepareImage(Image&& source, UINT width, UINT height, UINT levels, D3DFORMAT format,
                  const LoadRequest& request, const FilterChoice& filter, const FilterChoice& mipFilter,
                  Image& out, std::string& error)
{
    const bool sameSize = width == source.width && height == source.height;
    if (sameSize && format == source.format && request.colorKey == 0 && source.mipLevels >= levels) {
        out = TakeLevels(std::move(source), 0, levels);
        return true;
    }
    const ImageFilter mipKind = mipFilter.none ? ImageFilter::Point : mipFilter.kind;
    Image argb;
    if (sameSize) {
        // The file's own levels are kept; missing ones grow from the last of them.
        const UINT kept = std::min(source.mipLevels, levels);
        Image fileLevels;
        const bool converted = kept == source.mipLevels ? AllLevelsToArgb(source, fileLevels, error)
                                                        : AllLevelsToArgb(TakeLevels(source, 0, kept), fileLevels, error);
        if (!converted)
            return false;
        ApplyColorKey(fileLevels, request.colorKey);
        // Levels move into place: a large texture would otherwise be held two
        // or three times over while it loads.
        Image tail;
        if (kept < levels) {
            tail.format = D3DFMT_A8R8G8B8;
            tail.width = MipDimension(width, kept - 1);
            tail.height = MipDimension(height, kept - 1);
            tail.mipLevels = 1;
            tail.faces = source.faces;
            for (UINT f = 0; f < source.faces; ++f)
                tail.levels.push_back(std::move(fileLevels.Level(f, kept - 1)));
            if (!GenerateMipLevels(tail, levels - kept + 1, mipKind, error))
                return false;
        }
        argb = Image::Layout(D3DFMT_A8R8G8B8, width, height, levels, source.faces);
        for (UINT f = 0; f < source.faces; ++f)
            for (UINT l = 0; l < levels; ++l)
                argb.Level(f, l) =
                    l + 1 < kept || kept == levels ? std::move(fileLevels.Level(f, l)) : std::move(tail.Level(f, l - kept + 1));
    } else {
        Image top;
        if (!TopLevelsToArgb(source, top, error))
            return false;
        ApplyColorKey(top, request.colorKey);
        if (!Resample(top, width, height, filter, argb, error))
            return false;
        if (levels > 1 && !GenerateMipLevels(argb, levels, mipKind, error))
            return false;
    }
    if (format == D3DFMT_A8R8G8B8) {
        out = std::move(argb);
        return true;
    }
    return ConvertImage(argb, format, out, error);
}

HRESULT Upload(IDirect3DBaseTexture9* texture, bool cube, const Image& image)
{
    const UINT levels = std::min<UINT>(texture->GetLevelCount(), image.mipLevels);
    for (UINT face = 0; face < image.faces; ++face)
        for (UINT level = 0; level < levels; ++level) {
            Ref<IDirect3DSurface9> surface;
            HRESULT hr = cube ? static_cast<IDirect3DCubeTexture9*>(texture)->GetCubeMapSurface(
                                    D3DCUBEMAP_FACES(face), level, surface.out())
                              : static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(level, surface.out());
            if (SUCCEEDED(hr))
                hr = WriteSurface(surface.get(), nullptr, image.Level(face, level));
            if (FAILED(hr))
                return hr;
        }
    return D3D_OK;
}

HRESULT Refuse(const std::string& what, const char* reason, HRESULT hr)
{
    LogMessage("TEXTURE: cannot load %s: %s\n", what.c_str(), reason);
    return hr;
}

HRESULT LoadTexture(IDirect3DDevice9* device, const void* data, std::size_t size, const LoadRequest& request,
                    const std::string& what, D3DXIMAGE_INFO* pSrcInfo, IDirect3DBaseTexture9** ppTexture)
{
    if (!device || !data || !ppTexture)
        return D3DERR_INVALIDCALL;
    const DWORD skip = request.mipFilter == D3DX_DEFAULT
                           ? 0
                           : (request.mipFilter >> D3DX_SKIP_DDS_MIP_LEVELS_SHIFT) & D3DX_SKIP_DDS_MIP_LEVELS_MASK;
    const DWORD mipFilterWord =
        request.mipFilter == D3DX_DEFAULT
            ? D3DX_DEFAULT
            : request.mipFilter & ~(D3DX_SKIP_DDS_MIP_LEVELS_MASK << D3DX_SKIP_DDS_MIP_LEVELS_SHIFT);
    FilterChoice filter, mipFilter;
    if (!ParseFilter(request.filter, kDefaultImageFilter, filter) ||
        !ParseFilter(mipFilterWord, kDefaultMipFilter, mipFilter))
        return Refuse(what, "unknown filter", D3DERR_INVALIDCALL);
    if (request.usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
        return Refuse(what, "a render target or depth texture cannot be filled from an image", D3DERR_INVALIDCALL);

    Image source;
    ImageInfo info;
    if (HRESULT hr = DecodeImage(data, size, source, info, what); FAILED(hr))
        return hr;
    if (request.cube && !source.IsCube())
        return Refuse(what, "not a cube map", D3DXERR_INVALIDDATA);
    if (!request.cube && source.IsCube())
        source = FirstFace(std::move(source));
    if (skip > 0 && info.fileFormat == ImageFileFormat::DDS && source.mipLevels > skip)
        source = TakeLevels(std::move(source), skip, source.mipLevels - skip);

    bool exactSize = false, exactLevels = false, exactFormat = false;
    UINT width = ResolveSize(request.width, source.width, exactSize);
    UINT height = request.cube ? width : ResolveSize(request.height, source.height, exactSize);
    const bool defaultLevels = request.mipLevels == 0 || request.mipLevels == D3DX_DEFAULT;
    UINT levels = defaultLevels ? 0 : request.mipLevels;
    if (request.mipLevels == D3DX_FROM_FILE) {
        exactLevels = true;
        levels = source.mipLevels;
    }
    D3DFORMAT format = request.format;
    if (format == D3DFMT_FROM_FILE) {
        exactFormat = true;
        format = source.format;
    } else if (format == D3DFMT_UNKNOWN) {
        format = request.colorKey && !HasAlphaChannel(source.format) ? D3DFMT_A8R8G8B8 : source.format;
    }
    if (!IsKnownPixelFormat(format)) {
        if (exactFormat)
            return Refuse(what, "its format cannot be written", D3DERR_NOTAVAILABLE);
        format = PlainFormatFor(format);
    }

    // Default-pool textures cannot be locked unless dynamic.
    DWORD usage = request.usage;
    D3DPOOL pool = request.pool;
    if (pool == D3DPOOL_DEFAULT && !(usage & D3DUSAGE_DYNAMIC)) {
        D3DCAPS9 caps{};
        if (SUCCEEDED(device->GetDeviceCaps(&caps)) && (caps.Caps2 & D3DCAPS2_DYNAMICTEXTURES))
            usage |= D3DUSAGE_DYNAMIC;
        else
            pool = D3DPOOL_MANAGED;
    }
    const D3DRESOURCETYPE type = request.cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
    const auto check = [&]() {
        return CheckRequirements(device, type, &width, request.cube ? nullptr : &height, &levels, usage, &format);
    };
    if (HRESULT hr = check(); FAILED(hr))
        return Refuse(what, "the device holds no suitable format", hr);
    if (request.cube)
        height = width;
    // DXT stays DXT only with the file's own levels: nothing here encodes DXT.
    if (IsBlockCompressed(format) && defaultLevels && format == source.format && width == source.width &&
        height == source.height)
        levels = std::min(levels, source.mipLevels);
    if ((exactSize && (width != source.width || height != source.height)) ||
        (exactLevels && levels != source.mipLevels) || (exactFormat && format != source.format))
        return Refuse(what, "the device cannot hold it as it is in the file", D3DERR_NOTAVAILABLE);
    const bool copyAsIs = format == source.format && width == source.width && height == source.height &&
                          request.colorKey == 0 && source.mipLevels >= levels;
    if (!IsKnownPixelFormat(format) || (IsBlockCompressed(format) && !copyAsIs)) {
        if (exactFormat)
            return Refuse(what, "its format cannot be written", D3DERR_NOTAVAILABLE);
        format = PlainFormatFor(source.format);
        if (HRESULT hr = check(); FAILED(hr))
            return Refuse(what, "the device holds no suitable format", hr);
        if (!IsKnownPixelFormat(format) || IsBlockCompressed(format))
            return Refuse(what, "the device holds no format that can be written", D3DERR_NOTAVAILABLE);
    }

    Image ready;
    std::string error;
    // The decoded file goes once its levels are prepared: a large texture
    // is then held only as the levels to upload while GL takes its copy.
    const bool prepared =
        PrepareImage(std::move(source), width, height, levels, format, request, filter, mipFilter, ready, error);
    source = Image{};
    if (!prepared)
        return Refuse(what, error.c_str(), D3DXERR_INVALIDDATA);

    HRESULT hr;
    IDirect3DBaseTexture9* texture = nullptr;
    if (request.cube) {
        IDirect3DCubeTexture9* cube = nullptr;
        hr = device->CreateCubeTexture(width, levels, usage, format, pool, &cube, nullptr);
        texture = cube;
    } else {
        IDirect3DTexture9* plain = nullptr;
        hr = device->CreateTexture(width, height, levels, usage, format, pool, &plain, nullptr);
        texture = plain;
    }
    if (FAILED(hr)) {
        LogMessage("TEXTURE: cannot load %s: the device refused a %ux%u texture of %u levels in format %u: %s\n",
                   what.c_str(), width, height, levels, unsigned(format), D3DResultName(hr));
        return hr;
    }
    if (hr = Upload(texture, request.cube, ready); FAILED(hr)) {
        texture->Release();
        LogMessage("TEXTURE: cannot load %s: writing its levels failed: %s\n", what.c_str(), D3DResultName(hr));
        return hr;
    }
    if (pSrcInfo)
        ToD3DXInfo(info, *pSrcInfo);
    *ppTexture = texture;
    return D3D_OK;
}

LoadRequest MakeRequest(UINT width, UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, bool cube)
{
    return LoadRequest{width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey, cube};
}

template <class Texture>
HRESULT LoadInto(IDirect3DDevice9* device, const void* data, std::size_t size, const LoadRequest& request,
                 const std::string& what, D3DXIMAGE_INFO* pSrcInfo, Texture** ppTexture)
{
    if (!ppTexture)
        return D3DERR_INVALIDCALL;
    IDirect3DBaseTexture9* texture = nullptr;
    HRESULT hr = LoadTexture(device, data, size, request, what, pSrcInfo, &texture);
    if (SUCCEEDED(hr))
        *ppTexture = static_cast<Texture*>(texture);
    return hr;
}

template <class Texture>
HRESULT LoadFileInto(IDirect3DDevice9* device, LPCSTR pSrcFile, const LoadRequest& request,
                     D3DXIMAGE_INFO* pSrcInfo, Texture** ppTexture)
{
    if (!device || !pSrcFile || !ppTexture)
        return D3DERR_INVALIDCALL;
    std::vector<std::uint8_t> bytes;
    if (HRESULT hr = ReadDiskFile(pSrcFile, bytes); FAILED(hr))
        return hr;
    return LoadInto(device, bytes.data(), bytes.size(), request, "\"" + std::string(pSrcFile) + "\"", pSrcInfo,
                    ppTexture);
}

} // namespace

//-----------------------------------------------------------------------------
// Public entry points
//-----------------------------------------------------------------------------

HRESULT D3DXCheckTextureRequirements(IDirect3DDevice9* pDevice, UINT* pWidth, UINT* pHeight, UINT* pNumMipLevels,
                                     DWORD usage, D3DFORMAT* pFormat, D3DPOOL)
{
    return CheckRequirements(pDevice, D3DRTYPE_TEXTURE, pWidth, pHeight, pNumMipLevels, usage, pFormat);
}

HRESULT D3DXCheckCubeTextureRequirements(IDirect3DDevice9* pDevice, UINT* pSize, UINT* pNumMipLevels, DWORD usage,
                                         D3DFORMAT* pFormat, D3DPOOL)
{
    return CheckRequirements(pDevice, D3DRTYPE_CUBETEXTURE, pSize, nullptr, pNumMipLevels, usage, pFormat);
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* pDevice, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** ppTexture)
{
    if (!pDevice || !ppTexture)
        return D3DERR_INVALIDCALL;
    if (HRESULT hr = D3DXCheckTextureRequirements(pDevice, &width, &height, &mipLevels, usage, &format, pool);
        FAILED(hr))
        return hr;
    return pDevice->CreateTexture(width, height, mipLevels, usage, format, pool, ppTexture, nullptr);
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* pDevice, UINT size, UINT mipLevels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** ppCubeTexture)
{
    if (!pDevice || !ppCubeTexture)
        return D3DERR_INVALIDCALL;
    if (HRESULT hr = D3DXCheckCubeTextureRequirements(pDevice, &size, &mipLevels, usage, &format, pool); FAILED(hr))
        return hr;
    return pDevice->CreateCubeTexture(size, mipLevels, usage, format, pool, ppCubeTexture, nullptr);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT srcDataSize,
                                            UINT width, UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY*, IDirect3DTexture9** ppTexture)
{
    return LoadInto(pDevice, pSrcData, srcDataSize,
                    MakeRequest(width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey, false),
                    DescribeMemory(srcDataSize), pSrcInfo, ppTexture);
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT srcDataSize,
                                          IDirect3DTexture9** ppTexture)
{
    return LoadInto(pDevice, pSrcData, srcDataSize, LoadRequest{}, DescribeMemory(srcDataSize), nullptr, ppTexture);
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* pDevice, LPCSTR pSrcFile, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY*,
                                     IDirect3DTexture9** ppTexture)
{
    return LoadFileInto(pDevice, pSrcFile,
                        MakeRequest(width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey, false),
                        pSrcInfo, ppTexture);
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* pDevice, LPCSTR pSrcFile, IDirect3DTexture9** ppTexture)
{
    return LoadFileInto(pDevice, pSrcFile, LoadRequest{}, nullptr, ppTexture);
}

HRESULT D3DXCreateTextureFromResourceExA(IDirect3DDevice9* pDevice, HMODULE hSrcModule, LPCSTR pSrcResource,
                                         UINT width, UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                         D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                         D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY*, IDirect3DTexture9** ppTexture)
{
    if (!pDevice || !pSrcResource || !ppTexture || hSrcModule)
        return D3DERR_INVALIDCALL;
    const Resource* resource = FindResource(kResourceTypeData, pSrcResource);
    if (!resource) {
        LogMessage("TEXTURE: no resource \"%s\"\n", pSrcResource);
        return D3DXERR_INVALIDDATA;
    }
    return LoadInto(pDevice, resource->data, resource->size,
                    MakeRequest(width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey, false),
                    "resource \"" + std::string(pSrcResource) + "\"", pSrcInfo, ppTexture);
}

HRESULT D3DXCreateTextureFromResourceA(IDirect3DDevice9* pDevice, HMODULE hSrcModule, LPCSTR pSrcResource,
                                       IDirect3DTexture9** ppTexture)
{
    return D3DXCreateTextureFromResourceExA(pDevice, hSrcModule, pSrcResource, D3DX_DEFAULT, D3DX_DEFAULT,
                                            D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                            D3DX_DEFAULT, 0, nullptr, nullptr, ppTexture);
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT srcDataSize,
                                                UINT size, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                                D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY*,
                                                IDirect3DCubeTexture9** ppCubeTexture)
{
    return LoadInto(pDevice, pSrcData, srcDataSize,
                    MakeRequest(size, size, mipLevels, usage, format, pool, filter, mipFilter, colorKey, true),
                    DescribeMemory(srcDataSize), pSrcInfo, ppCubeTexture);
}

HRESULT D3DXCreateCubeTextureFromFileInMemory(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT srcDataSize,
                                              IDirect3DCubeTexture9** ppCubeTexture)
{
    LoadRequest request;
    request.cube = true;
    return LoadInto(pDevice, pSrcData, srcDataSize, request, DescribeMemory(srcDataSize), nullptr, ppCubeTexture);
}

HRESULT D3DXCreateCubeTextureFromFileExA(IDirect3DDevice9* pDevice, LPCSTR pSrcFile, UINT size, UINT mipLevels,
                                         DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                         D3DCOLOR colorKey, D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY*,
                                         IDirect3DCubeTexture9** ppCubeTexture)
{
    return LoadFileInto(pDevice, pSrcFile,
                        MakeRequest(size, size, mipLevels, usage, format, pool, filter, mipFilter, colorKey, true),
                        pSrcInfo, ppCubeTexture);
}

HRESULT D3DXCreateCubeTextureFromFileA(IDirect3DDevice9* pDevice, LPCSTR pSrcFile,
                                       IDirect3DCubeTexture9** ppCubeTexture)
{
    LoadRequest request;
    request.cube = true;
    return LoadFileInto(pDevice, pSrcFile, request, nullptr, ppCubeTexture);
}
