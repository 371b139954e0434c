/*
 * Tests GeomObject on the fake device of the buffer fixture. They cover mesh-frame animation
 * sampling, stepping and events, per-object render state overrides and excluded lights during a
 * draw, light range culling, and flags spread through the hierarchy. They also cover bounds,
 * picking, screen rectangles, copies and clones. Objects come from writer messages through the
 * fixture's Build helpers with their world matrix set. Tests that draw, pick or project first call
 * ApplyCamera, so the state cache holds a current camera and the fake scene reads the same frustum
 * planes.
 */
#include "Scene/GeomObject.h"

#include "GeomObjectFixture.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/Mesh.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Scene/LightSystem.h"
#include "support/LogCapture.h"
#include "Scene/Scene.pb.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace geom_object_test {

namespace {

using namespace SceneTest;
using ScenePackWriter::Translation;

class GeomObjectTest : public GeomObjectFixture
{
protected:
    // An object whose one mesh has mesh frames at the given times (ms).
    ObjectPtr BuildMorph(const std::string& name, const std::vector<int>& timesMs)
    {
        ScenePack::GeomObject& message = m_Writer.AddGeomObject(name);
        for (std::size_t i = 0; i < timesMs.size(); ++i) {
            // The first frame is taken straight from the message's own list and later ones through
            // the writer with their time. Every frame then gets set_time either way.
            ScenePack::MeshFrame& frame = i == 0 ? *message.add_meshframe() : m_Writer.AddMeshFrame(message, timesMs[i]);
            frame.set_time(timesMs[i]);
            // Frame i holds a box of half size 1 + i, so frames 0, 1 and 2 span ±1, ±2 and ±3 and
            // a blended corner lands at a checkable place.
            m_Writer.AddMesh(frame, BoxMesh("Stone", 1.0f + float(i)));
        }
        return Build(message);
    }

    // Each field starts at -1, so a test can tell which outputs SampleMeshAnimation left
    // untouched.
    struct Sample
    {
        int frame = -1;
        float blend = -1.0f;
        float time = -1.0f;
    };
    static Sample SampleOf(GeomObject& object)
    {
        Sample s;
        object.SampleMeshAnimation(&s.frame, &s.blend, &s.time);
        return s;
    }

    // A camera at the origin looking along -Z, applied (current camera, view
    // and projection in the state cache, current frustum).
    void ApplyCamera()
    {
        // An identity world matrix puts the camera at the origin looking down -Z, so objects
        // translated to negative z are in view.
        m_Camera.SetWorldMatrix(TestSupport::IdentityMatrix());
        m_Camera.Apply(nullptr);
        // The meshes read the frustum through their scene.
        m_Scene.m_Planes = Camera::GetCurrentFrustum();
    }

