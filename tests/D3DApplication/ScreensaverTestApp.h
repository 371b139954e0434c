// A small product on the screensaver shell for its tests: a "scene" whose
// load reports a scripted number of progress steps, a frame that clears to a
// colour, and the shell's protected state opened for inspection.
#pragma once

#include "D3DApplication/ScreensaverApp.h"
#include "Platform/MessageQueue.h"
#include "Utils/RegistryHelpers.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

class CTestScreensaver : public CScreensaverApp
{
public:
    explicit CTestScreensaver(const char* commandLine = "") : CScreensaverApp(commandLine)
    {
        // The product's names, as the real product sets them.
        m_strDisplayName = "Brindlecourt";
        m_strScreensaverName = "Brindlecourt 3D Screensaver";
        m_strWallpaperName = "Brindlecourt 3D Animated Wallpaper";
        m_strCodeName = "brindlecourt";
    }

    using CScreensaverApp::m_bInputArmed;
    using CScreensaverApp::m_bFPSSettingChanged;
    using CScreensaverApp::m_bLoadingTargetWanted;
    using CScreensaverApp::m_bNoFPSHotkey;
    using CScreensaverApp::m_bNoWidescreenHotkey;
    using CScreensaverApp::m_bOpenSettingsAfterExit;
    using CScreensaverApp::m_bResetDeviceAtCleanup;
    using CScreensaverApp::m_bVSync;
    using CScreensaverApp::m_bWidescreenEmulation;
    using CScreensaverApp::m_bWidescreenSettingChanged;
    using CScreensaverApp::m_bWideBackBuffer;
    using CScreensaverApp::m_fEmulatedAspectRatio;
    using CScreensaverApp::m_fAspectRatio;
    using CScreensaverApp::m_rcClientRect;
    using CScreensaverApp::m_fMaxFrameRate;
    using CScreensaverApp::m_iHighQualityTextures;
    using CScreensaverApp::m_iShowFPS;
    using CScreensaverApp::m_OverlayText;
    using CScreensaverApp::m_RunTimer;
    using CScreensaverApp::m_strVersion;
    using CScreensaverApp::m_bWallpaperMode;
    using CScreensaverApp::m_BackBufferDesc;
    using CScreensaverApp::m_pMainScene;
    using CScreensaverApp::m_fRefreshRate;
    using CScreensaverApp::m_HostWindow;
    using CScreensaverApp::m_TuningControl;
    using CScreensaverApp::m_pMonitorPower;
    using CScreensaverApp::m_pPowerManager;

    // Steps of the scene load: the loading clock's time, then the steps the
    // loader reports at that time. The total is the sum of the steps.
    std::vector<std::pair<double, unsigned>> loadingScript;
    // Loading frames drawn (DrawLoadingScreenExtra runs once per drawn frame),
    // recorded after each scripted step.
    std::vector<unsigned> framesAfterStep;
    unsigned loadingFrames = 0;
    unsigned sceneFrames = 0;
    D3DVIEWPORT9 sceneViewport{};  // the viewport the last scene frame was drawn in
    unsigned closeAfterFrames = 0;  // 0: never
    std::vector<std::string> calls;

    HRESULT FrameMove() override { return S_OK; }
    void LoadScene() override
    {
        calls.push_back("LoadScene");
        unsigned total = 0;
        for (const auto& step : loadingScript)
            total += step.second;
        SetLoadingStepsTotal(total);
        double now = 0.0;
        SetLoadingClock([&now] { return now; });
        for (const auto& [time, steps] : loadingScript) {
            now = time;
            for (unsigned i = 0; i < steps; ++i)
                OnProgress(0, 0);
            framesAfterStep.push_back(loadingFrames);
        }
        SetLoadingClock({});
    }
    void ReleaseSceneResources() override { calls.push_back("ReleaseSceneResources"); }
    void RenderScene() override
    {
        ++sceneFrames;
        m_pd3dDevice->GetViewport(&sceneViewport);
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0);
    }
    void DrawLoadingScreenExtra() override { ++loadingFrames; }
    void OnFrameRendered() override
    {
        if (closeAfterFrames && GetRenderedFrameCount() + 1 == closeAfterFrames)
            Platform::PostMessage(GetMainWindow(), Platform::WM_CLOSE, 0, 0);
    }
    // The texts of the error boxes, in place of showing them.
    std::vector<std::string> boxes;
    void ShowErrorBox(const std::string&, const std::string& text) override { boxes.push_back(text); }
    // Runs in place of the picture saving when set.
    std::function<void()> screenshot;
    void TakeScreenshot() override
    {
        if (screenshot)
            screenshot();
        else
            CScreensaverApp::TakeScreenshot();
    }

    // Whether a WM_CLOSE waits in the queue (taken out).
    static bool TakeClose()
    {
        Platform::MSG msg{};
        bool close = false;
        while (Platform::PeekMessage(&msg, nullptr, 0, 0, Platform::PM_REMOVE))
            close = close || msg.message == Platform::WM_CLOSE;
        return close;
    }

    // The texts of the overlay batch, in order.
    std::vector<std::string> OverlayTexts() const
    {
        std::vector<std::string> texts;
        for (const CachedText::Item& item : m_OverlayText.GetItems())
            texts.push_back(item.m_Text);
        return texts;
    }
};

// A raw text value of the product's settings key.
inline void PutSetting(const std::string& name, const std::string& text)
{
    RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Tessaly\\Brindlecourt 3D Screensaver", name, text, false);
}

inline void PutMakerValue(const std::string& name, const std::string& text)
{
    RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Tessaly", name, text, false);
}

} // namespace TestSupport
