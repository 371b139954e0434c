/*
 * Finds the main program and runs it as a child process, returning its exit status.
 * MainProgramCandidates builds the ordered path list from this program's folder, three settings
 * values read through SettingFolder, and the install folder; FindMainProgram takes the first
 * executable regular file. RunMainProgram then picks a working folder, starts the child with
 * Spawn, and keeps a SignalForwarding alive while it waits, so SIGTERM, SIGINT and SIGHUP reach
 * the child. s_Child is the state shared between that object and the signal handler.
 * NotifyMainProgram stands apart and only sets named reload events.
 */
#include "MainProgram.h"

#include "DialogLanguage.h"
#include "FrontEndNames.h"

#include "D3DApplication/ScreensaverApp.h"
#include "Platform/InstanceLock.h"
#include "Platform/Process.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn takes the environment explicitly; passing environ gives the child this program's
// environment unchanged.
extern char** environ;

#ifndef BC_INSTALL_BINDIR
// Fallback used when the build defines no install folder.
#define BC_INSTALL_BINDIR "/usr/local/bin"
#endif

namespace FrontEnd {

namespace {

// A folder named by a settings value: used only when absolute.
std::string SettingFolder(const char* key, const char* value)
{
    std::string text;
    // A failed read and an empty value both give "", which callers treat as no folder; only a
    // present value that is not absolute is logged.
    if (FAILED(RegReadString(HKEY_LOCAL_MACHINE, key, value, text, IsWow64())) || text.empty())
        return {};
    if (text.front() != '/') {
        LogPrintf(&g_Log, "FRONTEND: %s \"%s\" is not an absolute folder; ignored\n", value, text.c_str());
        return {};
    }
    return text;
}

// Joins with exactly one slash: for "prog", both "/opt/bc" and "/opt/bc/" give "/opt/bc/prog", and
// an empty folder gives the bare "prog".
std::string Join(const std::string& folder, const std::string& fileName)
{
    if (folder.empty() || folder.back() == '/')
        return folder + fileName;
    return folder + "/" + fileName;
}

bool IsExecutableFile(const std::string& path)
{
    // Requires an absolute path, a regular file (stat follows symbolic links) and execute
    // permission for this process; a relative path fails before stat is called.
    struct stat info{};
    return !path.empty() && path.front() == '/' && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

bool IsFolder(const std::string& path)
{
    std::error_code error;
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    return std::filesystem::is_directory(path, error);
}

// Pid of the running child, read by ForwardSignal; it is 0 while no child runs, and a signal
// arriving then is dropped.
std::atomic<pid_t> s_Child{0};

// Only async-signal-safe work: pass the signal on.
extern "C" void ForwardSignal(int signal)
{
    const pid_t child = s_Child.load();
    if (child > 0)
        kill(child, signal);
}

// Passes the stopping signals on to the child while it runs.
class SignalForwarding
{
public:
    explicit SignalForwarding(pid_t child)
    {
        // Set before the handlers are installed, so a signal arriving right after installation
        // already finds the child's pid.
        s_Child = child;
        struct sigaction action{};
        // sa_flags stays 0, so there is no SA_RESTART; RunMainProgram's waitpid depends on this.
        action.sa_handler = ForwardSignal;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < kCount; ++i)
            sigaction(kSignals[i], &action, &m_Old[i]);
    }
    ~SignalForwarding()
    {
        // Restores the saved dispositions first, then clears the pid.
        for (int i = 0; i < kCount; ++i)
            sigaction(kSignals[i], &m_Old[i], nullptr);
        s_Child = 0;
    }
    SignalForwarding(const SignalForwarding&) = delete;
    SignalForwarding& operator=(const SignalForwarding&) = delete;

private:
    static constexpr int kCount = 3;
    static constexpr int kSignals[kCount] = {SIGTERM, SIGINT, SIGHUP};
    // The previous actions, one for each signal in kSignals order, which the destructor puts back.
    struct sigaction m_Old[kCount];
};

// Starts path in folder; the child's id, or -1 with errorNumber set.
pid_t Spawn(const std::string& path, const std::string& folder, bool hostRoot, int& errorNumber)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::string argument0 = path;
    std::string root = "-root";
    // argv needs mutable char*, so the strings are copied into locals that outlive the call.
    // Without hostRoot the second slot is the terminating null, so argv holds only the path.
    char* argv[] = {argument0.data(), hostRoot ? root.data() : nullptr, nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno; it is kept for the caller's
    // message.
    errorNumber = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return errorNumber == 0 ? pid : -1;
}

} // namespace

ProgramSearchPlaces DefaultSearchPlaces()
{
    ProgramSearchPlaces places;
    // GetDirectoryOfPath keeps the trailing slash.
    places.ownFolder = GetDirectoryOfPath(Platform::GetExecutablePath());
    places.installFolder = BC_INSTALL_BINDIR;
    return places;
}

std::string GetDirectoryOfPath(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    // Example: "/usr/bin/bc" gives "/usr/bin/", while "bc" gives "".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::vector<std::string> MainProgramCandidates(const std::string& fileName, const ProgramSearchPlaces& places)
{
    std::vector<std::string> candidates;
    if (!places.ownFolder.empty())
        candidates.push_back(Join(places.ownFolder, fileName));
    // A folder named by two settings gives a duplicate candidate; the first executable one wins
    // either way.
    for (const std::string& folder : {SettingFolder(kProductKey, "AppPath"),
                                      SettingFolder(kUninstallKeyScreensaver, "InstallLocation"),
                                      SettingFolder(kUninstallKeyBundle, "InstallLocation")})
        if (!folder.empty())
            candidates.push_back(Join(folder, fileName));
    if (!places.installFolder.empty())
        candidates.push_back(Join(places.installFolder, fileName));
    return candidates;
}

std::string FindMainProgram(const std::string& fileName, const ProgramSearchPlaces& places)
{
    for (const std::string& candidate : MainProgramCandidates(fileName, places))
        if (IsExecutableFile(candidate))
            return candidate;
    return {};
}

std::string ChooseWorkingFolder(const std::string& programPath)
{
    // Unlike the search, this does not look at the bundle's uninstall entry, and a folder must
    // also exist to be used.
    for (const std::string& folder :
         {SettingFolder(kProductKey, "AppPath"), SettingFolder(kUninstallKeyScreensaver, "InstallLocation")})
        if (!folder.empty() && IsFolder(folder))
            return folder;
    // The found path is absolute, so this yields its folder with a trailing slash.
    return GetDirectoryOfPath(programPath);
}

int RunMainProgram(const ProgramSearchPlaces& places, ErrorBox errorBox, bool hostRoot)
{
    const std::string path = FindMainProgram(kMainProgramFile, places);
    if (path.empty()) {
        LogPrintf(&g_Log, "FRONTEND: the main program \"%s\" was not found\n", kMainProgramFile);
        errorBox(Tr("Error!"), Tr("Can't find the main file! Please reinstall screensaver."));
        return -1;
    }
    const std::string folder = ChooseWorkingFolder(path);
    int errorNumber = 0;
    const pid_t pid = Spawn(path, folder, hostRoot, errorNumber);
    if (pid < 0) {
        LogPrintf(&g_Log, "FRONTEND: cannot start %s: %s\n", path.c_str(), std::strerror(errorNumber));
        errorBox(Tr("Error!"),
                 FormatString(TrFormat("Can't start the screensaver! Error code: %u. Please try to restart your "
                                       "computer.")
                                  .c_str(),
                              static_cast<unsigned>(errorNumber)));
        return -1;
    }
    // Installed only after a successful spawn; it lives until the function returns, and its
    // destructor then restores the old handlers.
    SignalForwarding forwarding(pid);
    int status = 0;
    // Each forwarded signal interrupts waitpid with EINTR, because the handlers have no
    // SA_RESTART; the loop retries until the child is reaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Follows the shell convention: a normal exit gives its exit code, and death by a signal gives
    // 128 plus that signal, e.g. SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int NotifyMainProgram()
{
    int notified = 0;
    // The result is 0 to 2; an event counts only when it could be both opened and set.
    for (const char* name : {kReloadSettingsEventScreensaver, kReloadSettingsEventWallpaper}) {
        Platform::NamedEvent event;
        if (event.Open(name) && event.Set())
            ++notified;
    }
    return notified;
}

} // namespace FrontEnd
