#include "Platform/AtomicFile.h"
#include "Platform/PlatformLog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// mkostemp's template: the six X become the unique part.
constexpr std::string_view kTemporarySuffix = ".tmp.XXXXXX";

// Logs a failure with the files' tag and hands its text to the caller.
__attribute__((format(printf, 2, 3))) void Fail(std::string* failure, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LogMessage("FILES: %s\n", text);
    if (failure)
        *failure = text;
}

void SyncFolder(const std::filesystem::path& folder)
{
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

bool WriteFileAtomically(const std::filesystem::path& path, const std::string& bytes, mode_t mode,
                         std::string* failure)
{
    std::string temp = path.string() + std::string(kTemporarySuffix);
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        Fail(failure, "cannot create a temporary file for \"%s\": %s", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        Fail(failure, "cannot write \"%s\": %s", path.c_str(), std::strerror(err));
        return false;
    }
    SyncFolder(path.parent_path());
    return true;
}

int RemoveLeftoverTemporaries(const std::filesystem::path& path, std::chrono::seconds olderThan)
{
    const time_t newest = time(nullptr) - static_cast<time_t>(olderThan.count());
    const std::filesystem::path folder = path.parent_path();
    const std::string prefix = path.filename().string() + std::string(kTemporarySuffix.substr(0, 5));
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix)
            continue;
        // Only plain files of this user: a name that merely looks like ours
        // in a shared folder is not ours to delete.
        struct stat st{};
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid() || st.st_mtime > newest)
            continue;
        if (unlinkat(dirfd(dir), entry->d_name, 0) == 0) {
            ++removed;
            LogMessage("FILES: removed \"%s\", left by an interrupted save\n", (folder / entry->d_name).c_str());
        }
    }
    closedir(dir);
    return removed;
}

} // namespace Platform
