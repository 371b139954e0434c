// Pixel layouts and the texture format choosers of the texture maps.
#include "Scene/TexMap.h"

#include <initializer_list>

namespace {

// The Direct3D object and display mode the format tests run against, fetched
// once: asking the adapter for every texture of a scene load is slow on some
// drivers.
IDirect3D9* s_pDirect3D = nullptr;  // one reference, kept until reset
// Adapter 0's display mode; its Format is the adapter format that every CheckDeviceFormat test
// runs against. It is zeroed when the mode cannot be read.
D3DDISPLAYMODE s_DisplayMode{};
// Set only after a Direct3D object was obtained; while it is false, each format test fetches
// again.
bool s_DisplayKnown = false;

void FetchDisplay(IDirect3DDevice9* device)
{
    // Drops the old reference and values first, so a refresh does not keep the previous Direct3D
    // object and a failed fetch leaves nothing stale behind.
    ResetTextureFormatCache();
    if (FAILED(device->GetDirect3D(&s_pDirect3D)) || !s_pDirect3D) {
        s_pDirect3D = nullptr;
        return;
    }
    if (FAILED(s_pDirect3D->GetAdapterDisplayMode(0, &s_DisplayMode)))
        s_DisplayMode = D3DDISPLAYMODE{};
    s_DisplayKnown = true;
}

struct Candidate
{
    D3DFORMAT format;
    bool refresh;
};

// Picks the list from the device's current display mode rather than the kept adapter mode, so the
// choice follows a display that changed since the last fetch; an unreadable mode counts as not
// 16-bit and walks the other list.
D3DFORMAT FirstSupported(IDirect3DDevice9* device, std::initializer_list<Candidate> sixteenBit,
                         std::initializer_list<Candidate> other)
{
    if (!device)
        return D3DFMT_UNKNOWN;
    D3DDISPLAYMODE mode{};
    if (FAILED(device->GetDisplayMode(0, &mode)))
        mode.Format = D3DFMT_UNKNOWN;
    // Example: on an R5G6B5 display ChooseOpaqueFormat first tests X8R8G8B8 with refresh (the
    // display is fetched afresh), then R5G6B5, X1R5G5B5 and R3G3B2, and returns the first that is
    // accepted.
    for (const Candidate& candidate : mode.Format == D3DFMT_R5G6B5 ? sixteenBit : other)
        if (IsTextureFormatSupported(device, candidate.format, candidate.refresh))
            return candidate.format;
    return D3DFMT_UNKNOWN;
}

} // namespace

PixelLayout GetPixelFormatInfo(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        // Fields in order: bits, then mask and shift of alpha, red, green and blue. X8R8G8B8
        // reports the same alpha mask as A8R8G8B8.
        return {32, 0xFF000000u, 24, 0xFF0000u, 16, 0xFF00u, 8, 0xFFu, 0};
    case D3DFMT_R5G6B5:
        // Example: red is (pixel & 0xF800) >> 11, 5 bits; green is 6 bits at shift 5; blue is 5
        // bits at 0; no alpha mask.
        return {16, 0, 0, 0xF800u, 11, 0x7E0u, 5, 0x1Fu, 0};
    case D3DFMT_X1R5G5B5:
        return {16, 0, 0, 0x7C00u, 10, 0x3E0u, 5, 0x1Fu, 0};
    case D3DFMT_A4R4G4B4:
        return {16, 0xF000u, 12, 0xF00u, 8, 0xF0u, 4, 0xFu, 0};
    case D3DFMT_A8:
        // Alpha only; every colour mask is 0.
        return {8, 0xFFu, 0, 0, 0, 0, 0, 0, 0};
    case D3DFMT_A8R3G3B2:
        return {16, 0xFF00u, 8, 0xE0u, 5, 0x1Cu, 2, 0x3u, 0};
    default:
        return {};
    }
}

bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh)
{
    if (!device)
        return false;
    if (!s_DisplayKnown || refresh)
        FetchDisplay(device);
    if (!s_pDirect3D)
        return false;
    // Tested as a plain HAL texture with no usage flags against the kept display format, not the
    // device's current one.
    return SUCCEEDED(s_pDirect3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, s_DisplayMode.Format, 0, D3DRTYPE_TEXTURE,
                                                    format));
}

void ResetTextureFormatCache()
{
    if (s_pDirect3D)
        s_pDirect3D->Release();
    s_pDirect3D = nullptr;
    s_DisplayMode = D3DDISPLAYMODE{};
    s_DisplayKnown = false;
}

D3DFORMAT ChooseAlphaFormat(IDirect3DDevice9* device)
{
    return FirstSupported(device,
                          {{D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}, {D3DFMT_A8R8G8B8, false}},
                          {{D3DFMT_A8R8G8B8, false}, {D3DFMT_A8R3G3B2, false}, {D3DFMT_A4R4G4B4, false}});
}

D3DFORMAT ChooseDiffuseAlphaFormat(IDirect3DDevice9* device)
{
    // On a 16-bit display this chooser never offers A8R8G8B8.
    return FirstSupported(device, {{D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}},
                          {{D3DFMT_A8R8G8B8, false}, {D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}});
}

D3DFORMAT ChooseOpaqueFormat(IDirect3DDevice9* device)
{
    return FirstSupported(
        device, {{D3DFMT_X8R8G8B8, true}, {D3DFMT_R5G6B5, false}, {D3DFMT_X1R5G5B5, false}, {D3DFMT_R3G3B2, false}},
        {{D3DFMT_X8R8G8B8, false},
         {D3DFMT_R8G8B8, false},
         {D3DFMT_R5G6B5, false},
         {D3DFMT_X1R5G5B5, false},
         {D3DFMT_R3G3B2, false}});
}

D3DFORMAT ChooseLightMapFormat(IDirect3DDevice9* device)
{
    return FirstSupported(device,
                          {{D3DFMT_A8R8G8B8, true},
                           {D3DFMT_A4R4G4B4, false},
                           {D3DFMT_R5G6B5, false},
                           {D3DFMT_X1R5G5B5, false},
                           {D3DFMT_R3G3B2, false}},
                          {{D3DFMT_A8R8G8B8, false}, {D3DFMT_X8R8G8B8, false}});
}
