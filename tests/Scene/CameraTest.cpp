/*
 * Tests how Camera decodes authored projection matrices and falls back to defaults on bad ones,
 * and how it builds its view matrix with swizzling, reflection and an eased field of view. It also
 * checks that Apply publishes the camera, its two matrices and its frustum planes through the
 * resource manager's process-wide transform cache. Destroying a camera must clear every static
 * slot that held it, and Object billboards must turn towards the static billboard camera. Tests
 * that call Apply run under CameraApplyTest, so the cache has a fake device whose calls can be
 * counted.
 */
#include "Scene/Camera.h"
#include "Scene/BoxInFrustum.h"

#include "Graphics/DebugInfo.h"
#include "Graphics/ResourceManager.h"
#include "Scene/Map.h"
#include "Scene/NoiseModifiers.h"
#include "SceneNodeFixtures.h"
#include "support/FakeDevice.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace camera_test {

using namespace SceneNodeFixtures;
using TestSupport::CFakeDevice;
using TestSupport::LogCapture;

namespace
{

// Builds a Camera message named "cam" with one matrix frame at time 0 at the origin and the given
// projection. The loop drops values from the end until `values` remain, so passing 8 keeps only
// the first 8 of the 16 entries. The default of 16 leaves the matrix whole.
ScenePack::Camera CameraMessage(const D3DXMATRIX& projection, int values = 16)
{
    ScenePack::Camera message;
    message.mutable_object()->set_name("cam");
    SetMatrix(message.mutable_object()->add_matrixframe()->mutable_matrix(), Translation(0, 0, 0));
    message.mutable_object()->mutable_matrixframe(0)->set_time(0);
    SetMatrix(message.mutable_projectionmatrix(), projection);
    while (message.projectionmatrix().values_size() > values)
        message.mutable_projectionmatrix()->mutable_values()->RemoveLast();
    return message;
}

// The process-wide state cache on a fake device for one test; Apply goes
// through it.
class CameraApplyTest : public ::testing::Test
{
protected:
    // The call log is cleared after the device is bound, so anything SetDevice does on the device
    // stays out of the counts the tests check, such as exactly two SetTransform calls.
    void SetUp() override
    {
        CResourceManager::GetInstance()->SetDevice(&m_Device);
        m_Device.ClearCalls();
    }
    // The resource manager outlives the fixture, so it must drop its pointer to m_Device before
    // the member is destroyed.
    void TearDown() override { CResourceManager::GetInstance()->SetDevice(nullptr); }

    CFakeDevice m_Device;
};

}  // namespace

// Near and far are recovered from float matrix entries, so their tolerances are loose (1e-2 and
// 1.0 for 10 and 5000). For the orthographic matrix, _22 is 2/height = 0.02, so the reported field
// of view is 2·atan(50).
TEST(CameraProjection, AuthoredMatricesDecodeAndRebuild)
{
    D3DXMATRIX perspective;
    D3DXMatrixPerspectiveFovLH(&perspective, 0.8f, 1.6f, 10.0f, 5000.0f);
    Camera camera(CameraMessage(perspective));
    EXPECT_FALSE(camera.IsOrthographic());
    EXPECT_NEAR(camera.GetFieldOfView(), 0.8f, 1e-5f);
    EXPECT_NEAR(camera.GetAspect(), 1.6f, 1e-5f);
    EXPECT_NEAR(camera.GetNearPlane(), 10.0f, 1e-2f);
    EXPECT_NEAR(camera.GetFarPlane(), 5000.0f, 1.0f);
    EXPECT_TRUE(MatricesNear(camera.GetProjectionMatrix(), perspective, 1e-4f));  // _43 is about -10

    D3DXMATRIX ortho;
    D3DXMatrixOrthoLH(&ortho, 200.0f, 100.0f, 1.0f, 500.0f);
    Camera flat(CameraMessage(ortho));
    EXPECT_TRUE(flat.IsOrthographic());
    EXPECT_NEAR(flat.GetOrthographicWidth(), 200.0f, 1e-3f);
    EXPECT_NEAR(flat.GetOrthographicHeight(), 100.0f, 1e-3f);
    EXPECT_NEAR(flat.GetNearPlane(), 1.0f, 1e-3f);
    EXPECT_NEAR(flat.GetFarPlane(), 500.0f, 1e-2f);
    EXPECT_NEAR(flat.GetFieldOfView(), 2.0f * std::atan(1.0f / ortho._22), 1e-6f);
    EXPECT_TRUE(MatricesNear(flat.GetProjectionMatrix(), ortho, 1e-6f));
}

