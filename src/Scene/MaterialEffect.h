// MaterialEffect: the effect state inside every Material.
//
// It is an Effect itself: the effect chosen for the material's maps is copied
// in, so each material owns its techniques and the variables they read, and
// may expand a meta effect with values of its own. Around that copy it keeps
// the eleven texture maps with their slot table, the current technique, and
// every binding through which a draw feeds the technique: map variables
// (texture, texture-coordinate index, transform, address modes per slot),
// the semantic variables (matrices, eye, fog, lights, time, ...), and for
// per-light ("OmniPass") techniques the per-light variables and the ambient
// technique drawn before the lights.
//
// Flow: Material::Setup -> SelectEffect, (mix mode, meta expansion),
// SelectTechnique -> bindings made once per selection. Material::Apply ->
// ApplyPass every draw: maps that changed and the semantics are written
// through the bindings, then the pass is applied through the state cache.
//
// Maps are owned here and live as long as the material. Binding pointers
// refer to variables of the techniques held here and stay valid until the
// next selection.
//
// Thread: main (render) thread only. The normalization cube map and the
// multipass depth bias are process-wide and unguarded.
//
// [SECTION] Slots and bindings
// [SECTION] MaterialEffect
// [SECTION] Process-wide settings
#pragma once

#include "Engine/Effect.h"
#include "Graphics/EffectManager.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Scene/Map.h"
#include "Utils/Timer.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ScenePack { class Material; }

class CResourceManager;
class Material;

//-----------------------------------------------------------------------------
// [SECTION] Slots and bindings
//-----------------------------------------------------------------------------

// Slots are numbered by map kind (MapKind in Scene/Map.h): slot i holds the
// map that TextureMaps of kind i fill.

// One map slot: the name effects know it by (condition lists and the prefix
// of its variables), the map, and whether it takes part in selection.
struct MapSlot
{
    std::string m_Name;
    Map* m_pMap = nullptr;  // owned by the MaterialEffect
    bool m_bEnabled = false;
};

// The variables of one map that a technique declares. Bit i of m_Flags is
// set when variable i was found: 0 texture, 1 texture-coordinate index,
// 2 transform matrix, 3 transform flags, 4 address U, 5 address V.
struct MapBinding
{
    enum : unsigned
    {
        kTexture = 0,
        kTexCoordIndex = 1,
        kTransformMatrix = 2,
        kTransformFlags = 3,
        kAddressU = 4,
        kAddressV = 5,
        kVariableCount = 6
    };

    unsigned char m_Flags = 0;
    // Not owned: they live in the technique that was bound.
    std::array<EffectVariable*, kVariableCount> m_pVariables{};

    // Looks up (never creates) prefix, prefix + "TexCoordIndex",
    // "TransformMatrix", "TransformFlags", "AddressU", "AddressV".
    void Bind(Technique& technique, const std::string& prefix);
    // Writes the map's values into the bound variables when the map reports
    // a change (Map::HasChanged is asked every time) or when forced.
    void Update(Map& map, bool force);
};

// A semantic variable of a technique and its semantic number (see
// GetSemanticName).
struct SemanticBinding
{
    EffectVariablePtr m_pVariable;
    int m_Semantic = 0;
};

// Numbers of the semantic variables; 19 is unused.
enum MaterialSemantic : int
{
    kSemWorldViewProjectionMatrix = 0,
    kSemViewProjectionMatrix = 1,
    kSemWorldViewMatrix = 2,
    kSemWorldMatrix = 3,
    kSemInverseWorldMatrix = 4,
    kSemEyePosition = 5,
    kSemTextureFactor = 6,
    kSemInverseTransposeWorldMatrix = 7,
    kSemNormalizationCubeMap = 8,
    kSemLightPosition = 9,
    kSemLightRangeValues = 10,
    kSemLightMaterialAmbient = 11,
    kSemLightMaterialDiffuse = 12,
    kSemLightMaterialSpecular = 13,
    kSemMaterialDiffuse = 14,
    kSemEnvironmentType = 15,
    kSemInverseTransposeWorldViewMatrix = 16,
    kSemSpecularType = 17,
    kSemInverseTransposeViewMatrix = 18,
    kSemFogColor = 20,
    kSemFogDensity = 21,
    kSemFogLinearParameters = 22,
    kSemAmbient = 23,
    kSemAmbientColor = 24,
    kSemLightRange = 25,
    kSemLightDirection = 26,
    kSemShaderLightParameters = 27,
    kSemTime = 28,
    kSemProjectionMatrix = 29,
    kSemViewMatrix = 30,
    kSemDepthBias = 31,
    kSemClipPlane = 32,
    kSemanticCount = 33
};

// The variable name of a semantic number; "" for 19 and numbers outside.
const char* GetSemanticName(int semantic);

