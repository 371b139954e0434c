// The scene's tuned values and its frame.
#include "Scene/SceneFixture.h"

#include "Graphics/BufferManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/RenderQueue.h"
#include "Scene/SamplePackage.h"
#include "Utils/TuningControl.h"
#include "support/GLDeviceFixture.h"
#include "support/ImageFixtures.h"
#include "support/LogCapture.h"
#include "support/MemoryStorage.h"
#include "Scene/Scene.pb.h"

#include <gtest/gtest.h>

namespace SceneTest::scene_frame_test {
namespace {

class SceneTuningTest : public SceneFixture
{
protected:
    Light* AddLight(const std::string& name)
    {
        auto* light = new Light(name);
        light->SetAttenuation(1.0f, 0.1f, 0.01f);
        light->SetDiffuse(0.5f, 0.6f, 0.7f);
        m_pScene->AddObject(light);
        return light;
    }

    TuningControl m_Tuning;
};

// An edit as the on-screen editor makes it: the value, then the notice.
void Edit(TuningControl& tuning, const std::string& path, float value)
{
    tuning.GetValue(path) = value;
    tuning.OnValueChanged(value, path);
}

TEST_F(SceneTuningTest, LightPathsFollowTheControlFileAndLaterEdits)
{
    m_Tuning.LoadControlText("Scene.Omni_01_a.Enable 0\n"
                             "Scene.Omni_01_a.AttenuationConst 0.25\n",
                             TuningControl::kKeepCommented);
    Light* omni = AddLight("Omni 01.a");
    Light* lamp = AddLight("Lamp");
    m_pScene->InitTuning(&m_Tuning, "Scene.");

    for (const char* leaf : {"Enable", "AttenuationConst", "AttenuationLinear", "AttenuationQuadratic", "Range",
                             "ShaderAttenuationSmooth", "Color.r", "Color.g", "Color.b"})
        EXPECT_TRUE(m_Tuning.Exists(std::string("Scene.Omni_01_a.") + leaf)) << leaf;
    EXPECT_FALSE(m_Tuning.Exists("Scene.Omni 01.a.Enable"));

    // The file's values win over the light's; missing paths take the light's.
    EXPECT_FALSE(omni->IsEnabled());
    EXPECT_TRUE(lamp->IsEnabled());
    EXPECT_FLOAT_EQ(omni->GetLight().Attenuation0, 0.25f);
    EXPECT_FLOAT_EQ(omni->GetLight().Attenuation1, 0.1f);
    EXPECT_FLOAT_EQ(m_Tuning.GetValue("Scene.Lamp.Color.b"), 0.7f);

    Edit(m_Tuning, "Scene.Omni_01_a.Enable", 0.6f);
    EXPECT_TRUE(omni->IsEnabled());

    Edit(m_Tuning, "Scene.Lamp.Color.g", 0.3f);
    const D3DLIGHT9& light = lamp->GetLight();
    EXPECT_FLOAT_EQ(light.Diffuse.g, 0.3f);
    EXPECT_FLOAT_EQ(light.Specular.g, 0.3f);
    EXPECT_FLOAT_EQ(light.Specular.r, 0.5f);
    EXPECT_FLOAT_EQ(light.Diffuse.a, 1.0f);
    EXPECT_FLOAT_EQ(light.Specular.a, 1.0f);

    Edit(m_Tuning, "Scene.Lamp.Range", 123.0f);
    EXPECT_FLOAT_EQ(lamp->GetShaderRange(), 123.0f);
}

TEST_F(SceneTuningTest, EffectReloadBeforeInitTuningChangesNothing)
{
    Light* lamp = AddLight("Lamp");
    m_pScene->OnEffectUpdate({});
    EXPECT_EQ(m_pScene->GetTuning(), nullptr);
    EXPECT_FALSE(m_Tuning.Exists("Scene.Lamp.Enable"));
    EXPECT_TRUE(lamp->IsEnabled());
}

} // namespace
} // namespace SceneTest::scene_frame_test

