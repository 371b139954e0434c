// Effect texts through D3DXCreateEffect on the GL device: the shipped water
// effects compile with every macro set the pond uses, parameters are found by
// semantic, broken texts give one error and no effect, and a pass really
// draws with the values and textures it was given.
#include "Platform/D3DX/D3DXEffect.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Utils/Storage.h"
#include "support/GLDeviceFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace effect_fx_test {

using namespace TestSupport;

namespace {

// Loads a whole bundled resource as text, sized by the file's reported length; a missing resource
// gives an empty string, which the callers treat as a failed assertion.
std::string ResourceText(const char* name)
{
    Storage::CResourceStorage resources;
    Storage::IStorageFile* file = resources.Open(name);
    if (!file)
        return {};
    std::string text(static_cast<std::size_t>(file->GetSize()), '\0');
    file->Read(text.data(), static_cast<int>(text.size()));
    resources.Close(file);
    return text;
}

// Copies the error buffer as a NUL-terminated string so it outlives the buffer's Release; a null
// buffer gives an empty text.
std::string Text(ID3DXBuffer* buffer)
{
    return buffer ? std::string(static_cast<const char*>(buffer->GetBufferPointer())) : std::string();
}

class EffectFxTest : public GLDeviceFixture
{
protected:
    // Releases the last effect and unbinds both shaders and the first eight texture stages, so no
    // shader or texture created by a test stays bound on the device when the fixture tears down.
    void TearDown() override
    {
        if (m_effect)
            m_effect->Release();
        if (m_device)
        {
            m_device->SetVertexShader(nullptr);
            m_device->SetPixelShader(nullptr);
            for (DWORD i = 0; i < 8; ++i)
                m_device->SetTexture(i, nullptr);
        }
        GLDeviceFixture::TearDown();
    }

    // Drops any earlier effect first, so after a failed call m_effect is null rather than the
    // previous effect, and m_errors holds only this call's messages.
    HRESULT Create(const std::string& text, const D3DXMACRO* macros = nullptr)
    {
        if (m_effect)
            m_effect->Release();
        m_effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT hr = D3DXCreateEffect(m_device, text.data(), UINT(text.size()), macros, nullptr, 0, nullptr,
                                            &m_effect, &errors);
        m_errors = Text(errors);
        if (errors)
            errors->Release();
        return hr;
    }

    ID3DXEffect* m_effect = nullptr;
    std::string m_errors;
};

// Clip-space position through, a colour parameter and a texture multiplied.
const char* kTintEffect = R"(
texture Picture : TextureDiffuse;
sampler2D PictureSampler = sampler_state { Texture = <Picture>; MinFilter = Point; MagFilter = Point; };
float4 Tint : TintColour;
float Scale : ScaleFactor = 0.5;
static const float kUnused = 2;
float4x4 Move : MatrixMove;
struct VSOut { float4 position : POSITION; float2 uv : TEXCOORD0; };
VSOut VS(float3 p : POSITION, float2 uv : TEXCOORD0)
{
    VSOut o;
    o.position = mul(float4(p, 1), Move);
    o.uv = uv;
    return o;
}
float4 PS(VSOut i) : COLOR0 { return tex2D(PictureSampler, i.uv) * Tint * Scale; }
technique draw
{
    pass first
    {
        VertexShader = compile vs_1_1 VS();
        PixelShader = compile ps_2_0 PS();
        CullMode = None;
        ZEnable = false;
        AlphaBlendEnable = FALSE;
    }
}
)";

struct UvVertex
{
    float x, y, z, u, v;
};

} // namespace

