// The adapter table (adapters, their hardware device and its full-screen
// modes) and the monitor table (the video system's displays), built before
// any window or device exists.
#include "D3DApplication/D3DAppLocal.h"

#include "Platform/Displays.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The display formats whose modes are listed, in this order.
constexpr D3DFORMAT kDisplayFormats[] = {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8};

// This holds the checks made for one format on the HAL device. It is confirmed only when a vertex
// processing kind validates and, if a depth buffer is wanted, a depth-stencil format is found.
struct ConfirmedFormat
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    bool confirmed = false;
    DWORD behavior = 0;
    D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;
};

} // namespace

//--- Monitors ----------------------------------------------------------------------------

HMONITOR CD3DApplication::MonitorHandleOfDisplay(int display)
{
    // The handle is the display index plus one, so display 0 becomes 1 and is not mistaken for
    // null, which callers treat as "no monitor". A negative index gives null.
    return display < 0 ? nullptr : reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(display) + 1);
}

void CD3DApplication::EnumerateMonitors()
{
    m_Monitors.clear();
    for (const Platform::DisplayInfo& display : Platform::GetDisplays()) {
        // Displays beyond kMaxMonitors are logged and skipped, so monitor indices follow the first
        // displays in the order GetDisplays returns them.
        if (m_Monitors.size() == kMaxMonitors) {
            LogPrintf(&g_Log, "Monitor %i (%s) not used: at most %u monitors are\n", display.index,
                      display.name.c_str(), kMaxMonitors);
            continue;
        }
        MonitorRecord record;
        record.monitorDescription = display.name;
        record.display = display.index;
        record.adapterIndex = FindAdapterByDeviceName(display.name.c_str());
        // Adapters stand for displays in order when their names say nothing;
        // one adapter may drive them all.
        if (record.adapterIndex < 0 && !m_Adapters.empty())
            record.adapterIndex = display.index < static_cast<int>(m_Adapters.size()) ? display.index : 0;
        if (record.adapterIndex >= 0)
            record.adapterDescription = m_Adapters[record.adapterIndex].identifier.Description;
        // The primary display is always placed at the origin, whatever x and y it reports; the
        // others keep their reported positions.
        const LONG left = display.primary ? 0 : display.x;
        const LONG top = display.primary ? 0 : display.y;
        record.rect = RECT{left, top, left + display.width, top + display.height};
        record.monitor = MonitorHandleOfDisplay(display.index);
        // A zero or negative rate is stored as 0, which FrameLimitForRefreshRate turns into 25.
        record.refreshRate = display.current.refreshHz > 0 ? static_cast<DWORD>(display.current.refreshHz) : 0;
        LogPrintf(&g_Log, "Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n",
                  static_cast<unsigned>(m_Monitors.size()), record.rect.left, record.rect.right, record.rect.top,
                  record.rect.bottom, record.refreshRate);
        m_Monitors.push_back(std::move(record));
    }
}

int CD3DApplication::FindMonitorOfAdapter(unsigned adapter) const
{
    // The first monitor on the adapter wins; -1 means no monitor uses it.
    for (std::size_t i = 0; i < m_Monitors.size(); ++i)
        if (m_Monitors[i].adapterIndex == static_cast<int>(adapter))
            return static_cast<int>(i);
    return -1;
}

int CD3DApplication::FindAdapterByDeviceName(const char* name) const
{
    // A null or empty name never matches, and the comparison is exact and case-sensitive.
    if (!name || !*name)
        return -1;
    for (std::size_t i = 0; i < m_Adapters.size(); ++i)
        if (std::strcmp(m_Adapters[i].identifier.DeviceName, name) == 0)
            return static_cast<int>(i);
    return -1;
}

unsigned CD3DApplication::AdapterOfMonitor(unsigned monitor) const
{
    // An index out of range, or a monitor without an adapter, gives adapter 0. Callers that index
    // m_Adapters with the result therefore need at least one adapter.
    if (monitor < m_Monitors.size() && m_Monitors[monitor].adapterIndex >= 0 &&
        static_cast<std::size_t>(m_Monitors[monitor].adapterIndex) < m_Adapters.size())
        return static_cast<unsigned>(m_Monitors[monitor].adapterIndex);
    return 0;
}

float CD3DApplication::FrameLimitForRefreshRate(DWORD refreshHz)
{
    return refreshHz % 25 == 0 ? 25.0f : 30.0f;
}

//--- Adapters -----------------------------------------------------------------------------

