// Street furniture, the harbour's boats and ropes, the animated flag, raven
// and bat, the water tower and radio mast, the fountain, the sound and scale
// dummies and the grass surface with its blade sample.
#include "Architecture.h"
#include "Lights.h"
#include "PropsLocal.h"
#include "Terrain.h"
#include "Town.h"

#include <cmath>
#include <cstdio>

namespace SceneGen {

namespace {

// A hull lofted from half-ellipse sections, pointed at the bow (local -Y).
void Boat(CMeshBuilder& b, float length, float beam, float depth, bool cabin, bool mast)
{
    const int sections = 10, around = 8;
    auto section = [&](int i) {
        float t = float(i) / sections;                 // 0 stern .. 1 bow
        float width = beam * 0.5f * std::sqrt(std::max(0.02f, 1.0f - std::pow(t * 1.2f - 0.2f, 2.0f))) *
                      (t < 0.2f ? 0.85f + 0.75f * t : 1.0f);
        float y = length * (0.5f - t);
        return std::pair<float, float>{y, width};
    };
    for (int i = 0; i < sections; ++i)
        for (int k = 0; k < around; ++k) {
            auto [y0, w0] = section(i);
            auto [y1, w1] = section(i + 1);
            float a0 = kPi * float(k) / around, a1 = kPi * float(k + 1) / around;
            auto P = [&](float y, float w, float a) { return M3(-std::cos(a) * w, y, -std::sin(a) * depth + depth * 0.35f); };
            V3 p0 = P(y0, w0, a0), p1 = P(y0, w0, a1), p2 = P(y1, w1, a1), p3 = P(y1, w1, a0);
            V3 mid = (p0 + p2) * 0.5f;
            V3 out = Normalize(V3{mid.x, 0, mid.z - depth * 0.35f * kM + depth * 0.3f * kM});
            b.Quad("Paint_boat", p0, p1, p2, p3, {float(k) / around, float(i) / sections},
                   {float(k + 1) / around, float(i) / sections}, {float(k + 1) / around, float(i + 1) / sections},
                   {float(k) / around, float(i + 1) / sections}, out);
        }
    // Deck.
    for (int i = 0; i < sections; ++i) {
        auto [y0, w0] = section(i);
        auto [y1, w1] = section(i + 1);
        float z = depth * 0.35f;
        b.Quad("Wood_light", M3(-w0, y0, z), M3(w0, y0, z), M3(w1, y1, z), M3(-w1, y1, z), {0, y0 / 2}, {1, y0 / 2},
               {1, y1 / 2}, {0, y1 / 2}, {0, 0, 1});
    }
    if (cabin) {
        b.Box("Boards_white", M3(-beam * 0.3f, length * 0.05f, depth * 0.35f),
              M3(beam * 0.3f, length * 0.3f, depth * 0.35f + 1.6f), 2.0f);
        b.Box("Window_glass", M3(-beam * 0.28f, length * 0.04f, depth * 0.35f + 0.8f),
              M3(beam * 0.28f, length * 0.06f, depth * 0.35f + 1.4f), 1.0f);
    }
    if (mast)
        b.Cylinder("Wood_dark", M3(0, -length * 0.1f, depth * 0.35f), 0.08f * kM, 0.05f * kM, length * 1.1f * kM, 6,
                   1.0f, 4.0f, true);
    // A moored boat shows a lantern at night; on the harbour's dark water it
    // is the light the quay's shots see mirrored in front of them.
    const float deck = depth * 0.35f;
    b.Cylinder("Metal_black", M3(0, -length * 0.36f, deck), 0.03f * kM, 0.03f * kM, 1.3f * kM, 5, 1.0f, 1.0f, true);
    b.Sphere("Lamp_warm", M3(0, -length * 0.36f, deck + 1.45f), M3(0.13f, 0.13f, 0.17f), 4, 6);
}

void Bench(CMeshBuilder& b, V3 at, float yaw)
{
    Placer p(b, at, yaw);
    b.Box("Wood_light", M3(-0.9f, -0.22f, 0.42f), M3(0.9f, 0.22f, 0.48f), 1.0f);
    b.Box("Wood_light", M3(-0.9f, 0.2f, 0.55f), M3(0.9f, 0.25f, 0.9f), 1.0f);
    for (float x : {-0.75f, 0.75f}) {
        b.Box("Metal_black", M3(x - 0.04f, -0.2f, 0), M3(x + 0.04f, -0.15f, 0.42f), 1.0f);
        b.Box("Metal_black", M3(x - 0.04f, 0.17f, 0), M3(x + 0.04f, 0.22f, 0.9f), 1.0f);
    }
}

// A mesh-animated object: the same mesh built at several times.
void MeshFrames(CContent& content, const char* name, const Matrix& local, int frames, int stepMs,
                const std::function<void(CMeshBuilder&, float phase)>& build, bool hidden = false)
{
    CMeshBuilder first;
    build(first, 0.0f);
    // Not welded: every frame must keep the first frame's vertices one for one.
    ScenePack::GeomObject& object = content.AddObject(name, first, local, std::string(), hidden, false);
    for (int f = 1; f < frames; ++f) {
        CMeshBuilder b;
        build(b, float(f) / float(frames - 1));
        b.Emit(content.Writer(), content.Writer().AddMeshFrame(object, f * stepMs));
    }
}

// A bird of a body, head and two wings that beat with the phase.
void Bird(CMeshBuilder& b, const std::string& material, float span, float beat)
{
    float s = span * kM;
    b.Sphere(material, {0, 0, 0}, {s * 0.09f, s * 0.22f, s * 0.09f}, 4, 6);
    b.Sphere(material, {0, -s * 0.24f, s * 0.05f}, {s * 0.07f, s * 0.07f, s * 0.07f}, 4, 6);
    for (float side : {-1.0f, 1.0f}) {
        float lift = std::sin(beat) * 0.5f;
        V3 root{side * s * 0.06f, 0, 0};
        V3 tip{side * s * 0.5f * std::cos(lift), s * 0.08f, s * 0.5f * std::sin(lift)};
        V3 back{side * s * 0.1f, s * 0.18f, 0};
        b.Quad(material, root, tip, tip + V3{0, s * 0.12f, 0}, back, {0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0, 1});
        b.Quad(material, root, back, tip + V3{0, s * 0.12f, 0}, tip, {0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0, -1});
    }
}

} // namespace

void BuildFurniture(CContent& content)
{
    CRandom rng = content.Random("furniture");
    // Boats in the harbour.
    struct Moored
    {
        const char* name;
        V2 at;
        float yaw, length;
        bool cabin, mast;
    };
    const Moored boats[] = {{"Boat01", {123, 140}, 0.05f, 9.0f, true, false},
                            {"Boat02", {96, 152}, 1.2f, 6.0f, false, false},
                            {"Boat03", {58, 142}, -0.4f, 8.0f, false, true}};
    for (const Moored& m : boats) {
        CMeshBuilder b;
        Boat(b, m.length, m.length * 0.34f, 1.2f, m.cabin, m.mast);
        content.AddObject(m.name, b, Mul(RotZ(m.yaw), Move(M3(m.at.x, m.at.y, 0.0f))));
    }
    // Mooring ropes from the pier's bollards to the first boat: each hangs
    // from its bollard, its local Z along the span so a turn about Z sways it.
    CMeshBuilder bollards;
    const int ropeNumbers[] = {1, 2, 4, 5, 7};
    for (int i = 0; i < 5; ++i) {
        V3 a = M3(116.2f, 126.0f + 6.0f * float(i), 3.0f);
        V3 e = M3(121.0f + 0.3f * float(i), 132.0f + 5.0f * float(i), 0.9f);
        bollards.Cylinder("Metal_black", a - M3(0, 0, 0.4f), 0.15f * kM, 0.13f * kM, 0.45f * kM, 6, 1.0f, 1.0f, true);
        V3 z = Normalize(e - a);
        V3 x = Normalize(Cross({0, 0, 1}, z));
        V3 y = Cross(z, x);
        Matrix frame = {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, a.x, a.y, a.z, 1};
        float len = Length(e - a);
        CMeshBuilder rope;
        const int n = 8;
        for (int k = 0; k < n; ++k) {
            float t0 = float(k) / n, t1 = float(k + 1) / n;
            // The sag hangs along the local axis that points most downwards.
            V3 down = Normalize(V3{Dot(V3{0, 0, -1}, x), Dot(V3{0, 0, -1}, y), 0});
            V3 p0 = V3{0, 0, len * t0} + down * (4.0f * 0.06f * len * t0 * (1 - t0));
            V3 p1 = V3{0, 0, len * t1} + down * (4.0f * 0.06f * len * t1 * (1 - t1));
            rope.Tube("Wood_dark", p0, p1, 0.03f * kM, 0.03f * kM, 4, 1.0f);
        }
        char name[16];
        std::snprintf(name, sizeof name, "Rope%02d", ropeNumbers[i]);
        content.AddObject(name, rope, frame);
    }
    content.AddObject("Bollards01", bollards);

    // Crates, barrels and a stack of lobster pots on the quay.
    CMeshBuilder cargo;
    for (int i = 0; i < 9; ++i) {
        float x = 100.0f + rng.Range(-4.0f, 6.0f), y = 114.0f + rng.Range(0.0f, 3.0f);
        V3 at = OnGround(x, y, 0.0f);
        if (i % 3 == 2) {
            cargo.Cylinder("Wood_dark", at, 0.3f * kM, 0.34f * kM, 0.9f * kM, 10, 2.0f, 1.0f, true);
        } else {
            float size = rng.Range(0.6f, 0.9f);
            cargo.BoxYaw("Wood_light", at + M3(0, 0, size * 0.5f), M3(size * 0.5f, size * 0.5f, size * 0.5f),
                         rng.Range(0.0f, 1.5f), 1.0f);
        }
    }
    for (int i = 0; i < 6; ++i)
        cargo.BoxYaw("Metal_black", OnGround(128.0f + float(i % 3) * 0.9f, 115.0f, 0.3f + 0.6f * float(i / 3)),
                     M3(0.4f, 0.3f, 0.3f), 0.0f, 1.0f);
    content.AddObject("Harbour_cargo01", cargo);

    // The flag on its pole before the mayor's house, waving in a loop.
    V3 pole = OnGround(50, -31.5f, 0.0f);
    CMeshBuilder flagpole;
    flagpole.Cylinder("Metal_black", pole, 0.07f * kM, 0.05f * kM, 9.0f * kM, 6, 1.0f, 3.0f, true);
    flagpole.Sphere("Gold_leaf", pole + M3(0, 0, 9.1f), M3(0.12f, 0.12f, 0.12f), 4, 6);
    content.AddObject("Flagpole01", flagpole);
    MeshFrames(content, "Flag01", Move(pole + M3(0.06f, 0, 7.2f)), 16, 80, [](CMeshBuilder& b, float phase) {
        const int nx = 8, nz = 4;
        auto P = [&](int i, int k) {
            float x = 2.4f * float(i) / nx, z = 1.6f * float(k) / nz;
            float wave = 0.22f * std::sin(x * 2.4f - phase * 2 * kPi) * (x / 2.4f);
            return M3(x, wave, z - 1.6f);
        };
        for (int i = 0; i < nx; ++i)
            for (int k = 0; k < nz; ++k) {
                V3 p0 = P(i, k), p1 = P(i + 1, k), p2 = P(i + 1, k + 1), p3 = P(i, k + 1);
                V3 n = Normalize(Cross(p1 - p0, p3 - p0));
                b.Quad("Flag", p0, p1, p2, p3, {float(i) / nx, 1 - float(k) / nz}, {float(i + 1) / nx, 1 - float(k) / nz},
                       {float(i + 1) / nx, 1 - float(k + 1) / nz}, {float(i) / nx, 1 - float(k + 1) / nz}, n);
            }
    });

    // The raven on the church ridge: 180 frames' worth of motion in 6 s
    // (hop, look round, flap), sampled every 500 ms.
    MeshFrames(content, "Raven01", Move(OnGround(-100, -66, 14.6f)), 13, 500, [](CMeshBuilder& b, float phase) {
        float beat = phase > 0.66f ? std::sin(phase * 60.0f) * 0.9f : -0.6f;
        Bird(b, "Metal_black", 0.9f, beat);
    });
    // The bat the flock is cloned from: one material, 19 frames of wing beat.
    MeshFrames(content, "Bird01", Move(M3(0, 50, 150)), 19, 33,
               [](CMeshBuilder& b, float phase) { Bird(b, "Metal_black", 0.5f, std::sin(phase * 2 * kPi) * 1.1f); }, true);

    // The water tower on the hill.
    CMeshBuilder tower;
    V3 wt = OnGround(168, -192, 0.0f);
    for (int i = 0; i < 4; ++i) {
        float a = kPi * 0.25f + kPi * 0.5f * float(i);
        V3 foot = wt + M3(4.2f * std::cos(a), 4.2f * std::sin(a), -0.5f);
        V3 top = wt + M3(2.8f * std::cos(a), 2.8f * std::sin(a), 15.0f);
        tower.Tube("Metal_green", foot, top, 0.22f * kM, 0.18f * kM, 6, 4.0f);
        tower.Box("Concrete", foot + M3(-0.5f, -0.5f, -0.3f), foot + M3(0.5f, 0.5f, 0.8f), 1.0f);
    }
    tower.Cylinder("Metal_green", wt + M3(0, 0, 15.0f), 4.0f * kM, 4.0f * kM, 6.0f * kM, 16, 3.0f, 3.0f, false);
    tower.Cylinder("Slate", wt + M3(0, 0, 21.0f), 4.4f * kM, 0.2f * kM, 2.2f * kM, 16, 3.0f, 2.0f, false);
    tower.Cylinder("Metal_black", wt + M3(0, 0, 14.7f), 4.6f * kM, 4.6f * kM, 0.3f * kM, 16, 3.0f, 1.0f, true);
    content.AddObject("Watertower01", tower);
    content.footprints.push_back({wt, 500, 500, 0});

    // The radio mast and its equipment hut.
    CMeshBuilder mast;
    V3 mb = OnGround(-62, -178, 0.0f);
    for (int i = 0; i < 3; ++i) {
        float a = 2 * kPi * float(i) / 3.0f;
        V3 foot = mb + M3(1.6f * std::cos(a), 1.6f * std::sin(a), -0.3f);
        V3 top = mb + M3(0.25f * std::cos(a), 0.25f * std::sin(a), 38.0f);
        mast.Tube("Metal_red", foot, top, 0.12f * kM, 0.06f * kM, 5, 6.0f);
        float a1 = 2 * kPi * float(i + 1) / 3.0f;
        for (float z = 2.0f; z < 36.0f; z += 3.0f) {
            float r0 = Lerp(1.6f, 0.25f, z / 38.0f), r1 = Lerp(1.6f, 0.25f, (z + 3.0f) / 38.0f);
            mast.Tube("Metal_black", mb + M3(r0 * std::cos(a), r0 * std::sin(a), z),
                      mb + M3(r1 * std::cos(a1), r1 * std::sin(a1), z + 3.0f), 0.03f * kM, 0.03f * kM, 4, 1.0f);
        }
    }
    content.AddObject("Mast01", mast);
    CMeshBuilder beacon;
    beacon.Sphere("Lamp_red", mb + M3(0, 0, 38.4f), M3(0.3f, 0.3f, 0.3f), 5, 8);
    content.AddObject("Mast_light01", beacon);
    content.footprints.push_back({mb, 300, 300, 0});
    BuildingSpec hut;
    hut.name = "Tel_com01";
    hut.centre = {-72, -170};
    hut.front = {0.6f, 0.8f};
    hut.width = 7;
    hut.depth = 5;
    hut.floors = 1;
    hut.floorHeight = 3.0f;
    hut.wall = "Concrete";
    hut.trim = "Metal_green";
    hut.door = "Door_blue";
    hut.roofKind = ERoof::Flat;
    hut.chimneys = 0;
    hut.glowName = "W_glow_hut01";
    BuildHouse(content, hut);

    // The fountain in the middle of the square.
    CMeshBuilder fountain;
    V3 fc = OnGround(50, -3, 0.1f);
    fountain.Cylinder("Stone_wall", fc, 4.6f * kM, 4.6f * kM, 0.7f * kM, 24, 6.0f, 1.0f, false);
    fountain.Cylinder("Stone_dark", fc + M3(0, 0, 0.7f), 4.8f * kM, 4.8f * kM, 0.12f * kM, 24, 6.0f, 1.0f, false);
    fountain.Cylinder("Water_simple", fc + M3(0, 0, 0.5f), 4.5f * kM, 4.5f * kM, 0.01f * kM, 24, 1.0f, 1.0f, true);
    fountain.Cylinder("Marble", fc, 0.7f * kM, 0.5f * kM, 2.2f * kM, 12, 2.0f, 1.0f, true);
    fountain.Cylinder("Marble", fc + M3(0, 0, 2.2f), 0.3f * kM, 1.8f * kM, 0.5f * kM, 16, 3.0f, 1.0f, true);
    fountain.Cylinder("Marble", fc + M3(0, 0, 2.7f), 0.25f * kM, 0.15f * kM, 1.0f * kM, 10, 1.0f, 1.0f, true);
    fountain.Sphere("Gold_leaf", fc + M3(0, 0, 3.85f), M3(0.2f, 0.2f, 0.2f), 5, 8);
    content.AddObject("Fountain01", fountain);

    // Benches and bins round the squares and along the quay.
    CMeshBuilder benches, bins;
    const struct
    {
        V2 p;
        float yaw;
    } seats[] = {{{42, -12}, 0}, {{58, -12}, 0}, {{42, 6}, kPi}, {{58, 6}, kPi}, {{-110, -14}, kPi},
                 {{-90, -14}, kPi}, {{45, 116}, kPi}, {{100, 116}, kPi}, {{110, -66}, 0}, {{-8, -30}, kPi * 0.5f}};
    for (const auto& s : seats) {
        Bench(benches, OnGround(s.p.x, s.p.y, 0.1f), s.yaw);
        V3 bin = OnGround(s.p.x + 1.6f, s.p.y, 0.1f);
        bins.Cylinder("Metal_green", bin, 0.28f * kM, 0.3f * kM, 0.9f * kM, 10, 2.0f, 1.0f, true);
        bins.Cylinder("Metal_black", bin + M3(0, 0, 0.9f), 0.32f * kM, 0.32f * kM, 0.06f * kM, 10, 2.0f, 1.0f, true);
    }
    content.AddObject("Bench01", benches);
    content.AddObject("Refuse_bin01", bins);

    // Post box by the post office, telephone box at the square's corner.
    CMeshBuilder mail;
    V3 mp = OnGround(85.0f, 10.0f, 0.1f);
    mail.Cylinder("Metal_red", mp, 0.3f * kM, 0.3f * kM, 1.3f * kM, 12, 2.0f, 1.0f, false);
    mail.Sphere("Metal_red", mp + M3(0, 0, 1.3f), M3(0.3f, 0.3f, 0.18f), 4, 12);
    mail.Box("Metal_black", mp + M3(-0.15f, -0.31f, 1.0f), mp + M3(0.15f, -0.29f, 1.06f), 1.0f);
    content.AddObject("Mailbox01", mail);
    CMeshBuilder booth;
    V3 bp = OnGround(22.5f, -27.5f, 0.1f);
    booth.Box("Metal_red", bp + M3(-0.55f, -0.55f, 0), bp + M3(0.55f, 0.55f, 0.2f), 1.0f);
    for (int i = 0; i < 4; ++i) {
        float a = kPi * 0.5f * float(i);
        V3 c = bp + M3(0.5f * std::cos(a + kPi * 0.25f) * 1.41f, 0.5f * std::sin(a + kPi * 0.25f) * 1.41f, 0);
        booth.Box("Metal_red", c + M3(-0.05f, -0.05f, 0.2f), c + M3(0.05f, 0.05f, 2.3f), 1.0f);
    }
    booth.Box("Window_glass", bp + M3(-0.48f, -0.48f, 0.3f), bp + M3(0.48f, 0.48f, 2.2f), 1.0f);
    booth.Box("Metal_red", bp + M3(-0.58f, -0.58f, 2.3f), bp + M3(0.58f, 0.58f, 2.6f), 1.0f);
    booth.Cylinder("Metal_red", bp + M3(0, 0, 2.6f), 0.58f * kM, 0.2f * kM, 0.25f * kM, 4, 1.0f, 1.0f, true);
    content.AddObject("Telephonebooth01", booth);

    // Shop and street signs (four boards of the sign picture).
    CMeshBuilder signs;
    const struct
    {
        V3 at;
        float yaw;
        int board;
    } boards[] = {{OnGround(32, 40.8f, 3.6f), 0, 2}, {OnGround(68, 40.8f, 3.6f), 0, 0}, {OnGround(86.3f, 17, 3.6f), kPi * 0.5f, 1},
                  {OnGround(75, 106.6f, 4.2f), 0, 3}};
    for (const auto& s : boards) {
        Placer p(signs, s.at, s.yaw);
        float u0 = (s.board & 1) ? 0.5f : 0.0f, v0 = (s.board & 2) ? 0.5f : 0.0f;
        signs.Box("Wood_dark", M3(-1.3f, -0.08f, -0.35f), M3(1.3f, 0.0f, 0.35f), 1.0f);
        signs.Quad("Signs", M3(-1.25f, -0.09f, -0.3f), M3(1.25f, -0.09f, -0.3f), M3(1.25f, -0.09f, 0.3f),
                   M3(-1.25f, -0.09f, 0.3f), {u0, v0 + 0.5f}, {u0 + 0.5f, v0 + 0.5f}, {u0 + 0.5f, v0}, {u0, v0},
                   {0, -1, 0});
    }
    content.AddObject("Sign01", signs);

    // Railings along the tops of the river walls and the quay edge.
    CMeshBuilder rails;
    auto railing = [&](V2 a, V2 e, float z0, float z1) {
        float len = Length2(e - a);
        int n = std::max(1, int(len / 2.0f));
        for (int i = 0; i <= n; ++i) {
            float t = float(i) / n;
            V2 p = a + (e - a) * t;
            V3 base = M3(p.x, p.y, Lerp(z0, z1, t));
            rails.Tube("Metal_black", base, base + M3(0, 0, 1.0f), 0.03f * kM, 0.03f * kM, 4, 1.0f);
        }
        rails.Tube("Metal_black", M3(a.x, a.y, z0 + 1.0f), M3(e.x, e.y, z1 + 1.0f), 0.035f * kM, 0.035f * kM, 4, 1.0f);
        rails.Tube("Metal_black", M3(a.x, a.y, z0 + 0.5f), M3(e.x, e.y, z1 + 0.5f), 0.025f * kM, 0.025f * kM, 4, 1.0f);
    };
    for (float sign : {-1.0f, 1.0f})
        for (float y = kRiverTop + 3.0f; y < RiverMouthY() - 6.0f; y += 6.0f) {
            float y1 = y + 6.0f;
            if (std::fabs(y) < 7.0f || std::fabs(y - 99.0f) < 7.0f || std::fabs(y1) < 7.0f || std::fabs(y1 - 99.0f) < 7.0f)
                continue;   // the bridges have parapets
            float xa = RiverX(y) + sign * (kRiverHalfWidth + 0.45f), xb = RiverX(y1) + sign * (kRiverHalfWidth + 0.45f);
            float za = std::max(NaturalHeight(xa + sign * 1.6f, y), 1.2f) + 0.25f;
            float zb = std::max(NaturalHeight(xb + sign * 1.6f, y1), 1.2f) + 0.25f;
            railing({xa, y}, {xb, y1}, za, zb);
        }
    for (float x = kQuayX0 - 2.0f; x < kQuayX1; x += 8.0f) {
        if (x + 8.0f > 110.0f && x < 118.0f)
            continue;   // the pier's gap
        railing({x, kQuayY - 0.5f}, {std::min(x + 8.0f, kQuayX1 + 2.0f), kQuayY - 0.5f}, kQuayHeight + 0.2f,
                kQuayHeight + 0.2f);
    }
    content.AddObject("Perila02", rails);

    // Dummies: one scene metre between the two scale marks, and the places
    // the scene's sounds come from.
    CMeshBuilder none;
    content.AddObject("Dummy_meter01", none, Move({0, 0, 0}));
    content.AddObject("Dummy_meter02", none, Move({kM, 0, 0}));
    content.AddObject("Dummy_seashore01", none, Move(M3(40, 170, 1)));
    content.AddObject("Dummy_dog01", none, Move(OnGround(-140, 60, 0.5f)));
    content.AddObject("Dummy_dog02", none, Move(OnGround(165, -120, 0.5f)));
    const V2 birds[9] = {{-100, -60}, {-150, -50}, {0, -25}, {180, 70}, {150, -140},
                         {-60, -170}, {120, -95}, {-140, 190}, {60, 60}};
    for (int i = 0; i < 9; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Dummy_birdsound%02d", i + 1);
        content.AddObject(name, none, Move(OnGround(birds[i].x, birds[i].y, 8.0f)));
    }

    // The grass surface (a meadow by the church, under the light map) and
    // the blade sample the grass is grown from (roots at v = 1).
    CMeshBuilder meadow([](V3 p, V3) { return LightmapUv(p); });
    for (float y = 24; y < 66; y += 2.5f)
        for (float x = -112; x < -70; x += 2.5f) {
            auto w = [&](float px, float py) { return OnGround(px, py, 0.04f); };
            meadow.Quad("Ground_grass", w(x, y), w(x + 2.5f, y), w(x + 2.5f, y + 2.5f), w(x, y + 2.5f), {x / 6, y / 6},
                        {(x + 2.5f) / 6, y / 6}, {(x + 2.5f) / 6, (y + 2.5f) / 6}, {x / 6, (y + 2.5f) / 6}, {0, 0, 1});
        }
    content.AddObject("Grass_Surface01", meadow);
    CMeshBuilder blade;
    blade.Quad("Grass_tuft", M3(-0.2f, 0, 0), M3(0.2f, 0, 0), M3(0.2f, 0, 0.35f), M3(-0.2f, 0, 0.35f), {0, 1}, {1, 1},
               {1, 0}, {0, 0}, {0, -1, 0});
    content.AddObject("Grass_Sample01", blade, Move(M3(-90, 40, -50)), std::string(), true);
    // The grass height map over the surface (red channel; the top row is
    // the surface's largest y): tufts in drifts, thinner towards the edges.
    const std::uint32_t seed = content.SeedFor("grass");
    CCanvas heights(2048, 2048);
    heights.Fill([&](int x, int y) {
        float u = (float(x) + 0.5f) / 2048.0f, v = (float(y) + 0.5f) / 2048.0f;
        float n = Fbm2(u * 12.0f, v * 12.0f, 4, seed) * 0.5f + 0.5f;
        float edge = SmoothStep(0.0f, 0.08f, std::min(std::min(u, 1 - u), std::min(v, 1 - v)));
        float r = Clamp01((0.15f + 0.85f * n) * edge);
        return Rgba{r, r * 0.8f, r * 0.5f, 1};
    });
    content.AddFile("Grass_Surface01_01.jpg", EncodeJpeg(heights, 85));
    (void)rng;
}

void BuildProps(CContent& content)
{
    BuildLamps(content);
    BuildHalloween(content);
    BuildFurniture(content);
}

} // namespace SceneGen
