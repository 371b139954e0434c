#include "Platform/Folders.h"
#include "Platform/PlatformLog.h"
#include "Platform/Process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform {

namespace {

constexpr const char* kMakerFolder = "tessaly";
constexpr int kUserDirTimeoutMs = 2000;

// The variable's value when it is set to an absolute path, else empty.
std::filesystem::path AbsoluteFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return {};
    return std::filesystem::path(value);
}

std::filesystem::path MakerFolder(const char* variable, const char* fallbackBelowHome, bool create)
{
    std::filesystem::path base = AbsoluteFromEnvironment(variable);
    if (base.empty())
        base = GetHomeFolder() / fallbackBelowHome;
    std::filesystem::path folder = base / kMakerFolder;
    if (create)
        CreatePrivateFolder(folder);
    return folder;
}

} // namespace

std::filesystem::path GetHomeFolder()
{
    std::filesystem::path home = AbsoluteFromEnvironment("HOME");
    if (!home.empty())
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/')
        return std::filesystem::path(result->pw_dir);
    // Without any home there is no per-user place; the temporary folder at
    // least keeps the program working for this session.
    LogMessage("FOLDERS: no home folder; using the temporary folder\n");
    return std::filesystem::temp_directory_path();
}

bool CreatePrivateFolder(const std::filesystem::path& path)
{
    if (path.empty())
        return false;
    struct stat st{};
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    std::filesystem::path parent = path.parent_path();
    if (!parent.empty() && parent != path && !CreatePrivateFolder(parent))
        return false;
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    LogMessage("FOLDERS: cannot create \"%s\": %s\n", path.c_str(), std::strerror(errno));
    return false;
}

std::filesystem::path GetConfigFolder(bool create)
{
    return MakerFolder("XDG_CONFIG_HOME", ".config", create);
}

std::filesystem::path GetStateFolder(bool create)
{
    return MakerFolder("XDG_STATE_HOME", ".local/state", create);
}

std::filesystem::path GetRuntimeFolder(bool create)
{
    std::filesystem::path base = AbsoluteFromEnvironment("XDG_RUNTIME_DIR");
    // Without a session runtime folder, a private folder below the state folder
    // serves: it is never shared with other users, unlike a fixed name in /tmp.
    std::filesystem::path folder = base.empty() ? GetStateFolder(create) / "run" : base / kMakerFolder;
    if (create)
        CreatePrivateFolder(folder);
    return folder;
}

std::filesystem::path GetPicturesFolder(bool create)
{
    std::string answer;
    if (RunProcessForOutput({"xdg-user-dir", "PICTURES"}, answer, kUserDirTimeoutMs)) {
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
            answer.pop_back();
        if (!answer.empty() && answer[0] == '/' && answer.find('\n') == std::string::npos) {
            std::filesystem::path folder(answer);
            if (create)
                CreatePrivateFolder(folder);
            return folder;
        }
    }
    return GetHomeFolder();
}

} // namespace Platform