    Camera m_Camera{"TestCamera"};
};

//--- Mesh animation ----------------------------------------------------------------------

TEST_F(GeomObjectTest, MeshAnimationSamplesTheFrameBelowAndTheFraction)
{
    ObjectPtr object = BuildMorph("Wave", {0, 500, 1000});
    // Three frames at 0, 500 and 1000 ms give an animation range of 0 to 1000.
    ASSERT_EQ(object->GetMeshFrames().size(), 3u);
    EXPECT_EQ(object->GetMeshAnimationStart(), 0);
    EXPECT_EQ(object->GetMeshAnimationEnd(), 1000);

    struct Case
    {
        // The range and start offset are in ms, followed by the loop count passed to
        // StartMeshAnimation. Then come the expected frame index, the blend toward the next frame
        // and the time in seconds.
        std::uint32_t start, end, offset;
        std::int32_t loops;
        int frame;
        float blend, time;
    };
    // The animation timer does not move during a test (the global timer only
    // advances in the frame loop), so the offset is the sampled position.
    const Case cases[] = {
        {0, 1000, 250, -1, 0, 0.5f, 0.25f},   // between frames 0 and 1
        {0, 1000, 750, -1, 1, 0.5f, 0.75f},   // between frames 1 and 2
        {0, 1000, 500, -1, 1, 0.0f, 0.5f},    // exactly on a frame
        {0, 1000, 1000, 1, 1, 1.0f, 1.0f},    // one pass used up: parked at the end, the last frame time
        {0, 1000, 1000, 1, 1, 1.0f, 1.0f},    // same, repeated: the start resets nothing else
        {500, 1000, 1250, -1, 1, 0.5f, 0.75f}, // wraps within the range
    };
    // Take the wrap case: the range 500 to 1000 is 500 ms long. Offset 1250 is expected to sample
    // at 750 ms, halfway between the frames at 500 and 1000, so frame 1, blend 0.5 and time 0.75
    // s.
    for (const Case& c : cases) {
        object->StartMeshAnimation(c.start, c.end, c.offset, 1.0f, c.loops, false);
        const Sample s = SampleOf(*object);
        // The streamed range and offset name the failing case, since the loop hides which row
        // failed.
        EXPECT_EQ(s.frame, c.frame) << c.start << "-" << c.end << " at " << c.offset;
        EXPECT_NEAR(s.blend, c.blend, 1e-5f) << c.start << "-" << c.end << " at " << c.offset;
        EXPECT_NEAR(s.time, c.time, 1e-5f) << c.start << "-" << c.end << " at " << c.offset;
    }
}

TEST_F(GeomObjectTest, MeshAnimationBeforeTheFirstFrameSamplesFrameZeroAndParksWithRewind)
{
    ObjectPtr object = BuildMorph("Late", {200, 500, 1000});
    // The frames start at 200 ms, so 100 ms lies before the first one. The sample clamps to frame
    // 0 with blend 0, while the time still reads 0.1 s.
    object->StartMeshAnimation(0, 1000, 100, 1.0f, -1, false);
    Sample s = SampleOf(*object);
    EXPECT_EQ(s.frame, 0);
    EXPECT_EQ(s.blend, 0.0f);
    EXPECT_NEAR(s.time, 0.1f, 1e-6f);

    // A used-up pass with rewind parks at the range start and stops playing.
    object->StartMeshAnimation(0, 1000, 1000, 1.0f, 1, true);
    // With rewind set, a used-up single pass moves the time back to the range start of 0 s rather
    // than parking at the end.
    s = SampleOf(*object);
    EXPECT_FALSE(object->IsMeshAnimationPlaying());
    EXPECT_EQ(s.time, 0.0f);
    // Not playing: frame 0, blend and time untouched.
    s = SampleOf(*object);
    EXPECT_EQ(s.frame, 0);
    EXPECT_EQ(s.blend, -1.0f);
    EXPECT_EQ(s.time, -1.0f);
}

TEST_F(GeomObjectTest, MeshAnimationRefusesEmptyAndBackwardRangesAndSingleFrames)
{
    ObjectPtr object = BuildMorph("Wave", {0, 500, 1000});
    // An empty range (1000 to 1000) and a backward one (1500 to 500) must both leave the animation
    // stopped.
    for (auto [start, end] : {std::pair<std::uint32_t, std::uint32_t>{1000, 1000}, {1500, 500}}) {
        object->StartMeshAnimation(start, end, 0, 1.0f, -1, false);
        EXPECT_FALSE(object->IsMeshAnimationPlaying()) << start << "-" << end;
    }

    ObjectPtr still = BuildMorph("Still", {0});
    // One frame yields no frame list, so the range is 0 to 0 and the start below is refused.
    EXPECT_TRUE(still->GetMeshFrames().empty());
    EXPECT_EQ(still->GetMeshAnimationStart(), 0);
    EXPECT_EQ(still->GetMeshAnimationEnd(), 0);
    still->StartMeshAnimation(0, 1000, 0, 1.0f, -1, false);
    EXPECT_FALSE(still->IsMeshAnimationPlaying());
}

TEST_F(GeomObjectTest, MeshAnimationTurnsTheVertexBuffersDynamic)
{
    ObjectPtr object = BuildMorph("Wave", {0, 500, 1000});
    EXPECT_FALSE(object->GetMesh(0)->GetVertexBufferUsage() & D3DUSAGE_DYNAMIC);
    object->StartMeshAnimation(0, 1000, 0, 1.0f, -1, false);
    // Starting the animation alone, before any UpdateAnimation step, switches the vertex buffer to
    // dynamic usage.
    EXPECT_TRUE(object->GetMesh(0)->GetVertexBufferUsage() & D3DUSAGE_DYNAMIC);
}

TEST_F(GeomObjectTest, AnimationStepBlendsTheSampledFramesIntoTheVertexBuffer)
{
    // Frame b's box has half size 1 + b; corner 0 sits at -(1 + b) on each axis.
    ObjectPtr object = BuildMorph("Wave", {0, 500, 1000});
    object->StartMeshAnimation(0, 1000, 400, 1.0f, -1, false);
    object->UpdateAnimation();
    // The first float of the managed vertex copy is the x of corner 0.
    const auto* vertex = reinterpret_cast<const float*>(object->GetMesh(0)->GetManagedVertexBuffer()->GetData());
    ASSERT_NE(vertex, nullptr);
    // Offset 400 is 0.8 of the way from frame 0 (half size 1) to frame 1 (half size 2), so x = -(1
    // + 0.8 × 1) = -1.8.
    EXPECT_NEAR(vertex[0], -1.8f, 1e-5f);

    // A frozen (static) object is not stepped.
    object->StartMeshAnimation(0, 1000, 750, 1.0f, -1, false);
    // Stepped, offset 750 would blend frames 1 and 2 halfway to x = -2.5. Finding -1.8 still shows
    // the frozen object was skipped.
    object->SetTransformFrozen(true);
    object->UpdateAnimation();
    EXPECT_NEAR(vertex[0], -1.8f, 1e-5f);
}

TEST_F(GeomObjectTest, MeshEventsFireOnceWhenTheAnimationPassesThem)
{
    ObjectPtr object = BuildMorph("Wave", {0, 500, 1000});
    std::vector<float> fired;
    object->AddMeshAnimationEvent(0.3f, [&](void* user, GeomObject* source, float time) {
        EXPECT_EQ(user, nullptr);
        EXPECT_EQ(source, object.get());
        fired.push_back(time);
    });
    object->AddMeshAnimationEvent(0.9f, [&](void*, GeomObject*, float) { fired.push_back(-1.0f); });

    // Offset 400 ms passes the event at 0.3 s but not the one at 0.9 s.
    object->StartMeshAnimation(0, 1000, 400, 1.0f, -1, false);
    object->UpdateAnimation();
    // The timer does not advance between the two calls, so the 0.3 s event is not fired again.
    object->UpdateAnimation();  // no step: nothing passes
    ASSERT_EQ(fired.size(), 1u);
    // The callback receives the sampled time of 0.4 s, not the event's own 0.3 s.
    EXPECT_NEAR(fired[0], 0.4f, 1e-6f);
}

TEST_F(GeomObjectTest, MeshEventWithoutCallbackIsRefusedWithALogLine)
{
    ObjectPtr object = BuildMorph("Wave", {0, 500, 1000});
    TestSupport::LogCapture log;
    // A null callback is refused at once. The log line gives the object name and the time to three
    // decimals.
    object->AddMeshAnimationEvent(0.3f, nullptr);
    EXPECT_NE(log.Text().find("SCENE: object \"Wave\": a mesh animation event at 0.300 s has no callback"),
              std::string::npos)
        << log.Text();
    object->StartMeshAnimation(0, 1000, 400, 1.0f, -1, false);
    // The refused event must not be reached when the animation later passes 0.3 s.
    EXPECT_NO_THROW(object->UpdateAnimation());
}

//--- Drawing -------------------------------------------------------------------------------

TEST_F(GeomObjectTest, RenderPartAppliesOverridesInsideItsStateLevel)
{
    AddMaterial("Stone");
    ObjectPtr object = BuildBoxes("Crate", {BoxMesh("Stone")}, Translation(0, 0, -20));
    ApplyCamera();
    object->SetAmbientColour(0xFF102030);
    object->SetZWrite(0);
    object->SetSrcBlend(D3DBLEND_ONE);
    object->SetDepthBias(0.5f);
    object->SetFogEnable(false);
    object->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
    // Device values are read before the draw so the checks after it can show the object's changes
    // were undone.
    const DWORD before[] = {m_Device.RenderStateValue(D3DRS_AMBIENT), m_Device.RenderStateValue(D3DRS_ZWRITEENABLE),
                            m_Device.RenderStateValue(D3DRS_SRCBLEND), m_Device.RenderStateValue(D3DRS_COLORWRITEENABLE)};

    ASSERT_EQ(m_Device.BeginScene(), D3D_OK);
    object->RenderPart(&m_Device, 0);
    m_Device.EndScene();

    ASSERT_EQ(m_Device.Draws().size(), 1u);
    // The states recorded with the draw call show what was in force while the part was drawn.
    const auto& states = m_Device.Draws()[0].renderStates;
    EXPECT_EQ(states[D3DRS_AMBIENT], 0xFF102030u);
    EXPECT_EQ(states[D3DRS_ZWRITEENABLE], 0u);
    EXPECT_EQ(states[D3DRS_SRCBLEND], DWORD(D3DBLEND_ONE));
    EXPECT_EQ(states[D3DRS_FOGENABLE], DWORD(FALSE));
    EXPECT_EQ(states[D3DRS_COLORWRITEENABLE], 0x7u);
    float bias = 0.0f;
    // The depth bias is a float carried in the DWORD state, so its bits are copied out rather than
    // converted.
    std::memcpy(&bias, &states[D3DRS_DEPTHBIAS], sizeof bias);
    EXPECT_EQ(bias, 0.5f);
    // The pop puts back what the object changed.
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_AMBIENT), before[0]);
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_ZWRITEENABLE), before[1]);
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_SRCBLEND), before[2]);
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_COLORWRITEENABLE), before[3]);
    // A depth of zero shows that each state push RenderPart made was matched by a pop.
    EXPECT_EQ(m_pCache->GetStateDepth(), 0u);
}

