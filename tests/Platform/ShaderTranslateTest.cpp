/*
 * Tests the shader translation layer, which turns HLSL and shader-assembly text into GLSL and
 * reports reflection: constants, samplers, inputs and outputs. Most tests translate a vertex and a
 * pixel stage and pass both to CheckGlslProgram, which must link them; its member list shows the
 * byte offsets the GL compiler gave each constant. Error tests feed bad text and look for a
 * substring of the messages, which take the form "name(line,column): error: ...". Other tests
 * cover translation in a child process (crash, timeout, include replay, and encoding the result),
 * the cache's keying, and the semantic and slot tables. The helpers read fixtures, wrap
 * TranslateHlsl with entry point "main", and look up member offsets.
 */
#include "Platform/Shader/AsmTranslator.h"
#include "Platform/Shader/GlslCheck.h"
#include "Platform/Shader/HlslTranslator.h"
#include "Platform/Shader/ShaderBinding.h"
#include "Platform/Shader/ShaderCache.h"
#include "Platform/Shader/TranslationChild.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <unistd.h>
#include <set>
#include <thread>
#include "TestPaths.h"

namespace shader_translate_test {

using namespace Platform::Shader;

namespace {

// Reads a fixture from the Shader folder under BC_TEST_FIXTURES and returns its whole text for the
// translators.
std::string Fixture(const std::string& name)
{
    return TestSupport::TempDir::Read(std::string(BC_TEST_FIXTURES) + "/Shader/" + name);
}

// Always uses entry point "main" and the source name "memory", which is why expected HLSL messages
// begin with "memory(". The defines and include callback are moved into the request.
ShaderTranslation Hlsl(const std::string& text, std::string_view profile, std::vector<ShaderMacro> defines = {},
                       ShaderIncludeFn include = {})
{
    return TranslateHlsl({text, "main", profile, std::move(defines), std::move(include), "memory"});
}

// A plain pixel stage to pair vertex stages with, and the other way round.
const char* const kPlainPixel = "float4 main(float4 c : COLOR0) : COLOR0 { return c; }\n";
// Minimal stages that translate under every profile used here; they give CheckGlslProgram a
// partner stage when a test checks only the other one.
const char* const kPlainVertex = "float4 main(float4 p : POSITION) : POSITION { return p; }\n";

// Linear scan over the linked block's members by full name, such as "bc_VSConstants.Tint". A
// missing name gives -1, so a comparison against an expected offset fails cleanly rather than
// touching a missing member.
int MemberOffset(const GlslCheckResult& check, const std::string& name)
{
    for (const GlslBlockMember& m : check.members)
        if (m.name == name)
            return m.offset;
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------
// HLSL

TEST(ShaderTranslate, HlslPairTranslatesToValidLinkedGlsl)
{
    // The last field of the request is the source name used in messages; here it names the
    // fixture.
    ShaderTranslation vs = TranslateHlsl({Fixture("pair.vs.hlsl"), "main", "vs_2_0", {}, {}, "pair.vs"});
    ShaderTranslation ps = TranslateHlsl({Fixture("pair.ps.hlsl"), "main", "ps_2_0", {}, {}, "pair.ps"});
    ASSERT_TRUE(vs.ok) << vs.messages;
    ASSERT_TRUE(ps.ok) << ps.messages;
    // rfind with start position 0 tests a prefix: the vertex GLSL must begin with this exact
    // version line.
    EXPECT_EQ(vs.glsl.rfind("#version 450 compatibility\n", 0), 0u);
    // Compiles and links both stages together; on failure the log, and both sources, are printed
    // to show where the stages disagree.
    GlslCheckResult check = CheckGlslProgram(vs.glsl, ps.glsl);
    EXPECT_TRUE(check.ok) << check.log << vs.glsl << ps.glsl;

    // Every sampling intrinsic reached GLSL.
    for (const char* call : {"texture(", "textureProj(", "textureLod(", "samplerCube", "discard"})
        EXPECT_NE(ps.glsl.find(call), std::string::npos) << call;

    // Model 3 and model 1 profiles translate too; model 1 compiles as model 2.
    ShaderTranslation vs3 = Hlsl(kPlainVertex, "vs_3_0"), ps3 = Hlsl(kPlainPixel, "ps_3_0");
    // vs_1_1 and ps_1_4 are model 1 profiles; the comment above says they compile as model 2.
    ShaderTranslation vs1 = Hlsl(kPlainVertex, "vs_1_1"), ps1 = Hlsl(kPlainPixel, "ps_1_4");
    ASSERT_TRUE(vs3.ok && ps3.ok && vs1.ok && ps1.ok) << vs3.messages << ps3.messages << vs1.messages << ps1.messages;
    // Even so, the reflection keeps the requested major version of 1 for ps_1_4.
    EXPECT_EQ(ps1.reflection.majorVersion, 1);
    // Stages of different models must still link: model 1 vertex with model 3 pixel, and model 2
    // vertex with model 1 pixel.
    EXPECT_TRUE(CheckGlslProgram(vs1.glsl, ps3.glsl).ok);
    EXPECT_TRUE(CheckGlslProgram(vs.glsl, ps1.glsl).ok);
    // Fog is blended after pixel stages below model 3 only.
    EXPECT_NE(ps1.glsl.find("bc_ApplyFog"), std::string::npos);
    // The ps_3_0 text must have no bc_ApplyFog call, while the ps_1_4 text must have one.
    EXPECT_EQ(ps3.glsl.find("bc_ApplyFog"), std::string::npos);
}

// Each constant in the fixture is checked against its expected register placement and against the
// byte offset the GL compiler actually chose.
TEST(ShaderTranslate, HlslConstantTableUsesRegisterLayout)
{
    ShaderTranslation vs = TranslateHlsl({Fixture("pair.vs.hlsl"), "main", "vs_2_0", {}, {}, "pair.vs"});
    ASSERT_TRUE(vs.ok) << vs.messages;
    struct Expected
    {
        const char* name;
        RegisterSet set;
        unsigned reg, count;
        ConstantClass cls;
        unsigned rows, columns, elements;
        bool explicitRegister;
        int glslOffset;
        const char* glslName;
    };
    // Float register n sits at byte n*16: Bones at c4 gives 64, Tint at c10 gives 160, FogScale at
    // c11 gives 176, RowBone at c20 gives 320. Int registers start at 4096 (Passes at i0), which
    // is 256 float registers of 16 bytes. Bool registers start at 4352, so b3 lands at 4352 +
    // 3*16. Bones takes 6 registers (3 columns times 2 elements), filling c4 to c9 just below Tint
    // at c10.
    const Expected table[] = {
        {"WorldViewProjection", RegisterSet::Float, 0, 4, ConstantClass::MatrixColumns, 4, 4, 1, true, 0, "bc_VSConstants.WorldViewProjection"},
        // column_major float4x3: one register per column, two of them in the array.
        {"Bones", RegisterSet::Float, 4, 6, ConstantClass::MatrixColumns, 4, 3, 2, false, 64, "bc_VSConstants.Bones[0]"},
        {"RowBone", RegisterSet::Float, 20, 4, ConstantClass::MatrixRows, 4, 3, 1, true, 320, "bc_VSConstants.RowBone"},
        {"Tint", RegisterSet::Float, 10, 1, ConstantClass::Vector, 1, 4, 1, false, 160, "bc_VSConstants.Tint"},
        {"FogScale", RegisterSet::Float, 11, 1, ConstantClass::Scalar, 1, 1, 1, false, 176, "bc_VSConstants.FogScale"},
        {"UseTint", RegisterSet::Bool, 3, 1, ConstantClass::Scalar, 1, 1, 1, true, 4352 + 48, "bc_VSConstants.UseTint"},
        {"Passes", RegisterSet::Int, 0, 1, ConstantClass::Scalar, 1, 1, 1, false, 4096, "bc_VSConstants.Passes"},
    };
    // The program must link, because only then does the check report member offsets; the plain
    // pixel stage is the partner.
    GlslCheckResult check = CheckGlslProgram(vs.glsl, Hlsl(kPlainPixel, "ps_2_0").glsl);
    ASSERT_TRUE(check.ok) << check.log;
    for (const Expected& e : table) {
        // FindConstant gives null for an unknown name; the ASSERT stops this case before the
        // pointer is used.
        const ShaderConstant* c = vs.reflection.FindConstant(e.name);
        ASSERT_NE(c, nullptr) << e.name;
        EXPECT_EQ(c->registerSet, e.set) << e.name;
        EXPECT_EQ(c->registerIndex, e.reg) << e.name;
        EXPECT_EQ(c->registerCount, e.count) << e.name;
        EXPECT_EQ(c->constantClass, e.cls) << e.name;
        EXPECT_EQ(c->rows, e.rows) << e.name;
        EXPECT_EQ(c->columns, e.columns) << e.name;
        EXPECT_EQ(c->elements, e.elements) << e.name;
        EXPECT_EQ(c->explicitRegister, e.explicitRegister) << e.name;
        // The GL compiler puts the member at the register's byte offset.
        EXPECT_EQ(MemberOffset(check, e.glslName), e.glslOffset) << e.name;
    }
    // Defaults are padded to four floats per register: the scalar FogScale 0.5 becomes {0.5, 0, 0,
    // 0}. A constant with no initialiser, such as WorldViewProjection, has an empty default.
    EXPECT_EQ(vs.reflection.FindConstant("Tint")->defaultValue, (std::vector<float>{1, 0.5f, 0.25f, 1}));
    EXPECT_EQ(vs.reflection.FindConstant("FogScale")->defaultValue, (std::vector<float>{0.5f, 0, 0, 0}));
    EXPECT_TRUE(vs.reflection.FindConstant("WorldViewProjection")->defaultValue.empty());
}

// Default values must be stored in register order, which depends on matrix packing and array
// layout.
TEST(ShaderTranslate, HlslDefaultValuesFollowMatrixPacking)
{
    ShaderTranslation vs = Hlsl("float2x2 C = {1, 2, 3, 4};\n"
                                "row_major float2x2 R = {1, 2, 3, 4};\n"
                                "float A[2] = {5, -6};\n"
                                "float4 B <string UIName = \"b;=\";> = 7;\n"
                                "float4 main(float4 p : POSITION) : POSITION { return p * (C[0].x + R[1].y + A[1] + B.x); }\n",
                                "vs_2_0");
    ASSERT_TRUE(vs.ok) << vs.messages;
    // Initialisers are written row by row; column_major registers hold columns.
    EXPECT_EQ(vs.reflection.FindConstant("C")->defaultValue, (std::vector<float>{1, 3, 0, 0, 2, 4, 0, 0}));
    // R is row_major, so its registers hold the rows (1, 2) and (3, 4) as written.
    EXPECT_EQ(vs.reflection.FindConstant("R")->defaultValue, (std::vector<float>{1, 2, 0, 0, 3, 4, 0, 0}));
    // Each array element takes its own register, so A[2] becomes two padded registers.
    EXPECT_EQ(vs.reflection.FindConstant("A")->defaultValue, (std::vector<float>{5, 0, 0, 0, -6, 0, 0, 0}));
    // The scalar 7 spreads to all four components. The annotation in angle brackets, whose string
    // holds ';' and '=', must not disturb parsing of the initialiser.
    EXPECT_EQ(vs.reflection.FindConstant("B")->defaultValue, (std::vector<float>{7, 7, 7, 7}));
}

TEST(ShaderTranslate, HlslSamplersAndSemanticsBindAsDeclared)
{
    // Both fixture stages are needed: samplers and pixel inputs come from the pixel stage, vertex
    // inputs and outputs from the vertex stage.
    ShaderTranslation vs = TranslateHlsl({Fixture("pair.vs.hlsl"), "main", "vs_2_0", {}, {}, "pair.vs"});
    ShaderTranslation ps = TranslateHlsl({Fixture("pair.ps.hlsl"), "main", "ps_2_0", {}, {}, "pair.ps"});
    ASSERT_TRUE(vs.ok && ps.ok) << vs.messages << ps.messages;

    struct SamplerCase { const char* name; unsigned reg; ConstantType type; bool explicitRegister; };
    // Diffuse is s2 and Detail is s0, both explicit, so Bump takes s1 and Environment takes s3,
    // the next free ones.
    const SamplerCase samplers[] = {
        {"Diffuse", 2, ConstantType::Sampler2D, true},
        {"Detail", 0, ConstantType::Sampler2D, true},
        {"Bump", 1, ConstantType::Sampler2D, false},        // first free register
        {"Environment", 3, ConstantType::SamplerCube, false},
    };
    for (const SamplerCase& e : samplers) {
        const ShaderSampler* s = ps.reflection.FindSampler(e.name);
        ASSERT_NE(s, nullptr) << e.name;
        EXPECT_EQ(s->registerIndex, e.reg) << e.name;
        EXPECT_EQ(s->type, e.type) << e.name;
        EXPECT_EQ(s->explicitRegister, e.explicitRegister) << e.name;
        // The texture unit is kPixelSamplerUnitBase plus the sampler register, and the GLSL must
        // declare the uniform with exactly that binding.
        EXPECT_EQ(s->textureUnit, kPixelSamplerUnitBase + static_cast<int>(e.reg)) << e.name;
        EXPECT_NE(ps.glsl.find("layout(binding = " + std::to_string(s->textureUnit) + ") uniform"), std::string::npos);
        const ShaderConstant* c = ps.reflection.FindConstant(e.name);
        ASSERT_NE(c, nullptr);
        // Each sampler is listed among the constants too, in the Sampler register set.
        EXPECT_EQ(c->registerSet, RegisterSet::Sampler);
    }

    // A location of -1 means the item has no user location and is carried by the named builtin
    // instead.
    struct IoCase { SemanticUsage usage; std::uint8_t index; int location; ShaderBuiltin builtin; };
    // Attribute slots are fixed per semantic: POSITION 0, NORMAL 3, COLOR0 4, TEXCOORD0 8. The
    // assembly test expects the same slots.
    const IoCase vsInputs[] = {
        {SemanticUsage::Position, 0, 0, ShaderBuiltin::None}, {SemanticUsage::Normal, 0, 3, ShaderBuiltin::None},
        {SemanticUsage::TexCoord, 0, 8, ShaderBuiltin::None}, {SemanticUsage::Color, 0, 4, ShaderBuiltin::None},
    };
    // The output POSITION becomes the gl_Position builtin with no location. Varying slots are
    // TEXCOORD0 at 2, TEXCOORD3 at 5 and FOG at 18.
    const IoCase vsOutputs[] = {
        {SemanticUsage::Position, 0, -1, ShaderBuiltin::Position}, {SemanticUsage::TexCoord, 0, 2, ShaderBuiltin::None},
        {SemanticUsage::TexCoord, 3, 5, ShaderBuiltin::None}, {SemanticUsage::Fog, 0, 18, ShaderBuiltin::None},
    };
    // The pixel input TEXCOORD3 must take the same location 5 as the vertex output so the stages
    // match by location. COLOR0 as a varying is at 0, apart from its attribute slot 4.
    const IoCase psInputs[] = {
        {SemanticUsage::TexCoord, 3, 5, ShaderBuiltin::None}, {SemanticUsage::Color, 0, 0, ShaderBuiltin::None},
    };
    // Finds the item whose semantic matches. A missing item is recorded with ADD_FAILURE rather
    // than an assertion, so the remaining cases still run and report.
    auto check = [](const std::vector<ShaderInterfaceItem>& items, const IoCase& e) {
        for (const ShaderInterfaceItem& item : items)
            if (item.semantic == ShaderSemantic{e.usage, e.index}) {
                EXPECT_EQ(item.location, e.location) << SemanticName(item.semantic);
                EXPECT_EQ(item.builtin, e.builtin) << SemanticName(item.semantic);
                return;
            }
        ADD_FAILURE() << "missing " << SemanticName({e.usage, e.index});
    };
    for (const IoCase& e : vsInputs)
        check(vs.reflection.inputs, e);
    for (const IoCase& e : vsOutputs)
        check(vs.reflection.outputs, e);
    for (const IoCase& e : psInputs)
        check(ps.reflection.inputs, e);
    // The pixel stage has a single output, COLOR0, at location 0.
    ASSERT_EQ(ps.reflection.outputs.size(), 1u);
    EXPECT_EQ(ps.reflection.outputs[0].location, 0);
}

TEST(ShaderTranslate, HlslPixelSystemInputsAndOutputs)
{
    ShaderTranslation ps = Hlsl("struct Out { float4 c0 : COLOR0; float4 c1 : COLOR1; float d : DEPTH; };\n"
                                "Out main(float2 p : VPOS, float f : VFACE) { Out o; o.c0 = p.xyxy; o.c1 = f; o.d = 0.5; return o; }\n",
                                "ps_3_0");
    ASSERT_TRUE(ps.ok) << ps.messages;
    // VPOS is read from gl_FragCoord with half a pixel subtracted; VFACE and DEPTH map to
    // gl_FrontFacing and gl_FragDepth.
    EXPECT_NE(ps.glsl.find("gl_FragCoord.xy - 0.5"), std::string::npos);
    EXPECT_NE(ps.glsl.find("gl_FrontFacing"), std::string::npos);
    EXPECT_NE(ps.glsl.find("gl_FragDepth"), std::string::npos);
    // COLOR1 goes to location 1, so each colour output index picks its own render target location.
    EXPECT_EQ(ps.reflection.FindOutput({SemanticUsage::Color, 1})->location, 1);
    EXPECT_EQ(ps.reflection.FindOutput({SemanticUsage::Depth, 0})->builtin, ShaderBuiltin::FragDepth);
    EXPECT_TRUE(CheckGlslProgram(Hlsl(kPlainVertex, "vs_3_0").glsl, ps.glsl).ok);
}

TEST(ShaderTranslate, HlslMacrosAndIncludes)
{
    std::vector<std::string> asked;
    // Records every name asked for and supplies text only for common.h; returning false reports
    // the include as not found. The second parameter, the system-include flag, is ignored here.
    ShaderIncludeFn include = [&](std::string_view name, bool, std::string& text) {
        asked.emplace_back(name);
        if (name != "common.h")
            return false;
        text = "float4 Scale : register(c7);\nfloat4 Lift(float4 c) { return c * Scale; }\n";
        return true;
    };
    const std::string source = "#include \"common.h\"\n"
                               "float4 main(float4 c : COLOR0) : COLOR0 {\n"
                               "#ifdef BRIGHT\n  return Lift(c) * BRIGHT;\n#else\n  return c;\n#endif\n}\n";
    // Defining BRIGHT as "2.0" selects the branch that calls Lift, so the included Scale constant
    // is actually referenced.
    ShaderTranslation bright = Hlsl(source, "ps_2_0", {{"BRIGHT", "2.0"}}, include);
    ASSERT_TRUE(bright.ok) << bright.messages;
    ASSERT_NE(bright.reflection.FindConstant("Scale"), nullptr);
    // The explicit register c7 written in the included text is kept in the reflection.
    EXPECT_EQ(bright.reflection.FindConstant("Scale")->registerIndex, 7u);
    // The macro's value must reach the GLSL text.
    EXPECT_NE(bright.glsl.find("2.0"), std::string::npos);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), "common.h");

