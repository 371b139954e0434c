// Loading packages into a scene: parse cache, item order and progress,
// parent links, environment, duplicate names, broken items and the package's
// textures folder.
#include "Scene/SceneFixture.h"

#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/OccluderSet.h"
#include "Scene/SamplePackage.h"
#include "support/LogCapture.h"
#include "support/ScopedWorkingFolder.h"
#include "support/SmallStack.h"
#include "support/TempDir.h"
#include "Scene/Scene.pb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace SceneTest::scene_load_test {
namespace {

using namespace ScenePackWriter;

class RecordingProgress : public Scene::CLoadingProgressHandler
{
public:
    void OnProgress(int index, int total) override { m_Calls.emplace_back(index, total); }
    std::vector<std::pair<int, int>> m_Calls;
};

class SceneLoadTest : public SceneFixture
{
protected:
    // The first mesh of a flat 10 x 10 square in its own x/y plane.
    static MeshData Square(const std::string& material)
    {
        MeshData mesh = QuadMesh(material);
        for (Vec3& p : mesh.positions) {
            p.x *= 10.0f;
            p.y *= 10.0f;
        }
        return mesh;
    }
};

TEST_F(SceneLoadTest, SamplePackageLoadsEveryItemInOrder)
{
    AddFile("sample.SSS", SamplePackageBytes());
    EXPECT_EQ(m_pScene->ParseSceneFile("sample.SSS"), 11);
    EXPECT_TRUE(m_pScene->IsParsed("sample.SSS"));

    std::vector<std::string> notified;
    m_pScene->SetLoadCallback(".*", [&](bool before) { notified.push_back(before ? "+" : "-"); });
    m_pScene->SetLoadCallback("Qu.d", [&](bool before) { notified.push_back(before ? "+Quad" : "-Quad"); });
    RecordingProgress progress;
    TestSupport::LogCapture log;
    m_pScene->Load("sample.SSS", &progress);
    const int opens = m_Files.Opens();

    ASSERT_EQ(progress.m_Calls.size(), 11u);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(progress.m_Calls[i], std::make_pair(i, 11));
    EXPECT_FALSE(m_pScene->IsParsed("sample.SSS"));
    // Materials, light, geometry and camera: 8 items, each told before and after.
    EXPECT_EQ(std::count(notified.begin(), notified.end(), "+"), 8);
    EXPECT_EQ(std::count(notified.begin(), notified.end(), "+Quad"), 1);

    // Parent links: "Quad" under "Pivot", the top-level objects under the root.
    GeomObject* quad = m_pScene->GetGeomObject("Quad");
    GeomObject* pivot = m_pScene->GetGeomObject("Pivot");
    ASSERT_TRUE(quad && pivot);
    EXPECT_EQ(quad->GetParent(), pivot);
    EXPECT_EQ(pivot->GetParent(), m_pScene->GetRoot());
    EXPECT_EQ(pivot->GetParentName(), "SceneRoot");
    EXPECT_NE(m_pScene->FindMaterial("Brick"), nullptr);
    EXPECT_NE(m_pScene->FindLight("Lamp"), nullptr);
    EXPECT_EQ(m_pScene->GetCurrentCamera(), m_pScene->GetCamera("Camera01"));

    // The environment: everything but the excluded "Skinned" takes the ambient.
    EXPECT_EQ(m_pScene->GetAmbientColor(), 0xFF40404Du);
    EXPECT_TRUE(quad->m_bAmbientOverride);
    EXPECT_EQ(quad->GetAmbientColour(), 0xFF40404Du);
    EXPECT_FALSE(m_pScene->GetGeomObject("Skinned")->m_bAmbientOverride);

    // A path loaded once is parsed again by the next load.
    m_pScene->Load("sample.SSS", nullptr);
    EXPECT_GT(m_Files.Opens(), opens);
}

TEST_F(SceneLoadTest, DuplicateNamesAreRefusedAndDropped)
{
    CScenePackageWriter first;
    first.AddCamera("Camera01", Translation(0, 0, -10), PerspectiveFovLH(0.9f, 1.0f, 1.0f, 100.0f));
    first.AddDummy("Shed");
    AddFile("first.SSS", first.Serialize());

    CScenePackageWriter second;
    second.AddCamera("Camera01", Translation(0, 0, -20), PerspectiveFovLH(0.9f, 1.0f, 1.0f, 100.0f));
    second.AddCamera("Camera02", Translation(0, 0, -30), PerspectiveFovLH(0.9f, 1.0f, 1.0f, 100.0f));
    second.AddDummy("Twin");
    second.AddDummy("Twin", Translation(1, 0, 0));
    second.AddDummy("Door", Identity(), "Shed");
    AddFile("second.SSS", second.Serialize());

    m_pScene->Load("first.SSS", nullptr);
    Camera* camera = m_pScene->GetCurrentCamera();
    TestSupport::LogCapture log;
    m_pScene->Load("second.SSS", nullptr);

    EXPECT_NE(log.Text().find("ERROR: object \"Camera01\" already exists in the scene!\n"), std::string::npos);
    EXPECT_NE(log.Text().find("\"Twin\": the name is used twice in the package"), std::string::npos);
    // The first package's camera stays current; a parent from an earlier
    // package is found in the scene.
    EXPECT_EQ(m_pScene->GetCurrentCamera(), camera);
    EXPECT_NE(m_pScene->GetCamera("Camera02"), nullptr);
    EXPECT_EQ(m_pScene->GetGeomObject("Door")->GetParent(), m_pScene->GetGeomObject("Shed"));
    EXPECT_EQ(m_pScene->GetGeomObject("Twin")->GetLocalMatrix()._41, 0.0f);
}

// A package of count dummies D0, D1, ..., each the child of the one before and one unit further on.
std::string DummyChain(int count)
{
    CScenePackageWriter writer;
    for (int i = 0; i < count; ++i)
        writer.AddDummy("D" + std::to_string(i), Translation(1, 0, 0), i == 0 ? "" : "D" + std::to_string(i - 1));
    return writer.Serialize();
}

TEST_F(SceneLoadTest, AParentChainBeyondTheDepthBoundIsCutIntoPiecesUnderTheRoot)
{
    // 600 dummies, each the child of the one before and one unit further on.
    constexpr int kCount = 600;
    AddFile("deep.SSS", DummyChain(kCount));
    TestSupport::LogCapture log;
    m_pScene->Load("deep.SSS", nullptr);

    EXPECT_NE(log.Text().find("SCENE: package \"deep.SSS\": 2 objects lie more than 256 levels deep; they hang under "
                              "the scene root.\n"),
              std::string::npos)
        << log.Text();
    auto object = [&](int i) { return m_pScene->GetGeomObject("D" + std::to_string(i)); };
    for (int i = 0; i < kCount; ++i)
        ASSERT_NE(object(i), nullptr) << i;
    // Levels 1 to 256 keep their parents; the objects that would lie on level
    // 257 start again under the root, with their subtrees.
    EXPECT_EQ(object(255)->GetParent(), object(254));
    EXPECT_EQ(object(256)->GetParent(), m_pScene->GetRoot());
    EXPECT_EQ(object(257)->GetParent(), object(256));
    EXPECT_EQ(object(512)->GetParent(), m_pScene->GetRoot());
    EXPECT_EQ(object(255)->GetWorldMatrix()._41, 256.0f);
    EXPECT_EQ(object(kCount - 1)->GetWorldMatrix()._41, float(kCount - 512));
}

TEST_F(SceneLoadTest, EveryWalkOverTheDeepestHierarchyAPackageMayHoldFitsASmallStack)
{
    // 256 dummies in one parent chain: the deepest hierarchy the loader
    // keeps as it is. A walk that takes a frame per level must fit a thread
    // with a small stack even where sanitizers make frames several times
    // larger, so the walks whose frames are large go without recursion.
    constexpr int kDepth = 256;
    AddFile("deepest.SSS", DummyChain(kDepth));
    TestSupport::LogCapture log;
    m_pScene->Load("deepest.SSS", nullptr);
    EXPECT_EQ(log.Text().find("levels deep"), std::string::npos) << log.Text();
    auto object = [&](const std::string& name) { return m_pScene->GetGeomObject(name); };
    GeomObject* top = object("D0");
    GeomObject* bottom = object("D" + std::to_string(kDepth - 1));
    ASSERT_TRUE(top && bottom);
    ASSERT_EQ(bottom->GetParent(), object("D" + std::to_string(kDepth - 2)));

    bool playing = true;
    ASSERT_TRUE(TestSupport::RunOnSmallStack(256 * 1024, [&] {
        top->StartMatrixAnimation(0, 1000, 0.0f, 1.0f, 1, true, false);
        top->StartMatrixAnimationBlended(0, 1000, 0.0f, 1.0f, 0.5f, 1, true, false);
        top->StopMatrixAnimation(true, false);
        playing = top->IsAnimationPlaying(true);
        top->SetStartAnimationFromParent(false, true);
        top->SetAnimationSpeed(0.5f);
        top->SetVisible(false, true);
        top->GetBoundsMin(true);
        top->GetBoundsMax(true);
        top->InvalidateTransform();
        top->UpdateTransforms();
        top->Clone("_copy", m_pScene.get(), nullptr, nullptr, false, true, true);
    }));
    TestSupport::LogCapture dump;
    ASSERT_TRUE(TestSupport::RunOnSmallStack(256 * 1024, [&] { top->DumpHierarchy(">"); }));
    EXPECT_EQ(dump.Text().find(">D0\n>\tD1\n>\t\tD2\n"), 0u) << dump.Text().substr(0, 100);
    EXPECT_NE(dump.Text().find(">" + std::string(kDepth - 1, '\t') + "D" + std::to_string(kDepth - 1) + "\n"),
              std::string::npos);
    EXPECT_FALSE(playing);
    EXPECT_FALSE(bottom->GetStartAnimationFromParent());
    EXPECT_EQ(bottom->GetAnimationTimer().GetSpeed(), 0.5f);
    EXPECT_FALSE(bottom->IsVisible());
    EXPECT_EQ(bottom->GetWorldMatrix()._41, float(kDepth));
    // The copy is the same chain, under the original's parent.
    GeomObject* copyTop = object("D0_copy");
    ASSERT_NE(copyTop, nullptr);
    EXPECT_EQ(copyTop->GetParent(), top->GetParent());
    for (int i = 1; i < kDepth; ++i) {
        GeomObject* copy = object("D" + std::to_string(i) + "_copy");
        ASSERT_NE(copy, nullptr) << i;
        ASSERT_EQ(copy->GetParent(), object("D" + std::to_string(i - 1) + "_copy")) << i;
    }
}

TEST_F(SceneLoadTest, EnvironmentAndLightExclusions)
{
    CScenePackageWriter writer;
    writer.AddMaterial("Stone");
    writer.AddMesh(writer.AddGeomObject("Wall"), Square("Stone"));
    writer.AddMesh(writer.AddGeomObject("Roof"), Square("Stone"));
    ScenePack::Light& lamp = writer.AddLight("Lamp", ScenePack::Light_Type_POINT, Rgba(), Translation(0, 0, 5));
    lamp.set_range(50.0f);
    lamp.set_attenlinear(0.1f);
    lamp.add_excludedobject("Roof");
    writer.SetEnvironment(Rgba{2.0f, 0.5f, -1.0f, 1.0f}, {"Roof"});
    AddFile("lit.SSS", writer.Serialize());

    m_pScene->Load("lit.SSS", nullptr);
    EXPECT_EQ(m_pScene->GetAmbientColor(), 0xFFFF8000u);
    GeomObject* wall = m_pScene->GetGeomObject("Wall");
    GeomObject* roof = m_pScene->GetGeomObject("Roof");
    EXPECT_EQ(wall->GetAmbientColour(), 0xFFFF8000u);
    EXPECT_FALSE(roof->m_bAmbientOverride);
    EXPECT_TRUE(wall->GetExcludedLights().empty());
    EXPECT_EQ(roof->GetExcludedLights(), (std::vector<Light*>{m_pScene->FindLight("Lamp")}));
    EXPECT_TRUE(roof->m_bHasExcludedLights);
}

// Faults that cost a detail, not the item: a light without a type, an
// exclusion list past its limit, objects without a parent name beside an
// object named "".
TEST_F(SceneLoadTest, FaultsOfDetailKeepTheirItems)
{
    CScenePackageWriter writer;
    writer.AddMaterial("Stone");
    writer.AddMesh(writer.AddGeomObject("Wall"), Square("Stone"));
    writer.AddMesh(writer.AddGeomObject("Roof"), Square("Stone"));
    writer.AddDummy("");
    writer.AddDummy("Orphan");
    writer.AddLight("Lamp", ScenePack::Light_Type_DIRECTIONAL, Rgba(), Translation(0, 0, 5)).clear_type();
    std::vector<std::string> excluded(65535, "Roof");
    excluded.push_back("Wall");  // one past the limit
    writer.SetEnvironment(Rgba{1.0f, 0.5f, 0.0f, 1.0f}, excluded);
    AddFile("faults.SSS", writer.SerializePartial());

    TestSupport::LogCapture log;
    m_pScene->Load("faults.SSS", nullptr);
    EXPECT_EQ(m_pScene->GetAmbientColor(), 0xFFFF8000u);
    EXPECT_EQ(m_pScene->GetGeomObject("Wall")->GetAmbientColour(), 0xFFFF8000u);
    EXPECT_FALSE(m_pScene->GetGeomObject("Roof")->m_bAmbientOverride);
    Light* lamp = m_pScene->FindLight("Lamp");
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->GetLight().Type, D3DLIGHT_POINT);
    for (const char* name : {"Orphan", "Wall", ""}) {
        SCOPED_TRACE(name);
        ASSERT_NE(m_pScene->FindObject(name, kObjectTypeAny), nullptr);
        EXPECT_EQ(m_pScene->FindObject(name, kObjectTypeAny)->GetParent(), m_pScene->GetRoot());
    }
    EXPECT_NE(log.Text().find("light \"Lamp\": it has no valid light type; it is read as a point light."),
              std::string::npos)
        << log.Text();
    EXPECT_NE(log.Text().find("environment: it excludes 65536 objects"), std::string::npos) << log.Text();
}

