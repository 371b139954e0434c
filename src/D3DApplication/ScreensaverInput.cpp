// CScreensaverApp: the window procedure, the rules that close a screensaver,
// and the hotkeys.
#include "D3DApplication/ScreensaverApp.h"

#include "D3DApplication/Screenshot.h"
#include "Platform/Input.h"
#include "Platform/MessageQueue.h"
#include "Platform/Window.h"
#include "Scene/Camera.h"
#include "Scene/ControlledCamera.h"
#include "Scene/ObjectNameIterator.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

#include <exception>

using namespace Platform;

namespace {

// GetKeyState's top bits are set while the key is down.
bool IsKeyDown(int key)
{
    // GetKeyState returns a SHORT. Widening it to uint16 keeps its sign bit as bit 15, so a held
    // key, which reads negative, passes the mask. The low toggle bit lies outside the mask and is
    // ignored.
    return (static_cast<std::uint16_t>(GetKeyState(key)) & 0xF000u) != 0;
}

// The keyboard and mouse messages: while the tuning editor is on they are
// its, so that a key or a nudge of the mouse does not end the run and lose
// the edits.
bool IsInputMessage(UINT message)
{
    // These are two contiguous ranges of message IDs. The keyboard block runs from WM_KEYDOWN
    // through WM_SYSKEYUP and includes the character messages between them. The mouse block runs
    // from WM_MOUSEMOVE through WM_MOUSEWHEEL and includes button presses, releases and double
    // clicks.
    return (message >= WM_KEYDOWN && message <= WM_SYSKEYUP) || (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL);
}

} // namespace