    ShaderTranslation missing = Hlsl("#include \"absent.h\"\n" + source, "ps_2_0", {}, include);
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.messages.find("memory(1,1): error:"), std::string::npos) << missing.messages;
}

TEST(ShaderTranslate, HlslErrorsCarryLineAndColumn)
{
    struct Case { std::string source; std::string profile; std::vector<ShaderMacro> defines; const char* expected; };
    const Case cases[] = {
        // An unknown name at line 8, column 3, after six lines of declarations.
        {"float4 A;\nfloat4 B;\nfloat4 C;\nfloat4 D;\nfloat4 E;\nfloat4 F;\nfloat4 main() : COLOR0 {\n  Unknown = 1;\n  return A;\n}\n",
         "ps_2_0", {}, "memory(8,3): error: 'Unknown'"},
        {"float4 A;\r\nfloat4 B;\r\nfloat4 main() : COLOR0 {\r\n  return A;\r\n  Missing\r\n}\r\n", "ps_2_0", {}, "memory(5,3): error: 'Missing'"},
        {"float4 main(float2 uv : TEXCOORD0) : COLOR0\n{\n    float4 a = 1;\n    a.x += 1\n    return a;\n}\n", "ps_2_0", {}, "memory(5,"},
        {kPlainPixel, "ps_9_0", {}, "memory(1,1): error: unknown shader profile 'ps_9_0'"},
        {kPlainPixel, "ps_2_0", {{"A B", "1"}}, "memory(1,1): error: macro name 'A B'"},
        {kPlainPixel, "ps_2_0", {{"A", "1\n#error"}}, "memory(1,1): error: definition of macro 'A'"},
        {std::string("float4 main() : COLOR0 { return 1; }\0", 38), "ps_2_0", {}, "zero byte"},
        {"float4 other() : COLOR0 { return 1; }\n", "ps_2_0", {}, "entry point 'main' not found"},
        {kPlainPixel, "vs_2_0", {}, "does not write POSITION"},
        {"float4 main(float4 p : POSITION) : POSITION { return p; }\n", "ps_2_0", {}, "POSITION0 is not a pixel shader output"},
        {"float4 main(float4 p : BLENDINDICES3) : COLOR0 { return p; }\n", "ps_2_0", {}, "BLENDINDICES3 has no varying slot"},
        // What the register file cannot hold.
        {"struct S { float a; float b; };\nS s;\nfloat4 main() : COLOR0 { return s.b; }\n", "ps_2_0", {}, "structure members"},
        {"float4 a : register(c0);\nfloat4 b : register(c0);\nfloat4 main() : COLOR0 { return a + b; }\n", "ps_2_0", {}, "overlap at c0"},
        {"float4 a : register(c254);\nfloat4x4 m : register(c253);\nfloat4 main() : COLOR0 { return mul(a, m); }\n", "ps_2_0", {}, "lies outside"},
        {"int n : register(c2);\nfloat4 main() : COLOR0 { return n; }\n", "ps_2_0", {}, "cannot live in a float register"},
        {"sampler s[2];\nfloat4 main(float2 t : TEXCOORD0) : COLOR0 { return tex2D(s[1], t); }\n", "ps_2_0", {}, "error"},
    };
    // Every case must fail, must contain its expected substring, and must leave the GLSL empty; a
    // partial result would be an error.
    for (const Case& c : cases) {
        ShaderTranslation t = Hlsl(c.source, c.profile, c.defines);
        EXPECT_FALSE(t.ok) << c.expected;
        EXPECT_NE(t.messages.find(c.expected), std::string::npos) << "want " << c.expected << "\ngot " << t.messages;
        EXPECT_TRUE(t.glsl.empty());
    }
}

