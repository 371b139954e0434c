// The application object's life: construction, Create, clean-up,
// destruction, the fatal error box, and the start-up hits of analytics.
#include "D3DApplication/D3DAppLocal.h"

#include "D3DApplication/AnalyticsSetup.h"
#include "D3DApplication/CaptureSwitch.h"
#include "D3DApplication/Direct3DBackend.h"
#include "D3DApplication/SystemReport.h"
#include "Graphics/DXUtil.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/ResourceManager.h"
#include "Platform/Clock.h"
#include "Platform/CodePage.h"
#include "Platform/GLContext.h"
#include "Platform/MessageBox.h"
#include "Platform/MessageQueue.h"
#include "Platform/Video.h"
#include "Platform/Window.h"
#include "Utils/Localizer.h"
#include "Utils/Log.h"

#include <cstdlib>

namespace {

CD3DApplication* s_pCurrentApplication = nullptr;
FatalErrorHook s_pFatalErrorHook = nullptr;
HINSTANCE s_hInstance = nullptr;

// Error box texts without an older key: their English text is the key.
constexpr const char* kTextNoGraphics =
    "Could not start the graphics on this display.\nCheck that DISPLAY names a running X server and that the Mesa "
    "OpenGL driver\nis installed (glxinfo -B shows what it offers).";
constexpr const char* kTextNoWindow =
    "Could not open the program's window on this display.\nCheck that the X server offers OpenGL windows (the GLX "
    "extension,\nor EGL on X11 from the Mesa driver); xdpyinfo lists its extensions.";
constexpr const char* kTextColourDepth =
    "The display's colour depth is not one this program can draw in.\nSet the X server to 24-bit colour and start "
    "the program again.";

// The text with value in place of its "%s" (a plain replacement: a
// translation is no format string to trust).
std::string WithValue(std::string text, const std::string& value)
{
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

} // namespace

namespace D3DAppLocal {

void ReportFatalError(const char* file, unsigned line)
{
    LogPrintf(&g_Log, "Error in %s, line %u\n", file, line);
    if (s_pFatalErrorHook)
        s_pFatalErrorHook();
}

} // namespace D3DAppLocal

using D3DAppLocal::SafeRelease;

//--- Process-wide ------------------------------------------------------------------------

CD3DApplication* GetCurrentApplication()
{
    return s_pCurrentApplication;
}

void SetFatalErrorHook(FatalErrorHook hook)
{
    s_pFatalErrorHook = hook;
}

FatalErrorHook GetFatalErrorHook()
{
    return s_pFatalErrorHook;
}

HINSTANCE GetApplicationInstance()
{
    return s_hInstance;
}

void SleepWithTimerPeriod(unsigned milliseconds)
{
    // The monotonic clock's sleeps are already as fine as the system allows;
    // there is no timer period to raise.
    Platform::SleepMilliseconds(milliseconds);
}

bool IsDigitString(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

//--- Construction and destruction ------------------------------------------------------

CD3DApplication::CD3DApplication(const char* commandLine)
{
    s_pCurrentApplication = this;

    if (const std::optional<CaptureSwitch> capture = ReadCaptureSwitch(commandLine)) {
        m_bCaptureMode = true;
        m_dwCaptureShots = capture->shots;
        m_dwCaptureFirstDelay = capture->firstDelay;
        m_dwCaptureInterval = capture->interval;
        // Before the global timer is fetched, so that it is the
        // deterministic one.
        SetDebugTimeMode(true);
    }

    m_HostWindow = ReadHostWindowRequest(commandLine, std::getenv(kHostWindowVariable));

    m_pGlobalTimer = GetGlobalTimer();
    m_pAppClock = std::make_unique<CMultimediaTimer>();
}

CD3DApplication::~CD3DApplication()
{
    m_pAnalytics.reset();
    m_pAppClock.reset();
    // A start-up that failed half-way leaves these behind.
    m_pSplash.reset();
    ReleaseMirrorSwapChains();
    if (m_pd3dDevice) {
        CResourceManager::GetInstance()->SetDevice(nullptr);
        SafeRelease(m_pd3dDevice);
    }
    SafeRelease(m_pD3D);
    // Windows outlive the device only on the failure paths and for the other
    // monitors; they belong to this object all the same.
    for (MonitorRecord& monitor : m_Monitors)
        if (monitor.window && Platform::IsWindow(monitor.window))
            Platform::DestroyWindow(monitor.window);
    if (m_hMainWindow && Platform::IsWindow(m_hMainWindow))
        Platform::DestroyWindow(m_hMainWindow);
    if (m_bStartedVideo) {
        // Closing the display connections also ends the GL driver's screens
        // (their threads, their last shader cache writes); a run that stops
        // after "FinalCleanup" shows by these lines which side it stopped on.
        LogPrintf(&g_Log, "Closing the display\n");
        Platform::ShutdownVideo();
        LogPrintf(&g_Log, "Display closed\n");
    }
    if (s_pCurrentApplication == this)
        s_pCurrentApplication = nullptr;
}

//--- Create ----------------------------------------------------------------------------

HRESULT CD3DApplication::Create(HINSTANCE instance)
{
    s_hInstance = instance;

    if (!StartVideo()) {
        DisplayErrorMsg(kAppErrorNoDirect3D, Platform::GetVideoFailure());
        return E_FAIL;
    }
    m_fIdleSecondsAtStart = MeasureIdleSeconds();

    LogSystemInfo();

    m_pD3D = CreateDirect3D(D3D_SDK_VERSION);
    if (!m_pD3D) {
        // Without an OpenGL context the driver cannot even be asked what it
        // offers: the box then says that, with the driver's reason.
        const std::string why = Platform::GetContextFailure();
        DisplayErrorMsg(why.empty() ? kAppErrorNoDirect3D : kAppErrorNoHardwareDevice, why);
        return E_FAIL;
    }

    if (const HRESULT listed = BuildDeviceList(); FAILED(listed)) {
        LogPrintf(&g_Log, "\nNo hardware-accelerated Direct3D devices");
        const UINT count = m_pD3D->GetAdapterCount();
        for (UINT a = 0; a < count; ++a) {
            D3DADAPTER_IDENTIFIER9 identifier{};
            m_pD3D->GetAdapterIdentifier(a, 0, &identifier);
            LogPrintf(&g_Log, "\n");
            LogPrintf(&g_Log, "\nDevice %u:", a);
            LogPrintf(&g_Log, "\n");
            LogAdapterInfo(identifier, GetVideoMemory(m_dwAdapterMemory));
        }
        SafeRelease(m_pD3D);
        // No context at all is the usual cause, and the driver said why;
        // otherwise the driver gave a context but nothing in it fits.
        const std::string why = Platform::GetContextFailure();
        DisplayErrorMsg(why.empty() && listed == kAppErrorNoCompatibleDevice ? kAppErrorNoCompatibleDevice
                                                                             : kAppErrorNoHardwareDevice,
                        why);
        return kAppErrorNoHardwareDevice;
    }

    EnumerateMonitors();
    m_DeviceCaps = m_Adapters[0].devices[0].caps;

    if (m_bWallpaperMode) {
        // The desktop-background windows are the only wallpaper route here;
        // every monitor shows the wallpaper, so the frame is mirrored to the
        // other monitors instead of covering them.
        m_bEmbeddedMode = true;
        m_bCoverOtherMonitors = FALSE;
        m_bMultiHead = m_Monitors.size() >= 2 ? TRUE : FALSE;
    }
    if (IsHostedMode()) {
        // The host runs one program per monitor and owns every screen:
        // nothing of ours may cover or mirror onto the others.
        m_bCoverOtherMonitors = FALSE;
        m_bMultiHead = FALSE;
    }
    if (m_Monitors.size() < 2)
        m_bMultiHead = FALSE;
    if (m_dwMainAdapter >= m_Monitors.size())
        m_dwMainAdapter = 0;

    if (!m_hMainWindow) {
        if (HRESULT hr = CreateMainWindow(); FAILED(hr)) {
            SafeRelease(m_pD3D);
            return hr;
        }
    }

    LogDeviceCaps(m_pD3D, m_DeviceCaps, GetVideoMemory(m_dwAdapterMemory));

    m_hFocusWindow = m_hMainWindow;
    if (!m_hMainWindow) {
        // Nothing else would tell a user who started the program from a menu.
        LogPrintf(&g_Log, "Failed to create window.\n");
        SafeRelease(m_pD3D);
        DisplayErrorMsg(kAppErrorNoWindow, Platform::GetWindowFailure());
        return kAppErrorNoWindow;
    }

    int x = 0, y = 0, width = 0, height = 0;
    Platform::GetWindowPosition(m_hMainWindow, x, y);
    Platform::GetClientSize(m_hMainWindow, width, height);
    m_rcWindowRect = RECT{x, y, x + width, y + height};
    m_rcClientRect = RECT{0, 0, width, height};

    if (FAILED(SetGraphicsQuality())) {
        // Device creation cannot go on without Direct3D: this ends start-up.
        SafeRelease(m_pD3D);
        D3DAppLocal::ReportFatalError(__FILE__, __LINE__);
        return E_FAIL;
    }
    // A full-screen mode would take the whole display from under the host.
    if (IsHostedMode())
        m_bWindowed = TRUE;

    if (HRESULT hr = InitDevice(); FAILED(hr)) {
        m_PresentParams.Windowed = TRUE;
        if (m_pd3dDevice)
            m_pd3dDevice->Reset(&m_PresentParams);
        Platform::ShowWindow(m_hMainWindow, Platform::SW_MINIMIZE);
        // A driver that gives the window no OpenGL 4.5 context (while the
        // probe's context came) is a fault of the system, not of the program:
        // the user is told what failed and the driver's reason.
        const std::string contextFailure = Platform::GetContextFailure();
        if (hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY)
            DisplayErrorMsg(hr);
        else if (!contextFailure.empty())
            DisplayErrorMsg(kAppErrorNoHardwareDevice, contextFailure);
        else if (hr != D3DERR_DEVICELOST)
            D3DAppLocal::ReportFatalError(__FILE__, __LINE__);
        ReleaseMirrorSwapChains();
        if (m_pd3dDevice) {
            CResourceManager::GetInstance()->SetDevice(nullptr);
            SafeRelease(m_pd3dDevice);
        }
        SafeRelease(m_pD3D);
        return hr;
    }

    if (!IsAnalyticsDisabled())
        CreateAnalytics();
    SetupPowerManagement();

    DXUtil::TimerCommand(DXUtil::kTimerStart);
    m_bReady = TRUE;
    return S_OK;
}

bool CD3DApplication::StartVideo()
{
    if (Platform::IsVideoStarted())
        return true;
    if (!Platform::InitVideo())
        return false;
    m_bStartedVideo = true;
    return true;
}

void CD3DApplication::SetupPowerManagement()
{
    if (!m_pMonitorPower)
        m_pMonitorPower = &Platform::GetDisplayMonitorPower();
    m_pPowerHost = std::make_unique<CPowerHost>(*this);
    m_pPowerManager = std::make_unique<CPowerManager>(*m_pPowerHost, *m_pMonitorPower);
    // Inside a host's window the host and the display blank the screen, as
    // for the wallpaper: the program only follows the monitor's state.
    m_pPowerManager->Setup(m_bWallpaperMode || IsHostedMode(), m_bDisableMonitorSleep != FALSE,
                           m_fIdleSecondsAtStart);
}

//--- Analytics -------------------------------------------------------------------------

void CD3DApplication::CreateAnalytics()
{
    AnalyticsFacts facts;
    facts.buildHash = GetBuildHash();
    facts.productName = GetProductName();
    facts.version = GetVersion();

    std::optional<AnalyticsSession> session = StartAnalyticsSession();
    if (!session)
        return;
    std::shared_ptr<CAnalyticsClient> client =
        CreateAnalyticsClient(session->sessionNumber, session->firstVisit, session->clientId);
    if (!client)
        return;
    m_pAnalytics = client;

    facts.language = GetLanguage();
    facts.wallpaperMode = m_bWallpaperMode;
    facts.backBufferWidth = m_PresentParams.BackBufferWidth;
    facts.backBufferHeight = m_PresentParams.BackBufferHeight;
    for (const MonitorRecord& monitor : m_Monitors)
        facts.monitors.push_back(monitor.rect);
    FillSystemAnalyticsFacts(facts);
    const AnalyticsFields fields = BuildAnalyticsFields(facts);

    client->SetAppName(fields.appName);
    client->SetAppVersion(fields.appVersion);
    client->SetScreenResolution(fields.screenResolution);
    client->SetUserLanguage(fields.userLanguage);
    for (const auto& [name, value] : fields.userProperties)
        client->SetUserProperty(name, value);
    m_strAnalyticsPage = fields.pageName;

    client->SendTiming(static_cast<int>(m_pAppClock->GetTime() * 1000.0));
    client->SendScreenView(m_strAnalyticsPage);
    m_fLastAnalyticsHit = static_cast<float>(m_pAppClock->GetTime());
}

//--- Clean-up --------------------------------------------------------------------------

HRESULT CD3DApplication::Cleanup3DEnvironment()
{
    g_Log.SetLineBudget(-1);
    m_bActive = FALSE;
    m_bReady = FALSE;

    if (m_pd3dDevice) {
        ReleaseDeviceObjects();
        DeleteResources();
        // What the device holds for the framework goes before the device.
        m_pSplash.reset();
        ReleaseDevice();
    }

    LogPrintf(&g_Log, "FinalCleanup\n");
    return FinalCleanup();
}

void CD3DApplication::ReleaseDevice()
{
    ReleaseMirrorSwapChains();
    if (m_pd3dDevice && m_bResetDeviceAtCleanup)
        m_pd3dDevice->Reset(&m_PresentParams);
    if (m_hMainWindow && Platform::IsWindow(m_hMainWindow))
        Platform::ShowWindow(m_hMainWindow, Platform::SW_HIDE);
    // Logged on every path, so a start that failed half-way shows in the log
    // what it let go.
    LogPrintf(&g_Log, "Release m_pd3dDevice\n");
    if (m_pd3dDevice) {
        // The state cache must not keep a device that is gone.
        CResourceManager::GetInstance()->SetDevice(nullptr);
        SafeRelease(m_pd3dDevice);
    }
    LogPrintf(&g_Log, "Release m_pD3D\n");
    SafeRelease(m_pD3D);
}

//--- Error box -------------------------------------------------------------------------

std::string CD3DApplication::GetErrorMessageText(HRESULT code)
{
    switch (static_cast<std::uint32_t>(code)) {
    case 0x8007000Eu: return GetText("Not enough memory.");
    case 0x82000001u: return GetText(kTextNoGraphics);
    case 0x82000002u: return GetText(kTextNoWindow);
    case 0x82000003u: return GetText("Could not find any compatible Direct3D devices.\nPlease refer to ");
    case 0x82000004u: return GetText(kTextColourDepth);
    case 0x82000005u: return GetText("No hardware-accelerated Direct3D devices were found.\nPlease refer to ");
    case 0x82000006u: return "This program needs a feature\nthe OpenGL driver does not offer.";
    case 0x82000007u: return "The OpenGL driver cannot draw into a window.";
    case 0x82000008u: return "The OpenGL driver cannot draw into a window\nwith the current display settings.";
    case 0x82000009u:
        return "This program needs a feature the OpenGL driver\ndoes not offer with the current display settings.";
    case 0x8200000Au: return "A graphics object was still in use at clean-up\n(its reference count is not zero).";
    case 0x8200000Bu: return "Could not load required media.";
    case 0x8200000Cu: return "Could not reset the graphics device.";
    case 0x8200000Du: return GetText("Could not initialize wallpaper mode. Please write us at ");
    case 0x8876017Cu: return GetText("Not enough video memory for selected mode.");
    default: return "An unexpected error ended the program.";
    }
}

HRESULT CD3DApplication::DisplayErrorMsg(HRESULT code, const std::string& reason)
{
    const std::string message = GetErrorMessageText(code);
    const std::string reasonLine = GetText("Reason: %s");
    const std::string logLine = GetText("Details are in the log file %s");
    // The wallpaper runs on the desktop for days; calling it a screensaver
    // would leave its user wondering which program ended.
    const std::string closing =
        GetText(m_bWallpaperMode ? "This wallpaper will now exit." : "This screensaver will now exit.");
    // Translations come in the language's code page (known once the first
    // text has chosen the language), while the box, the log, the driver's
    // words and the log's path are UTF-8.
    const unsigned codePage = g_Localizer.GetCodepage();
    const auto utf8 = [codePage](const std::string& text) { return Platform::CodePageToUtf8(text, codePage); };
    std::string text = utf8(message);
    if (!reason.empty())
        text += "\n\n" + WithValue(utf8(reasonLine), reason);
    if (const std::string log = g_Log.GetFileName(); !log.empty())
        text += "\n\n" + WithValue(utf8(logLine), log);
    text += "\n\n" + utf8(closing);
    ShowErrorBox(m_strTitle, text);
    if (m_hMainWindow) {
        m_bActive = FALSE;
        Platform::PostMessage(m_hMainWindow, Platform::WM_CLOSE, 0, 0);
    }
    return code;
}

void CD3DApplication::ShowErrorBox(const std::string& caption, const std::string& text)
{
    LogPrintf(&g_Log, "Error box: %s: %s\n", caption.c_str(), text.c_str());
    // Inside a host's window nobody could answer a box, and the host wants
    // no window of ours on its screen; the log has the text.
    if (!IsHostedMode())
        Platform::ShowErrorMessageBox(caption, text);
}
