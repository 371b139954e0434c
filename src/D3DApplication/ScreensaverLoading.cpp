// CScreensaverApp: the loading screen drawn while the scene loads, and the
// hotkey list of F1.
#include "D3DApplication/ScreensaverApp.h"

#include "D3DApplication/MessageFader.h"
#include "Graphics/DXUtil.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/ResourceManager.h"
#include "Platform/Clock.h"
#include "Platform/D3D9/D3D9Result.h"
#include "Platform/MessageQueue.h"
#include "Platform/Window.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"

#include <cstdlib>
#include <filesystem>

namespace {

// A tuned colour component as a byte: 1.0 or more gives 255, 0 or less 0.
DWORD ColorByte(float value)
{
    // Values between the limits round to the nearest byte. For example, 0.549 gives 139.995 + 0.5,
    // which truncates to 140, and 0.431 gives 110.
    if (value >= 1.0f)
        return 255;
    if (value <= 0.0f)
        return 0;
    return static_cast<DWORD>(value * 255.0f + 0.5f);
}

D3DCOLOR TunedColor(TuningControl& tuning, const std::string& prefix, float fallback)
{
    // Each channel is read from its own key under the prefix, with the same fallback for all
    // three, so the default is a grey. Alpha is always opaque.
    const DWORD r = ColorByte(tuning.GetValueOrDefault(fallback, prefix + ".R"));
    const DWORD g = ColorByte(tuning.GetValueOrDefault(fallback, prefix + ".G"));
    const DWORD b = ColorByte(tuning.GetValueOrDefault(fallback, prefix + ".B"));
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// A translated progress format is used only when its one conversion takes
// the integer percentage; anything else would read arguments that are not there.
bool IsPercentFormat(const std::string& format)
{
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        // "%%" is a literal percent sign and is skipped.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        // After a conversion's '%', only digits and dots may come before a final i or d. Any other
        // flag, length or type rejects the format. For example, "Loading... %.1i%%" has one
        // conversion and passes, "%i of %i" has two and fails, and text with none fails.
        while (j < format.size() && (format[j] == '.' || (format[j] >= '0' && format[j] <= '9')))
            ++j;
        if (j >= format.size() || (format[j] != 'i' && format[j] != 'd'))
            return false;
        ++conversions;
        i = j;
    }
    return conversions == 1;
}

// The layout matches D3DFVF_XYZRHW | D3DFVF_DIFFUSE: screen-space position, rhw of 1, then a
// packed colour.
struct LineVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
};

} // namespace

void CScreensaverApp::OnLoadingProgress()
{
    // One loading step is counted and drawn, then the queue is emptied so the window keeps
    // answering while the load runs.
    DrawLoadingScreen(1);
    Platform::MSG msg{};
    while (Platform::PeekMessage(&msg, nullptr, 0, 0, Platform::PM_REMOVE)) {
        // Setting the flag makes DrawLoadingScreen return at once for the rest of the load. The
        // WM_CLOSE itself is dropped, not dispatched.
        if (msg.message == Platform::WM_CLOSE && IsHostedMode() && Platform::ForeignWindowGone(m_hMainWindow)) {
            // Nothing is left to show the load in, and nobody waits for the
            // end: the rest of the load costs less than leaving it half made,
            // and the program then releases everything as it always does.
            if (!m_bHostGoneWhileLoading)
                LogPrintf(&g_Log, "HOST: the host's window went away while loading; the program ends after the load\n");
            m_bHostGoneWhileLoading = true;
            continue;
        }
        if (msg.message == Platform::WM_CLOSE) {
            // The load cannot be interrupted: the program ends here, after
            // the desktop of a wallpaper run is put back and the log is out.
            LogPrintf(&g_Log, "Closed while loading\n");
            if (m_pWallpaper)
                m_pWallpaper->OnRunEnded(*this);
            g_Log.Close();
            // std::_Exit runs no atexit handlers or static destructors, which is why the wallpaper
            // is restored and the log closed by hand first.
            std::_Exit(0);
        }
        Platform::TranslateMessage(&msg);
        Platform::DispatchMessage(&msg);
    }
}

