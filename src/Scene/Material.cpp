// Material: data, construction, maps, the set-up steps that belong to the
// material (mix mode, static and meta variables), Apply and the mesh-facing
// interface. Selection and binding live in MaterialEffect*.cpp.
#include "Scene/Material.h"

#include "Graphics/ResourceManager.h"
#include "Scene/Scene.pb.h"
#include "Scene/ScenePackageFields.h"
#include "Utils/Log.h"
#include "Utils/LogText.h"
#include "Utils/Storage.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <set>

namespace {

// Kinds that loading skips; empty, so every kind loads.
std::map<int, bool> s_MapKindFilter;

// Set through SetDumpCompiledMetaEffects; while true, every meta expansion in UpdateMetaEffect is
// also written out by DumpExpandedText.
bool s_bDumpCompiledMetaEffects = false;

void SetColour(D3DCOLORVALUE& out, const ScenePack::Color& colour)
{
    out = D3DCOLORVALUE{colour.r(), colour.g(), colour.b(), colour.a()};
}

EffectManager* GetEffectManager()
{
    return EffectManager::GetInstance(Storage::GetMainStorage());
}

// Writes the expanded meta text to CompiledMetaEffects/<effect name>.xml under the current
// directory; an effect named Glass gives CompiledMetaEffects/Glass.xml.
void DumpExpandedText(const Effect& effect)
{
    // Debug output only: a failure to write is not worth more than a line.
    std::error_code error;
    // The error-code form keeps an existing or unmakeable directory from throwing; if the
    // directory is missing, the open below fails and is logged.
    std::filesystem::create_directory("CompiledMetaEffects", error);
    const std::string path = "CompiledMetaEffects/" + effect.GetName() + ".xml";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        const std::string& text = effect.GetMetaText().GetOutput();
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    } else {
        LogPrintf(&g_Log, "Error: can't write %s\n", LogSafeText(path).c_str());
    }
}

} // namespace

void SetDumpCompiledMetaEffects(bool on)
{
    s_bDumpCompiledMetaEffects = on;
}

int MapKindFromTypeName(const std::string& typeName)
{
    return static_cast<int>(GetMapKind(typeName));
}

//-----------------------------------------------------------------------------
// Construction
//-----------------------------------------------------------------------------

Material::Material() : m_Effect(this), m_UserProperties(std::make_unique<nlohmann::json>())
{
    // m_Effect was already built with this material as owner, so its slots exist before the
    // defaults are set.
    InitDefaults();
}

Material::Material(const ScenePack::Material& message, const TextureImageLookup& images, IMapTextureCache* scene)
    : m_Effect(this), m_UserProperties(std::make_unique<nlohmann::json>())
{
    InitDefaults();
    // The name comes first because ParseUserProperties and LoadMaps put it into their log lines.
    m_Name = message.name();
    SetColour(m_D3DMaterial.Diffuse, message.diffuse());
    SetColour(m_D3DMaterial.Ambient, message.ambient());
    SetColour(m_D3DMaterial.Specular, message.specular());
    SetColour(m_D3DMaterial.Emissive, message.emissive());
    m_D3DMaterial.Power = message.power();
    if (message.has_metadata())
        ParseUserProperties(message.metadata());
    // Missing fields read as 0, so a message without twosided gives a one-sided material, unlike
    // the two-sided default of InitDefaults.
    m_AlphaRef = message.has_alpharef() ? message.alpharef() : 0;
    m_TwoSided = message.has_twosided() ? message.twosided() : 0;
    // Maps load last; which slots end up enabled decides the effect found at the first Setup.
    m_Effect.LoadMaps(message, images, scene);
}

