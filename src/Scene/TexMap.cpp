// Texture creation for the texture maps: each class's Load, the creation
// from image bytes with its half-size retry, the brightness-to-alpha
// conversion, the colour combination of a diffuse-with-alpha map, and the
// environment map's cube built from a DDS cube file or six face images.
//
// Flow of one name: Map::LoadFromMessage found the bytes -> <Class>::Load
// picks format and mip levels -> CreateTextureFromMemory (DDS levels dropped,
// D3DX creation through the device state cache, which counts the memory) ->
// the class's after-step (alpha conversion) -> back to the map, which hands
// the texture to the scene's cache.
#include "Scene/TexMap.h"

#include "Graphics/ResourceManager.h"
#include "Graphics/TextureMemoryStats.h"
#include "Graphics/TextureUtils.h"
#include "Platform/D3D9/D3D9Result.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/Text.h"
#include "Utils/Log.h"

#include <algorithm>

namespace {

// The unit named in "Error in %s, line %u" lines.
constexpr const char* kSourcePath = "src/Scene/TexMap.cpp";

void LogErrorAt(unsigned line)
{
    LogPrintf(&g_Log, "Error in %s, line %u\n", kSourcePath, line);
}

// The part of a name from its last "." on, dot included; empty without one.
std::string Extension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool IsDdsIgnoringCase(const std::string& name)
{
    return name.size() >= 4 && Platform::EqualsNoCase(name.substr(name.size() - 4), ".dds");
}

// ".png" and ".tga" carry their own alpha, ".dds" its own format: only
// other images get their alpha from their brightness.
bool NeedsAlphaFromColour(const std::string& name)
{
    const std::string extension = Extension(name);
    return extension != ".png" && extension != ".tga" && !IsDdsIgnoringCase(name);
}

HRESULT CreateOnce(const TextureImageData& image, UINT width, UINT height, int mipLevels, D3DFORMAT format,
                   IDirect3DTexture9** out)
{
    return CResourceManager::GetInstance()->CreateTextureFromFileInMemoryEx(
        image.data, image.size, width, height, UINT(mipLevels), format, Map::GetCreationFilter(), D3DX_DEFAULT,
        nullptr, out);
}

// A package size beyond the device's largest texture would be clamped to
// that largest size, however small the image: a few pixels made into
// hundreds of megabytes. Such a size is no size the package can mean, so the
// image's own size is used instead, with a log line.
TextureLoadRequest WithinDeviceLimits(IDirect3DDevice9* device, const TextureImageData& image,
                                      const TextureLoadRequest& request)
{
    if (!device)
        device = CResourceManager::GetInstance()->GetDevice();
    D3DCAPS9 caps{};
    if (!device || FAILED(device->GetDeviceCaps(&caps)) || caps.MaxTextureWidth == 0 || caps.MaxTextureHeight == 0)
        return request;
    if (request.width <= caps.MaxTextureWidth && request.height <= caps.MaxTextureHeight)
        return request;
    TextureLoadRequest fitted = request;
    D3DXIMAGE_INFO info{};
    if (SUCCEEDED(D3DXGetImageInfoFromFileInMemory(image.data, image.size, &info))) {
        fitted.width = std::min<std::uint32_t>(info.Width, caps.MaxTextureWidth);
        fitted.height = std::min<std::uint32_t>(info.Height, caps.MaxTextureHeight);
    } else {
        fitted.width = fitted.height = 0;  // the creation reports the unreadable image
    }
    LogPrintf(&g_Log,
              "SCENE: texture \"%s\" is asked for at %u x %u, beyond the largest texture of %lu x %lu; it is made "
              "at %u x %u\n",
              request.name.c_str(), request.width, request.height, static_cast<unsigned long>(caps.MaxTextureWidth),
              static_cast<unsigned long>(caps.MaxTextureHeight), fitted.width, fitted.height);
    return fitted;
}

UINT LevelCount(IDirect3DBaseTexture9* texture)
{
    return texture ? texture->GetLevelCount() : 0;
}

D3DSURFACE_DESC TopLevel(IDirect3DBaseTexture9* texture)
{
    D3DSURFACE_DESC desc{};
    if (texture && texture->GetType() == D3DRTYPE_TEXTURE)
        static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &desc);
    return desc;
}

} // namespace

//-----------------------------------------------------------------------------
// Creation
//-----------------------------------------------------------------------------

