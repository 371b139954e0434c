// The special-effect renderers drawn headless through the GL device: a
// blurred dot spreads, the bright pass keeps only bright pixels, the glow
// adds light around a bright object, a projected shadow darkens the
// receiver under the caster, the texture mixer blends its two layers and a
// lens-flare billboard lands where its corners say.
#include "SpecialEffects/BillBoard.h"
#include "SpecialEffects/BlurRender.h"
#include "Graphics/BufferManager.h"
#include "SpecialEffects/Glow.h"
#include "SpecialEffects/LensFlaresSystem.h"
#include "SpecialEffects/ProjectionShadows.h"
#include "Graphics/ResourceManager.h"
#include "SpecialEffects/TextureMixer.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Graphics/Mesh.h"
#include "Platform/Random.h"
#include "Scene/GeomObjectFixture.h"
#include "Utils/Storage.h"
#include "scenepack/ScenePackageWriter.h"
#include "SpecialEffectFixtures.h"
#include "support/GLDeviceFixture.h"
#include "support/MemoryStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace special_effects_pixel_test {

using namespace TestSupport;

namespace {

constexpr float kPi = 3.14159265f;

int Red(std::uint32_t pixel)
{
    return int((pixel >> 16) & 0xFF);
}

class SpecialEffectsPixelTest : public GLDeviceFixture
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
        // The blurs' sample patterns are drawn from the generator: the one a
        // starting program has, whichever tests drew from it before.
        Platform::SRand(1);
    }
    void TearDown() override
    {
        for (IDirect3DTexture9* texture : m_Textures)
            texture->Release();
        m_Textures.clear();
        m_pScene.reset();
        CVertexBufferManager::DeleteInstance();
        CIndexBufferManager::DeleteInstance();
        m_pCache->NotifyDeviceLost();
        m_pCache->SetDevice(nullptr);
        GLDeviceFixture::TearDown();
    }

    // A managed A8R8G8B8 texture whose texel (x, y) is colour(x, y); released by the fixture.
    IDirect3DTexture9* MakeTexture(UINT width, UINT height, const std::function<D3DCOLOR(UINT, UINT)>& colour)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        if (!texture)
            return nullptr;
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x) {
                const D3DCOLOR c = colour(x, y);
                std::memcpy(static_cast<BYTE*>(locked.pBits) + y * UINT(locked.Pitch) + 4 * x, &c, 4);
            }
        texture->UnlockRect(0);
        m_Textures.push_back(texture);
        return texture;
    }
    IDirect3DTexture9* MakeTarget(UINT width, UINT height)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                          &texture, nullptr),
                  D3D_OK);
        if (texture)
            m_Textures.push_back(texture);
        return texture;
    }
    std::vector<std::uint32_t> ReadTexture(IDirect3DTexture9* texture)
    {
        IDirect3DSurface9* surface = nullptr;
        if (!texture || texture->GetSurfaceLevel(0, &surface) != D3D_OK)
            return {};
        std::vector<std::uint32_t> pixels = ReadTarget(surface);
        surface->Release();
        return pixels;
    }

    CResourceManager* m_pCache = CResourceManager::GetInstance();
    std::vector<IDirect3DTexture9*> m_Textures;
    std::unique_ptr<Scene> m_pScene;
};

