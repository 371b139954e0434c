// The settings dialog's controls, labels, OK and Cancel, the Visit button
// and the analytics session of an opening.
#include "DialogLanguage.h"
#include "FrontEndFixture.h"

#include "D3DApplication/AnalyticsSetup.h"
#include "support/LogCapture.h"
#include "support/StoredValueCases.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

namespace settings_dlg_test {

namespace {

using namespace FrontEndTest;
using namespace FrontEnd;

// Runs the dialog logic against a FakeSettingsView in place of a window, so tests read control
// states, texts and the end result straight from m_View; System(), the stored values and the fakes
// for Direct3D, analytics, the browser and the playlist dialog come from FrontEndFixture.
class SettingsDlgTest : public FrontEndFixture
{
protected:
    // Shared by every dialog Open makes; tests that need a fresh view for each dialog build their
    // own FakeSettingsView.
    FakeSettingsView m_View;
    // Builds the dialog on System() and fills m_View through OnInitDialog, as a real opening does;
    // the unique_ptr lets a test destroy the dialog early.
    std::unique_ptr<CSettingsDlg> Open()
    {
        auto dialog = std::make_unique<CSettingsDlg>(System());
        dialog->OnInitDialog(m_View);
        return dialog;
    }
    void Click(CSettingsDlg& dialog, int id)
    {
        // The view is flipped before the notification because the dialog reads the new check state
        // from the view when it handles the click, as a real check box has already changed by
        // then.
        m_View.Toggle(id);
        dialog.OnCommand(id, Notification::Clicked);
    }
    // Without both values no analytics client is made, as OptedOutOrUnconfiguredSendsNothing
    // shows, so tests that inspect m_pAnalytics call this before Open.
    void Configure()
    {
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kAnalyticsKey, "AnalyticsMeasurementId", "G-TEST", false), S_OK);
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kAnalyticsKey, "AnalyticsApiSecret", "secret", false), S_OK);
    }
};

TEST(SettingsLabels, Table)
{
    // The label formats come from the loaded dialog texts, so English is loaded first.
    PrepareDialogTexts("en");
    // The trackbar's 0 to 100 maps onto 0.50 to 1.50 as 0.5 + position / 100: 37 gives 0.87, and
    // 70 in the tests below gives 1.20.
    const std::pair<int, const char*> gamma[] = {{0, "Gamma control: 0.50"}, {50, "Gamma control: 1.00"},
                                                 {100, "Gamma control: 1.50"}, {37, "Gamma control: 0.87"}};
    for (const auto& [value, text] : gamma)
        EXPECT_EQ(GammaLabel(value), text);
    // The format is passed in; "%%" prints a literal percent sign after the number.
    EXPECT_EQ(VolumeLabel("Sounds volume: %.01i%%", 100), "Sounds volume: 100%");
    EXPECT_EQ(VolumeLabel("Music volume: %.01i%%", 0), "Music volume: 0%");
    // Positions outside 0 to 4 are clamped to the ends: 9 shows Maximal and -3 shows Minimal.
    const std::pair<int, const char*> quality[] = {{0, "Graphics quality: Minimal"}, {2, "Graphics quality: Middle"},
                                                   {4, "Graphics quality: Maximal"}, {9, "Graphics quality: Maximal"},
                                                   {-3, "Graphics quality: Minimal"}};
    for (const auto& [value, text] : quality)
        EXPECT_EQ(QualityLabel(value), text);
    // English uses the bare domain; any other language code becomes a subdomain.
    EXPECT_EQ(WebsiteAddress("en"), "https://tessaly.com?source=brindlecourt&url=settings_more");
    EXPECT_EQ(WebsiteAddress("ru"), "https://ru.tessaly.com?source=brindlecourt&url=settings_more");
}

