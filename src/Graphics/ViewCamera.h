// ViewCamera: a small holder of a left-handed view and perspective projection
// for tools and experiments that want a camera without a scene (the scene's
// own camera is Scene/Camera.h).
//
// The view looks from the eye at the look-at point with the up vector; the
// billboard matrix turns a quad that faces -z in its own space toward the
// viewer (the view's rotation undone, no translation). Angles are radians,
// distances world units.
//
// Thread: whichever thread owns it; it touches no device.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

class ViewCamera
{
public:
    // Defaults of SetProjection.
    static constexpr float kDefaultFieldOfView = D3DX_PI / 4.0f;  // vertical, radians
    static constexpr float kDefaultAspectRatio = 1.0f;             // width / height
    static constexpr float kDefaultNearPlane = 1.0f;
    static constexpr float kDefaultFarPlane = 1000.0f;

    // Eye at the origin looking along +z with +y up, and the default projection.
    ViewCamera();

    // Stores the three points and rebuilds the view direction (unit length),
    // the cross vector (direction x up), the view and the billboard matrix.
    // An eye on the look-at point, or an up vector along the view direction,
    // has no view: it is logged and the camera keeps the view it had.
    void SetView(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up);
    // Stores the projection values and rebuilds the perspective matrix (view
    // depth near maps to 0, far to 1). Values that make no projection (a
    // field of view outside (0, pi), an aspect ratio or near plane not above
    // 0, a far plane not beyond the near one) are logged and the camera keeps
    // the projection it had.
    void SetProjection(float fieldOfView = kDefaultFieldOfView, float aspectRatio = kDefaultAspectRatio,
                       float nearPlane = kDefaultNearPlane, float farPlane = kDefaultFarPlane);

    const D3DXVECTOR3& GetEyePoint() const { return m_vEyePt; }
    const D3DXVECTOR3& GetLookAtPoint() const { return m_vLookatPt; }
    const D3DXVECTOR3& GetUpVector() const { return m_vUpVec; }
    const D3DXVECTOR3& GetViewDirection() const { return m_vView; }
    const D3DXVECTOR3& GetCrossVector() const { return m_vCross; }
    const D3DXMATRIX& GetViewMatrix() const { return m_matView; }
    const D3DXMATRIX& GetBillboardMatrix() const { return m_matBillboard; }
    float GetFieldOfView() const { return m_fFOV; }
    float GetAspectRatio() const { return m_fAspect; }
    float GetNearPlane() const { return m_fNearPlane; }
    float GetFarPlane() const { return m_fFarPlane; }
    const D3DXMATRIX& GetProjectionMatrix() const { return m_matProj; }

private:
    D3DXVECTOR3 m_vEyePt{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_vLookatPt{0.0f, 0.0f, 1.0f};
    D3DXVECTOR3 m_vUpVec{0.0f, 1.0f, 0.0f};
    D3DXVECTOR3 m_vView{0.0f, 0.0f, 1.0f};
    D3DXVECTOR3 m_vCross{-1.0f, 0.0f, 0.0f};
    D3DXMATRIX m_matView;
    D3DXMATRIX m_matBillboard;
    float m_fFOV = kDefaultFieldOfView;
    float m_fAspect = kDefaultAspectRatio;
    float m_fNearPlane = kDefaultNearPlane;
    float m_fFarPlane = kDefaultFarPlane;
    D3DXMATRIX m_matProj;
};
