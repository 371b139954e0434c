// A GL device fixture for the vertex shader pixel tests: constant registers
// set by value, and a strip drawn through a vertex shader in the colour the
// shader outputs, with lighting, culling, depth and fog off so the picture
// shows only what the shader computed.
#pragma once

#include "support/GLDeviceFixture.h"

#include <gtest/gtest.h>

namespace TestSupport {

class VertexShaderPixelFixture : public GLDeviceFixture
{
protected:
    void Set(UINT reg, const float* data, UINT count) { m_device->SetVertexShaderConstantF(reg, data, count); }
    void SetVector(UINT reg, float x, float y, float z, float w)
    {
        const float v[4] = {x, y, z, w};
        Set(reg, v, 1);
    }

    // Clears to black and draws a two-triangle strip of four vertices with
    // shader and declaration; stage 0 shows the diffuse colour through
    // colourArg (e.g. with D3DTA_ALPHAREPLICATE to see the alpha).
    void DrawStrip(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration, const void* vertices,
                   UINT stride, DWORD colourArg = D3DTA_DIFFUSE)
    {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
        m_device->SetRenderState(D3DRS_FOGENABLE, FALSE);
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG1, colourArg);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        m_device->SetVertexShader(shader);
        m_device->SetVertexDeclaration(declaration);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, stride), D3D_OK);
        m_device->EndScene();
        m_device->SetVertexShader(nullptr);
    }
};

} // namespace TestSupport