// Routing runs in this order: the wallpaper messages, then exactly one of the hosted, embedded,
// tuning-editor or normal branches, then the reload check. Anything not returned early ends in
// CD3DApplication::MsgProc. A message that returns early never reaches the base class.
LRESULT CScreensaverApp::MsgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Until the device exists, every message except WM_CLOSE goes straight to the Windows defaults
    // and skips both this class and the base class.
    if (!m_pd3dDevice && message != WM_CLOSE)
        return DefWindowProc(hwnd, message, wParam, lParam);

    // Both flags must be set: wallpaper mode is configured and its output is actually running.
    const bool wallpaperRunning = m_bWallpaperMode && m_bWallpaperOutputActive;
    bool handled = false;
    if (wallpaperRunning) {
        // A DWM composition change stops a running wallpaper. The app is deactivated and the main
        // window hidden, and the message then continues through the routing below.
        if (message == WM_DWMCOMPOSITIONCHANGED) {
            LogPrintf(&g_Log, "WM_DWMCOMPOSITIONCHANGED\n");
            if (m_pWallpaper)
                m_pWallpaper->ShowBalloon("Wallpaper has been stopped.", 3.0f);
            m_bActive = FALSE;
            ShowWindow(m_hMainWindow, SW_HIDE);
        } else if (message == WM_COMMAND && HIWORD(wParam) == 0) {
            const int command = static_cast<int>(LOWORD(wParam));
            // When the wallpaper object exists, it takes every such command. The switch below
            // handles these command IDs itself only when that object is missing.
            if (m_pWallpaper) {
                // The tray's commands, its sound and autostart items included.
                m_pWallpaper->OnCommand(*this, command);
                return 0;
            }
            switch (command) {
            case kCmdSounds:
                ToggleSoundsInWallpaper();
                break;
            case kCmdMusic:
                ToggleMusicInWallpaper();
                break;
            case kCmdAutostart:
                // The request flag is raised and the stored choice flipped, and the result is
                // written at once.
                m_bAutostartWriteRequested = true;
                m_bAutostart = !m_bAutostart;
                WriteAutostart();
                break;
            default:
                break;
            }
            return 0;
        }
        // Other messages are offered to the wallpaper object, and a true return consumes them with
        // 0. A WM_COMMAND whose high word is nonzero still gets here but is excluded, as are
        // composition changes.
        if (message != WM_COMMAND && message != WM_DWMCOMPOSITIONCHANGED && m_pWallpaper &&
            m_pWallpaper->OnMessage(*this, hwnd, message, wParam, lParam))
            return 0;
    }

    if (IsHostedMode()) {
        // The host owns the keyboard and the mouse and decides when the
        // screensaver ends; only its window going away or SIGTERM (WM_CLOSE)
        // ends it.
        switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_MOUSEMOVE:
        case WM_ACTIVATEAPP:
        case WM_SETCURSOR:
            // These input and activation messages skip both the app's rules and the base class, so
            // neither sees them.
            return DefWindowProc(hwnd, message, wParam, lParam);
        case WM_DESTROY:
            // Only the main window's destruction ends the run; other windows routed here are
            // ignored. The close is posted rather than sent, so it is handled from the queue after
            // this message returns.
            if (hwnd == m_hMainWindow) {
                m_bActive = FALSE;
                PostMessage(hwnd, WM_CLOSE, 0, 0);
            }
            break;
        case WM_USER:
            // WM_USER carries a mute request. A nonzero wParam mutes and zero restores.
            MuteSound(hwnd, message, wParam, lParam);
            break;
        default:
            break;
        }
    } else if (m_bEmbeddedMode) {
        // In embedded mode the main window's destruction is the only exit rule. Every other
        // message passes on to the reload check and the base class unchanged.
        if (message == WM_DESTROY && hwnd == m_hMainWindow) {
            m_bActive = FALSE;
            PostMessage(hwnd, WM_CLOSE, 0, 0);
        }
    } else if (IsInputMessage(message) && OnTuningControlKey(hwnd, message, wParam, lParam)) {
        // Taken by the tuning editor; the framework still counts it as the
        // user's activity.
    } else {
        switch (message) {
        case WM_DESTROY:
            if (hwnd == m_hMainWindow) {
                m_bActive = FALSE;
                PostMessage(hwnd, WM_CLOSE, 0, 0);
            }
            break;
        case WM_ACTIVATEAPP:
            // A zero wParam means this app is losing activation. Wallpaper and capture runs ignore
            // the loss of focus.
            if (wParam == 0 && !wallpaperRunning && !m_bCaptureMode) {
                // Another program took the foreground: a screensaver ends. Its
                // window title is not logged; it may say what the user is doing.
                LogPrintf(&g_Log, "WM_ACTIVATE received. Another window took the foreground\n");
                m_bActive = FALSE;
                PostMessage(hwnd, WM_CLOSE, 0, 0);
            }
            break;
        case WM_SETCURSOR:
            // The cursor is hidden only in a full-screen run that is not a wallpaper and does not
            // keep its cursor. Either way, the message returns 1 and never reaches the base class.
            if (!m_bWallpaperMode && !m_bFullScreenCursor && !m_bWindowed)
                SetCursorVisible(false);
            handled = true;
            break;
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            // A wallpaper run does not end on a key or a click. WM_SYSKEYDOWN is not in this list,
            // so it goes straight to the base class.
            if (!m_bWallpaperMode)
                OnKeyDown(hwnd, message, wParam, lParam);
            break;
        case WM_SYSCOMMAND:
            // The system close and screensave commands are consumed with 0, so neither reaches the
            // default handling.
            if (wParam == SC_CLOSE || wParam == SC_SCREENSAVE)
                return 0;
            break;
        case WM_MOUSEMOVE:
            if (!m_bWallpaperMode)
                OnMouseActivity(hwnd, message, wParam, lParam);
            break;
        case WM_USER:
            MuteSound(hwnd, message, wParam, lParam);
            break;
        default:
            break;
        }
        if (handled)
            return 1;
    }

    // A zero m_uReloadMessage means no reload message is set, so a message with ID 0 cannot
    // trigger a reload. This check runs after every branch that did not return, hosted and
    // embedded included.
    if (m_uReloadMessage != 0 && message == m_uReloadMessage) {
        LoadSettings();
        IsAutostartEnabled();
    }
    return CD3DApplication::MsgProc(hwnd, message, wParam, lParam);
}

