// CUnit movement: one step per frame along a grid, straight, round or
// custom path; speed and turning control; the placement of the model; the
// placement operations.
#include "Units/Unit.h"

#include "Graphics/DebugInfo.h"
#include "Scene/Object.h"
#include "Units/NetSurface.h"
#include "Units/RegularNet.h"
#include "Units/UnitManager.h"
#include "Utils/Log.h"
#include "Utils/MathUtils.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Sentinel for an unset destination, round-path end or turn start. A real target never equals it,
// so resetting a destination to it makes the next step treat its target as new and build a path
// again.
const D3DXVECTOR3 kMovementUnset(FLT_MAX, FLT_MAX, FLT_MAX);

// Exact xy test used where any change of target must trigger a rebuild; z is ignored.
bool DiffersXY(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x != b.x || a.y != b.y;
}

// Tolerant xy test with an absolute margin of FLT_EPSILON per axis, so float noise in a target
// does not rebuild the path each frame.
bool DiffersXYBeyondEpsilon(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return std::fabs(a.x - b.x) > FLT_EPSILON || std::fabs(a.y - b.y) > FLT_EPSILON;
}

// Into [0, 2 pi] by one subtraction or addition.
float Wrap(float angle)
{
    // Example: -0.5 becomes about 5.78. An input more than one turn outside the range stays
    // outside.
    if (angle > kTwoPi)
        angle -= kTwoPi;
    if (angle < 0.0f)
        angle += kTwoPi;
    return angle;
}

// Moves h towards t by s, the short way round, stopping on t.
float StepHeading(float h, float t, float s)
{
    // When the gap is a half turn or more the short way crosses zero, so h moves away from t
    // without clamping and may leave [0, 2 pi] until the next Wrap. Example: h 6.0, t 0.5, s 0.2
    // gives 6.2.
    if (h > t) {
        if (h - t >= kPi)
            h += s;
        else {
            h -= s;
            if (h < t)
                h = t;
        }
    } else if (t > h) {
        if (t - h >= kPi)
            h -= s;
        else {
            h += s;
            if (h > t)
                h = t;
        }
    }
    return h;
}

D3DXVECTOR3 FlatNormalized(const D3DXVECTOR3& v)
{
    // Drops z and normalizes in the xy plane; a vector with no xy length comes back as zero.
    D3DXVECTOR3 flat(v.x, v.y, 0.0f);
    if (D3DXVec3Length(&flat) > 0.0f)
        D3DXVec3Normalize(&flat, &flat);
    return flat;
}

} // namespace

float HeadingOfDirection(const D3DXVECTOR3& d)
{
    // Heading is the xy angle plus a quarter turn: +x (1,0) gives pi/2 and +y (0,1) gives pi
    // before WrapAngle. A zero xy vector gives pi/2, the same as +x.
    if (d.x == 0.0f && d.y == 0.0f)
        return kPi * 0.5f;
    return WrapAngle(std::atan2(d.y, d.x) + kPi * 0.5f);
}

float AccelerationProfileSpeed(const AccelerationProfile& p, float position, float length)
{
    // Linear ramp from m_fMin at position 0 to m_fMax at the acceleration distance, a flat run,
    // and a ramp back to m_fMin over the deceleration distance at the end. When the length does
    // not exceed both distances together, both zones shrink in proportion but the ramps keep their
    // slopes: a 4, d 6, length 5 give zones of 2 and 3, and at position 2 both yield the midpoint
    // of min and max.
    const float a = p.m_fAccelerationDist;
    const float d = p.m_fDecelerationDist;
    float accelerationEnd = a;
    float decelerationLength = d;
    if (!(length > a + d)) {
        accelerationEnd = a * length / (a + d);
        decelerationLength = length - accelerationEnd;
    }
    // Zone ends count as inside, so a shortened profile never touches the
    // maximum where its two zones meet.
    float speed = p.m_fMax;
    if (position <= accelerationEnd)
        speed = (1.0f - position / a) * p.m_fMin + (position / a) * p.m_fMax;
    const float remaining = length - position;
    // Where both zones apply, the deceleration value wins as it is written last.
    if (remaining <= decelerationLength)
        speed = (1.0f - remaining / d) * p.m_fMin + (remaining / d) * p.m_fMax;
    return speed;
}

//=============================================================================================
// [SECTION] Helpers
//=============================================================================================

void CUnit::ProjectOnSurface(D3DXVECTOR3* point) const
{
    // Without a surface the point is left as it is; the projection's return value is ignored here.
    if (m_pSurface)
        m_pSurface->ProjectOnSurface(point->x, point->y, point);
}