Material::Material(const Material& source, const std::string& name)
    : m_Effect(this), m_UserProperties(std::make_unique<nlohmann::json>())
{
    // No InitDefaults here: every field it sets is taken from the source or set at the end.
    m_D3DMaterial = source.m_D3DMaterial;
    m_TwoSided = source.m_TwoSided;
    m_AlphaRef = source.m_AlphaRef;
    m_StaticVariables = source.m_StaticVariables;
    // The source's variables belong to its own technique copy: writing
    // through them would change the source's drawing. The first push binds
    // this material's own.
    for (auto& [variableName, variable] : m_StaticVariables)
        variable.m_pVariable.reset();
    *m_UserProperties = *source.m_UserProperties;
    // CopyFrom takes over the effect, the maps with their enabled flags and the texture-coordinate
    // table that the meta table below is remapped into.
    m_Effect.CopyFrom(source.m_Effect);
    // The meta table points into the source's storage; point it at ours.
    for (const auto& [variableName, value] : source.m_MetaVariables) {
        // Each source entry points at a source static variable's value or at a source
        // texture-coordinate entry; it is mapped to the same entry here, a null stays null, and an
        // address found in neither becomes null.
        const int* own = nullptr;
        if (value) {
            auto staticEntry = m_StaticVariables.find(variableName);
            auto sourceStatic = source.m_StaticVariables.find(variableName);
            // The static table was copied from the source, so staticEntry exists whenever
            // sourceStatic does.
            if (sourceStatic != source.m_StaticVariables.end() && value == &sourceStatic->second.m_Value)
                own = &staticEntry->second.m_Value;
            else
                own = m_Effect.FindTexCoordValue(source.m_Effect, value);
        }
        m_MetaVariables[variableName] = own;
    }
    m_Effect.FillDevice();
    // Selecting again from the copied slots and template leaves the effect not ready, so the first
    // use runs Setup through the dirty flag.
    m_Effect.SelectEffect();
    m_Effect.SetOwner(this);
    m_Name = name;
    m_bPassCountOverride = false;
    m_PassCountOverride = 0;
    m_bDirty = true;
}

Material::~Material() = default;

void Material::InitDefaults()
{
    // Zeroing first leaves specular and emissive black and power 0 before diffuse and ambient are
    // made white.
    m_D3DMaterial = D3DMATERIAL9{};
    m_D3DMaterial.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
    m_D3DMaterial.Ambient = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
    m_TwoSided = 1;
    m_AlphaRef = 0;
    m_bDirty = true;
}

// Parsed with no callback, exceptions allowed and comments not ignored, so text that isn't JSON
// throws and is caught below. Valid JSON that isn't an object, such as 5, is kept, and
// ApplyDiffuseMixMode then ignores it.
void Material::ParseUserProperties(const std::string& text)
{
    // One bad string in a package must not cost the whole load: the
    // material keeps no properties and draws as if it had none.
    try {
        *m_UserProperties = nlohmann::json::parse(text, nullptr, true, false);
    } catch (const nlohmann::json::exception& error) {
        LogPrintf(&g_Log, "SCENE: material \"%s\": metadata is not valid JSON (%s); it is ignored.\n",
                  LogSafeText(m_Name).c_str(), LogSafeText(error.what()).c_str());
        *m_UserProperties = nullptr;
    }
}

Material* CreateDefaultMaterial()
{
    Material* material = new Material();
    // Zeroes the white diffuse and ambient the constructor set; the material stays dirty with no
    // slot enabled.
    material->GetD3DMaterial() = D3DMATERIAL9{};
    return material;
}

//-----------------------------------------------------------------------------
// Maps
//-----------------------------------------------------------------------------

void Material::SetMapEnabled(int slot, bool enabled)
{
    std::vector<MapSlot>& slots = m_Effect.GetSlots();
    // Out-of-range slots are ignored; an unchanged flag returns early so it doesn't force another
    // Setup.
    if (slot < 0 || slot >= static_cast<int>(slots.size()))
        return;
    if (slots[slot].m_bEnabled == enabled)
        return;
    slots[slot].m_bEnabled = enabled;
    m_bDirty = true;
}

bool Material::IsMapEnabled(int slot) const
{
    const std::vector<MapSlot>& slots = m_Effect.GetSlots();
    return slot >= 0 && slot < static_cast<int>(slots.size()) && slots[slot].m_bEnabled;
}

bool Material::HasAlphaMap() const
{
    return IsMapEnabled(kMapKindDiffuseAlpha) || IsMapEnabled(kMapKindAlpha);
}

DWORD Material::GetBumpTexCoordIndex() const
{
    DiffuseMap* bump = GetBumpMap();
    return bump ? bump->GetTexCoordIndex() : 0;
}

// Slots 0 and 7 both carry the name Diffuse, so with both enabled the list holds Diffuse twice.
std::vector<std::string> Material::GetEnabledMapNames() const
{
    std::vector<std::string> names;
    for (const MapSlot& slot : m_Effect.GetSlots())
        if (slot.m_bEnabled)
            names.push_back(slot.m_Name);
    return names;
}

