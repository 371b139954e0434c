#include "Graphics/EffectTestSupport.h"
#include "Utils/TuningControl.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace effect_technique_test {

using namespace TestSupport;

namespace {

// One pass: TEXTUREFACTOR from the variable "Factor" (tuned as
// "Factor.R" / "Factor.A" in x / w), and ZENABLE from a literal.
Technique FactorTechnique()
{
    Technique technique;
    technique.SetOwnerEffectName("Lamps");
    technique.SetName("t0");
    technique.AddVariableReference("Factor", 0, "Factor.R", "", "", "Factor.A");
    Pass pass;
    pass.AddRenderState(D3DRS_TEXTUREFACTOR, 0, technique.GetVariable("Factor"));
    pass.AddRenderState(D3DRS_ZENABLE, D3DZB_FALSE, nullptr);
    technique.AddPass(pass);
    return technique;
}

class CountingMaterial : public IEffectMaterial
{
public:
    bool IsSetupPending() const override { return m_bPending; }
    void Setup() override
    {
        m_bPending = false;
        ++m_Setups;
    }
    Technique* GetCurrentTechnique() override
    {
        ++m_Lookups;
        return m_pTechnique;
    }

    bool m_bPending = true;
    int m_Setups = 0;
    int m_Lookups = 0;
    Technique* m_pTechnique = nullptr;
};

class TechniqueTest : public EffectDeviceTest
{
};

} // namespace

TEST_F(TechniqueTest, CopyOwnsItsNamedVariablesAndSharesItsLocals)
{
    Technique source = FactorTechnique();
    source.SetDWORD("Factor", 5);
    Technique copy = source;
    EXPECT_EQ(copy.FindVariable("Factor")->GetDWORD(), 5u);  // the value came along
    copy.SetDWORD("Factor", 9);

    source.ApplyPass(0);
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_TEXTUREFACTOR), 5u);
    copy.ApplyPass(0);
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_TEXTUREFACTOR), 9u);

    EXPECT_NE(source.FindVariable("Factor"), copy.FindVariable("Factor"));
    EXPECT_EQ(source.GetPass(0).GetRenderStates()[1].m_pVariable, copy.GetPass(0).GetRenderStates()[1].m_pVariable);
    EXPECT_EQ(copy.GetName(), "t0");
    EXPECT_EQ(copy.FindVariable("Factor")->GetEffectName(), "Lamps");
    EXPECT_TRUE(copy.IsVariableUsedInPass(0, "Factor"));
}

TEST_F(TechniqueTest, SettersByNameNeedAnEntry)
{
    Technique technique = FactorTechnique();
    const float value[4] = {1, 2, 3, 4};
    LogCapture log;
    technique.SetVector("Glow", value);
    EXPECT_EQ(log.Text(), "Error: Can't find variable \"Glow\" in effect \"Lamps\"\n");
    EXPECT_EQ(technique.FindVariable("Glow"), nullptr);
    technique.GetVariable("Glow");
    technique.SetVector("Glow", value);
    EXPECT_EQ(technique.FindVariable("Glow")->GetVector(), D3DXVECTOR4(value));
    EXPECT_FALSE(technique.IsVariableUsed("Glow"));  // GetVariable records no use
}

TEST_F(TechniqueTest, ReferenceToAnExistingNameKeepsItsParameterNames)
{
    Technique technique = FactorTechnique();
    technique.AddVariableReference("Factor", 3, "Other.X");
    EXPECT_EQ(technique.GetVariables().at("Factor").m_ParamNames[0], "Factor.R");
    EXPECT_TRUE(technique.IsVariableUsedInPass(3, "Factor"));
    EXPECT_FALSE(technique.IsVariableUsedInPass(1, "Factor"));
}

