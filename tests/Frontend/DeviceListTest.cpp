// Adapters, modes and monitors, and the monitor, mode and aspect controls.
#include "FrontEndFixture.h"

namespace device_list_test {

namespace {

using namespace FrontEndTest;
using namespace FrontEnd;

// The fixture supplies a fake Direct3D (m_D3D), stored settings (Put), extra adapters (AddAdapter)
// and a switch that hides Direct3D. Each test edits these before Open, because OnInitDialog reads
// them only once.
class DeviceListTest : public FrontEndFixture
{
protected:
    // Opens the dialog on a fake view: settings, devices, controls.
    std::unique_ptr<CSettingsDlg> Open(FakeSettingsView& view)
    {
        auto dialog = std::make_unique<CSettingsDlg>(System());
        // OnInitDialog reads the settings and devices and then fills the fake view's combos and
        // checkboxes. The tests inspect both the view and dialog->Settings() afterwards.
        dialog->OnInitDialog(view);
        return dialog;
    }
};

// CompareDisplayModes puts wider modes first, then taller ones. At equal size, R5G6B5 comes before
// X8R8G8B8.
TEST(DisplayModes, SortOrder)
{
    std::vector<D3DDISPLAYMODE> modes{{800, 600, 0, D3DFMT_X8R8G8B8},
                                      {1024, 768, 0, D3DFMT_R5G6B5},
                                      {1024, 768, 0, D3DFMT_X8R8G8B8},
                                      {1024, 1024, 0, D3DFMT_X8R8G8B8},
                                      {2560, 1440, 0, D3DFMT_X8R8G8B8}};
    std::sort(modes.begin(), modes.end(), CompareDisplayModes);
    const std::vector<std::tuple<UINT, UINT, D3DFORMAT>> expected{{2560, 1440, D3DFMT_X8R8G8B8},
                                                                  {1024, 1024, D3DFMT_X8R8G8B8},
                                                                  {1024, 768, D3DFMT_R5G6B5},
                                                                  {1024, 768, D3DFMT_X8R8G8B8},
                                                                  {800, 600, D3DFMT_X8R8G8B8}};
    for (std::size_t i = 0; i < modes.size(); ++i)
        EXPECT_EQ(std::make_tuple(modes[i].Width, modes[i].Height, modes[i].Format), expected[i]) << i;
}

// WidescreenAllowed takes an aspect value and a desktop size. The cases show that values 0 and 1
// allow it even at 1920 x 1080, and that 2, 3 and 5 never allow it. Value 4 allows it for 1280 x
// 1024 and 1024 x 768, but not for the wider 1920 x 1080 or 1680 x 1050, nor for a 0 x 0 size.
TEST(DisplayModes, WidescreenRule)
{
    const std::tuple<int, UINT, UINT, bool> cases[] = {
        {0, 1920, 1080, true}, {1, 1920, 1080, true},  {2, 1280, 1024, false}, {3, 1280, 1024, false},
        {5, 1280, 1024, false}, {4, 1280, 1024, true}, {4, 1920, 1080, false}, {4, 1680, 1050, false},
        {4, 1024, 768, true},   {4, 0, 0, false},
    };
    for (const auto& [aspect, width, height, allowed] : cases)
        EXPECT_EQ(WidescreenAllowed(aspect, width, height), allowed) << aspect << " " << width << "x" << height;
}

// In the expected list, 320 x 240 and 640 x 400 are dropped. 1024 x 768 at 60 and 75 Hz appears
// once. 1920 x 1080 in R5G6B5 is dropped because 32-bit modes exist. The remaining five are sorted
// largest first.
TEST_F(DeviceListTest, ModesAreFilteredListedOnceAndSorted)
{
    auto& modes = m_D3D.Adapters()[0].modes;
    modes = {{640, 480, 60, D3DFMT_X8R8G8B8},  {320, 240, 60, D3DFMT_X8R8G8B8},  {1024, 768, 60, D3DFMT_X8R8G8B8},
             {1024, 768, 75, D3DFMT_X8R8G8B8}, {640, 400, 60, D3DFMT_X8R8G8B8},  {1280, 720, 60, D3DFMT_X8R8G8B8},
             {1280, 1024, 60, D3DFMT_X8R8G8B8}, {1920, 1080, 60, D3DFMT_R5G6B5}, {1280, 960, 60, D3DFMT_X8R8G8B8}};
    FakeSettingsView view;
    auto dialog = Open(view);
    EXPECT_EQ(view.ComboTexts(kIdModeCombo), (std::vector<std::string>{"1280 x 1024", "1280 x 960", "1280 x 720",
                                                                        "1024 x 768", "640 x 480"}));
    ASSERT_EQ(dialog->Adapters().size(), 1u);
    // Hardware first, then the reference device, both with the same list.
    ASSERT_EQ(dialog->Adapters()[0].devices.size(), 2u);
    EXPECT_EQ(dialog->Adapters()[0].devices[0].description, "HAL");
    EXPECT_EQ(dialog->Adapters()[0].devices[1].description, "REF");
    const ModeInfo& first = dialog->Adapters()[0].devices[0].modes[0];
    // These are the values the fake reports for the first mode, checked so the lookup is confirmed
    // to reach the mode records.
    EXPECT_EQ(first.vertexProcessing, 64u);
    EXPECT_EQ(first.depthStencilFormat, D3DFMT_D32);
}

// The only 32-bit mode here, 320 x 200, is itself filtered out as too small. The filter then
// counts no 32-bit modes and keeps the 16-bit ones.
TEST_F(DeviceListTest, SixteenBitModesOnlyWithoutThirtyTwoBitOnes)
{
    auto& modes = m_D3D.Adapters()[0].modes;
    modes = {{800, 600, 60, D3DFMT_R5G6B5}, {1024, 768, 60, D3DFMT_R5G6B5}, {320, 200, 60, D3DFMT_X8R8G8B8}};
    FakeSettingsView view;
    auto dialog = Open(view);
    ASSERT_EQ(dialog->Adapters().size(), 1u);
    const auto& listed = dialog->Adapters()[0].devices[0].modes;
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].format, D3DFMT_R5G6B5);
    EXPECT_EQ(view.ComboTexts(kIdModeCombo), (std::vector<std::string>{"1024 x 768", "800 x 600"}));
}

