// LeavesController: the leaves list, shader choice by fog, the frame step and
// the list-driven set-up.
#include "SpecialEffects/LeavesController.h"

#include "Platform/RegularExpression.h"

#include "SpecialEffects/Leaves.h"
#include "Graphics/ResourceManager.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"
#include "Utils/StringsFile.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <stdexcept>

namespace {

// These are the names ShaderFile and ProjectionShaderFile build for a linear fog mode with
// lighting on: "Leaves" + "" + "FogLinear.vsh".
const char* const kLinearFile = "LeavesFogLinear.vsh";
const char* const kLinearProjectionFile = "LeavesProjShadowsFogLinear.vsh";

// In D3DFOGMODE terms, 1 is exp and 2 is exp2; none (0), linear (3) and any other value all take
// the linear files.
const char* FogSuffix(DWORD mode)
{
    switch (mode) {
    case 1:
        return "FogExp.vsh";
    case 2:
        return "FogExp2.vsh";
    default:
        return "FogLinear.vsh";
    }
}

} // namespace

// This form has no tuning and no list; leaves are added only through AddLeaves.
LeavesController::LeavesController(Scene* scene) : m_pScene(scene) {}

LeavesController::LeavesController(Scene* scene, TuningControl* tuning, const std::string& prefix,
                                   const std::string& listFile)
    : m_pTuning(tuning), m_Prefix(prefix), m_pScene(scene)
{
    // The list must load first: LinkAllParameters walks the groups LoadList fills and looks up the
    // leaves it created.
    LoadList(listFile);
    LinkAllParameters();
}

LeavesController::~LeavesController()
{
    // The tuned bindings capture the leaves objects: drop them first. Only
    // our own: another owner may listen to the same paths.
    if (m_pTuning)
        for (const TuningControl::Binding& binding : m_Bindings)
            m_pTuning->RemoveCallback(binding);
    // The leaves go before the objects they point to.
    for (Leaves* leaves : m_Leaves)
        delete leaves;
    m_Leaves.clear();
    m_Groups.clear();
    // These objects were taken out of the scene by AddLeaves, so the controller deletes them.
    for (GeomObject* object : m_TakenObjects)
        delete object;
    m_TakenObjects.clear();
    // Each file name has one cached pair, shared by every leaves using it, so each pair is
    // released once here.
    for (auto& [name, pair] : m_Shaders) {
        if (pair.shader)
            pair.shader->Release();
        if (pair.declaration)
            pair.declaration->Release();
    }
    m_Shaders.clear();
}

Leaves* LeavesController::AddLeaves(const std::string& objectName)
{
    GeomObject* object = m_pScene ? m_pScene->GetGeomObject(objectName) : nullptr;
    if (!object) {
        LogPrintf(&g_Log, "Error while adding leaves. No object with name \"%s\"\n", objectName.c_str());
        return nullptr;
    }
    // The leaves is created before the mesh check and deleted when the check fails.
    Leaves* leaves = new Leaves(this);
    if (object->GetNumMeshes() == 0) {
        LogPrintf(&g_Log, "Error while initializing leaves. Leaves object contain 0 meshes. \n");
        LogPrintf(&g_Log, "Error while adding leaves. Failed to init leaves based on object \"%s\"\n",
                  objectName.c_str());
        delete leaves;
        return nullptr;
    }
    // This only reuses a pair already created by GetShaderPair; before the first SetFog the cache
    // is empty, and the leaves get null shaders and draw unwaved until SetFog assigns some.
    const ShaderPair linear = FindShaderPair(kLinearFile);
    leaves->Attach(m_pScene, object, linear.shader, linear.declaration);

    // Taking the object out of the scene means it is drawn only through its leaves; from here on
    // the controller owns it.
    m_pScene->RemoveObject(object);
    m_TakenObjects.push_back(object);
    m_Leaves.push_back(leaves);
    const ShaderPair projection = FindShaderPair(kLinearProjectionFile);
    leaves->SetProjectionVertexShader(projection.shader);
    leaves->SetProjectionVertexDeclaration(projection.declaration);
    // The controller-wide settings are copied, and refresh makes the first Render enable the
    // leaves.
    leaves->SetLighting(m_bLighting);
    leaves->SetEffectMode(m_bEffectMode);
    leaves->SetRefresh();
    return leaves;
}

