#include "Sky.h"

#include "Canvas.h"
#include "Content.h"
#include "Noise.h"
#include "Sea.h"
#include "Textures.h"
#include "TexturesLocal.h"
#include "Scene/Scene.pb.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace SceneGen {

V3 MoonDirection()
{
    // Azimuth: a little west of due south (south is +Y); elevation 21 degrees.
    float az = 0.62f * kPi, el = 21.0f * kPi / 180.0f;
    return Normalize({std::cos(az) * std::cos(el), std::sin(az) * std::cos(el), std::sin(el)});
}

namespace {

// The fog colour of the scene; the sky meets it at the horizon so the
// fogged land and sea run into the sky without a seam.
const Rgba kHorizon{0.30f, 0.38f, 0.46f, 1};
const Rgba kZenith{0.010f, 0.016f, 0.040f, 1};

Rgba SkyGradient(V3 d)
{
    float el = d.z;
    if (el < 0.0f)
        return Tex::Shade(kHorizon, 0.9f + 0.1f * (1.0f + el));
    float t = std::pow(el, 0.45f);
    return Mix(kHorizon, kZenith, t);
}

// Stars on a face picture: one candidate per 8 x 8 pixel cell, most cells
// empty, brightness falling off over a pixel or two. Each pixel looks at the
// nine cells round its own, so the candidates are worked out once per face
// (a cell's three hashes and its brightness) rather than for every pixel
// that sees them.
class CStarField
{
public:
    CStarField(int size, int face, std::uint32_t seed)
        : m_Cell(std::max(4, size / 256)), m_Cells(size / m_Cell + 3), m_Stars(std::size_t(m_Cells) * m_Cells)
    {
        // Cells -1 to size / cell + 1, the last for a size that is no
        // whole number of cells.
        for (int gy = -1; gy < m_Cells - 1; ++gy)
            for (int gx = -1; gx < m_Cells - 1; ++gx) {
                Star& s = m_Stars[Index(gx, gy)];
                float pick = HashFloat(gx, gy, face * 7 + 1, seed);
                if (pick < 0.72f)
                    continue;
                s.lit = true;
                s.x = (float(gx) + HashFloat(gx, gy, face * 7 + 2, seed)) * float(m_Cell);
                s.y = (float(gy) + HashFloat(gx, gy, face * 7 + 3, seed)) * float(m_Cell);
                s.bright = std::pow((pick - 0.72f) / 0.28f, 3.0f);
                s.sharpness = 3.0f - 2.0f * s.bright;
            }
    }

    float At(int x, int y) const
    {
        const int cx = x / m_Cell, cy = y / m_Cell;
        const float px = float(x) + 0.5f, py = float(y) + 0.5f;
        const float area = float(m_Cell * m_Cell);
        float sum = 0.0f;
        for (int oy = -1; oy <= 1; ++oy)
            for (int ox = -1; ox <= 1; ++ox) {
                const Star& s = m_Stars[Index(cx + ox, cy + oy)];
                if (!s.lit)
                    continue;
                float r2 = ((px - s.x) * (px - s.x) + (py - s.y) * (py - s.y)) / area * 16.0f;
                float e = -r2 * s.sharpness;
                // Below this the exponential is exactly zero (the least
                // float is e^-103.3), and adds nothing; the library's way
                // to that zero is a slow one.
                if (e < -104.0f)
                    continue;
                sum += s.bright * std::exp(e);
            }
        return sum;
    }

private:
    struct Star
    {
        bool lit = false;
        float x = 0.0f, y = 0.0f, bright = 0.0f, sharpness = 0.0f;
    };
    std::size_t Index(int gx, int gy) const { return std::size_t(gy + 1) * std::size_t(m_Cells) + std::size_t(gx + 1); }

    int m_Cell, m_Cells;
    std::vector<Star> m_Stars;
};

Rgba NightSky(V3 d, float stars, std::uint32_t seed, float* veil = nullptr)
{
    Rgba c = SkyGradient(d);
    if (d.z > -0.02f) {
        // Thin high clouds, brighter where the town's light reaches them low down.
        float n = Fbm3(d.x * 3.0f, d.y * 3.0f, d.z * 6.0f, 5, seed);
        float streak = Fbm3(d.x * 1.5f + 7.0f, d.y * 1.5f, d.z * 12.0f, 3, seed + 1);
        float cloud = SmoothStep(0.05f, 0.45f, n + 0.35f * streak) * SmoothStep(-0.02f, 0.15f, d.z);
        Rgba tone = Mix(Rgba{0.30f, 0.30f, 0.34f, 1}, Rgba{0.10f, 0.12f, 0.18f, 1}, Clamp01(d.z * 1.6f));
        c = Mix(c, tone, cloud * 0.6f);
        float starVeil = (1.0f - cloud) * SmoothStep(0.02f, 0.25f, d.z);
        if (veil)
            *veil = starVeil;
        float s = stars * starVeil;
        c = c + Rgba{0.85f * s, 0.9f * s, 1.0f * s, 0};
    }
    c.a = 1;
    return c;
}

struct Face
{
    V3 centre, right, down;
};

// The six faces of the sky box, seen from inside.
const Face kFaces[6] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, -1}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},    {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
};