TEST_F(SettingsDlgTest, ControlsShowTheSettings)
{
    // Stored whole numbers carry a "2: " prefix; 0 here means "do not disable", so the inverted
    // "Exit on mouse move" box shows checked.
    Put("DisableOnMouseActivate", "2: 0");
    Put("GammaControl", "2: 70");
    // Sounds off greys out the sounds trackbar and its label as well as clearing the box.
    Put("DisableSound", "2: 1");
    Put("UsePlaylist", "2: 1");
    auto dialog = Open();
    EXPECT_TRUE(m_View.GetCheck(kIdExitOnMouseMove));
    EXPECT_EQ(m_View.GetPos(kIdGammaTrackbar), 70);
    EXPECT_EQ(m_View.texts[kIdGammaLabel], "Gamma control: 1.20");
    EXPECT_FALSE(m_View.GetCheck(kIdEnableSounds));
    EXPECT_FALSE(m_View.IsEnabled(kIdSoundsTrackbar));
    EXPECT_FALSE(m_View.IsEnabled(kIdSoundsLabel));
    EXPECT_TRUE(m_View.GetCheck(kIdEnableMusic));
    EXPECT_TRUE(m_View.IsEnabled(kIdEditPlaylist));
    // Nothing is stored for the music volume, so the default 20 is shown.
    EXPECT_EQ(m_View.texts[kIdMusicLabel], "Music volume: 20%");
    EXPECT_EQ(m_View.ranges[kIdQualityTrackbar], (std::pair<int, int>{0, 4}));
    EXPECT_EQ(m_View.texts[kWindowCaption], "Brindlecourt 3D Screensaver 1.0 Configuration");
}

TEST_F(SettingsDlgTest, GammaNeedsTheAdaptersGammaRamp)
{
    // Clearing Caps2 drops the full-screen gamma capability the gamma controls depend on.
    m_D3D.Adapters()[0].caps.Caps2 = 0;
    auto dialog = Open();
    EXPECT_FALSE(m_View.IsEnabled(kIdGammaTrackbar));
    EXPECT_FALSE(m_View.IsEnabled(kIdGammaLabel));
    // With gamma unavailable the label shows the neutral position 50, not the stored value.
    EXPECT_EQ(m_View.texts[kIdGammaLabel], "Gamma control: 1.00");
}

TEST_F(SettingsDlgTest, MusicEnablingChain)
{
    auto dialog = Open();
    const int music[] = {kIdMusicTrackbar, kIdMusicLabel, kIdPlayMyMusic};
    EXPECT_FALSE(m_View.IsEnabled(kIdEditPlaylist));  // "Play my music" is off

    // Music off greys out its trackbar, label and "Play my music" box, and with them the playlist
    // button.
    Click(*dialog, kIdEnableMusic);  // off
    EXPECT_EQ(dialog->Settings().Get("DisableMusic").GetInt(), 1);
    for (int id : music)
        EXPECT_FALSE(m_View.IsEnabled(id)) << id;
    EXPECT_FALSE(m_View.IsEnabled(kIdEditPlaylist));

    Click(*dialog, kIdEnableMusic);  // on again, "Play my music" still off
    for (int id : music)
        EXPECT_TRUE(m_View.IsEnabled(id)) << id;
    EXPECT_FALSE(m_View.IsEnabled(kIdEditPlaylist));

    // The playlist button needs both music on and "Play my music" checked; this click supplies the
    // second.
    Click(*dialog, kIdPlayMyMusic);
    EXPECT_EQ(dialog->Settings().Get("UsePlaylist").GetInt(), 1);
    EXPECT_TRUE(m_View.IsEnabled(kIdEditPlaylist));
    // Turning music off and on again keeps UsePlaylist, so the playlist button comes back enabled.
    Click(*dialog, kIdEnableMusic);
    Click(*dialog, kIdEnableMusic);
    EXPECT_TRUE(m_View.IsEnabled(kIdEditPlaylist));

    // The button runs the playlist dialog, which the fixture counts in m_PlaylistRuns.
    dialog->OnCommand(kIdEditPlaylist, Notification::Clicked);
    EXPECT_EQ(m_PlaylistRuns, 1);
}

TEST_F(SettingsDlgTest, CheckBoxesStoreTheirSettings)
{
    auto dialog = Open();
    // Each click starts from the value the previous cases left, beginning with the defaults; the
    // "Enable" and "Exit" boxes store inverted "Disable" keys.
    const std::tuple<int, const char*, int> cases[] = {
        {kIdExitOnMouseMove, "DisableOnMouseActivate", 0},  // was unchecked (1): now checked stores 0
        {kIdEnableSounds, "DisableSound", 1},
        {kIdWidescreen, "WidescreenMode", 1},
        {kIdShowBlackScreens, "ShowBlackScreens", 0},
        {kIdShowFps, "ShowFPS", 1},
    };
    for (const auto& [id, key, value] : cases) {
        Click(*dialog, id);
        EXPECT_EQ(dialog->Settings().Get(key).GetInt(), value) << key;
    }
    // A second click restores the default 1, so the inversion holds both ways.
    Click(*dialog, kIdExitOnMouseMove);
    EXPECT_EQ(dialog->Settings().Get("DisableOnMouseActivate").GetInt(), 1);
    // A notification other than Clicked on a check box, and an unknown control id, both make
    // OnCommand answer false.
    EXPECT_FALSE(dialog->OnCommand(kIdExitOnMouseMove, Notification::SelEndOk));
    EXPECT_FALSE(dialog->OnCommand(4242, Notification::Clicked));
}