TEST_F(SceneLoadTest, OccluderNamesMakeInvisibleQuads)
{
    CScenePackageWriter writer;
    writer.AddMaterial("Stone");
    writer.AddMesh(writer.AddGeomObject("WallOccluder01", Translation(0, 0, 50)), Square("Stone"));
    writer.AddMesh(writer.AddGeomObject("walloccluder02"), Square("Stone"));
    writer.AddDummy("EmptyOccluder");
    AddFile("walls.SSS", writer.Serialize());

    m_pScene->Load("walls.SSS", nullptr);
    GeomObject* occluder = m_pScene->GetGeomObject("WallOccluder01");
    ASSERT_NE(occluder, nullptr);
    EXPECT_FALSE(occluder->IsVisible());
    EXPECT_FALSE(occluder->IsOcclusionTestEnabled());
    EXPECT_TRUE(m_pScene->GetGeomObject("walloccluder02")->IsVisible());
    EXPECT_TRUE(m_pScene->GetGeomObject("EmptyOccluder")->IsVisible());

    const OccluderSet& set = *m_pScene->GetOccluderSet();
    ASSERT_EQ(set.GetOccluders().size(), 1u);
    EXPECT_EQ(set.GetOccluders()[0].m_pObject, occluder);
    EXPECT_EQ(set.GetOccluders()[0].m_Corners[2], D3DXVECTOR3(10, 10, 0));
    EXPECT_TRUE(set.IsEnabled());
}

