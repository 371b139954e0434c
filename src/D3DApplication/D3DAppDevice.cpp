// The two steps of Create that make the windows and the device: the main
// window on the main monitor (with the frame limit), and InitDevice with its
// ladder of fall-backs, the windows on the other monitors and, in multi-head
// mode, the swap chains that mirror the frame to them.
#include "D3DApplication/D3DAppLocal.h"

#include "D3DApplication/DirectInputMouse.h"
#include "D3DApplication/SystemReport.h"
#include "Graphics/DXUtil.h"
#include "Graphics/ResourceManager.h"
#include "Platform/DesktopWindow.h"
#include "Platform/Window.h"
#include "Utils/Log.h"

using D3DAppLocal::SafeRelease;
using namespace Platform;

namespace {

// Right and bottom are exclusive edges, so a rect of {0, 0, 1920, 1080} gives a width of 1920 and
// a height of 1080.
LONG RectWidth(const RECT& r)
{
    return r.right - r.left;
}

LONG RectHeight(const RECT& r)
{
    return r.bottom - r.top;
}

} // namespace

//--- Windows ---------------------------------------------------------------------------

HRESULT CD3DApplication::CreateMainWindow()
{
    // In hosted mode no window of its own is made and the monitor loop below is skipped; the
    // host's window stands in as the main window.
    if (IsHostedMode())
        return CreateHostChildWindow();
    // A wallpaper that is not embedded starts as a hidden popup; the other cases start visible. An
    // embedded window is still created hidden further down, whatever this style says.
    if (!m_bWallpaperMode)
        m_dwStyle = WS_POPUP | WS_VISIBLE;
    else if (!m_bEmbeddedMode)
        m_dwStyle = WS_POPUP;
    else
        m_dwStyle = WS_POPUP | WS_VISIBLE;

    // Only the entry at m_dwMainAdapter that has a monitor handle is used. If its window cannot be
    // made, the loop moves on and the method still returns S_OK with m_hMainWindow unchanged.
    for (unsigned i = 0; i < m_Monitors.size(); ++i) {
        MonitorRecord& monitor = m_Monitors[i];
        if (!monitor.monitor || i != m_dwMainAdapter)
            continue;

        RECT rect = monitor.rect;
        // Only a windowed, non-wallpaper run on monitor 0 is shrunk to the initial size, anchored
        // at the monitor's top-left corner. For example, {0, 0, 1920, 1080} with an initial size
        // of 800 x 600 becomes {0, 0, 800, 600}.
        if (m_dwMainAdapter == 0 && m_bWindowed && !m_bWallpaperMode)
            rect = RECT{rect.left, rect.top, rect.left + static_cast<LONG>(m_dwInitialWidth),
                        rect.top + static_cast<LONG>(m_dwInitialHeight)};

        // Rates divisible by 25 get a 25 fps limit and all others get 30. For example, 50 Hz gives
        // 25, 60 Hz gives 30, and an unknown rate of 0 gives 25.
        m_fMaxFrameRate = FrameLimitForRefreshRate(monitor.refreshRate);
        m_fRefreshRate = static_cast<float>(monitor.refreshRate);

        WindowDesc desc;
        desc.title = m_strTitle;
        desc.proc = WndProc;
        desc.display = monitor.display;
        desc.x = rect.left;
        desc.y = rect.top;
        desc.width = RectWidth(rect);
        desc.height = RectHeight(rect);
        desc.visible = (m_dwStyle & WS_VISIBLE) != 0;
        if (m_bEmbeddedMode) {
            // Mapped only once it carries the desktop-background role.
            desc.kind = WindowKind::Popup;
            desc.visible = false;
        } else if (!m_bWindowed) {
            desc.kind = WindowKind::FullscreenDesktop;
            desc.topmost = true;
        } else {
            desc.kind = WindowKind::Popup;
        }
        HWND hwnd = CreateWindow(desc);
        if (!hwnd)
            continue;
        // A wallpaper that cannot take the desktop-background role would show as an ordinary
        // popup, so the window is destroyed and start-up fails with the wallpaper error shown.
        if (m_bEmbeddedMode && !MakeDesktopBackgroundWindow(hwnd)) {
            DestroyWindow(hwnd);
            DisplayErrorMsg(kAppErrorNoWallpaper);
            return E_FAIL;
        }
        monitor.window = hwnd;
        m_hMainWindow = hwnd;
        m_rcMainWindow = rect;
        // The adapter memory figure is read for the monitor the main window is on.
        GetAdapterMemoryWmi(monitor.monitor, m_dwAdapterMemory);
    }
    return S_OK;
}

