// CScreensaverApp: construction, identity and texts, the settings tree and
// the autostart entry.
#include "D3DApplication/ScreensaverApp.h"

#include "D3DApplication/GoogleAnalytics4.h"
#include "D3DApplication/SystemReport.h"
#include "Graphics/ResourceManager.h"
#include "Platform/AtomicFile.h"
#include "Platform/Folders.h"
#include "Platform/InstanceLock.h"
#include "Platform/Process.h"
#include "Platform/Resources.h"
#include "Utils/FormatString.h"
#include "Utils/Localizer.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace {

constexpr const char* kMakerKey = "Software\\Tessaly";
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "TessalyAnimatedWallpaper";
constexpr const char* kAutostartFileName = "brindlecourt-wallpaper.desktop";

// True when `what` occurs anywhere in the text, so "/w" also matches inside a longer argument. A
// null text gives false.
bool Contains(const char* text, const char* what)
{
    return text && std::string(text).find(what) != std::string::npos;
}

// A raw flag of the maker's key counts as set only when its text is exactly "1".
bool ReadMakerText(const char* name, std::string& text)
{
    // Reads from HKEY_LOCAL_MACHINE in the view chosen by IsWow64(). It is true whenever the read
    // succeeded, whatever the text is.
    return SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, kMakerKey, name, text, IsWow64()));
}

std::string Lower(std::string text)
{
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The folder the desktop looks in for programs to start at log-on.
std::filesystem::path AutostartFolder()
{
    // This is "autostart" inside the parent of the configuration folder.
    return Platform::GetConfigFolder(false).parent_path() / "autostart";
}

// One argument of a desktop entry's Exec line, quoted when it needs to be.
std::string DesktopExecArgument(const std::string& argument)
{
    std::string quoted;
    // An empty argument is never treated as plain, so it comes out as a pair of quotes.
    bool plain = !argument.empty();
    for (char c : argument) {
        if (c == '%') {
            // Each "%" is doubled whether or not the argument ends up quoted.
            quoted += "%%";
            continue;
        }
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            // Escaped for the quoting, and that backslash again for the value's string form.
            quoted += c == '\\' ? "\\\\\\" : "\\\\";
            quoted += c;
            plain = false;
            continue;
        }
        // Whitespace and these shell characters only force quoting and are copied unchanged. For
        // example, "/opt/my app/run" becomes "\"/opt/my app/run\"", while "/usr/bin/run" stays
        // bare.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\'' || c == '>' || c == '<' || c == '~' || c == '|' ||
            c == '&' || c == ';' || c == '*' || c == '?' || c == '#' || c == '(' || c == ')')
            plain = false;
        quoted += c;
    }
    return plain ? quoted : "\"" + quoted + "\"";
}

// A desktop entry's string value on one line, its escapes doubled.
std::string DesktopEntryValue(const std::string& text)
{
    std::string value;
    for (char c : text) {
        // Backslashes are doubled and line feeds become "\n", so the value stays on one line.
        // Carriage returns are dropped.
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c != '\r')
            value += c;
    }
    return value;
}

} // namespace

