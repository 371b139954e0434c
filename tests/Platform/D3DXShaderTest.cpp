/*
 * Drives the shader front end from source to device. D3DXCompileShader and D3DXAssembleShader turn
 * HLSL or assembly text into a DWORD token stream that opens with a version token and closes with
 * the end token. DecodeShaderTokens must read that stream back into the same GLSL and reflection
 * that TranslateHlsl gives directly, and the fake device must accept it. The constant table is
 * checked for register placement and for how SetMatrix and SetDefaults write registers. Failures
 * must give E_FAIL, no code and an error buffer that names the line.
 */
#include "Platform/D3DX/D3DXShader.h"
#include "Platform/Shader/HlslTranslator.h"
#include "Platform/Shader/ShaderTokens.h"

#include "support/FakeDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace d3_dx_shader_test {

using namespace Platform::Shader;

namespace {

// The explicit register(c4) and the Tint initializer are what the constant-table test reads back
// as register index 4 and as the default value.
const char kVertex[] = "float4x4 WorldViewProjection : register(c4);\n"
                       "float4 Tint = float4(1, 0.5, 0.25, 1);\n"
                       "struct VS_OUT { float4 p : POSITION; float4 c : COLOR0; };\n"
                       "VS_OUT main(float3 p : POSITION) {\n"
                       "  VS_OUT o; o.p = mul(float4(p, 1), WorldViewProjection); o.c = Tint; return o; }\n";

std::vector<DWORD> Tokens(ID3DXBuffer* buffer)
{
    const auto* words = static_cast<const DWORD*>(buffer->GetBufferPointer());
    // The word count is the byte size divided by four, so any trailing partial word is dropped.
    return std::vector<DWORD>(words, words + buffer->GetBufferSize() / sizeof(DWORD));
}

std::string Text(ID3DXBuffer* buffer)
{
    // The buffer is read up to its first NUL. A null buffer gives an empty string, so failure
    // messages can stream it even when no errors were produced.
    return buffer ? std::string(static_cast<const char*>(buffer->GetBufferPointer())) : std::string();
}

} // namespace

TEST(D3DXShader, HlslBecomesAFramedTokenStreamTheDeviceAcceptsAndThatReadsBack)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    // On failure, the compiler's error text is appended to the assertion message.
    ASSERT_EQ(D3DXCompileShader(kVertex, UINT(std::strlen(kVertex)), nullptr, nullptr, "main", "vs_2_0", 0, &code,
                                &errors, nullptr),
              D3D_OK)
        << Text(errors);
    const std::vector<DWORD> tokens = Tokens(code);
    // There must be at least the version word, one more word and the end token.
    ASSERT_GE(tokens.size(), 3u);
    EXPECT_EQ(tokens.front(), D3DVS_VERSION(2, 0));
    EXPECT_EQ(tokens.back(), kD3DShaderEndToken);
    // The count must cover the whole buffer, end token included, so nothing follows the end token.
    EXPECT_EQ(CountShaderTokens(tokens.data()), tokens.size());

    ShaderTranslation read;
    ASSERT_TRUE(DecodeShaderTokens(tokens.data(), tokens.size(), read));
    // The stream must carry enough to rebuild exactly the GLSL that a direct translation of the
    // same source gives.
    const ShaderTranslation direct = TranslateHlsl({kVertex, "main", "vs_2_0", {}, {}, "shader"});
    EXPECT_EQ(read.glsl, direct.glsl);
    ASSERT_NE(read.reflection.FindConstant("Tint"), nullptr);
    // The default is the source's float4(1, 0.5, 0.25, 1) initializer, kept through encoding and
    // decoding.
    EXPECT_EQ(read.reflection.FindConstant("Tint")->defaultValue, (std::vector<float>{1, 0.5f, 0.25f, 1}));
    EXPECT_EQ(read.reflection.inputs.size(), direct.reflection.inputs.size());

    // A stream of the wrong stage, or cut short, is not read.
    std::vector<DWORD> wrongStage = tokens;
    // Swapping the version word for a pixel-shader version makes the vertex stream unreadable.
    wrongStage[0] = D3DPS_VERSION(2, 0);
    EXPECT_FALSE(DecodeShaderTokens(wrongStage.data(), wrongStage.size(), read));
    // Keeps only the first four words and re-terminates them, so the end token is present but the
    // payload is short.
    std::vector<DWORD> cut(tokens.begin(), tokens.begin() + 4);
    cut.push_back(kD3DShaderEndToken);
    EXPECT_FALSE(DecodeShaderTokens(cut.data(), cut.size(), read));

    TestSupport::CFakeDevice device(TestSupport::FakePresentParameters());
    IDirect3DVertexShader9* shader = nullptr;
    // CreateVertexShader takes only the token pointer, so the stream has to be self-terminating
    // for the device to find its length.
    EXPECT_EQ(device.CreateVertexShader(tokens.data(), &shader), D3D_OK);
    ASSERT_NE(shader, nullptr);
    shader->Release();
    code->Release();
}

