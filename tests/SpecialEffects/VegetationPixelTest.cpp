// Grass and leaves on the GL device (Mesa, headless): the assembled wind
// shaders draw green blades over the grass surface and green leaf cards
// where the camera looks.
#include "SpecialEffects/GrassArea.h"
#include "SpecialEffects/GrassController.h"
#include "SpecialEffects/Leaves.h"
#include "SpecialEffects/LeavesController.h"

#include "Graphics/BufferManager.h"
#include "Graphics/ResourceManager.h"
#include "Platform/Random.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Units/NetSurface.h"
#include "Utils/Storage.h"
#include "VegetationFixtures.h"
#include "support/GLDeviceFixture.h"
#include "support/MemoryStorage.h"

#include <gtest/gtest.h>

#include <memory>

namespace VegetationTest::vegetation_pixel_test {
namespace {

using TestSupport::GLDeviceFixture;

// Drawing happens on the GL device. Scenes are read from in-memory files, and the result is judged
// by counting green pixels in the read-back target.
class VegetationPixelTest : public GLDeviceFixture
{
protected:
    void SetUp() override
    {
        GLDeviceFixture::SetUp();
        // The base fixture may fail or skip when no GL device is available. Returning here keeps
        // the rest of SetUp away from a missing device.
        if (HasFatalFailure() || IsSkipped())
            return;
        // Resources created by the scene go to this test's device. The buffer managers left by
        // earlier tests are deleted.
        CResourceManager::GetInstance()->SetDevice(m_device);
        CVertexBufferManager::DeleteInstance();
        CIndexBufferManager::DeleteInstance();
        // The in-memory files are added to the main storage, so the scene and image names passed
        // to Load and GrassGenerationParams are found in m_Files.
        Storage::GetMainStorage()->AddStorage(&m_Files, true);
        m_pScene = std::make_unique<Scene>(m_device);
        // A fixed seed makes any random placement the same on every run.
        Platform::SRand(3);
    }
    void TearDown() override
    {
        // The controllers are dropped before the scene they were built from. The scene is dropped
        // before the camera it holds as current camera.
        m_pGrass.reset();
        m_pLeaves.reset();
        m_pScene.reset();
        m_pCamera.reset();
        // The device is null when SetUp returned early, and then there is nothing to detach.
        if (m_device) {
            // Device-lost is signalled before the device is detached.
            CResourceManager::GetInstance()->NotifyDeviceLost();
            CVertexBufferManager::DeleteInstance();
            CIndexBufferManager::DeleteInstance();
            CResourceManager::GetInstance()->SetDevice(nullptr);
        }
        Storage::GetMainStorage()->RemoveStorage(&m_Files);
        GLDeviceFixture::TearDown();
    }

    void Load(const CScenePackageWriter& writer)
    {
        // The writer's bytes are stored under a file name that Load then reads back through the
        // main storage.
        m_Files.Add("scene.sss", writer.Serialize());
        m_pScene->Load("scene.sss", nullptr);
    }
    // A camera at position, turned about x by pitch (0 looks straight down).
    void ApplyCamera(const D3DXVECTOR3& position, float pitch)
    {
        m_pCamera = std::make_unique<Camera>("Eye");
        m_pCamera->SetNearPlane(0.1f);
        m_pCamera->SetFarPlane(100.0f);
        m_pCamera->SetAspect(1.0f);
        D3DXMATRIX rotation, translation, world;
        D3DXMatrixRotationX(&rotation, pitch);
        D3DXMatrixTranslation(&translation, position.x, position.y, position.z);
        // With D3DX row vectors, rotation times translation turns the camera first and then moves
        // it to position.
        D3DXMatrixMultiply(&world, &rotation, &translation);
        m_pCamera->SetWorldMatrix(world);
        m_pCamera->Apply(nullptr);
        m_pScene->SetCurrentCamera(m_pCamera.get());
    }
    // Pixels whose green clearly exceeds red and blue.
    int GreenPixels()
    {
        int count = 0;
        for (std::uint32_t p : ReadTarget()) {
            // The read-back value is ARGB. For the blade colour 0xFF20C020 this gives r = 32, g =
            // 192 and b = 32, which passes the test below.
            const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
            if (g > 60 && g > r + 30 && g > b + 30)
                ++count;
        }
        return count;
    }
    // The target is cleared to opaque black and the depth to 1, so only what is drawn afterwards
    // can be green.
    void Clear() { m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0); }

