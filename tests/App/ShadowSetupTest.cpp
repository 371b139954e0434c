// The shadows' set-up and frame on a small package and the fake device:
// bridge volume planes, the receiver copies from the name list, the
// silhouette colours near bridges and in shadow boxes, and the failures
// that switch the projection shadows off.
#include "ProductScene.h"
#include "SceneShadows.h"

#include "Graphics/Mesh.h"
#include "SpecialEffects/BlurRender.h"
#include "SpecialEffects/ProjectionShadows.h"
#include "SpecialEffects/ShadowVolumesControl.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/GeomObjectFixture.h"
#include "Scene/Material.h"
#include "Scene/SceneFixture.h"
#include "Units/Unit.h"
#include "Utils/TuningControl.h"
#include "scenepack/ScenePackageWriter.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace shadow_setup_test {

using ScenePackWriter::Vec3;

namespace {

// One face of a volume as a mesh of its own: a quad with one normal.
ScenePackWriter::MeshData Face(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, const Vec3& normal)
{
    ScenePackWriter::MeshData mesh;
    mesh.positions = {a, b, c, d};
    mesh.normals = {normal, normal, normal, normal};
    mesh.indices = {0, 1, 2, 2, 1, 3};
    mesh.material = "Plain";
    return mesh;
}

// An upright box volume, one mesh per face, normals outwards; the roof
// comes first so that the upright faces are not simply the first four.
void AddVolume(ScenePackWriter::CScenePackageWriter& writer, const std::string& name, float half, float height,
               bool sides = true)
{
    ScenePack::GeomObject& object = writer.AddGeomObject(name);
    const float h = half, z = height;
    writer.AddMesh(object, Face({-h, -h, z}, {h, -h, z}, {-h, h, z}, {h, h, z}, {0, 0, 1}));
    if (sides) {
        writer.AddMesh(object, Face({h, -h, 0}, {h, h, 0}, {h, -h, z}, {h, h, z}, {1, 0, 0}));
        writer.AddMesh(object, Face({-h, h, 0}, {h, h, 0}, {-h, h, z}, {h, h, z}, {0, 1, 0}));
        writer.AddMesh(object, Face({-h, -h, 0}, {-h, h, 0}, {-h, -h, z}, {-h, h, z}, {-1, 0, 0}));
        writer.AddMesh(object, Face({-h, -h, 0}, {h, -h, 0}, {-h, -h, z}, {h, -h, z}, {0, -1, 0}));
    }
    writer.AddMesh(object, Face({-h, -h, 0}, {h, -h, 0}, {-h, h, 0}, {h, h, 0}, {0, 0, -1}));
}

class ShadowSetupTest : public SceneTest::SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        m_Host.m_pMainScene = m_pScene.get();
        m_Host.m_pTuning = &m_Tuning;
        m_Host.m_pDevice = &m_Device;
        m_Quality.m_bUseProjectionShadows = true;
        m_Quality.m_bFullSizeShadowTexture = 1;
        for (const auto& [path, value] : {std::pair<const char*, float>{"Shadow.Texture.Width", 64.0f},
                                          {"Shadow.Texture.Height", 64.0f},
                                          {"Shadow.Blur.ResultTextureSize", 64.0f},
                                          {"Shadow.Blur.TotalBlur", 0.0f},
                                          {"Shadow.CameraFov", 0.95f},
                                          {"Shadow.AspectRatio", 0.6f},
                                          {"Shadow.Color.R", 0.1f},
                                          {"Shadow.Color.G", 0.0f},
                                          {"Shadow.Color.B", 0.0f},
                                          {"Shadow.BridgeFadeDistance", 100.0f}})
            m_Tuning.GetValue(path) = value;
        m_pShadows = std::make_unique<CSceneShadows>(m_Host, m_Quality);
    }
    void TearDown() override
    {
        m_pShadows.reset();
        m_Units.clear();
        SceneFixture::TearDown();
    }

    // The package: a bridge volume 200 wide round the origin, a volume of
    // floor and roof only, one of a face without normals, a shadow box at y = 500, two receivers (one with
    // a child), the light camera and a viewer.
    void LoadTown(bool withShadowCamera = true)
    {
        ScenePackWriter::CScenePackageWriter writer;
        writer.AddMaterial("Plain");
        AddVolume(writer, "Bridge_volume01", 100.0f, 50.0f);
        AddVolume(writer, "Bridge_volume02", 10.0f, 5.0f, false);
        // A face whose vertices carry no normal cannot say which way is in.
        ScenePackWriter::MeshData bare = Face({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}, {0, -1, 0});
        bare.normals.clear();
        writer.AddMesh(writer.AddGeomObject("Bridge_volume03"), bare);
        writer.AddMesh(writer.AddGeomObject("Shadow_Box01"), SceneTest::BoxMesh("Plain", 20.0f, {0, 500, 10}));
        writer.AddMesh(writer.AddGeomObject("Road01"), SceneTest::BoxMesh("Plain", 1000.0f, {0, 0, -1000}));
        writer.AddMesh(writer.AddGeomObject("Bridge01"), SceneTest::BoxMesh("Plain", 100.0f));
        writer.AddMesh(writer.AddGeomObject("Bridge01_rail", ScenePackWriter::Identity(), "Bridge01"),
                       SceneTest::BoxMesh("Plain", 10.0f));
        if (withShadowCamera)
            writer.AddCamera("Cam_shadow01", ScenePackWriter::Translation(0, 0, 3000),
                             ScenePackWriter::PerspectiveFovLH(0.9f, 1.0f, 10.0f, 10000.0f));
        writer.AddCamera("Viewer", ScenePackWriter::Translation(0, -2000, 500),
                         ScenePackWriter::PerspectiveFovLH(0.9f, 1.0f, 10.0f, 10000.0f));
        AddFile("shadows.SSS", writer.Serialize());
        // CR LF lines, a blank one and a name the scene lacks.
        AddFile("shadowed.txt", "Road01\r\n\r\nMissing01\r\nBridge01\r\n");
        m_pScene->Load("shadows.SSS", nullptr);
        m_pScene->GetRoot()->UpdateTransforms();
        m_pScene->SetCurrentCamera(m_pScene->GetCamera("Viewer"));
    }

    // A unit standing at p, with a small box of its own as geometry.
    CSceneShadows::UnitCaster AddUnit(const std::string& name, const D3DXVECTOR3& p)
    {
        auto* object = new GeomObject(name);
        m_pScene->AddObject(object);
        D3DXMATRIX at;
        D3DXMatrixTranslation(&at, p.x, p.y, p.z);
        object->SetLocalMatrix(at);
        object->UpdateWorldMatrix(nullptr);
        auto& unit = m_Units.emplace_back(std::make_unique<CUnit>());
        unit->SetPosition(p);
        return {unit.get(), object, name};
    }

    void Frame()
    {
        ASSERT_EQ(m_Device.BeginScene(), D3D_OK);
        m_pShadows->RenderProjectionShadows();
        ASSERT_EQ(m_Device.EndScene(), D3D_OK);
    }

    TuningControl m_Tuning;
    ProductSceneHost m_Host;
    QualitySwitches m_Quality;
    std::vector<std::unique_ptr<CUnit>> m_Units;
    std::unique_ptr<CSceneShadows> m_pShadows;
};

