// The generated town's water and its lighthouse, as the engine will draw
// them: the sea joins a mirror group and carries the maps that group needs,
// it leaves the pond's water alone, and the lighthouse's lamp is on the glow
// list with the flares' light and a lamp light at its heart. The river's
// land stops cleanly at its walls over one bed, the culvert's wall is solid
// seen from the hill behind it, the river mirrors lamps on its banks, and the
// sea mirrors the lights that stand over it on the shore.
#include "Scene/ScenePackageReader.h"
#include "support/TempDir.h"
#include "support/TextPattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "TestPaths.h"

namespace sea_content_test {

namespace {

const std::filesystem::path kScene = std::filesystem::path(BC_BINARY_DIR) / "generated" / "scene";

const ScenePack::Scene& Town()
{
    static std::unique_ptr<ScenePack::Scene> scene = [] {
        std::string bytes = TestSupport::TempDir::Read(kScene / "brindlecourt.SSS");
        return ParseScenePackageBytes(bytes.data(), bytes.size(), "brindlecourt.SSS").m_pMessage;
    }();
    return *scene;
}

const ScenePack::GeomObject* Geom(const std::string& name)
{
    for (const auto& g : Town().geomobject())
        if (g.object().name() == name)
            return &g;
    return nullptr;
}

const ScenePack::Material* FindMaterial(const std::string& name)
{
    for (const auto& m : Town().material())
        if (m.name() == name)
            return &m;
    return nullptr;
}

const ScenePack::TextureMap* Map(const ScenePack::Material& m, const std::string& type)
{
    for (const auto& map : m.texturemap())
        if (map.typename_() == type && map.texture_size() > 0)
            return &map;
    return nullptr;
}

using P3 = std::array<float, 3>;

P3 Translation(const ScenePack::GeomObject& g)
{
    const auto& v = g.object().matrixframe(0).matrix().values();
    return {v[12], v[13], v[14]};
}

// World positions of a root object's or a child's vertices (children here
// carry identity matrices under a translated parent).
std::vector<P3> Positions(const ScenePack::Mesh& mesh, P3 offset)
{
    std::size_t stride = mesh.vertexformat() == 0x212 ? 40 : 32;
    std::vector<P3> out;
    for (int i = 0; i < mesh.numvertices(); ++i) {
        P3 p;
        std::memcpy(p.data(), mesh.vertices().data() + std::size_t(i) * stride, 12);
        out.push_back({p[0] + offset[0], p[1] + offset[1], p[2] + offset[2]});
    }
    return out;
}

std::vector<std::uint32_t> Indices(const ScenePack::Mesh& mesh)
{
    std::vector<std::uint32_t> out;
    const std::string& bytes = mesh.indices();
    const bool wide = bytes.size() == std::size_t(mesh.numindices()) * 4;
    for (int i = 0; i < mesh.numindices(); ++i) {
        if (wide) {
            std::uint32_t v;
            std::memcpy(&v, bytes.data() + std::size_t(i) * 4, 4);
            out.push_back(v);
        } else {
            std::uint16_t v;
            std::memcpy(&v, bytes.data() + std::size_t(i) * 2, 2);
            out.push_back(v);
        }
    }
    return out;
}

std::vector<std::string> Lines(const std::string& file)
{
    std::istringstream in(TestSupport::TempDir::Read(kScene / file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool IsCubeDds(const std::string& file)
{
    std::string bytes = TestSupport::TempDir::Read(kScene / file);
    if (bytes.size() < 128 || bytes.compare(0, 4, "DDS ") != 0)
        return false;
    std::uint32_t caps2;
    std::memcpy(&caps2, bytes.data() + 112, 4);
    return (caps2 & 0x200u) != 0;   // DDSCAPS2_CUBEMAP
}

TEST(SeaContent, TheSeaMirrorsThroughItsGroupsMaps)
{
    const ScenePack::GeomObject* sea = Geom("Sea01");
    ASSERT_NE(sea, nullptr);
    ASSERT_GT(sea->meshframe(0).mesh_size(), 0);
    const std::string name = sea->meshframe(0).mesh(0).materialname();
    // The scene's environment-specular set-up takes a material by the start
    // of its name; only those get the environment and specular cubes.
    bool grouped = false;
    for (const char* group : {"Window", "Silver", "Gold", "Paint"})
        grouped = grouped || name.rfind(group, 0) == 0;
    EXPECT_TRUE(grouped) << name << " joins no environment-specular group";
    EXPECT_NE(name.rfind("Paint", 0), 0u) << "the Paint group's factors are 0: the sea would mirror nothing";
    const ScenePack::Material* m = FindMaterial(name);
    ASSERT_NE(m, nullptr) << name;
    for (const char* type : {"Diffuse", "Bump", "Environment", "EnvAlpha"})
        EXPECT_NE(Map(*m, type), nullptr) << name << " lacks its " << type << " map";
    if (const ScenePack::TextureMap* env = Map(*m, "Environment")) {
        EXPECT_EQ(env->texture(0), "Environment.dds");
    }
    EXPECT_TRUE(IsCubeDds("Environment.dds"));
    EXPECT_TRUE(IsCubeDds("Specular.dds"));
    // The sea is drawn as scenery: not hidden, not in the pond's passes.
    for (const char* list : {"HiddenObjects.txt", "underwater.txt", "abovewater.txt", "SpecularOccluders.txt"})
        for (const std::string& line : Lines(list))
            EXPECT_FALSE(TestSupport::TextPattern(line).Matches("Sea01")) << list << ": " << line;
    for (const auto& mesh : sea->meshframe(0).mesh())
        for (const P3& p : Positions(mesh, Translation(*sea)))
            ASSERT_EQ(p[2], 0.0f) << "the sea lies at the water level";
}

TEST(SeaContent, TheSeaLeavesThePondsWaterAlone)
{
    // Two surfaces at one level over the same ground would fight for depth.
    const ScenePack::GeomObject* pond = Geom("Water01");
    const ScenePack::GeomObject* sea = Geom("Sea01");
    ASSERT_NE(pond, nullptr);
    ASSERT_NE(sea, nullptr);
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (const auto& mesh : pond->meshframe(0).mesh())
        for (const P3& p : Positions(mesh, Translation(*pond)))
            for (int k = 0; k < 2; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
    int triangles = 0;
    for (const auto& mesh : sea->meshframe(0).mesh()) {
        std::vector<P3> v = Positions(mesh, Translation(*sea));
        std::vector<std::uint32_t> idx = Indices(mesh);
        for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
            float cx = (v[idx[t]][0] + v[idx[t + 1]][0] + v[idx[t + 2]][0]) / 3.0f;
            float cy = (v[idx[t]][1] + v[idx[t + 1]][1] + v[idx[t + 2]][1]) / 3.0f;
            EXPECT_FALSE(cx > lo[0] && cx < hi[0] && cy > lo[1] && cy < hi[1])
                << "a sea triangle over the pond at " << cx << ", " << cy;
            ++triangles;
        }
    }
    EXPECT_GT(triangles, 0);
}

TEST(SeaContent, TheLighthouseLampGlowsFlaresAndLights)
{
    const ScenePack::GeomObject* tower = Geom("Lighthouse01");
    ASSERT_NE(tower, nullptr);
    const P3 foot = Translation(*tower);

    // A glow-list line names a self-lit object of the lighthouse whose parts
    // stand in its lantern, high on the tower's axis.
    bool lampOnList = false;
    float lampTop = 0.0f;
    for (const std::string& line : Lines("glow_objects.txt")) {
        const TestSupport::TextPattern re(line);
        for (const auto& g : Town().geomobject()) {
            if (g.object().parentname() != "Lighthouse01" || !re.Matches(g.object().name()))
                continue;
            for (const auto& mesh : g.meshframe(0).mesh()) {
                const ScenePack::Material* m = FindMaterial(mesh.materialname());
                if (!m || m->emissive().r() < 0.5f)
                    continue;
                for (const P3& p : Positions(mesh, foot)) {
                    if (std::hypot(p[0] - foot[0], p[1] - foot[1]) < 100.0f && p[2] - foot[2] > 1500.0f) {
                        lampOnList = true;
                        lampTop = std::max(lampTop, p[2]);
                    }
                }
            }
        }
    }
    EXPECT_TRUE(lampOnList) << "no glowing lamp of the lighthouse's lantern on the glow list";

    // The flares' light is the lamp: on the tower's axis, above the lamp's
    // solid parts (the flares test that one point for being seen).
    const ScenePack::GeomObject* sun = Geom("bb_Sun01");
    ASSERT_NE(sun, nullptr);
    const P3 s = Translation(*sun);
    EXPECT_LT(std::hypot(s[0] - foot[0], s[1] - foot[1]), 50.0f);
    EXPECT_GT(s[2], lampTop) << "the flare point lies inside the lamp";
    EXPECT_LT(s[2] - lampTop, 150.0f);
    for (int i = 1; i <= 9; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Flare%02d.jpg", i);
        EXPECT_TRUE(std::filesystem::exists(kScene / name)) << name;
    }

    // And a lamp light of a tuned family shines from the lantern.
    bool lit = false;
    const TestSupport::TextPattern family(R"((\w+)_\d+)");
    for (const auto& light : Town().light()) {
        const auto& v = light.object().matrixframe(0).matrix().values();
        std::vector<std::string> match;
        const std::string& name = light.object().name();
        if (family.Matches(name, &match) && match[1] == "OmniLampBig" &&
            std::hypot(v[12] - s[0], v[13] - s[1], v[14] - s[2]) < 300.0f && light.range() > 0.0f)
            lit = true;
    }
    EXPECT_TRUE(lit) << "no big-lamp light in the lantern";
}

// Triangles in metres, front by the right-hand rule (the generator's winding).
struct Tri
{
    P3 a, b, c;
};

std::vector<Tri> Triangles(const std::string& object)
{
    std::vector<Tri> out;
    const ScenePack::GeomObject* g = Geom(object);
    if (!g)
        return out;
    for (const auto& mesh : g->meshframe(0).mesh()) {
        std::vector<P3> v = Positions(mesh, Translation(*g));
        for (P3& p : v)
            for (float& c : p)
                c /= 100.0f;
        std::vector<std::uint32_t> idx = Indices(mesh);
        for (std::size_t t = 0; t + 2 < idx.size(); t += 3)
            out.push_back({v[idx[t]], v[idx[t + 1]], v[idx[t + 2]]});
    }
    return out;
}

P3 Sub(P3 a, P3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
P3 Cross(P3 a, P3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
float Dot(P3 a, P3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Where the ray from o along d meets t (distance along d), or a negative value.
float Hit(P3 o, P3 d, const Tri& t)
{
    const P3 e1 = Sub(t.b, t.a), e2 = Sub(t.c, t.a), p = Cross(d, e2);
    const float det = Dot(e1, p);
    if (std::fabs(det) < 1e-9f)
        return -1.0f;
    const P3 s = Sub(o, t.a), q = Cross(s, e1);
    const float u = Dot(s, p) / det, v = Dot(d, q) / det;
    if (u < -1e-5f || v < -1e-5f || u + v > 1.0f + 1e-5f)
        return -1.0f;
    return Dot(e2, q) / det;
}

// The heights of the surfaces over a point, from triangles bucketed by metre.
class HeightProbe
{
public:
    explicit HeightProbe(const std::vector<Tri>& tris) : m_Tris(tris)
    {
        for (std::size_t i = 0; i < tris.size(); ++i) {
            const Tri& t = tris[i];
            const int x0 = int(std::floor(std::min({t.a[0], t.b[0], t.c[0]})));
            const int x1 = int(std::floor(std::max({t.a[0], t.b[0], t.c[0]})));
            const int y0 = int(std::floor(std::min({t.a[1], t.b[1], t.c[1]})));
            const int y1 = int(std::floor(std::max({t.a[1], t.b[1], t.c[1]})));
            if (x1 - x0 > 60 || y1 - y0 > 60)
                continue;   // nothing near the river is that large
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    m_Buckets[{x, y}].push_back(i);
        }
    }
    std::vector<float> At(float x, float y) const
    {
        std::vector<float> heights;
        auto it = m_Buckets.find({int(std::floor(x)), int(std::floor(y))});
        if (it == m_Buckets.end())
            return heights;
        for (std::size_t i : it->second) {
            const Tri& t = m_Tris[i];
            // Faces, not walls: a vertical face has no height over a point.
            if (std::fabs(Cross(Sub(t.b, t.a), Sub(t.c, t.a))[2]) < 1e-4f)
                continue;
            const float d = Hit({x, y, 1000.0f}, {0, 0, -1}, t);
            if (d >= 0.0f)
                heights.push_back(1000.0f - d);
        }
        return heights;
    }

private:
    const std::vector<Tri>& m_Tris;
    std::map<std::pair<int, int>, std::vector<std::size_t>> m_Buckets;
};

struct Box
{
    float x0, y0, x1, y1;
};

Box Bounds(const std::string& object)
{
    Box b{1e30f, 1e30f, -1e30f, -1e30f};
    for (const Tri& t : Triangles(object))
        for (const P3& p : {t.a, t.b, t.c}) {
            b.x0 = std::min(b.x0, p[0]);
            b.y0 = std::min(b.y0, p[1]);
            b.x1 = std::max(b.x1, p[0]);
            b.y1 = std::max(b.y1, p[1]);
        }
    return b;
}

// The river between its walls: across, the pond's water; along, from the
// culvert's face (the tunnel's mouth) to the sea.
Box RiverBox()
{
    const Box water = Bounds("Water01"), tunnel = Bounds("River_tunnel01");
    return {water.x0, tunnel.y1, water.x1, water.y1};
}

TEST(SeaContent, TheRiversLandStopsAtItsWallsOverOneBed)
{
    // Across the river, row by row, looking straight down: the land, the
    // walls' tops, then the channel, where nothing stands above the water
    // and one bed lies below it, then the other bank. Land cut off in steps
    // leaves holes down past the walls' backs (a second sunk stretch) or
    // slopes into the channel in front of the walls (a second floor).
    const Box river = RiverBox();
    ASSERT_LT(river.x0, river.x1);
    std::vector<Tri> tris = Triangles("Landscape01");
    const std::vector<Tri> walls = Triangles("River_wall01");
    ASSERT_FALSE(tris.empty());
    ASSERT_FALSE(walls.empty());
    tris.insert(tris.end(), walls.begin(), walls.end());
    const HeightProbe probe(tris);

    int rows = 0, badRows = 0;
    float bedLo = 1e30f, bedHi = -1e30f;
    for (float y = river.y0 + 0.25f; y < river.y1 - 8.0f; y += 0.5f, ++rows) {
        int runs = 0, floors = 0;
        bool sunk = false;
        std::string why;
        for (float x = river.x0 - 14.0f; x < river.x1 + 14.0f; x += 0.1f) {
            const std::vector<float> h = probe.At(x, y);
            const float top = h.empty() ? -1e30f : *std::max_element(h.begin(), h.end());
            const bool now = top < -1.0f;
            if (now && !sunk)
                ++runs;
            sunk = now;
            if (!now)
                continue;
            // Distinct levels: a point on an edge lies on both its triangles.
            std::vector<float> levels;
            for (float z : h)
                if (z < -1.0f && std::none_of(levels.begin(), levels.end(),
                                              [z](float l) { return std::fabs(l - z) < 0.01f; }))
                    levels.push_back(z);
            const std::size_t under = levels.size();
            if (under != 1) {
                ++floors;
                if (why.empty())
                    why = std::to_string(under) + " floors at x " + std::to_string(x);
            } else {
                bedLo = std::min(bedLo, top);
                bedHi = std::max(bedHi, top);
            }
        }
        if (runs != 1 || floors > 0) {
            if (++badRows <= 5)
                ADD_FAILURE() << "row y " << y << ": " << runs << " sunk stretches; " << why;
        }
    }
    EXPECT_GT(rows, 100);
    EXPECT_EQ(badRows, 0) << "of " << rows << " rows";
    EXPECT_LT(bedHi - bedLo, 0.02f) << "the river bed is not one level";
}

TEST(SeaContent, TheCulvertsWallIsSolidSeenFromTheHillBehind)
{
    // From the hill above the culvert, every look towards the wall meets a
    // face turned to the eye first: the land, or the wall's top or back,
    // never the back of its river face (drawn as nothing).
    const Box river = RiverBox();
    const Box tunnel = Bounds("River_tunnel01");
    ASSERT_LT(tunnel.x0, tunnel.x1);
    const float cx = 0.5f * (tunnel.x0 + tunnel.x1);
    std::vector<Tri> tris;
    for (const char* object : {"Landscape01", "River_wall01"})
        for (const Tri& t : Triangles(object))
            if (std::fabs(t.a[0] - cx) < 50.0f && t.a[1] > river.y0 - 50.0f && t.a[1] < river.y0 + 10.0f)
                tris.push_back(t);
    int looks = 0, through = 0;
    for (const P3 eye : {P3{cx, river.y0 - 35.0f, 22.0f}, P3{cx - 25.0f, river.y0 - 20.0f, 24.0f},
                         P3{cx + 20.0f, river.y0 - 12.0f, 20.0f}})
        for (float dx = -11.5f; dx <= 11.5f; dx += 0.5f)
            for (float z = -2.5f; z < 14.0f; z += 0.25f) {
                const P3 at{cx + dx, river.y0, z};
                P3 d = Sub(at, eye);
                const float len = std::sqrt(Dot(d, d));
                for (float& c : d)
                    c /= len;
                float nearest = 1e30f;
                const Tri* first = nullptr;
                for (const Tri& t : tris) {
                    const float s = Hit(eye, d, t);
                    if (s > 0.01f && s < nearest) {
                        nearest = s;
                        first = &t;
                    }
                }
                if (!first || nearest > len + 2.0f)
                    continue;   // passes over the wall
                ++looks;
                if (Dot(Cross(Sub(first->b, first->a), Sub(first->c, first->a)), d) > 0.0f && ++through <= 5)
                    ADD_FAILURE() << "from " << eye[0] << ", " << eye[1] << ", " << eye[2] << " towards x " << at[0]
                                  << " z " << z << " the first face seen, " << nearest
                                  << " m away, is turned away";
            }
    EXPECT_GT(looks, 100);
    EXPECT_EQ(through, 0) << "of " << looks << " looks";
}

TEST(SeaContent, TheRiverMirrorsTheLampsOnItsBanks)
{
    // The pond adds what the highlight list draws, mirrored, to the river.
    // Glowing glass on that list must stand where someone down in the
    // channel sees its mirror image past the walls: a look from 2 m above
    // the water to the image is, mirrored, a look from 2 m under it to the
    // lamp, which must leave the water inside the channel and meet nothing.
    const std::vector<std::string> patterns = Lines("SpecularObjects.txt");
    std::vector<P3> glass;
    for (const auto& g : Town().geomobject()) {
        const bool listed = std::any_of(patterns.begin(), patterns.end(), [&](const std::string& line) {
            return TestSupport::TextPattern(line).Matches(g.object().name());
        });
        if (!listed)
            continue;
        for (const auto& mesh : g.meshframe(0).mesh()) {
            const ScenePack::Material* m = FindMaterial(mesh.materialname());
            if (m && m->emissive().r() >= 0.5f)
                for (P3 p : Positions(mesh, Translation(g)))
                    glass.push_back({p[0] / 100.0f, p[1] / 100.0f, p[2] / 100.0f});
        }
    }
    // One point a lamp: the glass's vertices by the metre.
    std::map<std::pair<int, int>, P3> lamps;
    for (const P3& p : glass)
        lamps.emplace(std::make_pair(int(std::floor(p[0])), int(std::floor(p[1]))), p);

    const Box river = RiverBox();
    std::vector<Tri> tris = Triangles("Landscape01");
    const std::vector<Tri> walls = Triangles("River_wall01");
    tris.insert(tris.end(), walls.begin(), walls.end());
    const HeightProbe probe(tris);
    auto sunk = [&](float x, float y) {
        const std::vector<float> h = probe.At(x, y);
        return h.empty() || *std::max_element(h.begin(), h.end()) < -1.0f;
    };
    int seen = 0;
    for (const auto& [cell, lamp] : lamps) {
        if (lamp[1] < river.y0 || lamp[1] > river.y1 || lamp[0] < river.x0 - 20.0f || lamp[0] > river.x1 + 20.0f)
            continue;
        // The channel's middle in the lamp's row.
        float lo = 1e30f, hi = -1e30f;
        for (float x = river.x0; x < river.x1; x += 0.25f)
            if (sunk(x, lamp[1])) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        if (lo > hi)
            continue;
        const P3 eye{0.5f * (lo + hi), lamp[1] - 12.0f, -2.0f};
        P3 d = Sub(lamp, eye);
        const float len = std::sqrt(Dot(d, d));
        for (float& c : d)
            c /= len;
        const float s = -eye[2] / d[2];
        if (d[2] <= 0.0f || !sunk(eye[0] + d[0] * s, eye[1] + d[1] * s))
            continue;   // leaves the water over a wall or the land
        const bool blocked = std::any_of(tris.begin(), tris.end(), [&](const Tri& t) {
            const float h = Hit(eye, d, t);
            return h > 0.0f && h < len - 0.3f;
        });
        if (!blocked)
            ++seen;
    }
    EXPECT_GE(seen, 12) << "lamps the river mirrors, of " << lamps.size() << " listed";
}

// A 4x4 matrix for row vectors (p' = p * M), translation in the last row.
using M4 = std::array<float, 16>;

M4 Mul(const M4& a, const M4& b)
{
    M4 out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                out[r * 4 + c] += a[r * 4 + k] * b[k * 4 + c];
    return out;
}

M4 WorldOf(const ScenePack::GeomObject& g)
{
    M4 m{};
    const auto& v = g.object().matrixframe(0).matrix().values();
    std::copy(v.begin(), v.end(), m.begin());
    if (!g.object().parentname().empty())
        if (const ScenePack::GeomObject* parent = Geom(g.object().parentname()))
            return Mul(m, WorldOf(*parent));
    return m;
}

P3 Apply(const M4& m, P3 p, float w)
{
    return {p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + w * m[12], p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + w * m[13],
            p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + w * m[14]};
}

TEST(SeaContent, TheSeaMirrorsTheShoresLightsInFrontOfThem)
{
    // Every light of the shore that stands over the sea (a lamp's glass, a
    // lit window looking out over the water, the lighthouse's lamp) has
    // something self-lit lying on the water in front of it that turns to
    // whoever looks: the column of its light mirrored by the rippled sea. A
    // cube map cannot place light under each lamp, and the lowest quality
    // draws none.
    const std::vector<std::string> hiddenPatterns = Lines("HiddenObjects.txt");
    auto hidden = [&](const std::string& name) {
        return std::any_of(hiddenPatterns.begin(), hiddenPatterns.end(),
                           [&](const std::string& line) { return TestSupport::TextPattern(line).Matches(name); });
    };

    // The open sea on a half-metre grid: under the sea's surface, with the
    // land below the water there.
    const std::vector<Tri> seaTris = Triangles("Sea01");
    ASSERT_FALSE(seaTris.empty());
    std::vector<Tri> land = Triangles("Landscape01");
    const HeightProbe probe(land);
    constexpr float kX0 = -300.0f, kY0 = 60.0f, kCell = 0.5f;
    constexpr int kW = 1200, kH = 700;
    std::vector<char> covered(std::size_t(kW) * kH, 0);
    for (const Tri& t : seaTris) {
        const float x0 = std::min({t.a[0], t.b[0], t.c[0]}), x1 = std::max({t.a[0], t.b[0], t.c[0]});
        const float y0 = std::min({t.a[1], t.b[1], t.c[1]}), y1 = std::max({t.a[1], t.b[1], t.c[1]});
        for (int j = std::max(0, int((y0 - kY0) / kCell)); j <= std::min(kH - 1, int((y1 - kY0) / kCell)); ++j)
            for (int i = std::max(0, int((x0 - kX0) / kCell)); i <= std::min(kW - 1, int((x1 - kX0) / kCell)); ++i) {
                const P3 o{kX0 + (float(i) + 0.5f) * kCell, kY0 + (float(j) + 0.5f) * kCell, 10.0f};
                if (Hit(o, {0, 0, -1}, t) >= 0.0f || Hit(o, {0, 0, 1}, t) >= 0.0f)
                    covered[std::size_t(j) * kW + i] = 1;
            }
    }
    auto openSea = [&](float x, float y) {
        const int i = int((x - kX0) / kCell), j = int((y - kY0) / kCell);
        if (i < 0 || j < 0 || i >= kW || j >= kH || !covered[std::size_t(j) * kW + i])
            return false;
        const std::vector<float> h = probe.At(x, y);
        return h.empty() || *std::max_element(h.begin(), h.end()) < -0.4f;
    };

    // What lies flat on the water, self-lit, turning to the camera.
    struct Mirror
    {
        std::string name;
        float x, y;    // where it turns, metres
        float reach;   // how far it reaches from there, metres
    };
    std::vector<Mirror> mirrors;
    for (const auto& g : Town().geomobject()) {
        const std::string& name = g.object().name();
        if (name.rfind("bb_", 0) != 0 || hidden(name) || g.meshframe_size() == 0 || g.meshframe(0).mesh_size() == 0)
            continue;
        const M4 world = WorldOf(g);
        bool flat = true, lit = true;
        float reach = 0.0f;
        for (const auto& mesh : g.meshframe(0).mesh()) {
            const ScenePack::Material* m = FindMaterial(mesh.materialname());
            lit = lit && m && std::max({m->emissive().r(), m->emissive().g(), m->emissive().b()}) >= 0.5f;
            for (const P3& p : Positions(mesh, {0, 0, 0})) {
                const float z = Apply(world, p, 1.0f)[2];
                flat = flat && std::fabs(p[2]) < 1.0f && z > 0.0f && z < 30.0f;
                reach = std::max(reach, std::hypot(p[0], p[1]) / 100.0f);
            }
        }
        if (flat && lit)
            mirrors.push_back({name, world[12] / 100.0f, world[13] / 100.0f, reach});
    }

    // The lights: self-lit solid parts by the metre, each with the way it
    // faces (a pane) or none (a lamp's glass all round).
    int lights = 0, unmirrored = 0, lighthouse = 0;
    for (const auto& g : Town().geomobject()) {
        const std::string& name = g.object().name();
        if (name.rfind("bb_", 0) == 0 || hidden(name) || g.meshframe_size() == 0)
            continue;
        const M4 world = WorldOf(g);
        for (const auto& mesh : g.meshframe(0).mesh()) {
            const ScenePack::Material* m = FindMaterial(mesh.materialname());
            if (!m || std::max({m->emissive().r(), m->emissive().g(), m->emissive().b()}) < 0.5f)
                continue;
            const std::size_t stride = mesh.vertexformat() == 0x212 ? 40 : 32;
            std::map<std::pair<int, int>, std::pair<P3, P3>> cells;
            std::map<std::pair<int, int>, int> counts;
            for (int i = 0; i < mesh.numvertices(); ++i) {
                P3 p, n;
                std::memcpy(p.data(), mesh.vertices().data() + std::size_t(i) * stride, 12);
                std::memcpy(n.data(), mesh.vertices().data() + std::size_t(i) * stride + 12, 12);
                p = Apply(world, p, 1.0f);
                n = Apply(world, n, 0.0f);
                for (float& c : p)
                    c /= 100.0f;
                const std::pair<int, int> key{int(std::floor(p[0])), int(std::floor(p[1]))};
                auto& cell = cells[key];
                for (int k = 0; k < 3; ++k) {
                    cell.first[k] += p[k];
                    cell.second[k] += n[k];
                }
                ++counts[key];
            }
            for (const auto& [key, sum] : cells) {
                const float n = float(counts[key]);
                const P3 at{sum.first[0] / n, sum.first[1] / n, sum.first[2] / n};
                P3 facing{sum.second[0] / n, sum.second[1] / n, 0.0f};
                const bool pane = std::hypot(facing[0], facing[1]) > 0.7f;
                // Near lights count within 10 m of the water; the lighthouse
                // looks over the sea from high above its rock.
                const bool beacon = g.object().parentname() == "Lighthouse01" && at[2] > 12.0f;
                const float reach = beacon ? 30.0f : 10.0f;
                if (at[2] < 1.0f)
                    continue;
                float best = reach * reach;
                float wx = 0.0f, wy = 0.0f;
                for (float dy = -reach; dy <= reach; dy += 0.5f)
                    for (float dx = -reach; dx <= reach; dx += 0.5f) {
                        const float d2 = dx * dx + dy * dy;
                        if (d2 >= best || (pane && dx * facing[0] + dy * facing[1] <= 0.0f) ||
                            !openSea(at[0] + dx, at[1] + dy))
                            continue;
                        best = d2;
                        wx = at[0] + dx;
                        wy = at[1] + dy;
                    }
                if (best >= reach * reach)
                    continue;
                ++lights;
                if (beacon)
                    ++lighthouse;
                // Something turns to the camera near its foot and reaches
                // well out over the water, whichever way it turns.
                const float shore = std::sqrt(best);
                const bool mirrored = std::any_of(mirrors.begin(), mirrors.end(), [&](const Mirror& r) {
                    return std::hypot(r.x - at[0], r.y - at[1]) < 5.0f && r.reach > shore + 8.0f;
                });
                if (!mirrored && ++unmirrored <= 8)
                    ADD_FAILURE() << name << " at " << at[0] << ", " << at[1] << ", " << at[2]
                                  << " m: nothing on the water in front of it at " << wx << ", " << wy;
            }
        }
    }
    EXPECT_GE(lights, 8) << "the quay's lamps and the lighthouse stand over the sea";
    EXPECT_GE(lighthouse, 1) << "the lighthouse's lamp looks over the sea";
    EXPECT_EQ(unmirrored, 0) << "of " << lights << " lights over the sea; " << mirrors.size()
                             << " mirror images on the water";
}

} // namespace

} // namespace sea_content_test
