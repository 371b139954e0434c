#include "Terrain.h"

#include "BuildingLight.h"
#include "Cameras.h"
#include "Content.h"
#include "Layout.h"
#include "Sea.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace SceneGen {

V2 LightmapUv(V3 p)
{
    return {(p.x / kM - kLightmapX0) / kLightmapSize, (p.y / kM - kLightmapY0) / kLightmapSize};
}

namespace {

CMeshBuilder::LightmapUv Lightmapped()
{
    return [](V3 p, V3) { return LightmapUv(p); };
}

using HeightFn = std::function<float(float x, float y)>;
// Material for a triangle from its centre (metres), height and slope (0 flat .. 1 vertical); "" skips it.
using MaterialFn = std::function<std::string(float x, float y, float h, float slope)>;

// A ground vertex at (x, y) metres of height h, its normal from the height field's slope over half a step.
Vertex GroundVertex(float x, float y, float h, float step, const HeightFn& height, float tile)
{
    float e = step * 0.5f;
    float dx = (height(x + e, y) - height(x - e, y)) / (2 * e);
    float dy = (height(x, y + e) - height(x, y - e)) / (2 * e);
    return Vertex{{x * kM, y * kM, h * kM}, Normalize({-dx, -dy, 1}), {x / tile, y / tile}, {}};
}

// Every triangle faces up: order each one by its normal, then hand each material's triangles to the builder.
void EmitFacingUp(CMeshBuilder& b, const std::vector<std::string>& order,
                  std::map<std::string, std::vector<int>>& byMaterial, const std::vector<Vertex>& verts)
{
    for (const std::string& m : order) {
        std::vector<int>& idx = byMaterial[m];
        for (std::size_t t = 0; t < idx.size(); t += 3) {
            V3 pa = verts[idx[t]].p, pb = verts[idx[t + 1]].p, pc = verts[idx[t + 2]].p;
            if (Cross(pb - pa, pc - pa).z < 0)
                std::swap(idx[t + 1], idx[t + 2]);
        }
        b.Raw(m, verts, idx);
    }
}

// A height-field grid over [x0, x1] x [y0, y1] metres with smooth normals;
// texture set 0 tiles every `tile` metres.
void HeightGrid(CMeshBuilder& b, float x0, float y0, float x1, float y1, float step, const HeightFn& height,
                const MaterialFn& material, float tile)
{
    int nx = int(std::ceil((x1 - x0) / step)), ny = int(std::ceil((y1 - y0) / step));
    std::vector<Vertex> verts;
    verts.reserve(std::size_t(nx + 1) * (ny + 1));
    std::vector<float> hs;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            float x = std::min(x1, x0 + i * step), y = std::min(y1, y0 + j * step);
            float h = height(x, y);
            verts.push_back(GroundVertex(x, y, h, step, height, tile));
            hs.push_back(h);
        }
    std::map<std::string, std::vector<int>> byMaterial;
    std::vector<std::string> order;
    auto at = [&](int i, int j) { return j * (nx + 1) + i; };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            int a = at(i, j), bb = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            // Split along the diagonal that follows the ground better.
            int tris[2][3] = {{a, bb, c}, {a, c, d}};
            if (std::fabs(hs[a] - hs[c]) >= std::fabs(hs[bb] - hs[d])) {
                int other[2][3] = {{a, bb, d}, {bb, c, d}};
                std::memcpy(tris, other, sizeof tris);
            }
            // Each triangle takes its own material, so where one ground
            // gives way to another the edge runs in steps of half a cell.
            for (const auto& t : tris) {
                float cx = (verts[t[0]].p.x + verts[t[1]].p.x + verts[t[2]].p.x) / (3.0f * kM);
                float cy = (verts[t[0]].p.y + verts[t[1]].p.y + verts[t[2]].p.y) / (3.0f * kM);
                float h = (hs[t[0]] + hs[t[1]] + hs[t[2]]) / 3.0f;
                float slope = 1.0f - (verts[t[0]].n.z + verts[t[1]].n.z + verts[t[2]].n.z) / 3.0f;
                std::string m = material(cx, cy, h, slope);
                if (m.empty())
                    continue;
                auto& list = byMaterial[m];
                if (list.empty())
                    order.push_back(m);
                list.insert(list.end(), {t[0], t[1], t[2]});
            }
        }
    EmitFacingUp(b, order, byMaterial, verts);
}

// A height field over [x0, x1] x [y0, y1] metres whose cells grow where
// nobody looks closely: the area is cut into blocks of eight fine cells, each
// block takes cells of 1, 2, 4 or 8 fine steps (levelOf, from the block's
// middle), and where a block meets a finer one its cells take the finer
// block's corners along the shared edge and fan from their middle, so the
// surface stays closed. Materials, normals and texture set 0 as HeightGrid.
// `snap`, when given, may move a vertex (by less than half a step) onto a line
// that an edge of the ground must follow, returning a bit for the line (0 when
// the vertex stays); where one such line crosses a cell from corner to corner,
// that diagonal splits the cell, so the edge runs along the line, not in steps.
using SnapFn = std::function<unsigned(float& x, float& y)>;

