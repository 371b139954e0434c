// Leaves on the fake device: the shader constants of a draw, the wind scale,
// the shader files chosen by the fog, the controller's list file and order.
#include "SpecialEffects/Leaves.h"
#include "SpecialEffects/LeavesController.h"

#include "SpecialEffects/ShaderFile.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/SceneFixture.h"
#include "Utils/TuningControl.h"
#include "VegetationFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "TestPaths.h"

namespace VegetationTest::leaves_test {
namespace {

// Fixture: a scene package with two leaf cards, one at the origin and one 20 units up y, plus an
// object that has no cards. It also sets up a camera 100 units up z and a controller over the
// loaded scene, which each test fills with AddLeaves.
class LeavesTest : public SceneTest::SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        CScenePackageWriter writer;
        AddLeafMaterial(writer);
        AddLeafCard(writer, "Snow_fir_branch01", Translation(0, 0, 0));
        AddLeafCard(writer, "Tree_branch01", Translation(0, 20, 0));
        // An object with no card, so AddLeaves can be shown failing with the "0 meshes" error.
        writer.AddGeomObject("Empty_branch");
        AddFile("leaves.sss", writer.Serialize());
        m_pScene->Load("leaves.sss", nullptr);
        // A camera high above the origin, looking down at the cards.
        m_pCamera = std::make_unique<Camera>("Top");
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, 0.0f, 0.0f, 100.0f);
        m_pCamera->SetWorldMatrix(world);
        // Applied before it becomes the scene's camera, so the camera has taken its world matrix
        // before the controller and the draws read the view from it.
        m_pCamera->Apply(nullptr);
        m_pScene->SetCurrentCamera(m_pCamera.get());
        // Made last because it is built over the loaded scene.
        m_pController = std::make_unique<LeavesController>(m_pScene.get());
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp. The controller goes before the camera and
        // the scene it works on. The scene lets go of the camera before the camera is freed, so it
        // never holds a dangling pointer.
        m_pController.reset();
        m_pScene->SetCurrentCamera(nullptr);
        m_pCamera.reset();
        SceneFixture::TearDown();
    }

    // RenderFrame is wrapped in a scene on the fake device, so its draws and constant writes are
    // recorded and can be inspected afterwards.
    void Draw()
    {
        m_Device.BeginScene();
        m_pController->RenderFrame();
        m_Device.EndScene();
    }

    std::unique_ptr<Camera> m_pCamera;
    std::unique_ptr<LeavesController> m_pController;
};

// Reads and assembles all three shader files for every fog mode. Modes 0 and 3 name the same
// files, so those texts are checked twice. The assembler's error text is added to the failure
// message.
TEST_F(LeavesTest, EveryShaderTextAssembles)
{
    for (DWORD mode : {0u, 1u, 2u, 3u})
        for (const std::string& file : {LeavesController::ShaderFile(mode, true), LeavesController::ShaderFile(mode, false),
                                        LeavesController::ProjectionShaderFile(mode)}) {
            std::string text, errors;
            std::vector<DWORD> code;
            ASSERT_TRUE(ReadShaderFile(file.c_str(), text)) << file;
            EXPECT_TRUE(AssembleShaderText(text, code, errors)) << file << ": " << errors;
        }
}

