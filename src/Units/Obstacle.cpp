/*
 * Implements the cylinder obstacle for boid steering. Each query first refreshes the centre from
 * the wrapped GeomObject's position, then works on horizontal offsets with z dropped, so a point
 * above or below the cylinder counts as level with it. Height and radius are fixed at
 * construction; only the position keeps following the object.
 */
#include "Units/Obstacle.h"
#include "Units/VectorHelpers.h"

#include "Graphics/DebugInfo.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"

#include <cmath>

namespace {

D3DXVECTOR3 Flat(const D3DXVECTOR3& v)
{
    return D3DXVECTOR3(v.x, v.y, 0.0f);
}

// Unsigned angle in [0, pi] between a and b; atan2 of the cross length over the dot product needs
// neither vector to be unit length.
float Angle(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 c;
    D3DXVec3Cross(&c, &a, &b);
    return std::atan2(D3DXVec3Length(&c), D3DXVec3Dot(&a, &b));
}

} // namespace

float SignedAngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b, bool isSigned, const D3DXVECTOR3& axis)
{
    D3DXVECTOR3 c;
    D3DXVec3Cross(&c, &a, &b);
    const float angle = std::atan2(D3DXVec3Length(&c), D3DXVec3Dot(&a, &b));
    return isSigned && D3DXVec3Dot(&c, &axis) < 0.0f ? -angle : angle;
}

CylinderObstacle::CylinderObstacle(GeomObject* object) : m_pObject(object)
{
    // A null object leaves position, height and radius at zero, and UpdatePosition keeps the
    // position there afterwards.
    if (!object)
        return;
    UpdatePosition();
    const D3DXVECTOR3 lo = object->GetBoundsMin(false);
    const D3DXVECTOR3 hi = object->GetBoundsMax(false);
    m_fHeight = hi.z - lo.z;
    m_fRadius = (hi.y - lo.y) * 0.5f;
}

CylinderObstacle* CylinderObstacle::Create(Scene* scene, const std::string& objectName)
{
    GeomObject* object = scene ? scene->GetGeomObject(objectName) : nullptr;
    if (!object) {
        LogPrintf(&g_Log, "Error trying to add null as cylinder obstacle. No object with name \"%s\"\n",
                  objectName.c_str());
        return nullptr;
    }
    return new CylinderObstacle(object);
}

void CylinderObstacle::UpdatePosition()
{
    if (m_pObject && m_pObject->GetPosition())
        m_vPosition = *m_pObject->GetPosition();
}

float CylinderObstacle::GetDistance(const D3DXVECTOR3& point)
{
    UpdatePosition();
    const D3DXVECTOR3 d = Flat(point - m_vPosition);
    return D3DXVec3Length(&d) - m_fRadius;
}

bool CylinderObstacle::Contains(const D3DXVECTOR3& point)
{
    UpdatePosition();
    const D3DXVECTOR3 d = Flat(point - m_vPosition);
    return D3DXVec3Length(&d) < m_fRadius;
}

bool CylinderObstacle::IsHeadingTowards(const D3DXVECTOR3& point, const D3DXVECTOR3& direction)
{
    UpdatePosition();
    const D3DXVECTOR3 v = Flat(m_vPosition - point);
    const float d = D3DXVec3Length(&v);
    // A point at the centre has no line to the centre to measure against, so it counts as heading
    // in.
    if (d <= 0.0f)
        return true;
    const float angle = Angle(NormalizedOrZero(v), Flat(direction));
    // Heading counts as towards the cylinder when its angle off the line to the centre is within
    // the silhouette's half-angle atan(r / d): r = 1 and d = 1 allow 45 degrees, narrowing as the
    // point moves away.
    return std::atan(m_fRadius / d) >= angle;
}

D3DXVECTOR3 CylinderObstacle::GetAvoidanceVector(const D3DXVECTOR3& point, const D3DXVECTOR3& direction)
{
    UpdatePosition();
    const D3DXVECTOR3 a = NormalizedOrZero(Flat(point - m_vPosition));
    const D3DXVECTOR3 f = NormalizedOrZero(Flat(direction));
    const D3DXVECTOR3 side = NormalizedOrZero(D3DXVECTOR3(f.y, -f.x, 0.0f));
    // side is the heading turned clockwise by 90 degrees; it is kept when it makes more than a
    // right angle with the line to the centre, so it points away. Heading +x with the centre at +y
    // gives side (0, -1) at 180 degrees, so side is returned.
    return Angle(-a, side) > 1.5707964f ? side : -side;
}

void CylinderObstacle::Draw()
{
    UpdatePosition();
    CDebugInfo* debug = CDebugInfo::Instance();
    const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
    const D3DXVECTOR3 up(0.0f, 0.0f, m_fHeight);
    D3DXVECTOR3 previousBottom(m_vPosition.x + m_fRadius, m_vPosition.y, m_vPosition.z);
    D3DXVECTOR3 previousTop = previousBottom + up;
    // Eighteen 20-degree steps; the last, at 360 degrees, returns to the start point so both rings
    // close.
    for (int step = 1; step <= 18; ++step) {
        const float theta = static_cast<float>(step) * 20.0f * 0.017453292f;
        const D3DXVECTOR3 bottom(m_vPosition.x + m_fRadius * std::cos(theta),
                                 m_vPosition.y + m_fRadius * std::sin(theta), m_vPosition.z);
        const D3DXVECTOR3 top = bottom + up;
        debug->AddLine(bottom, top, white);
        debug->AddLine(previousBottom, bottom, white);
        debug->AddLine(previousTop, top, white);
        previousBottom = bottom;
        previousTop = top;
    }
}
