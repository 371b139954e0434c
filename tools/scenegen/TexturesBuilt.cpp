// Paving, walls, roofs, wood, metal, windows and doors.
#include "Textures.h"
#include "TexturesLocal.h"

#include "GenMath.h"

#include <algorithm>

namespace SceneGen {

using namespace Tex;

CCanvas CobbleTexture(int size, std::uint32_t seed)
{
    const int cells = 14;
    return Paint(size, [&](float u, float v, int x, int y) {
        Cell cell = Worley2(u * cells, v * cells, seed, cells);
        float gap = cell.d2 - cell.d1;
        float stone = SmoothStep(0.04f, 0.16f, gap);
        float tone = 0.75f + 0.35f * float(cell.id % 101) / 101.0f;
        float n = TN(u, v, 32, 3, seed + 1);
        Rgba s = Shade(Rgba{0.36f, 0.35f, 0.34f, 1}, tone * (0.9f + 0.15f * n) * (0.8f + 0.2f * stone));
        // Dark wet joints with a little rime here and there: bright frost in
        // every joint turned the whole square into a net of glowing cracks.
        Rgba joint = Mix(Rgba{0.12f, 0.115f, 0.11f, 1}, Rgba{0.46f, 0.48f, 0.52f, 1},
                         0.6f * SmoothStep(0.25f, 0.75f, TN(u, v, 8, 3, seed + 3)));
        return Mix(joint, s, stone);
    });
}

CCanvas PavingTexture(int size, std::uint32_t seed)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        Course k = CourseAt(u, v, 4, 3, 0.5f);
        float joint = SmoothStep(0.0f, 0.03f, k.edge);
        float tone = 0.85f + 0.2f * HashFloat(k.row, k.block, 1, seed);
        float n = TN(u, v, 16, 4, seed + 2);
        Rgba slab = Shade(Rgba{0.47f, 0.45f, 0.42f, 1}, tone * (0.9f + 0.12f * n));
        float frost = SmoothStep(0.2f, 0.7f, TN(u, v, 6, 3, seed + 4));
        slab = Mix(slab, Rgba{0.78f, 0.82f, 0.9f, 1}, frost * 0.35f);
        return Mix(Rgba{0.2f, 0.2f, 0.2f, 1}, slab, joint);
    });
}

CCanvas AsphaltTexture(int size, std::uint32_t seed)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        float grain = HashFloat(x, y, 0, seed) - 0.5f;
        float n = TN(u, v, 8, 5, seed + 1);
        float wet = SmoothStep(0.1f, 0.5f, TN(u, v, 4, 4, seed + 2));
        Rgba a = Shade(Rgba{0.25f, 0.25f, 0.26f, 1}, 0.85f + 0.15f * n + 0.12f * grain);
        a = Shade(a, 1.0f - 0.35f * wet);
        float slush = SmoothStep(0.45f, 0.65f, TN(u, v, 5, 4, seed + 5));
        return Mix(a, Rgba{0.70f, 0.74f, 0.80f, 1}, slush * 0.6f);
    });
}

CCanvas BrickPavingTexture(int size, std::uint32_t seed)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        // Basket weave: pairs of bricks turning by quarters of a square.
        const int squares = 8;
        float su = u * squares, sv = v * squares;
        int qx = int(su), qy = int(sv);
        float fu = su - qx, fv = sv - qy;
        bool turned = (qx + qy) % 2 != 0;
        float across = turned ? fu : fv;
        float along = turned ? fv : fu;
        float brick = Fract(across * 2.0f);
        float edge = std::fmin(std::fmin(brick, 1.0f - brick) * 0.5f, std::fmin(along, 1.0f - along));
        float joint = SmoothStep(0.0f, 0.04f, edge);
        float tone = 0.8f + 0.3f * HashFloat(qx * 2 + int(across * 2.0f), qy, 2, seed);
        float n = TN(u, v, 32, 3, seed + 1);
        Rgba b = Shade(Rgba{0.42f, 0.22f, 0.16f, 1}, tone * (0.9f + 0.1f * n));
        float frost = SmoothStep(0.25f, 0.7f, TN(u, v, 6, 3, seed + 3));
        b = Mix(b, Rgba{0.78f, 0.8f, 0.88f, 1}, frost * 0.3f);
        return Mix(Rgba{0.25f, 0.22f, 0.2f, 1}, b, joint);
    });
}

