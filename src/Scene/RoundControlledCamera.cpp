/*
 * Keeps the eye on a sphere about m_Center and turns it to face the centre, with m_Axis serving as
 * both the turning axis and the view's up direction. Every move (SetOrbitAngle, SetCenter,
 * TurnAboutAxis, the distance keys) first changes the eye position through SetPosition. Aim then
 * rebuilds the orientation from eye, centre and axis, so it has to run after a move before the
 * view is used. ProcessInput routes mouse drags and keys into those moves and aims at its end.
 * State slots carry the orbit alongside the free camera's own fields.
 */
#include "Scene/RoundControlledCamera.h"

#include "Platform/WindowMessages.h"

#include <algorithm>
#include <cmath>

using namespace Platform;

namespace {

// The eye starts this far along +z from a centre at the origin.
constexpr float kStartDistance = 20000.0f;
// Closer than this to the centre the view direction is lost.
constexpr float kMinDistance = 1.0f;

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// Some unit vector perpendicular to the unit vector a.
D3DXVECTOR3 AnyPerpendicular(const D3DXVECTOR3& a)
{
    // The helper is x unless a lies nearly along x (|a.x| at least 0.9), where the cross product
    // would shrink towards zero; then z is used. For a = (0, 1, 0) the helper is x and the result
    // is (0, 0, -1).
    const D3DXVECTOR3 helper = std::fabs(a.x) < 0.9f ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 0, 1);
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &helper);
    return Normalized(out);
}

} // namespace

CRoundControlledCamera::CRoundControlledCamera()
{
    SetPosition(D3DXVECTOR3(0.0f, 0.0f, kStartDistance));
    // Aim needs the eye away from the centre; 20000 units is far beyond kMinDistance.
    Aim();
}

CRoundControlledCamera* CRoundControlledCamera::GetInstance(Camera* /*source*/)
{
    // An existing orbiting camera is returned as it is, with its centre, axis and slots.
    if (auto* round = dynamic_cast<CRoundControlledCamera*>(PeekInstance()))
        return round;
    // The held camera writes its slots first, so the new one reads them.
    DestroyInstance();
    auto camera = std::make_unique<CRoundControlledCamera>();
    // The new camera reads its slots from the shared states file before it is installed.
    camera->ReadStates(GetControlledCameraStatesPath());
    CRoundControlledCamera* raw = camera.get();
    // Install takes the unique_ptr, so raw stays usable only while the holder keeps this camera.
    Install(std::move(camera));
    return raw;
}

//--- Orbit -------------------------------------------------------------------------------

float CRoundControlledCamera::GetOrbitAngle() const
{
    const D3DXVECTOR3 offset = GetEye() - m_Center;
    // Within 1 unit of the centre there is no direction, so 0 is reported; SetOrbitAngle then
    // clamps it to the 30 degree minimum.
    if (D3DXVec3Length(&offset) < kMinDistance)
        return 0.0f;
    const D3DXVECTOR3 v = Normalized(offset), a = Normalized(m_Axis);
    // Rounding can push the dot product of two unit vectors just past 1 or -1, where acos would
    // give NaN, so it is clamped first. Default eye (0, 0, 20000) and axis (0, 1, 0) give a dot of
    // 0 and an angle of pi/2.
    return std::acos(std::clamp(D3DXVec3Dot(&v, &a), -1.0f, 1.0f));
}

void CRoundControlledCamera::SetOrbitAngle(float angle)
{
    angle = std::clamp(angle, kMinOrbitAngle, kMaxOrbitAngle);
    const D3DXVECTOR3 a = Normalized(m_Axis);
    const D3DXVECTOR3 offset = GetEye() - m_Center;
    // Flooring the distance at 1 keeps an eye that sits on the centre from staying there.
    const float distance = std::max(D3DXVec3Length(&offset), kMinDistance);
    // The eye keeps its side of the axis and its distance; only the angle
    // to the axis changes.
    const D3DXVECTOR3 across = offset - a * D3DXVec3Dot(&offset, &a);
    // across is the offset with its axis component removed; when it is near zero (eye on the axis)
    // any perpendicular stands in. From the default eye with angle pi/6: across = (0, 0, 20000), p
    // = (0, 0, 1), new eye = (0, 17320, 10000).
    const D3DXVECTOR3 p = D3DXVec3Length(&across) > 1e-4f * distance ? Normalized(across) : AnyPerpendicular(a);
    SetPosition(m_Center + (a * std::cos(angle) + p * std::sin(angle)) * distance);
    Aim();
}