// A global declared again with another type is refused with its name; the
// compiler itself would crash on it.
TEST(ShaderTranslate, HlslGlobalDeclaredAgainWithAnotherTypeIsRefused)
{
    // Starts with a newline so each case's declarations end on their own line before main.
    const char* const kMain = "\nfloat4 main(float2 t : TEXCOORD0) : COLOR0 { return 0; }\n";
    // Each pair holds the declarations and the quoted name that must follow "error: ". Some
    // declarations are malformed after the name. In the #define case, NAME expands to Diffuse, and
    // the message names the expanded name.
    const std::pair<const char*, const char*> cases[] = {
        {"float H;\nbool H;", "'H'"},
        {"static float H;\nfloat H[2];", "'H'"},
        {"float H;\nbool f H;", "'H'"},
        {"sampler D;\nfloat4 D;", "'D'"},
        {"sampler2D D : register(s0);\nfloat4 D : register(c0);", "'D'"},
        {"Texture2D T;\nuniform float4 x, T[2];", "'T'"},
        {"samplerCUBE E;\nstruct S { float x; };\nS E;", "'E'"},
        {"#define NAME Diffuse\nsampler Diffuse;\nbool NAME;", "'Diffuse'"},
        {"sampler D;\nfloat4 helper(float2 uv) D, uv);", "'D'"},
        {"sampler D;\nfloat4 helper D : register(c2);", "'D'"},
        {"sampler D;\nfloat4 Blend : registerC D;", "'D'"},
        {"sampler D = sampler_state { MinFilter = Linear; };\nfloat4 D;", "'D'"},
    };
    for (const auto& [declarations, name] : cases) {
        ShaderTranslation t = Hlsl(std::string(declarations) + kMain, "ps_2_0");
        EXPECT_FALSE(t.ok) << declarations;
        // The message must read "error: 'X' is declared again" with the name in quotes.
        EXPECT_NE(t.messages.find(std::string("error: ") + name + " is declared again"), std::string::npos)
            << declarations << "\ngot " << t.messages;
    }
    // Other names, and the same name in a function, are no redeclaration.
    ShaderTranslation fine = Hlsl("sampler D;\nfloat4 E;\nfloat4 main(float2 t : TEXCOORD0) : COLOR0\n"
                                  "{ float4 c = tex2D(D, t); return c + E; }\n",
                                  "ps_2_0");
    EXPECT_TRUE(fine.ok) << fine.messages;
}