TEST(CameraProjection, UndecodableMatricesFallBackToTheDefaults)
{
    D3DXMATRIX perspective;
    D3DXMatrixPerspectiveFovLH(&perspective, 0.8f, 1.6f, 10.0f, 5000.0f);
    D3DXMATRIX zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    struct Case
    {
        const char* what;
        ScenePack::Camera message;
    };
    // The first case has too few values and the second has entries that cannot be decoded; both
    // must produce the same defaults.
    const Case cases[] = {{"eight values", CameraMessage(perspective, 8)}, {"all zero", CameraMessage(zero)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The capture is created before the Camera so that it records the warning logged by the
        // constructor.
        LogCapture log;
        Camera camera(c.message);
        EXPECT_NE(log.Text().find("SCENE: camera \"cam\""), std::string::npos);
        // The defaults are a field of view of π/2 and a far plane of 10000, and the projection
        // rebuilt from them must stay finite.
        EXPECT_FLOAT_EQ(camera.GetFieldOfView(), 1.5707964f);
        EXPECT_FLOAT_EQ(camera.GetFarPlane(), 10000.0f);
        EXPECT_TRUE(std::isfinite(camera.GetProjectionMatrix()._11));
    }
}

// With the camera at z = 10, the world origin lands at view-space z = +10. Ahead of the camera is
// therefore positive depth, and an unturned camera looks down world −Z.
TEST(CameraView, LooksAlongLocalMinusZ)
{
    Camera camera("c");
    camera.SetWorldMatrix(Translation(0, 0, 10));
    camera.UpdateViewMatrix();
    D3DXVECTOR3 origin(0, 0, 0), inView;
    D3DXVec3TransformCoord(&inView, &origin, &camera.GetViewMatrix());
    EXPECT_NEAR(inView.z, 10.0f, 1e-5f);  // in front, 10 units away
    EXPECT_NEAR(inView.x, 0.0f, 1e-5f);
    EXPECT_NEAR(inView.y, 0.0f, 1e-5f);
}

TEST(CameraView, SwizzleExchangesYAndZ)
{
    std::unique_ptr<Camera> camera(Camera::CameraNamed("c"));
    // Once swizzling is on, positions passed in and read back have Y and Z exchanged: (1,2,3) is
    // stored locally as (1,3,2).
    camera->SetSwizzleYZ(true);
    camera->SetPosition(D3DXVECTOR3(1, 2, 3));
    const D3DXVECTOR3* local = camera->GetLocalPosition();
    EXPECT_EQ(*local, D3DXVECTOR3(1, 3, 2));

    camera->SetWorldMatrix(Translation(4, 5, 6));
    const D3DXVECTOR3* first = camera->GetPosition();
    EXPECT_EQ(*first, D3DXVECTOR3(4, 6, 5));
    camera->SetWorldMatrix(Translation(7, 8, 9));
    const D3DXVECTOR3* second = camera->GetPosition();
    // GetPosition hands back the same internal vector on every call, so a pointer taken earlier
    // already shows the later translation.
    EXPECT_EQ(first, second);
    EXPECT_EQ(*first, D3DXVECTOR3(7, 9, 8));

    // With swizzling off, the world translation is returned unchanged.
    camera->SetSwizzleYZ(false);
    EXPECT_EQ(*camera->GetPosition(), D3DXVECTOR3(7, 8, 9));
}

TEST(CameraView, ReflectionModeMirrorsTheView)
{
    Camera camera("c");
    camera.SetWorldMatrix(Translation(1, 2, 30));
    camera.UpdateViewMatrix();
    D3DXMATRIX plain = camera.GetViewMatrix();

    // The plane is z = 5. The camera at z = 30 is mirrored to z = −20.
    D3DXPLANE water(0, 0, 1, -5);
    camera.SetReflectionPlane(water);
    camera.SetReflectionMode(true);
    camera.UpdateViewMatrix();
    // In D3DX row-vector order the expected view first reflects a point across the plane, then
    // applies the plain view, then negates view-space Y.
    D3DXMATRIX reflect, flip, expected, tmp;
    D3DXMatrixReflect(&reflect, &water);
    D3DXMatrixScaling(&flip, 1, -1, 1);
    D3DXMatrixMultiply(&tmp, &reflect, &plain);
    D3DXMatrixMultiply(&expected, &tmp, &flip);
    EXPECT_TRUE(MatricesNear(camera.GetViewMatrix(), expected));

    // Turning the mode off must restore exactly the unreflected view.
    camera.SetReflectionMode(false);
    camera.UpdateViewMatrix();
    EXPECT_TRUE(MatricesNear(camera.GetViewMatrix(), plain));
}

// Apply makes the camera current and writes the view and projection into the cache with exactly
// two SetTransform calls. It then publishes planes equal to those extracted from view ×
// projection.
TEST_F(CameraApplyTest, ApplyPublishesTheCameraTheMatricesAndTheFrustum)
{
    Camera camera("c");
    camera.SetWorldMatrix(Translation(0, 0, 100));
    camera.Apply(nullptr);
    EXPECT_EQ(Camera::GetCurrentCamera(), &camera);

    CResourceManager* cache = CResourceManager::GetInstance();
    EXPECT_TRUE(MatricesNear(*cache->GetTransform(D3DTS_VIEW), camera.GetViewMatrix()));
    EXPECT_TRUE(MatricesNear(*cache->GetTransform(D3DTS_PROJECTION), camera.GetProjectionMatrix()));
    EXPECT_EQ(m_Device.CountCalls("SetTransform"), 2u);

    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &camera.GetViewMatrix(), &camera.GetProjectionMatrix());
    FrustumPlanes expected;
    ExtractFrustumPlanes(&expected, viewProjection);
    const D3DXPLANE* published = Camera::GetCurrentFrustumPlanes();
    for (int k = 0; k < kFrustumPlaneCount; ++k)
        EXPECT_EQ(published[k], expected[static_cast<std::size_t>(k)]) << "plane " << k;

    // The origin lies ahead of the camera, a point behind it fails the near plane.
    const float ahead[3] = {0, 0, 0};
    // With the camera at z = 100 looking down −Z, z = 200 lies 100 units behind it.
    const float behind[3] = {0, 0, 200};
    for (int k = 0; k < kFrustumPlaneCount; ++k)
        EXPECT_GE(PlaneDotPoint(published[k], ahead), 0.0f) << "plane " << k;
    EXPECT_LT(PlaneDotPoint(published[kFrustumNear], behind), 0.0f);

    // Computing another camera's planes publishes nothing.
    Camera other("o");
    other.SetWorldMatrix(Translation(500, 0, 0));
    other.UpdateViewMatrix();
    other.UpdateFrustumPlanes();
    // The other camera's UpdateFrustumPlanes leaves the published planes and the current camera as
    // they were.
    EXPECT_EQ(Camera::GetCurrentFrustum()[kFrustumLeft], expected[kFrustumLeft]);
    EXPECT_EQ(Camera::GetCurrentCamera(), &camera);
}

