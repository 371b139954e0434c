#include "Graphics/EffectControl.h"

#include "Graphics/ResourceManager.h"
#include "Platform/ComRef.h"
#include "Utils/Log.h"

#include <array>

namespace {

// What the passes set on the device itself, outside the state cache: the
// shaders, the vertex declaration and the stage textures. Validation applies
// every pass of every candidate, so without this the next draw of whoever
// else uses the device would run through a candidate's shaders and textures.
class DeviceBindings
{
public:
    explicit DeviceBindings(IDirect3DDevice9* device) : m_pDevice(device)
    {
        if (!m_pDevice)
            return;
        IDirect3DPixelShader9* pixel = nullptr;
        if (SUCCEEDED(m_pDevice->GetPixelShader(&pixel)))
            Adopt(m_PixelShader, pixel);
        IDirect3DVertexShader9* vertex = nullptr;
        if (SUCCEEDED(m_pDevice->GetVertexShader(&vertex)))
            Adopt(m_VertexShader, vertex);
        IDirect3DVertexDeclaration9* declaration = nullptr;
        if (SUCCEEDED(m_pDevice->GetVertexDeclaration(&declaration)))
            Adopt(m_Declaration, declaration);
        for (DWORD stage = 0; stage < kStages; ++stage) {
            IDirect3DBaseTexture9* texture = nullptr;
            if (SUCCEEDED(m_pDevice->GetTexture(stage, &texture)))
                Adopt(m_Textures[stage], texture);
        }
    }

    void Restore() const
    {
        if (!m_pDevice)
            return;
        m_pDevice->SetPixelShader(m_PixelShader.Get());
        m_pDevice->SetVertexShader(m_VertexShader.Get());
        m_pDevice->SetVertexDeclaration(m_Declaration.Get());
        for (DWORD stage = 0; stage < kStages; ++stage)
            m_pDevice->SetTexture(stage, m_Textures[stage].Get());
    }

private:
    static constexpr DWORD kStages = CResourceManager::kStageCount;

    // The getters hand over a reference of the caller's own.
    template <class T>
    static void Adopt(CComRef<T>& holder, T* object)
    {
        holder.Reset(object);
        if (object)
            object->Release();
    }

    IDirect3DDevice9* m_pDevice;
    CComRef<IDirect3DPixelShader9> m_PixelShader;
    CComRef<IDirect3DVertexShader9> m_VertexShader;
    CComRef<IDirect3DVertexDeclaration9> m_Declaration;
    std::array<CComRef<IDirect3DBaseTexture9>, kStages> m_Textures;
};

} // namespace

CEffectControl::CEffectControl()
{
    RegisterSemantics();
}

void CEffectControl::RegisterSemantics()
{
    m_Semantics["WorldViewProjectionMatrix"] = &CEffectControl::UpdateWorldViewProjectionMatrix;
    m_Semantics["EyePosition"] = &CEffectControl::UpdateEyePosition;
    m_Semantics["WorldMatrix"] = &CEffectControl::UpdateWorldMatrix;
    m_Semantics["InverseTransposeWorldMatrix"] = &CEffectControl::UpdateInverseTransposeWorldMatrix;
    m_Semantics["ViewProjectionMatrix"] = &CEffectControl::UpdateViewProjectionMatrix;
    m_Semantics["WorldViewMatrix"] = &CEffectControl::UpdateWorldViewMatrix;
    m_Semantics["FogColor"] = &CEffectControl::UpdateFogColor;
    m_Semantics["FogDensity"] = &CEffectControl::UpdateFogDensity;
}

//--- Parameters -------------------------------------------------------------------

void CEffectControl::SetEffect(const Effect& effect)
{
    if (!m_pCache)
        m_pCache = CResourceManager::GetInstance();
    m_Effect = effect;
    m_bTechniqueSelected = false;
}