TEST_F(SpecialEffectsPixelTest, ABlurDrawnOnlyNearItsContentEqualsTheWholeBlur)
{
    // The settings of the three blurs the program runs: the glow's (nine
    // samples in two draws, black around), the shadow's (four samples, five
    // passes, over the grey the silhouettes are drawn on), the reflection's.
    struct Case
    {
        const char* name;
        int passes, samples;
        float spread;
        bool modulate;
        D3DCOLOR background;
        bool content;  // false: the background alone, and no rectangles
    };
    const Case cases[] = {
        {"glow", 3, 9, 0.012f, true, 0x00000000u, true},
        {"shadow", 5, 4, 0.006f, false, 0x80808080u, true},
        {"light background", 2, 3, 0.01f, false, 0xFFFFFFFFu, true},
        {"shadow without casters", 5, 4, 0.006f, false, 0x80808080u, false},
    };
    // Content: small patches, one against the left and top edges (the
    // samples mirror there), two close enough for their reach to overlap.
    const RECT patches[] = {{0, 0, 6, 9}, {60, 70, 70, 76}, {74, 72, 80, 90}, {150, 30, 156, 34}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* source = MakeTexture(192, 128, [&](UINT x, UINT y) {
            for (const RECT& r : patches)
                if (c.content && LONG(x) >= r.left && LONG(x) < r.right && LONG(y) >= r.top && LONG(y) < r.bottom)
                    return D3DCOLOR(0xFF000000u | ((x * 37u) & 0xFFu) << 16 | ((y * 53u) & 0xFFu) << 8 |
                                    ((x * y) & 0xFFu));
            return c.background;
        });
        ASSERT_NE(source, nullptr);
        CRandomBlur blur(m_device, source, 128, 192, c.modulate);
        blur.SetBlurParameters(c.passes, c.samples, c.spread);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        const std::vector<std::uint32_t> whole = ReadTexture(blur.Render());
        blur.SetContentRects(c.content ? std::vector<RECT>(std::begin(patches), std::end(patches)) : std::vector<RECT>(),
                             c.background);
        const std::vector<std::uint32_t> near = ReadTexture(blur.Render());
        m_device->EndScene();
        ASSERT_EQ(whole.size(), 192u * 128u);
        ASSERT_EQ(near.size(), whole.size());
        int differing = 0;
        for (std::size_t i = 0; i < whole.size(); ++i)
            if (whole[i] != near[i] && differing++ < 5)
                ADD_FAILURE() << "pixel " << i % 192 << "," << i / 192 << ": whole " << std::hex << whole[i]
                              << ", near the content " << near[i];
        EXPECT_EQ(differing, 0);
        // The blur spreads: the patches reach pixels that held the background.
        EXPECT_NE(whole[std::size_t(73 * 192 + 72)], c.background);
    }
}