bool CUnit::IsOccupied(const D3DXVECTOR3& point) const
{
    // No manager means no occupancy, so the point counts as free.
    return m_pUnitManager && m_pUnitManager->IsPositionOccupied(point, this);
}

bool CUnit::AdvanceOnPath(float step)
{
    // The distance grows even past the path's end; position changes only when the path yields a
    // point, while the direction is read from the path either way. Callers treat false as reaching
    // the end.
    m_fPathPosition += step;
    D3DXVECTOR3 point;
    const bool ok = m_Path.GetPositionByDistance(m_fPathPosition, &point);
    if (ok)
        m_vPosition = point;
    m_vDirection = m_Path.GetCurrentDirection();
    return ok;
}

void CUnit::CollisionResponse(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float pathPosition,
                              float step)
{
    // Needs the state from before the step: on a collision it first tries to push the first
    // colliding unit, and only if that fails rolls position, direction and path distance back and
    // enters the resolve state with the step length. m_CollidingUnits.front() is read only after
    // CheckCollisions returned true.
    if (!CheckCollisions())
        return;
    if (TryPush(m_CollidingUnits.front()))
        return;
    m_vPosition = position;
    m_vDirection = direction;
    m_fPathPosition = pathPosition;
    StartResolve(step);
}

//=============================================================================================
// [SECTION] Steps
//=============================================================================================

bool CUnit::BeginDirectStep()
{
    // Shared start of the straight and round steps: speed is updated, an avoid state is dropped
    // since these steps have no avoid branch, and false is returned while a retry time lies in the
    // future. A retry time of 0 means none is pending.
    UpdateSpeed();
    if (m_eState == kAvoid)
        m_eState = kMoving;
    if (m_fRetryTime != 0.0f) {
        if (m_fRetryTime > Now())
            return false;
        m_fRetryTime = 0.0f;
    }
    return true;
}

void CUnit::ArriveAt(const D3DXVECTOR3& end)
{
    // Snaps onto the end point and resets the distance, so the next path starts from zero.
    m_vPosition = end;
    m_bOnPosition = true;
    m_fPathPosition = 0.0f;
}

void CUnit::StartOnNewPath(float previousZ)
{
    // A fresh path is not walked on the frame it is built; only the model is placed.
    m_fPathPosition = 0.0f;
    m_eState = kMoving;
    UpdateWorldMatrix(previousZ);
}

