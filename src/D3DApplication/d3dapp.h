// CD3DApplication: the base class of the program's one application object.
//
// It owns the windows (one per covered monitor), Direct3D and the device, the
// tables of adapters, display modes and monitors, the presentation
// parameters, the frame loop with its frame limiter, monitor power, the
// capture mode for frame-exact screenshots and the wallpaper output. The
// application shell derives from it and overrides the virtual operations;
// the main routine constructs one object, calls Create and, when that
// succeeded, Run, then destroys the object.
//
// Flow of control:
//   constructor (command line)  capture switch, timers
//   Create                      video system, system report, Direct3D,
//                               adapter and monitor tables, main window,
//                               device (InitDevice), analytics, power
//   Run                         message loop; idle passes render and present
//                               (RunCaptureMode instead with the capture switch)
//   WM_CLOSE                    Cleanup3DEnvironment, window destroyed, quit
//   destructor                  timers, remaining windows, video system
//
// On this platform:
// - Monitors are the displays of the video system (X11 outputs, or the one
//   screen of the offscreen driver). One Direct3D adapter may drive several
//   of them, so the main adapter field names the monitor that shows the
//   scene; Direct3D calls use the adapter that drives that monitor
//   (AdapterOfMonitor).
// - Multi-head mode is one device on the main monitor's window plus one
//   additional swap chain per other monitor, each showing a centred crop of
//   the frame (there are no adapter-group devices).
// - Wallpaper mode puts a desktop-background window on every monitor
//   (Platform/DesktopWindow.h) and presents into it; the frame is mirrored to
//   the other monitors. Without an X11 desktop it cannot start.
// - Monitor power is the display's DPMS (CPowerManager); system suspend is
//   the desktop's business and is not taken over.
// - Inside a screensaver host's window (HostWindow.h: "-window-id <id>", or
//   "-root" with the host's variable) the main window is a child of that
//   window that fills and follows it; the program is windowed, makes no
//   other window (no cover or mirror windows, no error boxes: those are
//   logged) and the host decides when it ends (WM_CLOSE from SIGTERM or from
//   the host window going away).
// - Every fatal start-up failure makes Create fail; the main routine then
//   ends the program with a non-zero exit code.
//
// Thread: everything here runs on the main thread.
#pragma once

#include "D3DApplication/AdapterMemory.h"
#include "D3DApplication/AnalyticsClient.h"
#include "D3DApplication/HostWindow.h"
#include "D3DApplication/PowerManager.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/WindowMessages.h"
#include "Utils/Timer.h"

#include <memory>
#include <string>
#include <vector>

class CRenderToTexture;

// The framework's own result codes that it raises; DisplayErrorMsg knows
// the texts of all of 0x82000001-0x8200000D.
inline constexpr HRESULT kAppErrorNoDirect3D = static_cast<HRESULT>(0x82000001u);
inline constexpr HRESULT kAppErrorNoWindow = static_cast<HRESULT>(0x82000002u);
inline constexpr HRESULT kAppErrorNoCompatibleDevice = static_cast<HRESULT>(0x82000003u);
inline constexpr HRESULT kAppErrorNoHardwareDevice = static_cast<HRESULT>(0x82000005u);
inline constexpr HRESULT kAppErrorResetFailed = static_cast<HRESULT>(0x8200000Cu);
inline constexpr HRESULT kAppErrorNoWallpaper = static_cast<HRESULT>(0x8200000Du);

// WM_POWERBROADCAST events the window procedure answers.
inline constexpr WPARAM PBT_APMQUERYSUSPEND = 0x0000;
inline constexpr WPARAM PBT_APMRESUMESUSPEND = 0x0007;

class CD3DApplication
{
public:
    // Capacities of the tables; what lies beyond is left out with a log line.
    static constexpr unsigned kMaxAdapters = 10;
    static constexpr unsigned kMaxDevicesPerAdapter = 5;
    static constexpr unsigned kMaxModesPerDevice = 150;
    static constexpr unsigned kMaxListedModes = 100;   // while listing one adapter
    static constexpr unsigned kMaxListedFormats = 20;  // while listing one adapter
    static constexpr unsigned kMaxMonitors = 9;

