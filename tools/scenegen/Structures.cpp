// Bridges, the lighthouse with its footbridge and gallery, the invisible
// bridge volumes that fade people's shadows, and the shadow boxes.
#include "Content.h"
#include "Layout.h"
#include "Lights.h"
#include "Sea.h"
#include "Terrain.h"
#include "Town.h"

#include <algorithm>
#include <cmath>

namespace SceneGen {

namespace {

// An arched stone road bridge over the river where a street crosses at y.
// Returns the deck's box (metres) for its volume.
void StoneBridge(CContent& content, const char* name, float y, float width, V3& lo, V3& hi)
{
    CMeshBuilder b([](V3 p, V3) { return LightmapUv(p); });
    float cx = RiverX(y);
    float half = kRiverHalfWidth + 5.0f;
    float x0 = cx - half, x1 = cx + half;
    float z0 = GroundHeight(x0 - 1.0f, y) + 0.08f, z1 = GroundHeight(x1 + 1.0f, y) + 0.08f;
    float crownLift = 0.5f;
    auto deck = [&](float x) {
        float t = (x - x0) / (x1 - x0);
        return Lerp(z0, z1, t) + crownLift * std::sin(t * kPi);
    };
    auto arch = [&](float x) {
        float r = (x - cx) / (kRiverHalfWidth + 0.5f);
        if (std::fabs(r) >= 1.0f)
            return -2.6f;
        return 0.8f + 2.0f * std::sqrt(1.0f - r * r);
    };
    float hw = width * 0.5f;
    const int slices = 28;
    for (int i = 0; i < slices; ++i) {
        float xa = Lerp(x0, x1, float(i) / slices), xb = Lerp(x0, x1, float(i + 1) / slices);
        float ta = deck(xa), tb = deck(xb);
        float ba = arch(xa + 0.01f), bb = arch(xb - 0.01f);
        // Road surface.
        b.Quad("Ground_cobble", M3(xa, y - hw, ta), M3(xb, y - hw, tb), M3(xb, y + hw, tb), M3(xa, y + hw, ta),
               {xa / 4, -hw / 4}, {xb / 4, -hw / 4}, {xb / 4, hw / 4}, {xa / 4, hw / 4}, {0, 0, 1});
        // Faces of the arch ring and spandrels, both sides.
        for (float side : {-1.0f, 1.0f}) {
            float yy = y + side * (hw + 0.5f);
            b.Quad("Stone_wall", M3(xa, yy, ba), M3(xb, yy, bb), M3(xb, yy, tb + 1.0f), M3(xa, yy, ta + 1.0f),
                   {xa / 3, (tb - bb) / 3}, {xb / 3, (tb - bb) / 3}, {xb / 3, 0}, {xa / 3, 0}, {0, side, 0});
            // Parapet: inner face and coping.
            float yi = y + side * hw;
            b.Quad("Stone_wall", M3(xa, yi, ta), M3(xb, yi, tb), M3(xb, yi, tb + 1.0f), M3(xa, yi, ta + 1.0f),
                   {xa / 3, 0.33f}, {xb / 3, 0.33f}, {xb / 3, 0}, {xa / 3, 0}, {0, -side, 0});
            b.Quad("Stone_dark", M3(xa, yi, ta + 1.0f), M3(xb, yi, tb + 1.0f), M3(xb, yy, tb + 1.0f),
                   M3(xa, yy, ta + 1.0f), {0, 0}, {1, 0}, {1, 0.2f}, {0, 0.2f}, {0, 0, 1});
        }
        // Underside (the arch's soffit).
        b.Quad("Stone_wall", M3(xa, y - hw - 0.5f, ba), M3(xb, y - hw - 0.5f, bb), M3(xb, y + hw + 0.5f, bb),
               M3(xa, y + hw + 0.5f, ba), {xa / 3, 0}, {xb / 3, 0}, {xb / 3, 3}, {xa / 3, 3}, {0, 0, -1});
    }
    content.AddObject(name, b);
    lo = {x0, y - hw, std::min(z0, z1) - 0.5f};
    hi = {x1, y + hw, std::max(z0, z1) + 3.0f};
    AddFamilyLight(content, "OmniBridge", M3(cx, y - hw - 1.5f, 0.6f));
    AddFamilyLight(content, "OmniBridge", M3(cx, y + hw + 1.5f, 0.6f));
}

// A box volume of six meshes, one per face, each face's normal pointing out.
void Volume(CContent& content, const char* name, V3 lo, V3 hi)
{
    ScenePack::GeomObject& object = content.Writer().AddGeomObject(name);
    content.ClaimName(name);
    V3 l = lo * kM, h = hi * kM;
    V3 c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = {i & 1 ? h.x : l.x, i & 2 ? h.y : l.y, i & 4 ? h.z : l.z};
    struct F
    {
        int a, b, cc, d;
        V3 n;
    } faces[6] = {{0, 1, 5, 4, {0, -1, 0}}, {2, 3, 7, 6, {0, 1, 0}}, {0, 2, 6, 4, {-1, 0, 0}},
                  {1, 3, 7, 5, {1, 0, 0}},  {4, 5, 7, 6, {0, 0, 1}}, {0, 1, 3, 2, {0, 0, -1}}};
    ObjectRecord record{name, "", ScenePackWriter::Identity(), {}, true};
    for (const F& f : faces) {
        CMeshBuilder face;
        face.Quad("Concrete", c[f.a], c[f.b], c[f.cc], c[f.d], {0, 0}, {1, 0}, {1, 1}, {0, 1}, f.n);
        face.Emit(content.Writer(), object);
        for (const auto& p : face.Parts())
            record.parts.push_back(p);
    }
    content.AddRecordOnly(record);
}

void Lighthouse(CContent& content)
{
    V2 at = kLighthouse;
    float base = GroundHeight(at.x, at.y) - 0.3f;
    CMeshBuilder tower;
    // Stone base, then the tower in white and red bands.
    tower.Cylinder("Stone_dark", M3(0, 0, -1.0f), 4.2f * kM, 4.0f * kM, 2.6f * kM, 16, 4.0f, 2.0f, true);
    const float h = 17.0f;
    const int bands = 5;
    for (int i = 0; i < bands; ++i) {
        float z0 = 1.6f + h * float(i) / bands, z1 = 1.6f + h * float(i + 1) / bands;
        float r0 = Lerp(3.2f, 2.3f, float(i) / bands), r1 = Lerp(3.2f, 2.3f, float(i + 1) / bands);
        tower.Cylinder(i % 2 ? "Metal_red" : "Plaster_white", M3(0, 0, z0), r0 * kM, r1 * kM, (z1 - z0) * kM, 16, 3.0f,
                       3.0f, false);
    }
    float top = 1.6f + h;
    tower.Cylinder("Stone_dark", M3(0, 0, top), 3.2f * kM, 3.2f * kM, 0.35f * kM, 16, 4.0f, 1.0f, true);
    // The lantern: a low wall, open glazing bars and a rim under the roof,
    // so the lamp inside shows from every side.
    tower.Cylinder("Metal_black", M3(0, 0, top + 0.35f), 1.8f * kM, 1.8f * kM, 0.3f * kM, 12, 3.0f, 1.0f, false);
    for (int i = 0; i < 6; ++i) {
        float a = 2 * kPi * (float(i) + 0.5f) / 6.0f;
        V3 foot = M3(1.8f * std::cos(a), 1.8f * std::sin(a), top + 0.65f);
        tower.Tube("Metal_black", foot, foot + M3(0, 0, 2.0f), 0.04f * kM, 0.04f * kM, 4, 1.0f);
    }
    tower.Cylinder("Metal_black", M3(0, 0, top + 2.65f), 1.8f * kM, 1.8f * kM, 0.1f * kM, 12, 3.0f, 1.0f, false);
    tower.Cylinder("Metal_red", M3(0, 0, top + 2.75f), 2.1f * kM, 0.2f * kM, 1.5f * kM, 12, 3.0f, 1.0f, false);
    tower.Sphere("Metal_black", M3(0, 0, top + 4.35f), M3(0.3f, 0.3f, 0.3f), 5, 8);
    // A door and two small windows up the tower.
    tower.Quad("Door_wood", M3(-0.6f, -3.22f, 1.6f), M3(0.6f, -3.22f, 1.6f), M3(0.6f, -3.22f, 3.8f),
               M3(-0.6f, -3.22f, 3.8f), {0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, -1, 0});
    Matrix local = Move(M3(at.x, at.y, base));
    content.AddObject("Lighthouse01", tower, local);

    // The gallery railing round the lantern.
    CMeshBuilder grill;
    for (int i = 0; i < 24; ++i) {
        float a = 2 * kPi * float(i) / 24.0f;
        V3 p = M3(3.05f * std::cos(a), 3.05f * std::sin(a), top + 0.35f);
        grill.Tube("Metal_black", p, p + M3(0, 0, 1.0f), 0.03f * kM, 0.03f * kM, 4, 1.0f);
        float a1 = 2 * kPi * float(i + 1) / 24.0f;
        V3 q = M3(3.05f * std::cos(a1), 3.05f * std::sin(a1), top + 0.35f);
        grill.Tube("Metal_black", p + M3(0, 0, 1.0f), q + M3(0, 0, 1.0f), 0.035f * kM, 0.035f * kM, 4, 1.0f);
        grill.Tube("Metal_black", p + M3(0, 0, 0.5f), q + M3(0, 0, 0.5f), 0.025f * kM, 0.025f * kM, 4, 1.0f);
    }
    content.AddObject("Lighthouse_grill01", grill, ScenePackWriter::Identity(), "Lighthouse01");

    BuildLighthouseLantern(content, M3(at.x, at.y, base), top);
}

void LighthouseBridge(CContent& content, V3& lo, V3& hi)
{
    CMeshBuilder b([](V3 p, V3) { return LightmapUv(p); });
    V2 a = kPointTip, e = kLighthouse + (kPointTip - kLighthouse) * (6.5f / Length2(kPointTip - kLighthouse));
    float za = GroundHeight(a.x, a.y) + 0.3f, ze = GroundHeight(e.x, e.y) + 0.3f;
    V2 dir = (e - a) * (1.0f / Length2(e - a));
    V2 side{-dir.y, dir.x};
    float len = Length2(e - a);
    const int n = 14;
    const float hw = 1.4f;
    for (int i = 0; i < n; ++i) {
        float t0 = float(i) / n, t1 = float(i + 1) / n;
        V2 p0 = a + dir * (len * t0), p1 = a + dir * (len * t1);
        float z0 = Lerp(za, ze, t0) + 0.6f * std::sin(t0 * kPi), z1 = Lerp(za, ze, t1) + 0.6f * std::sin(t1 * kPi);
        auto P = [&](V2 p, float s, float z) { return M3(p.x + side.x * s, p.y + side.y * s, z); };
        b.Quad("Wood_light", P(p0, -hw, z0), P(p1, -hw, z1), P(p1, hw, z1), P(p0, hw, z0), {0, t0 * len / 2},
               {1, t1 * len / 2}, {1, t1 * len / 2}, {0, t0 * len / 2}, {0, 0, 1});
        b.Quad("Wood_dark", P(p0, -hw, z0 - 0.3f), P(p1, -hw, z1 - 0.3f), P(p1, hw, z1 - 0.3f), P(p0, hw, z0 - 0.3f),
               {0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0, -1});
        for (float s : {-hw, hw}) {
            b.Quad("Wood_dark", P(p0, s, z0 - 0.3f), P(p1, s, z1 - 0.3f), P(p1, s, z1), P(p0, s, z0), {0, 0.1f},
                   {1, 0.1f}, {1, 0}, {0, 0}, {side.x * s, side.y * s, 0});
            // Posts and rails thick enough to read from the shore.
            b.Tube("Wood_dark", P(p0, s, z0), P(p0, s, z0 + 1.05f), 0.07f * kM, 0.07f * kM, 4, 1.0f);
            b.Tube("Wood_dark", P(p0, s, z0 + 1.05f), P(p1, s, z1 + 1.05f), 0.06f * kM, 0.06f * kM, 4, 1.0f);
            b.Tube("Metal_black", P(p0, s, z0 + 0.5f), P(p1, s, z1 + 0.5f), 0.03f * kM, 0.03f * kM, 4, 1.0f);
        }
        if (i % 4 == 2) {
            // Stone piers down to the rocks.
            V2 c = p0;
            float ground = std::min(GroundHeight(c.x, c.y), 0.0f) - 1.0f;
            b.Box("Stone_dark", M3(c.x - 0.8f, c.y - 0.8f, ground), M3(c.x + 0.8f, c.y + 0.8f, z0 - 0.3f), 1.5f);
        }
    }
    content.AddObject("Lighthouse_bridge01", b);
    lo = {std::min(a.x, e.x) - hw, std::min(a.y, e.y) - hw, std::min(za, ze) - 0.5f};
    hi = {std::max(a.x, e.x) + hw, std::max(a.y, e.y) + hw, std::max(za, ze) + 3.0f};
}

} // namespace

void BuildStructures(CContent& content)
{
    V3 lo[4], hi[4];
    StoneBridge(content, "Bridge01", 0.0f, 9.0f, lo[0], hi[0]);
    StoneBridge(content, "Bridge02", 99.0f, 9.0f, lo[1], hi[1]);
    Lighthouse(content);
    LighthouseBridge(content, lo[2], hi[2]);
    // The boat station's pier (made with the shed) runs out from the quay.
    lo[3] = {111.8f, kQuayY, 2.0f};
    hi[3] = {116.2f, kQuayY + 48.0f, 6.0f};
    const char* names[4] = {"Bridge_volume01", "Bridge_volume02", "Bridge_volume03", "Bridge_volume04"};
    for (int i = 0; i < 4; ++i)
        Volume(content, names[i], lo[i], hi[i]);
    // Shadow boxes: the boat shed and the terminal's hall darken whoever is inside.
    CMeshBuilder box1, box2;
    box1.Box("Concrete", M3(109.5f, 106.5f, 2.0f), M3(118.5f, 113.5f, 7.0f), 1.0f, true, true);
    box2.Box("Concrete", M3(64.0f, 108.0f, 2.0f), M3(86.0f, 116.0f, 9.0f), 1.0f, true, true);
    content.AddObject("Shadow_Box01", box1, ScenePackWriter::Identity(), std::string(), true);
    content.AddObject("Shadow_Box02", box2, ScenePackWriter::Identity(), std::string(), true);
}

} // namespace SceneGen
