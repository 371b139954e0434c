// ProjectionMap: a texture cast from a projector camera onto what the
// viewing camera sees. Texture coordinates are camera-space positions; the
// matrix takes them back to world space, into the projector's view and onto
// the projected image.
#include "Scene/Map.h"

#include "Scene/Camera.h"

namespace {

Camera* s_pProjectionCamera = nullptr;
Camera* s_pProjector = nullptr;

} // namespace

void ProjectionMap::UpdateTextureTransform(IDirect3DDevice9* device, DWORD stage)
{
    Map::UpdateTextureTransform(device, stage);
    if (!s_pProjector || !s_pProjectionCamera)
        return;
    s_pProjector->UpdateViewMatrix();
    s_pProjectionCamera->UpdateViewMatrix();

    const D3DXMATRIX& base = GetTextureMatrix();
    const D3DXMATRIX image(0.5f / m_ProjectionWidth, 0.0f, 0.0f, 0.0f,   //
                           0.0f, -0.5f / m_ProjectionHeight, 0.0f, 0.0f,  //
                           0.0f, 0.0f, 1.0f, 0.0f,                        //
                           base._31 + 0.5f, base._32 + 0.5f, 0.0f, 1.0f);
    D3DXMATRIX cameraToWorld, toProjector, matrix;
    D3DXMatrixInverse(&cameraToWorld, nullptr, &s_pProjectionCamera->GetViewMatrix());
    D3DXMatrixMultiply(&toProjector, &cameraToWorld, &s_pProjector->GetViewMatrix());
    D3DXMatrixMultiply(&matrix, &toProjector, &image);
    SetTextureMatrix(matrix);
    MarkChanged();
}

void ProjectionMap::SetCamera(Camera* camera)
{
    s_pProjectionCamera = camera;
}

Camera* ProjectionMap::GetCamera()
{
    return s_pProjectionCamera;
}

void ProjectionMap::SetProjector(Camera* projector)
{
    s_pProjector = projector;
}

Camera* ProjectionMap::GetProjector()
{
    return s_pProjector;
}