TEST_F(GeomObjectTest, ExcludedLightIsOffOnlyForThisObjectsDraw)
{
    AddMaterial("Stone");
    ObjectPtr shy = BuildBoxes("Shy", {BoxMesh("Stone")}, Translation(0, 0, -20));
    ObjectPtr plain = BuildBoxes("Plain", {BoxMesh("Stone")}, Translation(0, 0, -25));
    ApplyCamera();
    Light lamp("Lamp");
    lamp.Enable();
    lamp.SetDeviceIndex(2);
    // The lamp sits in device slot 2 and is switched on through the cache, so it is on before the
    // draw.
    ASSERT_EQ(m_pCache->LightEnable(2, TRUE), D3D_OK);
    shy->AddExcludedLight(&lamp);

    ASSERT_EQ(m_Device.BeginScene(), D3D_OK);
    m_Device.ClearCalls();
    shy->RenderPart(&m_Device, 0);
    std::vector<std::string> calls;
    for (const auto& call : m_Device.Calls())
        if (call.method == "LightEnable" || call.method.rfind("Draw", 0) == 0)
            calls.push_back(call.Text());
    // Only the light switches and draw calls are counted: slot 2 off, the draw, then slot 2 back
    // on.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "LightEnable(2, 0)");
    EXPECT_EQ(calls[1].rfind("Draw", 0), 0u) << calls[1];
    EXPECT_EQ(calls[2], "LightEnable(2, 1)");
    EXPECT_TRUE(m_pCache->IsLightEnabled(2));

    m_Device.ClearCalls();
    plain->RenderPart(&m_Device, 0);
    // An object with no excluded lights makes no light calls at all.
    EXPECT_EQ(m_Device.CountCalls("LightEnable"), 0u);
    m_Device.EndScene();
}

