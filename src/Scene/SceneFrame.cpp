// Scene: the per-frame work and the tuned values of lights and materials.
//
// Frame order: camera users, transforms, camera, octree, occluders, lights,
// render queue (keys, sort, draw).
#include "Scene/Scene.h"

#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/LightSystem.h"
#include "Scene/Map.h"
#include "Scene/Material.h"
#include "Scene/NoiseModifiers.h"
#include "Scene/OccluderSet.h"
#include "Scene/OctreeManager.h"
#include "Scene/RenderQueue.h"
#include "Utils/TuningControl.h"

namespace {

// Tuned-value paths use "." as the separator, so names lose their spaces
// and dots.
std::string SanitiseName(std::string name)
{
    for (char& c : name) {
        if (c == ' ' || c == '.')
            c = '_';
    }
    return name;
}

} // namespace

void Scene::Render()
{
    // Billboards, environment and projection maps orient themselves by the
    // camera in use; without a camera they keep the last one any scene gave.
    if (m_pCurrentCamera) {
        Object::SetBillboardCamera(m_pCurrentCamera);
        EnvironmentMap::SetCamera(m_pCurrentCamera);
        ProjectionMap::SetCamera(m_pCurrentCamera);
        MaxNoiseModifier::SetCamera(m_pCurrentCamera);
    }

    // World matrices, modifiers and animation of the whole hierarchy.
    m_pRoot->UpdateTransforms();

    // View and projection; publishes the frustum the culling below reads.
    if (m_pCurrentCamera)
        m_pCurrentCamera->Apply(m_pDevice);

    // Static objects outside the view.
    m_pOctree->UpdateVisibility();

    // Occluder volumes for this eye.
    if (m_pCurrentCamera)
        m_pOccluderSet->Update(m_pCurrentCamera);

    // Device lights of the enabled lights.
    m_pLightSystem->Apply(m_pDevice);

    // Opaque parts by vertex buffer nearest first, then transparent ones
    // farthest first.
    m_pRenderQueue->Render();
}

void Scene::InitTuning(TuningControl* tuning, const std::string& prefix)
{
    // Registering again puts the scene behind the materials created by
    // loading, so an effect reload has reached them before the scene
    // re-binds their tuned values.
    if (EffectManager* manager = EffectManager::GetInstanceIfExists()) {
        manager->Unregister(this);
        manager->Register(this);
    }
    m_pTuning = tuning;
    if (!tuning)
        return;
    RegisterLightTuning(prefix, tuning);
    RegisterMaterialTuning(prefix, tuning);
}

void Scene::RegisterLightTuning(const std::string& prefix, TuningControl* tuning)
{
    if (!tuning)
        return;
    for (Light* light : m_Lights) {
        const std::string base = prefix + SanitiseName(light->GetName()) + ".";
        const D3DLIGHT9& d3dLight = light->GetLight();
        // Existing paths (from the control file) keep their values.
        tuning->GetValueOrDefault(base + "AttenuationConst", d3dLight.Attenuation0);
        tuning->GetValueOrDefault(base + "AttenuationLinear", d3dLight.Attenuation1);
        tuning->GetValueOrDefault(base + "AttenuationQuadratic", d3dLight.Attenuation2);
        tuning->GetValueOrDefault(base + "Range", light->GetShaderRange());
        tuning->GetValueOrDefault(base + "Enable", 1.0f);

        tuning->RegisterCallback3(base + "AttenuationConst", base + "AttenuationLinear", base + "AttenuationQuadratic",
                                  [light](float constant, float linear, float quadratic) {
                                      light->SetAttenuation(constant, linear, quadratic);
                                  });
        tuning->RegisterCallback(base + "Range", [light](float range) { light->SetShaderRange(range); });
        tuning->RegisterCallback(base + "ShaderAttenuationSmooth",
                                 [light](float smooth) { light->SetShaderAttenuationSmooth(smooth); });
        tuning->RegisterCallback(base + "Enable", [light](float value) {
            if (value > 0.5f)
                light->Enable();
            else
                light->Disable();
        });

        tuning->GetValueOrDefault(base + "Color.r", d3dLight.Diffuse.r);
        tuning->GetValueOrDefault(base + "Color.g", d3dLight.Diffuse.g);
        tuning->GetValueOrDefault(base + "Color.b", d3dLight.Diffuse.b);
        tuning->RegisterCallback3(base + "Color.r", base + "Color.g", base + "Color.b", [light](float r, float g, float b) {
            const D3DCOLORVALUE colour{r, g, b, 1.0f};
            light->SetDiffuseColor(colour);
            light->SetSpecularColor(colour);
        });
    }
}

void Scene::RegisterMaterialTuning(const std::string& prefix, TuningControl* tuning)
{
    if (!tuning)
        return;
    for (auto& [name, material] : m_Materials) {
        if (!material)
            continue;
        const std::string materialPrefix = prefix + "Materials." + SanitiseName(name) + ".";
        if (material->IsSetupPending())
            material->Setup();
        if (Technique* technique = material->GetTechnique())
            BindMaterialParametersToTuning(*technique, *material, *tuning, materialPrefix);
    }
    tuning->AddPathAlias(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
}

void Scene::OnEffectUpdate(const std::weak_ptr<Effect>& /*effect*/)
{
    if (!m_pTuning)
        return;
    m_pTuning->NotifyAll();
    RegisterMaterialTuning("Scene.", m_pTuning);
}