    TestSupport::CMemoryStorage m_Files;
    std::unique_ptr<Scene> m_pScene;
    std::unique_ptr<Camera> m_pCamera;
    std::unique_ptr<GrassController> m_pGrass;
    std::unique_ptr<LeavesController> m_pLeaves;
};

TEST_F(VegetationPixelTest, GrassBladesStandGreenOnTheSurface)
{
    Load(GrassScene());
    // A solid white image is stored under the map name that the generation parameters below refer
    // to.
    m_Files.Add("Grass_Surface01_01.jpg", SolidJpeg(0xFFFFFFFFu));
    m_pGrass = std::make_unique<GrassController>(m_pScene.get(), nullptr);
    NetSurface grid;
    // The grid is generated here instead of loaded from a file and is handed to the parameters
    // directly.
    ASSERT_TRUE(grid.Generate(m_pScene->GetGeomObject("Grass_Surface01"), 8, 8));
    GrassGenerationParams params(m_pScene->GetGeomObject("Grass_Sample01"), m_pScene->GetGeomObject("Grass_Surface01"),
                                 "Grass_Surface01_01.jpg", 8, 8, 6.0f, 2, 2, 10, 1.5f, 0.0f);
    params.m_pGrid = &grid;
    ASSERT_NE(m_pGrass->AddArea(params), nullptr) << m_log.Text();
    m_pGrass->SetAmbient(D3DXVECTOR4(0.25f, 0.25f, 0.25f, 1.0f));
    m_pGrass->SetLightingScaleBias(D3DXVECTOR4(0.5f, 0.9f, 0.4f, 0.4f));
    m_pGrass->SetLightingWaveScale(D3DXVECTOR4(0.1f, 0.1f, 0.1f, 0.1f));
    m_pGrass->SetWaveDistortX(D3DXVECTOR4(0.05f, 0.05f, 0.05f, 0.05f));
    m_pGrass->SetWaveDirX(D3DXVECTOR4(-0.004f, 0.001f, 0.005f, 0.008f));
    m_pGrass->SetWaveSpeed(D3DXVECTOR4(0.3f, 0.3f, 0.3f, 0.3f));
    DXUtil::FogRecord fog;
    fog.mode = 3;
    fog.start = 50.0f;
    fog.end = 100.0f;
    m_pGrass->SetFog(fog);

    // Looking along +y and a little down over the surface's near edge.
    ApplyCamera(D3DXVECTOR3(4.0f, -3.0f, 1.5f), 1.3f);
    Clear();
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    // Grass is drawn as seen from the camera's position.
    m_pGrass->RenderFrom(*m_pCamera->GetPosition());
    m_device->EndScene();

    ASSERT_NE(m_pGrass->GetVertexShader(), nullptr) << m_log.Text();
    // At least one sub-area must have passed the visibility test for anything to be drawn.
    EXPECT_GT(m_pGrass->GetArea(0)->GetRenderedSubAreas(), 0);
    EXPECT_GT(GreenPixels(), 200) << m_log.Text();
    // The sky above the horizon stays clear.
    EXPECT_TRUE(TestSupport::ColourNear(Pixel(32, 1), 0xFF000000u, 8));
}

TEST_F(VegetationPixelTest, LeafCardsDrawGreenThroughTheWindShader)
{
    CScenePackageWriter writer;
    AddLeafMaterial(writer);
    // The card spans x -1 to 1 and y 0 to 2 locally. Moved by -1 in y, it is centred under the
    // camera at the origin.
    AddLeafCard(writer, "Tree_branch01", Translation(0, -1, 0));
    Load(writer);
    m_pLeaves = std::make_unique<LeavesController>(m_pScene.get());
    Leaves* leaves = m_pLeaves->AddLeaves("Tree_branch01");
    ASSERT_NE(leaves, nullptr);
    leaves->SetWaveDistort(0.05f, 0.05f, 0.05f);
    leaves->SetWaveDirX(D3DXVECTOR4(-0.004f, 0.021f, 0.025f, 0.048f));
    leaves->SetWaveSpeed(D3DXVECTOR4(0.3f, 0.3f, 0.3f, 0.3f));
    leaves->SetLightingWaveScale(D3DXVECTOR4(0.4f, 0.2f, 0.1f, 0.0f));
    leaves->SetLightingScaleBias(D3DXVECTOR4(0.0f, 0.9f, 0.3f, 0.0f));
    DXUtil::FogRecord fog;
    fog.mode = 2;
    m_pLeaves->SetFog(fog);
    // The vertex shader is expected to exist by now; otherwise the log holds the reason.
    ASSERT_NE(leaves->GetVertexShader(), nullptr) << m_log.Text();

    // Straight down from 3 units above the card.
    ApplyCamera(D3DXVECTOR3(0.0f, 0.0f, 3.0f), 0.0f);
    Clear();
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    // Leaves are drawn within a scene opened on the device.
    m_pLeaves->RenderFrame();
    m_device->EndScene();

    const int green = GreenPixels();
    EXPECT_GT(green, 150) << m_log.Text();
    // The card should stay below half of a 64 x 64 target, so it does not fill the view.
    EXPECT_LT(green, 64 * 64 / 2);
    // The card's centre is green, the corners of the view are not.
    const std::uint32_t centre = Pixel(32, 32);
    // At the centre, green must exceed red by more than 30.
    EXPECT_GT(int((centre >> 8) & 0xFF), int((centre >> 16) & 0xFF) + 30) << std::hex << centre;
    EXPECT_TRUE(TestSupport::ColourNear(Pixel(1, 1), 0xFF000000u, 8));
}

} // namespace
} // namespace VegetationTest::vegetation_pixel_test
