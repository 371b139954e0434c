/*
 * Runs the framework's device and frame loop with a frame that is only a night-blue clear. The
 * constructor reads the /w switch, Create sizes the window to the primary display before the
 * framework creates it, and MsgProc closes the program on a key or mouse button press.
 */
#include "EmptySceneApp.h"

#include "Graphics/ResourceManager.h"
#include "Platform/Displays.h"
#include "Platform/MessageQueue.h"
#include "Platform/Text.h"

#include <sstream>

namespace {

// The clear colour of the empty frame: a dark night blue.
constexpr D3DCOLOR kNightBlue = 0xFF101C33u;

bool HasSwitch(const char* commandLine, const char* name)
{
    // Each whitespace-separated word is compared whole, ignoring case: "/W" matches "/w" and "/wx"
    // does not. A null command line counts as empty.
    std::istringstream words(commandLine ? commandLine : "");
    std::string word;
    while (words >> word)
        if (Platform::EqualsNoCase(word, name))
            return true;
    return false;
}

} // namespace

CEmptySceneApp::CEmptySceneApp(const char* commandLine) : CD3DApplication(commandLine)
{
    m_strTitle = "Brindlecourt";
    m_bWallpaperMode = HasSwitch(commandLine, "/w");
}

HRESULT CEmptySceneApp::Create(HINSTANCE instance)
{
    // The window covers the primary screen, as the screensaver's will.
    Platform::DisplayInfo primary;
    if (StartVideo() && Platform::GetDisplayInfo(0, primary)) {
        m_dwInitialWidth = static_cast<DWORD>(primary.width);
        m_dwInitialHeight = static_cast<DWORD>(primary.height);
    }
    return CD3DApplication::Create(instance);
}

HRESULT CEmptySceneApp::RestoreDeviceObjects()
{
    // The global timer resumes only when the resource manager has reset for the new present
    // parameters; the call reports S_OK either way.
    if (CResourceManager::GetInstance()->ResetDevice(&m_PresentParams))
        m_pGlobalTimer->Resume();
    return S_OK;
}

HRESULT CEmptySceneApp::Render()
{
    return m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kNightBlue, 1.0f, 0);
}

LRESULT CEmptySceneApp::MsgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool input = message == Platform::WM_KEYDOWN || message == Platform::WM_LBUTTONDOWN ||
                       message == Platform::WM_RBUTTONDOWN || message == Platform::WM_MBUTTONDOWN;
    // Wallpaper runs, capture runs and input that arrives before the application is ready never
    // close it. The close is posted, and every message still reaches the framework.
    if (input && !m_bWallpaperMode && !m_bCaptureMode && m_bReady)
        Platform::PostMessage(m_hMainWindow, Platform::WM_CLOSE, 0, 0);
    return CD3DApplication::MsgProc(hwnd, message, wParam, lParam);
}

int RunEmptySceneApp(const char* commandLine)
{
    CEmptySceneApp app(commandLine);
    if (FAILED(app.Create(nullptr)))
        return 1;
    return app.Run();
}
