// Tuned 0..1 colour components as the byte channels of a packed colour.
#pragma once

#include "Platform/D3D9/D3D9.h"

// A 0..1 component as a byte, rounded; out-of-range values saturate.
inline DWORD RoundedByte(float value)
{
    if (value >= 1.0f)
        return 255;
    if (!(value > 0.0f))
        return 0;
    return static_cast<DWORD>(static_cast<int>(value * 255.0f + 0.5f));
}

// A 0..1 component as a byte, truncated; the channel keeps the low 8 bits
// (the scene fog's rule).
inline DWORD TruncatedByte(float value)
{
    const float scaled = value * 255.0f;
    // Beyond the int range the conversion is undefined; such a colour is no
    // colour anyway.
    if (!(scaled > -2.0e9f && scaled < 2.0e9f))
        return 0;
    return static_cast<DWORD>(static_cast<int>(scaled)) & 0xFFu;
}