void CUnit::FollowPathStep(const D3DXVECTOR3& target)
{
    // Net-routed step with three states. A new target reroutes and returns; otherwise kMoving
    // walks the path and may switch to kAvoid when a unit is ahead, kResolve walks while counting
    // down m_fResolveTime and then routes again, and kAvoid steers off the path for a while. While
    // g_bUnitCollisionPass is set, collision responses and the avoid check are skipped.
    UpdateSpeed();
    const float now = Now();
    // Same retry wait as BeginDirectStep, but an avoid state is kept here.
    if (m_fRetryTime != 0.0f) {
        if (m_fRetryTime > now)
            return;
        m_fRetryTime = 0.0f;
    }
    const float previousZ = m_vPosition.z;
    const float frame = FrameStep();
    // Outside a collision pass SqueezeRule runs instead of the reset to full scale.
    if (g_bUnitCollisionPass)
        m_fCollisionScale = 1.0f;
    else
        SqueezeRule();
    m_bNearUnits = false;
    m_NearUnits.clear();

    // A target that moved by more than FLT_EPSILON in x or y restarts routing from the current
    // position. On failure the destination goes back to unset and the unit counts as arrived, so
    // calling again with the same target tries to route once more.
    if (DiffersXYBeyondEpsilon(target, m_vDestination)) {
        m_vDestination = target;
        m_bOnPosition = false;
        if (m_Path.BuildPathTo(m_vPosition, m_vDestination)) {
            StartOnNewPath(previousZ);
        } else {
            if (m_bOutputDebugInfo) {
                m_DebugStrings.push_back("___Debug_Error: Failed to build path");
                const D3DXCOLOR red(1.0f, 0.0f, 0.0f, 1.0f);
                CDebugInfo* debug = CDebugInfo::Instance();
                CPath::DrawMarker(debug, m_vPosition, red, 10.0f);
                CPath::DrawMarker(debug, m_vDestination, red, 10.0f);
                debug->AddLine(m_vPosition, m_vDestination, red);
            }
            m_vDestination = kMovementUnset;
            m_bOnPosition = true;
        }
        return;
    }

    // Snapshot for CollisionResponse to roll back to.
    const D3DXVECTOR3 position = m_vPosition;
    const D3DXVECTOR3 direction = m_vDirection;
    const float pathPosition = m_fPathPosition;
    const float step = frame * m_fSpeed;

    if (m_eState == kMoving) {
        if (!AdvanceOnPath(step))
            ArriveAt(m_vDestination);
        if (!g_bUnitCollisionPass) {
            CollisionResponse(position, direction, pathPosition, step);
            if (CUnit* facing = FindFacingUnit()) {
                m_eState = kAvoid;
                // Only a strictly higher-priority unit picks the side and hands it to the other,
                // so both dodge with one m_iSide; the dodge lasts at most 3 seconds of Now().
                if (m_iPriority > facing->m_iPriority) {
                    ComputeSide(facing);
                    facing->m_iSide = m_iSide;
                }
                m_fAvoidEndTime = now + 3.0f;
            }
        }
    } else if (m_eState == kResolve) {
        if (!AdvanceOnPath(step)) {
            // Reaching the end of the resolve path routes again to the destination; if that fails
            // the state returns to kMoving. The timer is zeroed either way, so outside a collision
            // pass the timeout below fires this same frame.
            if (!m_Path.BuildPathTo(m_vPosition, m_vDestination)) {
                m_eState = kMoving;
                m_bOnPosition = false;
            }
            m_fPathPosition = 0.0f;
            m_fResolveTime = 0.0f;
        }
        if (!g_bUnitCollisionPass) {
            CollisionResponse(position, direction, pathPosition, step);
            m_fResolveTime -= frame;
            if (m_fResolveTime <= 0.0f) {
                // When the timer runs out the unit routes again from where it stands. On success
                // the destination is set to unset, so the next call sees its target as new and
                // routes once more.
                const bool built = m_Path.BuildPathTo(m_vPosition, m_vDestination);
                m_eState = kMoving;
                m_fPathPosition = 0.0f;
                m_fResolveTime = 0.0f;
                if (built)
                    m_vDestination = kMovementUnset;
            }
        }
    } else if (m_eState == kAvoid) {
        if (FindFacingUnit()) {
            // While a unit is still ahead, the direction turns at m_fRotationSpeed per frame step,
            // positive about z for side 1 and negative otherwise.
            const float turn = frame * m_fRotationSpeed * (m_iSide == 1 ? 1.0f : -1.0f);
            D3DXMATRIX rotation;
            D3DXMatrixRotationZ(&rotation, turn);
            D3DXVec3TransformNormal(&m_vDirection, &m_vDirection, &rotation);
        }
        const D3DXVECTOR3 avoidPosition = m_vPosition;
        const D3DXVECTOR3 avoidDirection = m_vDirection;
        const float avoidPathPosition = m_fPathPosition;
        // The path distance keeps advancing as if the unit were on the path; onPath is that
        // reference point, and stays at the current position if the path yields none.
        m_fPathPosition += frame * m_fSpeed;
        D3DXVECTOR3 onPath = m_vPosition;
        m_Path.GetPositionByDistance(m_fPathPosition, &onPath);
        if (D3DXVec3Length(&m_vDirection) > 0.0f)
            D3DXVec3Normalize(&m_vDirection, &m_vDirection);
        m_vPosition += m_vDirection * step;
        const D3DXVECTOR3 off = m_vPosition - onPath;
        // Straying more than three radii from the path point, or outlasting m_fAvoidEndTime below,
        // ends the dodge: state kMoving and an unset destination force a fresh route on the next
        // call.
        if (D3DXVec3Length(&off) > 3.0f * m_fRadius) {
            m_vDestination = kMovementUnset;
            m_eState = kMoving;
            m_fPathPosition = 0.0f;
            m_fAvoidEndTime = 0.0f;
        }
        // Runs even during a collision pass, unlike the other two states.
        CollisionResponse(avoidPosition, avoidDirection, avoidPathPosition, step);
        if (now > m_fAvoidEndTime) {
            m_vDestination = kMovementUnset;
            m_fAvoidEndTime = 0.0f;
            m_fPathPosition = 0.0f;
            m_eState = kMoving;
        }
    }
    UpdateWorldMatrix(previousZ);
}

