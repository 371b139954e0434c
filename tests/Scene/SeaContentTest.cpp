// The generated town's water and its lighthouse, as the engine will draw
// them: the sea joins a mirror group and carries the maps that group needs,
// it leaves the pond's water alone, and the lighthouse's lamp is on the glow
// list with the flares' light and a lamp light at its heart.
#include "Scene/ScenePackageReader.h"
#include "support/TempDir.h"
#include "support/TextPattern.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include "TestPaths.h"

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

} // namespace
