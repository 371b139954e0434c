// Adapters, modes and monitors: the device list from a scripted fake, one
// window per display on a two-screen Xvfb (cover, mirror and wallpaper), the
// monitor power hooks, and the relative mouse.
#include "TestApplication.h"

#include "D3DApplication/DirectInputMouse.h"
#include "Platform/DesktopWindow.h"
#include "Platform/Window.h"
#include "support/FakeMonitorPower.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace monitors_test {

using namespace TestSupport;

namespace {

// The X11 windows (on every screen) whose _NET_WM_WINDOW_TYPE is the desktop's.
int CountDesktopTypedWindows(const std::string& displayName)
{
    // Opens a connection of its own for the count and returns -1 when the display cannot be
    // opened, so a failed connection never reads as zero desktop windows.
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display)
        return -1;
    // Both atoms are interned with only_if_exists False, so they always get an atom to compare
    // against, even before any window uses the desktop type.
    const Atom typeAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom desktop = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    int count = 0;
    // Only the direct children of each screen's root are looked at, and the counts of all screens
    // are added together. On the two-screen display below, each wallpaper window adds one.
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        // A screen whose tree cannot be queried is skipped rather than ending the whole count.
        if (!XQueryTree(display, RootWindow(display, screen), &root, &parent, &children, &n))
            continue;
        for (unsigned i = 0; i < n; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // Asks for one 32-bit item of type ATOM, so only the first entry of a window's type
            // list is compared with the desktop atom.
            if (XGetWindowProperty(display, children[i], typeAtom, 0, 1, False, XA_ATOM, &type, &format, &items,
                                   &after, &data) == Success &&
                data && items == 1 && *reinterpret_cast<Atom*>(data) == desktop)
                ++count;
            // The property buffer is freed whether or not it matched, and the children list is
            // freed once per screen.
            if (data)
                XFree(data);
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(display);
    return count;
}

} // namespace

// Each case reshapes the fake's first adapter (or the format answers) before Create builds the
// device list. The test then checks the first modes' widths and formats, the first mode's
// depth-stencil format and vertex-processing flag, and whether the device may render in a window.
TEST(Monitors, DeviceListKeepsUsableModesInOrder)
{
    struct Case
    {
        const char* name;
        bool smallModes = false;     // 320x240, 512x384 and 800x600 only
        bool noModes = false;        // a display without modes of its own
        bool onlyD24S8 = false;
        bool noHardwareTnL = false;
        bool rejectDesktopFormat = false;
        std::vector<std::pair<DWORD, D3DFORMAT>> firstModes;  // width and format of the first modes
        // The depth-stencil format expected for the first mode.
        D3DFORMAT depth;
        DWORD behavior;
        BOOL windowed;
    };
    // In "small modes dropped", six modes are pushed: three sizes in two formats, X8R8G8B8 first.
    // Only the two 800x600 modes survive, with R5G6B5 ahead of X8R8G8B8, so 320x240 and 512x384
    // are cut and the list is ordered by width and then by format, not by insertion.
    const Case cases[] = {
        {"small modes dropped", true, false, false, false, false,
         {{800, D3DFMT_R5G6B5}, {800, D3DFMT_X8R8G8B8}}, D3DFMT_D32, D3DCREATE_HARDWARE_VERTEXPROCESSING, TRUE},
        {"depth ladder", false, false, true, false, false,
         {{640, D3DFMT_R5G6B5}, {640, D3DFMT_X8R8G8B8}, {800, D3DFMT_R5G6B5}}, D3DFMT_D24S8,
         D3DCREATE_HARDWARE_VERTEXPROCESSING, TRUE},
        {"software vertex processing", false, false, false, true, false, {{640, D3DFMT_R5G6B5}}, D3DFMT_D32,
         D3DCREATE_SOFTWARE_VERTEXPROCESSING, TRUE},
        {"desktop format fails", false, false, false, false, true, {{640, D3DFMT_R5G6B5}, {800, D3DFMT_R5G6B5}},
         D3DFMT_D32, D3DCREATE_HARDWARE_VERTEXPROCESSING, FALSE},
        {"desktop mode stands in", false, true, false, false, false, {{1920, D3DFMT_X8R8G8B8}}, D3DFMT_D32,
         D3DCREATE_HARDWARE_VERTEXPROCESSING, TRUE},
    };
    for (const Case& c : cases) {
        // A fresh session for each case, so an adapter change made for one case cannot reach the
        // next.
        FakeSession session;
        ASSERT_TRUE(session.video.Started());
        FakeBackend& backend = session.backend;
        // A reference into the fake, changed before Create because Create reads the adapter's
        // modes and caps when it builds the list.
        CFakeAdapter& adapter = backend.D3D().Adapters()[0];
        if (c.smallModes) {
            adapter.modes.clear();
            for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
                for (auto [w, h] : {std::pair{320u, 240u}, {512u, 384u}, {800u, 600u}})
                    adapter.modes.push_back(D3DDISPLAYMODE{w, h, 60, format});
        }
        if (c.noModes)
            adapter.modes.clear();
        if (c.onlyD24S8)
            backend.D3D().SetFormatSupport([](DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
                if (usage & D3DUSAGE_DEPTHSTENCIL)
                    return format == D3DFMT_D24S8;
                return CFakeDirect3D::DefaultFormatSupport(usage, type, format);
            });
        if (c.noHardwareTnL)
            adapter.caps.DevCaps &= ~D3DDEVCAPS_HWTRANSFORMANDLIGHT;
        CTestApplication app;
        app.rejectDesktopFormat = c.rejectDesktopFormat;
        ASSERT_EQ(app.Create(nullptr), S_OK) << c.name;
        const CD3DApplication::DeviceRecord& device = app.GetAdapters().at(0).devices.at(0);
        // Asserted first so the index loop below never reads past the end of the list.
        ASSERT_GE(device.modes.size(), c.firstModes.size()) << c.name;
        for (std::size_t i = 0; i < c.firstModes.size(); ++i) {
            EXPECT_EQ(device.modes[i].width, c.firstModes[i].first) << c.name << " mode " << i;
            EXPECT_EQ(device.modes[i].format, c.firstModes[i].second) << c.name << " mode " << i;
        }
        // Only in these two cases is the whole list known. Elsewhere the fake's other modes may
        // follow the checked ones.
        if (c.smallModes || c.noModes) {
            EXPECT_EQ(device.modes.size(), c.firstModes.size()) << c.name;
        }
        EXPECT_EQ(device.modes[0].depthStencilFormat, c.depth) << c.name;
        EXPECT_EQ(device.modes[0].behavior, c.behavior) << c.name;
        EXPECT_EQ(device.canRenderWindowed, c.windowed) << c.name;
        // Each iteration releases what Create made before the next case builds its own.
        app.Cleanup3DEnvironment();
    }
}