TEST_F(GeomObjectTest, LightRangeCullingNeedsPerLightMaterialsAndSkipsLightsThatWereOff)
{
    TestSupport::CFakeMeshMaterial& material = AddMaterial("Lit");
    ObjectPtr object = BuildBoxes("Crate", {BoxMesh("Lit")}, Translation(0, 0, -20));
    ApplyCamera();
    Light far("Far"), near("Near"), dark("Dark");
    const struct
    {
        Light* light;
        int slot;
        float z;
    } lights[] = {{&far, 0, -500.0f}, {&near, 1, -21.0f}, {&dark, 3, -600.0f}};
    LightSystem system(m_pCache);
    for (const auto& l : lights) {
        l.light->Enable();
        l.light->SetDeviceIndex(l.slot);
        l.light->SetShaderRange(5.0f);
        l.light->SetWorldMatrix(TestSupport::TranslationMatrix(0, 0, l.z));
        system.AddLight(l.light);
    }
    m_pCache->SetActiveLightSystem(&system);
    m_pCache->LightEnable(0, TRUE);
    m_pCache->LightEnable(1, TRUE);  // slot 3 stays off

    // With Basic nothing is switched off. With OmniPass only Far is, because Dark was already off
    // and is not reported.
    for (const char* technique : {"Basic", "OmniPass"}) {
        material.m_TechniqueName = technique;
        std::vector<Light*> off;
        // The push and pop around each run restore the lights, so both techniques start from the
        // same enabled slots.
        m_pCache->PushStates();
        object->DisableUnusedLights(off);
        EXPECT_EQ(off, std::string(technique) == "OmniPass" ? std::vector<Light*>{&far} : std::vector<Light*>{})
            << technique;
        EXPECT_FALSE(m_pCache->IsLightEnabled(3));
        m_pCache->LightEnable(0, TRUE);
        m_pCache->PopStates();
    }
    // The light system is a local object, so the cache is cleared of it before the test ends.
    m_pCache->SetActiveLightSystem(nullptr);
}

