/*
 * Every declared texture function here returns a result that does nothing: layouts have bits 0,
 * format tests fail, choosers answer D3DFMT_UNKNOWN, creation yields null, alpha conversion and
 * counting do nothing, and the cube registry stores and finds nothing.
 */
#include "Scene/TextureCreation.h"

PixelLayout GetPixelFormatInfo(D3DFORMAT) { return {}; }
bool IsTextureFormatSupported(IDirect3DDevice9*, D3DFORMAT, bool) { return false; }
void ResetTextureFormatCache() {}
D3DFORMAT ChooseAlphaFormat(IDirect3DDevice9*) { return D3DFMT_UNKNOWN; }
D3DFORMAT ChooseDiffuseAlphaFormat(IDirect3DDevice9*) { return D3DFMT_UNKNOWN; }
D3DFORMAT ChooseOpaqueFormat(IDirect3DDevice9*) { return D3DFMT_UNKNOWN; }
D3DFORMAT ChooseLightMapFormat(IDirect3DDevice9*) { return D3DFMT_UNKNOWN; }
IDirect3DTexture9* CreateTextureFromMemory(IDirect3DDevice9*, const TextureImageData&, const TextureLoadRequest&, int,
                                           D3DFORMAT)
{
    return nullptr;
}
TextureImageData SkipDdsMipLevels(const void* data, std::uint32_t size, int, std::vector<std::uint8_t>*)
{
    // The storage vector is never filled, so the result always points at the caller's bytes, which
    // must outlive it.
    return {data, size};
}
void ConvertColorToAlpha(IDirect3DTexture9*, bool) {}
void CountLoadedTexture(const std::string&, IDirect3DBaseTexture9*) {}
IDirect3DBaseTexture9* EnvironmentCubeRegistry::Find(const std::string&) { return nullptr; }
void EnvironmentCubeRegistry::Register(const std::string&, IDirect3DBaseTexture9*) {}
void EnvironmentCubeRegistry::Clear() {}
