#include "Graphics/FrustumClipping.h"

#include "Graphics/ManagedBufferTest.h"
#include "Platform/D3D9/D3D9Types.h"
#include "support/LogCapture.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace frustum_clipping_test {

namespace {

using V = D3DXVECTOR3;

// Position, normal and three texture sets: FVF 0x312, 48 bytes.
struct Vertex
{
    float position[3];
    float normal[3];
    float tex[6];
};
static_assert(sizeof(Vertex) == 48);
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3;

// Attributes that are linear in the position, so an interpolated vertex can be
// checked against its own position.
Vertex MakeVertex(float x, float y, float z)
{
    return Vertex{{x, y, z}, {2 * x, -y, z + 1}, {x, y, z, x + y, y - z, 10 * x}};
}

// 90-degree square frustum looking down +z from the origin, near 1, far 100:
// the side planes are |x| = z and |y| = z.
struct Frustum
{
    FrustumPlanes planes;
    Frustum()
    {
        D3DXMATRIX projection;
        D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
        ExtractFrustumPlanes(&planes, projection);
    }
};

// Clipped buffers sized exactly as asked, with guard bytes on both sides.
struct ClipRun
{
    static constexpr std::size_t kGuard = 64;
    static constexpr std::byte kFill{0xAB};
    std::vector<std::byte> vertexBytes;
    std::vector<std::uint16_t> indexWords;
    ClipCounts counts;
    std::uint32_t stride;

    ClipRun(const FrustumPlanes& planes, const ClipVertexFormat& format,
            std::span<const std::byte> source, const std::vector<std::uint16_t>& indices, std::size_t vertexCapacity,
            std::size_t indexCapacity)
        : vertexBytes(vertexCapacity * format.m_Stride + 2 * kGuard, kFill),
          indexWords(indexCapacity + 2 * kGuard, 0xABAB), stride(format.m_Stride)
    {
        counts = ClipTriangleList(planes, format, source, indices,
                                  std::span(vertexBytes).subspan(kGuard, vertexCapacity * format.m_Stride),
                                  std::span(indexWords).subspan(kGuard, indexCapacity));
    }
    bool GuardsIntact() const
    {
        for (std::size_t i = 0; i < kGuard; ++i) {
            if (vertexBytes[i] != kFill || vertexBytes[vertexBytes.size() - 1 - i] != kFill)
                return false;
            if (indexWords[i] != 0xABAB || indexWords[indexWords.size() - 1 - i] != 0xABAB)
                return false;
        }
        return true;
    }
    std::vector<std::uint16_t> Indices() const
    {
        return {indexWords.begin() + kGuard, indexWords.begin() + kGuard + counts.m_IndexCount};
    }
    Vertex At(std::uint32_t index) const
    {
        Vertex v;
        std::memcpy(&v, vertexBytes.data() + kGuard + std::size_t(index) * stride, sizeof v);
        return v;
    }
};

std::span<const std::byte> Bytes(const std::vector<Vertex>& vertices) { return std::as_bytes(std::span(vertices)); }

ClipRun ClipWithRoom(const Frustum& f, const std::vector<Vertex>& vertices, const std::vector<std::uint16_t>& indices)
{
    // Room for any cut: a triangle makes at most two new vertices a plane, and
    // its fan has at most seven triangles.
    return ClipRun(f.planes, MakeClipVertexFormat(kFvf, sizeof(Vertex)), Bytes(vertices), indices,
                   vertices.size() + 4 * indices.size(), 7 * indices.size());
}

void ExpectAttributesFollowPosition(const Vertex& v)
{
    const Vertex expected = MakeVertex(v.position[0], v.position[1], v.position[2]);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(v.normal[i], expected.normal[i], 1e-5f * (1 + std::fabs(expected.normal[i]))) << "normal " << i;
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(v.tex[i], expected.tex[i], 1e-5f * (1 + std::fabs(expected.tex[i]))) << "tex " << i;
}

bool InsideWithin(const Frustum& f, const Vertex& v, float tolerance)
{
    for (const D3DXPLANE& plane : f.planes) {
        if (PlaneDotPoint(plane, v.position) < -tolerance)
            return false;
    }
    return true;
}

float FanArea(const ClipRun& run)
{
    float area = 0;
    const std::vector<std::uint16_t> indices = run.Indices();
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        const V a(run.At(indices[i]).position), b(run.At(indices[i + 1]).position), c(run.At(indices[i + 2]).position);
        D3DXVECTOR3 cross;
        const V ab = b - a, ac = c - a;
        D3DXVec3Cross(&cross, &ab, &ac);
        area += 0.5f * D3DXVec3Length(&cross);
    }
    return area;
}

} // namespace