CScreensaverApp::CScreensaverApp(const char* commandLine)
    : CD3DApplication(commandLine), m_RunTimer(1.0f, 0.0, GetGlobalTimer())
{
    // The construction's registry reads follow the product's registry view.
    m_strCommandLine = commandLine ? commandLine : "";
    // Matches "/w" anywhere in the command line, including inside another argument.
    m_bWallpaperMode = Contains(commandLine, "/w");
    if (m_bWallpaperMode && IsHostedMode()) {
        // The desktop background is a window of its own; it cannot also be
        // a host's child.
        LogPrintf(&g_Log, "HOST: the host window is ignored in wallpaper mode\n");
        // Wallpaper mode drops any host window request that the base constructor recorded.
        m_HostWindow = HostWindowRequest{};
    }
    // Only recorded here. ApplyCommandLineAutostart acts on it, and only together with "/w".
    m_bCommandLineAutostart = Contains(commandLine, "/a");

    m_strDisplayName = "Simple";
    m_strScreensaverName = m_strDisplayName + " 3D Screensaver";
    m_strWallpaperName = m_strDisplayName + " 3D Animated Wallpaper";
    m_strCodeName = "simple";
    m_strProductNumber.clear();

    // Wallpaper mode caps the frame rate at 25 frames per second.
    if (m_bWallpaperMode)
        m_fMaxFrameRate = 25.0f;

    std::string text;
    m_bNoFPSHotkey = true;
    // The FPS hotkey stays off unless "EnableShowFPS" reads exactly "1", and in wallpaper mode it
    // stays off whatever the value says.
    if (!m_bWallpaperMode && ReadMakerText("EnableShowFPS", text) && text == "1")
        m_bNoFPSHotkey = false;
    // Clears the earlier read's text so that it cannot carry over into the "EnableVSync" check.
    text.clear();
    // VSync changes only when the value could be read; then any text other than "1" turns it off.
    if (ReadMakerText("EnableVSync", text))
        m_bVSync = text == "1";

#ifdef BC_FILE_VERSION
    m_strVersion = BC_FILE_VERSION;
#endif

    // Both start false. IsAutostartEnabled reads the flag, and RequestAutostart or
    // ApplyCommandLineAutostart request a write.
    m_bAutostart = false;
    m_bAutostartWriteRequested = false;
}

void CScreensaverApp::ApplyCommandLineAutostart()
{
    if (!m_bWallpaperMode || !m_bCommandLineAutostart)
        return;
    // Both flags are set only for this one write and cleared right after it. A later
    // WriteAutostart therefore does nothing until RequestAutostart asks again.
    m_bAutostart = true;
    m_bAutostartWriteRequested = true;
    WriteAutostart();
    m_bAutostart = false;
    m_bAutostartWriteRequested = false;
}

CScreensaverApp::~CScreensaverApp() = default;

std::string CScreensaverApp::GetSettingsKey() const
{
    // With the default names this is the maker key followed by "\Simple 3D Screensaver".
    return std::string(kMakerKey) + "\\" + m_strScreensaverName;
}

std::string CScreensaverApp::GetBuildHash()
{
    // Once found, the hash is cached. While the resource is missing, the lookup repeats on every
    // call and the result stays empty.
    if (m_strBuildHash.empty()) {
        if (const Platform::Resource* resource = Platform::FindResource(Platform::kResourceTypeData, "BUILDHASH")) {
            const std::string_view text = resource->Text();
            m_strBuildHash = std::string(text.substr(0, text.find('\0')));
        }
    }
    return m_strBuildHash;
}

std::string CScreensaverApp::GetLanguage()
{
    std::string text;
    // A failed read, and any value other than these three exact strings, both give "en".
    if (FAILED(RegReadString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "Language", text, IsWow64())))
        return "en";
    if (text == "3: de")
        return "de";
    if (text == "3: fr")
        return "fr";
    if (text == "3: ru")
        return "ru";
    return "en";
}

std::string CScreensaverApp::GetText(const std::string& text)
{
    // The language and the text block are chosen once per process; the tray
    // thread only calls this after the main thread has.
    static bool s_bSelected = false;
    // The language and text block are selected on the first call only; the result of HasLanguage
    // is not used.
    if (!s_bSelected) {
        s_bSelected = true;
        g_Localizer.HasLanguage(GetLanguage());
        g_Localizer.SelectTextBlock("Screensaver");
    }
    return TranslateString(text);
}

std::shared_ptr<CAnalyticsClient> CScreensaverApp::CreateAnalyticsClient(int sessionNumber, bool firstVisit,
                                                                        const std::string& clientId)
{
    if (ShellAnalyticsFactory factory = GetShellAnalyticsFactory())
        return factory(sessionNumber, firstVisit, clientId);
    // The program's own client; it stays off while no measurement id is set.
    return CreateGoogleAnalytics4Client(sessionNumber, firstVisit, clientId);
}

//--- Settings -----------------------------------------------------------------------------

int CScreensaverApp::GetSettingInt(const std::string& name)
{
    try {
        // Only a missing key is caught here, and it reads as 0.
        return m_Settings.Get(name).GetInt();
    } catch (const Node::KeyNotFound&) {
        return 0;
    }
}

