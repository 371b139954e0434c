// CScreensaverApp: the one-time set-up once the device exists, and the
// clean-up before it goes.
#include "D3DApplication/ScreensaverApp.h"

#include "Graphics/BufferManager.h"
#include "Graphics/DXUtil.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/EffectManager.h"
#include "Graphics/Mesh.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/ResourceManager.h"
#include "Platform/CodePage.h"
#include "Platform/Folders.h"
#include "Platform/InstanceLock.h"
#include "Platform/MessageQueue.h"
#include "Platform/Window.h"
#include "Scene/Camera.h"
#include "Scene/MaterialEffect.h"
#include "Scene/ObjectNameIterator.h"
#include "Scene/TexMap.h"
#include "Utils/FormatString.h"
#include "Utils/Localizer.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr const char* kDeviceMakerKey = "Software\\Tessaly";

// First adapters whose linear mip filtering is not to be trusted.
constexpr DWORD kNoLinearMipDevices[] = {0x0020, 0x0028, 0x0029, 0x002C, 0x002D, 0x00A0};

// The best filter the caps allow for one of magnification / minification.
DWORD ChooseFilter(DWORD caps, bool anisotropicAllowed, DWORD anisotropic, DWORD linear, DWORD point)
{
    if (anisotropicAllowed && (caps & anisotropic))
        return D3DTEXF_ANISOTROPIC;
    if (caps & linear)
        return D3DTEXF_LINEAR;
    if (caps & point)
        return D3DTEXF_POINT;
    return D3DTEXF_NONE;
}

// Where the screenshot key saves, as a user reads it: "~/Pictures" below the
// home folder, "~" for the home folder itself (xdg-user-dir's answer when
// no pictures folder is set up), else the full path.
std::string ScreenshotFolderForHelp()
{
    // lexically_normal folds "." and ".." so the relative path is computed on clean paths. For
    // example, home /home/a and folder /home/a/Pictures give "Pictures", shown as "~/Pictures".
    // The folder /home/a gives ".", shown as "~". A folder such as /mnt/x starts with "..", and an
    // unrelated root yields an empty path; both show the full path.
    const std::filesystem::path folder = Platform::GetPicturesFolder(false).lexically_normal();
    const std::filesystem::path home = Platform::GetHomeFolder().lexically_normal();
    const std::filesystem::path below = folder.lexically_relative(home);
    if (below.empty() || *below.begin() == "..")
        return folder.string();
    return below == "." ? std::string("~") : "~/" + below.string();
}

// The help text names the folder in place of its "%s" (a plain replacement:
// a translation is no format string to trust). The text is in the language's
// code page, the bytes the help font draws, while folder names are UTF-8: the
// folder is converted first, and what the code page lacks shows as '?'.
std::string WithFolder(std::string text, const std::string& folderUtf8, unsigned codePage)
{
    // Only the first "%s" is replaced. A text without one comes back unchanged, so a translation
    // that drops the placeholder simply omits the folder.
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, Platform::Utf8ToCodePage(folderUtf8, codePage));
    return text;
}

} // namespace

// Codes 0–3 and 5 are fixed ratios. Code 4 measures the main adapter's monitor rectangle, then
// falls back to the back buffer size, then to the current m_fAspectRatio. Any other code also
// returns m_fAspectRatio, which SetupViewports later overwrites with this result, so an unknown
// code keeps whatever ratio was last in use.
float CScreensaverApp::GetMonitorAspectRatio()
{
    // A host's window is the screen the scene is seen on, whatever its shape
    // (a small preview, or the whole monitor).
    if (IsHostedMode() && m_rcClientRect.right > 0 && m_rcClientRect.bottom > 0)
        return static_cast<float>(m_rcClientRect.right) / static_cast<float>(m_rcClientRect.bottom);
    switch (GetSettingInt("MonitorAspectRatio")) {
    case 0:
        return 1.25f;
    case 1:
        return 4.0f / 3.0f;
    case 2:
        return 16.0f / 9.0f;
    case 3:
        return 1.6f;
    case 4: {
        int width = 0;
        int height = 0;
        if (m_dwMainAdapter < m_Monitors.size()) {
            const RECT& rect = m_Monitors[m_dwMainAdapter].rect;
            width = rect.right - rect.left;
            height = rect.bottom - rect.top;
        }
        if (width <= 0 || height <= 0) {
            width = static_cast<int>(m_BackBufferDesc.Width);
            height = static_cast<int>(m_BackBufferDesc.Height);
        }
        return height > 0 ? static_cast<float>(width) / static_cast<float>(height) : m_fAspectRatio;
    }
    case 5:
        return 7.0f / 3.0f;
    default:
        return m_fAspectRatio;
    }
}

