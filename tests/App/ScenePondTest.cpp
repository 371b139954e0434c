// The pond on the generated town: the water mode by quality and pixel
// shaders, the fallback from full to low target sizes and to plain water,
// the objects of its passes and the mixer water; and frames of both kinds
// of water that show the town and log no problem.
#include "TownFixture.h"

#include "SpecialEffects/BlurRender.h"
#include "SpecialEffects/TextureMixer.h"
#include "Scene/Camera.h"
#include "Scene/Material.h"
#include "Scene/ObjectNameIterator.h"
#include "Scene/OccluderSet.h"
#include "Scene/OctreeManager.h"
#include "Scene/RenderQueue.h"
#include "Scene/Scene.h"
#include "Graphics/FrustumPlanes.h"
#include "Graphics/Mesh.h"
#include "Platform/GL/GLDevice.h"
#include "support/FakeMeshServices.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace scene_pond_test {

namespace {

class ScenePondTest : public TestSupport::TownFixture<CProductScene>
{
protected:
    bool InRenderQueue(const char* name)
    {
        GeomObject* object = m_pScene->GetGeomObject(name);
        if (!object || object->GetPartCount() == 0)
            return false;
        const auto& parts = m_pScene->GetRenderQueue().GetParts();
        return std::find(parts.begin(), parts.end(), object->GetPart(0)) != parts.end();
    }
    std::size_t LitPixels()
    {
        std::size_t lit = 0;
        for (std::uint32_t pixel : ReadTarget())
            if (((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) > 24)
                ++lit;
        return lit;
    }
    // A shot of the river, put on screen by hand half way through its flight.
    bool LookFromTheRiver(const char* shot = "Camera04_29")
    {
        TakeCamerasByHand();
        Camera* river = FindCamera(shot);
        if (!river)
            return false;
        ParkCamera(river, 0.5f);
        return true;
    }
};

TEST_F(ScenePondTest, TheWaterModeFollowsQualityAndTargetFallbacks)
{
    struct Case
    {
        const char* what;
        int mode;  // as the quality step chose it
        bool fullFails, lowFails;
        int finalMode;
        UINT refractionSize;
    };
    const Case cases[] = {
        {"full size", 2, false, false, 2, 1024},
        {"full size fails", 2, true, false, 2, 512},
        {"low quality", 1, false, false, 1, 512},
        {"both sizes fail", 2, true, true, 0, 0},
        {"no pixel shaders", 0, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Tuning.LoadControlFile();
        // A size of 0 can never be made: the attempt fails.
        if (c.fullFails)
            m_Tuning.GetValue("Pond.RefractionTexture.Width") = 0.0f;
        if (c.lowFails)
            m_Tuning.GetValue("Pond.RefractionTexture.LowQuality.Width") = 0.0f;
        // The town alone, without the rest of the load.
        m_pScene = std::make_unique<Scene>(m_device);
        m_pScene->Load("brindlecourt.SSS", nullptr);
        ProductSceneHost host;
        host.m_pMainScene = m_pScene.get();
        host.m_pTuning = &m_Tuning;
        host.m_pDevice = m_device;
        auto pond = std::make_unique<CScenePond>(host);
        int mode = c.mode;
        pond->Init(mode);

        EXPECT_EQ(mode, c.finalMode);
        if (c.finalMode != 0) {
            EXPECT_EQ(pond->GetTarget(CScenePond::kRefraction).GetWidth(), c.refractionSize);
            EXPECT_TRUE(pond->IsSpecularTargetReady());
            // The pond draws its surface itself: out of the queue and the registry.
            EXPECT_EQ(m_pScene->GetGeomObject("Water01"), nullptr);
            EXPECT_FALSE(InRenderQueue("Bottom01"));
            EXPECT_EQ(pond->GetTextureMixer(), nullptr);
        } else {
            EXPECT_FALSE(InRenderQueue("Water01"));
            EXPECT_FALSE(InRenderQueue("Snow_horizon01"));
            EXPECT_TRUE(InRenderQueue("Bottom01"));
            ASSERT_NE(pond->GetTextureMixer(), nullptr);
            // "Water02" shows the mixer's output.
            auto* material = dynamic_cast<Material*>(pond->GetMixerSurface()->GetMesh(0)->GetMaterial());
            ASSERT_NE(material, nullptr);
            ASSERT_EQ(material->GetDiffuseMap()->GetTextures().size(), 1u);
            EXPECT_EQ(material->GetDiffuseMap()->GetTextures()[0], pond->GetMixerTexture());
        }
        EXPECT_FALSE(InRenderQueue("Water02"));
        pond.reset();
        m_pScene.reset();
    }
}

TEST_F(ScenePondTest, ThePassesHaveTheirObjectsAndTheMixerItsTunedSpeeds)
{
    m_Tuning.GetValue("Pond.TextureMixer.MixMode") = 1.9f;
    Compose(0);
    ASSERT_EQ(m_pProduct->GetQuality().m_nWaterMode, 1);
    CScenePond& pond = m_pProduct->GetPond();
    EXPECT_FALSE(pond.GetUnderWaterObjects().empty());
    EXPECT_FALSE(pond.GetAboveWaterObjects().empty());
    EXPECT_FALSE(pond.GetSpecularObjects().empty());
    EXPECT_FALSE(pond.GetSpecularOccluders().empty());
    EXPECT_EQ(pond.GetPond().GetEffectFileName(), "DunmarshWater.fx");

    // The projection of the passes: the camera's, widened by the tuned scales.
    D3DXMATRIX projection;
    D3DXMatrixIdentity(&projection);
    const D3DXMATRIX widened = pond.WidenedProjection(projection);
    EXPECT_FLOAT_EQ(widened._11, 0.8f);
    EXPECT_FLOAT_EQ(widened._22, 0.8f);
    EXPECT_FLOAT_EQ(widened._33, 1.0f);
}

TEST_F(ScenePondTest, ThePassesDrawAndCullThroughTheWidenedCamera)
{
    Compose(4);
    ASSERT_EQ(m_pProduct->GetQuality().m_nWaterMode, 2);
    ASSERT_TRUE(LookFromTheRiver());
    m_Clock.m_Time = 5.0;
    DrawFrame();
    Camera* camera = m_pScene->GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    CScenePond& pond = m_pProduct->GetPond();
    const D3DXMATRIX normal = camera->GetProjectionMatrix();
    const D3DXMATRIX widened = pond.WidenedProjection(normal);
    ASSERT_NE(widened._11, normal._11);

    // Every list is drawn, and culled, with the widened projection: on the
    // device, in the camera, and in the frustum the meshes cull against,
    // also after the sky of the reflection applied the camera again. That
    // frustum's sides may close in on the water, but never cut any of it
    // off; near and far stay.
    Mesh* water = pond.GetPondSurface()->GetMesh(0);
    ASSERT_NE(water, nullptr);
    const D3DXMATRIX& waterWorld = pond.GetPondSurface()->GetWorldMatrix();
    pond.Render([](const std::vector<GeomObject*>&) {}, [] {});
    int lists = 0;
    std::size_t waterInView = 0;
    const auto draw = [&](const std::vector<GeomObject*>&) {
        ++lists;
        EXPECT_EQ(camera->GetProjectionMatrix(), widened) << "list " << lists;
        EXPECT_EQ(*m_pCache->GetTransform(D3DTS_PROJECTION), widened) << "list " << lists;
        FrustumPlanes expected;
        D3DXMATRIX viewProjection;
        D3DXMatrixMultiply(&viewProjection, &camera->GetViewMatrix(), &widened);
        ExtractFrustumPlanes(&expected, viewProjection);
        const FrustumPlanes& current = Camera::GetCurrentFrustum();
        EXPECT_EQ(current[kFrustumNear], expected[kFrustumNear]) << "list " << lists;
        EXPECT_EQ(current[kFrustumFar], expected[kFrustumFar]) << "list " << lists;
        const std::vector<BYTE>& vertices = water->GetVertexData();
        for (std::size_t offset = 0; offset + sizeof(D3DXVECTOR3) <= vertices.size(); offset += water->GetStride()) {
            D3DXVECTOR3 p;
            std::memcpy(&p, vertices.data() + offset, sizeof p);
            D3DXVec3TransformCoord(&p, &p, &waterWorld);
            const auto inside = [&](const FrustumPlanes& planes) {
                return std::all_of(planes.begin(), planes.end(),
                                   [&](const D3DXPLANE& plane) { return D3DXPlaneDotCoord(&plane, &p) >= 0.0f; });
            };
            if (!inside(expected))
                continue;
            ++waterInView;
            EXPECT_TRUE(inside(current)) << "list " << lists << ": water at " << p.x << ", " << p.y << " culled";
        }
    };
    const auto sky = [&] { camera->Apply(m_device); };
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    pond.RenderRefraction(draw);
    pond.RenderReflection(draw, sky);
    pond.RenderSpecular(draw);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    EXPECT_EQ(lists, 3);
    EXPECT_GT(waterInView, 0u);
    // Afterwards the camera holds its own projection again.
    EXPECT_EQ(camera->GetProjectionMatrix(), normal);
}

TEST_F(ScenePondTest, EachPassCullsFromItsOwnEyeAndFrustum)
{
    Compose(0);
    ASSERT_NE(m_pProduct->GetQuality().m_nWaterMode, 0);
    CScenePond& pond = m_pProduct->GetPond();
    COctreeManager* octree = m_pScene->GetOctree();
    OccluderSet* occluders = m_pScene->GetOccluderSet();
    ASSERT_NE(octree, nullptr);
    ASSERT_NE(occluders, nullptr);

    // In every pass: the occluder volumes meet at the eye the device draws
    // from (the mirrored one in the reflection), and a static object is
    // culled only when its box is wholly outside the pass's frustum.
    int lists = 0;
    std::size_t volumes = 0;
    const auto draw = [&](const std::vector<GeomObject*>&) {
        ++lists;
        D3DXMATRIX inverse;
        ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, m_pCache->GetTransform(D3DTS_VIEW)), nullptr);
        const D3DXVECTOR3 eye(inverse._41, inverse._42, inverse._43);
        for (const OccluderQuad& quad : occluders->GetVisibleQuads()) {
            ++volumes;
            const D3DXVECTOR3 toQuad = quad.m_Corners[0] - eye;
            const float reach = D3DXVec3Length(&toQuad);
            for (std::size_t i = 1; i < quad.m_Planes.size(); ++i) {
                D3DXPLANE edge;
                D3DXPlaneNormalize(&edge, &quad.m_Planes[i]);
                EXPECT_NEAR(D3DXPlaneDotCoord(&edge, &eye), 0.0f, 1e-3f * reach)
                    << "list " << lists << ", occluder of " << (quad.m_pObject ? quad.m_pObject->GetName() : "");
            }
        }
        const FrustumPlanes& frustum = Camera::GetCurrentFrustum();
        for (const StaticObjectEntry* entry : octree->GetStaticObjects()) {
            if (!entry->m_bCulled)
                continue;
            const D3DXVECTOR3& a = entry->m_Min;
            const D3DXVECTOR3& b = entry->m_Max;
            const D3DXVECTOR3 corners[8] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {a.x, b.y, a.z}, {b.x, b.y, a.z},
                                            {a.x, a.y, b.z}, {b.x, a.y, b.z}, {a.x, b.y, b.z}, {b.x, b.y, b.z}};
            const bool outside = std::any_of(frustum.begin(), frustum.end(), [&](const D3DXPLANE& plane) {
                return std::all_of(std::begin(corners), std::end(corners),
                                   [&](const D3DXVECTOR3& c) { return D3DXPlaneDotCoord(&plane, &c) <= 0.0f; });
            });
            EXPECT_TRUE(outside) << "list " << lists << ": " << entry->m_pObject->GetName()
                                 << " culled though its box reaches into the view";
        }
    };
    // After a full frame, whose main view leaves its own culling behind.
    m_Clock.m_Time = 5.0;
    DrawFrame();
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    pond.RenderRefraction(draw);
    pond.RenderReflection(draw, [] {});
    pond.RenderSpecular(draw);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    EXPECT_EQ(lists, 3);
    EXPECT_GT(volumes, 0u);
}

