#include "Graphics/ArcBallController.h"

#include <cmath>

using namespace Platform;

namespace {

// The sphere point as the left-handed view sees it: its front toward the
// viewer is -z there, while MapToSphere counts z toward the viewer.
D3DXVECTOR3 InViewSpace(const D3DXVECTOR3& p)
{
    return D3DXVECTOR3(p.x, p.y, -p.z);
}

// The shortest rotation that carries unit vector from onto unit vector to.
D3DXQUATERNION ShortestArc(const D3DXVECTOR3& from, const D3DXVECTOR3& to)
{
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &from, &to);
    const float sine = D3DXVec3Length(&axis);
    const float cosine = D3DXVec3Dot(&from, &to);
    D3DXQUATERNION q;
    if (sine < 1e-6f) {
        D3DXQuaternionIdentity(&q);
        if (cosine >= 0.0f)
            return q;
        // Opposite points lie on the outline, where z is 0: half a turn about
        // the view axis joins them.
        axis = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    }
    D3DXQuaternionRotationAxis(&q, &axis, std::atan2(sine, cosine));
    return q;
}

} // namespace

ArcBallController::ArcBallController()
{
    D3DXQuaternionIdentity(&m_qDown);
    D3DXQuaternionIdentity(&m_qNow);
    D3DXMatrixIdentity(&m_matRotation);
    D3DXMatrixIdentity(&m_matRotationDelta);
    D3DXMatrixIdentity(&m_matTranslation);
    D3DXMatrixIdentity(&m_matTranslationDelta);
}

void ArcBallController::SetWindow(int width, int height, float radius)
{
    m_iWidth = width;
    m_iHeight = height;
    m_fRadius = radius;
}

D3DXVECTOR3 ArcBallController::MapToSphere(int x, int y) const
{
    // Without a size every point would divide by zero and the rotation
    // would turn to NaN for good.
    if (m_iWidth <= 0 || m_iHeight <= 0 || !(m_fRadius > 0.0f))
        return D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    const float halfWidth = float(m_iWidth) / 2.0f;
    const float halfHeight = float(m_iHeight) / 2.0f;
    D3DXVECTOR3 p((float(x) - halfWidth) / (m_fRadius * halfWidth),
                  (halfHeight - float(y)) / (m_fRadius * halfHeight), 0.0f);
    const float lengthSq = p.x * p.x + p.y * p.y;
    if (lengthSq > 1.0f) {
        const float scale = 1.0f / std::sqrt(lengthSq);
        p.x *= scale;
        p.y *= scale;
    } else {
        p.z = std::sqrt(1.0f - lengthSq);
    }
    return p;
}

void ArcBallController::RotateTo(int x, int y)
{
    const D3DXVECTOR3 current = MapToSphere(x, y);
    const D3DXQUATERNION step = ShortestArc(InViewSpace(m_vDown), InViewSpace(current));
    D3DXQuaternionMultiply(&m_qNow, &m_qNow, &step);
    D3DXQuaternionNormalize(&m_qNow, &m_qNow);
    D3DXMatrixRotationQuaternion(&m_matRotationDelta, &step);
    // From the normalised quaternion rather than a product of step matrices,
    // so a long drag does not drift away from a pure rotation.
    D3DXMatrixRotationQuaternion(&m_matRotation, &m_qNow);
    m_vDown = current;
}

void ArcBallController::Translate(int x, int y, bool depth)
{
    const float right = float(x - m_iLastX) * m_fRadiusTranslation / float(m_iWidth > 0 ? m_iWidth : 1);
    const float up = float(m_iLastY - y) * m_fRadiusTranslation / float(m_iHeight > 0 ? m_iHeight : 1);
    if (depth)
        D3DXMatrixTranslation(&m_matTranslationDelta, 0.0f, 0.0f, 5.0f * up);
    else
        D3DXMatrixTranslation(&m_matTranslationDelta, 2.0f * right, 2.0f * up, 0.0f);
    D3DXMatrixMultiply(&m_matTranslation, &m_matTranslation, &m_matTranslationDelta);
    m_iLastX = x;
    m_iLastY = y;
}

bool ArcBallController::OnMouseMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    switch (message) {
    case WM_LBUTTONDOWN:
        m_bDrag = true;
        m_qDown = m_qNow;
        m_vDown = MapToSphere(x, y);
        return true;
    case WM_LBUTTONUP:
        m_bDrag = false;
        m_qDown = m_qNow;
        return true;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        m_iLastX = x;
        m_iLastY = y;
        return true;
    case WM_MOUSEMOVE:
        // A left button pressed outside the window has no grabbed point to
        // turn from, so only a drag begun here rotates.
        if ((wParam & MK_LBUTTON) && m_bDrag) {
            RotateTo(x, y);
            return true;
        }
        if (wParam & (MK_RBUTTON | MK_MBUTTON)) {
            Translate(x, y, (wParam & MK_RBUTTON) == 0);
            return true;
        }
        return false;
    default: return false;
    }
}
