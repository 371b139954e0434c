#include "Graphics/Mesh.h"
#include "Graphics/MeshPieces.h"

#include "Graphics/ManagedBufferTest.h"
#include "Graphics/MeshSources.h"
#include "Graphics/SoftwareMesh.h"
#include "support/FakeDevice.h"
#include "support/FakeMeshServices.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace mesh_test {

using namespace TestSupport;
using namespace MeshTest;

namespace {

using Triangle = std::array<float, 9>;

class MeshFixture : public ManagedBufferTest
{
protected:
    void SetUp() override
    {
        ManagedBufferTest::SetUp();
        m_Scene.m_Materials["Stone"] = &m_Material;
        m_Device.BeginScene();
    }
    void TearDown() override
    {
        m_Device.EndScene();
        ManagedBufferTest::TearDown();
    }

    std::unique_ptr<Mesh> Build(const SourceData& data, bool mayOptimise = true)
    {
        return std::make_unique<Mesh>(data.Source(), &m_Scene, &m_Owner, 0, mayOptimise);
    }
    // The device's copies of the mesh's ranges of its pools.
    static std::vector<BYTE> DeviceVertices(Mesh& mesh)
    {
        auto* buffer = dynamic_cast<CFakeVertexBuffer*>(mesh.GetVertexBuffer());
        if (!buffer)
            return {};
        const BYTE* start = buffer->Data().data() + mesh.GetManagedVertexBuffer()->GetOffset();
        return std::vector<BYTE>(start, start + mesh.GetManagedVertexBuffer()->GetSize());
    }
    static std::vector<std::uint32_t> DeviceIndices(Mesh& mesh)
    {
        auto& managed = *mesh.GetManagedIndexBuffer();
        auto* buffer = dynamic_cast<CFakeIndexBuffer*>(managed.GetBuffer());
        std::vector<std::uint32_t> out;
        if (!buffer)
            return out;
        for (UINT i = 0; i < managed.GetCount(); ++i) {
            std::uint32_t value = 0;
            std::memcpy(&value, buffer->Data().data() + managed.GetOffset() + i * buffer->IndexSize(),
                        buffer->IndexSize());
            out.push_back(value);
        }
        return out;
    }
    // The triangles as corner positions, sorted.
    static std::vector<Triangle> Triangles(const std::vector<BYTE>& vertices, const std::vector<std::uint32_t>& indices,
                                           UINT stride, std::size_t faces)
    {
        std::vector<Triangle> out(faces);
        for (std::size_t f = 0; f < faces; ++f)
            for (int k = 0; k < 3; ++k) {
                const Vertex v = VertexOf(vertices, indices[f * 3 + k], stride);
                out[f][k * 3] = v.x;
                out[f][k * 3 + 1] = v.y;
                out[f][k * 3 + 2] = v.z;
            }
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::uint32_t> ReadIndices(const SourceData& data)
    {
        std::vector<std::uint32_t> out(data.numIndices);
        for (UINT i = 0; i < data.numIndices; ++i)
            std::memcpy(&out[i], data.indices.data() + i * data.indexSize, data.indexSize);
        return out;
    }
    // Draws mesh with a frustum that keeps x <= 20 and counts the faces
    // reaching into that view that no draw sent.
    UINT FacesInViewNotDrawn(Mesh& mesh)
    {
        m_Scene.m_Planes[kFrustumLeft] = D3DXPLANE(-1.0f, 0.0f, 0.0f, 20.0f);
        m_Device.ClearDraws();
        mesh.Render(&m_Device);
        const UINT faces = mesh.GetFaceCount();
        const std::vector<std::uint32_t> indices = DeviceIndices(mesh);
        const std::vector<BYTE> vertices = DeviceVertices(mesh);
        const UINT start = mesh.GetManagedIndexBuffer()->GetStartIndex();
        std::vector<bool> sent(faces, false);
        for (const CFakeDraw& draw : IndexedDraws())
            for (UINT f = 0; f < draw.primitiveCount; ++f)
                sent[(draw.startIndex - start) / 3 + f] = true;
        UINT missing = 0;
        for (UINT f = 0; f < faces; ++f) {
            float x = FLT_MAX;
            for (int k = 0; k < 3; ++k)
                x = std::min(x, VertexOf(vertices, indices[f * 3 + k], 32).x);
            missing += x <= 20.0f && !sent[f] ? 1 : 0;
        }
        return missing;
    }
    std::vector<CFakeDraw> IndexedDraws() const
    {
        std::vector<CFakeDraw> draws;
        for (const CFakeDraw& draw : m_Device.Draws())
            if (draw.method == "DrawIndexedPrimitive")
                draws.push_back(draw);
        return draws;
    }

    CFakeMeshScene m_Scene;
    CFakeMeshMaterial m_Material;
    CFakeMeshNode m_Owner{"Box"};
};

TEST_F(MeshFixture, BuffersHoldTheReorderedProcessorCopies)
{
    SourceData data = Grid(9, 7);
    auto mesh = Build(data);

    ASSERT_EQ(mesh->GetFaceCount(), 8u * 6u * 2u);
    EXPECT_EQ(mesh->GetIndexFormat(), D3DFMT_INDEX16);
    EXPECT_EQ(DeviceVertices(*mesh), mesh->GetVertexData());
    EXPECT_EQ(DeviceIndices(*mesh), mesh->GetIndexData());
    // The buffer uploads from the mesh's own vertices: no second processor copy.
    EXPECT_EQ(mesh->GetManagedVertexBuffer()->GetData(), mesh->GetVertexData().data());
    // Reordered for the cache, the mesh still draws the same triangles.
    EXPECT_NE(mesh->GetIndexData(), ReadIndices(data));
    EXPECT_EQ(Triangles(mesh->GetVertexData(), mesh->GetIndexData(), 32, mesh->GetFaceCount()),
              Triangles(data.vertices, ReadIndices(data), 32, mesh->GetFaceCount()));
    EXPECT_EQ(m_Scene.m_MaterialLookups, std::vector<std::string>{"Stone"});
    EXPECT_EQ(mesh->GetMaterial(), &m_Material);
    EXPECT_EQ(mesh->GetManagedVertexBuffer()->GetName(), "Box_mesh00");

    // Meshes of a morph-animated object keep their order.
    auto kept = Build(data, false);
    EXPECT_EQ(kept->GetIndexData(), ReadIndices(data));
    EXPECT_EQ(kept->GetVertexData(), data.vertices);
}

TEST_F(MeshFixture, MoreVerticesThanSixteenBitsReachUseThirtyTwoBitIndices)
{
    struct Case
    {
        UINT columns, rows;
        D3DFORMAT format;
    };
    for (const Case c : {Case{256, 256, D3DFMT_INDEX16}, Case{350, 200, D3DFMT_INDEX32}}) {
        SCOPED_TRACE(c.columns * c.rows);
        SourceData data = Grid(c.columns, c.rows, true);
        auto mesh = Build(data);
        const UINT last = c.columns * c.rows - 1;
        EXPECT_EQ(mesh->GetIndexFormat(), c.format);
        EXPECT_EQ(mesh->GetManagedIndexBuffer()->GetFormat(), c.format);
        const std::vector<std::uint32_t> device = DeviceIndices(*mesh);
        EXPECT_EQ(device, mesh->GetIndexData());
        // 32-bit indices are uploaded from the mesh's index data itself.
        EXPECT_EQ(mesh->GetManagedIndexBuffer()->GetData() ==
                      reinterpret_cast<const BYTE*>(mesh->GetIndexData().data()),
                  c.format == D3DFMT_INDEX32);
        EXPECT_EQ(*std::max_element(device.begin(), device.end()), last);
        EXPECT_EQ(Triangles(mesh->GetVertexData(), mesh->GetIndexData(), 32, mesh->GetFaceCount()),
                  Triangles(data.vertices, ReadIndices(data), 32, mesh->GetFaceCount()));

        m_Device.ClearDraws();
        mesh->Render(&m_Device);
        ASSERT_EQ(IndexedDraws().size(), 1u);
        EXPECT_EQ(IndexedDraws()[0].numVertices, last + 1);
        EXPECT_EQ(IndexedDraws()[0].primitiveCount, mesh->GetFaceCount());
    }
}

TEST_F(MeshFixture, DamagedSourcesGiveEmptyMeshesWithALogLine)
{
    struct Case
    {
        const char* name;
        void (*damage)(SourceData&);
        const char* log;
    };
    const Case cases[] = {
        {"short vertex blob", [](SourceData& d) { d.vertices.resize(d.vertices.size() - 1); },
         "MESH: object \"Box\" mesh 0: 287 vertex bytes do not hold 9 vertices of format 0x112; the mesh is left "
         "empty.\n"},
        {"vertex count beyond the blob", [](SourceData& d) { d.numVertices = 70000; }, "do not hold 70000 vertices"},
        {"index outside the vertices", [](SourceData& d) { d.indices[4] = 9; },
         "index 2 is 9, not below the vertex count 9"},
        {"index count beyond the blob", [](SourceData& d) { d.numIndices += 3; },
         "48 index bytes do not hold 27 indices of 2 bytes"},
        {"pre-transformed position", [](SourceData& d) { d.fvf = D3DFVF_XYZRHW | D3DFVF_TEX1; },
         "vertex format 0x104 is not one meshes are built from"},
        {"odd index size", [](SourceData& d) { d.indexSize = 3; }, "indices of 3 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceData data = Grid(3, 3);
        c.damage(data);
        LogCapture log;
        auto mesh = Build(data);
        EXPECT_NE(log.Text().find(c.log), std::string::npos) << log.Text();
        EXPECT_EQ(mesh->GetVertexCount(), 0u);
        EXPECT_EQ(mesh->GetFaceCount(), 0u);
        m_Device.ClearDraws();
        mesh->Render(&m_Device);
        EXPECT_TRUE(IndexedDraws().empty());
    }
}

TEST_F(MeshFixture, IndicesPastTheLastWholeFaceAreKeptButNotDrawn)
{
    SourceData data = Grid(3, 2);  // 4 faces, 12 indices
    data.numIndices = 10;
    auto mesh = Build(data);
    EXPECT_EQ(mesh->GetFaceCount(), 3u);
    EXPECT_EQ(mesh->GetIndexData().size(), 10u);
    EXPECT_EQ(mesh->GetIndexCount(), 9u);
    mesh->Render(&m_Device);
    ASSERT_EQ(IndexedDraws().size(), 1u);
    EXPECT_EQ(IndexedDraws()[0].primitiveCount, 3u);

    data.numIndices = 0;
    auto empty = Build(data);
    m_Device.ClearDraws();
    empty->Render(&m_Device);
    EXPECT_TRUE(IndexedDraws().empty());
}

TEST_F(MeshFixture, RenderDrawsEveryPassThroughTheStateCache)
{
    auto mesh = Build(Grid(3, 3));
    m_Material.m_PassCount = 2;
    mesh->SetCullMode(D3DCULL_CW);
    const DWORD cullBefore = m_Device.RenderStateValue(D3DRS_CULLMODE);
    m_Device.ClearCalls();
    mesh->Render(&m_Device);

    const std::vector<CFakeDraw> draws = IndexedDraws();
    ASSERT_EQ(draws.size(), 2u);
    for (const CFakeDraw& draw : draws) {
        EXPECT_EQ(draw.fvf, kVertexFvf);
        EXPECT_EQ(draw.streams[0].buffer, mesh->GetVertexBuffer());
        EXPECT_EQ(draw.streams[0].offset, mesh->GetManagedVertexBuffer()->GetOffset());
        EXPECT_EQ(draw.streams[0].stride, 32u);
        EXPECT_EQ(draw.streams[1].buffer, nullptr);
        EXPECT_EQ(draw.startIndex, mesh->GetManagedIndexBuffer()->GetStartIndex());
        EXPECT_EQ(draw.primitiveCount, 8u);
        EXPECT_EQ(draw.renderStates[D3DRS_CULLMODE], DWORD(D3DCULL_CW));
    }
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_CULLMODE), cullBefore);
    EXPECT_EQ(m_Material.m_Applied, (std::vector<std::pair<UINT, UINT>>{{0, 1}, {1, 1}}));
    EXPECT_EQ(m_pCache->GetStateDepth(), 0u);

