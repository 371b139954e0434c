// The settings tree of the dialog: hardware tiers, defaults, stored values
// over them, and stored values that cannot be used.
#include "FrontEndFixture.h"

#include "support/LogCapture.h"

namespace settings_load_test {

namespace {

using namespace FrontEndTest;
using FrontEnd::ChooseHardwareDefaults;

// Each row gives vendor id, pixel shader number and video memory in MiB, then the expected
// quality, desktop-resolution flag, mode width and mode format.
TEST(HardwareDefaults, TierTable)
{
    struct Case
    {
        DWORD vendor;
        int ps;
        unsigned mib;
        int quality, desktop, width, format;
    };
    // For vendor 0x10DE with shader 20, 257 MiB gives quality 4 but 256 gives 3, 65 gives 2 but 64
    // gives 1, and 16 MiB keeps format 22 while 15 drops to 23; every row with quality 3 or more
    // also uses the desktop resolution, and shader numbers below 14 and other vendors get the
    // 800-wide mode.
    const Case cases[] = {
        {0x10DE, 20, 257, 4, 1, 1024, 22}, {0x10DE, 20, 256, 3, 1, 1024, 22}, {0x1002, 14, 129, 3, 1, 1024, 22},
        {0x1002, 14, 128, 2, 0, 1024, 22}, {0x10DE, 20, 65, 2, 0, 1024, 22},  {0x10DE, 20, 64, 1, 0, 1024, 22},
        {0x10DE, 20, 12, 1, 0, 1024, 23},  {0x10DE, 13, 512, 0, 0, 800, 22},  {0x1002, 11, 512, 0, 0, 800, 22},
        {0x8086, 30, 1024, 1, 0, 800, 22}, {0x8086, 30, 64, 0, 0, 800, 22},   {0, 30, 65, 1, 0, 800, 22},
        {0, 0, 0, 0, 0, 800, 23},          {0x10DE, 20, 15, 1, 0, 1024, 23},  {0x10DE, 20, 16, 1, 0, 1024, 22},
    };
    for (const Case& c : cases) {
        const FrontEnd::HardwareDefaults d = ChooseHardwareDefaults(c.vendor, c.ps, c.mib);
        const std::string what = std::to_string(c.vendor) + "/" + std::to_string(c.ps) + "/" + std::to_string(c.mib);
        EXPECT_EQ(d.graphicsQuality, c.quality) << what;
        EXPECT_EQ(d.useDesktopRes, c.desktop) << what;
        EXPECT_EQ(d.modeWidth, c.width) << what;
        // The height follows the width: 1024 pairs with 768, 800 with 600.
        EXPECT_EQ(d.modeHeight, c.width == 1024 ? 768 : 600) << what;
        EXPECT_EQ(d.modeFormat, c.format) << what;
    }
    // A version becomes major * 10 + minor, as 1.4 giving 14 and 1.3 giving 13 show.
    EXPECT_EQ(FrontEnd::PixelShaderNumber(D3DPS_VERSION(1, 4)), 14);
    EXPECT_EQ(FrontEnd::PixelShaderNumber(D3DPS_VERSION(1, 3)), 13);
}

class SettingsLoadTest : public FrontEndFixture
{
protected:
    // Reads a whole-number setting from the tree the dialog loaded.
    int Value(FrontEnd::CSettingsDlg& dialog, const char* key) { return dialog.Settings().Get(key).GetInt(); }
};

TEST_F(SettingsLoadTest, DefaultsFromTheAdapter)
{
    m_D3D.Adapters()[0].identifier.VendorId = 0x10DE;
    m_D3D.Adapters()[0].caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    // 257 MiB in bytes, one MiB above the border for the top tier in the table.
    m_VideoMemory = 257ull << 20;
    FrontEnd::CSettingsDlg dialog(System());
    dialog.LoadSettings();
    const std::pair<const char*, int> expected[] = {
        {"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},        {"ShowFPS", 0},
        {"GammaControl", 50},          {"DisableOnMouseActivate", 1}, {"DisableSound", 0},
        {"DisableMusic", 0},           {"MonitorAspectRatio", 4},     {"WidescreenMode", 0},
        {"GraphicsQuality", 4},        {"UseDesktopRes", 1},          {"ModeWidth", 1024},
        {"ModeHeight", 768},           {"ModeFormat", 22},            {"MusicVolumePercentage", 20},
        {"SoundsVolumePercentage", 100},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(Value(dialog, key), value) << key;
    // CurMonitor and UsePlaylist get no default; they are in the tree only once stored.
    EXPECT_FALSE(dialog.Settings().HasKey("CurMonitor", NodeValue::TypeInt));
    EXPECT_FALSE(dialog.Settings().HasKey("UsePlaylist", NodeValue::TypeInt));
}

TEST_F(SettingsLoadTest, NoDirect3DGivesTheLowestTier)
{
    m_bNoDirect3D = true;
    // A memory figure that would lift the tier if it were used.
    m_VideoMemory = 512ull << 20;
    FrontEnd::CSettingsDlg dialog(System());
    dialog.LoadSettings();
    EXPECT_EQ(Value(dialog, "GraphicsQuality"), 0);
    EXPECT_EQ(Value(dialog, "ModeWidth"), 800);
    // Without Direct3D no memory figure is asked for either.
    EXPECT_EQ(Value(dialog, "ModeFormat"), 23);
}

TEST_F(SettingsLoadTest, VideoMemoryOfTheStoredMonitor)
{
    // A second adapter, so that a stored index of 1 names a monitor that exists.
    AddAdapter(1280, 1024);
    std::vector<HMONITOR> asked;
    FrontEnd::SettingsSystem system = System();
    // Records which monitor each memory query asks about.
    system.videoMemory = [&](HMONITOR monitor) {
        asked.push_back(monitor);
        return std::uint64_t(1) << 30;
    };
    // One dialog for every case: GetVideoMemory reads CurMonitor afresh on each call.
    FrontEnd::CSettingsDlg dialog(system);
    const std::pair<const char*, std::uintptr_t> cases[] = {
        {"2: 1", 0x1001}, {"2: 7", 0x1000}, {"x", 0x1000}, {"2: -1", 0x1000}, {"", 0x1000}};
    for (const auto& [stored, monitor] : cases) {
        Put("CurMonitor", stored);
        asked.clear();
        EXPECT_EQ(dialog.GetVideoMemory(), std::uint64_t(1) << 30);
        // Each call asks exactly once.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(asked[0]), monitor) << stored;
    }
}

TEST_F(SettingsLoadTest, StoredValuesWinAndUnknownOnesTravel)
{
    m_D3D.Adapters()[0].identifier.VendorId = 0x10DE;
    m_VideoMemory = 1ull << 30;
    Put("GraphicsQuality", "2: 0");
    Put("MusicVolumePercentage", "2: 55");
    Put("Language", "3: de");
    // A value the dialog has no control for, in a form with another type prefix.
    Put("OnlyTheMainProgramKnows", "1: 0.250000");
    // Raw values without a type prefix, such as the playlist and the program path.
    Put("PlayList", "/music/a.ogg\n");
    Put("AppPath", "/opt/brindlecourt");
    FrontEnd::CSettingsDlg dialog(System());
    dialog.LoadSettings();
    EXPECT_EQ(Value(dialog, "GraphicsQuality"), 0);
    EXPECT_EQ(Value(dialog, "MusicVolumePercentage"), 55);
    // The playlist is not loaded into the settings tree as a string.
    EXPECT_FALSE(dialog.Settings().HasKey("PlayList", NodeValue::TypeString));

    // OK writes the tree back: the language and the main program's value
    // unchanged, the raw values left alone.
    ASSERT_TRUE(dialog.SaveSettings());
    EXPECT_EQ(Stored("Language"), "3: de");
    EXPECT_EQ(Stored("OnlyTheMainProgramKnows"), "1: 0.250000");
    EXPECT_EQ(Stored("PlayList"), "/music/a.ogg\n");
    EXPECT_EQ(Stored("AppPath"), "/opt/brindlecourt");
    // A stored value that wins over the tier default is written back unchanged.
    EXPECT_EQ(Stored("GraphicsQuality"), "2: 0");
}

TEST_F(SettingsLoadTest, StoredValuesOutsideTheirChoicesAreCorrectedWithALine)
{
    Put("GammaControl", "2: 1000");
    Put("GraphicsQuality", "2: 9");
    Put("ModeFormat", "2: 77");
    Put("SoundsVolumePercentage", "3: loud");
    Put("MusicVolumePercentage", "2: many");
    Put("MonitorAspectRatio", "2: 3");
    TestSupport::LogCapture log;
    FrontEnd::CSettingsDlg dialog(System());
    dialog.LoadSettings();
    // Out-of-range numbers are clamped to the nearer end of their range: 1000 becomes 100 and 9
    // becomes 4.
    EXPECT_EQ(Value(dialog, "GammaControl"), 100);
    EXPECT_EQ(Value(dialog, "GraphicsQuality"), 4);
    // The format takes its default instead of a clamped value, and its line says so.
    EXPECT_EQ(Value(dialog, "ModeFormat"), 23);
    EXPECT_EQ(Value(dialog, "SoundsVolumePercentage"), 100);
    // Unreadable text falls back to the default 20; no line for it is required here.
    EXPECT_EQ(Value(dialog, "MusicVolumePercentage"), 20);
    // 3 is one of the aspect ratio's choices, so it is kept and no line is logged for it.
    EXPECT_EQ(Value(dialog, "MonitorAspectRatio"), 3);
    const std::string text = log.Text();
    for (const char* line : {"SETTINGS: GammaControl is 1000, outside 0 to 100; 100 is used\n",
                             "SETTINGS: GraphicsQuality is 9, outside 0 to 4; 4 is used\n",
                             "SETTINGS: ModeFormat is 77, outside 22 to 23; the default 23 is used\n",
                             "SETTINGS: SoundsVolumePercentage is not a whole number; the default 100 is used\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("MonitorAspectRatio"), std::string::npos) << text;
}

} // namespace

} // namespace settings_load_test
