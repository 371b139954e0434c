// The settings tree of the dialog: defaults, hardware tiers, the stored
// values laid over them, and the video memory the tiers are chosen by.
#include "SettingsDlg.h"

#include "FrontEndNames.h"

#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"

#include <cstdlib>

namespace FrontEnd {

namespace {

// Settings whose stored value must lie in a range (both ends included); a
// value outside it, or of another type, gives way to the default.
struct SettingRange
{
    const char* key;
    int low;
    int high;
};
constexpr SettingRange kSettingRanges[] = {
    {"EnableMultiMonitorMode", 0, 1}, {"ShowBlackScreens", 0, 1},        {"ShowFPS", 0, 1},
    {"GammaControl", 0, 100},         {"DisableOnMouseActivate", 0, 1},  {"SoundsVolumePercentage", 0, 100},
    {"MusicVolumePercentage", 0, 100}, {"DisableSound", 0, 1},           {"DisableMusic", 0, 1},
    {"MonitorAspectRatio", 0, 5},     {"WidescreenMode", 0, 1},          {"GraphicsQuality", 0, 4},
    {"UseDesktopRes", 0, 1},          {"ModeWidth", 1, 65535},           {"ModeHeight", 1, 65535},
    {"ModeFormat", D3DFMT_X8R8G8B8, D3DFMT_R5G6B5},
};

} // namespace

int PixelShaderNumber(DWORD pixelShaderVersion)
{
    return static_cast<int>((pixelShaderVersion >> 8) & 0xFF) * 10 + static_cast<int>(pixelShaderVersion & 0xFF);
}

HardwareDefaults ChooseHardwareDefaults(DWORD vendorId, int pixelShader, unsigned videoMemoryMiB)
{
    return ChooseHardwareTier(vendorId, pixelShader, videoMemoryMiB);
}

void CSettingsDlg::SetDefaultSettings()
{
    Set("EnableMultiMonitorMode", 1);
    Set("ShowBlackScreens", 1);
    Set("ShowFPS", 0);
    Set("GammaControl", 50);
    Set("DisableOnMouseActivate", 1);
    Set("DisableSound", 0);
    Set("DisableMusic", 0);
    Set("MonitorAspectRatio", 4);
    Set("WidescreenMode", 0);

    const unsigned megabytes = static_cast<unsigned>(GetVideoMemory() >> 20);
    const HardwareDefaults tier =
        ChooseHardwareDefaults(m_Identifier.VendorId, PixelShaderNumber(m_Caps.PixelShaderVersion), megabytes);
    Set("GraphicsQuality", tier.graphicsQuality);
    Set("UseDesktopRes", tier.useDesktopRes);
    Set("ModeWidth", tier.modeWidth);
    Set("ModeHeight", tier.modeHeight);
    Set("ModeFormat", tier.modeFormat);

    Set("MusicVolumePercentage", 20);
    Set("SoundsVolumePercentage", 100);
}

void CSettingsDlg::LoadSettings()
{
    if (IDirect3D9* d3d = m_System.createDirect3D ? m_System.createDirect3D() : nullptr) {
        d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Caps);
        d3d->GetAdapterIdentifier(0, 0, &m_Identifier);
        d3d->Release();
    }
    SetDefaultSettings();

    // Remember the defaults, so that a broken stored value can fall back to them.
    int defaults[std::size(kSettingRanges)];
    for (std::size_t i = 0; i < std::size(kSettingRanges); ++i)
        defaults[i] = Get(kSettingRanges[i].key);

    m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, kProductKey);

    for (std::size_t i = 0; i < std::size(kSettingRanges); ++i) {
        const SettingRange& range = kSettingRanges[i];
        const NodeValue& value = m_Settings.Get(range.key);
        if (value.GetType() == NodeValue::TypeInt && value.GetInt() >= range.low && value.GetInt() <= range.high)
            continue;
        LogPrintf(&g_Log, "SETTINGS: stored %s is not a number from %i to %i; the default %i is used\n", range.key,
                  range.low, range.high, defaults[i]);
        Set(range.key, defaults[i]);
    }
}

std::uint64_t CSettingsDlg::GetVideoMemory()
{
    IDirect3D9* d3d = m_System.createDirect3D ? m_System.createDirect3D() : nullptr;
    if (!d3d)
        return 0;
    // The stored monitor choice, read raw: the tree's form puts the number
    // after "2: ".
    std::string stored;
    if (FAILED(RegReadString(HKEY_LOCAL_MACHINE, kProductKey, "CurMonitor", stored, IsWow64())))
        stored.clear();
    UINT ordinal = stored.size() >= 2 ? static_cast<UINT>(std::atoi(stored.c_str() + 2)) : 0;
    if (ordinal >= d3d->GetAdapterCount())
        ordinal = 0;
    const HMONITOR monitor = d3d->GetAdapterMonitor(ordinal);
    d3d->Release();
    return monitor && m_System.videoMemory ? m_System.videoMemory(monitor) : 0;
}

} // namespace FrontEnd
