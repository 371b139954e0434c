// Stored settings and the value each must be used as, shared by the tests
// of the settings program (what the dialog shows) and of the main program
// (what the screensaver runs with): both must read every case alike. The
// defaults the cases of another kind fall back to are the same in both
// programs (gamma 50, sounds 100, aspect automatic, blank screens on, exit on
// mouse move off).
#pragma once

namespace TestSupport {

struct StoredValueCase
{
    const char* name;
    const char* stored;  // the text in the settings file
    int used;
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
};

} // namespace TestSupport