TEST(FrustumPlanes, PerspectivePlanesPassThroughTheFrustumEdges)
{
    const Frustum f;
    struct PlaneCase
    {
        int plane;
        V on, inside, outside;
    };
    const PlaneCase cases[] = {
        {kFrustumLeft, {-5, 0, 5}, {0, 0, 5}, {-6, 0, 5}},
        {kFrustumRight, {5, 3, 5}, {0, 0, 5}, {6, 0, 5}},
        {kFrustumTop, {0, 5, 5}, {0, 0, 5}, {0, 6, 5}},
        {kFrustumBottom, {2, -5, 5}, {0, 0, 5}, {0, -6, 5}},
        {kFrustumNear, {3, 3, 1}, {0, 0, 2}, {0, 0, 0.5f}},
        {kFrustumFar, {0, 0, 100}, {0, 0, 50}, {0, 0, 101}},
    };
    for (const PlaneCase& c : cases) {
        const D3DXPLANE& plane = f.planes[c.plane];
        EXPECT_NEAR(PlaneDotPoint(plane, c.on), 0.0f, 1e-4f) << c.plane;
        EXPECT_GT(PlaneDotPoint(plane, c.inside), 0.0f) << c.plane;
        EXPECT_LT(PlaneDotPoint(plane, c.outside), 0.0f) << c.plane;
    }
    // The near plane has no w term and is exactly zero on its plane.
    EXPECT_EQ(PlaneDotPoint(f.planes[kFrustumNear], V(0, 0, 1)), 0.0f);
}

// Planes of world x view x projection, tried on an object-space point, give
// what the view x projection planes give on the point moved into the world.
TEST(FrustumPlanes, WorldMatrixPutsPlanesInObjectSpace)
{
    D3DXMATRIX world, rotation, translation, view, projection, viewProjection, all;
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.3f, -0.2f, 0.7f);
    D3DXMatrixTranslation(&translation, 4, -2, 9);
    D3DXMatrixMultiply(&world, &rotation, &translation);
    const V eye(1, 2, -10), at(0, 0, 5), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1.6f, 10.0f, 5000.0f);
    D3DXMatrixMultiply(&viewProjection, &view, &projection);
    D3DXMatrixMultiply(&all, &world, &viewProjection);

    FrustumPlanes worldPlanes, objectPlanes;
    ExtractFrustumPlanes(&worldPlanes, viewProjection);
    ExtractFrustumPlanes(&objectPlanes, all);
    for (const V& p : {V(0, 0, 0), V(1, 2, 3), V(-30, 8, 400)}) {
        V moved;
        D3DXVec3TransformCoord(&moved, &p, &world);
        for (int i = 0; i < kFrustumPlaneCount; ++i) {
            const float expected = PlaneDotPoint(worldPlanes[i], moved);
            EXPECT_NEAR(PlaneDotPoint(objectPlanes[i], p), expected, 1e-4f * (1 + std::fabs(expected))) << i;
        }
    }
}

