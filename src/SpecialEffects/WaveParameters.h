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

// The wave setters the grass areas and the leaves both offer; each renderer
// reads m_Waves when it sets its shader constants. Render thread.
class WaveSettings
{
public:
    void SetWaveDistortX(const D3DXVECTOR4& v) { m_Waves.m_WaveDistortX = v; }
    void SetWaveDistortY(const D3DXVECTOR4& v) { m_Waves.m_WaveDistortY = v; }
    void SetWaveDistortZ(const D3DXVECTOR4& v) { m_Waves.m_WaveDistortZ = v; }
    void SetWaveDirX(const D3DXVECTOR4& v) { m_Waves.m_WaveDirX = v; }
    void SetWaveDirY(const D3DXVECTOR4& v) { m_Waves.m_WaveDirY = v; }
    void SetWaveSpeed(const D3DXVECTOR4& v) { m_Waves.m_WaveSpeed = v; }
    void SetLightingWaveScale(const D3DXVECTOR4& v) { m_Waves.m_LightingWaveScale = v; }
    void SetLightingScaleBias(const D3DXVECTOR4& v) { m_Waves.m_LightingScaleBias = v; }
    const WaveParameters& GetWaves() const { return m_Waves; }

protected:
    WaveParameters m_Waves;
};