void CUnit::MoveToStep(const D3DXVECTOR3& target)
{
    // Straight-line step with exact target comparison. Reaching the exact xy target sets
    // m_bOnPosition before any speed update or retry wait. There is no avoid state here, and
    // collisions are answered in every pass.
    if (target.x == m_vPosition.x && target.y == m_vPosition.y) {
        m_bOnPosition = true;
        return;
    }
    if (!BeginDirectStep())
        return;
    const float previousZ = m_vPosition.z;
    const float frame = FrameStep();

    if (DiffersXY(target, m_vDestination)) {
        m_vDestination = target;
        m_bOnPosition = false;
        // A failed straight build leaves the destination unset, so the next call tries again;
        // m_bOnPosition stays false.
        if (!m_Path.BuildStraight(m_vPosition, m_vDestination)) {
            m_vDestination = kMovementUnset;
            return;
        }
        StartOnNewPath(previousZ);
        return;
    }

    const D3DXVECTOR3 position = m_vPosition;
    const D3DXVECTOR3 direction = m_vDirection;
    const float pathPosition = m_fPathPosition;
    const float step = frame * m_fSpeed;
    if (m_eState == kMoving) {
        if (!AdvanceOnPath(step))
            ArriveAt(m_vDestination);
        CollisionResponse(position, direction, pathPosition, step);
    } else if (m_eState == kResolve) {
        if (!AdvanceOnPath(step)) {
            if (!m_Path.BuildStraight(m_vPosition, m_vDestination)) {
                m_eState = kMoving;
                m_bOnPosition = false;
            }
            m_fPathPosition = 0.0f;
            m_fResolveTime = 0.0f;
        }
        CollisionResponse(position, direction, pathPosition, step);
        m_fResolveTime -= frame;
        // Same timeout as in FollowPathStep, with a straight path from the current position.
        if (m_fResolveTime <= 0.0f) {
            const bool built = m_Path.BuildStraight(m_vPosition, m_vDestination);
            m_eState = kMoving;
            m_fPathPosition = 0.0f;
            m_fResolveTime = 0.0f;
            if (built)
                m_vDestination = kMovementUnset;
        }
    }
    UpdateWorldMatrix(previousZ);
}

void CUnit::FollowRoundPathStep(const D3DXVECTOR3& centre, const D3DXVECTOR3& end)
{
    // Arc step around centre to end. Centre and end are compared exactly, z included, and either
    // change builds a new turn. Unlike the other steps, a successful rebuild at resolve timeout
    // keeps the stored centre and end, so the next call carries on without rebuilding; a failed
    // one unsets both.
    if (!BeginDirectStep())
        return;
    const float previousZ = m_vPosition.z;
    const float frame = FrameStep();

    if (centre != m_vRoundPathCenter || end != m_vRoundPathEnd) {
        m_vRoundPathCenter = centre;
        m_vRoundPathEnd = end;
        m_bOnPosition = false;
        if (!m_Path.BuildTurn(m_vPosition, centre, end)) {
            m_vRoundPathCenter = kMovementUnset;
            m_vRoundPathEnd = kMovementUnset;
            return;
        }
        StartOnNewPath(previousZ);
        return;
    }

    const D3DXVECTOR3 position = m_vPosition;
    const D3DXVECTOR3 direction = m_vDirection;
    const float pathPosition = m_fPathPosition;
    const float step = frame * m_fSpeed;
    if (m_eState == kMoving) {
        if (!AdvanceOnPath(step))
            ArriveAt(m_vRoundPathEnd);
        CollisionResponse(position, direction, pathPosition, step);
    } else if (m_eState == kResolve) {
        if (!AdvanceOnPath(step)) {
            if (!m_Path.BuildTurn(m_vPosition, m_vRoundPathCenter, m_vRoundPathEnd)) {
                m_vRoundPathCenter = kMovementUnset;
                m_vRoundPathEnd = kMovementUnset;
                m_eState = kMoving;
                m_bOnPosition = false;
            }
            m_fPathPosition = 0.0f;
            m_fResolveTime = 0.0f;
        }
        CollisionResponse(position, direction, pathPosition, step);
        m_fResolveTime -= frame;
        if (m_fResolveTime <= 0.0f) {
            const bool built = m_Path.BuildTurn(m_vPosition, m_vRoundPathCenter, m_vRoundPathEnd);
            m_eState = kMoving;
            m_fPathPosition = 0.0f;
            m_fResolveTime = 0.0f;
            if (!built) {
                m_vRoundPathCenter = kMovementUnset;
                m_vRoundPathEnd = kMovementUnset;
            }
        }
    }
    UpdateWorldMatrix(previousZ);
}

void CUnit::Move()
{
    // Walks the current path with no collision handling and no target checks. Past the end the
    // position and direction keep their last values and m_bOnPosition turns true, while the
    // distance still grows.
    UpdateSpeed();
    m_eState = kMoving;
    const float previousZ = m_vPosition.z;
    float d = m_fPathPosition + FrameStep() * m_fSpeed;
    D3DXVECTOR3 point;
    if (m_Path.GetPositionByDistance(d, &point)) {
        m_vPosition = point;
        m_vDirection = m_Path.GetCurrentDirection();
        m_bOnPosition = false;
    } else {
        m_bOnPosition = true;
    }
    m_fPathPosition = d;
    UpdateWorldMatrix(previousZ);
}

