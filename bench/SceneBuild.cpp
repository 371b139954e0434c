// Claim: a large scene package (about a million triangles and 200 embedded
// textures) parses, passes its checks, becomes meshes in pooled buffers and
// reaches the device in reasonable time and memory.
//
// Flow: generate the package with the package writer (in memory), parse it,
// check every item, build the meshes of every geometry object on the
// recording fake device, upload every pool (the first draw's work) and draw
// each mesh once. Prints the time of each step, the counts, the device
// buffer memory and the process's peak resident size (getrusage).
//
// Usage: bench_scenebuild [objects]   (default 260 objects of two meshes)
#include "Graphics/BufferManager.h"
#include "Graphics/Mesh.h"
#include "Graphics/ResourceManager.h"
#include "Scene/ScenePackMesh.h"
#include "Scene/ScenePackageChecks.h"
#include "Scene/ScenePackageReader.h"
#include "scenepack/ScenePackageWriter.h"
#include "BenchTiming.h"
#include "support/FakeDevice.h"
#include "support/FakeMeshServices.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace ScenePackWriter;

namespace {

using BenchTiming::CStopwatch;
using BenchTiming::PeakResidentMiB;

// With 32 × 32 vertices the largest index is 1023, so every index fits the 16-bit type used in
// Grid. The default 260 objects × 2 meshes × 1922 triangles gives 999,440 triangles.
constexpr int kGridSide = 32;     // 32 × 32 vertices, 1922 triangles a mesh
constexpr int kMeshesPerObject = 2;
// 200 textures × 48 KiB come to 9600 KiB of pixel bytes.
constexpr int kTextures = 200;
constexpr int kTextureBytes = 48 * 1024;
// Material m takes textures m, m + 20, m + 40, and so on. That gives each of the 20 materials 10
// frames and uses each of the 200 textures exactly once.
constexpr int kMaterials = 20;

// A wavy grid so the optimiser sees real positions.
MeshData Grid(int object, int mesh, const std::string& material)
{
    // The grid spans 0..31 in x and z, and the stride of 40 per object or mesh keeps the grids
    // from overlapping. The height (c*7 + r*3) % 5 × 0.1 lies between 0 and 0.4.
    MeshData data;
    for (int r = 0; r < kGridSide; ++r)
        for (int c = 0; c < kGridSide; ++c) {
            const float x = float(object * 40 + c), z = float(mesh * 40 + r);
            data.positions.push_back({x, float((c * 7 + r * 3) % 5) * 0.1f, z});
            data.normals.push_back({0.0f, 1.0f, 0.0f});
            data.uv0.push_back({float(c) / kGridSide, float(r) / kGridSide});
        }
    // Each grid cell becomes two triangles, (i, below, i+1) and (i+1, below, below+1). For
    // example, r = 0, c = 0 gives 0, 32, 1 and 1, 32, 33.
    for (int r = 0; r + 1 < kGridSide; ++r)
        for (int c = 0; c + 1 < kGridSide; ++c) {
            const auto i = std::uint16_t(r * kGridSide + c);
            const auto below = std::uint16_t(i + kGridSide);
            data.indices.insert(data.indices.end(), {i, below, std::uint16_t(i + 1), std::uint16_t(i + 1), below,
                                                     std::uint16_t(below + 1)});
        }
    data.material = material;
    return data;
}

std::string GeneratePackage(int objects)
{
    CScenePackageWriter writer;
    // One buffer is reused for every image and fully overwritten each time. Because 17 is odd,
    // t*17 mod 256 differs for every t below 256, so no two of the 200 images are equal.
    std::string pixels(kTextureBytes, '\0');
    for (int t = 0; t < kTextures; ++t) {
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = char((i * 31 + std::size_t(t) * 17) & 0xFF);
        writer.AddImage("texture" + std::to_string(t) + ".dds", pixels);
    }
    for (int m = 0; m < kMaterials; ++m) {
        ScenePack::Material& material = writer.AddMaterial("Material" + std::to_string(m));
        std::vector<std::string> frames;
        for (int t = m; t < kTextures; t += kMaterials)
            frames.push_back("texture" + std::to_string(t) + ".dds");
        writer.AddTextureMap(material, "Diffuse", frames, 256, 256);
    }
    for (int o = 0; o < objects; ++o) {
        ScenePack::GeomObject& object = writer.AddGeomObject("Block" + std::to_string(o), Translation(0, 0, float(o)));
        for (int m = 0; m < kMeshesPerObject; ++m)
            writer.AddMesh(object, Grid(o, m, "Material" + std::to_string((o + m) % kMaterials)));
    }
    return writer.Serialize();
}

} // namespace

