// Grass drawing on the fake device: the shader files by fog mode, the draw
// ranges of the sub-areas, the distance and frustum cuts, the constant
// registers and the fixed-function fallback.
#include "SpecialEffects/GrassArea.h"
#include "SpecialEffects/GrassController.h"

#include "SpecialEffects/ShaderFile.h"
#include "Platform/Random.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/SceneFixture.h"
#include "Units/NetSurface.h"
#include "VegetationFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace VegetationTest::grass_render_test {
namespace {

// Fixture for every test below: it loads a one-surface grass scene, builds an 8 by 8 grid over
// that surface and adds one grass area to a controller. Each test then draws through RenderFrom on
// the fake device and reads back the recorded draws and constants.
class GrassRenderTest : public SceneTest::SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        // A fixed seed keeps any random placement during generation the same on each run, so
        // sub-area counts and distances do not change between runs.
        Platform::SRand(7);
        AddFile("grass.sss", GrassScene().Serialize());
        AddFile("Grass_Surface01_01.jpg", SolidJpeg(0xFFFFFFFFu));
        m_pScene->Load("grass.sss", nullptr);
        m_pController = std::make_unique<GrassController>(m_pScene.get(), &m_Device.Caps());
        // ASSERT inside SetUp ends the test here if the grid cannot be built, so no test runs on a
        // missing area.
        ASSERT_TRUE(m_Grid.Generate(m_pScene->GetGeomObject("Grass_Surface01"), 8, 8));
        GrassGenerationParams params(m_pScene->GetGeomObject("Grass_Sample01"),
                                     m_pScene->GetGeomObject("Grass_Surface01"), "Grass_Surface01_01.jpg", 8, 8, 2.0f,
                                     2, 2, 10, 1.0f, 0.0f);
        // The grid is attached after construction because the constructor takes no grid argument.
        params.m_pGrid = &m_Grid;
        m_pArea = m_pController->AddArea(params);
        ASSERT_NE(m_pArea, nullptr);
    }
    void TearDown() override
    {
        // The controller is released before the fixture's own teardown, while the scene it holds a
        // pointer to still exists.
        m_pController.reset();
        m_pCamera.reset();
        SceneFixture::TearDown();
    }

    void Draw(const D3DXVECTOR3& viewer = D3DXVECTOR3(4.0f, 4.0f, 2.0f))
    {
        // Clearing first means Draws() afterwards holds only this frame's calls, which is what the
        // tests index into.
        m_Device.ClearDraws();
        m_Device.BeginScene();
        m_pController->RenderFrom(viewer);
        m_Device.EndScene();
    }
    // A camera at height 30 over the surface's centre, looking down, or away
    // from it (up).
    void ApplyCamera(bool lookingAway)
    {
        m_pCamera = std::make_unique<Camera>("Top");
        D3DXMATRIX world, flip;
        D3DXMatrixTranslation(&world, 4.0f, 4.0f, 30.0f);
        if (lookingAway) {
            // A half turn about X reverses the viewing direction. Multiplying flip by world
            // applies the rotation before the translation, so the camera stays at (4, 4, 30).
            D3DXMatrixRotationX(&flip, 3.1415927f);
            D3DXMatrixMultiply(&world, &flip, &world);
        }
        m_pCamera->SetWorldMatrix(world);
        m_pCamera->Apply(nullptr);
    }

    NetSurface m_Grid;
    std::unique_ptr<Camera> m_pCamera;
    std::unique_ptr<GrassController> m_pController;
    // Not owned here: the controller returned it from AddArea and keeps it.
    GrassArea* m_pArea = nullptr;
};

