// The settings dialog's opening, its check boxes, trackbars and labels, OK
// and the Visit button. Devices and the monitor, mode and aspect controls are
// in DeviceList.cpp, the settings tree's filling in SettingsLoad.cpp, the
// analytics session in SettingsAnalytics.cpp.
#include "SettingsDlg.h"

#include "DialogLanguage.h"
#include "FrontEndNames.h"
#include "MainProgram.h"

#include "D3DApplication/AdapterMemory.h"
#include "D3DApplication/AnalyticsClient.h"
#include "D3DApplication/AnalyticsSetup.h"
#include "D3DApplication/GoogleAnalytics4.h"
#include "Platform/Displays.h"
#include "Platform/Process.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"

#include <algorithm>

namespace FrontEnd {

namespace {

// The box of a "Visit..." that no browser answered; the address follows.
constexpr const char* kTextSiteNotOpened =
    "The web site could not be opened in a web browser.\nOpen this address in a browser yourself:\n\n%s";

// The graphics quality levels' names, by value.
constexpr const char* kQualityNames[] = {"Minimal", "Low", "Middle", "High", "Maximal"};

// Trackbars, the setting each moves and the label that shows it.
struct TrackbarBinding
{
    // The trackbar's control id.
    int trackbar;
    // The settings key that stores the trackbar's position.
    const char* key;
    // The label control that shows the value.
    int label;
};
// OnScroll looks trackbars up in this table; a trackbar not listed is ignored.
constexpr TrackbarBinding kTrackbars[] = {
    {kIdSoundsTrackbar, "SoundsVolumePercentage", kIdSoundsLabel},
    {kIdMusicTrackbar, "MusicVolumePercentage", kIdMusicLabel},
    {kIdGammaTrackbar, "GammaControl", kIdGammaLabel},
    {kIdQualityTrackbar, "GraphicsQuality", kIdQualityLabel},
};

bool MonitorInfoOfDisplay(HMONITOR monitor, MonitorEntry& entry)
{
    // Our Direct3D layer names display i by the handle i + 1.
    const int index = static_cast<int>(reinterpret_cast<std::uintptr_t>(monitor)) - 1;
    Platform::DisplayInfo display;
    // Handle 0 gives index -1 and is refused, as is any index for which the platform reports no
    // display.
    if (index < 0 || !Platform::GetDisplayInfo(index, display))
        return false;
    // Right and bottom are the far edges: a display at (1920, 0) sized 1280x1024 gives {1920, 0,
    // 3200, 1024}.
    entry.rect = RECT{display.x, display.y, display.x + display.width, display.y + display.height};
    entry.name = display.name;
    return true;
}

} // namespace

std::string GammaLabel(int gammaControl)
{
    // Maps the 0..100 trackbar to 0.50..1.50: 50 gives 1.00 and 100 gives 1.50.
    const float gamma = static_cast<float>(gammaControl) / 100.0f + 0.5f;
    return FormatString(TrFormat("Gamma control: %.2f").c_str(), static_cast<double>(gamma));
}

std::string VolumeLabel(const char* englishFormat, int percent)
{
    // The English format selects its translation, and the percent is formatted into the translated
    // text.
    return FormatString(TrFormat(englishFormat).c_str(), percent);
}

std::string QualityLabel(int graphicsQuality)
{
    // The trackbar cannot show a level outside its range, so neither does the label.
    const int level = std::clamp(graphicsQuality, 0, 4);
    // Example: a stored 7 shows level 4, "Maximal", and -1 shows "Minimal"; the level name is
    // translated separately from the format.
    return FormatString(TrFormat("Graphics quality: %s").c_str(), Tr(kQualityNames[level]).c_str());
}

std::string WebsiteAddress(const std::string& languageTag)
{
    std::string root = "https://tessaly.com";
    // Three language tags have their own host; any other tag, an empty one included, uses the
    // default host, and the same query is appended to every host.
    if (languageTag == "de")
        root = "https://de.tessaly.com";
    else if (languageTag == "fr")
        root = "https://fr.tessaly.com";
    else if (languageTag == "ru")
        root = "https://ru.tessaly.com";
    return root + "?source=brindlecourt&url=settings_more";
}

SettingsSystem DefaultSettingsSystem()
{
    SettingsSystem system;
    system.createDirect3D = [] { return Direct3DCreate9(D3D_SDK_VERSION); };
    system.monitorInfo = MonitorInfoOfDisplay;
    system.videoMemory = [](HMONITOR monitor) -> std::uint64_t {
        DWORD bytes = 0;
        // 0 means the memory could not be read.
        return SUCCEEDED(GetAdapterMemoryWmi(monitor, bytes)) ? bytes : 0;
    };
    system.notifyMainProgram = [] { NotifyMainProgram(); };
    system.openAddress = [](const std::string& address, std::function<void()> failed) {
        // xdg-open tries one browser after another and names each one it
        // does not find: that goes to the log, and only its verdict counts.
        const bool started = Platform::StartProcessWatched(
            {"xdg-open", address}, [address, failed](const Platform::ProcessEnd& end) {
                if (end.Succeeded())
                    return;
                LogPrintf(&g_Log, "SETTINGS: no web browser opened %s (xdg-open: %s)\n", address.c_str(),
                          end.lastLine.empty() ? "no reason given" : end.lastLine.c_str());
                failed();
            });
        if (!started) {
            LogPrintf(&g_Log, "SETTINGS: no web browser opened %s (xdg-open cannot be started)\n", address.c_str());
            failed();
        }
    };
    // Does nothing here, so the Edit button has no effect with these hooks.
    system.editPlaylist = [] {};
    system.createAnalyticsClient = CreateGoogleAnalytics4Client;
    // Copies three of the collected facts; the rest are not used.
    system.systemFacts = [](std::string& osVersion, std::string& country, std::string& osLanguage) {
        AnalyticsFacts facts;
        FillSystemAnalyticsFacts(facts);
        osVersion = facts.osVersion;
        country = facts.country;
        osLanguage = facts.osLanguage;
    };
    return system;
}

CSettingsDlg::CSettingsDlg(SettingsSystem system) : m_System(std::move(system)) {}

CSettingsDlg::~CSettingsDlg() = default;

void CSettingsDlg::OnInitDialog(CSettingsView& view)
{
    m_pView = &view;
    // The language is chosen first, because the translations and every formatted label below
    // depend on it.
    m_LanguageTag = SelectLanguage();
    PrepareDialogTexts(m_LanguageTag);
    // The caption and the four value labels are written below from their
    // translated formats; their template texts ("Gamma control: 1.0") are
    // never shown and have nothing to translate.
    TranslateDialog(view, {kWindowCaption, kIdGammaLabel, kIdSoundsLabel, kIdMusicLabel, kIdQualityLabel});

    // LoadSettings and BuildDeviceList run before any Get call and before m_Caps is read below.
    LoadSettings();
    BuildDeviceList();

    view.SetCheck(kIdShowFps, Get("ShowFPS") != 0);
    // Inverted: the box is checked when DisableOnMouseActivate is 0.
    view.SetCheck(kIdExitOnMouseMove, Get("DisableOnMouseActivate") == 0);

    // Gamma can be changed only when the device caps report full-screen gamma; the position is set
    // either way.
    const bool gamma = (m_Caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) != 0;
    view.Enable(kIdGammaTrackbar, gamma);
    view.Enable(kIdGammaLabel, gamma);
    view.SetRange(kIdGammaTrackbar, 0, 100);
    view.SetPos(kIdGammaTrackbar, Get("GammaControl"));
    // UpdateLabel reads the stored setting, not the trackbar.
    UpdateLabel(kIdGammaTrackbar);

    view.SetCheck(kIdWidescreen, Get("WidescreenMode") != 0);
    ApplyWidescreenRule();
    FillAspectCombo();

    view.SetCheck(kIdEnableSounds, Get("DisableSound") == 0);
    view.SetRange(kIdSoundsTrackbar, 0, 100);
    view.SetPos(kIdSoundsTrackbar, Get("SoundsVolumePercentage"));
    UpdateLabel(kIdSoundsTrackbar);
    // With sound off, only the trackbar and its label are disabled; the check box stays usable so
    // sound can be turned back on.
    if (Get("DisableSound") != 0) {
        view.Enable(kIdSoundsTrackbar, false);
        view.Enable(kIdSoundsLabel, false);
    }

    view.SetCheck(kIdEnableMusic, Get("DisableMusic") == 0);
    view.SetCheck(kIdPlayMyMusic, Get("UsePlaylist") != 0);
    view.SetRange(kIdMusicTrackbar, 0, 100);
    view.SetPos(kIdMusicTrackbar, Get("MusicVolumePercentage"));
    UpdateLabel(kIdMusicTrackbar);
    // Edit needs music on and UsePlaylist set; with music off, four controls are disabled, the
    // Play-my-music check box among them.
    if (Get("UsePlaylist") == 0)
        view.Enable(kIdEditPlaylist, false);
    if (Get("DisableMusic") != 0)
        for (int id : {kIdMusicTrackbar, kIdMusicLabel, kIdPlayMyMusic, kIdEditPlaylist})
            view.Enable(id, false);

    // 0..4 are the indices of kQualityNames.
    view.SetRange(kIdQualityTrackbar, 0, 4);
    view.SetPos(kIdQualityTrackbar, Get("GraphicsQuality"));
    UpdateLabel(kIdQualityTrackbar);

    FillMonitorCombo();
    FillModeCombo();

    // The caption is written last from its translated format, which is why TranslateDialog skipped
    // it.
    view.SetText(kWindowCaption,
                 FormatString(TrFormat("%s %s Configuration").c_str(), kProductFolderName, kCaptionVersion));
}

bool CSettingsDlg::OnCommand(int id, Notification notification)
{
    // Only three notifications are handled, and any other returns false; the aspect combo answers
    // both SelEndOk and SelChange.
    if (notification == Notification::Clicked) {
        switch (id) {
        case kIdCancel: m_pView->EndDialog(kResultCancel); return true;
        case kIdOk: OnOk(); return true;
        case kIdUseDesktopRes: OnUseDesktopRes(); return true;
        case kIdEnableSounds: OnEnableSounds(); return true;
        case kIdEnableMusic: OnEnableMusic(); return true;
        case kIdShowFps: OnCheckBox(id, "ShowFPS", false); return true;
        case kIdExitOnMouseMove: OnCheckBox(id, "DisableOnMouseActivate", true); return true;
        case kIdVisit: OnVisitWebsite(); return true;
        case kIdShowBlackScreens: OnCheckBox(id, "ShowBlackScreens", false); return true;
        case kIdWidescreen: OnCheckBox(id, "WidescreenMode", false); return true;
        case kIdPlayMyMusic: OnPlayMyMusic(); return true;
        case kIdEditPlaylist:
            if (m_System.editPlaylist)
                m_System.editPlaylist();
            return true;
        default: return false;
        }
    }
    if (notification == Notification::SelEndOk) {
        switch (id) {
        case kIdModeCombo: OnModeSelected(); return true;
        case kIdMonitorCombo: OnMonitorSelected(); return true;
        case kIdAspectCombo: OnAspectSelected(); return true;
        default: return false;
        }
    }
    if (notification == Notification::SelChange && id == kIdAspectCombo) {
        OnAspectSelChange();
        return true;
    }
    return false;
}

void CSettingsDlg::OnScroll(int trackbarId)
{
    for (const TrackbarBinding& binding : kTrackbars)
        if (binding.trackbar == trackbarId) {
            // The position is stored first, because UpdateLabel reads the setting and so shows the
            // new value.
            Set(binding.key, m_pView->GetPos(trackbarId));
            UpdateLabel(trackbarId);
            return;
        }
}

void CSettingsDlg::OnClose()
{
    m_pView->EndDialog(kResultCancel);
}

void CSettingsDlg::UpdateLabel(int trackbarId)
{
    switch (trackbarId) {
    case kIdSoundsTrackbar:
        m_pView->SetText(kIdSoundsLabel, VolumeLabel("Sounds volume: %.01i%%", Get("SoundsVolumePercentage")));
        break;
    case kIdMusicTrackbar:
        m_pView->SetText(kIdMusicLabel, VolumeLabel("Music volume: %.01i%%", Get("MusicVolumePercentage")));
        break;
    case kIdGammaTrackbar: m_pView->SetText(kIdGammaLabel, GammaLabel(Get("GammaControl"))); break;
    case kIdQualityTrackbar: m_pView->SetText(kIdQualityLabel, QualityLabel(Get("GraphicsQuality"))); break;
    default: break;
    }
}

void CSettingsDlg::OnCheckBox(int id, const char* key, bool inverted)
{
    const bool checked = m_pView->GetCheck(id);
    // checked != inverted: with inverted, a checked box stores 0 and an unchecked one 1; without
    // inverted, the reverse.
    Set(key, checked != inverted ? 1 : 0);
}

void CSettingsDlg::OnEnableSounds()
{
    OnCheckBox(kIdEnableSounds, "DisableSound", true);
    // Read back from the setting just stored.
    const bool on = Get("DisableSound") == 0;
    m_pView->Enable(kIdSoundsTrackbar, on);
    m_pView->Enable(kIdSoundsLabel, on);
}

void CSettingsDlg::OnEnableMusic()
{
    OnCheckBox(kIdEnableMusic, "DisableMusic", true);
    const bool on = Get("DisableMusic") == 0;
    for (int id : {kIdMusicTrackbar, kIdMusicLabel, kIdPlayMyMusic})
        m_pView->Enable(id, on);
    // Edit stays disabled unless music is on and the playlist is chosen too.
    m_pView->Enable(kIdEditPlaylist, on && Get("UsePlaylist") != 0);
}

void CSettingsDlg::OnPlayMyMusic()
{
    OnCheckBox(kIdPlayMyMusic, "UsePlaylist", false);
    m_pView->Enable(kIdEditPlaylist, Get("UsePlaylist") != 0);
}

bool CSettingsDlg::SaveSettings()
{
    if (m_Settings.SaveToRegistry(HKEY_LOCAL_MACHINE, kProductKey))
        return true;
    // On failure the details are logged and the error box is shown; OnOk then keeps the dialog
    // open.
    LogPrintf(&g_Log, "SETTINGS: the settings could not be written: %s\n", RegGetLastWriteFailure().c_str());
    m_pView->ShowError(Tr("Error!"), SaveFailureText());
    return false;
}

void CSettingsDlg::OnOk()
{
    // A failed save keeps the dialog and its changes: the user can mend the
    // cause and press OK again, or cancel.
    if (!SaveSettings())
        return;
    // The main program is notified only after a successful save, so it reads the values just
    // written.
    if (m_System.notifyMainProgram)
        m_System.notifyMainProgram();
    m_pView->EndDialog(kResultOk);
}

void CSettingsDlg::OnVisitWebsite()
{
    // The click is counted only when an analytics session started.
    if (m_pAnalytics)
        m_pAnalytics->SendEvent("VisitWebsiteClicked");
    if (!m_System.openAddress)
        return;
    const std::string address = WebsiteAddress(m_LanguageTag);
    // The failure may come from another thread, long after the click: the
    // box is shown on the dialog's thread, and only while the dialog exists.
    const std::weak_ptr<bool> alive = m_pAlive;
    // Copied now, so the callback never reads m_System.
    const auto post = m_System.runOnDialogThread;
    m_System.openAddress(address, [this, alive, post, address] {
        const auto show = [this, alive, address] {
            if (alive.lock())
                OnAddressNotOpened(address);
        };
        // Without runOnDialogThread, the box is shown on whichever thread calls failed.
        if (post)
            post(show);
        else
            show();
    });
}

void CSettingsDlg::OnAddressNotOpened(const std::string& address)
{
    // Does nothing before OnInitDialog has stored the view.
    if (!m_pView)
        return;
    // The format is translated first, and the address is then inserted into it.
    const std::string format = TrFormat(kTextSiteNotOpened);
    m_pView->ShowError(Tr("Error!"), FormatString(format.c_str(), address.c_str()));
}

} // namespace FrontEnd