CCanvas StoneWallTexture(int size, std::uint32_t seed, Rgba tint)
{
    CCanvas c(size, size);
    // Courses of differing height, blocks of differing length (ashlar).
    const int rows = 6;
    c.Fill([&](int x, int y) {
        float u = U(x, size), v = U(y, size);
        int row = int(v * rows);
        float fv = v * rows - row;
        int blocks = 2 + int(Hash3(row, 0, 0, seed) % 3);
        float shift = HashFloat(row, 1, 0, seed);
        float bu = u * blocks + shift;
        int block = int(std::floor(bu));
        float fu = bu - block;
        float edge = std::fmin(std::fmin(fu, 1 - fu) * float(rows) / float(blocks), std::fmin(fv, 1 - fv));
        float mortar = SmoothStep(0.02f, 0.07f, edge);
        int bid = ((block % blocks) + blocks) % blocks;
        float tone = 0.75f + 0.35f * HashFloat(row, bid, 3, seed);
        float n = TN(u, v, 16, 5, seed + 1);
        float pits = SmoothStep(0.6f, 0.8f, TN(u, v, 48, 2, seed + 2) * 0.5f + 0.5f);
        Rgba stone = Shade(tint, tone * (0.85f + 0.2f * n) * (1.0f - 0.25f * pits));
        // Bevelled edges catch less light.
        stone = Shade(stone, 0.8f + 0.2f * SmoothStep(0.04f, 0.2f, edge));
        float damp = SmoothStep(0.2f, 0.7f, TN(u, v, 4, 3, seed + 5));
        stone = Shade(stone, 1.0f - 0.25f * damp);
        return Mix(Shade(tint, 0.45f), stone, mortar);
    });
    return c;
}

CCanvas BrickTexture(int size, std::uint32_t seed, Rgba tint)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        Course k = CourseAt(u, v, 28, 8);
        float mortar = SmoothStep(0.06f, 0.16f, k.edge);
        float tone = 0.7f + 0.45f * HashFloat(k.row, k.block, 1, seed);
        float n = TN(u, v, 32, 3, seed + 2);
        Rgba brick = Shade(tint, tone * (0.9f + 0.15f * n));
        float soot = SmoothStep(0.3f, 0.8f, TN(u, v, 3, 3, seed + 4));
        brick = Shade(brick, 1.0f - 0.3f * soot);
        return Mix(Rgba{0.45f, 0.43f, 0.40f, 1}, brick, mortar);
    });
}

CCanvas PlasterTexture(int size, std::uint32_t seed, Rgba tint)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        float n = TN(u, v, 8, 6, seed);
        float fine = HashFloat(x, y, 4, seed) - 0.5f;
        float stain = SmoothStep(0.2f, 0.8f, TN(u, v * 0.5f, 4, 4, seed + 1));
        float crack = SmoothStep(0.965f, 0.99f, Ridged2(u * 6.0f + 3.0f, v * 6.0f, 3, seed + 2)) *
                      SmoothStep(0.0f, 0.1f, std::fmin(std::fmin(u, 1 - u), std::fmin(v, 1 - v)));
        Rgba p = Shade(tint, 0.9f + 0.08f * n + 0.05f * fine);
        p = Mix(p, Shade(tint, 0.7f), stain * 0.35f);
        return Shade(p, 1.0f - 0.4f * crack);
    });
}

CCanvas BoardsTexture(int size, std::uint32_t seed, Rgba tint)
{
    CCanvas c(size, size);
    const int boards = 10;
    c.Fill([&](int x, int y) {
        float u = U(x, size), v = U(y, size);
        float b = v * boards;
        int row = int(b);
        float fv = b - row;
        // Each weatherboard overlaps the one below: a dark line under its lip
        // and light fading down its face.
        float shade = 0.75f + 0.3f * fv;
        float lip = SmoothStep(0.95f, 1.0f, fv);
        float grain = TileFbm2(u * 4.0f, v * 80.0f, 4, 3, seed + row) * 0.5f + 0.5f;
        float peel = SmoothStep(0.55f, 0.75f, TN(u, v, 12, 4, seed + 3));
        Rgba paint = Shade(tint, shade * (0.92f + 0.08f * grain));
        Rgba wood = Shade(Rgba{0.32f, 0.26f, 0.20f, 1}, 0.7f + 0.5f * grain);
        Rgba out = Mix(paint, wood, peel * 0.8f);
        return Shade(out, 1.0f - 0.6f * lip);
    });
    return c;
}