HRESULT CD3DApplication::CreateHostChildWindow()
{
    HWND hwnd = CreateForeignChildWindow(m_HostWindow.window, WndProc);
    if (!hwnd) {
        // The window vanished or never was: drawing full screen instead
        // would cover what the host shows, so start-up ends.
        LogPrintf(&g_Log, "HOST: cannot draw into window 0x%llx\n",
                  static_cast<unsigned long long>(m_HostWindow.window));
        return kAppErrorNoWindow;
    }
    // The frame limit follows the monitor the host's window is on.
    const int display = GetWindowDisplay(hwnd);
    // The first monitor with a handle on the host window's display becomes the main one. When none
    // matches, m_dwMainAdapter keeps its earlier value.
    for (unsigned i = 0; i < m_Monitors.size(); ++i) {
        if (m_Monitors[i].monitor && m_Monitors[i].display == display) {
            m_dwMainAdapter = i;
            break;
        }
    }
    // The range check covers an empty monitor table or a stale index; in that case the frame
    // limit, refresh rate and memory figure keep their previous values.
    if (m_dwMainAdapter < m_Monitors.size()) {
        MonitorRecord& monitor = m_Monitors[m_dwMainAdapter];
        m_fMaxFrameRate = FrameLimitForRefreshRate(monitor.refreshRate);
        m_fRefreshRate = static_cast<float>(monitor.refreshRate);
        GetAdapterMemoryWmi(monitor.monitor, m_dwAdapterMemory);
    }
    int width = 0, height = 0;
    GetClientSize(hwnd, width, height);
    m_hMainWindow = hwnd;
    // The rect is in the child window's own client coordinates, so it starts at the origin rather
    // than at a monitor position.
    m_rcMainWindow = RECT{0, 0, width, height};
    LogPrintf(&g_Log, "HOST: drawing into window 0x%llx (%s), %i x %i\n",
              static_cast<unsigned long long>(m_HostWindow.window),
              m_HostWindow.mode == HostWindowMode::Preview ? "preview" : "screensaver", width, height);
    return S_OK;
}

void CD3DApplication::CreateOtherMonitorWindows()
{
    // Windows on the other monitors are only made when they must be covered or must show a
    // mirrored copy.
    if (!m_bCoverOtherMonitors && !m_bMultiHead)
        return;
    for (unsigned i = 0; i < m_Monitors.size(); ++i) {
        MonitorRecord& monitor = m_Monitors[i];
        // Monitors that already have a window are skipped, so a second call does not make
        // duplicates.
        if (!monitor.monitor || i == m_dwMainAdapter || monitor.window)
            continue;
        WindowDesc desc;
        desc.title = m_strTitle;
        desc.proc = WndProc;
        desc.display = monitor.display;
        desc.visible = false;  // shown once the device exists
        desc.opengl = m_bMultiHead != FALSE;
        // Embedded windows are placed over their monitor's rect explicitly; the full-screen kind
        // is given no position or size here.
        if (m_bEmbeddedMode) {
            desc.kind = WindowKind::Popup;
            desc.x = monitor.rect.left;
            desc.y = monitor.rect.top;
            desc.width = RectWidth(monitor.rect);
            desc.height = RectHeight(monitor.rect);
        } else {
            desc.kind = WindowKind::FullscreenDesktop;
            desc.topmost = true;
        }
        HWND hwnd = CreateWindow(desc);
        if (!hwnd) {
            LogPrintf(&g_Log, "Failed to create the window on monitor %u\n", i);
            continue;
        }
        // If the background step fails, the window is destroyed and monitor.window stays null. The
        // swap chain, show and destroy steps all skip such a monitor.
        if (m_bEmbeddedMode ? !MakeDesktopBackgroundWindow(hwnd) : !SetWindowBlackBackground(hwnd)) {
            DestroyWindow(hwnd);
            continue;
        }
        monitor.window = hwnd;
    }
}

//--- Mirror swap chains --------------------------------------------------------------------

