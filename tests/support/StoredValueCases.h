// Stored settings and the value each must be used as, shared by the tests
// of the settings program (what the dialog shows) and of the main program
// (what the screensaver runs with): both must read every case alike. The
// defaults the cases of another kind fall back to are the same in both
// programs (gamma 50, sounds 100, aspect automatic, blank screens on, exit on
// mouse move off).
//
// Some defaults follow the graphics adapter (quality, desktop resolution,
// display mode). Their rows hold two values: what is used on kCaseAdapter,
// and what is used with nothing known of the adapter. The main program's
// first read of a start comes before it has listed the adapters, and the
// settings program has no adapter when Direct3D cannot be made, or no
// video-memory figure when the X server's renderer query does not answer.
#pragma once

#include "Platform/D3D9/D3D9.h"

namespace TestSupport {

// The adapter the rows are read with: a graded maker, shaders 2.0 and
// 200 MiB give quality 3, the desktop's resolution, 1024 x 768 in X8R8G8B8.
// Without an adapter: quality 0, 800 x 600, and with under 16 MiB R5G6B5.
struct CaseAdapter
{
    unsigned vendorId = 0x10DE;
    DWORD pixelShaderVersion = D3DPS_VERSION(2, 0);
    unsigned videoMemoryMiB = 200;
};
inline constexpr CaseAdapter kCaseAdapter{};

inline constexpr int kAsUsed = -1;  // the same without the adapter

struct StoredValueCase
{
    const char* name;
    const char* stored;  // the text in the settings file
    int used;            // on kCaseAdapter
    int withoutAdapter = kAsUsed;

    constexpr int UsedWithoutAdapter() const { return withoutAdapter == kAsUsed ? used : withoutAdapter; }
    constexpr bool FollowsAdapter() const { return withoutAdapter != kAsUsed; }
};

inline constexpr StoredValueCase kStoredValueCases[] = {
    {"GammaControl", "2: 70", 70},                  // in range
    {"GammaControl", "2: 0", 0},                    // the low end
    {"GammaControl", "2: 1000", 100},               // above
    {"GammaControl", "2: -5", 0},                   // below
    {"GammaControl", "3: bright", 50},              // a text: the default
    {"GammaControl", "2: lots", 50},                // no number: the default
    {"SoundsVolumePercentage", "2: -50", 0},
    {"SoundsVolumePercentage", "1: 0.500000", 100}, // a float: the default
    {"MusicVolumePercentage", "2: 101", 100},
    {"MusicVolumePercentage", "2: 35", 35},
    {"GraphicsQuality", "2: 99", 4},
    {"GraphicsQuality", "2: -1", 0},
    {"GraphicsQuality", "2: 2", 2},
    {"MonitorAspectRatio", "2: 9", 4},              // no such code: automatic
    {"MonitorAspectRatio", "2: -1", 4},
    {"MonitorAspectRatio", "3: wide", 4},
    {"MonitorAspectRatio", "2: 5", 5},
    {"MonitorAspectRatio", "2: 0", 0},
    {"ShowBlackScreens", "2: 5", 1},                // a switch: any number but 0 is on
    {"ShowBlackScreens", "2: -1", 1},
    {"ShowBlackScreens", "2: 0", 0},
    {"DisableOnMouseActivate", "2: 7", 1},
    {"DisableOnMouseActivate", "3: no", 1},
    // Defaults that follow the adapter.
    {"GraphicsQuality", "3: high", 3, 0},
    {"GraphicsQuality", "1: 2.500000", 3, 0},
    {"UseDesktopRes", "3: yes", 1, 0},
    {"ModeWidth", "3: wide", 1024, 800},
    {"ModeWidth", "2: 0", 1024, 800},  // no such mode: the default too
    {"ModeHeight", "1: 768.000000", 768, 600},
    {"ModeFormat", "3: X8R8G8B8", D3DFMT_X8R8G8B8, D3DFMT_R5G6B5},
    {"ModeFormat", "2: 99", D3DFMT_X8R8G8B8, D3DFMT_R5G6B5},
    {"ModeFormat", "2: 23", D3DFMT_R5G6B5},  // in range: kept on any adapter
};

} // namespace TestSupport
