/*
 * Tests EffectCompiler, which parses XML effect text into an Effect holding techniques, each
 * holding passes of state records bound to variables. Compile runs a fresh compiler over a string
 * and keeps its result, the filled effect and the message list; InPass wraps a body in one pass of
 * one technique, and Describe flattens a pass into text lines so each case compares its records
 * and its messages exactly. The cases cover state parsing and its error texts, shader-constant
 * register placement, disabled elements, variable sharing and failing documents.
 */
#include "Graphics/EffectCompiler.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "TestPaths.h"

namespace effect_compiler_test {

namespace {

// Result of one compile: the return value, the effect it filled and the messages the compiler
// gathered.
struct Compiled
{
    bool ok = false;
    Effect effect;
    std::vector<std::string> messages;
};

Compiled Compile(const std::string& xml)
{
    Compiled result;
    // A new compiler per call, so the messages of one case never carry into the next.
    EffectCompiler compiler;
    result.ok = compiler.CompileText(xml.data(), xml.size(), result.effect);
    result.messages = compiler.GetMessages();
    return result;
}

std::string InPass(const std::string& body)
{
    // Effect and technique names are fixed at E and T, since the cases only look at the one pass.
    return "<Effect><Name>E</Name><Technique><Name>T</Name><Pass>" + body + "</Pass></Technique></Effect>";
}

// Literal values are held in variables whose names start with "Local" and are shown as their DWORD
// value; any other variable is a named binding, shown by its name.
std::string Binding(const EffectVariablePtr& variable)
{
    const std::string& name = variable->GetNameRef();
    if (name.rfind("Local", 0) == 0)
        return "= " + std::to_string(variable->GetDWORD());
    return "<- " + name;
}

// Every record of a pass, one line each, in list order.
std::vector<std::string> Describe(const Pass& pass)
{
    std::vector<std::string> lines;
    auto add = [&](std::string line) { lines.push_back(std::move(line)); };
    // Records come out grouped by kind in this order, each kind in its own list order, so expected
    // lists follow the same grouping.
    for (const auto& r : pass.GetTextureStageStates())
        add("tss " + std::to_string(r.m_Stage) + " " + std::to_string(r.m_Type) + " " + Binding(r.m_pVariable));
    for (const auto& r : pass.GetSamplerStates())
        add("samp " + std::to_string(r.m_Stage) + " " + std::to_string(r.m_Type) + " " + Binding(r.m_pVariable));
    for (const auto& r : pass.GetRenderStates())
        add("rs " + std::to_string(r.m_State) + " " + Binding(r.m_pVariable));
    for (const auto& r : pass.GetTextures())
        add("tex " + std::to_string(r.m_Stage) + " " + Binding(r.m_pVariable));
    for (const auto& r : pass.GetTransforms())
        add("xf " + std::to_string(r.m_Transform) + " " + Binding(r.m_pVariable));
    for (const auto& r : pass.GetVertexShaderConstants())
        add("vsc c" + std::to_string(r.m_FirstRegister) + " " + std::to_string(r.m_Kind) + " x" +
            std::to_string(r.m_ArraySize) + " " + r.m_pVariable->GetNameRef());
    for (const auto& r : pass.GetPixelShaderConstants())
        add("psc c" + std::to_string(r.m_FirstRegister) + " " + std::to_string(r.m_Kind) + " x" +
            std::to_string(r.m_ArraySize) + " " + r.m_pVariable->GetNameRef());
    return lines;
}

DWORD FloatBits(float value)
{
    DWORD bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

TEST(EffectCompiler, DiffuseEffectCompilesToItsTechniquePassAndStageStates)
{
    const std::string xml = TestSupport::TempDir::Read(std::string(BC_TEST_FIXTURES) + "/Effects/Diffuse.xml");
    const Compiled c = Compile(xml);
    ASSERT_TRUE(c.ok);
    EXPECT_TRUE(c.messages.empty());
    EXPECT_EQ(c.effect.GetName(), "BasicDiffuse");
    ASSERT_EQ(c.effect.GetConditions().size(), 1u);
    EXPECT_EQ(c.effect.GetConditions()[0].m_Texture, "Diffuse");
    ASSERT_EQ(c.effect.GetTechniqueCount(), 1);
    const Technique& technique = c.effect.GetTechnique(0);
    EXPECT_EQ(technique.GetName(), "Simple");
    EXPECT_EQ(technique.GetOwnerEffectName(), "BasicDiffuse");
    ASSERT_EQ(technique.GetPassCount(), 1);
    // The numbers are Direct3D 9 codes: stage states 1 to 6 are the colour and alpha operations
    // and arguments, 11 and 24 the coordinate index and transform flags, render state 60 is
    // TextureFactor and transform 16 the first texture matrix.
    EXPECT_EQ(Describe(technique.GetPass(0)), (std::vector<std::string>{
                                                  "tss 0 1 = 4",
                                                  "tss 0 2 = 2",
                                                  "tss 0 3 = 1",
                                                  "tss 0 4 = 4",
                                                  "tss 0 5 = 2",
                                                  "tss 0 6 = 3",
                                                  "tss 0 11 <- DiffuseTexCoordIndex",
                                                  "tss 0 24 <- DiffuseTransformFlags",
                                                  "samp 0 1 <- DiffuseAddressU",
                                                  "samp 0 2 <- DiffuseAddressV",
                                                  "rs 60 <- TextureFactor",
                                                  "tex 0 <- Diffuse",
                                                  "xf 16 <- DiffuseTransformMatrix",
                                              }));
    EXPECT_TRUE(technique.IsVariableUsedInPass(0, "Diffuse"));
}

TEST(EffectCompiler, StateElementsAndTheirExactMessages)
{
    struct Case
    {
        const char* what;
        std::string body;
        std::vector<std::string> records;
        std::string message;  // "" for none
    };
    const std::string transformNames = "PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, "
                                       "TEXTURE6, TEXTURE7, VIEW";
    // Element names match in any case while attribute names must match exactly; each case gives
    // the records that survive and its one message, "" when none, with exact spacing and trailing
    // newlines.
    const Case cases[] = {
        {"state names in any case", "<Stage><TextureStageState State=\"colorop\" Value=\"modulate2x\"/>"
                                    "<textureSTAGEstate State=\"COLOROP\" Value=\"Add\"/></Stage>",
         {"tss 0 1 = 5", "tss 0 1 = 7"}, ""},
        {"attribute names are exact", "<Stage><TextureStageState state=\"ColorOp\" Value=\"Add\"/></Stage>", {},
         "Error: TextureStageState has no State attribute; element skipped."},
        {"missing value", "<RenderState State=\"ZEnable\"/>", {},
         "Error: RenderState has no Value attribute; element skipped."},
        {"bad boolean", "<RenderState State=\"ZWriteEnable\" Value=\"Yes\"/><RenderState State=\"ZEnable\" "
                        "Value=\"usew\"/>",
         {"rs 7 = 2"}, "Error: Find: Yes; expected: TRUE or FALSE."},
        {"bad texture coordinate index", "<Stage><TextureStageState State=\"TexCoordIndex\" Value=\"abc\"/></Stage>",
         {}, "Error: Find: abc; expected: Dec or Hex number or CAMERASPACENORMAL, CAMERASPACEPOSITION, "
             "CAMERASPACEREFLECTIONVECTOR."},
        {"index in hex, index with a flag word",
         "<Stage><TextureStageState State=\"TexCoordIndex\" Value=\"0x10001\"/>"
         "<TextureStageState State=\"TexCoordIndex\" Value=\"1|CAMERASPACENORMAL\"/>"
         "<TextureStageState State=\"TexCoordIndex\" Value=\"CameraSpacePosition\"/></Stage>",
         {"tss 0 11 = 65537", "tss 0 11 = 1", "tss 0 11 = 131072"}, ""},
        {"unknown sampler state", "<Stage/><Stage><SamplerState State=\"Foo\" Value=\"1\"/>"
                                  "<SamplerState State=\"MipMapLodBias\" Value=\"-0.5\"/></Stage>",
         {"samp 1 8 = " + std::to_string(FloatBits(-0.5f))},
         "Error: Find: Foo; expected: ADDRESSU, ADDRESSV, ADDRESSW, BORDERCOLOR, MAGFILTER, MAXANISOTROPY, "
         "MAXMIPLEVEL, MINFILTER, MIPFILTER, MIPMAPLODBIAS."},
        {"float and integer render states", "<RenderState State=\"FogStart\" Value=\"1.5\"/>"
                                            "<RenderState State=\"AlphaRef\" Value=\"0x64\"/>"
                                            "<RenderState State=\"FogColor\" Value=\"dark\"/>",
         {"rs 36 = " + std::to_string(FloatBits(1.5f)), "rs 24 = 100"},
         "Error: Find: dark; expected: dec or hex number."},
        {"transform that cannot be named", "<Transform State=\"World\" Value=\"Variable:WorldMatrix\"/>", {},
         "Error: Find World; Expected: " + transformNames + "\n"},
        {"transform from a literal", "<Transform State=\"View\" Value=\"(1, 0, 0, 0)\"/>", {},
         "Transformation value must be variable\n"},
        {"stage texture that is no variable", "<Stage><Texture Value=\"0\"/></Stage>", {},
         "Warning: Texture value is not a variable(\"0\")."},
        {"empty variable name", "<Stage><Texture Value=\"variable:\"/></Stage>", {"tex 0 <- "}, ""},
        {"constant type", "<VertexShaderConstant Type=\"Vector\" Value=\"Variable:V\"/>", {},
         "Error in VertexShaderConstant->Type: Find Vector; Expected \"Matrix\", \"Float4\", \"MatrixArray\", "
         "\"MatrixArray4x3\" or \"Float4Array\"\n"},
        {"constant register", "<PixelShaderConstant Type=\"Float4\" Register=\"abc\" Value=\"Variable:V\"/>", {},
         "Error in PixelShaderConstant->Register: Find abc; Expected Integer\n"},
        {"constant value", "<VertexShaderConstant Type=\"Float4\" Value=\"1, 2, 3, 4\"/>", {},
         "Error in VertexShaderConstant->Value: Find 1, 2, 3, 4; Expected variable or vector\n"},
        {"vector literals with and without blanks",
         "<PixelShaderConstant Type=\"Float4\" Value=\"(0, 0, 1, 0)\"/>"
         "<PixelShaderConstant Type=\"Float4\" Value=\"(0.5,0.5,0.5,0.25)\"/>",
         {"psc c0 0 x0 LocalPixelShaderConstant", "psc c1 0 x0 LocalPixelShaderConstant"}, ""},
        {"ninth stage", "<Stage/><Stage/><Stage/><Stage/><Stage/><Stage/><Stage/><Stage/>"
                        "<Stage><TextureStageState State=\"ColorOp\" Value=\"Add\"/></Stage>",
         {}, "Error: Stage 8 is beyond the last texture stage 7; element skipped."},
        {"disabled stage keeps its index",
         "<Stage><Disabled/><TextureStageState State=\"ColorOp\" Value=\"Add\"/></Stage>"
         "<Stage><TextureStageState State=\"ColorOp\" Value=\"Add\"/><Disabled/>"
         "<TextureStageState State=\"AlphaOp\" Value=\"Add\"/></Stage>",
         {"tss 1 1 = 7"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A bad element is skipped while its neighbours still compile: ZWriteEnable "Yes" drops
        // only itself while ZEnable "usew" gives 2, and the empty first Stage still takes index 0,
        // so the bias record sits on stage 1 and a ninth Stage is index 8 and refused.
        const Compiled compiled = Compile(InPass(c.body));
        ASSERT_TRUE(compiled.ok);
        ASSERT_EQ(compiled.effect.GetTechniqueCount(), 1);
        // In the last case stage 0 yields nothing, and stage 1 keeps the ColorOp written before
        // its Disabled but loses the AlphaOp after it, still under index 1.
        EXPECT_EQ(Describe(compiled.effect.GetTechnique(0).GetPass(0)), c.records);
        // A message is expected only when the case gives one; any extra or missing message fails
        // the comparison.
        EXPECT_EQ(compiled.messages, c.message.empty() ? std::vector<std::string>{}
                                                       : std::vector<std::string>{c.message});
    }
}

// Each shader kind has its own register cursor starting at 0; a constant without a Register goes
// at the cursor, one with a Register goes there, and either way the cursor then moves past the
// registers it takes.
TEST(EffectCompiler, ConstantRegistersFollowTheCursorOfTheirKind)
{
    struct Case
    {
        const char* what;
        std::string body;
        std::vector<std::string> records;
        unsigned arraySize;  // declared size of variable A
    };
    auto constant = [](const char* element, const char* type, const char* name, const char* extra = "") {
        return std::string("<") + element + " Type=\"" + type + "\" Value=\"Variable:" + name + "\" " + extra + "/>";
    };
    // In the first case the Matrix A takes c0 to c3, so B goes to c4; C is placed at 10 and D
    // follows at 11, while the pixel constant E starts its own count at c0. MatrixArray4x3 with
    // ArraySize 2 takes 2 x 3 registers, c8 to c13, and MatrixArray with ArraySize 2 takes 8 after
    // A's three, putting C at c11.
    const Case cases[] = {
        {"implicit and explicit registers",
         constant("VertexShaderConstant", "Matrix", "A") + constant("VertexShaderConstant", "Float4", "B") +
             constant("VertexShaderConstant", "Float4", "C", "Register=\"10\"") +
             constant("VertexShaderConstant", "Float4", "D") + constant("PixelShaderConstant", "Float4", "E"),
         {"vsc c0 1 x1 A", "vsc c4 0 x1 B", "vsc c10 0 x1 C", "vsc c11 0 x1 D", "psc c0 0 x1 E"}, 1},
        {"matrix arrays of three registers",
         constant("VertexShaderConstant", "MatrixArray4x3", "A", "Register=\"8\" ArraySize=\"2\"") +
             constant("VertexShaderConstant", "Float4", "B"),
         {"vsc c8 3 x6 A", "vsc c14 0 x1 B"}, 6},
        {"float4 with an array size reserves registers",
         constant("VertexShaderConstant", "Float4", "A", "ArraySize=\"3\"") +
             constant("VertexShaderConstant", "MatrixArray", "B", "ArraySize=\"2\"") +
             constant("VertexShaderConstant", "Float4", "C"),
         {"vsc c0 0 x3 A", "vsc c3 2 x2 B", "vsc c11 0 x1 C"}, 3},
        {"an unreadable register or size moves nothing",
         constant("VertexShaderConstant", "Float4", "A") +
             constant("VertexShaderConstant", "Matrix", "X", "Register=\"r5\"") +
             constant("VertexShaderConstant", "Matrix", "Y", "ArraySize=\"abc\"") +
             constant("VertexShaderConstant", "Float4", "B"),
         {"vsc c0 0 x1 A", "vsc c1 0 x1 B"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Compiled compiled = Compile(InPass(c.body));
        const Technique& technique = compiled.effect.GetTechnique(0);
        // In the last case the unreadable Register and ArraySize add no record and leave the
        // cursor where it was, so B follows A at c1.
        EXPECT_EQ(Describe(technique.GetPass(0)), c.records);
        // A's maximum array size matches the count in its record, 6 for two 4x3 matrices.
        EXPECT_EQ(technique.FindVariable("A")->GetMaxArraySize(), c.arraySize);
    }
}

// Later Name elements replace earlier ones, for the effect and for a technique; each technique
// keeps the effect name current when it was read, so technique A belongs to First though the
// effect ends as Second.
TEST(EffectCompiler, DisabledElementsAndSharedVariables)
{
    // A Texture element without text adds no condition, a disabled technique or pass is dropped,
    // and the Effect nested under Other is ignored.
    const std::string xml =
        "<?xml version=\"1.0\"?><Effect><Name>First</Name>"
        "<Condition><Texture Type=\"cube\">Environment</Texture><Texture/></Condition>"
        "<Technique><Name>Off</Name><Pass/><Disabled/></Technique>"
        "<Technique><Name>A</Name><Name>Renamed</Name>"
        "<Pass><RenderState State=\"TextureFactor\" Value=\"Variable:TextureFactor\"/></Pass>"
        "<Pass><RenderState State=\"Lighting\" Value=\"False\"/><RenderState State=\"ZEnable\" Value=\"True\"/>"
        "<Disabled/></Pass>"
        "<Pass><RenderState State=\"TextureFactor\" Value=\"Variable:TextureFactor\"/>"
        "<RenderState State=\"Ambient\" Value=\"Variable:Ambient\"/></Pass></Technique>"
        "<Name>Second</Name><Condition><Texture>Bump</Texture></Condition>"
        "<Technique><Name>B</Name><Pass><RenderState State=\"TextureFactor\" Value=\"Variable:TextureFactor\"/>"
        "</Pass></Technique></Effect>"
        "<Other><Effect><Name>Nested</Name></Effect></Other>";
    const Compiled c = Compile(xml);
    ASSERT_TRUE(c.ok);
    EXPECT_TRUE(c.messages.empty());
    EXPECT_EQ(c.effect.GetName(), "Second");
    ASSERT_EQ(c.effect.GetConditions().size(), 2u);
    EXPECT_EQ(c.effect.GetConditions()[0].m_Type, "cube");
    EXPECT_EQ(c.effect.GetConditions()[1].m_Texture, "Bump");
    ASSERT_EQ(c.effect.GetTechniqueCount(), 2);

    const Technique& a = c.effect.GetTechnique(0);
    EXPECT_EQ(a.GetName(), "Renamed");
    EXPECT_EQ(a.GetOwnerEffectName(), "First");
    ASSERT_EQ(a.GetPassCount(), 2);
    // The dropped pass took no index: the third pass became pass 1.
    EXPECT_TRUE(a.IsVariableUsedInPass(1, "Ambient"));
    // Passes of one technique share one variable object for the same name, so both TextureFactor
    // records point at it; technique B gets its own.
    EXPECT_EQ(a.GetPass(0).GetRenderStates()[0].m_pVariable, a.GetPass(1).GetRenderStates()[0].m_pVariable);
    const Technique& b = c.effect.GetTechnique(1);
    EXPECT_NE(b.GetPass(0).GetRenderStates()[0].m_pVariable, a.GetPass(0).GetRenderStates()[0].m_pVariable);
}

// A failed compile leaves the effect as it was; only XML syntax errors add a message, one starting
// with "Error: XML: ", while empty text or a document without an Effect element fails silently.
TEST(EffectCompiler, DocumentsWithoutEffectsOrWithSyntaxErrorsCompileNothing)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool hasMessage;
    };
    const Case cases[] = {
        {"empty text", "", false},
        {"no Effect element", "<Shader><Name>X</Name></Shader>", false},
        {"unclosed element", "<Effect><Name>X</Name><Technique><Pass></Technique></Effect>", true},
        {"mismatched end tag", "<Effect><Name>X</Nmae></Effect>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Compiled compiled;
        compiled.effect.SetName("Before");
        EffectCompiler compiler;
        EXPECT_FALSE(compiler.CompileText(c.text.data(), c.text.size(), compiled.effect));
        EXPECT_EQ(compiled.effect.GetName(), "Before");
        EXPECT_EQ(compiled.effect.GetTechniqueCount(), 0);
        ASSERT_EQ(compiler.GetMessages().size(), c.hasMessage ? 1u : 0u);
        if (c.hasMessage) {
            EXPECT_EQ(compiler.GetMessages()[0].rfind("Error: XML: ", 0), 0u) << compiler.GetMessages()[0];
        }
    }

    EffectCompiler compiler;
    Effect effect;
    // A file that cannot be read fails with one message.
    EXPECT_FALSE(compiler.CompileFile(std::string(BC_TEST_FIXTURES) + "/Effects/NoSuchFile.xml", effect));
    EXPECT_EQ(compiler.GetMessages().size(), 1u);
}

// Fragments compile into an existing effect: runs of blanks in the name collapse to one and its
// ends are trimmed, while CDATA text keeps its blanks; element names again match in any case.
TEST(EffectCompiler, NameAndConditionFragments)
{
    EffectCompiler compiler;
    Effect effect;
    EXPECT_TRUE(compiler.CompileNameFragment("<Name>  Water   Depth </Name>", effect));
    EXPECT_EQ(effect.GetName(), "Water Depth");
    EXPECT_TRUE(compiler.CompileConditionFragment(
        "<CONDITION><texture>Depth</texture><Texture Type=\"x\"><![CDATA[ Raw ]]></Texture></CONDITION>", effect));
    // The fragment's two Texture elements give two conditions, the second taken from the CDATA
    // section together with its Type attribute.
    ASSERT_EQ(effect.GetConditions().size(), 2u);
    EXPECT_EQ(effect.GetConditions()[1].m_Texture, " Raw ");
    EXPECT_EQ(effect.GetConditions()[1].m_Type, "x");
}

} // namespace effect_compiler_test
