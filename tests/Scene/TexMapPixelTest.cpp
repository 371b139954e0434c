// Texture maps on the GL device: an alpha map made from a colour image
// blends by its brightness, and six face images become a cube whose faces
// hold their images.
#include "Scene/Map.h"

#include "Graphics/ResourceManager.h"
#include "TextureMapRig.h"
#include "support/GLDeviceFixture.h"
#include "support/ImageFixtures.h"

#include <gtest/gtest.h>

namespace tex_map_pixel_test {

using namespace TestSupport;

namespace {

class TexMapPixelTest : public GLDeviceFixture
{
protected:
    // The early return covers a base fixture that failed or skipped (no usable GL device), so
    // nothing below touches a null device. The format cache and cube registry are process-wide,
    // and resetting them keeps choices and cubes from an earlier test out of this one.
    void SetUp() override
    {
        GLDeviceFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        CResourceManager::GetInstance()->SetDevice(m_device);
        ResetTextureFormatCache();
        EnvironmentCubeRegistry::Clear();
    }
    void TearDown() override
    {
        // Textures go before the device does.
        m_pCache.reset();
        // Cleared again on the way out so that no registry entry outlives the device its cube was
        // made on.
        EnvironmentCubeRegistry::Clear();
        ResetTextureFormatCache();
        CResourceManager::GetInstance()->SetDevice(nullptr);
        GLDeviceFixture::TearDown();
    }

    // Draws a white quad over the whole black target, unlit. Plain: the
    // texture's colour. Blended: white by the texture's alpha.
    void DrawTextured(IDirect3DBaseTexture9* texture, bool blendByAlpha)
    {
        // Opaque black under a blend of source alpha and inverse source alpha leaves white times
        // alpha. An alpha of 0x30 therefore reads back as 0x303030.
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        m_device->SetTexture(0, texture);
        // Point sampling on both filters makes each half of the target take exactly one texel of a
        // two-texel image, with no mixing of the two brightnesses.
        m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        // Blended draws take their colour from the white vertex colour, so only the texture's
        // alpha shows. Plain draws show the texture's own colour.
        m_device->SetTextureStageState(0, D3DTSS_COLORARG1, blendByAlpha ? D3DTA_DIFFUSE : D3DTA_TEXTURE);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, blendByAlpha);
        m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // With no depth test, no culling and no lighting, neither the quad's depth nor its winding
        // can drop it, and its vertex colour stays white.
        m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
        // A failed ASSERT returns only from this helper. The calling test goes on, and its pixel
        // checks then fail.
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        DrawQuad(0, 0, 64, 64, 0.5f, 0xFFFFFFFFu);
        m_device->EndScene();
        // Unbinding leaves stage 0 empty before the test's map or cache releases the texture.
        m_device->SetTexture(0, nullptr);
    }

    // The default cache has no device. Each test replaces it with one made on m_device, and
    // TearDown drops it before the device goes.
    std::unique_ptr<CTestTextureCache> m_pCache = std::make_unique<CTestTextureCache>();
};

// One DXT1 block of a single RGB565 colour.
void AppendSolidBlock(Bytes& out, std::uint16_t colour)
{
    // Both DXT1 endpoint colours are the same and all 2-bit indices are zero, so every texel of
    // the 4 x 4 block takes that colour. Each block is 8 bytes.
    for (int i = 0; i < 2; ++i)
        AppendLe16(out, colour);
    AppendLe32(out, 0);
}

} // namespace

TEST_F(TexMapPixelTest, AlphaFromBrightnessBlendsOnTheDevice)
{
    // Left texel mean 0x30, right texel mean 0xC0.
    PackageImages package;
    package.Add("fade.jpg", PngBytes(2, 1, [](UINT x, UINT) { return x == 0 ? 0xFF203040u : 0xFFB0C0D0u; }));
    m_pCache = std::make_unique<CTestTextureCache>(m_device);
    AlphaMap map;
    map.LoadFromMessage(MakeTextureMapMessage({"fade.jpg"}, 2, 1), package.lookup, m_pCache.get(), "");
    ASSERT_NE(map.GetCurrentTexture(), nullptr);

    DrawTextured(map.GetCurrentTexture(), true);

    // Pixel (16, 32) lies in the left half of the 64-wide target and samples texel 0, whose alpha
    // is (0x20 + 0x30 + 0x40) / 3 = 0x30. Over black this gives 0x303030, within 2 per channel.
    EXPECT_TRUE(ColourNear(Pixel(16, 32), 0xFF303030u, 2));
    EXPECT_TRUE(ColourNear(Pixel(48, 32), 0xFFC0C0C0u, 2));
}

TEST_F(TexMapPixelTest, SixFaceImagesFillTheCube)
{
    PackageImages package;
    const char* names[] = {"px.png", "nx.png", "py.png", "ny.png", "pz.png", "nz.png"};
    const std::uint32_t colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    for (int face = 0; face < 6; ++face)
        package.Add(names[face], PngBytes(4, 4, [&](UINT, UINT) { return colours[face]; }));
    m_pCache = std::make_unique<CTestTextureCache>(m_device);
    EnvironmentMap map;
    map.LoadFromMessage(MakeTextureMapMessage({"px.png", "nx.png", "py.png", "ny.png", "pz.png", "nz.png"}, 4, 4),
                        package.lookup, m_pCache.get(), "");
    IDirect3DCubeTexture9* cube = map.GetCubeTexture();
    ASSERT_NE(cube, nullptr);
    // The cube is registered under the name of its first face image.
    EXPECT_EQ(EnvironmentCubeRegistry::Find("px.png"), cube);
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::uint32_t texel = 0;
        // Pitch + 4 is row 1, column 1, an interior texel 4 bytes wide. Alpha is masked off so
        // that only the face colour is compared.
        std::memcpy(&texel, static_cast<const std::uint8_t*>(locked.pBits) + locked.Pitch + 4, 4);
        cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
        EXPECT_EQ(texel & 0xFFFFFFu, colours[face] & 0xFFFFFFu) << "face " << face;
    }
}

TEST_F(TexMapPixelTest, HalvedCompressedTextureShowsItsSecondLevel)
{
    // 8 x 8 red over a 4 x 4 green second level.
    Bytes dds = DdsHeader(8, 8, 2, DdsPixelFormat::FourCC(std::uint32_t(D3DFMT_DXT1)));
    // Level 0 is 8 x 8, which is four blocks of RGB565 red. The one block after them is the 4 x 4
    // level in green.
    for (int block = 0; block < 4; ++block)
        AppendSolidBlock(dds, 0xF800);
    AppendSolidBlock(dds, 0x07E0);
    PackageImages package;
    package.Add("tiles.dds", dds);
    m_pCache = std::make_unique<CTestTextureCache>(m_device);

    CHalvingModifier halving;
    // The size modifier is static on Map, so it is set only around this load and cleared right
    // after, before any other map can see it.
    Map::SetTextureSizeModifier(&halving);
    DiffuseMap map;
    map.LoadFromMessage(MakeTextureMapMessage({"tiles.dds"}, 8, 8), package.lookup, m_pCache.get(), "");
    Map::SetTextureSizeModifier(nullptr);
    auto* texture = static_cast<IDirect3DTexture9*>(map.GetCurrentTexture());
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_DXT1);
    // A width of 4 shows that the top level was dropped, so the green second level is now level 0
    // and fills the quad.
    EXPECT_EQ(desc.Width, 4u);

    DrawTextured(texture, false);
    EXPECT_TRUE(ColourNear(Pixel(32, 32), 0xFF00FF00u, 2));
}

} // namespace tex_map_pixel_test
