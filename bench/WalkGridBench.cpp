// Claim: the units' walk grid (200 x 200 cells) loads from its surface file,
// links and answers path searches and ground queries fast enough to run
// inside a frame.
//
// Flow: lay a 201 x 201 grid of nodes with holes (blobs of missing nodes,
// the same every run), write it as a surface file, load it back through the
// main storage (read, link, collect), then run path searches between random
// nodes and many ground-height and nearest-node queries. Prints the time of
// each step and the counts.
//
// Usage: bench_walkgrid [searches]   (default 1000)
#include "Platform/Random.h"
#include "Units/NetSurface.h"
#include "BenchTiming.h"
#include "support/MemoryStorage.h"
#include "support/TempDir.h"
#include "Utils/Storage.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using BenchTiming::CStopwatch;

constexpr int kCells = 200;
constexpr float kCellSize = 10.0f;

// Walkable unless inside one of a few round holes.
bool Walkable(int row, int column)
{
    static const int holes[][3] = {{40, 40, 12}, {120, 60, 20}, {80, 150, 15}, {160, 160, 25}, {30, 120, 8}};
    for (const auto& hole : holes) {
        const int dr = row - hole[0], dc = column - hole[1];
        if (dr * dr + dc * dc < hole[2] * hole[2])
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int searches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    CStopwatch watch;

    NetSurface made;
    RegularNet& net = made.GetNet();
    net.InitGrid(0.0f, 0.0f, kCells * kCellSize, kCells * kCellSize, kCells + 1, kCells + 1);
    for (int r = 0; r <= kCells; ++r)
        for (int c = 0; c <= kCells; ++c)
            if (Walkable(r, c))
                net.AddNode(r, c, std::sin(float(r) * 0.05f) * 20.0f + std::cos(float(c) * 0.03f) * 10.0f);
    TestSupport::TempDir dir;
    const std::string path = (dir.Path() / "Walk.bin").string();
    net.WriteFile(path, HashObject(nullptr));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const double buildMs = watch.Lap();

    TestSupport::CMemoryStorage files;
    files.Add("Walk.bin", bytes);
    Storage::GetMainStorage()->AddStorage(&files, true);
    NetSurface surface;
    watch.Lap();
    if (!surface.Load("Walk.bin", nullptr, 0, 0)) {
        std::printf("load failed\n");
        return 1;
    }
    const double loadMs = watch.Lap();
    const RegularNet& loaded = surface.GetNet();
    std::printf("grid: %d nodes, file %zu bytes; build+write %.2f ms, load+link %.2f ms\n", loaded.GetNodeCount(),
                bytes.size(), buildMs, loadMs);

    Platform::SRand(1);
    std::vector<NetNode*> result;
    std::size_t found = 0, nodesOnPaths = 0;
    watch.Lap();
    for (int i = 0; i < searches; ++i) {
        NetNode* from = surface.GetRandomNode();
        NetNode* to = surface.GetRandomNode();
        if (surface.FindPath(from, to, result, true)) {
            ++found;
            nodesOnPaths += result.size();
        }
    }
    const double searchMs = watch.Lap();
    std::printf("path search: %d searches, %zu found, %.1f nodes per thinned path, %.3f ms per search\n", searches,
                found, found ? double(nodesOnPaths) / double(found) : 0.0, searchMs / searches);

    constexpr int kQueries = 200000;
    int heights = 0, nearest = 0;
    watch.Lap();
    for (int i = 0; i < kQueries; ++i) {
        const float x = float(Platform::Rand()) / 32767.0f * kCells * kCellSize;
        const float y = float(Platform::Rand()) / 32767.0f * kCells * kCellSize;
        D3DXVECTOR3 ground;
        heights += surface.GetHeightAt(x, y, &ground) ? 1 : 0;
        nearest += surface.GetNet().NearestNode(D3DXVECTOR3(x, y, 0.0f)) ? 1 : 0;
    }
    const double queryMs = watch.Lap();
    std::printf("queries: %d height + nearest pairs (%d on complete cells, %d nearest found), %.3f us per pair\n",
                kQueries, heights, nearest, queryMs * 1000.0 / kQueries);

    Storage::GetMainStorage()->RemoveStorage(&files);
    return 0;
}
