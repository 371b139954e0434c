// Claim: one grass area grows from the worst tuned values (every count and
// density as large as the tuned-value tree can make it) in about a second
// and in bounded memory.
//
// Flow: load the generated town package (the shipped grass surface, blade
// sample, height map and grid file) on the recording fake device, load the
// shipped control file, overwrite the area's counts and density with the
// given value (by default far beyond any bound, so the bounds decide), then
// build the grass controller at the chosen quality: the grid under the
// surface, the placement over the sub-area grid and the instancing of its one
// area; then the upload of its buffers (the first draw's work). Prints the
// time of the area's load and of the upload, the values used, the blade and
// sub-area counts, a checksum of the area's data (equal placements, equal
// sums), the device buffer memory and the peak resident size before and
// after the area (getrusage). The grid is then cast once more on its own to
// tell its share.
//
// Usage: bench_grassarea [--quality N] [--value X] [--sub-areas N] [--cells N] [--per-cell X]
//                        [--min-height N] [--scene DIR]
//   --value X      every count and density below at once (default 1e9)
//   --sub-areas N  width and height sub-areas
//   --cells N      width and height cells
//   --per-cell X   grass per cell at the chosen quality
//   --min-height N the height-map value (0-255) below which no grass grows
//                  (default the control file's; near 255 nearly every
//                  placement attempt is lost, and ten are made per blade)
//   --scene DIR    the generated scene folder (default the build's)
#include "Graphics/BufferManager.h"
#include "Graphics/ResourceManager.h"
#include "Platform/Random.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "SpecialEffects/GrassArea.h"
#include "SpecialEffects/GrassController.h"
#include "Units/NetSurface.h"
#include "Utils/FormatString.h"
#include "Utils/Storage.h"
#include "Utils/TuningControl.h"
#include "BenchTiming.h"
#include "support/FakeDevice.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using BenchTiming::CStopwatch;
using BenchTiming::PeakResidentMiB;

// FNV-1a over the bytes: equal placements give equal sums, so two builds
// can be compared on the same values.
std::uint64_t Checksum(const BYTE* bytes, std::size_t size, std::uint64_t sum = 14695981039346656037ull)
{
    for (std::size_t i = 0; i < size; ++i)
        sum = (sum ^ bytes[i]) * 1099511628211ull;
    return sum;
}