//-----------------------------------------------------------------------------
// [SECTION] MaterialEffect
//-----------------------------------------------------------------------------

class MaterialEffect : public Effect
{
public:
    // The per-light variables, in binding order.
    enum LightVariable : int
    {
        kLightPosition = 0,
        kLightMaterialDiffuse,
        kLightMaterialAmbient,
        kLightMaterialSpecular,
        kLightRangeValues,
        kLightAttenuations,
        kLightRange,
        kShaderLightParameters,
        kLightVariableCount
    };
    // The ambient map bindings, in binding order.
    enum AmbientBinding : int
    {
        kAmbientDiffuse = 0,
        kAmbientLight,
        kAmbientEnvironment,
        kAmbientBump,
        kAmbientEnvironmentAlpha,
        kAmbientBindingCount
    };

    // Empty effect, clock started, the eleven maps built and the slot table
    // named, templates "Basic.*", nothing found or ready, the state cache
    // fetched (created when there is none). owner outlives this object.
    explicit MaterialEffect(Material* owner);
    ~MaterialEffect();
    MaterialEffect(const MaterialEffect&) = delete;
    MaterialEffect& operator=(const MaterialEffect&) = delete;

    // Takes over everything of the source (effect copy, templates, slot
    // flags, a copy of every map, bindings state, ambient technique), then
    // fills the device when empty and re-points the slot table at its own
    // maps. The owner stays this object's own. The caller re-selects.
    void CopyFrom(const MaterialEffect& source);
    // Copies an effect (techniques, name, conditions, meta text, flags, file
    // name) into this object; the technique and the bindings are dropped and
    // the state is not ready.
    void AssignEffect(const Effect& effect);

    //--- Maps ------------------------------------------------------------------

    // Loads the message's texture maps into the slots (unknown kinds and the
    // product-only kinds log and are skipped); see the Material contract.
    // scene: texture cache and device of the load; may be null.
    void LoadMaps(const ScenePack::Material& message, const TextureImageLookup& images, IMapTextureCache* scene);
    const std::vector<MapSlot>& GetSlots() const { return m_Slots; }
    std::vector<MapSlot>& GetSlots() { return m_Slots; }
    // The map of a slot (0..10), never null for a valid slot; null outside.
    Map* GetMap(int slot) const;
    DiffuseMap* GetDiffuseMap() const;
    DiffuseMap* GetBumpMap() const;
    EnvironmentMap* GetEnvironmentMap() const;
    AlphaMap* GetAlphaMap() const;
    LightMap* GetLightMap() const;
    DiffuseAlphaMap* GetDiffuseAlphaMap() const;
    AlphaMap* GetEnvironmentAlphaMap() const;
    ProjectionMap* GetProjectionMap() const;
    EnvironmentMap* GetSpecularMap() const;

    //--- Selection ---------------------------------------------------------------

    // Chooses the effect for the enabled slots and the name template; clears
    // ready. Not found: logs and keeps the effect it had.
    void SelectEffect();
    // Binds and warms up the first technique of the effect; sets ready.
    void SelectTechnique();
    // Per-light techniques: finds the ambient effect and copies its first
    // technique.
    void SetupAmbientEffect();
    // A meta variable named slot name + "TexCoordIndex": points *value at the
    // stored index of the last enabled slot of that name and answers true;
    // false when no enabled slot has that name.
    bool BindTexCoordVariable(const std::string& name, const int** value);
    // 1 without a technique; technique passes, times the enabled device
    // lights plus the ambient passes for per-light techniques. Stored.
    int GetPassCount();

    //--- Passes --------------------------------------------------------------------

    // Writes the maps and parameters for the pass and applies it.
    void ApplyPass(int pass);
    void ApplyOmniPass(int pass);
    void ApplyAmbientPass(CResourceManager* cache, int pass);
    void BindMapVariables();
    void UpdateMaps(int lightIndex);
    void BindSemantics(Technique& technique, std::vector<SemanticBinding>& bindings);
    void UpdateParameters(int lightIndex);
    void BindLightVariables();
    void BindAmbientVariables();
    void SetLightParameters(int lightSlot);
    // Device light slot 0-7 drawn by the pass, or -1.
    int LightIndexForPass(int pass) const;
    // The pass number inside the technique.
    int LocalPassIndex(int pass) const;
    // Texture-coordinate sets of the mesh being drawn: an index variable of a
    // map whose set is missing reads 0 for the draws that follow. UINT max:
    // no limit (the default).
    void SetTexCoordSetLimit(UINT sets) { m_TexCoordSetLimit = sets; }

    //--- State -------------------------------------------------------------------

