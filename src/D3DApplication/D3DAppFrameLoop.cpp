// The frame loop: Run's message loop and idle passes, the frame limiter, one
// frame (Render3DEnvironment), presenting and mirroring, and the capture loop.
#include "D3DApplication/D3DAppLocal.h"

#include "D3DApplication/Screenshot.h"
#include "Graphics/DXUtil.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/ResourceManager.h"
#include "Platform/Clock.h"
#include "Platform/MessageQueue.h"
#include "Platform/Window.h"
#include "Utils/Log.h"

#include <cmath>
#include <cstdio>
#include <exception>

using namespace Platform;

namespace {

// Capture runs at a fixed 25 frames per simulated second.
constexpr float kCaptureStep = 0.04f;
// Matches kCaptureStep: 25 frames of 0.04 s make one simulated second, so a delay of 3 seconds
// becomes 75 frames.
constexpr std::uint64_t kCaptureFramesPerSecond = 25;

// Seconds between periodic analytics hits, and the gap after which the hit
// counts as a new screen view rather than the same session going on.
constexpr double kAnalyticsPingSeconds = 300.0;
// A hit after 300 to 1800 seconds counts as the same session going on; after more than 1800
// seconds it counts as a new screen view.
constexpr double kAnalyticsNewViewSeconds = 1800.0;

} // namespace

//--- Run ---------------------------------------------------------------------------------

int CD3DApplication::Run()
{
    // Capture mode replaces the interactive loop entirely and returns its own exit code.
    if (m_bCaptureMode)
        return RunCaptureMode();

    MSG msg;
    // Fills msg before the first loop test without removing anything from the queue.
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    // The loop ends after WM_QUIT is taken from the queue, and that message's wParam becomes the
    // exit code.
    while (msg.message != WM_QUIT) {
        // Queued messages are handled first, and an idle pass runs only when the queue is empty,
        // so rendering waits behind input.
        if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        } else {
            // One idle pass renders at most one frame and presents at most once.
            IdlePass();
        }
        // Monitors the program switched off: nothing to draw, little to do.
        if (m_pPowerManager && m_pPowerManager->IsMonitorSwitchedOff())
            SleepWithTimerPeriod(500);
    }
    // CloseSequence posts quit code 0, so a normal close returns 0 here.
    return static_cast<int>(msg.wParam);
}

// External events, monitor power and analytics are polled on every pass, even while paused or
// inactive, before any rendering.
void CD3DApplication::IdlePass()
{
    CheckExternalEvents();
    PollMonitorPower();
    SendAnalyticsPing();

    // While the application is inactive or not ready, nothing is rendered and the monitor
    // countdown is not stepped.
    if (!m_bActive || !m_bReady) {
        // A stopped or paused wallpaper may wait for days: it looks for its
        // events and tray commands only a few times a second.
        SleepWithTimerPeriod(m_bWallpaperMode && m_bReady ? 250 : 100);
        return;
    }

    // Render only what the previous pass showed, so every frame is shown once.
    if (m_bLastPassPresented && FAILED(Render3DEnvironment())) {
        // A failed frame stops rendering and closes the main window; WM_CLOSE runs CloseSequence,
        // whose quit message ends Run.
        m_bActive = FALSE;
        PostMessage(m_hMainWindow, WM_CLOSE, 0, 0);
    }
    bool presented = false;
    // The limiter is bypassed when vsync is on with an interval other than ONE, and wallpapers
    // present only with the monitor on. Otherwise the pass sleeps 1 ms; with a 30 fps cap, passes
    // between due times sleep and re-test without rendering again.
    if (((m_bVSync && m_PresentParams.PresentationInterval != D3DPRESENT_INTERVAL_ONE) || IsFrameDue()) && MayRender()) {
        Present();
        presented = true;
    } else {
        SleepWithTimerPeriod(1);
    }
    // False makes the next pass skip Render3DEnvironment and only retry presenting the frame
    // already in the back buffer.
    m_bLastPassPresented = presented;

    // The countdown advances on DXUtil application time, and only on active, ready passes.
    if (m_pPowerManager)
        m_pPowerManager->StepMonitorCountdown(DXUtil::TimerCommand(DXUtil::kTimerGetAppTime));
}