void CScreensaverApp::PlaceLogo(UINT imageWidth, UINT imageHeight, float bottomLimit)
{
    const float width = static_cast<float>(m_BackBufferDesc.Width);
    const float height = static_cast<float>(m_BackBufferDesc.Height);
    // The scale comes from a 1920 x 1080 layout: height-based for wide windows, width-based
    // otherwise. For example, at 1280 x 720, f is about 0.667, so a 600 x 200 image becomes 400 x
    // 133 at left 440 and top 293. Its bottom at 426 stays under a 540 limit.
    const float f = m_fAspectRatio > 1.0f ? height / 1080.0f : width / 1920.0f;
    const int lw = static_cast<int>(static_cast<float>(imageWidth) * f);
    const int lh = static_cast<int>(static_cast<float>(imageHeight) * f);
    m_LogoRect.left = static_cast<LONG>((width - static_cast<float>(lw)) * 0.5f);
    m_LogoRect.top = static_cast<LONG>((height - static_cast<float>(lh)) * 0.5f);
    m_LogoRect.right = m_LogoRect.left + lw;
    m_LogoRect.bottom = m_LogoRect.top + lh;
    if (static_cast<float>(m_LogoRect.bottom) > bottomLimit) {
        m_LogoRect.bottom = static_cast<LONG>(bottomLimit);
        m_LogoRect.top = m_LogoRect.bottom - lh;
    }
}