TEST_F(SceneLoadTest, BrokenItemsAreSkippedWithThePackageName)
{
    CScenePackageWriter writer;
    writer.AddMaterial("Stone");
    writer.AddMesh(writer.AddGeomObject("Good"), Square("Stone"));
    ScenePack::Camera& camera =
        writer.AddCamera("Bent", Identity(), PerspectiveFovLH(0.9f, 1.0f, 1.0f, 100.0f));
    camera.mutable_projectionmatrix()->mutable_values()->RemoveLast();
    ScenePack::GeomObject& bad = writer.AddGeomObject("NoFrames");
    bad.mutable_object()->clear_matrixframe();
    AddFile("broken.SSS", writer.Serialize());

    RecordingProgress progress;
    TestSupport::LogCapture log;
    m_pScene->Load("broken.SSS", &progress);
    EXPECT_EQ(progress.m_Calls.size(), 4u);
    EXPECT_NE(m_pScene->GetGeomObject("Good"), nullptr);
    EXPECT_EQ(m_pScene->GetCamera("Bent"), nullptr);
    EXPECT_EQ(m_pScene->GetGeomObject("NoFrames"), nullptr);
    EXPECT_NE(log.Text().find("SCENE: package \"broken.SSS\", camera \"Bent\""), std::string::npos);
    EXPECT_NE(log.Text().find("SCENE: package \"broken.SSS\", geometry object \"NoFrames\""), std::string::npos);
}

