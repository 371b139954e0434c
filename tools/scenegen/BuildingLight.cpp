/*
 * Bakes one shared light map for every house and maps house triangles into it. MapHouseLightmap
 * walks a house's triangles twice through MapLightmap: the first pass sorts each triangle into a
 * facade, the roof, the front hall or a loose flat face and measures each group's extent; then it
 * allocates charts in content.lightCharts, packed in rows by the chartX, chartY and chartRow
 * cursor; the second pass writes light-map coordinates into those charts, and the materials are
 * switched to their lit twins. FixedCharts must claim charts 0 and 1 before any house.
 * BakeBuildingLightmap runs after every light is placed: it marks which chart owns each texel,
 * buckets the light pools on a grid, and lights each texel's world point with sky, moon and pools.
 */
#include "BuildingLight.h"

#include "Content.h"
#include "Layout.h"
#include "Materials.h"
#include "MeshBuilder.h"
#include "Sky.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

namespace SceneGen {

namespace {

// At 0.15 m a texel, a 10 m wall spans ceil(10 / 0.15) = 67 texels.
constexpr float kTexel = 0.15f;   // metres per texel
constexpr int kPad = 2;           // texels round each chart, copies of its edge, so mipmaps do not bleed
constexpr std::size_t kMaxPlanes = 96;   // loose faces charted per house; the rest share the plain patch

// The classes a triangle can fall into: facades 0-3, the roof, nothing, or
// the inside of the front door's hall (dimmer the deeper it lies).
constexpr int kRoof = 4, kNone = 5, kHall = 6;

// Decides by the triangle's centre in metres and its summed vertex normals. A mostly level face
// within 1.2 m of the eaves or higher is roof. Otherwise each facade whose band (1.8 m behind to
// 1.3 m before the wall, 1 m past either end) holds the centre is scored, and the best wins; kNone
// when no band holds it.
int Classify(const Facade (&facades)[4], const HouseShape& shape, const Vertex (&c)[3])
{
    // Vertex positions are in scene units; dividing by kM gives metres, the unit of the facades
    // and the shape.
    V3 mid = (c[0].p + c[1].p + c[2].p) * (1.0f / (3.0f * kM));
    V3 n = Normalize(c[0].n + c[1].n + c[2].n);
    if (std::fabs(n.z) > 0.35f && mid.z > shape.H - 1.2f)
        return kRoof;
    int best = kNone;
    float bestScore = -1e9f;
    for (int f = 0; f < 4; ++f) {
        const Facade& fa = facades[f];
        float off = Dot(mid - fa.origin, fa.out), a = Dot(mid - fa.origin, fa.along);
        // On the wall, standing out of it (sills, frames, canopies, steps) or
        // just behind it (the hall behind a door).
        if (off < -1.8f || off > 1.3f || a < -1.0f || a > fa.length + 1.0f)
            continue;
        // Level faces such as sills and steps score only by distance, so the nearest wall takes
        // them. Upright faces also score by how squarely they face out of the wall.
        float score = (std::fabs(n.z) > 0.35f ? 0.0f : Dot(n, fa.out)) - 0.3f * std::fabs(off);
        if (score > bestScore) {
            bestScore = score;
            best = f;
        }
    }
    // Only facade 0, the front (outward -Y), has a hall: anything more than 0.25 m behind it is
    // treated as the inside of the door.
    if (best == 0 && Dot(mid - facades[0].origin, facades[0].out) < -0.25f)
        return kHall;
    return best;
}

// Shelf packing. A chart goes right of the last one; if it would pass the map's right edge, a new
// row starts below the tallest chart of the current row. Returns the chart's index in
// content.lightCharts.
int Allocate(CContent& content, LightChart chart, float widthM, float heightM)
{
    // The +1 gives a texel to both ends of the span, and kPad is added on each side. Example: a 10
    // m span needs 67 + 1 + 4 = 72 texels.
    chart.w = int(std::ceil(widthM / kTexel)) + 1 + 2 * kPad;
    chart.h = int(std::ceil(heightM / kTexel)) + 1 + 2 * kPad;
    if (content.chartX + chart.w > kBuildingLightmapSize) {
        content.chartX = 0;
        content.chartY += content.chartRow;
        content.chartRow = 0;
    }
    // Also throws for a chart wider than the whole map, which no new row could hold.
    if (chart.w > kBuildingLightmapSize || content.chartY + chart.h > kBuildingLightmapSize)
        throw std::logic_error("the buildings' light map is full");
    chart.x = content.chartX;
    chart.y = content.chartY;
    content.chartX += chart.w;
    content.chartRow = std::max(content.chartRow, chart.h);
    content.lightCharts.push_back(std::move(chart));
    return int(content.lightCharts.size()) - 1;
}

// Map coordinates of a point s, t metres into a chart (clamped to it).
V2 ChartUv(const LightChart& chart, float s, float t)
{
    // maxS and maxT are the last inner texel indices. The +0.5 aims at a texel's centre. Example:
    // s = 1.5 m gives 10 + 2 + 0.5 = 12.5 texels from the chart's left edge.
    float maxS = float(chart.w - 2 * kPad - 1), maxT = float(chart.h - 2 * kPad - 1);
    float i = std::clamp(s / kTexel, 0.0f, maxS) + float(kPad) + 0.5f;
    float j = std::clamp(t / kTexel, 0.0f, maxT) + float(kPad) + 0.5f;
    return {(float(chart.x) + i) / float(kBuildingLightmapSize), (float(chart.y) + j) / float(kBuildingLightmapSize)};
}

// The light-mapped twin of a plain material; reflecting and self-lit
// materials stay as they are.
std::string LitTwin(CContent& content, const std::string& name)
{
    // Materials that are missing, not opaque, self-lit, already light-mapped, untextured, or named
    // as windows, gold, silver or paint keep their own name.
    const MaterialInfo* info = content.Material(name);
    if (!info || info->draw != EDraw::Opaque || info->emissive > 0.0f || !info->lightmap.empty() ||
        info->diffuse.empty() || name.rfind("Window", 0) == 0 || name.rfind("Gold", 0) == 0 ||
        name.rfind("Silver", 0) == 0 || name.rfind("Paint", 0) == 0)
        return name;
    std::string twin = name + "_lit";
    // The twin is made once; later calls only return its name.
    if (!content.HasMaterial(twin)) {
        ScenePack::Material& m = content.Writer().AddMaterial(twin, {1, 1, 1, 1});
        content.Writer().AddTextureMap(m, "Diffuse", {info->diffuse}, 512, 512);
        content.Writer().AddTextureMap(m, "Light", {kBuildingLightmap}, kBuildingLightmapSize, kBuildingLightmapSize, 1,
                                       40);
        MaterialInfo lit = *info;
        lit.name = twin;
        lit.colour = Rgba{1, 1, 1, 1};
        lit.lightmap = kBuildingLightmap;
        content.NoteMaterial(lit);
    }
    return twin;
}

struct WallPool
{
    V3 at;          // metres, world
    Rgba colour;    // peak added light
    float radius;   // metres
    float spread;   // falloff: 1 / (1 + spread * distance^2)
};

// Each light whose name has a known prefix becomes a pool; the others are skipped. The test order
// matters, since "OmniLampSmall_" and the rest would also match the bare "Omni" case.
std::vector<WallPool> WallPools(const CContent& content)
{
    std::vector<WallPool> pools;
    for (const LightRecord& l : content.Lights()) {
        const std::string& n = l.name;
        float strength = 0.0f, radius = 0.0f;
        if (n.rfind("OmniLampSmall_", 0) == 0)
            strength = 1.0f, radius = 14.0f;
        else if (n.rfind("OmniLampBig", 0) == 0)
            strength = 1.2f, radius = 20.0f;
        else if (n.rfind("OmniFire", 0) == 0)
            strength = 1.0f, radius = 10.0f;
        else if (n.rfind("OmniPumpkin", 0) == 0)
            strength = 0.5f, radius = 4.0f;
        else if (n.rfind("Omni", 0) == 0)
            strength = 0.15f, radius = 6.0f;   // coloured accents: a tint, not a floodlight on a bare wall
        if (strength <= 0.0f)
            continue;
        // Lamps stand a few metres from the fronts; their light must carry.
        // Paler than the tuned colour, or a blue front lit by a sodium-yellow
        // lamp turns green.
        Rgba colour = Mix(l.colour, Rgba{1, 0.92f, 0.75f, 1}, 0.45f);
        // The position is turned into metres. The colour is doubled after the strength scale, so a
        // small lamp's pool peaks at twice its paled colour.
        pools.push_back({l.position * (1.0f / kM), colour * (strength * 2.0f), radius, 0.08f});
    }
    // Lit windows light the wall round them and the fronts across the street.
    content.ForEachLitPane([&](const V3& centre, const V3& out) {
        // Each lit pane adds a warm pool 0.6 m in front of its centre, on the outward side.
        pools.push_back({centre + out * 0.6f, {0.34f, 0.22f, 0.09f, 1}, 5.0f, 0.22f});
    });
    return pools;
}

// The two charts every map starts with: 0 the plain moonlit wall, 1 the
// fade into darkness.
void FixedCharts(CContent& content)
{
    // Runs only while no chart exists, so the neutral chart is always index 0 and the fade strip
    // index 1. Both MapHouseLightmap and the baker rely on these two indices.
    if (!content.lightCharts.empty())
        return;
    LightChart neutral;
    neutral.neutral = true;
    // A zero-size chart still gets 1 + 2 * kPad = 5 texels square: one inner texel and its
    // padding.
    Allocate(content, neutral, 0.0f, 0.0f);
    LightChart fade;
    fade.fade = true;
    Allocate(content, fade, 40.0f * kTexel, 0.0f);
}

} // namespace

// Depth is clamped to 0..1 and scaled over the strip's inner length on its single inner row.
// Example: depth 0.5 lands halfway along, where the baked shade is sqrt(0.5) of the way to black.
V2 FadeToDarkUv(CContent& content, float depth)
{
    FixedCharts(content);
    const LightChart& c = content.lightCharts[1];
    return ChartUv(c, std::clamp(depth, 0.0f, 1.0f) * float(c.w - 2 * kPad - 1) * kTexel, 0.0f);
}

std::string LitMaterial(CContent& content, const std::string& material)
{
    return LitTwin(content, material);
}

// The facades are front (out -Y), back (out +Y), right (out +X) and left (out -X). Each origin is
// the wall's start corner, so along * a for a in 0..length runs across the wall seen from outside.
void MapHouseLightmap(CContent& content, CMeshBuilder& house, const HouseShape& shape)
{
    const float w = shape.w, d = shape.d;
    const Facade facades[4] = {
        {{-w * 0.5f, -d * 0.5f, 0}, {1, 0, 0}, {0, -1, 0}, w},
        {{w * 0.5f, d * 0.5f, 0}, {-1, 0, 0}, {0, 1, 0}, w},
        {{w * 0.5f, -d * 0.5f, 0}, {0, 1, 0}, {1, 0, 0}, d},
        {{-w * 0.5f, d * 0.5f, 0}, {0, -1, 0}, {-1, 0, 0}, d},
    };
    FixedCharts(content);
    // First the extent of each class, then one chart for each class in use.
    float top[4] = {shape.H, shape.H, shape.H, shape.H};
    bool used[7] = {};
    V3 lo{1e9f, 1e9f, 0}, hi{-1e9f, -1e9f, 0};
    // Upward-facing roof triangles in metres. They go to the roof chart so the baker can find the
    // slope under each texel.
    std::vector<std::array<V3, 3>> roof;
    // Whatever stands clear of the walls and the roof (towers, chimneys, a
    // spire) gets a chart per flat face, found by its plane.
    struct Plane
    {
        V3 n, u, v;
        float d = 0.0f, s0 = 1e9f, s1 = -1e9f, t0 = 1e9f, t1 = -1e9f;
        int chart = 0;
    };
    // Keys round the normal to 1/50 and the plane's distance to 1/20 m, so nearly coplanar
    // triangles share one chart.
    std::map<std::array<int, 4>, std::size_t> planeIndex;
    std::vector<Plane> planes;
    auto planeOf = [&](const Vertex (&c)[3], bool add) -> Plane* {
        V3 a = c[0].p * (1.0f / kM), b = c[1].p * (1.0f / kM), e = c[2].p * (1.0f / kM);
        V3 n = Normalize(Cross(b - a, e - a));
        float dist = Dot(n, a);
        std::array<int, 4> key{int(std::lround(n.x * 50.0f)), int(std::lround(n.y * 50.0f)),
                               int(std::lround(n.z * 50.0f)), int(std::lround(dist * 20.0f))};
        auto found = planeIndex.find(key);
        if (found != planeIndex.end())
            return &planes[found->second];
        // Past kMaxPlanes new planes, the face gets no plane and falls back to the neutral chart
        // 0.
        if (!add || planes.size() >= kMaxPlanes)
            return nullptr;
        Plane plane;
        plane.n = n;
        plane.d = dist;
        // u is horizontal across the face unless the face is near level; then it takes the X axis.
        plane.u = std::fabs(n.z) < 0.9f ? Normalize(Cross({0, 0, 1}, n)) : V3{1, 0, 0};
        plane.v = Cross(n, plane.u);
        planeIndex[key] = planes.size();
        planes.push_back(plane);
        return &planes.back();
    };
    // First pass: classify and measure only. The UVs are placeholders overwritten by the second
    // pass.
    house.MapLightmap([&](const std::string&, const Vertex (&c)[3], V2 (&uv)[3]) {
        int k = Classify(facades, shape, c);
        used[k] = true;
        if (k == kNone)
            if (Plane* plane = planeOf(c, true))
                for (const Vertex& v : c) {
                    V3 p = v.p * (1.0f / kM);
                    float s = Dot(p, plane->u), t = Dot(p, plane->v);
                    plane->s0 = std::min(plane->s0, s);
                    plane->s1 = std::max(plane->s1, s);
                    plane->t0 = std::min(plane->t0, t);
                    plane->t1 = std::max(plane->t1, t);
                }
        for (const Vertex& v : c) {
            V3 p = v.p * (1.0f / kM);
            if (k < 4)
                top[k] = std::max(top[k], p.z);
            if (k == kRoof) {
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), 0};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), 0};
            }
        }
        // Triangles classed as roof but facing down (eave undersides) are left out of the slope
        // lookup.
        if (k == kRoof && c[0].n.z + c[1].n.z + c[2].n.z > 0.0f)
            roof.push_back({c[0].p * (1.0f / kM), c[1].p * (1.0f / kM), c[2].p * (1.0f / kM)});
        uv[0] = uv[1] = uv[2] = {};
    });
    // kNone starts on the neutral chart and kHall on the fade strip. Facades and the roof get
    // their own charts below if used.
    int chart[7] = {-1, -1, -1, -1, -1, 0, 1};
    for (int f = 0; f < 4; ++f)
        if (used[f]) {
            LightChart c;
            c.world = shape.world;
            // The chart begins 1 m before the wall's start and at the plinth's foot. Its width of
            // length + 2 m covers Classify's 1 m tolerance at both ends.
            c.origin = facades[f].origin - facades[f].along * 1.0f + V3{0, 0, shape.zMin};
            c.u = facades[f].along * kTexel;
            c.v = V3{0, 0, kTexel};
            c.normal = facades[f].out;
            chart[f] = Allocate(content, c, facades[f].length + 2.0f, top[f] - shape.zMin);
        }
    if (used[kRoof]) {
        LightChart c;
        c.world = shape.world;
        c.isRoof = true;
        // The roof chart is a top-down view of the roof triangles' x, y box; its height comes from
        // roofAt at bake time.
        c.origin = {lo.x, lo.y, shape.H};
        c.u = {kTexel, 0, 0};
        c.v = {0, kTexel, 0};
        c.normal = {0, 0, 1};
        c.roof = std::move(roof);
        chart[kRoof] = Allocate(content, c, hi.x - lo.x, hi.y - lo.y);
    }
    for (Plane& plane : planes) {
        LightChart c;
        c.world = shape.world;
        // The corner (s0, t0) lifted onto the plane by n * d, so chart coordinates start at 0.
        c.origin = plane.u * plane.s0 + plane.v * plane.t0 + plane.n * plane.d;
        c.u = plane.u * kTexel;
        c.v = plane.v * kTexel;
        c.normal = plane.n;
        plane.chart = Allocate(content, c, plane.s1 - plane.s0, plane.t1 - plane.t0);
    }
    // Second pass. Classify gives the same class as in the first pass, and planeOf with add false
    // finds the plane already made; it never adds one, so faces left without a plane keep chart 0.
    house.MapLightmap([&](const std::string&, const Vertex (&c)[3], V2 (&uv)[3]) {
        int k = Classify(facades, shape, c);
        if (k == kNone)
            if (const Plane* plane = planeOf(c, false)) {
                const LightChart& lc = content.lightCharts[std::size_t(plane->chart)];
                for (int i = 0; i < 3; ++i) {
                    V3 p = c[i].p * (1.0f / kM);
                    uv[i] = ChartUv(lc, Dot(p, plane->u) - plane->s0, Dot(p, plane->v) - plane->t0);
                }
                return;
            }
        const LightChart& lc = content.lightCharts[std::size_t(chart[k])];
        for (int i = 0; i < 3; ++i) {
            V3 p = c[i].p * (1.0f / kM);
            if (k < 4)
                uv[i] = ChartUv(lc, Dot(p - lc.origin, facades[k].along), p.z - lc.origin.z);
            else if (k == kRoof)
                uv[i] = ChartUv(lc, p.x - lc.origin.x, p.y - lc.origin.y);
            else if (k == kHall)
                uv[i] = FadeToDarkUv(content, -0.5f * Dot(p - facades[0].origin, facades[0].out));
            else
                uv[i] = ChartUv(lc, 0.0f, 0.0f);
        }
    });
    // Renaming comes after mapping, so every material the house uses is switched to its lit twin
    // where one applies.
    house.RenameMaterials([&](const std::string& m) { return LitTwin(content, m); });
}

