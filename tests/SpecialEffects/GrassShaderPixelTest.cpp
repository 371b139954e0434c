// The grass vertex shader on the GL device, register by register: a quad in
// clip space (identity matrices) drawn with the colour the shader outputs,
// so the picture shows its colour, its distance fade and how far it moves
// each vertex.
#include "SpecialEffects/GrassController.h"

#include "Graphics/ResourceManager.h"
#include "VertexShaderPixelFixture.h"

#include <gtest/gtest.h>

namespace grass_shader_pixel_test {

namespace {

using TestSupport::ColourNear;
using TestSupport::VertexShaderPixelFixture;

struct GrassVertex
{
    float x, y, z;
    float u, v, scale;
};

class GrassShaderPixelTest : public VertexShaderPixelFixture
{
protected:
    void SetUp() override
    {
        VertexShaderPixelFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        CResourceManager::GetInstance()->SetDevice(m_device);
        m_pController = std::make_unique<GrassController>(nullptr, nullptr);
        m_pShader = m_pController->GetVertexShader();
        m_pDeclaration = m_pController->GetVertexDeclaration();
        ASSERT_NE(m_pShader, nullptr) << m_log.Text();
        ASSERT_NE(m_pDeclaration, nullptr);

        // Identity transforms: positions are clip coordinates and the eye
        // distance is the length of (x, y, z).
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        Set(4, &identity._11, 4);
        Set(23, &identity._11, 4);
        SetVector(0, 0.0f, 0.5f, 1.0f, 2.0f);
        SetVector(1, 0.0f, 0.0f, 0.0f, 0.0f);
        SetVector(8, -0.161616161f, 0.0083333002f, -0.00019840999f, 0.0000027557310f);
        SetVector(10, 1.07f, 0.0f, 0.0f, 0.0f);
        for (UINT reg : {11u, 12u, 13u, 14u, 15u, 16u, 18u, 20u, 21u, 22u})
            SetVector(reg, 0.0f, 0.0f, 0.0f, 0.0f);
        SetVector(17, 4.0f, 1.5707964f, 3.1415927f, 6.2831855f);
        SetVector(19, 0.5f, 0.9f, 0.4f, 0.4f);
        SetVector(37, 100000.0f - 1000.0f, 0.001f, 100000.0f, 100000.0f);
        SetVector(38, 0.25f, 0.25f, 0.25f, 1.0f);
    }
    void TearDown() override
    {
        m_pController.reset();
        if (m_device)
            CResourceManager::GetInstance()->SetDevice(nullptr);
        VertexShaderPixelFixture::TearDown();
    }

    // A quad over clip x in [x0, x1], y in [-0.25, 0.25] at depth 0.5, all
    // vertices with texture v and instance scale; drawn in the shader's
    // colour, or in its alpha as grey.
    void DrawQuad(float x0, float x1, float v, float scale, bool showAlpha)
    {
        const GrassVertex quad[4] = {{x0, -0.25f, 0.5f, 0, v, scale},
                                     {x0, 0.25f, 0.5f, 0, v, scale},
                                     {x1, -0.25f, 0.5f, 1, v, scale},
                                     {x1, 0.25f, 0.5f, 1, v, scale}};
        DrawStrip(m_pShader, m_pDeclaration, quad, sizeof(GrassVertex),
                  showAlpha ? (D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE) : D3DTA_DIFFUSE);
    }

    std::unique_ptr<GrassController> m_pController;
    IDirect3DVertexShader9* m_pShader = nullptr;
    IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
};

TEST_F(GrassShaderPixelTest, WithoutLightingWavesTheColourIsTheBiasTimesTheAmbient)
{
    // (0.9 - 0) x 0.25 = 0.225 in every channel.
    DrawQuad(-0.25f, 0.25f, 1.0f, 1.0f, false);
    EXPECT_TRUE(ColourNear(Pixel(32, 32), 0xFF393939u, 2));
    EXPECT_TRUE(ColourNear(Pixel(2, 32), 0xFF000000u, 0));
}

TEST_F(GrassShaderPixelTest, GrassFadesOutOverTheLastThousandUnits)
{
    struct Case
    {
        float maxDrawDistance;
        std::uint32_t grey;
    };
    // The quad's centre is 0.5 from the eye.
    const Case cases[] = {{100000.0f, 0xFFFFFFFFu}, {1000.5f, 0xFFFFFFFFu}, {0.1f, 0xFF000000u}, {500.5f, 0xFF7F7F7Fu}};
    for (const Case& c : cases) {
        SetVector(37, c.maxDrawDistance - 1000.0f, 0.001f, c.maxDrawDistance, c.maxDrawDistance);
        DrawQuad(-0.05f, 0.05f, 1.0f, 1.0f, true);
        EXPECT_TRUE(ColourNear(Pixel(32, 32), c.grey, 2)) << c.maxDrawDistance;
    }
}

TEST_F(GrassShaderPixelTest, TheRootStaysAndTheTipMovesByTheScaledOffset)
{
    // All phases 0: each sine term is s(-pi) of the series (about -0.163), so
    // a distortion of 0.25 per wave moves x by about -0.163 clip units, 5
    // pixels, times (1 - v)^2 and the instance scale.
    SetVector(11, 0.25f, 0.25f, 0.25f, 0.25f);
    struct Case
    {
        float v, scale;
        int leftEdge;  // first lit column of row 32
    };
    const Case cases[] = {{1.0f, 1.0f, 29}, {0.0f, 1.0f, 24}, {0.0f, 2.0f, 19}, {0.0f, 0.0f, 29}, {0.5f, 1.0f, 28}};
    for (const Case& c : cases) {
        DrawQuad(-0.1f, 0.1f, c.v, c.scale, false);
        int first = -1;
        for (int x = 0; x < 64 && first < 0; ++x)
            if (((Pixel(x, 32) >> 8) & 0xFF) > 16)
                first = x;
        EXPECT_NEAR(first, c.leftEdge, 1) << "v " << c.v << " scale " << c.scale;
    }
}

} // namespace

} // namespace grass_shader_pixel_test