TEST(FrustumPlanes, NormalizePlane)
{
    D3DXPLANE plane(3, 0, -4, 10);
    NormalizePlane(&plane);
    EXPECT_NEAR(plane.a, 0.6f, 1e-6f);
    EXPECT_EQ(plane.b, 0.0f);
    EXPECT_NEAR(plane.c, -0.8f, 1e-6f);
    EXPECT_NEAR(plane.d, 2.0f, 1e-5f);

    for (float big : {1e-15f, 1e15f}) {
        D3DXPLANE scaled(0, big, 0, big);
        NormalizePlane(&scaled);
        EXPECT_NEAR(scaled.b, 1.0f, 1e-6f) << big;
        EXPECT_NEAR(scaled.d, 1.0f, 1e-6f) << big;
    }
    // Without a normal there is no length to divide by; the plane stays.
    D3DXPLANE flat(0, 0, 0, -2);
    NormalizePlane(&flat);
    EXPECT_EQ(flat, D3DXPLANE(0, 0, 0, -2));
}

TEST(FrustumClipping, VertexFormatStaysInsideTheStride)
{
    struct FormatCase
    {
        DWORD fvf;
        std::uint32_t stride, normalOffset, texOffset, texFloats;
    };
    const FormatCase cases[] = {
        {kFvf, 48, 12, 24, 6},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 32, 12, 24, 2},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 24, 0, 16, 2},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE, 16, 0, 0, 0},
        {D3DFVF_XYZ, 12, 0, 0, 0},
        {kFvf, 20, 0, 0, 0},
    };
    for (const FormatCase& c : cases) {
        const ClipVertexFormat format = MakeClipVertexFormat(c.fvf, c.stride);
        EXPECT_EQ(format.m_Stride, c.stride) << c.fvf;
        EXPECT_EQ(format.m_NormalOffset, c.normalOffset) << c.fvf;
        EXPECT_EQ(format.m_TexFloatCount, c.texFloats) << c.fvf;
        EXPECT_EQ(format.m_TexOffset, c.texOffset) << c.fvf;
    }
    EXPECT_EQ(MakeClipVertexFormat(D3DFVF_XYZ, 8).m_Stride, 0u);
}

// Whole triangles: inside keeps them as they are (a vertex exactly on a plane
// counts as inside), wholly outside drops them, and nothing is ever added.
TEST(FrustumClipping, WholeTrianglesKeepTheirVertices)
{
    const Frustum f;
    const std::vector<Vertex> vertices = {
        MakeVertex(-1, -1, 5), MakeVertex(1, -1, 5), MakeVertex(0, 1, 6), MakeVertex(0, 0, 1),
        MakeVertex(0, 0, 150), MakeVertex(1, 0, 150), MakeVertex(0, 1, 160),
    };
    struct WholeCase
    {
        const char* what;
        std::vector<std::uint16_t> indices, expected;
    };
    const WholeCase cases[] = {
        {"inside", {0, 1, 2, 2, 1, 0}, {0, 1, 2, 2, 1, 0}},
        {"one vertex on the near plane", {0, 1, 3}, {0, 1, 3}},
        {"beyond the far plane", {4, 5, 6}, {}},
        {"outside between two inside", {0, 1, 2, 4, 5, 6, 2, 1, 3}, {0, 1, 2, 2, 1, 3}},
        {"no indices", {}, {}},
    };
    for (const WholeCase& c : cases) {
        const ClipRun run = ClipWithRoom(f, vertices, c.indices);
        EXPECT_EQ(run.Indices(), c.expected) << c.what;
        EXPECT_EQ(run.counts.m_VertexCount, vertices.size()) << c.what;
        EXPECT_EQ(run.counts.m_DroppedTriangles, 0u) << c.what;
        EXPECT_EQ(std::memcmp(run.vertexBytes.data() + ClipRun::kGuard, vertices.data(), sizeof(Vertex) * vertices.size()),
                  0)
            << c.what;
        EXPECT_TRUE(run.GuardsIntact()) << c.what;
    }
}