TEST_F(TechniqueTest, IdsAreFreshForEveryInstance)
{
    Technique a;
    Technique b;
    EXPECT_EQ(b.GetId(), a.GetId() + 1);
    const int before = b.GetId();
    b.Clear();
    EXPECT_GT(b.GetId(), before);
    Technique c = b;
    EXPECT_NE(c.GetId(), b.GetId());
}

TEST_F(TechniqueTest, OutOfRangePassesCallTheCallbackAndApplyNothing)
{
    Technique technique = FactorTechnique();
    int calls = 0;
    technique.SetPreApplyCallback([&](Technique&) { ++calls; });
    for (int index : {-1, technique.GetPassCount()}) {
        m_Device.ClearCalls();
        technique.ApplyPass(index);
        EXPECT_TRUE(m_Device.Calls().empty()) << index;
    }
    EXPECT_EQ(calls, 2);
}

TEST_F(TechniqueTest, DumpListsEveryVariable)
{
    Technique technique = FactorTechnique();
    technique.SetDWORD("Factor", 7);
    LogCapture log;
    technique.DumpVariables();
    EXPECT_EQ(log.Text(), "Variables========================= \n"
                          ">>> Factor >>>TVDWORD:7\n"
                          "================================== \n");
}

TEST(TechniqueTuning, TunedComponentsReachTheVariablesByTheVectorRule)
{
    TuningControl tuning;
    tuning.GetValue("Pre.Factor.R") = 0.5f;
    Technique technique = FactorTechnique();
    technique.BindParametersToTuning(tuning, "Pre.");
    // Called at once: a new variable becomes a vector, the rest 0.
    EXPECT_EQ(technique.FindVariable("Factor")->GetVector(), D3DXVECTOR4(0.5f, 0, 0, 0));
    tuning.OnValueChanged(0.25f, "Pre.Factor.A");
    EXPECT_EQ(technique.FindVariable("Factor")->GetVector(), D3DXVECTOR4(0.5f, 0, 0, 0.25f));

    // A variable of another kind keeps its value.
    Technique matrix = FactorTechnique();
    const D3DXMATRIX identity = technique.FindVariable("Factor")->GetMatrix();
    matrix.SetMatrix("Factor", &identity);
    OnTechniqueParameterTuned(matrix, "Factor", 0, 3.0f);
    EXPECT_EQ(matrix.FindVariable("Factor")->GetKind(), EffectVariable::kMatrix);
}

TEST(TechniqueTuning, CallbacksFollowMovesAndDieWithTheirTechnique)
{
    TuningControl tuning;
    CountingMaterial material;
    auto owned = std::make_unique<Technique>(FactorTechnique());
    material.m_pTechnique = owned.get();
    BindMaterialParametersToTuning(*owned, material, tuning, "M.");
    EXPECT_EQ(material.m_Setups, 1);  // the first call ran the pending set-up
    // Binding again replaces the first binding instead of adding to it.
    BindMaterialParametersToTuning(*owned, material, tuning, "M.");
    material.m_Lookups = 0;
    tuning.OnValueChanged(0.75f, "M.Factor.R");
    EXPECT_EQ(material.m_Lookups, 1);
    EXPECT_EQ(owned->FindVariable("Factor")->GetVector().x, 0.75f);

    // A technique-bound callback follows its technique when it moves.
    std::vector<Technique> techniques;
    Technique bound = FactorTechnique();
    bound.BindParametersToTuning(tuning, "T.");
    techniques.push_back(std::move(bound));
    techniques.reserve(16);  // moves it once more
    tuning.OnValueChanged(2.0f, "T.Factor.A");
    EXPECT_EQ(techniques[0].FindVariable("Factor")->GetVector().w, 2.0f);

    // Destroyed techniques take their callbacks with them.
    owned.reset();
    material.m_pTechnique = nullptr;
    techniques.clear();
    material.m_Lookups = 0;
    tuning.NotifyAll();
    tuning.OnValueChanged(1.0f, "M.Factor.R");
    EXPECT_EQ(material.m_Lookups, 0);
}

} // namespace effect_technique_test