template <class Value, class Store>
void CEffectControl::SetParameter(std::map<std::string, Value>& parameters, std::map<std::string, std::size_t>& index,
                                  Bindings<Value>& bindings, const std::string& name, const Value& value, Store store)
{
    parameters[name] = value;
    // A name the technique does not use waits for the next BindParameters.
    EffectVariablePtr variable = m_Technique.FindVariable(name);
    if (!variable)
        return;
    auto found = index.find(name);
    if (found != index.end()) {
        bindings[found->second].second = value;
    } else {
        index.emplace(name, bindings.size());
        bindings.emplace_back(variable, value);
    }
    store(*variable, value);
}

void CEffectControl::SetVector(const std::string& name, const D3DXVECTOR4& value)
{
    SetParameter(m_VectorParameters, m_VectorBindingIndex, m_VectorBindings, name, value,
                 [](EffectVariable& variable, const D3DXVECTOR4& v) { variable.SetVector(&v.x); });
}

void CEffectControl::SetTexture(const std::string& name, IDirect3DBaseTexture9* texture)
{
    SetParameter(m_TextureParameters, m_TextureBindingIndex, m_TextureBindings, name, texture,
                 [](EffectVariable& variable, IDirect3DBaseTexture9* t) { variable.SetTexture(t); });
}

void CEffectControl::SetInteger(const std::string& name, int value)
{
    m_IntegerParameters[name] = value;
    // The next pass expands a meta effect again with the new integers.
    m_bTechniqueSelected = false;
    SetParameter(m_IntegerParameters, m_IntegerBindingIndex, m_IntegerBindings, name, value,
                 [](EffectVariable& variable, int v) { variable.SetDWORD(static_cast<DWORD>(v)); });
}

//--- Rendering ----------------------------------------------------------------------

int CEffectControl::GetPassCount()
{
    if (!m_bTechniqueSelected)
        SelectTechnique();
    return m_Technique.GetPassCount();
}

void CEffectControl::BeginPass(int index)
{
    if (!m_bTechniqueSelected)
        SelectTechnique();
    Update();
    m_Technique.ApplyPass(index);
}

void CEffectControl::SelectTechnique()
{
    // Calls out of order (before SetEffect) still find a cache.
    if (!m_pCache)
        m_pCache = CResourceManager::GetInstance();
    IDirect3DDevice9* device = m_pCache->GetDevice();
    const DeviceBindings bindings(device);
    m_pCache->PushStates();
    RebuildMetaEffect();
    if (!m_Effect.m_Techniques.empty()) {
        bool selected = false;
        for (const Technique& candidate : m_Effect.m_Techniques) {
            m_Technique = candidate;
            BindParameters();
            Update();
            // Every pass is applied and validated, on top of the states the
            // earlier passes left, as a draw would see them.
            bool valid = true;
            for (int i = 0; i < m_Technique.GetPassCount(); ++i) {
                if (m_Technique.GetPreApplyCallback())
                    m_Technique.GetPreApplyCallback()(m_Technique);
                m_Technique.GetPass(i).Apply();
                DWORD passes = 0;
                if (!device || FAILED(device->ValidateDevice(&passes)))
                    valid = false;
            }
            if (valid) {
                selected = true;
                break;
            }
        }
        if (!selected)
            LogPrintf(&g_Log, "FAILED to find valid technique: %s effect!\n", m_Effect.GetName().c_str());
    }
    m_bTechniqueSelected = true;
    m_pCache->PopStates();
    bindings.Restore();
}

void CEffectControl::RebuildMetaEffect()
{
    if (!m_Effect.IsMeta())
        return;
    m_Effect.m_MetaText.ClearOutput();
    m_Effect.m_bCompiled = false;
    m_Effect.m_bCompileFailed = false;
    g_MetaTextSourceName = m_Effect.GetFileName();
    m_Effect.m_MetaText.Update(m_IntegerParameters);
    // One compilation: a failed one leaves the flag clear and must not loop.
    if (!m_Effect.m_bCompiled)
        m_Effect.CompileMetaText();
}