bool CUnit::BuildPathTo(const D3DXVECTOR3& target)
{
    // Routes without moving. A target within FLT_EPSILON of the current destination returns true
    // at once, keeping the path in use. A failed route unsets the destination and returns false;
    // state and distance then stay as they were.
    if (!DiffersXYBeyondEpsilon(target, m_vDestination))
        return true;
    m_vDestination = target;
    m_bOnPosition = false;
    if (m_Path.BuildPathTo(m_vPosition, m_vDestination)) {
        m_eState = kMoving;
        m_fPathPosition = 0.0f;
        return true;
    }
    m_vDestination = kMovementUnset;
    return false;
}

//=============================================================================================
// [SECTION] Speed and heading
//=============================================================================================

void CUnit::UpdateSpeed()
{
    // The collision flag is cleared every frame, even with acceleration off.
    m_bCollisionDetected = false;
    if (!m_bUseAcceleration)
        return;
    if (m_eAccelerationType == kAutomatic) {
        // Aggregate order must match AccelerationProfile: max, min, then the two distances. Speed
        // then follows the distance along the current path.
        const AccelerationProfile profile{m_fMaxSpeed, m_fMinSpeed, m_fAccelerationDist, m_fDecelerationDist};
        m_fSpeed = AccelerationProfileSpeed(profile, m_fPathPosition, m_Path.GetLength());
        return;
    }
    // Manual mode moves toward m_fDestSpeed by frame * range^2 / (2 * distance), the constant rate
    // that takes speed from 0 to range over that distance: min 1, max 5 and distance 8 give 1 per
    // unit of frame step. The clamps stop it from passing the goal.
    if (m_fSpeed == m_fDestSpeed)
        return;
    const float range = m_fMaxSpeed - m_fMinSpeed;
    const float frame = FrameStep();
    if (m_fSpeed < m_fDestSpeed) {
        m_fSpeed += std::fabs(frame * range * range * 0.5f / m_fAccelerationDist);
        if (m_fSpeed > m_fDestSpeed)
            m_fSpeed = m_fDestSpeed;
    } else {
        m_fSpeed -= std::fabs(frame * range * range * 0.5f / m_fDecelerationDist);
        if (m_fSpeed < m_fDestSpeed)
            m_fSpeed = m_fDestSpeed;
    }
}

float CUnit::UpdateHeading(float target)
{
    // Without smoothing the heading jumps to target. Otherwise the rate is m_fRotationSpeed, or
    // with both acceleration flags a mix of the rotation limits in proportion to where the speed
    // lies between its limits: speed 3 with limits 1 and 5 gives their midpoint. An unset heading
    // starts at the target.
    if (!m_bUseSmoothRotation) {
        m_fHeading = target;
        return m_fHeading;
    }
    float w = m_fRotationSpeed;
    // Equal speed limits would divide by zero; the slowest turning speed
    // stands then.
    if (m_bUseAcceleration && m_bUseRotAcceleration) {
        const float span = m_fMaxSpeed - m_fMinSpeed;
        const float k = span != 0.0f ? (m_fSpeed - m_fMinSpeed) / span : 0.0f;
        w = (1.0f - k) * m_fMinRotSpeed + k * m_fMaxRotSpeed;
    }
    float h = m_fHeading == FLT_MAX ? target : m_fHeading;
    h = Wrap(h);
    const float t = Wrap(target);
    const float s = FrameStep() * w;
    const float d = std::fabs(t - h);
    // Snaps when the step covers the gap either directly or across zero: h 6.1, t 0.1 and s 0.3
    // snap, since 2 pi - 6.0 is about 0.28.
    if (s >= d || s >= std::fabs(kTwoPi - d))
        m_fHeading = t;
    else
        m_fHeading = StepHeading(h, t, s);
    return m_fHeading;
}