TEST_F(GrassRenderTest, FogModeChoosesTheShaderFilesAndEveryTextAssembles)
{
    struct Case
    {
        DWORD mode;
        const char* normal;
        const char* projection;
    };
    // Modes 1 and 2 pick the Exp and Exp2 files. Mode 0, mode 3 and the out-of-range 7 all map to
    // the linear files.
    const Case cases[] = {
        {0, "GrassFogLinear.vsh", "GrassProjShadowsFogLinear.vsh"},
        {1, "GrassFogExp.vsh", "GrassProjShadowsFogExp.vsh"},
        {2, "GrassFogExp2.vsh", "GrassProjShadowsFogExp2.vsh"},
        {3, "GrassFogLinear.vsh", "GrassProjShadowsFogLinear.vsh"},
        {7, "GrassFogLinear.vsh", "GrassProjShadowsFogLinear.vsh"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(GrassController::VertexShaderFile(c.mode), c.normal);
        EXPECT_STREQ(GrassController::ProjectionVertexShaderFile(c.mode), c.projection);
        for (const char* file : {c.normal, c.projection}) {
            std::string text, errors;
            std::vector<DWORD> code;
            ASSERT_TRUE(ReadShaderFile(file, text)) << file;
            EXPECT_TRUE(AssembleShaderText(text, code, errors)) << file << ": " << errors;
        }
    }

    // A new fog mode drops the shaders; the next frame makes the new mode's.
    DXUtil::FogRecord fog;
    fog.mode = 3;
    m_pController->SetFog(fog);
    Draw();
    IDirect3DVertexShader9* linear = m_pController->GetVertexShader();
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(m_Device.Draws().back().vertexShader, linear);
    // Creations are counted so far. Setting the same mode again must not rebuild, and a changed
    // mode must build exactly one new shader on the next frame.
    const std::size_t created = m_Device.CountCalls("CreateVertexShader");
    m_pController->SetFog(fog);
    Draw();
    EXPECT_EQ(m_Device.CountCalls("CreateVertexShader"), created);
    fog.mode = 1;
    m_pController->SetFog(fog);
    Draw();
    EXPECT_EQ(m_Device.CountCalls("CreateVertexShader"), created + 1);
}

TEST_F(GrassRenderTest, EachSubAreaDrawsItsOwnIndexRange)
{
    Draw();
    const auto& subAreas = m_pArea->GetSubAreas();
    // Each sub-area is one draw call, and with the default viewer none is cut.
    ASSERT_EQ(m_Device.Draws().size(), subAreas.size());
    EXPECT_EQ(m_pArea->GetRenderedSubAreas(), int(subAreas.size()));
    const UINT start = m_pArea->GetIndexBuffer()->GetStartIndex();
    const int indicesPerInstance = 3 * m_pArea->GetTrianglesPerInstance();
    int before = 0;
    for (std::size_t i = 0; i < subAreas.size(); ++i) {
        const auto& draw = m_Device.Draws()[i];
        // Sub-areas share one index buffer back to back. For example, with 2 triangles per
        // instance (6 indices) and 3 instances in sub-area 0, sub-area 1 starts at start + 18.
        EXPECT_EQ(draw.startIndex, start + UINT(indicesPerInstance * before)) << i;
        EXPECT_EQ(draw.primitiveCount, UINT(m_pArea->GetTrianglesPerInstance() * subAreas[i]->GetCount())) << i;
        EXPECT_EQ(draw.numVertices, UINT(m_pArea->GetVertexCount())) << i;
        EXPECT_EQ(draw.streams[0].stride, 24u);
        before += subAreas[i]->GetCount();
    }
}

TEST_F(GrassRenderTest, SubAreasAtOrBeyondTheDrawDistanceAreSkipped)
{
    // The viewer is put outside the surface's corner so the sub-areas lie at different distances.
    const D3DXVECTOR3 viewer(-3.0f, -3.0f, 0.0f);
    // Setting the viewer first fills each sub-area's distance before the draw, so the nearest one
    // can be found.
    m_pArea->SetViewerPosition(viewer);
    const auto& subAreas = m_pArea->GetSubAreas();
    ASSERT_GE(subAreas.size(), 2u);
    float nearest = 1e30f;
    for (const GrassSubArea* s : subAreas)
        nearest = std::min(nearest, s->GetDistance());
    // Exactly the nearest sub-area's distance: nothing is drawn.
    m_pController->SetMaxDrawDistance(nearest);
    Draw(viewer);
    EXPECT_TRUE(m_Device.Draws().empty());
    EXPECT_EQ(m_pArea->GetRenderedSubAreas(), 0);
    // The cut is strict: a sub-area is drawn only when its distance is below the limit. Just past
    // the nearest distance, exactly one is drawn.
    m_pController->SetMaxDrawDistance(nearest + 0.001f);
    Draw(viewer);
    EXPECT_EQ(m_pArea->GetRenderedSubAreas(), 1);
}

TEST_F(GrassRenderTest, FrustumCullingSkipsWhatTheCameraDoesNotSee)
{
    struct Case
    {
        bool culling, lookingAway;
        bool drawn;
    };
    // Without culling, grass is drawn even when the camera looks away. With culling, it is drawn
    // only when the camera looks down at it.
    const Case cases[] = {{false, true, true}, {true, true, false}, {true, false, true}};
    for (const Case& c : cases) {
        ApplyCamera(c.lookingAway);
        m_pController->SetUseFrustumCulling(c.culling);
        Draw();
        EXPECT_EQ(!m_Device.Draws().empty(), c.drawn) << c.culling << c.lookingAway;
        EXPECT_EQ(m_pArea->IsVisible(), !c.culling || !c.lookingAway);
        if (!c.drawn) {
            EXPECT_EQ(m_pArea->GetRenderedSubAreas(), 0);
        }
    }
}

TEST_F(GrassRenderTest, TheShaderConstantsCarryTheGridFogAndSettings)
{
    DXUtil::FogRecord fog;
    fog.mode = 3;
    fog.color = 0xFF336699u;
    fog.start = 100.0f;
    fog.end = 300.0f;
    fog.density = 0.25f;
    m_pController->SetFog(fog);
    DXUtil::FogRecord second;
    second.end = 50.0f;
    second.color = 0xFFFF0000u;
    m_pController->SetSecondFog(second);
    m_pController->SetMaxDrawDistance(5000.0f);
    m_pController->SetAmbient(D3DXVECTOR4(0.25f, 0.5f, 0.75f, 1.0f));
    m_pController->SetLightingScaleBias(D3DXVECTOR4(0.5f, 0.9f, 0.4f, 0.4f));
    Draw(D3DXVECTOR3(1.0f, 2.0f, 3.0f));

    const float pi = 3.1415927f;
    struct Case
    {
        UINT reg;
        D3DXVECTOR4 value;
    };
    // Derived values: 0.125 = 1/8 of the grid, 0.005 = 1/(300 - 100), 0.02 = 1/50 for the second
    // fog, 0.2/0.4/0.6 = 0x33/0x66/0x99 over 255 from the fog colour, and 4000 = 5000 - 1000 with
    // 0.001 = 1/1000.
    const Case cases[] = {
        {0, {0, 0.5f, 1, 2}},
        {8, {-0.161616161f, 0.0083333002f, -0.00019840999f, 0.0000027557310f}},
        {10, {1.07f, 0, 0, 0}},
        {17, {4, pi / 2, pi, 2 * pi}},
        {19, {0.5f, 0.9f, 0.4f, 0.4f}},
        {20, {0.125f, 0.125f, 1, 0}},
        {21, {8, 8, 0, 0}},
        {22, {100, 300, 0.005f, 0.25f}},
        {27, {0, 0, 1, 0}},
        {28, {0.999f, 300, 0.005f, 1}},
        {29, {0.999f, 50, 0.02f, 0}},
        {30, {0.2f, 0.4f, 0.6f, 1}},
        {31, {1, 0, 0, 1}},
        {37, {4000, 0.001f, 5000, 5000}},
        {38, {0.25f, 0.5f, 0.75f, 1}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(VectorNear(Constant(m_Device, c.reg), c.value)) << "c" << c.reg;
    // Only x, y and z carry the viewer, so w is masked to 0 before comparing.
    const D3DXVECTOR4 viewer = Constant(m_Device, 32);
    EXPECT_TRUE(VectorNear(D3DXVECTOR4(viewer.x, viewer.y, viewer.z, 0), D3DXVECTOR4(1, 2, 3, 0)));
    // The exact sine coefficients, bit for bit.
    EXPECT_EQ(Constant(m_Device, 8).x, -0.161616161f);
    // The state table of the shader path, undone after the draw.
    EXPECT_EQ(m_Device.Draws().back().fvf, 0u);
    // The cached stage state must match the device, meaning the shader path's state changes were
    // put back.
    EXPECT_EQ(m_pCache->GetTextureStageState(0, D3DTSS_COLOROP), m_Device.StageStateValue(0, D3DTSS_COLOROP));
}

TEST_F(GrassRenderTest, ABrokenShaderFileDrawsFixedFunctionAndIsLoggedOnce)
{
    // An unknown instruction replaces the linear shader text, so assembly fails for the default
    // fog mode.
    AddFile("GrassFogLinear.vsh", "vs.1.1\nfrob r0, v0\n");
    TestSupport::LogCapture log;
    // Three frames check that the fixed-function fallback happens on each frame while the error is
    // logged once.
    for (int frame = 0; frame < 3; ++frame) {
        Draw();
        ASSERT_FALSE(m_Device.Draws().empty());
        EXPECT_EQ(m_Device.Draws().back().vertexShader, nullptr);
        EXPECT_EQ(m_Device.Draws().back().fvf, GrassArea::kGrassFVF);
    }
    const std::string text = log.Text();
    const std::string expected = "Error while generating grass. Failed to assemble shader from file \"GrassFogLinear.vsh\"";
    EXPECT_EQ(text.find(expected), 0u) << text;
    // Searching again from position 1 finds no second copy, so the message appears only once, at
    // the very start.
    EXPECT_EQ(text.find(expected, 1), std::string::npos) << text;
}

TEST_F(GrassRenderTest, ProjectionShadowsNeedTheirTextureAndFlag)
{
    D3DXMATRIX projection;
    D3DXMatrixScaling(&projection, 2.0f, 3.0f, 4.0f);
    m_pArea->SetProjectionMatrix(projection);
    m_pController->SetUseProjectionShadows(true);
    // Shadows are switched on but no texture is set yet, so the ordinary shader is still used.
    Draw();
    EXPECT_EQ(m_Device.Draws().back().vertexShader, m_pController->GetVertexShader());

    IDirect3DTexture9* shadow = nullptr;
    ASSERT_EQ(m_Device.CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &shadow, nullptr), D3D_OK);
    m_pArea->SetProjectionTexture(shadow);
    Draw();
    EXPECT_EQ(m_Device.Draws().back().vertexShader, m_pController->GetProjectionVertexShader());
    EXPECT_EQ(m_Device.Draws().back().textures[1], shadow);
    // A scaling matrix is diagonal, so its first two rows, whichever way they are stored, read
    // (2,0,0,0) and (0,3,0,0).
    EXPECT_TRUE(VectorNear(Constant(m_Device, 27), D3DXVECTOR4(2, 0, 0, 0)));
    EXPECT_TRUE(VectorNear(Constant(m_Device, 28), D3DXVECTOR4(0, 3, 0, 0)));
    // Both the area and the device drop their references before the texture is released, so
    // neither keeps a freed pointer.
    m_pArea->SetProjectionTexture(nullptr);
    m_Device.SetTexture(1, nullptr);
    shadow->Release();
}

} // namespace
} // namespace VegetationTest::grass_render_test
