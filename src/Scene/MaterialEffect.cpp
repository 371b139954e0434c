// MaterialEffect: construction, the map slots and their loading, effect and
// technique selection, the ambient effect of per-light techniques and the
// pass count. Passes and parameter binding are in MaterialPasses.cpp.
#include "Scene/MaterialEffect.h"

#include "Graphics/ResourceManager.h"
#include "Scene/Material.h"
#include "Scene/Scene.pb.h"
#include "Utils/Log.h"
#include "Utils/LogText.h"
#include "Utils/Storage.h"

namespace {

// The slot names effects know the maps by. Slot 7 holds the diffuse map with
// alpha but goes by "Diffuse"; the EnvAlpha map goes by "EnvironmentAlpha".
const char* const kSlotNames[kMapKindCount] = {"Diffuse",     "Diffuse2", "Diffuse3", "Bump",
                                               "Environment", "Alpha",    "Light",    "Diffuse",
                                               "EnvironmentAlpha", "Projection", "Specular"};

EffectManager* TheEffectManager()
{
    return EffectManager::GetInstance(Storage::GetMainStorage());
}

// Builds the map object of a slot; Diffuse, Diffuse2, Diffuse3 and Bump all get a DiffuseMap
// through the default branch.
Map* MakeMap(int slot)
{
    switch (slot) {
    case kMapKindEnvironment:
    case kMapKindSpecular:
        return new EnvironmentMap();
    case kMapKindAlpha:
    case kMapKindEnvAlpha:
        return new AlphaMap();  // both report the stored kind 5
    case kMapKindLight:
        return new LightMap();
    case kMapKindDiffuseAlpha:
        return new DiffuseAlphaMap();
    case kMapKindProjection:
        return new ProjectionMap();
    default:
        return new DiffuseMap();
    }
}

// Assigns through the class's own assignment operator; both pointers must hold objects of T, which
// MakeMap gives for a matching slot.
template <class T>
void CopyMapAs(Map* target, const Map* source)
{
    *static_cast<T*>(target) = *static_cast<const T*>(source);
}

// Copies with the slot's own class, so an environment map's cube gains its
// reference and a diffuse map keeps its option byte.
void CopyMap(int slot, Map* target, const Map* source)
{
    // Must stay in step with MakeMap, so each slot is copied as the class it was made as.
    switch (slot) {
    case kMapKindEnvironment:
    case kMapKindSpecular:
        CopyMapAs<EnvironmentMap>(target, source);
        break;
    case kMapKindAlpha:
    case kMapKindEnvAlpha:
        CopyMapAs<AlphaMap>(target, source);
        break;
    case kMapKindLight:
        CopyMapAs<LightMap>(target, source);
        break;
    case kMapKindDiffuseAlpha:
        CopyMapAs<DiffuseAlphaMap>(target, source);
        break;
    case kMapKindProjection:
        CopyMapAs<ProjectionMap>(target, source);
        break;
    default:
        CopyMapAs<DiffuseMap>(target, source);
        break;
    }
}

// Each name gets a leading space to fit the maps:%s format: Diffuse and Bump give " Diffuse Bump",
// and no names give an empty string.
std::string JoinWithSpaces(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += " " + LogSafeText(name);
    return text;
}

} // namespace

//-----------------------------------------------------------------------------
// Construction and copies
//-----------------------------------------------------------------------------

MaterialEffect::MaterialEffect(Material* owner)
    : m_pStateCache(CResourceManager::GetInstance()), m_pOwner(owner), m_Clock(1.0f)
{
    // Every slot holds a map from here on; slots are built after the maps because they store the
    // map pointers.
    for (int slot = 0; slot < kMapKindCount; ++slot)
        m_pMaps[slot] = MakeMap(slot);
    BuildSlots();
}

MaterialEffect::~MaterialEffect()
{
    // The maps belong to this object and are deleted with it.
    for (Map*& map : m_pMaps) {
        delete map;
        map = nullptr;
    }
}

