/*
 * Pins EaseCosine at four points: it starts at 0, ends at 1, passes 0.5 halfway and sits near
 * 0.1464 at a quarter.
 */
#include "Utils/Easing.h"

#include <gtest/gtest.h>

namespace easing_test {

TEST(Easing, CosineEaseMeetsItsEndsAndMiddle)
{
    EXPECT_FLOAT_EQ(EaseCosine(0.0f), 0.0f);
    EXPECT_NEAR(EaseCosine(0.25f), 0.1464466f, 1e-6f);
    EXPECT_NEAR(EaseCosine(0.5f), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(EaseCosine(1.0f), 1.0f);
}

} // namespace easing_test