TEST_F(ScenePondTest, ThePassesAndTheSurfaceRestWhileNoWaterIsInView)
{
    Compose(0);
    ASSERT_NE(m_pProduct->GetQuality().m_nWaterMode, 0);
    m_Clock.m_Time = 5.0;
    DrawFrame();
    Camera* camera = m_pScene->GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    CScenePond& pond = m_pProduct->GetPond();
    int lists = 0;
    const auto draw = [&](const std::vector<GeomObject*>&) { ++lists; };
    const auto drawsOf = [&](float farPlane) {
        camera->SetFarPlane(farPlane);
        lists = 0;
        Platform::GL::GLDeviceStatistics before, after;
        EXPECT_TRUE(Platform::GL::GetGLDeviceStatistics(m_device, before));
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        pond.Render(draw, [] {});
        EXPECT_EQ(m_device->EndScene(), D3D_OK);
        EXPECT_TRUE(Platform::GL::GetGLDeviceStatistics(m_device, after));
        return after.draws - before.draws;
    };
    const float farPlane = camera->GetFarPlane();

    // The camera sees the water: three lists, and the surface among the draws.
    camera->Apply(m_device);
    ASSERT_TRUE(pond.IsSurfaceInView());
    EXPECT_GT(drawsOf(farPlane), 0u);
    EXPECT_EQ(lists, 3);

    // A frustum that ends just past the near plane holds no water: nothing
    // is drawn.
    EXPECT_EQ(drawsOf(camera->GetNearPlane() * 1.01f), 0u);
    EXPECT_EQ(lists, 0);
    EXPECT_FALSE(pond.IsSurfaceInView());
    camera->SetFarPlane(farPlane);
}

