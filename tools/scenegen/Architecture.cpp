#include "Architecture.h"

#include "BuildingLight.h"
#include "Content.h"
#include "Layout.h"
#include "Materials.h"
#include "Scene/Scene.pb.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace SceneGen {

float YawFacing(V2 front)
{
    return std::atan2(front.x, -front.y);
}

namespace {

// Metres to scene units.
V3 U3(float x, float y, float z)
{
    return {x * kM, y * kM, z * kM};
}

// An axis-aligned box in metres.
void BoxM(CMeshBuilder& b, const std::string& m, V3 lo, V3 hi, float tex = 1.0f, bool bottom = false)
{
    b.Box(m, lo * kM, hi * kM, tex, true, bottom);
}

// A point of a facade, `outward` metres out of its wall.
V3 At(const Facade& f, float a, float z, float outward)
{
    return f.origin + f.along * a + f.out * outward + V3{0, 0, z};
}

// A box standing out of the facade: from a0 to a1 along it, z0 to z1, depth d out.
void FacadeBox(CMeshBuilder& b, const std::string& m, const Facade& f, float a0, float a1, float z0, float z1, float d)
{
    V3 p[8];
    for (int i = 0; i < 8; ++i)
        p[i] = At(f, i & 1 ? a1 : a0, i & 2 ? z1 : z0, i & 4 ? d : 0.0f) * kM;
    auto quad = [&](int a, int bb, int c, int dd, V3 n) {
        float s = 1.0f / 1.0f;
        b.Quad(m, p[a], p[bb], p[c], p[dd], {0, 0}, {s, 0}, {s, s}, {0, s}, n);
    };
    quad(4, 5, 7, 6, f.out);              // face
    quad(2, 3, 7, 6, {0, 0, 1});          // top
    quad(0, 1, 5, 4, {0, 0, -1});         // bottom
    quad(0, 2, 6, 4, -f.along);           // ends
    quad(1, 3, 7, 5, f.along);
}

void WindowAt(CMeshBuilder& b, CMeshBuilder* glow, CRandom& rng, const Facade& f, float a, float z0, float w, float h,
              bool lit, const std::string& frame)
{
    float a0 = a - w * 0.5f, a1 = a + w * 0.5f, z1 = z0 + h;
    float out = 0.035f;
    V3 c0 = At(f, a0, z0, out) * kM, c1 = At(f, a1, z0, out) * kM, c2 = At(f, a1, z1, out) * kM,
       c3 = At(f, a0, z1, out) * kM;
    if (lit && glow) {
        float u0, v0;
        LitWindowCell(rng.Int(0, 3), u0, v0);
        glow->Quad("Lit_window", c0, c1, c2, c3, {u0, v0 + 0.5f}, {u0 + 0.5f, v0 + 0.5f}, {u0 + 0.5f, v0}, {u0, v0},
                   f.out);
    } else {
        b.Quad("Window_glass", c0, c1, c2, c3, {0, 1}, {1, 1}, {1, 0}, {0, 0}, f.out);
    }
    const float t = 0.12f, d = 0.09f;
    FacadeBox(b, frame, f, a0 - t, a1 + t, z1, z1 + t, d);
    FacadeBox(b, frame, f, a0 - t, a0, z0, z1, d);
    FacadeBox(b, frame, f, a1, a1 + t, z0, z1, d);
    FacadeBox(b, frame, f, a0 - t - 0.06f, a1 + t + 0.06f, z0 - 0.1f, z0, 0.18f);
}

// Roof over a w x d rectangle (metres) at eave height H, ridge along X.
void GableRoof(CMeshBuilder& b, const BuildingSpec& s, float w, float d, float H, bool alongY)
{
    auto P = [&](float x, float y, float z) { return alongY ? U3(y, x, z) : U3(x, y, z); };
    auto N = [&](V3 n) { return alongY ? V3{n.y, n.x, n.z} : n; };
    const float o = 0.5f;
    float hw = w * 0.5f + o, hd = d * 0.5f + o;
    float rise = s.pitch * d * 0.5f;
    float eave = H - o * s.pitch;
    float ridge = H + rise;
    float slope = std::sqrt(hd * hd + (ridge - eave) * (ridge - eave));
    for (float side : {-1.0f, 1.0f}) {
        V3 n = Normalize(N({0, side * rise, d * 0.5f}));
        b.Quad(s.roof, P(-hw, side * hd, eave), P(hw, side * hd, eave), P(hw, 0, ridge), P(-hw, 0, ridge),
               {0, slope / 3}, {2 * hw / 3, slope / 3}, {2 * hw / 3, 0}, {0, 0}, n);
        // Underside of the eaves, seen from the street.
        b.Quad("Wood_dark", P(-hw, side * hd, eave - 0.05f), P(hw, side * hd, eave - 0.05f),
               P(hw, side * d * 0.5f, H - 0.05f), P(-hw, side * d * 0.5f, H - 0.05f), {0, 0}, {4, 0}, {4, 0.3f},
               {0, 0.3f}, {0, 0, -1});
        // Gable end walls.
        float x = side * w * 0.5f;
        V3 gn = N({side, 0, 0});
        b.TriangleSmooth(s.wall, {P(x, -d * 0.5f, H), gn, {0, rise / 3}, {}}, {P(x, d * 0.5f, H), gn, {d / 3, rise / 3}, {}},
                         {P(x, 0, ridge), gn, {d / 6, 0}, {}});
    }
    (void)slope;
}

// Hip roof: a short ridge along X, four slopes.
void HipRoof(CMeshBuilder& b, const BuildingSpec& s, float w, float d, float H)
{
    const float o = 0.5f;
    float hw = w * 0.5f + o, hd = d * 0.5f + o;
    float rise = s.pitch * std::min(w, d) * 0.5f;
    float eave = H - o * s.pitch;
    float ridge = H + rise;
    float r = std::max(0.0f, hw - hd);
    for (float side : {-1.0f, 1.0f}) {
        V3 n = Normalize({0, side * rise, hd});
        b.Quad(s.roof, U3(-hw, side * hd, eave), U3(hw, side * hd, eave), U3(r, 0, ridge), U3(-r, 0, ridge), {0, 2},
               {2 * hw / 3, 2}, {(hw + r) / 3, 0}, {(hw - r) / 3, 0}, n);
        V3 ne = Normalize({side * rise, 0, hd});
        b.TriangleSmooth(s.roof, {U3(side * hw, -hd, eave), ne, {0, 2}, {}}, {U3(side * hw, hd, eave), ne, {2 * hd / 3, 2}, {}},
                         {U3(side * r, 0, ridge), ne, {hd / 3, 0}, {}});
        b.Quad("Wood_dark", U3(-hw, side * hd, eave - 0.05f), U3(hw, side * hd, eave - 0.05f),
               U3(w * 0.5f, side * d * 0.5f, H - 0.05f), U3(-w * 0.5f, side * d * 0.5f, H - 0.05f), {0, 0}, {4, 0},
               {4, 0.3f}, {0, 0.3f}, {0, 0, -1});
    }
}

// The door opening: half its width, and its top above the ground floor
// (which lies at 0.5 m, on the plinth).
constexpr float kDoorHalfWidth = 0.6f;
constexpr float kDoorTop = 2.75f;

// The door leaf as its own object turning about its hinge: its local frame
// has X along the front, Y into the house and Z up, with the origin at the
// foot of the hinge. It is parented to the house, so its frames are in the
// house's space. The dummies stand on the ground in the world.
void AddSwingingDoor(CContent& content, const BuildingSpec& s, const Matrix& house, V3 hingeMetres)
{
    CMeshBuilder leaf;
    const float width = kDoorHalfWidth * 2.0f - 0.04f, height = kDoorTop - 0.5f - 0.02f;
    const float outer = -0.04f, inner = 0.02f;   // the leaf's faces (Y), proud of the wall by a little
    auto p = [](float x, float y, float z) { return V3{x * kM, y * kM, z * kM}; };
    const float x0 = 0.02f, x1 = x0 + width;
    leaf.Quad(s.door, p(x0, outer, 0), p(x1, outer, 0), p(x1, outer, height), p(x0, outer, height), {0, 1}, {1, 1},
              {1, 0}, {0, 0}, {0, -1, 0});
    leaf.Quad(s.door, p(x1, inner, 0), p(x0, inner, 0), p(x0, inner, height), p(x1, inner, height), {0, 1}, {1, 1},
              {1, 0}, {0, 0}, {0, 1, 0});
    // Edges, and a knob on either side.
    leaf.Quad("Wood_dark", p(x0, outer, height), p(x1, outer, height), p(x1, inner, height), p(x0, inner, height),
              {0, 0}, {1, 0}, {1, 0.05f}, {0, 0.05f}, {0, 0, 1});
    leaf.Quad("Wood_dark", p(x0, outer, 0), p(x0, inner, 0), p(x0, inner, height), p(x0, outer, height), {0, 0},
              {0.05f, 0}, {0.05f, 1}, {0, 1}, {-1, 0, 0});
    leaf.Quad("Wood_dark", p(x1, inner, 0), p(x1, outer, 0), p(x1, outer, height), p(x1, inner, height), {0, 0},
              {0.05f, 0}, {0.05f, 1}, {0, 1}, {1, 0, 0});
    leaf.Box("Metal_black", p(x1 - 0.14f, outer - 0.07f, 1.0f), p(x1 - 0.08f, inner + 0.07f, 1.08f), 0.1f);

    char name[32];
    std::snprintf(name, sizeof name, "Door%02d", s.doorNumber);
    V3 hinge = hingeMetres * kM;
    ScenePack::GeomObject& door = content.AddObject(name, leaf, Mul(RotZ(DoorAngle(0)), Move(hinge)), s.name);
    for (int i = 1; i < kDoorFrames; ++i)
        content.Writer().AddMatrixFrame(*door.mutable_object(), i * kDoorFrameMs,
                                        Mul(RotZ(DoorAngle(i)), Move(hinge)));

    // Where people wait: in the middle of the hall, a metre in, and a step out on the ground in front.
    V3 middle = hingeMetres + V3{kDoorHalfWidth, 0, 0};
    V3 inside = TransformPoint(house, (middle + V3{0, 1.1f, 0}) * kM);
    V3 outside = TransformPoint(house, (middle + V3{0, -1.5f, 0}) * kM);
    outside.z = content.Ground(outside.x, outside.y);
    CMeshBuilder none;
    std::snprintf(name, sizeof name, "In_Dummy%02d", s.doorNumber);
    content.AddObject(name, none, Move(inside));
    std::snprintf(name, sizeof name, "Out_Dummy%02d", s.doorNumber);
    content.AddObject(name, none, Move(outside));
}

} // namespace