    m_Material.m_PassCount = -1;
    m_Device.ClearDraws();
    mesh->Render(&m_Device);
    EXPECT_TRUE(IndexedDraws().empty());
}

TEST_F(MeshFixture, DeviceLossNeedsNothingFromTheMesh)
{
    auto mesh = Build(Grid(4, 4));
    mesh->Render(&m_Device);
    m_pCache->NotifyDeviceLost();
    EXPECT_EQ(mesh->GetManagedVertexBuffer()->IsUploaded(), false);
    m_Device.ClearDraws();
    mesh->Render(&m_Device);
    ASSERT_EQ(IndexedDraws().size(), 1u);
    EXPECT_EQ(DeviceVertices(*mesh), mesh->GetVertexData());
    EXPECT_EQ(DeviceIndices(*mesh), mesh->GetIndexData());
}

TEST_F(MeshFixture, FrustumTestIsCachedUntilPlanesOrWorldChange)
{
    auto mesh = Build(Grid(2, 2));  // box (0,0,0)-(1,1,0)
    EXPECT_TRUE(mesh->IsInFrustum(false));

    // A plane the box only touches: no corner strictly inside.
    m_Scene.m_Planes[0] = D3DXPLANE(-1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_FALSE(mesh->IsInFrustum(true));
    // One corner just inside every plane.
    for (D3DXPLANE& plane : m_Scene.m_Planes)
        plane = D3DXPLANE(-1.0f, -1.0f, 0.0f, 0.001f);
    EXPECT_TRUE(mesh->IsInFrustum(true));

    // The corners follow the owner, the cache key is the cached world matrix.
    m_Owner.m_World = TranslationMatrix(5.0f, 0.0f, 0.0f);
    EXPECT_TRUE(mesh->IsInFrustum(true));
    D3DXMATRIX world = IdentityMatrix();
    world._43 = 1e-6f;
    m_pCache->SetTransform(D3DTS_WORLD, &world);
    EXPECT_FALSE(mesh->IsInFrustum(true));
    EXPECT_FALSE(mesh->IsInFrustum(false));
}

TEST_F(MeshFixture, PiecesBoxEachGroupOfFacesApartAndEveryFace)
{
    // Lamps' glass merged into one mesh: a small square at each end of a
    // long street and one halfway, the middle one turned on its side.
    const std::vector<Vertex> corners = {
        {0, 0, 0, 0, 0, 1, 0, 0},       {1, 0, 0, 0, 0, 1, 0, 0},       {1, 1, 0, 0, 0, 1, 0, 0},
        {0, 1, 0, 0, 0, 1, 0, 0},       {400, 0, 0, 0, 0, 1, 0, 0},     {401, 0, 0, 0, 0, 1, 0, 0},
        {401, 1, 0, 0, 0, 1, 0, 0},     {400, 1, 0, 0, 0, 1, 0, 0},     {200, 30, 0, 1, 0, 0, 0, 0},
        {200, 31, 0, 1, 0, 0, 0, 0},    {200, 31, 2, 1, 0, 0, 0, 0},    {200, 30, 2, 1, 0, 0, 0, 0},
    };
    SourceData data;
    data.SetVertices(corners);
    data.SetIndices({0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11}, 2);
    auto mesh = Build(data);
    const std::vector<MeshPieceBox> pieces = BuildMeshPieces(*mesh, 64);
    ASSERT_EQ(pieces.size(), 3u);
    const auto inside = [](const MeshPieceBox& box, float x, float y, float z) {
        return x >= box.lo.x && x <= box.hi.x && y >= box.lo.y && y <= box.hi.y && z >= box.lo.z && z <= box.hi.z;
    };
    // Every corner lies in a box, and no box reaches far from its square.
    for (const Vertex& v : corners)
        EXPECT_TRUE(std::any_of(pieces.begin(), pieces.end(), [&](const MeshPieceBox& box) {
            return inside(box, v.x, v.y, v.z);
        })) << v.x << ", " << v.y << ", " << v.z;
    for (const MeshPieceBox& box : pieces) {
        EXPECT_LE(box.hi.x - box.lo.x, 1.0f);
        EXPECT_LE(box.hi.y - box.lo.y, 1.0f);
        EXPECT_LE(box.hi.z - box.lo.z, 2.0f);
    }
    // One cell a side: the mesh's own box.
    const std::vector<MeshPieceBox> whole = BuildMeshPieces(*mesh, 1);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].lo, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(whole[0].hi, D3DXVECTOR3(401, 31, 2));
}

TEST_F(MeshFixture, LargeMeshDrawsOnlyTheFacesNearTheFrustum)
{
    // 128 x 128 squares over (0,0)-(128,128): too large to cull whole.
    const SourceData data = Grid(129, 129);
    auto mesh = Build(data);
    const UINT faces = mesh->GetFaceCount();
    ASSERT_EQ(faces, 128u * 128u * 2u);
    const std::vector<std::uint32_t> indices = DeviceIndices(*mesh);
    const std::vector<BYTE> vertices = DeviceVertices(*mesh);
    // The faces were only reordered.
    EXPECT_EQ(Triangles(vertices, indices, 32, faces), Triangles(data.vertices, ReadIndices(data), 32, faces));

    // The chunks cover every face once, each inside its own box.
    ASSERT_GE(mesh->GetChunks().size(), 4u);
    UINT covered = 0;
    for (const Mesh::MeshChunk& chunk : mesh->GetChunks()) {
        EXPECT_EQ(chunk.m_FirstFace, covered);
        covered += chunk.m_FaceCount;
        const D3DXVECTOR3& a = chunk.m_Corners[0];
        const D3DXVECTOR3& b = chunk.m_Corners[1];
        for (UINT i = chunk.m_FirstFace * 3; i < (chunk.m_FirstFace + chunk.m_FaceCount) * 3; ++i) {
            const Vertex v = VertexOf(vertices, indices[i], 32);
            EXPECT_TRUE(v.x >= a.x && v.x <= b.x && v.y >= a.y && v.y <= b.y && v.z >= a.z && v.z <= b.z)
                << "face " << i / 3 << " outside the box of its chunk";
        }
    }
    EXPECT_EQ(covered, faces);

    // Which faces the draws sent, and with how many draws and primitives.
    const UINT start = mesh->GetManagedIndexBuffer()->GetStartIndex();
    auto drawn = [&](std::size_t& drawCount) {
        std::vector<bool> sent(faces, false);
        const std::vector<CFakeDraw> draws = IndexedDraws();
        drawCount = draws.size();
        for (const CFakeDraw& draw : draws)
            for (UINT f = 0; f < draw.primitiveCount; ++f)
                sent[(draw.startIndex - start) / 3 + f] = true;
        return sent;
    };
    auto lowestX = [&](UINT face) {
        float x = FLT_MAX;
        for (int k = 0; k < 3; ++k)
            x = std::min(x, VertexOf(vertices, indices[face * 3 + k], 32).x);
        return x;
    };

    // Everything in view: every face, in one draw.
    std::size_t drawCount = 0;
    mesh->Render(&m_Device);
    std::vector<bool> sent = drawn(drawCount);
    EXPECT_EQ(drawCount, 1u);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), true), std::ptrdiff_t(faces));

    // Only x <= 20 in view: every face reaching into it is drawn, and most
    // of the others are not.
    m_Scene.m_Planes[kFrustumLeft] = D3DXPLANE(-1.0f, 0.0f, 0.0f, 20.0f);
    m_Device.ClearDraws();
    mesh->Render(&m_Device);
    sent = drawn(drawCount);
    std::size_t sentCount = 0;
    for (UINT f = 0; f < faces; ++f) {
        if (lowestX(f) <= 20.0f) {
            EXPECT_TRUE(sent[f]) << "face " << f << " reaches into the view but was not drawn";
        }
        sentCount += sent[f] ? 1 : 0;
    }
    EXPECT_LT(sentCount, std::size_t(faces) / 3);
    EXPECT_LE(drawCount, 8u);

    // The owner's world matrix places the ranges: moved 100 along x, the
    // mesh is wholly outside and nothing is drawn.
    m_Owner.m_World = TranslationMatrix(100.0f, 0.0f, 0.0f);
    m_Device.ClearDraws();
    mesh->Render(&m_Device);
    EXPECT_TRUE(IndexedDraws().empty());

    // With culling off the whole mesh is drawn wherever the frustum is.
    mesh->SetEnableCulling(false);
    m_Device.ClearDraws();
    mesh->Render(&m_Device);
    sent = drawn(drawCount);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), true), std::ptrdiff_t(faces));

    // A small mesh is not split.
    EXPECT_TRUE(Build(Grid(20, 20))->GetChunks().empty());
}

