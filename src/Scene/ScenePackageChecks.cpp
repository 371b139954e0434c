#include "Scene/ScenePackageChecks.h"

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/D3DX/D3DXFvf.h"
#include "Scene/ScenePackageFields.h"
#include "Scene/ScenePackageLocal.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

using ScenePackageLocal::LogName;

namespace {

// The skinned layout: point, three float weights, then four index bytes.
constexpr std::size_t kSkinIndexOffset = 12 + 3 * sizeof(float);

// Bits no supported format sets: reserved ones and the point size.
constexpr DWORD kUnsupportedFvfBits = D3DFVF_RESERVED0 | 0x2000u | D3DFVF_PSIZE;

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Printf(const char* format, ...)
{
    char text[300];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

std::string MeshName(const std::string& objectName, int meshIndex)
{
    return objectName + "[" + std::to_string(meshIndex) + "]";
}

bool HasIncreasingTimes(const ScenePack::ObjectProperties& object)
{
    for (int i = 1; i < object.matrixframe_size(); ++i)
        if (object.matrixframe(i).time() <= object.matrixframe(i - 1).time())
            return false;
    return true;
}

// The first value of m that is not finite, or -1.
int FirstNonFinite(const ScenePack::Matrix& m)
{
    for (int i = 0; i < m.values_size(); ++i)
        if (!std::isfinite(m.values(i)))
            return i;
    return -1;
}

} // namespace

bool IsSkinnedMeshFormat(DWORD fvf)
{
    return (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB4 && (fvf & D3DFVF_LASTBETA_UBYTE4) &&
           !(fvf & D3DFVF_LASTBETA_D3DCOLOR);
}

bool IsSupportedMeshFormat(DWORD fvf, std::string* reason)
{
    std::string why;
    DWORD position = fvf & D3DFVF_POSITION_MASK;
    bool plain = position == D3DFVF_XYZ && !(fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR));
    if (!plain && !IsSkinnedMeshFormat(fvf))
        why = Printf("vertex format 0x%X has neither an XYZ nor an XYZB4 position with byte bone indices", fvf);
    else if (fvf & kUnsupportedFvfBits)
        why = Printf("vertex format 0x%X sets a point size or reserved bits", fvf);
    else if (((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) > 8)
        why = Printf("vertex format 0x%X names more than 8 texture sets", fvf);
    if (reason)
        *reason = why;
    return why.empty();
}

bool CScenePackageChecks::Fail(const char* kind, const std::string& name, const std::string& problem,
                               const char* outcome) const
{
    std::string package = LogName(m_PackageName);
    if (name.empty())
        LogPrintf(&g_Log, "SCENE: package \"%s\", %s: %s; %s.\n", package.c_str(), kind, problem.c_str(), outcome);
    else
        LogPrintf(&g_Log, "SCENE: package \"%s\", %s \"%s\": %s; %s.\n", package.c_str(), kind,
                  LogName(name).c_str(), problem.c_str(), outcome);
    return false;
}

ScenePackageCheck CScenePackageChecks::CheckAll(const ScenePack::Scene& package) const
{
    ScenePackageCheck out;
    for (const ScenePack::TextureImage& image : package.textureimage())
        out.m_ImageValid.push_back(CheckTextureImage(image));
    for (const ScenePack::Material& material : package.material())
        out.m_Materials.push_back(CheckMaterial(material));
    out.m_bEnvironmentValid = package.has_environment() && CheckEnvironment(package.environment());
    for (const ScenePack::Light& light : package.light())
        out.m_LightValid.push_back(CheckLight(light));
    for (const ScenePack::GeomObject& object : package.geomobject())
        out.m_GeomObjects.push_back(CheckGeomObject(object));
    for (const ScenePack::Camera& camera : package.camera())
        out.m_CameraValid.push_back(CheckCamera(camera));
    return out;
}

bool CScenePackageChecks::CheckTextureImage(const ScenePack::TextureImage& image) const
{
    if (!image.has_name())
        return Fail("texture image", "", "an image has no name", "it is skipped");
    if (image.data().empty())
        return Fail("texture image", image.name(), "it holds no image data", "it is skipped");
    return true;
}

MaterialCheck CScenePackageChecks::CheckMaterial(const ScenePack::Material& material) const
{
    MaterialCheck out;
    if (!material.has_name()) {
        Fail("material", "", "a material has no name", "it is skipped");
        return out;
    }
    out.m_bValid = true;
    for (int i = 0; i < material.texturemap_size(); ++i)
        out.m_MapValid.push_back(CheckTextureMap(material, i));
    return out;
}

bool CScenePackageChecks::CheckTextureMap(const ScenePack::Material& material, int mapIndex) const
{
    const ScenePack::TextureMap& map = material.texturemap(mapIndex);
    // Without a texture the map creates nothing, so its size does not matter.
    if (map.texture_size() == 0 || (map.width() > 0 && map.height() > 0))
        return true;
    std::string name = material.name() + " map " + std::to_string(mapIndex) + " (" + map.typename_() + ")";
    return Fail("texture map", name, Printf("its size %d x %d is not positive", map.width(), map.height()),
                "the map is skipped");
}

bool CScenePackageChecks::CheckEnvironment(const ScenePack::Environment& environment) const
{
    if (!environment.has_ambient())
        return Fail("environment", "", "it has no ambient colour", "it is ignored");
    // The ambient colour does not depend on the list: only the names past
    // the limit go (the loader takes the first kMaxPackageListEntries).
    if (environment.ambientexcludedobject_size() > kMaxPackageListEntries)
        Fail("environment", "",
             Printf("it excludes %d objects, more than %d", environment.ambientexcludedobject_size(),
                    kMaxPackageListEntries),
             Printf("the names after the first %d are not used", kMaxPackageListEntries).c_str());
    return true;
}

bool CScenePackageChecks::CheckObjectProperties(const ScenePack::ObjectProperties& object, const char* kind) const
{
    const char* skipped = "it is skipped";
    if (!object.has_name())
        return Fail(kind, "", "an object has no name", skipped);
    const std::string& name = object.name();
    int frames = object.matrixframe_size();
    if (frames == 0)
        return Fail(kind, name, "it has no matrix frame", skipped);
    if (frames > kMaxPackageListEntries)
        return Fail(kind, name, Printf("it has %d matrix frames, more than %d", frames, kMaxPackageListEntries),
                    skipped);
    for (int i = 0; i < frames; ++i) {
        const ScenePack::Matrix& matrix = object.matrixframe(i).matrix();
        if (matrix.values_size() != 16)
            return Fail(kind, name, Printf("matrix frame %d holds %d values, not 16", i, matrix.values_size()),
                        skipped);
        if (int bad = FirstNonFinite(matrix); bad >= 0)
            return Fail(kind, name, Printf("value %d of matrix frame %d is not a finite number", bad, i), skipped);
    }
    if (!HasIncreasingTimes(object))
        return Fail(kind, name, "its matrix frame times do not strictly increase", skipped);
    MatrixFrameSteps steps;
    if (!ComputeMatrixFrameSteps(object, &steps))
        return Fail(kind, name, Printf("its matrix animation spans more than %u steps", kMaxMatrixAnimationSlots),
                    skipped);
    return true;
}

bool CScenePackageChecks::CheckLight(const ScenePack::Light& light) const
{
    if (!CheckObjectProperties(light.object(), "light"))
        return false;
    const std::string& name = light.object().name();
    // The type reads as the field's default, a point light; the light
    // itself is still good.
    if (!light.has_type() || !ScenePack::Light_Type_IsValid(light.type()))
        Fail("light", name, "it has no valid light type", "it is read as a point light");
    if (light.excludedobject_size() > kMaxPackageListEntries)
        return Fail("light", name,
                    Printf("it excludes %d objects, more than %d", light.excludedobject_size(), kMaxPackageListEntries),
                    "it is skipped");
    return true;
}

bool CScenePackageChecks::CheckCamera(const ScenePack::Camera& camera) const
{
    if (!CheckObjectProperties(camera.object(), "camera"))
        return false;
    const std::string& name = camera.object().name();
    D3DMATRIX projection;
    if (!ReadMatrix(camera.projectionmatrix(), &projection))
        return Fail("camera", name,
                    Printf("its projection holds %d values, not 16", camera.projectionmatrix().values_size()),
                    "it is skipped");
    CameraProjection decoded;
    if (!DecodeCameraProjection(projection, &decoded))
        return Fail("camera", name, "its projection is neither a perspective nor an orthographic one",
                    "it is skipped");
    return true;
}

GeomObjectCheck CScenePackageChecks::CheckGeomObject(const ScenePack::GeomObject& object) const
{
    GeomObjectCheck out;
    if (!CheckObjectProperties(object.object(), "geometry object"))
        return out;
    out.m_bValid = true;
    if (object.meshframe_size() == 0)
        return out;
    const ScenePack::MeshFrame& first = object.meshframe(0);
    for (int i = 0; i < first.mesh_size(); ++i)
        out.m_MeshValid.push_back(CheckMesh(first.mesh(i), object.object().name(), i));
    out.m_bMorphValid = object.meshframe_size() > 1 && CheckMorphFrames(object, out);
    return out;
}

bool CScenePackageChecks::CheckMorphFrames(const ScenePack::GeomObject& object, const GeomObjectCheck& check) const
{
    const char* kind = "geometry object";
    const char* dropped = "its vertex animation is dropped";
    const std::string& name = object.object().name();
    const ScenePack::MeshFrame& first = object.meshframe(0);
    for (int i = 0; i < first.mesh_size(); ++i) {
        if (!check.m_MeshValid[static_cast<std::size_t>(i)])
            return Fail(kind, name, Printf("mesh %d of its first mesh frame was skipped", i), dropped);
        // Frames are blended by position and normal (six floats per vertex).
        if (!(static_cast<DWORD>(first.mesh(i).vertexformat()) & D3DFVF_NORMAL))
            return Fail(kind, name, Printf("mesh %d has no normals to blend", i), dropped);
    }
    if (first.mesh_size() > kMaxPackageListEntries)
        return Fail(kind, name, Printf("a mesh frame holds more than %d meshes", kMaxPackageListEntries), dropped);
    for (int f = 1; f < object.meshframe_size(); ++f) {
        const ScenePack::MeshFrame& frame = object.meshframe(f);
        if (frame.time() <= object.meshframe(f - 1).time())
            return Fail(kind, name, "its mesh frame times do not strictly increase", dropped);
        if (frame.mesh_size() != first.mesh_size())
            return Fail(kind, name,
                        Printf("mesh frame %d holds %d meshes, the first holds %d", f, frame.mesh_size(),
                               first.mesh_size()),
                        dropped);
        for (int i = 0; i < frame.mesh_size(); ++i) {
            const ScenePack::Mesh& mesh = frame.mesh(i);
            if (mesh.numvertices() != first.mesh(i).numvertices() ||
                mesh.vertexformat() != first.mesh(i).vertexformat())
                return Fail(kind, name,
                            Printf("mesh %d of mesh frame %d has %d vertices of format 0x%X, the first frame %d of 0x%X",
                                   i, f, mesh.numvertices(), static_cast<DWORD>(mesh.vertexformat()),
                                   first.mesh(i).numvertices(), static_cast<DWORD>(first.mesh(i).vertexformat())),
                            dropped);
            if (!CheckMesh(mesh, name + " frame " + std::to_string(f), i))
                return Fail(kind, name, Printf("mesh %d of mesh frame %d was refused", i, f), dropped);
        }
    }
    return true;
}

bool CScenePackageChecks::CheckMesh(const ScenePack::Mesh& mesh, const std::string& objectName, int meshIndex) const
{
    const char* kind = "mesh";
    const char* skipped = "the mesh is skipped";
    std::string name = MeshName(objectName, meshIndex);

    DWORD fvf = static_cast<DWORD>(mesh.vertexformat());
    std::string reason;
    if (!IsSupportedMeshFormat(fvf, &reason))
        return Fail(kind, name, reason, skipped);

    int numVertices = mesh.numvertices();
    if (numVertices < 0)
        return Fail(kind, name, Printf("its vertex count %d is negative", numVertices), skipped);
    if (numVertices > kMaxMeshVertices) {
        LogPrintf(&g_Log, "ERROR: Object %s contain more than 65535 vertices\n", LogName(objectName).c_str());
        return Fail(kind, name, Printf("it has %d vertices, more than 16-bit indices reach", numVertices), skipped);
    }
    std::uint64_t stride = D3DXGetFVFVertexSize(fvf);
    std::uint64_t vertexBytes = stride * static_cast<std::uint64_t>(numVertices);
    if (mesh.vertices().size() != vertexBytes)
        return Fail(kind, name,
                    Printf("its vertex data holds %zu bytes, %d vertices of %llu bytes take %llu", mesh.vertices().size(),
                           numVertices, static_cast<unsigned long long>(stride),
                           static_cast<unsigned long long>(vertexBytes)),
                    skipped);

    int numIndices = mesh.numindices();
    if (numIndices < 0)
        return Fail(kind, name, Printf("its index count %d is negative", numIndices), skipped);
    std::uint64_t indexBytes = 2 * static_cast<std::uint64_t>(numIndices);
    if (mesh.indices().size() != indexBytes)
        return Fail(kind, name,
                    Printf("its index data holds %zu bytes, %d indices take %llu", mesh.indices().size(), numIndices,
                           static_cast<unsigned long long>(indexBytes)),
                    skipped);
    const auto* indices = reinterpret_cast<const unsigned char*>(mesh.indices().data());
    for (int i = 0; i < numIndices; ++i) {
        int index = indices[2 * i] | (indices[2 * i + 1] << 8);
        if (index >= numVertices)
            return Fail(kind, name, Printf("index %d is %d, not below the vertex count %d", i, index, numVertices),
                        skipped);
    }
    if (numIndices % 3 != 0)
        LogPrintf(&g_Log, "SCENE: package \"%s\", mesh \"%s\": %d indices are not whole triangles; the last %d are not drawn.\n",
                  LogName(m_PackageName).c_str(), LogName(name).c_str(), numIndices, numIndices % 3);

    // The bone arrays of a mesh have one entry per bone and are addressed by
    // the bones' palette indices and by the vertices' bone-index bytes.
    int numBones = mesh.bone_size();
    for (int b = 0; b < numBones; ++b) {
        int slot = mesh.bone(b).index() & 0xFF;
        if (slot == kUnusedBoneSlot || slot >= numBones)
            return Fail(kind, name,
                        Printf("bone %d has palette index %d, outside 0 to %d", b, slot,
                               std::min(numBones, int(kUnusedBoneSlot)) - 1),
                        skipped);
    }
    if (IsSkinnedMeshFormat(fvf)) {
        const auto* vertices = reinterpret_cast<const unsigned char*>(mesh.vertices().data());
        for (int v = 0; v < numVertices; ++v) {
            const unsigned char* slots = vertices + static_cast<std::size_t>(v) * stride + kSkinIndexOffset;
            for (int k = 0; k < 4; ++k)
                if (slots[k] != kUnusedBoneSlot && slots[k] >= numBones)
                    return Fail(kind, name,
                                Printf("vertex %d uses bone slot %d, but the mesh has %d bones", v, slots[k], numBones),
                                skipped);
        }
    }
    return true;
}
