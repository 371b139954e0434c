// Writing scene packages: a builder over the ScenePack message classes
// (Scene/Scene.pb.h) for the content generators and the tests. The message
// classes are only declared here: a caller that sets fields on a returned
// message includes Scene/Scene.pb.h itself, so the many includers that only
// add meshes and images do not parse the generated code.
//
// What it writes: embedded texture images (or maps that name textures found
// later through the storage), materials with texture maps, geometry objects
// with meshes (plain or skinned vertices, 16-bit triangle lists, bones),
// mesh frames for vertex animation, matrix frames for transform animation,
// lights, cameras, dummy objects (geometry objects without meshes), parent
// links, the environment and metadata. The package is one serialized
// ScenePack.Scene message with its fields in field-number order, the form the
// engine's reader (Scene/ScenePackageReader.h) reads; nothing else is added.
//
// Flow: CScenePackageWriter w; w.AddImage(...); w.AddMaterial(...);
// w.AddMesh(...); ...; w.WriteFile(path). Every Add returns the message it
// added, so a caller can set any further field directly (and a test can
// damage it).
//
// Errors: input that would make a package the engine refuses (mismatched
// vertex arrays, more than 65535 vertices, an index outside the vertices, a
// bone slot outside the bone list, a missing required field on writing)
// throws std::invalid_argument; a file that cannot be written throws
// std::runtime_error. Not thread-safe; one writer per thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ScenePack {
class Camera;
class Environment;
class GeomObject;
class Light;
class Material;
class Mesh;
class MeshFrame;
class ObjectProperties;
class Scene;
class TextureImage;
class TextureMap;
enum Light_Type : int;
} // namespace ScenePack

namespace ScenePackWriter {

struct Vec2
{
    float x = 0.0f, y = 0.0f;
};

struct Vec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// Colour channels nominally 0 to 1.
struct Rgba
{
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};

// Row-major 4x4 for row vectors (v' = v * M); translation in 12, 13, 14.
using Matrix = std::array<float, 16>;

Matrix Identity();
Matrix Translation(float x, float y, float z);
Matrix Scaling(float x, float y, float z);
// Rotation about the Y axis, radians, left-handed (+Z turns towards +X).
Matrix RotationY(float angle);
// a then b: a * b.
Matrix Multiply(const Matrix& a, const Matrix& b);
// Left-handed perspective projection with depth 0 to 1 (fovY in radians).
Matrix PerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
// Left-handed orthographic projection with depth 0 to 1.
Matrix OrthoLH(float width, float height, float zNear, float zFar);

// The skin of one vertex: three weights (the fourth is one minus their sum)
// and four palette slots; kNoBone marks an unused slot.
struct SkinVertex
{
    static constexpr std::uint8_t kNoBone = 255;
    std::array<float, 3> weights{1.0f, 0.0f, 0.0f};
    std::array<std::uint8_t, 4> bones{kNoBone, kNoBone, kNoBone, kNoBone};
};

struct BoneRef
{
    std::string name;  // the scene object that moves the bone
    int index = 0;     // its palette slot: 0 .. number of bones - 1
};

// One mesh. Every per-vertex array is empty or as long as positions.
struct MeshData
{
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<std::uint32_t> colors;  // 0xAARRGGBB
    std::vector<Vec2> uv0;              // first texture set
    std::vector<Vec2> uv1;              // second set; needs uv0
    std::vector<SkinVertex> skin;       // makes a skinned mesh
    std::vector<BoneRef> bones;
    std::vector<std::uint16_t> indices; // triangle list, front faces clockwise
    std::string material;
};

// Vertex data in the flexible vertex format the mesh's arrays call for.
struct EncodedVertices
{
    std::uint32_t fvf = 0;
    std::uint32_t stride = 0;
    std::string bytes;
};

// Position (XYZ, or XYZB4 with byte bone indices when skinned), normal,
// diffuse colour, texture sets; little-endian. Throws std::invalid_argument
// as described above.
EncodedVertices EncodeVertices(const MeshData& mesh);
// Little-endian 16-bit values.
std::string EncodeIndices(const std::vector<std::uint16_t>& indices);

class CScenePackageWriter
{
public:
    CScenePackageWriter();
    CScenePackageWriter(const CScenePackageWriter& other);
    CScenePackageWriter(CScenePackageWriter&& other);
    CScenePackageWriter& operator=(const CScenePackageWriter& other);
    CScenePackageWriter& operator=(CScenePackageWriter&& other);
    ~CScenePackageWriter();

