// The application object's shadow and lens-flare steps: the scene work of
// CSceneShadows and CSceneLensFlares on the shell's scene, device and
// back buffer.
#include "Thornbury.h"

#include "Scene/Scene.h"

std::vector<CSceneShadows::UnitCaster> CThornbury::CollectShadowCasters()
{
    // UNITS JOIN HERE: one caster per unit of the unit controller's manager,
    // in index order: {unit, its geometry object, its model object's name},
    // after switching the unit's frustum culling off and its animation
    // modifiers to world space (the silhouettes are drawn from the light
    // camera, which sees units the viewer does not). The units do not carry
    // their geometry and model objects yet, so there are none to give.
    return {};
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

void CThornbury::RenderLensFlares()
{
    m_LensFlares.Render(m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr);
}