// One corner in front of the near plane: the triangle becomes a quadrilateral
// drawn as two fan triangles over two new vertices on the near plane.
TEST(FrustumClipping, TriangleCrossingTheNearPlane)
{
    const Frustum f;
    const std::vector<Vertex> vertices = {MakeVertex(0, 0, 0.5f), MakeVertex(-1, -1, 3), MakeVertex(1, -1, 3)};
    const ClipRun run = ClipWithRoom(f, vertices, {0, 1, 2});

    EXPECT_EQ(run.counts.m_VertexCount, 5u);
    EXPECT_EQ(run.Indices(), (std::vector<std::uint16_t>{3, 1, 2, 3, 2, 4}));
    // The cut is a fifth of the way along 0->1 and four fifths along 2->0.
    EXPECT_NEAR(run.At(3).position[0], -0.2f, 1e-6f);
    EXPECT_NEAR(run.At(4).position[0], 0.2f, 1e-6f);
    for (std::uint32_t i : {3u, 4u}) {
        EXPECT_NEAR(run.At(i).position[2], 1.0f, 1e-6f);
        EXPECT_NEAR(run.At(i).position[1], -0.2f, 1e-6f);
        ExpectAttributesFollowPosition(run.At(i));
    }
    EXPECT_TRUE(run.GuardsIntact());
}

// Triangles cut by several planes: every drawn vertex lies in the frustum, the
// fan covers the clipped area, and a polygon gains at most one corner a plane.
TEST(FrustumClipping, TrianglesCrossingSeveralPlanes)
{
    const Frustum f;
    struct ManyCase
    {
        const char* what;
        std::vector<Vertex> vertices;
        std::uint32_t newVertices, fanTriangles;
        float area; // < 0: not checked
    };
    const ManyCase cases[] = {
        // In the plane z = 5 the frustum is |x|, |y| <= 5; both ends are cut off.
        {"left and right", {MakeVertex(-7, 0, 5), MakeVertex(7, 0, 5), MakeVertex(0, 2.5f, 5)}, 4, 3, 17.5f - 10.0f / 7},
        // The left plane cuts in front of the near plane, which then cuts again;
        // the left plane's cut vertices stay in the buffer unused.
        {"left, then near", {MakeVertex(-0.9f, 0, 0.5f), MakeVertex(0.5f, 0, 2), MakeVertex(0.5f, 0.5f, 2)}, 4, 2, -1},
        {"large triangle through the whole frustum",
         {MakeVertex(-400, -300, 0.1f), MakeVertex(400, -300, 0.1f), MakeVertex(0, 600, 300)},
         0, 0, -1},
    };
    for (const ManyCase& c : cases) {
        const ClipRun run = ClipWithRoom(f, c.vertices, {0, 1, 2});
        ASSERT_TRUE(run.GuardsIntact()) << c.what;
        const std::uint32_t fanTriangles = run.counts.m_IndexCount / 3;
        if (c.fanTriangles != 0) {
            EXPECT_EQ(run.counts.m_VertexCount - 3, c.newVertices) << c.what;
            EXPECT_EQ(fanTriangles, c.fanTriangles) << c.what;
        }
        EXPECT_LE(fanTriangles, 7u) << c.what;
        EXPECT_GE(fanTriangles, 1u) << c.what;
        if (c.area >= 0) {
            EXPECT_NEAR(FanArea(run), c.area, 1e-3f) << c.what;
        }
        for (std::uint16_t index : run.Indices()) {
            EXPECT_TRUE(InsideWithin(f, run.At(index), 1e-3f)) << c.what << " vertex " << index;
            ExpectAttributesFollowPosition(run.At(index));
        }
    }
}

