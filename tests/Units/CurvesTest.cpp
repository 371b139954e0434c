// Curves sampled by distance: Catmull-Rom splines, Bezier paths, Hermite
// pieces.
#include "Units/BezierPath.h"
#include "Units/Spline.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace UnitsTest::curves_test {
namespace {

// Compares each component separately, so a miss reports the axis that is off.
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance = 1e-3f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(Curves, TwoPointSplineRunsStraight)
{
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    spline.AddPoint(D3DXVECTOR3(6.0f, 8.0f, 0.0f));
    // The points form a 6-8-10 right triangle, so the single piece is 10 long.
    EXPECT_NEAR(spline.GetLength(), 10.0f, 1e-3f);
    EXPECT_EQ(spline.GetPieceCount(), 1);
    for (float d : {0.0f, 2.5f, 5.0f, 9.0f}) {
        D3DXVECTOR3 point;
        ASSERT_TRUE(spline.GetPositionByDistance(d, &point));
        // Every sample lies on the line through the origin, where x/6 equals y/8.
        EXPECT_NEAR(point.x / 6.0f, point.y / 8.0f, 1e-4f);
    }
    D3DXVECTOR3 untouched(1.0f, 1.0f, 1.0f);
    // Distances below 0 or beyond the length fail and leave the output point as it was.
    EXPECT_FALSE(spline.GetPositionByDistance(10.5f, &untouched));
    EXPECT_FALSE(spline.GetPositionByDistance(-0.5f, &untouched));
    EXPECT_EQ(untouched, D3DXVECTOR3(1.0f, 1.0f, 1.0f));
}

TEST(Curves, SplinePointDistancesGrowToTheLength)
{
    CSpline spline;
    for (const D3DXVECTOR3& p : {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(10, 10, 0), D3DXVECTOR3(0, 10, 5)})
        spline.AddPoint(p);
    const float length = spline.GetLength();
    // Four points give three pieces; the point distances start at 0, rise strictly and end at the
    // total length.
    EXPECT_EQ(spline.GetPieceCount(), 3);
    EXPECT_FLOAT_EQ(spline.GetPoint(0).m_Distance, 0.0f);
    for (int i = 1; i < 4; ++i)
        EXPECT_GT(spline.GetPoint(i).m_Distance, spline.GetPoint(i - 1).m_Distance);
    EXPECT_FLOAT_EQ(spline.GetPoint(3).m_Distance, length);
    // The spline passes through its points.
    D3DXVECTOR3 point;
    ASSERT_TRUE(spline.GetPositionByDistance(spline.GetPoint(2).m_Distance, &point));
    ExpectNear(point, D3DXVECTOR3(10, 10, 0));

    TestSupport::LogCapture log;
    CSpline single;
    single.AddPoint(D3DXVECTOR3(1, 1, 1));
    // A spline needs at least two points; one point fails the query and logs the error.
    EXPECT_FALSE(single.GetPositionByDistance(0.0f, &point));
    EXPECT_NE(log.Text().find("Error: spline must have more than one point!"), std::string::npos);
}

TEST(Curves, ChordSearchFindsThePointAtTheChordLength)
{
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(0, 0, 0));
    spline.AddPoint(D3DXVECTOR3(20, 0, 0));
    D3DXVECTOR3 origin, point;
    ASSERT_TRUE(spline.GetPositionByDistance(2.0f, &origin));
    // On the straight line, distance 2 is x = 2, so a chord of 5 reaches x = 7.
    spline.FindPointAtChordDistance(2.0f, 5.0f, &point);
    EXPECT_NEAR(point.x - origin.x, 5.0f, 1e-3f);
    EXPECT_NEAR(point.y, 0.0f, 1e-5f);
    // From x = 18 a chord of 5 would pass the end at 20, so the end point is returned.
    spline.FindPointAtChordDistance(18.0f, 5.0f, &point);
    ExpectNear(point, D3DXVECTOR3(20, 0, 0));
}

TEST(Curves, BezierPiecesStartAtFourPointsAndChainFromTheMiddle)
{
    BezierPath path;
    for (float x : {0.0f, 4.0f, 8.0f})
        path.AddPoint(D3DXVECTOR3(x, 0.0f, 0.0f));
    D3DXVECTOR3 point;
    // Three points form no piece yet, so no distance can be answered.
    EXPECT_TRUE(path.GetPieces().empty());
    EXPECT_FALSE(path.GetPointAtDistance(0.0f, &point));

    path.AddPoint(D3DXVECTOR3(12.0f, 0.0f, 0.0f));
    ASSERT_EQ(path.GetPieces().size(), 1u);
    // The fourth point makes the first piece, spanning the straight run from 0 to 12.
    EXPECT_NEAR(path.GetTotalLength(), 12.0f, 1e-3f);
    // One piece of length 12 at 3 samples per piece: samples at 0 and 4,
    // then the last point (8 is not more than a full step before the end).
    path.BuildSamples();
    ASSERT_EQ(path.GetSamples().GetPointCount(), 3);
    ExpectNear(path.GetSamples().GetPoint(0).m_Position, D3DXVECTOR3(0, 0, 0));
    ExpectNear(path.GetSamples().GetPoint(1).m_Position, D3DXVECTOR3(4, 0, 0));
    ExpectNear(path.GetSamples().GetPoint(2).m_Position, D3DXVECTOR3(12, 0, 0));

    path.AddPoint(D3DXVECTOR3(12.0f, 10.0f, 0.0f));
    ASSERT_EQ(path.GetPieces().size(), 2u);
    const BezierPath::Piece& second = path.GetPieces()[1];
    // The second piece starts at the middle of the first: distance 6, with (6,0,0) as its first
    // control point.
    EXPECT_NEAR(second.m_Start, 6.0f, 1e-3f);
    ExpectNear(second.m_Control[0], D3DXVECTOR3(6, 0, 0));
    // Past the middle of the first piece the second one serves.
    ASSERT_TRUE(path.GetPointAtDistance(second.m_End, &point));
    ExpectNear(point, D3DXVECTOR3(12, 10, 0));
    ASSERT_TRUE(path.GetPositionByDistance(0.5f, &point));
    // Once the path turns upward, the whole path's length exceeds the first piece's 12.
    EXPECT_GT(path.GetLength(), 12.0f);
}

TEST(Curves, HermiteAndLerp)
{
    // The first value is weighted by the fraction: 0.25 × 8 + 0.75 × 4 = 5.
    EXPECT_FLOAT_EQ(LerpFloat(0.25f, 8.0f, 4.0f), 5.0f);
    const D3DXVECTOR3 tangent(10.0f, 0.0f, 0.0f);
    HermiteSegment piece(D3DXVECTOR3(0, 0, 0), tangent, D3DXVECTOR3(10, 0, 0), tangent, 1.0f);
    EXPECT_NEAR(piece.GetLength(), 10.0f, 1e-2f);
    EXPECT_GE(piece.GetIntervalCount(), 9);
    D3DXVECTOR3 point;
    piece.GetPositionByFraction(0.5f, &point);
    ExpectNear(point, D3DXVECTOR3(5, 0, 0), 1e-2f);
    ExpectNear(piece.GetDirection(), D3DXVECTOR3(1, 0, 0));
    // An interval length of 0 still gives a usable table.
    HermiteSegment coarse(D3DXVECTOR3(0, 0, 0), tangent, D3DXVECTOR3(10, 0, 0), tangent, 0.0f);
    coarse.GetPositionByFraction(1.0f, &point);
    ExpectNear(point, D3DXVECTOR3(10, 0, 0), 1e-2f);
}

} // namespace
} // namespace UnitsTest::curves_test
