/*
 * Tests that meshes built from a scene package fill their ranges in the shared vertex and index
 * pools, keep skin and bone data, are left out with a log line when damaged, and that a later mesh
 * frame reads as a morph frame. Each test writes the sample items plus a "Pier" object of two grid
 * meshes, parses the bytes back, runs CScenePackageChecks over the message, and builds one
 * geometry object's meshes against the fixture's fake scene and owner node. Geometry is compared
 * as sorted lists of triangle corner positions, so neither face order nor vertex order has to
 * match the source data.
 */
#include "Scene/ScenePackMesh.h"

#include "Graphics/ManagedBufferTest.h"
#include "SamplePackage.h"
#include "Scene/ScenePackageReader.h"
#include "support/FakeDevice.h"
#include "support/FakeMeshServices.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace scene_pack_mesh_test {

using namespace TestSupport;
using namespace ScenePackWriter;

namespace {

// A grid of columns × rows vertices with normals and texture coordinates.
MeshData GridMesh(int columns, int rows, const std::string& material)
{
    // Vertices go row by row, so vertex (c, r) has index r * columns + c; for 12 × 9 that is 108
    // vertices and 11 × 8 cells of two triangles, 528 indices.
    MeshData mesh;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            mesh.positions.push_back({float(c), 0.0f, float(r)});
            mesh.normals.push_back({0.0f, 1.0f, 0.0f});
            mesh.uv0.push_back({float(c) / columns, float(r) / rows});
        }
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < columns; ++c) {
            // i is a cell's corner and below the vertex one row further on; the cell becomes
            // triangles (i, below, i + 1) and (i + 1, below, below + 1). Indices are 16-bit, so
            // columns × rows must stay within 65536.
            const auto i = std::uint16_t(r * columns + c);
            const auto below = std::uint16_t(i + columns);
            mesh.indices.insert(mesh.indices.end(), {i, below, std::uint16_t(i + 1), std::uint16_t(i + 1), below,
                                                     std::uint16_t(below + 1)});
        }
    mesh.material = material;
    return mesh;
}

