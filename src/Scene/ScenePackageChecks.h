// The checks a scene package's items pass before the scene code uses them.
//
// Every count, index and size in a package comes from outside the program,
// so nothing reads a field's data before its check here has passed: vertex
// and index blobs against their counts and the vertex format's stride, index
// values against the vertex count, bone indices against the bone list, the
// sizes of morph frames against the first frame, matrices of exactly 16
// values, texture sizes, animation frame times. An item that fails logs one
// line, "SCENE: package \"<package>\", <kind> \"<name>\": <problem>; <what
// happens>.", and is skipped; the rest of the package loads.
//
// What a failed check skips:
//   - texture image: the image (a map naming it then looks in the storage);
//   - texture map: that map of the material;
//   - material, light, camera, geometry object: the item (and for a geometry
//     object all its meshes);
//   - mesh: that mesh of the object, and the object's vertex animation;
//   - a later mesh frame that does not match the first: the vertex animation;
//   - environment: the package's ambient colour and exclusions.
// Two faults are logged but skip nothing: a light without a valid type reads
// as a point light, and an ambient exclusion list longer than
// kMaxPackageListEntries is used up to that many names.
//
// Thread: any; the log is locked.
#pragma once

#include "Platform/WinTypes.h"
#include "Scene/Scene.pb.h"

#include <string>
#include <vector>

// Most vertices a mesh may have: its indices are 16-bit.
inline constexpr int kMaxMeshVertices = 65535;
// Most matrix frames of an object, meshes of a mesh frame in a vertex
// animation, and names in an exclusion list.
inline constexpr int kMaxPackageListEntries = 65535;
// Bone-index byte that marks an unused influence of a skinned vertex.
inline constexpr BYTE kUnusedBoneSlot = 255;

// True for the vertex layouts meshes are built from: a D3DFVF_XYZ position,
// or the skinned D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 position (three
// weights and four bone-index bytes after the point), then any of normal,
// diffuse and specular, and 0 to 8 texture sets. Other position kinds and a
// point size are not (the mesh code places normals and skin data by these
// layouts); reason (when not null) then says why.
bool IsSupportedMeshFormat(DWORD fvf, std::string* reason = nullptr);

// True for the skinned layout above.
bool IsSkinnedMeshFormat(DWORD fvf);

// The outcome for one geometry object.
struct GeomObjectCheck
{
    bool m_bValid = false;          // false: skip the object (and its meshes)
    std::vector<bool> m_MeshValid;  // per mesh of the first mesh frame
    bool m_bMorphValid = false;     // the later mesh frames form a usable vertex animation
};

// The outcome for one material.
struct MaterialCheck
{
    bool m_bValid = false;
    std::vector<bool> m_MapValid;   // per texture map
};

// The outcome for a whole package, per item in package order.
struct ScenePackageCheck
{
    std::vector<bool> m_ImageValid;
    std::vector<MaterialCheck> m_Materials;
    bool m_bEnvironmentValid = false;  // false also when the package has none
    std::vector<bool> m_LightValid;
    std::vector<GeomObjectCheck> m_GeomObjects;
    std::vector<bool> m_CameraValid;
};

class CScenePackageChecks
{
public:
    // packageName appears in every log line.
    explicit CScenePackageChecks(std::string packageName) : m_PackageName(std::move(packageName)) {}

    // All items of a package.
    ScenePackageCheck CheckAll(const ScenePack::Scene& package) const;

    // A name, and image data that is not empty.
    bool CheckTextureImage(const ScenePack::TextureImage& image) const;
    // A name; then each map (CheckTextureMap) into out->m_MapValid.
    MaterialCheck CheckMaterial(const ScenePack::Material& material) const;
    // A map that names textures needs a positive width and height.
    bool CheckTextureMap(const ScenePack::Material& material, int mapIndex) const;
    // An ambient colour and at most kMaxPackageListEntries exclusions.
    bool CheckEnvironment(const ScenePack::Environment& environment) const;
    // The object part, a light type of the enumeration and at most
    // kMaxPackageListEntries exclusions.
    bool CheckLight(const ScenePack::Light& light) const;
    // The object part and a projection of 16 values that decodes
    // (DecodeCameraProjection).
    bool CheckCamera(const ScenePack::Camera& camera) const;
    // The object part, each mesh of the first frame, and the later frames.
    GeomObjectCheck CheckGeomObject(const ScenePack::GeomObject& object) const;
    // One mesh of an object: format, counts, blob sizes, index values, bones
    // and the bone-index bytes of skinned vertices.
    bool CheckMesh(const ScenePack::Mesh& mesh, const std::string& objectName, int meshIndex) const;
    // The object part of a light, camera or geometry object: a name; 1 to
    // kMaxPackageListEntries matrix frames, each of 16 finite values, at
    // strictly increasing times with a bounded number of steps
    // (ComputeMatrixFrameSteps). kind names the item in the log line.
    bool CheckObjectProperties(const ScenePack::ObjectProperties& object, const char* kind) const;

private:
    // Logs "SCENE: package ..., <kind> "<name>": <problem>; <outcome>." and
    // returns false, so a check can end with return Fail(...).
    bool Fail(const char* kind, const std::string& name, const std::string& problem, const char* outcome) const;
    bool CheckMorphFrames(const ScenePack::GeomObject& object, const GeomObjectCheck& check) const;

    std::string m_PackageName;
};
