// The screensaver shell without a device: command-line switches, the
// registry flags read at construction, language and texts, the settings
// tree (defaults and registry), the autostart entry, the emulated viewport
// and the shared formatter.
#include "ScreensaverTestApp.h"

#include "D3DApplication/HardwareTier.h"
#include "D3DApplication/ShellPlatformServices.h"
#include "Platform/Folders.h"
#include "Platform/Process.h"
#include "Utils/FormatString.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/StoredValueCases.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace screensaver_settings_test {

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

// Tests of the screensaver shell that need no device. PrivateSettings points HOME and the XDG
// config and state folders at a fresh temporary folder for each case, so autostart files and state
// left by one case cannot reach the next. Stored values are written with PutSetting or
// PutMakerValue before a CTestScreensaver is built, because some flags are read in the constructor
// and the rest only when LoadSettings runs. LogCapture gathers the log so the tests can count
// correction lines across repeated loads. CAdapterDefaultsScreensaver shows how adapter-dependent
// defaults change once ListAdapter has run.
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Private settings, state and runtime folders for one test.
struct PrivateSettings
{
    // Declared before the ScopedEnv members because members are built in declaration order and
    // those members read this path; they are also destroyed first, so the variables are restored
    // before the folder goes away.
    TempDir temp;
    ScopedEnv home{"HOME", temp.Path().string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (temp.Path() / "config").string()};
    ScopedEnv state{"XDG_STATE_HOME", (temp.Path() / "state").string()};
    // The runtime folder gets no path here, unlike the three folders above.
    ScopedEnv runtime{"XDG_RUNTIME_DIR", std::nullopt};

    // This is where the desktop autostart entry is expected, under the XDG_CONFIG_HOME set above.
    fs::path AutostartFile() const { return temp.Path() / "config" / "autostart" / "brindlecourt-wallpaper.desktop"; }
    // Returns nullopt when the read fails, so a missing Run value can be told apart from the empty
    // string that switching autostart off leaves behind.
    static std::optional<std::string> RunValue()
    {
        std::string text;
        if (FAILED(RegReadString(HKEY_CURRENT_USER, kRunKey, "TessalyAnimatedWallpaper", text, false)))
            return std::nullopt;
        return text;
    }
};

// The shell with defaults that follow the adapter, laid the way the product
// lays them: from the first listed adapter's maker, the device's shaders and
// the video memory, all unknown until the adapters are listed.
class CAdapterDefaultsScreensaver : public CTestScreensaver
{
public:
    // The base defaults are set first, then five of them are replaced from the hardware tier.
    // Before ListAdapter runs, the vendor and the video memory are both 0.
    void SetDefaultSettings() override
    {
        CTestScreensaver::SetDefaultSettings();
        // Major and minor are packed as major*10+minor, so pixel shader version 3.0 becomes 30 and
        // 2.0 becomes 20.
        const DWORD ps = m_DeviceCaps.PixelShaderVersion;
        // Only the first listed adapter's vendor counts, and an empty list gives vendor 0.
        const HardwareTier tier =
            ChooseHardwareTier(m_Adapters.empty() ? 0u : m_Adapters.front().identifier.VendorId,
                               static_cast<int>(D3DSHADER_VERSION_MAJOR(ps) * 10 + D3DSHADER_VERSION_MINOR(ps)),
                               m_VideoMemoryMiB);
        const std::pair<const char*, int> defaults[] = {{"GraphicsQuality", tier.graphicsQuality},
                                                        {"UseDesktopRes", tier.useDesktopRes},
                                                        {"ModeWidth", tier.modeWidth},
                                                        {"ModeHeight", tier.modeHeight},
                                                        {"ModeFormat", tier.modeFormat}};
        // Get returns a reference, so assigning to it overwrites the default already set by the
        // base class.
        for (const auto& [name, value] : defaults)
            m_Settings.Get(name) = NodeValue::FromInt(value);
    }
    // What listing the adapters tells the program.
    void ListAdapter(const CaseAdapter& adapter)
    {
        // Only VendorId is filled in. Repeated calls append records but leave front() unchanged,
        // while the shader version and memory keep the values from the last call.
        AdapterRecord record;
        record.identifier.VendorId = adapter.vendorId;
        m_Adapters.push_back(record);
        m_DeviceCaps.PixelShaderVersion = adapter.pixelShaderVersion;
        m_VideoMemoryMiB = adapter.videoMemoryMiB;
    }

private:
    // Stays 0 until ListAdapter runs, which puts the defaults in the lowest memory case.
    unsigned m_VideoMemoryMiB = 0;
};

