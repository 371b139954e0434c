// brindlecourt-scenegen: makes the town's scene content at build time.
//
//   brindlecourt-scenegen --output DIR [--seed N] [--preview DIR]
//
// Writes into DIR: the main package "brindlecourt.SSS", the skybox packages
// "Skybox2048.sss" and "Skybox1024.sss", the units package "units.sss" with
// its walk grid "Unit_walk01.bin", the name lists, the grass grid
// "Grass_Surface01.bin", the cube maps
// "Environment.dds" and "Specular.dds", the water's "Bump.dds" and the lens
// flare sprites; with --preview, top-down and camera pictures of the
// geometry go into the preview folder (for checking by eye; not content).
//
// Implemented: materials and procedural textures (noise, cells, courses;
// JPEG, PNG and A8R8G8B8 DDS); ground, sea bed, the pond's water over the
// river, the sea with its surf (Sea.h), distant hills,
// streets with pavements and kerbs, squares, river and quay walls with the
// river bed; stone bridges, the lighthouse with its footbridge, gallery and
// lights, bridge volumes and shadow boxes; houses from one generator (walls,
// windows, lit windows in "W_glow" objects, doors, awnings, shutters, roofs,
// chimneys) placed by the town plan, the church, terminal, boat station and
// the cottage series; lamps, fountain, benches, bins, post and telephone
// boxes, signs, railings, boats, ropes, cargo, flag, raven, bat, water tower,
// mast, graveyard, pumpkins, ghosts, flames and smoke; bare trees and firs
// with their branch cards; point lights in the twenty families; the 33
// selector flights and the shadow camera; sky packages, moon, cube maps,
// water bump map, flare sprites, grass height map and the grass grid file
// "Grass_Surface01.bin"; the twenty doors that swing open with the dummies
// inside and outside them; the name lists; the baked light maps of the
// ground and of the buildings' walls and roofs; occluder rectangles in the
// larger houses; reports of step times, sizes, the most triangles in a
// camera's view, flights that come closer than the near plane and the share
// of the people's walk each camera sees close by; the units
// package: the walk surface over streets, squares, bridges, the quay and the
// ways to the doors, the points of interest, and the eleven skinned people
// with their clips, skins and hats (Units.h).
//
// Flow: materials -> terrain -> sea -> structures -> buildings -> props ->
// vegetation -> lights bake -> cameras -> sky -> name lists -> units ->
// write files.
//
// The output depends only on the seed: the same seed gives the same bytes.

#include "BuildingLight.h"
#include "Cameras.h"
#include "Content.h"
#include "Materials.h"
#include "NameLists.h"
#include "Preview.h"
#include "Sea.h"
#include "SeaGlints.h"
#include "Sky.h"
#include "SurfaceGrid.h"
#include "Terrain.h"
#include "Town.h"
#include "Units.h"
#include "Platform/HeapPages.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

namespace {

struct Options
{
    std::string output;
    std::string preview;
    std::uint32_t seed = 1;
};

int Fail(const std::string& reason)
{
    std::fprintf(stderr, "brindlecourt-scenegen: %s\n", reason.c_str());
    return 1;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) {
            error = "missing value after " + arg;
            return false;
        }
        std::string value = argv[++i];
        if (arg == "--output")
            options.output = value;
        else if (arg == "--preview")
            options.preview = value;
        else if (arg == "--seed")
            options.seed = std::uint32_t(std::stoul(value));
        else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (options.output.empty()) {
        error = "usage: brindlecourt-scenegen --output DIR [--seed N] [--preview DIR]";
        return false;
    }
    return true;
}

