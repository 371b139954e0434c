/*
 * Tests for CEffectControl, driven through the EffectDeviceTest fixture's state cache (m_pCache)
 * and scripted device (m_Device). Each test builds an Effect from hand-made techniques and hands
 * it to m_Control with SetEffect. It then triggers technique selection with GetPassCount or
 * BeginPass and inspects the chosen technique's variables or the device bindings. The tests cover
 * semantic variables filled from cached transforms and fog, parameters held until a technique
 * references them, and integer parameters that re-expand a meta effect. They also cover the
 * fallback when no technique validates, selection leaving prior bindings intact, and passes
 * outside the technique's range.
 */
#include "Graphics/EffectControl.h"
#include "Graphics/EffectTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace effect_control_test {

using namespace TestSupport;

namespace {

// Every semantic the control fills; the first test references them all from one technique.
const char* const kSemantics[] = {"WorldViewProjectionMatrix", "EyePosition", "WorldMatrix",
                                  "InverseTransposeWorldMatrix", "ViewProjectionMatrix", "WorldViewMatrix",
                                  "FogColor", "FogDensity"};

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// Matrix variables hold the transpose, so expected products are transposed before comparing.
D3DXMATRIX Transposed(const D3DXMATRIX& m)
{
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    return t;
}

// A technique whose one pass sets ZENABLE to `zenable` and that names the
// given variables.
Technique NamedTechnique(const char* name, const std::vector<std::string>& variables, DWORD zenable = D3DZB_TRUE)
{
    Technique technique;
    technique.SetName(name);
    for (const std::string& variable : variables)
        technique.AddVariableReference(variable, 0);
    Pass pass;
    // One render state per pass, so validation and applying have something observable to change on
    // the device.
    pass.AddRenderState(D3DRS_ZENABLE, zenable, nullptr);
    technique.AddPass(pass);
    return technique;
}

class EffectControlTest : public EffectDeviceTest
{
protected:
    // Callers pass only names the selected technique references; the result of FindVariable is
    // dereferenced directly.
    const EffectVariable& Variable(const char* name) { return *m_Control.GetTechnique().FindVariable(name); }

    CEffectControl m_Control;
};

} // namespace

TEST_F(EffectControlTest, SemanticsComeFromTheCachedTransformsAndFog)
{
    const D3DXMATRIX view = Translation(1, 2, 3);
    const D3DXMATRIX world = Translation(5, 0, 0);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.5f, 1.0f, 100.0f);
    m_pCache->SetTransform(D3DTS_VIEW, &view);
    m_pCache->SetTransform(D3DTS_WORLD, &world);
    m_pCache->SetTransform(D3DTS_PROJECTION, &projection);
    m_pCache->SetRenderState(D3DRS_FOGDENSITY, FloatToDword(0.02f));
    m_pCache->SetRenderState(D3DRS_FOGCOLOR, 0xFF808080);

    Effect effect;
    effect.AddTechnique(NamedTechnique("t0", {std::begin(kSemantics), std::end(kSemantics)}));
    m_Control.SetEffect(effect);
    // The first GetPassCount after SetEffect selects the technique and fills its semantics.
    EXPECT_EQ(m_Control.GetPassCount(), 1);

    // The view translates by (1,2,3), so the eye sits at its inverse, (-1,-2,-3), with w = 1.
    EXPECT_EQ(Variable("EyePosition").GetVector(), D3DXVECTOR4(-1, -2, -3, 1));
    EXPECT_EQ(Variable("WorldMatrix").GetMatrix()._14, 5.0f);  // transposed: the first row ends in 5
    // The expected value equals the plain inverse of world, Translation(-5,0,0).
    EXPECT_EQ(Variable("InverseTransposeWorldMatrix").GetMatrix(), Translation(-5, 0, 0));
    EXPECT_EQ(Variable("WorldViewMatrix").GetMatrix(), Transposed(world * view));
    EXPECT_EQ(Variable("ViewProjectionMatrix").GetMatrix(), Transposed(view * projection));
    EXPECT_EQ(Variable("WorldViewProjectionMatrix").GetMatrix(), Transposed(world * view * projection));
    // The scalar fog density is spread over all four components, while fog color stays a DWORD.
    EXPECT_EQ(Variable("FogDensity").GetVector(), D3DXVECTOR4(0.02f, 0.02f, 0.02f, 0.02f));
    EXPECT_EQ(Variable("FogColor").GetKind(), EffectVariable::kDWORD);
    EXPECT_EQ(Variable("FogColor").GetDWORD(), 0xFF808080u);

    // The next pass sees the transforms of its time.
    const D3DXMATRIX moved = Translation(0, 0, 10);
    m_pCache->SetTransform(D3DTS_VIEW, &moved);
    m_Control.BeginPass(0);
    // A view of Translation(0,0,10) puts the eye at (0,0,-10) on the refresh that BeginPass does.
    EXPECT_EQ(Variable("EyePosition").GetVector(), D3DXVECTOR4(0, 0, -10, 1));
}

