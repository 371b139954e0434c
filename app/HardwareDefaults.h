// The product's default settings for the user's graphics adapter: a
// graphics quality and display mode from the adapter's maker, pixel-shader
// version and video memory, and the product's sound and music volumes.
// Written into the settings tree before the registry is read, so the
// user's own values replace them.
#pragma once

class Node;

struct AdapterFacts
{
    unsigned m_dwVendorId = 0;           // of the first enumerated adapter
    unsigned m_dwPixelShaderVersion = 0; // major * 10 + minor (2.0 -> 20)
    unsigned m_dwVideoMemoryMiB = 0;     // whole MiB, rounded down
};

// Writes "GraphicsQuality", "UseDesktopRes", "ModeWidth", "ModeHeight",
// "ModeFormat", "MusicVolumePercentage" and "SoundsVolumePercentage" as
// integers.
void ApplyHardwareDefaults(Node& settings, const AdapterFacts& adapter);