// With high-quality textures off, each requested dimension is halved by a right shift, e.g.
// 1024x512 becomes 512x256. A null pointer leaves that dimension untouched.
void CScreensaverApp::ModifySize(const std::string& textureName, std::uint32_t* width, std::uint32_t* height)
{
    if (m_iHighQualityTextures != 0)
        return;
    if (width)
        *width >>= 1;
    if (height)
        *height >>= 1;
}

// Russian uses the Cyrillic font from resources with its code page. Every other language tries the
// font file on disk first and falls back to the resource copy with the same name.
void CScreensaverApp::ChooseFont()
{
    if (GetLanguage() == "ru") {
        m_Font.LoadFromResource("rusfont.fnt", Platform::kCodePageCyrillic);
    } else if (!m_Font.LoadFromFile("newfont.fnt")) {
        m_Font.LoadFromResource("newfont.fnt");
    }
    // A font that reports no positive line height is treated as 15 pixels, which keeps the scale
    // below from dividing by zero.
    const int lineHeight = m_Font.GetLineHeight() > 0 ? m_Font.GetLineHeight() : 15;
    // Text is scaled so a 15-pixel line on a 768-high back buffer stays at factor 1. For example,
    // a 1080-high buffer with a 15-pixel font gives 1080/768 = 1.40625, then multiplied by the
    // width-class factor.
    m_fTextScale = static_cast<float>(m_BackBufferDesc.Height) / 768.0f * 15.0f / static_cast<float>(lineHeight) *
                   GetWidthClassFactor(m_BackBufferDesc.Width);
    m_TextColor[0] = m_TextColor[1] = m_TextColor[2] = 0.431373f;
    m_TextColor[3] = 1.0f;
    m_OverlayText.SetFont(&m_Font);
}

// Filters are chosen once from the device caps and written to samplers 0 through 7. Any filter the
// caps cannot support (D3DTEXF_NONE) is left as the sampler already had it.
void CScreensaverApp::ApplyTextureFiltering()
{
    CResourceManager* states = CResourceManager::GetInstance();
    const DWORD filterCaps = m_DeviceCaps.TextureFilterCaps;
    const bool anisotropic = GetSettingInt("DisableAnisotropicFiltering") == 0;
    const DWORD mag = ChooseFilter(filterCaps, anisotropic, D3DPTFILTERCAPS_MAGFANISOTROPIC,
                                   D3DPTFILTERCAPS_MAGFLINEAR, D3DPTFILTERCAPS_MAGFPOINT);
    const DWORD min = ChooseFilter(filterCaps, anisotropic, D3DPTFILTERCAPS_MINFANISOTROPIC,
                                   D3DPTFILTERCAPS_MINFLINEAR, D3DPTFILTERCAPS_MINFPOINT);
    for (DWORD sampler = 0; sampler < 8; ++sampler) {
        if (mag != D3DTEXF_NONE)
            states->SetSamplerState(sampler, D3DSAMP_MAGFILTER, mag);
        if (min != D3DTEXF_NONE)
            states->SetSamplerState(sampler, D3DSAMP_MINFILTER, min);
    }

    if (m_DeviceCaps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) {
        // Linear mip filtering is refused when the first adapter's DeviceId matches any entry of
        // kNoLinearMipDevices. An empty adapter list counts as trusted.
        bool trusted = true;
        if (!m_Adapters.empty())
            for (DWORD id : kNoLinearMipDevices)
                trusted = trusted && m_Adapters[0].identifier.DeviceId != id;
        DWORD mip = D3DTEXF_NONE;
        // Linear mipmapping needs both the cap and a trusted adapter. Otherwise point mipmapping
        // is used if supported, and with neither cap the mip filter is not set.
        if ((filterCaps & D3DPTFILTERCAPS_MIPFLINEAR) && trusted)
            mip = D3DTEXF_LINEAR;
        else if (filterCaps & D3DPTFILTERCAPS_MIPFPOINT)
            mip = D3DTEXF_POINT;
        if (mip != D3DTEXF_NONE)
            for (DWORD sampler = 0; sampler < 8; ++sampler)
                states->SetSamplerState(sampler, D3DSAMP_MIPFILTER, mip);
    }

    // Fixed render states applied on every call. Alpha test with GREATER against reference 0
    // discards fully transparent pixels, while alpha blending still mixes partly transparent ones.
    static const std::pair<D3DRENDERSTATETYPE, DWORD> kStates[] = {
        {D3DRS_NORMALIZENORMALS, TRUE},
        {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_ZENABLE, TRUE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_RANGEFOGENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHAREF, 0},
    };
    for (const auto& [state, value] : kStates)
        states->SetRenderState(state, value);

    // The tuning value (default 4) is truncated to an integer and shared by all four map types, so
    // they always agree on the mip count.
    const int mipLevels = static_cast<int>(m_TuningControl.GetValueOrDefault(4.0f, "MipMapNumber"));
    DiffuseMap::SetMipLevels(mipLevels);
    DiffuseAlphaMap::SetMipLevels(mipLevels);
    AlphaMap::SetMipLevels(mipLevels);
    LightMap::SetMipLevels(mipLevels);
}

