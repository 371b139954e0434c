#include "Sea.h"

#include "Content.h"
#include "Layout.h"
#include "Lights.h"
#include "Textures.h"
#include "TexturesLocal.h"
#include "Scene/Scene.pb.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace SceneGen {

namespace {

V2 Unit2(V2 v)
{
    float l = Length2(v);
    return l > 0.0f ? v * (1.0f / l) : V2{1, 0};
}

// Metres per repeat of the sea's textures: the ripples of the bump map
// (second set) and the slow patches of the colour and the mask (first set).
constexpr float kRippleTile = 9.0f, kPatchTile = 70.0f;
// Where the sea's far edge lies, beyond the fog.
constexpr float kFar = 1400.0f;

// The water's own colour: deep blue-green, a little lighter than the pond's,
// since the sea shows it over half a frame at night.
CCanvas SeaTexture(int size, std::uint32_t seed)
{
    return Tex::Paint(size, [&](float u, float v, int, int) {
        float n = Tex::TN(u, v, 8, 5, seed);
        float ripple = Tex::TN(u, v * 0.5f, 32, 3, seed + 1);
        Rgba deep{0.07f, 0.16f, 0.24f, 1}, light{0.14f, 0.27f, 0.37f, 1};
        return Mix(deep, light, Clamp01(0.5f + 0.4f * n + 0.3f * ripple));
    });
}

// Calm and choppy patches: where the mask is dark the water mirrors less.
CCanvas SeaMaskTexture(int size, std::uint32_t seed)
{
    return Tex::Paint(size, [&](float u, float v, int, int) {
        float n = Tex::TN(u, v, 4, 4, seed);
        float m = 0.78f + 0.22f * std::clamp(n * 1.6f, -1.0f, 1.0f);
        return Rgba{m, m, m, 1};
    });
}

// Broken white lines of surf; alpha carries the shape, strongest along the
// waterline (v = 0.5) and gone at both edges of the strip.
CCanvas FoamTexture(int size, std::uint32_t seed)
{
    CCanvas c(size, size);
    c.Fill([&](int x, int y) {
        float u = Tex::U(x, size), v = Tex::U(y, size);
        float band = std::exp(-std::pow((v - 0.5f) / 0.22f, 2.0f));
        float streak = Tex::TN(u * 4.0f, v * 0.5f, 8, 4, seed);
        float lace = Tex::TN(u, v, 16, 3, seed + 1);
        float a = Clamp01(band * (0.55f + 0.9f * streak + 0.5f * lace));
        a *= SmoothStep(0.0f, 0.15f, v) * SmoothStep(1.0f, 0.85f, v);
        return Tex::WithAlpha(Rgba{0.85f, 0.90f, 0.96f, 1}, a);
    });
    return c;
}

void SeaMaterials(CContent& content)
{
    ScenePackWriter::CScenePackageWriter& w = content.Writer();
    const std::uint32_t seed = content.SeedFor("sea");
    if (!content.HasTexture("Sea.jpg"))
        content.AddTexture("Sea.jpg", SeaTexture(256, seed));
    if (!content.HasTexture("Sea_bump.jpg"))
        content.AddTexture("Sea_bump.jpg", WaterBumpTexture(256, seed + 1), 92);
    if (!content.HasTexture("Sea_mask.jpg"))
        content.AddTexture("Sea_mask.jpg", SeaMaskTexture(128, seed + 2));
    if (!content.HasTexture("Sea_foam.png"))
        content.AddTexture("Sea_foam.png", FoamTexture(256, seed + 3));

    // Dark water in the moonlit tint; what shows on it is mostly mirrored.
    const Rgba sea{0.50f, 0.60f, 0.78f, 1};
    ScenePack::Material& m = w.AddMaterial(kSeaMaterial, {sea.r, sea.g, sea.b, 1});
    w.AddTextureMap(m, "Diffuse", {"Sea.jpg"}, 256, 256, 0);
    w.AddTextureMap(m, "Bump", {"Sea_bump.jpg"}, 256, 256, 1);
    // Not embedded: the engine finds the cube file through its storage.
    w.AddTextureMap(m, "Environment", {"Environment.dds"}, 256, 256);
    w.AddTextureMap(m, "EnvAlpha", {"Sea_mask.jpg"}, 128, 128, 0);
    m.set_power(40.0f);
    m.mutable_specular()->set_r(0.7f);
    m.mutable_specular()->set_g(0.75f);
    m.mutable_specular()->set_b(0.85f);
    m.mutable_specular()->set_a(1.0f);
    content.NoteMaterial(MaterialInfo{kSeaMaterial, "Sea.jpg", "", sea, 0.0f, EDraw::Opaque});

    // The surf is faintly self-lit so it reads on a moonless side too.
    ScenePack::Material& f = w.AddMaterial("Sea_foam", {0.55f, 0.60f, 0.70f, 1});
    f.mutable_emissive()->set_r(0.30f);
    f.mutable_emissive()->set_g(0.34f);
    f.mutable_emissive()->set_b(0.42f);
    f.mutable_emissive()->set_a(1.0f);
    w.AddTextureMap(f, "DiffuseAlpha", {"Sea_foam.png"}, 256, 256);
    f.set_twosided(true);
    content.NoteMaterial(MaterialInfo{"Sea_foam", "Sea_foam.png", "", {0.55f, 0.60f, 0.70f, 1}, 0.35f, EDraw::Blend});
}

// Grid lines from a to b at most `step` apart, a and b included.
void Lines(std::vector<float>& out, float a, float b, float step)
{
    int n = std::max(1, int(std::ceil((b - a) / step)));
    for (int i = (out.empty() ? 0 : 1); i <= n; ++i)
        out.push_back(Lerp(a, b, float(i) / float(n)));
}

// The sea surface: one flat grid at the water level with the pond's
// rectangle left out. Its lines pass through the rectangle's corners, so the
// two waters share their edges without cracks. Cells are finer near the
// town, where the camera sees the ripples, and coarse out at sea.
void SeaSurface(CContent& content)
{
    const PondArea pond = PondWaterArea();
    std::vector<float> xs, ys;
    Lines(xs, -kFar, -400.0f, 100.0f);
    Lines(xs, -400.0f, pond.x0, 25.0f);
    Lines(xs, pond.x0, pond.x1, 40.0f);
    Lines(xs, pond.x1, 400.0f, 25.0f);
    Lines(xs, 400.0f, kFar, 100.0f);
    // Below the quay line everything is land; the first rows reach under it.
    Lines(ys, kQuayY - 20.0f, pond.y1, 20.0f);
    Lines(ys, pond.y1, 500.0f, 25.0f);
    Lines(ys, 500.0f, kFar, 100.0f);

    CMeshBuilder b([](V3 p, V3) { return V2{p.x / (kRippleTile * kM), p.y / (kRippleTile * kM)}; });
    std::vector<Vertex> verts;
    std::vector<int> idx;
    const int nx = int(xs.size());
    for (float y : ys)
        for (float x : xs)
            verts.push_back(Vertex{M3(x, y, 0), {0, 0, 1}, {x / kPatchTile, y / kPatchTile}, {}});
    for (std::size_t j = 0; j + 1 < ys.size(); ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            float cx = 0.5f * (xs[i] + xs[i + 1]), cy = 0.5f * (ys[j] + ys[j + 1]);
            if (cx > pond.x0 && cx < pond.x1 && cy < pond.y1)
                continue;
            int a = int(j) * nx + i, c = a + nx;
            idx.insert(idx.end(), {a, a + 1, c + 1, a, c + 1, c});
        }
    // Face up.
    for (std::size_t t = 0; t < idx.size(); t += 3) {
        V3 pa = verts[idx[t]].p, pb = verts[idx[t + 1]].p, pc = verts[idx[t + 2]].p;
        if (Cross(pb - pa, pc - pa).z < 0)
            std::swap(idx[t + 1], idx[t + 2]);
    }
    b.Raw(kSeaMaterial, verts, idx);
    content.AddObject("Sea01", b);
}

// Where the ground along a line of constant x goes under the water, walking
// seawards from well inside the land; nan where it never does nearby.
float WaterlineY(float x)
{
    float y0 = CoastY(x) - 25.0f;
    float prev = GroundHeight(x, y0);
    for (float y = y0 + 0.5f; y < y0 + 50.0f; y += 0.5f) {
        float h = GroundHeight(x, y);
        if (prev >= 0.0f && h < 0.0f)
            return y - 0.5f * h / (h - prev);
        prev = h;
    }
    return std::nanf("");
}

// A strip of surf along the waterline: over the beaches and the point, not
// along the quay wall, the river's mouth or the lighthouse rock.
void Foam(CContent& content)
{
    CMeshBuilder b;
    const float half = 2.2f, lift = 0.04f, step = 3.0f;
    const PondArea pond = PondWaterArea();
    std::vector<Vertex> verts;
    std::vector<int> idx;
    float along = 0.0f;
    bool open = false;
    V2 last{0, 0};
    for (float x = -420.0f; x <= 420.0f; x += step) {
        float y = WaterlineY(x);
        bool skip = std::isnan(y) || (x > kQuayX0 - 8.0f && x < kQuayX1 + 8.0f) ||
                    (x > pond.x0 - 4.0f && x < pond.x1 + 4.0f);
        if (skip) {
            open = false;
            continue;
        }
        float yl = WaterlineY(x - 0.5f), yr = WaterlineY(x + 0.5f);
        V2 dir = Unit2(V2{1.0f, std::isnan(yl) || std::isnan(yr) ? 0.0f : yr - yl});
        V2 side{-dir.y, dir.x};   // towards the sea (larger y)
        if (side.y < 0)
            side = side * -1.0f;
        V2 p{x, y};
        if (open)
            along += Length2(p - last);
        last = p;
        int base = int(verts.size());
        for (float s : {-1.0f, 1.0f}) {
            V2 q = p + side * (s * half);
            verts.push_back(Vertex{M3(q.x, q.y, lift), {0, 0, 1}, {along / 14.0f, s < 0 ? 0.0f : 1.0f}, {}});
        }
        if (open)
            idx.insert(idx.end(), {base - 2, base - 1, base + 1, base - 2, base + 1, base});
        open = true;
    }
    for (std::size_t t = 0; t < idx.size(); t += 3) {
        V3 pa = verts[idx[t]].p, pb = verts[idx[t + 1]].p, pc = verts[idx[t + 2]].p;
        if (Cross(pb - pa, pc - pa).z < 0)
            std::swap(idx[t + 1], idx[t + 2]);
    }
    b.Raw("Sea_foam", verts, idx);
    content.AddObject("Sea_foam01", b);
}

} // namespace

