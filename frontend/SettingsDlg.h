// CSettingsDlg: the settings dialog's logic.
//
// The dialog keeps every setting it edits in one settings tree (Node): on
// opening it fills the tree with the defaults (some chosen from the graphics
// hardware) and lays the stored values of the product key over them, shows
// the tree in its controls, stores every change straight into the tree, and
// on OK writes the whole tree back at once and tells a running main program
// to read it again; when that write fails, the dialog says why and stays
// open with the changes. Cancel writes nothing. The playlist is the playlist
// dialog's own business: it is never part of the tree.
//
// It also enumerates the adapters, their full-screen modes and the monitors
// (through the Direct3D interface of our GL layer), serves the monitor, mode
// and aspect choices, and starts the dialog's analytics session.
//
// The controls are reached only through CSettingsView (DialogView.h); the
// outside world (Direct3D, monitor facts, video memory, the reload notice,
// the web browser, the playlist dialog, the analytics client) through the
// hooks of SettingsSystem, which tests replace.
//
// Main thread only.
#pragma once

#include "DialogView.h"

#include "D3DApplication/HardwareTier.h"
#include "Platform/D3D9/D3D9.h"
#include "Utils/Node.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CAnalyticsClient;

namespace FrontEnd {

// One full-screen mode a device can run.
struct ModeInfo
{
    UINT width = 0;                                  // pixels
    UINT height = 0;                                 // pixels
    D3DFORMAT format = D3DFMT_UNKNOWN;               // display format
    DWORD vertexProcessing = 0;                      // 64 hardware, 32 software
    D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;
};

// One device type of an adapter (hardware first, then reference).
struct DeviceInfo
{
    D3DDEVTYPE type = D3DDEVTYPE_HAL;
    D3DCAPS9 caps{};
    std::string description;  // "HAL" or "REF"
    bool canDoWindowed = false;
    bool windowed = false;
    std::vector<ModeInfo> modes;  // largest first
    unsigned currentMode = 0;
};

// One adapter that has at least one usable device. Its ordinal is kept:
// an adapter without a device leaves no record, so record index and
// ordinal can differ.
struct AdapterInfo
{
    UINT ordinal = 0;
    D3DADAPTER_IDENTIFIER9 identifier{};
    D3DDISPLAYMODE desktopMode{};
    std::vector<DeviceInfo> devices;
    unsigned currentDevice = 0;
};

// One monitor choice; entry i belongs to adapter record i.
struct MonitorEntry
{
    std::string name;  // shown in the monitor combo; at most 127 bytes
    RECT rect{};       // desktop coordinates
};

// The hardware defaults of a quality tier: the same rule the main program
// applies, so the dialog opens on the values the program would use.
using HardwareDefaults = HardwareTier;

// The tier for an adapter maker (PCI vendor id), a pixel shader version
// (major * 10 + minor) and the video memory in whole MiB.
HardwareDefaults ChooseHardwareDefaults(DWORD vendorId, int pixelShader, unsigned videoMemoryMiB);

// Major * 10 + minor of a D3DPS_VERSION value.
int PixelShaderNumber(DWORD pixelShaderVersion);

// Sort order of display modes: width, then height, then format, each
// descending. True when a comes first.
bool CompareDisplayModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b);

// Whether "Widescreen emulation" can be chosen: for 5:4 and 4:3 always; for
// autodetect when the desktop's width / height is below 1.59; else never.
bool WidescreenAllowed(int aspectRatio, UINT desktopWidth, UINT desktopHeight);

// The dialog's labels.
std::string GammaLabel(int gammaControl);
std::string VolumeLabel(const char* englishFormat, int percent);
std::string QualityLabel(int graphicsQuality);

// The maker's site for a language tag, with the dialog's source marks.
std::string WebsiteAddress(const std::string& languageTag);

// What the dialog needs of the world; every hook has a working default.
struct SettingsSystem
{
    // A new Direct3D object (the caller releases it), or null.
    std::function<IDirect3D9*()> createDirect3D;
    // The rectangle and name of the monitor Direct3D names; false when unknown.
    std::function<bool(HMONITOR monitor, MonitorEntry& entry)> monitorInfo;
    // Bytes of video memory of the adapter driving monitor; 0 when unknown.
    std::function<std::uint64_t(HMONITOR monitor)> videoMemory;
    // The settings-reload notice to a running main program.
    std::function<void()> notifyMainProgram;
    // Opens an address in the user's browser; calls failed, at most once and
    // from any thread, when no browser could open it (the reason is logged).
    std::function<void(const std::string& address, std::function<void()> failed)> openAddress;
    // Runs work on the dialog's thread soon; callable from any thread. Null:
    // work runs at once, where it was handed over (for hooks that answer on
    // the dialog's thread).
    std::function<void(std::function<void()> work)> runOnDialogThread;
    // Runs the playlist dialog modally over the settings dialog.
    std::function<void()> editPlaylist;
    // Makes the analytics client for a session; null: nothing is sent.
    std::function<std::shared_ptr<CAnalyticsClient>(int sessionNumber, bool firstVisit, const std::string& clientId)>
        createAnalyticsClient;
    // Facts for the analytics user properties: kernel version, country, system language.
    std::function<void(std::string& osVersion, std::string& country, std::string& osLanguage)> systemFacts;
};

