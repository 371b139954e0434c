/*
 * Tests CScenePackageChecks on the sample package: each case damages one item and expects that
 * item alone to be refused, with an exact log text. Refused turns a check result into a
 * comma-separated list of refused items in a fixed order (images, materials and their maps,
 * environment, lights, geometry objects with their meshes and morphs, cameras), so each case
 * compares one string. The tests also pin the list of supported vertex formats, with a reason
 * given exactly when a format is refused, and show that an empty mesh and a dummy pass the check
 * silently.
 */
#include "Scene/ScenePackageChecks.h"

#include "Platform/D3D9/D3D9Types.h"
#include "SamplePackage.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>

namespace scene_package_checks_test {

using TestSupport::LogCapture;

namespace {

// The items a check refused, e.g. "mesh Quad[0]", "morph Wave", "map Brick 0".
std::string Refused(const ScenePack::Scene& package, const ScenePackageCheck& check)
{
    std::string out;
    // The separator goes only between items, so one refused item gives no leading comma.
    auto add = [&out](const std::string& item) { out += (out.empty() ? "" : ", ") + item; };
    for (std::size_t i = 0; i < check.m_ImageValid.size(); ++i)
        if (!check.m_ImageValid[i])
            add("image " + package.textureimage(int(i)).name());
    for (std::size_t i = 0; i < check.m_Materials.size(); ++i) {
        if (!check.m_Materials[i].m_bValid)
            add("material " + package.material(int(i)).name());
        for (std::size_t m = 0; m < check.m_Materials[i].m_MapValid.size(); ++m)
            if (!check.m_Materials[i].m_MapValid[m])
                add("map " + package.material(int(i)).name() + " " + std::to_string(m));
    }
    // An absent environment is never listed, whatever m_bEnvironmentValid holds.
    if (package.has_environment() && !check.m_bEnvironmentValid)
        add("environment");
    for (std::size_t i = 0; i < check.m_LightValid.size(); ++i)
        if (!check.m_LightValid[i])
            add("light " + package.light(int(i)).object().name());
    for (std::size_t i = 0; i < check.m_GeomObjects.size(); ++i) {
        const GeomObjectCheck& object = check.m_GeomObjects[i];
        const std::string& name = package.geomobject(int(i)).object().name();
        // A refused object's mesh and morph flags are not read, so it shows only as "object Name".
        if (!object.m_bValid) {
            add("object " + name);
            continue;
        }
        for (std::size_t m = 0; m < object.m_MeshValid.size(); ++m)
            if (!object.m_MeshValid[m])
                add("mesh " + name + "[" + std::to_string(m) + "]");
        // Morph validity is listed only for objects with more than one mesh frame.
        if (package.geomobject(int(i)).meshframe_size() > 1 && !object.m_bMorphValid)
            add("morph " + name);
    }
    for (std::size_t i = 0; i < check.m_CameraValid.size(); ++i)
        if (!check.m_CameraValid[i])
            add("camera " + package.camera(int(i)).object().name());
    return out;
}

ScenePack::Mesh& MeshOf(ScenePack::Scene& scene, int object, int frame = 0)
{
    // The first mesh of the given mesh frame of a geometry object.
    return *scene.mutable_geomobject(object)->mutable_meshframe(frame)->mutable_mesh(0);
}

// Sample objects by index: 0 Pivot, 1 Quad, 2 Skinned, 3 Wave.
constexpr int kPivot = 0, kQuad = 1, kSkinned = 2, kWave = 3;

// Writes a 16-bit index, low byte first: SetIndex(mesh, 4, 4) sets bytes 8 and 9 to 4 and 0.
// Values must stay below 65536 for the high byte to fit.
void SetIndex(ScenePack::Mesh& mesh, int position, int value)
{
    std::string* bytes = mesh.mutable_indices();
    (*bytes)[2 * position] = static_cast<char>(value & 0xFF);
    (*bytes)[2 * position + 1] = static_cast<char>(value >> 8);
}

} // namespace

TEST(ScenePackageChecksTest, DamagedItemsAreLoggedAndSkippedAlone)
{
    struct Case
    {
        const char* name;
        std::function<void(ScenePack::Scene&)> damage;
        const char* refused;
        const char* log;  // the expected log text
    };
    // The numbers follow from Quad's 4 vertices of 32 bytes, 128 bytes in all, and 6 indices in 12
    // bytes. Claiming 5 vertices needs 160 bytes, and 9 indices need 18. A count over 65535 logs
    // two lines, the second naming the 16-bit limit.
    const Case cases[] = {
        {"vertex count above the blob", [](ScenePack::Scene& s) { MeshOf(s, kQuad).set_numvertices(5); },
         "mesh Quad[0]",
         "SCENE: package \"PKG.SSS\", mesh \"Quad[0]\": its vertex data holds 128 bytes, 5 vertices of 32 bytes "
         "take 160; the mesh is skipped.\n"},
        {"negative vertex count", [](ScenePack::Scene& s) { MeshOf(s, kQuad).set_numvertices(-4); },
         "mesh Quad[0]",
         "SCENE: package \"PKG.SSS\", mesh \"Quad[0]\": its vertex count -4 is negative; the mesh is skipped.\n"},
        {"too many vertices", [](ScenePack::Scene& s) { MeshOf(s, kQuad).set_numvertices(70000); },
         "mesh Quad[0]",
         "ERROR: Object Quad contain more than 65535 vertices\nSCENE: package \"PKG.SSS\", mesh \"Quad[0]\": it "
         "has 70000 vertices, more than 16-bit indices reach; the mesh is skipped.\n"},
        {"short vertex blob", [](ScenePack::Scene& s) { MeshOf(s, kQuad).mutable_vertices()->resize(100); },
         "mesh Quad[0]",
         "SCENE: package \"PKG.SSS\", mesh \"Quad[0]\": its vertex data holds 100 bytes, 4 vertices of 32 bytes "
         "take 128; the mesh is skipped.\n"},
        {"index count above the blob", [](ScenePack::Scene& s) { MeshOf(s, kQuad).set_numindices(9); },
         "mesh Quad[0]",
         "SCENE: package \"PKG.SSS\", mesh \"Quad[0]\": its index data holds 12 bytes, 9 indices take 18; the "
         "mesh is skipped.\n"},
        {"index beyond the vertices", [](ScenePack::Scene& s) { SetIndex(MeshOf(s, kQuad), 4, 4); },
         "mesh Quad[0]",
         "SCENE: package \"PKG.SSS\", mesh \"Quad[0]\": index 4 is 4, not below the vertex count 4; the mesh is "
         "skipped.\n"},
        {"partial triangle",
         [](ScenePack::Scene& s) {
             // Five indices in 10 bytes fit their data, so nothing is refused; only the 5 mod 3 =
             // 2 trailing indices go undrawn.
             MeshOf(s, kQuad).set_numindices(5);
             MeshOf(s, kQuad).mutable_indices()->resize(10);
         },
         "",
         "SCENE: package \"PKG.SSS\", mesh \"Quad[0]\": 5 indices are not whole triangles; the last 2 are not "
         "drawn.\n"},
        {"bone palette index past the bones",
         [](ScenePack::Scene& s) { MeshOf(s, kSkinned).mutable_bone(1)->set_index(2); }, "mesh Skinned[0]",
         "SCENE: package \"PKG.SSS\", mesh \"Skinned[0]\": bone 1 has palette index 2, outside 0 to 1; the mesh "
         "is skipped.\n"},
        {"bone palette index 255 (low byte)",
         [](ScenePack::Scene& s) { MeshOf(s, kSkinned).mutable_bone(0)->set_index(511); }, "mesh Skinned[0]",
         "SCENE: package \"PKG.SSS\", mesh \"Skinned[0]\": bone 0 has palette index 255, outside 0 to 1; the mesh "
         "is skipped.\n"},
        {"vertex bone byte past the bones",
         [](ScenePack::Scene& s) { (*MeshOf(s, kSkinned).mutable_vertices())[56 * 3 + 24 + 1] = 2; },
         "mesh Skinned[0]",
         "SCENE: package \"PKG.SSS\", mesh \"Skinned[0]\": vertex 3 uses bone slot 2, but the mesh has 2 bones; "
         "the mesh is skipped.\n"},
        {"pre-transformed vertices", [](ScenePack::Scene& s) { MeshOf(s, kQuad).set_vertexformat(0x104); },
         "mesh Quad[0]",
         "SCENE: package \"PKG.SSS\", mesh \"Quad[0]\": vertex format 0x104 has neither an XYZ nor an XYZB4 "
         "position with byte bone indices; the mesh is skipped.\n"},
        {"morph frame with another vertex count",
         [](ScenePack::Scene& s) {
             // A morph frame must match the first frame's vertex count and format; 3 vertices of
             // 32 bytes make a 96-byte blob that is consistent on its own, so only the morph is
             // dropped.
             ScenePack::Mesh& m = MeshOf(s, kWave, 1);
             m.set_numvertices(3);
             m.mutable_vertices()->resize(96);
         },
         "morph Wave",
         "SCENE: package \"PKG.SSS\", geometry object \"Wave\": mesh 0 of mesh frame 1 has 3 vertices of format "
         "0x112, the first frame 4 of 0x112; its vertex animation is dropped.\n"},
        {"morph frame with another mesh count",
         [](ScenePack::Scene& s) { s.mutable_geomobject(kWave)->mutable_meshframe(1)->clear_mesh(); }, "morph Wave",
         "SCENE: package \"PKG.SSS\", geometry object \"Wave\": mesh frame 1 holds 0 meshes, the first holds 1; "
         "its vertex animation is dropped.\n"},
        {"morph frame with a short blob",
         [](ScenePack::Scene& s) { MeshOf(s, kWave, 1).mutable_vertices()->resize(64); }, "morph Wave",
         "SCENE: package \"PKG.SSS\", mesh \"Wave frame 1[0]\": its vertex data holds 64 bytes, 4 vertices of 32 "
         "bytes take 128; the mesh is skipped.\nSCENE: package \"PKG.SSS\", geometry object \"Wave\": mesh 0 of "
         "mesh frame 1 was refused; its vertex animation is dropped.\n"},
        {"matrix of 15 values",
         [](ScenePack::Scene& s) {
             // A matrix frame short of 16 values, a missing matrix frame or times that do not
             // strictly increase all refuse the whole object.
             s.mutable_geomobject(kPivot)->mutable_object()->mutable_matrixframe(1)->mutable_matrix()->mutable_values()->RemoveLast();
         },
         "object Pivot",
         "SCENE: package \"PKG.SSS\", geometry object \"Pivot\": matrix frame 1 holds 15 values, not 16; it is "
         "skipped.\n"},
        {"no matrix frame", [](ScenePack::Scene& s) { s.mutable_geomobject(kQuad)->mutable_object()->clear_matrixframe(); },
         "object Quad", "SCENE: package \"PKG.SSS\", geometry object \"Quad\": it has no matrix frame; it is skipped.\n"},
        {"frame times going back",
         [](ScenePack::Scene& s) { s.mutable_geomobject(kPivot)->mutable_object()->mutable_matrixframe(2)->set_time(10); },
         "object Pivot",
         "SCENE: package \"PKG.SSS\", geometry object \"Pivot\": its matrix frame times do not strictly increase; "
         "it is skipped.\n"},
        {"animation of too many steps",
         [](ScenePack::Scene& s) { s.mutable_geomobject(kPivot)->mutable_object()->mutable_matrixframe(2)->set_time(2000000000); },
         "object Pivot",
         "SCENE: package \"PKG.SSS\", geometry object \"Pivot\": its matrix animation spans more than 1048576 "
         "steps; it is skipped.\n"},
        {"texture map of width 0",
         [](ScenePack::Scene& s) { s.mutable_material(0)->mutable_texturemap(1)->set_width(0); }, "map Brick 1",
         "SCENE: package \"PKG.SSS\", texture map \"Brick map 1 (Bump)\": its size 0 x 256 is not positive; the "
         "map is skipped.\n"},
        {"image without data", [](ScenePack::Scene& s) { s.mutable_textureimage(2)->clear_data(); }, "image sky.jpg",
         "SCENE: package \"PKG.SSS\", texture image \"sky.jpg\": it holds no image data; it is skipped.\n"},
        {"camera with a zero projection",
         [](ScenePack::Scene& s) {
             for (float& v : *s.mutable_camera(0)->mutable_projectionmatrix()->mutable_values())
                 v = 0.0f;
         },
         "camera Camera01",
         "SCENE: package \"PKG.SSS\", camera \"Camera01\": its projection is neither a perspective nor an "
         "orthographic one; it is skipped.\n"},
        {"environment without ambient", [](ScenePack::Scene& s) { s.mutable_environment()->clear_ambient(); },
         "environment",
         "SCENE: package \"PKG.SSS\", environment: it has no ambient colour; it is ignored.\n"},
        {"light without a type", [](ScenePack::Scene& s) { s.mutable_light(0)->clear_type(); }, "",
         "SCENE: package \"PKG.SSS\", light \"Lamp\": it has no valid light type; it is read as a point light.\n"},
        {"ambient exclusion list past the limit",
         [](ScenePack::Scene& s) {
             // The log counts 65536 excluded names in all, which includes the names the sample
             // already lists.
             for (int i = 0; i < kMaxPackageListEntries; ++i)
                 s.mutable_environment()->add_ambientexcludedobject("Extra");
         },
         "",
         "SCENE: package \"PKG.SSS\", environment: it excludes 65536 objects, more than 65535; the names after "
         "the first 65535 are not used.\n"},
        {"light without a name",
         [](ScenePack::Scene& s) { s.mutable_light(0)->mutable_object()->clear_name(); }, "light ",
         "SCENE: package \"PKG.SSS\", light: an object has no name; it is skipped.\n"},
        {"name with a line break",
         [](ScenePack::Scene& s) {
             // Refused keeps the raw name, while the log writes the line break as "?", so the
             // message stays on one line.
             s.mutable_geomobject(kQuad)->mutable_object()->set_name("Quad\nFAKE LINE");
             MeshOf(s, kQuad).set_numvertices(5);
         },
         "mesh Quad\nFAKE LINE[0]",
         "SCENE: package \"PKG.SSS\", mesh \"Quad?FAKE LINE[0]\": its vertex data holds 128 bytes, 5 vertices of "
         "32 bytes take 160; the mesh is skipped.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScenePackWriter::CScenePackageWriter writer;
        SceneTest::AddSampleItems(writer);
        c.damage(writer.Message());
        LogCapture log;
        // The capture starts after the damage, so each case's log holds only what the check wrote.
        ScenePackageCheck check = CScenePackageChecks("PKG.SSS").CheckAll(writer.Message());
        EXPECT_EQ(Refused(writer.Message(), check), c.refused);
        EXPECT_EQ(log.Text(), c.log);
    }
}

TEST(ScenePackageChecksTest, MeshFormatsFollowTheMeshLayouts)
{
    struct Case
    {
        DWORD fvf;
        bool supported;
    };
    // Each format is checked for support, and the reason string must be filled exactly when the
    // format is refused.
    const Case cases[] = {
        {0x112, true},   {0x212, true},   {0x121C, true},  {0x152, true},  {0x100C, true}, {0x002, true},
        {0x104, false},  {0x006, false},  {0x00C, false},  {0x1002, false}, {0x122, false}, {0x4002, false},
        {0x912, false},  {0x811C, false}, {0x2112, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fvf);
        std::string reason;
        EXPECT_EQ(IsSupportedMeshFormat(c.fvf, &reason), c.supported);
        EXPECT_EQ(reason.empty(), c.supported);
    }
    EXPECT_TRUE(IsSkinnedMeshFormat(0x121C));
    EXPECT_FALSE(IsSkinnedMeshFormat(0x104));  // the 0x100C mask alone would call this skinned
}

TEST(ScenePackageChecksTest, EmptyMeshesAndDummiesPass)
{
    ScenePackWriter::CScenePackageWriter writer;
    // The dummy becomes geometry object 0 with no meshes, so its mesh flags are empty; the object
    // holding one empty mesh is object 1, with a single valid flag.
    writer.AddDummy("Helper");
    ScenePackWriter::MeshData empty;
    writer.AddMesh(writer.AddGeomObject("Empty"), empty);
    LogCapture log;
    ScenePackageCheck check = CScenePackageChecks("PKG.SSS").CheckAll(writer.Message());
    EXPECT_EQ(Refused(writer.Message(), check), "");
    EXPECT_TRUE(check.m_GeomObjects[0].m_MeshValid.empty());
    EXPECT_EQ(check.m_GeomObjects[1].m_MeshValid, std::vector<bool>{true});
    EXPECT_EQ(log.Text(), "");
}

} // namespace scene_package_checks_test
