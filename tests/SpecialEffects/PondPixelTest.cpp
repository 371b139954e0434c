// The pond drawn headless through the GL device with the shipped water
// effect: a bright box standing above the water, drawn with the mirrored
// camera into a reflection target, shows up in the water where its mirror
// image belongs, upside down, and nowhere else; the depth pass fills its
// R16F target with the under-water path; a box under the water shows through
// where it lies and darkens with the depth.
#include "Graphics/BufferManager.h"
#include "Graphics/EffectManager.h"
#include "Graphics/ResourceManager.h"
#include "SpecialEffects/WaterfallPond.h"
#include "Scene/Camera.h"
#include "Platform/Image/PixelFormat.h"
#include "Scene/GeomObject.h"
#include "scenepack/ScenePackageWriter.h"
#include "support/FakeMeshServices.h"
#include "support/GLDeviceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace pond_pixel_test {

using namespace TestSupport;
using namespace ScenePackWriter;

namespace {

constexpr int kSize = 64;

int Brightness(std::uint32_t pixel)
{
    return int((pixel >> 16) & 0xFF) + int((pixel >> 8) & 0xFF) + int(pixel & 0xFF);
}

class PondPixelTest : public GLDeviceFixture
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
        // Compiled effects belong to the device they were made on.
        EffectManager::DeleteInstance();
    }
    void TearDown() override
    {
        for (IDirect3DTexture9* texture : m_Textures)
            texture->Release();
        m_Objects.clear();
        EffectManager::DeleteInstance();
        CVertexBufferManager::DeleteInstance();
        CIndexBufferManager::DeleteInstance();
        if (m_device)
        {
            for (DWORD i = 0; i < 8; ++i)
                m_device->SetTexture(i, nullptr);
            m_pCache->NotifyDeviceLost();
        }
        m_pCache->SetDevice(nullptr);
        GLDeviceFixture::TearDown();
    }

    GeomObject* Build(const std::string& name, const MeshData& mesh)
    {
        ScenePack::GeomObject& message = m_Writer.AddGeomObject(name);
        m_Writer.AddMesh(message, mesh);
        m_Objects.emplace_back(new GeomObject(message, &m_Scene));
        m_Objects.back()->UpdateWorldMatrix(nullptr);
        return m_Objects.back().get();
    }

    // One texel of the colour: a flat bump map is (128, 128, 255).
    IDirect3DTexture9* SolidTexture(D3DCOLOR colour)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        texture->LockRect(0, &locked, nullptr, 0);
        std::memcpy(locked.pBits, &colour, 4);
        texture->UnlockRect(0);
        m_Textures.push_back(texture);
        return texture;
    }

    // The pixel where a world point lands through the camera as it is now.
    static std::pair<int, int> Project(const Camera& camera, const D3DXVECTOR3& point)
    {
        D3DXMATRIX viewProjection;
        D3DXMatrixMultiply(&viewProjection, &camera.GetViewMatrix(), &camera.GetProjectionMatrix());
        D3DXVECTOR3 ndc;
        D3DXVec3TransformCoord(&ndc, &point, &viewProjection);
        return {int((ndc.x + 1.0f) * 0.5f * kSize), int((1.0f - ndc.y) * 0.5f * kSize)};
    }

    // Low over the water, looking along +y and a little down.
    static void LookAcrossTheWater(Camera& camera)
    {
        const D3DXVECTOR3 eye(0, -30, 4);
        D3DXVECTOR3 forward(0, 30, -4);
        D3DXVec3Normalize(&forward, &forward);
        const D3DXVECTOR3 right(1, 0, 0);
        D3DXVECTOR3 up;
        D3DXVec3Cross(&up, &forward, &right);
        if (up.z < 0)
            up = -up;
        const D3DXMATRIX world(right.x, right.y, right.z, 0, up.x, up.y, up.z, 0, -forward.x, -forward.y,
                               -forward.z, 0, eye.x, eye.y, eye.z, 1);
        camera.SetWorldMatrix(world);
        camera.SetAspect(1.0f);
        camera.SetFieldOfView(0.9f);
        camera.SetNearPlane(1.0f);
        camera.SetFarPlane(1000.0f);
    }

    CResourceManager* m_pCache = CResourceManager::GetInstance();
    CScenePackageWriter m_Writer;
    CFakeMeshScene m_Scene;
    std::vector<std::unique_ptr<GeomObject>> m_Objects;
    std::vector<IDirect3DTexture9*> m_Textures;
};