void CD3DApplication::SendAnalyticsPing()
{
    if (!m_pAnalytics)
        return;
    const double t = m_pAppClock->GetTime();
    // Nothing is sent within 300 seconds of the last hit; 400 s later gives a supportSession
    // event, and 2000 s later gives a new screen view.
    if (t - m_fLastAnalyticsHit <= kAnalyticsPingSeconds)
        return;
    if (t - m_fLastAnalyticsHit > kAnalyticsNewViewSeconds)
        m_pAnalytics->SendScreenView(m_strAnalyticsPage);
    else
        m_pAnalytics->SendEvent("supportSession");
    // The clock is read again after sending, so the next interval counts from after the send.
    m_fLastAnalyticsHit = static_cast<float>(m_pAppClock->GetTime());
}

//--- Limiter ----------------------------------------------------------------------------------

bool CD3DApplication::IsFrameDue()
{
    // The limiter clock is created on the first call.
    if (!m_pLimiterClock)
        m_pLimiterClock = std::make_unique<CMultimediaTimer>();
    const double t = m_pLimiterClock->GetTime();
    // A zero or negative cap turns the limiter off.
    if (m_fMaxFrameRate <= 0.0f)
        return true;
    const double interval = 1.0 / m_fMaxFrameRate;
    // At 60 fps the interval is about 0.0167 s. At t = 0.02 the frame is due, and the clock
    // restarts at 0.02 mod 0.0167, about 0.0033, so the next frame is due about 0.0133 s later.
    if (t < interval)
        return false;
    // A late frame is shown once; the next is due after the rest of the
    // interval, so lateness does not turn into two frames in a row.
    m_pLimiterClock->SetTime(static_cast<float>(std::fmod(t, interval)));
    return true;
}

bool CD3DApplication::MayRender()
{
    // Outside wallpaper mode every due frame may be presented.
    if (!m_bWallpaperMode)
        return true;
    // Nothing here tells whether another screensaver covers the desktop, so
    // only the monitor's power decides.
    return !m_pPowerManager || m_pPowerManager->IsMonitorOn();
}

void CD3DApplication::PollMonitorPower()
{
    // The power manager gets monotonic milliseconds on every idle pass, whether the application is
    // active or not.
    if (m_pPowerManager)
        m_pPowerManager->PollMonitorPower(MonotonicMilliseconds());
}

//--- One frame --------------------------------------------------------------------------------

void CD3DApplication::FollowHostWindowSize()
{
    // The flag is cleared first, so a skipped or refused resize is not retried every frame until
    // another WM_SIZE sets it.
    m_bHostSizeChanged = false;
    int width = 0, height = 0;
    // A zero-size or minimised client area, or a missing device, changes nothing.
    if (!m_pd3dDevice || !Platform::GetClientSize(m_hMainWindow, width, height) || width <= 0 || height <= 0)
        return;
    // The client rect follows the window even when the back buffer already has that size.
    m_rcClientRect = RECT{0, 0, width, height};
    if (m_PresentParams.BackBufferWidth == static_cast<UINT>(width) &&
        m_PresentParams.BackBufferHeight == static_cast<UINT>(height))
        return;
    // The old parameters are kept so the device can go back to them if it will not take the new
    // size.
    const D3DPRESENT_PARAMETERS previous = m_PresentParams;
    m_PresentParams.BackBufferWidth = static_cast<UINT>(width);
    m_PresentParams.BackBufferHeight = static_cast<UINT>(height);
    // The reset is judged by TestCooperativeLevel below, not by this return value.
    RestoreDeviceObjects();
    if (m_pd3dDevice->TestCooperativeLevel() != D3D_OK) {
        // The device keeps its size; Present stretches the frame over the
        // window instead.
        LogPrintf(&g_Log, "HOST: the frame stays %u x %u in a %i x %i window\n", previous.BackBufferWidth,
                  previous.BackBufferHeight, width, height);
        m_PresentParams = previous;
        RestoreDeviceObjects();
        return;
    }
    IDirect3DSurface9* backBuffer = nullptr;
    // Re-reads the back-buffer description, whose size DrawColorOverlay uses.
    if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
        backBuffer->GetDesc(&m_BackBufferDesc);
        backBuffer->Release();
    }
    // Scales are relative to a 1024 x 768 layout; a 1280 x 720 window gives 1.25 and 0.9375.
    m_fHorizontalScale = static_cast<float>(width) / 1024.0f;
    m_fVerticalScale = static_cast<float>(height) / 768.0f;
    LogPrintf(&g_Log, "HOST: the frame follows the window: %i x %i\n", width, height);
    OnBackBufferResized();
}

