// The device's side of shaders: shader assembly made into token streams by
// D3DXAssembleShader, drawn through the device with their register files and
// the device state block (position fixup, clip planes, fog after the pixel
// stage), and paired with generated fixed-function halves when only one stage
// is a shader.
#include "Platform/D3DX/D3DXShader.h"
#include "support/GLDeviceFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gl_device_shader_test {

using namespace TestSupport;

namespace {

// The token stream D3DXAssembleShader makes of the text; empty on failure.
std::vector<DWORD> Assemble(const std::string& text)
{
    ID3DXBuffer* code = nullptr;
    if (D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, &code, nullptr) != D3D_OK)
        return {};
    const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
    std::vector<DWORD> copy(tokens, tokens + code->GetBufferSize() / sizeof(DWORD));
    code->Release();
    return copy;
}

// Moves the vertices by c4 and passes their colour on.
const char* kVertexAsm = "vs_1_1\n"
                         "dcl_position v0\n"
                         "dcl_color v1\n"
                         "add oPos, v0, c4\n"
                         "mov oD0, v1\n";
// Tints the colour by c2.
const char* kPixelAsm = "ps_1_1\n"
                        "mul r0, v0, c2\n";

struct Vertex
{
    float x, y, z;
    D3DCOLOR colour;
};