TEST_F(SpecialEffectsPixelTest, ABlurDrawnOnlyWhereItIsReadEqualsTheWholeBlurThere)
{
    // The reflection's smoothing (a picture everywhere, read where the water
    // is) and the glow's (content known too, nine samples in two draws).
    struct Case
    {
        const char* name;
        int passes, samples;
        float spread;
        bool modulate;
        bool content;  // patches on black, with their rectangles; else a picture everywhere
    };
    const Case cases[] = {
        {"reflection", 5, 4, 0.006f, false, false},
        {"glow", 3, 9, 0.012f, true, true},
    };
    const RECT patches[] = {{60, 70, 70, 76}, {100, 60, 104, 64}, {170, 110, 176, 116}};
    // One against the corner (the samples mirror there), one in the middle.
    const RECT read[] = {{0, 0, 20, 14}, {90, 50, 130, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* source = MakeTexture(192, 128, [&](UINT x, UINT y) {
            const bool lit = !c.content || std::any_of(std::begin(patches), std::end(patches), [&](const RECT& r) {
                return LONG(x) >= r.left && LONG(x) < r.right && LONG(y) >= r.top && LONG(y) < r.bottom;
            });
            return lit ? D3DCOLOR(0xFF000000u | ((x * 37u) & 0xFFu) << 16 | ((y * 53u) & 0xFFu) << 8 | ((x * y) & 0xFFu))
                       : D3DCOLOR(0);
        });
        ASSERT_NE(source, nullptr);
        CRandomBlur blur(m_device, source, 128, 192, c.modulate);
        blur.SetBlurParameters(c.passes, c.samples, c.spread);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        const std::vector<std::uint32_t> whole = ReadTexture(blur.Render());
        if (c.content)
            blur.SetContentRects(std::vector<RECT>(std::begin(patches), std::end(patches)), 0);
        blur.SetNeededRects(std::vector<RECT>(std::begin(read), std::end(read)));
        const std::vector<std::uint32_t> part = ReadTexture(blur.Render());
        m_device->EndScene();
        ASSERT_EQ(whole.size(), 192u * 128u);
        ASSERT_EQ(part.size(), whole.size());
        int differing = 0, compared = 0;
        for (const RECT& r : read)
            for (LONG y = r.top; y < r.bottom; ++y)
                for (LONG x = r.left; x < r.right; ++x) {
                    const std::size_t i = std::size_t(y) * 192 + std::size_t(x);
                    ++compared;
                    if (whole[i] != part[i] && differing++ < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << ": whole " << std::hex << whole[i]
                                      << ", drawn where read " << part[i];
                }
        EXPECT_EQ(differing, 0) << "of " << compared;
        // Far from what is read the blur was not drawn.
        const std::size_t far = std::size_t(113) * 192 + 173;
        EXPECT_NE(whole[far] & 0xFFFFFFu, 0u);
        EXPECT_EQ(part[far] & 0xFFFFFFu, 0u);
    }
}

TEST_F(SpecialEffectsPixelTest, ABlurredDotSpreadsAndKeepsItsLight)
{
    // A 4 x 4 white block in the middle of a black 32 x 32 picture.
    IDirect3DTexture9* source = MakeTexture(32, 32, [](UINT x, UINT y) {
        return (x >= 14 && x < 18 && y >= 14 && y < 18) ? 0xFFFFFFFFu : 0xFF000000u;
    });
    ASSERT_NE(source, nullptr);
    CRandomBlur blur(m_device, source, 32, 32, false);
    blur.SetBlurParameters(3, 8, 0.06f);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    IDirect3DTexture9* result = blur.Render();
    m_device->EndScene();
    ASSERT_NE(result, nullptr);
    ASSERT_NE(result, source);
    const std::vector<std::uint32_t> pixels = ReadTexture(result);
    ASSERT_EQ(pixels.size(), 32u * 32u);
    auto at = [&](int x, int y) { return Red(pixels[std::size_t(y) * 32 + std::size_t(x)]); };
    // The centre dims, the black ring around the block lights up, the
    // corners stay dark, and the light is about what the block held.
    EXPECT_LT(at(15, 15), 250);
    EXPECT_GT(at(15, 15), 20);
    EXPECT_GT(at(12, 15), 5);
    EXPECT_GT(at(15, 19), 5);
    EXPECT_LT(at(1, 1), 3);
    double total = 0.0;
    for (std::uint32_t p : pixels)
        total += Red(p);
    EXPECT_NEAR(total / 255.0, 16.0, 4.0);
}

TEST_F(SpecialEffectsPixelTest, TheBrightPassKeepsOnlyPixelsAboveTheThreshold)
{
    // Left half (0.6, 0.5, 0.45): sum 1.55; right half (0.5, 0.5, 0.49): sum 1.49.
    const D3DCOLOR bright = D3DCOLOR_ARGB(255, 153, 128, 115);
    const D3DCOLOR dull = D3DCOLOR_ARGB(255, 128, 128, 125);
    IDirect3DTexture9* source = MakeTexture(8, 8, [&](UINT x, UINT) { return x < 4 ? bright : dull; });
    IDirect3DTexture9* target = MakeTarget(8, 8);
    ASSERT_TRUE(source && target);
    {
        CBrillianceSelector selector(m_device, source, target);
        ASSERT_TRUE(selector.IsValid());
        EXPECT_TRUE(selector.ValidateDevice());
        selector.SetParameters(D3DXCOLOR(0.0f, 0.0f, 0.0f, 1.0f), D3DXVECTOR3(0.5f, 0.5f, 0.5f));
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        EXPECT_EQ(selector.Render(), D3D_OK);
        m_device->EndScene();
    }
    const std::vector<std::uint32_t> pixels = ReadTexture(target);
    ASSERT_EQ(pixels.size(), 64u);
    EXPECT_TRUE(ColourNear(pixels[8 * 3 + 1] | 0xFF000000u, bright, 2));
    EXPECT_TRUE(ColourNear(pixels[8 * 3 + 6] | 0xFF000000u, 0xFF000000u, 2));
}

TEST_F(SpecialEffectsPixelTest, GlowAddsLightAroundABrightObject)
{
    Glow glow;
    ASSERT_EQ(glow.Init(m_device, 64, 64, 64), 0);
    glow.SetUseTextureSpaceOptimization(false);
    glow.SetUseAdvancedSettings(true);
    glow.SetAdvancedParameters(0.06f, 3, 8);
    glow.SetNumAdds(2);
    // The "object" is a white square drawn into the glow target.
    glow.AddObjectCallback([this] {
        D3DVIEWPORT9 viewport{};
        m_device->GetViewport(&viewport);
        m_pCache->SetRenderState(D3DRS_ZENABLE, FALSE);
        DrawQuad(28.0f, 28.0f, 36.0f, 36.0f, 0.0f, 0xFFFFFFFF);
    });
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    glow.Render();
    m_device->EndScene();
    ASSERT_NE(glow.GetBlurredTexture(), nullptr);

    // Light around the square, none far from it; the viewport is as before.
    EXPECT_GT(Red(Pixel(32, 32)), 40);
    EXPECT_GT(Red(Pixel(25, 32)), 5);
    EXPECT_GT(Red(Pixel(32, 39)), 5);
    EXPECT_LT(Red(Pixel(2, 2)), 3);
    D3DVIEWPORT9 viewport{};
    m_device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 64u);
}

TEST_F(SpecialEffectsPixelTest, AProjectedShadowDarkensTheReceiverUnderTheCaster)
{
    // A ground box whose top face is the plane z = 0, 20 wide.
    ScenePackWriter::CScenePackageWriter writer;
    writer.AddMaterial("Ground");
    writer.AddMesh(writer.AddGeomObject("Ground"),
                   SceneTest::BoxMesh("Ground", 10.0f, ScenePackWriter::Vec3{0.0f, 0.0f, -10.0f}));
    CMemoryStorage files;
    files.Add("ground.sss", writer.Serialize());
    Storage::GetMainStorage()->AddStorage(&files, true);
    m_pScene = std::make_unique<Scene>(m_device);
    m_pScene->Load("ground.sss", nullptr);
    Storage::GetMainStorage()->RemoveStorage(&files);
    ASSERT_NE(m_pScene->GetGeomObject("Ground"), nullptr);

    // Viewer and projector look straight down from z = 10 (cameras look
    // along their local -z).
    auto makeCamera = [](const char* name) {
        auto camera = std::make_unique<Camera>(name);
        D3DXMATRIX local;
        D3DXMatrixTranslation(&local, 0.0f, 0.0f, 10.0f);
        camera->SetLocalMatrix(local);
        camera->UpdateWorldMatrix(nullptr);
        camera->SetAspect(1.0f);
        camera->SetFieldOfView(kPi / 2.0f);
        return camera;
    };
    auto viewer = makeCamera("Viewer");
    auto projector = makeCamera("Projector");
    viewer->Apply(nullptr);

    // Mid-grey (neutral) with a black square in the middle: the caster's shadow.
    IDirect3DTexture9* shadow = MakeTexture(16, 16, [](UINT x, UINT y) {
        return (x >= 6 && x < 10 && y >= 6 && y < 10) ? 0xFF000000u : 0xFF808080u;
    });
    ProjectionShadows shadows(m_pScene.get());
    shadows.SetCamera(viewer.get());
    shadows.SetProjectionCamera(projector.get());
    shadows.SetTexture(shadow);
    shadows.AddShadowedObject("Ground");
    ASSERT_TRUE(shadows.ValidateDevice());
    shadows.SetCameraAndUpdate(viewer.get());

    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    // The scene pass left the ground lit in a mid colour.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF806040, 1.0f, 0);
    m_pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_pCache->SetRenderState(D3DRS_ZENABLE, FALSE);
    shadows.RenderShadowedObjects(viewer.get());
    m_device->EndScene();

    // The square's shadow falls in the middle of the view; elsewhere the
    // receiver keeps its colour (2 x 128/255 = 1.004).
    EXPECT_TRUE(ColourNear(Pixel(32, 32), 0xFF000000u, 3)) << std::hex << Pixel(32, 32);
    EXPECT_TRUE(ColourNear(Pixel(8, 8), 0xFF806040u, 3)) << std::hex << Pixel(8, 8);
    EXPECT_TRUE(ColourNear(Pixel(56, 40), 0xFF806040u, 3)) << std::hex << Pixel(56, 40);
    // Every receiver mesh has its own material back.
    EXPECT_NE(m_pScene->GetGeomObject("Ground")->GetMesh(0)->GetMaterial(), nullptr);
}

TEST_F(SpecialEffectsPixelTest, TheMixerBlendsItsTwoLayersHalfAndHalf)
{
    IDirect3DTexture9* red = MakeTexture(8, 8, [](UINT, UINT) { return 0xFFFF0000u; });
    IDirect3DTexture9* blue = MakeTexture(8, 8, [](UINT, UINT) { return 0xFF0000FFu; });
    IDirect3DTexture9* target = MakeTarget(16, 16);
    ASSERT_TRUE(red && blue && target);
    struct Case
    {
        int mode;
        int technique;
        D3DCOLOR expected;
    };
    // Technique 1 multiplies (red x blue = black); 4 and 5 mix with a = 128/255.
    const Case cases[] = {
        {0, 1, 0xFF000000u},
        {1, 4, D3DCOLOR_ARGB(255, 127, 0, 128)},
        {2, 5, D3DCOLOR_ARGB(255, 128, 0, 127)},
    };
    for (const Case& c : cases) {
        TextureMixer mixer(red, blue, target, 1.0f, 1.0f);
        mixer.SetMixMode(c.mode);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        EXPECT_EQ(mixer.Render(m_device), S_OK) << c.mode;
        m_device->EndScene();
        EXPECT_EQ(mixer.GetTechnique(), c.technique);
        const std::vector<std::uint32_t> pixels = ReadTexture(target);
        ASSERT_EQ(pixels.size(), 256u);
        EXPECT_TRUE(ColourNear(pixels[8 * 16 + 8] | 0xFF000000u, c.expected, 2))
            << c.mode << " " << std::hex << pixels[8 * 16 + 8];
    }
}

TEST_F(SpecialEffectsPixelTest, ABillboardCoversItsSquareAdditively)
{
    CMemoryStorage files;
    // White: alpha from luminance makes it opaque.
    files.Add("Flare01.bmp", SpecialEffectTest::MakeBmp(8, 8, 255, 255, 255));
    Storage::GetMainStorage()->AddStorage(&files, true);
    D3DXMATRIX placement;
    D3DXMatrixTranslation(&placement, 32.0f, 24.0f, 0.0f);
    {
        BillBoard billBoard(m_device, "Flare01.bmp", 16, placement, true);
        Storage::GetMainStorage()->RemoveStorage(&files);
        ASSERT_NE(billBoard.GetTexture(), nullptr);
        billBoard.m_Alpha = 128;
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.0f, 0);
        billBoard.Render2D();
        m_device->EndScene();
    }
    // 16 pixels wide around (32, 24): x 24..39, y 16..31; white at half alpha added.
    const D3DCOLOR lit = D3DCOLOR_ARGB(255, 0xA0, 0xA0, 0xA0);
    EXPECT_TRUE(ColourNear(Pixel(25, 17), lit, 2)) << std::hex << Pixel(25, 17);
    EXPECT_TRUE(ColourNear(Pixel(38, 30), lit, 2)) << std::hex << Pixel(38, 30);
    EXPECT_TRUE(ColourNear(Pixel(22, 24), 0xFF202020u, 1));
    EXPECT_TRUE(ColourNear(Pixel(32, 33), 0xFF202020u, 1));
}