class ScenePackMeshTest : public ManagedBufferTest
{
protected:
    // The package: the sample items and "Pier", two grid meshes.
    std::unique_ptr<ScenePack::Scene> Package(const std::function<void(ScenePack::Scene&)>& damage = {})
    {
        // The damage callback edits the writer's message before it is serialized, so a test can
        // corrupt one field of an otherwise consistent package.
        CScenePackageWriter writer;
        SceneTest::AddSampleItems(writer);
        ScenePack::GeomObject& pier = writer.AddGeomObject("Pier");
        writer.AddMesh(pier, GridMesh(12, 9, "Brick"));
        writer.AddMesh(pier, GridMesh(5, 4, "Plain"));
        if (damage)
            damage(writer.Message());
        const std::string bytes = writer.SerializePartial();
        // Only the parsed message is kept; the tests then check and build from this parsed copy,
        // not from the writer's message.
        return ParseScenePackageBytes(bytes.data(), bytes.size(), "TOWN.SSS").m_pMessage;
    }
    // The checked meshes of geometry object `index`.
    std::vector<std::unique_ptr<Mesh>> Build(const ScenePack::Scene& package, const ScenePackageCheck& check,
                                             int index)
    {
        // Takes ownership of every raw Mesh pointer CreateGeomObjectMeshes returns; the check
        // entry must belong to the same geometry object index as the message.
        std::vector<std::unique_ptr<Mesh>> out;
        for (Mesh* mesh : CreateGeomObjectMeshes(package.geomobject(index), check.m_GeomObjects.at(index), &m_Scene,
                                                 &m_Owner))
            out.emplace_back(mesh);
        return out;
    }
    // Linear search by object name; -1 when no geometry object has that name.
    static int ObjectIndex(const ScenePack::Scene& package, const std::string& name)
    {
        for (int i = 0; i < package.geomobject_size(); ++i)
            if (package.geomobject(i).object().name() == name)
                return i;
        return -1;
    }
    static std::vector<BYTE> PoolBytes(IDirect3DResource9* buffer, UINT offset, UINT size)
    {
        std::vector<BYTE>* data = nullptr;
        // Only the fake vertex and index buffer types expose their bytes; any other resource gives
        // an empty vector.
        if (auto* vb = dynamic_cast<CFakeVertexBuffer*>(buffer))
            data = &vb->Data();
        else if (auto* ib = dynamic_cast<CFakeIndexBuffer*>(buffer))
            data = &ib->Data();
        // A range running past the end also gives an empty vector, so the comparison fails instead
        // of reading out of bounds.
        if (!data || offset + size > data->size())
            return {};
        return std::vector<BYTE>(data->begin() + offset, data->begin() + offset + size);
    }
    // The mesh's triangles as corner positions, sorted.
    static std::vector<std::array<float, 9>> Triangles(const Mesh& mesh)
    {
        // Each corner copies the first 12 bytes (three floats) of its vertex, found at index ×
        // stride; with stride 32, index 3 starts at byte 96. Sorting makes the result independent
        // of face order.
        std::vector<std::array<float, 9>> out(mesh.GetFaceCount());
        for (UINT f = 0; f < mesh.GetFaceCount(); ++f)
            for (int k = 0; k < 3; ++k)
                std::memcpy(&out[f][k * 3], mesh.GetVertexData().data() + mesh.GetIndex(f * 3 + k) * mesh.GetStride(),
                            12);
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::array<float, 9>> Triangles(const MeshData& data)
    {
        // Builds the same nine-float corner lists from the source positions, so a correctly built
        // mesh compares equal to its MeshData.
        std::vector<std::array<float, 9>> out(data.indices.size() / 3);
        for (std::size_t f = 0; f < out.size(); ++f)
            for (int k = 0; k < 3; ++k) {
                const Vec3& p = data.positions[data.indices[f * 3 + k]];
                out[f][k * 3] = p.x;
                out[f][k * 3 + 1] = p.y;
                out[f][k * 3 + 2] = p.z;
            }
        std::sort(out.begin(), out.end());
        return out;
    }

    // m_Scene records each material lookup in m_MaterialLookups; m_Owner is the node named "Pier"
    // that every built mesh is given as its owner.
    CFakeMeshScene m_Scene;
    CFakeMeshNode m_Owner{"Pier"};
};

TEST_F(ScenePackMeshTest, WrittenPackageMeshesFillTheirPoolRanges)
{
    auto package = Package();
    // Capture starts after the package is written, so only checking and building have to log
    // nothing.
    LogCapture log;
    const ScenePackageCheck check = CScenePackageChecks("TOWN.SSS").CheckAll(*package);
    const auto pier = Build(*package, check, ObjectIndex(*package, "Pier"));
    EXPECT_EQ(log.Text(), "");
    ASSERT_EQ(pier.size(), 2u);

    // Rebuilt exactly as Package writes them, in the same order, so sources[i] is the source of
    // mesh i.
    const MeshData sources[] = {GridMesh(12, 9, "Brick"), GridMesh(5, 4, "Plain")};
    for (std::size_t i = 0; i < pier.size(); ++i) {
        SCOPED_TRACE(i);
        Mesh& mesh = *pier[i];
        EXPECT_EQ(mesh.GetMeshIndex(), i);
        EXPECT_EQ(mesh.GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
        EXPECT_EQ(mesh.GetVertexCount(), sources[i].positions.size());
        EXPECT_EQ(Triangles(mesh), Triangles(sources[i]));
        auto& vertices = *mesh.GetManagedVertexBuffer();
        auto& indices = *mesh.GetManagedIndexBuffer();
        EXPECT_EQ(PoolBytes(vertices.GetBuffer(), vertices.GetOffset(), vertices.GetSize()), mesh.GetVertexData());
        // Index data is held as 32-bit values, but the pool stores two bytes per index, low byte
        // first; index 300 becomes bytes 44, 1.
        std::vector<BYTE> narrow;
        for (std::uint32_t index : mesh.GetIndexData())
            narrow.insert(narrow.end(), {BYTE(index), BYTE(index >> 8)});
        EXPECT_EQ(PoolBytes(indices.GetBuffer(), indices.GetOffset(), indices.GetSize()), narrow);
        // One material lookup per mesh, made in mesh order.
        EXPECT_EQ(m_Scene.m_MaterialLookups.at(i), sources[i].material);
    }
    // Both meshes live in one vertex pool and one index pool, one behind the other.
    EXPECT_EQ(pier[0]->GetVertexBuffer(), pier[1]->GetVertexBuffer());
    // Mesh 1 starts where mesh 0 ends: its vertex offset equals mesh 0's vertex byte size, and its
    // start index equals mesh 0's index count, 528 for the 12 × 9 grid.
    EXPECT_EQ(pier[1]->GetManagedVertexBuffer()->GetOffset(), pier[0]->GetManagedVertexBuffer()->GetSize());
    EXPECT_EQ(pier[1]->GetManagedIndexBuffer()->GetStartIndex(), pier[0]->GetIndexData().size());
}

TEST_F(ScenePackMeshTest, SkinnedPackageMeshKeepsItsSkinAndBones)
{
    // The "Skinned" sample object has the quad's geometry, so its four skin entries match the
    // quad's four vertices and its triangles match QuadMesh.
    auto package = Package();
    const ScenePackageCheck check = CScenePackageChecks("TOWN.SSS").CheckAll(*package);
    const auto skinned = Build(*package, check, ObjectIndex(*package, "Skinned"));
    ASSERT_EQ(skinned.size(), 1u);
    const Mesh& mesh = *skinned[0];
    EXPECT_EQ(mesh.GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2));
    ASSERT_EQ(mesh.GetSkinData().size(), 4u);
    EXPECT_EQ(mesh.GetSkinData()[2].m_Bones[0], 1);
    EXPECT_EQ(mesh.GetSkinData()[2].m_Weights[1], 0.5f);
    ASSERT_EQ(mesh.GetBoneCount(), 2u);
    EXPECT_EQ(mesh.GetBone(1).m_Name, "Quad");
    EXPECT_EQ(mesh.GetBoneIndex(1), 1);
    EXPECT_EQ(Triangles(mesh), Triangles(SceneTest::QuadMesh("Plain")));
}

TEST_F(ScenePackMeshTest, DamagedMeshesAreSkippedWithALogLine)
{
    struct Case
    {
        const char* name;
        void (*damage)(ScenePack::Mesh&);
        const char* log;
    };
    // Each case damages mesh 0 of the last geometry object, which is "Pier" because Package adds
    // it after the sample items. In "index value", byte 2 is the low byte of index 1 (12 in the
    // grid's first triangle); writing 200 makes it 200, past the 108 vertices.
    const Case cases[] = {
        {"vertex count", [](ScenePack::Mesh& m) { m.set_numvertices(m.numvertices() + 1); }, "vertex data holds"},
        {"vertex blob", [](ScenePack::Mesh& m) { m.mutable_vertices()->resize(7); }, "vertex data holds 7 bytes"},
        {"index count", [](ScenePack::Mesh& m) { m.set_numindices(m.numindices() + 3); }, "index data holds"},
        {"index value", [](ScenePack::Mesh& m) { (*m.mutable_indices())[2] = char(200); }, "index 1 is 200"},
        {"too many vertices", [](ScenePack::Mesh& m) { m.set_numvertices(70000); },
         "it has 70000 vertices, more than 16-bit indices reach"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto package = Package([&c](ScenePack::Scene& scene) {
            c.damage(*scene.mutable_geomobject(scene.geomobject_size() - 1)->mutable_meshframe(0)->mutable_mesh(0));
        });
        const int pierIndex = ObjectIndex(*package, "Pier");
        LogCapture log;
        const ScenePackageCheck check = CScenePackageChecks("TOWN.SSS").CheckAll(*package);
        const auto pier = Build(*package, check, pierIndex);
        EXPECT_NE(log.Text().find(c.log), std::string::npos) << log.Text();
        // The check refuses mesh 0 alone, so only mesh 1 is built, and it keeps its mesh index 1
        // rather than being renumbered.
        ASSERT_EQ(pier.size(), 1u);  // the damaged mesh 0 is left out
        EXPECT_EQ(pier[0]->GetMeshIndex(), 1u);

        // Built without its check, the mesh refuses the data itself.
        LogCapture direct;
        // CreateMeshFromScenePack still returns a mesh object for refused data, but one with no
        // vertices, logged under the object's name and mesh index.
        std::unique_ptr<Mesh> unchecked(CreateMeshFromScenePack(
            package->geomobject(pierIndex).meshframe(0).mesh(0), &m_Scene, &m_Owner, 0, true));
        EXPECT_NE(direct.Text().find("MESH: object \"Pier\" mesh 0: "), std::string::npos) << direct.Text();
        EXPECT_EQ(unchecked->GetVertexCount(), 0u);
    }
}

TEST_F(ScenePackMeshTest, LaterMeshFrameBecomesAMorphFrame)
{
    auto package = Package();
    const ScenePack::GeomObject& wave = package->geomobject(ObjectIndex(*package, "Wave"));
    // Frame 1 of "Wave" moves vertex 2 to (1, 1, 1) with normal (0, 0, -1); as a software mesh,
    // only positions and normals are read here.
    std::unique_ptr<SoftwareMesh> frame(CreateSoftwareMeshFromScenePack(wave.meshframe(1).mesh(0), "Wave"));
    ASSERT_EQ(frame->GetVertexCount(), 4u);
    EXPECT_EQ(frame->GetVertices()[2].m_Position, D3DXVECTOR3(1, 1, 1));
    EXPECT_EQ(frame->GetVertices()[2].m_Normal, D3DXVECTOR3(0, 0, -1));

    // Frames of the object keep the vertex order the morph frames share.
    const ScenePackageCheck check = CScenePackageChecks("TOWN.SSS").CheckAll(*package);
    const auto meshes = Build(*package, check, ObjectIndex(*package, "Wave"));
    ASSERT_EQ(meshes.size(), 1u);
    // The expected indices are two triangles over four vertices, (0, 2, 1) and (0, 3, 2).
    EXPECT_EQ(meshes[0]->GetIndexData(), (std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2}));
}

} // namespace

} // namespace scene_pack_mesh_test
