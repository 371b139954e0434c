/*
 * Tests the box against planes that the camera recomputes from its own view and projection, not
 * against the published current frustum, and stops at the first corner found inside all of them.
 */
#include "Scene/BoxInFrustum.h"

#include "Graphics/FrustumPlanes.h"
#include "Scene/Camera.h"

namespace DXUtil {

bool IsBoxInFrustum(Camera* camera, const D3DXVECTOR3& centre, const D3DXVECTOR3& halfSize)
{
    if (!camera)
        return false;
    const D3DXPLANE* planes = camera->UpdateFrustumPlanes();
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of corner pick the sign on x, y and z, so corner 5 is (+x, -y, +z).
        const D3DXVECTOR3 point(centre.x + ((corner & 1) ? halfSize.x : -halfSize.x),
                                centre.y + ((corner & 2) ? halfSize.y : -halfSize.y),
                                centre.z + ((corner & 4) ? halfSize.z : -halfSize.z));
        bool inside = true;
        for (int plane = 0; plane < kFrustumPlaneCount && inside; ++plane)
            inside = D3DXPlaneDotCoord(&planes[plane], &point) >= 0.0f;
        if (inside)
            return true;
    }
    return false;
}

} // namespace DXUtil