HRESULT CD3DApplication::Render3DEnvironment()
{
    if (!m_pd3dDevice)
        return E_FAIL;
    // A pending host resize is applied before the device check, so any reset it needs happens
    // inside this frame.
    if (m_bHostSizeChanged)
        FollowHostWindowSize();
    HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
    if (FAILED(hr)) {
        if (hr == D3DERR_DEVICELOST) {
            // Scene time stands still until the device is back.
            m_pGlobalTimer->Pause();
            SleepWithTimerPeriod(100);
            // Returning S_OK keeps IdlePass from closing the window; the frame is simply skipped.
            return S_OK;
        }
        if (hr == D3DERR_DEVICENOTRESET) {
            // A reset needs the framework's own swap chains gone; they come
            // back once the device works again.
            ReleaseMirrorSwapChains();
            // The restore result is checked only after the mirrors are handled, and mirrors come
            // back only in multi-head mode once the device tests healthy.
            const HRESULT restored = RestoreDeviceObjects();
            if (m_bMultiHead && SUCCEEDED(m_pd3dDevice->TestCooperativeLevel()))
                CreateMirrorSwapChains();
            if (FAILED(restored)) {
                LogPrintf(&g_Log, "RestoreDeviceObjects FAILED: %s\n", D3DResultName(restored));
                return restored;
            }
            return S_OK;
        }
        LogPrintf(&g_Log, "TestCooperativeLevel FAILED: %s\n", D3DResultName(hr));
        // Any other device failure goes back to IdlePass, which closes the window.
        return hr;
    }

    // Scene time advances only on frames where the device is usable.
    m_pGlobalTimer->Update();

    // m_bStepOnce runs a single FrameMove while animation is off, and it is cleared only after
    // that FrameMove succeeds.
    if (m_bAnimate || m_bStepOnce) {
        if (FAILED(hr = FrameMove()))
            return hr;
        m_bStepOnce = FALSE;
    }

    if (FAILED(hr = Render()))
        return hr;

    // The splash fade is drawn after the scene so it covers it.
    DrawSplashFade();
    OnFrameRendered();
    UpdateFramesPerSecond();

    // Runs once, after the first fully rendered frame, so time spent loading before it is not
    // counted by either clock.
    if (m_bFirstFramePending) {
        m_bFirstFramePending = false;
        // Device creation left the global timer paused at 0.
        m_pGlobalTimer->Resume();
        m_pAppClock->SetTime(0.0f);
    }
    return S_OK;
}

void CD3DApplication::DrawSplashFade()
{
    // Once alpha reaches 254/255 the fade is over: the splash is freed and nothing more is drawn.
    if (m_fSplashAlpha >= 254.0f / 255.0f) {
        if (m_pSplash) {
            LogPrintf(&g_Log, "Deleting splash screen\n");
            m_pSplash.reset();
        }
        return;
    }
    // The overlay's opacity is the inverse of the splash alpha; at alpha 0.25 the opacity is 0.75,
    // passed to the splash quad as byte 191.
    m_FadeColor[3] = 1.0f - m_fSplashAlpha;
    if (m_pSplash && m_pSplash->IsInitialised()) {
        D3DVIEWPORT9 viewport{};
        m_pd3dDevice->GetViewport(&viewport);
        // Width and height are the viewport size minus its origin; a viewport at 0,0 gives its
        // full size.
        const RECT rect{0, 0, static_cast<LONG>(viewport.Width) - static_cast<LONG>(viewport.X),
                        static_cast<LONG>(viewport.Height) - static_cast<LONG>(viewport.Y)};
        m_pd3dDevice->BeginScene();
        // The splash texture is created on the first frame that needs it.
        if (!m_pSplash->GetTexture())
            m_pSplash->CreateTexture();
        DXUtil::DrawScreenQuadAlpha(m_pd3dDevice, rect, m_pSplash->GetTexture(),
                                    static_cast<BYTE>(m_FadeColor[3] * 255.0f), false, true, 0xFFFFFFFFu);
        m_pd3dDevice->EndScene();
    } else {
        // Without an initialised splash, a plain colored quad is blended over the whole back
        // buffer at the same opacity.
        DrawColorOverlay(m_pd3dDevice, m_FadeColor, m_BackBufferDesc.Width, m_BackBufferDesc.Height);
    }
}

