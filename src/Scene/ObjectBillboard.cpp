// Object: billboards (turning the world matrix towards the camera) and the
// debug drawing of a node's axes, name and animation path.
#include "Scene/Camera.h"
#include "Scene/Object.h"

#include "Graphics/DXUtil.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/ResourceManager.h"
#include "Utils/MathUtils.h"

#include <algorithm>
#include <cmath>

namespace
{
// One camera serves every object. TurnBillboard uses it without a null check, so
// SetBillboardCamera must run first.
Camera* s_pBillboardCamera = nullptr;  // set by the scene each frame

const D3DXVECTOR3 kZAxis(0.0f, 0.0f, 1.0f);

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}

// This is the translation row of a D3DX row-vector matrix, that is, the position.
D3DXVECTOR3 Row4(const D3DXMATRIX& m)
{
    return D3DXVECTOR3(m._41, m._42, m._43);
}

// The matrix whose columns are a, b and c.
D3DXMATRIX FromColumns(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    return D3DXMATRIX(a.x, b.x, c.x, 0.0f, a.y, b.y, c.y, 0.0f, a.z, b.z, c.z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

// world := inverse(columns) × world. Degenerate geometry (the camera on the
// node's axis) gives a singular basis: the node then keeps its unturned matrix
// instead of collapsing to NaNs.
void TurnByBasis(D3DXMATRIX* world, const D3DXMATRIX& columns, const D3DXMATRIX& after)
{
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &columns))
        return;
    D3DXMatrixMultiply(world, &inverse, &after);
}
}  // namespace

void Object::SetBillboardCamera(Camera* camera)
{
    s_pBillboardCamera = camera;
}

Camera* Object::GetBillboardCamera()
{
    return s_pBillboardCamera;
}

// Three modes are checked in order: m_bBillboardBB3, then m_bBillboardMode, then full camera
// facing. Each builds a basis and replaces the world matrix by its inverse times another matrix.
void Object::TurnBillboard()
{
    Camera* camera = s_pBillboardCamera;
    D3DXMATRIX& world = m_WorldMatrix;
    const D3DXMATRIX& cameraWorld = camera->GetWorldMatrix();

    if (m_bBillboardBB3)
    {
        D3DXMATRIX inverse;
        if (!D3DXMatrixInverse(&inverse, nullptr, &world))
            return;
        // The camera's up axis is taken from the view matrix's second column. The eye and a point
        // above it along that axis are moved into the node's local space. The basis keeps local Z,
        // so the node only turns about its own Z axis.
        D3DXVECTOR3 eye = Row4(cameraWorld);
        const D3DXMATRIX& view = camera->GetViewMatrix();
        D3DXVECTOR3 up(view._12, view._22, view._32);
        D3DXVECTOR3 q = eye + up * D3DXVec3Length(&eye);
        D3DXVECTOR3 localQ, localEye;
        D3DXVec3TransformCoord(&localQ, &q, &inverse);
        D3DXVec3TransformCoord(&localEye, &eye, &inverse);
        D3DXVECTOR3 u = Normalized(localQ - localEye);
        D3DXVECTOR3 r = Normalized(Cross(kZAxis, u));
        D3DXVECTOR3 u2 = Normalized(Cross(kZAxis, r));
        D3DXMATRIX current = world;
        TurnByBasis(&world, FromColumns(r, u2, kZAxis), current);
    }
    else if (m_bBillboardMode)
    {
        D3DXMATRIX inverse;
        if (!D3DXMatrixInverse(&inverse, nullptr, &world))
            return;
        // Row four of cameraWorld × inverse(world) is the camera's position in node space.
        // Dropping its Z gives v1, towards the camera in the local XY plane, and v2, perpendicular
        // to it.
        D3DXMATRIX t;
        D3DXMatrixMultiply(&t, &cameraWorld, &inverse);
        D3DXVECTOR3 v1 = Normalized(D3DXVECTOR3(t._41, t._42, 0.0f));
        D3DXVECTOR3 v2 = Normalized(D3DXVECTOR3(t._42, -t._41, 0.0f));
        D3DXMATRIX current = world;
        TurnByBasis(&world, FromColumns(v2, v1, kZAxis), current);
    }
    else
    {
        // f points at the camera, and x and y are built from the camera's up vector. The old
        // rotation is discarded. The lengths of the world matrix's columns are kept as scale, and
        // its position is restored after the turn.
        D3DXVECTOR3 position = Row4(world);
        D3DXVECTOR3 f = Normalized(Row4(cameraWorld) - position);
        D3DXVECTOR3 up = camera->GetUpVector();
        D3DXVECTOR3 x = Normalized(Cross(f, up));
        D3DXVECTOR3 y = Normalized(Cross(x, f));
        D3DXVECTOR3 c1(world._11, world._21, world._31);
        D3DXVECTOR3 c2(world._12, world._22, world._32);
        D3DXVECTOR3 c3(world._13, world._23, world._33);
        D3DXMATRIX scale, translation, after;
        D3DXMatrixScaling(&scale, D3DXVec3Length(&c1), D3DXVec3Length(&c2), D3DXVec3Length(&c3));
        D3DXMatrixTranslation(&translation, position.x, position.y, position.z);
        D3DXMatrixMultiply(&after, &scale, &translation);
        TurnByBasis(&world, FromColumns(x, f, y), after);
    }
}

