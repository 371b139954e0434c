// The generated town against what the engine looks up in it: every name the
// name lists give and the product scene asks for, with the kind and the
// properties it relies on. The table below is the contract; a row that fails
// names the missing or malformed piece.
#include "Scene/ScenePackageReader.h"
#include "support/TempDir.h"
#include "support/TextPattern.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include "TestPaths.h"

namespace content_contract_test {

namespace {

// Every test reads its packages and name lists from this generated directory under the build tree.
const std::filesystem::path kScene = std::filesystem::path(BC_BINARY_DIR) / "generated" / "scene";

std::string ReadFile(const std::filesystem::path& path)
{
    return TestSupport::TempDir::Read(path);
}

// Holds the parsed scene together with the parser's completeness flag.
struct Package
{
    std::unique_ptr<ScenePack::Scene> scene;
    bool complete = false;
};

Package Load(const char* name)
{
    std::string bytes = ReadFile(kScene / name);
    ScenePackageParse parse = ParseScenePackageBytes(bytes.data(), bytes.size(), name);
    return {std::move(parse.m_pMessage), parse.m_bComplete};
}

// The main package, read once for all tests.
const ScenePack::Scene& Town()
{
    // The function-local static parses the main package on first use, and every later call and
    // test shares that one parse.
    static Package package = Load("brindlecourt.SSS");
    return *package.scene;
}

// Linear search that returns the first object with that name, or nullptr when there is none.
// ReferencesResolve checks that names are unique.
const ScenePack::GeomObject* FindGeom(const ScenePack::Scene& s, const std::string& name)
{
    for (const auto& g : s.geomobject())
        if (g.object().name() == name)
            return &g;
    return nullptr;
}

const ScenePack::Material* FindMaterial(const ScenePack::Scene& s, const std::string& name)
{
    for (const auto& m : s.material())
        if (m.name() == name)
            return &m;
    return nullptr;
}

// True when any map of that type name carries at least minTextures textures. This lets a check
// require, for example, two DiffuseAlpha textures.
bool HasMap(const ScenePack::Material& m, const std::string& type, std::size_t minTextures = 1)
{
    for (const auto& map : m.texturemap())
        if (map.typename_() == type && std::size_t(map.texture_size()) >= minTextures)
            return true;
    return false;
}

struct Point
{
    float p[3], n[3];
};

// Reads the first vertex's raw bytes: bytes 0–11 are the position and 12–23 are the normal. This
// relies on layouts that start with position and then normal.
Point FirstVertex(const ScenePack::Mesh& mesh)
{
    Point v{};
    std::memcpy(v.p, mesh.vertices().data(), 12);
    std::memcpy(v.n, mesh.vertices().data() + 12, 12);
    return v;
}

// Positions of every vertex of a mesh (position first in every layout used).
std::vector<std::array<float, 3>> Positions(const ScenePack::Mesh& mesh)
{
    // Vertex format 0x212 records are 40 bytes long, and every other format is taken as 32. The
    // loop reads the first 12 bytes of each of numvertices() records.
    std::size_t stride = mesh.vertexformat() == 0x212 ? 40 : 32;
    std::vector<std::array<float, 3>> out;
    for (int i = 0; i < mesh.numvertices(); ++i) {
        std::array<float, 3> p;
        std::memcpy(p.data(), mesh.vertices().data() + std::size_t(i) * stride, 12);
        out.push_back(p);
    }
    return out;
}

// Copies the matrix's floats in stored order. The tests use entries 12–14 as the translation row.
const std::vector<float> Values(const ScenePack::Matrix& m)
{
    return std::vector<float>(m.values().begin(), m.values().end());
}

// -- The contract ------------------------------------------------------------

using Check = std::function<std::string(const ScenePack::GeomObject&)>;

// Every check follows this convention: an empty string passes, and anything else is the reason
// reported for the object.
std::string HasMeshes(const ScenePack::GeomObject& g)
{
    return g.meshframe_size() > 0 && g.meshframe(0).mesh_size() > 0 ? "" : "no mesh";
}

// Requires at least atLeast frames. Every frame must then match frame 0 in mesh count and, mesh by
// mesh, in vertex count and vertex format.
Check MeshFrames(int atLeast)
{
    return [atLeast](const ScenePack::GeomObject& g) -> std::string {
        if (g.meshframe_size() < atLeast)
            return "fewer than " + std::to_string(atLeast) + " mesh frames";
        // Morph frames must match the first one mesh for mesh, vertex for vertex.
        for (const auto& frame : g.meshframe()) {
            if (frame.mesh_size() != g.meshframe(0).mesh_size())
                return "frames differ in mesh count";
            for (int i = 0; i < frame.mesh_size(); ++i)
                if (frame.mesh(i).numvertices() != g.meshframe(0).mesh(i).numvertices() ||
                    frame.mesh(i).vertexformat() != g.meshframe(0).mesh(i).vertexformat())
                    return "frames differ in vertices";
        }
        return "";
    };
}

// Looks up the material of the first mesh of frame 0 in the town. The check fails when that
// material is missing or lacks the map. The arguments are captured by value so the check outlives
// them.
Check FirstMaterialHas(const std::string& map, std::size_t textures = 1)
{
    return [map, textures](const ScenePack::GeomObject& g) -> std::string {
        if (!HasMeshes(g).empty())
            return "no mesh";
        const ScenePack::Material* m = FindMaterial(Town(), g.meshframe(0).mesh(0).materialname());
        return m && HasMap(*m, map, textures) ? "" : "first material lacks a " + map + " map";
    };
}

// Entries 2, 6, 8 and 9 couple Z with X and Y; a turn about Z alone leaves all four at zero. After
// that, every vertex of the first mesh must share the first vertex's z within 1e-3.
std::string Horizontal(const ScenePack::GeomObject& g)
{
    if (!HasMeshes(g).empty())
        return "no mesh";
    std::vector<float> m = Values(g.object().matrixframe(0).matrix());
    if (std::fabs(m[2]) > 1e-6f || std::fabs(m[6]) > 1e-6f || std::fabs(m[8]) > 1e-6f || std::fabs(m[9]) > 1e-6f)
        return "turned out of the horizontal";
    for (const auto& p : Positions(g.meshframe(0).mesh(0)))
        if (std::fabs(p[2] - Positions(g.meshframe(0).mesh(0))[0][2]) > 1e-3f)
            return "not flat";
    return "";
}

// Every mesh of frame 0 must use vertex format 0x212.
std::string LeafLayout(const ScenePack::GeomObject& g)
{
    if (!HasMeshes(g).empty())
        return "no mesh";
    for (const auto& mesh : g.meshframe(0).mesh())
        if (mesh.vertexformat() != 0x212)
            return "not position, normal and two texture sets";
    return "";
}

std::string BridgeVolume(const ScenePack::GeomObject& g)
{
    // One mesh per face; side faces (|n.z| < 0.1) must point away from the
    // volume's middle, and there must be at least four of them.
    if (!HasMeshes(g).empty())
        return "no mesh";
    // The middle is the mean of every vertex of every mesh, so a corner shared by several faces
    // counts once per face.
    std::vector<float> centre(3, 0.0f);
    int corners = 0;
    for (const auto& mesh : g.meshframe(0).mesh())
        for (const auto& p : Positions(mesh)) {
            for (int k = 0; k < 3; ++k)
                centre[k] += p[k];
            ++corners;
        }
    for (float& c : centre)
        c /= float(corners);
    int sides = 0;
    for (const auto& mesh : g.meshframe(0).mesh()) {
        // Each face's first vertex stands for the whole face, with its normal taken as the face's
        // normal.
        Point v = FirstVertex(mesh);
        if (std::fabs(v.n[2]) >= 0.1f)
            continue;
        ++sides;
        // d = (centre − p)·n, and it is negative when the normal points away from the middle.
        // Example: a face at x = 10 with normal (1,0,0) and the middle at the origin gives d =
        // −10, which passes.
        float d = (centre[0] - v.p[0]) * v.n[0] + (centre[1] - v.p[1]) * v.n[1] + (centre[2] - v.p[2]) * v.n[2];
        if (d >= 0.0f)
            return "a side face points inwards";
    }
    return sides >= 4 ? "" : "fewer than four side faces";
}

// Frame 0 must name exactly one distinct material. An object without meshes yields zero names and
// fails.
std::string OneMaterial(const ScenePack::GeomObject& g)
{
    std::set<std::string> names;
    for (const auto& mesh : g.meshframe(0).mesh())
        names.insert(mesh.materialname());
    return names.size() == 1 ? "" : "more than one material";
}

std::string FlatOccluder(const ScenePack::GeomObject& g)
{
    // One mesh, flat in the object's own XY plane.
    if (g.meshframe_size() != 1 || g.meshframe(0).mesh_size() != 1)
        return "not exactly one mesh";
    // The z of each vertex is compared with exactly 0 in the mesh's own coordinates, with no
    // tolerance.
    for (const auto& p : Positions(g.meshframe(0).mesh(0)))
        if (p[2] != 0.0f)
            return "not flat in its own XY plane";
    return "";
}

// The caller has already found the object, so being present is the whole requirement.
std::string Exists(const ScenePack::GeomObject&)
{
    return "";
}

// Names are looked up exactly. Every check in the row runs, and each failure is reported on its
// own.
struct Row
{
    const char* name;
    std::vector<Check> checks;
};

// Objects the product scene looks up by name, with what it needs of them.
const std::vector<Row>& Contract()
{
    static const std::vector<Row> rows = {
        {"Landscape01", {HasMeshes}},
        {"Landscape02", {HasMeshes}},
        {"Landscape03", {HasMeshes}},
        {"Snow_horizon01", {HasMeshes}},
        {"Specularsun01", {HasMeshes}},
        {"bb_Sun01", {HasMeshes}},
        {"bb_Sun02", {HasMeshes}},
        {"Water01", {Horizontal, FirstMaterialHas("Diffuse")}},
        {"Water02", {Horizontal, FirstMaterialHas("Diffuse")}},
        {"Bottom01", {HasMeshes}},
        {"Flag01", {MeshFrames(2)}},
        {"Raven01", {MeshFrames(2)}},
        {"Bird01", {MeshFrames(18), OneMaterial}},
        {"Bridge_volume01", {BridgeVolume}},
        {"Bridge_volume02", {BridgeVolume}},
        {"Bridge_volume03", {BridgeVolume}},
        {"Bridge_volume04", {BridgeVolume}},
        {"Snow_fir_branch01", {LeafLayout}},
        {"Snow_fir_branch02", {LeafLayout}},
        {"Snow_fir_branch03", {LeafLayout}},
        {"Snow_fir_branch04", {LeafLayout}},
        {"Tree_branch01", {LeafLayout}},
        {"Tree_branch02", {LeafLayout}},
        {"Tree_branch03", {LeafLayout}},
        {"Grass_Surface01", {FirstMaterialHas("Light")}},
        {"Grass_Sample01", {FirstMaterialHas("DiffuseAlpha")}},
        {"Lighthouse01", {HasMeshes}},
        {"Church01", {HasMeshes}},
        {"Bank01", {HasMeshes}},
        {"Postoffice01", {HasMeshes}},
        {"School01", {HasMeshes}},
        {"Dummy_meter01", {Exists}},
        {"Dummy_meter02", {Exists}},
        {"Dummy_seashore01", {Exists}},
        {"Dummy_dog01", {Exists}},
        {"Dummy_dog02", {Exists}},
        {"Dummy_birdsound01", {Exists}},
        {"Dummy_birdsound09", {Exists}},
        {"Shadow_Box01", {HasMeshes}},
    };
    return rows;
}

// Objects matched by pattern, with what each match needs.
struct PatternRow
{
    const char* pattern;
    // The minimum number of objects the pattern must match across the town.
    int atLeast;
    std::vector<Check> checks;
};

const std::vector<PatternRow>& PatternContract()
{
    static const std::vector<PatternRow> rows = {
        {"bb_Smoke.*", 1, {FirstMaterialHas("Diffuse")}},
        {"bb_Flame.*", 12, {FirstMaterialHas("DiffuseAlpha", 2)}},
        {"Rope.*", 1, {Exists}},
        {"W_glow.*", 43, {HasMeshes}},
        {".*Occluder.*", 1, {FlatOccluder}},
    };
    return rows;
}

// All three packages must parse whole, and each skybox package must contain Skybox01. The ASSERT
// stops the test at the first package that yields no scene.
TEST(ContentContract, PackagesReadCompletely)
{
    for (const char* name : {"brindlecourt.SSS", "Skybox2048.sss", "Skybox1024.sss"}) {
        Package p = Load(name);
        ASSERT_TRUE(p.scene) << name;
        EXPECT_TRUE(p.complete) << name;
    }
    for (const char* name : {"Skybox2048.sss", "Skybox1024.sss"})
        EXPECT_NE(FindGeom(*Load(name).scene, "Skybox01"), nullptr) << name;
}

TEST(ContentContract, NamedObjectsHaveWhatTheSceneUses)
{
    for (const Row& row : Contract()) {
        const ScenePack::GeomObject* g = FindGeom(Town(), row.name);
        // A missing object is reported once, and its checks are skipped.
        if (!g) {
            ADD_FAILURE() << row.name << ": missing";
            continue;
        }
        for (const Check& check : row.checks) {
            std::string problem = check(*g);
            EXPECT_TRUE(problem.empty()) << row.name << ": " << problem;
        }
    }
    // Pattern rows run their checks on every object whose name matches, then compare the number of
    // matches with atLeast.
    for (const PatternRow& row : PatternContract()) {
        const TestSupport::TextPattern re(row.pattern);
        int matches = 0;
        for (const auto& g : Town().geomobject())
            if (re.Matches(g.object().name())) {
                ++matches;
                for (const Check& check : row.checks) {
                    std::string problem = check(g);
                    EXPECT_TRUE(problem.empty()) << g.object().name() << ": " << problem;
                }
            }
        EXPECT_GE(matches, row.atLeast) << row.pattern;
    }
}

// A true flag means each line of the file is a pattern; a false flag means each line is an exact
// name.
TEST(ContentContract, NameListsNameExistingObjects)
{
    // Exact lists name objects; pattern lists must match at least one.
    const std::map<std::string, bool> lists = {
        {"HiddenObjects.txt", true},  {"shadowed.txt", false},       {"glow_objects.txt", true},
        {"glow_occluders.txt", true}, {"underwater.txt", false},     {"abovewater.txt", false},
        {"SpecularObjects.txt", true}, {"SpecularOccluders.txt", true}};
    // The exact number of lines each file must split into.
    const std::map<std::string, std::size_t> counts = {
        {"HiddenObjects.txt", 1}, {"shadowed.txt", 13},   {"glow_objects.txt", 68},   {"glow_occluders.txt", 52},
        {"underwater.txt", 12},   {"abovewater.txt", 83}, {"SpecularObjects.txt", 1}, {"SpecularOccluders.txt", 10}};
    for (const auto& [file, regex] : lists) {
        std::string text = ReadFile(kScene / file);
        EXPECT_EQ(text.find('\r'), std::string::npos) << file << ": the engine's splitter makes empty names of CR";
        std::vector<std::string> lines;
        std::size_t start = 0;
        // Splits on '\n' only. "a\nb" gives ["a","b"], while "a\nb\n" gives ["a","b",""], whose
        // empty last line the ASSERT below rejects. The lists must therefore not end with a
        // newline.
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        EXPECT_EQ(lines.size(), counts.at(file)) << file;
        for (const std::string& line : lines) {
            ASSERT_FALSE(line.empty()) << file;
            bool found = false;
            // A pattern is compiled from the line only for pattern lists; exact lists get an empty
            // one that is never used.
            const TestSupport::TextPattern re(regex ? line : std::string());
            for (const auto& g : Town().geomobject())
                if (regex ? re.Matches(g.object().name()) : g.object().name() == line)
                    found = true;
            EXPECT_TRUE(found) << file << ": " << line;
        }
    }
}

// Only names that parse as "Camera<group>_<seconds>" are counted and checked, and other cameras
// are skipped apart from noting Cam_shadow01.
TEST(ContentContract, CamerasFollowTheSelectorRule)
{
    std::map<int, int> perGroup;
    int selector = 0;
    bool shadowCamera = false;
    for (const auto& cam : Town().camera()) {
        const ScenePack::ObjectProperties& o = cam.object();
        if (o.name() == "Cam_shadow01")
            shadowCamera = true;
        int group = 0, seconds = 0;
        if (std::sscanf(o.name().c_str(), "Camera%d_%d", &group, &seconds) != 2)
            continue;
        ++selector;
        ++perGroup[group];
        EXPECT_GE(seconds, 21) << o.name();
        EXPECT_LE(seconds, 39) << o.name();
        ASSERT_GE(o.matrixframe_size(), 2) << o.name() << ": no recorded path";
        // Each counted camera's animation must start at 0 and end after it starts, but no later
        // than its last frame.
        EXPECT_EQ(o.animtimestart(), 0) << o.name();
        EXPECT_GT(o.animtimeend(), o.animtimestart()) << o.name();
        EXPECT_LE(o.animtimeend(), o.matrixframe(o.matrixframe_size() - 1).time()) << o.name();
        for (int i = 0; i < o.matrixframe_size(); ++i) {
            // Frame i must sit at time i·33 and carry a full 16-value matrix.
            EXPECT_EQ(o.matrixframe(i).time(), i * 33) << o.name();
            EXPECT_EQ(o.matrixframe(i).matrix().values_size(), 16) << o.name();
        }
        std::vector<float> p = Values(cam.projectionmatrix());
        ASSERT_EQ(p.size(), 16u);
        // A D3D perspective projection has _44 = 0, so a nonzero last entry means the projection
        // is not a perspective one.
        EXPECT_EQ(p[15], 0.0f) << o.name() << ": not a perspective projection";
    }
    EXPECT_EQ(selector, 33);
    // The group counts sum to 4+6+5+5+6+7 = 33, matching the selector total.
    EXPECT_EQ(perGroup, (std::map<int, int>{{1, 4}, {2, 6}, {3, 5}, {4, 5}, {5, 6}, {6, 7}}));
    EXPECT_TRUE(shadowCamera);
}

TEST(ContentContract, LightsBelongToTheTwentyFamilies)
{
    const std::set<std::string> families = {
        "OmniBridge",       "OmniFire",         "OmniLampBig",      "OmniLampSmall",       "OmniLampSmallGreen",
        "OmniLampSmallViolet", "OmniPumpkinCenter", "OmniPumpkins", "OmniSmallGreen",      "OmniSmallLightsBlue",
        "OmniSphere",       "OmniSphereBlue",   "OmniSphereGreen",  "OmniSphereRed",       "OmniSphereViolet",
        "OmniWindow",       "OmniWindowGreen",  "OmniWindowRed",    "OmniWindowViolet",    "OmniWindowsBlue"};
    // A light's name must be a family, then "_", then digits; the first capture holds the family.
    const TestSupport::TextPattern family(R"((\w+)_\d+)");
    std::set<std::string> seen;
    for (const auto& light : Town().light()) {
        std::vector<std::string> m;
        const std::string& name = light.object().name();
        ASSERT_TRUE(family.Matches(name, &m)) << name;
        EXPECT_TRUE(families.count(m[1])) << name;
        seen.insert(m[1]);
        EXPECT_EQ(light.type(), ScenePack::Light_Type_POINT) << name;
        EXPECT_GT(light.range(), 0.0f) << name;
        EXPECT_NE(light.attenlinear(), 0.0f) << name;
    }
    // Every one of the twenty families must appear at least once.
    EXPECT_EQ(seen, families);
}

TEST(ContentContract, ReferencesResolve)
{
    // Every texture a map names is embedded or generated beside the package;
    // every mesh's material exists; names are unique; the two scale marks
    // lie one metre apart; reflecting materials carry their maps.
    const ScenePack::Scene& s = Town();
    std::set<std::string> images;
    for (const auto& i : s.textureimage())
        images.insert(i.name());
    std::set<std::string> materials;
    for (const auto& m : s.material()) {
        EXPECT_TRUE(materials.insert(m.name()).second) << m.name();
        for (const auto& map : m.texturemap()) {
            EXPECT_GT(map.width(), 0) << m.name();
            EXPECT_GT(map.height(), 0) << m.name();
            for (const auto& t : map.texture())
                EXPECT_TRUE(images.count(t) || std::filesystem::exists(kScene / t)) << m.name() << ": " << t;
        }
        // rfind(prefix, 0) == 0 is a prefix test. Materials whose names begin with one of these
        // groups must carry Bump, Environment and EnvAlpha maps.
        for (const char* group : {"Window", "Silver", "Gold", "Paint"})
            if (m.name().rfind(group, 0) == 0) {
                for (const char* map : {"Bump", "Environment", "EnvAlpha"})
                    EXPECT_TRUE(HasMap(m, map)) << m.name() << ": " << map;
            }
    }
    std::set<std::string> names;
    for (const auto& g : s.geomobject()) {
        EXPECT_TRUE(names.insert(g.object().name()).second) << g.object().name();
        for (const auto& frame : g.meshframe())
            for (const auto& mesh : frame.mesh())
                EXPECT_TRUE(materials.count(mesh.materialname())) << g.object().name() << ": " << mesh.materialname();
    }
    // Lights and cameras go into the same set as the geometry, so a name must be unique across all
    // three kinds.
    for (const auto& l : s.light())
        EXPECT_TRUE(names.insert(l.object().name()).second) << l.object().name();
    for (const auto& c : s.camera())
        EXPECT_TRUE(names.insert(c.object().name()).second) << c.object().name();
    std::vector<float> a = Values(FindGeom(s, "Dummy_meter01")->object().matrixframe(0).matrix());
    std::vector<float> b = Values(FindGeom(s, "Dummy_meter02")->object().matrixframe(0).matrix());
    // The one metre in the comment above equals 100 scene units in this check.
    EXPECT_FLOAT_EQ(std::hypot(b[12] - a[12], b[13] - a[13], b[14] - a[14]), 100.0f);
}

TEST(ContentContract, LightMappedMeshesReadTheirMapThroughTheSecondSet)
{
    // A light map is read through the second texture set, clamped at the
    // map's edges, so its coordinates must lie inside it; and the town's
    // buildings take their light from one.
    const ScenePack::Scene& s = Town();
    std::set<std::string> mapped;
    for (const auto& m : s.material())
        if (HasMap(m, "Light"))
            mapped.insert(m.name());
    std::set<std::string> litObjects;
    for (const auto& g : s.geomobject())
        for (const auto& frame : g.meshframe())
            for (const auto& mesh : frame.mesh()) {
                if (!mapped.count(mesh.materialname()))
                    continue;
                litObjects.insert(g.object().name());
                // Light-mapped meshes must use the 40-byte layout, whose second texture pair
                // starts at byte 32.
                ASSERT_EQ(mesh.vertexformat(), 0x212) << g.object().name() << ": " << mesh.materialname();
                for (int i = 0; i < mesh.numvertices(); ++i) {
                    float uv1[2];
                    std::memcpy(uv1, mesh.vertices().data() + std::size_t(i) * 40 + 32, 8);
                    // Each coordinate may stray 1e-4 outside [0, 1] before it fails.
                    ASSERT_TRUE(uv1[0] >= -1e-4f && uv1[0] <= 1.0001f && uv1[1] >= -1e-4f && uv1[1] <= 1.0001f)
                        << g.object().name() << " vertex " << i << ": " << uv1[0] << ", " << uv1[1];
                }
            }
    for (const char* building : {"Church01", "Bank01", "Postoffice01", "School01", "Terminal01", "Cottage01"})
        EXPECT_TRUE(litObjects.count(building)) << building << " has no light-mapped walls";
}

// The world matrix of an object at its first frame, through its parents.
std::array<float, 16> WorldAtFirstFrame(const ScenePack::Scene& s, const std::string& name)
{
    // An object that cannot be found yields an all-zero matrix. Otherwise the local matrix is
    // multiplied on the left of the parent's world matrix (row-vector order), and this recurses up
    // the parent chain.
    const ScenePack::GeomObject* g = FindGeom(s, name);
    std::array<float, 16> m{};
    if (!g)
        return m;
    std::vector<float> local = Values(g->object().matrixframe(0).matrix());
    std::copy(local.begin(), local.end(), m.begin());
    if (g->object().parentname().empty())
        return m;
    std::array<float, 16> p = WorldAtFirstFrame(s, g->object().parentname()), out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                out[r * 4 + c] += m[r * 4 + k] * p[k * 4 + c];
    return out;
}

TEST(ContentContract, TwentyDoorsSwingOnTheirHingesBetweenTheirDummies)
{
    // The people's script opens "Door01".."Door20" with frames 0-10 and
    // closes them with 10-20; it stops at the first number that lacks a door
    // or one of its two dummies.
    const ScenePack::Scene& s = Town();
    for (int n = 1; n <= 20; ++n) {
        char door[16], in[16], out[16];
        std::snprintf(door, sizeof door, "Door%02d", n);
        std::snprintf(in, sizeof in, "In_Dummy%02d", n);
        std::snprintf(out, sizeof out, "Out_Dummy%02d", n);
        const ScenePack::GeomObject* g = FindGeom(s, door);
        ASSERT_NE(g, nullptr) << door;
        ASSERT_NE(FindGeom(s, in), nullptr) << in;
        ASSERT_NE(FindGeom(s, out), nullptr) << out;
        EXPECT_TRUE(HasMeshes(*g).empty()) << door;
        const ScenePack::ObjectProperties& o = g->object();
        // At least 21 frames are required so that frames 0, 10 and 20 all exist.
        ASSERT_GE(o.matrixframe_size(), 21) << door;
        for (int i = 0; i < o.matrixframe_size(); ++i)
            EXPECT_EQ(o.matrixframe(i).time(), i * 33) << door;
        std::vector<float> closed = Values(o.matrixframe(0).matrix());
        std::vector<float> open = Values(o.matrixframe(10).matrix());
        std::vector<float> shut = Values(o.matrixframe(20).matrix());
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(shut[k], closed[k], 1e-4f) << door << " is not closed again at frame 20";
        for (const auto& frame : o.matrixframe()) {
            std::vector<float> m = Values(frame.matrix());
            // Turning about its own upright edge: Z stays up, the pivot stays put.
            EXPECT_NEAR(m[10], 1.0f, 1e-4f) << door;
            for (int k : {12, 13, 14})
                EXPECT_NEAR(m[k], closed[k], 1e-2f) << door << " frame " << frame.time();
        }
        // Open, the leaf's width (local X) points where its face pointed into the house (local Y).
        float swing = open[0] * closed[4] + open[1] * closed[5] + open[2] * closed[6];
        EXPECT_GT(swing, 0.7f) << door << " does not swing open into the house";

        // The dummies stand a step either side of the doorway.
        std::array<float, 16> w = WorldAtFirstFrame(s, door);
        std::array<float, 16> wi = WorldAtFirstFrame(s, in), wo = WorldAtFirstFrame(s, out);
        // Measures how far a dummy lies along the door's Y axis from the door's frame-0 world
        // position. The inside dummy must be more than 30 ahead and the outside one more than 30
        // behind.
        auto side = [&](const std::array<float, 16>& d) {
            return (d[12] - w[12]) * w[4] + (d[13] - w[13]) * w[5] + (d[14] - w[14]) * w[6];
        };
        // Horizontal distance only; both dummies must stand within 300 of the door.
        auto apart = [&](const std::array<float, 16>& d) { return std::hypot(d[12] - w[12], d[13] - w[13]); };
        EXPECT_GT(side(wi), 30.0f) << in << " is not inside";
        EXPECT_LT(side(wo), -30.0f) << out << " is not outside";
        EXPECT_LT(apart(wi), 300.0f) << in;
        EXPECT_LT(apart(wo), 300.0f) << out;
    }
}

// The walkable-grid file as the engine reads it: a 52-byte header, then
// 20-byte node records to the end of the file.
struct SurfaceGrid
{
    std::uint32_t format = 0, version = 0, hash[3] = {};
    float extent[2] = {}, cell[2] = {}, origin[2] = {};
    std::int32_t cells[2] = {};
    std::map<std::pair<int, int>, float> nodes;   // (row, column) -> z
    std::size_t trailing = 0;                      // bytes of an incomplete last record
};

// Header offsets: format at 0, version at 4, hash at 8–19, extent at 20–27, cell at 28–35, origin
// at 36–43 and cell counts at 44–51. Each record holds row at +0, column at +4 and z at +16.
// Reading fails on a short header or on a (row, column) pair given twice. Example: 52 + 3·20 + 7
// bytes gives three nodes with trailing 7.
bool ReadSurfaceGrid(const std::string& bytes, SurfaceGrid& grid)
{
    if (bytes.size() < 52)
        return false;
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto f32 = [&](std::size_t at) {
        float v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    grid.format = u32(0);
    grid.version = u32(4);
    for (int k = 0; k < 3; ++k)
        grid.hash[k] = u32(8 + 4 * std::size_t(k));
    for (int k = 0; k < 2; ++k) {
        grid.extent[k] = f32(20 + 4 * std::size_t(k));
        grid.cell[k] = f32(28 + 4 * std::size_t(k));
        grid.origin[k] = f32(36 + 4 * std::size_t(k));
        grid.cells[k] = std::int32_t(u32(44 + 4 * std::size_t(k)));
    }
    std::size_t at = 52;
    for (; at + 20 <= bytes.size(); at += 20) {
        int row = std::int32_t(u32(at)), column = std::int32_t(u32(at + 4));
        if (!grid.nodes.emplace(std::make_pair(row, column), f32(at + 16)).second)
            return false;   // one record per slot
    }
    grid.trailing = bytes.size() - at;
    return true;
}

// The topmost height of an object's meshes straight under (x, y), or NaN.
float HeightUnder(const ScenePack::GeomObject& g, float x, float y)
{
    // Vertices are moved by the object's frame-0 matrix only, in row-vector form without w.
    std::vector<float> m = Values(g.object().matrixframe(0).matrix());
    float best = std::nanf("");
    for (const auto& mesh : g.meshframe(0).mesh()) {
        std::vector<std::array<float, 3>> p = Positions(mesh);
        for (auto& v : p)
            v = {v[0] * m[0] + v[1] * m[4] + v[2] * m[8] + m[12], v[0] * m[1] + v[1] * m[5] + v[2] * m[9] + m[13],
                 v[0] * m[2] + v[1] * m[6] + v[2] * m[10] + m[14]};
        // Indices are read as 16-bit values and taken three at a time as a triangle list.
        std::vector<std::uint16_t> idx(std::size_t(mesh.numindices()));
        std::memcpy(idx.data(), mesh.indices().data(), idx.size() * 2);
        for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
            const auto &a = p[idx[i]], &b = p[idx[i + 1]], &c = p[idx[i + 2]];
            // d is twice the signed XY area of the triangle, and near-zero triangles are skipped.
            // Example: a=(0,0), b=(1,0), c=(0,1) gives d = 1, and the point (0,0) gives l0 = 1, l1
            // = 0, l2 = 0.
            float d = (b[1] - c[1]) * (a[0] - c[0]) + (c[0] - b[0]) * (a[1] - c[1]);
            if (std::fabs(d) < 1e-9f)
                continue;
            float l0 = ((b[1] - c[1]) * (x - c[0]) + (c[0] - b[0]) * (y - c[1])) / d;
            float l1 = ((c[1] - a[1]) * (x - c[0]) + (a[0] - c[0]) * (y - c[1])) / d;
            float l2 = 1.0f - l0 - l1;
            // The point must fall inside the triangle within 1e-4. Of all covering triangles, the
            // highest interpolated z is kept.
            if (l0 < -1e-4f || l1 < -1e-4f || l2 < -1e-4f)
                continue;
            float z = l0 * a[2] + l1 * b[2] + l2 * c[2];
            if (std::isnan(best) || z > best)
                best = z;
        }
    }
    return best;
}

TEST(ContentContract, GrassGridFileReadsAndFollowsItsSurface)
{
    std::string bytes = ReadFile(kScene / "Grass_Surface01.bin");
    SurfaceGrid grid;
    ASSERT_TRUE(ReadSurfaceGrid(bytes, grid)) << "header short, or a slot given twice";
    EXPECT_EQ(grid.format, 0u);
    EXPECT_EQ(grid.version, 1u);
    EXPECT_EQ(grid.cells[0], 60);
    EXPECT_EQ(grid.cells[1], 60);
    EXPECT_EQ(grid.trailing, 0u);
    EXPECT_GT(grid.extent[0], 0.0f);
    EXPECT_GT(grid.extent[1], 0.0f);

    // The hash the engine checks the file against: with one mesh, the seed
    // words the engine's surface hash starts from XORed with every vertex
    // position of that mesh; with more, zero.
    const ScenePack::GeomObject* surface = FindGeom(Town(), "Grass_Surface01");
    ASSERT_NE(surface, nullptr);
    std::uint32_t expected[3] = {0x2F6B1C35u, 0x5D3A9E47u, 0x7C14B2D9u};
    if (surface->meshframe(0).mesh_size() != 1)
        expected[0] = expected[1] = expected[2] = 0;
    else
        for (const auto& p : Positions(surface->meshframe(0).mesh(0)))
            for (int k = 0; k < 3; ++k) {
                std::uint32_t bits;
                std::memcpy(&bits, &p[std::size_t(k)], 4);
                expected[k] ^= bits;
            }
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(grid.hash[k], expected[k]) << "hash lane " << k;

    // Every grid point over the surface is a node at the surface's height,
    // and no node lies off it (the reader recomputes cells from the extents).
    float cx = grid.extent[0] / float(grid.cells[0]), cy = grid.extent[1] / float(grid.cells[1]);
    int over = 0;
    for (int r = 0; r <= grid.cells[1]; ++r)
        for (int c = 0; c <= grid.cells[0]; ++c) {
            float h = HeightUnder(*surface, grid.origin[0] + float(c) * cx, grid.origin[1] + float(r) * cy);
            auto node = grid.nodes.find({r, c});
            if (std::isnan(h)) {
                EXPECT_EQ(node, grid.nodes.end()) << "node off the surface at row " << r << ", column " << c;
                continue;
            }
            ++over;
            ASSERT_NE(node, grid.nodes.end()) << "no node at row " << r << ", column " << c;
            // Each node's z must be within 0.5 of the surface height found under its grid point.
            EXPECT_NEAR(node->second, h, 0.5f) << "row " << r << ", column " << c;
        }
    // Every node must correspond to a covered grid point, so the grid holds no extra nodes. More
    // than 61·61/2 = 1860 of the 3721 points must be covered.
    EXPECT_EQ(std::size_t(over), grid.nodes.size());
    EXPECT_GT(over, 61 * 61 / 2) << "the grass covers less than half its grid";
}

// Runs the generator into a fresh temporary directory, which must exit with 0. Every file in
// kScene must then be reproduced there byte for byte.
TEST(ContentContract, SameSeedGivesTheSameBytes)
{
    TestSupport::TempDir dir;
    std::string command = std::string(BC_SCENEGEN) + " --output " + dir.Path().string() + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const auto& entry : std::filesystem::directory_iterator(kScene)) {
        std::filesystem::path again = dir.Path() / entry.path().filename();
        ASSERT_TRUE(std::filesystem::exists(again)) << again;
        EXPECT_TRUE(ReadFile(entry.path()) == ReadFile(again)) << entry.path().filename();
    }
}

} // namespace

} // namespace content_contract_test
