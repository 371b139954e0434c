#include "Noise.h"

#include <cmath>

namespace SceneGen {

std::uint64_t Mix64(std::uint64_t v)
{
    v ^= v >> 30;
    v *= 0xBF58476D1CE4E5B9ull;
    v ^= v >> 27;
    v *= 0x94D049BB133111EBull;
    v ^= v >> 31;
    return v;
}

std::uint32_t Hash3(int x, int y, int z, std::uint32_t seed)
{
    std::uint64_t v = std::uint64_t(std::uint32_t(x)) * 0x9E3779B97F4A7C15ull;
    v ^= std::uint64_t(std::uint32_t(y)) * 0xC2B2AE3D27D4EB4Full + (v << 6) + (v >> 2);
    v ^= std::uint64_t(std::uint32_t(z)) * 0x165667B19E3779F9ull + (v << 6) + (v >> 2);
    v ^= std::uint64_t(seed) * 0xD6E8FEB86659FD93ull;
    return std::uint32_t(Mix64(v) >> 32);
}

float HashFloat(int x, int y, int z, std::uint32_t seed)
{
    return float(Hash3(x, y, z, seed) >> 8) * (1.0f / 16777216.0f);
}

std::uint64_t CRandom::Next()
{
    m_State += 0x9E3779B97F4A7C15ull;
    return Mix64(m_State);
}

float CRandom::Float()
{
    return float(Next() >> 40) * (1.0f / 16777216.0f);
}

int CRandom::Int(int lo, int hi)
{
    if (hi <= lo)
        return lo;
    return lo + int(Next() % std::uint64_t(hi - lo + 1));
}

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

float SmoothStep(float e0, float e1, float v)
{
    float t = Clamp01((v - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

namespace {

float Fade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

int Wrap(int v, int period)
{
    if (period <= 0)
        return v;
    int m = v % period;
    return m < 0 ? m + period : m;
}

// Wrap(v + 1, period) for v = Wrap(v, period), without a second division.
int Above(int v, int period)
{
    return period > 0 && v + 1 == period ? 0 : v + 1;
}

float Grad2(int ix, int iy, float dx, float dy, std::uint32_t seed)
{
    // Twelve directions spread evenly round the circle.
    static const float kDirs[12][2] = {{1, 0},     {0.866f, 0.5f},  {0.5f, 0.866f},  {0, 1},
                                       {-0.5f, 0.866f}, {-0.866f, 0.5f}, {-1, 0},   {-0.866f, -0.5f},
                                       {-0.5f, -0.866f}, {0, -1},     {0.5f, -0.866f}, {0.866f, -0.5f}};
    const float* g = kDirs[Hash3(ix, iy, 0, seed) % 12];
    return g[0] * dx + g[1] * dy;
}

float Perlin2Periodic(float x, float y, int period, std::uint32_t seed)
{
    float fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    float dx = x - fx, dy = y - fy;
    int x0 = Wrap(ix, period), x1 = Above(x0, period);
    int y0 = Wrap(iy, period), y1 = Above(y0, period);
    float u = Fade(dx), v = Fade(dy);
    float a = Grad2(x0, y0, dx, dy, seed);
    float b = Grad2(x1, y0, dx - 1, dy, seed);
    float c = Grad2(x0, y1, dx, dy - 1, seed);
    float d = Grad2(x1, y1, dx - 1, dy - 1, seed);
    return Lerp(Lerp(a, b, u), Lerp(c, d, u), v) * 1.4f;
}

float Grad3(int ix, int iy, int iz, float dx, float dy, float dz, std::uint32_t seed)
{
    switch (Hash3(ix, iy, iz, seed) % 12) {
    case 0: return dx + dy;
    case 1: return -dx + dy;
    case 2: return dx - dy;
    case 3: return -dx - dy;
    case 4: return dx + dz;
    case 5: return -dx + dz;
    case 6: return dx - dz;
    case 7: return -dx - dz;
    case 8: return dy + dz;
    case 9: return -dy + dz;
    case 10: return dy - dz;
    default: return -dy - dz;
    }
}

} // namespace

float Perlin2(float x, float y, std::uint32_t seed)
{
    return Perlin2Periodic(x, y, 0, seed);
}

float Perlin3(float x, float y, float z, std::uint32_t seed)
{
    float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    int ix = int(fx), iy = int(fy), iz = int(fz);
    float dx = x - fx, dy = y - fy, dz = z - fz;
    float u = Fade(dx), v = Fade(dy), w = Fade(dz);
    float n000 = Grad3(ix, iy, iz, dx, dy, dz, seed);
    float n100 = Grad3(ix + 1, iy, iz, dx - 1, dy, dz, seed);
    float n010 = Grad3(ix, iy + 1, iz, dx, dy - 1, dz, seed);
    float n110 = Grad3(ix + 1, iy + 1, iz, dx - 1, dy - 1, dz, seed);
    float n001 = Grad3(ix, iy, iz + 1, dx, dy, dz - 1, seed);
    float n101 = Grad3(ix + 1, iy, iz + 1, dx - 1, dy, dz - 1, seed);
    float n011 = Grad3(ix, iy + 1, iz + 1, dx, dy - 1, dz - 1, seed);
    float n111 = Grad3(ix + 1, iy + 1, iz + 1, dx - 1, dy - 1, dz - 1, seed);
    float a = Lerp(Lerp(n000, n100, u), Lerp(n010, n110, u), v);
    float b = Lerp(Lerp(n001, n101, u), Lerp(n011, n111, u), v);
    return Lerp(a, b, w) * 0.9f;
}

float Fbm2(float x, float y, int octaves, std::uint32_t seed, float gain)
{
    float sum = 0.0f, amp = 1.0f, norm = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * Perlin2(x, y, seed + std::uint32_t(i) * 1013u);
        norm += amp;
        amp *= gain;
        x *= 2.0f;
        y *= 2.0f;
    }
    return sum / norm;
}

float Fbm3(float x, float y, float z, int octaves, std::uint32_t seed, float gain)
{
    float sum = 0.0f, amp = 1.0f, norm = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * Perlin3(x, y, z, seed + std::uint32_t(i) * 1013u);
        norm += amp;
        amp *= gain;
        x *= 2.0f;
        y *= 2.0f;
        z *= 2.0f;
    }
    return sum / norm;
}

float TileFbm2(float x, float y, int period, int octaves, std::uint32_t seed, float gain)
{
    float sum = 0.0f, amp = 1.0f, norm = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * Perlin2Periodic(x, y, period, seed + std::uint32_t(i) * 1013u);
        norm += amp;
        amp *= gain;
        x *= 2.0f;
        y *= 2.0f;
        period *= 2;
    }
    return sum / norm;
}

float Ridged2(float x, float y, int octaves, std::uint32_t seed)
{
    float sum = 0.0f, amp = 0.5f, norm = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        float n = 1.0f - std::fabs(Perlin2(x, y, seed + std::uint32_t(i) * 733u));
        sum += amp * n * n;
        norm += amp;
        amp *= 0.5f;
        x *= 2.0f;
        y *= 2.0f;
    }
    return sum / norm;
}

Cell Worley2(float x, float y, std::uint32_t seed, int period)
{
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    Cell c;
    c.d1 = c.d2 = 1e9f;
    for (int oy = -1; oy <= 1; ++oy)
        for (int ox = -1; ox <= 1; ++ox) {
            int cx = ix + ox, cy = iy + oy;
            int hx = Wrap(cx, period), hy = Wrap(cy, period);
            float px = float(cx) + HashFloat(hx, hy, 1, seed);
            float py = float(cy) + HashFloat(hx, hy, 2, seed);
            float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
            if (d < c.d1) {
                c.d2 = c.d1;
                c.d1 = d;
                c.id = Hash3(hx, hy, 3, seed);
            } else if (d < c.d2) {
                c.d2 = d;
            }
        }
    return c;
}

} // namespace SceneGen