TEST_F(CameraApplyTest, ADestroyedCameraIsNoLongerCurrent)
{
    auto camera = std::make_unique<Camera>("c");
    // Each of these static slots now points at the camera, and the destructor must clear every one
    // of them.
    camera->Apply(nullptr);
    Object::SetBillboardCamera(camera.get());
    EnvironmentMap::SetCamera(camera.get());
    ProjectionMap::SetCamera(camera.get());
    ProjectionMap::SetProjector(camera.get());
    MaxNoiseModifier::SetCamera(camera.get());
    camera.reset();
    EXPECT_EQ(Camera::GetCurrentCamera(), nullptr);
    EXPECT_EQ(Object::GetBillboardCamera(), nullptr);
    EXPECT_EQ(EnvironmentMap::GetCamera(), nullptr);
    EXPECT_EQ(ProjectionMap::GetCamera(), nullptr);
    EXPECT_EQ(ProjectionMap::GetProjector(), nullptr);
    EXPECT_EQ(MaxNoiseModifier::GetCamera(), nullptr);

    // Another camera in those places stays.
    Camera kept("kept");
    auto gone = std::make_unique<Camera>("gone");
    EnvironmentMap::SetCamera(&kept);
    gone.reset();
    EXPECT_EQ(EnvironmentMap::GetCamera(), &kept);
    // The slot is emptied so it does not keep pointing at a local Camera once the test returns.
    EnvironmentMap::SetCamera(nullptr);
}

