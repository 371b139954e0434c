#include "Platform/HeapPages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace heap_pages_test {

using Platform::HugePageHeapTunables;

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