// With one monitor the monitor combo is disabled. The blank-screens box is checked but disabled.
TEST_F(DeviceListTest, SingleMonitor)
{
    FakeSettingsView view;
    auto dialog = Open(view);
    EXPECT_EQ(view.ComboTexts(kIdMonitorCombo), (std::vector<std::string>{"Monitor 1"}));
    EXPECT_FALSE(view.IsEnabled(kIdMonitorCombo));
    EXPECT_FALSE(view.IsEnabled(kIdShowBlackScreens));
    EXPECT_TRUE(view.GetCheck(kIdShowBlackScreens));
}

// Two adapters reporting a group of 2 add one multi-monitor entry per master. The item data of
// such an entry is 1000 plus the monitor index, so 1001 means monitor 2 as master.
TEST_F(DeviceListTest, TwoMonitorsOnOneAdapterGroup)
{
    AddAdapter(1280, 1024);
    for (auto& adapter : m_D3D.Adapters())
        adapter.caps.NumberOfAdaptersInGroup = 2;
    FakeSettingsView view;
    auto dialog = Open(view);
    EXPECT_EQ(view.ComboTexts(kIdMonitorCombo),
              (std::vector<std::string>{"Monitor 1", "Monitor 2", "Multi-monitor: Monitor 1 master",
                                        "Multi-monitor: Monitor 2 master"}));
    // The stored EnableMultiMonitorMode (default 1) with monitor 0 selects its multi-monitor entry.
    EXPECT_EQ(view.SelectedText(kIdMonitorCombo), "Multi-monitor: Monitor 1 master");
    EXPECT_FALSE(view.IsEnabled(kIdShowBlackScreens));

    ASSERT_TRUE(view.SelectData(kIdMonitorCombo, 1));
    // Data 1 is a plain monitor. It clears the multi-monitor flag, stores the index and enables
    // the blank-screens box, which is only usable outside multi-monitor mode.
    dialog->OnCommand(kIdMonitorCombo, Notification::SelEndOk);
    EXPECT_EQ(dialog->Settings().Get("EnableMultiMonitorMode").GetInt(), 0);
    EXPECT_EQ(dialog->Settings().Get("CurMonitor").GetInt(), 1);
    EXPECT_TRUE(view.IsEnabled(kIdShowBlackScreens));

    ASSERT_TRUE(view.SelectData(kIdMonitorCombo, 1001));
    dialog->OnCommand(kIdMonitorCombo, Notification::SelEndOk);
    EXPECT_EQ(dialog->Settings().Get("EnableMultiMonitorMode").GetInt(), 1);
    EXPECT_EQ(dialog->Settings().Get("CurMonitor").GetInt(), 1);
    EXPECT_FALSE(view.IsEnabled(kIdShowBlackScreens));
}