// The expected index is traced through the sorted list. In the second case, 640x480 starts the run
// and 1280x1024 replaces it at index 1. 1600x900 and 1920x1000 are wider but shorter than 1024, so
// neither replaces it.
TEST(Monitors, LargestModeIsWiderAndTallerThanEveryEarlierOne)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<UINT, UINT>> sizes;  // X8R8G8B8 modes, listed in this (sorted) order
        unsigned largest;
    };
    const Case cases[] = {
        {"the last is the largest", {{800, 600}, {1024, 768}, {1920, 1080}}, 2},
        // Wider but not taller than 1280x1024: neither is taken.
        {"both sides must grow", {{640, 480}, {1280, 1024}, {1600, 900}, {1920, 1000}}, 1},
    };
    for (const Case& c : cases) {
        FakeSession session;
        ASSERT_TRUE(session.video.Started());
        CFakeAdapter& adapter = session.backend.D3D().Adapters()[0];
        adapter.modes.clear();
        for (auto [w, h] : c.sizes)
            adapter.modes.push_back(D3DDISPLAYMODE{w, h, 60, D3DFMT_X8R8G8B8});
        CTestApplication app;
        ASSERT_EQ(app.Create(nullptr), S_OK) << c.name;
        const CD3DApplication::DeviceRecord& device = app.GetAdapters().at(0).devices.at(0);
        // Asserted so that the expected index refers to the same positions the sizes were listed
        // in.
        ASSERT_EQ(device.modes.size(), c.sizes.size()) << c.name;
        EXPECT_EQ(app.FindLargestDisplayMode(0), c.largest) << c.name;
        // An adapter index that does not exist answers 0, not an error.
        EXPECT_EQ(app.FindLargestDisplayMode(5), 0u) << c.name << ": no such adapter";
        app.Cleanup3DEnvironment();
    }
}