TEST_F(ScenePondTest, WithoutPlanarReflectionOnlyTheRefractionAndHighlightsAreDrawn)
{
    m_Tuning.GetValue("Pond.UsePlanarReflectionTexture") = 0.0f;
    Compose(0);
    ASSERT_NE(m_pProduct->GetQuality().m_nWaterMode, 0);
    m_Clock.m_Time = 5.0;
    DrawFrame();
    Camera* camera = m_pScene->GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    camera->Apply(m_device);
    CScenePond& pond = m_pProduct->GetPond();
    ASSERT_TRUE(pond.IsSurfaceInView());
    int lists = 0, skies = 0;
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    pond.Render([&](const std::vector<GeomObject*>&) { ++lists; }, [&] { ++skies; });
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    EXPECT_EQ(lists, 2);
    EXPECT_EQ(skies, 0);
}

TEST_F(ScenePondTest, TheMirroredPassesClipTheTunedShiftBelowTheWater)
{
    Compose(0);
    ASSERT_NE(m_pProduct->GetQuality().m_nWaterMode, 0);
    m_Clock.m_Time = 5.0;
    DrawFrame();
    ASSERT_NE(m_pScene->GetCurrentCamera(), nullptr);
    m_pScene->GetCurrentCamera()->Apply(m_device);
    CScenePond& pond = m_pProduct->GetPond();
    const float water = pond.GetPondSurface()->GetPosition()->z;
    // The shipped shift, none, and an edit; the plane keeps what lies above
    // it, so the mirrored passes show what stands up to the shift below.
    for (float shift : {m_Tuning.GetValue("Pond.ClipPlaneShift"), 0.0f, 7.5f}) {
        SCOPED_TRACE(shift);
        m_Tuning.GetValue("Pond.ClipPlaneShift") = shift;
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        pond.RenderRefraction([](const std::vector<GeomObject*>&) {});
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        const D3DXPLANE& plane = pond.GetReflectionClipPlane();
        EXPECT_FLOAT_EQ(plane.a, 0.0f);
        EXPECT_FLOAT_EQ(plane.b, 0.0f);
        EXPECT_FLOAT_EQ(plane.c, 1.0f);
        EXPECT_FLOAT_EQ(plane.d, shift - water);
    }
}

