// Adapters, their devices and full-screen modes, the monitor entries, and
// the monitor, mode and aspect controls of the settings dialog.
#include "SettingsDlg.h"

#include "DialogLanguage.h"

#include "D3DApplication/AnalyticsSetup.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"

#include <algorithm>

namespace FrontEnd {

namespace {

// Item data of a multi-monitor entry: this plus the monitor entry's index.
constexpr std::intptr_t kMultiMonitorItem = 1000;

constexpr UINT kMinModeWidth = 640;
constexpr UINT kMinModeHeight = 480;

// Only monitor names of a sane length are shown.
constexpr std::size_t kMaxMonitorName = 127;

struct FormatUse
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    bool usable = false;
    DWORD vertexProcessing = 0;
    D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;
};

} // namespace

// Sorts modes in descending order: wider first, then taller, then the larger format value. For
// example, 1920×1080 comes before 1280×1024, which comes before 1280×720.
bool CompareDisplayModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    if (a.Width != b.Width)
        return a.Width > b.Width;
    if (a.Height != b.Height)
        return a.Height > b.Height;
    return static_cast<int>(a.Format) > static_cast<int>(b.Format);
}

// Codes 0 and 1 (5:4 and 4:3 in the aspect combo) always allow widescreen. Code 4 (Autodetect)
// allows it only when the desktop ratio is below 1.59: 1280×1024 (1.25) passes, while 1680×1050
// (1.6) and 1920×1080 (1.78) do not. A zero height returns false before dividing, and every other
// code returns false.
bool WidescreenAllowed(int aspectRatio, UINT desktopWidth, UINT desktopHeight)
{
    if (aspectRatio == 0 || aspectRatio == 1)
        return true;
    if (aspectRatio == 4)
        return desktopHeight > 0 &&
               static_cast<float>(desktopWidth) / static_cast<float>(desktopHeight) < 1.59f;
    return false;
}

// Monitor 0 (or less) uses the plain key, so ("ModeWidth", 2) gives "ModeWidth2" while
// ("ModeWidth", 0) gives "ModeWidth".
std::string CSettingsDlg::MonitorKey(const char* key, int monitor)
{
    return monitor < 1 ? std::string(key) : std::string(key) + std::to_string(monitor);
}

unsigned CSettingsDlg::CurrentMonitor()
{
    return static_cast<unsigned>(Get("CurMonitor"));
}

// BuildAdapter pushes a monitor entry and an adapter together, so one index names the same display
// in m_Monitors and m_Adapters. A stored monitor beyond the list yields null.
const AdapterInfo* CSettingsDlg::CurrentAdapter()
{
    const unsigned monitor = CurrentMonitor();
    return monitor < m_Adapters.size() ? &m_Adapters[monitor] : nullptr;
}

// Candidates are tried from deepest to shallowest. The first one that works both as a
// depth-stencil surface and with the adapter format as render target is chosen. On failure
// depthFormat is left untouched.
bool CSettingsDlg::ChooseDepthFormat(IDirect3D9* d3d, UINT ordinal, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                     D3DFORMAT& depthFormat)
{
    for (D3DFORMAT candidate : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16})
        if (SUCCEEDED(d3d->CheckDeviceFormat(ordinal, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                             candidate)) &&
            SUCCEEDED(d3d->CheckDepthStencilMatch(ordinal, type, adapterFormat, adapterFormat, candidate))) {
            depthFormat = candidate;
            return true;
        }
    return false;
}

// Both "not found" and "no list" return 0, which is the first and largest mode, so a caller cannot
// tell them from a real match at index 0.
unsigned CSettingsDlg::FindModeIndex(unsigned record, UINT width, UINT height, D3DFORMAT format) const
{
    // The mode combo lists the first device's modes, so only its list can
    // give the index the combo is selected by.
    if (record >= m_Adapters.size() || m_Adapters[record].devices.empty())
        return 0;
    const std::vector<ModeInfo>& modes = m_Adapters[record].devices.front().modes;
    for (unsigned i = 0; i < modes.size(); ++i)
        if (modes[i].width == width && modes[i].height == height && modes[i].format == format)
            return i;
    return 0;
}