// Keeps each slot's enabled flag by index and refreshes names and map pointers; on the first call
// the slot list is empty, so every slot starts disabled.
void MaterialEffect::BuildSlots()
{
    std::vector<bool> enabled(kMapKindCount, false);
    for (std::size_t i = 0; i < m_Slots.size() && i < enabled.size(); ++i)
        enabled[i] = m_Slots[i].m_bEnabled;
    m_Slots.assign(kMapKindCount, MapSlot{});
    for (int slot = 0; slot < kMapKindCount; ++slot)
        m_Slots[slot] = MapSlot{kSlotNames[slot], m_pMaps[slot], enabled[slot]};
}

void MaterialEffect::AssignEffect(const Effect& effect)
{
    // Copies only the Effect base part of this object.
    static_cast<Effect&>(*this) = effect;
    // The techniques were replaced: nothing may point into the old ones.
    m_pTechnique = nullptr;
    m_MapBindings.clear();
    m_bReady = false;
}

void MaterialEffect::CopyFrom(const MaterialEffect& source)
{
    // AssignEffect runs first because it clears the technique pointer, which the loop below then
    // points at the same technique index in this copy.
    AssignEffect(source);
    for (int i = 0; i < source.GetTechniqueCount(); ++i)
        if (&source.GetTechnique(i) == source.m_pTechnique)
            m_pTechnique = &GetTechnique(i);
    m_bFound = source.m_bFound;
    m_bNewlySelected = source.m_bNewlySelected;
    m_NameTemplate = source.m_NameTemplate;
    m_AmbientNameTemplate = source.m_AmbientNameTemplate;
    // With the source's device copied, FillDevice below only fills one in when the source had
    // none.
    m_pDevice = source.m_pDevice;
    for (int slot = 0; slot < kMapKindCount; ++slot) {
        CopyMap(slot, m_pMaps[slot], source.m_pMaps[slot]);
        m_Slots[slot].m_bEnabled = source.m_Slots[slot].m_bEnabled;
    }
    m_bPerLight = source.m_bPerLight;
    // The ambient effect pointer is shared with the source, not copied.
    m_pAmbientEffect = source.m_pAmbientEffect;
    m_AmbientTechnique = source.m_AmbientTechnique;
    m_PassCount = source.m_PassCount;
    m_bTexCoordsChanged = source.m_bTexCoordsChanged;
    m_TexCoordTable = source.m_TexCoordTable;
    m_TechniqueName = source.m_TechniqueName;
    // Bindings refer to the source's variables; the next selection binds
    // this object's own, and until then it is not ready.
    m_SemanticBindings.clear();
    m_AmbientBindings = {};
    m_pAmbientTextureFactor.reset();
    m_LightVariables = {};
    FillDevice();
    // Rebuilt last so the slot entries point at this object's maps while keeping the copied flags.
    BuildSlots();
}

// Finds the source entry by address and returns the address of the same slot's entry here.
// std::map nodes keep their addresses until erased, so the result stays valid until the table is
// cleared.
const int* MaterialEffect::FindTexCoordValue(const MaterialEffect& source, const int* value) const
{
    for (const auto& [slot, index] : source.m_TexCoordTable) {
        if (&index == value) {
            auto own = m_TexCoordTable.find(slot);
            return own == m_TexCoordTable.end() ? nullptr : &own->second;
        }
    }
    return nullptr;
}

void MaterialEffect::FillDevice()
{
    // Fills the device only when none is set, so a copied device is kept.
    if (!m_pDevice && m_pStateCache)
        m_pDevice = m_pStateCache->GetDevice();
}

//-----------------------------------------------------------------------------
// Maps
//-----------------------------------------------------------------------------

Map* MaterialEffect::GetMap(int slot) const
{
    // Out-of-range slots, such as the unknown kind 11, give null.
    return slot >= 0 && slot < kMapKindCount ? m_pMaps[slot] : nullptr;
}