MeshData WaterQuad()
{
    MeshData mesh;
    mesh.positions = {{-20, -20, 0}, {20, -20, 0}, {20, 40, 0}, {-20, 40, 0}};
    mesh.normals.assign(4, Vec3{0, 0, 1});
    mesh.uv0 = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    mesh.material = "Water";
    return mesh;
}

// A box from (x0, y0, z0) to (x1, y1, z1).
MeshData Box(Vec3 low, Vec3 high)
{
    MeshData mesh;
    for (int i = 0; i < 8; ++i)
    {
        mesh.positions.push_back({(i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z});
        mesh.normals.push_back({0, 0, 1});
    }
    mesh.indices = {0, 1, 2, 2, 1, 3, 4, 6, 5, 5, 6, 7, 0, 4, 1, 1, 4, 5,
                    2, 3, 6, 6, 3, 7, 0, 2, 4, 4, 2, 6, 1, 5, 3, 3, 5, 7};
    mesh.material = "Bright";
    return mesh;
}

} // namespace

TEST_F(PondPixelTest, ABrightBoxAboveTheWaterIsMirroredInIt)
{
    GeomObject* water = Build("Water01", WaterQuad());
    GeomObject* box = Build("Lamp01", Box({-6, 8, 2}, {-2, 12, 6}));

    Camera camera("Viewer");
    LookAcrossTheWater(camera);

    m_pCache->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_pCache->SetRenderState(D3DRS_ZENABLE, TRUE);

    // The scene's reflection pass: the mirrored camera draws the box.
    CRenderToTexture reflection;
    ASSERT_EQ(reflection.Init(m_device, true, kSize, kSize, D3DFMT_A8R8G8B8), D3D_OK);
    // A dim blue mirrored sky, so that the water shows where it lies.
    reflection.SetClearColor(0.0f, 0.0f, 0.4f, 1.0f);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    D3DXPLANE mirror;
    const D3DXVECTOR3 level(0, 0, 0), normal(0, 0, 1);
    D3DXPlaneFromPointNormal(&mirror, &level, &normal);
    camera.SetReflectionPlane(mirror);
    camera.SetReflectionMode(true);
    camera.Apply(nullptr);
    ASSERT_EQ(reflection.Begin(true), D3D_OK);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m_pCache->SetTransform(D3DTS_WORLD, &identity);
    box->RenderPart(m_device, 0);
    reflection.End();
    camera.SetReflectionMode(false);
    camera.Apply(nullptr);

    // The pond as the scene sets it up: the shipped file, a flat bump map,
    // no refraction, white reflection shade, full reflection share, no fog.
    CWaterfallPond pond;
    pond.SetEffectFileName("DunmarshWater.fx");
    ASSERT_EQ(pond.SetWaterObject(water), S_OK);
    pond.SetBumpTexture(SolidTexture(0xFF8080FFu));
    pond.SetReflectionTexture(reflection.GetTexture());
    pond.SetUseRefraction(false);
    pond.SetReflectionShadeColor(1, 1, 1);
    pond.SetRefractionShadeColor(0, 0, 0);
    pond.SetBumpTile(1.0f);
    pond.SetCamera(&camera);

    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
    m_pCache->PushStates();
    m_pCache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    pond.Render();
    m_pCache->PopStates();
    m_device->EndScene();
    ASSERT_NE(pond.GetEffect(), nullptr) << pond.GetCompileErrors();

    const std::vector<std::uint32_t> pixels = ReadTarget();
    auto at = [&](const D3DXVECTOR3& p) {
        const auto [x, y] = Project(camera, p);
        EXPECT_TRUE(x >= 0 && x < kSize && y >= 0 && y < kSize) << x << ", " << y;
        return Brightness(pixels[std::size_t(std::clamp(y, 0, kSize - 1)) * kSize + std::size_t(std::clamp(x, 0, kSize - 1))]);
    };
    // The box's mirror image (z negated) is bright; its mirror on the other
    // side of the view, and the water below the image, show the dim sky.
    EXPECT_GT(at({-4, 10, -4}), 400);
    EXPECT_GT(at({-4, 10, -5.5f}), 400);
    for (const D3DXVECTOR3& sky : {D3DXVECTOR3(4, 10, -4), D3DXVECTOR3(-4, 10, -9), D3DXVECTOR3(8, 0, -1)})
    {
        const int b = at(sky);
        EXPECT_GT(b, 30);
        EXPECT_LT(b, 200);
    }
    // Mirrored: the top of the box lies below its foot on the screen.
    EXPECT_GT(Project(camera, {-4, 10, -6}).second, Project(camera, {-4, 10, -2}).second);
    // Above the horizon there is no water, and the box itself is not drawn.
    EXPECT_LT(at({-4, 10, 4}), 10);
    EXPECT_LT(Brightness(pixels[2 * kSize + 2]), 10);
}

