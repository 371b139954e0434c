// Effect texts: HLSL with parameters, techniques, passes and state
// assignments in one file, compiled for a device (D3DXCreateEffect) into an
// ID3DXEffect that sets shaders, render states, sampler states, constants and
// textures pass by pass.
//
// The subset the program's effect texts use, and nothing more:
// - Preprocessor: #define NAME [value], #undef, #ifdef, #ifndef,
//   #if defined(NAME) / !defined(NAME) (joined with && or ||), #else, #elif of
//   the same forms, #endif. Macros given to D3DXCreateEffect count as defined.
//   Other directives (#include, #pragma) are an error; macro values are
//   expanded by the HLSL compiler inside function bodies only.
// - Top-level parameters: "[uniform] type name [: SEMANTIC] [= init];" for
//   float, float2..4, float4x4 (and the other float matrices), bool, int;
//   "texture name [: SEMANTIC];" (texture, texture2D, textureCUBE); samplers
//   "sampler2D|samplerCUBE|sampler name [: SEMANTIC] = sampler_state { ... };"
//   whose block holds "Texture = <name>;" and sampler states
//   (MinFilter, MagFilter, MipFilter, AddressU, AddressV, AddressW).
// - "technique name { pass name { ... } ... }" where a pass assigns
//   "VertexShader = compile vs_x_y Function();", "PixelShader = compile
//   ps_x_y Function();" and render states by their usual names (a table in
//   D3DXEffectText.cpp) with TRUE/FALSE, numbers or enum names.
// - Structs, functions and "static" globals pass through to the HLSL compiler.
//
// Parameter handles are stable pointers the effect hands out (valid while the
// effect lives); a handle may also be a parameter's name. Values are stored in
// the effect and reach the device at BeginPass and CommitChanges: floats and
// vectors into the shader constants of that name, matrices as the shader
// reads them (a row-vector matrix, transposed for column-major constants),
// textures onto the pixel-shader sampler stages whose sampler_state names them
// (vertex-shader samplers are not bound).
// Begin(&passes, 0) saves every render state, sampler state, texture and the
// shaders the passes change and End restores them; D3DXFX_DONOTSAVESTATE
// skips that.
//
// Errors: a text that does not read, or a pass whose shader does not compile,
// answers E_FAIL with no effect and "name(line,col): error: text" lines in
// *ppCompilationErrors (line counted in the text as given; the shader
// compiler's own lines are passed on as it wrote them). Setters with an unknown
// or null handle answer D3DERR_INVALIDCALL and change nothing.
//
// Device loss: shaders on this device outlive a reset, so OnLostDevice and
// OnResetDevice only keep the contract (nothing to release or re-create).
//
// Thread: the device's thread.
#pragma once

#include "Platform/D3DX/D3DXShader.h"

class ID3DXEffectPool;

inline constexpr DWORD D3DXFX_DONOTSAVESTATE = 1u << 0;
inline constexpr DWORD D3DXFX_DONOTSAVESHADERSTATE = 1u << 1;
inline constexpr DWORD D3DXFX_DONOTSAVESAMPLERSTATE = 1u << 2;

struct D3DXEFFECT_DESC
{
    LPCSTR Creator;
    UINT Parameters;
    UINT Techniques;
    UINT Functions;
};

struct D3DXPARAMETER_DESC
{
    LPCSTR Name;
    LPCSTR Semantic;  // null when the parameter has none
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT Annotations;
    UINT StructMembers;
    DWORD Flags;
    UINT Bytes;
};

inline constexpr D3DXPARAMETER_TYPE D3DXPT_TEXTURE = static_cast<D3DXPARAMETER_TYPE>(5);
inline constexpr D3DXPARAMETER_TYPE D3DXPT_TEXTURECUBE = static_cast<D3DXPARAMETER_TYPE>(9);
inline constexpr D3DXPARAMETER_TYPE D3DXPT_SAMPLER = static_cast<D3DXPARAMETER_TYPE>(10);

class ID3DXEffect : public IUnknown
{
public:
    virtual HRESULT GetDesc(D3DXEFFECT_DESC* pDesc) = 0;
    virtual HRESULT GetParameterDesc(D3DXHANDLE hParameter, D3DXPARAMETER_DESC* pDesc) = 0;
    // Top-level parameters only (hParameter must be null); null when absent.
    virtual D3DXHANDLE GetParameter(D3DXHANDLE hParameter, UINT index) = 0;
    virtual D3DXHANDLE GetParameterByName(D3DXHANDLE hParameter, LPCSTR pName) = 0;
    // Semantics compare without regard to case, as the compiler does.
    virtual D3DXHANDLE GetParameterBySemantic(D3DXHANDLE hParameter, LPCSTR pSemantic) = 0;
    virtual D3DXHANDLE GetTechnique(UINT index) = 0;
    virtual D3DXHANDLE GetTechniqueByName(LPCSTR pName) = 0;
    virtual D3DXHANDLE GetPass(D3DXHANDLE hTechnique, UINT index) = 0;
    // The first technique is current after creation.
    virtual HRESULT SetTechnique(D3DXHANDLE hTechnique) = 0;
    virtual D3DXHANDLE GetCurrentTechnique() = 0;

    virtual HRESULT SetFloat(D3DXHANDLE hParameter, FLOAT f) = 0;
    virtual HRESULT GetFloat(D3DXHANDLE hParameter, FLOAT* pf) = 0;
    virtual HRESULT SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector) = 0;
    virtual HRESULT GetVector(D3DXHANDLE hParameter, D3DXVECTOR4* pVector) = 0;
    virtual HRESULT SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) = 0;
    virtual HRESULT GetMatrix(D3DXHANDLE hParameter, D3DXMATRIX* pMatrix) = 0;
    // Borrowed: a reference is held while the effect keeps the texture.
    virtual HRESULT SetTexture(D3DXHANDLE hParameter, IDirect3DBaseTexture9* pTexture) = 0;
    virtual HRESULT GetTexture(D3DXHANDLE hParameter, IDirect3DBaseTexture9** ppTexture) = 0;

    virtual HRESULT Begin(UINT* pPasses, DWORD flags) = 0;
    virtual HRESULT BeginPass(UINT pass) = 0;
    // Sends values changed since BeginPass to the device.
    virtual HRESULT CommitChanges() = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;

    virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
};

using LPD3DXEFFECT = ID3DXEffect*;

// pPool must be null (effect pools are not kept); pInclude must be null
// (#include is not read). D3DERR_INVALIDCALL for a null device, text or out
// pointer.
HRESULT D3DXCreateEffect(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT srcDataLen, const D3DXMACRO* pDefines,
                         ID3DXInclude* pInclude, DWORD flags, ID3DXEffectPool* pPool, ID3DXEffect** ppEffect,
                         ID3DXBuffer** ppCompilationErrors);
