/*
 * Tests EffectCompiler as it turns effect XML into techniques whose passes hold shader variants,
 * running on the fake device from EffectDeviceTest. For HLSL code the compiler builds a prelude
 * that declares the pass's samplers and constants at registers given out in the order the pass
 * lists them, and reports problems as messages while still compiling. The tests cover register
 * layout, cube samplers, vertex declarations built from streams, links to named shaders, Match
 * variants and the annotation of compiler errors. A device that refuses a shader object drops the
 * technique.
 */
#include "Graphics/EffectCompiler.h"
#include "Graphics/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace effect_shader_test {

namespace {

// Keeps the compiler as a member so its messages and preludes can be read after CompileText
// returns.
class EffectShaderTest : public EffectDeviceTest
{
protected:
    // Compiles with a compiler the test can still ask afterwards.
    bool Compile(const std::string& xml)
    {
        return m_Compiler.CompileText(xml.data(), xml.size(), m_Effect);
    }
    std::string Messages() const
    {
        // Joins the messages, each ended by "|", so all of them can be compared in one string.
        std::string all;
        for (const std::string& message : m_Compiler.GetMessages())
            all += message + "|";
        return all;
    }

    EffectCompiler m_Compiler;
    Effect m_Effect;
};

// AddRef then Release leaves the count unchanged and returns it, here the number of references
// other holders keep.
ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// WorldMatrix and ViewProjectionMatrix are not declared here; the prelude declares them from the
// pass's constants.
const char kDepthVertex[] = "struct VS_OUT { float4 position : POSITION; float4 world : TEXCOORD0; };\n"
                            "VS_OUT main(float3 p : POSITION) {\n"
                            "  VS_OUT o;\n"
                            "  o.world = mul(float4(p, 1), WorldMatrix);\n"
                            "  o.position = mul(o.world, ViewProjectionMatrix);\n"
                            "  return o; }\n";
const char kDepthPixel[] = "float4 main(float4 world : TEXCOORD0) : COLOR0 {\n"
                           "  float3 e = world.xyz - EyePosition.xyz;\n"
                           "  float t = (WaterPosition.z - EyePosition.z) / e.z;\n"
                           "  clip(dot(float4(world.xyz, 1), ClipPlane));\n"
                           "  return float4(abs((1 - t) * DepthFactor.x * length(e)), 0, 0, 1); }\n";

// One technique whose pass lists the Diffuse sampler, two vertex matrices and four pixel vectors,
// in the order the preludes give out registers; pixelCode replaces the pixel shader body.
std::string DepthEffect(const std::string& pixelCode = kDepthPixel)
{
    return "<Effect><Name>WaterDepth</Name><Condition><Texture>Depth</Texture></Condition>"
           "<Technique><Name>Depth</Name><Pass>"
           "<RenderState State=\"AlphaTestEnable\" Value=\"False\"/>"
           "<Stage><Texture Value=\"Variable:Diffuse\"/></Stage>"
           "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:ViewProjectionMatrix\"/>"
           "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:WorldMatrix\"/>"
           "<VertexShader><Declaration><Stream><Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/>"
           "</Stream></Declaration><Code Type=\"HLSL\"><![CDATA[" +
           std::string(kDepthVertex) +
           "]]></Code></VertexShader>"
           "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:EyePosition\"/>"
           "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:DepthFactor\"/>"
           "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:WaterPosition\"/>"
           "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:ClipPlane\"/>"
           "<PixelShader><Code Type=\"hlsl\"><![CDATA[" +
           pixelCode + "]]></Code></PixelShader></Pass></Technique></Effect>";
}

std::string PixelShaderElement(const std::string& attributes, const std::string& children)
{
    return "<PixelShader " + attributes + ">" + children + "</PixelShader>";
}

const char kPlainPixelCode[] =
    "<Code Type=\"hlsl\"><![CDATA[float4 main(float4 c : COLOR0) : COLOR0 { return c; }]]></Code>";

} // namespace