int main(int argc, char** argv)
{
    // A non-numeric or negative argument becomes 0 or less through atoi, and max raises it to 1
    // object.
    const int objects = argc > 1 ? std::max(1, std::atoi(argv[1])) : 260;
    TestSupport::CFakeDevice device;
    // The singleton resource cache is pointed at the local fake device before any mesh is built.
    // It is set back to null before return, because the device dies with main.
    CResourceManager* cache = CResourceManager::GetInstance();
    cache->SetDevice(&device);
    TestSupport::CFakeMeshScene scene;

    // Each Lap() below times the step since the previous call.
    CStopwatch watch;
    const std::string bytes = GeneratePackage(objects);
    const double generateMs = watch.Lap();

    ScenePackageParse parse = ParseScenePackageBytes(bytes.data(), bytes.size(), "BENCH.SSS");
    const double parseMs = watch.Lap();
    // A missing message and an incomplete parse both end the run before anything is built.
    if (!parse.m_pMessage || !parse.m_bComplete) {
        std::fprintf(stderr, "the generated package did not parse\n");
        return 1;
    }
    const ScenePack::Scene& package = *parse.m_pMessage;

    const ScenePackageCheck check = CScenePackageChecks("BENCH.SSS").CheckAll(package);
    const double checkMs = watch.Lap();

    // The fake owner nodes are declared before the meshes, so even without the clear below the
    // meshes would be destroyed first.
    std::vector<std::unique_ptr<TestSupport::CFakeMeshNode>> owners;
    std::vector<std::unique_ptr<Mesh>> meshes;
    for (int i = 0; i < package.geomobject_size(); ++i) {
        owners.push_back(std::make_unique<TestSupport::CFakeMeshNode>(package.geomobject(i).object().name()));
        // The check results are indexed in step with the package's geometry objects. The returned
        // raw Mesh pointers are taken over by unique_ptr here.
        for (Mesh* mesh : CreateGeomObjectMeshes(package.geomobject(i), check.m_GeomObjects[std::size_t(i)], &scene,
                                                 owners.back().get()))
            meshes.emplace_back(mesh);
    }
    const double buildMs = watch.Lap();

    // Asking each mesh for its vertex buffer and its index buffer moves the pooled data to the
    // device here. This keeps that work out of the draw timing below.
    for (const auto& mesh : meshes) {
        mesh->GetVertexBuffer();
        mesh->GetManagedIndexBuffer()->GetBuffer();
    }
    const double uploadMs = watch.Lap();

    device.BeginScene();
    for (const auto& mesh : meshes)
        mesh->Render(&device);
    device.EndScene();
    const double drawMs = watch.Lap();

    // With the default package this sums to 2 × objects × 1922 triangles.
    std::size_t triangles = 0;
    for (const auto& mesh : meshes)
        triangles += mesh->GetFaceCount();
    std::printf("scene build: %.1f MiB package, %d textures, %zu meshes, %zu triangles\n",
                double(bytes.size()) / (1024.0 * 1024.0), package.textureimage_size(), meshes.size(), triangles);
    std::printf("  generate %9.1f ms\n  parse    %9.1f ms\n  check    %9.1f ms\n  build    %9.1f ms\n"
                "  upload   %9.1f ms\n  draw     %9.1f ms  (%u draw calls)\n",
                generateMs, parseMs, checkMs, buildMs, uploadMs, drawMs, Mesh::GetDrawCallCounter());
    std::printf("  pools: %zu vertex, %zu index; device buffers %.1f MiB vertex, %.1f MiB index\n",
                CVertexBufferManager::GetInstance()->GetPools().size(),
                CIndexBufferManager::GetInstance()->GetPools().size(),
                double(cache->GetVertexBufferMemory()) / (1024.0 * 1024.0),
                double(cache->GetIndexBufferMemory()) / (1024.0 * 1024.0));
    std::printf("  peak resident size %.1f MiB\n", PeakResidentMiB());

    // The meshes are released before the buffer-manager singletons that hold their pools are
    // deleted.
    meshes.clear();
    CVertexBufferManager::DeleteInstance();
    CIndexBufferManager::DeleteInstance();
    cache->SetDevice(nullptr);
    return 0;
}