// mul() with a one-component vector brings the compiler down; such types are
// refused with their name, and the scalar spelling of the same shader works.
TEST(ShaderTranslate, HlslOneComponentVectorsAreRefusedByName)
{
    // Each body uses a one-component type in a different way, either in mul or in a cast, and is
    // paired with the quoted type name the message must give.
    const char* const kBodies[][2] = {
        {"float1 m = c.x; return float4(mul(m, float3x3(c.xyz, c.xyz, c.zyx)), 1);", "'float1'"},
        {"half1 m = c.x; return float4(mul(float3x3(c.xyz, c.xyz, c.zyx), m), 1);", "'half1'"},
        {"return (int1)c.x;", "'int1'"},
    };
    for (const auto& [body, name] : kBodies) {
        ShaderTranslation t =
            Hlsl(std::string("float4 main(float4 c : COLOR0) : COLOR0 { ") + body + " }\n", "ps_2_0");
        EXPECT_FALSE(t.ok) << body;
        EXPECT_NE(t.messages.find(std::string("error: ") + name + ": one-component vector"), std::string::npos)
            << body << "\ngot " << t.messages;
    }
    // The same mul with a plain float: the scalar times the matrix is indexed with [0] to get a
    // float3, then widened to float4.
    ShaderTranslation scalar = Hlsl("float4 main(float4 c : COLOR0) : COLOR0\n"
                                    "{ float m = c.x; return float4(mul(m, float3x3(c.xyz, c.xyz, c.zyx))[0], 1); }\n",
                                    "ps_2_0");
    EXPECT_TRUE(scalar.ok) << scalar.messages;
}