// Writes through a temporary name so an interrupted build never leaves a
// half-written file that looks complete.
void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + temp.string());
    }
    std::filesystem::rename(temp, path);
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv)
{
    Platform::RestartWithHugePageHeap(argv);
    // Canvases of 64 MiB come and go by the dozen; mapped afresh each time,
    // their pages cost more to fault in and clear than to paint. Kept in the
    // heap, the next canvas reuses them.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error))
        return Fail(error);
    try {
        auto start = std::chrono::steady_clock::now();
        SceneGen::CContent content(options.seed);
        content.KeepPictures(!options.preview.empty());
        // Each step's time, to keep the build quick.
        std::string timings;
        auto step = [&](const char* name, const std::function<void()>& run) {
            auto begin = std::chrono::steady_clock::now();
            run();
            char buf[64];
            std::snprintf(buf, sizeof buf, " %s %.2f", name, Seconds(begin));
            timings += buf;
        };
        step("materials", [&] { SceneGen::MakeMaterials(content); });
        step("terrain", [&] { SceneGen::BuildTerrain(content); });
        step("sea", [&] { SceneGen::BuildSea(content); });
        step("structures", [&] { SceneGen::BuildStructures(content); });
        step("buildings", [&] { SceneGen::BuildBuildings(content); });
        step("props", [&] {
            SceneGen::BuildProps(content);
            SceneGen::CheckStreetsClearOfBuildings(content);
        });
        step("sea glints", [&] { SceneGen::BuildSeaGlints(content); });
        step("vegetation", [&] { SceneGen::BuildVegetation(content); });
        step("grass grid", [&] {
            // The grid the grass is planted on, as the engine would cast it.
            content.AddFile("Grass_Surface01.bin", SceneGen::SurfaceGridFile(content, "Grass_Surface01", 60, 60));
        });
        step("moon", [&] { SceneGen::BuildMoon(content); });
        step("cameras", [&] { SceneGen::BuildCameras(content); });
        step("sky files", [&] { SceneGen::MakeSkyFiles(content); });
        SceneGen::WriteNameLists(content);
        step("light map", [&] { SceneGen::BakeTownLightmap(content); });
        step("building light map", [&] { SceneGen::BakeBuildingLightmap(content); });
        content.Writer().SetEnvironment({1, 1, 1, 1});
        content.Writer().SetMetadata(R"({"generator": "brindlecourt-scenegen", "units_per_metre": 100})");
        std::vector<SceneGen::PackageFile> packages{{"brindlecourt.SSS", content.Writer().Serialize()}};
        step("skybox", [&] {
            for (SceneGen::PackageFile& sky : SceneGen::MakeSkyboxPackages(content.SeedFor("skybox")))
                packages.push_back(std::move(sky));
        });
        // The people and their walk surface, placed by the finished town.
        SceneGen::CContent units(options.seed);
        step("units", [&] {
            SceneGen::BuildUnits(content, units);
            packages.push_back({"units.sss", units.Writer().Serialize()});
            units.AddFile("Unit_walk01.bin", SceneGen::SurfaceGridFile(units, "Unit_walk01", 200, 200));
        });
        double generated = Seconds(start);

        std::filesystem::path dir(options.output);
        std::filesystem::create_directories(dir);
        std::size_t total = 0;
        for (const SceneGen::PackageFile& p : packages) {
            WriteFile(dir / p.name, p.bytes);
            std::printf("  %-24s %10zu bytes\n", p.name.c_str(), p.bytes.size());
            total += p.bytes.size();
        }
        for (const SceneGen::CContent* c : {&content, &units})
            for (const auto& [name, bytes] : c->Files()) {
                WriteFile(dir / name, bytes);
                total += bytes.size();
            }
        std::size_t triangles = 0;
        for (const SceneGen::ObjectRecord& o : content.Objects())
            for (const auto& part : o.parts)
                triangles += part.indices.size() / 3;
        std::printf("brindlecourt-scenegen: %zu objects, %zu triangles, %zu lights, %zu files, %.1f MB in all; "
                    "generated in %.2f s, written in %.2f s\n",
                    content.Objects().size(), triangles, content.Lights().size(), content.Files().size() + packages.size(),
                    double(total) / 1e6, generated, Seconds(start) - generated);
        // The heaviest objects, to keep an eye on the triangle budget.
        std::vector<std::pair<std::size_t, std::string>> heavy;
        for (const SceneGen::ObjectRecord& o : content.Objects()) {
            std::size_t n = 0;
            for (const auto& part : o.parts)
                n += part.indices.size() / 3;
            heavy.emplace_back(n, o.name);
        }
        std::sort(heavy.rbegin(), heavy.rend());
        std::printf("  seconds:%s\n", timings.c_str());
        std::printf("  most triangles in view of a selector camera: %zu\n", SceneGen::MostTrianglesInView(content));
        for (const auto& [shot, metres] : SceneGen::CloseCalls(content, 3.0f))
            std::printf("  camera %s passes %.1f m from geometry\n", shot.c_str(), metres);
        // How much of the people's walk each camera sees close enough to
        // make them out, to keep the street and square shots peopled.
        std::printf("  walk surface in view within 30 m:");
        for (const auto& [shot, share] : SceneGen::WalkShareInView(units, "Unit_walk01", 30.0f))
            std::printf(" %s %.1f%%", shot.c_str() + 6, double(share) * 100.0);
        std::printf("\n");
        std::printf("  heaviest:");
        for (std::size_t i = 0; i < heavy.size() && i < 8; ++i)
            std::printf(" %s %zu", heavy[i].second.c_str(), heavy[i].first);
        std::printf("\n");
        if (!options.preview.empty())
            SceneGen::WritePreviews(content, options.preview);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return 0;
}