TEST_F(SettingsDlgTest, TrackbarsStoreEveryPosition)
{
    auto dialog = Open();
    // Each position is stored as it is reached, not only the last one.
    for (int position : {3, 4, 5}) {
        m_View.SetPos(kIdSoundsTrackbar, position);
        dialog->OnScroll(kIdSoundsTrackbar);
        EXPECT_EQ(dialog->Settings().Get("SoundsVolumePercentage").GetInt(), position);
    }
    EXPECT_EQ(m_View.texts[kIdSoundsLabel], "Sounds volume: 5%");
    m_View.SetPos(kIdQualityTrackbar, 3);
    dialog->OnScroll(kIdQualityTrackbar);
    // Position 3 lies between Middle (2) and Maximal (4) and shows High.
    EXPECT_EQ(m_View.texts[kIdQualityLabel], "Graphics quality: High");
    m_View.SetPos(kIdGammaTrackbar, 0);
    dialog->OnScroll(kIdGammaTrackbar);
    EXPECT_EQ(m_View.texts[kIdGammaLabel], "Gamma control: 0.50");
}

// What the dialog shows for a stored value: its control, or for the display
// mode, which the mode list shows only when the monitor offers it, the value
// the dialog holds and OK writes.
int Shown(const FakeSettingsView& view, CSettingsDlg& dialog, const std::string& name)
{
    // The aspect ratio is the data of the selected list item, not its index.
    if (name == "MonitorAspectRatio")
        return view.GetComboData(kIdAspectCombo, view.GetComboSel(kIdAspectCombo));
    if (name == "ShowBlackScreens")
        return view.GetCheck(kIdShowBlackScreens) ? 1 : 0;
    // Checked means the screensaver exits on mouse movement, which is stored as 0.
    if (name == "DisableOnMouseActivate")
        return view.GetCheck(kIdExitOnMouseMove) ? 0 : 1;
    if (name == "UseDesktopRes")
        return view.GetCheck(kIdUseDesktopRes) ? 1 : 0;
    // Trackbar settings are compared by position, since the position is what OK stores.
    const std::pair<const char*, int> trackbars[] = {{"GammaControl", kIdGammaTrackbar},
                                                     {"SoundsVolumePercentage", kIdSoundsTrackbar},
                                                     {"MusicVolumePercentage", kIdMusicTrackbar},
                                                     {"GraphicsQuality", kIdQualityTrackbar}};
    for (const auto& [setting, id] : trackbars)
        if (name == setting)
            return view.GetPos(id);
    // Everything else, the display mode included, comes from the dialog's settings tree.
    return dialog.Settings().Get(name).GetInt();
}

TEST_F(SettingsDlgTest, ControlsShowStoredValuesAsTheScreensaverUsesThem)
{
    // The adapter the main program's reads of the same rows run on.
    m_D3D.Adapters()[0].identifier.VendorId = TestSupport::kCaseAdapter.vendorId;
    m_D3D.Adapters()[0].caps.PixelShaderVersion = TestSupport::kCaseAdapter.pixelShaderVersion;
    // The adapter's memory is given in MiB and shifted into bytes: 256 MiB becomes 256 << 20 =
    // 268435456.
    m_VideoMemory = std::uint64_t(TestSupport::kCaseAdapter.videoMemoryMiB) << 20;
    // Each case stores one raw value, records the store file, opens a dialog and checks what it
    // shows against what the screensaver would use.
    for (const TestSupport::StoredValueCase& c : TestSupport::kStoredValueCases) {
        Put(c.name, c.stored);
        const std::string file = StoreFile();
        auto dialog = Open();
        const std::string what = std::string(c.name) + " " + c.stored;
        const std::string name = c.name;
        const int shown = Shown(m_View, *dialog, name);
        // A check box can show only on or off, so for these two only whether the value is zero is
        // compared.
        if (name == "ShowBlackScreens" || name == "DisableOnMouseActivate")
            EXPECT_EQ(shown != 0, c.used != 0) << what;
        else
            EXPECT_EQ(shown, c.used) << what;
        // Opening alone writes nothing, not even the corrected value.
        EXPECT_EQ(StoreFile(), file) << what;
        // OK keeps what the dialog shows.
        dialog->OnCommand(kIdOk, Notification::Clicked);
        // The stored text is replaced by the value in use, in the whole-number form.
        EXPECT_EQ(Stored(c.name), "2: " + std::to_string(c.used)) << what;
    }
}

