// The application object of the main program while the scene is not there
// yet: the framework's start-up, device, frame loop and capture mode with an
// empty frame (a plain night-blue clear). Like a screensaver it covers the
// primary screen and closes on a key press or mouse click; "/w" runs it as
// the desktop wallpaper instead.
//
// Main thread.
#pragma once

#include "D3DApplication/d3dapp.h"

class CEmptySceneApp : public CD3DApplication
{
public:
    explicit CEmptySceneApp(const char* commandLine);

    HRESULT Create(HINSTANCE instance) override;
    HRESULT RestoreDeviceObjects() override;
    HRESULT Render() override;
    LRESULT MsgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

    std::string GetProductName() override { return "Brindlecourt"; }
    std::string GetSceneName() override { return "Empty"; }
    std::string GetVersion() override { return "1.0"; }
};

// The main routine: constructs the application object with the command line,
// calls Create and, when it succeeded, Run. Returns the exit code: Run's, or
// 1 when start-up failed.
int RunEmptySceneApp(const char* commandLine);