// The table gives the mapping: modes 0 and 3 give the Linear files, 1 gives Exp and 2 gives Exp2,
// with a lit, an unlit and a projection name for each.
TEST_F(LeavesTest, FogModeChoosesTheShaderFiles)
{
    struct Case
    {
        DWORD mode;
        const char* lit;
        const char* unlit;
        const char* projection;
    };
    const Case cases[] = {
        {0, "LeavesFogLinear.vsh", "LeavesNoLightingFogLinear.vsh", "LeavesProjShadowsFogLinear.vsh"},
        {1, "LeavesFogExp.vsh", "LeavesNoLightingFogExp.vsh", "LeavesProjShadowsFogExp.vsh"},
        {2, "LeavesFogExp2.vsh", "LeavesNoLightingFogExp2.vsh", "LeavesProjShadowsFogExp2.vsh"},
        {3, "LeavesFogLinear.vsh", "LeavesNoLightingFogLinear.vsh", "LeavesProjShadowsFogLinear.vsh"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LeavesController::ShaderFile(c.mode, true), c.lit);
        EXPECT_EQ(LeavesController::ShaderFile(c.mode, false), c.unlit);
        EXPECT_EQ(LeavesController::ProjectionShaderFile(c.mode), c.projection);
    }

    // Pairs are made once per file: modes 0 and 3 share theirs, and an unlit
    // object gets a shader of its own.
    Leaves* lit = m_pController->AddLeaves("Snow_fir_branch01");
    Leaves* unlit = m_pController->AddLeaves("Tree_branch01");
    ASSERT_TRUE(lit && unlit);
    unlit->SetLighting(false);
    DXUtil::FogRecord fog;
    fog.mode = 0;
    m_pController->SetFog(fog);
    ASSERT_NE(lit->GetVertexShader(), nullptr);
    ASSERT_NE(unlit->GetVertexShader(), nullptr);
    EXPECT_NE(lit->GetVertexShader(), unlit->GetVertexShader());
    EXPECT_NE(lit->GetProjectionVertexShader(), nullptr);
    // Baseline taken after the linear shaders exist. Later counts are measured against it.
    const std::size_t created = m_Device.CountCalls("CreateVertexShader");
    IDirect3DVertexShader9* linear = lit->GetVertexShader();
    fog.mode = 3;
    m_pController->SetFog(fog);
    // Mode 3 names the same files as mode 0, so no shader is created and the lit leaves keep the
    // same pointer.
    EXPECT_EQ(m_Device.CountCalls("CreateVertexShader"), created);
    EXPECT_EQ(lit->GetVertexShader(), linear);
    fog.mode = 2;
    m_pController->SetFog(fog);
    // Exp2 is new, so exactly three shaders are made: the lit one, the unlit one and the single
    // projection one.
    EXPECT_EQ(m_Device.CountCalls("CreateVertexShader"), created + 3);
    EXPECT_NE(lit->GetVertexShader(), linear);
}

// Checks every constant register a draw writes. The distort rows are the set distorts times the
// wind scale: with min = max = 0.6, 20, 10 and 5 become 12, 6 and 3 in c11, c12 and c13.
TEST_F(LeavesTest, ADrawSetsTheWaveConstants)
{
    Leaves* leaves = m_pController->AddLeaves("Snow_fir_branch01");
    ASSERT_NE(leaves, nullptr);
    DXUtil::FogRecord fog;
    fog.mode = 3;
    fog.start = 10.0f;
    fog.end = 110.0f;
    fog.density = 0.5f;
    m_pController->SetFog(fog);
    leaves->SetWaveDistort(20.0f, 10.0f, 5.0f);
    leaves->SetWaveDirX(D3DXVECTOR4(-0.004f, 0.021f, 0.025f, 0.048f));
    leaves->SetWaveDirY(D3DXVECTOR4(0.044f, -0.119f, 0.015f, -0.052f));
    leaves->SetWaveSpeed(D3DXVECTOR4(0.3f, 0.3f, 0.3f, 0.3f));
    leaves->SetLightingWaveScale(D3DXVECTOR4(0.2f, 0.4f, 0.1f, 0.1f));
    leaves->SetLightingScaleBias(D3DXVECTOR4(0.2f, 0.9f, 0.0f, 0.0f));
    leaves->SetWaveFrequency(1.7f);
    // Equal wind bounds: the scale is that value whatever the noise says.
    leaves->SetWindMaxScale(0.6f);
    leaves->SetWindMinScale(0.6f);
    leaves->SetWindChangeFrequency(0.2f);
    leaves->SetAmbient(0.5f, 0.6f, 0.7f, 1.0f);
    // Done once all setters have run, so a single frame writes every constant checked below.
    Draw();

    ASSERT_FALSE(m_Device.Draws().empty());
    // Each recorded draw must have used this leaves' shader, not another one left on the device.
    for (const auto& draw : m_Device.Draws())
        EXPECT_EQ(draw.vertexShader, leaves->GetVertexShader()) << draw.method;
    const float pi = 3.1415927f;
    struct Case
    {
        UINT reg;
        D3DXVECTOR4 value;
    };
    // c20 carries the fog start 10, end 110 and density 0.5. c25 starts with the wave frequency
    // 1.7. c26 is the ambient as set. c14 to c19 are the direction, speed and lighting vectors
    // unchanged.
    const Case cases[] = {
        {0, {0, 0.5f, 1, 2}},
        {8, {-0.16161616f, 0.0083333f, -0.00019841f, 0.0000027557310f}},
        {10, {1.07f, 0, 0, 0}},
        {11, {12, 12, 12, 12}},
        {12, {6, 6, 6, 6}},
        {13, {3, 3, 3, 3}},
        {14, {-0.004f, 0.021f, 0.025f, 0.048f}},
        {15, {0.044f, -0.119f, 0.015f, -0.052f}},
        {16, {0.3f, 0.3f, 0.3f, 0.3f}},
        {17, {4, pi / 2, pi, 2 * pi}},
        {18, {0.2f, 0.4f, 0.1f, 0.1f}},
        {19, {0.2f, 0.9f, 0, 0}},
        {20, {10, 110, 0.01f, 0.5f}},
        {25, {1.7f, 0.01f, 0.001f, 0.0001f}},
        {26, {0.5f, 0.6f, 0.7f, 1.0f}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(VectorNear(Constant(m_Device, c.reg), c.value)) << "c" << c.reg;
    // The time row is checked on its own because its x depends on the clock. Only its sign is
    // fixed, and the other three lanes stay 0.
    const D3DXVECTOR4 time = Constant(m_Device, 1);
    EXPECT_GE(time.x, 0.0f);
    EXPECT_TRUE(VectorNear(D3DXVECTOR4(0, time.y, time.z, time.w), D3DXVECTOR4(0, 0, 0, 0)));

    // c4-c7 and c21-c24: the transposed world-view(-projection).
    D3DXMATRIX worldView, wvp, expected;
    // The expected matrices are built from the object's world matrix and the cache's view and
    // projection. c4 to c7 must hold the transposed world-view-projection and c21 to c24 the
    // transposed world-view.
    D3DXMatrixMultiply(&worldView, &leaves->GetObject()->GetWorldMatrix(), m_pCache->GetTransform(D3DTS_VIEW));
    D3DXMatrixMultiply(&wvp, &worldView, m_pCache->GetTransform(D3DTS_PROJECTION));
    for (auto [reg, matrix] : {std::pair<UINT, D3DXMATRIX>{4, wvp}, {21, worldView}}) {
        D3DXMatrixTranspose(&expected, &matrix);
        for (UINT row = 0; row < 4; ++row)
            EXPECT_TRUE(VectorNear(Constant(m_Device, reg + row), D3DXVECTOR4(&expected.m[row][0])))
                << "c" << reg + row;
    }
    // The blend states belong to the frame step only.
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_ALPHABLENDENABLE), m_Device.RenderStateValue(D3DRS_ALPHABLENDENABLE));
}