bool CD3DApplication::FindDepthStencilFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT backBufferFormat,
                                             D3DFORMAT& depthFormat)
{
    struct Candidate
    {
        D3DFORMAT format;
        DWORD maxDepth;    // taken only when the minimum depth is at most this
        DWORD maxStencil;  // and the minimum stencil at most this
    };
    // The candidates are in order of preference, and the first one the bit limits allow and the
    // device accepts is taken. Example: 24 depth and 8 stencil bits skip D32 and D24X8 and try
    // D24S8 first; 16 and 0 try D32 first.
    static constexpr Candidate kCandidates[] = {
        {D3DFMT_D32, 32, 0},   {D3DFMT_D24X8, 24, 0}, {D3DFMT_D24S8, 24, 8},
        {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1},
    };
    for (const Candidate& candidate : kCandidates) {
        if (m_dwMinimumDepthBits > candidate.maxDepth || m_dwMinimumStencilBits > candidate.maxStencil)
            continue;
        if (SUCCEEDED(m_pD3D->CheckDeviceFormat(adapter, deviceType, backBufferFormat, D3DUSAGE_DEPTHSTENCIL,
                                                D3DRTYPE_SURFACE, candidate.format)) &&
            SUCCEEDED(m_pD3D->CheckDepthStencilMatch(adapter, deviceType, backBufferFormat, backBufferFormat,
                                                     candidate.format))) {
            depthFormat = candidate.format;
            return true;
        }
    }
    return false;
}

unsigned CD3DApplication::FindDisplayMode(unsigned adapter, DWORD width, DWORD height, DWORD refreshRate,
                                          D3DFORMAT format)
{
    // The refresh rate is not compared. The search covers every device of the adapter but returns
    // an index into whichever device's list matched, and "not found" gives 0, the same as a match
    // at 0.
    if (adapter >= m_Adapters.size())
        return 0;
    for (const DeviceRecord& device : m_Adapters[adapter].devices)
        for (std::size_t m = 0; m < device.modes.size(); ++m)
            if (device.modes[m].width == width && device.modes[m].height == height &&
                device.modes[m].format == format)
                return static_cast<unsigned>(m);
    return 0;
}

unsigned CD3DApplication::FindLargestDisplayMode(unsigned adapter) const
{
    if (adapter >= m_Adapters.size())
        return 0;
    unsigned found = 0;
    DWORD width = 0, height = 0;
    for (const DeviceRecord& device : m_Adapters[adapter].devices)
        for (std::size_t m = 0; m < device.modes.size(); ++m)
            if (device.modes[m].width > width && device.modes[m].height > height) {
                width = device.modes[m].width;
                height = device.modes[m].height;
                found = static_cast<unsigned>(m);
            }
    return found;
}

bool CD3DApplication::HasDisplayModeChanged(unsigned adapter) const
{
    if (adapter >= m_Adapters.size() || !m_pD3D)
        return false;
    const AdapterRecord& record = m_Adapters[adapter];
    D3DDISPLAYMODE now{};
    if (FAILED(m_pD3D->GetAdapterDisplayMode(record.ordinal, &now)))
        return false;
    // Only the size is compared, so a change of format or refresh rate alone reports false, and so
    // does a failed query.
    return now.Width != record.desktopMode.Width || now.Height != record.desktopMode.Height;
}

bool CD3DApplication::IsRenderTargetFormatSupported(IDirect3D9* d3d, D3DFORMAT adapterFormat, D3DFORMAT format)
{
    // Only adapter ordinal 0 and the HAL device type are checked.
    return d3d && SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_RENDERTARGET,
                                                   D3DRTYPE_SURFACE, format));
}

bool CD3DApplication::IsTextureFormatSupported(IDirect3D9* d3d, DWORD usage, D3DFORMAT adapterFormat,
                                               D3DFORMAT format)
{
    return d3d &&
           SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, usage, D3DRTYPE_TEXTURE, format));
}