PondArea PondWaterArea()
{
    // The river's walls stand within RiverX(y) +- kRiverHalfWidth, and its
    // line never leaves -38 .. -22; the pond's water ends where the walls do.
    return {-48.0f, -12.0f, kRiverTop - 17.0f, RiverMouthY()};
}

Rgba ShoreGlints(V3 d, std::uint32_t seed)
{
    Rgba out{0, 0, 0, 1};
    const float el = std::asin(std::clamp(d.z, -1.0f, 1.0f));
    const float az = std::atan2(d.y, d.x);
    // The town lies north of the water (towards -y); its lights stand a few
    // degrees above the horizon, fewer further up and towards the flanks.
    // The band reaches higher than the lights themselves, since the sea is
    // mostly seen from above and its ripples scatter the mirrored rays.
    const float fromNorth = std::fabs(az + 0.5f * kPi);
    if (el > -0.01f && el < 0.30f && fromNorth < 1.3f) {
        // Lights three or four texels across: a single texel would be lost
        // in the smaller levels of the cube that rippled water reads.
        const float cell = 0.045f;
        int ca = int(std::floor(az / cell)), ce = int(std::floor(el / cell));
        float density = 0.20f * SmoothStep(0.30f, 0.02f, el) * SmoothStep(1.3f, 0.7f, fromNorth);
        if (HashFloat(ca, ce, 1, seed) < density) {
            Rgba c = HashFloat(ca, ce, 2, seed) < 0.85f ? Rgba{1.0f, 0.70f, 0.36f, 1} : Rgba{0.55f, 0.85f, 1.0f, 1};
            out = c * (0.7f + 0.3f * HashFloat(ca, ce, 3, seed));
        }
    }
    // The lighthouse's lamp as the harbour sees it.
    const V3 toLamp = Normalize(V3{kLighthouse.x - 80.0f, kLighthouse.y - 140.0f, 21.0f});
    float lamp = std::pow(std::max(0.0f, Dot(d, toLamp)), 900.0f);
    out = out + Rgba{1.0f, 0.82f, 0.5f, 0} * lamp;
    out.a = 1.0f;
    return out;
}