TEST_F(GeomObjectTest, HiddenObjectDrawsOnlyItsDebugInformation)
{
    ObjectPtr object = BuildBoxes("Ghost", {BoxMesh("Stone")}, Translation(0, 0, -20));
    ApplyCamera();
    CDebugInfo::Instance()->Clear();
    object->SetVisible(false, false);
    object->SetDebugFlags(GeomObject::kDebugBoundingBox);
    ASSERT_EQ(m_Device.BeginScene(), D3D_OK);
    object->RenderPart(&m_Device, 0);
    EXPECT_TRUE(m_Device.Draws().empty());
    // A box has 12 edges and each line takes 2 vertices, so its debug outline adds 24 vertices.
    EXPECT_EQ(CDebugInfo::Instance()->GetWorldLines().GetVertexCount(), 24u);

    // A visible part outside the frustum draws nothing, not even its debug lines.
    CDebugInfo::Instance()->Clear();
    // At z +50 the box lies behind a camera looking down -Z, so it is outside the frustum.
    ObjectPtr behind = BuildBoxes("Behind", {BoxMesh("Stone")}, Translation(0, 0, 50));
    behind->SetDebugFlags(GeomObject::kDebugBoundingBox);
    behind->RenderPart(&m_Device, 0);
    EXPECT_TRUE(m_Device.Draws().empty());
    EXPECT_EQ(CDebugInfo::Instance()->GetWorldLines().GetVertexCount(), 0u);
    m_Device.EndScene();
    CDebugInfo::Instance()->Clear();
}

//--- Hierarchy flags ------------------------------------------------------------------------

TEST_F(GeomObjectTest, SetVisibleStopsAtPlainNodesWhileEnableAmbientGoesThrough)
{
    ObjectPtr top(new GeomObject(std::string("Top")));
    std::unique_ptr<Object> plain(new Object(std::string("Plain")));
    ObjectPtr below(new GeomObject(std::string("Below")));
    ObjectPtr side(new GeomObject(std::string("Side")));
    top->AddChild(plain.get());
    top->AddChild(side.get());
    plain->AddChild(below.get());

    // The recursive hide reaches the geometry child Side but stops at the plain Object, so Below
    // stays visible.
    top->SetVisible(false, true);
    EXPECT_FALSE(top->IsVisible());
    EXPECT_FALSE(side->IsVisible());
    EXPECT_TRUE(below->IsVisible());

    // EnableAmbient passes through the plain Object, so Below is also overridden.
    top->EnableAmbient(true, true);
    EXPECT_TRUE(top->m_bAmbientOverride);
    EXPECT_TRUE(side->m_bAmbientOverride);
    EXPECT_TRUE(below->m_bAmbientOverride);
}

