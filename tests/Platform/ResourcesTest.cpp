#include "Platform/Random.h"
#include "Platform/Resources.h"
#include "Platform/Text.h"

#include <gtest/gtest.h>

namespace resources_test {

TEST(Resources, FindsByNameWithoutRegardToCaseAndIsTerminated)
{
    const Platform::Resource* a = Platform::FindResource("RCDATA", "BUILDHASH");
    const Platform::Resource* b = Platform::FindResource("rcdata", "BuildHash");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_GT(a->size, 0u);
    EXPECT_EQ(a->data[a->size], 0);
    EXPECT_EQ(a->name, "BUILDHASH");
}

TEST(Resources, MissingTypeOrNameIsNull)
{
    EXPECT_EQ(Platform::FindResource("CONTROLFILE", "BUILDHASH"), nullptr);
    EXPECT_EQ(Platform::FindResource("RCDATA", "NO SUCH THING"), nullptr);
    EXPECT_EQ(Platform::FindResource("RCDATA", 987654), nullptr);
    EXPECT_EQ(Platform::FindResource("RCDATA", "#x1"), nullptr);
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