// The sky without stars at a face size; soft enough to be drawn at half
// the final size and scaled up.
std::vector<CCanvas> SkyBase(int size, std::uint32_t seed)
{
    std::vector<CCanvas> faces;
    for (int f = 0; f < 6; ++f) {
        CCanvas c(size, size);
        const Face& face = kFaces[f];
        c.Fill([&](int x, int y) {
            float u = (float(x) + 0.5f) / float(size) * 2.0f - 1.0f, v = (float(y) + 0.5f) / float(size) * 2.0f - 1.0f;
            V3 d = Normalize(face.centre + face.right * u + face.down * v);
            // Alpha carries how much of the sky shows stars (none under clouds).
            float veil = 0.0f;
            Rgba c0 = NightSky(d, 0.0f, seed + 10, &veil);
            c0.a = veil;
            return c0;
        });
        faces.push_back(std::move(c));
    }
    return faces;
}

// Face f at `size`: the base sampled up (or taken as it is) with stars
// added at full resolution.
CCanvas SkyFace(const std::vector<CCanvas>& base, int f, int size, std::uint32_t seed)
{
    const CCanvas& b = base[std::size_t(f)];
    const CStarField stars(size, f, seed);
    CCanvas c(size, size);
    c.Fill([&](int x, int y) {
        Rgba s = b.Width() == size ? b.At(x, y)
                                   : b.Sample((float(x) + 0.5f) / float(size), (float(y) + 0.5f) / float(size));
        // No star shows where the base veils them all (under cloud, below
        // the horizon): there the sum would only be multiplied by zero.
        float star = s.a == 0.0f ? 0.0f : stars.At(x, y) * s.a;
        return Rgba{s.r + 0.85f * star, s.g + 0.9f * star, s.b + star, 1};
    });
    return c;
}

// One face is made, encoded and dropped at a time: six float faces of
// 2048 x 2048 would take 400 MB.
std::string SkyboxPackage(const std::function<CCanvas(int face)>& makeFace, int size, const char* prefix)
{
    ScenePackWriter::CScenePackageWriter w;
    CMeshBuilder b;
    const float s = 500000.0f;
    for (int f = 0; f < 6; ++f) {
        char tex[64], mat[64];
        std::snprintf(tex, sizeof tex, "%s_%d.jpg", prefix, f);
        std::snprintf(mat, sizeof mat, "%s_%d", prefix, f);
        w.AddImage(tex, EncodeJpeg(makeFace(f), 90));
        ScenePack::Material& m = w.AddMaterial(mat, {1, 1, 1, 1});
        m.mutable_emissive()->set_r(1);
        m.mutable_emissive()->set_g(1);
        m.mutable_emissive()->set_b(1);
        w.AddTextureMap(m, "Diffuse", {tex}, size, size, 0, 40);
        const Face& face = kFaces[f];
        V3 c = face.centre * s, r = face.right * s, d = face.down * s;
        // Half a texel in from the edges keeps the clamped seams clean.
        float e = 0.5f / float(size), e1 = 1.0f - e;
        b.Quad(mat, c - r - d, c + r - d, c + r + d, c - r + d, {e, e}, {e1, e}, {e1, e1}, {e, e1}, -face.centre);
    }
    ScenePack::GeomObject& sky = w.AddGeomObject("Skybox01");
    b.Emit(w, sky);
    w.SetEnvironment(ScenePackWriter::Rgba{1, 1, 1, 1});
    return w.Serialize();
}

// Direction of texel (x, y) of face f of a cube map in the device's face
// order, turned into world space: the engine looks cubes up with the scene's
// up axis as the cube's second axis.
V3 CubeTexelDirection(int f, int x, int y, int size)
{
    float u = (float(x) + 0.5f) / float(size) * 2.0f - 1.0f, v = (float(y) + 0.5f) / float(size) * 2.0f - 1.0f;
    V3 c;
    switch (f) {
    case 0: c = {1, -v, -u}; break;
    case 1: c = {-1, -v, u}; break;
    case 2: c = {u, 1, v}; break;
    case 3: c = {u, -1, -v}; break;
    case 4: c = {u, -v, 1}; break;
    default: c = {-u, -v, -1}; break;
    }
    c = Normalize(c);
    return {c.x, c.z, c.y};
}

