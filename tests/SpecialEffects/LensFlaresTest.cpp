// Lens flares on the recording fake device: the show / hide fade timeline,
// hide angles, flare rotation, billboard corners, element placement along
// the line through the screen centre, and the tuned sizes.
#include "SpecialEffects/BillBoard.h"
#include "SpecialEffects/LensFlaresSystem.h"
#include "Graphics/ProcessCacheTest.h"
#include "Scene/Camera.h"
#include "SpecialEffectFixtures.h"
#include "Utils/Storage.h"
#include "Utils/TuningControl.h"
#include "support/LogCapture.h"
#include "support/MemoryStorage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace lens_flares_test {

using namespace TestSupport;

namespace {

constexpr float kPi = 3.14159265f;

class LensFlaresTest : public ProcessCacheTest
{
protected:
    void SetUp() override
    {
        ProcessCacheTest::SetUp();
        m_Files.Add("Flare01.jpg", SpecialEffectTest::MakeBmp(8, 8, 200, 200, 200));
        m_Files.Add("Flare02.bmp", SpecialEffectTest::MakeBmp(8, 8, 255, 255, 255));
        Storage::GetMainStorage()->AddStorage(&m_Files, true);
        m_Device.BeginScene();
        // The viewer at the origin looks along -z (the cameras' convention).
        m_pCamera = std::make_unique<Camera>("Viewer");
        m_pCamera->UpdateWorldMatrix(nullptr);
        m_pCamera->SetAspect(640.0f / 480.0f);
        m_pCamera->SetFieldOfView(kPi / 2.0f);
        m_pCamera->Apply(nullptr);
    }
    void TearDown() override
    {
        m_pSystem.reset();
        m_Device.EndScene();
        Storage::GetMainStorage()->RemoveStorage(&m_Files);
        ProcessCacheTest::TearDown();
    }
    LensFlaresSystem& Make(const D3DXVECTOR3& sun)
    {
        D3DXMATRIX light;
        D3DXMatrixTranslation(&light, sun.x, sun.y, sun.z);
        m_pSystem = std::make_unique<LensFlaresSystem>(&m_Device, light, 0.0f, 0.0f);
        return *m_pSystem;
    }
    // The draws of billboards (indexed, four vertices).
    std::vector<const CFakeDraw*> FlareDraws() const
    {
        std::vector<const CFakeDraw*> draws;
        for (const CFakeDraw& draw : m_Device.Draws())
            if (draw.method == "DrawIndexedPrimitiveUP")
                draws.push_back(&draw);
        return draws;
    }
    static D3DXVECTOR2 Centre(const CFakeDraw& draw)
    {
        const auto* v = reinterpret_cast<const BillBoard::Vertex*>(draw.vertexData.data());
        return {(v[0].x + v[3].x) / 2.0f, (v[0].y + v[3].y) / 2.0f};
    }

    // The device reset to a windowed back buffer of that size, as the frame
    // loop does when a host's window changes size.
    void ResetDevice(UINT width, UINT height)
    {
        D3DPRESENT_PARAMETERS pp = FakePresentParameters(width, height);
        ASSERT_EQ(m_Device.Reset(&pp), D3D_OK) << m_Device.ResetBlockers();
    }

