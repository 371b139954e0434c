// Smoke, flames and the sea's glints: billboards of the package made alive
// with their own material copies, blending, scrolling or animated textures
// and, for the smoke, a vertex noise shared through tuned values.
#include "ProductScene.h"
#include "Scene/ObjectNameIterator.h"

#include "Platform/Random.h"
#include "Platform/RegularExpression.h"
#include "Graphics/Mesh.h"
#include "Scene/GeomObject.h"
#include "Scene/Material.h"
#include "Scene/NoiseModifiers.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A private copy of the first mesh's material under a new name, so that
// tuned values act on this object only; owned by copies. Null (logged) when
// the object has no mesh or its mesh no scene material.
Material* CopyFirstMaterial(GeomObject* object, const std::string& nameFormat, int number,
                            std::vector<std::unique_ptr<Material>>& copies)
{
    Mesh* mesh = object->GetNumMeshes() > 0 ? object->GetMesh(0) : nullptr;
    Material* source = mesh ? dynamic_cast<Material*>(mesh->GetMaterial()) : nullptr;
    if (!source) {
        LogPrintf(&g_Log, "SCENE: %s has no material to animate; left as it is\n", object->GetName().c_str());
        return nullptr;
    }
    const std::string name =
        number > 0 ? source->GetName() + FormatString(nameFormat.c_str(), number) : object->GetName() + nameFormat;
    copies.push_back(std::make_unique<Material>(*source, name));
    mesh->SetMaterial(copies.back().get());
    return copies.back().get();
}

// The smoke alpha as the texture's option byte. Values above 1 would wrap
// around the byte (1.5 gave 126, a faint smoke for a stronger setting), so
// the byte is held to 0..255.
std::uint8_t SmokeAlphaByte(float value)
{
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    return static_cast<std::uint8_t>(std::min(scaled, 255.0f));
}

} // namespace

std::string CProductScene::SmokeSpeedPath(const std::string& objectName)
{
    static const CRegularExpression suffixExpression("bb_Smoke(\\w+_\\w+)");
    std::string suffix = "1_1";
    std::vector<std::string> match;
    if (suffixExpression.Matches(objectName, &match))
        suffix = match[1];
    return "SmokeTextured.TextureAnim_Speed." + suffix;
}

void CProductScene::InitSmoke()
{
    Scene* scene = m_Host.m_pMainScene;
    TuningControl* tuning = m_Host.m_pTuning;
    if (!scene || !tuning)
        return;
    float seed = static_cast<float>(Platform::Rand() / 32767.0 * 200.0 - 100.0);
    int n = 0;
    for (GeomObjectNameIterator it(scene->QueryObjects("bb_Smoke.*")); !it.IsEnd(); it.Next()) {
        GeomObject* smoke = it.GetGeomObject();
        m_SmokeBillboards.push_back(smoke);
        smoke->SetVisible(false, true);

        ++n;
        Material* copy = CopyFirstMaterial(smoke, "_%02i", n, m_MaterialCopies);

        smoke->SetSrcBlend(D3DBLEND_SRCALPHA);
        smoke->SetDestBlend(D3DBLEND_INVSRCALPHA);
        smoke->SetZWrite(FALSE);
        smoke->SetFogColour(0);

        tuning->GetValueOrDefault("SmokeTextured.Alpha", 1.0f);
        if (copy && copy->GetDiffuseMap()) {
            DiffuseMap* diffuse = copy->GetDiffuseMap();
            tuning->RegisterCallback("SmokeTextured.Alpha",
                                     [diffuse](float value) { diffuse->SetOption(SmokeAlphaByte(value)); });
        }

        auto modifier = std::make_shared<MaxNoiseModifier>();
        MaxNoiseModifier* raw = modifier.get();
        m_SmokeModifiers.push_back(modifier);
        smoke->AddModifier(raw);

        tuning->RegisterCallback("SmokeTextured.Noise.Scale", [raw](float value) { raw->SetScale(value); });
        tuning->RegisterCallback("SmokeTextured.Noise.Frequency", [raw](float value) { raw->SetSpeed(value); });
        // Vertices near the plume's base stay almost in place; the far end
        // moves fully.
        raw->EnableRadialFalloff();
        tuning->RegisterCallback("SmokeTextured.Noise.Strength", [modifier](float value) {
            modifier->SetStrength(D3DXVECTOR3(value, 0.0f, 0.0f));
        });
        seed += static_cast<float>(Platform::Rand() / 32767.0 * 90.0 + 10.0);
        raw->SetSeed(seed);
        tuning->RegisterCallback("SmokeTextured.Noise.NoiseMove_Speed", [raw](float value) {
            raw->SetPhaseVelocity(D3DXVECTOR3(0.0f, 0.0f, -1.0f), value);
        });

        if (copy && copy->GetDiffuseMap()) {
            DiffuseMap* diffuse = copy->GetDiffuseMap();
            tuning->RegisterCallback(SmokeSpeedPath(smoke->GetName()), [diffuse](float value) {
                TextureTransformationParameters parameters;
                parameters.scrollSpeedV = value;
                diffuse->SetTransformationParameters(parameters, 0.0f);
            });
        }
    }
}

