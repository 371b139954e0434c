// The least-used random choice: counts, exclusion of the last pick, and
// what AddItem resets.
#include "RandomSelector.h"

#include "Platform/Random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace random_selector_test {

namespace {

class RandomSelectorTest : public ::testing::Test
{
protected:
    // Reseeding the project generator with a fixed value before every test makes each test's
    // sequence of picks repeat from run to run.
    void SetUp() override { Platform::SRand(7); }
};

TEST_F(RandomSelectorTest, OneItemComesEveryTimeAndItsCountGrows)
{
    CRandomSelector<int> selector;
    selector.AddItem(42);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(selector.Pick(), 42);
        // Each pick raises the chosen item's use count by one, so after the i-th pick the only
        // item's count is i.
        EXPECT_EQ(selector.GetUseCounts()[0], i);
    }
}

TEST_F(RandomSelectorTest, TwoItemsAlternateStrictly)
{
    CRandomSelector<int> selector;
    selector.AddItem(1);
    selector.AddItem(2);
    // With two items the last pick is excluded, so the other item is the only candidate each time.
    int previous = selector.Pick();
    for (int i = 0; i < 9; ++i) {
        const int next = selector.Pick();
        EXPECT_NE(next, previous);
        previous = next;
    }
    // Ten strictly alternating picks leave both counts at five.
    EXPECT_EQ(selector.GetUseCounts()[0], selector.GetUseCounts()[1]);
}

TEST_F(RandomSelectorTest, OnlyTheLeastUsedItemOtherThanTheLastPickIsACandidate)
{
    CRandomSelector<int> selector;
    for (int i = 0; i < 3; ++i)
        selector.AddItem(i);
    // Counts become {2, 0, 0} and index 1 is the last pick, so index 0 is over-used and index 1
    // excluded, leaving index 2.
    selector.SetUseCount(0, 2);
    selector.SetCurrent(1);
    EXPECT_EQ(selector.GetLeastUsed(), std::vector<int>{2});
    EXPECT_EQ(selector.Pick(), 2);
    EXPECT_EQ(selector.GetUseCounts(), (std::vector<int>{2, 0, 1}));
}

TEST_F(RandomSelectorTest, AddingAnItemLetsTheLastPickComeAgain)
{
    CRandomSelector<int> selector;
    selector.AddItem(10);
    selector.AddItem(20);
    selector.SetCurrent(0);
    EXPECT_EQ(selector.GetLeastUsed(), std::vector<int>{1});
    // Adding an item clears the last pick to -1, so all three indices with count zero become
    // candidates again.
    selector.AddItem(30);
    EXPECT_EQ(selector.GetCurrent(), -1);
    EXPECT_EQ(selector.GetLeastUsed(), (std::vector<int>{0, 1, 2}));
}

TEST_F(RandomSelectorTest, EveryItemComesEquallyOftenOverWholeRounds)
{
    CRandomSelector<int> selector;
    for (int i = 0; i < 4; ++i)
        selector.AddItem(i);
    std::map<int, int> seen;
    int previous = -1;
    // Twelve picks over four items are three whole rounds, and the least-used rule makes each
    // round use every item once.
    for (int i = 0; i < 12; ++i) {
        const int item = selector.Pick();
        EXPECT_NE(item, previous);
        previous = item;
        ++seen[item];
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(seen[i], 3) << "item " << i;
}

TEST_F(RandomSelectorTest, AnEmptySelectorGivesTheDefaultItem)
{
    CRandomSelector<int*> pointers;
    // An empty selector returns a value-initialised item, which is nullptr for pointers and 0 for
    // ints.
    EXPECT_EQ(pointers.Pick(), nullptr);
    CRandomSelector<int> numbers;
    numbers.AddItem(5);
    numbers.Clear();
    EXPECT_EQ(numbers.Pick(), 0);
}

// The start-up seeds the project generator from the clock; the first pick of
// a run must follow that seed, or every run opens on the same camera.
TEST_F(RandomSelectorTest, TheFirstPickFollowsTheProjectGeneratorsSeed)
{
    auto firstPick = [](unsigned seed) {
        Platform::SRand(seed);
        CRandomSelector<int> selector;
        for (int i = 0; i < 5; ++i)
            selector.AddItem(i);
        return selector.Pick();
    };
    std::map<int, int> seen;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        const int pick = firstPick(seed);
        // The same seed must give the same first pick, and across 40 seeds all five items must
        // appear.
        EXPECT_EQ(firstPick(seed), pick) << "seed " << seed;
        ++seen[pick];
    }
    EXPECT_EQ(seen.size(), 5u);
}

} // namespace

} // namespace random_selector_test