TEST_F(ShadowSetupTest, BridgeVolumesGiveInwardFacingUprightPlanes)
{
    LoadTown();
    TestSupport::LogCapture log;
    m_pShadows->InitBridgeVolumes();
    const auto& volumes = m_pShadows->GetBridgeVolumes();
    ASSERT_EQ(volumes.size(), 3u);
    ASSERT_EQ(volumes[0].size(), 4u);
    for (const D3DXPLANE& plane : volumes[0]) {
        EXPECT_NEAR(plane.c, 0.0f, 1e-5f);
        EXPECT_NEAR(std::hypot(plane.a, plane.b), 1.0f, 1e-5f);
        // The middle of the volume lies 100 inside every face.
        EXPECT_NEAR(plane.a * 0 + plane.b * 0 + plane.c * 25 + plane.d, 100.0f, 1e-3f);
    }
    // Floor and roof bound nothing; the empty list is kept and said.
    EXPECT_TRUE(volumes[1].empty());
    EXPECT_NE(log.Text().find("SCENE: bridge volume \"Bridge_volume02\" has no upright faces"), std::string::npos)
        << log.Text();
    EXPECT_TRUE(volumes[2].empty());
    EXPECT_NE(log.Text().find("SCENE: bridge volume \"Bridge_volume03\" mesh 0 has no position and normal"),
              std::string::npos)
        << log.Text();
    for (const char* name : {"Bridge_volume01", "Bridge_volume02", "Bridge_volume03"})
        EXPECT_FALSE(m_pScene->GetGeomObject(name)->IsVisible()) << name;
    // The empty volume holds nobody: far from the real one a unit keeps
    // its whole shadow.
    EXPECT_FLOAT_EQ(m_pShadows->BridgeFactor({5000, 0, 0}, 100.0f), 1.0f);
}