TEST_F(EffectFxTest, ShippedWaterEffectsCompileWithEveryMacroSetOfThePond)
{
    const D3DXMACRO none[] = {{nullptr, nullptr}};
    const D3DXMACRO shipped[] = {{"USE_SPECULAR_PLANAR_TEXTURE", ""}, {"USE_REFRACTION_TEXTURE", ""}, {nullptr, nullptr}};
    const D3DXMACRO all[] = {{"USE_SPECULAR_PLANAR_TEXTURE", ""},
                             {"USE_SPECULAR_LIGHTSOURCE", ""},
                             {"USE_REFRACTION_TEXTURE", ""},
                             {"USE_REFLECTION_DEPTH_TEXTURE", ""},
                             {nullptr, nullptr}};
    struct Case
    {
        const D3DXMACRO* macros;
        UINT passes;
        bool refraction;
        bool specular;
    };
    // Each row gives the pass count and which optional textures the macros should expose: no
    // macros give one pass and neither texture, the shipped pair gives one pass and both, all four
    // give two passes and both.
    const Case cases[] = {{none, 1, false, false}, {shipped, 1, true, true}, {all, 2, true, true}};
    for (const char* file : {"water.fx", "DunmarshWater.fx"})
    {
        const std::string text = ResourceText(file);
        ASSERT_FALSE(text.empty()) << file;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(file) + " with " + std::to_string(c.passes) + " passes");
            // Each case recompiles from the same text, and Create releases the effect from the
            // previous case.
            ASSERT_EQ(Create(text, c.macros), D3D_OK) << m_errors;
            UINT passes = 0;
            ASSERT_EQ(m_effect->Begin(&passes, 0), D3D_OK);
            EXPECT_EQ(passes, c.passes);
            EXPECT_EQ(m_effect->End(), D3D_OK);
            EXPECT_STREQ(m_effect->GetTechnique(0), "main");
            EXPECT_NE(m_effect->GetParameterBySemantic(nullptr, "MatrixWorldViewProjection"), nullptr);
            EXPECT_NE(m_effect->GetParameterBySemantic(nullptr, "TextureBump"), nullptr);
            EXPECT_EQ(m_effect->GetParameterBySemantic(nullptr, "TextureRefraction") != nullptr, c.refraction);
            EXPECT_EQ(m_effect->GetParameterBySemantic(nullptr, "TextureSpecular") != nullptr, c.specular);
            // Semantics the pond feeds but the files do not declare.
            EXPECT_EQ(m_effect->GetParameterBySemantic(nullptr, "BumpCorrection"), nullptr);
            EXPECT_EQ(m_effect->GetParameterBySemantic(nullptr, "TextureBump1"), nullptr);
        }
    }
}

TEST_F(EffectFxTest, TheTwoWaterFilesDifferInTheReflectionBlendOnly)
{
    const std::string a = ResourceText("water.fx");
    const std::string b = ResourceText("DunmarshWater.fx");
    std::vector<std::string> differing;
    std::size_t pa = 0, pb = 0;
    // Compares the files line by line, recording b's version of each differing line; an inserted
    // or removed line would shift every later pair and show up as many differences, so a single
    // entry also means both files have the same line count.
    while (pa < a.size() || pb < b.size())
    {
        const std::size_t ea = std::min(a.find('\n', pa), a.size());
        const std::size_t eb = std::min(b.find('\n', pb), b.size());
        if (a.substr(pa, ea - pa) != b.substr(pb, eb - pb))
            differing.push_back(b.substr(pb, eb - pb));
        pa = ea + 1;
        pb = eb + 1;
    }
    ASSERT_EQ(differing.size(), 1u);
    EXPECT_NE(differing[0].find("1 - dot(v, r)"), std::string::npos);
}