void AdaptiveHeightGrid(CMeshBuilder& b, float x0, float y0, float x1, float y1, float step,
                        const std::function<int(float x, float y)>& levelOf, const HeightFn& height,
                        const MaterialFn& material, float tile, const SnapFn& snap = nullptr)
{
    constexpr int kBlock = 8;
    const int nx = int(std::ceil((x1 - x0) / step)), ny = int(std::ceil((y1 - y0) / step));
    const int bx = (nx + kBlock - 1) / kBlock, by = (ny + kBlock - 1) / kBlock;
    // Cell size (in fine steps) of every block.
    std::vector<int> cell(std::size_t(bx * by), 1);
    for (int j = 0; j < by; ++j)
        for (int i = 0; i < bx; ++i) {
            float cx = x0 + (float(i) + 0.5f) * kBlock * step, cy = y0 + (float(j) + 0.5f) * kBlock * step;
            cell[std::size_t(j * bx + i)] = 1 << std::clamp(levelOf(cx, cy), 0, 3);
        }
    // 0 beyond the area's edge.
    auto cellAt = [&](int i, int j) {
        return i < 0 || j < 0 || i >= bx || j >= by ? 0 : cell[std::size_t(j * bx + i)];
    };

    std::vector<Vertex> verts;
    std::vector<float> hs;
    std::vector<unsigned> lines;
    std::map<std::pair<int, int>, int> index;
    auto vertex = [&](int i, int j) {
        i = std::min(i, nx);
        j = std::min(j, ny);
        auto [it, fresh] = index.try_emplace({i, j}, int(verts.size()));
        if (fresh) {
            float x = std::min(x1, x0 + float(i) * step), y = std::min(y1, y0 + float(j) * step);
            lines.push_back(snap ? snap(x, y) : 0u);
            float h = height(x, y);
            verts.push_back(GroundVertex(x, y, h, step, height, tile));
            hs.push_back(h);
        }
        return it->second;
    };

    std::map<std::string, std::vector<int>> byMaterial;
    std::vector<std::string> order;
    auto emit = [&](int a, int c, int d) {
        if (a == c || c == d || a == d)
            return;   // a side clipped at the area's edge
        float cx = (verts[a].p.x + verts[c].p.x + verts[d].p.x) / (3.0f * kM);
        float cy = (verts[a].p.y + verts[c].p.y + verts[d].p.y) / (3.0f * kM);
        float h = (hs[a] + hs[c] + hs[d]) / 3.0f;
        float slope = 1.0f - (verts[a].n.z + verts[c].n.z + verts[d].n.z) / 3.0f;
        std::string m = material(cx, cy, h, slope);
        if (m.empty())
            return;
        auto& list = byMaterial[m];
        if (list.empty())
            order.push_back(m);
        list.insert(list.end(), {a, c, d});
    };

    for (int blockJ = 0; blockJ < by; ++blockJ)
        for (int blockI = 0; blockI < bx; ++blockI) {
            const int s = cellAt(blockI, blockJ);
            const int i0 = blockI * kBlock, j0 = blockJ * kBlock;
            for (int j = j0; j < std::min(j0 + kBlock, ny); j += s)
                for (int i = i0; i < std::min(i0 + kBlock, nx); i += s) {
                    // The step along each side: the finer of this block and
                    // the one beyond, on the block's own border.
                    auto sideStep = [&](bool border, int ni, int nj) {
                        int other = border ? cellAt(ni, nj) : 0;
                        return other > 0 ? std::min(s, other) : s;
                    };
                    const int south = sideStep(j == j0, blockI, blockJ - 1);
                    const int north = sideStep(j + s >= j0 + kBlock, blockI, blockJ + 1);
                    const int west = sideStep(i == i0, blockI - 1, blockJ);
                    const int east = sideStep(i + s >= i0 + kBlock, blockI + 1, blockJ);
                    if (south == s && north == s && west == s && east == s) {
                        int a = vertex(i, j), bb = vertex(i + s, j), c = vertex(i + s, j + s), d = vertex(i, j + s);
                        // Split along a line the edge must follow, else along
                        // the diagonal that follows the ground better.
                        const bool alongBD = (lines[std::size_t(bb)] & lines[std::size_t(d)]) != 0;
                        const bool alongAC = (lines[std::size_t(a)] & lines[std::size_t(c)]) != 0;
                        if (alongBD || (!alongAC && std::fabs(hs[a] - hs[c]) >= std::fabs(hs[bb] - hs[d]))) {
                            emit(a, bb, d);
                            emit(bb, c, d);
                        } else {
                            emit(a, bb, c);
                            emit(a, c, d);
                        }
                        continue;
                    }
                    std::vector<int> ring;
                    for (int k = 0; k < s; k += south)
                        ring.push_back(vertex(i + k, j));
                    for (int k = 0; k < s; k += east)
                        ring.push_back(vertex(i + s, j + k));
                    for (int k = s; k > 0; k -= north)
                        ring.push_back(vertex(i + k, j + s));
                    for (int k = s; k > 0; k -= west)
                        ring.push_back(vertex(i, j + k));
                    const int middle = vertex(i + s / 2, j + s / 2);
                    for (std::size_t k = 0; k < ring.size(); ++k)
                        emit(middle, ring[k], ring[(k + 1) % ring.size()]);
                }
        }
    EmitFacingUp(b, order, byMaterial, verts);
}

// The river walls' thickness (their coping's width), metres.
constexpr float kWallThickness = 0.9f;

// The channel out to the backs of the river walls and of the culvert's wall:
// the walls' own, bed and coping, so the land stops exactly there.
bool InChannel(float x, float y)
{
    return y > kRiverTop - kWallThickness && y < RiverMouthY() &&
           std::fabs(x - RiverX(y)) < kRiverHalfWidth + kWallThickness;
}

// Moves a ground vertex within half a step of the walls' backs onto them:
// bit 0 the west wall, bit 1 the east wall, bit 2 the culvert's wall.
unsigned SnapToRiverWalls(float& x, float& y, float step)
{
    const float half = step * 0.5f, back = kRiverHalfWidth + kWallThickness, head = kRiverTop - kWallThickness;
    unsigned lines = 0;
    if (y > head - half && y <= head + half && std::fabs(x - RiverX(head)) < back + 2.0f * step) {
        y = head;
        lines |= 4u;
    }
    if (y > head - half && y < RiverMouthY() + step)
        for (unsigned side = 0; side < 2; ++side) {
            const float wall = RiverX(y) + (side ? back : -back);
            if (x - wall > -half && x - wall <= half) {
                x = wall;
                lines |= 1u << side;
            }
        }
    return lines;
}

