#include "SeaGlints.h"

#include "Cameras.h"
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
// Lights higher than this (the lighthouse's) are seen from far out and from
// close round their rock, where a streak of the shore's length misses.
constexpr float kHighLight = 12.0f;
// The pictures the selector's shots are drawn at, width over height.
constexpr float kWidestAspect = 16.0f / 9.0f;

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

// A high light's column: soft at its sides, even along most of its length,
// since each shot reads it at its own mirror point.
CCanvas ColumnAlphaTexture(int width, int height)
{
    CCanvas c(width, height);
    c.Fill([&](int x, int y) {
        float u = Tex::U(x, width) - 0.5f, v = Tex::U(y, height);
        float side = std::exp(-std::pow(u / 0.28f, 2.0f)) * SmoothStep(0.5f, 0.4f, std::fabs(u));
        float along = SmoothStep(0.0f, 0.06f, v) * (0.55f + 0.45f * SmoothStep(0.5f, 0.1f, v)) * SmoothStep(1.0f, 0.8f, v);
        float a = 0.9f * side * along;
        return Rgba{a, a, a, a};
    });
    return c;
}

// The sheen round a high light's foot: broad and short, brightest a little
// in front of the foot and fading out to the card's edges; it fades in from
// the foot's line too, since waves beyond the foot do not throw the light
// back towards the camera.
CCanvas SheenAlphaTexture(int size)
{
    CCanvas c(size, size);
    c.Fill([&](int x, int y) {
        float u = (Tex::U(x, size) - 0.5f) * 2.0f, v = Tex::U(y, size);
        float r2 = u * u + v * v;
        float a = 0.75f * std::exp(-r2 / 0.7f) * SmoothStep(1.0f, 0.8f, std::sqrt(r2)) * SmoothStep(0.0f, 0.3f, v);
        return Rgba{a, a, a, a};
    });
    return c;
}

// A glint material: black diffuse, self-lit in `colour`, the ripples on the
// first set and `shape` on the second.
void AddGlintMaterial(CContent& content, const std::string& name, const Rgba& colour, const std::string& shape,
                      int shapeWidth, int shapeHeight)
{
    ScenePackWriter::CScenePackageWriter& w = content.Writer();
    // Self-lit only: the diffuse colour is black, so the lamps and the moon
    // add nothing to what the water mirrors.
    ScenePack::Material& m = w.AddMaterial(name, {0, 0, 0, 1});
    m.mutable_emissive()->set_r(colour.r);
    m.mutable_emissive()->set_g(colour.g);
    m.mutable_emissive()->set_b(colour.b);
    m.mutable_emissive()->set_a(1.0f);
    // The ripples on the first set, repeating; the shape on the second.
    w.AddTextureMap(m, "Diffuse", {"Sea_glint_ripples.jpg"}, 128, 256, 0);
    w.AddTextureMap(m, "Alpha", {shape}, shapeWidth, shapeHeight, 1, 40);
    m.set_twosided(true);
    content.NoteMaterial(MaterialInfo{name, "Sea_glint_ripples.jpg", "", colour, 1.0f, EDraw::Additive});
}

void GlintMaterials(CContent& content)
{
    const std::uint32_t seed = content.SeedFor("sea glints");
    content.AddTexture("Sea_glint_ripples.jpg", RippleTexture(128, 256, seed), 92);
    content.AddTexture("Sea_glint_shape.png", StreakAlphaTexture(64, 128));
    for (const GlintColour& g : kColours)
        AddGlintMaterial(content, g.material, g.colour, "Sea_glint_shape.png", 64, 128);
}

// The materials of a high light's column and sheen in the colour of its
// streak's material, made when first needed.
std::string HighGlintMaterial(CContent& content, const std::string& streak, const char* kind)
{
    const std::string name = streak + "_" + kind;
    if (content.HasMaterial(name))
        return name;
    const bool column = std::string(kind) == "column";
    const char* shape = column ? "Sea_glint_column.png" : "Sea_glint_sheen.png";
    if (!content.HasTexture(shape))
        content.AddTexture(shape, column ? ColumnAlphaTexture(64, 256) : SheenAlphaTexture(128));
    Rgba colour = kColours[0].colour;
    for (const GlintColour& g : kColours)
        if (streak == g.material)
            colour = g.colour;
    AddGlintMaterial(content, name, colour, shape, column ? 64 : 128, column ? 256 : 128);
    return name;
}