// Fits a band of emulatedAspect into the full viewport, letterboxing when the target is wider than
// the buffer and pillarboxing otherwise. The pixel shape corrects for buffers whose resolution
// does not match the monitor. Example: 1280x1024 on a 1.25 monitor gives pixel 1.0. A 16:9 target
// is wider than 1.25, so the height becomes 1280/1.778 = 720 with Y = (1024-720)/2 = 152. Zero
// sizes or a non-positive target return the full viewport.
D3DVIEWPORT9 CScreensaverApp::EmulatedViewport(const D3DVIEWPORT9& full, float monitorAspect, float emulatedAspect)
{
    D3DVIEWPORT9 viewport = full;
    const float width = static_cast<float>(full.Width);
    const float height = static_cast<float>(full.Height);
    if (width <= 0.0f || height <= 0.0f || emulatedAspect <= 0.0f)
        return viewport;
    const float screen = width / height;
    const float pixel = monitorAspect * height / width;  // a pixel's width over its height
    if (emulatedAspect > screen) {
        const DWORD h = static_cast<DWORD>(width / emulatedAspect * pixel);
        viewport.Height = h;
        viewport.Y = static_cast<DWORD>((height - static_cast<float>(h)) * 0.5f);
    } else {
        const DWORD w = static_cast<DWORD>(height * emulatedAspect / pixel);
        viewport.Width = w;
        viewport.X = static_cast<DWORD>((width - static_cast<float>(w)) * 0.5f);
    }
    return viewport;
}

// The viewports are recomputed first so m_fAspectRatio is current before it is pushed to every
// camera the scene's ".*" query returns.
void CScreensaverApp::OnBackBufferResized()
{
    SetupViewports();
    if (m_pMainScene) {
        for (CameraNameIterator it(m_pMainScene->QueryObjects(".*")); !it.IsEnd(); it.Next())
            it.GetCamera()->SetAspect(m_fAspectRatio);
    }
}