// How often `line` occurs in `text`.
std::size_t Count(const std::string& text, const std::string& line)
{
    std::size_t n = 0;
    // The search resumes at at+1, so overlapping matches are counted, and an empty line matches
    // once at every position, including the end.
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(ScreensaverSettings, CommandLineSwitches)
{
    struct Case
    {
        const char* commandLine;
        bool wallpaper;
        bool autostartWritten;
    };
    const Case cases[] = {
        {"", false, false},
        {"/w", true, false},
        {"brindlecourt /W", false, false},  // switches are case-sensitive
        {"/a", false, false},               // "/a" alone does nothing
        {"/w /a", true, true},
        {"x/wy/a", true, true},             // found anywhere in the text
    };
    for (const Case& c : cases) {
        // Fresh folders for each case, so an entry written by an earlier case cannot satisfy a
        // later one.
        PrivateSettings folders;
        // Construction alone must not write the entry; only ApplyCommandLineAutostart below does.
        CTestScreensaver app(c.commandLine);
        // The entry is written at start-up, once the product has set its names.
        EXPECT_FALSE(fs::exists(folders.AutostartFile())) << c.commandLine;
        app.ApplyCommandLineAutostart();
        EXPECT_EQ(app.IsWallpaperMode(), c.wallpaper) << c.commandLine;
        // Wallpaper mode caps the frame rate at 25, and every other case must leave it at some
        // other value.
        if (c.wallpaper)
            EXPECT_EQ(app.m_fMaxFrameRate, 25.0f) << c.commandLine;
        else
            EXPECT_NE(app.m_fMaxFrameRate, 25.0f) << c.commandLine;
        // The registry Run value and the desktop file must be written together or not at all.
        EXPECT_EQ(PrivateSettings::RunValue().has_value(), c.autostartWritten) << c.commandLine;
        EXPECT_EQ(fs::exists(folders.AutostartFile()), c.autostartWritten) << c.commandLine;
        // The flags go back to off once the entry is written.
        EXPECT_FALSE(app.IsAutostart()) << c.commandLine;
    }
}

TEST(ScreensaverSettings, RegistryFlagsReadAtConstruction)
{
    struct Case
    {
        const char* showFps;     // null: absent
        const char* vsync;       // null: absent
        const char* commandLine;
        bool fpsHotkey;
        bool vsyncOn;
    };
    const Case cases[] = {
        {"1", "1", "", true, true},
        {"1", "0", "/w", false, false},  // never in wallpaper mode
        {"11", nullptr, "", false, true}, // absent keeps the framework's default (on)
        {"yes", "yes", "", false, false}, // any other readable text is off
        {nullptr, nullptr, "", false, true},
    };
    for (const Case& c : cases) {
        PrivateSettings folders;
        // The values are stored before construction because the constructor is where they are
        // read.
        if (c.showFps)
            PutMakerValue("EnableShowFPS", c.showFps);
        if (c.vsync)
            PutMakerValue("EnableVSync", c.vsync);
        CTestScreensaver app(c.commandLine);
        // The hotkey is on only for exactly "1", and never with "/w"; "11" and "yes" leave it off.
        EXPECT_EQ(!app.m_bNoFPSHotkey, c.fpsHotkey) << (c.showFps ? c.showFps : "(none)") << " " << c.commandLine;
        EXPECT_EQ(app.m_bVSync, c.vsyncOn) << (c.vsync ? c.vsync : "(none)");
    }
}

TEST(ScreensaverSettings, LanguageTagAndUntranslatedText)
{
    // The stored forms seen in these tests carry a type before the colon: 1 with a float, 2 with
    // whole numbers, 3 with text. Only an exact "3: de", "3: fr" or "3: ru" is taken; a trailing
    // space, upper case, an unlisted tag or a missing prefix all give "en".
    const std::pair<const char*, const char*> cases[] = {
        {"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"}, {"3: de ", "en"}, {"3: DE", "en"}, {"3: es", "en"},
        {"de", "en"},
    };
    for (const auto& [value, tag] : cases) {
        PrivateSettings folders;
        PutSetting("Language", value);
        CTestScreensaver app;
        EXPECT_EQ(app.GetLanguage(), tag) << value;
    }
    PrivateSettings folders;
    CTestScreensaver app;
    // With nothing stored, the language is "en", and a text found in no block comes back
    // unchanged.
    EXPECT_EQ(app.GetLanguage(), "en");
    EXPECT_EQ(app.GetText("A text no block holds"), "A text no block holds");
}

TEST(ScreensaverSettings, VersionAndBuildHash)
{
    PrivateSettings folders;
    CTestScreensaver app;
    EXPECT_EQ(app.GetVersion(), "1.0");
    const std::string hash = app.GetBuildHash();
    EXPECT_FALSE(hash.empty());
    // A std::string can hold '\0', so this checks that no NUL byte came along with the hash.
    EXPECT_EQ(hash.find('\0'), std::string::npos);
}

TEST(ScreensaverSettings, DefaultsWithoutARegistryKey)
{
    PrivateSettings folders;
    LogCapture log;
    CTestScreensaver app;
    // With no settings key, LoadSettings logs the warning and keeps every default listed below.
    app.LoadSettings();
    EXPECT_NE(log.Text().find("Reading m_Settings\nWarning: Can't load m_Settings!\n"), std::string::npos);
    const std::pair<const char*, int> defaults[] = {
        {"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},       {"ShowFPS", 0},
        {"GammaControl", 50},          {"DisableOnMouseActivate", 1}, {"SoundsVolumePercentage", 100},
        {"MusicVolumePercentage", 100}, {"DisableSound", 0},          {"DisableMusic", 0},
        {"MonitorAspectRatio", 4},     {"WidescreenMode", 0},         {"HighQualityTextures", 1},
        {"CurMonitor", 0},             {"SoundsInWallpaper", 0},
    };
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(app.GetSettingInt(name), value) << name;
}

TEST(ScreensaverSettings, RegistryValuesOverTheDefaults)
{
    PrivateSettings folders;
    PutSetting("DisableOnMouseActivate", "2: 0");
    PutSetting("GraphicsQuality", "2: 3");
    // The value 0.800000 is stored as a float, which is not taken as an integer, so GammaControl
    // keeps its default of 50.
    PutSetting("GammaControl", "1: 0.800000");  // a float where an integer belongs
    PutSetting("ModeWidth", "2: 1024");
    PutSetting("ModeWidth1", "2: 1280");
    LogCapture log;
    CTestScreensaver app;
    app.LoadSettings();
    EXPECT_EQ(app.GetSettingInt("DisableOnMouseActivate"), 0);
    EXPECT_EQ(app.GetSettingInt("GraphicsQuality"), 3);
    EXPECT_EQ(app.GetSettingInt("GammaControl"), 50);
    EXPECT_EQ(app.GetSettingInt("ShowBlackScreens"), 1);
    // The key exists, so no load warning is logged even though one of its values was not taken.
    EXPECT_EQ(log.Text().find("Warning: Can't load m_Settings!"), std::string::npos);

    // Per-monitor values fall back to the unindexed one.
    EXPECT_EQ(app.GetSettings().GetWithFallback("ModeWidth0", "ModeWidth").GetInt(), 1024);
    EXPECT_EQ(app.GetSettings().GetWithFallback("ModeWidth1", "ModeWidth").GetInt(), 1280);

    // A second read starts from the defaults again.
    app.GetSettings().Get("ShowBlackScreens") = NodeValue::FromInt(0);
    app.LoadSettings();
    EXPECT_EQ(app.GetSettingInt("ShowBlackScreens"), 1);
    EXPECT_NE(log.Text().find("Autodetected graphics quality: 3\n"), std::string::npos);
}

TEST(ScreensaverSettings, StoredValuesAreUsedAsTheSettingsProgramShowsThem)
{
    // The aspect ratios of the codes; automatic follows the picture's shape.
    const float kAspects[] = {1.25f, 4.0f / 3.0f, 16.0f / 9.0f, 1.6f, 2.0f, 7.0f / 3.0f};
    for (const StoredValueCase& c : kStoredValueCases) {
        PrivateSettings folders;
        PutSetting(c.name, c.stored);
        LogCapture log;
        CAdapterDefaultsScreensaver app;
        // A 2:1 back buffer makes the automatic aspect ratio equal kAspects[4].
        app.m_BackBufferDesc.Width = 1000;
        app.m_BackBufferDesc.Height = 500;
        const std::string what = std::string(c.name) + " " + c.stored;
        const std::string name = c.name;
        // The two flag settings are compared only as zero or non-zero; MonitorAspectRatio is
        // compared as the ratio its code gives.
        auto expectUsed = [&](int used, const char* when) {
            if (name == "MonitorAspectRatio")
                EXPECT_FLOAT_EQ(app.GetMonitorAspectRatio(), kAspects[used]) << what << when;
            else if (name == "ShowBlackScreens" || name == "DisableOnMouseActivate")
                EXPECT_EQ(app.GetSettingInt(c.name) != 0, used != 0) << what << when;
            else
                EXPECT_EQ(app.GetSettingInt(c.name), used) << what << when;
        };
        // A start reads the settings before and after listing the adapters;
        // a reload notice reads them again.
        app.LoadSettings();
        // Before ListAdapter, a default that follows the adapter comes from vendor 0 and 0 MiB, so
        // the value used can differ from c.used.
        expectUsed(c.UsedWithoutAdapter(), ", before the adapters are listed");
        app.ListAdapter(kCaseAdapter);
        app.LoadSettings();
        expectUsed(c.used, "");
        app.LoadSettings();
        expectUsed(c.used, ", reloaded");

        // A correction is logged at most once, naming the value the program
        // runs with; one to a default that follows the adapter always is.
        const std::string text = log.Text();
        const std::string prefix = "SETTINGS: " + name + " ";
        // Three loads must together log at most one line for this setting.
        ASSERT_LE(Count(text, prefix), 1u) << what << "\n" << text;
        if (c.FollowsAdapter()) {
            ASSERT_EQ(Count(text, prefix), 1u) << what << "\n" << text;
        }
        if (Count(text, prefix) == 1) {
            const std::size_t at = text.find(prefix);
            const std::string line = text.substr(at, text.find('\n', at) - at);
            // Takes the text from the last ';', such as "; 100 is used". Searching for the value
            // with a space on each side keeps 10 from matching 100.
            const std::string said = line.substr(line.rfind(';'));
            EXPECT_NE(said.find(" " + std::to_string(c.used) + " "), std::string::npos) << line;
        }
    }
}

TEST(ScreensaverSettings, EachCorrectionOfAStoredValueIsLoggedOnce)
{
    PrivateSettings folders;
    PutSetting("GammaControl", "2: 1000");
    PutSetting("MonitorAspectRatio", "2: 9");
    PutSetting("SoundsVolumePercentage", "3: loud");
    // The value 0 is in range, so it logs nothing; that is why exactly three SETTINGS lines are
    // expected below.
    PutSetting("DisableOnMouseActivate", "2: 0");
    LogCapture log;
    CTestScreensaver app;
    // Start-up reads the settings twice; a reload reads them again.
    for (int read = 0; read < 3; ++read)
        app.LoadSettings();
    auto count = [&](const std::string& line) {
        std::size_t n = 0;
        const std::string text = log.Text();
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("SETTINGS: GammaControl is 1000, outside 0 to 100; 100 is used\n"), 1u) << log.Text();
    EXPECT_EQ(count("SETTINGS: MonitorAspectRatio is 9, which names no aspect ratio; 4 (automatic) is used\n"), 1u)
        << log.Text();
    EXPECT_EQ(count("SETTINGS: SoundsVolumePercentage is not a whole number; the default 100 is used\n"), 1u)
        << log.Text();
    EXPECT_EQ(count("SETTINGS: "), 3u) << log.Text();

    // A stored value changed since is said again, once.
    PutSetting("GammaControl", "2: 2000");
    app.LoadSettings();
    app.LoadSettings();
    EXPECT_EQ(count("SETTINGS: GammaControl is 2000, outside 0 to 100; 100 is used\n"), 1u) << log.Text();
    EXPECT_EQ(app.GetSettingInt("GammaControl"), 100);
}

TEST(ScreensaverSettings, AutostartCompareIgnoresCaseAndOffLeavesAnEmptyValue)
{
    PrivateSettings folders;
    CTestScreensaver app("/w");
    const std::string command = app.GetAutostartCommand();
    // The executable path is quoted, followed by the switch the app was started with.
    EXPECT_EQ(command, "\"" + Platform::GetExecutablePath() + "\" /w");

    std::string upper = command;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The command is stored in upper case to show that IsAutostartEnabled compares without regard
    // to case.
    RegWriteString(HKEY_CURRENT_USER, kRunKey, "TessalyAnimatedWallpaper", upper, false);
    app.IsAutostartEnabled();
    EXPECT_TRUE(app.IsAutostart());

    // The tray's item: inverts and writes.
    app.RequestAutostart(false);
    app.WriteAutostart();
    EXPECT_EQ(PrivateSettings::RunValue(), std::string());
    EXPECT_FALSE(fs::exists(folders.AutostartFile()));
    app.IsAutostartEnabled();
    EXPECT_FALSE(app.IsAutostart());

    // Switching back on writes the command in its original case and recreates the desktop file.
    app.RequestAutostart(true);
    app.WriteAutostart();
    EXPECT_EQ(PrivateSettings::RunValue(), command);
    const std::string entry = TempDir::Read(folders.AutostartFile());
    EXPECT_NE(entry.find("Exec="), std::string::npos);
    EXPECT_NE(entry.find(" /w\n"), std::string::npos);
    // Listed under the wallpaper's own name, where the desktop lets the user switch it off.
    EXPECT_NE(entry.find("\nName=" + app.GetWallpaperName() + "\n"), std::string::npos) << entry;
    // The entry must not be hidden, so that the desktop lists it.
    EXPECT_EQ(entry.find("NoDisplay=true"), std::string::npos) << entry;
}

TEST(ScreensaverSettings, EmulatedViewports)
{
    struct Case
    {
        DWORD width, height;
        float monitor;
        float emulated;
        D3DVIEWPORT9 expected;  // X, Y, Width, Height
    };
    const Case cases[] = {
        {1024, 768, 1.3333334f, 1.6f, {0, 64, 1024, 640, 0.0f, 1.0f}},     // letterbox
        {1920, 1080, 1.7777778f, 1.6f, {96, 0, 1728, 1080, 0.0f, 1.0f}},  // pillarbox
        {1280, 1024, 1.25f, 1.6f, {0, 112, 1280, 800, 0.0f, 1.0f}},
        {0, 0, 1.25f, 1.6f, {0, 0, 0, 0, 0.0f, 1.0f}},                    // no viewport: unchanged
    };
    for (const Case& c : cases) {
        const D3DVIEWPORT9 full{0, 0, c.width, c.height, 0.0f, 1.0f};
        const D3DVIEWPORT9 v = CScreensaverApp::EmulatedViewport(full, c.monitor, c.emulated);
        // Only X, Y, Width and Height are compared; MinZ and MaxZ are not checked.
        EXPECT_EQ(v.X, c.expected.X) << c.width << "x" << c.height;
        EXPECT_EQ(v.Y, c.expected.Y) << c.width << "x" << c.height;
        EXPECT_EQ(v.Width, c.expected.Width) << c.width << "x" << c.height;
        EXPECT_EQ(v.Height, c.expected.Height) << c.width << "x" << c.height;
    }
}

TEST(ScreensaverSettings, FormatStringKeepsLongTexts)
{
    EXPECT_EQ(FormatString("%i", 7), "7");
    EXPECT_EQ(FormatString("%s", ""), "");
    // 4090 characters is the longest text checked here that comes back exactly.
    const std::string limit(4090, 'x');
    EXPECT_EQ(FormatString("%s", limit.c_str()), limit);
    // A longer text is kept whole rather than lost.
    const std::string longer(4091, 'y');
    EXPECT_EQ(FormatString("%s", longer.c_str()), longer);
}

TEST(ScreensaverSettings, TextureSizeHalvesOnlyWithoutHighQuality)
{
    PrivateSettings folders;
    CTestScreensaver app;
    std::uint32_t width = 513;
    std::uint32_t height = 256;
    // High-quality textures are on by default, so the odd width 513 stays unchanged.
    app.ModifySize("a.dds", &width, &height);
    EXPECT_EQ(width, 513u);
    app.m_iHighQualityTextures = 0;
    app.ModifySize("a.dds", &width, &height);
    // With high quality off, sizes are halved with integer division: 513 becomes 256 and 256
    // becomes 128.
    EXPECT_EQ(width, 256u);
    EXPECT_EQ(height, 128u);
}

TEST(ScreensaverSettings, WidthClassFactors)
{
    PrivateSettings folders;
    CTestScreensaver app;
    // The boundaries are checked on both sides: 640 gives 1.5 but 641 gives 1.35, and 1280 gives
    // 1.1 but 1281 gives 1.0.
    const std::pair<unsigned, float> cases[] = {{640, 1.5f},  {641, 1.35f}, {800, 1.35f}, {1024, 1.2f},
                                                {1280, 1.1f}, {1281, 1.0f}, {3840, 1.0f}};
    for (const auto& [width, factor] : cases)
        EXPECT_EQ(app.GetWidthClassFactor(width), factor) << width;
}

TEST(ScreensaverSettings, TrayCommandsReachTheSettingsThroughTheWallpaperServices)
{
    PrivateSettings folders;
    // With DISPLAY and the session bus address removed, no tray icon can be shown, and the
    // commands are sent straight to the services.
    ScopedEnv display{"DISPLAY", std::nullopt};  // no tray host: the icon stays away
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    CTestScreensaver app("/w");
    app.LoadSettings();
    // The factory is called at once, and the test needs a non-null service object.
    std::unique_ptr<IShellWallpaper> services = MakeShellWallpaperFactory()();
    ASSERT_NE(services, nullptr);

    // The sounds command turns SoundsInWallpaper from its default 0 to 1 and stores it under the
    // product key in the whole-number form "2: 1".
    services->OnCommand(app, CScreensaverApp::kCmdSounds);
    EXPECT_EQ(app.GetSettingInt("SoundsInWallpaper"), 1);
    std::string stored;
    RegReadString(HKEY_LOCAL_MACHINE, "Software\\Tessaly\\Brindlecourt 3D Screensaver", "SoundsInWallpaper", stored,
                  false);
    EXPECT_EQ(stored, "2: 1");

    // The autostart command turns autostart on from off, writing both the Run value and the
    // desktop file.
    services->OnCommand(app, CScreensaverApp::kCmdAutostart);
    EXPECT_TRUE(app.IsAutostart());
    EXPECT_EQ(PrivateSettings::RunValue(), app.GetAutostartCommand());
    EXPECT_TRUE(fs::exists(folders.AutostartFile()));
}

} // namespace screensaver_settings_test
