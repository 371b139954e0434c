// The window procedure of the application's windows, the close sequence, and
// what the monitor power logic asks of the application object.
#include "D3DApplication/D3DAppLocal.h"

#include "Graphics/DXUtil.h"
#include "Platform/MessageQueue.h"
#include "Platform/Window.h"
#include "Utils/Log.h"

using namespace Platform;

namespace {

// A slow swap chain answers "still drawing"; a second is long enough for
// any of them to take the black frame.
constexpr int kBlackFramePresentTries = 1000;

} // namespace

// Messages are forwarded to the current application object, and get default handling while none
// exists.
LRESULT WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (CD3DApplication* app = GetCurrentApplication())
        return app->MsgProc(hwnd, message, wParam, lParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT CD3DApplication::MsgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Embedded mode uses its own procedure and none of the handling below.
    if (m_bEmbeddedMode)
        return EmbeddedMsgProc(hwnd, message, wParam, lParam);

    switch (message) {
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_MOUSEMOVE:
        // Only input that the power manager accepts reaches OnUserInput, and the message still
        // goes on to DefWindowProc.
        if (m_pPowerManager && m_pPowerManager->IsUserInput(message, lParam))
            m_pPowerManager->OnUserInput();
        break;

    case WM_SETCURSOR:
        // In active, ready full screen the cursor is hidden except for wallpapers or when the
        // fullscreen cursor is on; TRUE keeps DefWindowProc from setting one.
        if (m_bActive && m_bReady && !m_bWindowed) {
            if (!m_bWallpaperMode && !m_bFullScreenCursor)
                SetCursorVisible(false);
            return TRUE;
        }
        break;

    case WM_NCHITTEST:
        // In full screen the whole window reports as client area.
        if (!m_bWindowed)
            return HTCLIENT;
        break;

    case WM_SYSCOMMAND:
        // Full screen blocks sizing, moving and the keyboard menu; SC_MONITORPOWER still reaches
        // DefWindowProc after the power manager is told.
        if (wParam == SC_SIZE || wParam == SC_MOVE || wParam == SC_KEYMENU) {
            if (!m_bWindowed)
                return 1;
        } else if (wParam == SC_MONITORPOWER) {
            LogPrintf(&g_Log, "SC_MONITORPOWER received.\n");
            if (m_pPowerManager)
                m_pPowerManager->RequestMonitorOff();
        }
        break;

    case WM_POWERBROADCAST:
        // Suspend requests are always granted.
        if (wParam == PBT_APMQUERYSUSPEND)
            return TRUE;
        if (wParam == PBT_APMRESUMESUSPEND) {
            OnResumeFromSuspend();
            return TRUE;
        }
        break;

    case WM_SIZE:
        // The change is only flagged here; Render3DEnvironment applies it on the next frame.
        if (IsHostedMode() && hwnd == m_hMainWindow)
            m_bHostSizeChanged = true;
        break;

    case WM_CLOSE:
        return CloseSequence(hwnd);

    default:
        break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// The desktop background takes no focus and no input.
LRESULT CD3DApplication::EmbeddedMsgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_NCACTIVATE:
    case WM_WINDOWPOSCHANGING:
        return 0;
    case WM_PAINT:
        ValidateRect(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    case WM_CLOSE:
        return CloseSequence(hwnd);
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

// The 3D environment is released before the window is destroyed, and quit code 0 ends Run's loop.
LRESULT CD3DApplication::CloseSequence(HWND hwnd)
{
    Cleanup3DEnvironment();
    DestroyWindow(hwnd);
    PostQuitMessage(0);
    return 0;
}

//--- Monitor power ------------------------------------------------------------------------

void CD3DApplication::CPowerHost::ShowBlackFrame()
{
    IDirect3DDevice9* device = m_App.m_pd3dDevice;
    if (!device)
        return;
    // Clears only the render target to black, leaving depth untouched.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    if (m_App.m_bMultiHead)
        m_App.MirrorToOtherMonitors();
    IDirect3DSwapChain9* chain = nullptr;
    if (FAILED(device->GetSwapChain(0, &chain)))
        return;
    // Non-blocking presents are retried up to 1000 times with 1 ms sleeps; any answer other than
    // still drawing, success or failure, ends the loop.
    for (int tries = 0; tries < kBlackFramePresentTries; ++tries) {
        if (chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT) != D3DERR_WASSTILLDRAWING)
            break;
        SleepWithTimerPeriod(1);
    }
    chain->Release();
}

void CD3DApplication::CPowerHost::SendMonitorPowerNotice(bool monitorsOff)
{
    // The main window gets WM_USER with wParam 1 for monitors off and 0 for on; SendMessage waits
    // until it is handled.
    if (m_App.m_hMainWindow)
        SendMessage(m_App.m_hMainWindow, WM_USER, monitorsOff ? 1 : 0, 0);
}

void CD3DApplication::CPowerHost::PauseTimers()
{
    // The DXUtil timer and the global timer stop together, so application time and scene time
    // freeze as one.
    DXUtil::TimerCommand(DXUtil::kTimerStop);
    m_App.m_pGlobalTimer->Pause();
}

void CD3DApplication::CPowerHost::ResumeTimers()
{
    DXUtil::TimerCommand(DXUtil::kTimerStart);
    m_App.m_pGlobalTimer->Resume();
}