// A device type is kept only if it has at least one full-screen mode, and an adapter only if at
// least one device type is kept. The adapter's current mode per device is then taken from the
// plain stored mode keys.
void CSettingsDlg::BuildAdapter(IDirect3D9* d3d, UINT ordinal)
{
    AdapterInfo adapter;
    adapter.ordinal = ordinal;
    d3d->GetAdapterIdentifier(ordinal, 0, &adapter.identifier);
    d3d->GetAdapterDisplayMode(ordinal, &adapter.desktopMode);

    // Distinct modes of at least 640 x 480, refresh rates ignored; R5G6B5
    // only when the adapter offers no X8R8G8B8 mode at all.
    std::vector<D3DFORMAT> formats{adapter.desktopMode.Format};
    std::vector<D3DDISPLAYMODE> modes;
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
        if (!modes.empty())
            break;
        const UINT count = d3d->GetAdapterModeCount(ordinal, format);
        for (UINT i = 0; i < count; ++i) {
            D3DDISPLAYMODE mode{};
            if (FAILED(d3d->EnumAdapterModes(ordinal, format, i, &mode)))
                continue;
            if (mode.Width < kMinModeWidth || mode.Height < kMinModeHeight)
                continue;
            // Modes that differ only in refresh rate are duplicates here. The first one is kept
            // with its refresh rate set to 0.
            const bool known = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& m) {
                return m.Width == mode.Width && m.Height == mode.Height && m.Format == mode.Format;
            });
            if (known)
                continue;
            mode.RefreshRate = 0;
            modes.push_back(mode);
            if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end())
                formats.push_back(mode.Format);
        }
    }
    // device.modes below follows this order, so index 0 is the largest mode.
    std::sort(modes.begin(), modes.end(), CompareDisplayModes);

    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
        DeviceInfo device;
        device.type = type;
        d3d->GetDeviceCaps(ordinal, type, &device.caps);
        device.description = type == D3DDEVTYPE_HAL ? "HAL" : "REF";
        std::vector<FormatUse> uses;
        for (D3DFORMAT format : formats) {
            FormatUse use;
            use.format = format;
            // The same format is used for display and back buffer, and FALSE asks about
            // full-screen use. A format counts only if a depth format is also found for it.
            use.usable = SUCCEEDED(d3d->CheckDeviceType(ordinal, type, format, format, FALSE));
            use.vertexProcessing = (device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? 64 : 32;
            if (use.usable)
                use.usable = ChooseDepthFormat(d3d, ordinal, type, format, use.depthStencilFormat);
            uses.push_back(use);
        }
        for (const D3DDISPLAYMODE& mode : modes)
            for (const FormatUse& use : uses)
                if (use.usable && use.format == mode.Format)
                    device.modes.push_back(
                        ModeInfo{mode.Width, mode.Height, mode.Format, use.vertexProcessing, use.depthStencilFormat});
        // The desktop format is first in formats, so windowed use depends on it alone.
        if (!uses.empty() && uses.front().usable)
            device.canDoWindowed = device.windowed = true;
        // A device type without full-screen modes is dropped even if it could run windowed.
        if (device.modes.empty())
            continue;
        adapter.devices.push_back(std::move(device));
    }
    if (adapter.devices.empty()) {
        // Skipping both pushes keeps the monitor and adapter lists the same length.
        LogPrintf(&g_Log, "SETTINGS: adapter %u has no usable device and is not offered\n", ordinal);
        return;
    }
    MakeMonitorEntry(d3d, adapter);
    m_Adapters.push_back(std::move(adapter));
    // Each device's current mode: the stored mode in its own list, else its first.
    const UINT width = static_cast<UINT>(Get("ModeWidth"));
    const UINT height = static_cast<UINT>(Get("ModeHeight"));
    const D3DFORMAT format = static_cast<D3DFORMAT>(Get("ModeFormat"));
    for (DeviceInfo& device : m_Adapters.back().devices) {
        const auto found = std::find_if(device.modes.begin(), device.modes.end(), [&](const ModeInfo& mode) {
            return mode.width == width && mode.height == height && mode.format == format;
        });
        // A stored mode this device does not offer falls back to its first, largest mode.
        device.currentMode = found == device.modes.end() ? 0 : static_cast<unsigned>(found - device.modes.begin());
    }
}