void CProductScene::InitFlames()
{
    Scene* scene = m_Host.m_pMainScene;
    TuningControl* tuning = m_Host.m_pTuning;
    if (!scene || !tuning)
        return;
    for (GeomObjectNameIterator it(scene->QueryObjects("bb_Flame.*")); !it.IsEnd(); it.Next()) {
        GeomObject* flame = it.GetGeomObject();
        flame->SetSrcBlend(D3DBLEND_SRCALPHA);
        flame->SetDestBlend(D3DBLEND_ONE);

        Material* copy = CopyFirstMaterial(flame, "_material", 0, m_MaterialCopies);
        DiffuseAlphaMap* sequence = copy ? copy->GetDiffuseAlphaMap() : nullptr;
        if (!sequence) {
            if (copy)
                LogPrintf(&g_Log, "SCENE: flame %s has no frame sequence; it stays still\n", flame->GetName().c_str());
            continue;
        }
        sequence->SetFrameRate(tuning->GetValueOrDefault("Flame.FPS", 20.0f));
        // Each flame shows its own point of the sequence, new at every edit.
        tuning->RegisterCallback("Flame.FPS", [sequence](float fps) {
            sequence->ChangeFrameRate(fps);
            sequence->DelayStart(static_cast<float>(Platform::Rand() / 32767.0 * 20.0 - 10.0));
        });
    }
}

void CProductScene::InitSeaGlints()
{
    Scene* scene = m_Host.m_pMainScene;
    if (!scene)
        return;
    std::vector<Material*> sliding;
    for (GeomObjectNameIterator it(scene->QueryObjects("bb_Sea_glint.*")); !it.IsEnd(); it.Next()) {
        GeomObject* glint = it.GetGeomObject();
        // Light added to the water, faded by the fog towards nothing rather
        // than towards the fog's colour, which would light up the far sea.
        glint->SetSrcBlend(D3DBLEND_SRCALPHA);
        glint->SetDestBlend(D3DBLEND_ONE);
        glint->SetZWrite(FALSE);
        glint->SetFogColour(0);
        Mesh* mesh = glint->GetNumMeshes() > 0 ? glint->GetMesh(0) : nullptr;
        auto* material = mesh ? dynamic_cast<Material*>(mesh->GetMaterial()) : nullptr;
        if (material && std::find(sliding.begin(), sliding.end(), material) == sliding.end())
            sliding.push_back(material);
    }
    // The glints share a few materials; their ripples slide along each
    // streak, towards the camera, a metre every few seconds.
    for (Material* material : sliding) {
        DiffuseMap* ripples = material->GetDiffuseMap();
        if (!ripples) {
            LogPrintf(&g_Log, "SCENE: glint material %s has no ripples; it stays still\n", material->GetName().c_str());
            continue;
        }
        TextureTransformationParameters parameters;
        parameters.scrollSpeedV = -0.035f;
        parameters.scrollSpeedU = 0.011f;
        ripples->SetTransformationParameters(parameters, 0.0f);
    }
}

void CProductScene::RenderObjectList(const std::vector<GeomObject*>& objects)
{
    IDirect3DDevice9* device = m_Host.m_pDevice;
    for (GeomObject* object : objects) {
        if (!object)
            continue;
        const bool visible = object->IsVisible();
        object->SetVisible(true, true);
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
            object->RenderPart(device, i);
        object->SetVisible(visible, true);
    }
}