void CD3DApplication::UpdateFramesPerSecond()
{
    // m_dwRenderedFrames counts every rendered frame, while m_dwFpsFrames counts only those since
    // the last rate update.
    ++m_dwRenderedFrames;
    ++m_dwFpsFrames;
    if (!m_pFpsClock)
        m_pFpsClock = std::make_unique<CMultimediaTimer>();
    const double t = m_pFpsClock->GetTime();
    // The rate updates once more than a second has passed; 75 frames over 1.25 s gives 60 fps.
    if (t - m_fLastFpsUpdate > 1.0) {
        m_fFramesPerSecond = static_cast<float>(m_dwFpsFrames / (t - m_fLastFpsUpdate));
        m_fLastFpsUpdate = t;
        m_dwFpsFrames = 0;
    }
}

void CD3DApplication::DrawColorOverlay(IDirect3DDevice9* device, const float color[4], UINT width, UINT height)
{
    struct Vertex
    {
        float x, y, z, rhw;
        D3DCOLOR color;
    };
    // Each channel is clamped to 0..1 and rounded, so 0.5 becomes 128.
    auto channel = [](float value) {
        const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
        return static_cast<DWORD>(std::lround(clamped * 255.0f));
    };
    // Packs ARGB with alpha from color[3], so {1, 0, 0, 0.5} becomes 0x80FF0000.
    const D3DCOLOR packed =
        (channel(color[3]) << 24) | (channel(color[0]) << 16) | (channel(color[1]) << 8) | channel(color[2]);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // The vertices are pre-transformed (XYZRHW) pixel positions spanning from -1,-1 to
    // width,height.
    const Vertex vertices[4] = {
        {-1.0f, -1.0f, 0.0f, 1.0f, packed},
        {w, -1.0f, 0.0f, 1.0f, packed},
        {w, h, 0.0f, 1.0f, packed},
        {-1.0f, h, 0.0f, 1.0f, packed},
    };
    static constexpr WORD kIndices[6] = {0, 1, 2, 0, 2, 3};

    CResourceManager* cache = CResourceManager::GetInstance();
    // Render and stage states go through the resource manager between PushStates and PopStates, so
    // the scene's states return afterwards. The viewport, texture, FVF and shaders are set on the
    // device directly.
    cache->PushStates();
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // Standard alpha blending: the result is the source times a plus the destination times (1 -
    // a).
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const D3DVIEWPORT9 viewport{0, 0, width, height, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    cache->SetRenderState(D3DRS_ZENABLE, FALSE);
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache->SetRenderState(D3DRS_COLORVERTEX, TRUE);

    device->BeginScene();
    device->SetTexture(0, nullptr);
    // Color and alpha both come from the vertex diffuse, with stages 1 and 2 disabled.
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    for (DWORD stage = 1; stage <= 2; ++stage) {
        cache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // Draws 4 vertices as 2 triangles, with 16-bit indices taken from user memory.
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kIndices, D3DFMT_INDEX16, vertices, sizeof(Vertex));
    device->EndScene();
    cache->PopStates();
}

//--- Presenting ---------------------------------------------------------------------------------

HRESULT CD3DApplication::Present()
{
    if (!m_pd3dDevice)
        return E_FAIL;
    // Mirroring reads the main back buffer, so it runs before the main chain presents.
    if (m_bMultiHead)
        MirrorToOtherMonitors();
    // A lost device shows up at the next TestCooperativeLevel.
    return m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

// Crops the source to the target's aspect ratio and centres the crop. For 1920x1080 onto
// 1280x1024, w = 1080/1024*1280 = 1350 and left = 285, giving columns 285..1635 at full height.
RECT CD3DApplication::MirrorSourceRect(UINT sourceWidth, UINT sourceHeight, UINT targetWidth, UINT targetHeight)
{
    // Any zero dimension returns the whole source.
    if (!sourceWidth || !sourceHeight || !targetWidth || !targetHeight)
        return RECT{0, 0, static_cast<LONG>(sourceWidth), static_cast<LONG>(sourceHeight)};
    const float w = static_cast<float>(sourceHeight) / static_cast<float>(targetHeight) * targetWidth;
    if (static_cast<float>(sourceWidth) > w) {
        const LONG left = static_cast<LONG>((sourceWidth - w) * 0.5f);
        return RECT{left, 0, left + static_cast<LONG>(w), static_cast<LONG>(sourceHeight)};
    }
    // Otherwise the source is relatively taller, so it keeps full width and its height is cropped
    // and centred.
    const float h = static_cast<float>(sourceWidth) / static_cast<float>(targetWidth) * targetHeight;
    const LONG top = static_cast<LONG>((sourceHeight - h) * 0.5f);
    return RECT{0, top, static_cast<LONG>(sourceWidth), top + static_cast<LONG>(h)};
}

HRESULT CD3DApplication::MirrorToOtherMonitors()
{
    IDirect3DSwapChain9* mainChain = nullptr;
    HRESULT hr = m_pd3dDevice->GetSwapChain(0, &mainChain);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pd3dDevice->GetSwapChain FAILED: %s\n", D3DResultName(hr));
        return hr;
    }
    IDirect3DSurface9* source = nullptr;
    hr = mainChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &source);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "pMainSwapChain->GetBackBuffer FAILED: %s\n", D3DResultName(hr));
        mainChain->Release();
        return hr;
    }
    D3DSURFACE_DESC sourceDesc{};
    source->GetDesc(&sourceDesc);
    // Linear filtering is used when the device can stretch with either linear min or linear mag
    // filtering.
    const D3DTEXTUREFILTERTYPE filter =
        (m_DeviceCaps.StretchRectFilterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR))
            ? D3DTEXF_LINEAR
            : D3DTEXF_POINT;

    // A mirror whose back buffer cannot be fetched is skipped without presenting.
    for (MirrorChain& mirror : m_MirrorChains) {
        IDirect3DSurface9* target = nullptr;
        hr = mirror.chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &target);
        if (FAILED(hr)) {
            LogPrintf(&g_Log, "pSwapChain->GetBackBuffer FAILED: %s\n", D3DResultName(hr));
            continue;
        }
        D3DSURFACE_DESC targetDesc{};
        target->GetDesc(&targetDesc);
        const RECT rect = MirrorSourceRect(sourceDesc.Width, sourceDesc.Height, targetDesc.Width, targetDesc.Height);
        // A null destination rect stretches the crop over the whole mirror back buffer.
        hr = m_pd3dDevice->StretchRect(source, &rect, target, nullptr, filter);
        if (FAILED(hr))
            LogPrintf(&g_Log, "m_pd3dDevice->StretchRect FAILED: %s\n", D3DResultName(hr));
        // The mirror is presented even after a failed stretch. The returned hr is whatever the
        // last mirror set, or the source lookup's result when there are no mirrors.
        hr = mirror.chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
        target->Release();
    }
    source->Release();
    mainChain->Release();
    return hr;
}