// Keys are tried in this order: hotkeys (skipped while either Ctrl is held), then the controlled
// camera's keys, then the arming check, then the exit rules. True means the key was consumed.
// MsgProc ignores the return value.
bool CScreensaverApp::OnKeyDown(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsKeyDown(VK_LCONTROL) && !IsKeyDown(VK_RCONTROL)) {
        for (std::size_t i = 0; i < m_Hotkeys.size(); ++i) {
            // Copied: a callback may add hotkeys and move the vector.
            const HotkeyRecord record = m_Hotkeys[i];
            // A record matches on both key code and message. The first callback that returns true
            // stops the search; a false return lets later records and the exit rules run. Records
            // without a callback never match.
            if (record.key == static_cast<int>(wParam) && record.message == message && record.callback &&
                record.callback(record.argument))
                return true;
        }
    }
    if (m_pMainScene) {
        Camera* camera = m_pMainScene->GetCurrentCamera();
        // The camera is recognised by its name. Keys that steer the controlled camera are consumed
        // and do not end the run.
        if (camera && camera->GetName() == "ControlledCamera") {
            CControlledCamera* controlled = CControlledCamera::GetInstance(camera);
            if (controlled && controlled->IsControlKey(static_cast<unsigned>(wParam)))
                return true;
        }
    }
    // Until input is armed, every key and button is swallowed, so a press left over from starting
    // up does not close the screensaver.
    if (!m_bInputArmed)
        return true;
    if (wParam == static_cast<WPARAM>(VK_SNAPSHOT))
        return false;
    if (m_bWallpaperMode && m_bWallpaperOutputActive)
        return false;
    if (m_bCaptureMode)
        return false;  // a capture run ends by itself
    // Any key or button that reaches this point ends the run: the app is deactivated and a
    // WM_CLOSE is posted.
    m_bActive = FALSE;
    PostMessage(hwnd, WM_CLOSE, 0, 0);
    return false;
}

bool CScreensaverApp::OnMouseActivity(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_bInputArmed)
        return true;
    // A nonzero DisableOnMouseActivate setting, a running wallpaper or a capture run keeps the
    // mouse from ending anything.
    if (GetSettingInt("DisableOnMouseActivate") != 0 || (m_bWallpaperMode && m_bWallpaperOutputActive) ||
        m_bCaptureMode)
        return false;
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    // The first mouse message latches its position, and each coordinate latches on its own. Only a
    // later message at a different spot ends the run. For example, a first message at (500,300) is
    // latched, a second at (500,300) is ignored, and one at (501,300) closes.
    if (m_iFirstMouseX == -1)
        m_iFirstMouseX = x;
    if (m_iFirstMouseY == -1)
        m_iFirstMouseY = y;
    if (x == m_iFirstMouseX && y == m_iFirstMouseY)
        return false;
    m_bActive = FALSE;
    PostMessage(hwnd, WM_CLOSE, 0, 0);
    return false;
}

bool CScreensaverApp::MuteSound(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    IShellSound* sound = GetShellSound();
    // Volumes are set to absolute values rather than toggled, so a repeated message leaves the
    // same state. On restore, effects go back to 100 and music to its saved percentage. Music is
    // touched only when a player and the sound interface both exist.
    if (wParam != 0) {
        SetSoundsVolume(0, false);
        if (m_pMusicPlayer && sound)
            sound->SetMusicVolume(m_pMusicPlayer, 0);
    } else {
        SetSoundsVolume(100, false);
        if (m_pMusicPlayer && sound)
            sound->SetMusicVolume(m_pMusicPlayer, GetSettingInt("MusicVolumePercentage"));
    }
    return false;
}