TEST_F(SettingsDlgTest, WithoutTheAdapterDefaultsThatFollowItAreTheLowest)
{
    // No Direct3D to ask, or the maker llvmpipe names (none) without a
    // video-memory figure: the dialog takes the lowest tier's defaults, where
    // the main program, which knows its adapter, may run with others. With
    // Direct3D the mode list has the last word on the display mode: the
    // lowest tier's 16-bit mode is not among the monitor's, so it shows the
    // monitor's largest mode, as for any stored mode the monitor lacks.
    for (const bool noDirect3D : {true, false}) {
        m_bNoDirect3D = noDirect3D;
        // Vendor 0 and no video-memory figure leave the tier table nothing to go on.
        m_D3D.Adapters()[0].identifier.VendorId = 0;
        m_D3D.Adapters()[0].caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
        m_VideoMemory = 0;
        for (const TestSupport::StoredValueCase& c : TestSupport::kStoredValueCases) {
            // The "Mode" prefix marks the display-mode values, which with Direct3D follow the mode
            // list instead of the tier.
            const bool mode = std::string(c.name).rfind("Mode", 0) == 0;
            // Only values whose defaults depend on the adapter are checked here.
            if (!c.FollowsAdapter() || (mode && !noDirect3D))
                continue;
            Put(c.name, c.stored);
            // Captures the log lines the opening writes, so the line for this value can be
            // checked.
            TestSupport::LogCapture log;
            auto dialog = Open();
            const std::string what = std::string(c.name) + " " + c.stored + (noDirect3D ? ", no Direct3D" : "");
            EXPECT_EQ(Shown(m_View, *dialog, c.name), c.UsedWithoutAdapter()) << what;
            // Its line names what it shows.
            const std::string text = log.Text();
            // The search is limited to the line that starts with this value's name, up to its
            // newline, so another value's line cannot satisfy it.
            const std::size_t at = text.find(std::string("SETTINGS: ") + c.name + " ");
            ASSERT_NE(at, std::string::npos) << what << "\n" << text;
            EXPECT_NE(text.substr(at, text.find('\n', at) - at)
                          .find("; the default " + std::to_string(c.UsedWithoutAdapter()) + " is used"),
                      std::string::npos)
                << what << "\n"
                << text;
            // Cancel ends the dialog without storing, so the next case starts from its own Put
            // alone.
            dialog->OnCommand(kIdCancel, Notification::Clicked);
        }
    }
}

TEST_F(SettingsDlgTest, CancelWritesNothing)
{
    auto dialog = Open();
    m_View.SetPos(kIdMusicTrackbar, 90);
    dialog->OnScroll(kIdMusicTrackbar);
    Click(*dialog, kIdEnableSounds);
    dialog->OnCommand(kIdCancel, Notification::Clicked);
    EXPECT_EQ(m_View.endResult, CSettingsDlg::kResultCancel);
    // Absent before and absent afterwards: Cancel did not store the changed volume.
    EXPECT_EQ(Stored("MusicVolumePercentage"), std::nullopt);
    EXPECT_EQ(Stored("DisableSound"), std::nullopt);
    // m_Notified counts change notifications; none is sent without a save.
    EXPECT_EQ(m_Notified, 0);
}

TEST_F(SettingsDlgTest, OkWritesTheTreeAndNotifies)
{
    auto dialog = Open();
    m_View.SetPos(kIdMusicTrackbar, 90);
    dialog->OnScroll(kIdMusicTrackbar);
    dialog->OnCommand(kIdOk, Notification::Clicked);
    EXPECT_EQ(m_View.endResult, CSettingsDlg::kResultOk);
    EXPECT_EQ(Stored("MusicVolumePercentage"), "2: 90");
    // OK writes the whole tree, so the untouched default gamma is stored too.
    EXPECT_EQ(Stored("GammaControl"), "2: 50");
    EXPECT_EQ(m_Notified, 1);
    EXPECT_TRUE(m_View.errors.empty());
}