CCanvas RoofTilesTexture(int size, std::uint32_t seed, Rgba tint)
{
    CCanvas c(size, size);
    const int rows = 12, perRow = 10;
    c.Fill([&](int x, int y) {
        float u = U(x, size), v = U(y, size);
        Course k = CourseAt(u, v, rows, perRow);
        // Rounded tile ends: each row's tiles hang down in arcs.
        float arc = std::sqrt(std::fmax(0.0f, 1.0f - (2 * k.fu - 1) * (2 * k.fu - 1)));
        float bottom = 0.75f + 0.25f * arc;
        float inTile = k.fv < bottom ? 1.0f : 0.0f;
        float shade = 0.6f + 0.45f * k.fv / bottom;
        float side = 1.0f - 0.3f * std::pow(std::fabs(2 * k.fu - 1), 4.0f);
        float tone = 0.8f + 0.3f * HashFloat(k.row, k.block, 1, seed);
        Rgba tile = Shade(tint, tone * shade * side);
        Rgba under = Shade(tint, 0.3f);
        Rgba r = Mix(under, tile, inTile);
        // Snow settles on the upper part of each course and in patches.
        float patch = TN(u, v, 4, 4, seed + 3);
        float snow = SmoothStep(-0.1f, 0.35f, patch) * SmoothStep(0.55f, 0.15f, k.fv);
        return Mix(r, Rgba{0.86f, 0.9f, 0.96f, 1}, Clamp01(snow) * 0.85f);
    });
    return c;
}

CCanvas SlateTexture(int size, std::uint32_t seed)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        Course k = CourseAt(u, v, 16, 8);
        float joint = SmoothStep(0.0f, 0.05f, k.edge);
        float tone = 0.75f + 0.35f * HashFloat(k.row, k.block, 2, seed);
        float n = TN(u, v, 24, 3, seed + 1);
        Rgba slate = Shade(Rgba{0.24f, 0.26f, 0.30f, 1}, tone * (0.85f + 0.1f * n) * (0.7f + 0.3f * k.fv));
        Rgba r = Mix(Rgba{0.08f, 0.08f, 0.1f, 1}, slate, joint);
        float snow = SmoothStep(-0.05f, 0.4f, TN(u, v, 4, 4, seed + 5)) * SmoothStep(0.6f, 0.2f, k.fv);
        return Mix(r, Rgba{0.86f, 0.9f, 0.96f, 1}, Clamp01(snow) * 0.85f);
    });
}

CCanvas WoodTexture(int size, std::uint32_t seed, Rgba tint)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        float plank = std::floor(u * 6.0f);
        float fu = u * 6.0f - plank;
        float grain = TileFbm2(u * 6.0f, v * 2.0f, 6, 4, seed + int(plank)) * 0.5f + 0.5f;
        float rings = Fract(grain * 8.0f);
        float gap = SmoothStep(0.0f, 0.04f, std::fmin(fu, 1 - fu));
        Rgba w = Shade(tint, (0.8f + 0.3f * grain) * (0.9f + 0.1f * rings) *
                                 (0.85f + 0.3f * HashFloat(int(plank), 0, 1, seed)));
        return Shade(w, 0.4f + 0.6f * gap);
    });
}

CCanvas MetalTexture(int size, std::uint32_t seed, Rgba tint)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        float n = TN(u, v, 8, 5, seed);
        float rust = SmoothStep(0.35f, 0.7f, TN(u, v, 6, 5, seed + 1));
        Rgba m = Shade(tint, 0.85f + 0.2f * n);
        return Mix(m, Rgba{0.30f, 0.16f, 0.08f, 1}, rust * 0.5f);
    });
}

CCanvas ConcreteTexture(int size, std::uint32_t seed)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        float n = TN(u, v, 8, 6, seed);
        float grain = HashFloat(x, y, 0, seed) - 0.5f;
        float stain = SmoothStep(0.1f, 0.7f, TN(u, v * 0.3f, 4, 4, seed + 1));
        Rgba col = Shade(Rgba{0.50f, 0.50f, 0.48f, 1}, 0.85f + 0.12f * n + 0.08f * grain);
        return Shade(col, 1.0f - 0.25f * stain);
    });
}

