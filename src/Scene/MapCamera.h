// What the environment and projection maps read of a camera. Kept apart so
// the map classes depend on the camera in one place.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

class Camera;

// The camera's current view matrix.
const D3DXMATRIX& GetMapCameraView(Camera* camera);
// Rebuilds the camera's view matrix from its present transform.
void UpdateMapCameraView(Camera* camera);
