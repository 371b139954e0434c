#include "Graphics/Mesh.h"
#include "Graphics/MeshOpsFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

namespace mesh_tangents_test {

using namespace TestSupport;
using namespace MeshTest;

namespace {

struct Frame
{
    D3DXVECTOR3 tangent;
    float tangentW;
    D3DXVECTOR3 binormal;
    float binormalW;
};
static_assert(sizeof(Frame) == 32);

Frame FrameOf(const Mesh& mesh, UINT v)
{
    Frame frame{};
    std::memcpy(&frame, mesh.GetTangentStream(false)->GetData() + v * 32, sizeof(frame));
    return frame;
}

D3DXVECTOR3 Axis(int axis)
{
    D3DXVECTOR3 out(0.0f, 0.0f, 0.0f);
    out[axis] = 1.0f;
    return out;
}

class MeshTangentsTest : public MeshOpsFixture
{
};

// Runs the test body inside a fresh working folder, so the "Tangents" cache
// folder is the test's own.
class TangentCacheTest : public MeshOpsFixture
{
protected:
    void SetUp() override
    {
        MeshOpsFixture::SetUp();
        m_Previous = std::filesystem::current_path();
        std::filesystem::current_path(m_Dir.Path());
    }
    void TearDown() override
    {
        Mesh::DisableTangentCacheReading();
        std::filesystem::current_path(m_Previous);
        MeshOpsFixture::TearDown();
    }
    static std::string Bytes(const std::vector<std::uint32_t>& values)
    {
        return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4);
    }

    TempDir m_Dir;
    std::filesystem::path m_Previous;
};

} // namespace

TEST_F(MeshTangentsTest, CubeFramesAreOrthonormalAndFollowTheTextureDirections)
{
    auto mesh = Build(Cube());
    const std::vector<std::uint32_t> packageIndices = mesh->GetIndexData();
    mesh->EnsureTangentFrames();

    ASSERT_TRUE(mesh->GetTangentStream(false));
    EXPECT_EQ(mesh->GetTangentStream(false)->GetFormat(), DWORD(0xA0200));
    EXPECT_EQ(mesh->GetVertexCount(), mesh->GetVertexRemap().size());
    EXPECT_EQ(mesh->GetFaceCount(), mesh->GetTangentIndexList().size() / 3);
    EXPECT_EQ(mesh->GetIndexData(), packageIndices);
    for (UINT v = 0; v < mesh->GetVertexCount(); ++v) {
        const Vertex vertex = VertexOf(mesh->GetVertexData(), v);
        const Frame frame = FrameOf(*mesh, v);
        EXPECT_EQ(frame.tangentW, 1.0f);
        EXPECT_EQ(frame.binormalW, 0.0f);
        const D3DXVECTOR3 normal(vertex.nx, vertex.ny, vertex.nz);
        EXPECT_NEAR(D3DXVec3Dot(&frame.tangent, &normal), 0.0f, 1e-5f) << v;
        EXPECT_NEAR(D3DXVec3Dot(&frame.binormal, &normal), 0.0f, 1e-5f) << v;
        EXPECT_NEAR(D3DXVec3Dot(&frame.binormal, &frame.tangent), 0.0f, 1e-5f) << v;
        EXPECT_NEAR(D3DXVec3Length(&frame.tangent), 1.0f, 1e-5f) << v;
        // The cube's face on axis a has u along a + 1 and v along a + 2.
        const int axis = std::fabs(vertex.nx) > 0.5f ? 0 : std::fabs(vertex.ny) > 0.5f ? 1 : 2;
        const D3DXVECTOR3 uDirection = Axis((axis + 1) % 3), vDirection = Axis((axis + 2) % 3);
        EXPECT_NEAR(D3DXVec3Dot(&frame.tangent, &uDirection), 1.0f, 1e-5f) << v;
        EXPECT_NEAR(D3DXVec3Dot(&frame.binormal, &vDirection), 1.0f, 1e-5f) << v;
    }
    // The buffers follow the new order.
    const std::vector<BYTE>& data = mesh->GetVertexData();
    EXPECT_EQ(0, std::memcmp(mesh->GetManagedVertexBuffer()->GetData(), data.data(), data.size()));
}

