#include "SamplePackage.h"
#include "Scene/Scene.pb.h"

namespace SceneTest {

using namespace ScenePackWriter;

MeshData QuadMesh(const std::string& material)
{
    MeshData mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh.normals.assign(4, Vec3{0, 0, -1});
    mesh.uv0 = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    mesh.indices = {0, 2, 1, 0, 3, 2};
    mesh.material = material;
    return mesh;
}

void AddSampleItems(CScenePackageWriter& writer)
{
    writer.AddImage("brick.dds", "DDS bytes");
    writer.AddImage("brick_bump.tga", "TGA bytes");
    writer.AddImage("sky.jpg", "JPEG bytes");

    ScenePack::Material& brick = writer.AddMaterial("Brick", Rgba{0.8f, 0.7f, 0.6f, 1.0f});
    writer.AddTextureMap(brick, "Diffuse", {"brick.dds"}, 256, 256);
    writer.AddTextureMap(brick, "Bump", {"brick_bump.tga"}, 256, 256, 0, 40);
    brick.set_metadata(R"({"diffuseMixMode": "OVERLAY", "diffuseMixIndex": 2})");
    writer.AddMaterial("Plain");

    ScenePack::Light& lamp = writer.AddLight("Lamp", ScenePack::Light_Type_SPOT, Rgba{1, 0.9f, 0.7f, 1},
                                             Translation(0, 5, 0));
    lamp.set_range(20.0f);
    lamp.set_theta(0.5f);
    lamp.set_phi(0.8f);

    ScenePack::GeomObject& pivot = writer.AddDummy("Pivot", Translation(0, 1, 0));
    writer.AddMatrixFrame(*pivot.mutable_object(), 33, Translation(0, 2, 0));
    writer.AddMatrixFrame(*pivot.mutable_object(), 99, Translation(0, 3, 0));

    MeshData quad = QuadMesh("Brick");
    writer.AddMesh("Quad", quad.positions, quad.normals, quad.uv0, quad.indices, "Brick", Identity(), "Pivot");

    MeshData skinned = QuadMesh("Plain");
    skinned.uv1 = skinned.uv0;
    skinned.bones = {{"Pivot", 0}, {"Quad", 1}};
    skinned.skin.resize(4);
    skinned.skin[2].bones = {1, 0, SkinVertex::kNoBone, SkinVertex::kNoBone};
    skinned.skin[2].weights = {0.5f, 0.5f, 0.0f};
    writer.AddMesh(writer.AddGeomObject("Skinned"), skinned);

    ScenePack::GeomObject& wave = writer.AddGeomObject("Wave", Translation(3, 0, 0));
    writer.AddMesh(wave, QuadMesh("Plain"));
    MeshData raised = QuadMesh("Plain");
    for (Vec3& p : raised.positions)
        p.z = 1.0f;
    writer.AddMesh(writer.AddMeshFrame(wave, 500), raised);

    writer.AddCamera("Camera01", Translation(0, 2, -10), PerspectiveFovLH(0.9f, 4.0f / 3.0f, 1.0f, 1000.0f));
    writer.SetEnvironment(Rgba{0.25f, 0.25f, 0.3f, 1}, {"Skinned"});
    writer.SetMetadata(R"({"generator": "tests"})");
}

std::string SamplePackageBytes()
{
    CScenePackageWriter writer;
    AddSampleItems(writer);
    return writer.Serialize();
}

} // namespace SceneTest