// In effect mode the fog goes to the object's own fog fields and no vertex shader is created. Fog
// mode 2 turns the object's fog on and mode 0 turns it off. Colour and density are copied in both
// cases.
TEST_F(LeavesTest, InEffectModeTheFogGoesToTheObjectAndNoShaderIsMade)
{
    m_pController->SetEffectMode(true);
    Leaves* leaves = m_pController->AddLeaves("Snow_fir_branch01");
    ASSERT_NE(leaves, nullptr);
    EXPECT_TRUE(leaves->GetEffectMode());
    struct Case
    {
        DWORD mode;
        bool enabled;
    };
    for (const Case& c : {Case{2, true}, Case{0, false}}) {
        DXUtil::FogRecord fog;
        fog.mode = c.mode;
        fog.color = 0xFF102030u;
        fog.density = 0.125f;
        m_pController->SetFog(fog);
        const GeomObject* object = leaves->GetObject();
        EXPECT_TRUE(object->m_bFogEnableOverride);
        EXPECT_EQ(object->m_bFogEnable, c.enabled);
        EXPECT_EQ(object->m_FogColour, 0xFF102030u);
        EXPECT_FLOAT_EQ(object->m_FogDensity, 0.125f);
    }
    // Zero creations across both SetFog calls: effect mode never builds a shader, whatever the fog
    // mode.
    EXPECT_EQ(m_Device.CountCalls("CreateVertexShader"), 0u);
    EXPECT_EQ(leaves->GetVertexShader(), nullptr);
}