// With duplicate names, the earliest leaves in the list wins.
Leaves* LeavesController::FindLeaves(const std::string& name) const
{
    for (Leaves* leaves : m_Leaves)
        if (leaves->GetName() == name)
            return leaves;
    return nullptr;
}

Leaves* LeavesController::GetLeaves(int index) const
{
    if (index < 0 || index >= int(m_Leaves.size()))
        return nullptr;
    return m_Leaves[std::size_t(index)];
}

// A const lookup that never creates anything; a miss gives a null pair.
LeavesController::ShaderPair LeavesController::FindShaderPair(const std::string& fileName) const
{
    auto it = m_Shaders.find(fileName);
    return it == m_Shaders.end() ? ShaderPair() : it->second;
}

LeavesController::ShaderPair LeavesController::GetShaderPair(const std::string& fileName, bool projection)
{
    auto it = m_Shaders.find(fileName);
    if (it != m_Shaders.end())
        return it->second;
    ShaderPair pair;
    const bool created = projection
                             ? CreateLeavesProjectionVertexShader(fileName.c_str(), &pair.shader, &pair.declaration)
                             : CreateLeavesVertexShader(fileName.c_str(), &pair.shader, &pair.declaration);
    // Failures are not cached, so the next call with this name tries again and logs again.
    if (!created)
        return ShaderPair();
    m_Shaders[fileName] = pair;
    return pair;
}

void LeavesController::SetFog(const DXUtil::FogRecord& fog)
{
    m_Fog = fog;
    for (Leaves* leaves : m_Leaves) {
        // In effect mode fog goes to the object's own fog settings and the shaders stay untouched.
        if (m_bEffectMode) {
            if (GeomObject* object = leaves->GetObject()) {
                object->SetFogEnable(fog.mode != 0);
                object->SetFogColour(fog.color);
                object->SetFogDensity(fog.density);
            }
            continue;
        }
        // Each leaves' own lighting flag picks the file: fog mode 2 with lighting off gives
        // "LeavesNoLightingFogExp2.vsh", and its projection file is
        // "LeavesProjShadowsFogExp2.vsh".
        const ShaderPair normal = GetShaderPair(ShaderFile(fog.mode, leaves->GetLighting()), false);
        const ShaderPair projection = GetShaderPair(ProjectionShaderFile(fog.mode), true);
        // A failed creation stores null, so these leaves then draw unwaved with their own formats.
        leaves->SetVertexShader(normal.shader);
        leaves->SetVertexDeclaration(normal.declaration);
        leaves->SetProjectionVertexShader(projection.shader);
        leaves->SetProjectionVertexDeclaration(projection.declaration);
    }
}

std::string LeavesController::ShaderFile(DWORD fogMode, bool lighting)
{
    return std::string("Leaves") + (lighting ? "" : "NoLighting") + FogSuffix(fogMode);
}

std::string LeavesController::ProjectionShaderFile(DWORD fogMode)
{
    return std::string("LeavesProjShadows") + FogSuffix(fogMode);
}

void LeavesController::UpdateCameraDistances()
{
    for (Leaves* leaves : m_Leaves)
        leaves->UpdateCameraDistance();
}

void LeavesController::SortLeaves()
{
    // Keys are negative distances, so ascending order draws back to front; std::sort is not
    // stable, so leaves at equal distance may swap order between frames.
    std::sort(m_Leaves.begin(), m_Leaves.end(),
              [](const Leaves* a, const Leaves* b) { return a->GetSortKey() < b->GetSortKey(); });
}

void LeavesController::Render()
{
    // The keys are refreshed before sorting, so the order follows this frame's camera.
    UpdateCameraDistances();
    SortLeaves();
    for (Leaves* leaves : m_Leaves)
        leaves->Render();
}