TEST(ShaderTranslate, ACompilerThatDiesTakesOnlyItsShaderWithIt)
{
    using Platform::Shader::Detail::IncludeCall;
    using Platform::Shader::Detail::TranslateInChild;
    // Passed to both calls below; neither function in those calls uses it.
    std::vector<IncludeCall> includes;

    // The program's own crash handler stays out of it: the child just ends.
    struct sigaction handler{}, previous{};
    // A handler that would end the process with status 42 is installed here. The expected message
    // still names signal 11, so the test requires the child to end by the signal itself rather
    // than through this inherited handler.
    handler.sa_handler = [](int) { _exit(42); };
    sigaction(SIGSEGV, &handler, &previous);
    ShaderTranslation crashed = TranslateInChild(
        [](std::vector<IncludeCall>&) -> ShaderTranslation {
            std::raise(SIGSEGV);
            return {};
        },
        &includes, "water.fx");
    // The earlier SIGSEGV disposition is restored at once so the rest of the test binary keeps it.
    sigaction(SIGSEGV, &previous, nullptr);
    EXPECT_FALSE(crashed.ok);
    // The message uses the source name handed to TranslateInChild, at position (1,1), and names
    // the signal.
    EXPECT_NE(crashed.messages.find("water.fx(1,1): error: the shader compiler stopped on this text (signal 11)"),
              std::string::npos)
        << crashed.messages;

    ShaderTranslation hung = TranslateInChild(
        [](std::vector<IncludeCall>&) {
            std::this_thread::sleep_for(std::chrono::seconds(20));
            return ShaderTranslation{};
        },
        &includes, "hung.fx", 1);
    EXPECT_FALSE(hung.ok);
    EXPECT_NE(hung.messages.find("did not finish within 1 s"), std::string::npos) << hung.messages;

    // A translation the child makes comes back whole, with the includes it asked for; those
    // reach the caller's handler too, as they would without the child.
    std::vector<std::string> asked;
    // Which processes asked, kept where a child's answer survives it.
    TestSupport::TempDir temp;
    // Each include call appends its process id to this file. A file is used because a vector
    // written in the child would not reach this process.
    const std::filesystem::path askers = temp.Path() / "askers";
    // Always supplies text but reports success only for common.h; a system include would show up
    // with " <>" after its name.
    ShaderIncludeFn include = [&](std::string_view name, bool system, std::string& text) {
        asked.push_back(std::string(name) + (system ? " <>" : ""));
        std::ofstream(askers, std::ios::app) << getpid() << "\n";
        text = "float4 Scale : register(c7);\nsampler2D Diffuse : register(s2);\n";
        return name == "common.h";
    };
    // Goes through the normal Hlsl path, which the assertions below require to use a child
    // process.
    const ShaderTranslation here = Hlsl("#include \"common.h\"\nfloat4 Tint = float4(1, 0.5, 0.25, 1);\n"
                                        "float4 main(float2 t : TEXCOORD0) : COLOR0 { return tex2D(Diffuse, t) * Scale * Tint; }\n",
                                        "ps_2_0", {}, include);
    ASSERT_TRUE(here.ok) << here.messages;
    // Asked in the child, then replayed here.
    EXPECT_FALSE(asked.empty());
    // Two distinct ids are expected: the child that ran the compiler and this process, where the
    // include calls were replayed.
    std::set<std::string> askedBy;
    std::ifstream askersIn(askers);
    for (std::string pid; std::getline(askersIn, pid);)
        askedBy.insert(pid);
    EXPECT_EQ(askedBy.size(), 2u) << "the shipped program translates outside its own process";
    // Only common.h was asked for, never as a system include, even though the call ran in two
    // processes.
    EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()), std::set<std::string>({"common.h"}));
    ASSERT_NE(here.reflection.FindConstant("Tint"), nullptr);
    // The default value and the sampler register read in the child survive the trip back: four
    // floats, and register s2 from the included text.
    EXPECT_EQ(here.reflection.FindConstant("Tint")->defaultValue.size(), 4u);
    ASSERT_NE(here.reflection.FindSampler("Diffuse"), nullptr);
    EXPECT_EQ(here.reflection.FindSampler("Diffuse")->registerIndex, 2u);

    // Encoding the decoded result must give back the same bytes, so nothing is lost or reordered
    // on the round trip.
    const std::string wire = Platform::Shader::Detail::EncodeTranslation(here);
    ShaderTranslation back;
    ASSERT_TRUE(Platform::Shader::Detail::DecodeTranslation(wire, &back));
    EXPECT_EQ(Platform::Shader::Detail::EncodeTranslation(back), wire);
    EXPECT_EQ(back.glsl, here.glsl);
    // Every cut tried, from empty and one byte to half and all but the last byte, must be
    // rejected.
    for (std::size_t cut : {std::size_t(0), std::size_t(1), wire.size() / 2, wire.size() - 1})
        EXPECT_FALSE(Platform::Shader::Detail::DecodeTranslation(std::string_view(wire).substr(0, cut), &back)) << cut;
    // A trailing extra byte is rejected too, so the decoder needs the input to end exactly where
    // the encoding ends.
    EXPECT_FALSE(Platform::Shader::Detail::DecodeTranslation(wire + "x", &back));
}