DiffuseMap* MaterialEffect::GetDiffuseMap() const { return static_cast<DiffuseMap*>(m_pMaps[kMapKindDiffuse]); }
DiffuseMap* MaterialEffect::GetBumpMap() const { return static_cast<DiffuseMap*>(m_pMaps[kMapKindBump]); }
EnvironmentMap* MaterialEffect::GetEnvironmentMap() const
{
    return static_cast<EnvironmentMap*>(m_pMaps[kMapKindEnvironment]);
}
AlphaMap* MaterialEffect::GetAlphaMap() const { return static_cast<AlphaMap*>(m_pMaps[kMapKindAlpha]); }
LightMap* MaterialEffect::GetLightMap() const { return static_cast<LightMap*>(m_pMaps[kMapKindLight]); }
DiffuseAlphaMap* MaterialEffect::GetDiffuseAlphaMap() const
{
    return static_cast<DiffuseAlphaMap*>(m_pMaps[kMapKindDiffuseAlpha]);
}
AlphaMap* MaterialEffect::GetEnvironmentAlphaMap() const
{
    return static_cast<AlphaMap*>(m_pMaps[kMapKindEnvAlpha]);
}
ProjectionMap* MaterialEffect::GetProjectionMap() const
{
    return static_cast<ProjectionMap*>(m_pMaps[kMapKindProjection]);
}
EnvironmentMap* MaterialEffect::GetSpecularMap() const
{
    return static_cast<EnvironmentMap*>(m_pMaps[kMapKindSpecular]);
}

void MaterialEffect::LoadMaps(const ScenePack::Material& message, const TextureImageLookup& images,
                              IMapTextureCache* scene)
{
    const std::string& materialName = m_pOwner ? m_pOwner->GetNameRef() : std::string();
    for (const ScenePack::TextureMap& textureMap : message.texturemap()) {
        // A type name outside the table yields kind 11, which reaches the default branch below
        // with a null map.
        const int kind = MapKindFromTypeName(textureMap.typename_());
        // Kinds turned off through Material::SetMapKindEnabled are skipped and keep their slot
        // flag.
        if (!Material::IsMapKindEnabled(kind))
            continue;
        Map* map = GetMap(kind);
        // A slot is enabled only when its map ended up with textures. Kinds with no case here,
        // including Projection, Specular and kind 11, are only logged.
        switch (kind) {
        case kMapKindDiffuse:
        case kMapKindDiffuse2:
        case kMapKindDiffuse3:
        case kMapKindBump:
        case kMapKindLight:
        case kMapKindEnvAlpha:
            map->LoadFromMessage(textureMap, images, scene, std::string());
            m_Slots[kind].m_bEnabled = !map->GetTextures().empty();
            break;
        case kMapKindEnvironment:
            map->LoadFromMessage(textureMap, images, scene, std::string());
            // A registered cube counts although it is no texture of the list.
            m_Slots[kind].m_bEnabled = !map->GetTextures().empty() || map->GetCurrentTexture() != nullptr;
            break;
        case kMapKindAlpha:
            // Alpha merges into the diffuse texture when the diffuse slot is enabled and bit value
            // 2 of its address modes is set; the result lives in slot 7 and slot 0 is disabled.
            // This depends on message order: an Alpha map listed before its Diffuse map finds the
            // diffuse slot still disabled and loads on its own.
            if (m_Slots[kMapKindDiffuse].m_bEnabled && (GetDiffuseMap()->GetAddressModes() & 2) != 0) {
                // The alpha goes into the diffuse map's texture.
                GetDiffuseAlphaMap()->LoadCombined(textureMap, images, scene, GetDiffuseMap());
                m_Slots[kMapKindDiffuse].m_bEnabled = false;
                m_Slots[kMapKindDiffuseAlpha].m_bEnabled = !GetDiffuseAlphaMap()->GetTextures().empty();
            } else {
                map->LoadFromMessage(textureMap, images, scene, std::string());
                m_Slots[kind].m_bEnabled = !map->GetTextures().empty();
            }
            break;
        case kMapKindDiffuseAlpha:
            // Loaded with no diffuse map to merge into.
            map->LoadCombined(textureMap, images, scene, nullptr);
            m_Slots[kind].m_bEnabled = !map->GetTextures().empty();
            break;
        default:
            LogPrintf(&g_Log, "ERROR: material %s, unknown map id %s\n", LogSafeText(materialName).c_str(),
                      LogSafeText(textureMap.typename_()).c_str());
            break;
        }
    }
}

