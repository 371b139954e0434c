#include "HardwareDefaults.h"

#include "Platform/D3D9/D3D9.h"
#include "Utils/Node.h"

namespace {

// The two makers whose adapters get the graded defaults.
constexpr unsigned kVendorA = 0x10DE;
constexpr unsigned kVendorB = 0x1002;

void SetInt(Node& settings, const char* name, int value)
{
    settings.Get(name) = NodeValue::FromInt(value);
}

} // namespace

void ApplyHardwareDefaults(Node& settings, const AdapterFacts& adapter)
{
    const unsigned vram = adapter.m_dwVideoMemoryMiB;
    const unsigned ps = adapter.m_dwPixelShaderVersion;
    int quality = 0;
    bool desktopResolution = false;
    bool largeMode = false;

    if (adapter.m_dwVendorId == kVendorA || adapter.m_dwVendorId == kVendorB) {
        if (ps >= 14) {
            largeMode = true;
            if (vram > 256) {
                quality = 4;
                desktopResolution = true;
            } else if (vram > 128) {
                quality = 3;
                desktopResolution = true;
            } else if (vram > 64) {
                quality = 2;
            } else {
                quality = 1;
            }
        }
    } else if (ps >= 14 && vram > 64) {
        quality = 1;
    }

    SetInt(settings, "GraphicsQuality", quality);
    SetInt(settings, "UseDesktopRes", desktopResolution ? 1 : 0);
    SetInt(settings, "ModeWidth", largeMode ? 1024 : 800);
    SetInt(settings, "ModeHeight", largeMode ? 768 : 600);
    SetInt(settings, "ModeFormat", vram < 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8);
    SetInt(settings, "MusicVolumePercentage", 20);
    SetInt(settings, "SoundsVolumePercentage", 100);
}
