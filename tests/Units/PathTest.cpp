// Unit paths: polylines, straight lines, arcs, curves, grid paths and
// joining paths.
#include "GridFixtures.h"

#include "Units/Path.h"

#include "support/LogCapture.h"
#include "support/MemoryStorage.h"
#include "Utils/Storage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace UnitsTest::path_test {
namespace {

// Compares each component separately against an absolute tolerance, so a failure names the axis
// that is off; the default 1e-4 absorbs float rounding in sampled positions.
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The three points give two legs, (0,0,0) to (3,4,0) of length 5 and then straight up by 12, so
// the path is 17 long. The helper returns a value, so it can only use EXPECT and not ASSERT.
CPath Polyline()
{
    CPath path;
    EXPECT_TRUE(path.BuildCustomPath({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(3, 4, 0), D3DXVECTOR3(3, 4, 12)}));
    return path;
}

TEST(UnitPath, PolylineSamplesByDistance)
{
    CPath path = Polyline();
    ASSERT_EQ(path.GetType(), CPath::kPolyline);
    EXPECT_FLOAT_EQ(path.GetLength(), 17.0f);
    // Each polyline vertex stores the distance from the start: the second vertex sits at the end
    // of the first 5-long leg.
    EXPECT_FLOAT_EQ(path.GetPolyline()[1].m_Distance, 5.0f);

    struct Case
    {
        float s;
        bool result;
        D3DXVECTOR3 position, direction;
    };
    // Output starts as a marker so each case shows whether the call wrote a position at all.
    const D3DXVECTOR3 marker(-1, -1, -1);
    // 2.5 is halfway along the first leg, giving (1.5, 2, 0) with direction (3,4,0)/5 = (0.6, 0.8,
    // 0); 11 is 6 into the vertical leg (11 - 5), giving z = 6; 20 lies past the end, so the call
    // returns false but still reports the last point and the last leg's direction.
    for (const Case& c : std::vector<Case>{{2.5f, true, {1.5f, 2.0f, 0.0f}, {0.6f, 0.8f, 0.0f}},
                                           {11.0f, true, {3.0f, 4.0f, 6.0f}, {0.0f, 0.0f, 1.0f}},
                                           {20.0f, false, {3.0f, 4.0f, 12.0f}, {0.0f, 0.0f, 1.0f}}}) {
        D3DXVECTOR3 out = marker;
        // Copied because GetPositionByDistance takes the distance by reference and may rewrite it,
        // as the looping case shows.
        float s = c.s;
        EXPECT_EQ(path.GetPositionByDistance(s, &out), c.result) << c.s;
        ExpectNear(out, c.position);
        ExpectNear(path.GetCurrentDirection(), c.direction);
    }
    // Exactly at the end: false and nothing written.
    D3DXVECTOR3 out = marker;
    float s = 17.0f;
    EXPECT_FALSE(path.GetPositionByDistance(s, &out));
    EXPECT_EQ(out, marker);
}

TEST(UnitPath, LoopingWrapsTheCallersDistance)
{
    CPath path = Polyline();
    path.SetLoop(true);
    // With looping, 20 wraps by the length 17 to 3, and the caller's variable is rewritten to 3; 3
    // along the first leg is 3/5 of (3,4,0), that is (1.8, 2.4, 0).
    float s = 20.0f;
    D3DXVECTOR3 out;
    EXPECT_TRUE(path.GetPositionByDistance(s, &out));
    EXPECT_FLOAT_EQ(s, 3.0f);
    ExpectNear(out, D3DXVECTOR3(1.8f, 2.4f, 0.0f));

    // A looping path without length gives its start, not a NaN distance.
    CPath dot;
    // Start and end coincide, so the path has zero length and a wrap by its length would divide by
    // zero.
    dot.BuildStraight(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(1, 2, 3));
    dot.SetLoop(true);
    s = 5.0f;
    EXPECT_FALSE(dot.GetPositionByDistance(s, &out));
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(out, D3DXVECTOR3(1, 2, 3));
}

TEST(UnitPath, ArcWithoutSurface)
{
    CPath path;
    // The arc starts at (10,0,0) around the centre (0,0,0) and sweeps pi radians with the angle
    // increasing; the expected radius is 10.1, not the 10 between the two points.
    ASSERT_TRUE(path.BuildArc(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0, 0, 0), CPath::kArcIncreasing, 3.1415927f));
    EXPECT_FLOAT_EQ(path.GetRadius(), 10.1f);
    EXPECT_FLOAT_EQ(path.GetStartAngle(), 0.0f);
    // The output's z is preset to 7; with no surface the arc sample keeps that height, as the
    // expected (0, 10.1, 7) shows.
    D3DXVECTOR3 out(0.0f, 0.0f, 7.0f);
    // A quarter of the circumference, r * pi / 2, turns the angle from 0 to pi/2, so the point is
    // (0, r) and the tangent for an increasing angle is (-1, 0, 0).
    float s = 10.1f * 3.1415927f / 2.0f;
    ASSERT_TRUE(path.GetPositionByDistance(s, &out));
    ExpectNear(out, D3DXVECTOR3(0.0f, 10.1f, 7.0f), 1e-4f);
    ExpectNear(path.GetCurrentDirection(), D3DXVECTOR3(-1, 0, 0), 1e-4f);
    D3DXVECTOR3 untouched(5, 5, 5);
    // 40.4 is four radii, past the arc's length r * pi (about 31.7), so the call fails and leaves
    // the output untouched.
    s = 40.4f;
    EXPECT_FALSE(path.GetPositionByDistance(s, &untouched));
    EXPECT_EQ(untouched, D3DXVECTOR3(5, 5, 5));
    // Start and centre coincide, so there is no radius and the arc is refused.
    EXPECT_FALSE(path.BuildArc(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), 1, 1.0f));
}