// How far from a light's foot its mirror image lies for the farthest of the
// selector's shots that have the light in view and its mirror image on the
// sea: for an eye H over the water at a distance d from the foot of a light
// h high, d * h / (h + H).
float FarthestMirrorImage(V3 light)
{
    float farthest = 0.0f;
    for (const CameraShot& shot : TownCameraShots()) {
        const float tanV = std::tan(shot.fov * 0.5f), tanH = tanV * kWidestAspect;
        for (int i = 0; i <= 10; ++i) {
            V3 eye, target;
            SampleShot(shot, float(i) / 10.0f, eye, target);
            eye = eye * (1.0f / kM);
            target = target * (1.0f / kM);
            const V3 ahead = Normalize(target - eye);
            const V3 right = Normalize(Cross(ahead, V3{0, 0, 1}));
            const V3 up = Cross(right, ahead);
            const V3 to = light - eye;
            const float depth = Dot(to, ahead);
            if (eye.z <= 0.0f || depth <= 0.0f || std::fabs(Dot(to, right)) > depth * tanH ||
                std::fabs(Dot(to, up)) > depth * tanV)
                continue;
            // Only a mirror image that lies on the sea counts.
            const float share = light.z / (light.z + eye.z);
            const V2 image = V2{light.x, light.y} - V2{to.x, to.y} * share;
            if (IsOpenSea(image.x, image.y))
                farthest = std::max(farthest, Length2(V2{to.x, to.y}) * share);
        }
    }
    return farthest;
}

// A flat card along local +Y from `start` to `end` metres, `startWidth` wide
// at its start and `endWidth` at its end; the ripples repeat every
// `rippleWidth` metres across it (0: once across) and every kRippleRepeat
// along, and the second set spans the card.
CMeshBuilder GlintCard(const std::string& material, float start, float end, float startWidth, float endWidth,
                       float rippleWidth, float vOffset)
{
    auto widthAt = [=](float y) { return Lerp(startWidth, endWidth, (y - start) / (end - start)); };
    CMeshBuilder b([=](V3 p, V3) {
        const float y = p.y / kM;
        return V2{p.x / (widthAt(y) * kM) + 0.5f, (y - start) / (end - start)};
    });
    std::vector<Vertex> verts;
    std::vector<int> idx;
    const int segments = 4;
    for (int i = 0; i <= segments; ++i) {
        const float y = start + (end - start) * float(i) / float(segments);
        const float width = widthAt(y);
        for (float s : {-0.5f, 0.5f}) {
            const float u = rippleWidth > 0.0f ? s * width / rippleWidth : s + 0.5f;
            verts.push_back(Vertex{V3{s * width * kM, y * kM, 0.0f}, {0, 0, 1}, {u, vOffset + y / kRippleRepeat}, {}});
        }
        if (i > 0) {
            int a = 2 * (i - 1);
            idx.insert(idx.end(), {a, a + 1, a + 3, a, a + 3, a + 2});
        }
    }
    b.Raw(material, verts, idx);
    return b;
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
        const float begin = std::max(0.0f, shore - 0.6f);
        auto add = [&](const CMeshBuilder& card) {
            char name[40];
            std::snprintf(name, sizeof name, "%s%02d", kSeaGlintStem, ++number);
            // Just above the water, like the surf.
            content.AddObject(name, card, Move(V3{light.x * kM, light.y * kM, 0.05f * kM}));
        };
        if (height <= kHighLight) {
            add(GlintCard(material, begin, begin + length, width, width, 0.0f, vOffset));
            continue;
        }
        // A high light is seen from far out, where its mirror image lies far
        // from its foot: its column reaches the farthest shot's mirror image
        // and is broader towards the light, which those shots see from
        // afar. Close round its rock the shots look over its mirror image,
        // where rough water still throws its light back from the waves on
        // either side of the rock: a broad, short sheen about its foot.
        const float reach = std::max(begin + length, FarthestMirrorImage(V3{light.x, light.y, height}) + 10.0f);
        add(GlintCard(HighGlintMaterial(content, material, "column"), begin, reach, 2.5f * width, width, 0.0f,
                      vOffset));
        const float sheen = 1.5f * height;
        add(GlintCard(HighGlintMaterial(content, material, "sheen"), 0.0f, sheen, 2.0f * sheen, 2.0f * sheen, 9.0f,
                      vOffset));
    }
    std::printf("brindlecourt-scenegen: %zu shore lights over the sea, %d glints\n", lights.size(), number);
}

} // namespace SceneGen
