// The flocks' drawing: the bats in one batch (one state level, one material
// application, the models out of the scene's own pass), the birds faded into
// the fog and hidden again after their draw.
#include "UnitFixture.h"

#include "Graphics/Mesh.h"
#include "Graphics/ResourceManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Units/BirdFlock.h"
#include "Units/BoidArea.h"
#include "support/FakeMeshServices.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace UnitsTest::boid_render_test {
namespace {

class BoidRenderTest : public UnitFixture
{
protected:
    // A camera at the origin looking along -z, applied: the meshes read the
    // current frustum through their scene.
    void ApplyCamera()
    {
        m_Camera.SetWorldMatrix(TestSupport::IdentityMatrix());
        m_Camera.Apply(nullptr);
    }

    // A clone of "Bird01" registered in the scene under name + suffix.
    GeomObject* CloneBird(const std::string& suffix)
    {
        GeomObject* bird = m_pScene->GetGeomObject("Bird01");
        EXPECT_NE(bird, nullptr);
        return bird ? bird->Clone(suffix, m_pScene.get(), nullptr, nullptr, true, true, true) : nullptr;
    }

    static void PlaceWorld(GeomObject* model)
    {
        const D3DXMATRIX identity = TestSupport::IdentityMatrix();
        model->UpdateWorldMatrix(&identity);
    }