    // One full-screen display mode a device can use.
    struct ModeRecord
    {
        DWORD width = 0;   // pixels
        DWORD height = 0;
        D3DFORMAT format = D3DFMT_UNKNOWN;
        DWORD behavior = 0;                        // D3DCREATE_HARDWARE_ or _SOFTWARE_VERTEXPROCESSING
        D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;  // UNKNOWN (0) without a depth buffer
    };

    // The hardware device of one adapter and its modes.
    struct DeviceRecord
    {
        D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
        D3DCAPS9 caps{};
        const char* description = "HAL";
        BOOL canRenderWindowed = FALSE;  // the desktop format passed the checks
        std::vector<ModeRecord> modes;   // at most kMaxModesPerDevice
        DWORD currentMode = 0;
        BOOL windowed = FALSE;
        D3DMULTISAMPLE_TYPE multiSampleType = D3DMULTISAMPLE_NONE;
    };

    struct AdapterRecord
    {
        D3DADAPTER_IDENTIFIER9 identifier{};
        D3DDISPLAYMODE desktopMode{};      // at the time of listing
        std::vector<DeviceRecord> devices;  // at most kMaxDevicesPerAdapter
        DWORD currentDevice = 0;
        UINT ordinal = 0;  // the Direct3D adapter number
    };

    struct MonitorRecord
    {
        std::string adapterDescription;  // the adapter that drives it
        std::string monitorDescription;  // the display's name ("HDMI-1")
        HMONITOR monitor = nullptr;      // MonitorHandleOfDisplay; null: none
        RECT rect{};                     // desktop coordinates
        int adapterIndex = -1;           // index in the adapter table
        HWND window = nullptr;           // the window made on this monitor
        DWORD refreshRate = 0;           // Hz, 0: unknown
        int display = 0;                 // the video system's display index
    };

    // Searches the command line for "/TESTINGMODE=shots,first,interval" and
    // switches the process into debug-time mode when it is there; sets the
    // current application to this object.
    explicit CD3DApplication(const char* commandLine = "");
    virtual ~CD3DApplication();
    CD3DApplication(const CD3DApplication&) = delete;
    CD3DApplication& operator=(const CD3DApplication&) = delete;

    //--- Virtual operations ----------------------------------------------------
    // Defaults do nothing and succeed unless said otherwise.

