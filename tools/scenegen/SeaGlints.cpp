#include "SeaGlints.h"

#include "Content.h"
#include "Layout.h"
#include "Sea.h"
#include "TexturesLocal.h"
#include "Scene/Scene.pb.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace SceneGen {

namespace {

// How far from open water a light may stand and still be mirrored in it.
constexpr float kReach = 20.0f;
// Lights whose streaks start this close together share one streak.
constexpr float kMergeDistance = 3.5f;
// Metres of streak per repeat of the ripple texture.
constexpr float kRippleRepeat = 10.0f;

// The glint materials by the colour of the glass they mirror; every other
// self-lit material counts as warm.
struct GlintColour
{
    const char* material;   // the glint's material
    const char* source;     // the glass material it mirrors ("" for the rest)
    Rgba colour;
};
const GlintColour kColours[] = {
    {"Sea_glint", "", {1.00f, 0.58f, 0.20f, 1}},
    {"Sea_glint_red", "Lamp_red", {1.00f, 0.28f, 0.20f, 1}},
    {"Sea_glint_green", "Lamp_green", {0.35f, 1.00f, 0.45f, 1}},
    {"Sea_glint_blue", "Lamp_blue", {0.35f, 0.60f, 1.00f, 1}},
    {"Sea_glint_violet", "Lamp_violet", {0.75f, 0.45f, 1.00f, 1}},
};

const GlintColour& ColourFor(const std::string& glass)
{
    for (const GlintColour& c : kColours)
        if (glass == c.source)
            return c;
    return kColours[0];
}

// The nearest open water to (x, y) within `reach` metres, searched on a
// half-metre grid, only ahead of `facing` when given (a window sees nothing
// behind its wall); false when there is none.
bool NearestWater(V2 p, float reach, const V3* facing, V2& out)
{
    float best = reach * reach;
    bool found = false;
    for (float dy = -reach; dy <= reach; dy += 0.5f)
        for (float dx = -reach; dx <= reach; dx += 0.5f) {
            float d2 = dx * dx + dy * dy;
            if (d2 >= best || (facing && dx * facing->x + dy * facing->y <= 0.0f) || !IsOpenSea(p.x + dx, p.y + dy))
                continue;
            best = d2;
            out = {p.x + dx, p.y + dy};
            found = true;
        }
    return found;
}

// Whether a building stands between a light and the water it looks over,
// seen from above. High lights (the lighthouse) look over the roofs.
bool Blocked(const CContent& content, V3 light, V2 water)
{
    if (light.z > 12.0f)
        return false;
    V2 from{light.x, light.y};
    V2 d = water - from;
    float len = Length2(d);
    for (float s = 0.6f; s < len; s += 0.5f) {
        V2 q = from + d * (s / len);
        if (content.Occupied(q.x * kM, q.y * kM, 0.0f))
            return true;
    }
    return false;
}

// The ripple texture the streak slides along itself: broken bright bars
// across the streak, one row of them per metre, fading in and out. It tiles
// in both directions; the strip's own shape and fade come from the alpha map.
CCanvas RippleTexture(int width, int height, std::uint32_t seed)
{
    const int rows = int(kRippleRepeat);
    CCanvas c(width, height);
    c.Fill([&](int x, int y) {
        float u = Tex::U(x, width), v = Tex::U(y, height);
        float rv = v * float(rows);
        int row = int(std::floor(rv));
        float t = rv - float(row);
        float value = 0.0f;
        // Two bars a row, each a piece of the width at its own place.
        for (int k = 0; k < 2; ++k) {
            float centre = HashFloat(row % rows, k, 1, seed);
            float half = 0.12f + 0.25f * HashFloat(row % rows, k, 2, seed);
            float du = std::fabs(u - centre);
            du = std::min(du, 1.0f - du);   // wraps across the width
            float along = SmoothStep(half, half * 0.5f, du);
            float thick = 0.18f + 0.16f * HashFloat(row % rows, k, 3, seed);
            float across = std::exp(-std::pow((t - 0.5f) / thick, 2.0f));
            float bright = 0.55f + 0.45f * HashFloat(row % rows, k, 4, seed);
            value = std::max(value, along * across * bright);
        }
        // A faint sheen between the bars, so the column reads whole from afar.
        value = std::max(value, 0.16f);
        return Rgba{value, value, value, 1};
    });
    return c;
}

// The streak's shape: soft at its sides, bright from near its start to about
// a third of its length (where the mirrored light lies for most views of the
// shore) and gone at its far end. Grey and alpha alike, so it reads the same
// whichever channel the engine takes the alpha from.
CCanvas StreakAlphaTexture(int width, int height)
{
    CCanvas c(width, height);
    c.Fill([&](int x, int y) {
        float u = Tex::U(x, width) - 0.5f, v = Tex::U(y, height);
        float side = std::exp(-std::pow(u / 0.26f, 2.0f)) * SmoothStep(0.5f, 0.4f, std::fabs(u));
        float along = (0.45f + 0.55f * SmoothStep(0.0f, 0.18f, v)) * SmoothStep(1.0f, 0.35f, v);
        float a = 0.9f * side * along;
        return Rgba{a, a, a, a};
    });
    return c;
}

void GlintMaterials(CContent& content)
{
    ScenePackWriter::CScenePackageWriter& w = content.Writer();
    const std::uint32_t seed = content.SeedFor("sea glints");
    content.AddTexture("Sea_glint_ripples.jpg", RippleTexture(128, 256, seed), 92);
    content.AddTexture("Sea_glint_shape.png", StreakAlphaTexture(64, 128));
    for (const GlintColour& g : kColours) {
        // Self-lit only: the diffuse colour is black, so the lamps and the
        // moon add nothing to what the water mirrors.
        ScenePack::Material& m = w.AddMaterial(g.material, {0, 0, 0, 1});
        m.mutable_emissive()->set_r(g.colour.r);
        m.mutable_emissive()->set_g(g.colour.g);
        m.mutable_emissive()->set_b(g.colour.b);
        m.mutable_emissive()->set_a(1.0f);
        // The ripples on the first set, repeating; the shape on the second.
        w.AddTextureMap(m, "Diffuse", {"Sea_glint_ripples.jpg"}, 128, 256, 0);
        w.AddTextureMap(m, "Alpha", {"Sea_glint_shape.png"}, 64, 128, 1, 40);
        m.set_twosided(true);
        content.NoteMaterial(MaterialInfo{g.material, "Sea_glint_ripples.jpg", "", g.colour, 1.0f, EDraw::Additive});
    }
}

struct Cluster
{
    float shore = 0.0f;   // the lights' distance to the water (sum while gathering)
    V2 light;             // the lights' place over the ground (sum)
    float height = 0.0f;
    int count = 0;
    std::map<std::string, int> materials;
};

} // namespace