CCanvas MarbleTexture(int size, std::uint32_t seed)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        float t = TN(u, v, 4, 6, seed);
        float vein = std::pow(std::fabs(std::sin((u + v + 1.5f * t) * 4.0f * kPi)), 0.3f);
        // Weathered outdoor marble: a grey-cream stone darkened by rain and
        // soot, so that under the night light it reads as carved stone and
        // not as a flat white shape.
        Rgba m{0.56f, 0.55f, 0.52f, 1};
        m = Shade(m, 0.6f + 0.4f * vein);
        float grime = TN(u, v, 16, 3, seed + 4);
        m = Shade(m, 0.85f + 0.15f * grime);
        float lichen = SmoothStep(0.4f, 0.75f, TN(u, v, 8, 4, seed + 2));
        return Mix(m, Rgba{0.30f, 0.33f, 0.26f, 1}, lichen * 0.45f);
    });
}

namespace {

// Window layout shared by the glass, mask and lit pictures: a frame round the
// edge, one vertical and two horizontal glazing bars.
float WindowFrame(float u, float v, float& glassShade)
{
    const float frame = 0.07f, bar = 0.025f;
    float edge = std::fmin(std::fmin(u, 1 - u), std::fmin(v, 1 - v));
    glassShade = 1.0f;
    if (edge < frame)
        return 1.0f;
    if (std::fabs(u - 0.5f) < bar)
        return 1.0f;
    if (std::fabs(v - 0.38f) < bar * 0.8f || std::fabs(v - 0.69f) < bar * 0.8f)
        return 1.0f;
    // Inner shadow along the frame.
    glassShade = 0.6f + 0.4f * SmoothStep(frame, frame + 0.06f, edge);
    return 0.0f;
}

} // namespace

CCanvas WindowGlassTexture(int size, std::uint32_t seed)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        float shade = 1.0f;
        float isFrame = WindowFrame(u, v, shade);
        if (isFrame > 0.5f)
            return Shade(Rgba{0.78f, 0.76f, 0.72f, 1}, 0.85f + 0.1f * TN(u, v, 8, 3, seed));
        // Dark glass with a faint sky reflection towards the top.
        float n = TN(u, v, 4, 3, seed + 1);
        Rgba glass = Mix(Rgba{0.03f, 0.05f, 0.08f, 1}, Rgba{0.12f, 0.17f, 0.25f, 1}, Clamp01(1.0f - v + 0.2f * n));
        return Shade(glass, shade);
    });
}

CCanvas WindowMaskTexture(int size)
{
    CCanvas c(size, size);
    c.Fill([&](int x, int y) {
        float shade = 1.0f;
        float f = WindowFrame(U(x, size), U(y, size), shade);
        float g = f > 0.5f ? 0.0f : 1.0f;
        return Rgba{g, g, g, 1};
    });
    return c;
}

CCanvas WindowBumpTexture(int size, std::uint32_t seed)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        float nx = 0.05f * TN(u, v, 4, 3, seed), ny = 0.05f * TN(u, v, 4, 3, seed + 1);
        V3 n = Normalize({nx, ny, 1});
        return Rgba{n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f, 1};
    });
}

CCanvas WindowLitTexture(int size, std::uint32_t seed)
{
    CCanvas c(size, size);
    c.Fill([&](int x, int y) {
        int half = size / 2;
        int variant = (x >= half ? 1 : 0) + (y >= half ? 2 : 0);
        float u = U(x % half, half), v = U(y % half, half);
        float shade = 1.0f;
        float isFrame = WindowFrame(u, v, shade);
        static const Rgba kRooms[4] = {{1.00f, 0.78f, 0.42f, 1}, {1.00f, 0.66f, 0.30f, 1}, {0.98f, 0.86f, 0.58f, 1},
                                       {0.95f, 0.58f, 0.26f, 1}};
        if (isFrame > 0.5f)
            return Shade(kRooms[variant], 0.18f);
        // A warm room: brighter near the lamp, curtains drawn to the sides.
        float lampX = 0.3f + 0.4f * HashFloat(variant, 0, 1, seed);
        float d = std::sqrt((u - lampX) * (u - lampX) + (v - 0.3f) * (v - 0.3f));
        float light = 0.55f + 0.5f * std::exp(-d * d * 6.0f);
        Rgba room = Shade(kRooms[variant], light);
        float curtainW = 0.18f + 0.1f * HashFloat(variant, 1, 1, seed);
        float folds = 0.8f + 0.2f * std::sin(u * 60.0f);
        float curtain = (u < curtainW || u > 1.0f - curtainW) ? 1.0f : 0.0f;
        Rgba cloth = variant % 2 ? Rgba{0.75f, 0.28f, 0.16f, 1} : Rgba{0.85f, 0.70f, 0.45f, 1};
        room = Mix(room, Shade(cloth, folds * light), curtain * 0.85f);
        // The lower panes show the silhouette of a sill with a plant or two.
        if (v > 0.86f && HashFloat(int(u * 8.0f), variant, 2, seed) > 0.5f)
            room = Shade(room, 0.35f);
        return Shade(room, shade);
    });
    return c;
}