TEST_F(MeshTangentsTest, ZeroNormalIsTreatedAsPlusZ)
{
    // A triangle in the y = 0 plane with u along x and v along z.
    SourceData data;
    data.SetVertices(std::vector<Vertex>{{0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 0, 0, 1}});
    data.SetIndices({0, 1, 2}, 2);
    auto mesh = Build(data);
    mesh->EnsureTangentFrames();
    for (UINT v = 0; v < 3; ++v) {
        const Frame frame = FrameOf(*mesh, v);
        EXPECT_NEAR(frame.tangent.z, 0.0f, 1e-5f);
        EXPECT_NEAR(frame.binormal.z, 0.0f, 1e-5f);
        EXPECT_NEAR(D3DXVec3Length(&frame.binormal), 1.0f, 1e-5f);
    }
}

TEST_F(MeshTangentsTest, MirroredSeamSplitsItsVerticesSoEachSideKeepsItsFrame)
{
    struct Case
    {
        const char* what;
        std::vector<Vertex> vertices;
        // Along x of the tangents and along y of the binormals, on the side
        // of faces 0-1 and on the side of faces 2-3.
        float tangentX[2], binormalY[2];
    };
    const Case cases[] = {
        // Two quads in the z = 0 plane sharing the column x = 0, where u runs
        // 0 -> 1 on the left quad and back 1 -> 0 on the right one; v runs
        // along y on both.
        {"u mirrored",
         {{-1, 0, 0, 0, 0, 1, 0, 0},
          {0, 0, 0, 0, 0, 1, 1, 0},
          {1, 0, 0, 0, 0, 1, 0, 0},
          {-1, 1, 0, 0, 0, 1, 0, 1},
          {0, 1, 0, 0, 0, 1, 1, 1},
          {1, 1, 0, 0, 0, 1, 0, 1}},
         {1.0f, -1.0f},
         {1.0f, 1.0f}},
        // The same turned over: the quads share the row y = 0, where v runs
        // 0 -> 1 below and back 1 -> 0 above; u runs along x on both. The
        // tangents agree across the seam, only the binormals do not.
        {"v mirrored",
         {{0, -1, 0, 0, 0, 1, 0, 0},
          {0, 0, 0, 0, 0, 1, 0, 1},
          {0, 1, 0, 0, 0, 1, 0, 0},
          {1, -1, 0, 0, 0, 1, 1, 0},
          {1, 0, 0, 0, 0, 1, 1, 1},
          {1, 1, 0, 0, 0, 1, 1, 0}},
         {1.0f, 1.0f},
         {1.0f, -1.0f}},
    };
    const std::vector<std::uint32_t> package = {0, 1, 3, 3, 1, 4, 1, 2, 4, 4, 2, 5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SourceData data;
        data.SetVertices(c.vertices);
        data.SetIndices(package, 2);
        auto mesh = Build(data);
        mesh->EnsureTangentFrames();

        // The two seam vertices each get a copy; the other four stay single.
        ASSERT_EQ(mesh->GetVertexCount(), 8u);
        const std::vector<std::uint32_t>& remap = mesh->GetVertexRemap();
        ASSERT_EQ(remap.size(), 8u);
        EXPECT_EQ(std::count(remap.begin(), remap.end(), 1u), 2);
        EXPECT_EQ(std::count(remap.begin(), remap.end(), 4u), 2);
        const std::vector<std::uint32_t>& indices = mesh->GetTangentIndexList();
        ASSERT_EQ(indices.size(), package.size());
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const std::uint32_t v = indices[i];
            ASSERT_LT(v, 8u);
            EXPECT_EQ(remap[v], package[i]) << i;  // every corner is still the vertex it was
            const Vertex vertex = VertexOf(mesh->GetVertexData(), v);
            const Vertex source = VertexOf(data.vertices, package[i]);
            EXPECT_EQ(0, std::memcmp(&vertex, &source, sizeof(Vertex))) << i;
            const int side = i < 6 ? 0 : 1;
            const Frame frame = FrameOf(*mesh, v);
            EXPECT_NEAR(frame.tangent.x, c.tangentX[side], 1e-5f) << "corner " << i;
            EXPECT_NEAR(frame.binormal.y, c.binormalY[side], 1e-5f) << "corner " << i;
        }
        // The seam copies sit in the drawn buffers too.
        const std::vector<BYTE>& vertices = mesh->GetVertexData();
        ASSERT_EQ(vertices.size(), 8u * sizeof(Vertex));
        EXPECT_EQ(0, std::memcmp(mesh->GetManagedVertexBuffer()->GetData(), vertices.data(), vertices.size()));
    }
}