TEST(UnitPath, CustomPathShapeFollowsThePointCount)
{
    CPath path;
    // Three points make a polyline, four or more make a curve.
    EXPECT_TRUE(path.BuildCustomPath({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(2, 0, 0)}));
    EXPECT_EQ(path.GetType(), CPath::kPolyline);
    EXPECT_TRUE(path.BuildCustomPath(
        {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(20, 0, 0), D3DXVECTOR3(30, 0, 0)}));
    EXPECT_EQ(path.GetType(), CPath::kCurve);
    // The curve's length is measured from its shape rather than summed from legs, hence the looser
    // tolerance around 30.
    EXPECT_NEAR(path.GetLength(), 30.0f, 1e-2f);
    D3DXVECTOR3 out;
    float s = 100.0f;
    EXPECT_FALSE(path.GetPositionByDistance(s, &out));
    // Past the end the call returns false yet writes the curve's last point.
    ExpectNear(out, D3DXVECTOR3(30, 0, 0), 1e-3f);

    // The capture starts before the failing call so its error line is recorded.
    TestSupport::LogCapture log;
    path.SetLoop(true);
    // A single point is refused; the failure resets the type to none and also clears the loop flag
    // set just before.
    EXPECT_FALSE(path.BuildCustomPath({D3DXVECTOR3(0, 0, 0)}));
    EXPECT_EQ(path.GetType(), CPath::kNone);
    EXPECT_FALSE(path.GetLoop());
    EXPECT_EQ(log.Text(), "Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n");
}

TEST(UnitPath, TurnIsAnElevenPointCurveAroundTheCentre)
{
    CPath path;
    // Start (10,0,0), centre (0,0,0) and end (0,10,0) make a quarter turn; every one of the 11
    // points is checked to lie at radius 10.
    ASSERT_TRUE(path.BuildTurn(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 10, 0)));
    const std::vector<D3DXVECTOR3>& points = path.GetCurve().GetPoints();
    ASSERT_EQ(points.size(), 11u);
    for (const D3DXVECTOR3& p : points)
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), 10.0f, 1e-3f);
    // The quarter turn goes the short way, through the first quadrant.
    EXPECT_GT(points[5].x, 0.0f);
    EXPECT_GT(points[5].y, 0.0f);
    // Without objects to turn between, the build fails.
    EXPECT_FALSE(path.BuildTurnBetweenObjects(D3DXVECTOR3(0, 0, 0), nullptr, nullptr));
}