void Material::SetMapKindEnabled(int kind, bool enabled)
{
    // Stores an explicit entry; kinds never set stay enabled, and only loads that run afterwards
    // see the change.
    s_MapKindFilter[kind] = enabled;
}

bool Material::IsMapKindEnabled(int kind)
{
    auto entry = s_MapKindFilter.find(kind);
    return entry == s_MapKindFilter.end() || entry->second;
}

void Material::Dump() const
{
    LogPrintf(&g_Log, "Material: %s\n", LogSafeText(m_Name).c_str());
    std::string maps;
    for (const std::string& name : GetEnabledMapNames())
        maps += (maps.empty() ? "" : ", ") + name;
    LogPrintf(&g_Log, "Maps: %s\n", maps.c_str());
}

//-----------------------------------------------------------------------------
// Effect
//-----------------------------------------------------------------------------

void Material::SetEffectNameTemplate(const std::string& pattern)
{
    m_Effect.SetNameTemplate(pattern);
    // The new template takes effect at the next Setup, when SelectEffect searches with it.
    m_bDirty = true;
}

bool Material::RequiresTangents() const
{
    // Reads the current technique without checking readiness or setting up, so after a change it
    // may describe the previous one.
    const Technique* technique = m_Effect.GetCurrentTechnique();
    return technique && technique->NeedsTangents();
}

Technique* Material::GetTechnique()
{
    if (m_bDirty)
        Setup();
    // Null when SelectTechnique couldn't pick a technique, e.g. no effect was found or the effect
    // has none.
    return m_Effect.IsReady() ? m_Effect.GetCurrentTechnique() : nullptr;
}

int Material::GetPassCount()
{
    if (m_bDirty)
        Setup();
    if (m_bPassCountOverride)
        return m_PassCountOverride;
    return m_Effect.IsReady() ? m_Effect.GetPassCount() : 0;
}

// The effect must be chosen before the mix mode checks its name. The mix variables must be set
// before meta expansion reads them, and expansion and compile must finish before SelectTechnique
// binds technique 0. Dirty is cleared last, after the SetStaticVariable calls inside may have set
// it again.
void Material::Setup()
{
    m_Effect.FillDevice();
    m_Effect.SelectEffect();
    ApplyDiffuseMixMode();
    UpdateMetaEffect();
    m_Effect.SelectTechnique();
    m_bDirty = false;
}

void Material::ApplyDiffuseMixMode()
{
    // Only the key's presence is checked here; its value is read by ReadDiffuseMix below.
    if (!m_UserProperties->is_object() || !m_UserProperties->contains("diffuseMixMode"))
        return;
    // An effect whose name lacks MatDiffMix is replaced: the template is overwritten for good, so
    // later Setups search MatDiffMix.* directly.
    if (m_Effect.GetName().find("MatDiffMix") == std::string::npos) {
        m_Effect.SetNameTemplate("MatDiffMix.*");
        m_Effect.FillDevice();
        m_Effect.SelectEffect();
    }
    // Marked used before being set, so a changed value dirties the material and gets an anonymous
    // variable that PushStaticVariables then binds.
    m_StaticVariables["MatDiffMixType"].m_bUsed = true;
    m_StaticVariables["MatDiffMixIndex"].m_bUsed = true;
    // Wrong JSON types are logged by the reader and read as the defaults;
    // this runs while drawing, where nothing may throw.
    const DiffuseMix mix = ReadDiffuseMix(*m_UserProperties, m_Name).value_or(DiffuseMix{});
    SetStaticVariable("MatDiffMixType", mix.m_Type);
    SetStaticVariable("MatDiffMixIndex", static_cast<std::int32_t>(mix.m_Index));
}

void Material::SetStaticVariable(const std::string& name, std::int32_t value)
{
    // operator[] creates a missing entry with value 0, so setting 0 on a new name changes nothing.
    // An unused entry stores its value without dirtying; a used one changing from 0 to 2 dirties
    // the material.
    StaticVariable& entry = m_StaticVariables[name];
    const std::int32_t old = entry.m_Value;
    entry.m_Value = value;
    if (entry.m_bUsed && old != value) {
        m_bDirty = true;
        if (!entry.m_pVariable)
            entry.m_pVariable = std::make_shared<EffectVariable>("", "");
    }
}