HRESULT CD3DApplication::CreateMirrorSwapChains()
{
    // Any chains left from an earlier call are released first, so calling again neither leaks nor
    // duplicates them.
    ReleaseMirrorSwapChains();
    HRESULT hr = S_OK;
    for (unsigned i = 0; i < m_Monitors.size() && i < m_MonitorParameters.size(); ++i) {
        if (i == m_dwMainAdapter || !m_Monitors[i].window)
            continue;
        IDirect3DSwapChain9* chain = nullptr;
        hr = m_pd3dDevice->CreateAdditionalSwapChain(&m_MonitorParameters[i], &chain);
        // Creation is all or nothing: one failure releases the chains already made and returns
        // that error. With no other windows, the list stays empty and the result is S_OK.
        if (FAILED(hr)) {
            LogPrintf(&g_Log, "ERROR: Failed to create additional swap chain\n");
            ReleaseMirrorSwapChains();
            return hr;
        }
        // The monitor index is stored with the chain so that each copy can be matched to its
        // window.
        m_MirrorChains.push_back(MirrorChain{chain, i});
    }
    return hr;
}

void CD3DApplication::ReleaseMirrorSwapChains()
{
    for (MirrorChain& mirror : m_MirrorChains)
        SafeRelease(mirror.chain);
    m_MirrorChains.clear();
}

// Each monitor's entry starts as a copy of the current present parameters and is then overwritten.
// The main monitor's entry is filled in too, but CreateMirrorSwapChains skips it.
HRESULT CD3DApplication::CreateMultiHeadDevice(UINT adapter, D3DDEVTYPE deviceType, DWORD behavior)
{
    // The device draws into the main monitor's window; every other monitor
    // gets a windowed chain of its own size that shows a copy of the frame.
    m_MonitorParameters.assign(m_Monitors.size(), m_PresentParams);
    for (unsigned i = 0; i < m_Monitors.size(); ++i) {
        if (i != m_dwMainAdapter)
            SelectDisplayModes(i);
        D3DPRESENT_PARAMETERS& entry = m_MonitorParameters[i];
        entry.hDeviceWindow = m_Monitors[i].window;
        entry.Windowed = TRUE;
        entry.BackBufferWidth = static_cast<UINT>(RectWidth(m_Monitors[i].rect));
        entry.BackBufferHeight = static_cast<UINT>(RectHeight(m_Monitors[i].rect));
        // Each chain uses the desktop format of the adapter its monitor maps to, or adapter 0 when
        // there is no mapping.
        entry.BackBufferFormat = m_Adapters[AdapterOfMonitor(i)].desktopMode.Format;
        entry.EnableAutoDepthStencil = FALSE;  // copies need no depth
        entry.MultiSampleType = D3DMULTISAMPLE_NONE;
        entry.MultiSampleQuality = 0;
        entry.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    }

    // Multi-head always runs windowed. m_bWindowed is changed as well as the parameters, so later
    // code and the ladder's fall-backs see a windowed device.
    m_bWindowed = TRUE;
    m_PresentParams.EnableAutoDepthStencil = m_bDepthBuffer;
    m_PresentParams.Windowed = TRUE;
    m_PresentParams.BackBufferWidth = static_cast<UINT>(RectWidth(m_rcClientRect));
    m_PresentParams.BackBufferHeight = static_cast<UINT>(RectHeight(m_rcClientRect));
    m_PresentParams.BackBufferFormat = m_Adapters[AdapterOfMonitor(m_dwMainAdapter)].desktopMode.Format;
    m_PresentParams.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    m_PresentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
    m_PresentParams.MultiSampleQuality = 0;
    m_hFocusWindow = m_hMainWindow;

    HRESULT hr = m_pD3D->CreateDevice(adapter, deviceType, m_hFocusWindow, behavior | D3DCREATE_FPU_PRESERVE, &m_PresentParams,
                                      &m_pd3dDevice);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "ERROR: Failed to create multihead device %s\n", D3DResultName(hr));
        return hr;
    }
    // Without the chains the other monitors stay black (or, as a wallpaper,
    // show the desktop's own background); the device itself is fine.
    CreateMirrorSwapChains();
    return hr;
}

//--- The device ladder -------------------------------------------------------------------