std::string TownGroundMaterial(float x, float y, float h, float slope, std::uint32_t seed)
{
    if (InChannel(x, y))
        return "";
    if (h < -1.6f && y > CoastY(x) + 6.0f)
        return "";   // the sea bed object lies there
    float d = y - CoastY(x);
    float n = Fbm2(x / 35.0f, y / 35.0f, 3, seed);
    bool point = Length2(V2{x + 150.0f, (y - 205.0f) * 0.7f}) < 40.0f || Length2(V2{x, y} - kLighthouse) < 24.0f;
    if (slope > 0.35f || (point && h > 1.0f) || (h < 1.2f && d > -4.0f && x < -100.0f))
        return "Ground_rock";
    if (d > -16.0f && h < 3.0f)
        return "Ground_sand";
    if (InRiver(x, y))
        return "Ground_rock";
    // Snow lies on the higher ground and in the northern hollows; the
    // grass picture carries the frost and the small patches of snow, so the
    // town's ground is one surface rather than a patchwork of triangles.
    if (h > 13.0f + 3.0f * n || y < -170.0f + 30.0f * n)
        return "Ground_snow";
    return "Ground_grass";
}

// Where the selector cameras' eyes pass (metres, on the ground plan), sampled along every flight.
std::vector<V2> CameraEyes()
{
    std::vector<V2> eyes;
    for (const CameraShot& shot : TownCameraShots())
        for (int k = 0; k <= 24; ++k) {
            V3 eye, target;
            SampleShot(shot, float(k) / 24.0f, eye, target);
            eyes.push_back({eye.x / kM, eye.y / kM});
        }
    return eyes;
}

// The town land's cell level (0 finest) for a block of 20 m round (x, y):
// fine wherever streets, squares, plots, the river or the shore lie (the
// things draped on the ground follow it exactly there, and a coarser cell
// would rise through them), else coarser the farther the nearest camera eye.
int TownGroundLevel(float x, float y, const std::vector<V2>& eyes)
{
    const float half = 10.0f, reach = half * 1.5f;
    const Layout& layout = TownLayout();
    for (const Plaza& p : layout.plazas)
        if (x > p.lo.x - reach && x < p.hi.x + reach && y > p.lo.y - reach && y < p.hi.y + reach)
            return 0;
    for (const auto& [lo, hi] : layout.keepClear)
        if (x > lo.x - reach && x < hi.x + reach && y > lo.y - reach && y < hi.y + reach)
            return 0;
    float hw = 0.0f;
    if (StreetDistance(x, y, &hw) < hw + 4.0f + reach)
        return 0;
    if (y > kRiverTop - reach && std::fabs(x - RiverX(y)) < kRiverHalfWidth + 6.0f + reach)
        return 0;
    if (std::fabs(y - CoastY(x)) < 16.0f + reach || Length2(V2{x, y} - kLighthouse) < 40.0f)
        return 0;
    float nearest = 1e9f;
    for (V2 e : eyes)
        nearest = std::min(nearest, Length2(V2{x, y} - e));
    nearest = std::max(0.0f, nearest - half);
    return nearest < 30.0f ? 0 : nearest < 90.0f ? 1 : nearest < 180.0f ? 2 : 3;
}