TEST_F(SettingsDlgTest, FailedSaveSaysWhyAndKeepsTheDialogForAnotherTry)
{
    // Each cause saves a different volume (89, 88, ...), so the line searched for cannot be left
    // over from an earlier cause.
    int music = 90;
    for (const SaveFailure& cause : SaveFailures()) {
        SCOPED_TRACE(cause.name);
        Put("MusicVolumePercentage", "2: 10");
        FakeSettingsView view;
        CSettingsDlg dialog(System());
        dialog.OnInitDialog(view);
        view.SetPos(kIdMusicTrackbar, --music);
        dialog.OnScroll(kIdMusicTrackbar);
        // The line the store file holds once the changed volume has been saved.
        const std::string stored = "value\tMusicVolumePercentage\t1\t2: " + std::to_string(music) + "\n";
        m_Notified = 0;
        // OK runs while the cause is in place; afterwards it is gone.
        cause.Try([&] { dialog.OnCommand(kIdOk, Notification::Clicked); });
        ASSERT_EQ(view.errors.size(), 1u);
        EXPECT_EQ(view.errors[0].first, "Error!");
        const std::string& text = view.errors[0].second;
        EXPECT_NE(text.find(cause.said), std::string::npos) << text;
        // The message must not carry the wording about the registry or administrative rights.
        for (const char* wrong : {"registry.", "administrative"})
            EXPECT_EQ(text.find(wrong), std::string::npos) << text;
        EXPECT_EQ(view.endResult, -100);  // still open
        EXPECT_EQ(m_Notified, 0);
        EXPECT_EQ(StoreFile().find(stored), std::string::npos) << StoreFile();

        // With the cause gone, OK again stores the same changes and ends.
        dialog.OnCommand(kIdOk, Notification::Clicked);
        EXPECT_EQ(view.endResult, CSettingsDlg::kResultOk);
        EXPECT_NE(StoreFile().find(stored), std::string::npos) << StoreFile();
        EXPECT_EQ(m_Notified, 1);
        // The successful retry adds no second box.
        EXPECT_EQ(view.errors.size(), 1u);
    }
}

TEST_F(SettingsDlgTest, VisitOpensTheSiteOfTheLanguage)
{
    Configure();
    // French makes both the address and the dialog texts French.
    Put("Language", "3: fr");
    auto dialog = Open();
    dialog->OnCommand(kIdVisit, Notification::Clicked);
    EXPECT_EQ(m_Opened, (std::vector<std::string>{"https://fr.tessaly.com?source=brindlecourt&url=settings_more"}));
    ASSERT_TRUE(m_pAnalytics);
    // The click is also reported as an analytics event, the last call the client received.
    EXPECT_EQ(m_pAnalytics->calls.back(), "event=VisitWebsiteClicked");
    // The dialog texts stay in the last language loaded, so English is restored for the tests that
    // follow.
    PrepareDialogTexts("en");
}

