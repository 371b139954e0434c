#include "Platform/HeapPages.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Platform {

namespace {

constexpr const char* kTunable = "glibc.malloc.hugetlb=1";
// Set only across the one restart: the value GLIBC_TUNABLES had before it,
// after an "=" (empty when it was unset), to be put back.
constexpr const char* kRestartMark = "BRINDLECOURT_TUNABLES_BEFORE";

std::string ReadKernelMode()
{
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

std::optional<std::string> HugePageHeapTunables(const char* current, std::string_view kernelMode)
{
    if (kernelMode.find("[madvise]") == std::string_view::npos)
        return std::nullopt;
    const std::string_view present = current ? current : "";
    if (present.find("glibc.malloc.hugetlb") != std::string_view::npos)
        return std::nullopt;
    return present.empty() ? std::string(kTunable) : std::string(present) + ":" + kTunable;
}

void RestartWithHugePageHeap(char** argv)
{
    if (const char* before = std::getenv(kRestartMark)) {
        const std::string value = before;
        if (value.empty())
            unsetenv("GLIBC_TUNABLES");
        else
            setenv("GLIBC_TUNABLES", value.c_str() + 1, 1);
        unsetenv(kRestartMark);
        return;
    }
    const char* current = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> tunables = HugePageHeapTunables(current, ReadKernelMode());
    if (!tunables || !argv || !argv[0])
        return;
    // The program's own path, not the /proc link: the process is named after
    // the file it runs, and "exe" in ps or pkill would be a stranger.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || self.empty())
        return;
    const std::string before = current ? current : "";
    setenv(kRestartMark, current ? ("=" + before).c_str() : "", 1);
    setenv("GLIBC_TUNABLES", tunables->c_str(), 1);
    execv(self.c_str(), argv);
    // Could not start again: go on as started.
    if (current)
        setenv("GLIBC_TUNABLES", before.c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
    unsetenv(kRestartMark);
}

void EndHugePageHeap()
{
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
}

} // namespace Platform
