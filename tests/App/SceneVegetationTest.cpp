// Leaves and grass on the generated town: the seven branches get leaves
// from the quality that allows them, with the wave values of their group;
// the grass grows at every quality and keeps the fog it first read.
#include "TownFixture.h"

#include "Scene/GeomObject.h"
#include "SpecialEffects/GrassController.h"
#include "SpecialEffects/Leaves.h"
#include "SpecialEffects/LeavesController.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace scene_vegetation_test {

namespace {

class SceneVegetationTest : public TestSupport::TownFixture<CProductScene>
{
};

void Edit(TuningControl& tuning, const std::string& path, float value)
{
    tuning.GetValue(path) = value;
    tuning.OnValueChanged(value, path);
}

TEST_F(SceneVegetationTest, EveryBranchGetsLeavesWithItsGroupsValues)
{
    TestSupport::LogCapture log;
    Compose(2);
    LeavesController* leaves = m_pProduct->GetVegetation().GetLeaves();
    ASSERT_NE(leaves, nullptr);
    ASSERT_EQ(leaves->GetLeavesCount(), 7) << log.Text();
    for (const CSceneVegetation::Branch& branch : CSceneVegetation::kBranches) {
        Leaves* one = leaves->FindLeaves(branch.m_pObject);
        ASSERT_NE(one, nullptr) << branch.m_pObject;
        const bool fir = std::string(branch.m_pGroup) == "Fir";
        EXPECT_FLOAT_EQ(one->GetWaveFrequency(), fir ? 1.0f : 1.7f) << branch.m_pObject;
        EXPECT_FLOAT_EQ(one->GetWaveDistortX().x, fir ? 20.0f : 30.0f);
        EXPECT_FLOAT_EQ(one->GetWaves().m_WaveDirY.y, -0.119f);
        EXPECT_FLOAT_EQ(one->GetWaves().m_LightingWaveScale.x, fir ? 0.2f : 0.4f);
    }
    // The scene fog as the leaves take it: squared exponential, colour bytes truncated.
    const DXUtil::FogRecord& fog = leaves->GetFog();
    EXPECT_EQ(fog.mode, DWORD(D3DFOG_EXP2));
    EXPECT_EQ(fog.color, 0xFF566D7Fu);  // 0.34, 0.43, 0.5 of 255, truncated
    EXPECT_EQ(log.Text().find("SCENE:"), std::string::npos) << log.Text();
}

TEST_F(SceneVegetationTest, AnEditUnderLeavesReappliesEveryBranchAndTheFog)
{
    Compose(3);
    LeavesController* leaves = m_pProduct->GetVegetation().GetLeaves();
    ASSERT_NE(leaves, nullptr);
    m_Tuning.GetValue("Fog.Mode") = 3.7f;
    m_Tuning.GetValue("Fog.ColorR") = 0.5f;
    // The application's change handler dispatches the edit.
    Edit(m_Tuning, "Leaves.Tree.WaveFrequency", 2.5f);
    m_pProduct->DispatchTunedValueChange("Leaves.Tree.WaveFrequency");
    for (const char* tree : {"Tree_branch01", "Tree_branch02", "Tree_branch03"})
        EXPECT_FLOAT_EQ(leaves->FindLeaves(tree)->GetWaveFrequency(), 2.5f) << tree;
    EXPECT_FLOAT_EQ(leaves->FindLeaves("Snow_fir_branch01")->GetWaveFrequency(), 1.0f);
    EXPECT_EQ(leaves->GetFog().mode, DWORD(D3DFOG_LINEAR));
    EXPECT_EQ((leaves->GetFog().color >> 16) & 0xFFu, 127u);
}

TEST_F(SceneVegetationTest, BelowQualityTwoThereAreNoLeavesButStillGrass)
{
    for (int quality : {0, 1}) {
        Compose(quality);
        EXPECT_EQ(m_pProduct->GetVegetation().GetLeaves(), nullptr) << quality;
        m_pProduct->DispatchTunedValueChange("Leaves.Fir.WaveFrequency");
        GrassController* grass = m_pProduct->GetVegetation().GetGrass();
        ASSERT_NE(grass, nullptr) << quality;
        EXPECT_GT(grass->GetAreaCount(), 0) << quality;
        m_pProduct.reset();
        m_pScene.reset();
    }
}

TEST_F(SceneVegetationTest, TheGrassKeepsTheFogOfItsFirstFrame)
{
    Compose(3);
    GrassController* grass = m_pProduct->GetVegetation().GetGrass();
    ASSERT_NE(grass, nullptr);
    m_Tuning.GetValue("Fog.Color.r") = 0.5f;
    m_Tuning.GetValue("Fog.Color.g") = 2.0f;
    m_Clock.m_Time = 5.0;
    DrawFrame();
    // The control file's grass fog: squared exponential of density 0.
    EXPECT_EQ(grass->GetFog().mode, DWORD(D3DFOG_EXP2));
    EXPECT_FLOAT_EQ(grass->GetFog().density, 0.0f);
    EXPECT_EQ(grass->GetFog().color, 0xFF80FF00u);  // red rounded, green saturated
    m_Tuning.GetValue("Fog.Mode") = 3.0f;
    DrawFrame();
    EXPECT_EQ(grass->GetFog().mode, DWORD(D3DFOG_EXP2));
}

TEST_F(SceneVegetationTest, AGenerationEditGrowsTheGrassAgain)
{
    Compose(2);
    GrassController* grass = m_pProduct->GetVegetation().GetGrass();
    ASSERT_NE(grass, nullptr);
    const int areas = grass->GetAreaCount();
    ASSERT_GT(areas, 0);
    ASSERT_FALSE(grass->GetSurfaces().empty());
    ASSERT_FALSE(grass->GetSamples().empty());
    // The first surface's grass of the first sample, switched off and on.
    const std::string pair = "Grass.Generation." + grass->GetSurfaces()[0]->GetName() + "." +
                             grass->GetSamples()[0]->GetName();
    ASSERT_GT(m_Tuning.GetValue(pair), 0.5f) << pair;
    m_Tuning.GetValue(pair) = 0.0f;
    // Values that are not generation values leave the grass as it is.
    m_pProduct->DispatchTunedValueChange("Grass.WaveSpeed.X");
    EXPECT_EQ(grass->GetAreaCount(), areas);
    m_pProduct->DispatchTunedValueChange(pair);
    EXPECT_EQ(grass->GetAreaCount(), areas - 1);
    m_Tuning.GetValue(pair) = 1.0f;
    m_pProduct->DispatchTunedValueChange("Grass.Generation." + grass->GetSurfaces()[0]->GetName() + ".ShowSurface");
    EXPECT_EQ(grass->GetAreaCount(), areas);
    EXPECT_EQ(m_pProduct->GetVegetation().GetGrass(), grass);
}

} // namespace

} // namespace scene_vegetation_test
