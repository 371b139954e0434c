// Ground, rock, water and plant textures.
#include "Textures.h"
#include "TexturesLocal.h"

#include "GenMath.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace SceneGen {

using namespace Tex;

CCanvas SnowTexture(int size, std::uint32_t seed)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        float big = TN(u, v, 4, 4, seed);
        float fine = TN(u, v, 32, 3, seed + 7);
        float drift = TN(u * 1.0f, v, 8, 3, seed + 11) * 0.5f + 0.5f;
        // Old, wind-packed snow with grit in it: the engine doubles the town
        // light map, so a near-white snow came out as a daylit field under
        // the night sky. This grey-blue still reads as the brightest ground.
        float s = 0.88f + 0.06f * big + 0.03f * fine;
        Rgba base{0.50f * s, 0.54f * s, 0.62f * s, 1};
        // Hollows of the drifts hold a bluer shade.
        base = Mix(base, Rgba{0.36f, 0.42f, 0.54f, 1}, SmoothStep(0.55f, 0.95f, drift) * 0.35f);
        if (HashFloat(x, y, 0, seed) > 0.9975f)
            base = Rgba{0.8f, 0.84f, 0.9f, 1};
        return base;
    });
}

CCanvas FrostGrassTexture(int size, std::uint32_t seed)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        // Blades: noise stretched along v gives streaks of dry grass.
        float blades = TN(u * 1.0f, v, 64, 2, seed) * 0.5f + 0.5f;
        float streak = TileFbm2(u * 96.0f, v * 12.0f, 96, 2, seed + 3) * 0.5f + 0.5f;
        float patch = TN(u, v, 6, 4, seed + 5);
        Rgba dry{0.42f, 0.37f, 0.22f, 1}, green{0.24f, 0.30f, 0.15f, 1}, dark{0.16f, 0.15f, 0.09f, 1};
        Rgba g = Mix(dry, green, Clamp01(0.5f + patch));
        g = Mix(dark, g, 0.55f + 0.45f * streak);
        g = Shade(g, 0.8f + 0.35f * blades);
        // Hoar frost on the tips and snow left in hollows, in the same night
        // grey as the snow fields: white flecks came out as scraps of paper
        // on the lawns under the doubled light map.
        float frost = SmoothStep(0.15f, 0.55f, TN(u, v, 10, 4, seed + 9) + 0.35f * (streak - 0.5f));
        g = Mix(g, Rgba{0.56f, 0.59f, 0.65f, 1}, frost * 0.5f);
        float snow = SmoothStep(0.42f, 0.64f, TN(u, v, 5, 5, seed + 13));
        return Mix(g, Rgba{0.47f, 0.51f, 0.59f, 1}, snow * 0.9f);
    });
}

CCanvas RockTexture(int size, std::uint32_t seed, Rgba tint)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        float r = Ridged2(u * 8.0f, v * 8.0f, 5, seed);
        float n = TN(u, v, 8, 5, seed + 1);
        // Ridged noise is not periodic; blend it towards the tiling noise at
        // the borders so the texture still wraps without a seam.
        float border = SmoothStep(0.0f, 0.08f, std::fmin(std::fmin(u, 1 - u), std::fmin(v, 1 - v)));
        float crack = Lerp(0.5f, r, border);
        float s = 0.55f + 0.25f * n + 0.35f * (crack - 0.5f);
        Rgba rock = Shade(tint, s);
        float lichen = SmoothStep(0.35f, 0.6f, TN(u, v, 12, 3, seed + 4));
        rock = Mix(rock, Rgba{0.35f, 0.36f, 0.24f, 1}, lichen * 0.3f);
        float snow = SmoothStep(0.5f, 0.7f, TN(u, v, 6, 4, seed + 6) + 0.2f * (crack - 0.5f));
        return Mix(rock, Rgba{0.84f, 0.88f, 0.95f, 1}, snow * 0.7f);
    });
}

