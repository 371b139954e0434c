// CNoiseCoord: turns time into a three-component noise value for the noise
// modifiers (rotation and translation wobble). Each axis has its own clock
// following the global timer and runs along a different axis of the
// three-dimensional Perlin noise field, so the three components move
// independently.
//
// Output of GetValue, per axis (inactive axes give 0 before the mapping):
//   signed mode (SetAmplitude):  noise in [-1, 1] times the amplitude;
//   range mode (SetRange):       noise mapped to [0, 1], then into
//                                [minimum, maximum]; inactive axes give 0.5;
// and finally everything times the scale (which may fade, SetScale).
//
// Thread: main thread only (frame update).
#pragma once

#include "Platform/D3DX/D3DXMath.h"
#include "Utils/Timer.h"

class CNoiseCoord
{
public:
    // All axes inactive, amplitude 0, signed, scale 1, clocks at speed 1.
    CNoiseCoord();
    virtual ~CNoiseCoord() = default;

    // Speed of the three axis clocks (1 = real time); the vector form sets
    // one speed per axis.
    void SetSpeed(float speed);
    void SetSpeed(const D3DXVECTOR3& speed);
    D3DXVECTOR3 GetSpeed();

    // Noise-space offset added to each axis' clock; taken on the first
    // GetValue.
    void SetOffset(float offset);
    void SetOffset(const D3DXVECTOR3& offset);

    // Fixed noise-space position, multiplied per axis by the frequency.
    void SetPosition(const D3DXVECTOR3& position);
    void SetFrequency(float frequency);
    void SetFrequency(const D3DXVECTOR3& frequency);
    D3DXVECTOR3 GetFrequency() const { return m_Frequency; }

    // Signed mode with this amplitude; every axis whose amplitude is not
    // (nearly) zero becomes active. No axis is ever deactivated here.
    void SetAmplitude(float amplitude);
    void SetAmplitude(const D3DXVECTOR3& amplitude);
    D3DXVECTOR3 GetAmplitude() const { return m_Amplitude; }

    // Range mode: values in [minimum, maximum] per axis; an axis whose
    // bounds are not both (nearly) zero becomes active.
    void SetRange(const D3DXVECTOR3& maximum, const D3DXVECTOR3& minimum);
    // Writes minimum then maximum.
    void GetRange(D3DXVECTOR3* minimum, D3DXVECTOR3* maximum) const;

    // Overall factor. seconds below one float epsilon sets it at once (and
    // ends a running fade); otherwise it fades linearly from the current
    // scale to target over that many seconds of global time.
    void SetScale(float target, float seconds);
    float GetScale() const { return m_Scale; }

    // The current value. Points at a process-wide vector that the next call
    // (of any generator) overwrites.
    const D3DXVECTOR3* GetValue();

protected:
    CLocalTimer m_TimerX;
    CLocalTimer m_TimerY;
    CLocalTimer m_TimerZ;
    D3DXVECTOR3 m_Offset;         // the smallest normal float until first use
    D3DXVECTOR3 m_Position;
    D3DXVECTOR3 m_Frequency;
    D3DXVECTOR3 m_InitialOffset;
    D3DXVECTOR3 m_Amplitude;      // the maximum in range mode
    D3DXVECTOR3 m_Minimum;
    bool m_bSigned = true;
    bool m_bRangeMode = false;
    bool m_bActiveX = false;
    bool m_bActiveY = false;
    bool m_bActiveZ = false;
    float m_Scale = 1.0f;
    bool m_bScaleFading = false;
    CLocalTimer m_FadeTimer;
    float m_FadeFrom = 0.0f;
    float m_FadeTo = 0.0f;
};