TEST_F(EffectFxTest, ParametersAreFoundBySemanticAndNameAndKeepTheirValues)
{
    ASSERT_EQ(Create(kTintEffect), D3D_OK) << m_errors;
    // The semantic is asked for in lower case while the effect declares TintColour, so the lookup
    // ignores case; it must yield the same handle as the lookup by name.
    const D3DXHANDLE tint = m_effect->GetParameterBySemantic(nullptr, "tintcolour");
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(tint, m_effect->GetParameterByName(nullptr, "Tint"));
    EXPECT_EQ(m_effect->GetParameterBySemantic(nullptr, "Absent"), nullptr);
    // An initial value counts until the first set; static constants are no parameters.
    float scale = 0.0f;
    ASSERT_EQ(m_effect->GetFloat(m_effect->GetParameterBySemantic(nullptr, "ScaleFactor"), &scale), D3D_OK);
    EXPECT_EQ(scale, 0.5f);
    EXPECT_EQ(m_effect->GetParameterByName(nullptr, "kUnused"), nullptr);

    const D3DXVECTOR4 colour(0.25f, 0.5f, 0.75f, 1.0f);
    ASSERT_EQ(m_effect->SetVector(tint, &colour), D3D_OK);
    D3DXVECTOR4 back;
    // A parameter's name string is accepted where a handle is expected.
    ASSERT_EQ(m_effect->GetVector("Tint", &back), D3D_OK);
    EXPECT_EQ(back.z, 0.75f);

    // A null handle (an absent semantic) or a texture set as a number changes nothing.
    EXPECT_EQ(m_effect->SetFloat(nullptr, 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->SetFloat(m_effect->GetParameterBySemantic(nullptr, "TextureDiffuse"), 1.0f),
              D3DERR_INVALIDCALL);
    // The reverse mismatch also fails: a texture cannot be set into a vector parameter.
    EXPECT_EQ(m_effect->SetTexture(tint, nullptr), D3DERR_INVALIDCALL);
    D3DXPARAMETER_DESC desc{};
    ASSERT_EQ(m_effect->GetParameterDesc(m_effect->GetParameterByName(nullptr, "Move"), &desc), D3D_OK);
    // Move is declared float4x4, which is expected to report row-major matrix class.
    EXPECT_EQ(desc.Class, D3DXPC_MATRIX_ROWS);
    EXPECT_STREQ(desc.Semantic, "MatrixMove");
}

TEST_F(EffectFxTest, BrokenTextsGiveOneErrorWithTheirLineAndNoEffect)
{
    struct Case
    {
        std::string text;
        std::string expected;
    };
    const std::string technique = "technique t { pass p { PixelShader = compile ps_2_0 PS(); } }\n";
    const std::string ps = "float4 PS() : COLOR0 { return 1; }\n";
    const Case cases[] = {
        {ps + "#include \"other.fx\"\n" + technique, "effect(2,1): error: directive #include"},
        {ps + "#ifdef A\n" + technique, "#if without #endif"},
        {ps + "technique t { pass p { PixelShader = compile vs_2_0 PS(); } }\n", "does not fit PixelShader"},
        {ps + "technique t { pass p { Wobble = TRUE; } }\n", "effect(2,24): error: state \"Wobble\""},
        {ps + "technique t { pass p { SrcBlend = Sideways; } }\n", "value \"Sideways\""},
        {ps, "has no technique"},
        {"sampler2D s = sampler_state { Texture = <Nothing>; };\n" + ps + technique, "names no texture"},
        {"float4 PS() : COLOR0 { return undefinedThing; }\n" + technique, "does not compile as ps_2_0"},
        {ps + "technique t { pass p { PixelShader = compile ps_2_0 PS()", "expected"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Every broken text must fail with E_FAIL, leave no effect behind and put the expected
        // fragment somewhere in the error text.
        EXPECT_EQ(Create(c.text), E_FAIL);
        EXPECT_EQ(m_effect, nullptr);
        EXPECT_NE(m_errors.find(c.expected), std::string::npos) << m_errors;
    }
    // A null device is refused as an invalid call before any parsing, and a null error out-pointer
    // is accepted.
    EXPECT_EQ(D3DXCreateEffect(nullptr, "x", 1, nullptr, nullptr, 0, nullptr, &m_effect, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(EffectFxTest, MacrosChooseBranchesAndTheirPasses)
{
    const std::string text = "float4 PS() : COLOR0 { return 1; }\n"
                             "technique t {\n"
                             "#if defined(ONE) && !defined(TWO)\n"
                             " pass a { PixelShader = compile ps_2_0 PS(); }\n"
                             "#elif defined(TWO)\n"
                             " pass b { PixelShader = compile ps_2_0 PS(); }\n"
                             " pass c { PixelShader = compile ps_2_0 PS(); }\n"
                             "#else\n"
                             "#endif\n"
                             "}\n";
    // A macro with a null definition still counts as defined, so ONE alone selects the first
    // branch.
    const D3DXMACRO one[] = {{"ONE", nullptr}, {nullptr, nullptr}};
    const D3DXMACRO two[] = {{"ONE", ""}, {"TWO", ""}, {nullptr, nullptr}};
    const struct
    {
        const D3DXMACRO* macros;
        UINT passes;
    } cases[] = {{nullptr, 0}, {one, 1}, {two, 2}};
    for (const auto& c : cases)
    {
        ASSERT_EQ(Create(text, c.macros), D3D_OK) << m_errors;
        // Starts at 99 so a Begin that left the count untouched could not pass for the zero-pass
        // case.
        UINT passes = 99;
        ASSERT_EQ(m_effect->Begin(&passes, 0), D3D_OK);
        EXPECT_EQ(passes, c.passes);
        m_effect->End();
    }
}

TEST_F(EffectFxTest, APassDrawsWithItsValuesAndTexturesAndEndRestoresTheStates)
{
    ASSERT_EQ(Create(kTintEffect), D3D_OK) << m_errors;
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Two texels in one row: white on the left, grey on the right. With point filtering, the left
    // half of the quad samples the first texel and the right half samples the second.
    const std::uint32_t texels[2] = {0xFFFFFFFFu, 0xFF808080u};
    std::memcpy(locked.pBits, texels, sizeof(texels));
    texture->UnlockRect(0);

    const D3DXVECTOR4 tint(1.0f, 0.5f, 0.0f, 1.0f);
    D3DXMATRIX move;
    ASSERT_EQ(m_effect->SetVector(m_effect->GetParameterBySemantic(nullptr, "TintColour"), &tint), D3D_OK);
    ASSERT_EQ(m_effect->SetFloat(m_effect->GetParameterBySemantic(nullptr, "ScaleFactor"), 1.0f), D3D_OK);
    // A row-vector translation that moves the quad from the left half to the right half.
    D3DXMatrixTranslation(&move, 1.0f, 0.0f, 0.0f);
    ASSERT_EQ(m_effect->SetMatrix(m_effect->GetParameterBySemantic(nullptr, "MatrixMove"), &move), D3D_OK);
    ASSERT_EQ(m_effect->SetTexture(m_effect->GetParameterBySemantic(nullptr, "TextureDiffuse"), texture), D3D_OK);
    texture->Release();

    // The device is set to cull clockwise before Begin; the pass sets CullMode to None, and End
    // must put clockwise back.
    ASSERT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW), D3D_OK);
    ASSERT_EQ(m_device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1), D3D_OK);
    // Each vertex is position then uv, matching D3DFVF_XYZ | D3DFVF_TEX1. Depth is 0.5 but the
    // pass disables the depth test.
    const UvVertex quad[4] = {{-1, 1, 0.5f, 0, 0}, {0, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {0, -1, 0.5f, 1, 1}};
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(m_effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(passes, 1u);
    ASSERT_EQ(m_effect->BeginPass(0), D3D_OK);
    DWORD cull = 0;
    m_device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, DWORD(D3DCULL_NONE));
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(UvVertex)), D3D_OK);
    EXPECT_EQ(m_effect->EndPass(), D3D_OK);
    EXPECT_EQ(m_effect->End(), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);

    m_device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, DWORD(D3DCULL_CW));
    IDirect3DPixelShader9* shader = nullptr;
    m_device->GetPixelShader(&shader);
    // End also removes the pass's pixel shader, leaving none bound.
    EXPECT_EQ(shader, nullptr);

    // Moved to the right half; the white texel on the left of the quad, grey on the right.
    EXPECT_TRUE(ColourNear(Pixel(8, 32), 0xFF000000u, 2));
    // White texel times tint (1, 0.5, 0, 1) times scale 1 gives (1, 0.5, 0, 1), so 0xFFFF8000. The
    // left half keeps the black clear colour.
    EXPECT_TRUE(ColourNear(Pixel(40, 32), 0xFFFF8000u, 2));
    // The grey texel (about 0.5) times the same tint gives (0.5, 0.25, 0), so 0xFF804000 within a
    // tolerance of 2.
    EXPECT_TRUE(ColourNear(Pixel(56, 32), 0xFF804000u, 2));
}

} // namespace effect_fx_test