//-----------------------------------------------------------------------------
// Selection
//-----------------------------------------------------------------------------

void MaterialEffect::SelectEffect()
{
    // Searches with the names of the enabled slots and the name template. On failure, the previous
    // effect, technique and m_bFound stay as they were; either way the effect is left not ready
    // until SelectTechnique runs.
    m_bPerLight = false;
    std::vector<std::string> names;
    for (const MapSlot& slot : m_Slots)
        if (slot.m_bEnabled)
            names.push_back(slot.m_Name);
    if (Effect* effect = TheEffectManager()->FindEffect(names, m_NameTemplate)) {
        m_bFound = true;
        // Marks the selection so the next meta update resets the meta table and used flags once.
        m_bNewlySelected = true;
        AssignEffect(*effect);
        if (IsMeta())
            GetMetaText().Parse();
        m_TechniqueName.clear();
    } else {
        const std::string owner = m_pOwner ? m_pOwner->GetNameRef() : std::string();
        LogPrintf(&g_Log, "%s: FAILED to find suitable effect \"%s\" with maps:%s\n", LogSafeText(owner).c_str(),
                  LogSafeText(m_NameTemplate).c_str(), JoinWithSpaces(names).c_str());
    }
    m_bReady = false;
}

// Matches names of the form <Slot>TexCoordIndex among enabled slots and stores a snapshot of the
// map's index in the table. Slots 0 and 7 share the name Diffuse, so with both enabled
// DiffuseTexCoordIndex fills both entries and value ends at slot 7's.
bool MaterialEffect::BindTexCoordVariable(const std::string& name, const int** value)
{
    bool taken = false;
    for (int slot = 0; slot < kMapKindCount; ++slot) {
        if (!m_Slots[slot].m_bEnabled || m_Slots[slot].m_Name + "TexCoordIndex" != name)
            continue;
        int& stored = m_TexCoordTable[slot];
        stored = static_cast<int>(m_pMaps[slot]->GetTexCoordIndex());
        *value = &stored;
        taken = true;
    }
    return taken;
}

void MaterialEffect::SelectTechnique()
{
    if (!m_bFound)
        return;
    // The state cache is pushed so the parameter updates and warm-up passes below leave no device
    // state behind; each return pops it.
    m_pStateCache->PushStates();
    if (GetTechniqueCount() == 0) {
        // With no technique, the readiness is left unchanged.
        LogPrintf(&g_Log, "Can't find valid technique in selected effect %s\n%s", LogSafeText(GetName()).c_str(), "");
        m_pStateCache->PopStates();
        return;
    }
    // The first technique is always the one used.
    m_pTechnique = &GetTechnique(0);
    m_TechniqueName = m_pTechnique->GetName();
    BindMapVariables();
    m_SemanticBindings.clear();
    BindSemantics(*m_pTechnique, m_SemanticBindings);

    // Only a first technique named exactly OmniPass makes the effect per-light, with light
    // variables bound and an ambient effect set up.
    if (m_TechniqueName == "OmniPass") {
        m_bPerLight = true;
        BindLightVariables();
        SetupAmbientEffect();
        // Light 0's parameters are loaded only when a light is active.
        if (HasActiveLights())
            SetLightParameters(0);
    } else {
        m_bPerLight = false;
        m_AmbientTechnique.Clear();
    }
    UpdateParameters(0);

    // Warm-up: every pass once, so shaders and states are made before the
    // first frame that needs them; the pop puts every state back.
    const int passes = GetPassCount();
    UpdateMaps(0);
    for (int i = 0; i < passes; ++i)
        m_pTechnique->ApplyPass(i);

    m_bReady = true;
    m_pStateCache->PopStates();
}

