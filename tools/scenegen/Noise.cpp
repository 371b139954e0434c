#include "Noise.h"

#include <cmath>
#include <cstddef>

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

// Lattice hashes are most of the noise's cost, and neighbouring pixels fall
// in the same lattice cell of most octaves: each thread keeps what it hashed
// for the cells it met last, in a small table indexed by the cell. An entry
// holds its whole key and what follows from the key alone, so a hit gives
// the very values hashing would. Zero-filled entries are empty (a key's
// `tag` is never zero), which keeps the tables free of start-up code.
constexpr int kCacheBits = 12;

std::size_t CacheSlot(int x, int y, int z, std::uint32_t seed)
{
    std::uint32_t h = std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA77u ^
                      std::uint32_t(z) * 0xC2B2AE3Du ^ seed * 0x27D4EB2Fu;
    return std::size_t(h >> (32 - kCacheBits));
}

// Twelve directions spread evenly round the circle.
const float kDirs[12][2] = {{1, 0},     {0.866f, 0.5f},  {0.5f, 0.866f},  {0, 1},
                            {-0.5f, 0.866f}, {-0.866f, 0.5f}, {-1, 0},   {-0.866f, -0.5f},
                            {-0.5f, -0.866f}, {0, -1},     {0.5f, -0.866f}, {0.866f, -0.5f}};

float Grad2(std::uint8_t pick, float dx, float dy)
{
    const float* g = kDirs[pick];
    return g[0] * dx + g[1] * dy;
}

// The gradients of the four corners of the cell at (ix, iy): x0y0, x1y0,
// x0y1, x1y1, with the corners wrapped by `period` when it is positive.
struct CellPicks2Entry
{
    int ix, iy;
    std::uint32_t seed, tag;   // tag: 1 + the period (0 when none)
    std::uint8_t picks[4];
};

// The miss, kept out of line so the hit stays small enough to inline.
[[gnu::noinline]] void HashCell2(CellPicks2Entry& e, int ix, int iy, int period, std::uint32_t seed, std::uint32_t tag)
{
    int x0 = Wrap(ix, period), x1 = Above(x0, period);
    int y0 = Wrap(iy, period), y1 = Above(y0, period);
    e = {ix, iy, seed, tag,
         {std::uint8_t(Hash3(x0, y0, 0, seed) % 12), std::uint8_t(Hash3(x1, y0, 0, seed) % 12),
          std::uint8_t(Hash3(x0, y1, 0, seed) % 12), std::uint8_t(Hash3(x1, y1, 0, seed) % 12)}};
}

[[gnu::always_inline]] inline const std::uint8_t* CellPicks2(int ix, int iy, int period, std::uint32_t seed)
{
    static thread_local CellPicks2Entry cache[1 << kCacheBits];
    const std::uint32_t tag = 1u + std::uint32_t(period > 0 ? period : 0);
    CellPicks2Entry& e = cache[CacheSlot(ix, iy, int(tag), seed)];
    if (e.tag != tag || e.ix != ix || e.iy != iy || e.seed != seed)
        HashCell2(e, ix, iy, period, seed, tag);
    return e.picks;
}

// Inlined into the octave loops: it is most of the noise's time, and a call per
// octave and pixel showed.
[[gnu::always_inline]] inline float Perlin2Periodic(float x, float y, int period, std::uint32_t seed)
{
    float fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    float dx = x - fx, dy = y - fy;
    const std::uint8_t* g = CellPicks2(ix, iy, period, seed);
    float u = Fade(dx), v = Fade(dy);
    float a = Grad2(g[0], dx, dy);
    float b = Grad2(g[1], dx - 1, dy);
    float c = Grad2(g[2], dx, dy - 1);
    float d = Grad2(g[3], dx - 1, dy - 1);
    return Lerp(Lerp(a, b, u), Lerp(c, d, u), v) * 1.4f;
}