void BuildLandscapes(CContent& content)
{
    const std::uint32_t seed = content.SeedFor("ground");
    // The town's land, fine enough for streets and gardens where they are.
    CMeshBuilder town(Lightmapped());
    const std::vector<V2> eyes = CameraEyes();
    // The land stops at the walls' backs, its edge on them, and leaves the
    // channel to the walls' own bed: one floor under the water. Its heights
    // (and normals) along the edge are the bank's, not the river bed's.
    auto townHeight = [](float x, float y) { return InRiver(x, y) ? NaturalHeight(x, y) : GroundHeight(x, y); };
    const float townStep = 2.5f;
    AdaptiveHeightGrid(
        town, -300, -320, 300, 300, townStep, [&](float x, float y) { return TownGroundLevel(x, y, eyes); },
        townHeight, [&](float x, float y, float h, float slope) { return TownGroundMaterial(x, y, h, slope, seed); },
        9.0f, [townStep](float& x, float& y) { return SnapToRiverWalls(x, y, townStep); });
    content.AddObject("Landscape01", town);

    // The land round the town out to the hills, coarser, outside the light map.
    CMeshBuilder outer;
    // It reaches a cell under the town's land all round and sinks a little
    // there, so the finer town ground always lies on top at the seam.
    auto outerHeight = [seed](float x, float y) {
        float dx = std::max({-300.0f - x, 0.0f, x - 300.0f}), dy = std::max({-320.0f - y, 0.0f, y - 300.0f});
        float inside = 1.0f - SmoothStep(0.0f, 14.0f, std::sqrt(dx * dx + dy * dy));
        // Far up the river the valley closes into the hills, so the skyline
        // seen from the sea has no notch cut down to the river.
        float valley = SmoothStep(kRiverHalfWidth + 40.0f, kRiverHalfWidth + 4.0f, std::fabs(x - RiverX(y)));
        float hills = y < -130.0f ? 55.0f * SmoothStep(0.0f, 420.0f, -130.0f - y) : 0.0f;
        float closed = 0.85f * valley * hills * SmoothStep(-380.0f, -760.0f, y);
        // Out towards the edge of sight the land rises into rounded hills
        // with ridges, so its far edge draws a skyline instead of a straight,
        // level slab; towards the sea it stays low.
        float r = Length2(V2{x - 10.0f, y + 20.0f});
        float inland = SmoothStep(CoastY(x) - 30.0f, CoastY(x) - 160.0f, y);
        float rise = SmoothStep(430.0f, 880.0f, r) * inland;
        float ridges = 20.0f + 26.0f * Fbm2(x / 210.0f, y / 210.0f, 3, seed + 7) +
                       34.0f * Ridged2(x / 140.0f, y / 140.0f, 3, seed + 8);
        return NaturalHeight(x, y) + closed + rise * ridges - 0.6f * inside;
    };
    // Its cells grow from 12 m at the town's edge to 48 m far out, where
    // only the skyline of the hills is seen.
    auto outerLevel = [](float x, float y) {
        float dx = std::max(std::fabs(x) - 300.0f, 0.0f), dy = std::max({-320.0f - y, 0.0f, y - 300.0f});
        float d = std::sqrt(dx * dx + dy * dy);
        return d < 120.0f ? 0 : d < 360.0f ? 1 : 2;
    };
    AdaptiveHeightGrid(outer, -900, -900, 900, 400, 12.0f, outerLevel, outerHeight,
                       [&](float x, float y, float h, float slope) -> std::string {
                           if (x > -294 && x < 294 && y > -314 && y < 294)
                               return "";
                           if (h < -1.6f && y > CoastY(x) + 6.0f)
                               return "";
                           // Only cliffs show rock: on cells this coarse the valley's
                           // steeper sides would otherwise break up into dark shards.
                           if (slope > 0.55f || (h < 2.0f && y > CoastY(x) - 10.0f))
                               return "Rock";
                           return "Snow";
                       },
                       10.0f);
    content.AddObject("Landscape02", outer);

    // A coarse copy of the town ground that the engine keeps hidden.
    CMeshBuilder hidden;
    HeightGrid(hidden, -300, -320, 300, 300, 20.0f, GroundHeight,
               [](float, float, float, float) { return std::string("Snow"); }, 10.0f);
    content.AddObject("Landscape03", hidden, ScenePackWriter::Identity(), std::string(), true);

    // The sea bed under the open water.
    CMeshBuilder bed;
    HeightGrid(bed, -1400, 60, 1400, 1400, 20.0f,
               [](float x, float y) { return std::min(NaturalHeight(x, y), -1.5f); },
               [](float x, float y, float, float) -> std::string {
                   return y > CoastY(x) - 4.0f ? "Seabed" : "";
               },
               8.0f);
    content.AddObject("Bottom01", bed);
}

// Distant hills all round the land side, in the fog at the edge of sight.
void BuildHorizon(CContent& content)
{
    const std::uint32_t seed = content.SeedFor("horizon");
    CMeshBuilder b;
    const int segments = 160;
    const float r0 = 1050.0f, r1 = 1450.0f;
    std::vector<Vertex> verts;
    std::vector<int> idx;
    const int rings = 4;
    for (int s = 0; s <= segments; ++s) {
        // From due east round the north to due west and a little beyond, over the land.
        float a = -0.15f * kPi - (1.3f * kPi) * float(s) / float(segments);
        V3 dir{std::cos(a), std::sin(a), 0};
        // Broad hills with sharper tops on them, so the skyline reads as land.
        float broad = Fbm2(float(s) / 14.0f, 0.5f, 4, seed) * 0.5f + 0.5f;
        float peaks = Ridged2(float(s) / 5.0f, 3.5f, 3, seed + 1);
        float crest = 45.0f + 95.0f * broad + 45.0f * std::clamp(peaks, 0.0f, 1.0f);
        // Both ends sink under the water instead of stopping in a cliff.
        float end = std::min(float(s), float(segments - s)) / (0.12f * float(segments));
        crest *= SmoothStep(0.0f, 1.0f, end);
        for (int r = 0; r <= rings; ++r) {
            float t = float(r) / float(rings);
            float radius = Lerp(r0, r1, t);
            // A rounded ridge: low at the front, the crest two-thirds back.
            float profile = std::sin(std::min(1.0f, t * 1.5f) * kPi * 0.5f);
            float h = -5.0f + crest * profile;
            V3 p = dir * (radius * kM);
            p.z = h * kM;
            float u = float(s) / float(segments) * 8.0f;
            float v = 1.0f - profile;
            verts.push_back(Vertex{p, Normalize(V3{-dir.x * 0.5f, -dir.y * 0.5f, 1}), {u, v}, {}});
        }
    }
    for (int s = 0; s < segments; ++s)
        for (int r = 0; r < rings; ++r) {
            int a = s * (rings + 1) + r, c = (s + 1) * (rings + 1) + r;
            idx.insert(idx.end(), {a, c, c + 1, a, c + 1, a + 1});
        }
    // Face the town (the inside of the ring).
    for (std::size_t t = 0; t < idx.size(); t += 3) {
        V3 pa = verts[idx[t]].p, pb = verts[idx[t + 1]].p, pc = verts[idx[t + 2]].p;
        V3 mid = (pa + pb + pc) * (1.0f / 3.0f);
        if (Dot(Cross(pb - pa, pc - pa), V3{-mid.x, -mid.y, 0}) < 0)
            std::swap(idx[t + 1], idx[t + 2]);
    }
    b.Raw("Horizon", verts, idx);
    content.AddObject("Snow_horizon01", b);
}