void CRoundControlledCamera::SetCenter(const D3DXVECTOR3& centre)
{
    // The offset is taken before m_Center changes, so the eye moves by the same vector as the
    // centre.
    const D3DXVECTOR3 offset = GetEye() - m_Center;
    m_Center = centre;
    SetPosition(m_Center + offset);
    Aim();
}

void CRoundControlledCamera::SetAxis(const D3DXVECTOR3& axis)
{
    // A zero, NaN or infinite squared length is refused and the old axis kept.
    if (D3DXVec3LengthSq(&axis) <= 0.0f || !std::isfinite(D3DXVec3LengthSq(&axis)))
        return;
    m_Axis = Normalized(axis);
    // The angle is measured again against the new axis and reapplied, which clamps it into range
    // and re-aims.
    SetOrbitAngle(GetOrbitAngle());
}

void CRoundControlledCamera::TurnAboutAxis(float angle)
{
    D3DXMATRIX turn;
    const D3DXVECTOR3 a = Normalized(m_Axis);
    D3DXMatrixRotationAxis(&turn, &a, angle);
    const D3DXVECTOR3 offset = GetEye() - m_Center;
    D3DXVECTOR3 turned;
    // TransformNormal rotates without translating, as an offset needs; distance and orbit angle
    // are unchanged. Nothing aims here, so callers call Aim afterwards.
    D3DXVec3TransformNormal(&turned, &offset, &turn);
    SetPosition(m_Center + turned);
}

void CRoundControlledCamera::Aim()
{
    const D3DXVECTOR3 toCentre = m_Center - GetEye();
    // Too close to the centre there is no forward direction; the orientation is left as it was.
    if (D3DXVec3Length(&toCentre) < kMinDistance)
        return;
    const D3DXVECTOR3 f = Normalized(toCentre), up = Normalized(m_Axis);
    D3DXVECTOR3 r, u;
    // r = up x f is zero when the view runs along the axis, and the old orientation is kept then.
    // By default f = (0, 0, -1) and up = (0, 1, 0) give r = (-1, 0, 0) and u = (0, 1, 0).
    D3DXVec3Cross(&r, &up, &f);
    if (D3DXVec3LengthSq(&r) < 1e-12f)
        return;
    r = Normalized(r);
    D3DXVec3Cross(&u, &f, &r);
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    // The rows hold right, up and forward.
    m._11 = r.x, m._12 = r.y, m._13 = r.z;
    m._21 = u.x, m._22 = u.y, m._23 = u.z;
    m._31 = f.x, m._32 = f.y, m._33 = f.z;
    SetOrientation(m);
}

//--- Input -------------------------------------------------------------------------------

void CRoundControlledCamera::Drag(bool dragging, LONG dx, LONG dy)
{
    IControlledCameraInput& input = Input();
    // The cursor is shown again only on the change from dragging to not dragging.
    if (!dragging) {
        if (m_bDragging) {
            m_bDragging = false;
            input.SetCursorVisible(true);
        }
        return;
    }
    if (!m_bDragging) {
        m_bDragging = true;
        input.SetCursorVisible(false);
    }
    // Horizontal motion turns about the axis and vertical motion changes the orbit angle: 100
    // pixels make 0.5 rad. SetOrbitAngle also aims.
    TurnAboutAxis(static_cast<float>(dx) * kDragTurnPerPixel);
    SetOrbitAngle(GetOrbitAngle() + static_cast<float>(dy) * kDragTurnPerPixel);
    // The hidden cursor must not reach a screen edge, where the movement
    // would stop.
    POINT cursor{};
    if (input.GetCursorPos(&cursor) && (cursor.x < kCursorBoxMin || cursor.x > kCursorBoxMax ||
                                        cursor.y < kCursorBoxMin || cursor.y > kCursorBoxMax))
        input.SetCursorPos(kCursorBoxCentre, kCursorBoxCentre);
}