// Without a group count on the adapters, the combo lists only the plain monitors but stays
// enabled, because there is a real choice to make.
TEST_F(DeviceListTest, TwoSeparateAdaptersHaveNoMultiMonitorEntries)
{
    AddAdapter(1280, 1024);
    FakeSettingsView view;
    auto dialog = Open(view);
    EXPECT_EQ(view.ComboTexts(kIdMonitorCombo), (std::vector<std::string>{"Monitor 1", "Monitor 2"}));
    EXPECT_TRUE(view.IsEnabled(kIdMonitorCombo));
}

// A stored CurMonitor of 5 with only two monitors falls back to 0.
TEST_F(DeviceListTest, MonitorChoiceOutOfRangeIsReset)
{
    AddAdapter(1280, 1024);
    Put("CurMonitor", "2: 5");
    FakeSettingsView view;
    auto dialog = Open(view);
    EXPECT_EQ(dialog->Settings().Get("CurMonitor").GetInt(), 0);
}

// The first adapter's modes are cleared, so it offers no device and is left out. The one record
// kept still carries ordinal 1 and the name "Monitor 2".
TEST_F(DeviceListTest, AdapterWithoutDeviceKeepsItsOrdinal)
{
    // The first adapter offers nothing; the second's record and monitor must
    // still ask Direct3D about ordinal 1.
    AddAdapter(1280, 1024);
    m_D3D.Adapters()[0].modes.clear();
    FakeSettingsView view;
    auto dialog = Open(view);
    ASSERT_EQ(dialog->Adapters().size(), 1u);
    EXPECT_EQ(dialog->Adapters()[0].ordinal, 1u);
    EXPECT_EQ(dialog->Monitors()[0].name, "Monitor 2");
    EXPECT_EQ(dialog->Adapters()[0].desktopMode.Width, 1280u);
}