    CMemoryStorage m_Files;
    std::unique_ptr<Camera> m_pCamera;
    std::unique_ptr<LensFlaresSystem> m_pSystem;
};

TEST_F(LensFlaresTest, HidingHalfwayThroughAFadeInReversesFromTheSameLevel)
{
    LensFlaresSystem& flares = Make({0, 0, -100});
    flares.SetTimes(0.4f, 0.2f);
    CLocalTimer& timer = flares.GetTimer();
    struct Frame
    {
        float setTime;  // < 0: leave the timer alone
        bool visible;
        float visibility;
        float timerAfter;  // < 0: not checked
    };
    const Frame frames[] = {
        {-1.0f, false, 0.0f, -1.0f},  // first frame hidden: 0 at once
        {-1.0f, true, 0.0f, 0.0f},    // becomes visible: the fade-in starts
        {0.1f, true, 0.5f, -1.0f},    // halfway in
        {-1.0f, false, 0.5f, 0.2f},   // hidden: (1 - 0.1 / 0.2) x 0.4 = 0.2, level kept
        {0.3f, false, 0.25f, -1.0f},  // 1 - 0.3 / 0.4
        {0.41f, false, 0.0f, -1.0f},  // out after another 0.2 s
    };
    for (const Frame& frame : frames) {
        if (frame.setTime >= 0.0f)
            timer.SetTime(frame.setTime);
        EXPECT_NEAR(flares.UpdateVisibility(frame.visible), frame.visibility, 1e-3f);
        if (frame.timerAfter >= 0.0f) {
            EXPECT_NEAR(timer.GetTime(), frame.timerAfter, 1e-3);
        }
    }
    EXPECT_FALSE(flares.IsFadingOut());
    EXPECT_FALSE(flares.IsFadingIn());
}

TEST_F(LensFlaresTest, TheFirstFrameShowsOrHidesAtOnce)
{
    for (bool visible : {true, false}) {
        LensFlaresSystem& flares = Make({0, 0, -100});
        flares.SetTimes(0.4f, 0.2f);
        EXPECT_EQ(flares.UpdateVisibility(visible), visible ? 1.0f : 0.0f);
    }
    // Fade times of 0 (the constructor's) give instant changes, never 0 / 0.
    LensFlaresSystem& instant = Make({0, 0, -100});
    EXPECT_EQ(instant.UpdateVisibility(true), 1.0f);
    EXPECT_EQ(instant.UpdateVisibility(false), 1.0f);  // the fade-out starts
    EXPECT_EQ(instant.UpdateVisibility(false), 0.0f);
}

TEST_F(LensFlaresTest, HideAnglesAndRotation)
{
    LensFlaresSystem& flares = Make({0, 0, -100});
    struct AngleCase
    {
        float degrees, factor;
    };
    // Defaults: 3 and 10 degrees.
    const AngleCase angles[] = {{0.0f, 0.0f}, {3.0f, 0.0f}, {6.5f, 0.5f}, {10.0f, 1.0f}, {40.0f, 1.0f}};
    for (const AngleCase& c : angles)
        EXPECT_NEAR(flares.AngleFactor(c.degrees * kPi / 180.0f), c.factor, 1e-4f) << c.degrees;
    flares.SetHideAngles(1.5f, 9.0f);
    EXPECT_FLOAT_EQ(flares.GetHideAngleMin(), 1.5f * 0.0174532924f);
    EXPECT_FLOAT_EQ(flares.GetHideAngleMax(), 9.0f * 0.0174532924f);

    struct RotationCase
    {
        float x, y, radians;
    };
    // The screen centre of the 640 x 480 viewport is (320, 240).
    const RotationCase rotations[] = {
        {320, 400, 0.0f}, {100, 240, kPi / 2}, {600, 240, -kPi / 2}, {320, 100, -kPi}, {500, 420, -kPi / 4},
    };
    for (const RotationCase& c : rotations)
        EXPECT_NEAR(flares.FlareRotation(c.x, c.y), c.radians, 1e-4f) << c.x << "," << c.y;
}

TEST_F(LensFlaresTest, BillboardCornersFollowSizePlacementAndRotation)
{
    D3DXMATRIX placement;
    D3DXMatrixTranslation(&placement, 400.0f, 300.0f, 0.0f);
    BillBoard billBoard(&m_Device, "Flare02.bmp", 100, placement, true);
    ASSERT_NE(billBoard.GetTexture(), nullptr);
    billBoard.BuildVertices();
    const auto& v = billBoard.GetVertices();
    struct Corner
    {
        float x, y, u, w;
    };
    const Corner corners[4] = {{350, 250, 0, 0}, {350, 350, 0, 1}, {450, 250, 1, 0}, {450, 350, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[std::size_t(i)].x, corners[i].x) << i;
        EXPECT_FLOAT_EQ(v[std::size_t(i)].y, corners[i].y) << i;
        EXPECT_EQ(v[std::size_t(i)].u, corners[i].u);
        EXPECT_EQ(v[std::size_t(i)].v, corners[i].w);
    }
    // A quarter turn moves each corner to the next one round the centre.
    billBoard.SetRotation(kPi / 2.0f);
    billBoard.BuildVertices();
    EXPECT_NEAR(v[0].x, 450.0f, 1e-3f);
    EXPECT_NEAR(v[0].y, 250.0f, 1e-3f);
    EXPECT_NEAR(v[3].x, 350.0f, 1e-3f);
    EXPECT_NEAR(v[3].y, 350.0f, 1e-3f);

    // Alpha 0 still draws; a disabled billboard neither draws nor touches a state.
    billBoard.m_Alpha = 0;
    billBoard.Render2D();
    ASSERT_EQ(m_Device.Draws().size(), 1u);
    EXPECT_EQ(m_Device.Draws()[0].renderStates[D3DRS_TEXTUREFACTOR], 0x00FFFFFFu);
    EXPECT_EQ(m_Device.Draws()[0].renderStates[D3DRS_DESTBLEND], DWORD(D3DBLEND_ONE));
    EXPECT_EQ(m_Device.Draws()[0].fvf, 0x1C4u);
    billBoard.SetEnabled(false);
    m_Device.ClearCalls();
    billBoard.Render2D();
    EXPECT_TRUE(m_Device.Calls().empty());
}

TEST_F(LensFlaresTest, APictureThatCannotBeLoadedDrawsNothing)
{
    LogCapture log;
    D3DXMATRIX placement;
    D3DXMatrixIdentity(&placement);
    BillBoard billBoard(&m_Device, "Missing.jpg", 64, placement, true);
    EXPECT_EQ(billBoard.GetTexture(), nullptr);
    EXPECT_NE(log.Text().find("Missing.jpg"), std::string::npos);
    billBoard.Render2D();
    EXPECT_TRUE(m_Device.Draws().empty());
}

TEST_F(LensFlaresTest, ElementsSitOnTheLineThroughTheScreenCentre)
{
    // The sun slightly right of the view axis: on screen right of the centre.
    LensFlaresSystem& flares = Make({30, 0, -100});
    flares.SetHideAngles(0.0f, 0.0f);
    for (float position : {0.0f, 0.5f, 1.0f, 1.5f})
        flares.AddFlare("Flare02.bmp", 64, position);
    flares.GetFlares()[1]->SetAlpha(2.0f);
    m_Device.SetOcclusionResult(10, 2);
    m_Device.ClearDraws();
    flares.Render(m_pCamera.get());

    // One point for the occlusion query, then the four elements.
    ASSERT_FALSE(m_Device.Draws().empty());
    const CFakeDraw& point = m_Device.Draws()[0];
    EXPECT_EQ(point.primitiveType, D3DPT_POINTLIST);
    EXPECT_EQ(point.renderStates[D3DRS_SRCBLEND], DWORD(D3DBLEND_ZERO));
    EXPECT_EQ(point.renderStates[D3DRS_DESTBLEND], DWORD(D3DBLEND_ONE));
    const auto* sun = reinterpret_cast<const BillBoard::Vertex*>(point.vertexData.data());
    EXPECT_GT(sun->x, 320.0f);
    EXPECT_NEAR(sun->y, 240.0f, 1e-3f);

    const auto draws = FlareDraws();
    ASSERT_EQ(draws.size(), 4u);
    // (1 - p) x sun + p x opposite point, p = 0, 0.5, 1, 1.5.
    const float expectedX[4] = {sun->x, 320.0f, 640.0f - sun->x, 960.0f - 2.0f * sun->x};
    EXPECT_LT(expectedX[3], expectedX[2]);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(Centre(*draws[std::size_t(i)]).x, expectedX[i], 1e-2f) << i;
        EXPECT_NEAR(Centre(*draws[std::size_t(i)]).y, 240.0f, 1e-2f) << i;
    }
    // Alpha 2 at full visibility is clamped to 255.
    EXPECT_EQ(draws[1]->renderStates[D3DRS_TEXTUREFACTOR] >> 24, 255u);
    EXPECT_EQ(draws[0]->renderStates[D3DRS_TEXTUREFACTOR] >> 24, 255u);
}