class GLDeviceShaderTest : public GLDeviceFixture
{
protected:
    void SetUp() override
    {
        GLDeviceFixture::SetUp();
        const std::vector<DWORD> vertexTokens = Assemble(kVertexAsm);
        const std::vector<DWORD> pixelTokens = Assemble(kPixelAsm);
        ASSERT_FALSE(vertexTokens.empty());
        ASSERT_FALSE(pixelTokens.empty());
        ASSERT_EQ(m_device->CreateVertexShader(vertexTokens.data(), &m_vertex), D3D_OK);
        ASSERT_EQ(m_device->CreatePixelShader(pixelTokens.data(), &m_pixel), D3D_OK);
        const float offset[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        const float tint[4] = {1.0f, 0.5f, 0.0f, 1.0f};
        ASSERT_EQ(m_device->SetVertexShaderConstantF(4, offset, 1), D3D_OK);
        ASSERT_EQ(m_device->SetPixelShaderConstantF(2, tint, 1), D3D_OK);
        ASSERT_EQ(m_device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
        ASSERT_EQ(m_device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
        ASSERT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    }

    void TearDown() override
    {
        if (m_device) {
            m_device->SetVertexShader(nullptr);
            m_device->SetPixelShader(nullptr);
        }
        if (m_vertex)
            m_vertex->Release();
        if (m_pixel)
            m_pixel->Release();
        GLDeviceFixture::TearDown();
    }

    // A clip-space quad over the left half of the target, white.
    std::vector<std::uint32_t> DrawLeftHalf()
    {
        const Vertex quad[4] = {{-1, 1, 0.5f, 0xFFFFFFFFu}, {0, 1, 0.5f, 0xFFFFFFFFu}, {-1, -1, 0.5f, 0xFFFFFFFFu},
                                {0, -1, 0.5f, 0xFFFFFFFFu}};
        EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        EXPECT_EQ(m_device->EndScene(), D3D_OK);
        return ReadTarget();
    }

    IDirect3DVertexShader9* m_vertex = nullptr;
    IDirect3DPixelShader9* m_pixel = nullptr;
};

} // namespace

TEST_F(GLDeviceShaderTest, TokenStreamsAreCheckedAndKept)
{
    const std::vector<DWORD> vertexTokens = Assemble(kVertexAsm);
    IDirect3DVertexShader9* shader = nullptr;
    // A pixel stream as a vertex shader; a stream without a translation; no end token.
    EXPECT_EQ(m_device->CreateVertexShader(Assemble(kPixelAsm).data(), &shader), D3DERR_INVALIDCALL);
    const DWORD bare[] = {D3DVS_VERSION(1, 1), kD3DShaderEndToken};
    EXPECT_EQ(m_device->CreateVertexShader(bare, &shader), D3DERR_INVALIDCALL);
    std::vector<DWORD> unended(vertexTokens.begin(), vertexTokens.end() - 1);
    unended.resize((std::size_t(1) << 22) + 16, 0);
    EXPECT_EQ(m_device->CreateVertexShader(unended.data(), &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(shader, nullptr);
    UINT bytes = 0;
    ASSERT_EQ(m_vertex->GetFunction(nullptr, &bytes), D3D_OK);
    EXPECT_EQ(bytes, vertexTokens.size() * 4);
    std::vector<DWORD> copy(bytes / 4);
    ASSERT_EQ(m_vertex->GetFunction(copy.data(), &bytes), D3D_OK);
    EXPECT_EQ(copy, vertexTokens);
    float tint[4] = {};
    ASSERT_EQ(m_device->GetPixelShaderConstantF(2, tint, 1), D3D_OK);
    EXPECT_EQ(tint[1], 0.5f);
    EXPECT_EQ(m_device->SetPixelShaderConstantF(223, tint, 2), D3DERR_INVALIDCALL);
}

TEST_F(GLDeviceShaderTest, BothStagesDrawWithTheirRegisters)
{
    ASSERT_EQ(m_device->SetVertexShader(m_vertex), D3D_OK);
    ASSERT_EQ(m_device->SetPixelShader(m_pixel), D3D_OK);
    const std::vector<std::uint32_t> pixels = DrawLeftHalf();
    DWORD passes = 0;
    EXPECT_EQ(m_device->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
    // c4 moved the quad to the right half; c2 tinted it. Its left edge runs
    // through the pixel centres of column 32, which the top-left rule fills.
    EXPECT_TRUE(ColourNear(pixels[10 * 64 + 31], 0xFF000000u, 0));
    EXPECT_TRUE(ColourNear(pixels[10 * 64 + 32], 0xFFFF8000u, 1));
    EXPECT_TRUE(ColourNear(pixels[63 * 64 + 63], 0xFFFF8000u, 1));
    EXPECT_TRUE(ColourNear(pixels[0 * 64 + 40], 0xFFFF8000u, 1));
}

TEST_F(GLDeviceShaderTest, OneShaderPairsWithTheFixedFunctionHalf)
{
    // Vertex shader alone: the fixed-function pixel stages show its colour.
    ASSERT_EQ(m_device->SetVertexShader(m_vertex), D3D_OK);
    std::vector<std::uint32_t> pixels = DrawLeftHalf();
    EXPECT_TRUE(ColourNear(pixels[10 * 64 + 40], 0xFFFFFFFFu, 1));
    EXPECT_TRUE(ColourNear(pixels[10 * 64 + 10], 0xFF000000u, 0));

    // Pixel shader alone: fixed-function vertices (not moved) tinted by c2.
    ASSERT_EQ(m_device->SetVertexShader(nullptr), D3D_OK);
    ASSERT_EQ(m_device->SetPixelShader(m_pixel), D3D_OK);
    pixels = DrawLeftHalf();
    EXPECT_TRUE(ColourNear(pixels[10 * 64 + 10], 0xFFFF8000u, 1));
    EXPECT_TRUE(ColourNear(pixels[10 * 64 + 40], 0xFF000000u, 0));
}

TEST_F(GLDeviceShaderTest, ClipPlanesAndFogReachTranslatedStages)
{
    ASSERT_EQ(m_device->SetVertexShader(m_vertex), D3D_OK);
    ASSERT_EQ(m_device->SetPixelShader(m_pixel), D3D_OK);
    // With a shader bound the plane is in clip space: keep x <= 0.5 (pixel 48).
    const float plane[4] = {-1.0f, 0.0f, 0.0f, 0.5f};
    ASSERT_EQ(m_device->SetClipPlane(0, plane), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0), D3D_OK);
    // Linear table fog over window depth 0..1 (the identity projection is
    // not w-friendly): depth 0.5 is half fog.
    ASSERT_EQ(m_device->SetRenderState(D3DRS_FOGENABLE, TRUE), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FFu), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_FOGSTART, FloatToDword(0.0f)), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_FOGEND, FloatToDword(1.0f)), D3D_OK);
    const std::vector<std::uint32_t> pixels = DrawLeftHalf();
    EXPECT_TRUE(ColourNear(pixels[10 * 64 + 40], 0xFF804080u, 2));
    EXPECT_TRUE(ColourNear(pixels[10 * 64 + 50], 0xFF000000u, 0));
}

} // namespace gl_device_shader_test
