// The effect-text reader behind D3DXCreateEffect (D3DXEffect.h): splits a
// text into the HLSL the shader compiler sees, the parameters with their
// semantics, and the techniques with their passes. The HLSL keeps the line
// structure of the text, so compiler messages point at the lines as written.
#pragma once

#include "Platform/D3DX/D3DXEffect.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace D3DXEffectText {

struct Parameter
{
    std::string name;
    std::string semantic;       // empty when none
    std::string typeName;       // as written ("float4", "samplerCUBE", "texture")
    D3DXPARAMETER_CLASS cls = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
    UINT rows = 1;
    UINT columns = 1;
    // Samplers: the texture parameter named by "Texture = <...>" and the
    // sampler states of the block.
    std::string samplerTexture;
    std::vector<std::pair<DWORD, DWORD>> samplerStates;
    // A float parameter's initial value (numbers of its initializer, rest 0).
    float initial[16] = {};

    bool IsTexture() const { return type == D3DXPT_TEXTURE || type == D3DXPT_TEXTURECUBE; }
    bool IsSampler() const { return cls == D3DXPC_OBJECT && !IsTexture(); }
};

struct Pass
{
    std::string name;
    std::string vsProfile, vsEntry;  // empty: the pass sets no vertex shader
    std::string psProfile, psEntry;
    std::vector<std::pair<DWORD, DWORD>> renderStates;  // in text order
    int line = 0;
};

struct Technique
{
    std::string name;
    std::vector<Pass> passes;
};

struct Text
{
    std::string hlsl;
    std::vector<Parameter> parameters;
    std::vector<Technique> techniques;
};

// False with messages ("effect(line,col): error: text", one a line) in errors.
bool Read(std::string_view text, const D3DXMACRO* defines, Text& out, std::string& errors);

} // namespace D3DXEffectText