float CUnit::UpdateHeadingAccelerated(float target)
{
    // Angular form of AccelerationProfileSpeed: m is the whole turn from the heading at turn start
    // s0 to the target the short way, o the part already done, and the rate ramps from
    // m_fMinRotSpeed to m_fMaxRotSpeed and back over the rotation distances. With no turn start
    // recorded, s0 is the current heading, so o is 0.
    if (!m_bUseRotAcceleration)
        return UpdateHeading(target);
    float h = Wrap(m_fHeading == FLT_MAX ? target : m_fHeading);
    const float t = Wrap(target);
    const float frame = FrameStep();
    // This early snap uses m_fRotationSpeed and only the direct gap, not the gap across zero.
    if (frame * m_fRotationSpeed >= std::fabs(t - h)) {
        m_fHeading = t;
        return m_fHeading;
    }
    const float s0 = m_vTurnStartDirection.x == FLT_MAX ? h : HeadingOfDirection(m_vTurnStartDirection);
    float m = 0.0f, o = 0.0f;
    // Four cases by which way the short turn goes and whether it crosses zero. Example: s0 6, t
    // 0.5 give a direct gap of 5.5, so m is 2 pi - 5.5, about 0.78, and o is measured from s0 and
    // wrapped.
    if (s0 > t && s0 - t < kPi) {
        m = s0 - t;
        o = h - t;
    } else if (s0 > t) {
        m = kTwoPi - (s0 - t);
        o = Wrap(h - s0);
    } else if (t - s0 < kPi) {
        m = t - s0;
        o = h - s0;
    } else {
        m = kTwoPi - (t - s0);
        o = Wrap(h - t);
    }
    const float a = m_fRotAccelerationDist, dd = m_fRotDecelerationDist;
    float firstEnd = a, lastLength = dd;
    if (!(m > a + dd)) {
        firstEnd = a * m / (a + dd);
        lastLength = m - firstEnd;
    }
    float w = m_fMaxRotSpeed;
    // Strict comparisons here, unlike the speed profile, so the zone ends themselves run at full
    // rate.
    if (o < firstEnd)
        w = (1.0f - o / a) * m_fMinRotSpeed + (o / a) * m_fMaxRotSpeed;
    if (m - o < lastLength)
        w = (1.0f - (m - o) / dd) * m_fMinRotSpeed + ((m - o) / dd) * m_fMaxRotSpeed;
    w = std::fabs(w);
    const float s = frame * w;
    const float d = std::fabs(t - h);
    if (s >= d || s >= std::fabs(kTwoPi - d))
        m_fHeading = t;
    else
        m_fHeading = StepHeading(h, t, s);
    return m_fHeading;
}

void CUnit::PlaceModel(float heading)
{
    if (!m_pModel)
        return;
    D3DXMATRIX yawPitchRoll, turn, scaling, translation;
    D3DXMatrixRotationYawPitchRoll(&yawPitchRoll, m_vUserAngles.y, m_vUserAngles.x, m_vUserAngles.z);
    D3DXMatrixRotationZ(&turn, heading);
    D3DXMatrixScaling(&scaling, m_fScale, m_fScale, m_fScale);
    D3DXMatrixTranslation(&translation, m_vPosition.x, m_vPosition.y, m_vPosition.z);
    // D3DX multiplies row vectors left to right, so the model is scaled, turned by the user
    // angles, then by the heading about z, and finally moved to m_vPosition; the user angles thus
    // act in the model's own frame.
    const D3DXMATRIX world = scaling * (yawPitchRoll * turn) * translation;
    if (m_pModel->IsTransformFrozen())
        m_pModel->InvalidateTransform();
    m_pModel->SetLocalMatrix(world);
}

void CUnit::UpdateWorldMatrix(float previousZ)
{
    // The surface projection comes before the height limit, so a jump in ground height is spread
    // over frames. Example: previous z 10, surface z 12 and a limit of 0.5 put the unit at 10.5.
    if (m_bGetPositionFromSurface)
        ProjectOnSurface(&m_vPosition);
    if (D3DXVec3Length(&m_vDirection) > 0.0f)
        D3DXVec3Normalize(&m_vDirection, &m_vDirection);
    const float heading = UpdateHeading(HeadingOfDirection(m_vDirection));
    if (m_bGetPositionFromSurface) {
        // A clock that jumped back gives a negative frame step; the height
        // then holds still instead of the limits crossing.
        const float limit = std::max(0.0f, FrameStep() * m_fZPosChangeSpeed);
        const float change = std::clamp(m_vPosition.z - previousZ, -limit, limit);
        m_vPosition.z = previousZ + change;
    }
    PlaceModel(heading);
}

//=============================================================================================
// [SECTION] Turning
//=============================================================================================