// Only width and height decide a change. Changing the refresh rate and format together leaves the
// answer false.
TEST(Monitors, DisplayModeChangeIsASizeChange)
{
    FakeSession session;
    ASSERT_TRUE(session.video.Started());
    CTestApplication app;
    ASSERT_EQ(app.Create(nullptr), S_OK);
    // A reference to the fake's current mode, so each edit is what the application sees on its
    // next query.
    D3DDISPLAYMODE& now = session.backend.D3D().Adapters()[0].currentMode;
    const D3DDISPLAYMODE listed = now;
    EXPECT_FALSE(app.HasDisplayModeChanged(0));
    now.RefreshRate = 75;
    now.Format = D3DFMT_R5G6B5;
    EXPECT_FALSE(app.HasDisplayModeChanged(0)) << "refresh rate and format are not compared";
    // The listed mode is restored before each edit, so each check tests one field alone.
    now = listed;
    now.Height = listed.Height / 2;
    EXPECT_TRUE(app.HasDisplayModeChanged(0));
    now = listed;
    now.Width = listed.Width + 10;
    EXPECT_TRUE(app.HasDisplayModeChanged(0));
    EXPECT_FALSE(app.HasDisplayModeChanged(3)) << "no such adapter";
    app.Cleanup3DEnvironment();
}

TEST(Monitors, FormatSupportAsksTheFirstHardwareAdapter)
{
    CFakeDirect3D d3d;
    // The fake answers yes only for an A16B16G16R16F render-target surface and for a dynamic DXT1
    // texture. Each expectation below therefore shows which resource type and usage the two
    // helpers pass on.
    d3d.SetFormatSupport([](DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
        if (type == D3DRTYPE_SURFACE)
            return usage == D3DUSAGE_RENDERTARGET && format == D3DFMT_A16B16G16R16F;
        return type == D3DRTYPE_TEXTURE && (usage & D3DUSAGE_DYNAMIC) != 0 && format == D3DFMT_DXT1;
    });
    EXPECT_TRUE(CD3DApplication::IsRenderTargetFormatSupported(&d3d, D3DFMT_X8R8G8B8, D3DFMT_A16B16G16R16F));
    EXPECT_FALSE(CD3DApplication::IsRenderTargetFormatSupported(&d3d, D3DFMT_X8R8G8B8, D3DFMT_DXT1));
    EXPECT_TRUE(CD3DApplication::IsTextureFormatSupported(&d3d, D3DUSAGE_DYNAMIC, D3DFMT_X8R8G8B8, D3DFMT_DXT1));
    // The same DXT1 format without the dynamic usage is refused, so the caller's usage reaches the
    // query.
    EXPECT_FALSE(CD3DApplication::IsTextureFormatSupported(&d3d, 0, D3DFMT_X8R8G8B8, D3DFMT_DXT1));
    EXPECT_FALSE(CD3DApplication::IsTextureFormatSupported(&d3d, D3DUSAGE_DYNAMIC, D3DFMT_X8R8G8B8,
                                                           D3DFMT_A16B16G16R16F));
    // A null Direct3D object answers false.
    EXPECT_FALSE(CD3DApplication::IsRenderTargetFormatSupported(nullptr, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8));
}

TEST(Monitors, NoUsableDeviceListsTheAdaptersAndFails)
{
    FakeSession session;
    ASSERT_TRUE(session.video.Started());
    FakeBackend& backend = session.backend;
    // The adapter's pixel shader version is set below the minimum the application asks for, so no
    // device passes the check during Create.
    backend.D3D().Adapters()[0].caps.PixelShaderVersion = D3DPS_VERSION(1, 1);
    // Constructed before Create so the adapter listing written during the failure is captured.
    LogCapture log;
    CTestApplication app;
    app.m_dwMinPixelShaderVersion = 20;
    EXPECT_EQ(app.Create(nullptr), kAppErrorNoHardwareDevice);
    EXPECT_NE(log.Text().find("\nNo hardware-accelerated Direct3D devices\n\nDevice 0:\n"), std::string::npos);
    ASSERT_EQ(app.boxes.size(), 1u);
    // A context was made, so the box says nothing fits, not that none was made.
    EXPECT_EQ(app.boxes[0].rfind("Could not find any compatible Direct3D devices.", 0), 0u) << app.boxes[0];
    EXPECT_EQ(app.GetMainWindow(), nullptr);
}

