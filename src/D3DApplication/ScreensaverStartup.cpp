// CScreensaverApp: start-up (single instance, log, settings), the run and
// what follows it, the device reset step and the external events.
#include "D3DApplication/ScreensaverApp.h"

#include "Graphics/ResourceManager.h"
#include "Platform/CodePage.h"
#include "Platform/Displays.h"
#include "Platform/Folders.h"
#include "Platform/InstanceLock.h"
#include "Platform/MessageBox.h"
#include "Platform/MessageQueue.h"
#include "Platform/Process.h"
#include "Platform/Random.h"
#include "Platform/Video.h"
#include "Utils/FormatString.h"
#include "Utils/Localizer.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace {

constexpr const char* kMakerKey = "Software\\Tessaly";

struct InstanceNames
{
    const char* mutex;
    const char* stopEvent;
    const char* pauseEvent;
    const char* reloadEvent;
};

constexpr InstanceNames kScreensaverNames = {"Tessaly Screensaver mutex", "Tessaly Screensaver event",
                                             "Tessaly Animated Wallpaper pause event",
                                             kReloadSettingsEventScreensaver};
constexpr InstanceNames kWallpaperNames = {"Tessaly Animated Wallpaper mutex", "Tessaly Animated Wallpaper event",
                                           "Tessaly Animated Wallpaper pause event", kReloadSettingsEventWallpaper};
// Held shared by a screensaver host's running instances (one per monitor),
// which take no instance lock, so a wallpaper still sees that a screensaver shows.
constexpr const char* kHostedScreensaverLock = "Tessaly Screensaver shown";

bool Contains(const std::string& text, const char* what)
{
    return text.find(what) != std::string::npos;
}

std::string ReadRaw(HKEY root, const std::string& key, const char* name)
{
    std::string text;
    RegReadString(root, key, name, text, IsWow64());
    return text;
}

// The name of a process's program (the first line of /proc/<pid>/comm).
std::string ProcessName(int pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

int ParentProcess(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 4 > text.size())
        return 0;
    // After ") " comes the state letter, a blank and the parent's id.
    return std::atoi(text.c_str() + close + 4);
}

} // namespace

bool CScreensaverApp::IsStartedAtLogOn()
{
    // Session managers mark the programs they start from the autostart
    // folder, or are themselves the parent.
    if (const char* id = std::getenv("DESKTOP_AUTOSTART_ID"); id && *id)
        return true;
    static const char* const kSessionManagers[] = {"gnome-session-b", "gnome-session", "xfce4-session",
                                                   "lxsession",       "ksmserver",     "mate-session",
                                                   "cinnamon-sessio", "lxqt-session"};
    const std::string parent = ProcessName(ParentProcess(static_cast<int>(::getpid())));
    for (const char* name : kSessionManagers)
        if (parent == name)
            return true;
    return false;
}

bool CScreensaverApp::TerminateOtherInstances(const std::string& lockName)
{
    // Only the holder of this mode's lock, and only when it runs this very
    // program as this user: other programs, other users and the other mode
    // (which must put the desktop back itself) are left alone.
    const int holder = Platform::InstanceLock::HolderProcess(lockName);
    if (!Platform::TerminateOwnProgramInstance(holder))
        return false;
    LogPrintf(&g_Log, "Took over from the earlier instance %i, stopped as unresponsive\n", holder);
    return true;
}

bool CScreensaverApp::AcquireSingleInstance()
{
    const InstanceNames& names = m_bWallpaperMode ? kWallpaperNames : kScreensaverNames;
    m_pInstanceLock = std::make_unique<Platform::InstanceLock>();
    if (m_pInstanceLock->TryAcquire(names.mutex))
        return true;
    if (m_pInstanceLock->LastError() != 0)
        return false;  // no lock file to wait for

    // Another instance runs: ask it to close, give it a second.
    Platform::NamedEvent stop;
    if (stop.Open(names.stopEvent))
        stop.Set();
    stop.Close();
    // The log file is not open yet: these lines wait in memory and open it.
    if (m_pInstanceLock->Acquire(names.mutex, m_uFirstInstanceWaitMs)) {
        LogPrintf(&g_Log, "Took over from the earlier instance, which gave way on request\n");
        return true;
    }

    const bool stopped = TerminateOtherInstances(names.mutex);
    for (unsigned attempt = 0; attempt < m_uInstanceRetries; ++attempt) {
        if (m_pInstanceLock->TryAcquire(names.mutex)) {
            if (!stopped)
                LogPrintf(&g_Log, "Took over from the earlier instance, which gave way late\n");
            return true;
        }
        SleepWithTimerPeriod(m_uInstanceRetryMs);
    }
    return false;
}

