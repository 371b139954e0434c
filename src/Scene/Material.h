// Material: how a mesh part is shaded.
//
// A material holds the fixed-function colours, the two-sided flag, the
// alpha-test reference, up to eleven texture maps in fixed slots, free-form
// JSON user properties and its effect state (MaterialEffect). It never names
// its effect: Setup chooses one from the effect files by the set of enabled
// maps and a name template, specialises meta effects with the material's
// integer variables, and picks the first technique. Setup runs lazily, on the
// first use after anything marked the material dirty.
//
// Made by scene loading (one per package Material message), default-
// constructed by code that needs a material of its own, and copied under a
// new name for cloned objects and private variants.
//
// Meshes see it as IMeshMaterial; effect tuning as IEffectMaterial.
//
// Bad content never throws: metadata that is no JSON object text is logged
// and ignored; wrongly typed mix-mode properties are logged and read as
// defaults.
//
// Thread: main (render) thread only.
#pragma once

#include "Engine/Effect.h"
#include "Graphics/EffectManager.h"
#include "Graphics/MeshServices.h"
#include "Platform/D3D9/D3D9.h"
#include "Scene/MaterialEffect.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// An integer parameter of the effect: bound to the technique's variable of
// its name when first pushed; used when the current meta effect reads it.
struct StaticVariable
{
    EffectVariablePtr m_pVariable;  // may be empty
    bool m_bUsed = false;
    std::int32_t m_Value = 0;
};

// The map kind of a texture map's typeName (exact case): "Diffuse" 0 ..
// "Specular" 10, anything else 11.
int MapKindFromTypeName(const std::string& typeName);

class Material : public EffectUpdateObserver, public IMeshMaterial, public IEffectMaterial
{
public:
    // Default material: white diffuse and ambient, black specular and
    // emissive, power 0, no name, two-sided, alpha reference 0, no slot
    // enabled, null user properties, dirty.
    Material();
    // From a package message: colours, power, two-sided, alpha reference,
    // metadata and texture maps (images: the load's embedded images; scene:
    // the scene's device and texture cache for the maps, may be null). Dirty.
    Material(const ScenePack::Material& message, const TextureImageLookup& images, IMapTextureCache* scene);
    // A copy of source under a new name: everything taken over (maps copied,
    // cube textures referenced), the effect re-selected, dirty.
    Material(const Material& source, const std::string& name);
    ~Material() override;
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    //--- Data -----------------------------------------------------------------

    std::string GetName() const { return m_Name; }
    const std::string& GetNameRef() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    // The fixed-function colours that Apply hands to the device.
    D3DMATERIAL9& GetD3DMaterial() { return m_D3DMaterial; }
    const D3DMATERIAL9& GetD3DMaterial() const { return m_D3DMaterial; }
    bool IsTwoSided() const { return m_TwoSided != 0; }
    void SetTwoSided(bool twoSided) { m_TwoSided = twoSided ? 1 : 0; }
    std::int32_t GetAlphaRef() const { return m_AlphaRef; }
    void SetAlphaRef(std::int32_t value) { m_AlphaRef = value; }
    // The package metadata as JSON; null when there was none (or it was bad).
    const nlohmann::json& GetUserProperties() const { return *m_UserProperties; }

    //--- Maps -----------------------------------------------------------------

    // Changing a slot's flag makes the material dirty; an equal flag does nothing.
    void SetMapEnabled(int slot, bool enabled);
    bool IsMapEnabled(int slot) const;
    // Slot 7 (diffuse with alpha) or slot 5 (alpha) enabled.
    bool HasAlphaMap() const;
    Map* GetMap(int slot) const { return m_Effect.GetMap(slot); }
    DiffuseMap* GetDiffuseMap() const { return m_Effect.GetDiffuseMap(); }
    DiffuseMap* GetBumpMap() const { return m_Effect.GetBumpMap(); }
    EnvironmentMap* GetEnvironmentMap() const { return m_Effect.GetEnvironmentMap(); }
    AlphaMap* GetAlphaMap() const { return m_Effect.GetAlphaMap(); }
    LightMap* GetLightMap() const { return m_Effect.GetLightMap(); }
    DiffuseAlphaMap* GetDiffuseAlphaMap() const { return m_Effect.GetDiffuseAlphaMap(); }
    AlphaMap* GetEnvironmentAlphaMap() const { return m_Effect.GetEnvironmentAlphaMap(); }
    ProjectionMap* GetProjectionMap() const { return m_Effect.GetProjectionMap(); }
    EnvironmentMap* GetSpecularMap() const { return m_Effect.GetSpecularMap(); }
    // Names of the enabled slots, slot order.
    std::vector<std::string> GetEnabledMapNames() const;