template <class Value>
void CEffectControl::BindNamed(const std::map<std::string, Value>& parameters,
                               std::map<std::string, std::size_t>& index, Bindings<Value>& bindings)
{
    bindings.clear();
    index.clear();
    for (const auto& [name, value] : parameters) {
        if (EffectVariablePtr variable = m_Technique.FindVariable(name)) {
            index.emplace(name, bindings.size());
            bindings.emplace_back(std::move(variable), value);
        }
    }
}

void CEffectControl::BindParameters()
{
    m_SemanticBindings.clear();
    for (const auto& [name, callback] : m_Semantics)
        if (EffectVariablePtr variable = m_Technique.FindVariable(name))
            m_SemanticBindings.emplace_back(std::move(variable), callback);
    BindNamed(m_VectorParameters, m_VectorBindingIndex, m_VectorBindings);
    BindNamed(m_TextureParameters, m_TextureBindingIndex, m_TextureBindings);
    BindNamed(m_IntegerParameters, m_IntegerBindingIndex, m_IntegerBindings);
}

void CEffectControl::Update()
{
    if (m_pCache) {
        m_View = *m_pCache->GetTransform(D3DTS_VIEW);
        m_Projection = *m_pCache->GetTransform(D3DTS_PROJECTION);
        m_World = *m_pCache->GetTransform(D3DTS_WORLD);
    }
    for (const auto& [variable, callback] : m_SemanticBindings)
        (this->*callback)(variable);
    for (const auto& [variable, value] : m_VectorBindings)
        variable->SetVector(&value.x);
    for (const auto& [variable, texture] : m_TextureBindings)
        variable->SetTexture(texture);
    for (const auto& [variable, value] : m_IntegerBindings)
        variable->SetDWORD(static_cast<DWORD>(value));
}

//--- Semantics ------------------------------------------------------------------------
// Matrices go out transposed: a shader reads them as four column registers.

namespace {

void SetTransposed(const EffectVariablePtr& variable, const D3DXMATRIX& matrix)
{
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &matrix);
    variable->SetMatrix(&transposed);
}

} // namespace

void CEffectControl::UpdateWorldViewProjectionMatrix(const EffectVariablePtr& variable)
{
    SetTransposed(variable, m_World * m_View * m_Projection);
}

void CEffectControl::UpdateEyePosition(const EffectVariablePtr& variable)
{
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &m_View))
        return;
    const float eye[4] = {inverse._41, inverse._42, inverse._43, 1.0f};
    variable->SetVector(eye);
}

void CEffectControl::UpdateWorldMatrix(const EffectVariablePtr& variable)
{
    SetTransposed(variable, m_World);
}

void CEffectControl::UpdateInverseTransposeWorldMatrix(const EffectVariablePtr& variable)
{
    // The transpose of the inverse transpose: the inverse itself.
    D3DXMATRIX inverse;
    if (D3DXMatrixInverse(&inverse, nullptr, &m_World))
        variable->SetMatrix(&inverse);
}

void CEffectControl::UpdateViewProjectionMatrix(const EffectVariablePtr& variable)
{
    SetTransposed(variable, m_View * m_Projection);
}

void CEffectControl::UpdateWorldViewMatrix(const EffectVariablePtr& variable)
{
    SetTransposed(variable, m_World * m_View);
}

void CEffectControl::UpdateFogColor(const EffectVariablePtr& variable)
{
    if (m_pCache)
        variable->SetDWORD(m_pCache->GetRenderState(D3DRS_FOGCOLOR));
}

void CEffectControl::UpdateFogDensity(const EffectVariablePtr& variable)
{
    if (!m_pCache)
        return;
    const float density = DwordToFloat(m_pCache->GetRenderState(D3DRS_FOGDENSITY));
    const float all[4] = {density, density, density, density};
    variable->SetVector(all);
}