TEST_F(ShadowSetupTest, BridgeDistanceTable)
{
    // The square 0..10 x 0..10, planes facing in.
    const std::vector<D3DXPLANE> square = {{1, 0, 0, 0}, {-1, 0, 0, 10}, {0, 1, 0, 0}, {0, -1, 0, 10}};
    const std::vector<D3DXPLANE> twoPlanes(square.begin(), square.begin() + 2);
    struct Case
    {
        const std::vector<D3DXPLANE>* planes;
        D3DXVECTOR3 p;
        bool inside;
        float distance;
    };
    const std::vector<D3DXPLANE> none;
    const Case cases[] = {
        {&square, {5, 5, 0}, true, CSceneShadows::kFarDistance},
        {&square, {10, 10, 7}, true, CSceneShadows::kFarDistance},  // on the corner counts as inside
        {&square, {-3, 5, 0}, false, 3.0f},
        {&square, {13, -4, 0}, false, 5.0f},  // past an edge: sqrt(3² + 4²)
        {&square, {5, 60, 0}, false, 50.0f},
        {&square, {5e7f, 5, 0}, false, CSceneShadows::kFarDistance},
        {&twoPlanes, {5, 60, 0}, true, CSceneShadows::kFarDistance},  // only the planes it has
        {&none, {5, 5, 0}, false, CSceneShadows::kFarDistance},
    };
    for (const Case& c : cases) {
        float m = CSceneShadows::kFarDistance;
        EXPECT_EQ(CSceneShadows::BridgeDistanceTest(c.p, *c.planes, m), c.inside) << c.p.x << "," << c.p.y;
        EXPECT_NEAR(m, c.distance, 1e-3f) << c.p.x << "," << c.p.y;
    }
    // The smaller distance of an earlier volume stays.
    float m = 2.0f;
    CSceneShadows::BridgeDistanceTest({5, 60, 0}, square, m);
    EXPECT_EQ(m, 2.0f);
}

TEST_F(ShadowSetupTest, SilhouetteColours)
{
    struct Case
    {
        float f, r, g, b;
        D3DCOLOR colour;
    };
    const Case cases[] = {
        {0.0f, 0.1f, 0.0f, 0.0f, 0xFF7F7F7Fu},  // no shadow: the clear grey
        {1.0f, 0.1f, 0.0f, 0.0f, 0xFF1A0000u},
        {0.5f, 0.1f, 0.0f, 0.0f, 0xFF4C4040u},
        {1.0f, 2.0f, -1.0f, 1.0f, 0xFFFF00FFu},  // clamped
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSceneShadows::SilhouetteColour(c.f, c.r, c.g, c.b), c.colour) << c.f;
}

TEST_F(ShadowSetupTest, ReceiversAreCopiesTheSceneDoesNotDrawAgain)
{
    LoadTown();
    const std::size_t queued = m_pScene->GetRenderQueue().GetSize();
    TestSupport::LogCapture log;
    m_pShadows->InitProjectionShadows({});
    ASSERT_TRUE(m_Quality.m_bUseProjectionShadows) << log.Text();
    ProjectionShadows* projection = m_pShadows->GetProjectionShadows();
    ASSERT_NE(projection, nullptr);
    EXPECT_TRUE(projection->IsEnabled());
    ASSERT_EQ(projection->GetShadowedObjects().size(), 2u);
    EXPECT_EQ(projection->GetShadowedObjects()[0]->GetName(), "Road01ShadowedObject");
    EXPECT_EQ(projection->GetShadowedObjects()[1]->GetName(), "Bridge01ShadowedObject");
    EXPECT_NE(m_pScene->GetGeomObject("Bridge01_railShadowedObject"), nullptr);
    // Blank lines and missing names pass in silence.
    EXPECT_EQ(log.Text().find("Missing01"), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find("ERROR"), std::string::npos) << log.Text();
    // The copies, the child's included, stay out of the scene's own pass.
    EXPECT_EQ(m_pScene->GetRenderQueue().GetSize(), queued);

    Camera* light = m_pShadows->GetShadowCamera();
    ASSERT_NE(light, nullptr);
    EXPECT_FLOAT_EQ(light->GetAspect(), 0.6f);
    m_Tuning.GetValue("Shadow.AspectRatio") = 0.8f;
    m_Tuning.NotifyPath("Shadow.AspectRatio");
    EXPECT_FLOAT_EQ(light->GetAspect(), 0.8f);

    Material* material = m_pShadows->GetShadowMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "ShadowMaterial");
    EXPECT_EQ(material->GetD3DMaterial().Ambient.r, 1.0f);
    EXPECT_EQ(material->GetD3DMaterial().Diffuse.r, 0.0f);
}

