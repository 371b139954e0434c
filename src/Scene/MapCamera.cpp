/*
 * Returns one shared identity matrix as the view of any camera; the update call is empty.
 */
#include "Scene/MapCamera.h"

const D3DXMATRIX& GetMapCameraView(Camera*)
{
    static D3DXMATRIX s_Identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return s_Identity;
}

void UpdateMapCameraView(Camera*) {}
