/*
 * Turns a named object's world-space triangles into a walkable-grid file. SurfaceGridFile gathers
 * the triangles and their bounding box, then sorts them into a 64 by 64 bin grid. At each lattice
 * point it drops a vertical line through HeightOn and keeps the topmost hit, then writes a header
 * and the nodes with Put. SurfaceHash fingerprints the untransformed vertex positions for that
 * header, so a grid can be matched against its mesh.
 */
#include "SurfaceGrid.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace SceneGen {

namespace {

// Appends the raw four bytes of a 32-bit value in host byte order; the static_assert rejects any
// other size at compile time.
template <typename T> void Put(std::string& out, T value)
{
    static_assert(sizeof(T) == 4);
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);   // the machines this runs on are little-endian, as the file is
}

// Returns the exact bit pattern, so the hash reacts to every bit of a position and tells 0.0 from
// -0.0.
std::uint32_t Bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

struct Triangle
{
    V3 a, b, c;
};

// The height where a vertical line through (x, y) meets the triangle, or
// false. Points on an edge count as inside, so grid points along the mesh's
// border still find it.
bool HeightOn(const Triangle& t, float x, float y, float& z)
{
    // d is twice the signed area of the triangle projected onto the xy plane; near zero, it has no
    // footprint seen from above.
    float d = (t.b.y - t.c.y) * (t.a.x - t.c.x) + (t.c.x - t.b.x) * (t.a.y - t.c.y);
    if (std::fabs(d) < 1e-9f)
        return false;   // seen edge-on from above
    // l0, l1 and l2 are the barycentric weights of (x, y); all are at least -1e-5 only for points
    // in or on the triangle.
    float l0 = ((t.b.y - t.c.y) * (x - t.c.x) + (t.c.x - t.b.x) * (y - t.c.y)) / d;
    float l1 = ((t.c.y - t.a.y) * (x - t.c.x) + (t.a.x - t.c.x) * (y - t.c.y)) / d;
    float l2 = 1.0f - l0 - l1;
    const float eps = -1e-5f;
    if (l0 < eps || l1 < eps || l2 < eps)
        return false;
    // For example, at the centroid each weight is 1/3, so z is the mean of the three corner
    // heights.
    z = l0 * t.a.z + l1 * t.b.z + l2 * t.c.z;
    return true;
}

} // namespace

std::array<std::uint32_t, 3> SurfaceHash(const ObjectRecord& object)
{
    // Two or more parts hash to all zeros, while an object with no parts returns the seeds
    // unchanged.
    if (object.parts.size() >= 2)
        return {0, 0, 0};
    std::array<std::uint32_t, 3> hash = kSurfaceHashSeeds;
    // XOR makes the result independent of vertex order, and a position that occurs twice cancels
    // itself out.
    for (const CMeshBuilder::Part& part : object.parts)
        for (const Vertex& v : part.vertices) {
            hash[0] ^= Bits(v.p.x);
            hash[1] ^= Bits(v.p.y);
            hash[2] ^= Bits(v.p.z);
        }
    return hash;
}