bool CUnit::TurnTowards(const D3DXVECTOR3& point)
{
    // Turns in place toward point and reports true once the heading has arrived. The start
    // direction is captured on the first call of a turn and cleared on arrival, so the next turn
    // measures its own span. The direction is set to the goal at once; only the heading, and with
    // it the model, lags.
    if (point == m_vPosition)
        return true;
    if (m_vTurnStartDirection.x == FLT_MAX)
        m_vTurnStartDirection = FlatNormalized(m_vDirection);
    m_vDirection = FlatNormalized(point - m_vPosition);
    const float t = HeadingOfDirection(m_vDirection);
    const float h = UpdateHeadingAccelerated(t);
    bool arrived = false;
    // Both forms are tested because UpdateHeadingAccelerated may return the wrapped target or,
    // without smoothing, the raw one.
    if (h == Wrap(t) || h == t) {
        m_vTurnStartDirection = kMovementUnset;
        arrived = true;
    }
    PlaceModel(h);
    return arrived;
}

bool CUnit::TurnToPathDirection(const D3DXVECTOR3& target)
{
    // Like TurnTowards, but the goal direction is the path's direction at distance 1, after
    // routing to target if it changed. A failed route reports true, so a caller waiting for the
    // turn moves on; if the path gives no point there the current direction is kept.
    if (DiffersXY(target, m_vDestination)) {
        m_vDestination = target;
        m_bOnPosition = false;
        if (!m_Path.BuildPathTo(m_vPosition, m_vDestination)) {
            m_vDestination = kMovementUnset;
            return true;
        }
        m_eState = kMoving;
        m_fPathPosition = 0.0f;
    }
    if (m_vTurnStartDirection.x == FLT_MAX)
        m_vTurnStartDirection = FlatNormalized(m_vDirection);
    float one = 1.0f;
    D3DXVECTOR3 point;
    if (m_Path.GetPositionByDistance(one, &point))
        m_vDirection = FlatNormalized(m_Path.GetCurrentDirection());
    const float t = HeadingOfDirection(m_vDirection);
    const float h = UpdateHeadingAccelerated(t);
    bool arrived = false;
    if (h == Wrap(t) || h == t) {
        m_vTurnStartDirection = kMovementUnset;
        arrived = true;
    }
    PlaceModel(h);
    return arrived;
}

void CUnit::TurnToPositionAtOnce(const D3DXVECTOR3& point)
{
    // Skips smoothing and leaves the turn-start direction untouched.
    if (point == m_vPosition)
        return;
    m_vDirection = FlatNormalized(point - m_vPosition);
    m_fHeading = HeadingOfDirection(m_vDirection);
    PlaceModel(m_fHeading);
}

void CUnit::TurnByAngle(float angle)
{
    // Rotates about z; the heading still follows smoothing, so the model may lag behind the new
    // direction.
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, angle);
    D3DXVec3TransformNormal(&m_vDirection, &m_vDirection, &rotation);
    if (D3DXVec3Length(&m_vDirection) > 0.0f)
        D3DXVec3Normalize(&m_vDirection, &m_vDirection);
    UpdateWorldMatrix(m_vPosition.z);
}

//=============================================================================================
// [SECTION] Placing
//=============================================================================================

void CUnit::SetPositionFromObject(Object* object)
{
    // Takes the translation row of the object's world matrix as position and derives a heading
    // from its rotation; smoothing is switched off around UpdateWorldMatrix so the model snaps to
    // it, then restored.
    if (!object)
        return;
    const D3DXMATRIX& w = object->GetWorldMatrix();
    m_vPosition = D3DXVECTOR3(w._41, w._42, w._43);
    // The second Euler angle as the scene-object wrapper reports it.
    const float first = std::asin(std::clamp(w._13, -1.0f, 1.0f));
    const float turn = std::atan2(w._21, w._22);
    // The sign of the z turn flips unless the first angle reaches a quarter turn.
    const float b = first < 1.5707964f ? -turn : turn;
    // Subtracting a quarter turn cancels the one HeadingOfDirection adds, so the resulting heading
    // is b, wrapped.
    const float angle = b - kPi * 0.5f;
    m_vDirection = D3DXVECTOR3(std::cos(angle), std::sin(angle), 0.0f);
    const bool smooth = m_bUseSmoothRotation;
    m_bUseSmoothRotation = false;
    UpdateWorldMatrix(m_vPosition.z);
    m_bUseSmoothRotation = smooth;
}

bool CUnit::SetPositionChecked(const D3DXVECTOR3& point)
{
    // Occupancy is tested on the given point before projection; with surface placement on, a point
    // the surface cannot project onto is refused. The projected z is passed as the previous
    // height, so no height limit applies.
    if (IsOccupied(point)) {
        LogPrintf(&g_Log, "Error in function Unit:SetPosition. Failed to set new position, position already "
                          "occupied.\n");
        LogNameLine();
        return false;
    }
    D3DXVECTOR3 p = point;
    if (m_bGetPositionFromSurface && m_pSurface && !m_pSurface->ProjectOnSurface(p.x, p.y, &p)) {
        LogPrintf(&g_Log, "Error in function Unit:SetPosition. Trying to set incorrect position. Position must "
                          "be on surface\n");
        LogNameLine();
        return false;
    }
    m_vPosition = p;
    UpdateWorldMatrix(p.z);
    return true;
}