int CScreensaverApp::LoadSettings()
{
    LogPrintf(&g_Log, "Reading m_Settings\n");
    // The order matters. The defaults come first, then a snapshot of them is taken, then the
    // registry is loaded over them, and finally StoredSettings::Apply receives the snapshot and
    // the correction log.
    SetDefaultSettings();
    if (m_Settings.HasKey("GraphicsQuality", NodeValue::TypeInt))
        LogPrintf(&g_Log, "Autodetected graphics quality: %i\n", GetSettingInt("GraphicsQuality"));
    const StoredSettings::Defaults defaults = StoredSettings::TakeDefaults(m_Settings);
    if (!m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, GetSettingsKey()))
        LogPrintf(&g_Log, "Warning: Can't load m_Settings!\n");
    // The first read of a start comes before the adapters are listed, so the
    // product's defaults for the adapter are not yet its own.
    StoredSettings::Apply(m_Settings, defaults, m_SettingCorrections,
                          m_Adapters.empty() ? StoredSettings::AdapterDefaults::NotYetKnown
                                             : StoredSettings::AdapterDefaults::Known);
    return 0;
}

void CScreensaverApp::SetDefaultSettings()
{
    // On every call, each listed name is overwritten with its default, including any value loaded
    // earlier.
    static const std::pair<const char*, int> kDefaults[] = {
        {"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},       {"ShowFPS", 0},
        {"GammaControl", 50},          {"DisableOnMouseActivate", 1}, {"SoundsVolumePercentage", 100},
        {"MusicVolumePercentage", 100}, {"DisableSound", 0},          {"DisableMusic", 0},
        {"MonitorAspectRatio", 4},     {"WidescreenMode", 0},         {"HighQualityTextures", 1},
    };
    for (const auto& [name, value] : kDefaults)
        m_Settings.Get(name) = NodeValue::FromInt(value);
}

HRESULT CScreensaverApp::SetGraphicsQuality()
{
    LoadSettings();
    if (m_Settings.HasKey("GraphicsQuality", NodeValue::TypeInt))
        LogPrintf(&g_Log, "Setting graphics quality: %i\n", GetSettingInt("GraphicsQuality"));
    // The tuned value "Windowed" (0 when absent) is truncated to int to decide windowed mode.
    // Wallpaper mode always forces windowed.
    m_bWindowed = static_cast<int>(m_TuningControl.GetValueOrDefault(0.0f, "Windowed")) != 0 ? TRUE : FALSE;
    if (m_bWallpaperMode) {
        LogPrintf(&g_Log, "Switching to windowed mode\n");
        m_bWindowed = TRUE;
    }
    SelectDisplayModes(m_dwMainAdapter);
    return S_OK;
}

void CScreensaverApp::SelectDisplayModes(unsigned monitor)
{
    const unsigned adapter = AdapterOfMonitor(monitor);
    // An unknown adapter, or one without devices, leaves the modes untouched and logs nothing.
    if (adapter >= m_Adapters.size() || m_Adapters[adapter].devices.empty())
        return;
    AdapterRecord& record = m_Adapters[adapter];
    record.currentDevice = 0;

    auto read = [&](const char* name) {
        try {
            // For monitor 1, "ModeWidth1" is read first, falling back to "ModeWidth". If both are
            // missing the value reads as 0.
            return m_Settings.GetWithFallback(FormatString("%s%i", name, static_cast<int>(monitor)), name).GetInt();
        } catch (const Node::KeyNotFound&) {
            return 0;
        }
    };
    const int useDesktop = read("UseDesktopRes");
    DWORD width = static_cast<DWORD>(read("ModeWidth"));
    DWORD height = static_cast<DWORD>(read("ModeHeight"));
    D3DFORMAT format = static_cast<D3DFORMAT>(read("ModeFormat"));

    // The desktop mode replaces the stored width, height and format only when
    // GetAdapterDisplayMode succeeds. Otherwise the stored values are used, and they may be 0.
    const bool desktop = useDesktop != 0 || m_bWallpaperMode;
    if (desktop && m_pD3D) {
        D3DDISPLAYMODE mode{};
        if (SUCCEEDED(m_pD3D->GetAdapterDisplayMode(record.ordinal, &mode))) {
            width = mode.Width;
            height = mode.Height;
            format = mode.Format;
        }
    }
    record.devices[0].currentMode = FindDisplayMode(adapter, width, height, 0, format);

    if (monitor < m_Monitors.size())
        LogPrintf(&g_Log, "Monitor %s:\n", m_Monitors[monitor].monitorDescription.c_str());
    LogPrintf(&g_Log, desktop ? "Setting desktop resolution: %ux%ux%s\n" : "Setting video mode: %ux%ux%s\n",
              static_cast<unsigned>(width), static_cast<unsigned>(height), GetD3DFormatName(format));
    // The format lists are logged only when a Direct3D object exists.
    if (m_pD3D) {
        const char* name = GetD3DFormatName(format);
        LogPrintf(&g_Log, "Supported texture formats for %s:\n", name);
        LogSupportedTextureFormats(m_pD3D, 0, format);
        LogPrintf(&g_Log, "Supported depth/stencil buffer formats for %s:\n", name);
        LogSupportedDepthFormats(m_pD3D, format);
        LogPrintf(&g_Log, "Supported render target texture formats for %s:\n", name);
        LogSupportedTextureFormats(m_pD3D, D3DUSAGE_RENDERTARGET, format);
        LogPrintf(&g_Log, "\n");
    }
}

//--- Autostart ----------------------------------------------------------------------------

std::string CScreensaverApp::GetAutostartCommand()
{
    // For example "\"/usr/bin/app\" /w". The path is quoted so that spaces cannot split it.
    return FormatString("\"%s\" /w", Platform::GetExecutablePath().c_str());
}

void CScreensaverApp::IsAutostartEnabled()
{
    std::string text;
    // A failed read leaves m_bAutostart unchanged.
    if (FAILED(RegReadString(HKEY_CURRENT_USER, kRunKey, kRunValue, text, IsWow64())))
        return;
    // A case-insensitive comparison with the current command. An empty value, or one made for
    // another executable path, counts as off.
    m_bAutostart = !text.empty() && Lower(text) == Lower(GetAutostartCommand());
}

void CScreensaverApp::WriteAutostart()
{
    // Does nothing unless a write was requested; the request flag is not cleared here.
    if (!m_bAutostartWriteRequested)
        return;
    const std::string text = m_bAutostart ? GetAutostartCommand() : std::string();
    // An empty value, not a deleted one, switches autostart off.
    RegWriteString(HKEY_CURRENT_USER, kRunKey, kRunValue, text, IsWow64());

    // The desktop starts programs at log-on from its autostart folder.
    const std::filesystem::path entry = AutostartFolder() / kAutostartFileName;
    std::error_code error;
    if (!m_bAutostart) {
        // Switching off removes the desktop entry. A missing file or a failed removal is ignored.
        std::filesystem::remove(entry, error);
        return;
    }
    // If the folder cannot be created, no entry is written and the failure is only logged.
    if (!Platform::CreatePrivateFolder(entry.parent_path())) {
        LogPrintf(&g_Log, "AUTOSTART: cannot create %s\n", entry.parent_path().string().c_str());
        return;
    }
    // Name and Exec are escaped separately. Exec gets the argument quoting above, followed by "
    // /w".
    const std::string contents = "[Desktop Entry]\nType=Application\nName=" + DesktopEntryValue(m_strWallpaperName) +
                                 "\nExec=" +
                                 DesktopExecArgument(Platform::GetExecutablePath()) +
                                 " /w\nX-GNOME-Autostart-enabled=true\n";
    if (!Platform::WriteFileAtomically(entry, contents))
        LogPrintf(&g_Log, "AUTOSTART: cannot write %s\n", entry.string().c_str());
}

float CScreensaverApp::GetWidthClassFactor(unsigned width) const
{
    // The upper bounds are inclusive. A width of 1024 takes m_WidthClassFactors[2] (1.2 by
    // default), and 1281 gives 1.0.
    if (width <= 640)
        return m_WidthClassFactors[0];
    if (width <= 800)
        return m_WidthClassFactors[1];
    if (width <= 1024)
        return m_WidthClassFactors[2];
    if (width <= 1280)
        return m_WidthClassFactors[3];
    return 1.0f;
}