HRESULT CD3DApplication::BuildDeviceList()
{
    m_Adapters.clear();
    const UINT adapterCount = m_pD3D->GetAdapterCount();
    for (UINT a = 0; a < adapterCount; ++a) {
        if (m_Adapters.size() == kMaxAdapters) {
            LogPrintf(&g_Log, "Adapter %u not used: at most %u adapters are\n", a, kMaxAdapters);
            break;
        }
        AdapterRecord adapter;
        adapter.ordinal = a;
        m_pD3D->GetAdapterIdentifier(a, 0, &adapter.identifier);
        m_pD3D->GetAdapterDisplayMode(a, &adapter.desktopMode);

        // The formats to check: the desktop's first, then those of the kept modes.
        std::vector<D3DFORMAT> formats = {adapter.desktopMode.Format};
        std::vector<D3DDISPLAYMODE> modes;
        bool modesCut = false;
        for (D3DFORMAT displayFormat : kDisplayFormats) {
            const UINT count = m_pD3D->GetAdapterModeCount(a, displayFormat);
            for (UINT m = 0; m < count; ++m) {
                D3DDISPLAYMODE mode{};
                if (FAILED(m_pD3D->EnumAdapterModes(a, displayFormat, m, &mode)))
                    continue;
                if (mode.Width < 640 || mode.Height < 480)
                    continue;
                // Modes repeat at each refresh rate; one entry is kept per width, height and
                // format, and the rate is zeroed.
                const bool seen = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& kept) {
                    return kept.Width == mode.Width && kept.Height == mode.Height && kept.Format == mode.Format;
                });
                if (seen)
                    continue;
                // Past the cap the scan goes on, so modesCut is set, but no more modes or formats
                // are added.
                if (modes.size() == kMaxListedModes) {
                    modesCut = true;
                    continue;
                }
                mode.RefreshRate = 0;
                modes.push_back(mode);
                if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end() &&
                    formats.size() < kMaxListedFormats)
                    formats.push_back(mode.Format);
            }
        }
        if (modesCut)
            LogPrintf(&g_Log, "Adapter %u: more than %u display modes; the rest are not offered\n", a,
                      kMaxListedModes);
        // A display without modes of its own (the offscreen driver's) still
        // has the one it shows.
        if (modes.empty() && adapter.desktopMode.Width >= 640 && adapter.desktopMode.Height >= 480) {
            D3DDISPLAYMODE desktop = adapter.desktopMode;
            desktop.RefreshRate = 0;
            modes.push_back(desktop);
        }
        // The order is ascending width, then height; at the same size the larger D3DFORMAT value
        // comes first. device.modes keeps this order because it is filled from this list.
        std::sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& x, const D3DDISPLAYMODE& y) {
            if (x.Width != y.Width)
                return x.Width < y.Width;
            if (x.Height != y.Height)
                return x.Height < y.Height;
            return x.Format > y.Format;
        });

        DeviceRecord device;
        device.deviceType = D3DDEVTYPE_HAL;
        m_pD3D->GetDeviceCaps(a, D3DDEVTYPE_HAL, &device.caps);
        // Example: version 2.0 gives 20 and 3.0 gives 30. An adapter below
        // m_dwMinPixelShaderVersion gets no modes, so it is dropped.
        const DWORD psVersion = D3DSHADER_VERSION_MAJOR(device.caps.PixelShaderVersion) * 10 +
                                D3DSHADER_VERSION_MINOR(device.caps.PixelShaderVersion);
        if (psVersion >= m_dwMinPixelShaderVersion) {
            std::vector<ConfirmedFormat> confirmed;
            for (D3DFORMAT format : formats) {
                ConfirmedFormat entry;
                entry.format = format;
                // This is a full-screen check with the display and back-buffer formats equal. A
                // format that fails it stays unconfirmed, and its modes are not offered.
                if (SUCCEEDED(m_pD3D->CheckDeviceType(a, D3DDEVTYPE_HAL, format, format, FALSE))) {
                    // Hardware processing needs the transform-and-light cap, and also a nonzero
                    // vertex shader major version when m_bHardwareVPNeedsShaders is set. Software
                    // processing is the fallback.
                    const bool hardwareTnL = (device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0 &&
                                             (!m_bHardwareVPNeedsShaders ||
                                              D3DSHADER_VERSION_MAJOR(device.caps.VertexShaderVersion) != 0);
                    if (hardwareTnL &&
                        SUCCEEDED(ValidateDeviceCaps(device.caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format))) {
                        entry.confirmed = true;
                        entry.behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
                    } else if (SUCCEEDED(
                                   ValidateDeviceCaps(device.caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format))) {
                        entry.confirmed = true;
                        entry.behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
                    }
                    if (entry.confirmed && m_bDepthBuffer &&
                        !FindDepthStencilFormat(a, D3DDEVTYPE_HAL, format, entry.depthStencilFormat))
                        entry.confirmed = false;
                }
                confirmed.push_back(entry);
            }
            bool devicesModesCut = false;
            for (const D3DDISPLAYMODE& mode : modes)
                for (const ConfirmedFormat& entry : confirmed) {
                    // Each mode gets the behavior and depth format confirmed for its format, so
                    // different modes of one device may have different flags.
                    if (!entry.confirmed || entry.format != mode.Format)
                        continue;
                    if (device.modes.size() == kMaxModesPerDevice) {
                        devicesModesCut = true;
                        continue;
                    }
                    device.modes.push_back(
                        ModeRecord{mode.Width, mode.Height, mode.Format, entry.behavior, entry.depthStencilFormat});
                }
            if (devicesModesCut)
                LogPrintf(&g_Log, "Adapter %u: more than %u usable modes; the rest are not offered\n", a,
                          kMaxModesPerDevice);
            // A device can render windowed when the desktop format was confirmed.
            if (confirmed.front().confirmed) {
                device.canRenderWindowed = TRUE;
                device.windowed = TRUE;
            }
        }
        // A device without modes is dropped, and with it the adapter. Indices in m_Adapters may
        // then differ from the runtime ordinals, so callers use AdapterRecord::ordinal.
        if (!device.modes.empty())
            adapter.devices.push_back(std::move(device));
        if (!adapter.devices.empty())
            m_Adapters.push_back(std::move(adapter));
    }

    if (m_Adapters.empty())
        return kAppErrorNoCompatibleDevice;

    m_dwCurrentAdapter = 0;
    AdapterRecord& first = m_Adapters[0];
    first.currentDevice = 0;
    DeviceRecord& device = first.devices[0];
    // The first adapter starts in the mode matching its desktop size and format, or mode 0 without
    // one. It also starts windowed whenever the desktop format was confirmed.
    const unsigned mode = FindDisplayMode(0, first.desktopMode.Width, first.desktopMode.Height,
                                          first.desktopMode.RefreshRate, first.desktopMode.Format);
    device.currentMode = mode < device.modes.size() ? mode : 0;
    m_bWindowed = device.windowed;
    return S_OK;
}
