/*
 * Tests Pass::Apply on the fake device behind EffectDeviceTest, where m_pCache holds device state,
 * m_Device records every call and Calls lists the recorded text of one method. A Pass collects
 * render, stage and sampler states, textures, transforms, shader constants and shader variants,
 * then Apply sends them. Apply closes the stage after the highest one used, binds the first
 * variant whose match variable has the wanted value, or else one without a match variable, and
 * sends a stage's constants only when a shader of that stage is bound. Copies, Clear and
 * destruction keep the shader reference counts balanced.
 */
#include "Graphics/EffectTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>

namespace effect_pass_test {

using namespace TestSupport;

namespace {

// Fixture that opens stages through the cache and reads back what a pass left behind.
class PassTest : public EffectDeviceTest
{
protected:
    // Every stage's colour and alpha operations on, so that closing shows.
    void OpenAllStages()
    {
        // Eight stages, 0..7, the range the pass accepts.
        for (DWORD stage = 0; stage < 8; ++stage) {
            m_pCache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
            m_pCache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        }
        // Dropped so that only the calls made by the pass are checked.
        m_Device.ClearCalls();
    }
    // A stage counts as closed only when both its colour and alpha operations are disabled.
    bool StageClosed(DWORD stage) const
    {
        return m_pCache->GetTextureStageState(stage, D3DTSS_COLOROP) == D3DTOP_DISABLE &&
               m_pCache->GetTextureStageState(stage, D3DTSS_ALPHAOP) == D3DTOP_DISABLE;
    }
    // Builds a DWORD variable that a pass can read as a constant or a match value.
    static EffectVariablePtr Variable(const char* name, DWORD value)
    {
        auto variable = std::make_shared<EffectVariable>(name, "Test");
        variable->SetDWORD(value);
        return variable;
    }
};

} // namespace

TEST_F(PassTest, ClosesTheStageAfterTheHighestOneUsed)
{
    struct Case
    {
        const char* what;
        std::function<void(Pass&)> build;
        int closed;  // -1: none
    };
    // The closed stage is one past the highest stage used: render states alone close stage 0,
    // stages 0 and 2 close 3, sampler 5 closes 6, and stage 7 leaves nothing to close.
    const Case cases[] = {
        {"render states only", [](Pass& p) { p.AddRenderState(D3DRS_ZENABLE, D3DZB_FALSE, nullptr); }, 0},
        {"stages 0 and 2",
         [](Pass& p) {
             p.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1, nullptr);
             p.AddTexture(2, nullptr);
         },
         3},
        {"sampler 5", [](Pass& p) { p.AddSamplerState(5, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, nullptr); }, 6},
        {"texture 6", [](Pass& p) { p.AddTexture(6, nullptr); }, 7},
        {"stage 7", [](Pass& p) { p.AddSamplerState(7, D3DSAMP_MINFILTER, D3DTEXF_POINT, nullptr); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenAllStages();
        Pass pass;
        c.build(pass);
        pass.Apply();
        for (int stage = 0; stage < 8; ++stage) {
            // In the "stages 0 and 2" case the pass sets stage 0's colour operation itself, so its
            // closed test does not apply.
            const bool setByPass = c.closed == 3 && stage == 0;
            if (setByPass)
                continue;
            EXPECT_EQ(StageClosed(DWORD(stage)), stage == c.closed) << "stage " << stage;
        }
        const std::vector<std::string> textures = Calls("SetTexture");
        // Closing also unbinds that stage's texture, so the last SetTexture call names the closed
        // stage with a null texture.
        if (c.closed >= 0)
            EXPECT_EQ(textures.back(), FakeCallText("SetTexture", DWORD(c.closed), nullptr));
        else
            EXPECT_TRUE(textures.empty());
    }
}

TEST_F(PassTest, FirstMatchingVariantWinsAndOneWithoutMatchServesAsDefault)
{
    auto specular = Variable("SpecularPow", 1);
    CComRef<IDirect3DPixelShader9> shiny = MakePixelShader();
    CComRef<IDirect3DPixelShader9> plain = MakePixelShader();
    Pass pass;
    // shiny needs SpecularPow equal to 1, while plain has no match variable and serves as the
    // default.
    pass.AddPixelShaderVariant(shiny.Get(), 1, specular);
    pass.AddPixelShaderVariant(plain.Get(), 0, nullptr);

    const struct
    {
        DWORD value;
        IDirect3DPixelShader9* expected;
    } cases[] = {{1, shiny.Get()}, {2, plain.Get()}, {0, plain.Get()}, {1, shiny.Get()}};
    for (const auto& c : cases) {
        specular->SetDWORD(c.value);
        pass.Apply();
        EXPECT_EQ(m_Device.BoundPixelShader(), c.expected) << "value " << c.value;
    }

    // Nothing matches: no pixel shader and none of the pass's pixel constants.
    Pass only;
    // The only variant needs 4 while the value is 1, and there is no default.
    only.AddPixelShaderVariant(shiny.Get(), 4, specular);
    only.AddPixelShaderConstant(0, Pass::kFloat4, 1, Variable("Colour", 0));
    m_Device.ClearCalls();
    only.Apply();
    EXPECT_EQ(m_Device.BoundPixelShader(), nullptr);
    EXPECT_EQ(m_Device.CountCalls("SetPixelShaderConstantF"), 0u);
}

TEST_F(PassTest, PassWithoutVertexShaderUnbindsThePreviousOne)
{
    CComRef<IDirect3DVertexShader9> shader = MakeVertexShader();
    CComRef<IDirect3DVertexDeclaration9> declaration = MakeDeclaration();
    Pass shaded;
    shaded.AddVertexShaderVariant(shader.Get(), declaration.Get(), 0, nullptr);
    shaded.Apply();
    ASSERT_EQ(m_Device.BoundVertexShader(), shader.Get());

    // Its constant is recorded, yet with no vertex shader bound it is never sent.
    Pass fixedFunction;
    fixedFunction.AddVertexShaderConstant(0, Pass::kFloat4, 1, Variable("Unused", 0));
    m_Device.ClearCalls();
    fixedFunction.Apply();
    EXPECT_EQ(m_Device.BoundVertexShader(), nullptr);
    EXPECT_EQ(m_Device.CountCalls("SetVertexShaderConstantF"), 0u);
}

TEST_F(PassTest, VertexVariantSendsConstantsCoordinatesShaderAndDeclaration)
{
    CComRef<IDirect3DVertexShader9> shader = MakeVertexShader();
    CComRef<IDirect3DVertexDeclaration9> declaration = MakeDeclaration();
    // Stage 3 starts with coordinate index 0 and a two-element transform, so that Apply visibly
    // resets both.
    m_pCache->SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, 0);
    m_pCache->SetTextureStageState(3, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    auto colour = std::make_shared<EffectVariable>("Colour", "Test");
    const float rgba[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    colour->SetVector(rgba);
    Pass pass;
    pass.AddVertexShaderConstant(4, Pass::kFloat4, 1, colour);
    pass.AddVertexShaderVariant(shader.Get(), declaration.Get(), 0, nullptr);
    m_Device.ClearCalls();
    pass.Apply();
    EXPECT_EQ(Calls("SetVertexShaderConstantF"),
              (std::vector<std::string>{"SetVertexShaderConstantF(4, [0.5, 0.25, 1, 1], 1)"}));
    // With a vertex shader bound, each stage's coordinate index becomes its own number and its
    // texture transform is disabled.
    EXPECT_EQ(m_pCache->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX), 3u);
    EXPECT_EQ(m_pCache->GetTextureStageState(3, D3DTSS_TEXTURETRANSFORMFLAGS), DWORD(D3DTTFF_DISABLE));
    EXPECT_EQ(m_Device.BoundVertexShader(), shader.Get());
    EXPECT_EQ(Calls("SetVertexDeclaration").size(), 1u);
}

TEST_F(PassTest, ConstantRegisterCountsFollowTheVariablesCounts)
{
    D3DXMATRIX matrices[3];
    D3DXVECTOR4 vectors[5];
    auto bones = std::make_shared<EffectVariable>("Bones", "Test");
    bones->SetArraySize(3);
    auto lights = std::make_shared<EffectVariable>("Lights", "Test");
    lights->SetArraySize(5);
    Pass pass;
    // A matrix takes four registers; arrays send as many elements as their variable holds: 3
    // matrices give 12 registers, 0 matrices give no call.
    pass.AddPixelShaderConstant(0, Pass::kMatrix, 1, Variable("World", 0));
    pass.AddPixelShaderConstant(10, Pass::kMatrixArray, 3, bones);
    pass.AddPixelShaderConstant(30, Pass::kFloat4Array, 5, lights);
    // Kind 7 is not among Pass's kinds, so no call is made for register 40.
    pass.AddPixelShaderConstant(40, 7, 1, Variable("Unknown", 0));  // no such kind: nothing sent
    pass.AddPixelShaderVariant(MakePixelShader().Get(), 0, nullptr);

    struct Case
    {
        unsigned matrices, vectors;
        std::vector<std::string> counts;  // register, count of each call
    };
    const Case cases[] = {
        {3, 5, {"0 4", "10 12", "30 5"}},
        {0, 2, {"0 4", "30 2"}},
        {0, 0, {"0 4"}},
    };
    for (const Case& c : cases) {
        bones->SetMatrixArray(matrices, c.matrices);
        lights->SetVectorArray(vectors, c.vectors);
        m_Device.ClearCalls();
        pass.Apply();
        std::vector<std::string> counts;
        for (const CFakeCall& call : m_Device.CallsTo("SetPixelShaderConstantF"))
            counts.push_back(call.args[0] + " " + call.args[2]);
        EXPECT_EQ(counts, c.counts);
    }
}

TEST_F(PassTest, SecondApplySendsOnlyWhatTheCacheCannotSkip)
{
    auto texture = std::make_shared<EffectVariable>("Diffuse", "Test");
    Pass pass;
    pass.AddRenderState(D3DRS_ALPHABLENDENABLE, TRUE, nullptr);
    pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1, nullptr);
    pass.AddSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, nullptr);
    pass.AddTexture(0, texture);
    pass.AddTransform(D3DTS_TEXTURE0, nullptr);
    pass.AddPixelShaderConstant(0, Pass::kFloat4, 1, Variable("C", 0));
    pass.AddPixelShaderVariant(MakePixelShader().Get(), 0, nullptr);
    pass.Apply();
    m_Device.ClearCalls();
    // The cache already holds the states, so only textures, transforms, the shader and its
    // constants go to the device again.
    pass.Apply();
    for (const char* method : {"SetRenderState", "SetTextureStageState", "SetSamplerState"})
        EXPECT_EQ(m_Device.CountCalls(method), 0u) << method;
    for (const char* method : {"SetTexture", "SetTransform", "SetPixelShader", "SetPixelShaderConstantF"})
        EXPECT_GT(m_Device.CountCalls(method), 0u) << method;
    // A texture variable nobody set binds no texture.
    EXPECT_EQ(m_Device.BoundTexture(0), nullptr);
    // Binding reads the variable without giving it a kind.
    EXPECT_EQ(texture->GetKind(), EffectVariable::kUndefined);
}

