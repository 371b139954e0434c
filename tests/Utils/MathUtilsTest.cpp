/*
 * Tests small numeric helpers: FastSqrt against std::sqrt, RandomFloatInRange with the generator
 * set to chosen states, and turning directions into angles and back. It also covers angle
 * interpolation and wrapping, sphere and point tests against boxes, float classification,
 * vertex-format decoding into FvfLayout offsets, and PerlinNoise3. SeedBefore undoes one generator
 * step so a case can name the state the next Rand() reads. ScaleTranslate builds a uniform scale
 * plus translation for the box tests.
 */
#include "Platform/D3D9/D3D9Types.h"
#include "Platform/Random.h"
#include "Utils/FastSqrt.h"
#include "Utils/FvfLayout.h"
#include "Utils/Log.h"
#include "Utils/MathUtils.h"
#include "Utils/PerlinNoise.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace math_utils_test {

namespace {

// The seed after which the generator's next state is `state`, so a test can
// choose the next Rand() value (state bits 16-30).
constexpr unsigned SeedBefore(unsigned state)
{
    // Inverse of the odd multiplier modulo 2^32 by Newton's iteration.
    unsigned inverse = 214013u;
    // Any odd a has a*a ≡ 1 mod 8, so the multiplier is its own inverse to 3 bits. Each step
    // doubles the correct bits (3, 6, 12, 24, 48), so five steps cover all 32.
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - 214013u * inverse;
    // Undoes state = seed * 214013 + 2531011; unsigned wraparound supplies the modulo 2^32.
    return (state - 2531011u) * inverse;
}

D3DMATRIX ScaleTranslate(float s, float tx, float ty, float tz)
{
    // Zero-initialised, so every entry not set below, including the rest of the fourth column, is
    // 0.
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = s;
    m._41 = tx;
    m._42 = ty;
    m._43 = tz;
    m._44 = 1.0f;
    return m;
}

} // namespace

TEST(FastSqrt, ExactAtPowersAndCloseEverywhere)
{
    // 4, 0.25 and 1 are squares of powers of two and must come out exact. Zero, negative zero and
    // negative input all give +0.
    EXPECT_EQ(FastSqrt(4.0f), 2.0f);
    EXPECT_EQ(FastSqrt(0.25f), 0.5f);
    EXPECT_EQ(FastSqrt(1.0f), 1.0f);
    EXPECT_NEAR(FastSqrt(2.0f), 1.4142f, 1e-4f);
    EXPECT_EQ(FastSqrt(0.0f), 0.0f);
    EXPECT_EQ(FastSqrt(-0.0f), 0.0f);
    EXPECT_EQ(FastSqrt(-9.0f), 0.0f);

    const float values[] = {1e-30f, 3.7e-12f, 1e-5f, 0.3f, 0.5f, 1.9999999f, 3.0f, 10.0f, 12345.678f, 1e20f, 3e38f};
    for (float x : values)
        EXPECT_NEAR(FastSqrt(x) / std::sqrt(x), 1.0f, 2e-5f) << x;
    // Every table entry, in both halves, through values that hit it.
    for (std::uint32_t i = 0; i < 32768; i += 97) {
        // Each i, a 15-bit value, goes into mantissa bits 8 to 22, with the low 8 bits set. Of
        // these exponent fields, 0x40000000 and 0x1F000000 are even and 0x3F800000 and 0x5E800000
        // are odd.
        for (std::uint32_t exponentBits : {0x40000000u, 0x3F800000u, 0x1F000000u, 0x5E800000u}) {
            float x = std::bit_cast<float>(exponentBits | (i << 8) | 0xFFu);
            ASSERT_NEAR(FastSqrt(x) / std::sqrt(x), 1.0f, 2e-5f) << x;
        }
    }
}

