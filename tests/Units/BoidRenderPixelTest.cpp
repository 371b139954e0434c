// The bat batch on the GL device: after the batch is prepared the scene's
// own pass no longer draws the bats, and the batch puts them on screen.
#include "Graphics/BufferManager.h"
#include "Graphics/ResourceManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Units/BoidArea.h"
#include "Utils/Storage.h"
#include "scenepack/ScenePackageWriter.h"
#include "support/GLDeviceFixture.h"
#include "support/MemoryStorage.h"
#include "Scene/Scene.pb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace UnitsTest::boid_render_pixel_test {
namespace {

using namespace ScenePackWriter;

// A bat model (a 4 x 4 square in its xy plane) and a camera at the origin
// looking down -z.
std::string BatSceneBytes()
{
    CScenePackageWriter writer;
    writer.AddMaterial("Wing").set_twosided(true);
    MeshData mesh;
    mesh.positions = {{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}};
    mesh.normals.assign(4, Vec3{0, 0, -1});
    mesh.uv0 = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    mesh.indices = {0, 2, 1, 0, 3, 2};
    mesh.material = "Wing";
    writer.AddMesh(writer.AddGeomObject("Bird01", Translation(0, 0, -20)), mesh);
    writer.AddCamera("Camera01", Identity(), PerspectiveFovLH(1.2f, 1.0f, 1.0f, 1000.0f));
    writer.SetEnvironment(Rgba{1, 1, 1, 1});
    return writer.Serialize();
}

class BoidRenderPixelTest : public TestSupport::GLDeviceFixture
{
protected:
    void SetUp() override
    {
        GLDeviceFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        m_pCache->SetDevice(m_device);
        CVertexBufferManager::DeleteInstance();
        CIndexBufferManager::DeleteInstance();
        Storage::GetMainStorage()->AddStorage(&m_Files, true);
    }
    void TearDown() override
    {
        m_pArea.reset();
        m_pScene.reset();
        Storage::GetMainStorage()->RemoveStorage(&m_Files);
        CVertexBufferManager::DeleteInstance();
        CIndexBufferManager::DeleteInstance();
        if (m_device)
            m_pCache->NotifyDeviceLost();
        m_pCache->SetDevice(nullptr);
        GLDeviceFixture::TearDown();
    }

    // One frame: the scene's own pass, then (when asked) the bat batch.
    void Frame(bool withBatch)
    {
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        m_pScene->Render();
        if (withBatch)
            m_pArea->Render(m_device);
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
    }

    static bool Lit(std::uint32_t pixel) { return (pixel & 0xFFFFFFu) != 0; }

    CResourceManager* m_pCache = CResourceManager::GetInstance();
    TestSupport::CMemoryStorage m_Files;
    std::unique_ptr<Scene> m_pScene;
    std::unique_ptr<BoidArea> m_pArea;
};

TEST_F(BoidRenderPixelTest, BatchedBatsAppearAndTheScenePassNoLongerDrawsThem)
{
    m_Files.Add("bats.SSS", BatSceneBytes());
    m_pScene = std::make_unique<Scene>(m_device);
    m_pScene->Load("bats.SSS", nullptr);
    ASSERT_NE(m_pScene->GetCurrentCamera(), nullptr);
    m_pScene->GetCurrentCamera()->SetAspect(1.0f);
    GeomObject* bird = m_pScene->GetGeomObject("Bird01");
    ASSERT_NE(bird, nullptr);

    // Two bats left and right of the view's centre, flying along +y (the
    // model's own axes), the original hidden as the scene's set-up does.
    m_pArea = std::make_unique<BoidArea>(m_pScene.get());
    const float xs[] = {-6.0f, 6.0f};
    for (int k = 0; k < 2; ++k) {
        const std::string suffix = "Bat0" + std::to_string(k + 2);
        ASSERT_NE(bird->Clone(suffix, m_pScene.get(), nullptr, nullptr, true, true, true), nullptr);
        Boid* boid = m_pArea->AddBoid("Bird01" + suffix, "Bird01" + suffix);
        ASSERT_NE(boid, nullptr);
        boid->SetPosition({xs[k], 0.0f, -20.0f});
        boid->SetDirection({0.0f, 1.0f, 0.0f});
    }
    bird->SetVisible(false, true);
    m_pArea->Step(0.0f);
    // Taken out of the registry and render queue, the bats stay in the
    // hierarchy: the scene's frame still places them.
    m_pArea->PrepareRender();
    Frame(false);
    // Left bat, the gap between the bats, right bat.
    EXPECT_FALSE(Lit(Pixel(18, 32))) << std::hex << Pixel(18, 32);
    EXPECT_FALSE(Lit(Pixel(46, 32))) << std::hex << Pixel(46, 32);

    Frame(true);
    EXPECT_TRUE(Lit(Pixel(18, 32))) << std::hex << Pixel(18, 32);
    EXPECT_FALSE(Lit(Pixel(32, 32))) << std::hex << Pixel(32, 32);
    EXPECT_TRUE(Lit(Pixel(46, 32))) << std::hex << Pixel(46, 32);
    EXPECT_EQ(m_pCache->GetStateDepth(), 0u);
}

} // namespace
} // namespace UnitsTest::boid_render_pixel_test