void LeavesController::RenderFrame()
{
    CResourceManager* cache = CResourceManager::GetInstance();
    // Pushing and popping keeps the blend states from leaking past the leaves.
    cache->PushStates();
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    Render();
    cache->PopStates();
}

void LeavesController::SetWaveFrequency(float frequency)
{
    for (Leaves* leaves : m_Leaves)
        leaves->SetWaveFrequency(frequency);
}

void LeavesController::SetLighting(bool on)
{
    // This stores the flag and sets refresh, but the lit or unlit shader file is picked only at
    // the next SetFog.
    m_bLighting = on;
    for (Leaves* leaves : m_Leaves)
        leaves->SetLighting(on);
}

void LeavesController::SetEffectMode(bool on)
{
    m_bEffectMode = on;
    for (Leaves* leaves : m_Leaves)
        leaves->SetEffectMode(on);
}

//--- List-driven set-up ----------------------------------------------------------------------

void LeavesController::LoadList(const std::string& fileName)
{
    std::vector<std::string> lines;
    LoadStringsFile(fileName.c_str(), lines);
    // Objects matched before the first header collect into a group with an empty name.
    std::pair<std::string, std::vector<GeomObject*>> group;
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        // A header "[Firs]" names the group "Firs", the text between its first and last
        // characters.
        if (line[0] == '[') {
            // "[]" is too short to name a group: the current group goes on.
            if (line.size() < 3)
                continue;
            // A group that matched no objects is dropped when the next header replaces it.
            if (!group.second.empty())
                m_Groups.push_back(group);
            group = {line.substr(1, line.size() - 2), {}};
            continue;
        }
        CRegularExpression pattern;
        try {
            // Every other line is a pattern tested against the name of each scene object.
            pattern = CRegularExpression(line);
        } catch (const std::runtime_error&) {  // std::regex_error
            LogPrintf(&g_Log, "LEAVES: bad object pattern \"%s\" in \"%s\" skipped\n", line.c_str(),
                      fileName.c_str());
            continue;
        }
        if (!m_pScene)
            continue;
        // An object matched by several patterns is pushed once for each match.
        for (const auto& [name, object] : m_pScene->GetObjects()) {
            GeomObject* geom = dynamic_cast<GeomObject*>(object);
            if (geom && pattern.Matches(name))
                group.second.push_back(geom);
        }
    }
    if (!group.second.empty())
        m_Groups.push_back(group);
    // Leaves are added only after every line is parsed, so all patterns are matched against the
    // scene before any object is removed from it.
    for (const auto& [name, objects] : m_Groups)
        for (GeomObject* object : objects)
            AddLeaves(object->GetName());
}