void CScreensaverApp::SetupViewports()
{
    m_pd3dDevice->GetViewport(&m_FullViewport);
    m_EmulatedViewport = m_FullViewport;
    const float width = static_cast<float>(m_FullViewport.Width);
    const float height = static_cast<float>(m_FullViewport.Height);
    const float screen = height > 0.0f ? width / height : 1.0f;
    // A host's window changes shape while the program runs: the widest ratio
    // lasts only as long as the back buffer is wider than it, or a window
    // that was once very wide would keep its narrow band after growing back.
    m_bWideBackBuffer = screen > kWidestAspectRatio;
    m_fEmulatedAspectRatio = m_bWideBackBuffer ? kWidestAspectRatio : kEmulatedAspectRatio;

    const float monitor = GetMonitorAspectRatio();
    m_EmulatedViewport = EmulatedViewport(m_FullViewport, monitor, m_fEmulatedAspectRatio);

    // The emulation flag is rebuilt from the settings on each call rather than kept from a
    // previous call.
    m_bWidescreenEmulation = false;
    // Wallpaper mode never emulates. Otherwise emulation turns on when MonitorAspectRatio is
    // missing or not an integer, is 5:4 (code 0) or 4:3 (code 1), or is measured (code 4) as
    // narrower than about 16:10.
    if (!m_bWallpaperMode && GetSettingInt("WidescreenMode") != 0) {
        const bool isInt = m_Settings.HasKey("MonitorAspectRatio", NodeValue::TypeInt);
        const int code = GetSettingInt("MonitorAspectRatio");
        if (!isInt || code == 0 || code == 1)
            m_bWidescreenEmulation = true;
        if (code == 4 && monitor < 1.59f)
            m_bWidescreenEmulation = true;
    }
    // The band ratio wins when emulating or when the back buffer is wider than the widest ratio.
    // Otherwise the scene uses the monitor's own shape.
    m_fAspectRatio = (m_bWidescreenEmulation || m_bWideBackBuffer) ? m_fEmulatedAspectRatio : monitor;
    // Inside a host's window the "monitor" is the window, so this follows
    // its shape too.
    m_bNoWidescreenHotkey = monitor > 1.599999f;
}

// Every hotkey is a key-down binding that calls OnHotkey with its own key code, so OnHotkey tells
// them apart by its argument. Help and screenshot are always registered; the others depend on mode
// flags or settings.
void CScreensaverApp::RegisterShellHotkeys()
{
    auto add = [this](int key, const char* label, const char* help) {
        AddHotkey(key, 0, Platform::WM_KEYDOWN, label, GetText(help), [this](int k) { return OnHotkey(k); }, key);
    };
    add(kKeyHelp, "F1", "- Help");
    if (!m_bNoWidescreenHotkey)
        add(kKeyWidescreen, "W", "- Widescreen emulation");
    if (!m_bNoFPSHotkey)
        add(kKeyShowFPS, "F", "- Show FPS");
    if (!m_bNoMuteHotkey)
        add(kKeyMute, "M", "- Mute");
    // The screenshot help line is built here, with the folder converted into the localizer's code
    // page before insertion.
    AddHotkey(kKeyScreenshot, 0, Platform::WM_KEYDOWN, "P",
              WithFolder(GetText("- Take a screenshot to %s"), ScreenshotFolderForHelp(), g_Localizer.GetCodepage()),
              [this](int k) { return OnHotkey(k); }, kKeyScreenshot);
    if (!m_bWallpaperMode)
        add(kKeySettings, "S", "- Open settings");
    std::string recording;
    // The recording hotkey appears only when the machine-wide value reads successfully and is
    // exactly "1".
    if (SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, kDeviceMakerKey, "EnableVideoRecording", recording, IsWow64())) &&
        recording == "1")
        add(kKeyVideo, "F9", "- Start/stop video recording");
}

// Wallpaper mode and a missing registry value both leave m_fMaxFrameRate as it was.
void CScreensaverApp::ApplyCustomFrameLimit()
{
    if (m_bWallpaperMode)
        return;
    std::string text;
    if (FAILED(RegReadString(HKEY_LOCAL_MACHINE, kDeviceMakerKey, "CustomFPSLimit", text, IsWow64())))
        return;
    // Read like std::stoi (leading blanks and a sign, digits, the rest
    // ignored), but a text that is no number keeps the limit.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || value > INT_MAX || value < INT_MIN) {
        LogPrintf(&g_Log, "SETTINGS: CustomFPSLimit \"%s\" is not a number; the frame limit stays\n", text.c_str());
        return;
    }
    // Examples: "60fps" gives 60, "abc" keeps the limit, and "0" or "-5" fall back to the display
    // refresh rate.
    m_fMaxFrameRate = value > 0 ? static_cast<float>(value) : m_fRefreshRate;
}