void CSettingsDlg::MakeMonitorEntry(IDirect3D9* d3d, const AdapterInfo& adapter)
{
    MonitorEntry entry;
    const HMONITOR monitor = d3d->GetAdapterMonitor(adapter.ordinal);
    // The name comes from the optional monitorInfo callback if it succeeds. Otherwise it is the
    // adapter's device name, then its description if that is empty, and it is cut to 127
    // characters.
    if (!monitor || !m_System.monitorInfo || !m_System.monitorInfo(monitor, entry))
        entry.name = adapter.identifier.DeviceName;
    if (entry.name.empty())
        entry.name = adapter.identifier.Description;
    if (entry.name.size() > kMaxMonitorName)
        entry.name.resize(kMaxMonitorName);
    m_Monitors.push_back(std::move(entry));
}

// If no Direct3D object can be created, the lists are left as they were and E_FAIL is returned.
// m_Caps comes from adapter 0's HAL device and later decides whether multi-monitor entries are
// offered.
HRESULT CSettingsDlg::BuildDeviceList()
{
    IDirect3D9* d3d = m_System.createDirect3D ? m_System.createDirect3D() : nullptr;
    if (!d3d) {
        LogPrintf(&g_Log, "SETTINGS: no graphics adapter could be asked; the monitor and mode lists stay empty\n");
        return E_FAIL;
    }
    d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Caps);
    m_Adapters.clear();
    m_Monitors.clear();
    const UINT count = d3d->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < count; ++ordinal)
        BuildAdapter(d3d, ordinal);
    d3d->Release();
    if (m_Adapters.empty())
        return E_FAIL;

    // A stored monitor index that no longer exists is reset to the first monitor.
    if (CurrentMonitor() >= m_Monitors.size())
        Set("CurMonitor", 0);
    if (!IsAnalyticsDisabled())
        StartAnalytics();
    return S_OK;
}

//--- Controls -----------------------------------------------------------------------------

void CSettingsDlg::FillAspectCombo()
{
    struct AspectEntry
    {
        const char* text;
        int code;
    };
    // The codes are not in list order: Autodetect is 4 but listed last, and 21:9 is 5.
    static constexpr AspectEntry kEntries[] = {
        {"5:4 (most LCDs 17-19\")", 0},        {"4:3 (CRT, most LCDs 15, 20-21\")", 1},
        {"16:9 (widescreen LCDs)", 2},         {"16:10 (most widescreen LCDs)", 3},
        {"21:9 (ultra widescreen LCDs)", 5},   {"Autodetect", 4},
    };
    CSettingsView& view = *m_pView;
    view.ResetCombo(kIdAspectCombo);
    // If the stored ratio matches no entry, the first entry is selected.
    int selected = 0;
    for (const AspectEntry& entry : kEntries) {
        const int index = view.AddComboItem(kIdAspectCombo, Tr(entry.text), entry.code);
        if (entry.code == Get("MonitorAspectRatio"))
            selected = index;
    }
    view.SetComboSel(kIdAspectCombo, selected);
}

void CSettingsDlg::FillMonitorCombo()
{
    CSettingsView& view = *m_pView;
    view.ResetCombo(kIdMonitorCombo);
    view.SetCheck(kIdShowBlackScreens, Get("ShowBlackScreens") != 0);
    const bool several = m_Monitors.size() > 1;
    view.Enable(kIdShowBlackScreens, several);
    view.Enable(kIdMonitorCombo, several);

    const unsigned current = CurrentMonitor();
    for (unsigned i = 0; i < m_Monitors.size(); ++i) {
        // Monitors without modes are skipped, so combo positions can differ from monitor indexes.
        // The item data carries the index instead.
        if (m_Adapters[i].devices.empty() || m_Adapters[i].devices.front().modes.empty())
            continue;
        const int index = view.AddComboItem(kIdMonitorCombo, m_Monitors[i].name, i);
        if (i == current)
            view.SetComboSel(kIdMonitorCombo, index);
    }
    if (!several || m_Caps.NumberOfAdaptersInGroup <= 1)
        return;
    const std::string format = TrFormat("Multi-monitor: %s master");
    // The count is taken before the multi-monitor pass, so that loop never visits the items it
    // adds. Each added item's data is 1000 plus the monitor index.
    const int singles = view.GetComboCount(kIdMonitorCombo);
    for (int item = 0; item < singles; ++item) {
        const std::intptr_t monitor = view.GetComboData(kIdMonitorCombo, item);
        const int index = view.AddComboItem(kIdMonitorCombo,
                                            FormatString(format.c_str(), m_Monitors[monitor].name.c_str()),
                                            kMultiMonitorItem + monitor);
        // With multi-monitor mode on, this selection replaces the single-monitor one made above,
        // and the black-screen option is disabled.
        if (Get("EnableMultiMonitorMode") != 0 && static_cast<std::intptr_t>(current) == monitor) {
            view.SetComboSel(kIdMonitorCombo, index);
            view.Enable(kIdShowBlackScreens, false);
        }
    }
}