TEST_F(ScenePondTest, HighlightOccludersDrawWithTheOccluderMaterialAndGetTheirOwnBack)
{
    Compose(0);
    ASSERT_NE(m_pProduct->GetQuality().m_nWaterMode, 0);
    m_Clock.m_Time = 5.0;
    DrawFrame();
    ASSERT_NE(m_pScene->GetCurrentCamera(), nullptr);
    m_pScene->GetCurrentCamera()->Apply(m_device);
    CScenePond& pond = m_pProduct->GetPond();
    // Each occluder's own material is one that records its use.
    TestSupport::CFakeMeshMaterial own;
    std::vector<std::pair<Mesh*, IMeshMaterial*>> kept;
    for (GeomObject* object : pond.GetSpecularOccluders())
        for (unsigned part = 0; part < object->GetNumMeshes(); ++part)
            if (Mesh* mesh = object->GetMesh(part)) {
                kept.emplace_back(mesh, mesh->GetMaterial());
                mesh->SetMaterial(&own);
            }
    ASSERT_FALSE(kept.empty());
    Platform::GL::GLDeviceStatistics before, after;
    EXPECT_TRUE(Platform::GL::GetGLDeviceStatistics(m_device, before));
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    pond.RenderSpecular([](const std::vector<GeomObject*>&) {});
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    EXPECT_TRUE(Platform::GL::GetGLDeviceStatistics(m_device, after));

    EXPECT_GT(after.primitives, before.primitives);  // occluders were drawn
    EXPECT_TRUE(own.m_Applied.empty()) << own.m_Applied.size() << " passes drew with the occluder's own material";
    for (const auto& [mesh, material] : kept) {
        EXPECT_EQ(mesh->GetMaterial(), &own);
        mesh->SetMaterial(material);
    }
}