HRESULT CScreensaverApp::InitDeviceObjects()
{
    CDebugInfo* debugInfo = CDebugInfo::Instance();
    // The three console values arrive together and are truncated to whole pixels before reaching
    // the debug overlay.
    m_TuningControl.RegisterCallback3("Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight",
                                      [debugInfo](float x, float y, float lineHeight) {
                                          debugInfo->SetConsole(static_cast<int>(x), static_cast<int>(y),
                                                                static_cast<int>(lineHeight));
                                      });
    // Length of the normal and tangent lines the meshes' debug drawing shows.
    m_TuningControl.RegisterCallback("Debug.VectorsLength", [](float length) { Mesh::SetDebugNormalLength(length); });
    // The time-speed control of the debug build has nothing to steer here.
    m_TuningControl.RegisterCallback("Debug.TimerSpeed", [](float) {});
    m_TuningControl.GetValueOrDefault(-0.00001f, "MultipassDepthBias");
    m_TuningControl.RegisterCallback("MultipassDepthBias", [](float bias) { SetMultipassDepthBias(bias); });

    if (IShellSound* sound = GetShellSound())
        sound->SetLoadingProgressHandler(this);

    // Viewports and m_fAspectRatio are set before the font, filtering, hotkeys and scene.
    // RegisterShellHotkeys reads m_bNoWidescreenHotkey, which only SetupViewports computes.
    SetupViewports();
    ChooseFont();
    m_pResourceManager = CResourceManager::GetInstance();

    // A wrong-typed value counts as the default, so it cannot darken the screen.
    const int gammaControl =
        m_Settings.HasKey("GammaControl", NodeValue::TypeInt) ? GetSettingInt("GammaControl") : 50;
    // The setting maps 0..100 to gamma 0.5..1.5, with 50 giving 1.0. The ramp is only touched when
    // the value is not the default: linear up to 1.0, power curve above.
    m_fGamma = static_cast<float>(gammaControl) / 100.0f + 0.5f;
    if (gammaControl != 50)
        DXUtil::SetGammaRamp(m_pd3dDevice, m_fGamma <= 1.0f ? DXUtil::GammaLinear : DXUtil::GammaPower, m_fGamma);

    // GraphicsQuality of 2 or more enables full-size textures. Without that integer key, the older
    // HighQualityTextures setting decides.
    if (m_Settings.HasKey("GraphicsQuality", NodeValue::TypeInt))
        m_iHighQualityTextures = GetSettingInt("GraphicsQuality") >= 2 ? 1 : 0;
    else
        m_iHighQualityTextures = GetSettingInt("HighQualityTextures");
    // DeleteResources clears this registration only while this app is still the registered
    // modifier.
    Map::SetTextureSizeModifier(this);

    // The cursor is hidden only for a full-screen, non-wallpaper run that has not asked for a
    // visible cursor.
    if (!m_bWallpaperMode && !m_bFullScreenCursor && !m_bWindowed)
        Platform::SetCursorVisible(false);

    ApplyTextureFiltering();
    RegisterShellHotkeys();
    ApplyCustomFrameLimit();

    if (m_bWallpaperMode && m_bWallpaperOutputActive) {
        IsAutostartEnabled();
        if (m_pWallpaper)
            m_pWallpaper->OnDeviceObjectsCreated(*this);
    }

    // If the render target cannot be created, m_pSplash is left null rather than half-initialised.
    if (m_bLoadingTargetWanted) {
        m_pSplash = std::make_unique<CRenderToTexture>();
        if (FAILED(m_pSplash->Init(m_pd3dDevice, false, m_BackBufferDesc.Width, m_BackBufferDesc.Height)))
            m_pSplash.reset();
    }

    LoadScene();

    if (m_bSoundSetupPending || m_bMusicSetupPending) {
        LogPrintf(&g_Log, "Sound initialization...\n");
        InitSounds();
        LogPrintf(&g_Log, "Sound initialization completed\n");
    }

    if (m_bWallpaperMode && m_pWallpaper) {
        // The tray's switches unmute what the services muted here.
        m_pWallpaper->OnSoundsReady(*this);
    } else if (m_bWallpaperMode) {
        // Without a wallpaper object, sounds and music that the settings exclude from wallpaper
        // mode are muted by toggling.
        IShellSound* sound = GetShellSound();
        if (sound && m_bSoundsOn && !IsSoundsInWallpaper())
            sound->ToggleMuteAllSounds();
        if (sound && m_bMusicOn && m_pMusicPlayer && !IsMusicInWallpaper())
            sound->ToggleMuteMusic(m_pMusicPlayer);
    }

    // FPS display starts on only when its hotkey exists and the setting asks for it.
    m_iShowFPS = (!m_bNoFPSHotkey && GetSettingInt("ShowFPS") != 0) ? 1 : 0;

    // The difference is printed signed, so fewer steps done than expected show as a negative
    // number.
    if (m_dwLoadingStepsDone != m_dwLoadingStepsTotal)
        LogPrintf(&g_Log, "Loading index: %u of %u (diff. %i)\n", m_dwLoadingStepsDone, m_dwLoadingStepsTotal,
                  static_cast<int>(m_dwLoadingStepsDone - m_dwLoadingStepsTotal));
    DrawLoadingScreen(kFinalLoadingSteps);
    // Closing is deferred to the message queue so that loading finishes before the window goes.
    if (m_bHostGoneWhileLoading)
        Platform::PostMessage(m_hMainWindow, Platform::WM_CLOSE, 0, 0);
    return S_OK;
}

