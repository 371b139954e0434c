#include "Graphics/EffectTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace effect_test {

using namespace TestSupport;

namespace {

using Names = std::vector<std::string>;

Effect WithConditions(const Names& textures)
{
    Effect effect;
    for (const std::string& texture : textures)
        effect.AddCondition(texture.c_str(), "any");
    return effect;
}

// A technique of one pass that sets the render state to the value.
Technique OnePass(const char* name, DWORD state, DWORD value)
{
    Technique technique;
    technique.SetName(name);
    Pass pass;
    pass.AddRenderState(state, value, nullptr);
    pass.AddTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD, nullptr);
    technique.AddPass(pass);
    return technique;
}

class EffectTest : public EffectDeviceTest
{
};

} // namespace

TEST(EffectConditions, MatchNeedsTheSameCountAndEveryTexture)
{
    struct Case
    {
        Names conditions;
        Names textures;
        bool match;
    };
    const Case cases[] = {
        {{"DiffuseMap"}, {"DiffuseMap"}, true},
        {{"DiffuseMap"}, {"DiffuseMap", "BumpMap"}, false},
        {{"DiffuseMap"}, {"diffusemap"}, false},
        {{"A", "A"}, {"A", "B"}, true},
        {{"A", "B"}, {"B", "A"}, true},
        {{}, {}, true},
        {{}, {"A"}, false},
    };
    for (const Case& c : cases) {
        const Effect effect = WithConditions(c.conditions);
        EXPECT_EQ(effect.ConditionsMatch(c.textures), c.match)
            << testing::PrintToString(c.conditions) << " vs " << testing::PrintToString(c.textures);
    }
    Effect typed;
    typed.AddCondition("Diffuse", nullptr);
    EXPECT_EQ(typed.GetConditions()[0].m_Type, "");
    Names textures{"first"};
    typed.GetConditionTextures(textures);
    EXPECT_EQ(textures, (Names{"first", "Diffuse"}));
}

TEST_F(EffectTest, ValidTechniqueLeavesTheCachedStatesAsTheyWere)
{
    Effect effect;
    effect.SetName("Lamp");
    effect.AddTechnique(OnePass("t0", D3DRS_ZENABLE, D3DZB_USEW));
    effect.AddTechnique(OnePass("t1", D3DRS_CULLMODE, D3DCULL_NONE));
    m_Device.SetValidator([](const CFakeDevice& device) {
        return device.RenderStateValue(D3DRS_ZENABLE) == D3DZB_USEW ? D3DERR_UNSUPPORTEDCOLOROPERATION : D3D_OK;
    });
    const DWORD zenable = m_pCache->GetRenderState(D3DRS_ZENABLE);
    const DWORD cull = m_pCache->GetRenderState(D3DRS_CULLMODE);
    const DWORD colorOp = m_pCache->GetTextureStageState(1, D3DTSS_COLOROP);

    EXPECT_EQ(effect.GetValidTechnique().GetName(), "t1");
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_ZENABLE), zenable);
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_CULLMODE), cull);
    EXPECT_EQ(m_pCache->GetTextureStageState(1, D3DTSS_COLOROP), colorOp);
    EXPECT_EQ(m_pCache->GetStateDepth(), 0u);
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_CULLMODE), cull);
}

TEST_F(EffectTest, TechniqueWithoutPassesIsValidWithoutTheDevice)
{
    Effect effect;
    Technique empty;
    empty.SetName("nothing");
    effect.AddTechnique(empty);
    EXPECT_EQ(effect.GetValidTechnique().GetName(), "nothing");
    EXPECT_TRUE(m_Device.Calls().empty());
}

TEST_F(EffectTest, NoValidTechniqueGivesAnEmptyOneAndAMessage)
{
    Effect effect;
    effect.SetName("Fountain");
    effect.AddTechnique(OnePass("t0", D3DRS_ZENABLE, D3DZB_FALSE));
    m_Device.ScriptResult("ValidateDevice", D3DERR_TOOMANYOPERATIONS, kScriptForever);
    LogCapture log;
    const Technique& chosen = effect.GetValidTechnique();
    EXPECT_EQ(chosen.GetPassCount(), 0);
    EXPECT_EQ(log.Text(), "Error: Can't find valid technique in effect Fountain\n");
}

TEST(EffectTechniques, IndexOutsideTheListAnswersAnEmptyTechnique)
{
    Effect effect;
    effect.SetName("Sea");
    effect.AddTechnique(OnePass("t0", D3DRS_ZENABLE, D3DZB_FALSE));
    EXPECT_EQ(effect.GetTechnique(0).GetName(), "t0");
    for (int index : {-1, 1, 1000}) {
        LogCapture log;
        Technique& technique = effect.GetTechnique(index);
        EXPECT_EQ(technique.GetPassCount(), 0);
        EXPECT_EQ(log.Text(), "Error: technique " + std::to_string(index) + " asked of effect Sea, which has 1\n");
        // Whatever a caller does to it does not reach the next caller.
        technique.SetName("changed");
    }
    EXPECT_EQ(effect.GetTechnique(5).GetName(), "");
}

TEST(EffectTechniques, AddedTechniquesCarryTheNameTheEffectHadThen)
{
    Effect effect;
    effect.SetName("Old");
    Technique technique;
    technique.AddVariableReference("Colour", 0);
    effect.AddTechnique(technique);
    effect.SetName("New");
    effect.AddTechnique(technique);
    EXPECT_EQ(effect.GetTechnique(0).FindVariable("Colour")->GetEffectName(), "Old");
    EXPECT_EQ(effect.GetTechnique(1).GetOwnerEffectName(), "New");
    EXPECT_EQ(effect.GetTechnique(1).FindVariable("Colour")->GetEffectName(), "New");
    EXPECT_NE(effect.GetTechnique(0).GetId(), technique.GetId());
}

} // namespace effect_test