std::string SurfaceGridFile(const CContent& content, const std::string& name, int widthCells, int heightCells)
{
    const ObjectRecord* object = content.FindObject(name);
    // Throws for an unknown name or for fewer than one cell along either axis.
    if (!object || widthCells < 1 || heightCells < 1)
        throw std::logic_error("no surface grid for " + name);
    Matrix world = content.WorldOf(name);
    std::vector<Triangle> triangles;
    V3 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    V3 hi = lo * -1.0f;
    // Indices are read in threes, and the i + 2 bound drops a trailing group of one or two;
    // corners go to world space, so heights and origin are world values.
    for (const CMeshBuilder::Part& part : object->parts)
        for (std::size_t i = 0; i + 2 < part.indices.size(); i += 3) {
            Triangle t{TransformPoint(world, part.vertices[part.indices[i]].p),
                       TransformPoint(world, part.vertices[part.indices[i + 1]].p),
                       TransformPoint(world, part.vertices[part.indices[i + 2]].p)};
            for (V3 p : {t.a, t.b, t.c}) {
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
            triangles.push_back(t);
        }
    if (triangles.empty())
        throw std::logic_error("surface " + name + " has no triangles");

    const float extentX = hi.x - lo.x, extentY = hi.y - lo.y;
    // For example, a 100 by 50 extent with 4 by 2 cells gives 25 by 25 cells and a lattice of 5 by
    // 3 points, edges included.
    const float cellX = extentX / float(widthCells), cellY = extentY / float(heightCells);
    // Triangles sorted into bins over the grid, so each point tests only the
    // few under it (a walk surface has tens of thousands).
    const int bins = 64;
    const float binX = std::max(extentX, 1e-3f) / float(bins), binY = std::max(extentY, 1e-3f) / float(bins);
    auto binOf = [&](float v, float origin, float size) {
        return std::clamp(int(std::floor((v - origin) / size)), 0, bins - 1);
    };
    std::vector<std::vector<std::uint32_t>> binned(std::size_t(bins * bins));
    // Each triangle's box is padded by a thousandth of a cell before binning, so a point exactly
    // on a bin border still reaches triangles that only touch it.
    const float slack = 1e-3f * std::max(cellX, cellY);
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const Triangle& t = triangles[i];
        int x0 = binOf(std::min({t.a.x, t.b.x, t.c.x}) - slack, lo.x, binX);
        int x1 = binOf(std::max({t.a.x, t.b.x, t.c.x}) + slack, lo.x, binX);
        int y0 = binOf(std::min({t.a.y, t.b.y, t.c.y}) - slack, lo.y, binY);
        int y1 = binOf(std::max({t.a.y, t.b.y, t.c.y}) + slack, lo.y, binY);
        for (int by = y0; by <= y1; ++by)
            for (int bx = x0; bx <= x1; ++bx)
                binned[std::size_t(by * bins + bx)].push_back(std::uint32_t(i));
    }
    // Heights by slot (row-major); NaN where the line down misses the mesh.
    // The topmost surface wins, as for a ray cast from above.
    const float none = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> heights(std::size_t(widthCells + 1) * std::size_t(heightCells + 1), none);
    for (int r = 0; r <= heightCells; ++r)
        for (int c = 0; c <= widthCells; ++c) {
            float x = lo.x + float(c) * cellX, y = lo.y + float(r) * cellY;
            float& best = heights[std::size_t(r) * std::size_t(widthCells + 1) + std::size_t(c)];
            // Only the single bin under the point is searched; the padding above makes this
            // enough.
            for (std::uint32_t i : binned[std::size_t(binOf(y, lo.y, binY) * bins + binOf(x, lo.x, binX))]) {
                float z;
                // The first hit replaces NaN, and any later, higher hit replaces it.
                if (HeightOn(triangles[i], x, y, z) && (std::isnan(best) || z > best))
                    best = z;
            }
        }

    std::string out;
    std::array<std::uint32_t, 3> hash = SurfaceHash(*object);
    // The header holds format and version, three hash lanes, six floats and two ints, which is 52
    // bytes; the 20-byte nodes follow.
    Put(out, std::uint32_t(0));
    Put(out, std::uint32_t(1));
    for (std::uint32_t lane : hash)
        Put(out, lane);
    for (float f : {extentX, extentY, cellX, cellY, lo.x, lo.y})
        Put(out, f);
    Put(out, std::int32_t(widthCells));
    Put(out, std::int32_t(heightCells));
    // Heights are stored row by row but written column by column, and missed points are left out,
    // so the node count varies.
    for (int c = 0; c <= widthCells; ++c)
        for (int r = 0; r <= heightCells; ++r) {
            float z = heights[std::size_t(r) * std::size_t(widthCells + 1) + std::size_t(c)];
            if (std::isnan(z))
                continue;
            Put(out, std::int32_t(r));
            Put(out, std::int32_t(c));
            Put(out, lo.x + float(c) * cellX);
            Put(out, lo.y + float(r) * cellY);
            Put(out, z);
        }
    return out;
}

} // namespace SceneGen