// Whether every part's box, placed by the object's world matrix, lies wholly
// on the positive side of the plane.
bool WhollyBeyond(GeomObject& object, const D3DXPLANE& plane)
{
    for (unsigned part = 0; part < object.GetNumMeshes(); ++part) {
        const Mesh* mesh = object.GetMesh(part);
        if (!mesh)
            continue;
        for (const D3DXVECTOR3& corner : mesh->GetCorners()) {
            D3DXVECTOR3 c;
            D3DXVec3TransformCoord(&c, &corner, &object.GetWorldMatrix());
            if (D3DXPlaneDotCoord(&plane, &c) <= 0.0f)
                return false;
        }
    }
    return object.GetNumMeshes() > 0;
}

TEST_F(ScenePondTest, EachPassLeavesOutWhatLiesWhollyOnTheSideOfTheWaterItDoesNotShow)
{
    Compose(0);
    ASSERT_NE(m_pProduct->GetQuality().m_nWaterMode, 0);
    m_Clock.m_Time = 5.0;
    DrawFrame();
    CScenePond& pond = m_pProduct->GetPond();
    Camera* camera = m_pScene->GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    camera->Apply(m_device);
    ASSERT_TRUE(pond.IsSurfaceInView());
    const float water = pond.GetPondSurface()->GetPosition()->z;
    const float shift = m_Tuning.GetValue("Pond.ClipPlaneShift");
    ASSERT_GT(camera->GetPosition()->z, water + shift);
    // What the refraction (seen from above) and the depth pass (its shader's
    // clip) never show: more than the shift above the water; what the mirrored
    // passes clip away: more than the shift below it.
    const D3DXPLANE above(0.0f, 0.0f, 1.0f, -(water + shift));
    const D3DXPLANE below(0.0f, 0.0f, -1.0f, water - shift);

    const auto primitives = [&] {
        Platform::GL::GLDeviceStatistics now;
        EXPECT_TRUE(Platform::GL::GetGLDeviceStatistics(m_device, now));
        return now.primitives;
    };
    // A list pass's primitives, drawing all of each list or only the objects
    // that reach the side the pass shows; the count of those left out.
    std::size_t leftOut = 0;
    const auto listPass = [&](CScenePond::Target target, bool all) {
        const D3DXPLANE& hidden = target == CScenePond::kRefraction ? above : below;
        leftOut = 0;
        const auto draw = [&](const std::vector<GeomObject*>& objects) {
            for (GeomObject* object : objects) {
                if (!all && WhollyBeyond(*object, hidden)) {
                    ++leftOut;
                    continue;
                }
                const bool visible = object->IsVisible();
                object->SetVisible(true, true);
                for (unsigned part = 0; part < object->GetNumMeshes(); ++part)
                    object->RenderPart(m_device, part);
                object->SetVisible(visible, true);
            }
        };
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        const std::uint64_t before = primitives();
        if (target == CScenePond::kRefraction)
            pond.RenderRefraction(draw);
        else if (target == CScenePond::kReflection)
            pond.RenderReflection(draw, [] {});
        else
            pond.RenderSpecular(draw);
        const std::uint64_t sent = primitives() - before;
        EXPECT_EQ(m_device->EndScene(), D3D_OK);
        return sent;
    };
    struct Case
    {
        const char* what;
        CScenePond::Target target;
        bool somethingToLeaveOut;
    };
    const Case cases[] = {
        {"refraction", CScenePond::kRefraction, true},
        {"reflection", CScenePond::kReflection, false},
        {"highlights", CScenePond::kSpecular, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t everything = listPass(c.target, true);
        const std::uint64_t reaching = listPass(c.target, false);
        EXPECT_GT(reaching, 0u);
        EXPECT_EQ(everything, reaching);
        if (c.somethingToLeaveOut) {
            EXPECT_GT(leftOut, 0u);
        }
    }

    // The depth pass draws the objects under the water by themselves; those
    // wholly above it, hidden, must change nothing.
    std::vector<GeomObject*> high;
    for (GeomObject* object : pond.GetUnderWaterObjects())
        if (object->IsVisible() && WhollyBeyond(*object, above))
            high.push_back(object);
    ASSERT_FALSE(high.empty());
    const auto depthPass = [&] {
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        const std::uint64_t before = primitives();
        pond.GetPond().SetCamera(camera);
        pond.GetPond().Render();
        const std::uint64_t sent = primitives() - before;
        EXPECT_EQ(m_device->EndScene(), D3D_OK);
        return sent;
    };
    const std::uint64_t withHigh = depthPass();
    for (GeomObject* object : high)
        object->SetVisible(false, true);
    const std::uint64_t withoutHigh = depthPass();
    for (GeomObject* object : high)
        object->SetVisible(true, true);
    EXPECT_EQ(withHigh, withoutHigh);
}

TEST_F(ScenePondTest, TheReflectionIsSmoothedAtMostAtItsOwnSize)
{
    // The tuned smoothing size where the reflection is as large; the
    // reflection's own size where it is smaller (low quality).
    for (int quality : {4, 0}) {
        SCOPED_TRACE(quality);
        m_Tuning.LoadControlFile();
        Compose(quality);
        CScenePond& pond = m_pProduct->GetPond();
        const CRandomBlur* blur = pond.GetReflectionBlur();
        ASSERT_NE(blur, nullptr);
        const CRenderToTexture& reflection = pond.GetTarget(CScenePond::kReflection);
        const int tuned = int(m_Tuning.GetValue("Pond.ReflectionTexture.Smooth.Size"));
        EXPECT_EQ(blur->GetWidth(), std::min(tuned, int(reflection.GetWidth())));
        EXPECT_EQ(blur->GetHeight(), std::min(tuned, int(reflection.GetHeight())));
        if (quality == 0) {
            EXPECT_LT(int(reflection.GetWidth()), tuned);
        } else {
            EXPECT_EQ(blur->GetWidth(), tuned);
        }
        m_pProduct.reset();
        m_pScene.reset();
    }
}

TEST_F(ScenePondTest, TheReflectionIsSmoothedOnlyWhereTheWaterReadsIt)
{
    Compose(4);
    CScenePond& pond = m_pProduct->GetPond();
    const CRandomBlur* blur = pond.GetReflectionBlur();
    ASSERT_NE(blur, nullptr);
    Mesh* water = pond.GetPondSurface()->GetMesh(0);
    ASSERT_NE(water, nullptr);
    const D3DXMATRIX& waterWorld = pond.GetPondSurface()->GetWorldMatrix();

    // Where the reflection pass puts the water in view, in the smoothing's pixels.
    std::vector<D3DXVECTOR2> seen;
    const auto draw = [&](const std::vector<GeomObject*>&) {
        D3DXMATRIX m;
        D3DXMatrixMultiply(&m, m_pCache->GetTransform(D3DTS_VIEW), m_pCache->GetTransform(D3DTS_PROJECTION));
        const std::vector<BYTE>& vertices = water->GetVertexData();
        for (std::size_t offset = 0; offset + sizeof(D3DXVECTOR3) <= vertices.size(); offset += water->GetStride()) {
            D3DXVECTOR3 p;
            std::memcpy(&p, vertices.data() + offset, sizeof p);
            D3DXVec3TransformCoord(&p, &p, &waterWorld);
            D3DXVECTOR4 clip;
            D3DXVec3Transform(&clip, &p, &m);
            const float x = clip.x / clip.w, y = clip.y / clip.w;
            if (clip.w > 0.0f && std::fabs(x) <= 1.0f && std::fabs(y) <= 1.0f && clip.z >= 0.0f && clip.z <= clip.w)
                seen.emplace_back((x * 0.5f + 0.5f) * float(blur->GetWidth()),
                                  (0.5f - y * 0.5f) * float(blur->GetHeight()));
        }
    };
    // A shot with all of its water ahead of the eye, which bounds it; water
    // reaching behind the eye has the whole target smoothed.
    const std::vector<RECT>* needed = nullptr;
    for (const char* shot : {"Camera01_24", "Camera04_24", "Camera04_31", "Camera04_37", "Camera06_36"}) {
        ASSERT_TRUE(LookFromTheRiver(shot));
        m_Clock.m_Time += 5.0;
        DrawFrame();
        seen.clear();
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        pond.RenderReflection(draw, [] {});
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        needed = blur->GetNeededRects();
        if (needed && !seen.empty())
            break;
    }
    ASSERT_FALSE(seen.empty());

    // The smoothing is told where it is read: round all that water, as far
    // as the strongest ripples throw a read.
    ASSERT_NE(needed, nullptr);
    const auto smoothed = [&](float x, float y) {
        return std::any_of(needed->begin(), needed->end(), [&](const RECT& r) {
            return x >= float(r.left) && x <= float(r.right) && y >= float(r.top) && y <= float(r.bottom);
        });
    };
    const float reach = CScenePond::kReadMargin + CScenePond::kSmoothExtraMargin;
    const float w = float(blur->GetWidth()), h = float(blur->GetHeight());
    for (const D3DXVECTOR2& p : seen) {
        const float dx = reach * 0.5f * w - 1.0f, dy = reach * 0.5f * h - 1.0f;
        EXPECT_TRUE(smoothed(p.x, p.y)) << "water at pixel " << p.x << ", " << p.y << " is not smoothed";
        EXPECT_TRUE(smoothed(std::clamp(p.x - dx, 0.0f, w), std::clamp(p.y - dy, 0.0f, h)) &&
                    smoothed(std::clamp(p.x + dx, 0.0f, w), std::clamp(p.y + dy, 0.0f, h)))
            << "a ripple's read from water at pixel " << p.x << ", " << p.y << " finds no smoothing";
    }
}

TEST_F(ScenePondTest, PlainWaterTakesTheMixModeAndSpeedEdits)
{
    m_Tuning.GetValue("Pond.TextureMixer.MixMode") = 1.9f;
    m_Tuning.GetValue("Pond.RefractionTexture.Width") = 0.0f;
    m_Tuning.GetValue("Pond.RefractionTexture.LowQuality.Width") = 0.0f;
    Compose(3);
    TextureMixer* mixer = m_pProduct->GetPond().GetTextureMixer();
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->GetMixMode(), 1);
    EXPECT_FLOAT_EQ(mixer->m_MoveSpeed1[1], -0.042f);
    m_Tuning.GetValue("Pond.TextureMixer.MoveSpeed2.x") = 0.5f;
    m_pProduct->DispatchTunedValueChange("Pond.TextureMixer.MoveSpeed2.x");
    EXPECT_FLOAT_EQ(mixer->m_MoveSpeed2[0], 0.5f);
}

