// CSceneUnits: the people who walk through the town. The load fixes the
// number of people for the quality, loads the units' package into the main
// scene, hides the walk surface and starts the unit controller with the
// unit script; every frame the scripts run, the units are left out of the
// scene render and drawn afterwards, each with the lights nearest to it.
//
// The controller points into the main scene; Release (or the destructor)
// must run before the scene is deleted. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

class GeomObject;
class Glow;
class Light;
class UnitController;
struct ProductSceneHost;

class CSceneUnits
{
public:
    static constexpr const char* kUnitsPackage = "units.sss";
    static constexpr const char* kUnitScript = "Units.lua";
    static constexpr const char* kWalkSurface = "Unit_walk01";
    // The most lights that light one unit: the device's light slots.
    static constexpr int kMaxUnitLights = 8;

    explicit CSceneUnits(ProductSceneHost& host);
    ~CSceneUnits();
    CSceneUnits(const CSceneUnits&) = delete;
    CSceneUnits& operator=(const CSceneUnits&) = delete;

    // The load step. peopleCountIndex: the suffix of the per-quality count
    // "Units.People.NumPeople_%i" that the script's "Units.People.NumPeople"
    // takes. glow: receives the units and hats as occluders (null: none).
    void Init(int peopleCountIndex, Glow* glow);
    // The frame's script step; nothing before a successful Init.
    void Update();
    // restore false: hides every unit for the scene render, remembering its
    // visibility; true: gives each its remembered visibility back.
    void HideUnits(bool restore);
    // Draws every unit with its nearest lights (at most kMaxUnitLights),
    // then gives the scene's lights their own switches back.
    void RenderUnits();
    // Deletes the controller.
    void Release();

    UnitController* GetController() const { return m_pController.get(); }
    // The geometry of every unit, in the unit manager's order.
    std::vector<GeomObject*> GetUnitGeometry() const;

private:
    struct LightCandidate
    {
        float m_fDistance;
        Light* m_pLight;
    };

    ProductSceneHost& m_Host;
    std::unique_ptr<UnitController> m_pController;
    std::vector<std::pair<GeomObject*, bool>> m_HiddenUnitObjects;
    std::vector<LightCandidate> m_Candidates;    // emptied per unit, kept between frames
    std::vector<std::pair<Light*, bool>> m_LightSwitches;  // the scene's own, restored after the units
};
