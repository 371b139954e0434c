// Street lamps along the streets, tall lamps on the squares and coloured
// glass spheres on the bridges and by the shops, each with its light.
#include "Lights.h"
#include "PropsLocal.h"
#include "Town.h"

#include <algorithm>
#include <cmath>

namespace SceneGen {

namespace {

// A lamp post: pole, arm towards the street and a lantern whose glass goes
// into the glow builder. Local +X points at the street.
void StreetLamp(CMeshBuilder& body, CMeshBuilder& glass, V3 at, float yaw)
{
    Matrix t = Mul(RotZ(yaw), Move(at));
    body.SetTransform(t);
    glass.SetTransform(t);
    body.Cylinder("Metal_black", M3(0, 0, -0.3f), 0.2f * kM, 0.16f * kM, 0.9f * kM, 8, 1.0f, 1.0f, true);
    body.Cylinder("Metal_black", M3(0, 0, 0.6f), 0.08f * kM, 0.06f * kM, 3.8f * kM, 6, 1.0f, 2.0f, true);
    body.Tube("Metal_black", M3(0, 0, 4.2f), M3(0.8f, 0, 4.45f), 0.04f * kM, 0.04f * kM, 4, 1.0f);
    body.Box("Metal_black", M3(0.58f, -0.22f, 4.45f), M3(1.02f, 0.22f, 4.6f), 1.0f);
    body.Cylinder("Metal_black", M3(0.8f, 0, 4.6f), 0.3f * kM, 0.02f * kM, 0.3f * kM, 4, 1.0f, 1.0f, false);
    glass.Box("Lamp_warm", M3(0.63f, -0.17f, 3.95f), M3(0.97f, 0.17f, 4.45f), 0.5f, false, true);
    body.SetTransform(ScenePackWriter::Identity());
    glass.SetTransform(ScenePackWriter::Identity());
}

// A tall square lamp with three lanterns round the top.
void SquareLamp(CMeshBuilder& body, CMeshBuilder& glass, V3 at)
{
    body.SetTransform(Move(at));
    glass.SetTransform(Move(at));
    body.Cylinder("Metal_black", M3(0, 0, -0.3f), 0.35f * kM, 0.25f * kM, 1.2f * kM, 8, 1.0f, 1.0f, true);
    body.Cylinder("Metal_black", M3(0, 0, 0.9f), 0.12f * kM, 0.08f * kM, 4.9f * kM, 8, 1.0f, 2.0f, true);
    for (int i = 0; i < 3; ++i) {
        float a = 2 * kPi * float(i) / 3.0f;
        V3 d{std::cos(a), std::sin(a), 0};
        V3 tip = M3(0, 0, 5.4f) + d * (0.7f * kM);
        body.Tube("Metal_black", M3(0, 0, 5.2f), tip, 0.04f * kM, 0.04f * kM, 4, 1.0f);
        glass.Sphere("Lamp_warm", tip - M3(0, 0, 0.25f), M3(0.24f, 0.24f, 0.3f), 5, 8);
        body.Cylinder("Metal_black", tip, 0.22f * kM, 0.02f * kM, 0.25f * kM, 6, 1.0f, 1.0f, false);
    }
    body.SetTransform(ScenePackWriter::Identity());
    glass.SetTransform(ScenePackWriter::Identity());
}

bool InPlaza(V2 p, float margin)
{
    for (const Plaza& pl : TownLayout().plazas)
        if (p.x > pl.lo.x - margin && p.x < pl.hi.x + margin && p.y > pl.lo.y - margin && p.y < pl.hi.y + margin)
            return true;
    return false;
}

} // namespace

void BuildLamps(CContent& content)
{
    const Layout& layout = TownLayout();
    CMeshBuilder posts;
    // Lantern glass by street: harbour road, main street, the rest.
    CMeshBuilder glass[3];
    int lights = 0;
    for (std::size_t si = 0; si < layout.streets.size(); ++si) {
        const Street& s = layout.streets[si];
        int group = si == 0 ? 0 : (si <= 2 ? 1 : 2);
        float spacing = s.width > 5.5f ? 26.0f : 30.0f;
        float along = 8.0f;
        int side = 0;
        for (std::size_t i = 0; i + 1 < s.points.size(); ++i) {
            V2 a = s.points[i], e = s.points[i + 1];
            float len = Length2(e - a);
            V2 dir = (e - a) * (1.0f / len);
            V2 normal{-dir.y, dir.x};
            for (; along < len; along += spacing) {
                float sign = (side++ % 2) ? 1.0f : -1.0f;
                V2 p = a + dir * along + normal * (sign * (s.width * 0.5f + (s.sidewalks ? 1.4f : 0.8f)));
                V3 at = OnGround(p.x, p.y, s.sidewalks ? 0.18f : 0.0f);
                if (InPlaza(p, 2.0f) || InRiver(p.x, p.y) || std::fabs(p.x - RiverX(p.y)) < kRiverHalfWidth + 1.5f ||
                    GroundHeight(p.x, p.y) < 0.8f || content.Occupied(at.x, at.y, 80.0f))
                    continue;
                // The arm reaches over the street.
                float yaw = std::atan2(-normal.y * sign, -normal.x * sign);
                StreetLamp(posts, glass[group], at, yaw);
                V3 lantern = at + V3{-normal.x * sign * 0.8f * kM, -normal.y * sign * 0.8f * kM, 4.2f * kM};
                if (lights++ < 64)
                    AddFamilyLight(content, "OmniLampSmall", lantern);
            }
            along -= len;
        }
    }
    // Lamps along the walks on the river walls, on alternate banks, their
    // lanterns out over the coping: from down in the channel the walls hide
    // the street lamps' reflections, and these are the lights the river
    // shows. Their glass glows on its own; the banks keep their lights.
    for (int k = 0;; ++k) {
        const float y = kRiverTop + 14.0f + 13.0f * float(k);
        if (y > RiverMouthY() - 12.0f)
            break;
        if (std::fabs(y) < 16.0f || std::fabs(y - 99.0f) < 16.0f)
            continue;   // the bridges have their own lamps
        const float sign = (k % 2) ? 1.0f : -1.0f;
        const float wall = RiverX(y) + sign * kRiverHalfWidth;
        const float top = std::max(NaturalHeight(wall + sign * 2.0f, y), 1.2f);
        if (top < 1.3f)
            continue;   // no walk on the wall there
        V3 at = M3(wall + sign * 1.25f, y, top + 0.12f);
        if (content.Occupied(at.x, at.y, 80.0f))
            continue;
        StreetLamp(posts, glass[2], at, sign > 0.0f ? kPi : 0.0f);
    }
    // Tall lamps on the squares and on the quay.
    CMeshBuilder squareGlass[4];
    struct Spot
    {
        V2 p;
        int group;
    };
    const Spot spots[] = {{{24, -26}, 0}, {{76, -26}, 0}, {{24, 28}, 0}, {{76, 28}, 0},
                          {{-121, -9}, 1}, {{-79, -9}, 1}, {{102, -64}, 2}, {{142, -64}, 2},
                          {{40, 115}, 3},  {{96, 115}, 3},  {{130, 115}, 3}};
    for (const Spot& s : spots) {
        V3 at = OnGround(s.p.x, s.p.y, 0.1f);
        SquareLamp(posts, squareGlass[s.group], at);
        AddFamilyLight(content, "OmniLampBig", at + M3(0, 0, 5.2f));
    }
    content.AddObject("Lamp_Lights", posts);
    content.AddObject("Lamp01_glow", glass[0]);
    content.AddObject("Lamp01_glow2", glass[1]);
    content.AddObject("Lamp01_glow3", glass[2]);
    const char* squareNames[4] = {"Lamp02_glow", "Lamp02_glow02", "Lamp02_glow03", "Lamp02_glow04"};
    for (int i = 0; i < 4; ++i)
        content.AddObject(squareNames[i], squareGlass[i]);

    // Glass spheres on short posts: white on the bridges, blue by the
    // terminal, green by the pharmacy.
    struct Spheres
    {
        const char* name;
        const char* material;
        const char* family;
        std::vector<V2> at;
    };
    const Spheres spheres[] = {
        {"Lamp03_glow", "Lamp_warm", "OmniSphere", {{RiverX(0) - 10, -5}, {RiverX(0) + 10, -5}, {RiverX(0) - 10, 5}, {RiverX(0) + 10, 5}}},
        {"Lamp03_glow2", "Lamp_violet", "OmniSphereViolet", {{60, 40}, {76, 40}}},
        {"Lamp03_glow02b", "Lamp_blue", "OmniSphereBlue", {{62, 105.5f}, {88, 105.5f}}},
        {"Lamp03_glow02g", "Lamp_green", "OmniSphereGreen", {{26, 40}, {38, 40}}},
    };
    CMeshBuilder spherePosts;
    for (const Spheres& s : spheres) {
        CMeshBuilder g;
        for (V2 p : s.at) {
            V3 at = OnGround(p.x, p.y, 0.15f);
            spherePosts.Cylinder("Metal_black", at, 0.09f * kM, 0.06f * kM, 1.8f * kM, 6, 1.0f, 1.0f, true);
            g.Sphere(s.material, at + M3(0, 0, 2.05f), M3(0.28f, 0.28f, 0.28f), 6, 10);
            AddFamilyLight(content, s.family, at + M3(0, 0, 2.05f));
        }
        content.AddObject(s.name, g);
    }
    content.AddObject("Lamp_posts_small01", spherePosts);

    // Lights that stand for lit rooms and shop signs.
    AddFamilyLight(content, "OmniSmallGreen", OnGround(32, 40.5f, 3.8f));
    AddFamilyLight(content, "OmniWindowGreen", OnGround(32, 41.5f, 2.0f));
    AddFamilyLight(content, "OmniLampSmallGreen", OnGround(26, 41.5f, 3.0f));
    AddFamilyLight(content, "OmniWindowViolet", OnGround(68, 41.5f, 2.0f));
    AddFamilyLight(content, "OmniLampSmallViolet", OnGround(68, 40.5f, 3.8f));
    AddFamilyLight(content, "OmniWindowRed", OnGround(146, 40, 2.5f));
    for (V2 p : {V2{64, 81}, V2{90, 81}, V2{50, -34}, V2{93, -7}, V2{-46, 30}})
        AddFamilyLight(content, "OmniWindow", OnGround(p.x, p.y, 2.5f));
}

} // namespace SceneGen
