// CSceneVegetation: the branches that wave in the wind and the generated
// grass of the town. The leaves are made for the seven branch objects when
// the quality allows them and take their wave values from the "Leaves"
// tuned values of their group; the grass grows on the grass surfaces at
// every quality.
//
// Works on the scene application's host (scene, tuned values, device,
// settings); the controllers take objects out of the scene, so Release
// (or the destructor) must run before the scene is deleted.
// Main thread only.
#pragma once

#include "Graphics/DXUtil.h"
#include "Platform/D3D9/D3D9.h"

#include <memory>
#include <string>

class GrassController;
class LeavesController;
class TuningControl;
struct ProductSceneHost;

class CSceneVegetation
{
public:
    struct Branch
    {
        const char* m_pObject;
        const char* m_pGroup;  // "Fir" or "Tree": the tuned group under "Leaves."
    };
    static const Branch kBranches[7];

    explicit CSceneVegetation(ProductSceneHost& host);
    ~CSceneVegetation();
    CSceneVegetation(const CSceneVegetation&) = delete;
    CSceneVegetation& operator=(const CSceneVegetation&) = delete;

    // The leaves of every branch the scene has, with their values and fog.
    void InitLeaves();
    // Every branch's wave values and the scene fog again; nothing without leaves.
    void ApplyLeavesSettings();
    // The leaves sorted farthest first, alpha-blended and alpha-tested.
    void RenderLeaves();

    // The grass for the "GraphicsQuality" setting.
    void InitGrass();
    // Regenerates the grass for the "GraphicsQuality" setting.
    void ApplyGrassSettings();
    // Hands the grass its fog (fixed by the first call) and draws its areas
    // far to near from the current camera.
    void RenderGrass();

    // Deletes both controllers (before the scene goes).
    void Release();

    LeavesController* GetLeaves() const { return m_pLeaves.get(); }
    GrassController* GetGrass() const { return m_pGrass.get(); }
    // The fog record of the scene's tuned "Fog." values as the leaves take it.
    static DXUtil::FogRecord LeavesFog(TuningControl& tuning);
    // The grass fog record of its own tuned values.
    static DXUtil::FogRecord GrassFog(TuningControl& tuning);

private:
    void ApplyLeavesValues(const std::string& branch, const std::string& group);
    int GraphicsQuality() const;

    ProductSceneHost& m_Host;
    std::unique_ptr<LeavesController> m_pLeaves;
    D3DCAPS9 m_Caps{};  // the grass controller points at these
    std::unique_ptr<GrassController> m_pGrass;
    // The grass fog is read once: later edits of its values do not reach it.
    bool m_bGrassFogRead = false;
    DXUtil::FogRecord m_GrassFog;
};