void Material::PushStaticVariables()
{
    // Set up before walking the table: a set-up may rebuild the table.
    // An anonymous variable (made when a used value changed) is no variable
    // of the technique: it is bound like a missing one, so the value
    // reaches the passes.
    auto unbound = [](const StaticVariable& entry) {
        return !entry.m_pVariable || entry.m_pVariable->GetNameRef().empty();
    };
    bool anyUnbound = false;
    // Setup runs only when some entry is unbound and the material is dirty; bound variables are
    // written without it.
    for (const auto& [name, entry] : m_StaticVariables)
        anyUnbound = anyUnbound || unbound(entry);
    if (anyUnbound && m_bDirty)
        Setup();
    Technique* technique = m_Effect.IsReady() ? m_Effect.GetCurrentTechnique() : nullptr;
    for (auto& [name, entry] : m_StaticVariables) {
        // An entry the technique has no variable for stays unbound, and binding by name is tried
        // again on the next push.
        if (unbound(entry) && technique)
            entry.m_pVariable = technique->GetVariable(name);
        // The int32 is reinterpreted as a DWORD, so -1 is written as 0xFFFFFFFF.
        if (entry.m_pVariable)
            entry.m_pVariable->SetDWORD(static_cast<DWORD>(entry.m_Value));
    }
}

void Material::UpdateMetaEffect()
{
    // A plain effect needs neither table, so both are cleared, including mix-mode values set just
    // before.
    if (!m_Effect.IsMeta()) {
        m_StaticVariables.clear();
        m_MetaVariables.clear();
        return;
    }
    // After a new selection, the old pointers and used flags belong to the previous effect; values
    // are kept so settings survive re-selection.
    if (m_Effect.IsNewlySelected()) {
        m_MetaVariables.clear();
        m_Effect.ClearTexCoordTable();
        for (auto& [name, entry] : m_StaticVariables)
            entry.m_bUsed = false;
        m_Effect.ClearNewlySelected();
    }

    CLuaMetaText& meta = m_Effect.GetMetaText();
    // Expansion runs only when the meta text has no output; Apply clears the output when texture
    // coordinates change.
    if (!meta.IsExpanded()) {
        m_Effect.Invalidate();
        g_MetaTextSourceName = m_Effect.GetFileName();
        CLuaMetaText::VariableMap values;
        // Seeds the expansion with the known values; a null pointer reads as 0.
        for (const auto& [name, value] : m_MetaVariables)
            values[name] = value ? *value : 0;
        // Every name a block reads for the first time becomes a used static
        // variable (or the texture-coordinate index of a slot), and the text
        // is expanded again with it until no block reads an unknown name.
        meta.UpdateUntilComplete(values, [this](const std::string& name) {
            // The static entry is created and marked used even when the name turns out to be a
            // texture-coordinate index.
            StaticVariable& entry = m_StaticVariables[name];
            entry.m_bUsed = true;
            const int* value = nullptr;
            if (!m_Effect.BindTexCoordVariable(name, &value))
                value = &entry.m_Value;
            m_MetaVariables[name] = value;
            return *value;
        });
        if (s_bDumpCompiledMetaEffects)
            DumpExpandedText(m_Effect);
    }

    // Compiles once per expansion, keyed by file name and every non-null meta value. Two materials
    // expanding the same file with MatDiffMixType 1 and MatDiffMixIndex 0 share one compile, and
    // the second takes the cached copy.
    if (!m_Effect.IsCompiled() && !m_Effect.HasCompileErrors()) {
        std::map<std::string, int> key;
        for (const auto& [name, value] : m_MetaVariables)
            if (value)
                key[name] = *value;
        EffectManager* manager = GetEffectManager();
        const std::string fileName = m_Effect.GetFileName();
        if (const Effect* cached = manager->FindCachedEffect(fileName, key)) {
            // AssignEffect drops the technique and map bindings that pointed into the replaced
            // effect.
            m_Effect.AssignEffect(*cached);
        } else {
            m_Effect.CompileMetaText();
            manager->AddCachedEffect(fileName, key, m_Effect);
        }
        // Left not ready so SelectTechnique binds the new techniques.
        m_Effect.SetNotReady();
    }
}