// A semantic variable already set to another kind is not overwritten by the filled value.
TEST_F(EffectControlTest, VariableOfAnotherKindKeepsItsValue)
{
    Technique technique = NamedTechnique("t0", {"FogColor"});
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    technique.SetVector("FogColor", grey);
    Effect effect;
    effect.AddTechnique(technique);
    m_Control.SetEffect(effect);
    m_Control.BeginPass(0);
    EXPECT_EQ(Variable("FogColor").GetKind(), EffectVariable::kVector);
    EXPECT_EQ(Variable("FogColor").GetVector(), D3DXVECTOR4(grey));
}

TEST_F(EffectControlTest, ParametersWaitForATechniqueThatUsesThem)
{
    m_Control.SetVector("Tint", D3DXVECTOR4(1, 0, 0, 1));
    Effect without;
    without.AddTechnique(NamedTechnique("t0", {"Other"}));
    m_Control.SetEffect(without);
    // Called only for its selection side effect.
    m_Control.GetPassCount();
    EXPECT_EQ(m_Control.GetTechnique().FindVariable("Tint"), nullptr);
    // A referenced variable that nobody set stays undefined.
    EXPECT_EQ(Variable("Other").GetKind(), EffectVariable::kUndefined);

    Effect with;
    with.AddTechnique(NamedTechnique("t0", {"Tint"}));
    m_Control.SetEffect(with);
    m_Control.GetPassCount();
    EXPECT_EQ(Variable("Tint").GetVector(), D3DXVECTOR4(1, 0, 0, 1));

    // Set again while used: one binding, holding the new value at once.
    m_Control.SetVector("Tint", D3DXVECTOR4(0, 1, 0, 1));
    // No BeginPass is needed for the new value to show.
    EXPECT_EQ(Variable("Tint").GetVector(), D3DXVECTOR4(0, 1, 0, 1));
    m_Control.BeginPass(0);
    EXPECT_EQ(Variable("Tint").GetVector(), D3DXVECTOR4(0, 1, 0, 1));
}

TEST_F(EffectControlTest, IntegersExpandTheMetaEffectAgain)
{
    // Counts meta-text compilations through WordCompiler::s_Compilations.
    ScopedWordCompiler compiler;
    Effect meta;
    // The Lua body prints the technique name from Variable.Level, so Level 2 yields technique
    // "t2".
    const std::string text = "<Name>Glow</Name> <lua>print('tech:t' .. Variable.Level)</lua>";
    ASSERT_TRUE(meta.LoadMetaEffect(text.c_str(), text.size()));
    meta.SetFileName("GLOW.XML");
    m_Control.SetInteger("Level", 2);
    m_Control.SetEffect(meta);
    EXPECT_EQ(m_Control.GetPassCount(), 1);
    EXPECT_EQ(m_Control.GetTechnique().GetName(), "t2");
    // A second selection with unchanged integers must not compile again; the count stays 1.
    m_Control.GetPassCount();
    EXPECT_EQ(WordCompiler::s_Compilations, 1);

    // Changing Level to 5 recompiles on the next BeginPass, giving "t5" and a second compilation.
    m_Control.SetInteger("Level", 5);
    m_Control.BeginPass(0);
    EXPECT_EQ(WordCompiler::s_Compilations, 2);
    EXPECT_EQ(m_Control.GetTechnique().GetName(), "t5");
    // The meta text is compiled under the file name given by SetFileName.
    EXPECT_EQ(g_MetaTextSourceName, "GLOW.XML");
}

TEST_F(EffectControlTest, NoValidTechniqueKeepsTheLastAndTheCachedStates)
{
    Effect effect;
    effect.SetName("Haze");
    effect.AddTechnique(NamedTechnique("t0", {}, D3DZB_USEW));
    effect.AddTechnique(NamedTechnique("t1", {}, D3DZB_FALSE));
    // Every validation fails, so no technique is valid.
    m_Device.ScriptResult("ValidateDevice", D3DERR_UNSUPPORTEDCOLOROPERATION, kScriptForever);
    const DWORD zenable = m_pCache->GetRenderState(D3DRS_ZENABLE);
    m_Control.SetEffect(effect);
    LogCapture log;
    // The control still reports one pass, logs the effect name and ends on the last technique
    // tried, t1.
    EXPECT_EQ(m_Control.GetPassCount(), 1);
    EXPECT_EQ(log.Text(), "FAILED to find valid technique: Haze effect!\n");
    EXPECT_EQ(m_Control.GetTechnique().GetName(), "t1");
    // The ZENABLE values that validation applied (USEW, FALSE) are undone in both the cache and
    // the device.
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_ZENABLE), zenable);
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_ZENABLE), zenable);
}