void CScreensaverApp::OpenLogFile()
{
    if (ReadRaw(HKEY_LOCAL_MACHINE, kMakerKey, "DisableLogging") == "1")
        return;
    std::filesystem::path folder = Platform::GetStateFolder();
    const std::string root = ReadRaw(HKEY_LOCAL_MACHINE, kMakerKey, "LogsRootDir");
    if (!root.empty()) {
        // Only an existing folder given by full path; anything else keeps the
        // log in the state folder, so a bad value cannot scatter files.
        std::error_code error;
        const std::filesystem::path given(root);
        if (given.is_absolute() && std::filesystem::is_directory(given, error))
            folder = given;
        else
            LogPrintf(&g_Log, "LOG: LogsRootDir \"%s\" is not an existing folder; the log stays in %s\n",
                      root.c_str(), folder.string().c_str());
    }
    // The wallpaper keeps a log of its own: both modes run side by side, and
    // the screensaver's start must not wipe what the wallpaper wrote.
    const std::string name = m_strDisplayName + (m_bWallpaperMode ? "-wallpaper.log" : ".log");
    const std::string path = (folder / name).string();
    errno = 0;
    if (g_Log.OpenRunLogFile(path.c_str()))
        return;
    const std::string reason = errno != 0 ? std::strerror(errno) : "unknown reason";
    LogPrintf(&g_Log, "LOG: cannot open %s (%s); the log stays in memory\n", path.c_str(), reason.c_str());
    // A log that is never written tells nobody it is missing: standard error
    // (a terminal, or the session's error file) is told, once per run.
    std::fprintf(stderr, "%s: cannot open the log %s (%s); this run's log is kept in memory only\n",
                 m_strCodeName.c_str(), path.c_str(), reason.c_str());
}

bool CScreensaverApp::WouldDrawUnseen() const
{
    return !m_bWallpaperMode && !m_bCaptureMode && !Contains(m_strCommandLine, "/SHOWNORES") &&
           !Contains(m_strCommandLine, "/SHOWEXCEPTION") && !Platform::IsDisplayNamed();
}

void CScreensaverApp::ReportEarlyFailure(const std::string& text, bool translated)
{
    std::fprintf(stderr, "%s: %s\n", m_strCodeName.c_str(), text.c_str());
    LogPrintf(&g_Log, "%s\n", text.c_str());
    // The box speaks the user's language, as the boxes of later failures do;
    // translations come in the language's code page, the box takes UTF-8.
    // The first text chooses the language, and with it the code page.
    std::string shown = text;
    if (translated) {
        const std::string translation = GetText(text);
        shown = Platform::CodePageToUtf8(translation, g_Localizer.GetCodepage());
    }
    // Inside a host's window no box is shown.
    ShowErrorBox(m_bWallpaperMode ? m_strWallpaperName : m_strScreensaverName, shown);
}

