/*
 * Fills the settings tree with per-adapter defaults. The hardware tier chosen from the vendor,
 * pixel-shader version and video memory supplies the quality and display-mode values, and the
 * music and sound volumes are fixed at 20 and 100 percent.
 */
#include "HardwareDefaults.h"

#include "D3DApplication/HardwareTier.h"
#include "Utils/Node.h"

namespace {

void SetInt(Node& settings, const char* name, int value)
{
    // Assigning through Get replaces that name's value with an integer.
    settings.Get(name) = NodeValue::FromInt(value);
}

} // namespace

void ApplyHardwareDefaults(Node& settings, const AdapterFacts& adapter)
{
    const HardwareTier tier = ChooseHardwareTier(adapter.m_dwVendorId,
                                                 static_cast<int>(adapter.m_dwPixelShaderVersion),
                                                 adapter.m_dwVideoMemoryMiB);
    SetInt(settings, "GraphicsQuality", tier.graphicsQuality);
    SetInt(settings, "UseDesktopRes", tier.useDesktopRes);
    SetInt(settings, "ModeWidth", tier.modeWidth);
    SetInt(settings, "ModeHeight", tier.modeHeight);
    SetInt(settings, "ModeFormat", tier.modeFormat);
    SetInt(settings, "MusicVolumePercentage", 20);
    SetInt(settings, "SoundsVolumePercentage", 100);
}