TEST_F(EffectControlTest, SelectionLeavesTheShadersAndTexturesBoundBeforeIt)
{
    auto texture = [this] {
        IDirect3DTexture9* made = nullptr;
        m_Device.CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &made, nullptr);
        CComRef<IDirect3DBaseTexture9> held(made);
        made->Release();
        return held;
    };
    const CComRef<IDirect3DPixelShader9> pixelBefore = MakePixelShader(), pixelOfPass = MakePixelShader();
    const CComRef<IDirect3DVertexShader9> vertexBefore = MakeVertexShader(), vertexOfPass = MakeVertexShader();
    const CComRef<IDirect3DVertexDeclaration9> declarationBefore = MakeDeclaration(),
                                               declarationOfPass = MakeDeclaration();
    const CComRef<IDirect3DBaseTexture9> stage0 = texture(), stage1 = texture(), textureOfPass = texture();
    m_Device.SetPixelShader(pixelBefore.Get());
    m_Device.SetVertexShader(vertexBefore.Get());
    m_Device.SetVertexDeclaration(declarationBefore.Get());
    m_Device.SetTexture(0, stage0.Get());
    m_Device.SetTexture(1, stage1.Get());

    // One shaded pass with a texture on stage 0 (it closes stage 1).
    Technique technique;
    technique.SetName("t0");
    technique.AddVariableReference("Diffuse", 0);
    Pass pass;
    pass.AddTexture(0, technique.GetVariable("Diffuse"));
    pass.AddPixelShaderVariant(pixelOfPass.Get(), 0, nullptr);
    pass.AddVertexShaderVariant(vertexOfPass.Get(), declarationOfPass.Get(), 0, nullptr);
    technique.AddPass(pass);
    Effect effect;
    effect.AddTechnique(technique);
    m_Control.SetTexture("Diffuse", textureOfPass.Get());
    m_Control.SetEffect(effect);
    // Clearing the call log makes the count below cover only the selection.
    m_Device.ClearCalls();
    ASSERT_EQ(m_Control.GetPassCount(), 1);
    ASSERT_EQ(m_Device.CountCalls("ValidateDevice"), 1u);

    // After selection, the shaders, declaration and both texture stages are those bound before it.
    EXPECT_EQ(m_Device.BoundPixelShader(), pixelBefore.Get());
    EXPECT_EQ(m_Device.BoundVertexShader(), vertexBefore.Get());
    IDirect3DVertexDeclaration9* declaration = nullptr;
    m_Device.GetVertexDeclaration(&declaration);
    EXPECT_EQ(declaration, declarationBefore.Get());
    if (declaration)
        declaration->Release();
    EXPECT_EQ(m_Device.BoundTexture(0), stage0.Get());
    EXPECT_EQ(m_Device.BoundTexture(1), stage1.Get());

    // Drawing the pass binds its own.
    m_Control.BeginPass(0);
    EXPECT_EQ(m_Device.BoundPixelShader(), pixelOfPass.Get());
    EXPECT_EQ(m_Device.BoundVertexShader(), vertexOfPass.Get());
    EXPECT_EQ(m_Device.BoundTexture(0), textureOfPass.Get());
}

TEST_F(EffectControlTest, OutOfRangePassesRefreshButApplyNothing)
{
    Effect effect;
    // The technique has exactly one pass, so indices -1 and 1 are both out of range.
    effect.AddTechnique(NamedTechnique("t0", {"EyePosition"}, D3DZB_FALSE));
    m_Control.SetEffect(effect);
    m_Control.GetPassCount();
    int calls = 0;
    // Counts refreshes: each BeginPass calls this once, even for a bad index.
    m_Control.GetTechnique().SetPreApplyCallback([&](Technique&) { ++calls; });
    const D3DXMATRIX view = Translation(4, 0, 0);
    m_pCache->SetTransform(D3DTS_VIEW, &view);
    for (int index : {-1, 1}) {
        m_Device.ClearCalls();
        m_Control.BeginPass(index);
        // An out-of-range index applies no render state.
        EXPECT_EQ(m_Device.CountCalls("SetRenderState"), 0u);
    }
    EXPECT_EQ(calls, 2);
    // The refresh still happens: a view of Translation(4,0,0) puts the eye at (-4,0,0).
    EXPECT_EQ(Variable("EyePosition").GetVector(), D3DXVECTOR4(-4, 0, 0, 1));
}

} // namespace effect_control_test
