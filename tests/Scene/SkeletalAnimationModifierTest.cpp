// The skinning modifier on a loaded scene: attached to a geometry object it
// runs through the object's transform update; the frustum clipper takes its
// view and projection from a scene camera.
#include "Scene/SceneFixture.h"

#include "Graphics/FrustumClipping.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/SamplePackage.h"
#include "Scene/SkeletalAnimationModifierSSE.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <cstring>

namespace SceneTest::skeletal_animation_modifier_test {
namespace {


class SkeletalModifierTest : public SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        AddFile("sample.SSS", SamplePackageBytes());
        m_pScene->Load("sample.SSS", nullptr);
    }

    static D3DXVECTOR3 Position(const Mesh& mesh, UINT vertex)
    {
        D3DXVECTOR3 p;
        std::memcpy(&p, mesh.GetManagedVertexBuffer()->GetData() + std::size_t(vertex) * mesh.GetStride(), sizeof p);
        return p;
    }
};

} // namespace

// "Skinned" has one two-set mesh whose vertex 2 follows "Pivot" and "Quad"
// half and half, while the other vertices follow no bone.
TEST_F(SkeletalModifierTest, SkinsThroughTheObjectsTransformUpdate)
{
    GeomObject* skinned = m_pScene->GetGeomObject("Skinned");
    GeomObject* quad = m_pScene->GetGeomObject("Quad");
    ASSERT_TRUE(skinned && quad && skinned->GetNumMeshes() == 1);
    Mesh& mesh = *skinned->GetMesh(0);
    TestSupport::CManualClock clock;
    SkeletalAnimationModifierSSE modifier(m_pScene.get(), &clock);
    EXPECT_EQ(modifier.GetName(), "SkeletalAnimationModifierSSE");
    skinned->AddModifier(&modifier);

    skinned->UpdateTransforms();
    EXPECT_TRUE(modifier.IsSetupDone());
    EXPECT_FALSE(quad->IsVisible()) << "bone geometry is not drawn";
    EXPECT_EQ(mesh.GetFVF(), 0x312u);
    EXPECT_EQ(mesh.GetStride(), 48u);
    EXPECT_EQ(mesh.GetManagedVertexBuffer()->GetName(), "Skinnedmesh00_skeletal");
    EXPECT_TRUE(D3DXMatrixIsIdentity(&skinned->GetWorldMatrix()));
    const D3DXVECTOR3 rest = Position(mesh, 2);

    D3DXMATRIX raised, moved;
    D3DXMatrixTranslation(&raised, 0, 0, 4);
    D3DXMatrixMultiply(&moved, &quad->GetWorldMatrix(), &raised);
    quad->SetWorldMatrix(moved);
    skinned->UpdateTransforms();
    EXPECT_EQ(Position(mesh, 2), rest) << "no time passed";

    clock.m_Time = 0.1;
    skinned->UpdateTransforms();
    const D3DXVECTOR3 bent = Position(mesh, 2);
    EXPECT_NEAR(bent.x, rest.x, 1e-5f);
    EXPECT_NEAR(bent.z, rest.z + 2.0f, 1e-5f);
    EXPECT_EQ(Position(mesh, 0), D3DXVECTOR3(0, 0, 0)) << "a vertex without bones stays";

    // Taken off its object, the modifier leaves the last skinned vertices.
    skinned->RemoveModifier(&modifier);
    clock.m_Time = 0.2;
    skinned->UpdateTransforms();
    EXPECT_EQ(Position(mesh, 2), bent);
}

TEST_F(SkeletalModifierTest, OtherObjectsAreLeftAlone)
{
    Light* lamp = m_pScene->FindLight("Lamp");
    ASSERT_NE(lamp, nullptr);
    SkeletalAnimationModifierSSE modifier(m_pScene.get());
    TestSupport::LogCapture log;
    modifier.Apply(lamp);
    modifier.Apply(lamp);
    EXPECT_FALSE(modifier.IsSetupDone());
    EXPECT_EQ(log.Text(),
              "Error: SkeletalAnimationModifierSSE on Lamp, which is not a geometry object of a scene\n");
}

// The clipper reads the scene camera's matrices: a quad placed (through the
// inverse view) so that one corner lies short of the near plane loses that
// corner to two new vertices.
TEST_F(SkeletalModifierTest, ClipperFollowsASceneCamera)
{
    Camera* camera = m_pScene->GetCamera("Camera01");
    Mesh* quad = m_pScene->GetGeomObject("Quad")->GetMesh(0);
    ASSERT_TRUE(camera && quad);
    camera->UpdateViewMatrix();
    // Quad corner (x, y) to view space (x/2 - 1/4, y/2 - 1/4, 1.2 - 0.4x +
    // 0.4y): corner (1, 0) at depth 0.8, inside every other plane; the near
    // plane is at 1.
    const D3DXMATRIX toView(0.5f, 0, -0.4f, 0, 0, 0.5f, 0.4f, 0, 0, 0, 1, 0, -0.25f, -0.25f, 1.2f, 1);
    D3DXMATRIX cameraWorld, world;
    ASSERT_TRUE(D3DXMatrixInverse(&cameraWorld, nullptr, &camera->GetViewMatrix()));
    D3DXMatrixMultiply(&world, &toView, &cameraWorld);

    FrustumClipping clipping(quad->GetManagedVertexBuffer(), quad->GetManagedIndexBuffer());
    clipping.SetCamera(camera);
    clipping.Clip(&world);
    EXPECT_EQ(clipping.GetClippedVertexCount(), 6u);
    EXPECT_EQ(clipping.GetClippedIndexCount(), 9u);
}

} // namespace SceneTest::skeletal_animation_modifier_test
