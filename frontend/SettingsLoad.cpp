// The settings tree of the dialog: defaults, hardware tiers, the stored
// values laid over them, and the video memory the tiers are chosen by.
#include "SettingsDlg.h"

#include "FrontEndNames.h"

#include "D3DApplication/StoredSettings.h"
#include "Utils/RegistryHelpers.h"

#include <cstdlib>

namespace FrontEnd {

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

    // The stored values are read as the main program reads them, so the
    // dialog shows what the screensaver does. Only OK writes the corrected
    // values back.
    const StoredSettings::Defaults defaults = StoredSettings::TakeDefaults(m_Settings);
    m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, kProductKey);
    StoredSettings::CCorrectionLog corrections;
    // The dialog chose its adapter's defaults above, once and for good.
    StoredSettings::Apply(m_Settings, defaults, corrections, StoredSettings::AdapterDefaults::Known);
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
