/*
 * Loads and drives the walking people. Init picks the tuned head count, loads the units' package
 * into the main scene and starts a unit controller on the hidden walk surface, and Update runs the
 * controller's step. HideUnits and RenderUnits take the units out of the scene render and then
 * draw them separately, each with its own lighting. The other methods go through the controller's
 * unit manager, so they do nothing until Init has made a controller. RenderUnits changes the scene
 * lights' switches while it draws and puts them back before it returns.
 */
#include "SceneUnits.h"

#include "ProductScene.h"

#include "SpecialEffects/Glow.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/LightSystem.h"
#include "Scene/Scene.h"
#include "Scene/ObjectNameIterator.h"
#include "Units/Unit.h"
#include "Units/UnitController.h"
#include "Units/UnitManager.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <cstdio>

namespace {

void MakeOccluder(GeomObject* object, Glow* glow)
{
    // A null object is skipped; a null glow still lets the object's ambient be turned off.
    if (!object)
        return;
    // The glow keeps only objects with meshes.
    if (glow)
        glow->AddOccluder(object);
    // The units are lit by their own nearest lights, not the scene ambient.
    object->EnableAmbient(false, false);
}

} // namespace

CSceneUnits::CSceneUnits(ProductSceneHost& host) : m_Host(host) {}

CSceneUnits::~CSceneUnits() { Release(); }

void CSceneUnits::Release()
{
    m_HiddenUnitObjects.clear();
    m_pController.reset();
}

void CSceneUnits::Init(int peopleCountIndex, Glow* glow)
{
    Scene* scene = m_Host.m_pMainScene;
    TuningControl* tuning = m_Host.m_pTuning;
    // Without a main scene or tuning, the load step does nothing and no controller exists.
    if (!scene || !tuning)
        return;
    // All five per-quality counts stay in the saved control file.
    for (int i = 1; i <= 5; ++i)
        tuning->GetValue("Units.People.NumPeople_" + std::to_string(i));
    // GetValue returns a writable value, so the chosen count, for example NumPeople_3, is copied
    // into the plain NumPeople.
    char path[64];
    std::snprintf(path, sizeof path, "Units.People.NumPeople_%i", peopleCountIndex);
    const float people = tuning->GetValue(path);
    tuning->GetValue("Units.People.NumPeople") = people;

    scene->Load(kUnitsPackage, m_Host.m_pProgress);

    // A missing walk surface returns after the package load and leaves any earlier controller as
    // it was.
    GeomObject* walk = scene->GetGeomObject(kWalkSurface);
    if (!walk) {
        // Without the walk surface the people have nowhere to walk.
        LogPrintf(&g_Log, "SCENE: no walk surface \"%s\"; the town has no people\n", kWalkSurface);
        return;
    }
    // The grid is built from this mesh; it is never drawn.
    walk->SetVisible(false, true);

    // Release first drops any earlier controller and any remembered unit visibilities.
    Release();
    m_pController = std::make_unique<UnitController>();
    m_pController->SetSurfaceObject(walk);
    // The grid file name follows the surface name, giving "Unit_walk01.bin".
    m_pController->Init(scene, tuning, kUnitScript, walk->GetName() + ".bin");

    // Units and hats become glow occluders only after the controller has created the units.
    for (GeomObject* unit : GetUnitGeometry())
        MakeOccluder(unit, glow);
    for (GeomObjectNameIterator it(scene->QueryObjects("Unit_hat.*")); !it.IsEnd(); it.Next())
        MakeOccluder(it.GetGeomObject(), glow);
}

std::vector<GeomObject*> CSceneUnits::GetUnitGeometry() const
{
    std::vector<GeomObject*> geometry;
    // Returns an empty list without a controller or unit manager; null units and units without
    // geometry are skipped.
    UnitManager* manager = m_pController ? m_pController->GetUnitManager() : nullptr;
    if (!manager)
        return geometry;
    for (CUnit* unit : manager->GetUnits())
        if (unit && unit->GetGeomObject())
            geometry.push_back(unit->GetGeomObject());
    return geometry;
}

void CSceneUnits::Update()
{
    // A controller whose Init did not complete is not stepped.
    if (m_pController && m_pController->IsInitialized())
        m_pController->Update();
}

void CSceneUnits::HideUnits(bool restore)
{
    // Restoring uses the list of the last hide. Hiding again before a restore would record the
    // already hidden state, so calls must alternate.
    if (restore) {
        for (const auto& [object, visible] : m_HiddenUnitObjects)
            object->SetVisible(visible, true);
        return;
    }
    m_HiddenUnitObjects.clear();
    UnitManager* manager = m_pController ? m_pController->GetUnitManager() : nullptr;
    if (!manager)
        return;
    m_HiddenUnitObjects.reserve(manager->GetUnits().size());
    for (CUnit* unit : manager->GetUnits()) {
        GeomObject* object = unit ? unit->GetGeomObject() : nullptr;
        if (!object)
            continue;
        m_HiddenUnitObjects.emplace_back(object, object->IsVisible());
        object->SetVisible(false, true);
    }
}

void CSceneUnits::RenderUnits()
{
    Scene* scene = m_Host.m_pMainScene;
    LightSystem* lights = scene ? scene->GetLightSystem() : nullptr;
    UnitManager* manager = m_pController ? m_pController->GetUnitManager() : nullptr;
    if (!lights || !manager || !m_Host.m_pDevice)
        return;
    // The scene's switches are recorded before any unit changes them.
    m_LightSwitches.clear();
    for (Light* light : lights->GetLights())
        m_LightSwitches.emplace_back(light, light->IsEnabled());

    for (CUnit* unit : manager->GetUnits()) {
        GeomObject* object = unit ? unit->GetGeomObject() : nullptr;
        if (!object)
            continue;
        const D3DXVECTOR3& p = unit->GetPosition();
        m_Candidates.clear();
        // Every light is turned off, and each light whose range reaches the unit's position
        // becomes a candidate.
        for (Light* light : lights->GetLights()) {
            const D3DXVECTOR3 d = *light->Object::GetPosition() - p;
            const float distance = D3DXVec3Length(&d);
            if (distance <= light->GetLight().Range)
                m_Candidates.push_back({distance, light});
            light->Disable();
        }
        // Sorting matters only when more than eight lights are in range, and stable_sort keeps the
        // light list's order among equal distances. Example: with ten lights in range, the eight
        // nearest are switched on.
        if (static_cast<int>(m_Candidates.size()) > kMaxUnitLights)
            std::stable_sort(m_Candidates.begin(), m_Candidates.end(),
                             [](const LightCandidate& a, const LightCandidate& b) {
                                 return a.m_fDistance < b.m_fDistance;
                             });
        const std::size_t on = std::min<std::size_t>(m_Candidates.size(), kMaxUnitLights);
        for (std::size_t i = 0; i < on; ++i)
            m_Candidates[i].m_pLight->Enable();
        // The switches are applied to the device before each unit's part 0 is drawn.
        lights->Apply(nullptr);
        object->RenderPart(m_Host.m_pDevice, 0);
    }
    // The scene's lights keep their own switches for the next frame's
    // scene render, not those of the last unit drawn.
    for (const auto& [light, enabled] : m_LightSwitches) {
        if (enabled)
            light->Enable();
        else
            light->Disable();
    }
}
