/*
 * Checks CNoiseCoord, which turns Perlin noise sampled at the global timer's time into a vector,
 * against values computed directly with PerlinNoise3. Each test sets amplitude, offset, position,
 * frequency, range or scale, moves the frozen clock by hand and reads GetValue.
 */
#include "Scene/NoiseCoord.h"

#include "Utils/PerlinNoise.h"
#include "Utils/Timer.h"

#include <gtest/gtest.h>

namespace noise_coord_test {

namespace {

// The global timer only moves when the frame loop updates it, so a test
// that never calls Update sees it frozen and moves it by hand.
class NoiseCoordTest : public ::testing::Test
{
protected:
    // Every test starts at time 0, so the sum of Advance calls is the absolute time.
    void SetUp() override { GetGlobalTimer()->SetTime(0.0f); }
    void Advance(float seconds)
    {
        CTimer* timer = GetGlobalTimer();
        timer->SetTime(static_cast<float>(timer->GetTime()) + seconds);
    }
};

} // namespace

TEST_F(NoiseCoordTest, ZeroAmplitudeLeavesEveryAxisAtZero)
{
    CNoiseCoord noise;
    noise.SetAmplitude(0.0f);
    Advance(0.37f);
    const D3DXVECTOR3 v = *noise.GetValue();
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
}

TEST_F(NoiseCoordTest, EachAxisReadsItsOwnNoiseAxis)
{
    CNoiseCoord noise;
    noise.SetAmplitude(D3DXVECTOR3(2.0f, 3.0f, 4.0f));
    noise.SetOffset(D3DXVECTOR3(0.25f, 0.5f, 0.75f));
    noise.SetPosition(D3DXVECTOR3(10.0f, 20.0f, 30.0f));
    noise.SetFrequency(D3DXVECTOR3(0.01f, 0.02f, 0.03f));
    Advance(0.3f);  // every clock now reads 0.3 s
    const D3DXVECTOR3 v = *noise.GetValue();
    // Position times frequency per axis; each axis samples noise with time plus its offset in its
    // own argument place and the other two products in the rest.
    const float a = 10.0f * 0.01f, b = 20.0f * 0.02f, c = 30.0f * 0.03f;
    EXPECT_NEAR(v.x, 2.0f * PerlinNoise3(b, c, 0.3f + 0.25f), 1e-5f);
    EXPECT_NEAR(v.y, 3.0f * PerlinNoise3(a, 0.3f + 0.5f, c), 1e-5f);
    EXPECT_NEAR(v.z, 4.0f * PerlinNoise3(0.3f + 0.75f, a, b), 1e-5f);
}

TEST_F(NoiseCoordTest, RangeOnOneAxisGivesHalfTheScaleOnTheOthers)
{
    CNoiseCoord noise;
    // The first vector is the maximum and the second the minimum, as GetRange reports y from 2 to
    // 8.
    noise.SetRange(D3DXVECTOR3(0.0f, 8.0f, 0.0f), D3DXVECTOR3(0.0f, 2.0f, 0.0f));
    noise.SetScale(3.0f, 0.0f);
    Advance(0.41f);
    const D3DXVECTOR3 v = *noise.GetValue();
    EXPECT_NEAR(v.x, 0.5f * 3.0f, 1e-5f);
    EXPECT_NEAR(v.z, 0.5f * 3.0f, 1e-5f);
    // Noise in -1..1 is mapped to n in 0..1 and spread over the range: minimum 2 plus width 6
    // times n, all times the scale 3.
    const float n = (PerlinNoise3(0.0f, 0.41f, 0.0f) + 1.0f) * 0.5f;
    EXPECT_NEAR(v.y, (2.0f + 6.0f * n) * 3.0f, 1e-5f);

    D3DXVECTOR3 minimum, maximum;
    noise.GetRange(&minimum, &maximum);
    EXPECT_EQ(minimum.y, 2.0f);
    EXPECT_EQ(maximum.y, 8.0f);
}

TEST_F(NoiseCoordTest, ScaleFadesLinearlyThenStays)
{
    CNoiseCoord noise;
    noise.SetRange(D3DXVECTOR3(1.0f, 0.0f, 0.0f), D3DXVECTOR3(1.0f, 0.0f, 0.0f));  // x is always 1
    noise.SetScale(4.0f, 0.0f);
    // Fades from 4 to 0 over 2 s, so x reads 4 - 2t: cumulative times 0, 0.5, 1.5, 2 and 5 give 4,
    // 3, 1, 0 and 0.
    noise.SetScale(0.0f, 2.0f);
    struct Step
    {
        float advance;
        float expected;
    };
    for (const Step& step : {Step{0.0f, 4.0f}, Step{0.5f, 3.0f}, Step{1.0f, 1.0f}, Step{0.5f, 0.0f},
                             Step{3.0f, 0.0f}}) {
        Advance(step.advance);
        EXPECT_NEAR(noise.GetValue()->x, step.expected, 1e-4f);
    }
    // Setting at once ends the fade for good.
    noise.SetScale(1.0f, 5.0f);
    // Duration 0 sets 2 at once and cancels the 5 s fade begun just before.
    noise.SetScale(2.0f, 0.0f);
    Advance(1.0f);
    EXPECT_FLOAT_EQ(noise.GetValue()->x, 2.0f);
}

TEST_F(NoiseCoordTest, FrequencyZeroVariesOnlyAlongTheClock)
{
    CNoiseCoord noise;
    noise.SetAmplitude(1.0f);
    noise.SetPosition(D3DXVECTOR3(123.0f, 456.0f, 789.0f));
    Advance(0.6f);
    const D3DXVECTOR3 v = *noise.GetValue();
    // With frequency 0 the position drops out and only the time argument moves.
    EXPECT_NEAR(v.x, PerlinNoise3(0.0f, 0.0f, 0.6f), 1e-5f);
    EXPECT_NEAR(v.z, PerlinNoise3(0.6f, 0.0f, 0.0f), 1e-5f);
}

} // namespace noise_coord_test