// Builds the ambient effect's map list from some of the slots: Diffuse when either diffuse slot is
// on, Light, and Environment with Bump and EnvironmentAlpha only alongside it. Diffuse and Bump
// without Environment give just Diffuse.
void MaterialEffect::SetupAmbientEffect()
{
    std::vector<std::string> names;
    if (m_Slots[kMapKindDiffuse].m_bEnabled || m_Slots[kMapKindDiffuseAlpha].m_bEnabled)
        names.push_back("Diffuse");
    if (m_Slots[kMapKindLight].m_bEnabled)
        names.push_back("Light");
    if (m_Slots[kMapKindEnvironment].m_bEnabled) {
        names.push_back("Environment");
        if (m_Slots[kMapKindBump].m_bEnabled)
            names.push_back("Bump");
        if (m_Slots[kMapKindEnvAlpha].m_bEnabled)
            names.push_back("EnvironmentAlpha");
    }

    EffectManager* manager = TheEffectManager();
    Effect* ambient = manager->FindEffect(names, m_AmbientNameTemplate);
    if (!ambient) {
        const std::string owner = m_pOwner ? m_pOwner->GetNameRef() : std::string();
        LogPrintf(&g_Log, "%s: FAILED to find suitable ambient effect \"%s\" with maps:%s\n",
                  LogSafeText(owner).c_str(), LogSafeText(m_AmbientNameTemplate).c_str(),
                  JoinWithSpaces(names).c_str());
        // On failure, the previous ambient effect and technique are kept.
        return;
    }
    m_pAmbientEffect = ambient;

    // A meta ambient effect is expanded with this material's indices in a
    // private instance (shared through the cache by materials with the same
    // indices), never in the manager's effect that every material shares.
    const Effect* source = ambient;
    // The local instance lives only for this call; the ambient technique below is taken from it by
    // value.
    Effect instance;
    if (ambient->IsMeta()) {
        // The cache key holds just these three indices, read from the maps at this moment.
        const std::map<std::string, int> indices = {
            {"BumpTexCoordIndex", static_cast<int>(GetBumpMap()->GetTexCoordIndex())},
            {"LightTexCoordIndex", static_cast<int>(GetLightMap()->GetTexCoordIndex())},
            {"EnvironmentAlphaTexCoordIndex", static_cast<int>(GetEnvironmentAlphaMap()->GetTexCoordIndex())},
        };
        const std::string fileName = ambient->GetFileName();
        if (const Effect* cached = manager->FindCachedEffect(fileName, indices)) {
            source = cached;
        } else {
            // The copy is parsed, expanded, invalidated and compiled in that order, then cached
            // under the same key.
            instance = *ambient;
            instance.GetMetaText().Parse();
            g_MetaTextSourceName = fileName;
            instance.GetMetaText().Update(indices);
            instance.Invalidate();
            instance.CompileMetaText();
            manager->AddCachedEffect(fileName, indices, instance);
            source = &instance;
        }
    }
    if (source->GetTechniqueCount() == 0) {
        LogPrintf(&g_Log, "Can't find valid technique in ambient effect %s\n", LogSafeText(source->GetName()).c_str());
        // An effect without techniques clears the ambient technique, so it adds no passes.
        m_AmbientTechnique.Clear();
    } else {
        m_AmbientTechnique = source->GetTechnique(0);
    }
    // Variables are bound even when the technique was cleared.
    BindAmbientVariables();
}

// Recomputed on every call. No technique gives 1. Per-light gives the technique's passes times the
// enabled lights plus the ambient passes: 2 passes, 3 lights and 1 ambient pass give 7, and no
// lights leave only the ambient passes. Otherwise it is the technique's pass count.
int MaterialEffect::GetPassCount()
{
    if (!m_pTechnique)
        m_PassCount = 1;
    else if (m_bPerLight)
        m_PassCount = m_pTechnique->GetPassCount() * static_cast<int>(m_pStateCache->GetEnabledLightCount()) +
                      m_AmbientTechnique.GetPassCount();
    else
        m_PassCount = m_pTechnique->GetPassCount();
    return m_PassCount;
}
