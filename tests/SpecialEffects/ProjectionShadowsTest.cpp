// Projection shadows on the recording fake device with a small scene: the
// texture matrix, the three receiver recipes, validation, the receiver pass
// and the texture's ownership.
#include "Graphics/Mesh.h"
#include "SpecialEffects/ProjectionShadows.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/GeomObjectFixture.h"
#include "Scene/Map.h"
#include "Scene/Material.h"
#include "Scene/SceneFixture.h"
#include "SpecialEffectFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace projection_shadows_test {

using namespace TestSupport;

namespace {

// Used only for the cameras' field of view: kPi / 2 is a 90 degree view, so a camera at distance d
// sees d units either side of the point straight ahead (tan 45 degrees = 1).
constexpr float kPi = 3.14159265f;

// Builds a camera by translation alone, so it keeps its default orientation, which these tests
// treat as looking straight down. The world matrix is refreshed with no parent at once, so view
// matrices are valid before any Apply.
std::unique_ptr<Camera> LookingDownFrom(const char* name, float x, float y, float height)
{
    auto camera = std::make_unique<Camera>(name);
    D3DXMATRIX local;
    D3DXMatrixTranslation(&local, x, y, height);
    camera->SetLocalMatrix(local);
    camera->UpdateWorldMatrix(nullptr);
    camera->SetAspect(1.0f);
    camera->SetFieldOfView(kPi / 2.0f);
    return camera;
}

// Each test gets a loaded town scene with three meshes (Square01 holds Grass and Cobbles boxes,
// Road01 one Cobbles box), a viewer at height 50, a projector at (5, 0, 40), a 16x16 shadow
// texture and a ProjectionShadows over the scene, all inside one BeginScene/EndScene pair.
class ProjectionShadowsTest : public SceneTest::SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        ScenePackWriter::CScenePackageWriter writer;
        writer.AddMaterial("Grass");
        writer.AddMaterial("Cobbles");
        auto& square = writer.AddGeomObject("Square01");
        writer.AddMesh(square, SceneTest::BoxMesh("Grass", 10.0f, {0.0f, 0.0f, -10.0f}));
        writer.AddMesh(square, SceneTest::BoxMesh("Cobbles", 5.0f, {20.0f, 0.0f, -5.0f}));
        writer.AddMesh(writer.AddGeomObject("Road01"), SceneTest::BoxMesh("Cobbles", 3.0f, {-20.0f, 0.0f, -3.0f}));
        AddFile("town.sss", writer.Serialize());
        // The scene is loaded before the ProjectionShadows is built, so the object names the tests
        // add can be found in it.
        m_pScene->Load("town.sss", nullptr);
        m_pViewer = LookingDownFrom("Viewer", 0.0f, 0.0f, 50.0f);
        m_pProjector = LookingDownFrom("Projector", 5.0f, 0.0f, 40.0f);
        m_pViewer->Apply(nullptr);
        // The fixture holds its own reference to this texture and drops it in TearDown; tests hand
        // it in through Connect.
        m_Device.CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_pShadow, nullptr);
        m_pShadows = std::make_unique<ProjectionShadows>(m_pScene.get());
        m_Device.BeginScene();
    }
    void TearDown() override
    {
        m_Device.EndScene();
        // The effect is destroyed before the fixture drops its reference, so it never outlives the
        // texture handed to it.
        m_pShadows.reset();
        if (m_pShadow)
            m_pShadow->Release();
        SceneFixture::TearDown();
    }
    // Tests that need an enabled effect call this before ValidateDevice; without both cameras
    // validation fails (see WithoutCamerasNothingIsEnabledOrDrawn).
    void Connect()
    {
        m_pShadows->SetCamera(m_pViewer.get());
        m_pShadows->SetProjectionCamera(m_pProjector.get());
        m_pShadows->SetTexture(m_pShadow);
    }

    std::unique_ptr<Camera> m_pViewer;
    std::unique_ptr<Camera> m_pProjector;
    IDirect3DTexture9* m_pShadow = nullptr;
    std::unique_ptr<ProjectionShadows> m_pShadows;
};

