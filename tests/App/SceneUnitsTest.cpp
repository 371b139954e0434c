// The people on the generated town: the per-quality count handed to the
// script, the units' package in the main scene, the hidden walk surface,
// the controller with its surface file, the hats among the glow occluders,
// and the unit steps of the frame.
#include "TownFixture.h"

#include "SpecialEffects/Glow.h"
#include "Scene/Light.h"
#include "Scene/LightSystem.h"
#include "Units/UnitController.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class SceneUnitsTest : public TestSupport::TownFixture<CProductScene>
{
};

TEST_F(SceneUnitsTest, TheScriptsPeopleCountFollowsTheQuality)
{
    // The count index is quality + 1; the load step clamps the quality.
    const std::pair<int, float> cases[] = {{1, 0.0f}, {2, 10.0f}, {3, 20.0f}, {5, 40.0f}};
    for (const auto& [index, people] : cases) {
        // The units alone, on an empty scene.
        Scene scene(m_device);
        ProductSceneHost host;
        host.m_pMainScene = &scene;
        host.m_pTuning = &m_Tuning;
        host.m_pDevice = m_device;
        CSceneUnits units(host);
        units.Init(index, nullptr);
        EXPECT_FLOAT_EQ(m_Tuning.GetValue("Units.People.NumPeople"), people) << index;
        units.Release();
    }
}

TEST_F(SceneUnitsTest, TheUnitsPackageJoinsTheSceneWithItsWalkSurfaceHidden)
{
    Compose(3);
    GeomObject* walk = m_pScene->GetGeomObject("Unit_walk01");
    ASSERT_NE(walk, nullptr);
    EXPECT_FALSE(walk->IsVisible());
    UnitController* controller = m_pProduct->GetUnits().GetController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetSurfaceObject(), walk);
    EXPECT_EQ(controller->GetSurfaceFileName(), "Unit_walk01.bin");

    // Whole names only: every hat with a mesh is a glow occluder.
    const std::vector<GeomObject*>& occluders = m_pProduct->GetGlow().GetOccluders();
    int hats = 0;
    for (GeomObjectNameIterator it(m_pScene->QueryObjects("Unit_hat.*")); !it.IsEnd(); it.Next()) {
        GeomObject* hat = it.GetGeomObject();
        if (hat->GetNumMeshes() == 0)
            continue;
        ++hats;
        EXPECT_NE(std::find(occluders.begin(), occluders.end(), hat), occluders.end()) << hat->GetName();
    }
    EXPECT_GT(hats, 0);
}

TEST_F(SceneUnitsTest, AFrameLeavesTheScenesLightSwitchesAsItFoundThem)
{
    Compose(3);
    LightSystem* lights = m_pScene->GetLightSystem();
    ASSERT_NE(lights, nullptr);
    ASSERT_FALSE(lights->GetLights().empty());
    std::vector<bool> before;
    for (Light* light : lights->GetLights())
        before.push_back(light->IsEnabled());
    m_Clock.m_Time = 5.0;
    DrawFrame();
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(lights->GetLights()[i]->IsEnabled(), before[i]) << lights->GetLights()[i]->GetName();
}

TEST_F(SceneUnitsTest, HiddenForTheSceneRenderTheUnitsGetTheirOwnVisibilityBack)
{
    Compose(3);
    CSceneUnits& units = m_pProduct->GetUnits();
    const std::vector<GeomObject*> geometry = units.GetUnitGeometry();
    ASSERT_GE(geometry.size(), 2u);
    geometry[0]->SetVisible(true, true);
    geometry[1]->SetVisible(false, true);
    units.HideUnits(false);
    for (GeomObject* unit : geometry)
        EXPECT_FALSE(unit->IsVisible()) << unit->GetName();
    units.HideUnits(true);
    EXPECT_TRUE(geometry[0]->IsVisible());
    EXPECT_FALSE(geometry[1]->IsVisible());
}

TEST_F(SceneUnitsTest, TheControllerGoesWithTheSceneResources)
{
    Compose(2);
    ASSERT_NE(m_pProduct->GetUnits().GetController(), nullptr);
    m_pProduct->ReleaseProductSceneResources();
    EXPECT_EQ(m_pProduct->GetUnits().GetController(), nullptr);
    EXPECT_EQ(m_pProduct->GetVegetation().GetGrass(), nullptr);
}

} // namespace