    Camera m_Camera{"TestCamera"};
};

TEST_F(BoidRenderTest, BatchDrawsEveryBatInViewWithOneMaterialAndOneStateLevel)
{
    BoidArea area(m_pScene.get());
    // z of each bat: two in front of the camera, one behind it.
    const float depths[] = {-60.0f, -80.0f, 60.0f};
    std::vector<std::string> names;
    for (int k = 0; k < 3; ++k) {
        const std::string suffix = "Bat0" + std::to_string(k + 2);
        ASSERT_NE(CloneBird(suffix), nullptr);
        names.push_back("Bird01" + suffix);
        Boid* boid = area.AddBoid(names.back(), names.back());
        ASSERT_NE(boid, nullptr);
        boid->SetPosition({0.0f, 0.0f, depths[k]});
        boid->SetDirection({1.0f, 0.0f, 0.0f});
    }
    area.Step(0.0f);  // writes the matrices only
    TestSupport::CFakeMeshMaterial batch;
    for (int k = 0; k < 3; ++k) {
        GeomObject* model = area.GetBoid(k)->GetModel();
        PlaceWorld(model);
        model->GetMesh(0)->SetMaterial(&batch);
    }
    ApplyCamera();
    CResourceManager* cache = CResourceManager::GetInstance();
    const DWORD blendBefore = cache->GetRenderState(D3DRS_ALPHABLENDENABLE);
    const std::size_t depthBefore = cache->GetStateDepth();

    ASSERT_EQ(m_Device.BeginScene(), D3D_OK);
    m_Device.ClearDraws();
    area.Render(&m_Device);

    // The scene's own pass no longer knows the bats.
    for (const std::string& name : names)
        EXPECT_EQ(m_pScene->GetGeomObject(name), nullptr) << name;
    ASSERT_EQ(area.GetRenderList().size(), 3u);
    EXPECT_EQ(area.GetBatchMaterial(), &batch);
    // One application for all bats; no mesh applied its own.
    ASSERT_EQ(batch.m_Applied.size(), 1u);
    EXPECT_EQ(batch.m_Applied[0].first, 0u);
    // The bat behind the camera is culled.
    ASSERT_EQ(m_Device.Draws().size(), 2u);
    for (const auto& draw : m_Device.Draws()) {
        EXPECT_EQ(draw.renderStates[D3DRS_ALPHABLENDENABLE], DWORD(TRUE));
        EXPECT_EQ(draw.renderStates[D3DRS_SRCBLEND], DWORD(D3DBLEND_SRCALPHA));
        EXPECT_EQ(draw.renderStates[D3DRS_DESTBLEND], DWORD(D3DBLEND_INVSRCALPHA));
    }
    EXPECT_EQ(cache->GetRenderState(D3DRS_ALPHABLENDENABLE), blendBefore);
    EXPECT_EQ(cache->GetStateDepth(), depthBefore);

    // Later frames reuse the batch: one more application, the same draws.
    m_Device.ClearDraws();
    area.Render(&m_Device);
    EXPECT_EQ(batch.m_Applied.size(), 2u);
    EXPECT_EQ(m_Device.Draws().size(), 2u);
    EXPECT_EQ(area.GetRenderList().size(), 3u);
    ASSERT_EQ(m_Device.EndScene(), D3D_OK);
}

// A batch material whose application fails as a lost device's would.
class ThrowingMaterial : public TestSupport::CFakeMeshMaterial
{
public:
    HRESULT Apply(IDirect3DDevice9*, UINT, UINT) override { throw std::runtime_error("lost"); }
};

TEST_F(BoidRenderTest, AFailingBatchLeavesNoStateLevelBehind)
{
    BoidArea area(m_pScene.get());
    ASSERT_NE(CloneBird("Bat02"), nullptr);
    ASSERT_NE(area.AddBoid("Bird01Bat02", "Bird01Bat02"), nullptr);
    ThrowingMaterial batch;
    area.GetBoid(0)->GetModel()->GetMesh(0)->SetMaterial(&batch);
    CResourceManager* cache = CResourceManager::GetInstance();
    const std::size_t depthBefore = cache->GetStateDepth();
    const DWORD blendBefore = cache->GetRenderState(D3DRS_ALPHABLENDENABLE);
    ASSERT_EQ(m_Device.BeginScene(), D3D_OK);
    EXPECT_THROW(area.Render(&m_Device), std::runtime_error);
    EXPECT_EQ(cache->GetStateDepth(), depthBefore);
    EXPECT_EQ(cache->GetRenderState(D3DRS_ALPHABLENDENABLE), blendBefore);
    ASSERT_EQ(m_Device.EndScene(), D3D_OK);
}

TEST_F(BoidRenderTest, EmptyFlockDrawsNothingAndTouchesNoState)
{
    BoidArea area(m_pScene.get());
    ASSERT_EQ(m_Device.BeginScene(), D3D_OK);
    m_Device.ClearDraws();
    area.Render(&m_Device);
    EXPECT_TRUE(area.IsRenderPrepared());
    EXPECT_TRUE(m_Device.Draws().empty());
    EXPECT_EQ(area.GetBatchMaterial(), nullptr);
    EXPECT_NE(m_pScene->GetGeomObject("Bird01"), nullptr);
    ASSERT_EQ(m_Device.EndScene(), D3D_OK);
}

TEST_F(BoidRenderTest, BirdsFadeIntoTheFogAndAFadedOutBirdIsNotDrawn)
{
    BirdFlock flock;
    for (const char* suffix : {"Bird0", "Bird1"}) {
        GeomObject* model = CloneBird(suffix);
        ASSERT_NE(model, nullptr);
        // Wherever the random paths go, the draw is not culled away.
        model->GetMesh(0)->SetEnableCulling(false);
        flock.AddModel(model);
    }
    flock.SetMaximum(2);
    flock.SetArea({0, 0, 0}, 1000.0f, 500.0f);
    flock.SetBirdParameters(1.0f, 1.0f, 100.0f, 200.0f, 200.0f);
    flock.SetSpawnInterval(1.0f);
    flock.Update(1.0f);  // the first bird, born at 1 s
    flock.Update(2.0f);  // the second, born at 2 s
    flock.Update(2.0f);  // the first one second in (a third faded in), the second just born
    ASSERT_EQ(flock.GetBirdCount(), 2);
    ASSERT_EQ(flock.GetAlphas(), (std::vector<int>{85, 0}));

    ApplyCamera();
    CResourceManager* cache = CResourceManager::GetInstance();
    cache->SetRenderState(D3DRS_FOGCOLOR, 0xFF808080);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    ASSERT_EQ(m_Device.BeginScene(), D3D_OK);
    m_Device.ClearDraws();
    flock.Render(&m_Device);

    ASSERT_EQ(m_Device.Draws().size(), 1u);
    const auto& draw = m_Device.Draws()[0];
    EXPECT_EQ(draw.renderStates[D3DRS_ALPHABLENDENABLE], DWORD(TRUE));
    EXPECT_EQ(draw.renderStates[D3DRS_ALPHATESTENABLE], DWORD(FALSE));
    EXPECT_EQ(draw.renderStates[D3DRS_SRCBLEND], DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(draw.renderStates[D3DRS_DESTBLEND], DWORD(D3DBLEND_INVSRCALPHA));
    // Each fog channel scaled by 85 / 255: 255 -> 85, 128 -> 43.
    EXPECT_EQ(draw.renderStates[D3DRS_FOGCOLOR], 0x552B2B2Bu);
    // Both models hidden again for the scene's own pass; states put back.
    for (GeomObject* model : flock.GetPool())
        EXPECT_FALSE(model->IsVisible());
    EXPECT_EQ(cache->GetRenderState(D3DRS_ALPHATESTENABLE), DWORD(TRUE));
    ASSERT_EQ(m_Device.EndScene(), D3D_OK);
}

} // namespace
} // namespace UnitsTest::boid_render_test