HRESULT CScreensaverApp::Create(HINSTANCE instance)
{
    const ShellCrashHooks& crash = GetShellCrashHooks();

    if (Contains(m_strCommandLine, "/SHOWNORES")) {
        Platform::ShowErrorMessageBox(TranslateString("Error!"),
                                      TranslateString("Can't find the resource file! Please reinstall screensaver."));
        std::exit(0);
    }
    if (Contains(m_strCommandLine, "/SHOWEXCEPTION")) {
        LoadSettings();  // the report speaks the user's language
        if (crash.offerReport)
            crash.offerReport(*this);
        LogPrintf(&g_Log, "CRASH: no error report available\n");
        std::exit(0);
    }

    // A host runs one program per monitor plus its preview: inside a host's
    // window the instances must not make each other give way.
    if (!IsHostedMode() && !AcquireSingleInstance()) {
        // The log is not open yet: the user learns why on stderr and in a box.
        const int error = m_pInstanceLock->LastError();
        if (error != 0)
            ReportEarlyFailure(FormatString("Cannot create the one-instance lock in %s: %s",
                                            Platform::InstanceFolder().string().c_str(), std::strerror(error)),
                               false);
        else
            ReportEarlyFailure("Another instance does not give way", true);
        m_pInstanceLock.reset();
        return E_FAIL;
    }

    const InstanceNames& names = m_bWallpaperMode ? kWallpaperNames : kScreensaverNames;
    m_pStopEvent = std::make_unique<Platform::NamedEvent>();
    m_pStopEvent->Create(names.stopEvent);
    if (m_bWallpaperMode) {
        m_pPauseEvent = std::make_unique<Platform::NamedEvent>();
        m_pPauseEvent->Create(names.pauseEvent);
    } else if (m_HostWindow.mode != HostWindowMode::Preview) {
        // A running wallpaper pauses while the screensaver shows (a host's
        // small preview leaves it running).
        if (IsHostedMode()) {
            m_pHostedLock = std::make_unique<Platform::InstanceLock>();
            m_pHostedLock->TryAcquireShared(kHostedScreensaverLock);
        }
        Platform::NamedEvent pause;
        if (pause.Open(names.pauseEvent))
            pause.Set();
    }
    m_pReloadEvent = std::make_unique<Platform::NamedEvent>();
    m_pReloadEvent->Create(names.reloadEvent);

    if (!m_bCaptureMode)
        Platform::SRand(static_cast<unsigned>(std::time(nullptr)));

    const std::time_t seconds = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    m_strTitle = FormatString("%s (c) %i Tessaly",
                              (m_bWallpaperMode ? m_strWallpaperName : m_strScreensaverName).c_str(),
                              utc.tm_year + 1900);

    OpenLogFile();
    ApplyCommandLineAutostart();
    LogPrintf(&g_Log, "%s %s (%s %s)\n", (m_bWallpaperMode ? m_strWallpaperName : m_strScreensaverName).c_str(),
              m_strVersion.c_str(), __DATE__, __TIME__);
    LogPrintf(&g_Log, "Architecture: x86_64\n");
    LogPrintf(&g_Log, "Build Hash: %s\n", GetBuildHash().c_str());

    if (crash.install)
        crash.install(m_strScreensaverName);

    m_TuningControl.LoadControlFile();
    LogPrintf(&g_Log, "Installation directory: %s\n",
              ReadRaw(HKEY_LOCAL_MACHINE, GetSettingsKey(), "AppPath").c_str());
    m_TuningControl.SetChangeHandler(this);

    LoadSettings();
    m_dwMainAdapter = static_cast<unsigned>(std::max(0, GetSettingInt("CurMonitor")));
    m_bMultiHead = GetSettingInt("EnableMultiMonitorMode") != 0 ? TRUE : FALSE;
    m_bCoverOtherMonitors = GetSettingInt("ShowBlackScreens") != 0 ? TRUE : FALSE;
    m_bMultisampling = GetSettingInt("EnableAntialiasing") != 0;
    m_dwMultisampleQuality = static_cast<unsigned>(GetSettingInt("AntialiasingQualityLevel"));
    m_uReloadMessage = kReloadSettingsMessage;
    if (GetSettingInt("DisableMonitorSleep") != 0)
        m_bDisableMonitorSleep = TRUE;

    if (m_bWallpaperMode && IsStartedAtLogOn()) {
        // The desktop is still settling after log-on.
        LogPrintf(&g_Log, "Autorun\n");
        SleepWithTimerPeriod(5000);
    }

    if (m_bWallpaperMode)
        if (ShellWallpaperFactory factory = GetShellWallpaperFactory())
            m_pWallpaper = factory();

    // The screensaver covers the screen: the window takes the primary
    // display's size (the video system starts here to tell it).
    Platform::DisplayInfo primary;
    if (StartVideo() && Platform::GetDisplayInfo(0, primary) && primary.width > 0 && primary.height > 0) {
        m_dwInitialWidth = static_cast<DWORD>(primary.width);
        m_dwInitialHeight = static_cast<DWORD>(primary.height);
    }

    const HRESULT result = CD3DApplication::Create(instance);
    return FAILED(result) ? result : S_OK;
}

