// The shipped diffuse effect drawn headless through the GL device: a 2 x 2
// texture on a quad whose vertex colour is half grey, blended over black by
// a texture factor of half alpha, comes out as the texels times one quarter.
#include "Graphics/EffectManager.h"
#include "Graphics/ResourceManager.h"
#include "Utils/Storage.h"
#include "support/GLDeviceFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace shipped_effect_pixel_test {

using namespace TestSupport;

namespace {

class ShippedEffectPixelTest : public GLDeviceFixture
{
protected:
    void SetUp() override
    {
        GLDeviceFixture::SetUp();
        if (!HasFatalFailure())
            m_pCache->SetDevice(m_device);
    }
    void TearDown() override
    {
        if (m_device) {
            m_device->SetTexture(0, nullptr);
            m_pCache->NotifyDeviceLost();
        }
        m_pCache->SetDevice(nullptr);
        GLDeviceFixture::TearDown();
    }

    // Left to right, top to bottom: red, green, blue, white.
    IDirect3DTexture9* MakeTexture()
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        if (!texture)
            return nullptr;
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        const std::uint32_t rows[2][2] = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFFFFu}};
        for (int y = 0; y < 2; ++y)
            std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch, rows[y], sizeof rows[y]);
        texture->UnlockRect(0);
        return texture;
    }

    CResourceManager* m_pCache = CResourceManager::GetInstance();
};

} // namespace

TEST_F(ShippedEffectPixelTest, DiffuseEffectModulatesItsTextureByTheVertexColour)
{
    Storage::CResourceStorage resources;
    EffectManager manager(&resources);
    Effect* effect = manager.FindEffect({"Diffuse"}, "Basic.*");
    ASSERT_NE(effect, nullptr);
    Technique technique = effect->GetTechnique(0);
    ASSERT_EQ(technique.GetPassCount(), 1);

    IDirect3DTexture9* texture = MakeTexture();
    ASSERT_NE(texture, nullptr);
    const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    technique.SetTexture("Diffuse", texture);
    technique.SetDWORD("DiffuseTexCoordIndex", 0);
    technique.SetDWORD("DiffuseTransformFlags", D3DTTFF_DISABLE);
    technique.SetDWORD("DiffuseAddressU", D3DTADDRESS_CLAMP);
    technique.SetDWORD("DiffuseAddressV", D3DTADDRESS_CLAMP);
    technique.SetMatrix("DiffuseTransformMatrix", &identity);
    technique.SetDWORD("TextureFactor", 0x80000000u);
    // What the effect must override: a stage that would show the vertex colour alone.
    m_pCache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    m_pCache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_pCache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_pCache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    technique.ApplyPass(0);
    DrawQuad(0, 0, 64, 64, 0.5f, 0xFF808080u);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);

    EXPECT_TRUE(ColourNear(Pixel(16, 16), 0xFF400000u, 2));
    EXPECT_TRUE(ColourNear(Pixel(48, 16), 0xFF004000u, 2));
    EXPECT_TRUE(ColourNear(Pixel(16, 48), 0xFF000040u, 2));
    EXPECT_TRUE(ColourNear(Pixel(48, 48), 0xFF404040u, 2));
    texture->Release();
}

} // namespace shipped_effect_pixel_test