bool CScreensaverApp::OnDebugKey(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only key-down messages with a loaded scene count. One key code switches to the camera named
    // Camera01. The other switches to the controlled camera built over the current one.
    if (message != WM_KEYDOWN || !m_pMainScene)
        return false;
    if (wParam == 0x70) {
        m_pMainScene->SetCurrentCamera(m_pMainScene->GetCamera("Camera01"));
        return true;
    }
    if (wParam == 0x71) {
        m_pMainScene->SetCurrentCamera(CControlledCamera::GetInstance(m_pMainScene->GetCurrentCamera()));
        return true;
    }
    return false;
}

bool CScreensaverApp::OnTuningControlKey(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // With the editor off, this returns false and MsgProc goes on. With it on, every input message
    // returns true, so keys and mouse movement never reach the exit rules.
    if (!(m_TuningControl.GetValueOrDefault(0.0f, "EnableControl") > 0.0f))
        return false;
    if (message == WM_KEYDOWN) {
        if (wParam == 0x1B) {
            // A save that fails keeps the program open with the edits, and the
            // overlay says why; only then does Shift+Escape leave without them.
            const bool discard = GetKeyState(VK_SHIFT) < 0 && !m_TuningControl.GetSaveFailure().empty();
            // The checks run in order: discard, then unmodified, then the save, so the file is
            // written only when edits exist. If the save fails, the window stays open. Either way,
            // the key is still passed to the editor below.
            if (discard || !m_TuningControl.IsModified() || m_TuningControl.SaveControlFile("values.txt")) {
                m_bActive = FALSE;
                PostMessage(hwnd, WM_CLOSE, 0, 0);
            }
        }
        m_TuningControl.OnKeyDown(static_cast<int>(wParam));
    }
    return true;
}

void CScreensaverApp::AddHotkey(int key, int unused, UINT message, const std::string& label,
                                const std::string& helpText, std::function<bool(int)> callback, int argument)
{
    // Records are appended, so the order of AddHotkey calls sets both the matching priority in
    // OnKeyDown and the row order of the help lists. The second parameter is not stored.
    HotkeyRecord record;
    record.key = key;
    record.message = message;
    record.callback = std::move(callback);
    record.label = label;
    record.helpText = helpText;
    record.argument = argument;
    m_Hotkeys.push_back(std::move(record));
}

bool CScreensaverApp::OnHotkey(int key)
{
    switch (key) {
    case kKeyHelp:
        DrawLogo();
        return true;

    case kKeyWidescreen: {
        // The tuned-value editor is on screen only with both switches on (as
        // Render draws it); the shipped values leave it off, so W works.
        const bool tuningShown = m_TuningControl.GetValueOrDefault(0.0f, "Tuning.EnableDraw") >= 0.5f &&
                                 m_TuningControl.GetValueOrDefault(0.0f, "EnableControl") > 0.5f;
        if (m_bNoWidescreenHotkey || tuningShown || m_bWideBackBuffer)
            return false;
        m_bWidescreenEmulation = !m_bWidescreenEmulation;
        // Turning emulation off puts back the monitor's own aspect. The ".*" query reaches every
        // camera in the scene, and each gets the new aspect.
        m_fAspectRatio = m_bWidescreenEmulation ? m_fEmulatedAspectRatio : GetMonitorAspectRatio();
        if (m_pMainScene) {
            for (CameraNameIterator it(m_pMainScene->QueryObjects(".*")); !it.IsEnd(); it.Next())
                it.GetCamera()->SetAspect(m_fAspectRatio);
        }
        m_bWidescreenSettingChanged = true;
        return true;
    }

    case kKeyShowFPS:
        if (m_bNoFPSHotkey)
            return false;
        // Any nonzero value becomes 0, and zero becomes 1.
        m_iShowFPS = m_iShowFPS ? 0 : 1;
        m_bFPSSettingChanged = true;
        return true;

    case kKeyMute:
        if (m_bNoMuteHotkey)
            return false;
        // Without a sound interface the key still counts as handled. Music is toggled only when a
        // player exists.
        if (IShellSound* sound = GetShellSound()) {
            sound->ToggleMuteAllSounds();
            if (m_pMusicPlayer)
                sound->ToggleMuteMusic(m_pMusicPlayer);
        }
        return true;

    case kKeyScreenshot:
        // The application timer, which the whole scene runs on: saving the
        // picture takes a while, and the town should not jump ahead by it.
        GetGlobalTimer()->Pause();
        // TakeScreenshot catches std::exception itself, so Resume is reached after such failures
        // too.
        TakeScreenshot();
        GetGlobalTimer()->Resume();
        return true;

    case kKeySettings:
        m_bResetDeviceAtCleanup = true;
        m_bOpenSettingsAfterExit = true;
        // Both flags are set, yet the key is reported as not handled.
        return false;

    case kKeyVideo:
        return true;

    default:
        return false;
    }
}