CCanvas SandTexture(int size, std::uint32_t seed)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        float n = TN(u, v, 8, 4, seed);
        float grain = HashFloat(x, y, 1, seed) - 0.5f;
        Cell pebble = Worley2(u * 24.0f, v * 24.0f, seed + 3, 24);
        Rgba sand{0.45f, 0.41f, 0.34f, 1};
        sand = Shade(sand, 0.85f + 0.15f * n + 0.12f * grain);
        float stone = SmoothStep(0.32f, 0.22f, pebble.d1) * (float(pebble.id % 3 == 0));
        Rgba pc = Shade(Rgba{0.40f, 0.40f, 0.40f, 1}, 0.7f + 0.5f * float(pebble.id % 97) / 97.0f);
        sand = Mix(sand, pc, stone);
        float wet = SmoothStep(0.1f, 0.5f, TN(u, v, 3, 3, seed + 8));
        return Shade(sand, 1.0f - 0.35f * wet);
    });
}

CCanvas SeabedTexture(int size, std::uint32_t seed)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        float n = TN(u, v, 6, 5, seed);
        Cell rock = Worley2(u * 10.0f, v * 10.0f, seed + 2, 10);
        Rgba sand{0.30f, 0.31f, 0.26f, 1};
        Rgba weed{0.12f, 0.20f, 0.12f, 1};
        Rgba base = Mix(sand, weed, SmoothStep(0.0f, 0.5f, n));
        float stone = SmoothStep(0.45f, 0.3f, rock.d1);
        return Mix(base, Rgba{0.22f, 0.23f, 0.24f, 1}, stone * 0.8f);
    });
}

CCanvas WaterTexture(int size, std::uint32_t seed)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        float n = TN(u, v, 8, 5, seed);
        float ripple = TN(u, v * 0.5f, 32, 3, seed + 1);
        Rgba deep{0.04f, 0.10f, 0.14f, 1}, light{0.10f, 0.20f, 0.26f, 1};
        return Mix(deep, light, Clamp01(0.5f + 0.4f * n + 0.3f * ripple));
    });
}

CCanvas FallenLeavesTexture(int size, std::uint32_t seed)
{
    CCanvas c(size, size);
    const int cells = 24;
    c.Fill([&](int x, int y) {
        float u = U(x, size), v = U(y, size);
        float n = TN(u, v, 8, 4, seed);
        Rgba soil = Shade(Rgba{0.17f, 0.12f, 0.08f, 1}, 0.8f + 0.3f * n);
        // Several leaves per cell; each an ellipse pointed at both ends.
        float px = u * cells, py = v * cells;
        int cx = int(px), cy = int(py);
        Rgba out = soil;
        float best = -1.0f;
        for (int oy = -1; oy <= 1; ++oy)
            for (int ox = -1; ox <= 1; ++ox)
                for (int k = 0; k < 3; ++k) {
                    int gx = cx + ox, gy = cy + oy;
                    int hx = (gx % cells + cells) % cells, hy = (gy % cells + cells) % cells;
                    float lx = float(gx) + HashFloat(hx, hy, k * 5 + 1, seed);
                    float ly = float(gy) + HashFloat(hx, hy, k * 5 + 2, seed);
                    float ang = HashFloat(hx, hy, k * 5 + 3, seed) * kPi;
                    float len = 0.35f + 0.35f * HashFloat(hx, hy, k * 5 + 4, seed);
                    float dx = px - lx, dy = py - ly;
                    float a = dx * std::cos(ang) + dy * std::sin(ang);
                    float b = -dx * std::sin(ang) + dy * std::cos(ang);
                    float t = a / len;
                    if (std::fabs(t) >= 1.0f)
                        continue;
                    float half = 0.45f * len * (1.0f - t * t);
                    if (std::fabs(b) > half)
                        continue;
                    float order = HashFloat(hx, hy, k * 5 + 5, seed);
                    if (order < best)
                        continue;
                    best = order;
                    float hue = HashFloat(hx, hy, k * 7 + 9, seed);
                    Rgba leaf = hue < 0.3f   ? Rgba{0.55f, 0.25f, 0.07f, 1}
                                : hue < 0.6f ? Rgba{0.45f, 0.32f, 0.10f, 1}
                                : hue < 0.85f ? Rgba{0.35f, 0.17f, 0.08f, 1}
                                             : Rgba{0.62f, 0.45f, 0.12f, 1};
                    float vein = std::fabs(b) < 0.02f ? 0.75f : 1.0f;
                    out = Shade(leaf, (0.75f + 0.25f * (1.0f - std::fabs(b) / (half + 1e-3f))) * vein);
                }
        float frost = SmoothStep(0.3f, 0.7f, TN(u, v, 5, 4, seed + 21));
        return Mix(out, Rgba{0.80f, 0.84f, 0.90f, 1}, frost * 0.45f);
    });
    return c;
}