TEST_F(MeshFixture, FacesSortedByDistanceAreDrawnWhereverTheSortPutThem)
{
    auto mesh = Build(Grid(129, 129));
    ASSERT_FALSE(mesh->GetChunks().empty());
    // Far first from beyond the grid's far corner: the faces leave the
    // places of their cells.
    mesh->SortTriangles(D3DXVECTOR3(300.0f, 300.0f, 50.0f), IdentityMatrix(), true);
    EXPECT_EQ(FacesInViewNotDrawn(*mesh), 0u) << "faces reaching into the view were not drawn";
}

TEST_F(MeshFixture, SortingFacesSharedWithACopyLeavesNoneOfThemUndrawn)
{
    // A copy shares the index buffer, so the sort reorders the faces of both.
    struct Case
    {
        bool clone;       // Clone (own vertices) rather than a plain copy
        bool sortTheCopy; // sort the copy and draw the original, or the reverse
    };
    const Case cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    for (const Case& c : cases) {
        auto mesh = Build(Grid(129, 129));
        ASSERT_FALSE(mesh->GetChunks().empty());
        std::unique_ptr<Mesh> copy(c.clone ? mesh->Clone() : new Mesh(*mesh));
        ASSERT_EQ(copy->GetManagedIndexBuffer(), mesh->GetManagedIndexBuffer());
        Mesh& sorted = c.sortTheCopy ? *copy : *mesh;
        Mesh& drawn = c.sortTheCopy ? *mesh : *copy;
        sorted.SortTriangles(D3DXVECTOR3(300.0f, 300.0f, 50.0f), IdentityMatrix(), true);
        EXPECT_EQ(FacesInViewNotDrawn(drawn), 0u) << "clone " << c.clone << ", sorting the copy " << c.sortTheCopy;
    }
}