// The sentinels in c18 and c19 are written before the draw. If they survive, the draw wrote
// neither lighting row for unlit leaves. c26 still ends up all ones, and no ambient was set in
// this test.
TEST_F(LeavesTest, UnlitLeavesLeaveTheLightingRegistersAlone)
{
    Leaves* leaves = m_pController->AddLeaves("Snow_fir_branch01");
    ASSERT_NE(leaves, nullptr);
    leaves->SetLighting(false);
    m_pController->SetFog(DXUtil::FogRecord());
    const float sentinel[8] = {7, 7, 7, 7, 8, 8, 8, 8};
    m_Device.SetVertexShaderConstantF(18, sentinel, 2);
    Draw();
    EXPECT_TRUE(VectorNear(Constant(m_Device, 18), D3DXVECTOR4(7, 7, 7, 7)));
    EXPECT_TRUE(VectorNear(Constant(m_Device, 19), D3DXVECTOR4(8, 8, 8, 8)));
    EXPECT_TRUE(VectorNear(Constant(m_Device, 26), D3DXVECTOR4(1, 1, 1, 1)));
}

// These leaves are built directly on the controller rather than added to it, so UpdateWind can be
// driven alone. The current distort is the base distort times the wind scale: 10 × 0.25 = 2.5 in
// x, and 30 × 1.5 = 45 in z.w, which shows a scale above 1 is kept.
TEST_F(LeavesTest, WindScaleFollowsTheNoiseBetweenItsBounds)
{
    Leaves leaves(m_pController.get());
    leaves.SetWaveDistort(10.0f, 20.0f, 30.0f);
    struct Case
    {
        float changeFrequency, minimum, maximum, expected;
    };
    // Change frequency 0 samples the noise at 0, where it is 0: the minimum.
    const Case cases[] = {{0.0f, 0.25f, 1.0f, 0.25f}, {0.2f, 0.6f, 0.6f, 0.6f}, {5.0f, 1.5f, 1.5f, 1.5f}};
    for (const Case& c : cases) {
        leaves.SetWindChangeFrequency(c.changeFrequency);
        leaves.SetWindMinScale(c.minimum);
        leaves.SetWindMaxScale(c.maximum);
        leaves.UpdateWind();
        EXPECT_FLOAT_EQ(leaves.GetCurrentDistortX().x, 10.0f * c.expected);
        EXPECT_FLOAT_EQ(leaves.GetCurrentDistortZ().w, 30.0f * c.expected);
    }
}

// The device's shader is cleared first, so the one recorded at the last draw can only have come
// from the draw itself. The leaves' own shader is used when shadows are on but no projection
// shader is set.
TEST_F(LeavesTest, ProjectionShadowsWithoutTheirShaderDrawWithTheNormalShader)
{
    Leaves* leaves = m_pController->AddLeaves("Snow_fir_branch01");
    ASSERT_NE(leaves, nullptr);
    m_pController->SetFog(DXUtil::FogRecord());
    leaves->SetProjectionVertexShader(nullptr);
    leaves->SetUseProjectionShadows(true);
    m_Device.SetVertexShader(nullptr);
    Draw();
    ASSERT_FALSE(m_Device.Draws().empty());
    EXPECT_EQ(m_Device.Draws().back().vertexShader, leaves->GetVertexShader());
}

// A missing name logs one line. An object with no meshes logs two: the init error, then the add
// error. Neither failure adds leaves, so the count afterwards is 1.
TEST_F(LeavesTest, AddingTakesTheObjectOutOfTheSceneAndMissingObjectsAreLogged)
{
    TestSupport::LogCapture log;
    EXPECT_EQ(m_pController->AddLeaves("Snow_fir_branch09"), nullptr);
    EXPECT_EQ(m_pController->AddLeaves("Empty_branch"), nullptr);
    EXPECT_EQ(log.Text(), "Error while adding leaves. No object with name \"Snow_fir_branch09\"\n"
                          "Error while initializing leaves. Leaves object contain 0 meshes. \n"
                          "Error while adding leaves. Failed to init leaves based on object \"Empty_branch\"\n");
    Leaves* leaves = m_pController->AddLeaves("Tree_branch01");
    ASSERT_NE(leaves, nullptr);
    // A successful add takes the object out of the scene.
    EXPECT_EQ(m_pScene->GetGeomObject("Tree_branch01"), nullptr);
    EXPECT_EQ(m_pController->FindLeaves("Tree_branch01"), leaves);
    // The lookup needs an exact name, so a prefix of the name does not match.
    EXPECT_EQ(m_pController->FindLeaves("Tree_branch0"), nullptr);
    EXPECT_EQ(m_pController->GetLeavesCount(), 1);
    // Index 1 is past the single entry and gives null.
    EXPECT_EQ(m_pController->GetLeaves(1), nullptr);
}