    // Once per rendered frame, after Render and the fade.
    virtual void OnFrameRendered() {}
    // First step of device creation; the result is not looked at.
    virtual int BeforeCreateDevice() { return 0; }
    // Asked for every format and vertex-processing kind while the device list
    // is built; a failure drops that combination.
    virtual HRESULT ValidateDeviceCaps(const D3DCAPS9& caps, DWORD behavior, D3DFORMAT format) { return S_OK; }
    // After the window exists, before the device: a failure ends start-up.
    virtual HRESULT SetGraphicsQuality() { return S_OK; }
    // Once the device exists: load everything here.
    virtual HRESULT InitDeviceObjects() { return S_OK; }
    // When the device reports it must be reset; the override resets it
    // (CResourceManager::ResetDevice with the presentation parameters).
    virtual HRESULT RestoreDeviceObjects() { return S_OK; }
    virtual HRESULT FrameMove() { return S_OK; }
    virtual HRESULT Render() { return S_OK; }
    // Clean-up, in this order; the device still exists for the first two.
    virtual HRESULT ReleaseDeviceObjects() { return S_OK; }
    virtual HRESULT DeleteResources() { return S_OK; }
    virtual HRESULT FinalCleanup() { return S_OK; }
    // The frame limiter: true when the next frame may be shown now.
    virtual bool IsFrameDue();
    // Whether a frame may be shown at all now (wallpaper: monitor on).
    virtual bool MayRender();
    virtual void PollMonitorPower();
    // First in every idle pass; may post WM_CLOSE to the main window.
    virtual void CheckExternalEvents() {}
    // For each monitor other than the main one before its mode is read in
    // multi-head mode; may set that adapter's current mode.
    virtual void SelectDisplayModes(unsigned adapter) {}
    // Returns failure when start-up failed; see the file comment.
    virtual HRESULT Create(HINSTANCE instance);
    // The message loop; the exit code posted with WM_QUIT.
    virtual int Run();
    // The capture loop: 1 when WM_QUIT came during capture, else 0.
    virtual int RunCaptureMode();
    virtual LRESULT MsgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The translation of text (the error box's texts pass through it).
    virtual std::string GetText(const std::string& text) { return text; }
    // After the back buffer took a new size (the host's window was resized);
    // the device has been reset.
    virtual void OnBackBufferResized() {}
    // Told when the monitors went off (false) or on: switched by the
    // program, or followed from the display in wallpaper mode.
    virtual void OnMonitorPower(bool on) {}
    // Wallpaper mode: the application keeps itself stopped for a reason of
    // its own (the user's stop, the pause while a screensaver shows); the
    // monitors waking up then leave it stopped.
    virtual bool IsKeptStopped() { return false; }
    virtual void OnResumeFromSuspend() {}
    virtual std::string GetProductName() { return "Undefined"; }
    virtual std::string GetSceneName() { return "Undefined"; }
    virtual std::string GetVersion() { return "0.0.0"; }
    virtual std::string GetLanguage() { return "en"; }
    virtual std::string GetBuildHash() { return std::string(); }
    // The shell's analytics client for this session; null (the default)
    // means the program runs without analytics.
    virtual std::shared_ptr<CAnalyticsClient> CreateAnalyticsClient(int sessionNumber, bool firstVisit,
                                                                   const std::string& clientId)
    {
        return nullptr;
    }
    // Shows the fatal error box. By default logs "Error box: <caption>:
    // <text>" and shows a message box when there is a display.
    virtual void ShowErrorBox(const std::string& caption, const std::string& text);

    //--- Operations ---------------------------------------------------------------

    // Releases everything device-related and returns FinalCleanup's result.
    HRESULT Cleanup3DEnvironment();
    // The last release, at the end of Cleanup3DEnvironment or after a failed
    // Create: lets the mirror swap chains go, resets the device when asked
    // to at clean-up, hides the main window, logs "Release m_pd3dDevice" and "Release m_pD3D" and releases
    // whatever device and Direct3D object are still held. Safe when both are
    // gone already; the windows go with the destructor. Main thread.
    void ReleaseDevice();
    // Shows the fatal error box for code and closes the main window; returns
    // code. The box (UTF-8) holds the translated text for code, the reason
    // when one is given (the driver's or the display's words), the log
    // file's path and the closing sentence.
    HRESULT DisplayErrorMsg(HRESULT code, const std::string& reason = std::string());
    // The text of the error box for code, before the closing sentence.
    std::string GetErrorMessageText(HRESULT code);
    // Renders one frame: device loss, timer, FrameMove, Render, fade, FPS.
    HRESULT Render3DEnvironment();
    // Shows the frame (and mirrors it in multi-head mode). The device's result.
    HRESULT Present();
    // Copies the main back buffer to every other monitor's swap chain.
    HRESULT MirrorToOtherMonitors();
    // The part of a source image a mirror shows: a centred crop with the
    // target's aspect ratio (the whole source for an empty size).
    static RECT MirrorSourceRect(UINT sourceWidth, UINT sourceHeight, UINT targetWidth, UINT targetHeight);
    // Blends a full-screen quad of one colour (r, g, b, a in 0..1) over the frame.
    void DrawColorOverlay(IDirect3DDevice9* device, const float color[4], UINT width, UINT height);

    //--- Adapters, modes, monitors ----------------------------------------------------

    void EnumerateMonitors();
    HRESULT BuildDeviceList();
    bool FindDepthStencilFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT backBufferFormat,
                                D3DFORMAT& depthFormat);
    // Index of the first mode of that size and format among the adapter
    // table entry's devices (refresh rate not compared), 0 when none.
    unsigned FindDisplayMode(unsigned adapter, DWORD width, DWORD height, DWORD refreshRate, D3DFORMAT format);
    // First monitor driven by the adapter table entry, or -1.
    int FindMonitorOfAdapter(unsigned adapter) const;
    // The adapter table entry whose device name equals name, or -1.
    int FindAdapterByDeviceName(const char* name) const;
    // The adapter table entry that drives the monitor (0 when none names it).
    unsigned AdapterOfMonitor(unsigned monitor) const;
    // Index (within its device, as FindDisplayMode counts) of the largest
    // mode among the adapter table entry's devices: going through them in
    // order, a mode is taken when it is both wider and taller than the one
    // taken before (starting from 0 x 0). 0 when there is none.
    unsigned FindLargestDisplayMode(unsigned adapter) const;
    // True when the adapter table entry's display now shows a width or height
    // other than its desktop mode when the table was built (the refresh rate
    // and format are not compared). False for an unknown entry or when the
    // current mode cannot be read.
    bool HasDisplayModeChanged(unsigned adapter) const;
    // Whether the first adapter's hardware device can render into surfaces
    // (IsRenderTargetFormatSupported) or sample textures with the usage
    // (IsTextureFormatSupported) of format while the display shows
    // adapterFormat. False for a null Direct3D object.
    static bool IsRenderTargetFormatSupported(IDirect3D9* d3d, D3DFORMAT adapterFormat, D3DFORMAT format);
    static bool IsTextureFormatSupported(IDirect3D9* d3d, DWORD usage, D3DFORMAT adapterFormat, D3DFORMAT format);