TEST_F(EffectShaderTest, HlslShadersGetTheirPreludeAndBecomeVariantsOfThePass)
{
    ASSERT_TRUE(Compile(DepthEffect())) << Messages();
    EXPECT_EQ(Messages(), "");
    ASSERT_EQ(m_Effect.GetTechniqueCount(), 1);
    const Pass& pass = m_Effect.GetTechnique(0).GetPass(0);
    ASSERT_EQ(pass.GetVertexShaderVariants().size(), 1u);
    ASSERT_EQ(pass.GetPixelShaderVariants().size(), 1u);
    // The declaration names only a position, so only kPosition is set.
    EXPECT_EQ(pass.GetVertexComponents(), unsigned(Pass::kPosition));

    // Each matrix takes four registers, so WorldMatrix follows at c4; the given code comes after
    // the declarations.
    EXPECT_EQ(m_Compiler.BuildVertexShaderPrelude("S"), "float4x4 ViewProjectionMatrix : register(c0);\n"
                                                         "float4x4 WorldMatrix : register(c4);\nS");
    // The sampler takes s0 and the four vectors take c0 to c3, one register each.
    EXPECT_EQ(m_Compiler.BuildPixelShaderPrelude("S"), "sampler Diffuse : register(s0);\n\n"
                                                        "float4 EyePosition : register(c0);\n"
                                                        "float4 DepthFactor : register(c1);\n"
                                                        "float4 WaterPosition : register(c2);\n"
                                                        "float4 ClipPlane : register(c3);\n\nS");
}