// A chunk's box corners as text, for comparing and showing them.
std::string CornersText(const Mesh::MeshChunk& chunk)
{
    std::string text;
    for (const D3DXVECTOR3& corner : chunk.m_Corners)
        text += "(" + std::to_string(corner.x) + " " + std::to_string(corner.y) + " " + std::to_string(corner.z) + ")";
    return text;
}

// Tangent frames give a mesh an index buffer of its own, and with it chunks
// of its own: their boxes follow its vertices, and those of the copy that
// still draws the shared buffer stay as they were.
TEST_F(MeshFixture, TangentFramesOfOneCopyLeaveTheChunksOfTheOtherAlone)
{
    struct Case
    {
        bool clone;           // Clone (own vertices) rather than a plain copy
        bool framesForCopy;   // the copy gets the frames, or the original does
    };
    const Case cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clone ? "clone" : "plain copy") + (c.framesForCopy ? ", frames for the copy" : ""));
        auto mesh = Build(Grid(129, 129));
        ASSERT_FALSE(mesh->GetChunks().empty());
        std::unique_ptr<Mesh> copy(c.clone ? mesh->Clone() : new Mesh(*mesh));
        Mesh& framed = c.framesForCopy ? *copy : *mesh;
        const Mesh& other = c.framesForCopy ? *mesh : *copy;
        const std::vector<Mesh::MeshChunk> before = other.GetChunks();

        // The framed one's vertices raised out of the grid's plane, as new
        // vertices in a replaced vertex buffer bring them.
        std::vector<BYTE> raised = framed.GetVertexData();
        for (std::size_t v = 0; v < raised.size() / sizeof(Vertex); ++v) {
            Vertex vertex = VertexOf(raised, v);
            vertex.z = 100.0f;
            std::memcpy(raised.data() + v * sizeof(Vertex), &vertex, sizeof(Vertex));
        }
        ManagedVertexBufferPtr buffer = CVertexBufferManager::GetInstance()->Create(
            UINT(raised.size()), framed.GetFVF(), 0, D3DPOOL_MANAGED, false, "Raised");
        std::memcpy(buffer->Lock(true), raised.data(), raised.size());
        framed.ReplaceVertexBuffer(buffer, framed.GetFVF());
        framed.EnsureTangentFrames();
        ASSERT_NE(framed.GetManagedIndexBuffer(), other.GetManagedIndexBuffer());

        ASSERT_EQ(other.GetChunks().size(), before.size());
        for (std::size_t k = 0; k < before.size(); ++k) {
            const Mesh::MeshChunk& chunk = other.GetChunks()[k];
            EXPECT_EQ(chunk.m_FirstFace, before[k].m_FirstFace) << "chunk " << k;
            EXPECT_EQ(chunk.m_FaceCount, before[k].m_FaceCount) << "chunk " << k;
            EXPECT_EQ(CornersText(chunk), CornersText(before[k])) << "chunk " << k;
        }
        ASSERT_EQ(framed.GetChunks().size(), before.size());
        for (const Mesh::MeshChunk& chunk : framed.GetChunks())
            for (const D3DXVECTOR3& corner : chunk.m_Corners)
                EXPECT_EQ(corner.z, 100.0f) << CornersText(chunk);
    }
}