TEST_F(PassTest, VariantsHoldOneReferenceEachAndCopiesOneMore)
{
    CComRef<IDirect3DPixelShader9> shader = MakePixelShader();
    const ULONG alone = FakeRefCount(shader.Get());
    {
        Pass pass;
        // Each variant adds one reference, a copied pass adds another, and Clear and destruction
        // each give theirs back.
        pass.AddPixelShaderVariant(shader.Get(), 0, nullptr);
        EXPECT_EQ(FakeRefCount(shader.Get()), alone + 1);
        Pass copy = pass;
        EXPECT_EQ(FakeRefCount(shader.Get()), alone + 2);
        pass.Clear();
        EXPECT_EQ(FakeRefCount(shader.Get()), alone + 1);
        EXPECT_TRUE(pass.GetPixelShaderVariants().empty());
    }
    EXPECT_EQ(FakeRefCount(shader.Get()), alone);
}

TEST_F(PassTest, BadStagesAndRegistersAreLoggedAndDropped)
{
    LogCapture log;
    Pass pass;
    // Stages and samplers must lie in 0..7 and registers must not be negative; each bad record is
    // logged and not stored.
    pass.AddTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD, nullptr);
    pass.AddSamplerState(-1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP, nullptr);
    pass.AddTexture(100, nullptr);
    pass.AddVertexShaderConstant(-4, Pass::kFloat4, 1, Variable("C", 0));
    EXPECT_TRUE(pass.GetTextureStageStates().empty());
    EXPECT_TRUE(pass.GetSamplerStates().empty());
    EXPECT_TRUE(pass.GetTextures().empty());
    EXPECT_TRUE(pass.GetVertexShaderConstants().empty());
    EXPECT_EQ(log.Text(), "Error: texture stage 8 out of range 0..7 in effect pass; record ignored\n"
                          "Error: sampler -1 out of range 0..7 in effect pass; record ignored\n"
                          "Error: texture stage 100 out of range 0..7 in effect pass; record ignored\n"
                          "Error: shader constant register -4 is negative in effect pass; record ignored\n");
    pass.Apply();  // closes stage 0 and touches nothing else
    // The only call left is the closing of stage 0, with its null texture.
    EXPECT_EQ(Calls("SetTexture"), (std::vector<std::string>{FakeCallText("SetTexture", 0u, nullptr)}));
}

TEST(PassComponents, NamesSetTheirBitsExactly)
{
    struct Case
    {
        std::vector<std::string> names;
        unsigned bits;
        bool logged;
    };
    // 0x1F is all five bits. Names match only in exact case; a name in other case is logged and
    // gives kPosition instead of its own bit.
    const Case cases[] = {
        {{"Position", "Normal", "TexCoord", "Tangent", "Binormal"}, 0x1F, false},
        {{"Tangent"}, Pass::kTangent, false},
        {{"tangent"}, Pass::kPosition, true},
        {{"TANGENT", "Normal"}, Pass::kPosition | Pass::kNormal, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Pass pass;
        pass.SetVertexComponents(c.names);
        EXPECT_EQ(pass.GetVertexComponents(), c.bits);
        EXPECT_EQ(pass.NeedsTangents(), (c.bits & Pass::kTangent) != 0);
        EXPECT_EQ(!log.Text().empty(), c.logged);
    }
}

} // namespace effect_pass_test