    // Embeds an image file's bytes under name.
    ScenePack::TextureImage& AddImage(const std::string& name, std::string fileBytes);
    // Embeds the file at path; throws std::runtime_error when it cannot be read.
    ScenePack::TextureImage& AddImageFile(const std::string& name, const std::filesystem::path& path);

    // A one-sided material: ambient as diffuse, black specular and emissive,
    // power 0.
    ScenePack::Material& AddMaterial(const std::string& name, const Rgba& diffuse = Rgba());
    // A texture map of kind typeName ("Diffuse", "Bump", "Light", ...) showing
    // the named textures (one for a still texture, several for an animated
    // one); a name that no AddImage embeds is looked up by the engine in its
    // storage. width and height are the size the texture is created at.
    ScenePack::TextureMap& AddTextureMap(ScenePack::Material& material, const std::string& typeName,
                                         const std::vector<std::string>& textures, int width, int height,
                                         int texCoordChannel = 0, int addressModes = 0);

    // A geometry object with no meshes yet, its local matrix as frame 0.
    ScenePack::GeomObject& AddGeomObject(const std::string& name, const Matrix& local = Identity(),
                                         const std::string& parent = std::string());
    // A helper object: a geometry object that never gets meshes.
    ScenePack::GeomObject& AddDummy(const std::string& name, const Matrix& local = Identity(),
                                    const std::string& parent = std::string());
    // Appends a mesh to the object's first mesh frame (made at time 0 when
    // missing).
    ScenePack::Mesh& AddMesh(ScenePack::GeomObject& object, const MeshData& mesh);
    // Appends a mesh to a given frame (from AddMeshFrame).
    ScenePack::Mesh& AddMesh(ScenePack::MeshFrame& frame, const MeshData& mesh);
    // The convenient form for generators: a mesh of positions, normals,
    // first-set texture coordinates (either may be empty) and triangles,
    // added to the geometry object of that name, which is made first (at
    // local, under parent) when the package has none.
    ScenePack::GeomObject& AddMesh(const std::string& objectName, const std::vector<Vec3>& positions,
                                   const std::vector<Vec3>& normals, const std::vector<Vec2>& uvs,
                                   const std::vector<std::uint16_t>& indices, const std::string& material,
                                   const Matrix& local = Identity(), const std::string& parent = std::string());
    // A further mesh frame for vertex animation; times in milliseconds. Its
    // meshes must match the first frame's in count, vertex count and format.
    ScenePack::MeshFrame& AddMeshFrame(ScenePack::GeomObject& object, int timeMs);

    // Appends a transform key frame; animTimeEnd follows the last frame.
    void AddMatrixFrame(ScenePack::ObjectProperties& object, int timeMs, const Matrix& local);

    // A light with white specular, black ambient; range, attenuation and cone
    // are left for the caller to set on the returned message.
    ScenePack::Light& AddLight(const std::string& name, ScenePack::Light_Type type, const Rgba& diffuse,
                               const Matrix& local, const std::string& parent = std::string());
    ScenePack::Camera& AddCamera(const std::string& name, const Matrix& local, const Matrix& projection,
                                 const std::string& parent = std::string());
    ScenePack::Environment& SetEnvironment(const Rgba& ambient,
                                           const std::vector<std::string>& excludedObjects = {});
    void SetMetadata(const std::string& json);

    // The geometry object of that name, or null.
    ScenePack::GeomObject* FindGeomObject(const std::string& name);
    ScenePack::Scene& Message() { return *m_pScene; }
    const ScenePack::Scene& Message() const { return *m_pScene; }

    // The package bytes; throws std::invalid_argument when a required field
    // is missing.
    std::string Serialize() const;
    // The bytes even when required fields are missing (for damaged test input).
    std::string SerializePartial() const;
    // Serialize into a file, replacing it.
    void WriteFile(const std::filesystem::path& path) const;

private:
    // Never null, moved-from writers included (a move leaves an empty message).
    std::unique_ptr<ScenePack::Scene> m_pScene;
};

} // namespace ScenePackWriter
