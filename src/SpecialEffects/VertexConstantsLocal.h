// Writing vertex shader constant registers, shared by the grass and leaves
// renderers. Only src/SpecialEffects/*.cpp include this.
#pragma once

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"

namespace VertexConstants {

// One four-float register.
inline void SetConstant(IDirect3DDevice9* device, UINT reg, const D3DXVECTOR4& v)
{
    device->SetVertexShaderConstantF(reg, &v.x, 1);
}

// Four registers from reg on, holding m transposed: the shaders take a
// matrix as rows of dot products.
inline void SetTransposed(IDirect3DDevice9* device, UINT reg, const D3DXMATRIX& m)
{
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    device->SetVertexShaderConstantF(reg, &t._11, 4);
}

} // namespace VertexConstants
