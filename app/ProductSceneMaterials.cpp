// Environment-specular materials: glass, silver, gold and paint mirror their
// surroundings through two cube maps, with tuned strengths per group.
#include "ProductScene.h"

#include "Scene/Material.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <cmath>

// Groups are tested as name prefixes in this order and the first match wins, so "SilverGold01"
// belongs to Silver.
const char* const CProductScene::kEnvSpecGroups[4] = {"Window", "Silver", "Gold", "Paint"};

// rfind(group, 0) == 0 is a prefix test. An empty result means the material is in no group, and
// InitEnvSpecMaterials skips it.
std::string CProductScene::EnvSpecGroupOf(const std::string& materialName)
{
    for (const char* group : kEnvSpecGroups)
        if (materialName.rfind(group, 0) == 0)
            return group;
    return std::string();
}

// Clamps the value to 0..1, rounds it to a byte and repeats that byte in all four channels, e.g.
// 0.5 gives 127.5 + 0.5 = 128, so the result is 0x80808080.
DWORD CProductScene::FactorColour(float value)
{
    DWORD byte;
    if (value >= 1.0f)
        byte = 255;
    else if (!(value > 0.0f))
        byte = 0;
    else
        byte = static_cast<DWORD>(static_cast<int>(value * 255.0f + 0.5f));
    return (byte << 24) | (byte << 16) | (byte << 8) | byte;
}

// Sorts the scene's materials into per-group sets, points them at the two cube maps, then binds
// one tuned value per group and factor to SetEffectVariable.
void CProductScene::InitEnvSpecMaterials()
{
    Scene* scene = m_Host.m_pMainScene;
    if (!scene)
        return;
    std::vector<Material*> collected;
    for (const auto& [name, material] : scene->GetMaterials()) {
        if (!material)
            continue;
        const std::string group = EnvSpecGroupOf(name);
        if (group.empty())
            continue;
        collected.push_back(material);
        m_EnvSpecMaterials[group].insert(material);
    }

    // Without environment maps only the bump and env-alpha maps are turned off; the cubes are
    // never handed over.
    for (Material* material : collected) {
        if (m_Quality.m_bNoEnvironmentMaps) {
            material->SetMapEnabled(kMapKindBump, false);
            material->SetMapEnabled(kMapKindEnvAlpha, false);
            continue;
        }
        if (EnvironmentMap* environment = material->GetEnvironmentMap())
            environment->TakeCube(m_pEnvironmentCube);
        if (EnvironmentMap* specular = material->GetSpecularMap())
            specular->TakeCube(m_pSpecularCube);
        material->SetMapEnabled(kMapKindEnvironment, true);
        material->SetMapEnabled(kMapKindSpecular, true);
        if (m_Quality.m_bNoEnvironmentBump)
            material->SetMapEnabled(kMapKindBump, false);
    }

    // The bound names fall under the "EnvSpecMaterials." group, which the destructor unbinds.
    if (m_Quality.m_bNoEnvironmentMaps || !m_Host.m_pTuning)
        return;
    for (const auto& entry : m_EnvSpecMaterials) {
        // The group is copied into each callback, so the callback does not depend on the map
        // entry.
        const std::string group = entry.first;
        m_Host.m_pTuning->RegisterCallback("EnvSpecMaterials." + group + ".EnvironmentFactor",
                                           [this, group](float value) {
                                               SetEffectVariable("EnvironmentFactor", group, value);
                                           });
        m_Host.m_pTuning->RegisterCallback("EnvSpecMaterials." + group + ".SpecularFactor",
                                           [this, group](float value) {
                                               SetEffectVariable("SpecularFactor", group, value);
                                           });
    }
}

// A dirty material is set up first so that its technique exists. Techniques that do not use the
// variable are skipped.
void CProductScene::SetEffectVariable(const std::string& variable, const std::string& group, float value)
{
    for (Material* material : m_EnvSpecMaterials[group]) {
        if (material->IsDirty())
            material->Setup();
        Technique* technique = material->GetTechnique();
        if (!technique)
            continue;
        if (!technique->IsVariableUsed(variable))
            continue;
        if (m_Quality.m_bNoEnvironmentBump) {
            // The fixed-function passes take the factor as a texture-factor colour.
            const DWORD colour = FactorColour(value);
            EffectVariablePtr found = technique->FindVariable(variable);
            if (!found) {
                LogPrintf(&g_Log, "Error: Can't find variable \"%s\" in effect \"%s\"\n", variable.c_str(),
                          technique->GetOwnerEffectName().c_str());
                continue;
            }
            found->SetDWORD(colour);  // stored when undefined or already a DWORD
        } else {
            // The shader path takes a float4, so the factor fills all four components.
            const float vector[4] = {value, value, value, value};
            technique->SetVector(variable, vector);
        }
    }
}