void CScreensaverApp::StartSettingsProgram()
{
    const std::filesystem::path self(Platform::GetExecutablePath());
    const std::string path = (self.parent_path() / "brindlecourt-settings").string();
    LogPrintf(&g_Log, "Opening settings window: %s ... ", path.c_str());
    // No switch: the front end then opens its settings dialog.
    std::error_code error;
    const bool present = std::filesystem::exists(path, error);
    if (present && Platform::StartProcessAndWait({path}, 60000)) {
        LogPrintf(&g_Log, "succeeded\n");
        return;
    }
    LogPrintf(&g_Log, "failed (%u)\n", static_cast<unsigned>(present ? EACCES : ENOENT));
    const std::filesystem::path help = self.parent_path() / (m_strScreensaverName + ".html");
    if (std::filesystem::exists(help, error))
        Platform::StartProcess({"xdg-open", help.string()});
}

int CScreensaverApp::Run()
{
    const int result = CD3DApplication::Run();
    if (m_bWallpaperMode && m_bWallpaperOutputActive) {
        WriteAutostart();
        if (m_pWallpaper)
            m_pWallpaper->OnRunEnded(*this);
    }
    if (m_bOpenSettingsAfterExit)
        StartSettingsProgram();
    return result;
}

HRESULT CScreensaverApp::RestoreDeviceObjects()
{
    if (CResourceManager::GetInstance()->ResetDevice(&m_PresentParams))
        m_pGlobalTimer->Resume();
    ApplyTextureFiltering();
    return S_OK;
}

void CScreensaverApp::ProcessReloadNotice()
{
    if (m_pReloadEvent && m_pReloadEvent->Poll() && m_hMainWindow)
        Platform::PostMessage(m_hMainWindow, m_uReloadMessage, 0, 0);
}

bool CScreensaverApp::IsProductScreensaverShowing()
{
    for (const char* name : {kScreensaverNames.mutex, kHostedScreensaverLock}) {
        Platform::InstanceLock probe;
        if (!probe.TryAcquire(name))
            return true;
    }
    return false;
}

bool CScreensaverApp::TakeStopEvent()
{
    return m_pStopEvent && m_pStopEvent->Poll();
}

bool CScreensaverApp::TakePauseEvent()
{
    return m_pPauseEvent && m_pPauseEvent->Poll();
}

void CScreensaverApp::CheckExternalEvents()
{
    ProcessReloadNotice();
    if (m_pWallpaper) {
        // The wallpaper's own stop puts the desktop back; it polls both events.
        m_pWallpaper->CheckEvents(*this);
        return;
    }
    // A later instance asks this one to make way.
    if (TakeStopEvent() && m_hMainWindow) {
        LogPrintf(&g_Log, "Stop requested by another instance\n");
        m_bActive = FALSE;
        Platform::PostMessage(m_hMainWindow, Platform::WM_CLOSE, 0, 0);
    }
}

std::string CScreensaverApp::LocateResources(const std::string& fileName)
{
    std::vector<std::filesystem::path> candidates;
    const std::filesystem::path self(Platform::GetExecutablePath());
    if (!self.empty())
        candidates.push_back(self.parent_path() / fileName);
    const std::string appPath = ReadRaw(HKEY_LOCAL_MACHINE, GetSettingsKey(), "AppPath");
    if (!appPath.empty())
        candidates.push_back(std::filesystem::path(appPath) / fileName);
    if (!self.empty())
        candidates.push_back(self.parent_path().parent_path() / "share" / m_strCodeName / fileName);
    std::error_code error;
    candidates.push_back(std::filesystem::current_path(error) / fileName);
    for (const std::filesystem::path& path : candidates)
        if (std::filesystem::exists(path, error))
            return path.string();
    return std::string();
}

std::string CScreensaverApp::OnResourcesMissing()
{
    const std::string path = LocateResources(m_strCodeName + ".sss");
    if (!path.empty()) {
        const std::size_t slash = path.find_last_of('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }
    LogPrintf(&g_Log, "ERROR: Can't find external SSS file\n");
    // Inside a host's window the message box would be a window of ours on
    // the host's screen; the log line is all there is.
    const std::string self = Platform::GetExecutablePath();
    if (IsHostedMode() || self.empty() || !Platform::StartProcess({self, "/SHOWNORES"}))
        return std::string();
    g_Log.Close();
    std::exit(1);
}