namespace {

MeshData FlatQuad(float x0, float y0, float x1, float y1, float z)
{
    MeshData mesh;
    mesh.positions = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
    mesh.normals.assign(4, Vec3{0, 0, 1});
    mesh.indices = {0, 1, 2, 0, 2, 3};
    mesh.material = "Ground";
    return mesh;
}

} // namespace

TEST_F(PondPixelTest, TheDepthPassWritesTheUnderWaterPathAndClipsWhatLiesAbove)
{
    GeomObject* water = Build("Water01", WaterQuad());
    GeomObject* bottom = Build("Bottom01", FlatQuad(-5, -5, 5, 5, -10));
    GeomObject* bridge = Build("Bridge01", FlatQuad(2, -5, 8, 5, 5));

    // Straight down from 30 above the water.
    Camera camera("Viewer");
    const D3DXMATRIX world(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 30, 1);
    camera.SetWorldMatrix(world);
    camera.SetAspect(1.0f);
    camera.SetFieldOfView(0.9f);
    camera.SetNearPlane(1.0f);
    camera.SetFarPlane(1000.0f);
    m_pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_pCache->SetRenderState(D3DRS_LIGHTING, FALSE);

    CWaterfallPond pond;
    ASSERT_EQ(pond.SetWaterObject(water), S_OK);
    pond.SetDepthTextureSize(kSize, kSize);
    ASSERT_EQ(pond.CreateDepthTexture(), D3D_OK);
    pond.AddDepthObject(bottom);
    pond.AddDepthObject(bridge);
    // Along a ray straight down, 10 units under the water: 10 * 0.05 = 0.5.
    pond.SetDepthFactor(0.05f);
    pond.SetCamera(&camera);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    // The scene has applied its camera for the frame before the pond draws.
    camera.Apply(nullptr);
    pond.Render();
    m_device->EndScene();
    ASSERT_TRUE(pond.GetUseDepthTexture());

    IDirect3DTexture9* depth = pond.GetDepthTexture();
    ASSERT_NE(depth, nullptr);
    D3DSURFACE_DESC desc{};
    depth->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_R16F);
    // The red channel as floats, read back in the target's own format.
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(depth->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_R16F, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    ASSERT_EQ(m_device->GetRenderTargetData(level, copy), D3D_OK);
    level->Release();
    std::vector<float> values(std::size_t(kSize) * kSize);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            std::uint16_t half = 0;
            std::memcpy(&half, static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * 2, 2);
            values[std::size_t(y) * kSize + std::size_t(x)] = Platform::HalfToFloat(half);
        }
    copy->UnlockRect();
    copy->Release();
    camera.Apply(nullptr);
    auto red = [&](const D3DXVECTOR3& p) {
        const auto [x, y] = Project(camera, p);
        return values[std::size_t(y) * kSize + std::size_t(x)];
    };
    EXPECT_NEAR(red({0, 0, -10}), 0.5f, 0.01f);
    // Off the axis the ray is longer under the water: 0.05 * 10 * |(3.5, 0, -40)| / 40.
    EXPECT_NEAR(red({3.5f, 0, -10}), 0.5f * std::sqrt(3.5f * 3.5f + 1600.0f) / 40.0f, 0.01f);
    // Only the bridge (clipped away above the water), or nothing at all: the cleared 1.0.
    EXPECT_FLOAT_EQ(red({7, 0, -10}), 1.0f);
    EXPECT_FLOAT_EQ(red({-8, 8, -10}), 1.0f);
}