CCanvas BarkTexture(int size, std::uint32_t seed)
{
    return Paint(size, [&](float u, float v, int x, int y) {
        float furrow = TileFbm2(u * 12.0f, v * 2.0f, 12, 4, seed) * 0.5f + 0.5f;
        float ridges = std::pow(1.0f - std::fabs(std::sin((u * 12.0f + 0.6f * furrow) * kPi)), 3.0f);
        float n = TN(u, v, 16, 3, seed + 3);
        Rgba bark{0.24f, 0.20f, 0.16f, 1};
        bark = Shade(bark, 0.55f + 0.5f * ridges + 0.15f * n);
        float moss = SmoothStep(0.3f, 0.7f, TN(u, v, 6, 3, seed + 5));
        return Mix(bark, Rgba{0.20f, 0.24f, 0.14f, 1}, moss * 0.35f);
    });
}

CCanvas FirBranchCard(int size, std::uint32_t seed)
{
    // The stem runs up the middle from the attached end (v = 1) to the tip
    // (v = 0); needles lean outwards and towards the tip; snow lies on the
    // upper half of the card, which faces the sky when the card is laid flat.
    CCanvas c(size, size, Rgba{0.10f, 0.16f, 0.10f, 0.0f});
    c.Fill([&](int x, int y) {
        float u = U(x, size), v = U(y, size);
        float s = 1.0f - v;                 // 0 at the trunk, 1 at the tip
        float width = 0.46f * (1.0f - 0.75f * s) * SmoothStep(0.0f, 0.06f, s + 0.02f) * SmoothStep(1.0f, 0.9f, s);
        float du = u - 0.5f;
        float ad = std::fabs(du);
        if (ad > width + 0.02f)
            return Rgba{0.08f, 0.14f, 0.09f, 0.0f};
        // Needle rows: diagonal stripes.
        float stripes = Fract((v + ad * 0.9f) * 70.0f + HashFloat(int(v * 70), du < 0, 1, seed) * 0.3f);
        float needle = SmoothStep(0.35f, 0.15f, std::fabs(stripes - 0.5f));
        float edge = SmoothStep(width + 0.02f, width - 0.03f, ad);
        float jag = HashFloat(x / 3, y / 3, 2, seed);
        float alpha = edge * (0.55f + 0.45f * needle) * (jag > 0.15f ? 1.0f : 0.3f);
        float stem = SmoothStep(0.012f, 0.004f, ad);
        Rgba green = Shade(Rgba{0.10f, 0.22f, 0.12f, 1}, 0.6f + 0.6f * needle);
        green = Mix(green, Rgba{0.22f, 0.15f, 0.08f, 1}, stem);
        float snow = SmoothStep(0.1f, 0.5f, TN(u, v, 8, 3, seed + 5) + 0.3f) * SmoothStep(width, width * 0.2f, ad);
        green = Mix(green, Rgba{0.86f, 0.90f, 0.96f, 1}, snow * 0.75f);
        return WithAlpha(green, std::fmax(alpha, stem));
    });
    return c;
}