    // The frame limit for a monitor refresh rate: 25 when it is a multiple of
    // 25 (0 counts as one), else 30.
    static float FrameLimitForRefreshRate(DWORD refreshHz);
    // The handle of the video system's display index.
    static HMONITOR MonitorHandleOfDisplay(int display);

    //--- State for the shell, the scene and tests ----------------------------------------

    bool IsCaptureMode() const { return m_bCaptureMode; }
    // Drawing inside a screensaver host's window (see the file comment).
    bool IsHostedMode() const { return m_HostWindow.mode != HostWindowMode::Own; }
    const HostWindowRequest& GetHostWindow() const { return m_HostWindow; }
    unsigned GetCaptureShots() const { return m_dwCaptureShots; }
    unsigned GetCaptureFirstDelay() const { return m_dwCaptureFirstDelay; }
    unsigned GetCaptureInterval() const { return m_dwCaptureInterval; }
    HWND GetMainWindow() const { return m_hMainWindow; }
    IDirect3DDevice9* GetDevice() const { return m_pd3dDevice; }
    const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_PresentParams; }
    const std::vector<AdapterRecord>& GetAdapters() const { return m_Adapters; }
    const std::vector<MonitorRecord>& GetMonitors() const { return m_Monitors; }
    bool IsActive() const { return m_bActive != FALSE; }
    bool IsReady() const { return m_bReady != FALSE; }
    float GetMaxFrameRate() const { return m_fMaxFrameRate; }
    void SetMaxFrameRate(float framesPerSecond) { m_fMaxFrameRate = framesPerSecond; }
    unsigned GetRenderedFrameCount() const { return m_dwRenderedFrames; }
    float GetFramesPerSecond() const { return m_fFramesPerSecond; }

