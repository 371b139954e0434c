// Present into a window on a private Xvfb, read back from the X server: the
// frame appears the right way up, and the gamma ramp reaches the screen but
// not the front-buffer copy; an additional swap chain shows its frames in
// its own window; a device outliving its window reports the loss.
#include "Platform/D3D9/D3D9.h"
#include "Platform/Clock.h"
#include "Platform/Window.h"
#include "support/GLDeviceFixture.h"
#include "support/LogCapture.h"
#include "support/VideoSession.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gl_device_present_test {

using namespace Platform;
using TestSupport::ColourNear;
using TestSupport::VideoSession;

namespace {

// The screen's pixel at desktop (x, y) as 0xAARRGGBB with alpha 0xFF.
std::uint32_t ScreenPixel(Display* display, int x, int y)
{
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    const std::uint32_t pixel = std::uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return 0xFF000000u | pixel;
}

// Waits until the X server shows `expected` at (x, y); the last pixel seen.
std::uint32_t WaitForPixel(Display* display, int x, int y, std::uint32_t expected)
{
    std::uint32_t pixel = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        XSync(display, False);
        pixel = ScreenPixel(display, x, y);
        if (pixel == expected)
            break;
        SleepMilliseconds(10);
    }
    return pixel;
}

// A window of `desc` and a device drawing into it, windowed with the back
// buffer sized from the window and shown at once.
struct WindowDevice
{
    HWND hwnd = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS pp{};
};

bool MakeWindowDevice(const WindowDesc& desc, WindowDevice& out)
{
    out.hwnd = CreateWindow(desc);
    out.d3d = out.hwnd ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
    out.pp.Windowed = TRUE;
    out.pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    out.pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return out.d3d && out.d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, out.hwnd,
                                            D3DCREATE_HARDWARE_VERTEXPROCESSING, &out.pp, &out.device) == D3D_OK;
}

// A device on a window of its own on a private X server, a managed texture
// made on it, and the log from before the device was made: what a run holds
// when its window goes.
struct DeviceWithTexture
{
    VideoSession video{VideoSession::Want::X11};
    TestSupport::LogCapture log;
    WindowDevice made;
    IDirect3DTexture9* texture = nullptr;

    void Make()
    {
        ASSERT_TRUE(MakeWindowDevice(WindowDesc(), made));
        ASSERT_EQ(made.device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
    }
};

} // namespace