// The pond's water plane at level 0 over the river; the land hides it where
// it lies above the water.
void BuildWater(CContent& content)
{
    for (const char* name : {"Water01", "Water02"}) {
        CMeshBuilder b;
        // The river between its walls; the sea is a surface of its own.
        const PondArea a = PondWaterArea();
        const float x0 = a.x0, x1 = a.x1, y0 = a.y0, y1 = a.y1;
        const int nx = 1, ny = int(std::ceil((y1 - y0) / 40.0f));
        std::vector<Vertex> verts;
        std::vector<int> idx;
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) {
                float x = Lerp(x0, x1, float(i) / nx), y = Lerp(y0, y1, float(j) / ny);
                verts.push_back(Vertex{{x * kM, y * kM, 0}, {0, 0, 1}, {x / 40.0f, y / 40.0f}, {}});
            }
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                int a = j * (nx + 1) + i, c = a + nx + 1;
                idx.insert(idx.end(), {a, a + 1, c + 1, a, c + 1, c});
            }
        for (std::size_t t = 0; t < idx.size(); t += 3) {
            V3 pa = verts[idx[t]].p, pb = verts[idx[t + 1]].p, pc = verts[idx[t + 2]].p;
            if (Cross(pb - pa, pc - pa).z < 0)
                std::swap(idx[t + 1], idx[t + 2]);
        }
        b.Raw(std::string(name) == "Water01" ? "Water" : "Water_simple", verts, idx);
        content.AddObject(name, b);
    }
}

// A ribbon draped on the ground along a polyline, from offset a to offset b
// (metres, left negative) of the centre line, at `lift` metres above the ground.
void Ribbon(CMeshBuilder& b, const std::string& material, const std::vector<V2>& line, float a, float bo, float lift,
            float tile, const std::function<bool(V2)>& skip, float kerb = 0.0f)
{
    const float step = 2.0f;
    float along = 0.0f;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        V2 p0 = line[i], p1 = line[i + 1];
        V2 d = p1 - p0;
        float len = Length2(d);
        V2 dir = d * (1.0f / len);
        V2 side{-dir.y, dir.x};
        int n = std::max(1, int(std::ceil(len / step)));
        for (int k = 0; k < n; ++k) {
            float t0 = float(k) / n, t1 = float(k + 1) / n;
            V2 c0 = p0 + d * t0, c1 = p0 + d * t1;
            V2 q[4] = {c0 + side * a, c0 + side * bo, c1 + side * bo, c1 + side * a};
            // The strip's own middle decides (for a pavement, not the street's centre line).
            if (skip && (skip((q[0] + q[1]) * 0.5f) || skip((q[2] + q[3]) * 0.5f)))
                continue;
            V3 w[4];
            for (int m = 0; m < 4; ++m)
                w[m] = {q[m].x * kM, q[m].y * kM, (GroundHeight(q[m].x, q[m].y) + lift) * kM};
            float u0 = a / tile, u1 = bo / tile;
            float v0 = (along + len * t0) / tile, v1 = (along + len * t1) / tile;
            b.Quad(material, w[0], w[1], w[2], w[3], {u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, {0, 0, 1});
            if (kerb > 0.0f) {
                // Dressed kerb stones along both long edges, down into the road.
                V3 down{0, 0, -kerb * kM};
                V3 outA{side.x * (a < bo ? -1.0f : 1.0f), side.y * (a < bo ? -1.0f : 1.0f), 0};
                b.Quad("Stone_dark", w[0] + down, w[3] + down, w[3], w[0], {v0, 0.05f}, {v1, 0.05f}, {v1, 0}, {v0, 0}, outA);
                b.Quad("Stone_dark", w[1] + down, w[2] + down, w[2], w[1], {v0, 0.05f}, {v1, 0.05f}, {v1, 0}, {v0, 0}, -outA);
            }
        }
        along += len;
    }
}

bool OverWater(V2 p)
{
    return InRiver(p.x, p.y) || std::fabs(p.x - RiverX(p.y)) < kRiverHalfWidth + 1.2f ||
           GroundHeight(p.x, p.y) < 0.5f;
}