// The camera is 100 units from the first card and about 102 from the second, at (0, 20, 0). So the
// second card is farther and must come first. The first card's key is expected to be -100, its
// negated distance.
TEST_F(LeavesTest, TheFarthestLeavesDrawFirst)
{
    Leaves* near = m_pController->AddLeaves("Snow_fir_branch01");
    Leaves* far = m_pController->AddLeaves("Tree_branch01");
    ASSERT_TRUE(near && far);
    m_pController->UpdateCameraDistances();
    m_pController->SortLeaves();
    EXPECT_EQ(m_pController->GetLeaves(0), far);
    EXPECT_EQ(m_pController->GetLeaves(1), near);
    EXPECT_FLOAT_EQ(near->GetSortKey(), -100.0f);
}

TEST_F(LeavesTest, ShippedTemplatesGiveTheFirAndTreeWaves)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadControlFileStrict(BC_SOURCE_DIR "/resources/Tuning/ControlFile.txt",
                                             TuningControl::kKeepCommented));
    Leaves* fir = m_pController->AddLeaves("Snow_fir_branch01");
    Leaves* tree = m_pController->AddLeaves("Tree_branch01");
    ASSERT_TRUE(fir && tree);
    LeavesController::ApplyTemplate(tuning, fir, "Leaves.Fir");
    LeavesController::ApplyTemplate(tuning, tree, "Leaves.Tree");
    // Null leaves must be accepted without effect.
    LeavesController::ApplyTemplate(tuning, nullptr, "Leaves.Tree");

    struct Case
    {
        Leaves* leaves;
        D3DXVECTOR4 distortX, lightingScale, lightingBias;
        float frequency;
    };
    // The two templates differ only in distort, lighting scale and bias, and frequency. Z distort
    // equals X in both. Directions, speed and wind values are shared.
    const Case cases[] = {
        {fir, {20, 20, 20, 20}, {0.2f, 0.4f, 0.1f, 0.1f}, {0.2f, 0.9f, 0, 0}, 1.0f},
        {tree, {30, 30, 30, 30}, {0.4f, 0.2f, 0.1f, 0}, {0, 0.9f, 0.3f, 0}, 1.7f},
    };
    for (const Case& c : cases) {
        const WaveParameters& w = c.leaves->GetWaves();
        EXPECT_TRUE(VectorNear(w.m_WaveDistortX, c.distortX));
        EXPECT_TRUE(VectorNear(w.m_WaveDistortZ, c.distortX));
        EXPECT_TRUE(VectorNear(w.m_WaveDirX, D3DXVECTOR4(-0.004f, 0.021f, 0.025f, 0.048f)));
        EXPECT_TRUE(VectorNear(w.m_WaveDirY, D3DXVECTOR4(0.044f, -0.119f, 0.015f, -0.052f)));
        EXPECT_TRUE(VectorNear(w.m_WaveSpeed, D3DXVECTOR4(0.3f, 0.3f, 0.3f, 0.3f)));
        EXPECT_TRUE(VectorNear(w.m_LightingWaveScale, c.lightingScale));
        EXPECT_TRUE(VectorNear(w.m_LightingScaleBias, c.lightingBias));
        EXPECT_FLOAT_EQ(c.leaves->GetWaveFrequency(), c.frequency);
        EXPECT_FLOAT_EQ(c.leaves->GetWindChangeFrequency(), 0.2f);
        EXPECT_FLOAT_EQ(c.leaves->GetWindMaxScale(), 1.0f);
        EXPECT_FLOAT_EQ(c.leaves->GetWindMinScale(), 0.6f);
    }
}