    bool IsFound() const { return m_bFound; }
    bool IsNewlySelected() const { return m_bNewlySelected; }
    void ClearNewlySelected() { m_bNewlySelected = false; }
    bool IsReady() const { return m_bReady; }
    void SetNotReady() { m_bReady = false; }
    bool IsPerLight() const { return m_bPerLight; }
    const std::string& GetNameTemplate() const { return m_NameTemplate; }
    void SetNameTemplate(const std::string& pattern) { m_NameTemplate = pattern; }
    const std::string& GetAmbientNameTemplate() const { return m_AmbientNameTemplate; }
    Technique* GetCurrentTechnique() const { return m_pTechnique; }
    const Technique& GetAmbientTechnique() const { return m_AmbientTechnique; }
    Effect* GetAmbientEffect() const { return m_pAmbientEffect; }
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    // Takes the state cache's device when none is held yet.
    void FillDevice();
    CResourceManager* GetStateCache() const { return m_pStateCache; }
    Material* GetOwner() const { return m_pOwner; }
    void SetOwner(Material* owner) { m_pOwner = owner; }
    int GetStoredPassCount() const { return m_PassCount; }
    bool HaveTexCoordsChanged() const { return m_bTexCoordsChanged; }
    void ClearTexCoordsChanged() { m_bTexCoordsChanged = false; }
    // Slot index -> last texture-coordinate index seen (filled by the meta
    // variables that BindTexCoordVariable took).
    const std::map<int, int>& GetTexCoordTable() const { return m_TexCoordTable; }
    void ClearTexCoordTable() { m_TexCoordTable.clear(); }
    // The entry of this object's table that corresponds to the source's
    // entry at `value` (a copy's meta variables), or null.
    const int* FindTexCoordValue(const MaterialEffect& source, const int* value) const;
    const std::vector<SemanticBinding>& GetSemanticBindings() const { return m_SemanticBindings; }
    const std::vector<MapBinding>& GetMapBindings() const { return m_MapBindings; }
    const std::string& GetTechniqueName() const { return m_TechniqueName; }
    // The material clock, seconds (the "Time" parameter).
    CLocalTimer& GetClock() { return m_Clock; }

private:
    // Fills one semantic's value into its variable.
    void UpdateSemantic(const SemanticBinding& binding, int lightIndex);
    void UpdateLightSemantic(const SemanticBinding& binding, int lightIndex);
    void BuildSlots();
    // The state cache's current light system has at least one active light.
    bool HasActiveLights() const;
    void LimitTexCoordIndices();

    bool m_bFound = false;
    bool m_bNewlySelected = false;
    std::string m_NameTemplate = "Basic.*";
    Technique* m_pTechnique = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    CResourceManager* m_pStateCache = nullptr;
    Material* m_pOwner = nullptr;
    CLocalTimer m_Clock;
    std::vector<MapSlot> m_Slots;
    // The eleven maps, slot order; deleted through Map's virtual destructor.
    std::array<Map*, kMapKindCount> m_pMaps{};
    std::vector<MapBinding> m_MapBindings;
    std::vector<SemanticBinding> m_SemanticBindings;
    std::map<std::string, int> m_SemanticNames;
    bool m_bPerLight = false;
    Effect* m_pAmbientEffect = nullptr;
    Technique m_AmbientTechnique;
    std::array<EffectVariablePtr, kLightVariableCount> m_LightVariables;
    std::array<MapBinding, kAmbientBindingCount> m_AmbientBindings;
    EffectVariablePtr m_pAmbientTextureFactor;
    std::string m_AmbientNameTemplate = "Basic.*";
    // One per array-valued light semantic; kept until the next update since
    // the variables borrow them.
    std::array<std::vector<D3DXVECTOR4>, 8> m_Scratch;
    int m_PassCount = 0;
    bool m_bReady = false;
    bool m_bTexCoordsChanged = false;
    std::map<int, int> m_TexCoordTable;
    std::string m_TechniqueName;
    UINT m_TexCoordSetLimit = ~0u;
    bool m_bTexCoordsLimited = false;
};

//-----------------------------------------------------------------------------
// [SECTION] Process-wide settings
//-----------------------------------------------------------------------------

// Depth bias of the passes after the first of a per-light material (0.001
// at start); the application binds it to the tuned value "MultipassDepthBias".
void SetMultipassDepthBias(float value);
float GetMultipassDepthBias();

// Debug switch (off): write every expanded meta effect to
// "CompiledMetaEffects/<effect name>.xml".
void SetDumpCompiledMetaEffects(bool on);

// The process-wide 256-edge normalization cube map, created and filled on the
// first call (null once creation or filling failed, for good). Not owned by
// the caller.
IDirect3DCubeTexture9* GetNormalizationCubeMap(CResourceManager* cache);
// Drops the process-wide cube map and its failure flag (tests, shut-down).
void ReleaseNormalizationCubeMap();