void BuildSea(CContent& content)
{
    SeaMaterials(content);
    SeaSurface(content);
    Foam(content);
}

void BuildLighthouseLantern(CContent& content, V3 base, float top)
{
    // The lamp: a ribbed lens drum on its pedestal, self-lit, and the red
    // light over the door, in the one object the glow list names.
    CMeshBuilder lamp;
    lamp.Cylinder("Metal_black", M3(0, 0, top + 0.35f), 0.25f * kM, 0.25f * kM, 0.45f * kM, 8, 1.0f, 1.0f, false);
    lamp.Cylinder("Lamp_warm", M3(0, 0, top + 0.8f), 0.55f * kM, 0.55f * kM, 0.75f * kM, 12, 3.0f, 1.0f, true);
    lamp.Sphere("Lamp_red", M3(0, -2.6f, 12.0f), M3(0.35f, 0.35f, 0.35f), 5, 8);
    content.AddObject("Lighthouse_red_glow_01", lamp, ScenePackWriter::Identity(), "Lighthouse01");

    // The flare source: a warm halo card above the drum, where no solid part
    // of the lantern hides it from the sea and the shore (the flares test
    // whether that one point is seen). The scene draws it additively.
    if (!content.HasTexture("Beacon.png"))
        content.AddTexture("Beacon.png", GlowSpriteTexture(128, {1.0f, 0.80f, 0.45f, 1}, 4.0f));
    if (!content.HasMaterial("Beacon")) {
        ScenePack::Material& m = content.Writer().AddMaterial("Beacon", {1, 1, 1, 1});
        m.mutable_emissive()->set_r(1.0f);
        m.mutable_emissive()->set_g(1.0f);
        m.mutable_emissive()->set_b(1.0f);
        m.mutable_emissive()->set_a(1.0f);
        content.Writer().AddTextureMap(m, "DiffuseAlpha", {"Beacon.png"}, 128, 128, 0, 40);
        m.set_twosided(true);
        content.NoteMaterial(MaterialInfo{"Beacon", "Beacon.png", "", {1, 1, 1, 1}, 1.0f, EDraw::Additive});
    }
    // "bb_" cards turn about their Z axis to face the camera with local Y;
    // the card stands in the local XZ plane.
    CMeshBuilder card;
    const float h = 3.2f * kM;
    card.Quad("Beacon", {-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}, {0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1, 0});
    content.AddObject("bb_Sun01", card, Move(base + M3(0, 0, top + 2.1f)));

    AddFamilyLight(content, "OmniLampBig", base + M3(0, 0, top + 1.2f));
    AddFamilyLight(content, "OmniSphereRed", base + M3(0, -3.2f, 12.0f));
}

} // namespace SceneGen