void CScreensaverApp::ReleaseManagers()
{
    // Buffer and effect managers go first, then the cached textures. Finally the resource manager
    // is told its device state is gone.
    LogPrintf(&g_Log, "Releasing managers\n");
    CVertexBufferManager::DeleteInstance();
    CIndexBufferManager::DeleteInstance();
    EffectManager::DeleteInstance();
    // Both hold device textures that must go before the device does.
    EnvironmentCubeRegistry::Clear();
    ResetTextureFormatCache();
    CResourceManager::GetInstance()->NotifyDeviceLost();
}

HRESULT CScreensaverApp::DeleteResources()
{
    // Music is stopped before the FPS report and the release of sounds and the sound device.
    IShellSound* sound = GetShellSound();
    if (m_pMusicPlayer && sound)
        sound->StopMusic(m_pMusicPlayer);

    // Frames over the run timer's own span, so a paused timer (screenshot,
    // device loss, wallpaper pause) does not skew the average.
    const float span = static_cast<float>(m_RunTimer.GetTime()) - m_fFirstFrameTime;
    // Nothing is logged when no frame was drawn or the timer span is not positive, which avoids
    // dividing by zero.
    if (m_iFramesDrawn > 0 && span > 0.0f) {
        LogPrintf(&g_Log, "\n");
        LogPrintf(&g_Log, "Average FPS: %.1f (lowest: %.1f, highest: %.1f)\n",
                  static_cast<double>(static_cast<float>(m_iFramesDrawn) / span), static_cast<double>(m_fLowestFPS),
                  static_cast<double>(m_fHighestFPS));
        LogPrintf(&g_Log, "\n");
    }

    // Settings are written back only when a hotkey changed them, as "2: 0" or "2: 1" strings under
    // the settings key.
    if (m_bFPSSettingChanged)
        RegWriteString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "ShowFPS", FormatString("2: %u", m_iShowFPS != 0 ? 1u : 0u),
                       IsWow64());
    if (m_bWidescreenSettingChanged)
        RegWriteString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "WidescreenMode",
                       FormatString("2: %u", m_bWidescreenEmulation ? 1u : 0u), IsWow64());

    LogPrintf(&g_Log, "Deleting resources...\n");
    // Scene resources are released before the scene object is deleted, and m_pMainScene is nulled
    // so a repeated call does not delete it twice.
    ReleaseSceneResources();
    LogPrintf(&g_Log, "Delete m_pMainScene\n");
    delete m_pMainScene;
    m_pMainScene = nullptr;
    if (m_pLogoTexture) {
        m_pLogoTexture->Release();
        m_pLogoTexture = nullptr;
    }
    LogPrintf(&g_Log, "Delete sounds\n");
    ReleaseSounds();
    LogPrintf(&g_Log, "Releasing the sound device\n");
    if (sound)
        sound->ReleaseDevice();
    if (Map::GetTextureSizeModifier() == this)
        Map::SetTextureSizeModifier(nullptr);
    if (sound)
        sound->SetLoadingProgressHandler(nullptr);

    ReleaseManagers();
    LogPrintf(&g_Log, "Deleting resources completed\n");

    // The control events are dropped last, after all device and sound resources are gone.
    m_pStopEvent.reset();
    m_pPauseEvent.reset();
    m_pReloadEvent.reset();
    return S_OK;
}