void LeavesController::LinkParameters(const std::string& group, const std::string& objectName)
{
    Leaves* leaves = FindLeaves(objectName);
    if (!leaves || !m_pTuning)
        return;
    TuningControl& t = *m_pTuning;
    const std::string p = m_Prefix + "." + group;
    // Seeds a default for each part path; parts and values are paired in order and must have the
    // same length.
    auto defaults = [&](const std::string& path, std::initializer_list<const char*> parts,
                        std::initializer_list<float> values) {
        auto value = values.begin();
        for (const char* part : parts)
            t.GetValueOrDefault(*value++, path + part);
    };
    // Each binding is kept so that the destructor can remove exactly these callbacks.
    auto link4 = [&](const std::string& name, std::initializer_list<float> values, void (Leaves::*setter)(const D3DXVECTOR4&)) {
        const std::string path = p + "." + name;
        defaults(path, {".X", ".Y", ".Z", ".W"}, values);
        m_Bindings.push_back(t.RegisterCallback4(path + ".X", path + ".Y", path + ".Z", path + ".W",
                                                 [leaves, setter](float x, float y, float z, float w) {
                                                     (leaves->*setter)(D3DXVECTOR4(x, y, z, w));
                                                 }));
    };
    auto link1 = [&](const std::string& name, float value, void (Leaves::*setter)(float)) {
        t.GetValueOrDefault(value, p + "." + name);
        m_Bindings.push_back(t.RegisterCallback(p + "." + name, [leaves, setter](float v) { (leaves->*setter)(v); }));
    };
    // These defaults apply only when the tuning does not already hold a value.
    link1("WaveFrequency", 0.02f, &Leaves::SetWaveFrequency);
    link1("Wind.ChangeFrequency", 1.0f, &Leaves::SetWindChangeFrequency);
    link1("Wind.MaxScale", 0.5f, &Leaves::SetWindMaxScale);
    link1("Wind.MinScale", 0.1f, &Leaves::SetWindMinScale);
    const std::string distort = p + ".WaveDistort";
    // The three distortion values are broadcast over the four lanes by SetWaveDistort.
    defaults(distort, {".X", ".Y", ".Z"}, {1.0f, 1.0f, 1.0f});
    m_Bindings.push_back(t.RegisterCallback3(distort + ".X", distort + ".Y", distort + ".Z",
                                             [leaves](float x, float y, float z) { leaves->SetWaveDistort(x, y, z); }));
    link4("WaveDirX", {-0.004f, 0.001f, 0.005f, 0.008f}, &Leaves::SetWaveDirX);
    link4("WaveDirY", {0.004f, 0.001f, 0.005f, -0.002f}, &Leaves::SetWaveDirY);
    link4("WaveSpeed", {0.3f, 0.3f, 0.3f, 0.3f}, &Leaves::SetWaveSpeed);
    link4("LightingWaveScale", {0.1f, 0.1f, 0.1f, 0.1f}, &Leaves::SetLightingWaveScale);
    link4("LightingScaleBias", {0.5f, 0.9f, 0.4f, 0.4f}, &Leaves::SetLightingScaleBias);
    // The ambient path is keyed by object name and sits outside the prefix and group.
    const std::string ambient = "Ambient.Leaves." + objectName;
    defaults(ambient, {".R", ".G", ".B"}, {1.0f, 1.0f, 1.0f});
    m_Bindings.push_back(t.RegisterCallback3(ambient + ".R", ambient + ".G", ambient + ".B",
                                             [leaves](float r, float g, float b) { leaves->SetAmbient(r, g, b, b); }));
}

// Reads current values once, with no defaults and no bindings; unlike the tuned path, the
// distortion is set per lane.
void LeavesController::ApplyTemplate(TuningControl& tuning, Leaves* leaves, const std::string& root)
{
    if (!leaves)
        return;
    auto vector = [&](const char* name) {
        const std::string path = root + name;
        return D3DXVECTOR4(tuning.GetValue(path + ".X"), tuning.GetValue(path + ".Y"), tuning.GetValue(path + ".Z"),
                           tuning.GetValue(path + ".W"));
    };
    leaves->SetWaveDistortX(vector(".WaveDistortX"));
    leaves->SetWaveDistortY(vector(".WaveDistortY"));
    leaves->SetWaveDistortZ(vector(".WaveDistortZ"));
    leaves->SetWaveDirX(vector(".WaveDirX"));
    leaves->SetWaveDirY(vector(".WaveDirY"));
    leaves->SetWaveSpeed(vector(".WaveSpeed"));
    leaves->SetLightingWaveScale(vector(".LightingWaveScale"));
    leaves->SetLightingScaleBias(vector(".LightingScaleBias"));
    leaves->SetWaveFrequency(tuning.GetValue(root + ".WaveFrequency"));
    leaves->SetWindChangeFrequency(tuning.GetValue(root + ".Wind.ChangeFrequency"));
    leaves->SetWindMaxScale(tuning.GetValue(root + ".Wind.MaxScale"));
    leaves->SetWindMinScale(tuning.GetValue(root + ".Wind.MinScale"));
}

void LeavesController::LinkAllParameters()
{
    // Without tuning there is nothing to link.
    if (!m_pTuning)
        return;
    for (const auto& [group, objects] : m_Groups)
        for (GeomObject* object : objects)
            LinkParameters(group, object->GetName());
}