// The texture matrix takes viewer camera-space positions, not world positions, so each world point
// goes through the viewer's view matrix first and is divided by w afterwards, as a projected
// texture lookup would.
TEST_F(ProjectionShadowsTest, TheTextureMatrixTakesCameraSpaceToTheProjectorsTexture)
{
    Connect();
    ASSERT_TRUE(m_pShadows->ValidateDevice());
    // Validation comes first: while disabled, SetCameraAndUpdate leaves the matrix as it was.
    m_pShadows->SetCameraAndUpdate(m_pViewer.get());
    struct Case
    {
        D3DXVECTOR3 world;
        float u, v;
    };
    // The projector at (5, 0, 40) looking down with a 90 degree view: the
    // ground point under it is the texture's centre, 40 units aside its edge.
    const Case cases[] = {{{5, 0, 0}, 0.5f, 0.5f}, {{45, 0, 0}, 1.0f, 0.5f}, {{5, 20, 0}, 0.5f, 0.25f}};
    for (const Case& c : cases) {
        D3DXVECTOR3 cameraSpace;
        D3DXVec3TransformCoord(&cameraSpace, &c.world, &m_pViewer->GetViewMatrix());
        D3DXVECTOR4 texture;
        const D3DXVECTOR4 point(cameraSpace.x, cameraSpace.y, cameraSpace.z, 1.0f);
        // w is kept, because the recipes mark the coordinates D3DTTFF_PROJECTED and the divide
        // happens at lookup. Worked case: (45, 0, 0) lies 40 units beside the projector's ground
        // point at depth 40, which is the view's edge, so u = 1.
        D3DXVec4Transform(&texture, &point, m_pShadows->GetTextureMatrix());
        EXPECT_NEAR(texture.x / texture.w, c.u, 1e-4f) << c.world.x << "," << c.world.y;
        // v runs opposite to the projector's up; only its distance from the centre is fixed.
        EXPECT_NEAR(std::fabs(texture.y / texture.w - 0.5f), std::fabs(c.v - 0.5f), 1e-4f);
    }
}

