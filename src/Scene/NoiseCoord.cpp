/*
 * Builds a three-component noise vector from three per-axis clocks and fixed noise-space
 * coordinates, maps it by amplitude or by range, then multiplies it by a scale that can fade over
 * time. The setters only store configuration and may switch axes on. All evaluation happens in
 * GetValue, which also adopts the initial offset on its first call and advances any scale fade.
 * SetAmplitude and SetRange share m_Amplitude and the mode flags, so whichever ran last decides
 * the mapping. SetScale restarts the fade timer, and GetValue reads it.
 */
#include "Scene/NoiseCoord.h"

#include "Utils/PerlinNoise.h"

#include <cfloat>
#include <cmath>

namespace {

// Below this an amplitude or bound counts as "no motion on that axis".
constexpr float kActiveThreshold = 1e-6f;
// Marks the offset as not yet taken from the initial offset.
constexpr float kOffsetNotSet = FLT_MIN;

// The test is strict and ignores sign, so -0.5 is active but exactly 1e-6 is not.
bool IsActiveValue(float value)
{
    return std::fabs(value) > kActiveThreshold;
}

} // namespace

// The offset starts at the sentinel so that GetValue can tell it has not yet copied
// m_InitialOffset. A SetOffset made after the first GetValue is therefore normally not picked up.
CNoiseCoord::CNoiseCoord()
    : m_TimerX(1.0f, 0.0, GetGlobalTimer()),
      m_TimerY(1.0f, 0.0, GetGlobalTimer()),
      m_TimerZ(1.0f, 0.0, GetGlobalTimer()),
      m_Offset(kOffsetNotSet, kOffsetNotSet, kOffsetNotSet),
      m_Position(0.0f, 0.0f, 0.0f),
      m_Frequency(0.0f, 0.0f, 0.0f),
      m_InitialOffset(0.0f, 0.0f, 0.0f),
      m_Amplitude(0.0f, 0.0f, 0.0f),
      m_Minimum(0.0f, 0.0f, 0.0f),
      m_FadeTimer(1.0f, 0.0, GetGlobalTimer())
{
}

void CNoiseCoord::SetSpeed(float speed)
{
    SetSpeed(D3DXVECTOR3(speed, speed, speed));
}

void CNoiseCoord::SetSpeed(const D3DXVECTOR3& speed)
{
    m_TimerX.SetSpeed(speed.x);
    m_TimerY.SetSpeed(speed.y);
    m_TimerZ.SetSpeed(speed.z);
}

D3DXVECTOR3 CNoiseCoord::GetSpeed()
{
    return D3DXVECTOR3(m_TimerX.GetSpeed(), m_TimerY.GetSpeed(), m_TimerZ.GetSpeed());
}

void CNoiseCoord::SetOffset(float offset)
{
    m_InitialOffset = D3DXVECTOR3(offset, offset, offset);
}

void CNoiseCoord::SetOffset(const D3DXVECTOR3& offset)
{
    m_InitialOffset = offset;
}

void CNoiseCoord::SetPosition(const D3DXVECTOR3& position)
{
    m_Position = position;
}

void CNoiseCoord::SetFrequency(float frequency)
{
    m_Frequency = D3DXVECTOR3(frequency, frequency, frequency);
}

void CNoiseCoord::SetFrequency(const D3DXVECTOR3& frequency)
{
    m_Frequency = frequency;
}

void CNoiseCoord::SetAmplitude(float amplitude)
{
    SetAmplitude(D3DXVECTOR3(amplitude, amplitude, amplitude));
}

void CNoiseCoord::SetAmplitude(const D3DXVECTOR3& amplitude)
{
    // The active flags from earlier calls are kept. An axis switched on by SetRange stays active
    // here even with amplitude 0, and then yields 0.
    m_bSigned = true;
    m_bRangeMode = false;
    m_Amplitude = amplitude;
    m_bActiveX = m_bActiveX || IsActiveValue(amplitude.x);
    m_bActiveY = m_bActiveY || IsActiveValue(amplitude.y);
    m_bActiveZ = m_bActiveZ || IsActiveValue(amplitude.z);
}