// Two Xvfb screens of different sizes. The three cases cover the main window alone, mirroring and
// wallpaper, each with two monitors and two windows.
TEST(Monitors, OneWindowPerDisplayOnTwoScreens)
{
    struct Case
    {
        const char* name;
        bool multiHead;
        bool wallpaper;
    };
    const Case cases[] = {{"cover", false, false}, {"mirror", true, false}, {"wallpaper", false, true}};
    for (const Case& c : cases) {
        PrivateFolders folders;
        VideoSession video(VideoSession::Want::X11, {"800x600x24", "640x480x24"});
        if (!video.Started())
            GTEST_SKIP() << video.SkipReason();
        FakeBackend backend;
        CTestApplication app;
        app.m_bMultiHead = c.multiHead;
        app.m_bWallpaperMode = c.wallpaper;
        ASSERT_EQ(app.Create(nullptr), S_OK) << c.name;
        ASSERT_EQ(app.GetMonitors().size(), 2u) << c.name;
        std::vector<HWND> windows;
        for (const CD3DApplication::MonitorRecord& monitor : app.GetMonitors())
            windows.push_back(monitor.window);
        EXPECT_EQ(windows[0], app.GetMainWindow()) << c.name;
        ASSERT_NE(windows[1], nullptr) << c.name;
        EXPECT_NE(windows[0], windows[1]) << c.name;
        // Exactly two platform windows exist, one per monitor and none more.
        EXPECT_EQ(Platform::GetWindows().size(), 2u) << c.name;

        // Mirroring (which wallpaper mode uses for the other monitor) copies
        // each frame into a swap chain of the second window.
        const bool mirrors = c.multiHead || c.wallpaper;
        EXPECT_EQ(app.m_MirrorChains.size(), mirrors ? 1u : 0u) << c.name;
        // One render and one Present. When mirroring, that is expected to give exactly one
        // StretchRect into the second window's chain.
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
        app.Present();
        EXPECT_EQ(backend.Device()->CountCalls("StretchRect"), mirrors ? 1u : 0u) << c.name;

        EXPECT_EQ(app.m_bEmbeddedMode, c.wallpaper) << c.name;
        EXPECT_EQ(Platform::IsDesktopBackgroundWindow(windows[0]), c.wallpaper) << c.name;
        // In wallpaper mode both windows, one per screen, carry the desktop window type. Otherwise
        // none does.
        EXPECT_EQ(CountDesktopTypedWindows(video.DisplayName()), c.wallpaper ? 2 : 0) << c.name;
        app.Cleanup3DEnvironment();
    }
}

TEST(Monitors, InsideAHostWindowTheOnlyWindowIsItsChild)
{
    for (const char* form : {"-window-id", "-root"}) {
        PrivateFolders folders;
        VideoSession video(VideoSession::Want::X11, {"800x600x24", "640x480x24"});
        if (!video.Started())
            GTEST_SKIP() << video.SkipReason();
        Display* host = XOpenDisplay(video.DisplayName().c_str());
        ASSERT_NE(host, nullptr);
        // A 300x200 host window. XSync makes sure it exists on the server before the application
        // looks it up by id.
        const Window parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 300, 200, 0, 0, 0);
        XMapWindow(host, parent);
        XSync(host, False);
        const std::string id = std::to_string(parent);
        const bool preview = std::string(form) == "-window-id";
        // The -window-id form passes the id on the command line. The -root form passes it only
        // through XSCREENSAVER_WINDOW.
        ScopedEnv variable{"XSCREENSAVER_WINDOW", preview ? std::nullopt : std::optional<std::string>(id)};
        const std::string commandLine = preview ? std::string(form) + " " + id : std::string(form);

        FakeBackend backend;
        FakeMonitors monitors;
        CTestApplication app(commandLine.c_str());
        ASSERT_TRUE(app.IsHostedMode()) << form;
        EXPECT_EQ(app.GetHostWindow().window, static_cast<std::uint64_t>(parent)) << form;
        // Settings that would put windows on the other monitor, and full screen.
        app.m_bCoverOtherMonitors = TRUE;
        app.m_bMultiHead = TRUE;
        app.m_bWindowed = FALSE;
        app.m_pMonitorPower = &monitors;
        ASSERT_EQ(app.Create(nullptr), S_OK) << form;
        ASSERT_EQ(app.GetMonitors().size(), 2u) << form;

        EXPECT_EQ(Platform::GetWindows(), std::vector<HWND>{app.GetMainWindow()}) << form;
        EXPECT_TRUE(Platform::IsForeignChildWindow(app.GetMainWindow())) << form;
        EXPECT_TRUE(app.GetPresentParameters().Windowed) << form;
        EXPECT_EQ(app.GetPresentParameters().BackBufferWidth, 300u) << form;
        EXPECT_EQ(app.GetPresentParameters().BackBufferHeight, 200u) << form;
        EXPECT_TRUE(app.m_MirrorChains.empty()) << form;
        // The host and the display blank the screen; the program only follows.
        EXPECT_EQ(app.m_pPowerManager->GetMonitorPowerOffTimeout(), 0) << form;
        ASSERT_EQ(app.Render3DEnvironment(), S_OK) << form;
        app.Cleanup3DEnvironment();
        // The host window is destroyed only after the application's cleanup, since the
        // application's window is its child.
        XDestroyWindow(host, parent);
        XCloseDisplay(host);
    }
}