bool IsOpenSea(float x, float y)
{
    const PondArea pond = PondWaterArea();
    if (x > pond.x0 - 1.0f && x < pond.x1 + 1.0f && y < pond.y1 + 1.0f)
        return false;   // the river's own water mirrors its own lamps
    return y > kQuayY - 20.0f && GroundHeight(x, y) < -0.4f;
}

std::vector<ShoreLight> ShoreLightsOverTheSea(const CContent& content, float reach)
{
    std::vector<ShoreLight> out;
    auto consider = [&](V3 at, const std::string& glass, const std::string& source, const V3* facing) {
        if (at.z < 1.0f)
            return;
        V2 water;
        if (!NearestWater({at.x, at.y}, reach, facing, water))
            return;
        if (Blocked(content, at, water))
            return;
        out.push_back(ShoreLight{at, water, ColourFor(glass).colour, source});
    };
    // The lit panes, each with the way it looks.
    content.ForEachLitPane([&](const V3& centre, const V3& outward) {
        V3 from = centre + outward * 0.05f;
        consider(from, "Lit_window", "W_glow", &outward);
    });
    // Lamp glass and the lighthouse's lamp: self-lit solid parts, one point
    // per part and metre cell (a lantern's faces are one light).
    for (const ObjectRecord& o : content.Objects()) {
        if (o.hidden || o.name.rfind("W_glow", 0) == 0 || o.name.rfind("bb_", 0) == 0)
            continue;
        const Matrix world = content.WorldOf(o.name);
        for (const CMeshBuilder::Part& part : o.parts) {
            const MaterialInfo* m = content.Material(part.material);
            if (!m || m->emissive < 0.5f || m->draw != EDraw::Opaque || part.material == "Lit_window")
                continue;
            std::map<std::pair<int, int>, std::pair<V3, int>> cells;
            for (const Vertex& v : part.vertices) {
                V3 p = TransformPoint(world, v.p) * (1.0f / kM);
                auto& cell = cells[{int(std::floor(p.x)), int(std::floor(p.y))}];
                cell.first = cell.first + p;
                ++cell.second;
            }
            for (const auto& [key, sum] : cells)
                consider(sum.first * (1.0f / float(sum.second)), part.material, o.name, nullptr);
        }
    }
    return out;
}