// The clip never writes past its buffers: a cut triangle that does not fit is
// dropped with the vertices it made, and whole triangles still get through.
TEST(FrustumClipping, BufferLimits)
{
    const Frustum f;
    const ClipVertexFormat format = MakeClipVertexFormat(kFvf, sizeof(Vertex));
    // Triangle 0-1-2 is inside; 3-4-5 crosses the near plane and needs two new vertices.
    const std::vector<Vertex> vertices = {MakeVertex(-1, -1, 5), MakeVertex(1, -1, 5), MakeVertex(0, 1, 6),
                                          MakeVertex(0, 0, 0.5f), MakeVertex(-1, -1, 3), MakeVertex(1, -1, 3)};
    struct LimitCase
    {
        const char* what;
        std::vector<std::uint16_t> indices;
        std::size_t vertexCapacity, indexCapacity;
        std::vector<std::uint16_t> expected;
        std::uint32_t vertexCount, dropped;
    };
    const LimitCase cases[] = {
        {"room for everything", {3, 4, 5, 0, 1, 2}, 8, 9, {6, 4, 5, 6, 5, 7, 0, 1, 2}, 8, 0},
        {"no room for new vertices", {3, 4, 5, 0, 1, 2}, 6, 9, {0, 1, 2}, 6, 1},
        {"room for one of two new vertices", {3, 4, 5, 0, 1, 2}, 7, 9, {0, 1, 2}, 6, 1},
        {"fan does not fit the indices", {3, 4, 5, 0, 1, 2}, 8, 5, {0, 1, 2}, 6, 1},
        {"whole triangle does not fit", {0, 1, 2, 2, 1, 0}, 6, 4, {0, 1, 2}, 6, 1},
        {"source does not fit", {0, 1, 2}, 5, 9, {}, 0, 0},
        {"index past the vertices", {0, 1, 6, 0, 1, 2}, 9, 9, {0, 1, 2}, 6, 1},
        {"trailing partial triangle", {0, 1, 2, 2, 1}, 9, 9, {0, 1, 2}, 6, 0},
    };
    for (const LimitCase& c : cases) {
        const ClipRun run(f.planes, format, Bytes(vertices), c.indices, c.vertexCapacity, c.indexCapacity);
        EXPECT_TRUE(run.GuardsIntact()) << c.what;
        EXPECT_EQ(run.Indices(), c.expected) << c.what;
        EXPECT_EQ(run.counts.m_VertexCount, c.vertexCount) << c.what;
        EXPECT_EQ(run.counts.m_DroppedTriangles, c.dropped) << c.what;
    }
}

// Hand-made formats and vertex data that the cut could not stay inside are
// refused rather than read past.
TEST(FrustumClipping, RefusesWhatItCannotReach)
{
    const Frustum f;
    const std::vector<Vertex> vertices = {MakeVertex(0, 0, 0.5f), MakeVertex(-1, -1, 3), MakeVertex(1, -1, 3)};
    std::vector<std::byte> room(8 * sizeof(Vertex));
    const ClipVertexFormat good = MakeClipVertexFormat(kFvf, sizeof(Vertex));
    ClipVertexFormat texPastStride = good;
    texPastStride.m_TexFloatCount = 7;
    ClipVertexFormat normalPastStride = good;
    normalPastStride.m_NormalOffset = 40;

    const std::vector<std::uint16_t> indices = {0, 1, 2};
    std::vector<std::uint16_t> clippedIndices(9);
    for (const ClipVertexFormat& format : {texPastStride, normalPastStride}) {
        const ClipCounts counts = ClipTriangleList(f.planes, format, Bytes(vertices), indices, room, clippedIndices);
        EXPECT_EQ(counts.m_IndexCount, 0u);
    }

    std::memcpy(room.data(), vertices.data(), 3 * sizeof(Vertex));
    struct PolygonCase
    {
        const char* what;
        std::uint16_t triangle[3];
        std::uint32_t count;
        std::size_t bytes;
        std::uint32_t corners;
    };
    const PolygonCase cases[] = {
        {"fits", {0, 1, 2}, 3, room.size(), 4},
        {"index past the count", {0, 1, 3}, 3, room.size(), 0},
        {"count past the data", {0, 1, 2}, 9, room.size(), 0},
    };
    for (const PolygonCase& c : cases) {
        ClipVertexData data{std::span(room).first(c.bytes), good, c.count};
        std::uint16_t out[kClipPolygonCapacity];
        EXPECT_EQ(ClipPolygon(out, c.triangle, f.planes, &data, nullptr), c.corners) << c.what;
    }
}

