// Straight-line distance between two points, shared by the path, net and
// scene-wrapper code.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

#include <cmath>

inline float PointDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}