IDirect3DTexture9* CreateTextureFromMemory(IDirect3DDevice9* device, const TextureImageData& image,
                                           const TextureLoadRequest& asked, int mipLevels, D3DFORMAT format)
{
    std::vector<std::uint8_t> reduced;
    const TextureImageData bytes =
        asked.skipLevels > 0 ? SkipDdsMipLevels(image.data, image.size, asked.skipLevels, &reduced) : image;
    const TextureLoadRequest request = WithinDeviceLimits(device, bytes, asked);

    IDirect3DTexture9* texture = nullptr;
    HRESULT hr = CreateOnce(bytes, request.width, request.height, mipLevels, format, &texture);
    if (SUCCEEDED(hr)) {
        TextureMemoryStats::GetInstance()->Add(request.name.c_str(), texture);
        return texture;
    }
    LogPrintf(&g_Log, "Error loading texture %s: %s\n", request.name.c_str(), D3DResultName(hr));
    if (request.width < 2048 && request.height < 2048)
        return nullptr;

    texture = nullptr;
    hr = CreateOnce(bytes, request.width / 2, request.height / 2, mipLevels, format, &texture);
    if (SUCCEEDED(hr)) {
        LogPrintf(&g_Log, "Trying to load half sized texture: %s\n", "SUCCEEDED");
        TextureMemoryStats::GetInstance()->Add(request.name.c_str(), texture);
        return texture;
    }
    LogPrintf(&g_Log, "Trying to load half sized texture: %s\n", "FAILED");
    LogPrintf(&g_Log, "Error: %s\n", D3DResultName(hr));
    return nullptr;
}

void ConvertColorToAlpha(IDirect3DTexture9* texture, bool binary)
{
    if (!texture)
        return;
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc{};
        if (FAILED(texture->GetLevelDesc(level, &desc)))
            desc.Format = D3DFMT_UNKNOWN;
        const PixelLayout layout = GetPixelFormatInfo(desc.Format);
        if (layout.bitsPerPixel == 0) {
            LogErrorAt(482);
            return;
        }
        D3DLOCKED_RECT locked{};
        if (FAILED(texture->LockRect(level, &locked, nullptr, 0)) || !locked.pBits) {
            LogErrorAt(540);
            continue;
        }
        const std::uint32_t fullAlpha = layout.alphaMask >> layout.alphaShift;
        auto convert = [&](std::uint32_t pixel) {
            std::uint32_t g = (((pixel & layout.redMask) >> layout.redShift) +
                               ((pixel & layout.greenMask) >> layout.greenShift) +
                               ((pixel & layout.blueMask) >> layout.blueShift)) /
                              3;
            if (binary)
                g = g < 5 ? 0 : fullAlpha;
            return (pixel & ~layout.alphaMask) | ((g << layout.alphaShift) & layout.alphaMask);
        };
        auto* row = static_cast<std::uint8_t*>(locked.pBits);
        for (UINT y = 0; y < desc.Height; ++y, row += locked.Pitch) {
            if (layout.bitsPerPixel == 32) {
                auto* pixels = reinterpret_cast<std::uint32_t*>(row);
                for (UINT x = 0; x < desc.Width; ++x)
                    pixels[x] = convert(pixels[x]);
            } else if (layout.bitsPerPixel == 16) {
                auto* pixels = reinterpret_cast<std::uint16_t*>(row);
                for (UINT x = 0; x < desc.Width; ++x)
                    pixels[x] = std::uint16_t(convert(pixels[x]));
            }
        }
        texture->UnlockRect(level);
    }
}

//-----------------------------------------------------------------------------
// Load of each class
//-----------------------------------------------------------------------------

IDirect3DBaseTexture9* DiffuseMap::Load(IDirect3DDevice9* device, const TextureImageData& image,
                                        const TextureLoadRequest& request)
{
    const std::string extension = Extension(request.name);
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (extension == ".png" || extension == ".tga")
        format = ChooseAlphaFormat(device);
    else if (extension != ".dds")
        format = ChooseOpaqueFormat(device);
    return CreateTextureFromMemory(device, image, request, DiffuseMap::GetMipLevels(), format);
}

IDirect3DBaseTexture9* DiffuseAlphaMap::Load(IDirect3DDevice9* device, const TextureImageData& image,
                                             const TextureLoadRequest& request)
{
    const D3DFORMAT format = IsDdsIgnoringCase(request.name) ? D3DFMT_UNKNOWN : ChooseDiffuseAlphaFormat(device);
    IDirect3DTexture9* texture = CreateTextureFromMemory(device, image, request, GetMipLevels(), format);
    if (texture && NeedsAlphaFromColour(request.name))
        ConvertColorToAlpha(texture, (GetAddressModes() & 1u) != 0);
    return texture;
}

IDirect3DBaseTexture9* AlphaMap::Load(IDirect3DDevice9* device, const TextureImageData& image,
                                      const TextureLoadRequest& request)
{
    const D3DFORMAT format = IsDdsIgnoringCase(request.name) ? D3DFMT_UNKNOWN : ChooseAlphaFormat(device);
    IDirect3DTexture9* texture = CreateTextureFromMemory(device, image, request, GetMipLevels(), format);
    if (texture && NeedsAlphaFromColour(request.name))
        ConvertColorToAlpha(texture, false);
    return texture;
}

IDirect3DBaseTexture9* LightMap::Load(IDirect3DDevice9* device, const TextureImageData& image,
                                      const TextureLoadRequest& request)
{
    const D3DFORMAT format = Extension(request.name) == ".dds" ? D3DFMT_UNKNOWN : ChooseLightMapFormat(device);
    return CreateTextureFromMemory(device, image, request, GetMipLevels(), format);
}

//-----------------------------------------------------------------------------
// Colour combination
//-----------------------------------------------------------------------------

