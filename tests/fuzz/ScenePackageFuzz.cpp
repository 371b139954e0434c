// libFuzzer target: arbitrary bytes as a scene package. Parses them, runs the
// item checks, and then reads every blob, index and matrix that the checks
// passed the way the mesh and scene code will, so the sanitizers see any read
// a passed check does not cover.
#include "Scene/ScenePackageChecks.h"
#include "Scene/ScenePackageFields.h"
#include "Scene/ScenePackageReader.h"

#include "Platform/D3DX/D3DXFvf.h"
#include "Utils/Log.h"

#include <google/protobuf/stubs/logging.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>

namespace {

// Every touched value is stored here, and the volatile store keeps the reads from being optimised
// away.
volatile std::uint32_t s_Sink;

// Reads each index and the vertex it names with no bounds checks of its own, so the sanitizers
// catch any index or stride that the mesh check let through.
void TouchMesh(const ScenePack::Mesh& mesh)
{
    DWORD fvf = static_cast<DWORD>(mesh.vertexformat());
    std::size_t stride = D3DXGetFVFVertexSize(fvf);
    const auto* vertices = reinterpret_cast<const unsigned char*>(mesh.vertices().data());
    const auto* indices = reinterpret_cast<const unsigned char*>(mesh.indices().data());
    std::uint32_t sum = 0;
    for (int i = 0; i < mesh.numindices(); ++i) {
        // Indices are 16-bit little-endian: bytes 0x34 and 0x12 give index 0x1234, whose vertex
        // starts at 0x1234 * stride.
        std::size_t index = indices[2 * i] | (indices[2 * i + 1] << 8);
        float x;
        std::memcpy(&x, vertices + index * stride, sizeof(x));
        sum += static_cast<std::uint32_t>(x != 0.0f);
        // For skinned formats, bytes 24 to 27 of each vertex are read as well.
        if (IsSkinnedMeshFormat(fvf))
            for (int k = 0; k < 4; ++k)
                sum += vertices[index * stride + 24 + k];
    }
    s_Sink = sum;
}

void TouchObject(const ScenePack::ObjectProperties& object)
{
    D3DMATRIX m;
    // Only frames whose matrix reads are used; m is not looked at otherwise.
    for (const ScenePack::MatrixFrame& frame : object.matrixframe())
        if (ReadMatrix(frame.matrix(), &m))
            s_Sink = static_cast<std::uint32_t>(m._44 != 0.0f);
    MatrixFrameSteps steps;
    if (ComputeMatrixFrameSteps(object, &steps))
        s_Sink = steps.m_SlotCount;
    if (object.has_metadata())
        ParseMetadata(object.metadata(), "FUZZ.SSS", "object", object.name());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The log keeps all its text in memory; suspended, it keeps the last ten.
    g_Log.SetLineBudget(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Keeps protobuf's own parse warnings off the output while this object lives.
    google::protobuf::LogSilencer silence;
    ScenePackageParse parse = ParseScenePackageBytes(data, size, "FUZZ.SSS");
    const ScenePack::Scene& package = *parse.m_pMessage;
    // The check results are indexed in step with the package's repeated fields, so item i of each
    // list matches check entry i.
    ScenePackageCheck check = CScenePackageChecks("FUZZ.SSS").CheckAll(package);

    for (int i = 0; i < package.material_size(); ++i) {
        const ScenePack::Material& material = package.material(i);
        if (!check.m_Materials[i].m_bValid || !material.has_metadata())
            continue;
        // Metadata is parsed only for materials that passed, and the diffuse mix is read only when
        // the JSON parses.
        if (std::optional<nlohmann::json> json = ParseMetadata(material.metadata(), "FUZZ.SSS", "material", material.name()))
            ReadDiffuseMix(*json, material.name());
    }
    for (int i = 0; i < package.geomobject_size(); ++i) {
        const GeomObjectCheck& object = check.m_GeomObjects[i];
        if (!object.m_bValid)
            continue;
        TouchObject(package.geomobject(i).object());
        for (int f = 0; f < package.geomobject(i).meshframe_size(); ++f) {
            // The first mesh frame is read whenever the object passed; later frames also need the
            // morph check.
            if (f > 0 && !object.m_bMorphValid)
                break;
            const ScenePack::MeshFrame& frame = package.geomobject(i).meshframe(f);
            for (int m = 0; m < frame.mesh_size(); ++m)
                if (object.m_MeshValid[m])
                    TouchMesh(frame.mesh(m));
        }
    }
    for (int i = 0; i < package.camera_size(); ++i) {
        D3DMATRIX projection;
        CameraProjection decoded;
        // A camera's object is touched only when the camera passed and its projection matrix both
        // reads and decodes.
        if (check.m_CameraValid[i] && ReadMatrix(package.camera(i).projectionmatrix(), &projection) &&
            DecodeCameraProjection(projection, &decoded))
            TouchObject(package.camera(i).object());
    }
    // The ambient colour is converted only when the environment passed.
    if (check.m_bEnvironmentValid)
        s_Sink = AmbientToColor(package.environment().ambient());
    return 0;
}