// With two added adapters there are three monitors. Monitor 0 writes the plain
// ModeWidth/Height/Format keys, and any other monitor writes keys with its index appended.
// Changing monitor 2 leaves the plain keys at monitor 0's choice.
TEST_F(DeviceListTest, ModeSelectionWritesThePerMonitorKeys)
{
    AddAdapter(1280, 1024);
    AddAdapter(1920, 1080);
    Put("UseDesktopRes", "2: 0");
    FakeSettingsView view;
    auto dialog = Open(view);
    ASSERT_TRUE(view.IsEnabled(kIdModeCombo));

    // Monitor 0: the plain keys.
    view.SetComboSel(kIdModeCombo, 1);
    dialog->OnCommand(kIdModeCombo, Notification::SelEndOk);
    const ModeInfo& mode1 = dialog->Adapters()[0].devices[0].modes[1];
    EXPECT_EQ(dialog->Settings().Get("ModeWidth").GetInt(), static_cast<int>(mode1.width));
    EXPECT_FALSE(dialog->Settings().HasKey("ModeWidth0", NodeValue::TypeInt));

    // Monitor 2: the keys with the index.
    ASSERT_TRUE(view.SelectData(kIdMonitorCombo, 2));
    dialog->OnCommand(kIdMonitorCombo, Notification::SelEndOk);
    view.SetComboSel(kIdModeCombo, 2);
    dialog->OnCommand(kIdModeCombo, Notification::SelEndOk);
    const ModeInfo& mode2 = dialog->Adapters()[2].devices[0].modes[2];
    EXPECT_EQ(dialog->Settings().Get("ModeWidth2").GetInt(), static_cast<int>(mode2.width));
    EXPECT_EQ(dialog->Settings().Get("ModeHeight2").GetInt(), static_cast<int>(mode2.height));
    EXPECT_EQ(dialog->Settings().Get("ModeFormat2").GetInt(), static_cast<int>(mode2.format));
    EXPECT_EQ(dialog->Settings().Get("ModeWidth").GetInt(), static_cast<int>(mode1.width));
}

// A stored 1234 x 567 matches no mode, so the first, largest mode is selected. It is written to
// the settings when the dialog opens, not later when OK is pressed.
TEST_F(DeviceListTest, StoredModeAndDesktopMode)
{
    // A stored mode the adapter does not offer selects the first, largest
    // one, and that is the mode OK stores: the one the user saw.
    Put("UseDesktopRes", "2: 0");
    Put("ModeWidth", "2: 1234");
    Put("ModeHeight", "2: 567");
    FakeSettingsView view;
    auto dialog = Open(view);
    EXPECT_EQ(view.SelectedText(kIdModeCombo), "1920 x 1080");
    EXPECT_EQ(dialog->Settings().Get("ModeWidth").GetInt(), 1920);
    EXPECT_EQ(dialog->Settings().Get("ModeHeight").GetInt(), 1080);
    EXPECT_EQ(dialog->Settings().Get("ModeFormat").GetInt(), static_cast<int>(D3DFMT_X8R8G8B8));

    // The desktop's mode: the combo is disabled and shows 1920 x 1080 of the fake desktop.
    view.SetComboSel(kIdModeCombo, 3);
    dialog->OnCommand(kIdModeCombo, Notification::SelEndOk);
    view.Toggle(kIdUseDesktopRes);
    dialog->OnCommand(kIdUseDesktopRes, Notification::Clicked);
    EXPECT_EQ(dialog->Settings().Get("UseDesktopRes").GetInt(), 1);
    EXPECT_FALSE(view.IsEnabled(kIdModeCombo));
    EXPECT_EQ(view.SelectedText(kIdModeCombo), "1920 x 1080");
    // Unchecking goes back to the device's current mode.
    view.Toggle(kIdUseDesktopRes);
    dialog->OnCommand(kIdUseDesktopRes, Notification::Clicked);
    EXPECT_TRUE(view.IsEnabled(kIdModeCombo));
    EXPECT_EQ(view.GetComboSel(kIdModeCombo), 3);
    EXPECT_EQ(dialog->Settings().Get("ModeWidth").GetInt(),
              static_cast<int>(dialog->Adapters()[0].devices[0].modes[3].width));
}