void Map::CombineWith(const Map& colourSource)
{
    const std::vector<IDirect3DBaseTexture9*>& sources = colourSource.GetTextures();
    if (m_Textures.empty() || m_Textures.size() != sources.size())
        return;
    for (std::size_t i = 0; i < m_Textures.size(); ++i) {
        IDirect3DBaseTexture9* dest = m_Textures[i];
        IDirect3DBaseTexture9* source = sources[i];
        const bool bothPlain = dest && source && dest->GetType() == D3DRTYPE_TEXTURE &&
                               source->GetType() == D3DRTYPE_TEXTURE;
        if (bothPlain && CopyTextureLevels(static_cast<IDirect3DTexture9*>(dest),
                                           static_cast<IDirect3DTexture9*>(source)))
            continue;

        std::string line = "Can't combine two textures: '" + m_Name + "' and '" + colourSource.GetName() + "'. ";
        const UINT destLevels = LevelCount(dest), sourceLevels = LevelCount(source);
        if (destLevels != sourceLevels)
            line += "There are have different mipmap levels: " + std::to_string(destLevels) + " and " +
                    std::to_string(sourceLevels) + ". ";
        const D3DSURFACE_DESC destTop = TopLevel(dest), sourceTop = TopLevel(source);
        if (destTop.Width != sourceTop.Width || destTop.Height != sourceTop.Height)
            line += "There are have different sizes: (" + std::to_string(destTop.Width) + ", " +
                    std::to_string(destTop.Height) + ") and (" + std::to_string(sourceTop.Width) + ", " +
                    std::to_string(sourceTop.Height) + ").";
        LogPrintf(&g_Log, "%s\n", line.c_str());
    }
}

//-----------------------------------------------------------------------------
// Environment cubes
//-----------------------------------------------------------------------------

IDirect3DBaseTexture9* EnvironmentMap::Load(IDirect3DDevice9* device, const TextureImageData& image,
                                            const TextureLoadRequest& asked)
{
    CResourceManager* cache = CResourceManager::GetInstance();
    if (Platform::ToUpperAsciiCopy(Extension(asked.name)) == ".DDS") {
        IDirect3DCubeTexture9* cube = nullptr;
        if (SUCCEEDED(cache->CreateCubeTextureFromFileInMemory(image.data, image.size, &cube)) && cube) {
            TextureMemoryStats::GetInstance()->Add(asked.name.c_str(), cube);
            if (m_pCube)
                m_pCube->Release();
            m_pCube = cube;
        } else {
            cube = nullptr;
        }
        EnvironmentCubeRegistry::Register(GetName(), cube);
        return nullptr;
    }
    // A cube has six faces; further names of a long message have nowhere to
    // go. Checked before the finished cube turns every later name away, so
    // the package's fault is reported.
    const bool sphereFirst = asked.count > 6;
    const int face = sphereFirst ? asked.index - 1 : asked.index;
    if (face > 5) {
        LogPrintf(&g_Log, "TEXTURE: environment map %s has more than six face images; %s ignored\n",
                  GetName().c_str(), asked.name.c_str());
        return nullptr;
    }
    if (m_CubeDone)
        return nullptr;

    const TextureLoadRequest request = WithinDeviceLimits(device, image, asked);
    const D3DFORMAT format = ChooseOpaqueFormat(device);
    IDirect3DTexture9* texture = nullptr;
    if (request.index == 0) {
        const HRESULT hr = CreateOnce(image, request.width, request.height, 1, format, &texture);
        if (FAILED(hr)) {
            texture = nullptr;
            LogErrorAt(1095);
            LogPrintf(&g_Log, "Error creating EnvironmentMap %s: %s\n", request.name.c_str(), D3DResultName(hr));
        }
        if (sphereFirst)
            return texture;
    }
    IDirect3DBaseTexture9* result = request.index == 0 ? texture : nullptr;

    if (!m_pCube) {
        UINT edge = request.width;
        // Without a size in the package the faces keep their own size.
        D3DXIMAGE_INFO info{};
        if (edge == 0 && SUCCEEDED(D3DXGetImageInfoFromFileInMemory(image.data, image.size, &info)))
            edge = info.Width;
        if (FAILED(cache->CreateCubeTexture(edge, format, &m_pCube)) || !m_pCube) {
            m_pCube = nullptr;
            LogPrintf(&g_Log, "Warning: Can't create cube environment map!\n");
            m_CubeDone = true;
            return result;
        }
        TextureMemoryStats::GetInstance()->Add(GetName().c_str(), m_pCube);
    }

    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = m_pCube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &surface);
    if (SUCCEEDED(hr) && surface)
        hr = D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, image.data, image.size, nullptr, D3DX_DEFAULT,
                                             0, nullptr);
    else if (SUCCEEDED(hr))
        hr = E_FAIL;
    if (FAILED(hr)) {
        LogErrorAt(1121);
        LogPrintf(&g_Log, "Error: %s\n", D3DResultName(hr));
    }
    if (surface)
        surface->Release();

    if (face == 5) {
        m_CubeDone = true;
        EnvironmentCubeRegistry::Register(GetName(), m_pCube);
    }
    return result;
}
