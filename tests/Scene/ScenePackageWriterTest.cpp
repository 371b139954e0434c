/*
 * Checks the package writer's encoding of vertices and indices, its refusal of meshes and items
 * that break the reader's rules, and the call that gathers meshes under one object by name. Each
 * mesh starts as the sample package's quad and is altered for the case. The last test also
 * confirms that a written file holds exactly the serialized bytes and that a bad path throws.
 */
#include "scenepack/ScenePackageWriter.h"

#include "Platform/D3DX/D3DXFvf.h"
#include "SamplePackage.h"
#include "support/TempDir.h"
#include "Scene/Scene.pb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace scene_package_writer_test {

using namespace ScenePackWriter;

TEST(ScenePackageWriterTest, SkinnedVerticesUseTheSkinnedLayout)
{
    // A quad with a second UV set, two bones and skin data; only vertex 1 gets weights, so its
    // bytes are inspected.
    MeshData mesh = SceneTest::QuadMesh("M");
    mesh.uv1 = mesh.uv0;
    mesh.bones = {{"A", 0}, {"B", 1}};
    mesh.skin.resize(4);
    mesh.skin[1].weights = {0.25f, 0.5f, 0.0f};
    mesh.skin[1].bones = {1, 0, 255, 255};

    // The skinned vertex is 12 bytes of position, three 4-byte weights, 4 bone index bytes, 12 of
    // normal and two 8-byte UV pairs, 56 in all, and the stride must also match D3DX's size for
    // the reported format.
    EncodedVertices v = EncodeVertices(mesh);
    EXPECT_EQ(v.fvf, 0x121Cu);
    EXPECT_EQ(v.stride, D3DXGetFVFVertexSize(v.fvf));
    EXPECT_EQ(v.stride, 56u);
    ASSERT_EQ(v.bytes.size(), 4u * 56u);
    const char* second = v.bytes.data() + 56;
    float weight = 0;
    // The second weight sits at 12 + 4 = 16.
    std::memcpy(&weight, second + 16, 4);
    EXPECT_EQ(weight, 0.5f);
    // The bone indices follow the three weights at 24, one byte each in the order given.
    EXPECT_EQ(std::string(second + 24, 4), std::string("\x01\x00\xFF\xFF", 4));
    float normalZ = 0;
    // The normal starts at 28, so its z is at 36.
    std::memcpy(&normalZ, second + 28 + 8, 4);
    EXPECT_EQ(normalZ, -1.0f);

    MeshData plain = SceneTest::QuadMesh("M");
    EncodedVertices p = EncodeVertices(plain);
    // Without skin or a second UV set the vertex is 12 + 12 + 8 = 32 bytes.
    EXPECT_EQ(p.fvf, 0x112u);
    EXPECT_EQ(p.stride, 32u);
    // Indices are written as 16-bit little-endian values, 0x203 as 03 02.
    EXPECT_EQ(EncodeIndices({1, 0x203}), std::string("\x01\x00\x03\x02", 4));
}

TEST(ScenePackageWriterTest, RefusesMeshesTheEngineWouldRefuse)
{
    struct Case
    {
        const char* name;
        std::function<void(MeshData&)> damage;
    };
    // Each case spoils a valid quad in one way and must throw invalid_argument; 65536 vertices are
    // one more than a 16-bit index can reach.
    const Case cases[] = {
        {"index past the vertices", [](MeshData& m) { m.indices[5] = 4; }},
        {"partial triangle", [](MeshData& m) { m.indices.pop_back(); }},
        {"normals short", [](MeshData& m) { m.normals.pop_back(); }},
        {"second set without first", [](MeshData& m) { m.uv1 = m.uv0; m.uv0.clear(); }},
        {"skin slot past the bones",
         [](MeshData& m) {
             m.skin.resize(4);
             m.bones = {{"A", 0}};
             m.skin[0].bones[0] = 1;
         }},
        {"bone slot past the bones", [](MeshData& m) { m.bones = {{"A", 1}}; }},
        {"too many vertices", [](MeshData& m) { m.positions.resize(65536); m.normals.clear(); m.uv0.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshData mesh = SceneTest::QuadMesh("M");
        c.damage(mesh);
        CScenePackageWriter writer;
        EXPECT_THROW(writer.AddMesh(writer.AddGeomObject("O"), mesh), std::invalid_argument);
    }
    CScenePackageWriter writer;
    ScenePack::Material& material = writer.AddMaterial("M");
    EXPECT_THROW(writer.AddTextureMap(material, "Diffuse", {"a.dds"}, 0, 64), std::invalid_argument);
    ScenePack::GeomObject& object = writer.AddGeomObject("O");
    writer.AddMatrixFrame(*object.mutable_object(), 33, Identity());
    // A second matrix frame at the same time, 33, is refused, matching the rule that refuses
    // repeated frame times.
    EXPECT_THROW(writer.AddMatrixFrame(*object.mutable_object(), 33, Identity()), std::invalid_argument);
}

TEST(ScenePackageWriterTest, ConvenienceMeshesGatherUnderOneObjectAndFilesMatchTheBytes)
{
    CScenePackageWriter writer;
    MeshData quad = SceneTest::QuadMesh("M");
    // Meshes added by object name share one geometry object; the first call sets the parent and a
    // matrix frame whose value 12 holds the x translation 1.
    writer.AddMesh("House", quad.positions, quad.normals, quad.uv0, quad.indices, "Wall", Translation(1, 0, 0), "Street");
    // The second mesh has no normals or UVs, and its vertex format is recorded as 0x002.
    writer.AddMesh("House", quad.positions, {}, {}, quad.indices, "Roof");
    ASSERT_EQ(writer.Message().geomobject_size(), 1);
    const ScenePack::GeomObject& house = writer.Message().geomobject(0);
    EXPECT_EQ(house.object().parentname(), "Street");
    EXPECT_EQ(house.object().matrixframe(0).matrix().values(12), 1.0f);
    ASSERT_EQ(house.meshframe(0).mesh_size(), 2);
    EXPECT_EQ(house.meshframe(0).mesh(1).materialname(), "Roof");
    EXPECT_EQ(house.meshframe(0).mesh(1).vertexformat(), 0x002);

    TestSupport::TempDir dir;
    SceneTest::AddSampleItems(writer);
    writer.WriteFile(dir.Path() / "out.SSS");
    EXPECT_EQ(TestSupport::TempDir::Read(dir.Path() / "out.SSS"), writer.Serialize());
    // Writing into a directory that does not exist throws runtime_error.
    EXPECT_THROW(writer.WriteFile(dir.Path() / "missing" / "out.SSS"), std::runtime_error);
}

} // namespace scene_package_writer_test
