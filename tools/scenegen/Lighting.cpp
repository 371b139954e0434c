// The ground's light map: moonlight on the slopes, the dark at the foot of
// the houses, and pools of light under the lamps, by the fires and lanterns
// and in front of lit windows. One picture over the town (Terrain.h gives
// the square it covers), read through the second texture set.
#include "Content.h"
#include "Layout.h"
#include "Materials.h"
#include "Sky.h"
#include "Terrain.h"
#include "Town.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace SceneGen {

namespace {

constexpr int kMapTexels = 1024;

struct GroundPool
{
    V3 at;          // metres
    Rgba colour;    // peak added light
    float radius;   // metres where it fades out
};

std::vector<GroundPool> Pools(const CContent& content)
{
    std::vector<GroundPool> pools;
    for (const LightRecord& l : content.Lights()) {
        V3 p = l.position * (1.0f / kM);
        const std::string& n = l.name;
        float strength = 0.0f, radius = 0.0f;
        if (n.rfind("OmniLampSmall_", 0) == 0)
            strength = 0.9f, radius = 13.0f;
        else if (n.rfind("OmniLampBig", 0) == 0)
            strength = 1.1f, radius = 20.0f;
        else if (n.rfind("OmniFire", 0) == 0)
            strength = 1.0f, radius = 10.0f;
        else if (n.rfind("OmniPumpkin", 0) == 0)
            strength = 0.6f, radius = 4.0f;
        else if (n.rfind("OmniSphere", 0) == 0 || n.rfind("OmniWindow", 0) == 0 || n.rfind("OmniSmall", 0) == 0 ||
                 n.rfind("OmniBridge", 0) == 0 || n.rfind("OmniLampSmall", 0) == 0)
            strength = 0.5f, radius = 7.0f;
        if (strength <= 0.0f)
            continue;
        Rgba c = l.colour;
        pools.push_back({p, {c.r * strength, c.g * strength, c.b * strength, 1}, radius});
    }
    // Lit windows throw a little warm light on the pavement in front.
    content.ForEachLitPane([&](const V3& centre, const V3& out) {
        pools.push_back({centre + out * 1.5f, {0.45f, 0.30f, 0.12f, 1}, 5.0f});
    });
    return pools;
}

} // namespace

void BakeTownLightmap(CContent& content)
{
    const float texel = kLightmapSize / float(kMapTexels);
    V3 moon = MoonDirection();
    std::vector<GroundPool> pools = Pools(content);
    // Bucket the pools on a coarse grid so each texel visits only nearby ones.
    const int cells = 64;
    const float cellSize = kLightmapSize / float(cells);
    std::vector<std::vector<int>> grid(std::size_t(cells) * cells);
    for (int i = 0; i < int(pools.size()); ++i) {
        const GroundPool& p = pools[i];
        int x0 = int((p.at.x - p.radius - kLightmapX0) / cellSize), x1 = int((p.at.x + p.radius - kLightmapX0) / cellSize);
        int y0 = int((p.at.y - p.radius - kLightmapY0) / cellSize), y1 = int((p.at.y + p.radius - kLightmapY0) / cellSize);
        for (int y = std::max(0, y0); y <= std::min(cells - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(cells - 1, x1); ++x)
                grid[std::size_t(y) * cells + x].push_back(i);
    }
    std::vector<std::vector<int>> walls(std::size_t(cells) * cells);
    for (int i = 0; i < int(content.footprints.size()); ++i) {
        const Footprint& f = content.footprints[std::size_t(i)];
        float r = (std::max(f.halfX, f.halfY) * 1.42f) / kM + 6.0f;
        V3 c = f.centre * (1.0f / kM);
        for (int y = std::max(0, int((c.y - r - kLightmapY0) / cellSize)); y <= std::min(cells - 1, int((c.y + r - kLightmapY0) / cellSize)); ++y)
            for (int x = std::max(0, int((c.x - r - kLightmapX0) / cellSize)); x <= std::min(cells - 1, int((c.x + r - kLightmapX0) / cellSize)); ++x)
                walls[std::size_t(y) * cells + x].push_back(i);
    }
    CCanvas map(kMapTexels, kMapTexels);
    map.Fill([&](int px, int py) {
        float x = kLightmapX0 + (float(px) + 0.5f) * texel, y = kLightmapY0 + (float(py) + 0.5f) * texel;
        float h = GroundHeight(x, y);
        float dx = GroundHeight(x + 0.5f, y) - GroundHeight(x - 0.5f, y);
        float dy = GroundHeight(x, y + 0.5f) - GroundHeight(x, y - 0.5f);
        V3 n = Normalize({-dx, -dy, 1});
        float lambert = std::max(0.0f, Dot(n, moon));
        Rgba c{0.20f + 0.22f * lambert, 0.24f + 0.25f * lambert, 0.34f + 0.28f * lambert, 1};
        // Darker close to walls, where the sky is half hidden.
        float ao = 1.0f;
        int cx = std::clamp(int((x - kLightmapX0) / cellSize), 0, cells - 1), cy = std::clamp(int((y - kLightmapY0) / cellSize), 0, cells - 1);
        for (int fi : walls[std::size_t(cy) * cells + cx]) {
            const Footprint& f = content.footprints[std::size_t(fi)];
            float fx = x * kM - f.centre.x, fy = y * kM - f.centre.y;
            float cs = std::cos(f.yaw), sn = std::sin(f.yaw);
            float lx = std::fabs(fx * cs + fy * sn) - f.halfX, ly = std::fabs(-fx * sn + fy * cs) - f.halfY;
            float d = std::sqrt(std::max(lx, 0.0f) * std::max(lx, 0.0f) + std::max(ly, 0.0f) * std::max(ly, 0.0f)) / kM;
            if (d < 6.0f)
                ao = std::min(ao, 0.55f + 0.45f * SmoothStep(0.0f, 6.0f, d));
        }
        c = c * ao;
        int gx = int((x - kLightmapX0) / cellSize), gy = int((y - kLightmapY0) / cellSize);
        if (gx >= 0 && gy >= 0 && gx < cells && gy < cells)
            for (int i : grid[std::size_t(gy) * cells + gx]) {
                const GroundPool& p = pools[i];
                V3 d{x - p.at.x, y - p.at.y, h - p.at.z};
                float dist = Length(d);
                if (dist >= p.radius)
                    continue;
                float falloff = 1.0f / (1.0f + dist * dist * 0.25f) * SmoothStep(p.radius, p.radius * 0.4f, dist);
                c = c + p.colour * falloff;
            }
        c.a = 1.0f;
        return Rgba{std::min(c.r, 1.0f), std::min(c.g, 1.0f), std::min(c.b, 1.0f), 1};
    });
    content.AddTexture(kTownLightmap, std::move(map), 90);
}

} // namespace SceneGen