TEST_F(LensFlaresTest, NoFlaresWhenLookingStraightAtTheSunOrWhenItIsHidden)
{
    struct Case
    {
        D3DXVECTOR3 sun;
        DWORD samples;
        bool queryFails;
        std::size_t flareDraws;
    };
    const Case cases[] = {
        {{30, 0, -100}, 10, false, 1},   // visible, well off the view axis
        {{0, 0, -100}, 10, false, 0},    // straight ahead: within the minimum angle
        {{30, 0, -100}, 0, false, 0},    // occluded
        {{30, 0, -100}, 10, true, 0},    // no query this frame
        {{30, 0, 100}, 10, false, 0},    // behind the viewer: counts as hidden
    };
    for (const Case& c : cases) {
        LensFlaresSystem& flares = Make(c.sun);
        flares.AddFlare("Flare02.bmp", 64, 0.5f);
        m_Device.SetOcclusionResult(c.samples);
        if (c.queryFails)
            m_Device.ScriptResult("CreateQuery", E_FAIL, 1);
        m_Device.ClearDraws();
        flares.Render(m_pCamera.get());
        EXPECT_EQ(FlareDraws().size(), c.flareDraws) << c.sun.x << "," << c.sun.z;
    }
}

TEST_F(LensFlaresTest, TunedValuesSizeAndPlaceTheElements)
{
    LensFlaresSystem& flares = Make({30, 0, -100});
    flares.AddFlare("Flare01.jpg", 256, 0.1f);
    flares.AddFlare("Flare02.bmp", 256, 0.2f);
    TuningControl tuning;
    tuning.GetValue("LensFlares.Flare00.Size") = 150.0f;
    flares.LinkParameters("LensFlares.", tuning, 720.0f / 1080.0f);
    // 150 at 720 pixels high is 100; the second takes the default 200.
    EXPECT_EQ(flares.GetFlares()[0]->GetSize(), 100);
    EXPECT_EQ(flares.GetFlares()[0]->GetBillBoard()->GetSize(), 100u);
    EXPECT_EQ(flares.GetFlares()[1]->GetSize(), int(200.0f * (720.0f / 1080.0f)));
    EXPECT_FLOAT_EQ(tuning.GetValue("LensFlares.Flare01.Position"), 0.2f);
    EXPECT_FLOAT_EQ(flares.GetFlares()[1]->GetPosition(), 0.2f);
    EXPECT_FLOAT_EQ(flares.GetShowTime(), 1.0f);
    EXPECT_FLOAT_EQ(flares.GetHideAngleMax(), 7.0f * 0.0174532924f);

    // Edits reach the element, and never a system that is gone.
    tuning.GetValue("LensFlares.HideTime") = 0.3f;
    tuning.NotifyPath("LensFlares.HideTime");
    EXPECT_FLOAT_EQ(flares.GetHideTime(), 0.3f);
    const char* const paths[] = {"LensFlares.HideTime", "LensFlares.Flare00.Size", "LensFlares.ShowDebugInfo"};
    for (const char* path : paths)
        EXPECT_EQ(tuning.CountBindings(path), 1u) << path;
    m_pSystem.reset();
    for (const char* path : paths)
        EXPECT_EQ(tuning.CountBindings(path), 0u) << path;
    tuning.NotifyPath("LensFlares.HideTime");
    tuning.NotifyPath("LensFlares.Flare00.Size");
}

} // namespace