TEST_F(MeshFixture, ACullPlaneLeavesOutTheRangesAndMeshesWhollyBehindIt)
{
    // 128 x 128 squares over (0,0)-(128,128), the whole of it in the frustum.
    auto mesh = Build(Grid(129, 129));
    const UINT faces = mesh->GetFaceCount();
    const std::vector<std::uint32_t> indices = DeviceIndices(*mesh);
    const std::vector<BYTE> vertices = DeviceVertices(*mesh);
    const UINT start = mesh->GetManagedIndexBuffer()->GetStartIndex();
    auto sentFaces = [&] {
        std::vector<bool> sent(faces, false);
        for (const CFakeDraw& draw : IndexedDraws())
            for (UINT f = 0; f < draw.primitiveCount; ++f)
                sent[(draw.startIndex - start) / 3 + f] = true;
        return sent;
    };
    for (D3DXPLANE& plane : m_Scene.m_Planes)
        plane = D3DXPLANE(0.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(mesh->IsInFrustum(true));

    // The pass keeps x <= 20: every face reaching there is drawn, most others not.
    m_Scene.m_bCullPlane = true;
    m_Scene.m_CullPlane = D3DXPLANE(-1.0f, 0.0f, 0.0f, 20.0f);
    EXPECT_TRUE(mesh->IsInFrustum(true));
    m_Device.ClearDraws();
    mesh->Render(&m_Device);
    std::vector<bool> sent = sentFaces();
    for (UINT f = 0; f < faces; ++f) {
        float x = FLT_MAX;
        for (int k = 0; k < 3; ++k)
            x = std::min(x, VertexOf(vertices, indices[f * 3 + k], 32).x);
        if (x <= 20.0f) {
            EXPECT_TRUE(sent[f]) << "face " << f << " reaches the kept side but was not drawn";
        }
    }
    EXPECT_LT(std::count(sent.begin(), sent.end(), true), std::ptrdiff_t(faces) / 3);

    // A plane with the whole box behind it culls the mesh, though the
    // frustum and world matrix are the same as at the last test.
    m_Scene.m_CullPlane = D3DXPLANE(-1.0f, 0.0f, 0.0f, -200.0f);
    EXPECT_FALSE(mesh->IsInFrustum(true));
    m_Device.ClearDraws();
    mesh->Render(&m_Device);
    EXPECT_TRUE(IndexedDraws().empty());

    // Without the plane everything is back.
    m_Scene.m_bCullPlane = false;
    EXPECT_TRUE(mesh->IsInFrustum(true));
    m_Device.ClearDraws();
    mesh->Render(&m_Device);
    sent = sentFaces();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), true), std::ptrdiff_t(faces));
}