TEST_F(PondPixelTest, ABrightBoxUnderTheWaterShowsThroughWhereItLiesAndFadesWithDepth)
{
    GeomObject* water = Build("Water01", WaterQuad());
    GeomObject* box = Build("Stone01", Box({-6, 8, -6}, {-2, 12, -2}));
    Camera camera("Viewer");
    LookAcrossTheWater(camera);
    m_pCache->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_pCache->SetRenderState(D3DRS_ZENABLE, TRUE);

    // The scene's refraction pass: the under-water box as the camera sees it.
    CRenderToTexture refraction;
    ASSERT_EQ(refraction.Init(m_device, true, kSize, kSize, D3DFMT_A8R8G8B8), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    camera.Apply(nullptr);
    ASSERT_EQ(refraction.Begin(true), D3D_OK);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m_pCache->SetTransform(D3DTS_WORLD, &identity);
    box->RenderPart(m_device, 0);
    refraction.End();
    m_device->EndScene();

    // Refraction only (black reflection at the smallest Fresnel share), no
    // displacement; the depth pass over the box darkens it towards black.
    const struct
    {
        float attenuation;
        int minimum, maximum;
    } cases[] = {{0.0f, 560, 680}, {4.7f, 150, 400}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attenuation);
        CWaterfallPond pond;
        ASSERT_EQ(pond.SetWaterObject(water), S_OK);
        pond.SetBumpTexture(SolidTexture(0xFF8080FFu));
        pond.SetRefractionTexture(refraction.GetTexture());
        pond.SetReflectionShadeColor(0, 0, 0);
        pond.SetRefractionShadeColor(1, 1, 1);
        pond.SetRefractionFogColor(0, 0, 0);
        pond.SetRefractionAttenuation(c.attenuation);
        pond.SetFresnelPower(60.0f);
        pond.SetBumpTile(1.0f);
        pond.SetDepthTextureSize(kSize, kSize);
        ASSERT_EQ(pond.CreateDepthTexture(), D3D_OK);
        pond.AddDepthObject(box);
        pond.SetDepthFactor(0.01f);
        pond.SetCamera(&camera);

        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
        camera.Apply(nullptr);
        m_pCache->PushStates();
        pond.Render();
        m_pCache->PopStates();
        m_device->EndScene();
        ASSERT_NE(pond.GetEffect(), nullptr) << pond.GetCompileErrors();

        const std::vector<std::uint32_t> pixels = ReadTarget();
        auto at = [&](const D3DXVECTOR3& p) {
            const auto [x, y] = Project(camera, p);
            return Brightness(pixels[std::size_t(y) * kSize + std::size_t(x)]);
        };
        // The box where it lies, not mirrored; the water beside it stays dark.
        const int box = at({-4, 8, -2});
        EXPECT_GE(box, c.minimum);
        EXPECT_LE(box, c.maximum);
        EXPECT_LT(at({4, 8, -2}), 10);
        EXPECT_LT(at({-4, 8, 2}), 10);
    }
}

} // namespace pond_pixel_test