TEST(ShaderTranslate, HlslWithABracketLeftOpenIsRefused)
{
    // Each message names the bracket and the token where it had to be closed: '{', ';', a
    // mismatched ']', or the end of the text for an open '{'.
    const std::pair<const char*, const char*> cases[] = {
        // A parameter whose array bound never closes, then the real signature.
        {"float4 main(float4 world [\nfloat4 main(float4 world : TEXCOORD0) : COLOR0\n{ return world; }\n",
         "'[' is not closed before '{'"},
        {"float4 c[2;\nfloat4 main() : COLOR0 { return c[0]; }\n", "'[' is not closed before ';'"},
        {"float4 main(float2 t : TEXCOORD0) : COLOR0 { return float4(t, 0, 1]; }\n", "']' does not close '('"},
        {"float4 main(float2 t : TEXCOORD0) : COLOR0 { return 0;\n", "'{' is not closed"},
    };
    for (const auto& [text, message] : cases) {
        ShaderTranslation t = Hlsl(text, "ps_2_0");
        EXPECT_FALSE(t.ok) << text;
        EXPECT_NE(t.messages.find(std::string("error: ") + message), std::string::npos) << text << "\ngot " << t.messages;
    }
    // Brackets inside loops and initialisers pair up as written.
    ShaderTranslation fine = Hlsl("sampler D;\nstatic const float w[2] = {0.5, 0.5};\n"
                                  "float4 main(float2 t : TEXCOORD0) : COLOR0\n"
                                  "{ float4 c = 0; for (int i = 0; i < 2; i++) { c += w[i] * tex2D(D, t); } return c; }\n",
                                  "ps_2_0");
    // Brackets nested in a for loop, an array index and an array initialiser must pair up as
    // written and translate.
    EXPECT_TRUE(fine.ok) << fine.messages;
}

// ---------------------------------------------------------------------------
// Assembly

TEST(ShaderTranslate, AsmVertexAndPixelPairTranslates)
{
    // The braced second argument supplies a name for these files; the error tests, which give
    // none, expect messages to begin with "shader(".
    ShaderTranslation vs = TranslateAsm(Fixture("sway.vsh"), {"sway.vsh"});
    ShaderTranslation ps = TranslateAsm(Fixture("overlay.psh"), {"overlay.psh"});
    ASSERT_TRUE(vs.ok) << vs.messages;
    ASSERT_TRUE(ps.ok) << ps.messages;
    GlslCheckResult check = CheckGlslProgram(vs.glsl, ps.glsl);
    EXPECT_TRUE(check.ok) << check.log << vs.glsl << ps.glsl;
    // The assembly register file becomes an array c in bc_VSConstants, with c[0] at byte 0.
    EXPECT_EQ(MemberOffset(check, "bc_VSConstants.c[0]"), 0);

    // Assembly inputs use the same fixed attribute slots as HLSL: POSITION 0, NORMAL 3, TEXCOORD0
    // 8.
    EXPECT_EQ(vs.reflection.FindInput({SemanticUsage::Position, 0})->location, 0);
    EXPECT_EQ(vs.reflection.FindInput({SemanticUsage::Normal, 0})->location, 3);
    EXPECT_EQ(vs.reflection.FindInput({SemanticUsage::TexCoord, 0})->location, 8);
    EXPECT_EQ(vs.reflection.FindOutput({SemanticUsage::Position, 0})->builtin, ShaderBuiltin::Position);
    EXPECT_EQ(vs.reflection.FindOutput({SemanticUsage::Fog, 0})->location, 18);
    // TEXCOORD1 takes varying slot 3, between TEXCOORD0 at 2 and TEXCOORD3 at 5 in the HLSL test.
    EXPECT_EQ(vs.reflection.FindOutput({SemanticUsage::TexCoord, 1})->location, 3);
    // Registers read from the file are listed; def registers are literals.
    for (const char* name : {"c4", "c7", "c14", "c25"})
        EXPECT_NE(vs.reflection.FindConstant(name), nullptr) << name;
    // These null checks expect c0 and c17 to be left out of the reflection.
    EXPECT_EQ(vs.reflection.FindConstant("c0"), nullptr);
    EXPECT_EQ(vs.reflection.FindConstant("c17"), nullptr);
    // Relative addressing is written through bc_rel, with the constant offset added to a0.x.
    EXPECT_NE(vs.glsl.find("bc_rel(a0.x + 8)"), std::string::npos);

    // The GLSL name of a pixel sampler is built from the stage prefix and its register, so the
    // second sampler is bc_ps_s1.
    ASSERT_EQ(ps.reflection.samplers.size(), 2u);
    EXPECT_EQ(ps.reflection.samplers[1].glslName, "bc_ps_s1");
    // All four texture coordinates t0 to t3 and the second colour v1 must appear as inputs.
    for (std::uint8_t t = 0; t < 4; ++t)
        EXPECT_NE(ps.reflection.FindInput({SemanticUsage::TexCoord, t}), nullptr);
    EXPECT_NE(ps.reflection.FindInput({SemanticUsage::Color, 1}), nullptr);
    // Co-issued instructions read before either writes.
    EXPECT_NE(ps.glsl.find("vec4 bc_co1 = (t0).wwww;"), std::string::npos);

    // a0 read before anything wrote it is still declared (zero).
    ShaderTranslation relative = TranslateAsm("vs.1.1\ndcl_position v0\nmov r0, c[a0.x + 2]\nm4x4 oPos, r0, c4\n");
    ASSERT_TRUE(relative.ok) << relative.messages;
    EXPECT_TRUE(CheckGlslProgram(relative.glsl, ps.glsl).ok);

    // Assembly and HLSL stages pair both ways.
    EXPECT_TRUE(CheckGlslProgram(vs.glsl, Hlsl(kPlainPixel, "ps_2_0").glsl).ok);
    // Assembly and HLSL stages share one slot and block layout, so they link in either pairing.
    EXPECT_TRUE(CheckGlslProgram(Hlsl(kPlainVertex, "vs_2_0").glsl, ps.glsl).ok);
}