HRESULT CD3DApplication::CreateDeviceLadder(UINT adapter, D3DDEVTYPE deviceType, DWORD behavior,
                                            const ModeRecord& mode)
{
    // Every call reads the current m_PresentParams, so changes made by one rung carry into all
    // later rungs.
    auto create = [&](DWORD flags) {
        return m_pD3D->CreateDevice(adapter, deviceType, m_hFocusWindow, flags, &m_PresentParams, &m_pd3dDevice);
    };
    // A lost device ends the ladder at once: no other parameters would help.
    // So does a host's window that went away: each further try would only
    // meet the same missing window, and the close it posted ends the program.
    auto lost = [&](HRESULT& hr) {
        // A failure while the host's window has gone is turned into D3DERR_DEVICELOST. The caller
        // then sees the same code as a truly lost device, and the ladder stops.
        if (FAILED(hr) && hr != D3DERR_DEVICELOST && IsHostedMode() && Platform::ForeignWindowGone(m_hMainWindow)) {
            LogPrintf(&g_Log, "HOST: the host's window went away while the device was made\n");
            hr = D3DERR_DEVICELOST;
        }
        if (hr != D3DERR_DEVICELOST)
            return false;
        LogPrintf(&g_Log, "Can't CreateDevice: %s!\n", D3DResultName(hr));
        return true;
    };

    HRESULT hr;
    if (m_bMultiHead) {
        // Vsync is off in multi-head mode, so the interval retry of the
        // single device cannot apply here.
        hr = CreateMultiHeadDevice(adapter, deviceType, behavior);
        if (lost(hr))
            return hr;
        // When the multi-head device fails, a single device is tried. m_PresentParams still holds
        // what CreateMultiHeadDevice set (windowed, client size, desktop format, interval one), so
        // this try is windowed too.
        if (FAILED(hr)) {
            LogPrintf(&g_Log, "ERROR: Failed to create device in multi head mode: %s\n", D3DResultName(hr));
            LogPrintf(&g_Log, "       Trying to create device when multi head mode is disabled\n");
            m_PresentParams.EnableAutoDepthStencil = m_bDepthBuffer;
            m_bMultiHead = FALSE;
            m_hFocusWindow = m_hMainWindow;
            hr = create(behavior | D3DCREATE_FPU_PRESERVE);
            if (lost(hr))
                return hr;
        }
    } else {
        hr = create(behavior | D3DCREATE_FPU_PRESERVE);
        if (lost(hr))
            return hr;
    }

    // This rung only runs when vsync is on and the interval is not already ONE. Multi-head has
    // vsync off, so this rung never runs there.
    if (FAILED(hr) && m_bVSync && m_PresentParams.PresentationInterval != D3DPRESENT_INTERVAL_ONE) {
        LogPrintf(&g_Log, "ERROR: Failed to create device %s\n", D3DResultName(hr));
        LogPrintf(&g_Log, "       Trying to create device with D3DPRESENT_INTERVAL_ONE\n");
        m_PresentParams.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        hr = create(behavior | D3DCREATE_FPU_PRESERVE);
        if (lost(hr))
            return hr;
    }
    // This rung runs only for full-screen parameters. It switches both the parameters and
    // m_bWindowed to windowed, so the application stays windowed from then on.
    if (FAILED(hr) && !m_PresentParams.Windowed) {
        LogPrintf(&g_Log, "ERROR: Failed to create device %s\n", D3DResultName(hr));
        LogPrintf(&g_Log, "       Trying to create device in windowed mode\n");
        m_PresentParams.Windowed = TRUE;
        m_bWindowed = TRUE;
        hr = create(behavior | D3DCREATE_FPU_PRESERVE);
        if (lost(hr))
            return hr;
    }
    // This is the last rung: 640 x 480 in R5G6B5 with a copy swap effect. It passes the mode's own
    // behavior flags without D3DCREATE_FPU_PRESERVE, and Windowed may already be TRUE from the
    // rung above.
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "ERROR: Failed to create device %s\n", D3DResultName(hr));
        LogPrintf(&g_Log, "       Trying to create device in 640x480x16 mode\n");
        m_PresentParams.BackBufferWidth = 640;
        m_PresentParams.BackBufferHeight = 480;
        m_PresentParams.BackBufferFormat = D3DFMT_R5G6B5;
        m_PresentParams.SwapEffect = D3DSWAPEFFECT_COPY;
        hr = create(mode.behavior);
        if (lost(hr))
            return hr;
        if (FAILED(hr)) {
            LogPrintf(&g_Log, "Can't CreateDevice: %s!\n", D3DResultName(hr));
            return hr;
        }
        // The device's current mode is pointed at the 640 x 480 R5G6B5 entry. FindDisplayMode
        // ignores the refresh rate and gives 0 when there is no such entry.
        const unsigned adapterIndex = AdapterOfMonitor(m_dwMainAdapter);
        AdapterRecord& record = m_Adapters[adapterIndex];
        record.devices[record.currentDevice].currentMode =
            FindDisplayMode(adapterIndex, 640, 480, record.desktopMode.RefreshRate, D3DFMT_R5G6B5);
    }
    return hr;
}

