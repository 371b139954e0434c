// The application object's shadow and lens-flare steps: the scene work of
// CSceneShadows and CSceneLensFlares on the shell's scene, device and
// back buffer.
#include "Thornbury.h"

#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Units/Unit.h"
#include "Units/UnitController.h"
#include "Units/UnitManager.h"

std::vector<CSceneShadows::UnitCaster> CThornbury::CollectShadowCasters()
{
    // One caster per unit, in the unit manager's order. The silhouettes are
    // drawn from the light camera, which sees units the viewer does not, so
    // the units stay updated outside the view. Their skinned vertices are
    // in world space already.
    std::vector<CSceneShadows::UnitCaster> casters;
    UnitController* controller = GetUnits().GetController();
    UnitManager* manager = controller ? controller->GetUnitManager() : nullptr;
    if (!manager)
        return casters;
    for (CUnit* unit : manager->GetUnits()) {
        if (!unit || !unit->GetGeomObject())
            continue;
        unit->SetUsageFrustumCulling(false);
        casters.push_back({unit, unit->GetGeomObject(), unit->GetModel() ? unit->GetModel()->GetName() : ""});
    }
    return casters;
}

void CThornbury::InitBridgeVolumes()
{
    m_Shadows.InitBridgeVolumes();
}

void CThornbury::InitProjectionShadows()
{
    m_Shadows.InitProjectionShadows(CollectShadowCasters());
}

void CThornbury::InitShadowBoxes()
{
    m_Shadows.InitShadowBoxes(CollectShadowCasters());
}

void CThornbury::UpdateShadowVolumes()
{
    m_Shadows.UpdateShadowVolumes();
}

void CThornbury::RenderProjectionShadows()
{
    m_Shadows.RenderProjectionShadows();
}

void CThornbury::InitLensFlares()
{
    if (m_pMainScene)
        m_LensFlares.Init(*m_pMainScene, m_pd3dDevice, m_TuningControl, m_BackBufferDesc.Height);
}

void CThornbury::OnBackBufferResized()
{
    CScreensaverApp::OnBackBufferResized();
    m_LensFlares.OnBackBufferResized(m_BackBufferDesc.Height);
}

void CThornbury::RenderLensFlares()
{
    m_LensFlares.Render(m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr);
}
