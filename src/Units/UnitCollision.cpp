// CUnit collision handling: the collision test after each movement step,
// pushing lower-priority units aside, the sidestep arc (Resolve), swerving
// from head-on units (Avoid), squeezing and the speed overrides.
#include "Units/Unit.h"
#include "Units/VectorHelpers.h"

#include "Platform/Random.h"
#include "Scene/Camera.h"
#include "Units/NetSurface.h"
#include "Units/UnitManager.h"
#include "Utils/MathUtils.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Marks a destination as unset; TryPlace writes it after moving a unit.
const D3DXVECTOR3 kUnset(FLT_MAX, FLT_MAX, FLT_MAX);

// Measures distance in the x-y plane only, so z is ignored and units at different heights still
// collide.
float HorizontalDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Angle between two vectors in [0, pi], robust for small angles.
float AngleBetween(const D3DXVECTOR3& u, const D3DXVECTOR3& v)
{
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &u, &v);
    return std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&u, &v));
}

} // namespace

// Rebuilds the colliding list against every other managed unit on each call. A unit within twice
// the summed radii is recorded as near; this code only ever adds to the near flag and set. A unit
// collides when closer than the two radii, each scaled by its own unit's collision scale, so
// squeezed units may overlap more. If a collision animation was active and nothing collides any
// more, a restore is queued for UpdateCollisionAnimation.
bool CUnit::CheckCollisions()
{
    m_CollidingUnits.clear();
    bool found = false;
    if (m_pUnitManager) {
        const std::vector<CUnit*>& units = m_pUnitManager->GetUnits();
        for (std::size_t i = 0; i < units.size(); ++i) {
            CUnit* other = units[i];
            if (!other || other == this)
                continue;
            const float d = HorizontalDistance(m_vPosition, other->m_vPosition);
            if (d < 2.0f * (other->m_fRadius + m_fRadius)) {
                m_bNearUnits = true;
                m_NearUnits.insert(other);
            }
            if (d < other->m_fRadius * other->m_fCollisionScale + m_fRadius * m_fCollisionScale) {
                found = true;
                m_CollidingUnits.push_back(other);
            }
        }
    }
    if (!found && m_bCollisionAnimationActive) {
        m_bCollisionAnimationActive = false;
        m_bRestoreLastAnimation = true;
    }
    m_bCollisionDetected = found;
    return found;
}

// Moves other aside to a point 1.01 times the summed radii from this unit, on the side other
// already lies. The term along is other's offset projected onto the heading, and side is the
// perpendicular remainder. With radii 1 and 1, r is 2.02, and along 1 gives side about 1.755. It
// fails when CanPush refuses or the spot is occupied.
bool CUnit::TryPush(CUnit* other)
{
    if (!other || !CanPush(other))
        return false;
    D3DXVECTOR3 v(other->m_vPosition.x - m_vPosition.x, other->m_vPosition.y - m_vPosition.y, 0.0f);
    const float dist = D3DXVec3Length(&v);
    v = NormalizedOrZero(v);
    const D3DXVECTOR3 d = NormalizedOrZero(D3DXVECTOR3(m_vDirection.x, m_vDirection.y, 0.0f));
    const float a = AngleBetween(d, v);
    D3DXVECTOR3 p(d.y, -d.x, 0.0f);
    if (AngleBetween(p, v) > kPi * 0.5f)
        p = -p;
    const float along = std::cos(a) * dist;
    const float r = (other->m_fRadius + m_fRadius) * 1.01f;
    const float side = std::sqrt(std::max(0.0f, r * r - along * along));
    D3DXVECTOR3 place = m_vPosition + d * along + p * side;
    place.z = m_vPosition.z;
    return other->TryPlace(place);
}

// After the optional surface projection, an unoccupied point is taken. The unit moves there and
// returns to kMoving with an unset destination, a cleared path position and resolve time, and no
// retry for half a second.
bool CUnit::TryPlace(const D3DXVECTOR3& point)
{
    D3DXVECTOR3 p = point;
    if (m_bGetPositionFromSurface)
        ProjectOnSurface(&p);
    if (IsOccupied(p))
        return false;
    m_vPosition = p;
    m_eState = kMoving;
    m_vDestination = kUnset;
    m_fRetryTime = Now() + 0.5f;
    m_fPathPosition = 0.0f;
    m_fResolveTime = 0.0f;
    UpdateWorldMatrix(p.z);
    return true;
}