namespace SceneTest::scene_frame_test {
namespace {

using namespace ScenePackWriter;

// A 2 x 2 32-bit TGA with half-transparent pixels.
std::string GlassImage()
{
    TestSupport::Bytes bytes = TestSupport::TgaHeader(2, 2, 2, 32, 8);
    for (int i = 0; i < 4; ++i)
        bytes.insert(bytes.end(), {0xC0, 0xE0, 0xF0, 0x80});
    return std::string(bytes.begin(), bytes.end());
}

// Two opaque and two transparent squares, 10 and 20 units in front of the
// camera (which looks down -z from the origin).
std::string FrameSceneBytes()
{
    CScenePackageWriter writer;
    writer.AddImage("glass.tga", GlassImage());
    // Two-sided: the squares face away from the camera.
    writer.AddMaterial("Stone").set_twosided(true);
    ScenePack::Material& glass = writer.AddMaterial("Glass");
    glass.set_twosided(true);
    writer.AddTextureMap(glass, "DiffuseAlpha", {"glass.tga"}, 2, 2);
    struct Placed
    {
        const char* m_Name;
        const char* m_Material;
        float m_X, m_Z;
    };
    for (const Placed& p : {Placed{"OpaqueFar", "Stone", -5, -20}, Placed{"GlassNear", "Glass", 0, -10},
                            Placed{"OpaqueNear", "Stone", -5, -10}, Placed{"GlassFar", "Glass", 0, -20}}) {
        MeshData mesh = QuadMesh(p.m_Material);
        writer.AddMesh(writer.AddGeomObject(p.m_Name, Translation(p.m_X, 0, p.m_Z)), mesh);
    }
    writer.AddCamera("Camera01", Identity(), PerspectiveFovLH(1.2f, 1.0f, 1.0f, 1000.0f));
    writer.SetEnvironment(Rgba{1, 1, 1, 1});
    return writer.Serialize();
}

class SceneRenderTest : public SceneFixture
{
};

TEST_F(SceneRenderTest, OpaqueDrawsNearestFirstThenTransparentFarthestFirst)
{
    AddFile("frame.SSS", FrameSceneBytes());
    m_pScene->Load("frame.SSS", nullptr);
    ASSERT_NE(m_pScene->GetCurrentCamera(), nullptr);

    TestSupport::LogCapture log;
    ASSERT_EQ(m_Device.BeginScene(), S_OK);
    m_pScene->Render();
    ASSERT_EQ(m_Device.EndScene(), S_OK);

    // Each object by its place: opaque ones sit at x = -5, glass at x = 0.
    std::vector<std::pair<float, float>> placed;
    for (const TestSupport::CFakeDraw& draw : m_Device.Draws()) {
        const std::pair<float, float> where(draw.world._41, draw.world._43);
        if (placed.empty() || placed.back() != where)
            placed.push_back(where);
    }
    const std::vector<std::pair<float, float>> expected = {{-5, -10}, {-5, -20}, {0, -20}, {0, -10}};
    EXPECT_EQ(placed, expected) << log.Text();
    EXPECT_EQ(log.Text().find("FAILED"), std::string::npos) << log.Text();
}

// The same frame through Mesa, headless.
class SceneGLRenderTest : public TestSupport::GLDeviceFixture
{
protected:
    void SetUp() override
    {
        GLDeviceFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_pCache->SetDevice(m_device);
        CVertexBufferManager::DeleteInstance();
        CIndexBufferManager::DeleteInstance();
        Storage::GetMainStorage()->AddStorage(&m_Files, true);
    }
    void TearDown() override
    {
        m_pScene.reset();
        Storage::GetMainStorage()->RemoveStorage(&m_Files);
        CVertexBufferManager::DeleteInstance();
        CIndexBufferManager::DeleteInstance();
        if (m_device)
            m_pCache->NotifyDeviceLost();
        m_pCache->SetDevice(nullptr);
        GLDeviceFixture::TearDown();
    }

    CResourceManager* m_pCache = CResourceManager::GetInstance();
    TestSupport::CMemoryStorage m_Files;
    std::unique_ptr<Scene> m_pScene;
};

TEST_F(SceneGLRenderTest, FrameDrawsInQueueOrderWithoutErrors)
{
    m_Files.Add("frame.SSS", FrameSceneBytes());
    m_pScene = std::make_unique<Scene>(m_device);
    m_pScene->Load("frame.SSS", nullptr);
    m_pScene->GetCurrentCamera()->SetAspect(1.0f);

    TestSupport::LogCapture log;
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_pScene->Render();
    ASSERT_EQ(m_device->EndScene(), D3D_OK);

    // The queue is left in the order it drew.
    std::vector<std::string> order;
    for (const RenderQueueObjectPart* part : m_pScene->GetRenderQueue().GetParts())
        order.push_back(static_cast<const GeomObjectPart*>(part)->GetOwner()->GetName());
    EXPECT_EQ(order, (std::vector<std::string>{"OpaqueNear", "OpaqueFar", "GlassFar", "GlassNear"}));

    const std::vector<std::uint32_t> pixels = ReadTarget();
    const auto lit = std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p & 0xFFFFFF) != 0; });
    EXPECT_GT(lit, 0);
    EXPECT_EQ(log.Text().find("FAILED"), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find("ERROR"), std::string::npos) << log.Text();
}

} // namespace
} // namespace SceneTest::scene_frame_test