void CScreensaverApp::DrawLoadingScreen(unsigned steps)
{
    if (!m_pd3dDevice || m_bHostGoneWhileLoading)
        return;
    // A device that can be reset is restored here. Any other failure returns before the steps of
    // this call are added.
    const HRESULT level = m_pd3dDevice->TestCooperativeLevel();
    if (level == D3DERR_DEVICENOTRESET) {
        LogPrintf(&g_Log, "DrawLoadingScreen: RestoreDeviceObjects\n");
        RestoreDeviceObjects();
    } else if (FAILED(level)) {
        LogPrintf(&g_Log, "DrawLoadingScreen FAILED: %s\n", D3DResultName(level));
        return;
    }

    CResourceManager* states = CResourceManager::GetInstance();
    // The colours are read from the tuning values only once per run.
    if (!m_bLoadingColorsRead) {
        m_bLoadingColorsRead = true;
        m_HelpColor = TunedColor(m_TuningControl, "LoadingColors.Help", 0.549f);
        const D3DCOLOR text = TunedColor(m_TuningControl, "LoadingColors.ProgressText", 0.431f);
        m_ProgressTextColor = D3DXCOLOR(static_cast<float>((text >> 16) & 0xFF) / 255.0f,
                                        static_cast<float>((text >> 8) & 0xFF) / 255.0f,
                                        static_cast<float>(text & 0xFF) / 255.0f, 1.0f);
        m_LineBackgroundColor = TunedColor(m_TuningControl, "LoadingColors.ProgressLineBackground", 0.549f);
        m_LineForegroundColor = TunedColor(m_TuningControl, "LoadingColors.ProgressLineForeground", 1.0f);
    }

    // The loading screen's layout grid is 800 x 600 over the window.
    int windowWidth = static_cast<int>(m_BackBufferDesc.Width);
    int windowHeight = static_cast<int>(m_BackBufferDesc.Height);
    // The back-buffer size is the starting value, which GetClientSize may replace with the client
    // area's size.
    Platform::GetClientSize(m_hMainWindow, windowWidth, windowHeight);
    const float scaleX = static_cast<float>(windowWidth) / 800.0f;
    const float scaleY = static_cast<float>(windowHeight) / 600.0f;

    m_dwLoadingStepsDone += steps;
    // With no total, the ratio is 1 and the screen shows 100%. For example, 30 of 120 steps gives
    // 25.
    const float ratio = m_dwLoadingStepsTotal > 0
                            ? static_cast<float>(m_dwLoadingStepsDone) / static_cast<float>(m_dwLoadingStepsTotal)
                            : 1.0f;
    unsigned percent = static_cast<unsigned>(ratio * 100.0f);
    // Past the total, once a 100% frame has been recorded, later calls release the logo and draw
    // nothing. Otherwise the percentage is clamped to 100.
    if (m_dwLoadingStepsDone > m_dwLoadingStepsTotal) {
        if (m_uLastPercent >= 100 && m_uLastPercent != 255) {
            if (m_pLogoTexture) {
                m_pLogoTexture->Release();
                m_pLogoTexture = nullptr;
            }
            return;
        }
        percent = 100;
    }

    // An injected clock, when set, replaces the monotonic clock. Both give seconds.
    const double now = m_LoadingClock ? m_LoadingClock()
                                      : static_cast<double>(Platform::MonotonicMilliseconds()) / 1000.0;
    if (!m_bLastDrawTimeSet) {
        // The first call draws at once.
        m_bLastDrawTimeSet = true;
        m_fLastLoadingDraw = now - 1.0;
    }
    // 100% is always drawn. Otherwise a frame needs more than 50 ms since the last one and a new
    // percentage. A skipped call still counts its steps.
    const bool due = percent == 100 || (now - m_fLastLoadingDraw > 0.05 && percent <= 100 && percent != m_uLastPercent);
    if (!due)
        return;
    m_fLastLoadingDraw = now;

    bool intoTarget = false;
    // Only a 100% frame is drawn into the splash target, and only when Begin succeeds.
    if (percent == 100 && m_pSplash && m_pSplash->IsInitialised())
        intoTarget = SUCCEEDED(m_pSplash->Begin(true));
    m_uLastPercent = percent;

    if (!m_bLogoTried) {
        m_bLogoTried = true;
        D3DXIMAGE_INFO info{};
        // A "logo.jpg" in the working folder replaces the built-in one; its
        // absence is the normal case and not worth a log line.
        std::error_code ec;
        const bool ownLogo = std::filesystem::is_regular_file("logo.jpg", ec);
        // The file is tried only when it exists, then the built-in resource. If both fail, there
        // is no logo and it is never retried.
        if ((!ownLogo || FAILED(states->CreateTextureFromFileEx("logo.jpg", &info, &m_pLogoTexture))) &&
            FAILED(states->CreateTextureFromResourceEx("logo.jpg", &info, &m_pLogoTexture)))
            m_pLogoTexture = nullptr;
        if (m_pLogoTexture)
            PlaceLogo(info.Width, info.Height, static_cast<float>(windowHeight) / 600.0f * 450.0f);
    }

    // The clear writes all four channels, alpha included. The mask is then narrowed to red, green
    // and blue for the rest of the frame.
    states->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    states->SetRenderState(D3DRS_COLORWRITEENABLE, 7);

    m_pd3dDevice->BeginScene();
    if (m_pLogoTexture)
        DXUtil::DrawScreenQuadAlpha(m_pd3dDevice, m_LogoRect, m_pLogoTexture, 255, false, false, 0xFFFFFFFFu);

    m_OverlayText.Clear();
    // A translation that fails the check is replaced by the English format. The log line is
    // written once per process.
    std::string format = GetText("Loading... %.1i%%");
    if (!IsPercentFormat(format)) {
        static bool s_bLogged = false;
        if (!s_bLogged)
            LogPrintf(&g_Log, "TEXT: the progress text \"%s\" does not take a percentage; English is used\n",
                      format.c_str());
        s_bLogged = true;
        format = "Loading... %.1i%%";
    }
    std::string progress = FormatString(format.c_str(), static_cast<int>(percent));
    if (progress.size() > 1023)
        progress.resize(1023);
    m_OverlayText.AddTextAligned(progress, D3DXVECTOR2(scaleX * 400.0f, scaleY * 470.0f), D3DXVECTOR2(0.5f, 0.5f),
                                 m_ProgressTextColor, m_fTextScale * 1.5f);
    // The hotkey rows start at 37, 645 in the 1024 x 768 layout used by DrawHotkeyHelp.
    if (!m_bWallpaperMode)
        DrawHotkeyHelp(m_HelpColor, 37, 645, 15);

    // The states saved here are restored after Present or End, so the line's fixed-function
    // settings do not leak into later drawing.
    states->PushStates();
    DrawProgressLine(scaleX, scaleY, percent, m_LineBackgroundColor, m_LineForegroundColor);
    DrawLoadingScreenExtra();
    m_OverlayText.Render();
    m_pd3dDevice->EndScene();

    if (intoTarget) {
        m_pSplash->End();  // the first scene frames fade from it
    } else {
        Present();  // mirrors to the other monitors in multi-monitor mode
    }
    states->PopStates();
}

