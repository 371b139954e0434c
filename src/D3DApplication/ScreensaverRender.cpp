// CScreensaverApp: the frame: clear, the scene (inside the emulated
// viewport when the widescreen emulation is on), sounds, and the overlays.
#include "D3DApplication/ScreensaverApp.h"

#include "D3DApplication/MessageFader.h"
#include "Graphics/ResourceManager.h"
#include "Graphics/TuningOverlayCanvas.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"
#include "Utils/TuningOverlay.h"

// Pixel shader cleared first so the overlay draws without whatever shader the scene left bound.
// Draw settings are loaded under the "Tuning" prefix and their text scale is multiplied by the
// app's own. The canvas only queues text into m_OverlayText; it reaches the screen when Render
// calls m_OverlayText.Render().
void CScreensaverApp::DrawTuningEditor()
{
    m_pd3dDevice->SetPixelShader(nullptr);
    TuningDrawSettings settings = TuningDrawSettings::Load(m_TuningControl, "Tuning");
    settings.m_TextScale *= m_fTextScale;
    CTuningOverlayCanvas canvas(m_OverlayText);
    m_TuningControl.DrawOverlay(canvas, settings);
}

HRESULT CScreensaverApp::Render()
{
    if (!m_bFirstFrameDone)
        m_fFirstFrameTime = static_cast<float>(m_RunTimer.GetTime());
    // Read once, on the first call. The 0.5 thresholds turn stored float values into the two
    // flags.
    if (!m_bRenderValuesRead) {
        m_bRenderValuesRead = true;
        m_bTuningDraw = m_TuningControl.GetValueOrDefault(0.0f, "Tuning.EnableDraw") > 0.5f;
        m_bTuningControl = m_TuningControl.GetValueOrDefault(0.0f, "EnableControl") > 0.5f;
        m_fShadowShiftX = m_TuningControl.GetValueOrDefault(-0.1f, "NamesTextShadowShiftX");
        m_fShadowShiftY = m_TuningControl.GetValueOrDefault(1.0f, "NamesTextShadowShiftY");
    }

    CResourceManager* states = CResourceManager::GetInstance();
    const float sx = m_fHorizontalScale;
    const float sy = m_fVerticalScale;
    if (SUCCEEDED(m_pd3dDevice->BeginScene())) {
        states->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        DWORD flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
        if (m_dwMinimumStencilBits != 0)
            flags |= D3DCLEAR_STENCIL;
        const bool emulated = m_bWidescreenEmulation || m_bWideBackBuffer;
        // The whole target is first cleared to 0, which leaves black bars. The emulated viewport
        // is then cleared to m_ClearColor, since a D3D9 Clear with no rectangles covers only the
        // current viewport. With clear colour 0 a single full clear gives the same result.
        if (emulated && m_ClearColor != 0) {
            m_pd3dDevice->Clear(0, nullptr, flags, 0, 1.0f, 0);
            m_pd3dDevice->SetViewport(&m_EmulatedViewport);
            m_pd3dDevice->Clear(0, nullptr, flags, m_ClearColor, 1.0f, 0);
            m_pd3dDevice->SetViewport(&m_FullViewport);
        } else {
            m_pd3dDevice->Clear(0, nullptr, flags, m_ClearColor, 1.0f, 0);
        }
        states->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
        m_bInputArmed = true;

        // Only the scene uses the emulated viewport. Overlays draw in the full viewport at
        // positions scaled by sx and sy.
        if (emulated)
            m_pd3dDevice->SetViewport(&m_EmulatedViewport);
        RenderScene();
        if (emulated)
            m_pd3dDevice->SetViewport(&m_FullViewport);

        if (m_bSoundsOn)
            UpdateSounds();

        if (m_bTuningDraw && m_bTuningControl)
            DrawTuningEditor();

        if (m_iShowFPS) {
            if (!m_bFpsColorRead) {
                m_bFpsColorRead = true;
                // Truncates the tuning value to int, keeps its low 8 bits and maps the result to
                // 0..1. For example, 126 gives 126/255 ≈ 0.494, and 300 wraps to 44, giving ≈
                // 0.173.
                auto byte = [this](const char* name, float fallback) {
                    return static_cast<float>(static_cast<int>(m_TuningControl.GetValueOrDefault(fallback, name)) &
                                              0xFF) /
                           255.0f;
                };
                m_FpsColor = D3DXCOLOR(byte("LogoColorR", 30.0f), byte("LogoColorG", 126.0f),
                                       byte("LogoColorB", 106.0f), 1.0f);
            }
            const std::string text = FormatString("FPS: %4.1f", static_cast<double>(m_fFramesPerSecond));
            // A black copy goes at (8,8) scaled and the coloured copy is offset by minus the
            // shadow shift. With defaults -0.1 and 1.0 at sx = sy = 1, the coloured text sits at
            // (8.1, 7.0), so the black copy shows as a shadow below it.
            m_OverlayText.AddText(text, D3DXVECTOR2(8.0f * sx, 8.0f * sy), D3DXCOLOR(0.0f, 0.0f, 0.0f, 1.0f),
                                  m_fTextScale);
            m_OverlayText.AddText(text, D3DXVECTOR2(8.0f * sx - m_fShadowShiftX * sx, 8.0f * sy - m_fShadowShiftY * sy),
                                  m_FpsColor, m_fTextScale);
        }

        MessageFader* fader = MessageFader::Instance();
        // Set every frame so the fader's shadow follows the current scale.
        fader->m_fShadowShiftX = m_fShadowShiftX * sx;
        fader->m_fShadowShiftY = m_fShadowShiftY * sy;
        fader->Draw(&m_OverlayText);

        m_OverlayText.Render();
        // Queued text is emptied after drawing so the next frame starts with none.
        m_OverlayText.Clear();
        m_pd3dDevice->EndScene();

        ++m_iFramesDrawn;
        // The lowest and highest FPS only count rates above 1. The first such sample seeds both
        // values.
        if (m_fFramesPerSecond > 1.0f) {
            if (m_bFirstRateSample) {
                m_bFirstRateSample = false;
                m_fLowestFPS = m_fHighestFPS = m_fFramesPerSecond;
            } else {
                m_fLowestFPS = std::min(m_fLowestFPS, m_fFramesPerSecond);
                m_fHighestFPS = std::max(m_fHighestFPS, m_fFramesPerSecond);
            }
        }
    }

    if (!m_bFirstFrameDone) {
        m_bFirstFrameDone = true;
        // Byte counts are divided by 1048576 to give MiB.
        const double mb = 1048576.0;
        LogPrintf(&g_Log, "Total video memory used: %.1f\n", states->GetTotalMemory() / mb);
        LogPrintf(&g_Log, " vertex buffers: %.1f\n", states->GetVertexBufferMemory() / mb);
        LogPrintf(&g_Log, " index buffers: %.1f\n", states->GetIndexBufferMemory() / mb);
        LogPrintf(&g_Log, " created textures: %.1f\n", states->GetCreatedTextureMemory() / mb);
        LogPrintf(&g_Log, " loaded textures: %.1f\n", states->GetLoadedTextureMemory() / mb);
    }

    // The short-circuit order means WallpaperChanged is only called in wallpaper mode with a
    // wallpaper object, but it is called before m_bActive is checked.
    if (m_bWallpaperMode && m_pWallpaper && m_pWallpaper->WallpaperChanged(*this) && m_bActive) {
        m_pWallpaper->StopWallpaper(*this);
        m_pWallpaper->ShowBalloon("Wallpaper has been stopped.", 3.0f);
    }
    return S_OK;
}
