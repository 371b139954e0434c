/*
 * Implements ID3DXEffect over a text that D3DXEffectText::Read has already parsed into parameters,
 * techniques and passes. D3DXCreateEffect reads the text, builds a CEffect and compiles each
 * pass's shaders, and on any failure it returns the collected messages in an ID3DXBuffer. The
 * effect stores parameter values itself, with one Value per parameter at the same index. BeginPass
 * and CommitChanges push those values through each pass's constant tables and sampler stages.
 * Calls must follow Begin, BeginPass, CommitChanges as needed, EndPass, End; Begin can save the
 * device state that the technique's passes touch, and End restores it.
 */
#include "Platform/D3DX/D3DXEffect.h"

#include "Platform/D3DX/D3DXEffectText.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using D3DXEffectText::Parameter;

// Compares case-insensitively, rejecting a length mismatch first; for example
// "worldviewprojection" matches "WorldViewProjection". Each char is cast to unsigned char before
// toupper, because a negative char value is undefined for toupper.
bool SameSemantic(const std::string& a, const char* b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Leaves *ppErrors null when there is no text or the buffer cannot be made. Otherwise it copies
// the text with its terminator, hence size + 1.
void SetErrors(ID3DXBuffer** ppErrors, const std::string& text)
{
    if (!ppErrors)
        return;
    *ppErrors = nullptr;
    if (text.empty())
        return;
    ID3DXBuffer* buffer = nullptr;
    if (SUCCEEDED(D3DXCreateBuffer(static_cast<DWORD>(text.size() + 1), &buffer)))
    {
        std::memcpy(buffer->GetBufferPointer(), text.c_str(), text.size() + 1);
        *ppErrors = buffer;
    }
}

// strnlen is bounded by the buffer size, so a message buffer without a terminator is still read
// only within its bounds.
std::string BufferText(ID3DXBuffer* buffer)
{
    if (!buffer)
        return {};
    const char* p = static_cast<const char*>(buffer->GetBufferPointer());
    return std::string(p, strnlen(p, buffer->GetBufferSize()));
}

class CEffect final : public ID3DXEffect
{
public:
    // Per-pass compiled objects, each holding one reference released in the destructor; a stage
    // the pass does not compile stays null.
    struct Shaders
    {
        IDirect3DVertexShader9* vs = nullptr;
        IDirect3DPixelShader9* ps = nullptr;
        ID3DXConstantTable* vsTable = nullptr;
        ID3DXConstantTable* psTable = nullptr;
    };

    // Sixteen floats are enough for a 4x4 matrix, the largest numeric value; texture holds a
    // reference of its own, released when replaced or at destruction.
    struct Value
    {
        float f[16] = {};
        IDirect3DBaseTexture9* texture = nullptr;
    };

    CEffect(IDirect3DDevice9* device, D3DXEffectText::Text text) : m_pDevice(device), m_Text(std::move(text))
    {
        m_pDevice->AddRef();
        // m_Values is filled in parameter order, so m_Values[i] always belongs to
        // m_Text.parameters[i]; Find relies on that index match.
        for (const Parameter& p : m_Text.parameters)
        {
            Value v;
            std::copy(std::begin(p.initial), std::end(p.initial), v.f);
            m_Values.push_back(v);
        }
        for (const auto& technique : m_Text.techniques)
        {
            m_TechniqueNames.push_back(technique.name);
            // Sized to each technique's pass count, so m_PassShaders[t][p] lines up with
            // m_Text.techniques[t].passes[p].
            m_PassShaders.emplace_back(technique.passes.size());
        }
    }

    // Compiles every pass's shaders; false with the compiler's messages.
    bool Compile(const D3DXMACRO* defines, std::string& errors)
    {
        std::map<std::pair<std::string, std::string>, std::pair<IUnknown*, ID3DXConstantTable*>> compiled;
        for (std::size_t t = 0; t < m_Text.techniques.size(); ++t)
            for (std::size_t p = 0; p < m_Text.techniques[t].passes.size(); ++p)
            {
                const auto& pass = m_Text.techniques[t].passes[p];
                Shaders& shaders = m_PassShaders[t][p];
                for (int stage = 0; stage < 2; ++stage)
                {
                    const std::string& profile = stage == 0 ? pass.vsProfile : pass.psProfile;
                    const std::string& entry = stage == 0 ? pass.vsEntry : pass.psEntry;
                    // An empty profile means the pass assigns no shader for this stage; BeginPass
                    // then leaves the device's shader for it unchanged.
                    if (profile.empty())
                        continue;
                    ID3DXBuffer* code = nullptr;
                    ID3DXBuffer* messages = nullptr;
                    ID3DXConstantTable* table = nullptr;
                    HRESULT hr = D3DXCompileShader(m_Text.hlsl.c_str(), static_cast<UINT>(m_Text.hlsl.size()), defines,
                                                   nullptr, entry.c_str(), profile.c_str(), 0, &code, &messages, &table);
                    if (FAILED(hr))
                    {
                        // The compiler's own messages come first, then one line naming the pass
                        // and its line in the effect text. Shaders already created stay in
                        // m_PassShaders, and the destructor releases them.
                        errors += BufferText(messages);
                        errors += "effect(" + std::to_string(pass.line) + ",1): error: pass \"" + pass.name +
                                  "\": " + entry + " does not compile as " + profile + "\n";
                        if (messages)
                            messages->Release();
                        return false;
                    }
                    if (messages)
                        messages->Release();
                    const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
                    if (stage == 0)
                        hr = m_pDevice->CreateVertexShader(tokens, &shaders.vs);
                    else
                        hr = m_pDevice->CreatePixelShader(tokens, &shaders.ps);
                    // The token buffer is needed only to create the shader, so it is released here
                    // whether or not creation succeeds.
                    code->Release();
                    if (FAILED(hr))
                    {
                        // The table is not stored yet at this point, so it is released here rather
                        // than by the destructor.
                        if (table)
                            table->Release();
                        errors += "effect(" + std::to_string(pass.line) + ",1): error: pass \"" + pass.name +
                                  "\": the device refuses the " + profile + " shader\n";
                        return false;
                    }
                    (stage == 0 ? shaders.vsTable : shaders.psTable) = table;
                }
            }
        return true;
    }

    // ---- IUnknown ----
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        if (!(riid == IID_IUnknown))
            return E_NOINTERFACE;
        AddRef();
        *ppvObject = static_cast<IUnknown*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_Count; }
    ULONG Release() override
    {
        const ULONG count = --m_Count;
        if (count == 0)
            delete this;
        return count;
    }

    // ---- Description and handles ----
    HRESULT GetDesc(D3DXEFFECT_DESC* pDesc) override
    {
        if (!pDesc)
            return D3DERR_INVALIDCALL;
        pDesc->Creator = "Brindlecourt effect reader";
        pDesc->Parameters = static_cast<UINT>(m_Text.parameters.size());
        pDesc->Techniques = static_cast<UINT>(m_Text.techniques.size());
        pDesc->Functions = 0;
        return S_OK;
    }

    HRESULT GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* pDesc) override
    {
        const int i = Find(h);
        if (i < 0 || !pDesc)
            return D3DERR_INVALIDCALL;
        const Parameter& p = m_Text.parameters[static_cast<std::size_t>(i)];
        *pDesc = {};
        // Name and Semantic point into the effect's own strings, valid while the effect lives.
        // Bytes counts 4 per float, so float4x4 gives 4*4*4 = 64; object parameters report 4.
        pDesc->Name = p.name.c_str();
        pDesc->Semantic = p.semantic.empty() ? nullptr : p.semantic.c_str();
        pDesc->Class = p.cls;
        pDesc->Type = p.type;
        pDesc->Rows = p.rows;
        pDesc->Columns = p.columns;
        pDesc->Bytes = p.cls == D3DXPC_OBJECT ? 4 : p.rows * p.columns * 4;
        return S_OK;
    }

    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override
    {
        // There are no struct members or array elements, so any non-null parent gives null.
        if (parent || index >= m_Text.parameters.size())
            return nullptr;
        // The handle is the name string's own pointer; Find matches it by address first.
        return m_Text.parameters[index].name.c_str();
    }
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR pName) override
    {
        if (parent || !pName)
            return nullptr;
        for (const Parameter& p : m_Text.parameters)
            if (p.name == pName)
                return p.name.c_str();
        return nullptr;
    }
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR pSemantic) override
    {
        if (parent || !pSemantic)
            return nullptr;
        for (const Parameter& p : m_Text.parameters)
            if (!p.semantic.empty() && SameSemantic(p.semantic, pSemantic))
                return p.name.c_str();
        return nullptr;
    }
    D3DXHANDLE GetTechnique(UINT index) override
    {
        // Technique handles point into m_TechniqueNames, a separate copy of the names, so
        // FindTechnique compares against these pointers.
        return index < m_TechniqueNames.size() ? m_TechniqueNames[index].c_str() : nullptr;
    }
    D3DXHANDLE GetTechniqueByName(LPCSTR pName) override
    {
        for (const std::string& name : m_TechniqueNames)
            if (pName && name == pName)
                return name.c_str();
        return nullptr;
    }
    D3DXHANDLE GetPass(D3DXHANDLE hTechnique, UINT index) override
    {
        const int t = FindTechnique(hTechnique);
        if (t < 0 || index >= m_Text.techniques[static_cast<std::size_t>(t)].passes.size())
            return nullptr;
        return m_Text.techniques[static_cast<std::size_t>(t)].passes[index].name.c_str();
    }
    HRESULT SetTechnique(D3DXHANDLE hTechnique) override
    {
        const int t = FindTechnique(hTechnique);
        // Rejected between Begin and End, because the pass count returned and any saved state
        // belong to the technique chosen at Begin.
        if (t < 0 || m_bInBegin)
            return D3DERR_INVALIDCALL;
        m_Technique = static_cast<std::size_t>(t);
        return S_OK;
    }
    D3DXHANDLE GetCurrentTechnique() override { return m_TechniqueNames[m_Technique].c_str(); }

    // ---- Values ----
    HRESULT SetFloat(D3DXHANDLE h, FLOAT f) override
    {
        Value* v = Numeric(h);
        if (!v)
            return D3DERR_INVALIDCALL;
        // The other fifteen floats are zeroed, so GetVector or GetMatrix afterwards read zeros
        // beyond the first float.
        std::fill(std::begin(v->f), std::end(v->f), 0.0f);
        v->f[0] = f;
        return S_OK;
    }
    HRESULT GetFloat(D3DXHANDLE h, FLOAT* pf) override
    {
        Value* v = Numeric(h);
        if (!v || !pf)
            return D3DERR_INVALIDCALL;
        *pf = v->f[0];
        return S_OK;
    }
    HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* pVector) override
    {
        Value* v = Numeric(h);
        if (!v || !pVector)
            return D3DERR_INVALIDCALL;
        std::fill(std::begin(v->f), std::end(v->f), 0.0f);
        // Only the first four floats carry the vector; the rest are zeroed as in SetFloat.
        std::memcpy(v->f, &pVector->x, sizeof(float) * 4);
        return S_OK;
    }
    HRESULT GetVector(D3DXHANDLE h, D3DXVECTOR4* pVector) override
    {
        Value* v = Numeric(h);
        if (!v || !pVector)
            return D3DERR_INVALIDCALL;
        std::memcpy(&pVector->x, v->f, sizeof(float) * 4);
        return S_OK;
    }
    HRESULT SetMatrix(D3DXHANDLE h, const D3DXMATRIX* pMatrix) override
    {
        Value* v = Numeric(h);
        if (!v || !pMatrix)
            return D3DERR_INVALIDCALL;
        std::memcpy(v->f, &pMatrix->_11, sizeof(float) * 16);
        return S_OK;
    }
    HRESULT GetMatrix(D3DXHANDLE h, D3DXMATRIX* pMatrix) override
    {
        Value* v = Numeric(h);
        if (!v || !pMatrix)
            return D3DERR_INVALIDCALL;
        std::memcpy(&pMatrix->_11, v->f, sizeof(float) * 16);
        return S_OK;
    }
    HRESULT SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* pTexture) override
    {
        const int i = Find(h);
        if (i < 0 || !m_Text.parameters[static_cast<std::size_t>(i)].IsTexture())
            return D3DERR_INVALIDCALL;
        Value& v = m_Values[static_cast<std::size_t>(i)];
        // The new texture gets its reference before the old one is released, so setting the same
        // texture again cannot drop its last reference.
        if (pTexture)
            pTexture->AddRef();
        if (v.texture)
            v.texture->Release();
        v.texture = pTexture;
        return S_OK;
    }
    HRESULT GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** ppTexture) override
    {
        const int i = Find(h);
        if (i < 0 || !ppTexture || !m_Text.parameters[static_cast<std::size_t>(i)].IsTexture())
            return D3DERR_INVALIDCALL;
        *ppTexture = m_Values[static_cast<std::size_t>(i)].texture;
        // The caller receives a reference of its own and must release it.
        if (*ppTexture)
            (*ppTexture)->AddRef();
        return S_OK;
    }

    // ---- Drawing ----
    HRESULT Begin(UINT* pPasses, DWORD flags) override
    {
        if (m_bInBegin)
            return D3DERR_INVALIDCALL;
        m_bInBegin = true;
        // Only D3DXFX_DONOTSAVESTATE is tested. The choice is kept in m_bSave so End, and the
        // destructor, know whether there is saved state to restore.
        m_bSave = (flags & D3DXFX_DONOTSAVESTATE) == 0;
        if (m_bSave)
            SaveState();
        if (pPasses)
            *pPasses = static_cast<UINT>(m_Text.techniques[m_Technique].passes.size());
        return S_OK;
    }
    HRESULT BeginPass(UINT pass) override
    {
        // Requires Begin and no open pass; a second BeginPass without EndPass fails.
        if (!m_bInBegin || m_Pass >= 0 || pass >= m_Text.techniques[m_Technique].passes.size())
            return D3DERR_INVALIDCALL;
        m_Pass = static_cast<int>(pass);
        const auto& desc = m_Text.techniques[m_Technique].passes[pass];
        const Shaders& shaders = m_PassShaders[m_Technique][pass];
        if (!desc.vsProfile.empty())
            m_pDevice->SetVertexShader(shaders.vs);
        if (!desc.psProfile.empty())
            m_pDevice->SetPixelShader(shaders.ps);
        for (const auto& [state, value] : desc.renderStates)
            m_pDevice->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value);
        // Sampler states come from the sampler_state block of each sampler that this pass's pixel
        // shader reads, set on the register stage the compiler assigned.
        for (const auto& [sampler, p] : Samplers(shaders))
            for (const auto& [state, value] : p->samplerStates)
                m_pDevice->SetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(state), value);
        // Constants and textures are sent by the same code as CommitChanges, so a value set before
        // BeginPass takes effect at the pass start.
        return CommitChanges();
    }
    HRESULT CommitChanges() override
    {
        if (m_Pass < 0)
            return D3DERR_INVALIDCALL;
        const Shaders& shaders = m_PassShaders[m_Technique][static_cast<std::size_t>(m_Pass)];
        // All numeric parameters are sent on each call, not only changed ones. Each is looked up
        // by name in both stage tables, and a shader that does not declare it is skipped.
        for (std::size_t i = 0; i < m_Text.parameters.size(); ++i)
        {
            const Parameter& p = m_Text.parameters[i];
            if (p.cls == D3DXPC_OBJECT)
                continue;
            for (ID3DXConstantTable* table : {shaders.vsTable, shaders.psTable})
            {
                if (!table)
                    continue;
                const D3DXHANDLE c = table->GetConstantByName(nullptr, p.name.c_str());
                if (!c)
                    continue;
                const Value& v = m_Values[i];
                if (p.cls == D3DXPC_MATRIX_ROWS)
                {
                    D3DXMATRIX m;
                    std::memcpy(&m._11, v.f, sizeof(float) * 16);
                    table->SetMatrix(m_pDevice, c, &m);
                }
                else
                    table->SetFloatArray(m_pDevice, c, v.f, p.columns);
            }
        }
        for (const auto& [sampler, p] : Samplers(shaders))
        {
            // The sampler's Texture = <name> is resolved by name each time; an unknown name binds
            // null to that stage.
            const int t = Find(p->samplerTexture.c_str());
            m_pDevice->SetTexture(sampler, t < 0 ? nullptr : m_Values[static_cast<std::size_t>(t)].texture);
        }
        return S_OK;
    }
    HRESULT EndPass() override
    {
        if (m_Pass < 0)
            return D3DERR_INVALIDCALL;
        // Render and sampler states stay as the pass set them; only End restores saved state.
        m_Pass = -1;
        return S_OK;
    }
    HRESULT End() override
    {
        if (!m_bInBegin)
            return D3DERR_INVALIDCALL;
        // Also closes an open pass, so End without EndPass is accepted.
        m_Pass = -1;
        m_bInBegin = false;
        if (m_bSave)
            RestoreState();
        return S_OK;
    }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override
    {
        if (!ppDevice)
            return D3DERR_INVALIDCALL;
        // The caller receives a reference and must release it.
        m_pDevice->AddRef();
        *ppDevice = m_pDevice;
        return S_OK;
    }
    HRESULT OnLostDevice() override { return S_OK; }
    HRESULT OnResetDevice() override { return S_OK; }