//--- InitDevice ----------------------------------------------------------------------------

void CD3DApplication::DescribeDevice(const DeviceRecord& device, const ModeRecord& mode)
{
    std::string text;
    switch (device.deviceType) {
    case D3DDEVTYPE_REF: text = "REF"; break;
    case D3DDEVTYPE_HAL: text = "HAL"; break;
    case D3DDEVTYPE_SW: text = "SW"; break;
    default: break;
    }
    const bool hal = device.deviceType == D3DDEVTYPE_HAL;
    const DWORD flags = mode.behavior;
    // Flags are tested from the most specific down, and a pure device counts only together with
    // hardware vertex processing. For example, a HAL device with hardware processing gives "HAL
    // (hw vp): " followed by the adapter description.
    if ((flags & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (flags & D3DCREATE_PUREDEVICE))
        text += hal ? " (pure hw vp)" : " (simulated pure hw vp)";
    else if (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        text += hal ? " (hw vp)" : " (simulated hw vp)";
    else if (flags & D3DCREATE_MIXED_VERTEXPROCESSING)
        text += hal ? " (mixed vp)" : " (simulated mixed vp)";
    else if (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        text += " (sw vp)";
    if (hal) {
        text += ": ";
        text += m_Adapters[AdapterOfMonitor(m_dwMainAdapter)].identifier.Description;
    }
    m_strDeviceDescription = text;
    LogPrintf(&g_Log, "Using device: %s\n", m_strDeviceDescription.c_str());
    // Bytes are divided by 1048576 to give megabytes.
    LogPrintf(&g_Log, "Available texture memory: %.2f MB\n", m_pd3dDevice->GetAvailableTextureMem() / 1048576.0);
    LogPrintf(&g_Log, "\n");
}

HRESULT CD3DApplication::InitDevice()
{
    const unsigned adapterIndex = AdapterOfMonitor(m_dwMainAdapter);
    AdapterRecord& adapter = m_Adapters[adapterIndex];
    // An out-of-range device index falls back to device 0. This relies on BuildDeviceList keeping
    // only adapters that have a device with at least one mode.
    DeviceRecord& device = adapter.devices[adapter.currentDevice < adapter.devices.size() ? adapter.currentDevice : 0];
    if (device.currentMode >= device.modes.size())
        device.currentMode = 0;
    // The mode is copied, so the ladder's later change of currentMode does not alter the behavior
    // flags and description used below.
    const ModeRecord mode = device.modes[device.currentMode];
    BeforeCreateDevice();

    // Turning vsync off here keeps the ladder's interval rung from running in multi-head mode.
    // CreateMultiHeadDevice sets the interval itself.
    if (m_bMultiHead)
        m_bVSync = false;

    m_PresentParams = D3DPRESENT_PARAMETERS{};
    m_PresentParams.BackBufferCount = 1;
    m_PresentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_PresentParams.hDeviceWindow = m_hMainWindow;
    m_PresentParams.Windowed = m_bWindowed;
    // The depth buffer starts off for multi-head because the mirrors need none;
    // CreateMultiHeadDevice restores it on the main device's parameters.
    m_PresentParams.EnableAutoDepthStencil = (m_bDepthBuffer && !m_bMultiHead) ? TRUE : FALSE;
    m_PresentParams.AutoDepthStencilFormat = mode.depthStencilFormat;
    m_PresentParams.Flags = 0;
    m_PresentParams.PresentationInterval = m_bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    if (m_bMultisampling) {
        DWORD levels = 0;
        // The call's result is ignored; if it fails, levels stays 0. Example: with 4 levels and a
        // requested quality of 8, the quality becomes 3.
        m_pD3D->CheckDeviceMultiSampleType(adapter.ordinal, device.deviceType, adapter.desktopMode.Format,
                                           m_bWindowed, D3DMULTISAMPLE_NONMASKABLE, &levels);
        m_PresentParams.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
        // Unsigned on purpose: no levels at all keeps the requested quality.
        m_PresentParams.MultiSampleQuality = std::min<DWORD>(m_dwMultisampleQuality, levels - 1u);
    } else {
        m_PresentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
        m_PresentParams.MultiSampleQuality = 0;
    }
    // Windowed back buffers follow the client rect and the desktop format; full-screen ones take
    // the mode's size and format, and a refresh rate of 0 lets the runtime choose.
    if (m_bWindowed) {
        m_PresentParams.BackBufferWidth = static_cast<UINT>(RectWidth(m_rcClientRect));
        m_PresentParams.BackBufferHeight = static_cast<UINT>(RectHeight(m_rcClientRect));
        m_PresentParams.BackBufferFormat = adapter.desktopMode.Format;
    } else {
        m_PresentParams.FullScreen_RefreshRateInHz = 0;
        m_PresentParams.BackBufferWidth = mode.width;
        m_PresentParams.BackBufferHeight = mode.height;
        m_PresentParams.BackBufferFormat = mode.format;
    }

    // The other monitors' windows must exist before the device, because the multi-head parameters
    // and mirror chains take their handles.
    CreateOtherMonitorWindows();

    // On failure, the windows already made for the other monitors are left in place.
    if (HRESULT hr = CreateDeviceLadder(adapter.ordinal, device.deviceType, mode.behavior, mode); FAILED(hr))
        return hr;

    // A wallpaper monitor without its copy of the frame would hide the
    // desktop's own background behind black.
    if (m_bEmbeddedMode && m_MirrorChains.empty())
        for (unsigned i = 0; i < m_Monitors.size(); ++i)
            if (i != m_dwMainAdapter && m_Monitors[i].window) {
                DestroyWindow(m_Monitors[i].window);
                m_Monitors[i].window = nullptr;
            }
    if (!m_bEmbeddedMode)
        for (unsigned i = 0; i < m_Monitors.size(); ++i)
            if (i != m_dwMainAdapter && m_Monitors[i].window)
                ShowWindow(m_Monitors[i].window, SW_SHOW);

    // The resource manager receives the device before InitDeviceObjects runs; on failure it is set
    // back to null before the device is released.
    CResourceManager::GetInstance()->SetDevice(m_pd3dDevice);

    CMouseDevice& mouse = GetMouseDevice();
    if (mouse.m_pDevice) {
        mouse.m_pDevice->SetDataFormat();
        mouse.m_pDevice->Acquire();
    }

    m_pd3dDevice->GetDeviceCaps(&m_DeviceCaps);
    m_dwBehaviorFlags = mode.behavior;
    // Scales are relative to a 1024 x 768 layout. For example, a 1920 x 1080 back buffer gives
    // 1.875 and 1.40625.
    m_fHorizontalScale = static_cast<float>(m_PresentParams.BackBufferWidth) / 1024.0f;
    m_fVerticalScale = static_cast<float>(m_PresentParams.BackBufferHeight) / 768.0f;

    DescribeDevice(device, mode);

    IDirect3DSurface9* backBuffer = nullptr;
    if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
        backBuffer->GetDesc(&m_BackBufferDesc);
        backBuffer->Release();
    }

    if (m_bWallpaperMode)
        m_bWallpaperOutputActive = true;

    // The icon cursor is only used full-screen; in a window the system cursor stays.
    if (m_bFullScreenCursor && !m_bWindowed) {
        CreateCursorFromIcon(m_pd3dDevice, nullptr);
        m_pd3dDevice->ShowCursor(TRUE);
    }

    const HRESULT result = InitDeviceObjects();
    // The timer is reset and paused whether or not InitDeviceObjects succeeded.
    m_pGlobalTimer->SetTime(0.0f);
    m_pGlobalTimer->Pause();
    LogPrintf(&g_Log, "Available texture memory: %.2f MB\n", m_pd3dDevice->GetAvailableTextureMem() / 1048576.0);

    // Teardown runs objects first, then the resources, the chains and the manager's pointer, and
    // the device last. m_bActive is left as it was.
    if (FAILED(result)) {
        g_Log.Write("Error: InitDeviceObjects FAILED!\n");
        ReleaseDeviceObjects();
        DeleteResources();
        ReleaseMirrorSwapChains();
        CResourceManager::GetInstance()->SetDevice(nullptr);
        SafeRelease(m_pd3dDevice);
        return result;
    }
    m_bActive = TRUE;
    return S_OK;
}
