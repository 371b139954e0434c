#include "HardwareTier.h"

namespace {

// The two makers whose adapters get the graded defaults.
constexpr unsigned kVendorA = 0x10DE;
constexpr unsigned kVendorB = 0x1002;

} // namespace

HardwareTier ChooseHardwareTier(unsigned vendorId, int pixelShader, unsigned videoMemoryMiB)
{
    HardwareTier tier;
    const unsigned m = videoMemoryMiB;
    if ((vendorId == kVendorA || vendorId == kVendorB) && pixelShader >= 14) {
        tier.modeWidth = 1024;
        tier.modeHeight = 768;
        if (m > 256) {
            tier.graphicsQuality = 4;
            tier.useDesktopRes = 1;
        } else if (m > 128) {
            tier.graphicsQuality = 3;
            tier.useDesktopRes = 1;
        } else if (m > 64) {
            tier.graphicsQuality = 2;
        } else {
            tier.graphicsQuality = 1;
        }
    } else if (pixelShader >= 14 && m > 64) {
        tier.graphicsQuality = 1;
    }
    tier.modeFormat = m < 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
    return tier;
}
