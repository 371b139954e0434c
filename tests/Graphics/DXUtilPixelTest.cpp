// Textures and shaders that the framework utilities load from files, used on
// the GL device: a colour-keyed texture lets the frame show through, and a
// vertex shader read from disk places and colours what it draws.
#include "Graphics/DXUtil.h"
#include "Graphics/TextureUtils.h"
#include "support/GLDeviceFixture.h"
#include "support/ImageFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace dx_util_pixel_test {

using namespace TestSupport;

namespace {

constexpr D3DCOLOR kClear = 0xFF0000FFu;

struct ColourVertex
{
    float x, y, z;
    D3DCOLOR colour;
};

} // namespace

class DXUtilPixelTest : public GLDeviceFixture
{
protected:
    TempDir m_Dir;
};

TEST_F(DXUtilPixelTest, ColourKeyedTextureFromAFileShowsTheFrameBehindIt)
{
    // Two texels, left to right: the key colour and green (stored blue, green, red).
    Bytes tga = TgaHeader(2, 2, 1, 24, 0);
    for (std::uint8_t byte : {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00})
        tga.push_back(byte);
    const std::string path = m_Dir.Write("keyed.tga", std::string(tga.begin(), tga.end())).string();
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(CreateTrackedTextureFromFile(m_device, path.c_str(), &texture, D3DFMT_A8R8G8B8), D3D_OK);
    ASSERT_EQ(SetTextureColorKey(texture, 0xFFFF00FF), S_OK);

    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->SetTexture(0, texture);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawQuad(0, 0, 64, 64, 0.0f, 0xFFFFFFFF);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    m_device->SetTexture(0, nullptr);
    texture->Release();

    EXPECT_TRUE(ColourNear(Pixel(16, 32), kClear)) << "the keyed half shows the frame";
    EXPECT_TRUE(ColourNear(Pixel(48, 32), 0xFF00FF00u)) << "the other half is drawn";
}

TEST_F(DXUtilPixelTest, VertexShaderFromAFileDrawsWhereItsTextSays)
{
    // Moves everything right by one clip-space unit and passes the colour on.
    const std::string path = m_Dir
                                 .Write("shift.vsh", "vs.1.1\ndcl_position v0\ndcl_color v1\n"
                                                     "add oPos, v0, c4\nmov oD0, v1\n")
                                 .string();
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(CreateVertexShaderFromFile(m_device, path.c_str(), &shader), D3D_OK);
    const float shift[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    const ColourVertex quad[4] = {
        {-1, 1, 0.5f, 0xFFFF0000}, {0, 1, 0.5f, 0xFFFF0000}, {-1, -1, 0.5f, 0xFFFF0000}, {0, -1, 0.5f, 0xFFFF0000}};

    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->SetVertexShader(shader);
    m_device->SetVertexShaderConstantF(4, shift, 1);
    m_device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColourVertex)), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    m_device->SetVertexShader(nullptr);
    shader->Release();

    EXPECT_TRUE(ColourNear(Pixel(16, 32), kClear)) << "the quad's own place is left empty";
    EXPECT_TRUE(ColourNear(Pixel(48, 32), 0xFFFF0000u)) << "it is drawn one unit to the right";
}

} // namespace dx_util_pixel_test
