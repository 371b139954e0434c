// The leaves vertex shaders on the GL device: a card in clip space (identity
// matrices) drawn in the colour the shader outputs, so the picture shows the
// lit and unlit colours and how far the shader moves the attached edge and
// the free end.
#include "SpecialEffects/Leaves.h"

#include "Graphics/ResourceManager.h"
#include "VertexShaderPixelFixture.h"

#include <gtest/gtest.h>

namespace leaves_shader_pixel_test {

namespace {

using TestSupport::ColourNear;
using TestSupport::VertexShaderPixelFixture;

struct LeafVertex
{
    float x, y, z;
    float nx, ny, nz;
    float u0, v0;
    float u1, v1;
};

class LeavesShaderPixelTest : public VertexShaderPixelFixture
{
protected:
    void SetUp() override
    {
        VertexShaderPixelFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        CResourceManager::GetInstance()->SetDevice(m_device);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        Set(4, &identity._11, 4);
        Set(21, &identity._11, 4);
        SetVector(0, 0.0f, 0.5f, 1.0f, 2.0f);
        for (UINT reg : {1u, 11u, 12u, 13u, 14u, 15u, 16u, 18u, 20u})
            SetVector(reg, 0.0f, 0.0f, 0.0f, 0.0f);
        SetVector(8, -0.16161616f, 0.0083333f, -0.00019841f, 0.0000027557310f);
        SetVector(10, 1.07f, 0.0f, 0.0f, 0.0f);
        SetVector(17, 4.0f, 1.5707964f, 3.1415927f, 6.2831855f);
        SetVector(19, 0.2f, 0.9f, 0.0f, 0.0f);
        SetVector(25, 1.0f, 0.01f, 0.001f, 0.0001f);
        SetVector(26, 1.0f, 0.5f, 1.0f, 1.0f);
    }
    void TearDown() override
    {
        for (auto* shader : m_Shaders)
            shader->Release();
        for (auto* declaration : m_Declarations)
            declaration->Release();
        if (m_device)
            CResourceManager::GetInstance()->SetDevice(nullptr);
        VertexShaderPixelFixture::TearDown();
    }

    // Draws a card over clip x in [x0, x1], y in [-0.25, 0.25] whose
    // vertices all carry first-set v, with the shader of that file.
    void DrawCard(const char* file, float x0, float x1, float v)
    {
        IDirect3DVertexShader9* shader = nullptr;
        IDirect3DVertexDeclaration9* declaration = nullptr;
        ASSERT_TRUE(CreateLeavesVertexShader(file, &shader, &declaration)) << m_log.Text();
        m_Shaders.push_back(shader);
        m_Declarations.push_back(declaration);
        const LeafVertex card[4] = {{x0, -0.25f, 0.5f, 0, 0, 1, 0, v, 0, 0},
                                    {x0, 0.25f, 0.5f, 0, 0, 1, 0, v, 0, 0},
                                    {x1, -0.25f, 0.5f, 0, 0, 1, 1, v, 0, 0},
                                    {x1, 0.25f, 0.5f, 0, 0, 1, 1, v, 0, 0}};
        DrawStrip(shader, declaration, card, sizeof(LeafVertex));
    }
    int FirstLitColumn(int row)
    {
        for (int x = 0; x < 64; ++x)
            if (((Pixel(x, row) >> 8) & 0xFF) > 16)
                return x;
        return -1;
    }

    std::vector<IDirect3DVertexShader9*> m_Shaders;
    std::vector<IDirect3DVertexDeclaration9*> m_Declarations;
};

TEST_F(LeavesShaderPixelTest, LitCardsTakeTheBiasUnlitCardsTheAmbient)
{
    // Lit: (0.9, 0.9, 0.9) x ambient (1, 0.5, 1); unlit: the ambient itself.
    DrawCard("LeavesFogLinear.vsh", -0.25f, 0.25f, 1.0f);
    EXPECT_TRUE(ColourNear(Pixel(32, 32), 0xFFE672E6u, 2));
    DrawCard("LeavesNoLightingFogExp.vsh", -0.25f, 0.25f, 1.0f);
    EXPECT_TRUE(ColourNear(Pixel(32, 32), 0xFFFF80FFu, 2));
}

TEST_F(LeavesShaderPixelTest, TheAttachedEdgeStaysAndTheFreeEndMoves)
{
    // All phases 0: each sine term is about -0.163, so a distortion of 0.25
    // per wave moves x by about -0.163 clip units (5 pixels) at v = 0.
    SetVector(11, 0.25f, 0.25f, 0.25f, 0.25f);
    struct Case
    {
        const char* file;
        float v;
        int leftEdge;
    };
    const Case cases[] = {{"LeavesFogExp2.vsh", 1.0f, 29}, {"LeavesFogExp2.vsh", 0.0f, 24},
                          {"LeavesProjShadowsFogLinear.vsh", 0.0f, 24}, {"LeavesNoLightingFogLinear.vsh", 0.5f, 28}};
    for (const Case& c : cases) {
        DrawCard(c.file, -0.1f, 0.1f, c.v);
        EXPECT_NEAR(FirstLitColumn(32), c.leftEdge, 1) << c.file << " v " << c.v;
    }
}

} // namespace

} // namespace leaves_shader_pixel_test