namespace {

TEST_F(LensFlaresTest, ANewBackBufferSizeRescalesAndRecentresTheFlares)
{
    ResetDevice(1280, 720);
    LensFlaresSystem& flares = Make({30, 0, -100});
    flares.AddFlare("Flare01.jpg", 256, 0.1f);
    flares.AddFlare("Flare02.bmp", 256, 0.2f);
    TuningControl tuning;
    tuning.GetValue("LensFlares.Flare00.Size") = 150.0f;
    flares.LinkParameters("LensFlares.", tuning, 720.0f / 1080.0f);
    // Added after the link, so never tuned: it keeps the size it was made with.
    flares.AddFlare("Flare01.jpg", 64, 0.3f);
    ASSERT_EQ(flares.GetFlares()[0]->GetSize(), 100);
    EXPECT_EQ(flares.GetHalfWidth(), 640u);

    ResetDevice(1920, 1080);
    flares.OnBackBufferResized(1080.0f / 1080.0f);
    EXPECT_EQ(flares.GetFlares()[0]->GetSize(), 150);
    EXPECT_EQ(flares.GetFlares()[0]->GetBillBoard()->GetSize(), 150u);
    EXPECT_EQ(flares.GetFlares()[1]->GetSize(), 200);
    EXPECT_EQ(flares.GetFlares()[2]->GetSize(), 64);
    EXPECT_EQ(flares.GetHalfWidth(), 960u);
    EXPECT_EQ(flares.GetHalfHeight(), 540u);

    // Later edits take the new factor too.
    tuning.GetValue("LensFlares.Flare00.Size") = 300.0f;
    tuning.NotifyPath("LensFlares.Flare00.Size");
    EXPECT_EQ(flares.GetFlares()[0]->GetSize(), 300);
    // The system unbinds itself from the tuned values, which go first here.
    m_pSystem.reset();
}

} // namespace

} // namespace lens_flares_test
