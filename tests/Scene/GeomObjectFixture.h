// Geometry objects built from written package messages on the fake device,
// with a stand-in scene that hands out recording materials.
#pragma once

#include "Graphics/ManagedBufferTest.h"
#include "Scene/GeomObject.h"
#include "scenepack/ScenePackageWriter.h"
#include "support/FakeMeshServices.h"

#include <memory>
#include <string>
#include <vector>

namespace SceneTest {

// An axis-aligned box of 8 corners and 12 triangles around centre, with
// normals pointing out from the centre; uv adds a texture set (and so another
// vertex format and pool).
inline ScenePackWriter::MeshData BoxMesh(const std::string& material, float half = 1.0f,
                                         ScenePackWriter::Vec3 centre = {}, bool uv = false)
{
    ScenePackWriter::MeshData mesh;
    for (int i = 0; i < 8; ++i) {
        const float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f, sz = (i & 4) ? 1.0f : -1.0f;
        mesh.positions.push_back({centre.x + sx * half, centre.y + sy * half, centre.z + sz * half});
        mesh.normals.push_back({sx, sy, sz});
        if (uv)
            mesh.uv0.push_back({(i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f});
    }
    mesh.indices = {0, 1, 2, 2, 1, 3, 4, 6, 5, 5, 6, 7, 0, 4, 1, 1, 4, 5,
                    2, 3, 6, 6, 3, 7, 0, 2, 4, 4, 2, 6, 1, 5, 3, 3, 5, 7};
    mesh.material = material;
    return mesh;
}

class GeomObjectFixture : public ManagedBufferTest
{
protected:
    using ObjectPtr = std::unique_ptr<GeomObject>;

    // The object of that name from the writer, world matrix placed.
    ObjectPtr Build(const ScenePack::GeomObject& message)
    {
        ObjectPtr object(new GeomObject(message, &m_Scene));
        object->UpdateWorldMatrix(nullptr);
        return object;
    }
    // An object with one box mesh (or several) at a place.
    ObjectPtr BuildBoxes(const std::string& name, const std::vector<ScenePackWriter::MeshData>& meshes,
                         const ScenePackWriter::Matrix& local = ScenePackWriter::Identity())
    {
        ScenePack::GeomObject& message = m_Writer.AddGeomObject(name, local);
        for (const ScenePackWriter::MeshData& mesh : meshes)
            m_Writer.AddMesh(message, mesh);
        return Build(message);
    }
    TestSupport::CFakeMeshMaterial& AddMaterial(const std::string& name)
    {
        auto& made = m_Materials.emplace_back(std::make_unique<TestSupport::CFakeMeshMaterial>());
        m_Scene.m_Materials[name] = made.get();
        return *made;
    }

    ScenePackWriter::CScenePackageWriter m_Writer;
    TestSupport::CFakeMeshScene m_Scene;
    std::vector<std::unique_ptr<TestSupport::CFakeMeshMaterial>> m_Materials;
};

} // namespace SceneTest