void BuildStreets(CContent& content)
{
    const Layout& layout = TownLayout();
    CMeshBuilder road(Lightmapped()), walks(Lightmapped());
    float lift = 0.06f;
    for (const Street& s : layout.streets) {
        float hw = s.width * 0.5f;
        Ribbon(road, s.cobbled ? "Ground_cobble" : "Ground_asphalt", s.points, -hw, hw, lift, 4.0f, OverWater);
        if (s.sidewalks) {
            for (float sign : {-1.0f, 1.0f}) {
                float a = sign * hw, bo = sign * (hw + 2.2f);
                Ribbon(walks, "Ground_bricks", s.points, std::min(a, bo), std::max(a, bo), lift + 0.12f, 3.0f,
                       [&](V2 p) {
                           for (const Plaza& pl : layout.plazas)
                               if (p.x > pl.lo.x - 1 && p.x < pl.hi.x + 1 && p.y > pl.lo.y - 1 && p.y < pl.hi.y + 1)
                                   return true;
                           // Not across another street's carriageway.
                           float other = 0.0f;
                           if (StreetDistance(p.x, p.y, &other) < other - 0.2f)
                               return true;
                           return OverWater(p);
                       },
                       0.16f);
            }
        }
        lift += 0.015f;
    }
    content.AddObject("Road01", road);

    // Park ground under the trees.
    CMeshBuilder leaves(Lightmapped());
    const std::uint32_t leafSeed = content.SeedFor("leaves");
    for (auto [lo, hi] : {std::pair<V2, V2>{{-14, -44}, {12, -8}}, std::pair<V2, V2>{{160, 48}, {205, 88}},
                          std::pair<V2, V2>{{-160, -34}, {-128, 0}}})
        for (float y = lo.y; y < hi.y; y += 2.0f)
            for (float x = lo.x; x < hi.x; x += 2.0f) {
                float x1 = std::min(hi.x, x + 2.0f), y1 = std::min(hi.y, y + 2.0f);
                // The leaves lie in a ragged oval, not the park's rectangle:
                // straight-edged brown boxes in the grass read as flower beds
                // drawn with a ruler from every camera that sees them.
                V2 mid = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
                float ex = ((x + x1) * 0.5f - mid.x) / half.x, ey = ((y + y1) * 0.5f - mid.y) / half.y;
                float ragged = 0.22f * Fbm2(x / 6.0f, y / 6.0f, 3, leafSeed);
                if (ex * ex + ey * ey > 1.05f + ragged)
                    continue;
                auto w = [&](float px, float py) { return V3{px * kM, py * kM, (GroundHeight(px, py) + 0.05f) * kM}; };
                walks.Quad("Ground_leaves", w(x, y), w(x1, y), w(x1, y1), w(x, y1), {x / 5, y / 5}, {x1 / 5, y / 5},
                           {x1 / 5, y1 / 5}, {x / 5, y1 / 5}, {0, 0, 1});
            }
    // Pavements and park paths are one object; the leaf-covered part is the
    // separate park ground object.
    CMeshBuilder bricks(Lightmapped());
    for (const CMeshBuilder::Part& p : walks.Parts()) {
        std::vector<int> idx(p.indices.begin(), p.indices.end());
        std::vector<Vertex> verts = p.vertices;
        (p.material == "Ground_leaves" ? leaves : bricks).Raw(p.material, verts, idx);
    }
    content.AddObject("Landascape_bricks01", bricks);
    content.AddObject("Landascape_leaves01", leaves);

    for (const Plaza& pl : layout.plazas) {
        CMeshBuilder b(Lightmapped());
        const float step = 2.0f;
        for (float y = pl.lo.y; y < pl.hi.y - 1e-3f; y += step)
            for (float x = pl.lo.x; x < pl.hi.x - 1e-3f; x += step) {
                float x1 = std::min(pl.hi.x, x + step), y1 = std::min(pl.hi.y, y + step);
                auto w = [&](float px, float py) { return V3{px * kM, py * kM, (GroundHeight(px, py) + 0.1f) * kM}; };
                b.Quad(pl.material, w(x, y), w(x1, y), w(x1, y1), w(x, y1), {x / 4, y / 4}, {x1 / 4, y / 4},
                       {x1 / 4, y1 / 4}, {x / 4, y1 / 4}, {0, 0, 1});
            }
        // A kerb of dressed stone round the square.
        V2 c[4] = {pl.lo, {pl.hi.x, pl.lo.y}, pl.hi, {pl.lo.x, pl.hi.y}};
        for (int e = 0; e < 4; ++e) {
            V2 a = c[e], d = c[(e + 1) % 4];
            V2 dir = (d - a) * (1.0f / Length2(d - a));
            V2 out{dir.y, -dir.x};
            float len = Length2(d - a);
            for (float t = 0; t < len - 1e-3f; t += 4.0f) {
                float t1 = std::min(len, t + 4.0f);
                V2 p0 = a + dir * t, p1 = a + dir * t1;
                float z0 = (GroundHeight(p0.x, p0.y) + 0.1f) * kM, z1 = (GroundHeight(p1.x, p1.y) + 0.1f) * kM;
                V3 w0{p0.x * kM, p0.y * kM, z0}, w1{p1.x * kM, p1.y * kM, z1};
                V3 down{0, 0, -25};
                b.Quad("Stone_wall", w0 + down, w1 + down, w1, w0, {t / 2, 0.1f}, {t1 / 2, 0.1f}, {t1 / 2, 0},
                       {t / 2, 0}, {out.x, out.y, 0});
            }
        }
        content.AddObject(pl.object, b);
    }
}