TEST_F(ShadowSetupTest, WithoutTheLightCameraTheShadowsGoOffWithOneLine)
{
    LoadTown(false);
    TestSupport::LogCapture log;
    m_pShadows->InitProjectionShadows({});
    EXPECT_FALSE(m_Quality.m_bUseProjectionShadows);
    EXPECT_NE(log.Text().find("SCENE: no camera \"Cam_shadow01\""), std::string::npos) << log.Text();
    // A stray frame draws nothing and does not fail.
    Frame();
    EXPECT_TRUE(m_pShadows->GetLastSilhouetteColours().empty());
}

TEST_F(ShadowSetupTest, ShadowTextureSizeByQualityWithOneFallback)
{
    struct Case
    {
        int fullSize;
        bool firstFails;
        UINT side;  // 0: no target
    };
    const Case cases[] = {{1, false, 2048}, {0, false, 1024}, {1, true, 1024}, {0, true, 0}};
    for (const Case& c : cases) {
        LoadTown();
        m_Tuning.GetValue("Shadow.Texture.Width") = 2048.0f;
        m_Tuning.GetValue("Shadow.Texture.Height") = 2048.0f;
        m_Tuning.GetValue("Shadow.Blur.ResultTextureSize") = 2048.0f;
        m_Quality.m_bFullSizeShadowTexture = c.fullSize;
        m_Quality.m_bUseProjectionShadows = true;
        m_pShadows = std::make_unique<CSceneShadows>(m_Host, m_Quality);
        if (c.firstFails)
            m_Device.ScriptResult("CreateTexture", E_OUTOFMEMORY);
        m_pShadows->InitProjectionShadows({});
        m_Device.ClearScripts();
        CRenderToTexture& target = m_pShadows->GetShadowTarget();
        EXPECT_EQ(target.IsInitialised(), c.side != 0) << c.fullSize << c.firstFails;
        if (c.side != 0) {
            EXPECT_EQ(target.GetWidth(), c.side) << c.fullSize << c.firstFails;
            EXPECT_EQ(target.GetHeight(), c.side) << c.fullSize << c.firstFails;
            EXPECT_NE(m_pShadows->GetProjectionShadows(), nullptr);
            // Smoothed at the tuned size, but never above the texture's.
            ASSERT_NE(m_pShadows->GetShadowBlur(), nullptr);
            EXPECT_EQ(UINT(m_pShadows->GetShadowBlur()->GetWidth()), c.side) << c.fullSize << c.firstFails;
            EXPECT_EQ(UINT(m_pShadows->GetShadowBlur()->GetHeight()), c.side) << c.fullSize << c.firstFails;
        } else {
            // Nothing else is set up and the frames draw nothing.
            EXPECT_EQ(m_pShadows->GetProjectionShadows(), nullptr);
            Frame();
            EXPECT_TRUE(m_pShadows->GetLastSilhouetteColours().empty());
        }
        m_pShadows.reset();
        m_pScene = std::make_unique<Scene>(&m_Device);
        m_Host.m_pMainScene = m_pScene.get();
    }
}

TEST_F(ShadowSetupTest, AnUnusableTextureSizeLeavesTheShadowsInert)
{
    LoadTown();
    m_Tuning.GetValue("Shadow.Texture.Width") = -5.0f;
    TestSupport::LogCapture log;
    m_pShadows->InitProjectionShadows({});
    EXPECT_FALSE(m_pShadows->GetShadowTarget().IsInitialised());
    EXPECT_EQ(m_pShadows->GetProjectionShadows(), nullptr);
    Frame();
    EXPECT_NE(log.Text().find("SCENE: shadow texture size"), std::string::npos) << log.Text();
}

TEST_F(ShadowSetupTest, ASecondLoadThatStopsEarlyKeepsNothingOfTheFirst)
{
    LoadTown();
    const std::vector<CSceneShadows::UnitCaster> units = {AddUnit("Unit_far", {500, 0, 10})};
    m_pShadows->InitProjectionShadows(units);
    ASSERT_NE(m_pShadows->GetProjectionShadows(), nullptr);
    // The next scene has no light camera.
    m_pScene = std::make_unique<Scene>(&m_Device);
    m_Host.m_pMainScene = m_pScene.get();
    m_pShadows->InitProjectionShadows({});
    EXPECT_EQ(m_pShadows->GetProjectionShadows(), nullptr);
    EXPECT_EQ(m_pShadows->GetShadowCamera(), nullptr);
    EXPECT_TRUE(m_pShadows->GetShadowedObjects().empty());
    // An edit of the light camera's values reaches no camera of the old scene.
    m_Tuning.GetValue("Shadow.AspectRatio") = 0.8f;
    m_Tuning.NotifyPath("Shadow.AspectRatio");
    Frame();
    EXPECT_TRUE(m_pShadows->GetLastSilhouetteColours().empty());
}