// No browser opened the site: the failure, which comes from another thread
// once xdg-open has given up, shows a box on the dialog's thread in the
// dialog's language, with the address to open by hand; a dialog that has
// gone meanwhile shows nothing.
TEST_F(SettingsDlgTest, VisitThatNoBrowserOpensSaysSoInABox)
{
    // One language case: the stored language value, the box caption, how the message begins and
    // the address that ends it.
    struct Case
    {
        const char* language;
        const char* caption;
        const char* start;
        const char* address;
    };
    const Case cases[] = {
        {"3: en", "Error!", "The web site could not be opened in a web browser.\n",
         "https://tessaly.com?source=brindlecourt&url=settings_more"},
        {"3: de", "Fehler!", "Die Webseite konnte in keinem Webbrowser geöffnet werden.\n",
         "https://de.tessaly.com?source=brindlecourt&url=settings_more"},
    };
    // Clicks Visit in a new dialog on view, with nothing of an earlier click
    // left over; the dialog is handed back to keep or to let go.
    const auto clickVisit = [&](FakeSettingsView& view) {
        // Callbacks captured for an earlier click would otherwise be run again below.
        m_OpenFailures.clear();
        m_DialogThreadWork.clear();
        auto dialog = std::make_unique<CSettingsDlg>(System());
        dialog->OnInitDialog(view);
        dialog->OnCommand(kIdVisit, Notification::Clicked);
        return dialog;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Put("Language", c.language);
        FakeSettingsView view;
        const auto dialog = clickVisit(view);
        // The fake browser launch reports exactly one failure callback for the click.
        ASSERT_EQ(m_OpenFailures.size(), 1u);
        EXPECT_TRUE(view.errors.empty());
        // Runs the failure as the waiting thread would.
        m_OpenFailures[0]();
        // Not on the failing thread: only once the dialog's thread runs it.
        EXPECT_TRUE(view.errors.empty());
        ASSERT_EQ(m_DialogThreadWork.size(), 1u);
        // The queued job, run as the dialog's thread would, shows the box.
        m_DialogThreadWork[0]();
        ASSERT_EQ(view.errors.size(), 1u);
        EXPECT_EQ(view.errors[0].first, c.caption);
        // The message begins with the translated sentence and ends with the address to open by
        // hand.
        EXPECT_EQ(view.errors[0].second.rfind(c.start, 0), 0u) << view.errors[0].second;
        EXPECT_EQ(view.errors[0].second.substr(view.errors[0].second.size() - std::strlen(c.address)), c.address);
        // The box leaves the settings dialog open.
        EXPECT_EQ(view.endResult, -100);
    }
    {
        FakeSettingsView view;
        // The dialog is destroyed before the failure arrives; the queued job must then show
        // nothing.
        clickVisit(view).reset();
        ASSERT_EQ(m_OpenFailures.size(), 1u);
        m_OpenFailures[0]();
        ASSERT_EQ(m_DialogThreadWork.size(), 1u);
        m_DialogThreadWork[0]();
        EXPECT_TRUE(view.errors.empty());
    }
    // English texts again for the tests that follow.
    PrepareDialogTexts("en");
}

TEST_F(SettingsDlgTest, AnalyticsSessionOfAnOpening)
{
    Configure();
    Put("Language", "3: de");
    // The primary adapter's mode becomes sr and the first screen_size; the added adapter becomes
    // screen_size2 and makes screen_count 2.
    m_D3D.Adapters()[0].currentMode = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
    AddAdapter(1280, 1024);
    auto dialog = Open();
    ASSERT_TRUE(m_pAnalytics);
    const std::vector<std::string>& calls = m_pAnalytics->calls;
    ASSERT_FALSE(calls.empty());
    // The client id differs from run to run, so only the start of the session call is compared.
    EXPECT_EQ(calls[0].rfind("client session=1 first=1 id=", 0), 0u) << calls[0];
    const std::vector<std::string> rest(calls.begin() + 1, calls.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"app_name=Brindlecourt", "app_version=1.0.5", "sr=1920x1080", "ul=de",
                                              "language=de", "os_version=6.1.0", "screen_count=2",
                                              "screen_size=1920x1080", "screen_size2=1280x1024", "country=DE",
                                              "os_language=de", "view=Brindlecourt/Settings"}));
    // The session counter is kept under the analytics key as plain text, without the type prefix
    // of the product's values.
    EXPECT_EQ(Stored("SessionCount", kAnalyticsKey), "1");
    PrepareDialogTexts("en");
}

TEST_F(SettingsDlgTest, OptedOutOrUnconfiguredSendsNothing)
{
    // No destination configured: no client, no session counted.
    auto first = Open();
    EXPECT_FALSE(m_pAnalytics);
    EXPECT_EQ(Stored("SessionCount", kAnalyticsKey), std::nullopt);

    Configure();
    // The opt-out value is present but empty; its presence alone turns analytics off.
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kAnalyticsKey, "DisableAnalytics", "", false), S_OK);
    FakeSettingsView view;
    CSettingsDlg second(System());
    second.OnInitDialog(view);
    EXPECT_FALSE(m_pAnalytics);
    EXPECT_EQ(Stored("SessionCount", kAnalyticsKey), std::nullopt);

    // A present but empty client id keeps analytics off as well.
    HKEY key = nullptr;
    // The opt-out is removed so that the empty client id is the only thing left to keep analytics
    // off.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAnalyticsKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    RegDeleteValueA(key, "DisableAnalytics");
    RegCloseKey(key);
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kAnalyticsKey, "ClientGuid", "", false), S_OK);
    FakeSettingsView thirdView;
    CSettingsDlg third(System());
    third.OnInitDialog(thirdView);
    EXPECT_FALSE(m_pAnalytics);
    EXPECT_EQ(Stored("SessionCount", kAnalyticsKey), std::nullopt);
}

} // namespace

} // namespace settings_dlg_test