TEST_F(MeshTangentsTest, SeamCopiesPastSixteenBitsDrawWithThirtyTwoBitIndices)
{
    // A strip of quads two rows high whose u runs back and forth across
    // every column: 2 x 16,400 vertices, well inside 16-bit indices, and a
    // copy of both vertices of every inner column past them.
    const int columns = 16400;
    std::vector<Vertex> vertices;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column <= columns; ++column)
            vertices.push_back({float(column), float(row), 0, 0, 0, 1, float(column % 2), float(row)});
    std::vector<std::uint32_t> package;
    const std::uint32_t up = columns + 1;
    for (std::uint32_t column = 0; column < std::uint32_t(columns); ++column)
        package.insert(package.end(), {column, column + 1, column + up, column + up, column + 1, column + up + 1});
    SourceData data;
    data.SetVertices(vertices);
    data.SetIndices(package, 2);
    auto mesh = Build(data);
    ASSERT_EQ(mesh->GetIndexFormat(), D3DFMT_INDEX16);
    mesh->EnsureTangentFrames();

    ASSERT_GT(mesh->GetVertexCount(), 65536u);
    const std::vector<std::uint32_t>& list = mesh->GetTangentIndexList();
    EXPECT_GT(*std::max_element(list.begin(), list.end()), 65535u);
    const auto& buffer = *mesh->GetManagedIndexBuffer();
    ASSERT_EQ(buffer.GetFormat(), D3DFMT_INDEX32);
    ASSERT_EQ(buffer.GetSize(), list.size() * 4);
    EXPECT_EQ(0, std::memcmp(buffer.GetData(), list.data(), list.size() * 4));
}

