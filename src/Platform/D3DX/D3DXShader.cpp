#include "Platform/D3DX/D3DXShader.h"

#include "Platform/D3DX/D3DXCounted.h"
#include "Platform/FilePath.h"

#include "Platform/Shader/ShaderCache.h"
#include "Platform/Shader/ShaderTokens.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace Platform::Shader;

//-----------------------------------------------------------------------------
// Buffers
//-----------------------------------------------------------------------------

using Platform::D3DX::CCounted;

class CBuffer : public CCounted<ID3DXBuffer>
{
public:
    explicit CBuffer(std::vector<unsigned char> bytes) : m_Bytes(std::move(bytes)) {}
    LPVOID GetBufferPointer() override { return m_Bytes.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(m_Bytes.size()); }

private:
    std::vector<unsigned char> m_Bytes;
};

ID3DXBuffer* MakeBuffer(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    return new CBuffer(std::vector<unsigned char>(bytes, bytes + size));
}

// Error text as D3DX hands it out: the text and a terminating zero.
ID3DXBuffer* MakeTextBuffer(const std::string& text)
{
    return MakeBuffer(text.c_str(), text.size() + 1);
}

//-----------------------------------------------------------------------------
// Constant tables
//-----------------------------------------------------------------------------

class CConstantTable : public CCounted<ID3DXConstantTable>
{
public:
    CConstantTable(std::vector<DWORD> tokens, const ShaderReflection& reflection)
        : m_Tokens(std::move(tokens)), m_Stage(reflection.stage)
    {
        m_Constants = reflection.constants;
        for (const ShaderSampler& sampler : reflection.samplers) {
            ShaderConstant constant;
            constant.name = sampler.name;
            constant.registerSet = RegisterSet::Sampler;
            constant.registerIndex = sampler.registerIndex;
            constant.registerCount = 1;
            constant.constantClass = ConstantClass::Object;
            constant.type = sampler.type;
            constant.explicitRegister = sampler.explicitRegister;
            m_Constants.push_back(constant);
        }
    }

    LPVOID GetBufferPointer() override { return m_Tokens.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(m_Tokens.size() * sizeof(DWORD)); }

    HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* pDesc) override
    {
        if (!pDesc)
            return D3DERR_INVALIDCALL;
        pDesc->Creator = "Brindlecourt shader translation";
        pDesc->Version = m_Tokens.empty() ? 0 : m_Tokens[0];
        pDesc->Constants = static_cast<UINT>(m_Constants.size());
        return D3D_OK;
    }

    HRESULT GetConstantDesc(D3DXHANDLE hConstant, D3DXCONSTANT_DESC* pDesc, UINT* pCount) override
    {
        const ShaderConstant* c = Find(hConstant);
        if (!c || !pCount)
            return D3DERR_INVALIDCALL;
        if (pDesc && *pCount >= 1) {
            pDesc->Name = c->name.c_str();
            pDesc->RegisterSet = static_cast<D3DXREGISTER_SET>(c->registerSet);
            pDesc->RegisterIndex = c->registerIndex;
            pDesc->RegisterCount = c->registerCount;
            pDesc->Class = static_cast<D3DXPARAMETER_CLASS>(c->constantClass);
            pDesc->Type = static_cast<D3DXPARAMETER_TYPE>(c->type);
            pDesc->Rows = c->rows;
            pDesc->Columns = c->columns;
            pDesc->Elements = c->elements;
            pDesc->StructMembers = c->structMembers;
            pDesc->Bytes = c->constantClass == ConstantClass::Object ? 4 : c->rows * c->columns * c->elements * 4;
            pDesc->DefaultValue = c->defaultValue.empty() ? nullptr : c->defaultValue.data();
        }
        *pCount = 1;
        return D3D_OK;
    }

    D3DXHANDLE GetConstant(D3DXHANDLE hConstant, UINT index) override
    {
        if (hConstant || index >= m_Constants.size())
            return nullptr;
        return m_Constants[index].name.c_str();
    }

    D3DXHANDLE GetConstantByName(D3DXHANDLE hConstant, LPCSTR pName) override
    {
        if (hConstant || !pName)
            return nullptr;
        const ShaderConstant* c = Find(pName);
        return c ? c->name.c_str() : nullptr;
    }

    HRESULT SetDefaults(IDirect3DDevice9* pDevice) override
    {
        if (!pDevice)
            return D3DERR_INVALIDCALL;
        for (const ShaderConstant& c : m_Constants)
            if (c.registerSet == RegisterSet::Float && !c.defaultValue.empty()) {
                const HRESULT hr = Write(pDevice, c, c.defaultValue.data(), c.defaultValue.size());
                if (FAILED(hr))
                    return hr;
            }
        return D3D_OK;
    }

    HRESULT SetFloatArray(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const FLOAT* pf, UINT count) override
    {
        const ShaderConstant* c = Find(hConstant);
        if (!pDevice || !c || (!pf && count) || c->registerSet != RegisterSet::Float)
            return D3DERR_INVALIDCALL;
        return Write(pDevice, *c, pf, count);
    }

    HRESULT SetFloat(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, FLOAT f) override
    {
        return SetFloatArray(pDevice, hConstant, &f, 1);
    }

    HRESULT SetVector(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const D3DXVECTOR4* pVector) override
    {
        if (!pVector)
            return D3DERR_INVALIDCALL;
        return SetFloatArray(pDevice, hConstant, &pVector->x, 4);
    }

    HRESULT SetMatrix(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const D3DXMATRIX* pMatrix) override
    {
        const ShaderConstant* c = Find(hConstant);
        if (!pMatrix || !c)
            return D3DERR_INVALIDCALL;
        // Register i holds column i of a column-major matrix, row i of a row-major one.
        float registers[16];
        const bool columns = c->constantClass == ConstantClass::MatrixColumns;
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                registers[r * 4 + k] = columns ? pMatrix->m[k][r] : pMatrix->m[r][k];
        return SetFloatArray(pDevice, hConstant, registers, 16);
    }