std::vector<CCanvas> CubeFaces(int size, const std::function<Rgba(V3)>& colour)
{
    std::vector<CCanvas> faces;
    for (int f = 0; f < 6; ++f) {
        CCanvas c(size, size);
        c.Fill([&](int x, int y) { return colour(CubeTexelDirection(f, x, y, size)); });
        faces.push_back(std::move(c));
    }
    return faces;
}

} // namespace

void BuildMoon(CContent& content)
{
    V3 dir = MoonDirection();
    V3 pos = dir * kMoonDistance;
    pos.z += 300.0f * kM;
    float el = std::asin(dir.z);
    // "bb_" billboards turn about their Z axis to point local Y at the
    // camera; the card lies in the local XZ plane, tipped back by the
    // moon's elevation so it faces the town squarely.
    // Both cards are one object: "bb_Sun01", the flares' light, is the
    // lighthouse's lamp.
    CMeshBuilder b;
    auto card = [&](const char* material, float size) {
        float h = size * 0.5f;
        V3 up{0, std::sin(el), std::cos(el)};
        V3 right{1, 0, 0};
        V3 c0 = right * -h + up * -h, c1 = right * h + up * -h, c2 = right * h + up * h, c3 = right * -h + up * h;
        b.Quad(material, c0, c1, c2, c3, {0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1, 0});
    };
    card("Moon", 50000.0f);
    card("Moon_glow", 160000.0f);
    content.AddObject("bb_Sun02", b, Move(pos));

    // The moon disc the water mirrors: above the water, facing down towards
    // the town so its reflection lies on the sea in front of it.
    CMeshBuilder disc;
    V3 toTown = Normalize(-dir);
    V3 side = Normalize(Cross(V3{0, 0, 1}, toTown));
    V3 up = Cross(toTown, side);
    float h = 30000.0f;
    disc.Quad("Specular_sun", side * -h + up * -h, side * h + up * -h, side * h + up * h, side * -h + up * h, {0, 1},
              {1, 1}, {1, 0}, {0, 0}, toTown);
    content.AddObject("Specularsun01", disc, Move(pos * 0.5f), std::string(), true);
}

void MakeSkyFiles(CContent& content)
{
    const std::uint32_t seed = content.SeedFor("sky");
    V3 moon = MoonDirection();
    // What the glass and metal mirror: the night sky over a dark land with
    // the warm dots of lit windows and lamps.
    auto environment = [&](V3 d) {
        if (d.z >= 0.0f) {
            Rgba c = SkyGradient(d);
            float m = std::pow(std::fmax(0.0f, Dot(d, moon)), 400.0f);
            return c + Rgba{m, m, m * 0.95f, 0};
        }
        float n = Fbm3(d.x * 20.0f, d.y * 20.0f, d.z * 20.0f, 2, seed + 3);
        Rgba ground = Mix(Rgba{0.05f, 0.06f, 0.08f, 1}, Rgba{0.12f, 0.14f, 0.18f, 1}, Clamp01(1.0f + d.z * 4.0f));
        if (n > 0.55f && d.z > -0.3f)
            ground = ground + Rgba{0.9f, 0.6f, 0.3f, 0} * ((n - 0.55f) * 4.0f);
        return ground;
    };
    content.AddFile("Environment.dds", EncodeDds(CubeFaces(256, environment)));
    // The moon with a broad sheen round it, so rippled water shows a path
    // of glitter under it, and the shore's lights.
    auto specular = [&](V3 d) {
        float c = std::fmax(0.0f, Dot(d, moon));
        float m = std::pow(c, 60.0f) + 0.35f * std::pow(c, 10.0f);
        float g = 0.02f * std::fmax(0.0f, d.z);
        Rgba shore = ShoreGlints(d, seed + 7);
        return Rgba{std::fmin(1.0f, m + g + shore.r), std::fmin(1.0f, m + g + shore.g),
                    std::fmin(1.0f, m * 0.95f + g + shore.b), 1};
    };
    content.AddFile("Specular.dds", EncodeDds(CubeFaces(128, specular)));
    content.AddFile("Bump.dds", EncodeDds({WaterBumpTexture(512, seed + 5)}));
    for (int i = 1; i <= 9; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Flare%02d.jpg", i);
        content.AddFile(name, EncodeJpeg(FlareTexture(i, 256, seed + 100 + std::uint32_t(i)), 92));
    }
}

std::vector<PackageFile> MakeSkyboxPackages(std::uint32_t seed)
{
    std::vector<CCanvas> base = SkyBase(1024, seed);
    auto big = [&](int f) { return SkyFace(base, f, 2048, seed); };
    auto small = [&](int f) { return SkyFace(base, f, 1024, seed); };
    return {{"Skybox2048.sss", SkyboxPackage(big, 2048, "Sky2048")}, {"Skybox1024.sss", SkyboxPackage(small, 1024, "Sky1024")}};
}

} // namespace SceneGen