// The dialog is reopened once per monitor. GetWithFallback reads ModeWidthN when it exists and
// ModeWidth otherwise, which lets one check cover both key styles.
TEST_F(DeviceListTest, ModeShownIsTheModeStoredOnEveryMonitor)
{
    // Monitor 1 offers its stored mode: it keeps sharing the plain keys.
    // Monitor 2 does not: its first mode is shown and stored as its own.
    AddAdapter(1280, 1024);
    AddAdapter(1920, 1080);
    Put("UseDesktopRes", "2: 0");
    Put("ModeWidth", "2: 1280");
    Put("ModeHeight", "2: 1024");
    Put("ModeFormat", "2: 22");
    Put("ModeWidth2", "2: 1600");
    Put("ModeHeight2", "2: 1200");
    struct Case
    {
        int monitor;
        const char* shown;
        const char* widthKey;
        int width;
        bool ownKeys;
    };
    const Case cases[] = {
        {1, "1280 x 1024", "ModeWidth", 1280, false},
        {2, "1920 x 1080", "ModeWidth2", 1920, true},
    };
    for (const Case& c : cases) {
        Put("CurMonitor", "2: " + std::to_string(c.monitor));
        FakeSettingsView view;
        auto dialog = Open(view);
        EXPECT_EQ(view.SelectedText(kIdModeCombo), c.shown) << c.monitor;
        EXPECT_EQ(dialog->Settings().GetWithFallback(c.widthKey, "ModeWidth").GetInt(), c.width) << c.monitor;
        EXPECT_EQ(dialog->Settings().HasKey("ModeWidth" + std::to_string(c.monitor), NodeValue::TypeInt), c.ownKeys)
            << c.monitor;
    }
}

// The aspect combo's item data does not follow its positions: position 4 (21:9) holds 5 and
// position 5 (Autodetect) holds 4. Autodetect is the default. With a 1280 x 1024 desktop it
// enables widescreen emulation, just as WidescreenAllowed(4, 1280, 1024) does.
TEST_F(DeviceListTest, AspectCombo)
{
    m_D3D.Adapters()[0].currentMode = D3DDISPLAYMODE{1280, 1024, 60, D3DFMT_X8R8G8B8};
    FakeSettingsView view;
    auto dialog = Open(view);
    EXPECT_EQ(view.ComboTexts(kIdAspectCombo),
              (std::vector<std::string>{"5:4 (most LCDs 17-19\")", "4:3 (CRT, most LCDs 15, 20-21\")",
                                        "16:9 (widescreen LCDs)", "16:10 (most widescreen LCDs)",
                                        "21:9 (ultra widescreen LCDs)", "Autodetect"}));
    EXPECT_EQ(view.GetComboData(kIdAspectCombo, 4), 5);
    EXPECT_EQ(view.GetComboData(kIdAspectCombo, 5), 4);
    EXPECT_EQ(view.SelectedText(kIdAspectCombo), "Autodetect");
    EXPECT_TRUE(view.IsEnabled(kIdWidescreen));

    view.SetComboSel(kIdAspectCombo, 2);
    // Both notifications are sent, in the order a real combo sends them. After this, data 2 (16:9)
    // is stored and widescreen is disabled.
    dialog->OnCommand(kIdAspectCombo, Notification::SelChange);
    dialog->OnCommand(kIdAspectCombo, Notification::SelEndOk);
    EXPECT_FALSE(view.IsEnabled(kIdWidescreen));
    EXPECT_EQ(dialog->Settings().Get("MonitorAspectRatio").GetInt(), 2);
}

// Without Direct3D, the monitor and mode combos stay empty, while the aspect combo, which needs no
// device, still gets its six entries.
TEST_F(DeviceListTest, NoDirect3DLeavesTheListsEmpty)
{
    m_bNoDirect3D = true;
    FakeSettingsView view;
    auto dialog = Open(view);
    EXPECT_TRUE(view.ComboTexts(kIdMonitorCombo).empty());
    EXPECT_TRUE(view.ComboTexts(kIdModeCombo).empty());
    EXPECT_EQ(view.ComboTexts(kIdAspectCombo).size(), 6u);
}

} // namespace

} // namespace device_list_test