//--- Debug drawing ------------------------------------------------------------------------------

void Object::DrawDebugAxes()
{
    CDebugInfo* overlay = CDebugInfo::Instance();
    D3DXVECTOR3 p = Row4(m_WorldMatrix);
    static const D3DXCOLOR kAxisColors[3] = {D3DXCOLOR(1, 0, 0, 1), D3DXCOLOR(0, 1, 0, 1), D3DXCOLOR(0, 0, 1, 1)};
    static const D3DXVECTOR3 kAxes[3] = {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1)};
    // The arrows are 10 units long, with X red, Y green and Z blue, along the node's world axes.
    for (int k = 0; k < 3; ++k)
    {
        D3DXVECTOR3 direction;
        D3DXVec3TransformNormal(&direction, &kAxes[k], &m_WorldMatrix);
        overlay->AddArrow(p, p + Normalized(direction) * 10.0f, kAxisColors[k]);
    }

    DrawDebugLabel(p);

    const MatrixArray& frames = *m_pFrameMatrices;
    if (frames.size() < 2)
        return;
    // Key frames are local matrices, so they are placed under the parent's world matrix. The path
    // starts at the node's current position.
    D3DXMATRIX parentWorld;
    if (m_pParent)
        parentWorld = m_pParent->GetWorldMatrix();
    else
        D3DXMatrixIdentity(&parentWorld);
    static const D3DXCOLOR kPathColor(1.0f, 1.0f, 1.0f, 0.5f);
    D3DXVECTOR3 from = p;
    for (const D3DXMATRIX& frame : frames)
    {
        D3DXMATRIX placed;
        D3DXMatrixMultiply(&placed, &frame, &parentWorld);
        D3DXVECTOR3 to = Row4(placed);
        overlay->AddLine(from, to, kPathColor);
        from = to;
    }
}

// The name at the node's screen position, or pinned to the screen border in
// the node's direction when the node is off screen.
void Object::DrawDebugLabel(const D3DXVECTOR3& position)
{
    CDebugInfo* overlay = CDebugInfo::Instance();
    IDirect3DDevice9* device = CResourceManager::GetInstance()->GetDevice();
    if (!device)
        return;
    D3DVIEWPORT9 viewport{};
    device->GetViewport(&viewport);
    float width = static_cast<float>(viewport.Width);
    float height = static_cast<float>(viewport.Height);

    D3DXVECTOR3 screen;
    DXUtil::ProjectToScreen(&screen, &position);
    // This counts as on screen only inside the viewport with positive depth.
    if (screen.x >= 0.0f && screen.x < width && screen.y >= 0.0f && screen.y < height && screen.z > 0.0f)
    {
        overlay->AddText(static_cast<unsigned>(screen.x), static_cast<unsigned>(screen.y), m_Name,
                         D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f));
        return;
    }

    Camera* camera = Camera::GetCurrentCamera();
    if (!camera)
        return;
    // The node's direction from the eye is turned about Z by the angle difference between the view
    // direction and that direction, and then by half of the field of view × aspect. A far point
    // along it is projected, and its row is clamped to the viewport.
    camera->UpdateViewMatrix();
    D3DXVECTOR3 eye = *camera->GetPosition();
    D3DXVECTOR3 d = Normalized(position - eye);
    const D3DXMATRIX& view = camera->GetViewMatrix();
    D3DXVECTOR3 viewDirection(view._13, view._23, view._33);
    float viewYaw = 0.0f, pointYaw = 0.0f;
    DirectionToAngles(&viewDirection, &viewYaw, nullptr);
    DirectionToAngles(&d, &pointYaw, nullptr);
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, viewYaw - pointYaw);
    D3DXVec3TransformNormal(&d, &d, &turn);
    D3DXMatrixRotationZ(&turn, camera->GetFieldOfView() * camera->GetAspect() * 0.5f);
    D3DXVec3TransformNormal(&d, &d, &turn);
    D3DXVECTOR3 pinned;
    D3DXVECTOR3 farPoint = eye + d * 1000.0f;
    DXUtil::ProjectToScreen(&pinned, &farPoint);
    float row = std::clamp(pinned.y, 0.0f, height);

    float textWidth = static_cast<float>(overlay->GetTextWidth(m_Name));
    float x = screen.x;
    float depth = screen.z;
    float column = x;
    // In front, text running off the right edge pins to the right border and x below 0 pins to the
    // left. With negative depth the halves swap: the left half goes right and the right half goes
    // left.
    if ((width < textWidth + x && depth > 0.0f) || (x < width / 2.0f && depth < 0.0f))
        column = width - textWidth;
    else if ((x < 0.0f && depth > 0.0f) || (x >= width / 2.0f && depth < 0.0f))
        column = 0.0f;
    // The text is bottom-aligned when one line at this row would run past the viewport's bottom.
    float alignY = height < row + static_cast<float>(overlay->GetLineHeight()) ? 1.0f : 0.0f;
    overlay->AddTextAligned(static_cast<unsigned>(std::max(column, 0.0f)), static_cast<unsigned>(row), 0.0f, alignY,
                            m_Name, D3DXCOLOR(1.0f, 0.7f, 0.7f, 1.0f));
}