//--- Bounds, picking, screen ---------------------------------------------------------------

TEST_F(GeomObjectTest, ScreenRectCoversTheBoxInViewAndKeepsStartValuesOutside)
{
    ObjectPtr inView = BuildBoxes("InView", {BoxMesh("Stone")}, Translation(0, 0, -20));
    ObjectPtr behind = BuildBoxes("Behind", {BoxMesh("Stone")}, Translation(0, 0, 40));
    ApplyCamera();

    float minX, minY, maxX, maxY;
    inView->GetScreenRect(&m_Camera, &minX, &minY, &maxX, &maxY);
    // The box straddles the view axis, so its rectangle must contain the screen centre 320, 240
    // and stay within x 0 to 640.
    EXPECT_LT(minX, 320.0f);
    EXPECT_GT(maxX, 320.0f);
    EXPECT_LT(minY, 240.0f);
    EXPECT_GT(maxY, 240.0f);
    EXPECT_GE(minX, 0.0f);
    EXPECT_LE(maxX, 640.0f);

    behind->GetScreenRect(&m_Camera, &minX, &minY, &maxX, &maxY);
    // Behind the camera the outputs keep their start values: FLT_MAX for the minimums and FLT_MIN,
    // the smallest positive normal float, for the maximums.
    EXPECT_EQ(minX, 3.4028235e38f);
    EXPECT_EQ(minY, 3.4028235e38f);
    EXPECT_EQ(maxX, 1.1754944e-38f);
    EXPECT_EQ(maxY, 1.1754944e-38f);
}

TEST_F(GeomObjectTest, PickTakesTheFirstMeshHitWhileIntersectRayTakesTheNearest)
{
    // Mesh 0 lies behind mesh 1 as seen from the camera at the origin.
    ObjectPtr object = BuildBoxes("Pair", {BoxMesh("Stone", 1.0f, {0, 0, -40}), BoxMesh("Stone", 1.0f, {0, 0, -20})});
    ApplyCamera();

    float distance = 0.0f;
    // Pick stops at mesh 0, whose front face at z -39 is 39 units from the camera, although mesh 1
    // is nearer.
    ASSERT_TRUE(object->Pick(320, 240, distance));
    EXPECT_NEAR(distance, 39.0f, 0.01f);

    D3DXVECTOR3 hit;
    const D3DXVECTOR3 origin(0, 0, 0), direction(0, 0, -1);
    ASSERT_TRUE(object->IntersectRay(&hit, &origin, &direction));
    // IntersectRay reports the nearest hit, the front face of mesh 1 at z -19.
    EXPECT_NEAR(hit.z, -19.0f, 0.01f);
}