void CNoiseCoord::SetRange(const D3DXVECTOR3& maximum, const D3DXVECTOR3& minimum)
{
    m_bSigned = false;
    m_bRangeMode = true;
    m_Amplitude = maximum;
    m_Minimum = minimum;
    // Example: maximum (2,0,0) with minimum (1,0,0) switches on only X. Y and Z then give 0.5
    // times the scale.
    m_bActiveX = m_bActiveX || IsActiveValue(maximum.x) || IsActiveValue(minimum.x);
    m_bActiveY = m_bActiveY || IsActiveValue(maximum.y) || IsActiveValue(minimum.y);
    m_bActiveZ = m_bActiveZ || IsActiveValue(maximum.z) || IsActiveValue(minimum.z);
}

void CNoiseCoord::GetRange(D3DXVECTOR3* minimum, D3DXVECTOR3* maximum) const
{
    if (minimum)
        *minimum = m_Minimum;
    if (maximum)
        *maximum = m_Amplitude;
}

void CNoiseCoord::SetScale(float target, float seconds)
{
    // Negative durations also take this immediate path.
    if (seconds < FLT_EPSILON) {
        // A fade still running would overwrite the new value at the next read.
        m_bScaleFading = false;
        m_Scale = target;
        return;
    }
    // The fade starts from m_Scale as GetValue last updated it. That can be a stale point of an
    // earlier fade.
    m_FadeFrom = m_Scale;
    m_FadeTo = target;
    m_bScaleFading = true;
    m_FadeTimer.SetTime(0.0f);
    // A speed of 1/seconds makes the fade timer reach 1 after that many seconds, so seconds 0.5
    // gives speed 2.
    m_FadeTimer.SetSpeed(1.0f / seconds);
}

const D3DXVECTOR3* CNoiseCoord::GetValue()
{
    static D3DXVECTOR3 s_Value;

    // Only x is compared against the sentinel, and all three offsets are copied together.
    if (m_Offset.x == kOffsetNotSet)
        m_Offset = m_InitialOffset;

    const float tx = static_cast<float>(m_TimerX.GetTime());
    const float ty = static_cast<float>(m_TimerY.GetTime());
    const float tz = static_cast<float>(m_TimerZ.GetTime());
    const float a = m_Position.x * m_Frequency.x;
    const float b = m_Position.y * m_Frequency.y;
    const float c = m_Position.z * m_Frequency.z;

    // Each axis walks along a different noise axis, so the three components
    // are not copies of one another even with equal clocks.
    D3DXVECTOR3 n(0.0f, 0.0f, 0.0f);
    // Each axis samples the other two fixed coordinates plus its own clock. X uses (b, c, time),
    // so it never depends on its own position.
    if (m_bActiveX)
        n.x = PerlinNoise3(b, c, tx + m_Offset.x);
    if (m_bActiveY)
        n.y = PerlinNoise3(a, ty + m_Offset.y, c);
    if (m_bActiveZ)
        n.z = PerlinNoise3(tz + m_Offset.z, a, b);

    if (!m_bSigned) {
        // This maps -1, 0 and 1 to 0, 0.5 and 1.
        n.x = (n.x + 1.0f) * 0.5f;
        n.y = (n.y + 1.0f) * 0.5f;
        n.z = (n.z + 1.0f) * 0.5f;
    }

    const bool active[3] = {m_bActiveX, m_bActiveY, m_bActiveZ};
    float* component[3] = {&n.x, &n.y, &n.z};
    const float maximum[3] = {m_Amplitude.x, m_Amplitude.y, m_Amplitude.z};
    const float minimum[3] = {m_Minimum.x, m_Minimum.y, m_Minimum.z};
    for (int i = 0; i < 3; ++i) {
        if (!active[i])
            continue;
        if (m_bRangeMode)
            *component[i] = minimum[i] + (maximum[i] - minimum[i]) * *component[i];
        else
            *component[i] *= maximum[i];
    }

    // The fade advances only while GetValue is called. Once t reaches 1, the scale snaps to the
    // target and fading stops.
    if (m_bScaleFading) {
        const float t = static_cast<float>(m_FadeTimer.GetTime());
        if (t < 1.0f) {
            m_Scale = m_FadeFrom + t * (m_FadeTo - m_FadeFrom);
        } else {
            m_bScaleFading = false;
            m_Scale = m_FadeTo;
        }
    }

    // The scale also applies to inactive axes, which only matters for their 0.5 in range mode.
    s_Value = n * m_Scale;
    return &s_Value;
}