TEST(ShaderTranslate, AsmProfilesTranslate)
{
    // The vertex stage is translated once and reused as the partner for every pixel text below.
    const std::string vertex = TranslateAsm(Fixture("sway.vsh")).glsl;
    // The ps.1.4 text uses phase, texcrd, texkill, an instruction modifier, a co-issued '+'
    // instruction and cmp. The ps_2_0 text uses dcl lines, a cube sampler, projected and biased
    // sampling, dp2add and a depth write.
    const char* const pixels[] = {
        "ps.1.4\n"
        "def c0, 0.5, 0.5, 0.5, 1.0\n"
        "texld r0, t0\n"
        "texcrd r1.rgb, t1_dw\n"
        "phase\n"
        "texld r2, r0_dz\n"
        "texkill r1\n"
        "mul_x2 r0.rgb, r0, r2\n"
        "+mov_sat r0.a, c0\n"
        "cmp r0, r1, r0, c1\n",
        "ps_2_0\n"
        "dcl t0.xy\n"
        "dcl t1\n"
        "dcl v0\n"
        "dcl_2d s0\n"
        "dcl_cube s3\n"
        "texld r0, t0, s0\n"
        "texldp r1, t1, s3\n"
        "texldb r2, t1, s0\n"
        "dp2add r3, r0, r1, c2.x\n"
        "rcp r4.x, r3.x\n"
        "pow r4.y, r0.x, c1.y\n"
        "texkill r2\n"
        "mad r0, r0, v0, r4.xxxy\n"
        "mov oC0, r0\n"
        "mov oDepth, r4.x\n",
    };
    for (const char* text : pixels) {
        ShaderTranslation ps = TranslateAsm(text);
        ASSERT_TRUE(ps.ok) << ps.messages;
        GlslCheckResult check = CheckGlslProgram(vertex, ps.glsl);
        EXPECT_TRUE(check.ok) << check.log << ps.glsl;
    }
    // Text generated by the effect templates ends its lines with CR LF.
    std::string crlf = pixels[1];
    // The next search starts at at + 2, past the inserted "\r\n". Starting at at + 1 would find
    // the same '\n' again and never end.
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
        crlf.replace(at, 1, "\r\n");
    EXPECT_TRUE(TranslateAsm(crlf).ok);

    ShaderTranslation ps14 = TranslateAsm(pixels[0]);
    // In ps.1.4 a sampler is chosen by the texld destination register, so texld into r0 and r2
    // gives s0 and s2.
    EXPECT_EQ(ps14.reflection.samplers.size(), 2u);  // s0 and s2 by destination register
    ShaderTranslation ps20 = TranslateAsm(pixels[1]);
    // dcl_cube s3 makes that sampler a cube sampler, and a write to oDepth becomes gl_FragDepth.
    EXPECT_EQ(ps20.reflection.FindSampler("s3")->type, ConstantType::SamplerCube);
    EXPECT_EQ(ps20.reflection.FindOutput({SemanticUsage::Depth, 0})->builtin, ShaderBuiltin::FragDepth);

    // Covers mova with a relative matrix read, sincos, nrm, a blend index input and a point size
    // input and output.
    ShaderTranslation vs20 = TranslateAsm("vs_2_0\n"
                                          "dcl_position v0\n"
                                          "dcl_blendindices v1\n"
                                          "dcl_psize v2\n"
                                          "mova a0.x, v1.x\n"
                                          "m4x3 r0.xyz, v0, c[a0.x + 10]\n"
                                          "mov r0.w, v0.w\n"
                                          "m4x4 oPos, r0, c0\n"
                                          "sincos r1.xy, v0.x, c4, c5\n"
                                          "nrm r2, r1\n"
                                          "mov oT0, r2\n"
                                          "mov oPts, v2.x\n");
    ASSERT_TRUE(vs20.ok) << vs20.messages;
    // PSIZE has no fixed slot, so it takes the highest free one.
    EXPECT_EQ(vs20.reflection.FindInput({SemanticUsage::PointSize, 0})->location, 15);
    // The point size output oPts becomes the gl_PointSize builtin.
    EXPECT_EQ(vs20.reflection.FindOutput({SemanticUsage::PointSize, 0})->builtin, ShaderBuiltin::PointSize);
    // The ps_2_0 text is translated again here to give this vertex stage a partner to link with.
    EXPECT_TRUE(CheckGlslProgram(vs20.glsl, TranslateAsm(pixels[1]).glsl).ok);
}