protected:
    //--- Steps of Create (d3dapp.cpp, D3DAppDevice.cpp) -------------------------------

    // Starts the video system unless it runs; the object then stops it when
    // it is destroyed. Create calls it first; a derived Create that needs the
    // displays earlier may call it before. False (logged) when it cannot start.
    bool StartVideo();

    // The main window on the main monitor; chooses the frame limit.
    // Failure only when the wallpaper window cannot be made.
    HRESULT CreateMainWindow();
    // Hosted mode: the child of the host's window becomes the main window.
    // kAppErrorNoWindow (logged) when that window does not exist.
    HRESULT CreateHostChildWindow();
    // Hosted mode, before a frame after WM_SIZE: resets the device to the
    // window's new size (the frame is stretched over the window until then,
    // and for good when the reset fails).
    void FollowHostWindowSize();
    // The device through the ladder of fall-backs; then InitDeviceObjects.
    HRESULT InitDevice();
    HRESULT CreateDeviceLadder(UINT adapter, D3DDEVTYPE deviceType, DWORD behavior, const ModeRecord& mode);
    // One windowed device on the main monitor plus a swap chain per other monitor.
    HRESULT CreateMultiHeadDevice(UINT adapter, D3DDEVTYPE deviceType, DWORD behavior);
    // Windows on the monitors other than the main one (cover or mirror).
    void CreateOtherMonitorWindows();
    HRESULT CreateMirrorSwapChains();
    void ReleaseMirrorSwapChains();
    void DescribeDevice(const DeviceRecord& device, const ModeRecord& mode);
    void CreateAnalytics();
    void SetupPowerManagement();

    //--- Frame loop (D3DAppFrameLoop.cpp) --------------------------------------------------

    void IdlePass();
    void SendAnalyticsPing();
    void DrawSplashFade();
    void UpdateFramesPerSecond();

    //--- Window procedure (D3DAppMsgProc.cpp) ----------------------------------------------

    LRESULT EmbeddedMsgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT CloseSequence(HWND hwnd);

    //--- Data ----------------------------------------------------------------------------

    // Wallpaper: the program runs as the desktop background (set before Create).
    bool m_bWallpaperMode = false;
    bool m_bWallpaperOutputActive = false;
    // The windows are desktop-background windows (wallpaper mode on X11).
    bool m_bEmbeddedMode = false;
    // The screensaver host's window the constructor read; mode Own outside
    // a host. A derived constructor may clear it (wallpaper mode).
    HostWindowRequest m_HostWindow;
    bool m_bHostSizeChanged = false;  // WM_SIZE came; the next frame follows it

    unsigned m_dwRenderedFrames = 0;
    float m_fRefreshRate = 30.0f;        // Hz of the main monitor
    float m_fMaxFrameRate = 100000.0f;   // the limiter's rate; <= 0: no limit
    bool m_bVSync = true;
    unsigned m_dwMinPixelShaderVersion = 0;  // major * 10 + minor
    bool m_bMultisampling = false;
    unsigned m_dwMultisampleQuality = 1;

    CTimer* m_pGlobalTimer = nullptr;  // process-wide, never deleted here
    // Measures start-up; from the first frame on it paces the analytics hits.
    std::unique_ptr<CMultimediaTimer> m_pAppClock;

    std::vector<AdapterRecord> m_Adapters;
    unsigned m_dwCurrentAdapter = 0;
    BOOL m_bActive = FALSE;    // frames are rendered
    BOOL m_bReady = FALSE;     // Create has finished
    BOOL m_bWindowed = FALSE;  // the device is (or will be) windowed

    std::vector<MonitorRecord> m_Monitors;
    unsigned m_dwMainAdapter = 0;        // the monitor that shows the scene
    BOOL m_bCoverOtherMonitors = TRUE;   // black windows on the other monitors
    BOOL m_bMultiHead = FALSE;           // the frame on every monitor
    DWORD m_dwAdapterMemory = kAdapterMemoryUnknown;

    // FrameMove runs while animating, or once when a single step is asked.
    BOOL m_bAnimate = TRUE;
    BOOL m_bStepOnce = FALSE;

    bool m_bResetDeviceAtCleanup = false;
    RECT m_rcMainWindow{};

    bool m_bCaptureMode = false;
    unsigned m_dwCaptureShots = 0;
    unsigned m_dwCaptureFirstDelay = 0;  // seconds
    unsigned m_dwCaptureInterval = 0;    // seconds

    D3DPRESENT_PARAMETERS m_PresentParams{};
    // Multi-head: the parameters of every monitor's swap chain (entry i for
    // monitor i); empty otherwise.
    std::vector<D3DPRESENT_PARAMETERS> m_MonitorParameters;

    HWND m_hMainWindow = nullptr;
    HWND m_hFocusWindow = nullptr;
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pd3dDevice = nullptr;
    D3DCAPS9 m_DeviceCaps{};
    D3DSURFACE_DESC m_BackBufferDesc{};
    DWORD m_dwBehaviorFlags = 0;
    DWORD m_dwStyle = 0;
    RECT m_rcWindowRect{};
    RECT m_rcClientRect{};

    // Multi-head: one chain per other monitor, in monitor order.
    struct MirrorChain
    {
        IDirect3DSwapChain9* chain = nullptr;
        unsigned monitor = 0;
    };
    std::vector<MirrorChain> m_MirrorChains;

    float m_fFramesPerSecond = 0.0f;
    std::string m_strDeviceDescription;  // "HAL (hw vp): <adapter>"
    float m_fHorizontalScale = 1.0f;  // back-buffer width / 1024
    float m_fVerticalScale = 1.0f;    // back-buffer height / 768

    DWORD m_dwInitialWidth = 400;
    DWORD m_dwInitialHeight = 300;
    std::string m_strTitle = "D3D9 Application";

    BOOL m_bDepthBuffer = TRUE;
    DWORD m_dwMinimumDepthBits = 16;
    DWORD m_dwMinimumStencilBits = 0;
    BOOL m_bFullScreenCursor = FALSE;
    BOOL m_bHardwareVPNeedsShaders = TRUE;
    BOOL m_bDisableMonitorSleep = FALSE;

    // The loading screen's last image, faded out over the first frames.
    std::unique_ptr<CRenderToTexture> m_pSplash;
    float m_FadeColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_fSplashAlpha = 1.0f;

    std::shared_ptr<CAnalyticsClient> m_pAnalytics;
    float m_fLastAnalyticsHit = 0.0f;  // seconds of the application clock
    std::string m_strAnalyticsPage;

    // The monitor power switch; the display's DPMS unless a test set another.
    Platform::MonitorPowerControl* m_pMonitorPower = nullptr;
    std::unique_ptr<CPowerManager> m_pPowerManager;
    float m_fIdleSecondsAtStart = 0.0f;