void CRoundControlledCamera::ProcessInput()
{
    LONG dx = 0, dy = 0, dwheel = 0;
    // When the mouse cannot be sampled, a drag in progress ends and no keys are read this time.
    if (!SampleMouse(&dx, &dy, &dwheel)) {
        Drag(false, 0, 0);
        return;
    }
    Drag(IsDown(VK_LBUTTON), dx, dy);

    // Left wins over Right when both are held.
    if (IsDown(VK_LEFT))
        TurnAboutAxis(-kKeyTurn);
    else if (IsDown(VK_RIGHT))
        TurnAboutAxis(kKeyTurn);

    // Up and Delete raise the eye towards the axis, Down and Page Down lower it.
    float angleStep = 0.0f;
    if (IsDown(VK_UP) || IsDown(VK_DELETE))
        angleStep -= kKeyTurn;
    if (IsDown(VK_DOWN) || IsDown(VK_NEXT))
        angleStep += kKeyTurn;
    // Opposite keys held together cancel out.
    if (angleStep != 0.0f)
        SetOrbitAngle(GetOrbitAngle() + angleStep);

    float distanceStep = 0.0f;
    if (IsDown(VK_END))
        distanceStep -= kKeyDistance;
    if (IsDown(VK_INSERT))
        distanceStep += kKeyDistance;
    if (distanceStep != 0.0f) {
        const D3DXVECTOR3 offset = GetEye() - m_Center;
        const float distance = D3DXVec3Length(&offset);
        // A step that would bring the eye within 1 unit is refused. At distance 150, End gives 50
        // and the offset scales by 50/150; at 50, End would give -50 and nothing moves.
        if (distance >= kMinDistance && distance + distanceStep >= kMinDistance)
            SetPosition(m_Center + offset * ((distance + distanceStep) / distance));
    }

    ProcessStateKeys();
    // This single Aim covers the arrow turns and the distance step, which do not aim themselves.
    Aim();
}

bool CRoundControlledCamera::IsControlKey(unsigned virtualKey)
{
    return virtualKey == unsigned(VK_DELETE) || virtualKey == unsigned(VK_NEXT) ||
           CControlledCamera::IsControlKey(virtualKey);
}

void CRoundControlledCamera::SaveState(int slot)
{
    // Out-of-range slots are refused before the base class sees them.
    if (slot < 0 || slot >= static_cast<int>(kControlledCameraStateCount))
        return;
    CControlledCamera::SaveState(slot);
    ControlledCameraState& state = State(slot);
    state.m_OrbitCenter = m_Center;
    state.m_OrbitAxis = m_Axis;
    // Within 1 unit of the centre this stores 0, which LoadState then skips.
    state.m_OrbitAngle = GetOrbitAngle();
}

void CRoundControlledCamera::LoadState(int slot)
{
    // Slots that are out of range or not marked valid are left alone.
    if (slot < 0 || slot >= static_cast<int>(kControlledCameraStateCount) || !State(slot).m_bValid)
        return;
    CControlledCamera::LoadState(slot);
    const ControlledCameraState& state = State(slot);
    m_Center = state.m_OrbitCenter;
    // A slot the free camera saved holds no orbit: the default axis then.
    if (D3DXVec3LengthSq(&state.m_OrbitAxis) > 0.0f)
        m_Axis = Normalized(state.m_OrbitAxis);
    // Planes are applied only as a valid pair: near above 0 and far beyond near.
    if (state.m_NearPlane > 0.0f && state.m_FarPlane > state.m_NearPlane) {
        SetNearPlane(state.m_NearPlane);
        SetFarPlane(state.m_FarPlane);
    }
    // A stored 0 (no orbit saved, or the eye was at the centre) applies no angle.
    if (state.m_OrbitAngle > 0.0f)
        SetOrbitAngle(state.m_OrbitAngle);
    // Aim runs even when no angle was applied, since the centre and axis may have changed.
    Aim();
}