TEST(Monitors, PowerCountdownSwitchesOffThroughTheApplicationAndInputWakesIt)
{
    // Runs once with monitor sleep allowed, which gives a 600 power-off timeout, and once with it
    // disabled, which gives 0.
    for (bool disableSleep : {false, true}) {
        FakeSession session;
        ASSERT_TRUE(session.video.Started());
        FakeBackend& backend = session.backend;
        FakeMonitors monitors;
        CTestApplication app;
        app.m_pMonitorPower = &monitors;
        app.m_bDisableMonitorSleep = disableSleep;
        ASSERT_EQ(app.Create(nullptr), S_OK);
        ASSERT_NE(app.m_pPowerManager, nullptr);
        EXPECT_EQ(app.m_pPowerManager->GetMonitorPowerOffTimeout(), disableSleep ? 0 : 600);

        // The system asks for the monitors to go off; the next idle pass does it.
        const HWND window = app.GetMainWindow();
        // An lParam of 2 asks for the monitors to go off. Nothing switches until the idle pass
        // that follows.
        app.MsgProc(window, Platform::WM_SYSCOMMAND, Platform::SC_MONITORPOWER, 2);
        app.IdlePass();
        // With sleep disabled the request is ignored: nothing is switched, the application stays
        // active, and the wake checks are skipped.
        if (disableSleep) {
            EXPECT_TRUE(monitors.switched.empty());
            EXPECT_TRUE(app.IsActive());
            app.Cleanup3DEnvironment();
            continue;
        }
        // The off request leaves one false in the switch record, makes the application inactive
        // and records one power notice of 1.
        EXPECT_EQ(monitors.switched, std::vector<bool>{false});
        EXPECT_FALSE(app.IsActive());
        EXPECT_EQ(app.powerNotices, std::vector<WPARAM>{1});
        // A black frame went out before the panels went dark.
        EXPECT_EQ(backend.Device()->CountCalls("Clear"), app.Count("Render") + 1);

        // Any key wakes it. The application is active again, a notice of 0 follows the 1, and the
        // monitors are switched back on.
        app.MsgProc(window, Platform::WM_KEYDOWN, Platform::VK_SPACE, 0);
        EXPECT_TRUE(app.IsActive());
        EXPECT_EQ(app.powerNotices, (std::vector<WPARAM>{1, 0}));
        EXPECT_EQ(monitors.switched, (std::vector<bool>{false, true}));
        app.Cleanup3DEnvironment();
    }
}

TEST(Monitors, RelativeMouseAnswersOnlyWhenAcquiredWithItsFormat)
{
    CDirectInputMouse mouse;
    DIMOUSESTATE state{};
    // Without a data format the call is refused as an invalid parameter even before acquisition is
    // checked.
    EXPECT_EQ(mouse.GetDeviceState(sizeof state, &state), DIERR_INVALIDPARAM);  // no data format yet
    mouse.SetDataFormat();
    EXPECT_EQ(mouse.GetDeviceState(sizeof state, &state), DIERR_NOTACQUIRED);
    mouse.Acquire();
    // Once acquired, a size one byte short or a null buffer is still refused. Only the exact size
    // and a real buffer give DI_OK, with lX at 0 since nothing moved.
    EXPECT_EQ(mouse.GetDeviceState(sizeof state - 1, &state), DIERR_INVALIDPARAM);
    EXPECT_EQ(mouse.GetDeviceState(sizeof state, nullptr), DIERR_INVALIDPARAM);
    EXPECT_EQ(mouse.GetDeviceState(sizeof state, &state), DI_OK);
    EXPECT_EQ(state.lX, 0);
    mouse.Unacquire();
    EXPECT_EQ(mouse.GetDeviceState(sizeof state, &state), DIERR_NOTACQUIRED);

    // An empty string, a letter and a minus sign are all rejected. Leading zeros are accepted.
    const std::pair<const char*, bool> digits[] = {{"", false}, {"0042", true}, {"12a", false}, {"-1", false}};
    for (auto [text, expected] : digits)
        EXPECT_EQ(IsDigitString(text), expected) << text;
}

} // namespace monitors_test