TEST_F(ShadowSetupTest, SilhouettesFadeNearBridgesAndDimInShadowBoxes)
{
    LoadTown();
    m_pShadows->InitBridgeVolumes();
    const std::vector<CSceneShadows::UnitCaster> units = {
        AddUnit("Unit_inside", {0, 0, 10}),         // on the bridge
        AddUnit("Unit_near", {150, 0, 10}),         // 50 outside the nearest face
        AddUnit("Unit_edge", {130, 140, 10}),       // past an edge: sqrt(30² + 40²) = 50
        AddUnit("Unit_far", {500, 0, 10}),          // beyond the fade distance
        AddUnit("Unit_boxed", {0, 500, 10}),        // inside the shadow box
    };
    m_pShadows->InitProjectionShadows(units);
    ASSERT_TRUE(m_Quality.m_bUseProjectionShadows);
    m_Tuning.GetValue("ShadowVolumes.MinFactor_01") = 0.5f;
    m_Tuning.GetValue("ShadowVolumes.FadeTime_01") = 0.0f;
    m_pShadows->InitShadowBoxes(units);
    ShadowVolumesControl* boxes = m_pShadows->GetShadowVolumes();
    ASSERT_NE(boxes, nullptr);
    EXPECT_EQ(boxes->GetVolumeCount(), 1u);
    ASSERT_EQ(m_pShadows->GetShadowedObjects().size(), units.size());
    for (const CSceneShadows::ShadowedUnit& entry : m_pShadows->GetShadowedObjects())
        EXPECT_NE(entry.m_pShadowBoxRecord, nullptr) << entry.m_pObject->GetName();
    boxes->UpdateWithFrameTime(false, 1.0f);

    Frame();
    const std::vector<D3DCOLOR>& colours = m_pShadows->GetLastSilhouetteColours();
    const D3DCOLOR expected[] = {0xFF7F7F7Fu, 0xFF4C4040u, 0xFF4C4040u, 0xFF1A0000u, 0xFF4C4040u};
    ASSERT_EQ(colours.size(), std::size(expected));
    for (std::size_t i = 0; i < colours.size(); ++i)
        EXPECT_EQ(colours[i], expected[i]) << units[i].m_pObject->GetName();
    // The silhouette pass leaves each unit as the scene had it.
    for (const CSceneShadows::UnitCaster& unit : units)
        EXPECT_TRUE(unit.m_pObject->IsVisible());
}

TEST_F(ShadowSetupTest, AFrameWhoseTargetCannotBeBoundStillProjectsTheLastImage)
{
    LoadTown();
    const std::vector<CSceneShadows::UnitCaster> units = {AddUnit("Unit_far", {500, 0, 10})};
    m_pShadows->InitProjectionShadows(units);
    ProjectionShadows* projection = m_pShadows->GetProjectionShadows();
    ASSERT_NE(projection, nullptr);
    projection->SetTexture(nullptr);
    // Blur off: the projected texture is the silhouette target itself.
    m_Tuning.GetValue("Shadow.Blur.TotalBlur") = 0.0f;
    m_Device.ScriptResult("GetRenderTarget", E_FAIL);
    TestSupport::LogCapture log;
    Frame();
    EXPECT_TRUE(m_pShadows->GetLastSilhouetteColours().empty());
    EXPECT_NE(log.Text().find("Error in RenderToTexture"), std::string::npos) << log.Text();
    EXPECT_EQ(projection->GetTexture(), m_pShadows->GetShadowTarget().GetTexture());
}

TEST_F(ShadowSetupTest, WithoutBoxesNoBoxValueIsBound)
{
    ScenePackWriter::CScenePackageWriter writer;
    writer.AddMaterial("Plain");
    AddFile("empty.SSS", writer.Serialize());
    m_pScene->Load("empty.SSS", nullptr);
    TestSupport::LogCapture log;
    m_pShadows->InitShadowBoxes({});
    EXPECT_NE(log.Text().find("Number of shadow boxes: 0\n"), std::string::npos) << log.Text();
    EXPECT_FALSE(m_Tuning.Exists("ShadowVolumes.MinFactor_01"));
}

} // namespace

} // namespace shadow_setup_test
