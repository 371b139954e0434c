// The graded defaults for the user's graphics adapter: a graphics quality
// and a display mode chosen from the adapter's maker, pixel-shader version
// and video memory. The main program writes them into its settings before
// the stored values are read; the settings program shows them as its
// defaults. Both take them from here so the two never disagree.
//
// Pure function, any thread.
#pragma once

#include "Platform/D3D9/D3D9.h"

struct HardwareTier
{
    int graphicsQuality = 0; // 0 (lowest) .. 4
    int useDesktopRes = 0;   // 1: run at the desktop's resolution
    int modeWidth = 800;
    int modeHeight = 600;
    int modeFormat = D3DFMT_X8R8G8B8;
};

// The tier for an adapter maker (PCI vendor id), a pixel-shader version as
// major * 10 + minor (2.0 -> 20) and the video memory in whole MiB. Only the
// two makers whose adapters were graded get the higher tiers; any other
// adapter with shaders 1.4 or later and more than 64 MiB gets quality 1.
// Less than 16 MiB falls back to the 16-bit display format.
HardwareTier ChooseHardwareTier(unsigned vendorId, int pixelShader, unsigned videoMemoryMiB);