//--- Capture ---------------------------------------------------------------------------------------

int CD3DApplication::RunCaptureMode()
{
    m_pGlobalTimer->SetSpeed(kCaptureStep);
    const std::string product = GetProductName();
    // The first shot waits m_dwCaptureFirstDelay simulated seconds; a delay of 4 gives 100 frames.
    std::uint64_t frames = std::uint64_t(m_dwCaptureFirstDelay) * kCaptureFramesPerSecond;
    for (unsigned shot = 1; shot <= m_dwCaptureShots; ++shot) {
        for (; frames > 0; --frames) {
            MSG msg;
            // Messages are drained before each frame, and WM_QUIT ends capture at once with exit
            // code 1 and no further shots.
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT)
                    return 1;
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
            // Closed by a message: nothing left to draw with.
            if (!m_pd3dDevice)
                return 1;
            // Results are ignored, so a failed frame does not stop capture.
            Render3DEnvironment();
            Present();
        }
        // Checked here too, because the frame loop does not run at all when the wait is 0 frames.
        if (!m_pd3dDevice)
            return 1;
        Present();
        Present();

        char name[512];
        // The name has a two-digit shot number, so shot 3 of a product called Demo is Demo03.jpg.
        std::snprintf(name, sizeof name, "%s%.2i.jpg", product.c_str(), static_cast<int>(shot));
        // A shot that cannot be saved is lost; the run and the later shots go on.
        try {
            // The device's own chain shows the main monitor; there are no
            // adapter-group heads to choose from.
            Screenshot(m_Adapters[AdapterOfMonitor(m_dwMainAdapter)].ordinal, false, m_pd3dDevice, product.c_str(),
                       name);
            LogPrintf(&g_Log, "Capture: saved %s\n", name);
        } catch (const std::exception& error) {
            LogPrintf(&g_Log, "Capture: %s not saved: %s\n", name, error.what());
        }
        // Later shots wait m_dwCaptureInterval seconds each; 2 gives 50 frames.
        frames = std::uint64_t(m_dwCaptureInterval) * kCaptureFramesPerSecond;
    }
    // Capture releases the 3D environment itself instead of going through WM_CLOSE, and returns 0.
    Cleanup3DEnvironment();
    return 0;
}