void CUnit::ForceSetPosition(const D3DXVECTOR3& point)
{
    // No occupancy test, and a failed projection is ignored.
    m_vPosition = point;
    if (m_bGetPositionFromSurface)
        ProjectOnSurface(&m_vPosition);
    UpdateWorldMatrix(m_vPosition.z);
}

bool CUnit::SetRandomPosition(const D3DXVECTOR3& point, float radius)
{
    // Up to 10 tries at random angles on the circle of exactly radius around point, not inside it;
    // each candidate must be free and, with surface placement, project onto the surface. After 10
    // misses the unit stays where it was and false is returned.
    for (int i = 0; i < 10; ++i) {
        const float a = RandomFloatInRange(0.0f, 6.2831855f);
        D3DXVECTOR3 candidate(point.x + std::cos(a) * radius, point.y + std::sin(a) * radius, point.z);
        if (IsOccupied(candidate))
            continue;
        if (m_bGetPositionFromSurface && m_pSurface &&
            !m_pSurface->ProjectOnSurface(candidate.x, candidate.y, &candidate))
            continue;
        m_vPosition = candidate;
        UpdateWorldMatrix(candidate.z);
        return true;
    }
    return false;
}

bool CUnit::GetRandomSurfacePosition(D3DXVECTOR3* out)
{
    if (!m_pSurface || !m_pSurface->IsValid())
        return false;
    // Up to 5 random net nodes; the projected copy only serves as a check, out receives the node's
    // own position, and the unit does not move.
    for (int i = 0; i < 5; ++i) {
        NetNode* node = m_pSurface->GetRandomNode();
        if (!node)
            continue;
        D3DXVECTOR3 p = node->GetPosition();
        if (IsOccupied(p))
            continue;
        if (m_bGetPositionFromSurface && !m_pSurface->ProjectOnSurface(p.x, p.y, &p))
            continue;
        *out = node->GetPosition();
        return true;
    }
    return false;
}

bool CUnit::SetPositionOnPath(float distance)
{
    float d = distance;
    D3DXVECTOR3 point;
    // Both failures leave the unit unchanged. m_bOnPosition becomes true only at exactly the path
    // length.
    if (!m_Path.GetPositionByDistance(d, &point)) {
        LogPrintf(&g_Log, "Warning unable to set new path position, failed to get position from path.\n");
        LogNameLine();
        return false;
    }
    if (IsOccupied(point)) {
        LogPrintf(&g_Log, "Warning unable to set new path position, collisions detected.\n");
        LogNameLine();
        return false;
    }
    m_fPathPosition = d;
    m_vPosition = point;
    m_vDirection = m_Path.GetCurrentDirection();
    m_bOnPosition = d == m_Path.GetLength();
    if (m_bGetPositionFromSurface)
        ProjectOnSurface(&m_vPosition);
    UpdateWorldMatrix(m_vPosition.z);
    return true;
}

void CUnit::SetCustomPath(const std::string& name)
{
    CPath* path = m_pUnitManager ? m_pUnitManager->FindCustomPath(name) : nullptr;
    if (!path) {
        LogPrintf(&g_Log, "Failed to set custom path '%s' (doesn't exist)\n", name.c_str());
        return;
    }
    // The path position is not reset, so a following step continues at the old distance on the new
    // path.
    m_Path = *path;
    m_bOnPosition = false;
}

bool CUnit::BuildIntermediatePathTo(const std::string& name, float value, float* result)
{
    // Builds a joining path from the current distance onto the named path, then places the unit at
    // its start; result is written only when the build succeeded.
    CPath* path = m_pUnitManager ? m_pUnitManager->FindCustomPath(name) : nullptr;
    if (!path) {
        LogPrintf(&g_Log, "Error at function CUnit::BuildIntermediatePath, no path with name %s.\n", name.c_str());
        LogNameLine();
        return false;
    }
    float out = 0.0f;
    if (!m_Path.BuildIntermediatePath(m_fPathPosition, path, &out, value)) {
        LogPrintf(&g_Log, "Error at function CUnit::BuildIntermediatePath failed to build path.\n");
        LogNameLine();
        return false;
    }
    SetPositionOnPath(0.0f);
    *result = out;
    return true;
}