CCanvas DoorTexture(int size, std::uint32_t seed, Rgba paint)
{
    // One door over the whole picture (wide as it is tall is fine: the door
    // quad maps u across and v down): panels, a glass light at the top.
    return Paint(size, [&](float u, float v, int x, int y) {
        float grain = TileFbm2(u * 2.0f, v * 30.0f, 2, 3, seed) * 0.5f + 0.5f;
        Rgba door = Shade(paint, 0.8f + 0.25f * grain);
        float edge = std::fmin(std::fmin(u, 1 - u), std::fmin(v, 1 - v));
        if (edge < 0.05f)
            return Shade(door, 0.6f);
        // Fanlight.
        if (v < 0.22f && u > 0.15f && u < 0.85f && v > 0.07f)
            return Rgba{0.95f, 0.72f, 0.38f, 1};
        // Two rows of two panels.
        auto panel = [&](float u0, float u1, float v0, float v1) {
            if (u < u0 || u > u1 || v < v0 || v > v1)
                return -1.0f;
            return std::fmin(std::fmin(u - u0, u1 - u), std::fmin(v - v0, v1 - v));
        };
        float p = std::fmax(std::fmax(panel(0.15f, 0.45f, 0.3f, 0.6f), panel(0.55f, 0.85f, 0.3f, 0.6f)),
                            std::fmax(panel(0.15f, 0.45f, 0.67f, 0.93f), panel(0.55f, 0.85f, 0.67f, 0.93f)));
        if (p >= 0.0f)
            door = Shade(door, p < 0.02f ? 0.65f : 0.92f);
        // Brass handle.
        float hx = u - 0.8f, hy = v - 0.62f;
        if (hx * hx + hy * hy < 0.0006f)
            return Rgba{0.75f, 0.6f, 0.25f, 1};
        return door;
    });
}

CCanvas SignTexture(int size, std::uint32_t seed)
{
    // Four painted boards in a 2 x 2 atlas: a plain coloured border and a few
    // bold strokes that read as lettering from afar.
    CCanvas c(size, size);
    static const Rgba kBoards[4] = {{0.12f, 0.22f, 0.35f, 1}, {0.35f, 0.10f, 0.08f, 1}, {0.12f, 0.28f, 0.16f, 1},
                                    {0.30f, 0.22f, 0.10f, 1}};
    c.Fill([&](int x, int y) {
        int half = size / 2;
        int variant = (x >= half ? 1 : 0) + (y >= half ? 2 : 0);
        float u = U(x % half, half), v = U(y % half, half);
        Rgba board = kBoards[variant];
        float edge = std::fmin(std::fmin(u, 1 - u), std::fmin(v, 1 - v));
        if (edge < 0.06f)
            return Rgba{0.75f, 0.68f, 0.45f, 1};
        // Stroke "letters": blocks along a line of text.
        if (v > 0.35f && v < 0.65f && u > 0.12f && u < 0.88f) {
            int glyph = int((u - 0.12f) / 0.076f);
            float gu = Fract((u - 0.12f) / 0.076f), gv = (v - 0.35f) / 0.3f;
            std::uint32_t shape = Hash3(glyph, variant, 5, seed);
            bool ink = (gu < 0.22f && (shape & 1)) || (gu > 0.78f && (shape & 2)) ||
                       (gv < 0.16f && (shape & 4)) || (gv > 0.84f && (shape & 8)) ||
                       (std::fabs(gv - 0.5f) < 0.08f && (shape & 16));
            if (ink && gu > 0.05f && gu < 0.95f)
                return Rgba{0.92f, 0.88f, 0.74f, 1};
        }
        return Shade(board, 0.9f + 0.1f * TN(u, v, 8, 3, seed));
    });
    return c;
}

} // namespace SceneGen