TEST_F(CameraApplyTest, DebugAxesDrawArrowsAndTheAnimationPath)
{
    Camera camera("c");
    camera.SetWorldMatrix(Translation(0, 0, 100));
    camera.Apply(nullptr);
    CDebugInfo* overlay = CDebugInfo::Instance();
    // The overlay is a singleton, so it is cleared after Apply and only the node's own debug
    // drawing is counted.
    overlay->Clear();

    std::unique_ptr<Object> root(Object::ObjectNamed("root"));
    Object node(NodeMessage("walker", {0, 100, 200}, 200));
    root->AddChild(&node);
    EXPECT_TRUE(node.SetShowDebugInfo(true));
    root->UpdateTransforms();
    EXPECT_GT(overlay->GetTriangles().GetVertexCount(), 0u);         // three arrows
    EXPECT_EQ(overlay->GetWorldLines().GetVertexCount(), 2u * 3u);   // to frame 0, then 0-1, 1-2

    // Off screen (behind the camera) the name is pinned to the border; nothing breaks.
    node.SetLocalMatrix(Translation(0, 0, 500));
    root->UpdateTransforms();
    // Clearing again keeps this test's drawing out of later tests that share the overlay.
    overlay->Clear();
}

TEST(CameraView, TimedFieldOfViewChangeEasesToTheTarget)
{
    // This subclass only exposes the protected countdown, so the test can set the remaining time
    // directly.
    struct ClockedCamera : Camera
    {
        using Camera::Camera;
        CLocalTimer& Countdown() { return m_FieldOfViewTimer; }
    };
    ClockedCamera camera("c");
    camera.SetFieldOfView(1.0f);
    // This eases from 1.0 to 0.5 over a countdown starting at 2. With 1.0 left the value is 1.0 +
    // (0.5 − 1.0)·(1 − 1/2) = 0.75. Once the countdown is below zero, the value settles on the
    // target.
    camera.SetFieldOfView(0.5f, 2.0f);
    camera.UpdateViewMatrix();  // the countdown has not moved: still the start
    EXPECT_NEAR(camera.GetFieldOfView(), 1.0f, 1e-6f);
    camera.Countdown().SetTime(1.0f);  // half way
    camera.UpdateViewMatrix();
    EXPECT_NEAR(camera.GetFieldOfView(), 0.75f, 1e-6f);
    camera.Countdown().SetTime(-0.1f);  // run out
    camera.UpdateViewMatrix();
    EXPECT_FLOAT_EQ(camera.GetFieldOfView(), 0.5f);
    D3DXMATRIX expected;
    // After the ease finishes, the projection must be rebuilt from the final field of view.
    D3DXMatrixPerspectiveFovLH(&expected, 0.5f, camera.GetAspect(), camera.GetNearPlane(), camera.GetFarPlane());
    EXPECT_TRUE(MatricesNear(camera.GetProjectionMatrix(), expected));

    // A duration of zero takes effect at once, with no UpdateViewMatrix call needed.
    camera.SetFieldOfView(0.25f, 0.0f);  // at once
    EXPECT_FLOAT_EQ(camera.GetFieldOfView(), 0.25f);
}

// GetAngleAtan2 takes y before x, like std::atan2: (1, 0) gives π/2 and (0, −1) gives π.
TEST(CameraHelpers, AngleTakesYFirst)
{
    EXPECT_NEAR(GetAngleAtan2(1.0f, 0.0f), 1.5707964f, 1e-6f);
    EXPECT_NEAR(GetAngleAtan2(0.0f, -1.0f), 3.1415927f, 1e-6f);
}

//--- Billboards --------------------------------------------------------------------------------

namespace
{

struct BillboardCase
{
    const char* name;         // chooses bb3 through the package name
    bool mode;                // the "bb_" mode flag
    D3DXMATRIX nodeWorld;     // before turning
    D3DXMATRIX cameraWorld;
    D3DXMATRIX expected;      // hand-computed
};

// Builds a D3DX row-vector matrix whose first three rows are the local X, Y and Z axes and whose
// fourth row is the translation.
D3DXMATRIX Rows(D3DXVECTOR3 a, D3DXVECTOR3 b, D3DXVECTOR3 c, D3DXVECTOR3 t)
{
    return D3DXMATRIX(a.x, a.y, a.z, 0, b.x, b.y, b.z, 0, c.x, c.y, c.z, 0, t.x, t.y, t.z, 1);
}

}  // namespace

