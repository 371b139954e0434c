// CEffectControl: drives one effect for a renderer that is not a material.
//
// It owns a copy of the effect, selects the first technique whose passes the
// device validates (a copy, with variables of its own), and before every
// pass fills the technique's variables from:
// - eight built-in semantics, computed from the state cache's transforms and
//   fog states: "WorldViewProjectionMatrix", "WorldMatrix",
//   "ViewProjectionMatrix", "WorldViewMatrix" (each transposed, for a shader
//   reading four column registers), "InverseTransposeWorldMatrix" (the plain
//   inverse of the world matrix), "EyePosition" (the camera position, w 1),
//   "FogColor" (the cached fog colour DWORD) and "FogDensity" (the cached
//   density in all four components);
// - named float4, texture and integer parameters the owner sets at any time,
//   also before an effect is attached; they reach the variables of whatever
//   technique is selected later;
// - for a meta effect, the Lua expansion of the effect text with the integer
//   parameters (expanded and compiled again after SetInteger).
// Values go in by the variables' set-once rule: a variable the effect text
// made another kind keeps its kind and value.
//
// Calling order: SetEffect, then per draw GetPassCount and, for each pass,
// BeginPass followed by the draw. BeginPass leaves the pass's states in
// force; it opens no level of the cache's state stack.
//
// A view or world matrix without an inverse leaves "EyePosition" and
// "InverseTransposeWorldMatrix" as they were.
//
// Thread: render thread only.
#pragma once

#include "Engine/Effect.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class CResourceManager;

class CEffectControl
{
public:
    // Empty effect and technique, no cache yet, semantics registered.
    CEffectControl();

    // Copies the effect in and forces a new selection; attaches the
    // process-wide state cache on first use.
    void SetEffect(const Effect& effect);
    // Store the parameter and, when the selected technique has a variable of
    // that name, bind it and write it at once. SetInteger also forces a new
    // selection (and expansion of a meta effect).
    void SetVector(const std::string& name, const D3DXVECTOR4& value);
    void SetTexture(const std::string& name, IDirect3DBaseTexture9* texture);
    void SetInteger(const std::string& name, int value);

    // Selects first when needed; the number of passes of the selected technique.
    int GetPassCount();
    // Selects first when needed, refreshes every bound variable (Update),
    // calls the technique's pre-apply callback and applies the pass when the
    // index is in range.
    void BeginPass(int index);
    Technique& GetTechnique() { return m_Technique; }

    // Inside one level of the cache's stack: rebuilds a meta effect, then
    // tries each technique in order (all its passes applied and validated);
    // the first valid one is selected. None: logs
    // "FAILED to find valid technique: %s effect!\n" and keeps the last one
    // tried. The pop restores the cached states; the shaders, vertex
    // declaration and textures bound before are bound again.
    void SelectTechnique();
    // Expands a meta effect with the integer parameters and compiles it.
    void RebuildMetaEffect();
    // Rebuilds the semantic, vector, texture and integer bindings for the
    // selected technique (names it has no variable for are skipped).
    void BindParameters();
    // Copies the view, projection and world transforms from the cache and
    // writes every bound value.
    void Update();

    bool IsTechniqueSelected() const { return m_bTechniqueSelected; }
    const Effect& GetEffect() const { return m_Effect; }

private:
    using SemanticCallback = void (CEffectControl::*)(const EffectVariablePtr&);

    void RegisterSemantics();
    void UpdateWorldViewProjectionMatrix(const EffectVariablePtr& variable);
    void UpdateEyePosition(const EffectVariablePtr& variable);
    void UpdateWorldMatrix(const EffectVariablePtr& variable);
    void UpdateInverseTransposeWorldMatrix(const EffectVariablePtr& variable);
    void UpdateViewProjectionMatrix(const EffectVariablePtr& variable);
    void UpdateWorldViewMatrix(const EffectVariablePtr& variable);
    void UpdateFogColor(const EffectVariablePtr& variable);
    void UpdateFogDensity(const EffectVariablePtr& variable);

    template <class Value>
    using Bindings = std::vector<std::pair<EffectVariablePtr, Value>>;
    template <class Value, class Store>
    void SetParameter(std::map<std::string, Value>& parameters, std::map<std::string, std::size_t>& index,
                      Bindings<Value>& bindings, const std::string& name, const Value& value, Store store);
    template <class Value>
    void BindNamed(const std::map<std::string, Value>& parameters, std::map<std::string, std::size_t>& index,
                   Bindings<Value>& bindings);

    // Member callbacks rather than closures, so copies of a control stay
    // bound to themselves.
    std::map<std::string, SemanticCallback> m_Semantics;
    Effect m_Effect;
    Technique m_Technique;
    std::vector<std::pair<EffectVariablePtr, SemanticCallback>> m_SemanticBindings;
    Bindings<D3DXVECTOR4> m_VectorBindings;
    Bindings<IDirect3DBaseTexture9*> m_TextureBindings;
    Bindings<int> m_IntegerBindings;
    CResourceManager* m_pCache = nullptr;
    D3DXMATRIX m_View, m_Projection, m_World;
    std::map<std::string, D3DXVECTOR4> m_VectorParameters;
    std::map<std::string, IDirect3DBaseTexture9*> m_TextureParameters;  // borrowed
    std::map<std::string, int> m_IntegerParameters;
    std::map<std::string, std::size_t> m_VectorBindingIndex;
    std::map<std::string, std::size_t> m_TextureBindingIndex;
    std::map<std::string, std::size_t> m_IntegerBindingIndex;
    bool m_bTechniqueSelected = false;
};