void BakeBuildingLightmap(CContent& content)
{
    if (content.lightCharts.empty())
        return;
    const int size = kBuildingLightmapSize;
    // Which chart owns each texel (-1: none).
    std::vector<int> owner(std::size_t(size) * std::size_t(size), -1);
    for (int i = 0; i < int(content.lightCharts.size()); ++i) {
        const LightChart& c = content.lightCharts[std::size_t(i)];
        for (int y = c.y; y < c.y + c.h; ++y)
            std::fill_n(owner.begin() + std::ptrdiff_t(y) * size + c.x, c.w, i);
    }
    std::vector<WallPool> pools = WallPools(content);
    // Pools bucketed on a coarse grid over the town light map's square.
    const int cells = 64;
    // The grid covers x -340..340 and y -350..330 in 10.625 m cells. A pool is listed in every
    // cell its radius box touches.
    const float x0 = -340.0f, y0 = -350.0f, extent = 680.0f, cellSize = extent / float(cells);
    std::vector<std::vector<int>> grid(std::size_t(cells) * cells);
    for (int i = 0; i < int(pools.size()); ++i) {
        const WallPool& p = pools[std::size_t(i)];
        for (int y = std::max(0, int((p.at.y - p.radius - y0) / cellSize));
             y <= std::min(cells - 1, int((p.at.y + p.radius - y0) / cellSize)); ++y)
            for (int x = std::max(0, int((p.at.x - p.radius - x0) / cellSize));
                 x <= std::min(cells - 1, int((p.at.x + p.radius - x0) / cellSize)); ++x)
                grid[std::size_t(y) * cells + std::size_t(x)].push_back(i);
    }
    const V3 moon = MoonDirection();
    auto light = [&](V3 p, V3 n) {
        // Sky light: full on an upward face, 0.8 on a wall, 0.6 facing down, plus moonlight by the
        // cosine to the moon.
        Rgba c{0.17f, 0.20f, 0.29f, 1};
        c = c * (0.8f + 0.2f * n.z);
        float lambert = std::max(0.0f, Dot(n, moon));
        c = c + Rgba{0.20f, 0.23f, 0.27f, 0} * lambert;
        // Darker at the foot of the walls, where the ground hides the sky.
        float above = p.z - GroundHeight(p.x, p.y);
        // Shade scale runs from 0.72 at the ground to 1 at 2.5 m or more above it.
        c = c * (0.72f + 0.28f * SmoothStep(0.0f, 2.5f, above));
        int gx = int((p.x - x0) / cellSize), gy = int((p.y - y0) / cellSize);
        // Points outside the grid get no pool light.
        if (gx >= 0 && gy >= 0 && gx < cells && gy < cells)
            for (int i : grid[std::size_t(gy) * cells + std::size_t(gx)]) {
                const WallPool& pool = pools[std::size_t(i)];
                V3 to = pool.at - p;
                float dist = Length(to);
                // A pool adds nothing beyond its radius, on its own point, or behind the face.
                if (dist >= pool.radius || dist < 1e-3f)
                    continue;
                float facing = Dot(n, to * (1.0f / dist));
                if (facing <= 0.0f)
                    continue;
                // Example: at 5 m from a small lamp (radius 14, spread 0.08) the falloff is 1 / (1
                // + 2) = 0.33. The smooth step is still 1 there, since it only fades the light
                // between 5.6 m and 14 m.
                float falloff = 1.0f / (1.0f + dist * dist * pool.spread) * SmoothStep(pool.radius, pool.radius * 0.4f, dist);
                c = c + pool.colour * (facing * falloff);
            }
        // A soft shoulder: a wall right by a lamp glows, but never burns out
        // to the flat doubled texture.
        auto knee = [](float x) { return x < 0.45f ? x : 0.45f + (x - 0.45f) / (1.0f + (x - 0.45f) * 3.0f); };
        return Rgba{knee(c.r), knee(c.g), knee(c.b), 1};
    };
    // The slope under a roof texel: the topmost roof triangle there.
    auto roofAt = [](const LightChart& c, float x, float y, V3& point, V3& normal) {
        float best = -1e9f;
        for (const auto& t : c.roof) {
            const V3 &a = t[0], &b = t[1], &e = t[2];
            float den = (b.y - e.y) * (a.x - e.x) + (e.x - b.x) * (a.y - e.y);
            if (std::fabs(den) < 1e-9f)
                continue;
            float l0 = ((b.y - e.y) * (x - e.x) + (e.x - b.x) * (y - e.y)) / den;
            float l1 = ((e.y - a.y) * (x - e.x) + (a.x - e.x) * (y - e.y)) / den;
            float l2 = 1.0f - l0 - l1;
            if (l0 < -0.02f || l1 < -0.02f || l2 < -0.02f)
                continue;
            float z = l0 * a.z + l1 * b.z + l2 * e.z;
            if (z > best) {
                best = z;
                point = {x, y, z};
                normal = Normalize(Cross(b - a, e - a));
                if (normal.z < 0.0f)
                    normal = -normal;
            }
        }
        return best > -1e9f;
    };
    CCanvas map(size, size);
    // Texels owned by no chart get a plain sky tone.
    map.Fill([&](int px, int py) {
        int index = owner[std::size_t(py) * std::size_t(size) + std::size_t(px)];
        if (index < 0)
            return Rgba{0.3f, 0.33f, 0.42f, 1};
        const LightChart& c = content.lightCharts[std::size_t(index)];
        const Rgba plain{0.21f, 0.24f, 0.33f, 1};   // sky and a little moon on an upright wall
        if (c.neutral)
            return plain;
        if (c.fade) {
            // The square root makes the strip dim fastest near its lit end.
            float t = float(std::clamp(px - c.x - kPad, 0, c.w - 2 * kPad - 1)) / float(c.w - 2 * kPad - 1);
            return Mix(plain, Rgba{0.02f, 0.02f, 0.03f, 1}, std::sqrt(t));
        }
        // Padding texels repeat the chart's edge.
        float i = float(std::clamp(px - c.x - kPad, 0, c.w - 2 * kPad - 1));
        float j = float(std::clamp(py - c.y - kPad, 0, c.h - 2 * kPad - 1));
        V3 local = c.origin + c.u * i + c.v * j, normal = c.normal;
        // On a roof chart the texel's point moves onto the slope under it. Where no slope is found
        // it stays at eaves height with an upward normal.
        if (c.isRoof && !roofAt(c, local.x, local.y, local, normal))
            normal = {0, 0, 1};
        // Chart points are in metres but the world matrix works in scene units, so the point is
        // scaled up to transform it and back down to light it.
        V3 p = TransformPoint(c.world, local * kM) * (1.0f / kM);
        V3 n = Normalize(TransformDir(c.world, normal));
        return light(p, n);
    });
    content.AddTexture(kBuildingLightmap, std::move(map), 88);
}

} // namespace SceneGen
