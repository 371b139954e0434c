// Small vector helpers shared by the path, net, flock, obstacle and
// scene-wrapper code.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

#include <cmath>

// Straight-line distance between two points.
inline float PointDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// v at unit length; a zero vector is returned as it is.
inline D3DXVECTOR3 NormalizedOrZero(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out = v;
    if (D3DXVec3Length(&out) > 0.0f)
        D3DXVec3Normalize(&out, &out);
    return out;
}