private:
    ~CEffect() override
    {
        // An effect released inside Begin/End still returns the device to its saved state.
        if (m_bInBegin && m_bSave)
            RestoreState();
        for (Value& v : m_Values)
            if (v.texture)
                v.texture->Release();
        for (auto& passes : m_PassShaders)
            for (Shaders& s : passes)
            {
                if (s.vs)
                    s.vs->Release();
                if (s.ps)
                    s.ps->Release();
                if (s.vsTable)
                    s.vsTable->Release();
                if (s.psTable)
                    s.psTable->Release();
            }
        m_pDevice->Release();
    }

    // A handle is first matched by address against the name strings this effect hands out, then
    // compared as a name, so a caller's own copy of a name also works. Null gives -1.
    int Find(D3DXHANDLE h) const
    {
        if (!h)
            return -1;
        for (std::size_t i = 0; i < m_Text.parameters.size(); ++i)
            if (m_Text.parameters[i].name.c_str() == h)
                return static_cast<int>(i);
        for (std::size_t i = 0; i < m_Text.parameters.size(); ++i)
            if (m_Text.parameters[i].name == h)
                return static_cast<int>(i);
        return -1;
    }
    int FindTechnique(D3DXHANDLE h) const
    {
        for (std::size_t i = 0; h && i < m_TechniqueNames.size(); ++i)
            if (m_TechniqueNames[i].c_str() == h || m_TechniqueNames[i] == h)
                return static_cast<int>(i);
        return -1;
    }
    Value* Numeric(D3DXHANDLE h)
    {
        const int i = Find(h);
        // Object parameters such as textures and samplers are refused, so the float setters and
        // getters cannot write their Value.
        if (i < 0 || m_Text.parameters[static_cast<std::size_t>(i)].cls == D3DXPC_OBJECT)
            return nullptr;
        return &m_Values[static_cast<std::size_t>(i)];
    }

    // The pixel-shader sampler stages this pass reads, with their parameters.
    std::vector<std::pair<DWORD, const Parameter*>> Samplers(const Shaders& shaders) const
    {
        std::vector<std::pair<DWORD, const Parameter*>> out;
        // Only the pixel-shader table is searched, so vertex-shader samplers never appear.
        if (!shaders.psTable)
            return out;
        for (const Parameter& p : m_Text.parameters)
        {
            if (!p.IsSampler())
                continue;
            const D3DXHANDLE c = shaders.psTable->GetConstantByName(nullptr, p.name.c_str());
            D3DXCONSTANT_DESC desc{};
            UINT count = 1;
            // A sampler counts only when the pixel shader declares it and the compiler placed it
            // in the sampler register set; RegisterIndex is the stage number.
            if (c && SUCCEEDED(shaders.psTable->GetConstantDesc(c, &desc, &count)) &&
                desc.RegisterSet == D3DXRS_SAMPLER)
                out.emplace_back(desc.RegisterIndex, &p);
        }
        return out;
    }

    // What the current technique's passes change, as it stands now.
    void SaveState()
    {
        m_SavedRender.clear();
        m_SavedSampler.clear();
        m_SavedTextures.clear();
        // Sets merge what all passes touch, so a state that several passes change is read once and
        // restored once, whichever passes actually run.
        std::set<DWORD> states;
        std::set<std::pair<DWORD, DWORD>> samplerStates;
        std::set<DWORD> stages;
        for (std::size_t p = 0; p < m_Text.techniques[m_Technique].passes.size(); ++p)
        {
            for (const auto& [state, value] : m_Text.techniques[m_Technique].passes[p].renderStates)
                states.insert(state);
            for (const auto& [sampler, param] : Samplers(m_PassShaders[m_Technique][p]))
            {
                stages.insert(sampler);
                for (const auto& [state, value] : param->samplerStates)
                    samplerStates.insert({sampler, state});
            }
        }
        for (DWORD state : states)
        {
            DWORD value = 0;
            m_pDevice->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &value);
            m_SavedRender.emplace_back(state, value);
        }
        for (const auto& [sampler, state] : samplerStates)
        {
            DWORD value = 0;
            m_pDevice->GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(state), &value);
            m_SavedSampler.push_back({sampler, state, value});
        }
        for (DWORD stage : stages)
        {
            IDirect3DBaseTexture9* texture = nullptr;
            // GetTexture and the shader getters below each add a reference; RestoreState releases
            // them after putting them back.
            m_pDevice->GetTexture(stage, &texture);
            m_SavedTextures.emplace_back(stage, texture);
        }
        m_pDevice->GetVertexShader(&m_pSavedVS);
        m_pDevice->GetPixelShader(&m_pSavedPS);
    }
    void RestoreState()
    {
        for (const auto& [state, value] : m_SavedRender)
            m_pDevice->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value);
        for (const SavedSampler& s : m_SavedSampler)
            m_pDevice->SetSamplerState(s.sampler, static_cast<D3DSAMPLERSTATETYPE>(s.state), s.value);
        for (auto& [stage, texture] : m_SavedTextures)
        {
            m_pDevice->SetTexture(stage, texture);
            if (texture)
                texture->Release();
        }
        // Cleared so a later Begin cannot see texture pointers whose references were already
        // released.
        m_SavedTextures.clear();
        m_pDevice->SetVertexShader(m_pSavedVS);
        m_pDevice->SetPixelShader(m_pSavedPS);
        if (m_pSavedVS)
            m_pSavedVS->Release();
        if (m_pSavedPS)
            m_pSavedPS->Release();
        m_pSavedVS = nullptr;
        m_pSavedPS = nullptr;
    }

    // One sampler state read before Begin, replayed by RestoreState.
    struct SavedSampler
    {
        DWORD sampler, state, value;
    };

    // Starts at 1 for the reference D3DXCreateEffect hands out; the object deletes itself when it
    // reaches 0.
    std::atomic<ULONG> m_Count{1};
    IDirect3DDevice9* m_pDevice;
    D3DXEffectText::Text m_Text;
    std::vector<Value> m_Values;
    std::vector<std::string> m_TechniqueNames;
    std::vector<std::vector<Shaders>> m_PassShaders;
    // Index of the current technique into m_Text.techniques, m_TechniqueNames and m_PassShaders; 0
    // after creation.
    std::size_t m_Technique = 0;
    bool m_bInBegin = false;
    bool m_bSave = false;
    // The open pass index, or -1 when no pass is open; CommitChanges and EndPass require it to be
    // 0 or more.
    int m_Pass = -1;
    std::vector<std::pair<DWORD, DWORD>> m_SavedRender;
    std::vector<SavedSampler> m_SavedSampler;
    std::vector<std::pair<DWORD, IDirect3DBaseTexture9*>> m_SavedTextures;
    IDirect3DVertexShader9* m_pSavedVS = nullptr;
    IDirect3DPixelShader9* m_pSavedPS = nullptr;
};

} // namespace

