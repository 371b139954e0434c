// The wind-wave and lighting vectors of the grass and leaves vertex shaders:
// four travelling sine waves per vector component (one wave per component).
// They become shader constants c11 to c16, c18 and c19.
//
// Plain data, any thread.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

struct WaveParameters
{
    D3DXVECTOR4 m_WaveDistortX{0.0f, 0.0f, 0.0f, 0.0f};  // displacement along x per wave
    D3DXVECTOR4 m_WaveDistortY{0.0f, 0.0f, 0.0f, 0.0f};
    D3DXVECTOR4 m_WaveDistortZ{0.0f, 0.0f, 0.0f, 0.0f};
    D3DXVECTOR4 m_WaveDirX{0.0f, 0.0f, 0.0f, 0.0f};      // phase per unit of x
    D3DXVECTOR4 m_WaveDirY{0.0f, 0.0f, 0.0f, 0.0f};      // phase per unit of y
    D3DXVECTOR4 m_WaveSpeed{0.0f, 0.0f, 0.0f, 0.0f};     // phase per second
    D3DXVECTOR4 m_LightingWaveScale{0.0f, 0.0f, 0.0f, 0.0f};
    D3DXVECTOR4 m_LightingScaleBias{0.0f, 0.0f, 0.0f, 0.0f};
};