// The twelve gradients of the 3D noise, each the sum of two signed
// coordinates: dx + dy, -dx + dy, dx - dy, -dx - dy, then the same for
// (dx, dz) and (dy, dz). Picked from a table rather than by a switch, whose
// jumps the processor cannot foresee; a difference is the sum with the
// negated operand, so each value is the one the switch gave.
float Grad3(std::uint8_t pick, float dx, float dy, float dz)
{
    struct Terms
    {
        std::uint8_t first, second;
        float firstSign, secondSign;
    };
    static constexpr Terms kTerms[12] = {{0, 1, 1, 1}, {0, 1, -1, 1}, {0, 1, 1, -1}, {0, 1, -1, -1},
                                         {0, 2, 1, 1}, {0, 2, -1, 1}, {0, 2, 1, -1}, {0, 2, -1, -1},
                                         {1, 2, 1, 1}, {1, 2, -1, 1}, {1, 2, 1, -1}, {1, 2, -1, -1}};
    const float d[3] = {dx, dy, dz};
    const Terms& t = kTerms[pick];
    return t.firstSign * d[t.first] + t.secondSign * d[t.second];
}

// The gradients of the eight corners of the cell at (ix, iy, iz), x fastest.
const std::uint8_t* CellPicks3(int ix, int iy, int iz, std::uint32_t seed)
{
    struct Entry
    {
        int ix, iy, iz;
        std::uint32_t seed, tag;   // tag: 1 once filled
        std::uint8_t picks[8];
    };
    static thread_local Entry cache[1 << kCacheBits];
    Entry& e = cache[CacheSlot(ix, iy, iz, seed)];
    if (e.tag == 0 || e.ix != ix || e.iy != iy || e.iz != iz || e.seed != seed) {
        e.ix = ix;
        e.iy = iy;
        e.iz = iz;
        e.seed = seed;
        e.tag = 1;
        for (int k = 0; k < 8; ++k)
            e.picks[k] = std::uint8_t(Hash3(ix + (k & 1), iy + ((k >> 1) & 1), iz + (k >> 2), seed) % 12);
    }
    return e.picks;
}

// A feature point of the cellular noise: its cell (wrapped) and what the
// cell's hashes give: the point's offsets inside the cell and the cell's id.
struct Feature
{
    float ox, oy;
    std::uint32_t id;
};

Feature CellFeature(int hx, int hy, std::uint32_t seed)
{
    struct Entry
    {
        int hx, hy;
        std::uint32_t seed, tag;   // tag: 1 once filled
        Feature f;
    };
    static thread_local Entry cache[1 << kCacheBits];
    Entry& e = cache[CacheSlot(hx, hy, 0, seed)];
    if (e.tag == 0 || e.hx != hx || e.hy != hy || e.seed != seed)
        e = {hx, hy, seed, 1, {HashFloat(hx, hy, 1, seed), HashFloat(hx, hy, 2, seed), Hash3(hx, hy, 3, seed)}};
    return e.f;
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
    const std::uint8_t* g = CellPicks3(ix, iy, iz, seed);
    float n000 = Grad3(g[0], dx, dy, dz);
    float n100 = Grad3(g[1], dx - 1, dy, dz);
    float n010 = Grad3(g[2], dx, dy - 1, dz);
    float n110 = Grad3(g[3], dx - 1, dy - 1, dz);
    float n001 = Grad3(g[4], dx, dy, dz - 1);
    float n101 = Grad3(g[5], dx - 1, dy, dz - 1);
    float n011 = Grad3(g[6], dx, dy - 1, dz - 1);
    float n111 = Grad3(g[7], dx - 1, dy - 1, dz - 1);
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
            const Feature f = CellFeature(Wrap(cx, period), Wrap(cy, period), seed);
            float px = float(cx) + f.ox;
            float py = float(cy) + f.oy;
            float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
            if (d < c.d1) {
                c.d2 = c.d1;
                c.d1 = d;
                c.id = f.id;
            } else if (d < c.d2) {
                c.d2 = d;
            }
        }
    return c;
}

} // namespace SceneGen