// Sidesteps around the first colliding unit. Against a moving unit the side is computed fresh;
// against a still one, that unit's recorded side is reused. A higher-priority unit, when this is
// allowed, gets a zero first step and a retry 0.3 later. A failed step turns the collision
// animation on; a successful one ends it and queues the restore.
void CUnit::StartResolve(float step)
{
    if (m_CollidingUnits.empty())
        return;
    CUnit* other = m_CollidingUnits.front();
    const int side = other->m_eState == kMoving ? ComputeSide(other) : other->m_iSide;
    bool stepped;
    if (m_bAllowPriorityWhileResolving && other->m_iPriority > m_iPriority) {
        stepped = Sidestep(other, side, 0.0f);
        m_fRetryTime = Now() + 0.3f;
    } else {
        stepped = Sidestep(other, side, step);
    }
    m_eState = kResolve;
    if (m_bCollisionAnimationActive && stepped)
        m_bRestoreLastAnimation = true;
    m_bCollisionAnimationActive = !stepped;
}

// Returns side 1 when other lies within a right angle of (dir.y, -dir.x), and side 2 otherwise;
// the result is also stored in m_iSide.
int CUnit::ComputeSide(CUnit* other)
{
    const D3DXVECTOR3 s(m_vDirection.y, -m_vDirection.x, 0.0f);
    const D3DXVECTOR3 v = other->m_vPosition - m_vPosition;
    m_iSide = AngleBetween(s, v) > kPi * 0.5f ? 2 : 1;
    return m_iSide;
}

bool CUnit::Sidestep(CUnit* other, int side, float step)
{
    m_fPathPosition = 0.0f;
    const D3DXVECTOR3 v = other->m_vPosition - m_vPosition;
    const float a = AngleBetween(m_vDirection, v);
    // The arc angle is pi minus twice the angle to other, at least 0.5, times a random factor. A
    // Rand of 0 gives a factor of 0.8 and 32767 gives about 1.2, so head-on (angle 0) with factor
    // 1 gives pi. The resolve time is half the arc length over the speed, and 0 when the unit
    // stands still.
    const float arc = (static_cast<float>(Platform::Rand()) / 32767.0f * 0.40000004f + 0.8f) * std::max(0.5f, kPi - 2.0f * a);
    m_Path.BuildArc(m_vPosition, other->m_vPosition, side, arc);
    const D3DXVECTOR3 away = m_vPosition - other->m_vPosition;
    const float radius = D3DXVec3Length(&away) * 1.01f;
    m_fResolveTime = m_fSpeed > 0.0f ? radius * arc / m_fSpeed * 0.5f : 0.0f;

    // Takes the first step along the arc. If the path yields no point, or the new position
    // overlaps another unit, the position, heading and path position are put back and false is
    // returned.
    const D3DXVECTOR3 position = m_vPosition;
    const D3DXVECTOR3 direction = m_vDirection;
    m_fPathPosition += step;
    D3DXVECTOR3 point;
    if (m_Path.GetPositionByDistance(m_fPathPosition, &point)) {
        m_vPosition = point;
        m_vDirection = m_Path.GetCurrentDirection();
        if (!m_pUnitManager || !m_pUnitManager->OverlapsOtherUnit(this))
            return true;
    }
    m_vPosition = position;
    m_vDirection = direction;
    m_fPathPosition = 0.0f;
    return false;
}

// Picks the nearest unit that faces this one, with avoidance enabled on both. Returns null when
// avoidance is off on this unit or there is no manager.
CUnit* CUnit::FindFacingUnit()
{
    if (!m_bAllowAvoidingCollisions || !m_pUnitManager)
        return nullptr;
    CUnit* best = nullptr;
    float bestDistance = FLT_MAX;
    for (CUnit* other : m_pUnitManager->GetUnits()) {
        if (!other || other == this || !other->m_bAllowAvoidingCollisions || !IsFacing(other))
            continue;
        const D3DXVECTOR3 d = other->m_vPosition - m_vPosition;
        const float distance = D3DXVec3Length(&d);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = other;
        }
    }
    return best;
}