private:
    const ShaderConstant* Find(D3DXHANDLE handle) const
    {
        if (!handle)
            return nullptr;
        for (const ShaderConstant& c : m_Constants)
            if (c.name.c_str() == handle)
                return &c;
        for (const ShaderConstant& c : m_Constants)
            if (c.name == handle)
                return &c;
        return nullptr;
    }

    HRESULT Write(IDirect3DDevice9* device, const ShaderConstant& c, const float* values, std::size_t count) const
    {
        const std::size_t registers = std::min<std::size_t>(c.registerCount, (count + 3) / 4);
        if (registers == 0)
            return D3D_OK;
        std::vector<float> data(registers * 4, 0.0f);
        std::copy_n(values, std::min(count, data.size()), data.begin());
        const UINT first = c.registerIndex;
        const UINT n = static_cast<UINT>(registers);
        return m_Stage == ShaderStage::Vertex ? device->SetVertexShaderConstantF(first, data.data(), n)
                                              : device->SetPixelShaderConstantF(first, data.data(), n);
    }

    std::vector<DWORD> m_Tokens;
    ShaderStage m_Stage;
    std::vector<ShaderConstant> m_Constants;
};

//-----------------------------------------------------------------------------
// Compilation
//-----------------------------------------------------------------------------

CShaderCache& Cache()
{
    static CShaderCache s_Cache;
    return s_Cache;
}

// An ID3DXInclude seen as the translator's include callback.
ShaderIncludeFn IncludeCallback(ID3DXInclude* include)
{
    if (!include)
        return {};
    return [include](std::string_view name, bool systemInclude, std::string& contents) {
        const std::string file(name);
        LPCVOID data = nullptr;
        UINT bytes = 0;
        if (FAILED(include->Open(systemInclude ? D3DXINC_SYSTEM : D3DXINC_LOCAL, file.c_str(), nullptr, &data,
                                 &bytes)))
            return false;
        contents.assign(static_cast<const char*>(data), data ? bytes : 0);
        include->Close(data);
        return true;
    };
}

// Hands out the result of a translation the way both compile calls do.
HRESULT Deliver(const ShaderTranslation& translation, ID3DXBuffer** ppShader, ID3DXBuffer** ppErrorMsgs,
                ID3DXConstantTable** ppConstantTable)
{
    if (ppErrorMsgs)
        *ppErrorMsgs = translation.messages.empty() ? nullptr : MakeTextBuffer(translation.messages);
    if (!translation.ok) {
        if (ppErrorMsgs && !*ppErrorMsgs)
            *ppErrorMsgs = MakeTextBuffer("shader(1,1): error: the shader did not compile\n");
        return E_FAIL;
    }
    std::vector<DWORD> tokens = EncodeShaderTokens(translation);
    *ppShader = MakeBuffer(tokens.data(), tokens.size() * sizeof(DWORD));
    if (ppConstantTable)
        *ppConstantTable = new CConstantTable(std::move(tokens), translation.reflection);
    return D3D_OK;
}

} // namespace