TEST_F(ProjectionShadowsTest, TheThreeRecipesSetTheirStates)
{
    Connect();
    Material* material = m_pScene->FindMaterial("Grass");
    ASSERT_NE(material, nullptr);
    // 77 must reappear as D3DRS_ALPHAREF in the alpha recipe, showing that the recipe takes the
    // material's alpha reference.
    material->SetAlphaRef(77);
    struct Expect
    {
        char kind;  // 'r' render state, 't' stage state of stage, 's' sampler state
        DWORD stage, type, value;
    };
    // These match the texture matrix test: camera-space position as input, four components,
    // projective divide.
    const DWORD projected = D3DTSS_TCI_CAMERASPACEPOSITION;
    const DWORD flags = D3DTTFF_COUNT4 | D3DTTFF_PROJECTED;
    // DESTCOLOR/SRCCOLOR blending gives 2 * src * dest, so the grey border 0x7F (about 0.5) leaves
    // the receiver about unchanged outside the projector's view. Only the listed states are
    // checked.
    const Expect plain[] = {
        {'t', 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {'t', 0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
        {'t', 0, D3DTSS_TEXCOORDINDEX, projected},   {'t', 0, D3DTSS_TEXTURETRANSFORMFLAGS, flags},
        {'s', 0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER}, {'s', 0, D3DSAMP_BORDERCOLOR, 0x7F7F7F},
        {'t', 1, D3DTSS_COLOROP, D3DTOP_DISABLE},    {'r', 0, D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR},
        {'r', 0, D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR}, {'r', 0, D3DRS_ALPHABLENDENABLE, TRUE},
        {'r', 0, D3DRS_ZWRITEENABLE, FALSE},         {'r', 0, D3DRS_ALPHATESTENABLE, FALSE},
    };
    // Unlike plain, the border is white and the texture factor 0x7F7F7F is added at stage 1; stage
    // 3 reads alpha with its transform off, and alpha testing uses the material's reference.
    const Expect alpha[] = {
        {'s', 0, D3DSAMP_BORDERCOLOR, 0xFFFFFF},     {'t', 1, D3DTSS_COLOROP, D3DTOP_ADD},
        {'t', 1, D3DTSS_COLORARG2, D3DTA_TFACTOR},   {'t', 2, D3DTSS_COLOROP, D3DTOP_SUBTRACT},
        {'t', 3, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},   {'t', 3, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
        {'t', 4, D3DTSS_COLOROP, D3DTOP_DISABLE},    {'r', 0, D3DRS_TEXTUREFACTOR, 0x7F7F7F},
        {'r', 0, D3DRS_ALPHAREF, 77},                {'r', 0, D3DRS_ALPHATESTENABLE, TRUE},
    };
    // The shadow moves to stage 1 with projected coordinates and is subtracted from the current
    // colour; depth bias is 0 and no depth is written.
    const Expect lightMapped[] = {
        {'t', 1, D3DTSS_COLOROP, D3DTOP_SUBTRACT},   {'t', 1, D3DTSS_COLORARG1, D3DTA_CURRENT},
        {'t', 1, D3DTSS_COLORARG2, D3DTA_TEXTURE},   {'t', 1, D3DTSS_TEXCOORDINDEX, projected},
        {'s', 1, D3DSAMP_BORDERCOLOR, 0xFFFFFF},     {'t', 2, D3DTSS_COLOROP, D3DTOP_SUBTRACT},
        {'t', 2, D3DTSS_COLORARG1, D3DTA_TEXTURE},   {'t', 3, D3DTSS_COLOROP, D3DTOP_DISABLE},
        {'r', 0, D3DRS_DEPTHBIAS, 0},                {'r', 0, D3DRS_ZWRITEENABLE, FALSE},
    };
    // Each recipe runs between a push and a pop, so one table never sees another recipe's
    // leftovers. States are read back from the cache by kind: render, stage or sampler.
    auto check = [&](const char* name, const std::function<void()>& apply, const auto& table) {
        m_pCache->PushStates();
        apply();
        for (const Expect& e : table) {
            const DWORD actual = e.kind == 'r'   ? m_pCache->GetRenderState(e.type)
                                 : e.kind == 't' ? m_pCache->GetTextureStageState(e.stage, e.type)
                                                 : m_pCache->GetSamplerState(e.stage, e.type);
            EXPECT_EQ(actual, e.value) << name << " " << e.kind << e.stage << " " << e.type;
        }
        m_pCache->PopStates();
    };
    check("plain", [&] { m_pShadows->SetReceiverStates(); }, plain);
    // Checked after the pop, so the texture binding outlives PopStates.
    EXPECT_EQ(m_Device.BoundTexture(0), m_pShadow);
    check("alpha", [&] { m_pShadows->SetAlphaReceiverStates(material); }, alpha);
    check("light-mapped", [&] { m_pShadows->SetLightMappedReceiverStates(material); }, lightMapped);
    EXPECT_EQ(m_Device.BoundTexture(1), m_pShadow);
    // The pops put everything back.
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_ONE));
}

TEST_F(ProjectionShadowsTest, ReceiversDrawOnceWithTheRecipeAndGetTheirMaterialsBack)
{
    Connect();
    m_pShadows->AddShadowedObject("Square01");
    m_pShadows->AddShadowedObject("Road01");
    GeomObject* square = m_pScene->GetGeomObject("Square01");
    IMeshMaterial* own = square->GetMesh(0)->GetMaterial();
    auto* grass = dynamic_cast<Material*>(own);
    // The light map is switched on before validation so the test can see validation switch it off.
    grass->SetMapEnabled(kMapKindLight, true);
    ASSERT_TRUE(m_pShadows->ValidateDevice());
    EXPECT_TRUE(m_pShadows->IsEnabled());
    // The scene pass needs no light map under the shadow any more.
    EXPECT_FALSE(grass->IsMapEnabled(kMapKindLight));

    m_pShadows->SetCameraAndUpdate(m_pViewer.get());
    // The draw must leave the state stack as deep as it found it; an unpaired push or pop would
    // show here.
    const std::size_t depth = m_pCache->GetStateDepth();
    m_Device.ClearDraws();
    m_pShadows->RenderShadowedObjects(m_pViewer.get());
    EXPECT_EQ(m_pCache->GetStateDepth(), depth);
    // One draw per mesh: Square01's two plus Road01's one.
    ASSERT_EQ(m_Device.Draws().size(), 3u);
    for (const CFakeDraw& draw : m_Device.Draws()) {
        EXPECT_EQ(draw.textures[0], m_pShadow);
        EXPECT_EQ(draw.renderStates[D3DRS_SRCBLEND], DWORD(D3DBLEND_DESTCOLOR));
        EXPECT_EQ(draw.stageStates[0][D3DTSS_TEXCOORDINDEX], DWORD(D3DTSS_TCI_CAMERASPACEPOSITION));
        // The receiver pass uses the fixed-function pipeline, with no shaders bound.
        EXPECT_EQ(draw.vertexShader, nullptr);
        EXPECT_EQ(draw.pixelShader, nullptr);
    }
    // After drawing, each mesh has its own material and matching transparency again.
    EXPECT_EQ(square->GetMesh(0)->GetMaterial(), own);
    EXPECT_EQ(square->GetMesh(0)->IsTransparent(), own->HasAlpha());
    EXPECT_EQ(m_Device.BoundTexture(0), nullptr);
}

// With no receivers, validation still succeeds and rendering issues no draw.
TEST_F(ProjectionShadowsTest, EmptyListsValidateAndDrawNothing)
{
    Connect();
    EXPECT_TRUE(m_pShadows->ValidateDevice());
    m_Device.ClearDraws();
    m_pShadows->RenderShadowedObjects(m_pViewer.get());
    EXPECT_TRUE(m_Device.Draws().empty());
}

TEST_F(ProjectionShadowsTest, WithoutCamerasNothingIsEnabledOrDrawn)
{
    m_pShadows->AddShadowedObject("Square01");
    LogCapture log;
    m_pShadows->SetCamera(nullptr);
    m_pShadows->SetProjectionCamera(nullptr);
    EXPECT_EQ(log.Text(), "ERROR: Trying to add NULL as camera for projection shadows\n"
                          "ERROR: Trying to add NULL as proj camera for projection shadows\n");
    EXPECT_FALSE(m_pShadows->ValidateDevice());
    EXPECT_FALSE(m_pShadows->IsEnabled());
    // Disabled: SetCameraAndUpdate changes nothing, not even the matrix.
    const D3DXMATRIX before = *m_pShadows->GetTextureMatrix();
    m_pShadows->SetProjectionCamera(m_pProjector.get());
    m_pShadows->SetCameraAndUpdate(m_pViewer.get());
    EXPECT_EQ(*m_pShadows->GetTextureMatrix(), before);

    // Enabled, then a null viewing camera: stored, nothing drawn.
    m_pShadows->SetCamera(m_pViewer.get());
    ASSERT_TRUE(m_pShadows->ValidateDevice());
    m_Device.ClearDraws();
    // A null viewing camera is accepted but produces no draw.
    m_pShadows->RenderShadowedObjects(nullptr);
    EXPECT_TRUE(m_Device.Draws().empty());
}

TEST_F(ProjectionShadowsTest, AFailedValidationSwitchesTheShadowsOff)
{
    Connect();
    m_pShadows->AddShadowedObject("Square01");
    // Every validation returns a failure here, so this covers the path where the device rejects
    // the recipe.
    m_Device.SetValidator([](const CFakeDevice&) { return D3DERR_UNSUPPORTEDCOLOROPERATION; });
    const std::size_t depth = m_pCache->GetStateDepth();
    EXPECT_FALSE(m_pShadows->ValidateDevice());
    EXPECT_FALSE(m_pShadows->IsEnabled());
    // Even when validation fails it leaves the state stack as deep as before.
    EXPECT_EQ(m_pCache->GetStateDepth(), depth);
    m_Device.ClearDraws();
    m_pShadows->RenderShadowedObjects(m_pViewer.get());
    EXPECT_TRUE(m_Device.Draws().empty());
}

TEST_F(ProjectionShadowsTest, MissingNamesAndFilesAreLogged)
{
    LogCapture log;
    // An empty name is dropped without a log line: the expected text has entries only for the
    // other three calls.
    m_pShadows->AddShadowedObject("");
    m_pShadows->AddShadowedObject("Nowhere");
    m_pShadows->AddAlphaShadowedObject("Nothing");
    m_pShadows->LoadTexture("NoShadow.bmp");
    EXPECT_EQ(log.Text(), "ERROR: Trying to add NULL to shadowed objects. Object name: \"Nowhere\"\n"
                          "ERROR: Trying to add NULL to alpha shadowed objects. Object name: \"Nothing\"\n"
                          "Error: Failed to open projection texture file name \"NoShadow.bmp\".\n");
    EXPECT_TRUE(m_pShadows->GetShadowedObjects().empty());
    EXPECT_EQ(m_pShadows->GetTexture(), nullptr);
    EXPECT_FALSE(m_pShadows->IsAlphaShadowed(nullptr));
}

TEST_F(ProjectionShadowsTest, ALoadedTextureIsOwnedAndCounted)
{
    AddFile("Shadow.bmp", SpecialEffectTest::MakeBmp(8, 8, 128, 128, 128));
    const UINT before = m_pCache->GetLoadedTextureMemory();
    m_pShadows->LoadTexture("Shadow.bmp");
    IDirect3DTexture9* loaded = m_pShadows->GetTexture();
    ASSERT_NE(loaded, nullptr);
    // 8 x 8 texels at 4 bytes each: 256 bytes added to the cache's count.
    EXPECT_EQ(m_pCache->GetLoadedTextureMemory(), before + 8u * 8u * 4u);
    // Handing in another texture releases the owned one.
    loaded->AddRef();
    const ULONG held = FakeRefCount(loaded);
    m_pShadows->SetTexture(m_pShadow);
    EXPECT_EQ(FakeRefCount(loaded), held - 1);
    loaded->Release();
}

} // namespace

} // namespace projection_shadows_test