void CScreensaverApp::DrawProgressLine(float scaleX, float scaleY, unsigned percent, D3DCOLOR background,
                                       D3DCOLOR foreground)
{
    CResourceManager* states = CResourceManager::GetInstance();
    // The bar spans 330 to 470 of the 800-unit width at row 499. Its thickness is 0.2% of the
    // back-buffer height. For example, at 800 x 600 and 50%, the filled part ends at 400 and the
    // bar is 1.2 pixels high.
    const float x0 = scaleX * 330.0f;
    const float x1 = scaleX * 470.0f;
    const float y0 = scaleY * 499.0f;
    const float y1 = y0 + static_cast<float>(m_BackBufferDesc.Height) * 0.002f;
    const float xf = x0 + static_cast<float>(percent) / 100.0f * scaleX * 140.0f;

    // With no textures, depth or blending, each quad's colour comes straight from its vertex
    // colours.
    m_pd3dDevice->SetTexture(0, nullptr);
    m_pd3dDevice->SetTexture(1, nullptr);
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_pd3dDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    m_pd3dDevice->SetVertexShader(nullptr);
    m_pd3dDevice->SetPixelShader(nullptr);

    // The two triangles share the first and third corners to cover the quad. The background is
    // drawn first, then the filled part over it.
    static const WORD kIndices[6] = {0, 1, 2, 0, 2, 3};
    const LineVertex back[4] = {{x0, y0, 0.0f, 1.0f, background},
                                {x1, y0, 0.0f, 1.0f, background},
                                {x1, y1, 0.0f, 1.0f, background},
                                {x0, y1, 0.0f, 1.0f, background}};
    const LineVertex front[4] = {{x0, y0, 0.0f, 1.0f, foreground},
                                 {xf, y0, 0.0f, 1.0f, foreground},
                                 {xf, y1, 0.0f, 1.0f, foreground},
                                 {x0, y1, 0.0f, 1.0f, foreground}};
    m_pd3dDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kIndices, D3DFMT_INDEX16, back,
                                         sizeof(LineVertex));
    m_pd3dDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kIndices, D3DFMT_INDEX16, front,
                                         sizeof(LineVertex));
}

void CScreensaverApp::DrawLogo()
{
    MessageFader* fader = MessageFader::Instance();
    const float k = GetWidthClassFactor(m_BackBufferDesc.Width);
    const float t = static_cast<float>(m_LogoTimer.GetTime());
    // A first call, or one after 7 s, lays out a fresh list. A call while the list is showing only
    // shortens it.
    if (!m_bLogoFirstCall && t <= 7.0f) {
        // The list is showing: when fully visible, make it fade out now.
        const float fadeIn = fader->m_fFadeIn;
        const float fadeOut = fader->m_fFadeOut;
        // The fader's start times move back by d and the timer moves forward by d. For example,
        // with fade-in 1, stagger 0.5, show 5, fade-out 1 and t = 2, d is 3.5 and the timer
        // becomes 5.5.
        if (t > fadeIn + m_fLogoStagger && t < m_fLogoShowTime + m_fLogoStagger - fadeOut) {
            const float d = m_fLogoShowTime - (t - (fadeIn + m_fLogoStagger)) - fadeOut;
            fader->ShiftStarts(-d);
            m_LogoTimer.SetTime(t + d);
        }
        return;
    }

    m_bLogoFirstCall = false;
    const float sx = static_cast<float>(m_BackBufferDesc.Width) / 1024.0f;
    const float sy = static_cast<float>(m_BackBufferDesc.Height) / 768.0f;
    const int x0 = static_cast<int>(sx * 37.0f);
    const int x1 = static_cast<int>(sx * 20.0f + static_cast<float>(x0));
    int y = static_cast<int>(100.0f * sy);
    const int step = static_cast<int>(sy * 15.0f + 2.0f * k);
    auto byte = [this](const char* name, float fallback) {
        // A tuned value is truncated to an integer, its low byte is kept and it is scaled to 0..1.
        // The defaults are 30, 126 and 106.
        return static_cast<float>(static_cast<int>(m_TuningControl.GetValueOrDefault(fallback, name)) & 0xFF) / 255.0f;
    };
    const D3DXCOLOR colour(byte("LogoColorR", 30.0f), byte("LogoColorG", 126.0f), byte("LogoColorB", 106.0f), 1.0f);

    float delay = 0.0f;
    float show = 7.0f;
    for (const HotkeyRecord& record : m_Hotkeys) {
        if (record.label.empty() || record.helpText.empty())
            continue;
        fader->Add(record.label, static_cast<float>(x0), static_cast<float>(y), colour, m_fTextScale, delay, show);
        fader->Add(record.helpText, static_cast<float>(x1), static_cast<float>(y), colour, m_fTextScale, delay, show);
        // Each row starts 0.1 s later and shows 0.25 s shorter, so its end time comes 0.15 s
        // earlier than the row above.
        delay += 0.1f;
        y += step;
        show -= 0.25f;
    }
    // The stored values are those for the next row after the last. For example, after four rows
    // the stagger is 0.4 and the show time 6.
    m_fLogoStagger = delay;
    m_fLogoShowTime = show;
    m_LogoTimer.SetTime(0.0f);
}

int CScreensaverApp::GetActiveMessageId()
{
    return MessageFader::Instance()->GetOldestOpacity();
}
