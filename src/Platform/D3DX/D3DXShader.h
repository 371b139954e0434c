// D3DX-style shader compilation over the shader translation layer
// (Platform/Shader): HLSL and shader assembly become Direct3D 9 shader token
// streams that CreateVertexShader / CreatePixelShader accept, with the
// translated GLSL and its register-level reflection inside
// (Platform/Shader/ShaderTokens.h), and a constant table read from them.
//
// Implemented: D3DXCompileShader (HLSL, profiles vs_1_1 to vs_3_0 and ps_1_1
// to ps_3_0, macros, #include through an ID3DXInclude), D3DXAssembleShader
// (vs.1.1, vs.2.0, ps.1.1-ps.1.4, ps.2.0 text, also from a file), ID3DXBuffer,
// D3DXGetShaderConstantTable and the constant table's description and float
// setters. Every distinct source is translated once per process (a
// CShaderCache), so compiling the same text again is cheap.
// Not implemented: compile flags (accepted and ignored: the translation is
// always column-major and optimised by the GLSL compiler), macros and
// includes for assembly (answered D3DERR_INVALIDCALL), the integer and boolean
// constant setters, D3DXPreprocessShader, disassembly.
//
// Errors. A source that does not compile answers E_FAIL with nothing in
// *ppShader; *ppErrorMsgs (when asked for) receives the diagnostics, one line
// each in the form "name(line,col): error: text", line and column counting
// from 1 in the text as given. A successful compile with warnings hands them
// out the same way. Null text or out pointer: D3DERR_INVALIDCALL.
//
// Thread: any thread; translation is serialised inside the layer. Constant
// table setters call the device and belong to its thread.
#pragma once

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"

#include <cstddef>

//-----------------------------------------------------------------------------
// Records (documented layouts)
//-----------------------------------------------------------------------------

struct D3DXMACRO
{
    LPCSTR Name;        // null ends the list
    LPCSTR Definition;  // may be null: defined as empty
};

enum D3DXINCLUDE_TYPE : DWORD
{
    D3DXINC_LOCAL = 0,   // #include "name"
    D3DXINC_SYSTEM = 1,  // #include <name>
};

// Supplies the text of included files. Open answers S_OK with the bytes in
// *ppData / *pBytes (kept valid until Close), any failure when there is no
// such file.
class ID3DXInclude
{
public:
    virtual HRESULT Open(D3DXINCLUDE_TYPE includeType, LPCSTR pFileName, LPCVOID pParentData, LPCVOID* ppData,
                         UINT* pBytes) = 0;
    virtual HRESULT Close(LPCVOID pData) = 0;

protected:
    ~ID3DXInclude() = default;
};

enum D3DXREGISTER_SET : DWORD
{
    D3DXRS_BOOL = 0,
    D3DXRS_INT4 = 1,
    D3DXRS_FLOAT4 = 2,
    D3DXRS_SAMPLER = 3,
};

enum D3DXPARAMETER_CLASS : DWORD
{
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5,
};

enum D3DXPARAMETER_TYPE : DWORD
{
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_SAMPLER1D = 11,
    D3DXPT_SAMPLER2D = 12,
    D3DXPT_SAMPLER3D = 13,
    D3DXPT_SAMPLERCUBE = 14,
};

// A constant: its name, or the value GetConstant / GetConstantByName answered.
using D3DXHANDLE = LPCSTR;

struct D3DXCONSTANTTABLE_DESC
{
    LPCSTR Creator;
    DWORD Version;   // the shader's version token
    UINT Constants;  // top-level constants, samplers included
};

struct D3DXCONSTANT_DESC
{
    LPCSTR Name;
    D3DXREGISTER_SET RegisterSet;
    UINT RegisterIndex;
    UINT RegisterCount;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT StructMembers;
    UINT Bytes;
    LPCVOID DefaultValue;  // RegisterCount * 4 floats, or null
};