TEST(RandomFloatInRange, StaysInRangeAndReachesBothEnds)
{
    struct Case
    {
        unsigned state;  // generator state that yields the next value
        float a, b, expected;
    };
    // State bits 16 to 30 give the value. 0x7FFF0000 yields 32767, the largest, which must map
    // exactly to b, and 0 maps to a. When a equals b, any state returns that value.
    const Case cases[] = {
        {0x7FFF0000u, 0.0f, 1.0f, 1.0f},
        {0x00000000u, 0.0f, 1.0f, 0.0f},
        {0x7FFF0000u, -3.0f, 5.0f, 5.0f},
        {0x00000000u, -3.0f, 5.0f, -3.0f},
        {0x40000000u, 2.0f, 2.0f, 2.0f},
    };
    for (const Case& c : cases) {
        Platform::SRand(SeedBefore(c.state));
        EXPECT_EQ(RandomFloatInRange(c.a, c.b), c.expected);
    }

    Platform::SRand(1);
    // 2000 draws from seed 1 must all fall inside the closed range.
    for (int i = 0; i < 2000; ++i) {
        float v = RandomFloatInRange(-1.5f, 0.5f);
        ASSERT_GE(v, -1.5f);
        ASSERT_LE(v, 0.5f);
    }
}

TEST(MathUtils, DirectionAnglesTable)
{
    struct Case
    {
        D3DVECTOR direction;
        float yaw, pitch;
    };
    // Pitch is -pi/2 for +z, and the down vector below gives +pi/2. z = 1.0000001 lies a rounding
    // step above unit length and must still give -pi/2. (-0.6, -0.8) gives a yaw above pi. The
    // zero vector gives 0, 0 and is not turned back, because of the length test below.
    const Case cases[] = {
        {{0.0f, 0.0f, 1.0f}, 0.0f, -kPi / 2},
        {{0.0f, 0.0f, 1.0000001f}, 0.0f, -kPi / 2},  // a rounding step long
        {{-1.0f, 0.0f, 0.0f}, kPi, 0.0f},
        {{0.0f, 1.0f, 0.0f}, kPi / 2, 0.0f},
        {{0.0f, -1.0f, 0.0f}, -kPi / 2, 0.0f},
        {{-0.6f, -0.8f, 0.0f}, kPi + std::asin(0.8f), 0.0f},
        {{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        float yaw = 99.0f, pitch = 99.0f;
        DirectionToAngles(&c.direction, &yaw, &pitch);
        EXPECT_NEAR(yaw, c.yaw, 1e-6f) << c.direction.x << "," << c.direction.y << "," << c.direction.z;
        EXPECT_NEAR(pitch, c.pitch, 1e-6f);
        D3DVECTOR back;
        // RotateVectorYZ turns the angles back into a vector, which must equal the normalized
        // input.
        RotateVectorYZ(&back, yaw, pitch);
        float length = std::sqrt(c.direction.x * c.direction.x + c.direction.y * c.direction.y +
                                 c.direction.z * c.direction.z);
        if (length > 0.5f) {
            EXPECT_NEAR(back.x, c.direction.x / length, 1e-6f);
            EXPECT_NEAR(back.y, c.direction.y / length, 1e-6f);
            EXPECT_NEAR(back.z, c.direction.z / length, 1e-6f);
        }
    }
    float pitch = 1.0f;
    D3DVECTOR down{0.0f, 0.0f, -1.0f};
    // Yaw may be null when only the pitch is wanted.
    DirectionToAngles(&down, nullptr, &pitch);
    EXPECT_NEAR(pitch, kPi / 2, 1e-6f);
}

TEST(MathUtils, AngleInterpolationAndWrapping)
{
    struct Lerp
    {
        float a, b, t, expected;
    };
    // LerpAngle takes the shorter way round and does not wrap its result. From 0.1 to 6.2 the step
    // is 6.1 - 2π ≈ -0.1832, so t = 0.5 gives ≈ 0.0084. From -3 to 3 the step is 6 - 2π ≈ -0.2832,
    // giving -3.2832 at t = 1.
    const Lerp lerps[] = {
        {0.1f, 6.2f, 0.5f, 0.0084073f},
        {6.2f, 0.1f, 0.5f, 6.2915926f},
        {0.0f, 1.0f, 0.5f, 0.5f},
        {-3.0f, 3.0f, 1.0f, -3.2831855f},
    };
    for (const Lerp& c : lerps)
        EXPECT_NEAR(LerpAngle(c.a, c.b, c.t), c.expected, 1e-5f) << c.a << " " << c.b;

    struct Wrap
    {
        float x, expected;
    };
    // Results must lie in [0, 2π). -1e-8 comes out as 0, because 2π - 1e-8 rounds to 2π as a
    // float, and 2π itself gives 0.
    const Wrap wraps[] = {{0.0f, 0.0f}, {-0.5f, kTwoPi - 0.5f}, {7.0f, 7.0f - kTwoPi}, {-1e-8f, 0.0f}, {kTwoPi, 0.0f}};
    for (const Wrap& c : wraps) {
        float w = WrapAngle(c.x);
        EXPECT_NEAR(w, c.expected, 1e-5f) << c.x;
        EXPECT_GE(w, 0.0f);
        EXPECT_LT(w, kTwoPi);
    }

    D3DVECTOR from{1.0f, 0.0f, 0.0f}, to{0.0f, 2.0f, 0.0f}, mid;
    // The ends differ in length, yet the result is a unit vector halfway between the two
    // directions.
    SlerpDirection(&mid, &from, &to, 0.5f);
    EXPECT_NEAR(mid.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(mid.y, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(mid.z, 0.0f, 1e-6f);
}

TEST(MathUtils, SphereAgainstBoxes)
{
    const D3DVECTOR lo{-1.0f, -1.0f, -1.0f}, hi{1.0f, 1.0f, 1.0f};
    struct Case
    {
        D3DVECTOR point;
        float radius;
        bool touches;
    };
    // The box is [-1, 1] on each axis, and contact counts as touching: radius 1 at x = 2 reaches
    // the face exactly. From (2, 2, 2) the nearest corner is √3 ≈ 1.732 away, which lies between
    // 1.7 and 1.8.
    const Case cases[] = {
        {{0.5f, -0.5f, 0.0f}, 0.0f, true},
        {{2.0f, 0.0f, 0.0f}, 1.0f, true},
        {{2.0f, 0.0f, 0.0f}, 0.99f, false},
        {{0.0f, -3.0f, 0.0f}, 2.0f, true},
        {{2.0f, 2.0f, 2.0f}, 1.7f, false},
        {{2.0f, 2.0f, 2.0f}, 1.8f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SphereTouchesBox(&lo, &hi, c.radius, &c.point), c.touches) << c.point.x << " r " << c.radius;

    // The box scaled by 2 and moved to x = 10 covers [8, 12] in the world;
    // a world radius is halved in the box's space.
    D3DMATRIX world = ScaleTranslate(2.0f, 10.0f, 0.0f, 0.0f);
    struct Placed
    {
        D3DVECTOR point;
        float radius;
        bool touches;
    };
    // x = 13 maps to 1.5 in box space, 0.5 beyond the face. A world radius of 1 becomes 0.5 and
    // touches, while 0.9 becomes 0.45 and misses. The origin maps to x = -5.
    const Placed placed[] = {
        {{10.0f, 0.0f, 0.0f}, 0.0f, true},
        {{13.0f, 0.0f, 0.0f}, 1.0f, true},
        {{13.0f, 0.0f, 0.0f}, 0.9f, false},
        {{0.0f, 0.0f, 0.0f}, 1.0f, false},
    };
    for (const Placed& c : placed)
        EXPECT_EQ(PointInTransformedBox(&lo, &hi, c.radius, &world, &c.point), c.touches) << c.point.x;

    // A zero scale gives a matrix with no inverse. The call must return false and leave a line in
    // the shared g_Log.
    D3DMATRIX flat = ScaleTranslate(0.0f, 0.0f, 0.0f, 0.0f);
    D3DVECTOR origin{0.0f, 0.0f, 0.0f};
    EXPECT_FALSE(PointInTransformedBox(&lo, &hi, 1.0f, &flat, &origin));
    EXPECT_NE(g_Log.GetText().find("MATH: a box's world matrix cannot be inverted"), std::string::npos);
}

TEST(MathUtils, FloatClassification)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(IsNaN(nan));
    EXPECT_FALSE(IsNaN(std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(IsNaN(1.0f));
    EXPECT_EQ(FloatClass(nan), FP_NAN);
    EXPECT_EQ(FloatClass(-std::numeric_limits<float>::infinity()), FP_INFINITE);
    EXPECT_EQ(FloatClass(0.0f), FP_ZERO);
    // 1e-40 is below the smallest normal float, about 1.18e-38.
    EXPECT_EQ(FloatClass(1e-40f), FP_SUBNORMAL);
    EXPECT_EQ(FloatClass(3.0f), FP_NORMAL);
}

TEST(FvfLayout, DecodeTable)
{
    struct Case
    {
        std::uint32_t flags;
        FvfLayout expected;
    };
    // The fields, in order, are: has normal, normal offset, has diffuse, color offset, texture
    // count and texture offset, with offsets in bytes. In the XYZ cases the position takes 12
    // bytes, the normal 12 and each color 4, and an absent part's offset is where it would start.
    // With everything present the color sits at 24 and textures at 28; one more specular color
    // moves textures to 32.
    const Case cases[] = {
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, {1, 12, 1, 24, 1, 28}},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE, {0, 12, 0, 12, 0, 12}},
        {D3DFVF_XYZ | D3DFVF_NORMAL, {1, 12, 0, 24, 0, 24}},
        {D3DFVF_XYZ | D3DFVF_TEX1, {0, 12, 0, 12, 1, 12}},
        {D3DFVF_XYZ | D3DFVF_SPECULAR | D3DFVF_TEX2, {0, 12, 0, 12, 2, 16}},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE3(0),
         {1, 12, 1, 24, 3, 32}},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, {0, 12, 1, 12, 1, 16}},
    };
    for (const Case& c : cases) {
        // Every field starts at 9, so any field DecodeFvf leaves unwritten shows up.
        FvfLayout got{9, 9, 9, 9, 9, 9};
        DecodeFvf(&got, c.flags);
        EXPECT_EQ(got.m_HasNormal, c.expected.m_HasNormal) << std::hex << c.flags;
        EXPECT_EQ(got.m_NormalOffset, c.expected.m_NormalOffset) << std::hex << c.flags;
        EXPECT_EQ(got.m_HasDiffuse, c.expected.m_HasDiffuse) << std::hex << c.flags;
        EXPECT_EQ(got.m_ColorOffset, c.expected.m_ColorOffset) << std::hex << c.flags;
        EXPECT_EQ(got.m_TexCount, c.expected.m_TexCount) << std::hex << c.flags;
        EXPECT_EQ(got.m_TexOffset, c.expected.m_TexOffset) << std::hex << c.flags;
    }
}

TEST(PerlinNoise, ReferenceValuesLatticeZerosAndPeriod)
{
    // The reference implementation's published sample, computed here in float.
    EXPECT_NEAR(PerlinNoise3(3.14f, 42.0f, 7.0f), 0.13691996f, 1e-5f);

    // Points with whole-number coordinates must give exactly 0, including negative ones, ones
    // beyond 256, and 1e9, a float holding an integer.
    const float lattice[][3] = {{0, 0, 0}, {1, 2, 3}, {-1, -7, 255}, {256, 512, -300}, {1e9f, -1e9f, 3}};
    for (const auto& p : lattice)
        EXPECT_EQ(PerlinNoise3(p[0], p[1], p[2]), 0.0f) << p[0] << "," << p[1] << "," << p[2];

    for (float x = -3.0f; x < 3.0f; x += 0.37f) {
        for (float y = -3.0f; y < 3.0f; y += 0.41f) {
            float n = PerlinNoise3(x, y, 0.53f);
            ASSERT_GE(n, -1.1f);
            ASSERT_LE(n, 1.1f);
            // Every sample must stay within [-1.1, 1.1], and shifting x and y by 256 must repeat
            // the value within 2e-4.
            ASSERT_NEAR(PerlinNoise3(x + 256.0f, y - 256.0f, 0.53f), n, 2e-4f);
        }
    }
    // NaN and infinite input both give 0.
    EXPECT_EQ(PerlinNoise3(std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f), 0.0f);
    EXPECT_EQ(PerlinNoise3(std::numeric_limits<float>::infinity(), 0.5f, 0.5f), 0.0f);
}

} // namespace math_utils_test