    // Process-wide filter of map kinds that loading skips (empty: all load).
    static void SetMapKindEnabled(int kind, bool enabled);
    static bool IsMapKindEnabled(int kind);

    //--- Effect -----------------------------------------------------------------

    // Stores the regular expression effect names must match ("Basic.*" by
    // default); dirty.
    void SetEffectNameTemplate(const std::string& pattern);
    std::string GetEffectNameTemplate() const { return m_Effect.GetNameTemplate(); }
    // A pass of the current technique needs tangents; false without one.
    // Does not set up.
    bool RequiresTangents() const;
    // Sets up when dirty; the technique when ready, else null.
    Technique* GetTechnique();
    // Sets up when dirty; the override count when set, else the effect
    // state's count when ready, else 0.
    int GetPassCount() override;
    // The name of the chosen effect ("" before one was found).
    std::string GetEffectName() const override { return m_Effect.GetName(); }
    MaterialEffect& GetEffect() { return m_Effect; }
    const MaterialEffect& GetEffect() const { return m_Effect; }

    bool IsDirty() const { return m_bDirty; }
    void SetDirty() { m_bDirty = true; }
    // Rebuilds the effect state (device, effect, mix mode, meta expansion,
    // technique); clears dirty.
    void Setup() override;
    // Stores an integer parameter; a changed value of a used one makes the
    // material dirty.
    void SetStaticVariable(const std::string& name, std::int32_t value);
    const std::map<std::string, StaticVariable>& GetStaticVariables() const { return m_StaticVariables; }
    // Binds unbound static variables (setting up first when dirty) and
    // writes every bound one.
    void PushStaticVariables();
    void ApplyDiffuseMixMode();
    void UpdateMetaEffect();
    // Names the Lua blocks of the current meta effect read -> the integer
    // they see (null: 0).
    const std::map<std::string, const int*>& GetMetaVariables() const { return m_MetaVariables; }
    // A reloaded effect with the name of this material's effect or ambient
    // effect makes it dirty and unbinds its static variables.
    void OnEffectUpdate(const std::weak_ptr<Effect>& effect) override;

    //--- Drawing ------------------------------------------------------------------

    // Sets up when dirty; E_FAIL when not ready (nothing touched). Else
    // sets the colours on the device, alpha reference and culling through
    // the state cache, pushes the static variables, applies the pass.
    HRESULT Apply(IDirect3DDevice9* device, UINT pass);

    //--- IMeshMaterial ---------------------------------------------------------------
    void SetupIfDirty() override;
    const void* GetTechniqueId() const override;
    std::string GetTechniqueName() const override;
    bool TechniqueNeedsTangents() const override { return RequiresTangents(); }
    HRESULT Apply(IDirect3DDevice9* device, UINT pass, UINT texCoordSets) override;
    bool HasAlpha() const override { return HasAlphaMap(); }
    DWORD GetBumpTexCoordIndex() const override;
    bool SetBonePalette(const D3DXVECTOR4* vectors, UINT count) override;
    UINT GetTechniquePassCount() const override;
    bool GetAmbientTechnique(std::string* name, UINT* passes) const override;

    //--- IEffectMaterial ----------------------------------------------------------------
    bool IsSetupPending() const override { return m_bDirty; }
    Technique* GetCurrentTechnique() override;

    // Logs "Material: <name>\n" and "Maps: " with the enabled map names.
    void Dump() const;

private:
    // Registration and effect state common to every constructor.
    void InitDefaults();
    void ParseUserProperties(const std::string& text);

    D3DMATERIAL9 m_D3DMaterial{};
    std::string m_Name;
    std::int32_t m_TwoSided = 1;
    MaterialEffect m_Effect;
    std::int32_t m_AlphaRef = 0;
    std::map<std::string, StaticVariable> m_StaticVariables;
    bool m_bPassCountOverride = false;
    std::int32_t m_PassCountOverride = 0;
    std::map<std::string, const int*> m_MetaVariables;
    bool m_bDirty = true;
    // Held by pointer (never null) so that the sources including this header
    // do not each compile the JSON library; users of GetUserProperties include it.
    std::unique_ptr<nlohmann::json> m_UserProperties;
    // Copies of the last bone palette (the variable borrows its data).
    std::vector<D3DXVECTOR4> m_BonePalette;
};

// A default material with all colours and the power zero; the caller owns it.
Material* CreateDefaultMaterial();
