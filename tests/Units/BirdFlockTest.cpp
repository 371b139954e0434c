// Bird paths through the cylinder and the flock's births, fades and
// removals, on plain numbers (no models).
#include "Units/BirdFlock.h"

#include "Platform/Random.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace UnitsTest::bird_flock_test {
namespace {

float Horizontal(const D3DXVECTOR3& p, const D3DXVECTOR3& c)
{
    return std::sqrt((p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y));
}

TEST(BirdPathTest, BuiltPathStartsInsideEndsOutsideAndKeepsTheHeightBand)
{
    Platform::SRand(7);
    const D3DXVECTOR3 centre(100, 50, 20);
    for (int run = 0; run < 5; ++run) {
        BirdPath path(600, 200, 200);
        path.SetArea(centre, 1000, 400);
        path.AddBox({-50, -50, -1000}, {250, 150, 1000});
        ASSERT_TRUE(path.Build());
        const int n = path.GetNumControlPoints();
        ASSERT_GE(n, 2);
        EXPECT_LE(n, 501);
        EXPECT_LT(Horizontal(path.GetControlPoint(0), centre), 1000.0f);
        EXPECT_GT(Horizontal(path.GetControlPoint(n - 1), centre), 1000.0f);
        for (int i = 0; i < n; ++i)
            EXPECT_LE(std::fabs(path.GetControlPoint(i).z - centre.z), 200.0f + 1e-3f);
        const auto& lengths = path.GetCumulativeLengths();
        for (std::size_t i = 1; i < lengths.size(); ++i)
            EXPECT_GT(lengths[i], lengths[i - 1]);
        // Past the end the bird stays at the last point and the path is flown.
        const D3DXVECTOR3 last = path.GetPositionAtTime(path.GetDuration() + 5.0f, true);
        EXPECT_NEAR(last.x, path.GetControlPoint(n - 1).x, 1e-2f);
        EXPECT_TRUE(path.HasReachedEnd());
    }
}

TEST(BirdPathTest, AnAreaWithNoWayOutEndsTheBuild)
{
    TestSupport::LogCapture log;
    BirdPath path(600, 200, 0);  // no step length: no point ever leaves
    path.SetArea({0, 0, 0}, 100, 0);
    EXPECT_FALSE(path.Build());
    EXPECT_TRUE(path.HasReachedEnd());
    EXPECT_NE(log.Text().find("no bird path leaves the area"), std::string::npos);
}

TEST(BirdPathTest, FadeTable)
{
    BirdPath path(100, 50, 100);
    path.SetArea({0, 0, 0}, 300, 100);
    ASSERT_TRUE(path.Build());
    const float duration = path.GetDuration();
    ASSERT_GT(duration, 0.0f);
    struct Case
    {
        float t, fade, expected;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f},
        {0.5f, 1.0f, 0.5f},
        {duration / 2, 1.0f, 1.0f},
        {duration - 0.25f, 1.0f, 0.25f},
        {duration + 1.0f, 1.0f, 0.0f},
        // A fade longer than half the flight: the fade-in rule wins.
        {duration + 1.0f, duration * 4.0f, (duration + 1.0f) / (duration * 4.0f)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(path.GetFadeFactor(c.t, c.fade), c.expected, 1e-4f) << c.t << " " << c.fade;
    EXPECT_NEAR(HermitePoint({0, 0, 0}, {1, 0, 0}, {5, 0, 0}, {1, 0, 0}, 1.0f).x, 5.0f, 1e-6f);
}

TEST(BirdFlockTest, BirthsTrailTheClockAndFlownBirdsLeave)
{
    BirdFlock empty;
    empty.SetSpawnInterval(1.0f);
    empty.Update(10.0f);
    EXPECT_EQ(empty.GetBirdCount(), 0);
    EXPECT_FLOAT_EQ(empty.GetLastBirthTime(), 9.0f);

    Platform::SRand(3);
    BirdFlock flock;
    flock.SetMaximum(2);
    flock.SetArea({0, 0, 0}, 300, 100);
    flock.SetBirdParameters(0.7f, 1.1f, 100, 100, 50);
    flock.SetSpawnInterval(1.0f);
    // A late first update catches up one birth per update, starting at 0 + interval.
    flock.Update(50.0f);
    ASSERT_EQ(flock.GetBirdCount(), 1);
    EXPECT_FLOAT_EQ(flock.GetBirthTime(0), 1.0f);
    // The next update finds it past its path's end, removes it and gives
    // birth to the next one, one interval later.
    flock.Update(50.0f);
    ASSERT_EQ(flock.GetBirdCount(), 1);
    EXPECT_FLOAT_EQ(flock.GetBirthTime(0), 2.0f);
    // A bird in mid flight stays, and the flock fills up to its maximum.
    flock.Update(3.0f);
    EXPECT_EQ(flock.GetBirdCount(), 2);
    EXPECT_EQ(flock.GetAlphas().size(), 1u);
    EXPECT_GT(flock.GetAlphas()[0], 0);
}

} // namespace
} // namespace UnitsTest::bird_flock_test