TEST(GLDevicePresentTest, PresentShowsFramesInTheirWindowsThroughTheGammaRamp)
{
    VideoSession video(VideoSession::Want::X11);
    if (!video.Started())
        GTEST_SKIP() << video.SkipReason();
    WindowDesc desc;
    desc.kind = WindowKind::Popup;
    desc.x = 0;
    desc.y = 0;
    desc.width = 64;
    desc.height = 48;
    WindowDevice made;
    ASSERT_TRUE(MakeWindowDevice(desc, made));
    HWND hwnd = made.hwnd;
    IDirect3D9* d3d = made.d3d;
    IDirect3DDevice9* device = made.device;
    D3DPRESENT_PARAMETERS& pp = made.pp;
    // A windowed back buffer of size 0 takes the client area's.
    EXPECT_EQ(pp.BackBufferWidth, 64u);
    EXPECT_EQ(pp.BackBufferHeight, 48u);
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);

    Display* display = XOpenDisplay(video.DisplayName().c_str());
    ASSERT_NE(display, nullptr);
    int left = 0, top = 0;
    ASSERT_TRUE(GetWindowPosition(hwnd, left, top));

    // Green top-left quarter on red: shows whether rows arrive upside down.
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
    const RECT quarter{0, 0, 32, 24};
    ASSERT_EQ(device->ColorFill(backBuffer, &quarter, 0xFF00FF00u), D3D_OK);
    backBuffer->Release();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_TRUE(ColourNear(WaitForPixel(display, left + 4, top + 4, 0xFF00FF00u), 0xFF00FF00u, 0));
    EXPECT_TRUE(ColourNear(ScreenPixel(display, left + 50, top + 40), 0xFFFF0000u, 0));
    EXPECT_TRUE(ColourNear(ScreenPixel(display, left + 4, top + 40), 0xFFFF0000u, 0));

    // An inverting ramp changes what the screen shows, not the frame.
    D3DGAMMARAMP ramp{};
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = WORD(65535 - i * 257);
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_TRUE(ColourNear(WaitForPixel(display, left + 10, top + 10, 0xFF00FFFFu), 0xFF00FFFFu, 0));
    IDirect3DSurface9* front = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 48, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front, nullptr), D3D_OK);
    ASSERT_EQ(device->GetFrontBufferData(0, front), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(front->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_TRUE(ColourNear(static_cast<const std::uint32_t*>(locked.pBits)[10], 0xFFFF0000u, 0));
    front->UnlockRect();
    front->Release();

    // A second window, shown through an additional swap chain with the same
    // context; the ramp belongs to the device's own chain only.
    desc.x = 100;
    desc.width = desc.height = 32;
    HWND second = CreateWindow(desc);
    ASSERT_NE(second, nullptr);
    D3DPRESENT_PARAMETERS secondPp = pp;
    secondPp.BackBufferWidth = secondPp.BackBufferHeight = 0;
    secondPp.hDeviceWindow = second;
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(device->CreateAdditionalSwapChain(&secondPp, &chain), D3D_OK);
    EXPECT_EQ(secondPp.BackBufferWidth, 32u);
    IDirect3DSurface9* ownTarget = nullptr;
    IDirect3DSurface9* chainTarget = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &ownTarget), D3D_OK);
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &chainTarget), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, chainTarget), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    ASSERT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
    int secondLeft = 0, secondTop = 0;
    ASSERT_TRUE(GetWindowPosition(second, secondLeft, secondTop));
    EXPECT_TRUE(ColourNear(WaitForPixel(display, secondLeft + 5, secondTop + 5, 0xFF0000FFu), 0xFF0000FFu, 0));
    // The device's own window still shows frames, through its gamma ramp.
    ASSERT_EQ(device->SetRenderTarget(0, ownTarget), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_TRUE(ColourNear(WaitForPixel(display, left + 30, top + 30, 0xFFFF00FFu), 0xFFFF00FFu, 0));
    chainTarget->Release();
    ownTarget->Release();
    chain->Release();

    XCloseDisplay(display);
    EXPECT_EQ(device->Release(), 0u);
    d3d->Release();
}

TEST(GLDevicePresentTest, ADeviceWhoseWindowIsGoneReportsLossInsteadOfDrawing)
{
    DeviceWithTexture run;
    if (!run.video.Started())
        GTEST_SKIP() << run.video.SkipReason();
    ASSERT_NO_FATAL_FAILURE(run.Make());
    IDirect3DDevice9* device = run.made.device;

    // A screensaver host closing its window takes the drawable with it.
    ASSERT_TRUE(DestroyWindow(run.made.hwnd));
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    IDirect3DTexture9* late = nullptr;
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &late, nullptr), D3DERR_DEVICELOST);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(run.texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(run.texture->UnlockRect(0), D3D_OK);
    run.texture->Release();
    EXPECT_EQ(device->Release(), 0u);
    run.made.d3d->Release();
    const std::string text = run.log.Text();
    const std::string line = "D3D: the device's GL context cannot be made current";
    EXPECT_NE(text.find(line), std::string::npos);
    EXPECT_EQ(text.find(line), text.rfind(line)) << "said once";
}

// The end of every run: the program closes its window before the last
// objects of the device go. Letting them go then is no loss to tell of.
TEST(GLDevicePresentTest, ObjectsLetGoAfterTheWindowClosedTellOfNoLoss)
{
    DeviceWithTexture run;
    if (!run.video.Started())
        GTEST_SKIP() << run.video.SkipReason();
    ASSERT_NO_FATAL_FAILURE(run.Make());
    IDirect3DDevice9* device = run.made.device;
    IDirect3DVertexBuffer9* vertices = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    ASSERT_TRUE(DestroyWindow(run.made.hwnd));
    device->Release();
    run.texture->Release();
    vertices->Release();
    run.made.d3d->Release();
    EXPECT_EQ(run.log.Text().find("cannot be made current"), std::string::npos) << run.log.Text();
}

} // namespace gl_device_present_test