TEST(ShaderTranslate, AsmErrorsCarryLineNumbers)
{
    struct Case { const char* text; const char* expected; };
    // Lines and columns start at 1, and the column points at the offending token. In "mov r0, v0,
    // c1", the extra operand c1 is at column 13. The indented mad starts at column 3. In "texld
    // r0, t0, s1", s1 is at column 15. For "+mov", column 2 is just after the '+'. Empty text and
    // text that is only a comment both count as empty.
    const Case cases[] = {
        {"", "shader(1,1): error: the shader text is empty"},
        {"; only a comment\n", "the shader text is empty"},
        {"mov r0, c0\n", "shader(1,1): error: version line expected"},
        {"vs_3_0\nmov r0, c0\n", "shader(1,1): error: shader version 'vs_3_0' is not supported"},
        {"vs.1.1\ndcl_position v0\nfrob r0, v0\n", "shader(3,1): error: unknown instruction 'frob'"},
        {"vs.1.1\n  mad r0, v0, c1\n", "shader(2,3): error: instruction 'mad' takes 4 operands, not 3"},
        {"vs.1.1\nmov r0, v0, c1\n", "shader(2,13): error: instruction 'mov' takes 2 operands, not 3"},
        {"vs.1.1\nmov r0, q7\n", "shader(2,9): error: 'q7' is not a register"},
        {"vs.1.1\nmov r0, c0.xq\n", "shader(2,9): error: bad swizzle"},
        {"vs.1.1\nmov r0.yx, c0\n", "shader(2,5): error: bad write mask"},
        {"vs.1.1\nmov r0, \n", "shader(2,"},
        {"vs.1.1\nmov r0, , c1\n", "error: "},
        {"vs.1.1\nmov_x3 r0, c0\n", "unknown instruction modifier '_x3'"},
        {"vs.1.1\nmov r0, c0_bogus\n", "unknown source modifier '_bogus'"},
        {"vs.1.1\nmov r0, v4\nmov oPos, r0\n", "shader(2,9): error: v4 is read but not declared"},
        {"vs.1.1\ndef c0, 1, x, 0, 0\n", "shader(2,"},
        {"vs.1.1\n#define X 1\n", "preprocessor directives are not supported"},
        {"vs.1.1\n+mov r0, c0\n", "shader(2,2): error: '+' pairs an instruction"},
        {"vs.1.1\ndcl_position v0\ntex t0\n", "is not available in this shader version"},
        {"vs.1.1\ndcl_position v0\nmov r0, c300\n", "c300 is beyond c255"},
        {"vs.1.1\ndcl_position v0\nmov r0, c[a1.x]\n", "relative index must use a0"},
        {"vs.1.1\ndcl_position v0\nmov a1.x, c0\n", "the address register is a0"},
        {"vs.1.1\ndcl_position v0\nmov r0, c[5]\n", "relative index must use a0"},
        {"vs.1.1\ndcl_position v0\nmov v0, c0\n", "cannot be written"},
        {"vs.1.1\ndcl_position v0\nmov r0, oPos\n", "cannot be read"},
        {"vs.1.1\ndcl_position v0\nm4x4 r0, v0, -c4\n", "the matrix operand takes no modifier"},
        {"vs.1.1\ndcl_position v0\nmov r0, v0\n", "does not write POSITION"},
        {"ps.1.1\nmov r0, c[a0.x]\n", "error"},
        {"ps_2_0\ndcl t0\ntexld r0, t0, s1\nmov oC0, r0\n", "shader(3,15): error: s1 is not declared"},
        {"ps.1.1\ntex r0\n", "tex writes t0-t3"},
        {"ps.1.4\ntexcrd r0, r1\n", "texcrd reads a t register"},
        {"ps.1.1\nmov r0, v2\n", "colour inputs v0 and v1 only"},
        {"ps.1.1\ntex t0\n+tex t1\n", "only arithmetic instructions can be co-issued"},
        {"vs.1.1\n/* open comment\nmov r0, c0\n", "shader(2,1): error: comment is not closed"},
    };
    // Every case must fail, and its messages must contain the expected substring.
    for (const Case& c : cases) {
        ShaderTranslation t = TranslateAsm(c.text);
        EXPECT_FALSE(t.ok) << c.text;
        EXPECT_NE(t.messages.find(c.expected), std::string::npos) << "text:\n" << c.text << "want " << c.expected << "\ngot " << t.messages;
    }
    // Several bad lines are all reported.
    ShaderTranslation many = TranslateAsm("vs.1.1\nfoo r0\nbar r1\n");
    EXPECT_NE(many.messages.find("shader(2,1)"), std::string::npos);
    EXPECT_NE(many.messages.find("shader(3,1)"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Cache and tables

TEST(ShaderTranslate, CacheReusesTranslations)
{
    CShaderCache cache;
    const std::string text = kPlainPixel;
    const std::string copy = text;
    // text and copy are different strings with the same contents, so a and b must be the same
    // cached pointer. c differs only in defines and d only in profile, so each gets its own entry.
    auto a = cache.TranslateHlsl({text, "main", "ps_2_0", {}, {}, "memory"});
    auto b = cache.TranslateHlsl({copy, "main", "ps_2_0", {}, {}, "memory"});
    auto c = cache.TranslateHlsl({text, "main", "ps_2_0", {{"X", "1"}}, {}, "memory"});
    auto d = cache.TranslateHlsl({text, "main", "ps_3_0", {}, {}, "memory"});
    EXPECT_TRUE(a->ok);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    // Failed translations are cached too: the same bad text gives back the same pointer.
    auto bad1 = cache.TranslateAsm("vs.1.1\nfoo\n");
    auto bad2 = cache.TranslateAsm("vs.1.1\nfoo\n");
    EXPECT_FALSE(bad1->ok);
    EXPECT_EQ(bad1, bad2);
    // A cube type for pixel sampler 0 changes the GLSL, so the options must be part of the cache
    // key, or round would return flat.
    AsmOptions cube;
    cube.pixelSamplerTypes[0] = ConstantType::SamplerCube;
    auto flat = cache.TranslateAsm("ps.1.1\ntex t0\nmov r0, t0\n");
    auto round = cache.TranslateAsm("ps.1.1\ntex t0\nmov r0, t0\n", cube);
    EXPECT_NE(round->glsl.find("samplerCube"), std::string::npos);
    EXPECT_EQ(flat->glsl.find("samplerCube"), std::string::npos);
    // Six entries: a (shared with b), c, d, the bad text (shared by bad1 and bad2), flat and
    // round.
    EXPECT_EQ(cache.Size(), 6u);
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
}

TEST(ShaderTranslate, SemanticsAndSlotTables)
{
    // Parsing ignores case ("color"), maps SV_Target1 to COLOR1, and gives a bare TEXCOORD index
    // 0. A non-digit suffix, a three-digit index, empty text and an unknown name all give nullopt.
    const std::pair<const char*, std::optional<ShaderSemantic>> parse[] = {
        {"TEXCOORD3", ShaderSemantic{SemanticUsage::TexCoord, 3}}, {"color", ShaderSemantic{SemanticUsage::Color, 0}},
        {"SV_Target1", ShaderSemantic{SemanticUsage::Color, 1}},   {"POSITIONT", ShaderSemantic{SemanticUsage::PositionT, 0}},
        {"VPOS", ShaderSemantic{SemanticUsage::PixelPosition, 0}}, {"TEXCOORD", ShaderSemantic{SemanticUsage::TexCoord, 0}},
        {"TEXCOORDX", std::nullopt}, {"TEXCOORD123", std::nullopt}, {"", std::nullopt}, {"WHATEVER", std::nullopt},
    };
    for (const auto& [text, expected] : parse)
        EXPECT_EQ(ParseSemantic(text), expected) << text;
    EXPECT_EQ(SemanticName({SemanticUsage::TexCoord, 3}), "TEXCOORD3");

    // Fixed slots never collide and stay within what GL offers.
    std::set<int> attributes, varyings;
    // Every usage value from 0 through FaceSign is tried with indices 0 to 15.
    for (int usage = 0; usage <= static_cast<int>(SemanticUsage::FaceSign); ++usage)
        for (std::uint8_t index = 0; index < 16; ++index) {
            const ShaderSemantic s{static_cast<SemanticUsage>(usage), index};
            // A negative result means the semantic has no attribute slot. Each slot that is
            // returned must be below kAttributeSlotCount and claimed only once.
            if (int a = AttributeLocation(s); a >= 0) {
                EXPECT_LT(a, static_cast<int>(kAttributeSlotCount));
                EXPECT_TRUE(attributes.insert(a).second) << SemanticName(s);
            }
            if (int v = VaryingLocation(s); v >= 0) {
                // Varying slots must stay below 32 and, like attributes, must never be shared.
                EXPECT_LT(v, 32);
                EXPECT_TRUE(varyings.insert(v).second) << SemanticName(s);
            }
        }
    // The count must equal kAttributeSlotCount, so together with the bound and uniqueness checks,
    // every attribute slot is used by exactly one semantic.
    EXPECT_EQ(attributes.size(), kAttributeSlotCount);
}

} // namespace shader_translate_test
