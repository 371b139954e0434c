// The people on the generated town: the per-quality count handed to the
// script, the units' package in the main scene, the hidden walk surface,
// the controller with its surface file, the hats among the glow occluders,
// and the unit steps of the frame.
#include "TownFixture.h"
#include "Scene/ObjectNameIterator.h"

#include "SpecialEffects/Glow.h"
#include "Scene/Light.h"
#include "Scene/LightSystem.h"
#include "Units/Unit.h"
#include "Units/UnitController.h"
#include "Units/UnitManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace scene_units_test {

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

// Each unit is drawn with the lights whose range reaches it, the eight
// nearest when there are more; a light out of range stays off however near.
TEST_F(SceneUnitsTest, AUnitIsLitByItsEightNearestLightsInRange)
{
    Compose(3);
    LightSystem* lights = m_pScene->GetLightSystem();
    ASSERT_NE(lights, nullptr);
    UnitController* controller = m_pProduct->GetUnits().GetController();
    ASSERT_NE(controller, nullptr);
    // The last unit drawn leaves its choice as the light system's active lights.
    const CUnit* last = nullptr;
    for (const CUnit* unit : controller->GetUnitManager()->GetUnits())
        if (unit && unit->GetGeomObject())
            last = unit;
    ASSERT_NE(last, nullptr);
    const D3DXVECTOR3 p = last->GetPosition();

    // The town's own lights make way for lights at known distances.
    const std::vector<Light*> town = lights->GetLights();
    for (Light* light : town)
        lights->RemoveLight(light);
    struct Placed
    {
        float distance, range;
        bool lit;
    };
    auto draw = [&](const std::vector<Placed>& placed) {
        std::vector<std::unique_ptr<Light>> own;
        std::vector<Light*> expected;
        for (const Placed& l : placed) {
            own.push_back(std::make_unique<Light>("Test_light" + std::to_string(own.size())));
            Light* light = own.back().get();
            D3DXMATRIX world;
            D3DXMatrixTranslation(&world, p.x + l.distance * 0.6f, p.y - l.distance * 0.8f, p.z);
            light->SetWorldMatrix(world);
            light->SetRange(l.range);
            lights->AddLight(light);
            if (l.lit)
                expected.push_back(light);
        }
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        m_pProduct->GetUnits().RenderUnits();
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        EXPECT_EQ(lights->GetActiveLights(), expected);
        for (const auto& light : own) {
            EXPECT_FALSE(light->IsEnabled()) << light->GetName();  // the scene's own switch, back as it was
            lights->RemoveLight(light.get());
        }
    };
    // Twelve in range, shuffled, and a nearer one whose range falls short.
    draw({{70, 100, true},  {30, 100, true},  {110, 200, false}, {10, 100, true},  {90, 100, false},
          {50, 100, true},  {5, 4, false},    {120, 150, false}, {20, 100, true},  {100, 200, false},
          {40, 100, true},  {80, 100, true},  {60, 100, true}});
    // Fewer than nine: all of them, in their own order.
    draw({{70, 100, true}, {5, 4, false}, {30, 100, true}, {10, 100, true}});
    for (Light* light : town)
        lights->AddLight(light);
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

} // namespace scene_units_test