TEST(UnitPath, NearestPositionReachesTheEndOfAPolyline)
{
    CPath path;
    path.BuildCustomPathPolyline({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(30, 0, 0)});
    D3DXVECTOR3 nearest;
    float along = -1.0f;
    // A query beyond the end clamps to the last point, and the distance along the path reports the
    // full length 30.
    ASSERT_TRUE(path.FindNearestPosition(&nearest, &along, D3DXVECTOR3(40, 0, 0)));
    ExpectNear(nearest, D3DXVECTOR3(30, 0, 0));
    EXPECT_FLOAT_EQ(along, 30.0f);
    // A point just off the line resolves to (10,0,0) on the line within 1e-4.
    ASSERT_TRUE(path.FindNearestPosition(&nearest, &along, D3DXVECTOR3(10.5f, 3, 0)));
    ExpectNear(nearest, D3DXVECTOR3(10, 0, 0));
}

TEST(UnitPath, BlendZeroJoinsStraightAndLeavesTheDistance)
{
    CPath current, next;
    current.BuildCustomPathPolyline({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0)});
    next.BuildCustomPathPolyline({D3DXVECTOR3(5, 6, 0), D3DXVECTOR3(5, 36, 0)});
    // Preset to 99 to show whether the call writes the blend distance.
    float distance = 99.0f;
    // At distance 5 the current line is at (5,0,0); with blend 0 the path becomes a straight from
    // there to the next path's start (5,6,0), 6 long, and the distance is left as it was.
    ASSERT_TRUE(current.BuildIntermediatePath(5.0f, &next, &distance, 0.0f));
    EXPECT_EQ(current.GetType(), CPath::kStraight);
    EXPECT_EQ(distance, 99.0f);
    EXPECT_FLOAT_EQ(current.GetLength(), 6.0f);

    CPath joined;
    joined.BuildCustomPathPolyline({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0)});
    // A blend of 6 gives a curve instead, and the distance is set to the blend value.
    ASSERT_TRUE(joined.BuildIntermediatePath(5.0f, &next, &distance, 6.0f));
    EXPECT_EQ(joined.GetType(), CPath::kCurve);
    EXPECT_FLOAT_EQ(distance, 6.0f);
    TestSupport::LogCapture log;
    // A null next path is refused with one logged line.
    EXPECT_FALSE(joined.BuildIntermediatePath(0.0f, nullptr, &distance, 1.0f));
    EXPECT_EQ(log.Text(), "Error at function CPath::BuildIntermediatePath, new path is null.\n");
}

TEST(UnitPath, ResampledPathKeepsTheSourceLoop)
{
    CPath source = Polyline();
    source.SetLoop(true);
    CPath resampled;
    // Two samples are refused; five are accepted.
    EXPECT_FALSE(resampled.BuildResampled(source, 2));
    ASSERT_TRUE(resampled.BuildResampled(source, 5));
    EXPECT_TRUE(resampled.GetLoop());
    EXPECT_EQ(resampled.GetType(), CPath::kCurve);
    // For a looping source the curve ends by repeating its first sample, so 5 samples give 6
    // points.
    EXPECT_EQ(resampled.GetCurve().GetPoints().size(), 6u);  // 5 samples and the first again
}