TEST_F(ScenePondTest, FramesWithEitherWaterShowTheTownWithoutProblems)
{
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain water" : "pond");
        TestSupport::LogCapture log;
        m_Tuning.LoadControlFile();
        if (plain) {
            m_Tuning.GetValue("Pond.RefractionTexture.Width") = 0.0f;
            m_Tuning.GetValue("Pond.RefractionTexture.LowQuality.Width") = 0.0f;
        }
        Compose(4);
        EXPECT_EQ(m_pProduct->GetQuality().m_nWaterMode, plain ? 0 : 2);
        m_Clock.m_Time = 5.0;
        DrawFrame();
        m_Clock.m_Time = 5.1;
        DrawFrame();
        EXPECT_GT(LitPixels(), std::size_t(kWidth) * kHeight / 2);
        // After the passes the camera is unmirrored again.
        ASSERT_NE(m_pScene->GetCurrentCamera(), nullptr);
        EXPECT_FALSE(m_pScene->GetCurrentCamera()->GetReflectionMode());
        EXPECT_EQ(log.Text().find("SCENE:"), std::string::npos) << log.Text();
        EXPECT_EQ(log.Text().find("FAILED"), std::string::npos) << log.Text();
        m_pProduct.reset();
        m_pScene.reset();
    }
}

} // namespace

} // namespace scene_pond_test