// A corner exactly on a plane counts as outside: the cut keeps it only as new
// vertices at the same place, one for each edge that reaches it.
TEST(FrustumClipping, ACornerOnAPlaneComesBackAsNewVertices)
{
    const Frustum f;
    const std::vector<Vertex> vertices = {MakeVertex(0, 0, 1), MakeVertex(-1, -1, 3), MakeVertex(1, -1, 3)};
    std::vector<std::byte> room(8 * sizeof(Vertex));
    std::memcpy(room.data(), vertices.data(), 3 * sizeof(Vertex));
    ClipVertexData data{room, MakeClipVertexFormat(kFvf, sizeof(Vertex)), 3};
    const std::uint16_t triangle[3] = {0, 1, 2};
    std::uint16_t out[kClipPolygonCapacity];
    ASSERT_EQ(ClipPolygon(out, triangle, f.planes, &data, nullptr), 4u);
    EXPECT_EQ(std::vector<std::uint16_t>(out, out + 4), (std::vector<std::uint16_t>{3, 1, 2, 4}));
    ASSERT_EQ(data.m_Count, 5u);
    for (std::uint32_t index : {3u, 4u}) {
        Vertex v;
        std::memcpy(&v, room.data() + index * sizeof(Vertex), sizeof v);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(v.position[i], vertices[0].position[i]) << index;
        ExpectAttributesFollowPosition(v);
    }
}

// New vertices need 16-bit indices: past vertex 65535 a cut triangle is dropped.
TEST(FrustumClipping, NewVerticesMustBeAddressable)
{
    const Frustum f;
    const ClipVertexFormat format = MakeClipVertexFormat(D3DFVF_XYZ, 12);
    struct AddressCase
    {
        std::uint32_t sourceCount, vertexCount, dropped;
    };
    const AddressCase cases[] = {{65534, 65536, 0}, {65535, 65535, 1}, {65536, 65536, 1}};
    for (const AddressCase& c : cases) {
        std::vector<float> positions(std::size_t(c.sourceCount) * 3, 2.0f);
        const float cut[] = {0, 0, 0.5f, -1, -1, 3, 1, -1, 3};
        std::memcpy(positions.data(), cut, sizeof cut);
        const ClipRun run(f.planes, format, std::as_bytes(std::span(positions)), {0, 1, 2}, c.sourceCount * 3 / 2, 6);
        EXPECT_TRUE(run.GuardsIntact()) << c.sourceCount;
        EXPECT_EQ(run.counts.m_VertexCount, c.vertexCount) << c.sourceCount;
        EXPECT_EQ(run.counts.m_DroppedTriangles, c.dropped) << c.sourceCount;
    }
}

// With a single texture set the cut reads and writes only the vertex's own
// floats, even for the last vertex of the buffer.
TEST(FrustumClipping, ShortVertexFormatStaysInItsVertex)
{
    const Frustum f;
    struct Short
    {
        float position[3], normal[3], tex[2];
    };
    const std::vector<Short> vertices = {{{0, 0, 0.5f}, {0, 0, 1}, {0, 0}}, {{-1, -1, 3}, {0, 0, 1}, {1, 10}},
                                         {{1, -1, 3}, {0, 0, 1}, {2, 20}}};
    const ClipVertexFormat format = MakeClipVertexFormat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, sizeof(Short));
    const ClipRun run(f.planes, format, std::as_bytes(std::span(vertices)), {0, 1, 2}, 5, 6);
    EXPECT_TRUE(run.GuardsIntact());
    ASSERT_EQ(run.counts.m_VertexCount, 5u);
    Short last;
    std::memcpy(&last, run.vertexBytes.data() + ClipRun::kGuard + 4 * sizeof(Short), sizeof last);
    // Four fifths of the way from vertex 2 back to vertex 0.
    EXPECT_NEAR(last.tex[0], 0.4f, 1e-5f);
    EXPECT_NEAR(last.tex[1], 4.0f, 1e-5f);
}