TEST(D3DXShader, ConstantTableDescribesAndWritesRegistersAsTheShaderReadsThem)
{
    ID3DXBuffer* code = nullptr;
    ID3DXConstantTable* table = nullptr;
    // The entry point is null here, unlike the first test, and compilation is still expected to
    // succeed.
    ASSERT_EQ(D3DXCompileShader(kVertex, UINT(std::strlen(kVertex)), nullptr, nullptr, nullptr, "vs_2_0", 0, &code,
                                nullptr, &table),
              D3D_OK);
    D3DXCONSTANTTABLE_DESC desc{};
    ASSERT_EQ(table->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Version, D3DVS_VERSION(2, 0));

    D3DXHANDLE matrix = table->GetConstantByName(nullptr, "WorldViewProjection");
    ASSERT_NE(matrix, nullptr);
    D3DXCONSTANT_DESC c{};
    UINT count = 1;
    ASSERT_EQ(table->GetConstantDesc(matrix, &c, &count), D3D_OK);
    EXPECT_EQ(c.RegisterSet, D3DXRS_FLOAT4);
    // register(c4) in the source fixes the index at 4, and a float4x4 fills four consecutive
    // float4 registers, c4 to c7.
    EXPECT_EQ(c.RegisterIndex, 4u);
    EXPECT_EQ(c.RegisterCount, 4u);
    EXPECT_EQ(c.Class, D3DXPC_MATRIX_COLUMNS);
    // Lookup by name is case-sensitive: the lower-case spelling finds nothing.
    EXPECT_EQ(table->GetConstantByName(nullptr, "worldviewprojection"), nullptr);

    const char pixel[] = "sampler Diffuse : register(s2);\n"
                         "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(Diffuse, uv); }\n";
    ID3DXBuffer* pixelCode = nullptr;
    ID3DXConstantTable* pixelTable = nullptr;
    ASSERT_EQ(D3DXCompileShader(pixel, UINT(std::strlen(pixel)), nullptr, nullptr, "main", "ps_2_0", 0, &pixelCode,
                                nullptr, &pixelTable),
              D3D_OK);
    // A sampler bound with register(s2) lands in the sampler register set at index 2, not among
    // the float registers.
    ASSERT_EQ(pixelTable->GetConstantDesc(pixelTable->GetConstantByName(nullptr, "Diffuse"), &c, &count), D3D_OK);
    EXPECT_EQ(c.RegisterSet, D3DXRS_SAMPLER);
    EXPECT_EQ(c.RegisterIndex, 2u);
    pixelTable->Release();
    pixelCode->Release();

    TestSupport::CFakeDevice device(TestSupport::FakePresentParameters());
    D3DXMATRIX m;
    // Each element gets a distinct value r*4+k, for example m[1][0] = 4 and m[3][2] = 14, so any
    // transposition would show.
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            m.m[r][k] = float(r * 4 + k);
    ASSERT_EQ(table->SetMatrix(&device, matrix, &m), D3D_OK);
    float registers[16] = {};
    // Reads back the four registers c4..c7 as 16 floats, four per register.
    device.GetVertexShaderConstantF(4, registers, 4);
    // Register i holds column i of the row-vector matrix.
    EXPECT_EQ(registers[0 * 4 + 1], m.m[1][0]);
    // registers[2*4+3] is component 3 of register 2, which must be m[3][2] = 14; with [0*4+1] =
    // m[1][0] this shows that rows and columns are swapped on write.
    EXPECT_EQ(registers[2 * 4 + 3], m.m[3][2]);

    // SetDefaults writes each constant's initializer into its register. The Tint register is found
    // through its description rather than assumed.
    ASSERT_EQ(table->SetDefaults(&device), D3D_OK);
    const D3DXHANDLE tint = table->GetConstantByName(nullptr, "Tint");
    ASSERT_EQ(table->GetConstantDesc(tint, &c, &count), D3D_OK);
    float tintRegister[4] = {};
    device.GetVertexShaderConstantF(c.RegisterIndex, tintRegister, 1);
    EXPECT_EQ(tintRegister[1], 0.5f);

    ID3DXConstantTable* again = nullptr;
    // A constant table can be rebuilt from the code buffer alone, without the compiler's table.
    ASSERT_EQ(D3DXGetShaderConstantTable(static_cast<const DWORD*>(code->GetBufferPointer()), &again), D3D_OK);
    EXPECT_NE(again->GetConstantByName(nullptr, "Tint"), nullptr);
    again->Release();
    table->Release();
    code->Release();
}

