/*
 * Checks resource lookup, the release of resource pages, the seeded random generator and ASCII
 * case folding. Lookups are compared by pointer, so both spellings must reach one stored entry.
 * The page test counts the resident pages of the largest resource through /proc/self/pagemap. It
 * touches every byte, calls ReleaseResourcePages and reads again, so these steps must run in that
 * order.
 */
#include "Platform/Random.h"
#include "Platform/Resources.h"
#include "Platform/Text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace resources_test {

TEST(Resources, FindsByNameWithoutRegardToCaseAndIsTerminated)
{
    const Platform::Resource* a = Platform::FindResource("RCDATA", "BUILDHASH");
    const Platform::Resource* b = Platform::FindResource("rcdata", "BuildHash");
    ASSERT_NE(a, nullptr);
    // Equal pointers, not just equal contents: a differently cased type and name reach the same
    // entry.
    EXPECT_EQ(a, b);
    EXPECT_GT(a->size, 0u);
    // The byte just past the payload is zero, so the data also reads as a C string.
    EXPECT_EQ(a->data[a->size], 0);
    EXPECT_EQ(a->name, "BUILDHASH");
}

TEST(Resources, MissingTypeOrNameIsNull)
{
    EXPECT_EQ(Platform::FindResource("CONTROLFILE", "BUILDHASH"), nullptr);
    EXPECT_EQ(Platform::FindResource("RCDATA", "NO SUCH THING"), nullptr);
    // A numeric identifier and a name starting with '#' that match nothing also give null.
    EXPECT_EQ(Platform::FindResource("RCDATA", 987654), nullptr);
    EXPECT_EQ(Platform::FindResource("RCDATA", "#x1"), nullptr);
}

namespace {

// Pages of [begin, end) (page-aligned) that the process's page table maps now;
// -1 when the kernel's page map cannot be read.
long PresentPages(std::uintptr_t begin, std::uintptr_t end, std::uintptr_t page)
{
    const int fd = open("/proc/self/pagemap", O_RDONLY);
    if (fd < 0)
        return -1;
    long present = 0;
    for (std::uintptr_t at = begin; at < end; at += page) {
        std::uint64_t entry = 0;
        // The page map holds one 64-bit entry per virtual page, at the page index times eight;
        // with 4096-byte pages, address 0x10000 is page 16 and its entry sits at offset 128.
        if (pread(fd, &entry, sizeof entry, off_t(at / page * sizeof entry)) != ssize_t(sizeof entry)) {
            close(fd);
            return -1;
        }
        // Bit 63 of an entry is set while the page is present in memory.
        present += (entry >> 63) & 1;
    }
    close(fd);
    return present;
}

std::uint64_t Checksum(const Platform::Resource& r)
{
    // Reading every byte faults each page in and also gives a value to compare after the release.
    return std::accumulate(r.data, r.data + r.size, std::uint64_t(0),
                           [](std::uint64_t sum, unsigned char byte) { return sum * 31 + byte; });
}

} // namespace

// After the load the resources' pages leave the process's memory, and a later
// read finds the same bytes.
TEST(Resources, ReleasedPagesLeaveMemoryAndReadBackUnchanged)
{
    const std::vector<Platform::Resource>& all = Platform::AllResources();
    const auto largest =
        std::max_element(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.size < b.size; });
    ASSERT_NE(largest, all.end());
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto data = reinterpret_cast<std::uintptr_t>(largest->data);
    // Rounding begin up and end down keeps only pages wholly inside the resource: with 4096-byte
    // pages, data at 0x1010 and size 0x5000 give begin 0x2000 and end 0x6000, which is four pages.
    const std::uintptr_t begin = (data + page - 1) / page * page, end = (data + largest->size) / page * page;
    ASSERT_GE(end, begin + 4 * page) << "the largest resource spans too few pages to tell";
    const long pages = long((end - begin) / page);

    const std::uint64_t before = Checksum(*largest);  // reads every page in
    ASSERT_EQ(PresentPages(begin, end, page), pages);
    Platform::ReleaseResourcePages();
    EXPECT_EQ(PresentPages(begin, end, page), 0);
    EXPECT_EQ(Checksum(*largest), before);
    EXPECT_EQ(PresentPages(begin, end, page), pages);
}

TEST(Random, FifteenBitSequenceIsTheClassicOne)
{
    Platform::SRand(1);
    // The first values of the classic 15-bit generator from seed 1.
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int v : expected)
        EXPECT_EQ(Platform::Rand(), v);
    Platform::SRand(1);
    EXPECT_EQ(Platform::Rand(), 41);
    for (int i = 0; i < 10000; ++i) {
        int r = Platform::Rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, Platform::kRandMax);
    }
}

TEST(Text, CaseFolding)
{
    EXPECT_TRUE(Platform::EqualsNoCase("units.SSS", "UNITS.sss"));
    EXPECT_FALSE(Platform::EqualsNoCase("units.sss", "units.ss"));
    EXPECT_EQ(Platform::ToUpperAsciiCopy("NewFont.fnt"), "NEWFONT.FNT");
}

} // namespace resources_test