namespace {

// A mesh's pooled buffers: the 48-byte vertices and 16-bit indices above.
class FrustumClippingBuffers : public ManagedBufferTest
{
protected:
    void MakeSource(const std::vector<Vertex>& vertices, const std::vector<std::uint16_t>& indices,
                    D3DFORMAT indexFormat = D3DFMT_INDEX16)
    {
        m_pVertices = CVertexBufferManager::GetInstance()->Create(UINT(vertices.size() * sizeof(Vertex)), kFvf, 0,
                                                                  D3DPOOL_MANAGED, false, "Source");
        std::memcpy(m_pVertices->Lock(true), vertices.data(), vertices.size() * sizeof(Vertex));
        const UINT indexSize = indexFormat == D3DFMT_INDEX16 ? 2 : 4;
        m_pIndices = CIndexBufferManager::GetInstance()->Create(UINT(indices.size() * indexSize), indexFormat, 0,
                                                                D3DPOOL_MANAGED, false, "Source");
        std::memcpy(m_pIndices->Lock(true), indices.data(), indices.size() * sizeof(std::uint16_t));
    }
    std::vector<std::uint16_t> ClippedIndices(const FrustumClipping& clipping) const
    {
        const auto* data = reinterpret_cast<const std::uint16_t*>(clipping.GetIndexBuffer()->Lock(false));
        return {data, data + clipping.GetClippedIndexCount()};
    }