TEST_F(SpecialEffectsPixelTest, FlaresShowWhenTheSunPointPassesTheDepthTestAndNotBehindAWall)
{
    CMemoryStorage files;
    files.Add("Flare01.bmp", SpecialEffectTest::MakeBmp(8, 8, 255, 255, 255));
    Storage::GetMainStorage()->AddStorage(&files, true);
    Camera viewer("Viewer");
    viewer.UpdateWorldMatrix(nullptr);
    viewer.SetAspect(1.0f);
    viewer.SetFieldOfView(kPi / 2.0f);
    viewer.Apply(nullptr);
    // The sun ahead and a little right: on screen near (36.8, 32); its one
    // flare sits at the opposite point, near (27.2, 32).
    D3DXMATRIX sun;
    D3DXMatrixTranslation(&sun, 3.0f, 0.0f, -20.0f);
    for (bool wall : {false, true}) {
        LensFlaresSystem flares(m_device, sun, 0.0f, 0.0f);
        flares.SetHideAngles(0.0f, 0.0f);
        flares.AddFlare("Flare01.bmp", 8, 1.0f);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        m_pCache->SetRenderState(D3DRS_ZENABLE, TRUE);
        m_pCache->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        m_pCache->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        if (wall)
            DrawQuad(32.0f, 26.0f, 44.0f, 38.0f, 0.0f, 0xFF000000);  // nearest depth, black
        flares.Render(&viewer);
        m_device->EndScene();
        EXPECT_EQ(flares.GetVisibility(), wall ? 0.0f : 1.0f);
        if (wall) {
            EXPECT_TRUE(ColourNear(Pixel(27, 32), 0xFF000000u, 1)) << std::hex << Pixel(27, 32);
        } else {
            EXPECT_GT(Red(Pixel(27, 32)), 200) << std::hex << Pixel(27, 32);
            // The point that counted samples changed no pixel.
            EXPECT_TRUE(ColourNear(Pixel(37, 32), 0xFF000000u, 1)) << std::hex << Pixel(37, 32);
        }
    }
    Storage::GetMainStorage()->RemoveStorage(&files);
}

} // namespace

} // namespace special_effects_pixel_test
