#include "Graphics/ViewCamera.h"

#include "Utils/Log.h"

#include <cmath>

ViewCamera::ViewCamera()
{
    SetView(m_vEyePt, m_vLookatPt, m_vUpVec);
    SetProjection();
}

void ViewCamera::SetView(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up)
{
    const D3DXVECTOR3 offset = lookAt - eye;
    D3DXVECTOR3 side;
    D3DXVec3Cross(&side, &offset, &up);
    // Both cases would fill the matrices with NaN, which then spreads through
    // everything drawn with them.
    if (!(D3DXVec3LengthSq(&offset) > 0.0f) || !(D3DXVec3LengthSq(&side) > 0.0f)) {
        LogPrintf(&g_Log,
                  "ViewCamera: no view from (%g, %g, %g) to (%g, %g, %g) with up (%g, %g, %g); kept the last\n",
                  eye.x, eye.y, eye.z, lookAt.x, lookAt.y, lookAt.z, up.x, up.y, up.z);
        return;
    }
    m_vEyePt = eye;
    m_vLookatPt = lookAt;
    m_vUpVec = up;
    D3DXVec3Normalize(&m_vView, &offset);
    D3DXVec3Cross(&m_vCross, &m_vView, &m_vUpVec);
    D3DXMatrixLookAtLH(&m_matView, &m_vEyePt, &m_vLookatPt, &m_vUpVec);
    D3DXMatrixInverse(&m_matBillboard, nullptr, &m_matView);
    m_matBillboard._41 = m_matBillboard._42 = m_matBillboard._43 = 0.0f;
}

void ViewCamera::SetProjection(float fieldOfView, float aspectRatio, float nearPlane, float farPlane)
{
    if (!(fieldOfView > 0.0f && fieldOfView < D3DX_PI) || !(aspectRatio > 0.0f) || !(nearPlane > 0.0f) ||
        !(farPlane > nearPlane) || !std::isfinite(aspectRatio) || !std::isfinite(farPlane)) {
        LogPrintf(&g_Log,
                  "ViewCamera: no projection with field of view %g, aspect %g, planes %g to %g; kept the last\n",
                  fieldOfView, aspectRatio, nearPlane, farPlane);
        return;
    }
    m_fFOV = fieldOfView;
    m_fAspect = aspectRatio;
    m_fNearPlane = nearPlane;
    m_fFarPlane = farPlane;
    D3DXMatrixPerspectiveFovLH(&m_matProj, m_fFOV, m_fAspect, m_fNearPlane, m_fFarPlane);
}