CCanvas TwigCard(int size, std::uint32_t seed)
{
    // A few forking twig strokes from the attached end (v = 1) and some dry
    // leaves still hanging on.
    CCanvas c(size, size, Rgba{0.2f, 0.15f, 0.1f, 0.0f});
    struct Seg
    {
        float x0, y0, x1, y1, w;
    };
    std::vector<Seg> segs;
    CRandom rng(seed);
    std::function<void(float, float, float, float, int)> grow = [&](float x, float y, float ang, float len, int depth) {
        float x1 = x + std::sin(ang) * len, y1 = y - std::cos(ang) * len;
        segs.push_back({x, y, x1, y1, 0.010f * float(depth + 1)});
        if (depth == 0)
            return;
        grow(x1, y1, ang + rng.Range(0.25f, 0.6f), len * rng.Range(0.55f, 0.75f), depth - 1);
        grow(x1, y1, ang - rng.Range(0.25f, 0.6f), len * rng.Range(0.55f, 0.75f), depth - 1);
    };
    grow(0.5f, 1.0f, 0.0f, 0.32f, 3);
    std::vector<V2> leaves;
    for (const Seg& s : segs)
        if (s.w < 0.02f && rng.Chance(0.45f))
            leaves.push_back({s.x1, s.y1});
    c.Fill([&](int x, int y) {
        float u = U(x, size), v = U(y, size);
        Rgba out{0.2f, 0.15f, 0.1f, 0.0f};
        for (const Seg& s : segs) {
            float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
            float t = Clamp01(((u - s.x0) * dx + (v - s.y0) * dy) / (dx * dx + dy * dy));
            float ex = s.x0 + dx * t - u, ey = s.y0 + dy * t - v;
            float d = std::sqrt(ex * ex + ey * ey);
            if (d < s.w)
                out = Rgba{0.22f, 0.17f, 0.13f, 1};
        }
        for (std::size_t i = 0; i < leaves.size(); ++i) {
            float dx = u - leaves[i].x, dy = v - leaves[i].y - 0.03f;
            if (dx * dx / 0.0009f + dy * dy / 0.0025f < 1.0f) {
                float h = HashFloat(int(i), 0, 3, seed);
                out = h < 0.5f ? Rgba{0.55f, 0.28f, 0.08f, 1} : Rgba{0.45f, 0.35f, 0.10f, 1};
            }
        }
        return out;
    });
    return c;
}

CCanvas GrassTuftCard(int size, std::uint32_t seed)
{
    CCanvas c(size, size, Rgba{0.3f, 0.3f, 0.15f, 0.0f});
    CRandom rng(seed);
    struct Blade
    {
        float x, lean, h, w;
        Rgba colour;
    };
    std::vector<Blade> blades;
    for (int i = 0; i < 14; ++i)
        blades.push_back({rng.Range(0.15f, 0.85f), rng.Range(-0.25f, 0.25f), rng.Range(0.5f, 0.95f),
                          rng.Range(0.012f, 0.022f),
                          Mix(Rgba{0.45f, 0.40f, 0.22f, 1}, Rgba{0.28f, 0.32f, 0.16f, 1}, rng.Float())});
    c.Fill([&](int x, int y) {
        float u = U(x, size), v = U(y, size);
        float up = 1.0f - v;   // 0 at the root
        for (const Blade& b : blades) {
            if (up > b.h)
                continue;
            float t = up / b.h;
            float cx = b.x + b.lean * t * t;
            float w = b.w * (1.0f - t);
            if (std::fabs(u - cx) < w)
                return Mix(Shade(b.colour, 0.6f), Mix(b.colour, Rgba{0.82f, 0.85f, 0.9f, 1}, t * 0.4f), t);
        }
        return Rgba{0.3f, 0.3f, 0.15f, 0.0f};
    });
    return c;
}

CCanvas HorizonTexture(int width, int height, std::uint32_t seed)
{
    CCanvas c(width, height);
    c.Fill([&](int x, int y) {
        float u = U(x, width), v = U(y, height);
        float n = TileFbm2(u * 16.0f, v * 4.0f, 16, 5, seed) * 0.5f + 0.5f;
        float trees = TileFbm2(u * 128.0f, v * 8.0f, 128, 2, seed + 3) * 0.5f + 0.5f;
        // Far snow under the moon, a shade darker than the near fields.
        Rgba snow{0.36f, 0.40f, 0.48f, 1};
        Rgba forest{0.16f, 0.20f, 0.22f, 1};
        // Bare rock and forest show more further down the slopes.
        float f = SmoothStep(0.2f, 0.9f, v + 0.4f * (n - 0.5f)) * SmoothStep(0.3f, 0.7f, trees);
        Rgba col = Mix(snow, forest, f * 0.8f);
        return Shade(col, 0.85f + 0.2f * n);
    });
    return c;
}

} // namespace SceneGen