struct Options
{
    int quality = 0;
    float subAreas = 1e9f;
    float cells = 1e9f;
    float perCell = 1e9f;
    float minHeight = -1.0f;  // below 0: the control file's
    std::string scene = BC_GENERATED_SCENE;
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--quality")
            options.quality = std::atoi(value);
        else if (option == "--value")
            options.subAreas = options.cells = options.perCell = float(std::atof(value));
        else if (option == "--sub-areas")
            options.subAreas = float(std::atof(value));
        else if (option == "--cells")
            options.cells = float(std::atof(value));
        else if (option == "--per-cell")
            options.perCell = float(std::atof(value));
        else if (option == "--min-height")
            options.minHeight = float(std::atof(value));
        else if (option == "--scene")
            options.scene = value;
        else
            return false;
    }
    return argc % 2 == 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "Usage: bench_grassarea [--quality N] [--value X] [--sub-areas N] [--cells N] "
                             "[--per-cell X] [--min-height N] [--scene DIR]\n");
        return 2;
    }
    TestSupport::CFakeDevice device;
    CResourceManager* cache = CResourceManager::GetInstance();
    cache->SetDevice(&device);
    Storage::CDiskStorage folder;
    folder.SetRoot(options.scene.c_str());
    Storage::GetMainStorage()->AddStorage(&folder, true);
    Platform::SRand(1);

    CStopwatch watch;
    auto scene = std::make_unique<Scene>(&device);
    scene->Load("brindlecourt.SSS", nullptr);
    const double sceneMs = watch.Lap();
    if (!scene->GetGeomObject("Grass_Surface01") || !scene->GetGeomObject("Grass_Sample01")) {
        std::fprintf(stderr, "no grass surface or sample in %s/brindlecourt.SSS (build the project first)\n",
                     options.scene.c_str());
        return 1;
    }

    TuningControl tuning;
    if (!tuning.LoadControlFileStrict(BC_CONTROL_FILE, TuningControl::kKeepCommented)) {
        std::fprintf(stderr, "the control file %s did not load\n", BC_CONTROL_FILE);
        return 1;
    }
    const std::string subdivisions = "Grass.Generation.Grass_Surface01.Subdivisions";
    for (const char* axis : {".WidthSubAreas", ".HeightSubAreas"})
        tuning.GetValueOrDefault(0.0f, subdivisions + axis) = options.subAreas;
    for (const char* axis : {".WidthCells", ".HeightCells"})
        tuning.GetValueOrDefault(0.0f, subdivisions + axis) = options.cells;
    const std::string root = FormatString("Grass.Generation.Quality%i.Grass_Surface01_01", options.quality);
    tuning.GetValueOrDefault(0.0f, root + ".GrassPerCell") = options.perCell;
    if (options.minHeight >= 0.0f)
        tuning.GetValueOrDefault(0.0f, root + ".MinHeight") = options.minHeight;
    const double beforeMiB = PeakResidentMiB();

    D3DCAPS9 caps{};
    device.GetDeviceCaps(&caps);
    watch.Lap();
    auto controller = std::make_unique<GrassController>(scene.get(), &caps, &tuning, "Grass", options.quality,
                                                        "Ambient.Grass");
    const double areaMs = watch.Lap();
    if (controller->GetAreaCount() != 1) {
        std::fprintf(stderr, "no grass area was made (%.1f ms)\n", areaMs);
        return 1;
    }
    const GrassArea& area = *controller->GetArea(0);
    // The first draw's work: the device copies of the area's buffers.
    area.GetVertexBuffer()->GetBuffer();
    area.GetIndexBuffer()->GetBuffer();
    const double uploadMs = watch.Lap();
    const double afterMiB = PeakResidentMiB();
    const GrassGenerationParams& p = area.GetParams();

    // The grid's share: the same cast once more, on its own.
    watch.Lap();
    NetSurface grid;
    const bool cast = grid.Generate(controller->GetSurfaces()[0], p.m_WidthCells, p.m_HeightCells);
    const double gridMs = watch.Lap();

    std::printf("grass area at quality %d (scene package loaded in %.0f ms)\n", options.quality, sceneMs);
    std::printf("  asked: sub-areas %g, cells %g, grass per cell %g\n", double(options.subAreas),
                double(options.cells), double(options.perCell));
    std::printf("  used:  sub-areas %d x %d, cells %d x %d, grass per cell %g\n", p.m_WidthSubAreas,
                p.m_HeightSubAreas, p.m_WidthCells, p.m_HeightCells, double(p.m_GrassPerCell));
    std::printf("  blades %d, sub-areas kept %zu\n", area.GetVertexCount() / std::max(1, area.GetVerticesPerInstance()),
                area.GetSubAreas().size());
    std::uint64_t sum = Checksum(area.GetVertexBuffer()->GetData(), std::size_t(area.GetVertexCount()) * 24);
    sum = Checksum(area.GetIndexBuffer()->GetData(),
                   std::size_t(area.GetTriangleCount()) * 3 * std::size_t(area.GetIndexSize()), sum);
    for (const GrassSubArea* s : area.GetSubAreas()) {
        const int count = s->GetCount();
        sum = Checksum(reinterpret_cast<const BYTE*>(&count), sizeof count, sum);
    }
    std::printf("  checksum of the vertices, indices and sub-area counts %016llx\n", (unsigned long long)sum);
    std::printf("  load of the area %9.1f ms\n", areaMs);
    std::printf("  upload (first draw) %9.1f ms\n", uploadMs);
    std::printf("  of which the grid about %.1f ms (cast again on its own%s)\n", gridMs, cast ? "" : ", failed");
    std::printf("  device buffers %.1f MiB vertex, %.1f MiB index\n",
                double(cache->GetVertexBufferMemory()) / (1024.0 * 1024.0),
                double(cache->GetIndexBufferMemory()) / (1024.0 * 1024.0));
    std::printf("  peak resident size %.1f MiB before the area, %.1f MiB after (+%.1f MiB)\n", beforeMiB, afterMiB,
                afterMiB - beforeMiB);

    controller.reset();
    scene.reset();
    CVertexBufferManager::DeleteInstance();
    CIndexBufferManager::DeleteInstance();
    Storage::GetMainStorage()->RemoveStorage(&folder);
    cache->SetDevice(nullptr);
    return 0;
}