//-----------------------------------------------------------------------------
// Buffers and constant tables
//-----------------------------------------------------------------------------

// A block of bytes with a reference count (Platform/Unknown.h).
class ID3DXBuffer : public IUnknown
{
public:
    virtual LPVOID GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};

// numBytes zeroed bytes. D3DERR_INVALIDCALL for a null out pointer.
HRESULT D3DXCreateBuffer(DWORD numBytes, ID3DXBuffer** ppBuffer);

// The constants and samplers of one shader. Its buffer is the shader's token
// stream. Handles stay valid as long as the table.
class ID3DXConstantTable : public ID3DXBuffer
{
public:
    virtual HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* pDesc) = 0;
    // One description for a handle of this table (*pCount set to 1; pDesc may
    // be null to ask the count). D3DERR_INVALIDCALL for an unknown handle.
    virtual HRESULT GetConstantDesc(D3DXHANDLE hConstant, D3DXCONSTANT_DESC* pDesc, UINT* pCount) = 0;
    // Top-level constants only (constant must be null); null for an index
    // out of range.
    virtual D3DXHANDLE GetConstant(D3DXHANDLE hConstant, UINT index) = 0;
    // Exact, case-sensitive name; null when there is none.
    virtual D3DXHANDLE GetConstantByName(D3DXHANDLE hConstant, LPCSTR pName) = 0;
    // Writes every declared initial value of a float constant to the device.
    virtual HRESULT SetDefaults(IDirect3DDevice9* pDevice) = 0;
    // Float registers from the start of the constant, at most its register
    // count: count floats, a partial last register padded with zeros.
    virtual HRESULT SetFloatArray(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const FLOAT* pf, UINT count) = 0;
    virtual HRESULT SetFloat(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, FLOAT f) = 0;
    virtual HRESULT SetVector(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const D3DXVECTOR4* pVector) = 0;
    // A row-vector matrix as the shader reads it: a column-major constant
    // receives the transpose, a row-major one the rows.
    virtual HRESULT SetMatrix(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const D3DXMATRIX* pMatrix) = 0;
};

//-----------------------------------------------------------------------------
// Compilation
//-----------------------------------------------------------------------------

// HLSL to a token stream. pFunctionName null means "main"; pProfile is
// required ("vs_2_0", "ps_2_0", ...). ppConstantTable may be null.
HRESULT D3DXCompileShader(LPCSTR pSrcData, UINT srcDataLen, const D3DXMACRO* pDefines, ID3DXInclude* pInclude,
                          LPCSTR pFunctionName, LPCSTR pProfile, DWORD flags, ID3DXBuffer** ppShader,
                          ID3DXBuffer** ppErrorMsgs, ID3DXConstantTable** ppConstantTable);

// Shader assembly, the version line first, to a token stream.
HRESULT D3DXAssembleShader(LPCSTR pSrcData, UINT srcDataLen, const D3DXMACRO* pDefines, ID3DXInclude* pInclude,
                           DWORD flags, ID3DXBuffer** ppShader, ID3DXBuffer** ppErrorMsgs);

// The same for the text of a disk file (a name with "\" or another letter
// case is found as Platform::ResolvePathNoCase finds it). A file that cannot
// be read, or is larger than 1 MiB, answers D3DXERR_INVALIDDATA with
// "<file>(1,1): error: cannot read the file" in *ppErrorMsgs.
HRESULT D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, ID3DXInclude* pInclude, DWORD flags,
                                    ID3DXBuffer** ppShader, ID3DXBuffer** ppErrorMsgs);
inline constexpr auto& D3DXAssembleShaderFromFile = D3DXAssembleShaderFromFileA;

// The constant table carried by a token stream this layer wrote;
// D3DXERR_INVALIDDATA for any other stream.
HRESULT D3DXGetShaderConstantTable(const DWORD* pFunction, ID3DXConstantTable** ppConstantTable);