// Stone walls along both river banks and round the harbour quay.
void BuildWalls(CContent& content)
{
    CMeshBuilder b(Lightmapped());
    const float step = 3.0f;
    const float bed = -2.6f;
    for (float sign : {-1.0f, 1.0f}) {
        for (float y = kRiverTop; y < RiverMouthY() - 0.01f; y += step) {
            float y1 = std::min(y + step, RiverMouthY());
            float x0 = RiverX(y) + sign * kRiverHalfWidth, x1 = RiverX(y1) + sign * kRiverHalfWidth;
            float top0 = std::max(NaturalHeight(x0 + sign * 2.0f, y), 1.2f);
            float top1 = std::max(NaturalHeight(x1 + sign * 2.0f, y1), 1.2f);
            V3 a{x0 * kM, y * kM, bed * kM}, c{x1 * kM, y1 * kM, bed * kM};
            V3 at{x0 * kM, y * kM, top0 * kM}, ct{x1 * kM, y1 * kM, top1 * kM};
            V3 inward{-sign, 0, 0};
            b.Quad("Stone_wall", a, c, ct, at, {y / 3, (top0 - bed) / 3}, {y1 / 3, (top1 - bed) / 3}, {y1 / 3, 0},
                   {y / 3, 0}, inward);
            // Where the bank falls away towards the sea the wall's back shows.
            float g0 = NaturalHeight(x0 + sign * 1.0f, y), g1 = NaturalHeight(x1 + sign * 1.0f, y1);
            if (g0 < top0 - 0.05f || g1 < top1 - 0.05f) {
                float foot = std::min(g0, g1) - 0.5f;
                V3 fa{x0 * kM, y * kM, foot * kM}, fc{x1 * kM, y1 * kM, foot * kM};
                V3 back{sign * kWallThickness * kM, 0, 0};
                b.Quad("Stone_wall", fa + back, fc + back, ct + back, at + back, {y / 3, (top0 - foot) / 3},
                       {y1 / 3, (top1 - foot) / 3}, {y1 / 3, 0}, {y / 3, 0}, {sign, 0, 0});
            }
            if (y1 >= RiverMouthY() - 0.01f) {
                // The wall's end, facing the sea.
                float foot = std::min(NaturalHeight(x1 + sign * 1.0f, y1), bed) - 0.5f;
                V3 e0{x1 * kM, y1 * kM, foot * kM}, e1{(x1 + sign * kWallThickness) * kM, y1 * kM, foot * kM};
                V3 up{0, 0, (top1 + 0.25f - foot) * kM};
                b.Quad("Stone_wall", e0, e1, e1 + up, e0 + up, {0, (top1 - foot) / 3}, {0.3f, (top1 - foot) / 3},
                       {0.3f, 0}, {0, 0}, {0, 1, 0});
            }
            // Coping stones along the top, with an outer face down below the
            // land, which ends against the wall's back.
            V3 off{sign * kWallThickness * kM, 0, 0};
            V3 lift{0, 0, 0.25f * kM};
            b.Quad("Stone_dark", at + lift, ct + lift, ct + lift + off, at + lift + off, {0, 0}, {1, 0}, {1, 0.3f},
                   {0, 0.3f}, {0, 0, 1});
            b.Quad("Stone_dark", at, ct, ct + lift, at + lift, {0, 0.1f}, {1, 0.1f}, {1, 0}, {0, 0}, inward);
            {
                const float land0 = NaturalHeight(x0 + sign * kWallThickness, y);
                const float land1 = NaturalHeight(x1 + sign * kWallThickness, y1);
                V3 o0 = at + off, o1 = ct + off;
                o0.z = (std::min(top0, land0) - 0.3f) * kM;
                o1.z = (std::min(top1, land1) - 0.3f) * kM;
                b.Quad("Stone_dark", o0, o1, ct + off + lift, at + off + lift, {0, 0.1f}, {1, 0.1f}, {1, 0}, {0, 0},
                       {sign, 0, 0});
            }
            // A paved walk along the top of the embankment, out to where the
            // land's ground takes over; not where the bridges' abutments are.
            bool bridge = std::fabs(y) < 14.0f || std::fabs(y - 99.0f) < 14.0f || std::fabs(y1) < 14.0f ||
                          std::fabs(y1 - 99.0f) < 14.0f;
            if (!bridge && top0 > 1.3f && top1 > 1.3f) {
                float e0 = x0 + sign * 3.2f, e1 = x1 + sign * 3.2f;
                V3 p0{at.x + off.x, at.y, (top0 + 0.12f) * kM}, p1{ct.x + off.x, ct.y, (top1 + 0.12f) * kM};
                V3 q0{e0 * kM, y * kM, (NaturalHeight(e0, y) + 0.12f) * kM}, q1{e1 * kM, y1 * kM, (NaturalHeight(e1, y1) + 0.12f) * kM};
                b.Quad("Ground_paving", p0, p1, q1, q0, {y / 3, 0}, {y1 / 3, 0}, {y1 / 3, 0.8f}, {y / 3, 0.8f}, {0, 0, 1});
                V3 down{0, 0, -0.5f * kM};
                b.Quad("Stone_dark", q0, q1, q1 + down, q0 + down, {0, 0}, {1, 0}, {1, 0.1f}, {0, 0.1f}, {sign, 0, 0});
            }
            // The river bed between the walls, under the water.
            if (sign > 0.0f) {
                float w0 = RiverX(y) - kRiverHalfWidth, w1 = RiverX(y1) - kRiverHalfWidth;
                V3 b0{w0 * kM, y * kM, bed * kM}, b1{w1 * kM, y1 * kM, bed * kM};
                b.Quad("Seabed", b0, b1, c, a, {w0 / 4, y / 4}, {w1 / 4, y1 / 4}, {x1 / 4, y1 / 4}, {x0 / 4, y / 4}, {0, 0, 1});
            }
        }
    }
    // The quay wall of the harbour, from one end to the other.
    for (float x = kQuayX0 - 4.0f; x < kQuayX1 + 4.0f; x += step) {
        float x1 = x + step;
        V3 a{x * kM, kQuayY * kM, -6.0f * kM}, c{x1 * kM, kQuayY * kM, -6.0f * kM};
        V3 at{x * kM, kQuayY * kM, kQuayHeight * kM}, ct{x1 * kM, kQuayY * kM, kQuayHeight * kM};
        b.Quad("Stone_wall", a, c, ct, at, {x / 3, 2.9f}, {x1 / 3, 2.9f}, {x1 / 3, 0}, {x / 3, 0}, {0, 1, 0});
        V3 lift{0, 0, 0.2f * kM}, back{0, -1.0f * kM, 0};
        b.Quad("Stone_dark", at + lift, ct + lift, ct + lift + back, at + lift + back, {0, 0}, {1, 0}, {1, 0.3f},
               {0, 0.3f}, {0, 0, 1});
        b.Quad("Stone_dark", at, ct, ct + lift, at + lift, {0, 0.1f}, {1, 0.1f}, {1, 0}, {0, 0}, {0, 1, 0});
    }
    // Where the river leaves the hill: a wall with an arched culvert, and
    // the vaulted tunnel behind it fading into the dark.
    float yTop = kRiverTop;
    float cx = RiverX(yTop);
    float topH = NaturalHeight(cx, yTop - 4.0f) + 1.0f;
    const float span = kRiverHalfWidth - 1.0f, spring = 1.0f, rise = 3.2f;
    auto archZ = [&](float x) {
        float rel = std::clamp((x - cx) / span, -1.0f, 1.0f);
        return spring + rise * std::sqrt(1.0f - rel * rel);
    };
    // The wall is as thick as the river walls, closed on top and behind
    // down into the hill, so from the hill it is a parapet, not a board.
    const float wallX0 = cx - kRiverHalfWidth - 4, wallX1 = cx + kRiverHalfWidth + 4;
    const float yBack = yTop - kWallThickness;
    auto footAt = [&](float x) { return NaturalHeight(x, yBack) - 0.5f; };
    for (float x = wallX0; x < wallX1 - 0.01f; x += 1.0f) {
        bool open = std::fabs(x + 0.5f - cx) < span;
        float z0 = open ? archZ(x) : bed, z1 = open ? archZ(x + 1.0f) : bed;
        V3 a{x * kM, yTop * kM, z0 * kM}, c{(x + 1.0f) * kM, yTop * kM, z1 * kM};
        V3 at{x * kM, yTop * kM, topH * kM}, ct{(x + 1.0f) * kM, yTop * kM, topH * kM};
        b.Quad("Stone_wall", a, c, ct, at, {x / 3, (topH - z0) / 3}, {(x + 1) / 3, (topH - z1) / 3},
               {(x + 1) / 3, 0}, {x / 3, 0}, {0, 1, 0});
        V3 back{0, -kWallThickness * kM, 0};
        b.Quad("Stone_dark", at, ct, ct + back, at + back, {0, 0}, {1, 0}, {1, 0.3f}, {0, 0.3f}, {0, 0, 1});
        float f0 = footAt(x), f1 = footAt(x + 1.0f);
        V3 bt{x * kM, yBack * kM, topH * kM}, dt{(x + 1.0f) * kM, yBack * kM, topH * kM};
        V3 bf{x * kM, yBack * kM, f0 * kM}, df{(x + 1.0f) * kM, yBack * kM, f1 * kM};
        b.Quad("Stone_wall", df, bf, bt, dt, {(x + 1) / 3, (topH - f1) / 3}, {x / 3, (topH - f0) / 3}, {x / 3, 0},
               {(x + 1) / 3, 0}, {0, -1, 0});
    }
    for (float side : {-1.0f, 1.0f}) {
        const float x = side < 0 ? wallX0 : wallX1;
        const float foot = std::min(footAt(x), NaturalHeight(x, yTop) - 0.5f);
        V3 f0{x * kM, yTop * kM, foot * kM}, f1{x * kM, yBack * kM, foot * kM};
        V3 up{0, 0, (topH - foot) * kM};
        b.Quad("Stone_wall", f0, f1, f1 + up, f0 + up, {0, (topH - foot) / 3}, {0.3f, (topH - foot) / 3}, {0.3f, 0},
               {0, 0}, {side, 0, 0});
    }
    CMeshBuilder tunnel;
    const float length = 16.0f;
    const int slices = 8;
    // Light-map coordinates by depth: the mouth sees the sky, the far end nothing.
    auto add = [&](const std::string& m, V3 p0, V3 p1, V3 p2, V3 p3, float d0, float d1, V3 front) {
        std::vector<Vertex> v = {{p0 * kM, front, {p0.x / 3, p0.z / 3}, FadeToDarkUv(content, d0)},
                                 {p1 * kM, front, {p1.x / 3, p1.z / 3}, FadeToDarkUv(content, d0)},
                                 {p2 * kM, front, {p2.x / 3, p2.z / 3}, FadeToDarkUv(content, d1)},
                                 {p3 * kM, front, {p3.x / 3, p3.z / 3}, FadeToDarkUv(content, d1)}};
        std::vector<int> idx = {0, 1, 2, 0, 2, 3};
        if (Dot(Cross(v[1].p - v[0].p, v[2].p - v[0].p), front) < 0)
            idx = {0, 2, 1, 0, 3, 2};
        tunnel.Raw(LitMaterial(content, m), v, idx);
    };
    for (int k = 0; k < slices; ++k) {
        float ya = yTop - length * float(k) / slices, yb = yTop - length * float(k + 1) / slices;
        float da = float(k) / slices, db = float(k + 1) / slices;
        for (float x = cx - span; x < cx + span - 0.01f; x += 1.0f) {
            float x1 = std::min(x + 1.0f, cx + span);
            float z0 = archZ(x), z1 = archZ(x1);
            V3 inward = Normalize({cx - (x + x1) * 0.5f, 0, spring - (z0 + z1) * 0.5f});
            add("Stone_wall", {x, ya, z0}, {x1, ya, z1}, {x1, yb, z1}, {x, yb, z0}, da, db, inward);
            add("Seabed", {x, ya, bed}, {x1, ya, bed}, {x1, yb, bed}, {x, yb, bed}, da, db, {0, 0, 1});
        }
        for (float side : {-1.0f, 1.0f}) {
            float x = cx + side * span;
            add("Stone_wall", {x, ya, bed}, {x, ya, spring}, {x, yb, spring}, {x, yb, bed}, da, db, {-side, 0, 0});
        }
    }
    for (float x = cx - span; x < cx + span - 0.01f; x += 1.0f) {
        float x1 = std::min(x + 1.0f, cx + span);
        float y = yTop - length;
        add("Stone_dark", {x, y, bed}, {x1, y, bed}, {x1, y, archZ(x1)}, {x, y, archZ(x)}, 1.0f, 1.0f, {0, 1, 0});
    }
    tunnel.MapLightmap([](const std::string&, const Vertex (&c)[3], V2 (&uv)[3]) {
        for (int k = 0; k < 3; ++k)
            uv[k] = c[k].uv1;
    });
    content.AddObject("River_tunnel01", tunnel);
    content.AddObject("River_wall01", b);
}

} // namespace

void BuildTerrain(CContent& content)
{
    content.ground = [](float x, float y) { return GroundZ(x, y); };
    BuildLandscapes(content);
    BuildHorizon(content);
    BuildWater(content);
    BuildStreets(content);
    BuildWalls(content);
}

} // namespace SceneGen