TEST_F(MeshTangentsTest, FramesFollowTheTextureSetOfTheBumpMap)
{
    // One triangle in the z = 0 plane whose set 0 has u along x and v along
    // y, and whose set 1 has them swapped.
    struct TwoSetVertex
    {
        float x, y, z, nx, ny, nz, u0, v0, u1, v1;
    };
    SourceData data;
    data.fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;
    data.SetVertices(std::vector<TwoSetVertex>{
        {0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0, 0, 1}, {0, 1, 0, 0, 0, 1, 0, 1, 1, 0}});
    data.SetIndices({0, 1, 2}, 2);
    struct Case
    {
        DWORD bumpSet;
        D3DXVECTOR3 tangent, binormal;
    };
    const Case cases[] = {
        {0, {1, 0, 0}, {0, 1, 0}},
        {1, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        m_Material.m_BumpTexCoordIndex = c.bumpSet;
        auto mesh = Build(data);
        mesh->EnsureTangentFrames();
        ASSERT_EQ(mesh->GetVertexCount(), 3u);
        for (UINT v = 0; v < 3; ++v) {
            const Frame frame = FrameOf(*mesh, v);
            EXPECT_NEAR(D3DXVec3Dot(&frame.tangent, &c.tangent), 1.0f, 1e-5f) << "set " << c.bumpSet << " vertex " << v;
            EXPECT_NEAR(D3DXVec3Dot(&frame.binormal, &c.binormal), 1.0f, 1e-5f) << "set " << c.bumpSet << " vertex " << v;
        }
    }
}

TEST_F(TangentCacheTest, SavedFilesReloadTheSameFramesAndOrder)
{
    auto first = Build(Cube());
    first->SaveTangentCache(false);
    EXPECT_FALSE(std::filesystem::exists("Tangents/Crate0.mend"));  // nothing before a generation

    first->EnsureTangentFrames();
    first->SaveTangentCache(false);
    const UINT n = first->GetVertexCount(), m = first->GetFaceCount() * 3;
    EXPECT_EQ(std::filesystem::file_size("Tangents/Crate0.mend"), 8u + 4u * (n + m));
    EXPECT_EQ(std::filesystem::file_size("Tangents/Crate0.tbn"), 32u * n);

    auto off = Build(Cube());
    LogCapture log;
    first->SaveTangentCache(false);
    off->EnsureTangentFrames();  // reading is off: generated, whatever files exist
    EXPECT_EQ(off->GetTangentStream(false)->GetFormat(), DWORD(0xA0200));

    Mesh::SetTangentCacheReading(true);
    auto second = Build(Cube());
    EXPECT_TRUE(second->LoadTangentCache(false));
    EXPECT_EQ(second->GetVertexRemap(), first->GetVertexRemap());
    EXPECT_EQ(second->GetTangentIndexList(), first->GetTangentIndexList());
    EXPECT_EQ(0, std::memcmp(second->GetTangentStream(false)->GetData(), first->GetTangentStream(false)->GetData(),
                             32 * n));
    second->ComputeTangents(false, true);
    EXPECT_EQ(second->GetVertexCount(), n);
    EXPECT_EQ(second->GetVertexData(), first->GetVertexData());
    EXPECT_EQ(log.Text(), "");
}

TEST_F(TangentCacheTest, DamagedFilesAreRefusedWithALogLine)
{
    const std::string frames(4 * 32, '\0');
    struct Case
    {
        const char* what;
        std::string mend;
        std::string tbn;
    };
    const Case cases[] = {
        {"truncated remap", Bytes({4, 0, 1}), frames},
        {"huge vertex count", Bytes({0x40000000, 0, 1, 2}), frames},
        {"index count beyond the file", Bytes({4, 0, 1, 2, 3, 300, 0, 1, 2}), frames},
        {"index count not whole triangles", Bytes({4, 0, 1, 2, 3, 2, 0, 1}), frames},
        {"remap beyond the mesh", Bytes({4, 0, 1, 2, 99, 3, 0, 1, 2}), frames},
        {"index beyond the remap", Bytes({4, 0, 1, 2, 3, 3, 0, 1, 7}), frames},
        {"no vertices", Bytes({0, 0}), frames},
        {"short frame file", Bytes({4, 0, 1, 2, 3, 3, 0, 1, 2}), frames.substr(0, 100)},
    };
    Mesh::SetTangentCacheReading(true);
    for (const Case& c : cases) {
        m_Dir.Write("Tangents/Crate0.mend", c.mend);
        m_Dir.Write("Tangents/Crate0.tbn", c.tbn);
        auto mesh = Build(Cube());
        LogCapture log;
        EXPECT_FALSE(mesh->LoadTangentCache(false)) << c.what;
        EXPECT_NE(log.Text().find("Tangent cache file Crate0."), std::string::npos) << c.what;
        EXPECT_NE(log.Text().find("is damaged"), std::string::npos) << c.what;
        EXPECT_TRUE(mesh->GetVertexRemap().empty()) << c.what;
        EXPECT_FALSE(mesh->GetTangentStream(false)) << c.what;
        // The frames are then computed.
        mesh->EnsureTangentFrames();
        EXPECT_EQ(mesh->GetTangentStream(false)->GetFormat(), DWORD(0xA0200)) << c.what;
    }
}

TEST_F(MeshTangentsTest, EmptyMeshGoesThroughEveryOperation)
{
    SourceData broken = Cube();
    broken.vertices.resize(10);  // shorter than its vertex count: an empty mesh
    auto mesh = Build(broken);
    mesh->EnsureTangentFrames();
    EXPECT_EQ(mesh->GetVertexCount(), 0u);
    mesh->BuildCollisionTree();
    D3DXVECTOR3 hit;
    UINT face = 0;
    EXPECT_FALSE(mesh->IntersectRay(&hit, &face, D3DXVECTOR3(0, 0, -5), D3DXVECTOR3(0, 0, 1), IdentityMatrix()));
    mesh->SortTriangles(D3DXVECTOR3(0, 0, 0), IdentityMatrix(), true);
}

} // namespace mesh_tangents_test