TEST_F(EffectShaderTest, SamplersReadAsCubesAreDeclaredAsCubes)
{
    // The translation to GLSL types a sampler by its declaration; a cube
    // read through a plain one gives black.
    const std::string xml = "<Effect><Technique><Pass>"
                            "<Stage><Texture Value=\"Variable:Environment\"/></Stage>"
                            "<Stage><Texture Value=\"Variable:EnvironmentAlpha\"/></Stage>"
                            "<Stage><Texture Value=\"Variable:Specular\"/></Stage>"
                            "</Pass></Technique></Effect>";
    ASSERT_TRUE(Compile(xml)) << Messages();
    struct Case
    {
        const char* code;
        const char* prelude;
    } cases[] = {
        {"texCUBE(Environment, r) + texCUBElod ( Specular, float4(r, 0)) * tex2D(EnvironmentAlpha, uv)",
         "samplerCUBE Environment : register(s0);\nsampler EnvironmentAlpha : register(s1);\n"
         "samplerCUBE Specular : register(s2);\n\n\n"},
        // A longer name that begins with a sampler's name is another sampler.
        {"texCUBE(EnvironmentAlpha, r) + tex2D(Environment, uv) + mytexCUBE(Specular, r)",
         "sampler Environment : register(s0);\nsamplerCUBE EnvironmentAlpha : register(s1);\n"
         "sampler Specular : register(s2);\n\n\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_Compiler.BuildPixelShaderPrelude(c.code), c.prelude + std::string(c.code)) << c.code;
}

TEST_F(EffectShaderTest, ArrayConstantsAreDeclaredWithTheirElementCounts)
{
    const std::string xml =
        "<Effect><Technique><Pass>"
        "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:A\" ArraySize=\"3\"/>"
        "<VertexShaderConstant Type=\"Float4Array\" Value=\"Variable:B\" ArraySize=\"3\"/>"
        "<VertexShaderConstant Type=\"Float4\" Value=\"(1, 2, 3, 4)\"/>"
        "<PixelShaderConstant Type=\"MatrixArray4x3\" Value=\"Variable:C\" ArraySize=\"2\"/>"
        "<PixelShaderConstant Type=\"matrixarray\" Value=\"Variable:D\" ArraySize=\"2\"/>"
        "</Pass></Technique></Effect>";
    ASSERT_TRUE(Compile(xml));
    // A is declared as a single float4 yet takes its three registers, so B starts at c3; the
    // literal constant declares nothing.
    EXPECT_EQ(m_Compiler.BuildVertexShaderPrelude(""), "float4 A : register(c0);\nfloat4 B[3] : register(c3);\n");
    EXPECT_EQ(m_Compiler.BuildPixelShaderPrelude(""),
              "\nfloat4x3 C[2] : register(c0);\nfloat4x4 D[2] : register(c6);\n\n");
}

TEST_F(EffectShaderTest, DeclarationElementsOffsetsUsageIndicesAndInputs)
{
    const std::string xml =
        "<Effect><Technique><Pass><VertexShader><Declaration>"
        "<Stream><Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/>"
        "<Register Number=\"1\" Type=\"Float3\" Semantics=\"Normal\"/>"
        "<Register Number=\"2\" Type=\"Float2\" Semantics=\"TexCoord\"/>"
        "<Register Number=\"9\" Type=\"Float5\" Semantics=\"TexCoord\"/></Stream>"
        "<Stream><Register Number=\"3\" Type=\"Float4\" Semantics=\"Tangent\"/>"
        "<Register Number=\"4\" Type=\"Float4\" Semantics=\"Binormal\"/>"
        "<Register Number=\"5\" Type=\"Float2\" Semantics=\"TexCoord\"/>"
        "<Register Type=\"Float2\" Semantics=\"TexCoord\"/></Stream></Declaration>"
        "<Code><![CDATA[vs.1.1\ndcl_position v0\nmov oPos, v0\n]]></Code></VertexShader></Pass></Technique>"
        "</Effect>";
    ASSERT_TRUE(Compile(xml));
    // The Float5 register is logged and dropped, as is the register with no Number.
    EXPECT_EQ(Messages(), "Error in Declaration->Stream->Register->Type: Find Float5; Expected one of: COLOR, FLOAT1, "
                          "FLOAT2, FLOAT3, FLOAT4, SHORT2, SHORT4, UBYTE4\n|"
                          "Error in Declaration->Stream->Register->Number: Find ; Expected Integer\n|");
    const Pass& pass = m_Effect.GetTechnique(0).GetPass(0);
    ASSERT_EQ(pass.GetVertexShaderVariants().size(), 1u);
    // Position, normal, texture coordinate, tangent and binormal together set all five bits.
    EXPECT_EQ(pass.GetVertexComponents(), 0x1Fu);

    IDirect3DVertexDeclaration9* declaration = pass.GetVertexShaderVariants()[0].m_pDeclaration.Get();
    D3DVERTEXELEMENT9 elements[16] = {};
    UINT count = 16;
    ASSERT_EQ(declaration->GetDeclaration(elements, &count), D3D_OK);
    struct Expected
    {
        WORD stream, offset;
        BYTE type, usage, index;
    };
    // The rejected Float5 still counted as a texture coordinate: the next one is index 2.
    const Expected expected[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
                                 {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
                                 {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
                                 {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TANGENT, 0},
                                 {1, 16, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_BINORMAL, 0},
                                 {1, 32, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 2}};
    // The extra element is the end marker, with stream 0xFF.
    ASSERT_EQ(count, std::size(expected) + 1);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(elements[i].Stream, expected[i].stream);
        EXPECT_EQ(elements[i].Offset, expected[i].offset);
        EXPECT_EQ(elements[i].Type, expected[i].type);
        EXPECT_EQ(elements[i].Usage, expected[i].usage);
        EXPECT_EQ(elements[i].UsageIndex, expected[i].index);
    }
    EXPECT_EQ(elements[count - 1].Stream, 0xFF);
}

TEST_F(EffectShaderTest, NamedShadersAreLinkedLaterWithReferencesOfTheirOwn)
{
    const std::string vertex = "<VertexShader Name=\"BumpVS\"><Declaration><Stream>"
                               "<Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/>"
                               "<Register Number=\"1\" Type=\"Float4\" Semantics=\"Tangent\"/></Stream></Declaration>"
                               "<Code><![CDATA[vs.1.1\ndcl_position v0\nmov oPos, v0\n]]></Code></VertexShader>";
    const std::string xml =
        "<Effect><Technique><Name>Dropped</Name><Pass>" + vertex + PixelShaderElement("Name=\"P\"", kPlainPixelCode) +
        "</Pass><Disabled/></Technique>"
        "<Technique><Name>Kept</Name><Pass><VertexShader Link=\"BumpVS\"/>" + PixelShaderElement("Link=\"P\"", "") +
        "</Pass><Pass/><Pass><VertexShader Link=\"bumpvs\"/><PixelShader Link=\"Q\"/></Pass></Technique></Effect>";
    {
        EffectCompiler compiler;
        ASSERT_TRUE(compiler.CompileText(xml.data(), xml.size(), m_Effect));
        std::vector<std::string> messages;
        compiler.GetMessages(messages);
        // Links match names exactly, so "bumpvs" fails and the pass gets no vertex variant; the
        // unknown Q is logged too.
        EXPECT_EQ(messages, (std::vector<std::string>{"Can't find link to vertex shader bumpvs\n",
                                                      "Can't find link to pixel shader Q\n"}));
    }
    // The technique that made the shaders was dropped; the link still holds
    // live objects, now referenced by the kept pass alone.
    ASSERT_EQ(m_Effect.GetTechniqueCount(), 1);
    const Pass& pass = m_Effect.GetTechnique(0).GetPass(0);
    ASSERT_EQ(pass.GetVertexShaderVariants().size(), 1u);
    ASSERT_EQ(pass.GetPixelShaderVariants().size(), 1u);
    // Only the kept pass still references each object, so each count is one.
    EXPECT_EQ(RefCount(pass.GetVertexShaderVariants()[0].m_pShader.Get()), 1u);
    EXPECT_EQ(RefCount(pass.GetVertexShaderVariants()[0].m_pDeclaration.Get()), 1u);
    EXPECT_EQ(RefCount(pass.GetPixelShaderVariants()[0].m_pShader.Get()), 1u);
    // The linked declaration brings its components along: position and tangent.
    EXPECT_EQ(pass.GetVertexComponents(), unsigned(Pass::kPosition | Pass::kTangent));
    EXPECT_TRUE(m_Effect.GetTechnique(0).GetPass(2).GetVertexShaderVariants().empty());
}

TEST_F(EffectShaderTest, MatchVariantsShareOneVariableWithItsDefault)
{
    std::string pass;
    for (int power = 3; power <= 10; ++power) {
        const std::string match = "<Match Value=\"Variable:SpecularPow\" Equal=\"" + std::to_string(power) + "\"" +
                                  (power == 3 ? " Default=\"3\"" : "") + "/>";
        pass += PixelShaderElement("", match + kPlainPixelCode);
    }
    // Without the "Variable:" prefix the value is rejected, and a non-integer Equal is rejected
    // too; neither element becomes a variant.
    pass += PixelShaderElement("", "<Match Value=\"SpecularPow\" Equal=\"1\"/>");
    pass += PixelShaderElement("", "<Match Value=\"Variable:Other\" Equal=\"one\"/>");
    ASSERT_TRUE(Compile("<Effect><Technique><Pass>" + pass + "</Pass></Technique></Effect>"));
    EXPECT_EQ(Messages(), "Expected variable in 'Value' attribute\n|Expected integer in 'Equal' attribute\n|");
    const Technique& technique = m_Effect.GetTechnique(0);
    const auto& variants = technique.GetPass(0).GetPixelShaderVariants();
    ASSERT_EQ(variants.size(), 8u);
    EXPECT_EQ(variants[7].m_MatchValue, 10);
    EXPECT_EQ(variants[0].m_pMatchVariable, variants[7].m_pMatchVariable);
    const EffectVariablePtr power = technique.FindVariable("SpecularPow");
    ASSERT_TRUE(power);
    EXPECT_EQ(power->GetKind(), EffectVariable::kDWORD);
    // The Default set the variable's kind and value, to DWORD 3.
    EXPECT_EQ(power->GetDWORD(), 3u);
}

TEST_F(EffectShaderTest, CompileErrorsShowTheSourceLineAndKeepThePass)
{
    // No sampler, four constants: the prelude is six lines, so line 7 of the
    // code is line 13 of the compiled text.
    const std::string code = "float4 main(float4 world : TEXCOORD0) : COLOR0\n{\n  float4 c = EyePosition;\n"
                             "  c += DepthFactor;\n  c += WaterPosition;\n  c += ClipPlane;\n  return c +* 2;\n}\n";
    std::string xml = DepthEffect(code);
    // Removing the stage leaves no sampler, which keeps the prelude at six lines.
    xml.replace(xml.find("<Stage><Texture Value=\"Variable:Diffuse\"/></Stage>"),
                std::strlen("<Stage><Texture Value=\"Variable:Diffuse\"/></Stage>"), "");
    ASSERT_TRUE(Compile(xml));
    ASSERT_EQ(m_Compiler.GetMessages().size(), 1u);
    const std::string message = m_Compiler.GetMessages()[0];
    // The message begins with its own heading, then carries the position, the source line and a
    // caret beneath it.
    EXPECT_EQ(message.rfind("Error in pixel shader: \n", 0), 0u) << message;
    EXPECT_NE(message.find("(13,"), std::string::npos) << message;
    EXPECT_NE(message.find("\n  return c +* 2;\n"), std::string::npos) << message;
    EXPECT_NE(message.find("^\n"), std::string::npos) << message;
    const Pass& pass = m_Effect.GetTechnique(0).GetPass(0);
    // The failed pixel shader leaves no variant, while the vertex shader and its pass remain.
    EXPECT_TRUE(pass.GetPixelShaderVariants().empty());
    EXPECT_EQ(pass.GetVertexShaderVariants().size(), 1u);
}

TEST_F(EffectShaderTest, ShaderObjectsTheDeviceRefusesDropTheTechnique)
{
    struct Case
    {
        const char* what;
        const char* method;
        std::string message;
    };
    const Case cases[] = {
        {"vertex shader", "CreateVertexShader",
         "Effect WaterDepth: Failed to create vertex shader: D3DERR_OUTOFVIDEOMEMORY\n"},
        {"declaration", "CreateVertexDeclaration",
         "Effect WaterDepth: Failed to create vertex declaration: D3DERR_OUTOFVIDEOMEMORY\n"},
        {"pixel shader", "CreatePixelShader",
         "Effect WaterDepth: Failed to create pixel shader: D3DERR_OUTOFVIDEOMEMORY\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake device returns this failure from the named method until ClearScripts.
        m_Device.ScriptResult(c.method, D3DERR_OUTOFVIDEOMEMORY);
        // A second Effect element adds a Fallback technique that needs no shader objects and so
        // survives.
        const std::string xml = DepthEffect() + "<Effect><Technique><Name>Fallback</Name><Pass/></Technique></Effect>";
        EffectCompiler compiler;
        Effect effect;
        ASSERT_TRUE(compiler.CompileText(xml.data(), xml.size(), effect));
        // The message names the effect and the device's error.
        EXPECT_EQ(compiler.GetMessages(), std::vector<std::string>{c.message});
        ASSERT_EQ(effect.GetTechniqueCount(), 1);
        EXPECT_EQ(effect.GetTechnique(0).GetName(), "Fallback");
        m_Device.ClearScripts();
    }
    // A vertex shader before any declaration has no elements to create.
    const std::string xml = "<Effect><Name>E</Name><Technique><Pass><VertexShader>"
                            "<Code><![CDATA[vs.1.1\ndcl_position v0\nmov oPos, v0\n]]></Code>"
                            "</VertexShader></Pass></Technique></Effect>";
    EffectCompiler compiler;
    Effect effect;
    ASSERT_TRUE(compiler.CompileText(xml.data(), xml.size(), effect));
    // CompileText still succeeds, but the failing technique is gone and none is left.
    EXPECT_EQ(effect.GetTechniqueCount(), 0);
    EXPECT_EQ(compiler.GetMessages(),
              std::vector<std::string>{"Effect E: Failed to create vertex declaration: D3DERR_INVALIDCALL\n"});
}

TEST(AnnotateShaderErrors, KeepsPositionedLinesWithTheirSourceLineAndCaret)
{
    const std::string source = "line one\r\nline two\nline three";
    // Each positioned message line gets the source line it names and a caret after as many spaces
    // as its column: column 3 gives three spaces and column 1 one; \r is dropped from both texts,
    // and lines with no position are left out.
    EXPECT_EQ(AnnotateShaderErrors(source, "shader(2,3): error: bad\r\nno position here\nx(3,1): warning: w"),
              "shader(2,3): error: bad\nline two\n   ^\nx(3,1): warning: w\nline three\n ^\n");
    EXPECT_EQ(AnnotateShaderErrors(source, "shader(0,1): error: a\nshader(9,1): error: b"),
              "shader(0,1): error: a\nshader(9,1): error: b\n");
    // Text with no name before the position yields nothing at all.
    EXPECT_EQ(AnnotateShaderErrors(source, "(1,2) missing colon"), "");
}

} // namespace effect_shader_test