void CScreensaverApp::DrawHotkeyHelp(D3DCOLOR colour, int x, int y, int lineStep)
{
    // The layout uses 1024 x 768 units scaled to the back buffer, with the help column 20 units
    // right of the labels. For example, at 1920 wide and x = 37, sx = 1.875, x1 = 69 and x2 = 106.
    // At 1080 high with a step of 15, each row moves 21 pixels plus twice the width factor,
    // truncated.
    const float width = static_cast<float>(m_BackBufferDesc.Width);
    const float height = static_cast<float>(m_BackBufferDesc.Height);
    const float factor = GetWidthClassFactor(m_BackBufferDesc.Width);
    const float sx = width / 1024.0f;
    const float sy = height / 768.0f;
    const int x1 = static_cast<int>(static_cast<float>(x) * sx);
    const int x2 = static_cast<int>(sx * 20.0f + static_cast<float>(x1));
    float row = static_cast<float>(static_cast<int>(static_cast<float>(y) * sy));
    const int step = static_cast<int>(static_cast<float>(lineStep) * sy + 2.0f * factor);
    // The packed colour stores alpha in the top byte, then red, green and blue. Each byte becomes
    // a 0..1 float.
    const D3DXCOLOR color(static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                          static_cast<float>((colour >> 8) & 0xFF) / 255.0f, static_cast<float>(colour & 0xFF) / 255.0f,
                          static_cast<float>(colour >> 24) / 255.0f);
    for (const HotkeyRecord& record : m_Hotkeys) {
        // Records missing a label or a help text have no help row, and they do not advance the row
        // either.
        if (record.label.empty() || record.helpText.empty())
            continue;
        m_OverlayText.AddTextAligned(record.label, D3DXVECTOR2(static_cast<float>(x1), row), D3DXVECTOR2(0.0f, 1.0f),
                                     color, m_fTextScale);
        m_OverlayText.AddTextAligned(record.helpText, D3DXVECTOR2(static_cast<float>(x2), row),
                                     D3DXVECTOR2(0.0f, 1.0f), color, m_fTextScale);
        row += static_cast<float>(step);
    }
}

void CScreensaverApp::TakeScreenshot()
{
    try {
        std::string saved;
        // The saved path is written into saved, which is logged only when Screenshot returns
        // without throwing.
        Screenshot(m_dwMainAdapter, m_bMultiHead != FALSE, m_pd3dDevice, m_strDisplayName.c_str(), nullptr, &saved);
        LogPrintf(&g_Log, "SCREENSHOT: saved %s\n", saved.c_str());
    } catch (const std::exception& error) {
        // A failed screenshot costs the picture, not the run.
        LogPrintf(&g_Log, "SCREENSHOT: %s\n", error.what());
    }
}