TEST_F(MeshFixture, OccluderHidesOnlyABoxWhollyBehindIt)
{
    auto mesh = Build(Grid(2, 2));  // box (0,0,0)-(1,1,0)
    CFakeOccluderSet occluders;
    mesh->SetOccluderSet(&occluders);
    EXPECT_FALSE(mesh->IsOccluded(&m_Device));

    // Five planes with the box behind them, one corner exactly on the first.
    std::array<D3DXPLANE, 5> planes;
    planes.fill(D3DXPLANE(0.0f, 0.0f, 0.0f, -1.0f));
    planes[0] = D3DXPLANE(1.0f, 0.0f, 0.0f, -1.0f);
    occluders.m_Occluders.push_back(planes);
    EXPECT_TRUE(mesh->IsOccluded(&m_Device));

    occluders.m_Occluders[0][0].d = -0.999f;  // that corner now in front
    EXPECT_FALSE(mesh->IsOccluded(&m_Device));

    occluders.m_Occluders[0][0].d = -1.0f;
    m_Owner.m_bOcclusionTest = false;
    EXPECT_FALSE(mesh->TestOcclusion());
}

TEST_F(MeshFixture, CopyVerticesConvertsWholeVerticesThatFit)
{
    struct Vertex2
    {
        float x, y, z, nx, ny, nz, u0, v0, u1, v1;
    };
    SourceData data;
    data.fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;
    data.SetVertices(std::vector<Vertex2>{{1, 2, 3, 0, 0, 1, 0.25f, 0.5f, 7, 8}, {4, 5, 6, 0, 1, 0, 0.75f, 1, 9, 9}});
    auto mesh = Build(data);

    std::vector<float> out(5 * 2);
    mesh->CopyVertices(out.data(), UINT(out.size() * 4), D3DFVF_XYZ | D3DFVF_TEX1);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 0.25f, 0.5f, 4, 5, 6, 0.75f, 1}));
    // Room for one and a half vertices: one is written, the rest zeroed.
    std::vector<float> part(7, -1.0f);
    mesh->CopyVertices(part.data(), UINT(part.size() * 4), D3DFVF_XYZ | D3DFVF_TEX1);
    EXPECT_EQ(part, (std::vector<float>{1, 2, 3, 0.25f, 0.5f, 0, 0}));

    D3DXVECTOR3 min;
    Build(SourceData())->GetTransformedMin(&min, IdentityMatrix());
    EXPECT_EQ(min, D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX));
}

