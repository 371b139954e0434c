#include "Platform/HeapPages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace heap_pages_test {

using Platform::HugePageHeapTunables;

namespace {

// Kibibytes of the process's anonymous memory on large pages.
long AnonHugeKiB()
{
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line))
        if (line.rfind("AnonHugePages:", 0) == 0)
            return std::stol(line.substr(std::strlen("AnonHugePages:")));
    return -1;
}

} // namespace

TEST(HeapPages, RestartsWithTheHeapOnLargePagesOnlyWhenTheKernelWaitsToBeAsked)
{
    struct Row
    {
        const char* current;
        const char* mode;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        {nullptr, "always [madvise] never\n", "glibc.malloc.hugetlb=1"},
        {"", "always [madvise] never\n", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.check=3", "always [madvise] never\n", "glibc.malloc.check=3:glibc.malloc.hugetlb=1"},
        // The user's own choice stands, whatever it is.
        {"glibc.malloc.hugetlb=0", "always [madvise] never\n", std::nullopt},
        // Every heap gets large pages anyway, or none does, or the kernel does not say.
        {nullptr, "[always] madvise never\n", std::nullopt},
        {nullptr, "always madvise [never]\n", std::nullopt},
        {nullptr, "", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(HugePageHeapTunables(row.current, row.mode), row.expected)
            << (row.current ? row.current : "(unset)") << " / " << row.mode;
}

// After the restart the environment is as it was, so programs started later
// (the settings, a browser) do not inherit the heap setting.
TEST(HeapPages, TheRestartedProgramPutsTheEnvironmentBack)
{
    // The test programs start the same way (ctest sets the heap up front): the
    // mark is gone, and a fresh block lies on large pages where the kernel
    // gives them on request.
    EXPECT_EQ(std::getenv("BRINDLECOURT_TUNABLES_BEFORE"), nullptr);
    std::ifstream kernel("/sys/kernel/mm/transparent_hugepage/enabled");
    std::ostringstream mode;
    mode << kernel.rdbuf();
    if (mode.str().find("[madvise]") != std::string::npos) {
        constexpr std::size_t kBytes = std::size_t(32) << 20;
        const std::unique_ptr<char[]> block(new char[kBytes]);
        std::memset(block.get(), 1, kBytes);
        EXPECT_GT(AnonHugeKiB(), 0) << "no large pages under a fresh 32 MiB block";
        EXPECT_EQ(block[kBytes / 2], 1);
    }

    const char* saved = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> original = saved ? std::optional<std::string>(saved) : std::nullopt;
    char name[] = "brindlecourt";
    char* argv[] = {name, nullptr};

    setenv("GLIBC_TUNABLES", "glibc.malloc.check=3:glibc.malloc.hugetlb=1", 1);
    setenv("BRINDLECOURT_TUNABLES_BEFORE", "=glibc.malloc.check=3", 1);
    Platform::RestartWithHugePageHeap(argv);
    ASSERT_NE(std::getenv("GLIBC_TUNABLES"), nullptr);
    EXPECT_STREQ(std::getenv("GLIBC_TUNABLES"), "glibc.malloc.check=3");
    EXPECT_EQ(std::getenv("BRINDLECOURT_TUNABLES_BEFORE"), nullptr);

    setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 1);
    setenv("BRINDLECOURT_TUNABLES_BEFORE", "", 1);
    Platform::RestartWithHugePageHeap(argv);
    EXPECT_EQ(std::getenv("GLIBC_TUNABLES"), nullptr);
    EXPECT_EQ(std::getenv("BRINDLECOURT_TUNABLES_BEFORE"), nullptr);

    if (original)
        setenv("GLIBC_TUNABLES", original->c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
}

} // namespace heap_pages_test