// Facing means the headings are nearly opposite (within 0.349 rad of pi), other lies almost
// straight ahead (within 0.175 rad), and it is no farther than ten radii away.
bool CUnit::IsFacing(const CUnit* other) const
{
    if (std::fabs(AngleBetween(m_vDirection, other->m_vDirection) - kPi) > 0.34906587f)
        return false;
    const D3DXVECTOR3 to = other->m_vPosition - m_vPosition;
    if (AngleBetween(m_vDirection, NormalizedOrZero(to)) > 0.17453294f)
        return false;
    return D3DXVec3Length(&to) <= 10.0f * m_fRadius;
}

// The collision scale shrinks by a quarter of the frame step while units are near or the unit is
// resolving, grows otherwise, and is clamped to [0, 1]. Once it drops below 0.1, a one-second
// timer is armed. If the timer expires with no slowdown running and no near unit already
// overridden, the unit slows to 0.5–0.75 of its speed for three seconds. The slowdown ends only
// once no unit is near, which also resets the scale to 1.
void CUnit::SqueezeRule()
{
    const float now = Now();
    const float q = FrameStep() * 0.25f;
    const float s = (m_bNearUnits || m_eState == kResolve) ? m_fCollisionScale - q : m_fCollisionScale + q;
    if (s < 0.1f) {
        if (m_fSqueezeTime < FLT_EPSILON)
            m_fSqueezeTime = now + 1.0f;
    } else {
        m_fSqueezeTime = 0.0f;
    }
    m_fCollisionScale = std::clamp(s, 0.0f, 1.0f);
    if (m_fSlowDownEndTime <= FLT_EPSILON && m_fSqueezeTime > FLT_EPSILON && now > m_fSqueezeTime) {
        m_fSqueezeTime = 0.0f;
        bool anySlowed = false;
        for (CUnit* near : m_NearUnits)
            if (near->m_bSpeedOverridden)
                anySlowed = true;
        if (!anySlowed) {
            SlowDown(0.5f + 0.25f * static_cast<float>(Platform::Rand()) / 32767.0f);
            m_fSlowDownEndTime = now + 3.0f;
        }
    }
    if (m_fSlowDownEndTime > FLT_EPSILON && now > m_fSlowDownEndTime && !m_bNearUnits) {
        m_fSlowDownEndTime = 0.0f;
        m_fCollisionScale = 1.0f;
        RestoreSpeed();
    }
}

CUnit* CUnit::GetResolvingUnit() const
{
    return m_eState == kResolve && !m_CollidingUnits.empty() ? m_CollidingUnits.front() : nullptr;
}

// Does nothing while overridden or detouring, so the saved speed is always the one from before the
// first override.
void CUnit::SlowDown(float factor)
{
    if (m_bSpeedOverridden || m_bDetour)
        return;
    m_fSavedSpeed = m_fSpeed;
    m_bSpeedOverridden = true;
    m_fSpeed *= factor;
}

void CUnit::Stop()
{
    if (m_bDetour)
        return;
    // Keeps an earlier saved speed, so a Stop after a SlowDown still restores the original speed.
    if (!m_bSpeedOverridden)
        m_fSavedSpeed = m_fSpeed;
    m_bSpeedOverridden = true;
    m_fSpeed = 0.0f;
}

// Ends any override. A detour also ends, with a new path built from the current position to the
// destination and the path position reset.
void CUnit::RestoreSpeed()
{
    if (m_bSpeedOverridden)
        m_fSpeed = m_fSavedSpeed;
    if (m_bDetour) {
        m_Path.BuildPathTo(m_vPosition, m_vDestination);
        m_eState = kMoving;
        m_fPathPosition = 0.0f;
    }
    m_bSpeedOverridden = false;
    m_bDetour = false;
}

void CUnit::Detour(const D3DXVECTOR3& offset)
{
    // The detour passes through the offset point, then two points one and two direction vectors
    // further on.
    const D3DXVECTOR3 a = m_vPosition + offset;
    FollowDetour(a, a + m_vDirection, a + m_vDirection * 2.0f);
}

void CUnit::FollowDetour(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    // Keeps a detour that is already under way. Otherwise the unit follows the three points in the
    // resolve state, with a resolve time of 10.
    if (m_bDetour)
        return;
    m_Path.BuildCustomPath({a, b, c});
    m_bDetour = true;
    m_eState = kResolve;
    m_fPathPosition = 0.0f;
    m_fResolveTime = 10.0f;
}