HRESULT D3DXCreateBuffer(DWORD numBytes, ID3DXBuffer** ppBuffer)
{
    if (!ppBuffer)
        return D3DERR_INVALIDCALL;
    *ppBuffer = new CBuffer(std::vector<unsigned char>(numBytes, 0));
    return D3D_OK;
}

HRESULT D3DXCompileShader(LPCSTR pSrcData, UINT srcDataLen, const D3DXMACRO* pDefines, ID3DXInclude* pInclude,
                          LPCSTR pFunctionName, LPCSTR pProfile, DWORD flags, ID3DXBuffer** ppShader,
                          ID3DXBuffer** ppErrorMsgs, ID3DXConstantTable** ppConstantTable)
{
    if (!pSrcData || !pProfile || !ppShader)
        return D3DERR_INVALIDCALL;
    HlslSource source;
    source.text = std::string_view(pSrcData, srcDataLen);
    source.entryPoint = pFunctionName ? pFunctionName : "main";
    source.profile = pProfile;
    for (const D3DXMACRO* macro = pDefines; macro && macro->Name; ++macro)
        source.defines.push_back({macro->Name, macro->Definition ? macro->Definition : ""});
    source.include = IncludeCallback(pInclude);
    // Includes are not part of the cache key, so sources that use them are
    // translated afresh every time.
    const std::shared_ptr<const ShaderTranslation> translation =
        pInclude ? std::make_shared<const ShaderTranslation>(TranslateHlsl(source)) : Cache().TranslateHlsl(source);
    return Deliver(*translation, ppShader, ppErrorMsgs, ppConstantTable);
}

HRESULT D3DXAssembleShader(LPCSTR pSrcData, UINT srcDataLen, const D3DXMACRO* pDefines, ID3DXInclude* pInclude,
                           DWORD flags, ID3DXBuffer** ppShader, ID3DXBuffer** ppErrorMsgs)
{
    if (!pSrcData || !ppShader)
        return D3DERR_INVALIDCALL;
    if ((pDefines && pDefines->Name) || pInclude) {
        if (ppErrorMsgs)
            *ppErrorMsgs = MakeTextBuffer("shader(1,1): error: macros and includes are not supported in assembly\n");
        return D3DERR_INVALIDCALL;
    }
    const std::shared_ptr<const ShaderTranslation> translation =
        Cache().TranslateAsm(std::string_view(pSrcData, srcDataLen));
    return Deliver(*translation, ppShader, ppErrorMsgs, nullptr);
}

HRESULT D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, ID3DXInclude* pInclude, DWORD flags,
                                    ID3DXBuffer** ppShader, ID3DXBuffer** ppErrorMsgs)
{
    if (!pSrcFile || !ppShader)
        return D3DERR_INVALIDCALL;
    constexpr std::uintmax_t kMaxShaderFileBytes = 1u << 20;
    const std::string path = Platform::ResolvePathNoCase(pSrcFile);
    std::error_code error;
    std::string text;
    bool read = !path.empty() && std::filesystem::is_regular_file(path, error) &&
                std::filesystem::file_size(path, error) <= kMaxShaderFileBytes && !error;
    if (read) {
        std::ifstream file(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        read = !file.bad();
    }
    if (!read) {
        *ppShader = nullptr;
        if (ppErrorMsgs)
            *ppErrorMsgs = MakeTextBuffer(std::string(pSrcFile) + "(1,1): error: cannot read the file\n");
        return D3DXERR_INVALIDDATA;
    }
    return D3DXAssembleShader(text.data(), UINT(text.size()), pDefines, pInclude, flags, ppShader, ppErrorMsgs);
}

HRESULT D3DXGetShaderConstantTable(const DWORD* pFunction, ID3DXConstantTable** ppConstantTable)
{
    if (!pFunction || !ppConstantTable)
        return D3DERR_INVALIDCALL;
    const std::size_t count = CountShaderTokens(pFunction);
    ShaderTranslation translation;
    if (!DecodeShaderTokens(pFunction, count, translation))
        return D3DXERR_INVALIDDATA;
    *ppConstantTable = new CConstantTable(std::vector<DWORD>(pFunction, pFunction + count), translation.reflection);
    return D3D_OK;
}
