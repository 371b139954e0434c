/*
 * Checks the triangle-box overlap tests. TriangleCubeTest works against the cube centred on the
 * origin with half-size 0.5 and returns 0 for overlap and 1 for apart. Its cases run from a vertex
 * inside, through the face, edge and corner bevel outcodes and the edge crossings, to the plane
 * meeting a cube diagonal. The outcode and segment helpers are checked on their own, then the bool
 * wrappers, which return true on overlap, and the mapping of a box onto the unit cube.
 */
#include "Graphics/TriBoxOverlap.h"

#include <gtest/gtest.h>
#include <limits>

namespace tri_box_overlap_test {

namespace {

using V = D3DXVECTOR3;

struct CubeCase
{
    const char* what;
    V a, b, c;
    int expected; // 0 overlap, 1 apart
};

} // namespace

// Each case is decided by a different step of the test, cheapest first.
TEST(TriBoxOverlap, UnitCubeCasesByStep)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Boundaries are inclusive, so a vertex exactly on a face or corner counts as overlap; NaN and
    // infinite vertices are expected to report apart.
    const CubeCase cases[] = {
        {"vertex strictly inside", {0.1f, 0.2f, 0.3f}, {5, 5, 5}, {6, 5, 5}, 0},
        {"third vertex on a face", {5, 5, 5}, {6, 5, 5}, {0.5f, 0, 0}, 0},
        {"vertex on a corner", {9, 9, 9}, {0.5f, 0.5f, 0.5f}, {9, 8, 9}, 0},
        {"all beyond x = .5", {0.6f, -3, 0}, {2, 3, 0}, {0.51f, 0, 7}, 1},
        {"all beyond z = -.5", {-3, -3, -0.6f}, {3, -3, -0.6f}, {0, 3, -0.7f}, 1},
        {"beyond the x+y edge bevel", {0.6f, 0.45f, 0}, {0.45f, 0.6f, 0}, {0.7f, 0.7f, 0.2f}, 1},
        {"beyond the x+y+z corner bevel", {0.6f, 0.45f, 0.46f}, {0.45f, 0.6f, 0.46f}, {0.46f, 0.45f, 0.6f}, 1},
        {"first edge crosses x = .5", {-2, 0, 0}, {2, 0, 0}, {0, 5, 0}, 0},
        {"only the third edge crosses", {0, 3, 0}, {-2, 0, 0}, {2, 0, 0}, 0},
        {"large triangle met by a diagonal", {-10, -10, 0}, {10, -10, 0}, {0, 10, 0}, 0},
        {"slanted triangle met by a diagonal", {-10, -10, 1}, {10, -10, 1}, {0, 10, -1}, 0},
        {"slanted triangle beside the cube, every step passed", {4, -1, 0.3f}, {-1, 1.5f, 0.05f}, {1, 1, 0.2f}, 1},
        // The plane x + y + 0.8z = 1.54 misses the cube and meets its x+y+z
        // diagonal at t = 0.55, just beyond the corner, inside the triangle.
        {"plane meets a diagonal just beyond the corner",
         {8.55f, 8.55f, -19.45f}, {6.55f, -13.45f, 10.55f}, {-13.45f, 6.55f, 10.55f}, 1},
        {"degenerate, crossing by an edge", {-2, 0, 0}, {2, 0, 0}, {4, 0, 0}, 0},
        {"degenerate, passing beside a corner", {-3.6f, 1, 0}, {2.4f, -2, 0}, {-0.6f, -0.5f, 0}, 1},
        {"degenerate point outside", {2, 2, 2}, {2, 2, 2}, {2, 2, 2}, 1},
        {"NaN vertex", {nan, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1},
        {"infinite vertex", {0, 0, 0}, {0, inf, 0}, {0, 0, 0}, 1},
    };
    for (const CubeCase& c : cases)
        EXPECT_EQ(TriangleCubeTest(c.a, c.b, c.c), c.expected) << c.what;
}

// Where the triangle's normal has a zero component, the in-plane test accepts
// every point of the triangle's bounding box: the test over-reports, it never
// misses.
TEST(TriBoxOverlap, PointInTriangleToleranceAndBoundingBox)
{
    const V a(-10, -10, 0), b(10, -10, 0), c(0, 10, 0);
    EXPECT_EQ(PointInTriangleTest({0, 0, 0}, a, b, c), 0);
    // (-9, 9) lies outside the triangle, left of the edge from (-10, -10) to (0, 10), which is at
    // x -0.5 when y is 9. It is still inside the bounding box, and the normal here is along z, so
    // it is accepted.
    EXPECT_EQ(PointInTriangleTest({-9, 9, 0}, a, b, c), 0);
    // Points outside the bounding box are rejected, by x here and by y on the next line.
    EXPECT_EQ(PointInTriangleTest({-11, 0, 0}, a, b, c), 1);
    EXPECT_EQ(PointInTriangleTest({0, 10.5f, 0}, a, b, c), 1);

    // A slanted triangle has no zero normal component, so outside means outside.
    const V s1(0, 0, 0), s2(1, 0, 1), s3(0, 1, 2);
    EXPECT_EQ(PointInTriangleTest({0.25f, 0.25f, 0.75f}, s1, s2, s3), 0);
    // The normal is (-1, -2, 1) and this point satisfies -x - 2y + z = 0, so it lies in the plane.
    // It equals 0.9 * (1, 0, 1) + 0.9 * (0, 1, 2), and 0.9 + 0.9 exceeds 1, so it is outside the
    // triangle.
    EXPECT_EQ(PointInTriangleTest({0.9f, 0.9f, 2.7f}, s1, s2, s3), 1);
}

TEST(TriBoxOverlap, OutcodeBits)
{
    // A point on three faces gets no bits, because the faces at ±0.5 count as inside.
    EXPECT_EQ(FaceOutcode({0.5f, -0.5f, 0.5f}), 0u);
    EXPECT_EQ(FaceOutcode({0.6f, -0.6f, 0.6f}), 0x01u | 0x08u | 0x10u);
    // x + y = 1.05 and x + z = 1.1 both exceed 1, so two edge bevel bits are set.
    EXPECT_EQ(EdgeOutcode({0.6f, 0.45f, 0.5f}), 0x001u | 0x010u);
    EXPECT_EQ(EdgeOutcode({0, -0.6f, -0.6f}), 0x800u);
    EXPECT_EQ(CornerOutcode({-0.6f, -0.6f, -0.6f}), 0x80u);
    // The corner bevel bound is 1.5, so a point whose x + y + z is exactly 1.5 is inside.
    EXPECT_EQ(CornerOutcode({0.5f, 0.5f, 0.5f}), 0u);
    // The crossing of x = .5 at (.5, 0, 0) has no other face bit.
    EXPECT_EQ(SegmentPointOutcode({-2, 0, 0}, {2, 0, 0}, 0.625f, 0x3e), 0u);
    EXPECT_EQ(SegmentCubeTest({-2, 0, 0}, {2, 0, 0}, 0x03), 0);
    // With 0x04 added to the mask, the same segment moved to y 2 reports apart.
    EXPECT_EQ(SegmentCubeTest({-2, 2, 0}, {2, 2, 0}, 0x03 | 0x04), 1);
}

TEST(TriBoxOverlap, BoxWrappers)
{
    struct BoxCase
    {
        const char* what;
        float box[6];
        float triangle[9];
        bool expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Boxes are given as two corners in either order. Flat and point boxes still overlap when
    // touched, and a box with infinite bounds reports no overlap.
    const BoxCase cases[] = {
        {"vertex on the box centre", {0, 0, 0, 2, 2, 2}, {1, 1, 1, 5, 1, 1, 1, 5, 1}, true},
        {"moved off by +3 on x", {0, 0, 0, 2, 2, 2}, {4, 1, 1, 8, 1, 1, 4, 5, 1}, false},
        {"corners swapped", {2, 2, 2, 0, 0, 0}, {1, 1, 1, 5, 1, 1, 1, 5, 1}, true},
        {"corners swapped, apart", {2, 2, 2, 0, 0, 0}, {4, 1, 1, 8, 1, 1, 4, 5, 1}, false},
        {"off-centre box, edge crossing", {10, 20, 30, 11, 22, 33}, {9, 21, 31, 12, 21, 31, 12, 40, 31}, true},
        {"flat box crossed", {0, 0, 5, 2, 2, 5}, {1, 1, 0, 1, 1, 9, 1.5f, 1, 9}, true},
        {"flat box missed", {0, 0, 5, 2, 2, 5}, {1, 1, 6, 1, 1, 9, 1.5f, 1, 9}, false},
        {"point box inside the triangle", {1, 1, 0, 1, 1, 0}, {0, 0, 0, 4, 0, 0, 0, 4, 0}, true},
        {"point box beside the triangle", {5, 5, 0, 5, 5, 0}, {0, 0, 0, 4, 0, 0, 0, 4, 0}, false},
        {"infinite box", {-inf, 0, 0, inf, 1, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0}, false},
    };
    for (const BoxCase& c : cases) {
        EXPECT_EQ(TriangleBoxOverlap(c.box, c.triangle), c.expected) << c.what;
        // The same floats are read as D3DXVECTOR3s through the float-pointer constructor, so both
        // wrappers see the same input.
        const V lo(c.box), hi(c.box + 3), a(c.triangle), b(c.triangle + 3), t3(c.triangle + 6);
        EXPECT_EQ(TriangleBoxOverlapPoints(&lo, &hi, &a, &b, &t3), c.expected) << c.what;
    }
}

TEST(TriBoxOverlap, MappingCoversTheUnitCube)
{
    UnitCubeMapping mapping;
    // The box spans 4, 2 and 1 along x, y and z around centre (1, 3, 10.5), and each axis is
    // scaled on its own; x -1 maps to (-1 - 1) / 4 = -0.5.
    ASSERT_TRUE(MakeUnitCubeMapping(&mapping, {-1, 2, 10}, {3, 4, 11}));
    const V lo = ToUnitCube(mapping, {-1, 2, 10});
    const V hi = ToUnitCube(mapping, {3, 4, 11});
    EXPECT_EQ(lo, V(-0.5f, -0.5f, -0.5f));
    EXPECT_EQ(hi, V(0.5f, 0.5f, 0.5f));
}

} // namespace tri_box_overlap_test
