// The load and frame steps of the leaves, the grass, the units and the
// pond, handed to their own objects; and the tuned-value groups they own.
#include "ProductScene.h"

#include "Scene/GeomObject.h"
#include "Scene/NoiseModifiers.h"
#include "SpecialEffects/GrassController.h"

void CProductScene::InitUnits() { m_Units.Init(m_Quality.m_nPeopleCountIndex, &m_Glow); }
void CProductScene::UpdateUnits() { m_Units.Update(); }
void CProductScene::HideUnits(bool restore) { m_Units.HideUnits(restore); }
void CProductScene::RenderUnits() { m_Units.RenderUnits(); }
void CProductScene::InitBoids() { m_Bats.Init(); }
void CProductScene::UpdateBoids() { m_Bats.Update(); }
void CProductScene::RenderBoids() { m_Bats.Render(); }
void CProductScene::InitWater() { m_Pond.Init(m_Quality.m_nWaterMode); }

void CProductScene::RenderPond()
{
    m_Pond.Render([this](const std::vector<GeomObject*>& objects) { RenderObjectList(objects); },
                  [this] { RenderSkybox(); });
}

void CProductScene::RenderTextureMixer() { m_Pond.RenderTextureMixer(); }
void CProductScene::InitLeaves() { m_Vegetation.InitLeaves(); }
void CProductScene::RenderLeaves() { m_Vegetation.RenderLeaves(); }
void CProductScene::InitGrass() { m_Vegetation.InitGrass(); }
void CProductScene::RenderGrass() { m_Vegetation.RenderGrass(); }

void CProductScene::ApplyTunedGroup(TunedGroup group, const std::string& path)
{
    switch (group) {
    case kTunedBoids:
        m_Bats.ApplySettings();
        break;
    case kTunedPondTextureMixer:
        m_Pond.ApplyTextureMixerSpeeds();
        break;
    case kTunedLeaves:
        m_Vegetation.ApplyLeavesSettings();
        break;
    case kTunedGrass:
        // Only the generation values need new grass; the others are bound
        // to the controller and act at once.
        if (path.rfind("Grass.Generation", 0) == 0)
            m_Vegetation.ApplyGrassSettings();
        break;
    default:
        break;
    }
}

void CProductScene::ReleaseScenePartResources()
{
    m_Units.Release();
    m_Vegetation.Release();
    m_Pond.Release();
    m_Bats.Release();
    for (GeomObject* object : m_RemovedObjects) {
        // Its noise modifiers go with it; nothing may name it afterwards.
        std::erase_if(m_NoiseRotations, [object](const auto& entry) { return entry.second == object; });
        std::erase_if(m_NoiseTranslations, [object](const auto& entry) { return entry.second == object; });
        delete object;
    }
    m_RemovedObjects.clear();
}