    ManagedVertexBufferPtr m_pVertices;
    ManagedIndexBufferPtr m_pIndices;
    D3DXMATRIX m_Identity = *D3DXMatrixIdentity(&m_Identity);
    D3DXMATRIX m_Projection = *D3DXMatrixPerspectiveFovLH(&m_Projection, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
};

// Triangle 0-1-2 is inside the frustum above; 3-4-5 crosses its near plane.
const std::vector<Vertex> kMeshVertices = {MakeVertex(-1, -1, 5), MakeVertex(1, -1, 5), MakeVertex(0, 1, 6),
                                           MakeVertex(0, 0, 0.5f), MakeVertex(-1, -1, 3), MakeVertex(1, -1, 3)};
const std::vector<std::uint16_t> kMeshIndices = {3, 4, 5, 0, 1, 2, 2, 1, 0, 0, 2, 1};

} // namespace

TEST_F(FrustumClippingBuffers, ClippedBuffersOfTheirOwn)
{
    MakeSource(kMeshVertices, kMeshIndices);
    FrustumClipping clipping(m_pVertices, m_pIndices);
    const ManagedVertexBufferPtr& vertices = clipping.GetVertexBuffer();
    const ManagedIndexBufferPtr& indices = clipping.GetIndexBuffer();
    ASSERT_TRUE(vertices && indices);
    EXPECT_EQ(vertices->GetName(), "FrustumClipping");
    EXPECT_EQ(vertices->GetSize(), 9 * sizeof(Vertex));
    EXPECT_EQ(vertices->GetFormat(), kFvf);
    EXPECT_EQ(vertices->GetUsage(), DWORD(D3DUSAGE_DYNAMIC));
    EXPECT_EQ(vertices->GetPool(), D3DPOOL_SYSTEMMEM);
    EXPECT_TRUE(vertices->IsOwnBuffer());
    EXPECT_EQ(indices->GetName(), "FrustumClipping");
    EXPECT_EQ(indices->GetSize(), 18u * 2);
    EXPECT_EQ(indices->GetFormat(), D3DFMT_INDEX16);
    EXPECT_EQ(indices->GetUsage(), DWORD(D3DUSAGE_DYNAMIC));
    EXPECT_EQ(indices->GetPool(), D3DPOOL_SYSTEMMEM);
    EXPECT_TRUE(indices->IsOwnBuffer());

    clipping.Clip(&m_Identity, &m_Identity, &m_Projection);
    EXPECT_EQ(clipping.GetClippedVertexCount(), 8u);
    EXPECT_EQ(ClippedIndices(clipping), (std::vector<std::uint16_t>{6, 4, 5, 6, 5, 7, 0, 1, 2, 2, 1, 0, 0, 2, 1}));
    EXPECT_FALSE(vertices->IsUploaded());
    EXPECT_FALSE(indices->IsUploaded());
}

// The planes are taken in the mesh's object space, the vertices are read
// again at every clip, and the indices only once.
TEST_F(FrustumClippingBuffers, WorldMatrixAndSourceChanges)
{
    MakeSource(kMeshVertices, kMeshIndices);
    FrustumClipping clipping(m_pVertices, m_pIndices);

    D3DXMATRIX behind;
    D3DXMatrixTranslation(&behind, 0, 0, -20);
    clipping.Clip(&behind, &m_Identity, &m_Projection);
    EXPECT_EQ(clipping.GetClippedIndexCount(), 0u);
    EXPECT_EQ(clipping.GetClippedVertexCount(), 6u);

    std::memset(m_pIndices->Lock(true), 0, m_pIndices->GetSize());
    auto* source = reinterpret_cast<Vertex*>(m_pVertices->Lock(true));
    source[3] = MakeVertex(0, 0, 2);
    clipping.Clip(&m_Identity, &m_Identity, &m_Projection);
    EXPECT_EQ(clipping.GetClippedIndexCount(), 12u);
    EXPECT_EQ(clipping.GetClippedVertexCount(), 6u);

    clipping.Clip(&m_Identity, nullptr, &m_Projection);
    EXPECT_EQ(clipping.GetClippedIndexCount(), 0u);
}

// The clipped indices are 16-bit, so a source with 32-bit indices has
// nothing to give; so has a clipper without sources.
TEST_F(FrustumClippingBuffers, SourcesThatCannotBeClipped)
{
    MakeSource(kMeshVertices, kMeshIndices, D3DFMT_INDEX32);
    TestSupport::LogCapture log;
    FrustumClipping wide(m_pVertices, m_pIndices);
    wide.Clip(&m_Identity, &m_Identity, &m_Projection);
    EXPECT_EQ(wide.GetClippedIndexCount(), 0u);
    EXPECT_EQ(log.Text(), "FrustumClipping: Source has 32-bit indices, nothing will be clipped\n");

    FrustumClipping none(nullptr, nullptr);
    none.Clip(&m_Identity, &m_Identity, &m_Projection);
    EXPECT_EQ(none.GetClippedIndexCount(), 0u);
    EXPECT_FALSE(none.GetIndexBuffer());
}

namespace {

// What the clipper reads of a scene camera.
struct FakeCamera
{
    const D3DXMATRIX& GetViewMatrix() const { return m_View; }
    const D3DXMATRIX& GetProjectionMatrix() const { return m_Projection; }
    D3DXMATRIX m_View;
    D3DXMATRIX m_Projection;
};

} // namespace

// The camera's matrices are read at every clip, so a camera that moves
// between frames is followed.
TEST_F(FrustumClippingBuffers, ClipThroughTheCamera)
{
    MakeSource(kMeshVertices, kMeshIndices);
    FrustumClipping clipping(m_pVertices, m_pIndices);
    {
        TestSupport::LogCapture log;
        clipping.Clip(&m_Identity);
        clipping.Clip(&m_Identity);
        EXPECT_EQ(clipping.GetClippedIndexCount(), 0u);
        EXPECT_EQ(log.Text(), "FrustumClipping: Clip without a camera, nothing is drawn\n");
    }

    FakeCamera camera{m_Identity, m_Projection};
    clipping.SetCamera(&camera);
    clipping.Clip(&m_Identity);
    // The triangle across the near plane became a quadrilateral over two new
    // vertices behind the six source ones.
    EXPECT_EQ(clipping.GetClippedVertexCount(), 8u);
    EXPECT_EQ(ClippedIndices(clipping), (std::vector<std::uint16_t>{6, 4, 5, 6, 5, 7, 0, 1, 2, 2, 1, 0, 0, 2, 1}));

    D3DXMatrixTranslation(&camera.m_View, 0, 0, 20);  // the camera stepped back: all inside
    clipping.Clip(&m_Identity);
    EXPECT_EQ(clipping.GetClippedVertexCount(), 6u);
    EXPECT_EQ(ClippedIndices(clipping), (std::vector<std::uint16_t>{3, 4, 5, 0, 1, 2, 2, 1, 0, 0, 2, 1}));
}

} // namespace frustum_clipping_test