void Material::OnEffectUpdate(const std::weak_ptr<Effect>& effect)
{
    const std::shared_ptr<Effect> updated = effect.lock();
    if (!updated)
        return;
    const std::string name = updated->GetName();
    const Effect* ambient = m_Effect.GetAmbientEffect();
    const std::string ambientName = ambient ? ambient->GetName() : std::string();
    // Matched by name only; an update of any other effect leaves the material alone.
    if (name != m_Effect.GetName() && name != ambientName)
        return;
    m_bDirty = true;
    // Unbinding makes the next push look the variables up again in the rebuilt technique.
    for (auto& [variableName, entry] : m_StaticVariables)
        entry.m_pVariable.reset();
}

//-----------------------------------------------------------------------------
// Drawing
//-----------------------------------------------------------------------------

HRESULT Material::Apply(IDirect3DDevice9* device, UINT pass)
{
    if (m_bDirty)
        Setup();
    // When not ready, neither the device nor the state cache is touched.
    if (!m_Effect.IsReady())
        return E_FAIL;
    // A null device skips only the fixed-function colours; the cached states and the pass are
    // still applied.
    if (device)
        device->SetMaterial(&m_D3DMaterial);
    CResourceManager* cache = m_Effect.GetStateCache();
    cache->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(m_AlphaRef));
    // A two-sided material disables culling; otherwise counterclockwise faces are culled.
    cache->SetRenderState(D3DRS_CULLMODE, m_TwoSided ? D3DCULL_NONE : D3DCULL_CCW);
    // Values are pushed before the pass is applied so the pass sees them.
    PushStaticVariables();
    m_Effect.ApplyPass(static_cast<int>(pass));
    // The current pass has already drawn with the old indices; the dirty flag makes the next use
    // expand and compile again.
    if (m_Effect.HaveTexCoordsChanged()) {
        // The meta text was expanded with the old indices: expand and
        // compile again at the next use.
        m_Effect.GetMetaText().ClearOutput();
        m_Effect.ClearTexCoordsChanged();
        m_bDirty = true;
    }
    return S_OK;
}

void Material::SetupIfDirty()
{
    if (m_bDirty)
        Setup();
}

const void* Material::GetTechniqueId() const
{
    // The technique's address, null when not ready; no setup is run.
    return m_Effect.IsReady() ? m_Effect.GetCurrentTechnique() : nullptr;
}

std::string Material::GetTechniqueName() const
{
    const Technique* technique = m_Effect.IsReady() ? m_Effect.GetCurrentTechnique() : nullptr;
    return technique ? technique->GetName() : std::string();
}

UINT Material::GetTechniquePassCount() const
{
    const Technique* technique = m_Effect.IsReady() ? m_Effect.GetCurrentTechnique() : nullptr;
    return technique ? static_cast<UINT>(technique->GetPassCount()) : 0;
}

bool Material::GetAmbientTechnique(std::string* name, UINT* passes) const
{
    // Only per-light techniques draw an ambient technique before their light passes.
    if (!m_Effect.IsReady() || !m_Effect.IsPerLight() || m_Effect.GetAmbientTechnique().GetPassCount() == 0)
        return false;
    // Returns false without touching the outputs; either output may be null.
    if (name)
        *name = m_Effect.GetAmbientTechnique().GetName();
    if (passes)
        *passes = static_cast<UINT>(m_Effect.GetAmbientTechnique().GetPassCount());
    return true;
}

HRESULT Material::Apply(IDirect3DDevice9* device, UINT pass, UINT texCoordSets)
{
    // The limit holds for this one Apply; ~0u is stored afterwards, also after an E_FAIL return.
    m_Effect.SetTexCoordSetLimit(texCoordSets);
    const HRESULT result = Apply(device, pass);
    m_Effect.SetTexCoordSetLimit(~0u);
    return result;
}

bool Material::SetBonePalette(const D3DXVECTOR4* vectors, UINT count)
{
    Technique* technique = m_Effect.IsReady() ? m_Effect.GetCurrentTechnique() : nullptr;
    const EffectVariablePtr variable = technique ? technique->FindVariable("BoneMatrices") : nullptr;
    if (!variable)
        return false;
    // Copied before being handed over, so the caller's array may go away afterwards; without a
    // BoneMatrices variable, the previous palette is kept and false is returned.
    m_BonePalette.assign(vectors, vectors + count);
    variable->SetVectorArray(m_BonePalette.data(), count);
    return true;
}

Technique* Material::GetCurrentTechnique()
{
    return m_Effect.IsReady() ? m_Effect.GetCurrentTechnique() : nullptr;
}