// The defaults: our GL layer's Direct3D, the video system's displays, the
// GL renderer's memory figure, the same-user reload events, xdg-open (its
// output to the log, a failed run reported), no playlist dialog, no dialog
// thread (the toolkit layer gives one), the settings' analytics client.
SettingsSystem DefaultSettingsSystem();

class CSettingsDlg
{
public:
    // The result EndDialog gets for OK and for Cancel (and the close box).
    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 0;

    explicit CSettingsDlg(SettingsSystem system);
    ~CSettingsDlg();
    CSettingsDlg(const CSettingsDlg&) = delete;
    CSettingsDlg& operator=(const CSettingsDlg&) = delete;

    // Fills the dialog (language, settings, devices, analytics, controls,
    // caption). The view must outlive the dialog's run.
    void OnInitDialog(CSettingsView& view);
    // A control's notification; false when the dialog does not handle it.
    bool OnCommand(int id, Notification notification);
    // A trackbar moved (also while dragged).
    void OnScroll(int trackbarId);
    // The close box: ends like Cancel.
    void OnClose();

    // Defaults, then the stored values; out-of-range or mistyped stored
    // values of known settings give way to their defaults (logged).
    void LoadSettings();
    void SetDefaultSettings();
    // Adapters, devices, modes and monitors; then the analytics session.
    // E_FAIL when Direct3D is missing or no adapter has a usable device.
    HRESULT BuildDeviceList();
    // Writes the tree under the product key; shows the error box, with the
    // file and the system's reason, on failure.
    bool SaveSettings();
    void StartAnalytics();
    // Video memory of the stored current monitor's adapter, in bytes.
    std::uint64_t GetVideoMemory();

    Node& Settings() { return m_Settings; }
    const std::vector<AdapterInfo>& Adapters() const { return m_Adapters; }
    const std::vector<MonitorEntry>& Monitors() const { return m_Monitors; }
    const std::string& LanguageTag() const { return m_LanguageTag; }
    const std::shared_ptr<CAnalyticsClient>& AnalyticsClient() const { return m_pAnalytics; }
    // The index of the mode with that size and format in the first device of
    // adapter record `record`; 0 when there is none.
    unsigned FindModeIndex(unsigned record, UINT width, UINT height, D3DFORMAT format) const;

private:
    int Get(const char* key) { return m_Settings.Get(key).GetInt(); }
    void Set(const std::string& key, int value) { m_Settings.Get(key) = NodeValue::FromInt(value); }
    // The per-monitor key: plain for monitor 0, the index appended above.
    static std::string MonitorKey(const char* key, int monitor);
    unsigned CurrentMonitor();
    const AdapterInfo* CurrentAdapter();

    void BuildAdapter(IDirect3D9* d3d, UINT ordinal);
    void MakeMonitorEntry(IDirect3D9* d3d, const AdapterInfo& adapter);
    static bool ChooseDepthFormat(IDirect3D9* d3d, UINT ordinal, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                  D3DFORMAT& depthFormat);

    void FillAspectCombo();
    void FillMonitorCombo();
    void FillModeCombo();
    void OnUseDesktopRes();
    void OnModeSelected();
    // Makes mode k of monitor c's first device its current mode; its size
    // and format are stored only when they differ from what is stored, so
    // a monitor that shares the plain keys gets no keys of its own.
    void StoreMode(unsigned c, std::size_t k);
    void OnMonitorSelected();
    void OnAspectSelected();
    void OnAspectSelChange();
    void ApplyWidescreenRule();
    void OnEnableSounds();
    void OnEnableMusic();
    void OnPlayMyMusic();
    void OnCheckBox(int id, const char* key, bool inverted);
    void OnVisitWebsite();
    // The box that says the site did not open, with its address to copy.
    void OnAddressNotOpened(const std::string& address);
    void OnOk();
    void UpdateLabel(int trackbarId);

    SettingsSystem m_System;
    CSettingsView* m_pView = nullptr;
    std::vector<AdapterInfo> m_Adapters;
    std::vector<MonitorEntry> m_Monitors;
    D3DCAPS9 m_Caps{};                       // adapter 0, hardware device
    D3DADAPTER_IDENTIFIER9 m_Identifier{};   // adapter 0
    Node m_Settings;
    std::string m_LanguageTag = "en";
    std::shared_ptr<CAnalyticsClient> m_pAnalytics;
    // Lives as long as the dialog: a browser's late failure finds it gone.
    std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};

} // namespace FrontEnd