void CSettingsDlg::FillModeCombo()
{
    CSettingsView& view = *m_pView;
    view.ResetCombo(kIdModeCombo);
    const int c = static_cast<int>(CurrentMonitor());
    // Monitor 0 uses the plain keys, the others fall back to them.
    const int useDesktop = m_Settings.GetWithFallback(MonitorKey("UseDesktopRes", c), "UseDesktopRes").GetInt();
    const int width = m_Settings.GetWithFallback(MonitorKey("ModeWidth", c), "ModeWidth").GetInt();
    const int height = m_Settings.GetWithFallback(MonitorKey("ModeHeight", c), "ModeHeight").GetInt();
    const int format = m_Settings.GetWithFallback(MonitorKey("ModeFormat", c), "ModeFormat").GetInt();

    const AdapterInfo* adapter = CurrentAdapter();
    unsigned selection = 0;
    if (adapter) {
        if (useDesktop != 0)
            selection = FindModeIndex(c, adapter->desktopMode.Width, adapter->desktopMode.Height,
                                      adapter->desktopMode.Format);
        else
            selection = FindModeIndex(c, static_cast<UINT>(width), static_cast<UINT>(height),
                                      static_cast<D3DFORMAT>(format));
    }
    view.SetCheck(kIdUseDesktopRes, useDesktop != 0);
    view.Enable(kIdModeCombo, useDesktop == 0);
    // Without an adapter, only the checkbox and the enable state are updated, and the combo stays
    // empty.
    if (!adapter || adapter->devices.empty())
        return;
    const std::vector<ModeInfo>& modes = adapter->devices.front().modes;
    for (unsigned i = 0; i < modes.size(); ++i) {
        // Every mode is added in list order with its index as data, so combo position equals mode
        // index. OnUseDesktopRes relies on this.
        const int index = view.AddComboItem(
            kIdModeCombo, FormatString("%ld x %ld", static_cast<long>(modes[i].width), static_cast<long>(modes[i].height)),
            i);
        if (i == selection)
            view.SetComboSel(kIdModeCombo, index);
    }
    // A stored mode the adapter does not offer shows as the first one; OK
    // must then store that one, not a mode the user never saw.
    if (useDesktop == 0 && selection < modes.size())
        StoreMode(static_cast<unsigned>(c), selection);
}

// Writes the monitor's own keys only when the effective value (own key, else plain key) differs. A
// monitor whose mode already matches the plain keys therefore gets no keys of its own.
void CSettingsDlg::StoreMode(unsigned c, std::size_t k)
{
    if (c >= m_Adapters.size() || m_Adapters[c].devices.empty() || k >= m_Adapters[c].devices.front().modes.size())
        return;
    DeviceInfo& device = m_Adapters[c].devices.front();
    device.currentMode = static_cast<unsigned>(k);
    const ModeInfo& mode = device.modes[k];
    const int monitor = static_cast<int>(c);
    const auto stored = [&](const char* key) {
        return m_Settings.GetWithFallback(MonitorKey(key, monitor), key).GetInt();
    };
    if (stored("ModeWidth") == static_cast<int>(mode.width) && stored("ModeHeight") == static_cast<int>(mode.height) &&
        stored("ModeFormat") == static_cast<int>(mode.format))
        return;
    Set(MonitorKey("ModeWidth", monitor), static_cast<int>(mode.width));
    Set(MonitorKey("ModeHeight", monitor), static_cast<int>(mode.height));
    Set(MonitorKey("ModeFormat", monitor), static_cast<int>(mode.format));
}