TEST(ObjectBillboard, TheThreeModesTurnTowardsTheCamera)
{
    D3DXMATRIX scaled;
    D3DXMatrixScaling(&scaled, 2, 2, 2);
    // This camera is turned so that its up axis (second row) is world −X.
    D3DXMATRIX cameraTurned = Rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, -10, 0});
    const BillboardCase cases[] = {
        // bb_: local Y towards the camera about local Z, position kept.
        {"bb_tree", true, Translation(1, 2, 3), Translation(11, 2, 0),
         Rows({0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {1, 2, 3})},
        {"bb_tree", true, Translation(0, 0, 0), Translation(0, 5, 9),
         Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0})},
        // bb2_: local Y at the camera, local Z along the camera's up (+Y of
        // an unturned camera), scale kept.
        {"bb2_sign", false, scaled, Translation(10, 0, 0), Rows({0, 0, 2}, {2, 0, 0}, {0, 2, 0}, {0, 0, 0})},
        // bb3: local Y against the camera's up projected on the local XY plane.
        {"bb3lamp", true, Translation(0, 0, 0), Translation(0, -10, 0),
         Rows({-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, 0})},
        {"bb3lamp", true, Translation(0, 0, 0), cameraTurned, Rows({0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0})},
    };
    for (const BillboardCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Camera camera("viewer");
        camera.SetWorldMatrix(c.cameraWorld);
        camera.UpdateViewMatrix();
        // The billboard camera is a static slot, and it is cleared at the end of each case because
        // the camera only lives for one iteration.
        Object::SetBillboardCamera(&camera);

        Object node(NodeMessage(c.name));
        node.SetBillboard(true);
        node.SetBillboardMode(c.mode);
        node.SetLocalMatrix(c.nodeWorld);
        // With a null parent, the local matrix alone feeds the world matrix before the billboard
        // turn.
        node.UpdateWorldMatrix(nullptr);
        EXPECT_TRUE(MatricesNear(node.GetWorldMatrix(), c.expected));
        Object::SetBillboardCamera(nullptr);
    }
}

TEST(ObjectBillboard, DegenerateGeometryLeavesTheMatrixFinite)
{
    Camera camera("viewer");
    // The camera sits straight up the node's Z axis, so the direction to it has no XY part. The
    // turn must still produce a finite matrix.
    camera.SetWorldMatrix(Translation(0, 0, 50));  // right above the node
    camera.UpdateViewMatrix();
    Object::SetBillboardCamera(&camera);
    Object node(NodeMessage("bb_x"));
    node.SetBillboard(true);
    node.UpdateWorldMatrix(nullptr);
    for (int k = 0; k < 16; ++k)
        EXPECT_TRUE(std::isfinite((&node.GetWorldMatrix()._11)[k]));
    Object::SetBillboardCamera(nullptr);

    // Without a camera nothing turns.
    node.SetLocalMatrix(Translation(3, 0, 0));
    node.UpdateWorldMatrix(nullptr);
    EXPECT_TRUE(MatricesNear(node.GetWorldMatrix(), Translation(3, 0, 0)));
}

TEST(CameraView, ABoxIsSeenWhenOneOfItsCornersIsInsideEveryPlane)
{
    Camera camera("c");
    camera.SetWorldMatrix(Translation(0, 0, 100));
    camera.UpdateViewMatrix();

    struct Case
    {
        const char* what;
        D3DXVECTOR3 centre, half;
        bool seen;
    };
    const Case cases[] = {
        {"small box ahead", {0, 0, 0}, {1, 1, 1}, true},
        {"small box behind", {0, 0, 200}, {1, 1, 1}, false},
        {"only the corner nearest the view is inside", {-400, 0, 0}, {399, 1, 1}, true},
        {"far off to the side", {-4000, 0, 0}, {1, 1, 1}, false},
        // Every corner outside although the box holds the camera: the test is by corners.
        {"box around the camera", {0, 0, 100}, {50000, 50000, 50000}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DXUtil::IsBoxInFrustum(&camera, c.centre, c.half), c.seen) << c.what;
    // A null camera sees nothing.
    EXPECT_FALSE(DXUtil::IsBoxInFrustum(nullptr, {0, 0, 0}, {1, 1, 1}));
}

} // namespace camera_test