TEST_F(GeomObjectTest, BoundsFollowTheWorldMatrixAndGeometryChildren)
{
    ObjectPtr parent = BuildBoxes("Parent", {BoxMesh("Stone")}, Translation(10, 0, 0));
    ObjectPtr child = BuildBoxes("Child", {BoxMesh("Stone", 2.0f)}, Translation(0, 30, 0));
    parent->AddChild(child.get());
    child->UpdateWorldMatrix(&parent->GetWorldMatrix());

    // The parent box has half size 1 centred at x 10, so it spans 9 to 11 on x and ±1 on y and z.
    EXPECT_EQ(parent->GetBoundsMin(false), D3DXVECTOR3(9, -1, -1));
    EXPECT_EQ(parent->GetBoundsMax(false), D3DXVECTOR3(11, 1, 1));
    EXPECT_EQ(parent->GetBoundsMin(true), D3DXVECTOR3(8, -1, -2));
    // The child of half size 2 sits at (10, 30, 0) in world space, covering 8 to 12, 28 to 32 and
    // -2 to 2. Merged with the parent this gives min (8, -1, -2) and max (12, 32, 2).
    EXPECT_EQ(parent->GetBoundsMax(true), D3DXVECTOR3(12, 32, 2));
    EXPECT_EQ(parent->GetLocalBoundsMin(), D3DXVECTOR3(-1, -1, -1));

    ObjectPtr empty(new GeomObject(std::string("Empty")));
    // An object with no meshes reports inverted bounds, FLT_MAX as the minimum and -FLT_MAX as the
    // maximum.
    EXPECT_EQ(empty->GetBoundsMin(true), D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(empty->GetBoundsMax(true), D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
}

TEST(IsPointInFrustumTest, PointsOnAPlaneAreInside)
{
    D3DXPLANE planes[6];
    for (D3DXPLANE& plane : planes)
        plane = D3DXPLANE(0, 0, 0, 1);
    planes[3] = D3DXPLANE(1, 0, 0, -2);  // x >= 2
    const D3DXVECTOR3 on(2, 0, 0), in(3, 0, 0), out(1.5f, 0, 0);
    EXPECT_TRUE(IsPointInFrustum(planes, &on));
    EXPECT_TRUE(IsPointInFrustum(planes, &in));
    // For x - 2 the point on the plane gives 0 and counts as inside, 3 gives 1 and 1.5 gives -0.5,
    // which is outside.
    EXPECT_FALSE(IsPointInFrustum(planes, &out));
}

//--- Copies and clones ---------------------------------------------------------------------

TEST_F(GeomObjectTest, ClonesShareOrOwnTheSourceVertexBuffers)
{
    ObjectPtr parent(new GeomObject(std::string("Yard")));
    ObjectPtr source = BuildBoxes("Stone", {BoxMesh("Stone")});
    parent->AddChild(source.get());

    // The name-and-flag constructor takes the source's parent. It gives each clone new meshes
    // owned by that clone. The flag decides whether the managed vertex buffer is shared with the
    // source or held by the clone alone.
    ObjectPtr shared(new GeomObject(*source, "Stone_a", false));
    ObjectPtr own(new GeomObject(*source, "Stone_b", true));
    EXPECT_EQ(shared->GetParent(), parent.get());
    EXPECT_EQ(shared->GetName(), "Stone_a");
    EXPECT_NE(shared->GetMesh(0), source->GetMesh(0));
    EXPECT_EQ(shared->GetMesh(0)->GetOwner(), shared.get());
    EXPECT_EQ(shared->GetMesh(0)->GetManagedVertexBuffer(), source->GetMesh(0)->GetManagedVertexBuffer());
    EXPECT_NE(own->GetMesh(0)->GetManagedVertexBuffer(), source->GetMesh(0)->GetManagedVertexBuffer());
    EXPECT_EQ(own->GetMesh(0)->GetRefCount(), 1);
}

TEST_F(GeomObjectTest, CopySharesMeshesAndOutlivesTheOriginalSafely)
{
    ObjectPtr original = BuildBoxes("Original", {BoxMesh("Stone")});
    ObjectPtr copy(new GeomObject(std::string("Copy")));
    // The part is created before the assignment, so both objects end up holding the same part.
    original->GetPart(0);
    *copy = *original;
    Mesh* mesh = original->GetMesh(0);
    EXPECT_EQ(copy->GetMesh(0), mesh);
    EXPECT_EQ(mesh->GetRefCount(), 2);
    RenderQueueObjectPart* part = copy->GetPart(0);
    EXPECT_EQ(part, original->GetPart(0));

    original.reset();
    // Destroying the original drops the count back to 1 and clears the mesh's owner.
    EXPECT_EQ(mesh->GetRefCount(), 1);
    EXPECT_EQ(mesh->GetOwner(), nullptr);
    // The shared part no longer reaches the destroyed object.
    part->UpdateSortKey();
    part->Render();
    // The part outlives the original through the copy, but updating and rendering it draws
    // nothing.
    EXPECT_TRUE(m_Device.Draws().empty());
}

TEST_F(GeomObjectTest, GetMeshOutOfRangeIsNullWithALogLine)
{
    ObjectPtr object = BuildBoxes("Crate", {BoxMesh("Stone")});
    TestSupport::LogCapture log;
    EXPECT_NE(object->GetMesh(0), nullptr);
    EXPECT_EQ(object->GetMesh(1), nullptr);
    // The log line names the object, the missing index and the mesh count.
    EXPECT_NE(log.Text().find("SCENE: object \"Crate\" has no mesh 1 (it has 1)."), std::string::npos) << log.Text();
}

} // namespace

} // namespace geom_object_test