class GridPathTest : public ::testing::Test
{
protected:
    // The memory storage must be registered before Load, because Load finds "Row.bin" through the
    // main storage. The map is two rows of ten walkable cells.
    void SetUp() override
    {
        Storage::GetMainStorage()->AddStorage(&m_Files, true);
        m_Files.Add("Row.bin", MapFileBytes({"##########", "##########"}));
        ASSERT_TRUE(m_Surface.Load("Row.bin", nullptr, 0, 0));
        m_Path.SetSurface(&m_Surface);
        // Smoothing is off so the point counts below follow the node counts directly.
        m_Path.SetSmooth(false);
    }
    // Unregistering keeps "Row.bin" from reaching later tests.
    void TearDown() override { Storage::GetMainStorage()->RemoveStorage(&m_Files); }

    TestSupport::CMemoryStorage m_Files;
    NetSurface m_Surface;
    CPath m_Path;
};

TEST_F(GridPathTest, ShortSearchesMakePolylinesAndLongOnesCurves)
{
    const D3DXVECTOR3 start(0, 0, 0);
    // From (0,0,0) to node (0,4) the search visits 5 nodes; the polyline holds the start position
    // plus those 5 nodes, 6 points.
    ASSERT_TRUE(m_Path.BuildFromPosition(start, m_Surface.GetNode(0, 4)));
    ASSERT_EQ(m_Path.GetNodes().size(), 5u);
    EXPECT_EQ(m_Path.GetType(), CPath::kPolyline);
    EXPECT_EQ(m_Path.GetPolyline().size(), 6u);

    // One node further, 6 nodes, the path becomes a curve instead of a polyline.
    ASSERT_TRUE(m_Path.BuildFromPosition(start, m_Surface.GetNode(0, 5)));
    ASSERT_EQ(m_Path.GetNodes().size(), 6u);
    EXPECT_EQ(m_Path.GetType(), CPath::kCurve);
    const std::vector<D3DXVECTOR3>& points = m_Path.GetCurve().GetPoints();
    ASSERT_EQ(points.size(), 5u);  // the position and the nodes 1 to 4
    EXPECT_EQ(points.front(), start);
    EXPECT_FLOAT_EQ(points.back().x, 4.0f);

    // A point target ends at the point itself.
    ASSERT_TRUE(m_Path.BuildPathTo(start, D3DXVECTOR3(3.4f, 0.2f, 0)));
    EXPECT_EQ(m_Path.GetType(), CPath::kPolyline);
    ExpectNear(m_Path.GetPolyline().back().m_Position, D3DXVECTOR3(3.4f, 0.2f, 0));

    EXPECT_TRUE(m_Path.BuildFromNodes(m_Surface.GetNode(0, 0), m_Surface.GetNode(1, 2)));
    EXPECT_EQ(m_Path.GetType(), CPath::kPolyline);
    // Start and goal on the same node fail and reset the type to none.
    EXPECT_FALSE(m_Path.BuildFromNodes(m_Surface.GetNode(0, 0), m_Surface.GetNode(0, 0)));
    EXPECT_EQ(m_Path.GetType(), CPath::kNone);
}

TEST_F(GridPathTest, StraightPathsStayOnTheGround)
{
    CPath path;
    path.SetSurface(&m_Surface);
    // Both ends sit at z = 5 while the ground is at 0; sampling projects onto the surface, so the
    // midpoint 3 comes out at (3,0,0).
    path.BuildStraight(D3DXVECTOR3(0, 0, 5), D3DXVECTOR3(6, 0, 5));
    D3DXVECTOR3 out;
    float s = 3.0f;
    ASSERT_TRUE(path.GetPositionByDistance(s, &out));
    ExpectNear(out, D3DXVECTOR3(3, 0, 0));
    // The straight is 6 long; the test expects EndsWithin to hold for 10 but not for 5.
    EXPECT_TRUE(path.EndsWithin(10.0f, 4));
    EXPECT_FALSE(path.EndsWithin(5.0f, 4));
    EXPECT_FALSE(path.IsPathBlocked(nullptr, nullptr, 5.0f, 4));
    // With no objects to check, a distance of 5 is not blocked, while a negative distance counts
    // as blocked.
    EXPECT_TRUE(path.IsPathBlocked(nullptr, nullptr, -1.0f, 4));
}

} // namespace
} // namespace UnitsTest::path_test
