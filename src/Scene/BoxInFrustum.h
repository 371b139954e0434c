// Whether an axis-aligned box can be seen by a camera, for callers that hold
// boxes of their own rather than scene objects.
//
// Thread: main thread (it refreshes the camera's planes).
#pragma once

#include "Platform/D3DX/D3DXMath.h"

class Camera;

namespace DXUtil {

// True when at least one of the box's eight corners (centre plus or minus
// halfSize on each axis) is on the inner side (value >= 0) of all six of the
// camera's frustum planes, which this recomputes. A corner test, so a large
// box that straddles the frustum with every corner outside counts as unseen.
// False for a null camera.
bool IsBoxInFrustum(Camera* camera, const D3DXVECTOR3& centre, const D3DXVECTOR3& halfSize);

} // namespace DXUtil
