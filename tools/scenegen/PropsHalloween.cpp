// The autumn night: the graveyard with its tombs, angels, skulls and
// skeleton, lit pumpkins and jack-o'-lanterns, floating ghosts, fire bowls
// with flames and the smoke over the chimneys.
#include "Lights.h"
#include "PropsLocal.h"
#include "Town.h"

#include <cmath>
#include <cstdio>

namespace SceneGen {

void Pumpkin(CMeshBuilder& b, V3 centre, float radius, bool lit)
{
    b.Sphere(lit ? "Pumpkin_lit" : "Pumpkin", centre, {radius * 1.15f, radius * 1.15f, radius * 0.85f}, 7, 12);
    b.Cylinder("Bark", centre + V3{0, 0, radius * 0.75f}, radius * 0.12f, radius * 0.08f, radius * 0.4f, 5, 1.0f,
               1.0f, true);
}

// Unlike Pumpkin, `size` is in metres and is scaled here. The sheet starts 0.6 s below the centre
// and is 0.95 s tall, so its top ends at +0.35 s, the head's centre. It narrows from 0.45 s at the
// hem to 0.27 s at the top.
void Ghost(CMeshBuilder& b, V3 centre, float size)
{
    // A sheet over a round head, widening to a ragged hem.
    float s = size * kM;
    b.Sphere("Ghost", centre + V3{0, 0, s * 0.35f}, {s * 0.28f, s * 0.28f, s * 0.3f}, 6, 10);
    b.Cylinder("Ghost", centre - V3{0, 0, s * 0.6f}, s * 0.45f, s * 0.27f, s * 0.95f, 10, 1.0f, size * 0.95f, false);
}

// `glow` may be null, and then the eye spheres are left out. Passing the same builder as `b` puts
// the red eyes into the skull's own mesh. The jaw box sits on the −Y side, so −Y is the face.
void Skull(CMeshBuilder& b, CMeshBuilder* glow, V3 c, float size)
{
    float s = size * kM;
    b.Sphere("Bone", c, {s * 0.5f, s * 0.6f, s * 0.5f}, 6, 10);
    b.Box("Bone", c + V3{-s * 0.3f, -s * 0.55f, -s * 0.55f}, c + V3{s * 0.3f, -s * 0.15f, -s * 0.25f}, 1.0f);
    if (glow)
        for (float x : {-0.18f, 0.18f})
            glow->Sphere("Lamp_red", c + V3{x * s, -s * 0.5f, s * 0.05f}, {s * 0.1f, s * 0.06f, s * 0.1f}, 4, 6);
}

namespace {

// A flame or smoke card for a "bb_" billboard: upright in local XZ, base at the origin.
CMeshBuilder Card(const char* material, float width, float height)
{
    CMeshBuilder b;
    // The width is halved to get a half-width for corners either side of X = 0. The V coordinate
    // runs from 1 at the base to 0 at the top, and the normal faces +Y.
    float w = width * 0.5f * kM, h = height * kM;
    b.Quad(material, {-w, 0, 0}, {w, 0, 0}, {w, 0, h}, {-w, 0, h}, {0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1, 0});
    return b;
}

void Angel(CMeshBuilder& b, V3 at, float yaw)
{
    // From here to the return, M3 coordinates are local to `at` and turned by `yaw`. The Placer's
    // destructor puts the identity transform back, so later geometry in `b` is not moved.
    Placer p(b, at, yaw);
    b.Box("Stone_dark", M3(-0.5f, -0.5f, -0.2f), M3(0.5f, 0.5f, 1.2f), 1.0f);
    b.Cylinder("Marble", M3(0, 0, 1.2f), 0.38f * kM, 0.16f * kM, 1.3f * kM, 10, 1.0f, 1.0f, false);
    b.Sphere("Marble", M3(0, 0, 2.65f), M3(0.15f, 0.15f, 0.18f), 6, 8);
    for (float side : {-1.0f, 1.0f}) {
        // Folded wings: flattened ellipsoids behind the shoulders.
        b.Sphere("Marble", M3(side * 0.28f, 0.22f, 2.1f), M3(0.12f, 0.06f, 0.6f), 5, 8);
        b.Tube("Marble", M3(side * 0.2f, -0.05f, 2.3f), M3(side * 0.05f, -0.25f, 2.15f), 0.05f * kM, 0.04f * kM, 5,
               1.0f);
    }
}

void Skeleton(CMeshBuilder& b, V3 at, float yaw)
{
    // Sitting against a tomb, legs stretched out.
    Placer p(b, at, yaw);
    // Each bone takes metres and thins to 0.8 of its start radius at the far end.
    auto bone = [&](V3 a, V3 e, float r) { b.Tube("Bone", a * kM, e * kM, r * kM, r * 0.8f * kM, 5, 1.0f); };
    bone({0, 0.1f, 0.1f}, {0, 0.15f, 0.75f}, 0.03f);
    // Five rib pairs run from z 0.38 m to 0.66 m, 7 cm apart. Each rib slants 5 cm down towards
    // its outer end.
    for (int i = 0; i < 5; ++i) {
        float z = 0.38f + 0.07f * float(i);
        for (float side : {-1.0f, 1.0f})
            bone({0, 0.14f, z}, {side * 0.15f, 0.0f, z - 0.05f}, 0.012f);
    }
    // A null glow gives this skull no red eyes.
    Skull(b, nullptr, M3(0, 0.1f, 0.9f), 0.22f);
    for (float side : {-1.0f, 1.0f}) {
        // These are the thigh and shin, stretched out along −Y. The next two bones are the upper
        // and lower arm, hanging from the shoulders at 0.68 m.
        bone({side * 0.1f, 0.1f, 0.1f}, {side * 0.15f, -0.35f, 0.08f}, 0.025f);
        bone({side * 0.15f, -0.35f, 0.08f}, {side * 0.16f, -0.75f, 0.05f}, 0.02f);
        bone({side * 0.16f, 0.12f, 0.68f}, {side * 0.28f, 0.0f, 0.4f}, 0.018f);
        bone({side * 0.28f, 0.0f, 0.4f}, {side * 0.3f, -0.25f, 0.2f}, 0.015f);
    }
}

} // namespace

void BuildHalloween(CContent& content)
{
    // Every draw below comes from this one stream in a fixed order. Adding or removing a draw
    // shifts every stone, pumpkin, ghost and flame placed after it.
    CRandom rng = content.Random("graveyard");
    // The graveyard west of the church: a low wall and rows of stones.
    const V2 lo{-160, -82}, hi{-127, -38};
    CMeshBuilder tombs;
    // The corners are walked in turn, and edge 1 is the east side at x = hi.x. Segments are
    // centred every 2 m. On that 44 m edge only t = 22 falls within 2 m of the midpoint, which
    // leaves a single 2 m opening.
    for (int e = 0; e < 4; ++e) {
        V2 c[4] = {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
        V2 a = c[e], d = c[(e + 1) % 4];
        float len = Length2(d - a);
        V2 dir = (d - a) * (1.0f / len);
        for (float t = 0; t < len; t += 2.0f) {
            if (e == 1 && std::fabs(t - len * 0.5f) < 2.0f)
                continue;   // the gate towards the church
            V2 p = a + dir * (t + 1.0f);
            V3 g = OnGround(p.x, p.y);
            tombs.BoxYaw("Stone_wall", g + M3(0, 0, 0.4f), M3(1.0f, 0.3f, 0.7f), std::atan2(dir.y, dir.x), 2.0f);
        }
    }
    std::vector<V3> tops;
    // There are rows at y = −78 … −42, 10 in all, and about 9 columns from x = −157 in 3.2 m
    // steps. About 15% of these spots are left empty.
    for (float y = lo.y + 4; y < hi.y - 3; y += 4.0f)
        for (float x = lo.x + 3; x < hi.x - 2; x += 3.2f) {
            if (rng.Chance(0.15f))
                continue;
            V3 g = OnGround(x + rng.Range(-0.3f, 0.3f), y + rng.Range(-0.4f, 0.4f));
            float tilt = rng.Range(-0.12f, 0.12f);
            // Any kind other than 0 or 1 falls through to the rounded headstone.
            int kind = rng.Int(0, 3);
            const char* m = rng.Chance(0.5f) ? "Marble" : "Stone_dark";
            if (kind == 0) {
                // A flat slab with a headstone.
                tombs.BoxYaw(m, g + M3(0, 0.2f, 0.15f), M3(0.5f, 1.0f, 0.2f), tilt, 1.0f);
                tombs.BoxYaw(m, g + M3(0, -0.85f, 0.7f), M3(0.45f, 0.1f, 0.6f), tilt, 1.0f);
                // Only slabs and rounded stones record a top; crosses do not. The blue flames are
                // later set on these points.
                tops.push_back(g + M3(0, 0.2f, 0.35f));
            } else if (kind == 1) {
                // A cross.
                tombs.BoxYaw(m, g + M3(0, 0, 0.9f), M3(0.08f, 0.08f, 0.9f), tilt, 1.0f);
                tombs.BoxYaw(m, g + M3(0, 0, 1.35f), M3(0.4f, 0.07f, 0.07f), tilt, 1.0f);
            } else {
                // A rounded headstone.
                tombs.BoxYaw(m, g + M3(0, 0, 0.45f), M3(0.35f, 0.09f, 0.45f), tilt, 1.0f);
                // The Placer lasts only for this block, so the cap's M3 offsets are relative to
                // the point 0.9 m above the stone. BoxYaw above takes world positions.
                Placer p(tombs, g + M3(0, 0, 0.9f), tilt);
                tombs.Cylinder(m, M3(0, -0.09f, -0.35f), 0.35f * kM, 0.35f * kM, 0.18f * kM, 10, 1.0f, 1.0f, true);
                tops.push_back(g + M3(0, 0, 0.92f));
            }
        }
    // A crypt at the back holds the skulls.
    V3 crypt = OnGround(-143, -76);
    // The box walls run from y −2.5 to +2.5. A four-sided cylinder tapering to 0.1 makes the
    // pyramid roof. The door quad at y 2.52 sits just in front of the +Y wall face.
    tombs.Box("Stone_wall", crypt + M3(-3, -2.5f, -0.3f), crypt + M3(3, 2.5f, 3.2f), 2.0f);
    tombs.Cylinder("Slate", crypt + M3(0, 0, 3.2f), 4.0f * kM, 0.1f * kM, 1.6f * kM, 4, 2.0f, 2.0f, false);
    tombs.Quad("Metal_black", crypt + M3(-0.8f, 2.52f, 0.0f), crypt + M3(0.8f, 2.52f, 0.0f), crypt + M3(0.8f, 2.52f, 2.2f),
               crypt + M3(-0.8f, 2.52f, 2.2f), {0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1, 0});
    content.AddObject("Tumba01", tombs);

    CMeshBuilder angels;
    Angel(angels, OnGround(-143, -42), kPi);
    Angel(angels, OnGround(-156, -60), kPi * 0.5f);
    Angel(angels, OnGround(-131, -70), -kPi * 0.5f);
    content.AddObject("Angels", angels);

    // Skulls on the crypt's ledge, each its own object under the group.
    CMeshBuilder none;
    V3 ledge = crypt + M3(0, 2.9f, 1.2f);
    content.AddObject("Skulls", none, Move(ledge));
    CMeshBuilder shelf;
    shelf.Box("Stone_dark", M3(-2.2f, -0.2f, -0.2f), M3(2.2f, 0.3f, 0.0f), 1.0f);
    content.AddObject("Skulls_shelf01", shelf, ScenePackWriter::Identity(), "Skulls");
    for (int i = 0; i < 5; ++i) {
        CMeshBuilder s;
        // The same builder serves as glow, so the eyes are part of each skull's mesh.
        Skull(s, &s, M3(0, 0, 0.13f), 0.26f);
        char name[16];
        std::snprintf(name, sizeof name, "Skull%02d", i + 1);
        // The skulls are spaced from x −1.8 to +1.8 m, 0.9 m apart, along the 4.4 m shelf. Turning
        // about π ± 0.3 rad swings their −Y faces round towards +Y, the crypt's door side.
        Matrix local = Mul(RotZ(kPi + rng.Range(-0.3f, 0.3f)), Move(M3(-1.8f + 0.9f * float(i), 0.0f, 0.0f)));
        content.AddObject(name, s, local, "Skulls");
    }
    CMeshBuilder skeleton;
    Skeleton(skeleton, OnGround(-138, -52, 0.05f), kPi * 0.5f);
    content.AddObject("Skeleton01", skeleton);

    // A scarecrow with a lantern head at the graveyard gate.
    CMeshBuilder jack;
    V3 jg = OnGround(-124, -58);
    // The pole is 2.2 m tall and the crossbar sits at 1.6 m. The coat cone spans 0.8 m to 1.7 m.
    // The lit pumpkin head and its light sit at the pole's top.
    jack.Cylinder("Wood_dark", jg, 0.06f * kM, 0.06f * kM, 2.2f * kM, 6, 1.0f, 1.0f, true);
    jack.Tube("Wood_dark", jg + M3(-0.8f, 0, 1.6f), jg + M3(0.8f, 0, 1.6f), 0.05f * kM, 0.05f * kM, 6, 1.0f);
    jack.Cylinder("Boards_red", jg + M3(0, 0, 0.8f), 0.4f * kM, 0.25f * kM, 0.9f * kM, 8, 1.0f, 1.0f, true);
    Pumpkin(jack, jg + M3(0, 0, 2.2f), 0.3f * kM, true);
    content.AddObject("Jack01", jack);
    AddFamilyLight(content, "OmniPumpkins", jg + M3(0, 0, 2.2f));

    // Pumpkins: a heap on the square, one big one by the fountain, a carved
    // one on the church steps, and singles on doorsteps and walls.
    CMeshBuilder heap;
    for (int i = 0; i < 9; ++i) {
        // The angle steps 2.4 rad and the ring radius cycles 0.5, 0.85 and 1.2 m. Integer i/6
        // lifts pumpkins 6–8 by another 0.2 m onto a second layer. Even i are lit, which is 5 of
        // the 9.
        float a = float(i) * 2.4f;
        float r = 0.5f + 0.35f * float(i % 3);
        V3 p = OnGround(30 + std::cos(a) * r, -20 + std::sin(a) * r, 0.25f + 0.2f * float(i / 6));
        Pumpkin(heap, p, rng.Range(0.22f, 0.35f) * kM, i % 2 == 0);
    }
    content.AddObject("Pumpkins", heap);
    AddFamilyLight(content, "OmniPumpkins", OnGround(30, -20, 0.8f));
    CMeshBuilder heap2;
    // This is a 3 × 2 grid, 0.8 m by 0.7 m apart. Each pumpkin is raised 5 cm more than the one
    // before.
    for (int i = 0; i < 6; ++i)
        Pumpkin(heap2, OnGround(-90 + float(i % 3) * 0.8f, -31 + float(i / 3) * 0.7f, 0.3f + 0.05f * float(i)),
                0.28f * kM, true);
    content.AddObject("Pumpkins10", heap2);
    AddFamilyLight(content, "OmniPumpkins", OnGround(-89, -31, 0.8f));
    CMeshBuilder jackPumpkin;
    Pumpkin(jackPumpkin, OnGround(-100, -37, 0.5f), 0.45f * kM, true);
    content.AddObject("Pumpkin_Jack", jackPumpkin);
    AddFamilyLight(content, "OmniPumpkins", OnGround(-100, -37.5f, 0.9f));
    CMeshBuilder big;
    // This pumpkin is 1.3 m in radius with its centre 1.1 m up, and it has its own light family.
    Pumpkin(big, OnGround(38, 6, 1.1f), 1.3f * kM, true);
    content.AddObject("PumkinBig", big);
    AddFamilyLight(content, "OmniPumpkinCenter", OnGround(38, 6, 1.3f));
    // Singles in front of doors round the town.
    const V2 singles[28] = {{45, -33}, {55, -33}, {86, -14}, {86, 15}, {32, 40}, {68, 40}, {64, 92}, {77, 92},
                            {90, 92},  {103, 92}, {30, 92},  {-62, 90}, {-46, 30}, {-66, -18}, {-92, 9}, {-110, 9},
                            {146, 40}, {152, 67}, {170, -10}, {190, -11}, {175, 8}, {158, -101}, {124, -108},
                            {-141, 44}, {-127, 40}, {-146, 76}, {-129, 78}, {100, -88}};
    int pumpkinLights = 0;
    for (int i = 0; i < 28; ++i) {
        CMeshBuilder p;
        V3 at = OnGround(singles[i].x + rng.Range(-0.6f, 0.6f), singles[i].y + rng.Range(-0.3f, 0.3f), 0.45f);
        Pumpkin(p, at, rng.Range(0.2f, 0.32f) * kM, true);
        char name[16];
        std::snprintf(name, sizeof name, "Pumpkin%02d", 10 + i);
        content.AddObject(name, p);
        // Only even i are tried, and the post-increment stops after 11. So i = 0, 2 … 20 get
        // lights and i = 22 … 26 do not. The names run Pumpkin10 to Pumpkin37.
        if (i % 2 == 0 && pumpkinLights++ < 11)
            AddFamilyLight(content, "OmniPumpkins", at + M3(0, 0, 0.3f));
    }

    // Ghosts drifting over the graveyard and round the church.
    const V3 ghosts[8] = {{-150, -50, 3.0f}, {-137, -66, 2.5f}, {-152, -74, 3.5f}, {-130, -45, 4.0f},
                          {-112, -40, 5.0f}, {-88, -70, 6.0f},  {-145, -30, 3.0f}, {-118, -80, 4.5f}};
    for (int i = 0; i < 8; ++i) {
        CMeshBuilder g;
        // The ghost is modelled at the origin, so the object's matrix carries both the random turn
        // and the place. `ghosts[i].z` is height above the ground.
        Ghost(g, {0, 0, 0}, rng.Range(1.4f, 1.9f));
        char name[16];
        std::snprintf(name, sizeof name, "Ghost%02d", i + 1);
        V3 at = OnGround(ghosts[i].x, ghosts[i].y, ghosts[i].z);
        content.AddObject(name, g, Mul(RotZ(rng.Range(0.0f, 2 * kPi)), Move(at)));
    }

    // Fire bowls with red flames on the squares; cold blue flames on the tombs.
    CMeshBuilder bowls;
    const V2 fires[4] = {{-124, -30}, {-76, -30}, {22, -8}, {78, -8}};
    for (int i = 0; i < 4; ++i) {
        V3 g = OnGround(fires[i].x, fires[i].y, 0.1f);
        bowls.Cylinder("Metal_black", g, 0.12f * kM, 0.1f * kM, 0.9f * kM, 6, 1.0f, 1.0f, true);
        bowls.Cylinder("Metal_black", g + M3(0, 0, 0.9f), 0.15f * kM, 0.5f * kM, 0.3f * kM, 10, 1.0f, 1.0f, false);
        char name[32];
        // The first flame has no suffix; the later ones become …001, …002 and …003.
        if (i == 0)
            std::snprintf(name, sizeof name, "bb_Flame_red");
        else
            std::snprintf(name, sizeof name, "bb_Flame_red%03d", i);
        // The card's base sits at 1.05 m, inside the bowl, which spans 0.9 m to 1.2 m. The light
        // is at 1.8 m, within the 1.5 m flame.
        content.AddObject(name, Card("Flame_red", 0.9f, 1.5f), Move(g + M3(0, 0, 1.05f)));
        AddFamilyLight(content, "OmniFire", g + M3(0, 0, 1.8f));
    }
    content.AddObject("Fire_bowls01", bowls);
    for (int i = 0; i < 8; ++i) {
        // Indices step by 5 from 3, modulo the count. With 40 tops this gives 3, 8, … 38. With few
        // tops the indices repeat and flames share a stone. With none, all eight share one fixed
        // spot.
        V3 at = tops.empty() ? OnGround(-145, -60, 0.4f) : tops[(std::size_t(i) * 5 + 3) % tops.size()];
        char name[32];
        if (i == 0)
            std::snprintf(name, sizeof name, "bb_Flame_blue");
        else
            std::snprintf(name, sizeof name, "bb_Flame_blue%03d", i);
        content.AddObject(name, Card("Flame_blue", 0.35f, 0.6f), Move(at));
        // Every other blue flame gets a light, four in all.
        if (i % 2 == 0)
            AddFamilyLight(content, "OmniSmallLightsBlue", at + M3(0, 0, 0.4f));
    }

    // Smoke rising from a few chimneys: the card's pivot at the chimney top.
    const V3 smoke[4] = {{-143, 44, 7.8f}, {-121, 40, 7.8f}, {158, -97, 7.8f}, {184, -160, 7.8f}};
    for (int i = 0; i < 4; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "bb_Smoke%02d", i + 1);
        // The z value is metres above the ground at the chimney top. The 9 m card rises from
        // there.
        content.AddObject(name, Card("Smoke", 2.4f, 9.0f), Move(OnGround(smoke[i].x, smoke[i].y, smoke[i].z)));
    }
}

} // namespace SceneGen