void CSettingsDlg::OnUseDesktopRes()
{
    CSettingsView& view = *m_pView;
    const int c = static_cast<int>(CurrentMonitor());
    const bool checked = view.GetCheck(kIdUseDesktopRes);
    Set(MonitorKey("UseDesktopRes", c), checked ? 1 : 0);
    view.SetCheck(kIdUseDesktopRes, checked);
    view.Enable(kIdModeCombo, !checked);
    const AdapterInfo* adapter = CurrentAdapter();
    if (!adapter || adapter->devices.empty())
        return;
    // When checked, the desktop mode is shown. When unchecked, the device's last chosen mode
    // returns.
    const unsigned index = checked ? FindModeIndex(c, adapter->desktopMode.Width, adapter->desktopMode.Height,
                                                   adapter->desktopMode.Format)
                                   : adapter->devices.front().currentMode;
    view.SetComboSel(kIdModeCombo, static_cast<int>(index));
    // The combo is the user's choice again: what it shows is what OK stores.
    if (!checked)
        StoreMode(static_cast<unsigned>(c), index);
}

// Unlike StoreMode, this always writes the per-monitor keys, even when the stored values already
// match.
void CSettingsDlg::OnModeSelected()
{
    CSettingsView& view = *m_pView;
    const int item = view.GetComboSel(kIdModeCombo);
    const unsigned c = CurrentMonitor();
    if (item < 0 || c >= m_Adapters.size() || m_Adapters[c].devices.empty())
        return;
    DeviceInfo& device = m_Adapters[c].devices.front();
    const std::size_t k = static_cast<std::size_t>(view.GetComboData(kIdModeCombo, item));
    if (k >= device.modes.size())
        return;
    device.currentMode = static_cast<unsigned>(k);
    Set(MonitorKey("ModeWidth", static_cast<int>(c)), static_cast<int>(device.modes[k].width));
    Set(MonitorKey("ModeHeight", static_cast<int>(c)), static_cast<int>(device.modes[k].height));
    Set(MonitorKey("ModeFormat", static_cast<int>(c)), static_cast<int>(device.modes[k].format));
}

void CSettingsDlg::OnMonitorSelected()
{
    CSettingsView& view = *m_pView;
    const int item = view.GetComboSel(kIdMonitorCombo);
    if (item < 0)
        return;
    const std::intptr_t data = view.GetComboData(kIdMonitorCombo, item);
    // Data of 1000 or more marks a multi-monitor entry, and subtracting 1000 gives its monitor
    // index.
    if (data >= kMultiMonitorItem) {
        Set("EnableMultiMonitorMode", 1);
        Set("CurMonitor", static_cast<int>(data - kMultiMonitorItem));
    } else {
        Set("EnableMultiMonitorMode", 0);
        Set("CurMonitor", static_cast<int>(data));
    }
    // The mode combo is refilled for the newly chosen monitor's adapter.
    FillModeCombo();
    view.Enable(kIdShowBlackScreens, Get("EnableMultiMonitorMode") == 0);
}

void CSettingsDlg::OnAspectSelected()
{
    const int item = m_pView->GetComboSel(kIdAspectCombo);
    // Stores the item's code, not its position, since the combo order differs from the code order.
    if (item >= 0)
        Set("MonitorAspectRatio", static_cast<int>(m_pView->GetComboData(kIdAspectCombo, item)));
}

void CSettingsDlg::OnAspectSelChange()
{
    const int item = m_pView->GetComboSel(kIdAspectCombo);
    if (item < 0)
        return;
    // Only the widescreen control's enable state follows the choice here; the ratio is stored in
    // OnAspectSelected.
    const int aspect = static_cast<int>(m_pView->GetComboData(kIdAspectCombo, item));
    const AdapterInfo* adapter = CurrentAdapter();
    m_pView->Enable(kIdWidescreen, WidescreenAllowed(aspect, adapter ? adapter->desktopMode.Width : 0,
                                                     adapter ? adapter->desktopMode.Height : 0));
}

void CSettingsDlg::ApplyWidescreenRule()
{
    const AdapterInfo* adapter = CurrentAdapter();
    // Uses the stored ratio rather than the combo's current selection.
    m_pView->Enable(kIdWidescreen, WidescreenAllowed(Get("MonitorAspectRatio"), adapter ? adapter->desktopMode.Width : 0,
                                                     adapter ? adapter->desktopMode.Height : 0));
}

} // namespace FrontEnd