float DoorAngle(int frame)
{
    // Open over the first ten frames, closed again over the next ten, easing
    // in and out so the door does not jerk at either end.
    const float open = 1.45f;   // about 83 degrees: the leaf stops short of the hall's wall
    float t = frame <= 10 ? float(frame) / 10.0f : float(std::max(0, 20 - frame)) / 10.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return open * t * t * (3.0f - 2.0f * t);
}

V3 BuildHouse(CContent& content, const BuildingSpec& s)
{
    CRandom rng = content.Random("house " + s.name);
    CMeshBuilder b;
    CMeshBuilder glow;
    const float w = s.width, d = s.depth;
    const float H = float(s.floors) * s.floorHeight;
    float yaw = YawFacing(s.front);

    // Stand the house on the highest ground under it; the plinth reaches
    // down to the lowest.
    float c = std::cos(yaw), sn = std::sin(yaw);
    auto world = [&](float x, float y) { return V2{s.centre.x + x * c - y * sn, s.centre.y + x * sn + y * c}; };
    float gmin = 1e9f, gmax = -1e9f;
    for (float fx : {-0.5f, 0.0f, 0.5f})
        for (float fy : {-0.5f, 0.0f, 0.5f}) {
            V2 p = world(fx * w, fy * d);
            float g = GroundHeight(p.x, p.y);
            gmin = std::min(gmin, g);
            gmax = std::max(gmax, g);
        }
    float base = gmax + 0.25f;
    float drop = base - gmin + 0.4f;
    BoxM(b, s.trim, {-w * 0.5f - 0.08f, -d * 0.5f - 0.08f, -drop}, {w * 0.5f + 0.08f, d * 0.5f + 0.08f, 0.5f}, 1.5f);

    // Walls.
    Facade facades[4] = {
        {{-w * 0.5f, -d * 0.5f, 0}, {1, 0, 0}, {0, -1, 0}, w},
        {{w * 0.5f, d * 0.5f, 0}, {-1, 0, 0}, {0, 1, 0}, w},
        {{w * 0.5f, -d * 0.5f, 0}, {0, 1, 0}, {1, 0, 0}, d},
        {{-w * 0.5f, d * 0.5f, 0}, {0, -1, 0}, {-1, 0, 0}, d},
    };
    // The door sits in the middle of the front; a swinging door needs a
    // real opening in the wall and a little hall behind it, or the open door
    // would show the hollow inside of the house.
    const float da = w * 0.5f;
    const bool swinging = s.doorNumber > 0;
    for (int fi = 0; fi < 4; ++fi) {
        const Facade& f = facades[fi];
        if (fi == 0 && swinging) {
            auto at = [&](float along, float z) { return At(f, along, z, 0.0f) * kM; };
            float l = da - kDoorHalfWidth, r = da + kDoorHalfWidth;
            b.Wall(s.wall, at(0, 0.5f), at(l, 0.5f), (H - 0.5f) * kM, f.out, 3.0f, 3.0f);
            b.Wall(s.wall, at(r, 0.5f), at(f.length, 0.5f), (H - 0.5f) * kM, f.out, 3.0f, 3.0f, r / 3.0f);
            b.Wall(s.wall, at(l, kDoorTop), at(r, kDoorTop), (H - kDoorTop) * kM, f.out, 3.0f, 3.0f, l / 3.0f);
            // The hall: its walls and ceiling face inwards.
            const float deep = 1.6f;
            auto in = [&](float along, float z, float inward) { return At(f, along, z, -inward) * kM; };
            b.Quad("Plaster_cream", in(l, 0.5f, deep), in(r, 0.5f, deep), in(r, kDoorTop, deep), in(l, kDoorTop, deep),
                   {0, 1}, {1, 1}, {1, 0}, {0, 0}, f.out);
            b.Quad("Plaster_cream", in(l, 0.5f, 0), in(l, 0.5f, deep), in(l, kDoorTop, deep), in(l, kDoorTop, 0),
                   {0, 1}, {1, 1}, {1, 0}, {0, 0}, f.along);
            b.Quad("Plaster_cream", in(r, 0.5f, 0), in(r, 0.5f, deep), in(r, kDoorTop, deep), in(r, kDoorTop, 0),
                   {0, 1}, {1, 1}, {1, 0}, {0, 0}, -f.along);
            b.Quad("Wood_dark", in(l, kDoorTop, 0), in(r, kDoorTop, 0), in(r, kDoorTop, deep), in(l, kDoorTop, deep),
                   {0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0, -1});
            continue;
        }
        V3 a = f.origin * kM, e = (f.origin + f.along * f.length) * kM;
        a.z = e.z = 0.5f * kM;
        b.Wall(s.wall, a, e, (H - 0.5f) * kM, f.out, 3.0f, 3.0f);
    }
    const std::string frame = s.wall.rfind("Boards", 0) == 0 ? "Boards_white" : "Plaster_white";
    // Windows, floor by floor; the front's ground floor keeps its middle for the door.
    for (int fi = 0; fi < 4; ++fi) {
        const Facade& f = facades[fi];
        int n = std::max(1, int((f.length - 1.2f) / s.windowSpacing));
        float step = f.length / float(n);
        for (int floor = 0; floor < s.floors; ++floor) {
            bool shop = s.shopFront && floor == 0 && fi == 0;
            float ww = shop ? std::min(step - 0.8f, 2.6f) : s.windowWidth;
            float wh = shop ? 2.1f : s.windowHeight;
            float z0 = float(floor) * s.floorHeight + (shop ? 0.7f : 1.0f);
            for (int k = 0; k < n; ++k) {
                float a = step * (float(k) + 0.5f);
                if (fi == 0 && floor == 0 && std::fabs(a - f.length * 0.5f) < 1.1f)
                    continue;
                bool blank = false;
                for (auto [lo, hi] : s.blankGroundFront)
                    blank = blank || (fi == 0 && floor == 0 && a + ww * 0.5f > lo && a - ww * 0.5f < hi);
                if (blank)
                    continue;
                if (fi >= 2 && rng.Chance(0.35f))
                    continue;   // side walls keep some blank bays
                bool lit = !s.glowName.empty() && rng.Chance(shop ? 0.85f : s.litShare);
                WindowAt(b, &glow, rng, f, a, z0, ww, wh, lit, frame);
                if (shop) {
                    // A canvas awning over each shop window.
                    V3 w0 = At(f, a - ww * 0.5f - 0.2f, z0 + wh + 0.45f, 0.0f) * kM;
                    V3 w1 = At(f, a + ww * 0.5f + 0.2f, z0 + wh + 0.45f, 0.0f) * kM;
                    V3 o1 = At(f, a + ww * 0.5f + 0.2f, z0 + wh - 0.15f, 1.1f) * kM;
                    V3 o0 = At(f, a - ww * 0.5f - 0.2f, z0 + wh - 0.15f, 1.1f) * kM;
                    V3 up = Normalize(f.out * 0.6f + V3{0, 0, 1.1f});
                    b.Quad(s.door == "Door_red" ? "Boards_red" : "Boards_green", w0, w1, o1, o0, {0, 0}, {1, 0}, {1, 0.3f},
                           {0, 0.3f}, up);
                    b.Quad("Wood_dark", w0, w1, o1, o0, {0, 0}, {1, 0}, {1, 0.3f}, {0, 0.3f}, -up);
                } else if (frame == "Boards_white" && fi < 2) {
                    // Shutters beside the cottage windows.
                    FacadeBox(b, "Wood_dark", f, a - ww * 0.5f - 0.62f, a - ww * 0.5f - 0.14f, z0, z0 + wh, 0.05f);
                    FacadeBox(b, "Wood_dark", f, a + ww * 0.5f + 0.14f, a + ww * 0.5f + 0.62f, z0, z0 + wh, 0.05f);
                }
            }
        }
        // Bands: a cornice under the roof, string courses between floors.
        FacadeBox(b, s.trim, f, -0.1f, f.length + 0.1f, H - 0.3f, H, 0.16f);
        for (int floor = 1; floor < s.floors; ++floor)
            FacadeBox(b, s.trim, f, -0.05f, f.length + 0.05f, floor * s.floorHeight - 0.1f, floor * s.floorHeight + 0.05f,
                      0.07f);
    }
    // The door, with a transom and fanlight over it, its frame, canopy and step.
    const Facade& front = facades[0];
    const float hw = kDoorHalfWidth;
    if (!swinging) {
        V3 d0 = At(front, da - hw, 0.5f, 0.04f) * kM, d1 = At(front, da + hw, 0.5f, 0.04f) * kM;
        V3 up{0, 0, (kDoorTop - 0.5f) * kM};
        b.Quad(s.door, d0, d1, d1 + up, d0 + up, {0, 1}, {1, 1}, {1, 0}, {0, 0}, front.out);
    }
    FacadeBox(b, frame, front, da - hw, da + hw, kDoorTop, kDoorTop + 0.1f, 0.08f);
    FacadeBox(b, frame, front, da - hw - 0.15f, da + hw + 0.15f, 3.15f, 3.3f, 0.12f);
    FacadeBox(b, frame, front, da - hw - 0.15f, da - hw, 0.5f, 3.15f, 0.12f);
    FacadeBox(b, frame, front, da + hw, da + hw + 0.15f, 0.5f, 3.15f, 0.12f);
    FacadeBox(b, s.trim, front, da - 0.9f, da + 0.9f, 0.0f, 0.5f, 0.6f);
    FacadeBox(b, "Wood_dark", front, da - 1.0f, da + 1.0f, 3.35f, 3.47f, 0.9f);
    {
        // The fanlight glows when someone is at home.
        V3 f0 = At(front, da - hw, kDoorTop + 0.1f, 0.03f) * kM, f1 = At(front, da + hw, kDoorTop + 0.1f, 0.03f) * kM;
        V3 fu{0, 0, (3.15f - kDoorTop - 0.1f) * kM};
        if (!s.glowName.empty())
            glow.Quad("Lit_window", f0, f1, f1 + fu, f0 + fu, {0.1f, 0.45f}, {0.4f, 0.45f}, {0.4f, 0.35f},
                      {0.1f, 0.35f}, front.out);
        else
            b.Quad("Window_glass", f0, f1, f1 + fu, f0 + fu, {0, 1}, {1, 1}, {1, 0}, {0, 0}, front.out);
    }

    // Roof.
    switch (s.roofKind) {
    case ERoof::Gable: GableRoof(b, s, w, d, H, false); break;
    case ERoof::GableY: GableRoof(b, s, d, w, H, true); break;
    case ERoof::Hip: HipRoof(b, s, w, d, H); break;
    case ERoof::Flat:
        BoxM(b, s.trim, {-w * 0.5f, -d * 0.5f, H}, {w * 0.5f, -d * 0.5f + 0.3f, H + 0.8f}, 1.0f);
        BoxM(b, s.trim, {-w * 0.5f, d * 0.5f - 0.3f, H}, {w * 0.5f, d * 0.5f, H + 0.8f}, 1.0f);
        BoxM(b, s.trim, {-w * 0.5f, -d * 0.5f, H}, {-w * 0.5f + 0.3f, d * 0.5f, H + 0.8f}, 1.0f);
        BoxM(b, s.trim, {w * 0.5f - 0.3f, -d * 0.5f, H}, {w * 0.5f, d * 0.5f, H + 0.8f}, 1.0f);
        b.Quad("Concrete", U3(-w * 0.5f, -d * 0.5f, H + 0.05f), U3(w * 0.5f, -d * 0.5f, H + 0.05f),
               U3(w * 0.5f, d * 0.5f, H + 0.05f), U3(-w * 0.5f, d * 0.5f, H + 0.05f), {0, 0}, {w / 4, 0},
               {w / 4, d / 4}, {0, d / 4}, {0, 0, 1});
        break;
    }
    // Chimneys rise through the roof near the ridge.
    float ridgeZ = s.roofKind == ERoof::Flat ? H + 0.8f : H + s.pitch * std::min(w, d) * 0.5f;
    for (int k = 0; k < s.chimneys; ++k) {
        float x = (s.chimneys == 1 ? 0.25f : (k == 0 ? -0.3f : 0.3f)) * w + rng.Range(-0.5f, 0.5f);
        float y = rng.Range(-0.6f, 0.6f);
        BoxM(b, "Brick_red", {x - 0.4f, y - 0.35f, H}, {x + 0.4f, y + 0.35f, ridgeZ + 1.1f}, 1.0f);
        BoxM(b, s.trim, {x - 0.5f, y - 0.45f, ridgeZ + 1.1f}, {x + 0.5f, y + 0.45f, ridgeZ + 1.25f}, 1.0f);
    }

    if (s.extra)
        s.extra(b, glow);
    Matrix local = Mul(RotZ(yaw), Move(U3(s.centre.x, s.centre.y, base)));
    MapHouseLightmap(content, b, HouseShape{local, w, d, H, -drop});
    content.AddObject(s.name, b, local);
    if (!glow.Empty())
        content.AddObject(s.glowName, glow, ScenePackWriter::Identity(), s.name);
    if (swinging)
        AddSwingingDoor(content, s, local, At(front, da - hw, 0.5f, 0.0f));
    content.footprints.push_back(Footprint{U3(s.centre.x, s.centre.y, base), w * 0.5f * kM, d * 0.5f * kM, yaw});
    if (w >= 10.0f && H >= 5.0f) {
        // An occluder for the engine's visibility test: a rectangle flat in
        // its own XY plane, stood up inside the house along its length.
        CMeshBuilder occluder;
        float hl = (w * 0.5f - 0.5f) * kM, top = (H - 0.3f) * kM;
        occluder.Quad("Concrete", {-hl, 0, 0}, {hl, 0, 0}, {hl, top, 0}, {-hl, top, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 1},
                      {0, 0, 1});
        content.AddObject(s.name + "_Occluder01", occluder, RotX(kPi * 0.5f), s.name, true);
    }
    return TransformPoint(local, At(front, da, 0.0f, 1.5f) * kM);
}

} // namespace SceneGen