TEST_F(MeshFixture, IndicesCopyOnlyIntoBuffersThatCanHoldThem)
{
    auto wide = Build(Grid(350, 200, true));
    auto small = Build(Grid(3, 2));
    IDirect3DIndexBuffer9* narrow = nullptr;
    ASSERT_EQ(m_Device.CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_SYSTEMMEM, &narrow, nullptr), D3D_OK);
    EXPECT_EQ(wide->CopyIndicesToBuffer(narrow), D3DERR_INVALIDCALL);
    EXPECT_EQ(small->CopyIndicesToBuffer(narrow), D3D_OK);  // 12 indices, 6 fit
    std::vector<std::uint16_t> expected(small->GetIndexData().begin(), small->GetIndexData().begin() + 6);
    auto& bytes = dynamic_cast<CFakeIndexBuffer*>(narrow)->Data();
    EXPECT_EQ(std::vector<std::uint16_t>(reinterpret_cast<std::uint16_t*>(bytes.data()),
                                         reinterpret_cast<std::uint16_t*>(bytes.data()) + 6),
              expected);
    narrow->Release();
}

TEST_F(MeshFixture, CloneHasItsOwnVerticesForMorphing)
{
    SourceData data = Grid(2, 2);
    auto mesh = Build(data, false);
    std::unique_ptr<Mesh> clone(mesh->Clone());
    EXPECT_EQ(clone->GetManagedVertexBuffer()->GetName(), "Box_mesh00_clone");
    EXPECT_EQ(clone->GetManagedVertexBuffer()->GetData(), clone->GetVertexData().data());
    EXPECT_EQ(DeviceVertices(*clone), data.vertices);
    EXPECT_EQ(clone->GetManagedIndexBuffer(), mesh->GetManagedIndexBuffer());

    SourceData moved = data;
    for (std::size_t v = 0; v < 4; ++v)
        reinterpret_cast<Vertex*>(moved.vertices.data())[v].z = 10.0f;
    SoftwareMesh a(data.Source(), "Box"), b(moved.Source(), "Box");
    clone->InterpolateFrames(0.25f, a, b);

    const Vertex cloneVertex = VertexOf(DeviceVertices(*clone), 3);
    EXPECT_FLOAT_EQ(cloneVertex.z, 2.5f);
    EXPECT_FLOAT_EQ(cloneVertex.u, 1.0f / 2);  // not blended
    EXPECT_EQ(DeviceVertices(*mesh), data.vertices);
    EXPECT_EQ(clone->GetVertexData(), data.vertices);

    // Animated every frame: a dynamic buffer with the same contents.
    const std::vector<BYTE> morphed = DeviceVertices(*clone);
    clone->SetVertexBufferUsage(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
    EXPECT_EQ(clone->GetVertexBufferUsage(), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
    EXPECT_EQ(DeviceVertices(*clone), morphed);
}

TEST_F(MeshFixture, SmoothingWeldsNormalsOfVerticesAtOnePosition)
{
    // Two faces meeting at a right angle along x, each with its own copy of
    // the shared edge: +z facing and +y facing.
    SourceData data;
    data.SetVertices(std::vector<Vertex>{{0, 0, 0, 0, 0, 1, 0, 0}, {0, 1, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 0, 0},
                                         {0, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 1, 0, 0, 0}});
    data.SetIndices({0, 1, 2, 3, 4, 5}, 2);
    m_Scene.m_SmoothNames.insert("Box");
    auto mesh = Build(data, false);

    const float h = std::sqrt(0.5f);
    const Vertex shared = VertexOf(mesh->GetSmoothedVertexData(), 0);
    EXPECT_NEAR(shared.nz, h, 1e-6f);
    EXPECT_NEAR(shared.ny, h, 1e-6f);
    EXPECT_EQ(VertexOf(mesh->GetSmoothedVertexData(), 3).ny, shared.ny);
    const Vertex alone = VertexOf(mesh->GetSmoothedVertexData(), 1);
    EXPECT_NEAR(alone.nz, 1.0f, 1e-6f);
    EXPECT_EQ(DeviceVertices(*mesh), mesh->GetSmoothedVertexData());
    EXPECT_EQ(mesh->GetVertexData(), data.vertices);

    // The variant uploaded last is not copied again; the data follows the
    // smoothing flag whichever variant is asked for.
    mesh->UploadVertices(true);
    EXPECT_TRUE(mesh->GetManagedVertexBuffer()->IsUploaded());
    mesh->UploadVertices(false);
    EXPECT_FALSE(mesh->GetManagedVertexBuffer()->IsUploaded());
    EXPECT_EQ(DeviceVertices(*mesh), mesh->GetSmoothedVertexData());
}

} // namespace

} // namespace mesh_test