TEST_F(LeavesTest, ListFileGroupsObjectsAndBindsTheirValues)
{
    // "[]" keeps the unnamed group. The pattern in brackets picks up Snow_fir_branch01. "[Empty]"
    // has no matching object, so it makes no group. "Tree_(branch" does not parse and is only
    // logged. Tree_branch01 joins "Tree".
    AddFile("leaves.txt", "[]\n"
                          "Snow_fir_branch0[0-9]\n"
                          "[Empty]\n"
                          "Nothing_matches\n"
                          "[Tree]\n"
                          "Tree_(branch\n"
                          "Tree_branch01\n");
    TestSupport::LogCapture log;
    TuningControl tuning;
    // This value is present before the controller binds, so the Tree group's Y speed takes 0.7
    // instead of its own.
    tuning.LoadControlText("Leaves.Tree.WaveSpeed.Y 0.7\n", TuningControl::kKeepCommented);
    // The fixture's controller is replaced by one that reads the list file and binds its values
    // through this tuning under the "Leaves" prefix.
    m_pController.reset();
    m_pController = std::make_unique<LeavesController>(m_pScene.get(), &tuning, "Leaves", "leaves.txt");

    // "[]" names no group (the unnamed one goes on); "[Empty]" matched nothing.
    const auto& groups = m_pController->GetGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first, "");
    EXPECT_EQ(groups[1].first, "Tree");
    EXPECT_EQ(m_pController->GetLeavesCount(), 2);
    EXPECT_NE(log.Text().find("LEAVES: bad object pattern \"Tree_(branch\""), std::string::npos) << log.Text();

    Leaves* tree = m_pController->FindLeaves("Tree_branch01");
    ASSERT_NE(tree, nullptr);
    EXPECT_FLOAT_EQ(tree->GetWaves().m_WaveSpeed.y, 0.7f);
    EXPECT_FLOAT_EQ(tree->GetWaves().m_WaveDirY.w, -0.002f);
    EXPECT_FLOAT_EQ(tree->GetWaveFrequency(), 0.02f);
    EXPECT_TRUE(tuning.Exists("Ambient.Leaves.Tree_branch01.G"));
    tuning.GetValue("Leaves.Tree.WaveFrequency") = 0.5f;
    // Writing the value does not change the leaves by itself. The change notification is what
    // pushes it through the binding.
    tuning.OnValueChanged(0.5f, "Leaves.Tree.WaveFrequency");
    EXPECT_FLOAT_EQ(tree->GetWaveFrequency(), 0.5f);

    // The bindings go with the controller.
    m_pController.reset();
    // Notifying after the controller is gone must not touch its freed leaves. This only passes if
    // its bindings left with it.
    tuning.OnValueChanged(0.9f, "Leaves.Tree.WaveFrequency");
}

TEST_F(LeavesTest, ALeavingControllerTakesOnlyItsOwnTunedValueBindings)
{
    // Another owner listening to the leaves' paths keeps its bindings when
    // the leaves go, single-path and many-path alike.
    AddFile("leaves.txt", "[Tree]\nTree_branch01\n");
    TuningControl tuning;
    std::vector<std::string> calls;
    // Bindings from another owner are registered before the controller exists. One covers a single
    // path, the other three ambient paths at once.
    tuning.RegisterCallback("Leaves.Tree.WaveFrequency", [&](float) { calls.push_back("frequency"); });
    tuning.RegisterCallback3("Ambient.Leaves.Tree_branch01.R", "Ambient.Leaves.Tree_branch01.G",
                             "Ambient.Leaves.Tree_branch01.B", [&](float, float, float) { calls.push_back("ambient"); });
    m_pController.reset();
    m_pController = std::make_unique<LeavesController>(m_pScene.get(), &tuning, "Leaves", "leaves.txt");
    ASSERT_NE(m_pController->FindLeaves("Tree_branch01"), nullptr);
    // The other owner's path, one only the leaves bind, and a many-path one.
    const std::pair<const char*, std::size_t> owners[] = {
        {"Leaves.Tree.WaveFrequency", 1}, {"Leaves.Tree.WaveSpeed.X", 0}, {"Ambient.Leaves.Tree_branch01.G", 1}};
    // While the controller lives, each path has the other owner's bindings plus one of the
    // controller's. WaveSpeed.X has the controller's only.
    for (const auto& [path, others] : owners)
        EXPECT_EQ(tuning.CountBindings(path), others + 1) << path;
    m_pController.reset();
    // Edits below would reach freed objects through a binding left behind.
    for (const auto& [path, others] : owners)
        ASSERT_EQ(tuning.CountBindings(path), others) << path;

    calls.clear();
    tuning.OnValueChanged(0.5f, "Leaves.Tree.WaveFrequency");
    tuning.OnValueChanged(0.5f, "Ambient.Leaves.Tree_branch01.G");
    tuning.OnValueChanged(0.5f, "Leaves.Tree.WaveSpeed.X");
    // The G notification alone fires the three-path callback. WaveSpeed.X reaches no one, and the
    // order follows the notifications.
    EXPECT_EQ(calls, (std::vector<std::string>{"frequency", "ambient"}));
}

} // namespace
} // namespace VegetationTest::leaves_test