TEST(D3DXShader, FailuresAnswerEFailWithPositionedMessages)
{
    struct Case
    {
        const char* what;
        bool assembly;
        std::string source;
        std::string position;
    };
    // Each case expects the message to contain "(2,", the line of the error followed by a further
    // position.
    const Case cases[] = {
        {"HLSL syntax error on line 2", false, "float4 main() : COLOR0\n{ return 1 +; }\n", "(2,"},
        {"unknown assembly instruction", true, "ps.2.0\nfoo r0, r1\n", "(2,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        const UINT length = UINT(c.source.size());
        // Assembly and HLSL go through different entry points but must report failures the same
        // way.
        const HRESULT hr = c.assembly ? D3DXAssembleShader(c.source.c_str(), length, nullptr, nullptr, 0, &code, &errors)
                                      : D3DXCompileShader(c.source.c_str(), length, nullptr, nullptr, "main", "ps_2_0",
                                                          0, &code, &errors, nullptr);
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(code, nullptr);
        // On failure the errors buffer must exist, and code must be left null.
        ASSERT_NE(errors, nullptr);
        EXPECT_NE(Text(errors).find(c.position), std::string::npos) << Text(errors);
        errors->Release();
    }

    ID3DXBuffer* code = nullptr;
    const char asmText[] = "vs.1.1\ndcl_position v0\nmov oPos, v0\n";
    // A null errors pointer is accepted when assembly succeeds.
    ASSERT_EQ(D3DXAssembleShader(asmText, UINT(std::strlen(asmText)), nullptr, nullptr, 0, &code, nullptr), D3D_OK);
    EXPECT_EQ(Tokens(code).front(), D3DVS_VERSION(1, 1));
    code->Release();
    // Null source text is refused with D3DERR_INVALIDCALL, not reported as a compile failure.
    EXPECT_EQ(D3DXCompileShader(nullptr, 0, nullptr, nullptr, "main", "vs_2_0", 0, &code, nullptr, nullptr),
              D3DERR_INVALIDCALL);
}

} // namespace d3_dx_shader_test