private:
    class CPowerHost;
    friend class CPowerHost;

    std::unique_ptr<CPowerHost> m_pPowerHost;
    bool m_bStartedVideo = false;

    // Frame loop state.
    bool m_bLastPassPresented = true;  // a frame is rendered only after the previous one was shown
    bool m_bFirstFramePending = true;
    std::unique_ptr<CMultimediaTimer> m_pLimiterClock;
    std::unique_ptr<CMultimediaTimer> m_pFpsClock;
    unsigned m_dwFpsFrames = 0;
    double m_fLastFpsUpdate = 0.0;
};

//--- Process-wide ---------------------------------------------------------------------

// The application object under construction or running; null before the
// first and after its destruction. The window procedure reaches it here.
CD3DApplication* GetCurrentApplication();

// Called after "Error in %s, line %u" is logged for a fatal start-up failure;
// null until the shell installs its crash handling.
using FatalErrorHook = void (*)();
void SetFatalErrorHook(FatalErrorHook hook);
FatalErrorHook GetFatalErrorHook();

// The instance handle Create was given.
HINSTANCE GetApplicationInstance();

// The window procedure of every window of the application.
LRESULT WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Sleeps the main thread; the framework's and the shell's only way to wait.
void SleepWithTimerPeriod(unsigned milliseconds);

// True when text is not empty and made only of the digits 0-9.
bool IsDigitString(const std::string& text);