HRESULT D3DXCreateEffect(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT srcDataLen, const D3DXMACRO* pDefines,
                         ID3DXInclude* pInclude, DWORD /*flags*/, ID3DXEffectPool* pPool, ID3DXEffect** ppEffect,
                         ID3DXBuffer** ppCompilationErrors)
{
    if (ppCompilationErrors)
        *ppCompilationErrors = nullptr;
    // Include handlers and effect pools are refused; the flags argument is ignored.
    if (!pDevice || !pSrcData || !ppEffect || pInclude || pPool)
        return D3DERR_INVALIDCALL;
    *ppEffect = nullptr;
    std::string errors;
    D3DXEffectText::Text text;
    // The source ends at the first NUL or at srcDataLen, whichever comes first, so a terminated
    // text with its NUL counted in the length reads the same as one without.
    const std::string_view source(static_cast<const char*>(pSrcData), strnlen(static_cast<const char*>(pSrcData), srcDataLen));
    if (!D3DXEffectText::Read(source, pDefines, text, errors))
    {
        SetErrors(ppCompilationErrors, errors);
        return E_FAIL;
    }
    // The new object holds one reference. Release on a compile failure therefore deletes it, and
    // its destructor frees whatever shaders were created before the failure.
    CEffect* effect = new CEffect(pDevice, std::move(text));
    if (!effect->Compile(pDefines, errors))
    {
        effect->Release();
        SetErrors(ppCompilationErrors, errors);
        return E_FAIL;
    }
    *ppEffect = effect;
    return S_OK;
}