TEST_F(SceneLoadTest, TexturesFolderServesOnlyDuringItsLoad)
{
    TestSupport::TempDir folder;
    folder.Write("town.textures/probe.txt", "probe");
    folder.Write("missing.textures/probe.txt", "probe");
    TestSupport::ScopedWorkingFolder working(folder.Path());

    CScenePackageWriter writer;
    writer.AddMaterial("Stone");
    AddFile("town.SSS", writer.Serialize());

    auto probeOpens = [] {
        Storage::CMainStorage* storage = Storage::GetMainStorage();
        Storage::IStorageFile* file = storage->Open("probe.txt");
        if (file)
            storage->Close(file);
        return file != nullptr;
    };
    bool openedDuringLoad = false;
    m_pScene->SetLoadCallback("Stone", [&](bool) { openedDuringLoad = probeOpens(); });
    m_pScene->Load("town.SSS", nullptr);
    EXPECT_TRUE(openedDuringLoad);
    EXPECT_FALSE(probeOpens());

    TestSupport::LogCapture log;
    m_pScene->Load("missing.SSS", nullptr);
    EXPECT_NE(log.Text().find("FAILED to load scene file: missing.SSS\n"), std::string::npos);
    EXPECT_FALSE(probeOpens());
    EXPECT_EQ(m_pScene->GetObjects().size(), 0u);
}

} // namespace
} // namespace SceneTest::scene_load_test