void BuildSeaGlints(CContent& content)
{
    GlintMaterials(content);
    const std::vector<ShoreLight> lights = ShoreLightsOverTheSea(content, kReach);

    // Lights standing close together share a streak.
    std::vector<Cluster> clusters;
    for (const ShoreLight& l : lights) {
        Cluster* home = nullptr;
        for (Cluster& c : clusters) {
            V2 centre = c.light * (1.0f / float(c.count));
            if (Length2(centre - V2{l.at.x, l.at.y}) < kMergeDistance) {
                home = &c;
                break;
            }
        }
        if (!home) {
            clusters.push_back(Cluster{});
            home = &clusters.back();
        }
        home->shore += Length2(l.water - V2{l.at.x, l.at.y});
        home->light = home->light + V2{l.at.x, l.at.y};
        home->height += l.at.z;
        ++home->count;
        for (const GlintColour& g : kColours)
            if (g.colour.r == l.colour.r && g.colour.g == l.colour.g && g.colour.b == l.colour.b)
                ++home->materials[g.material];
    }

    CRandom random = content.Random("sea glints");
    int number = 0;
    for (const Cluster& c : clusters) {
        const float n = float(c.count);
        const V2 light = c.light * (1.0f / n);
        const float height = c.height / n;
        // The streak turns about the light's foot and starts where the water
        // does: towards a camera in front of the wall that is the wall's
        // foot; towards one off to the side it lies further out, under the
        // quay at first, as a mirror image seen aslant does; and round the
        // lighthouse's rock it starts on the camera's side of it.
        const float shore = c.shore / n;
        // The most common colour among the lights.
        std::string material = kColours[0].material;
        int most = 0;
        for (const auto& [name, k] : c.materials)
            if (k > most) {
                most = k;
                material = name;
            }
        // Higher lights are mirrored further out and by a wider column.
        const float length = std::clamp(4.0f * height + 6.0f, 14.0f, 60.0f);
        const float width = std::clamp(0.9f + 0.12f * height + 0.15f * std::min(n, 6.0f), 1.2f, 4.5f);
        const float vOffset = random.Float();

        // The strip along local +Y, which the engine turns towards the
        // camera; the second set spans the shape map (0..1 each way).
        const float start = std::max(0.0f, shore - 0.6f), end = start + length;
        CMeshBuilder b([=](V3 p, V3) {
            return V2{p.x / (width * kM) + 0.5f, (p.y / kM - start) / (end - start)};
        });
        std::vector<Vertex> verts;
        std::vector<int> idx;
        const int segments = 4;
        for (int i = 0; i <= segments; ++i) {
            float t = float(i) / float(segments);
            float y = start + (end - start) * t;
            for (float s : {-0.5f, 0.5f})
                verts.push_back(Vertex{V3{s * width * kM, y * kM, 0.0f}, {0, 0, 1},
                                       {s + 0.5f, vOffset + y / kRippleRepeat}, {}});
            if (i > 0) {
                int a = 2 * (i - 1);
                idx.insert(idx.end(), {a, a + 1, a + 3, a, a + 3, a + 2});
            }
        }
        b.Raw(material, verts, idx);
        char name[40];
        std::snprintf(name, sizeof name, "%s%02d", kSeaGlintStem, ++number);
        // Just above the water, like the surf.
        content.AddObject(name, b, Move(V3{light.x * kM, light.y * kM, 0.05f * kM}));
    }
    std::printf("brindlecourt-scenegen: %zu shore lights over the sea, %d glints\n", lights.size(), number);
}

} // namespace SceneGen
