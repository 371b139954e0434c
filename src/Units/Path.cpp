/*
 * Builds and samples the paths units follow, each held in one of four shapes chosen by m_Type: a
 * polyline with cumulative distances, a spline curve, a straight segment or an arc round a centre.
 * Surface paths come from the net search and become a curve or a polyline by node count.
 * GetPositionByDistance is the core query: besides returning a point it stores the current
 * position and direction, which GetCurrentDirection and the blending in BuildIntermediatePath read
 * afterwards, so those reads must follow the sample they depend on. Looping paths wrap distances
 * in place.
 */
#include "Units/Path.h"

#include "Graphics/DebugInfo.h"
#include "Scene/Object.h"
#include "Units/NetSurface.h"
#include "Units/UnitManager.h"
#include "Utils/Log.h"
#include "Utils/MathUtils.h"

#include <algorithm>
#include <cmath>

namespace {

float Length(const D3DXVECTOR3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// Debug colours are given as bytes (red, green, blue, alpha).
D3DXCOLOR Rgba(int r, int g, int b, int a)
{
    return D3DXCOLOR(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

} // namespace

//--- Building ------------------------------------------------------------------------------------

void CPath::Reset()
{
    // Shape parameters, m_bLoop and the current position and direction are left as they were; only
    // the stored points and the type are dropped.
    m_Nodes.clear();
    m_Polyline.clear();
    m_Curve.Clear();
    m_Type = kNone;
}

void CPath::AppendPolylinePoint(const D3DXVECTOR3& point)
{
    // Distances accumulate along the points: (0,0,0), (3,4,0), (3,4,12) get 0, 5 and 17, so the
    // last distance is the polyline's length.
    const float distance = m_Polyline.empty() ? 0.0f
                                              : m_Polyline.back().m_Distance + Length(point - m_Polyline.back().m_Position);
    m_Polyline.push_back(PolylinePoint{distance, point});
}

bool CPath::BuildCustomPath(const std::vector<D3DXVECTOR3>& points)
{
    // Building clears m_bLoop; a caller wanting a looping path sets it afterwards, as
    // BuildResampled does.
    m_bLoop = false;
    Reset();
    if (points.size() < 2) {
        LogPrintf(&g_Log, "Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n");
        return false;
    }
    if (points.size() <= 3) {
        m_Type = kPolyline;
        for (const D3DXVECTOR3& point : points)
            AppendPolylinePoint(point);
    } else {
        m_Type = kCurve;
        for (const D3DXVECTOR3& point : points)
            m_Curve.AddPoint(point);
    }
    return true;
}

bool CPath::BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points)
{
    m_bLoop = false;
    Reset();
    if (points.size() < 2) {
        LogPrintf(&g_Log, "Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2.\n");
        return false;
    }
    m_Type = kPolyline;
    for (const D3DXVECTOR3& point : points)
        AppendPolylinePoint(point);
    return true;
}

bool CPath::BuildStraight(const D3DXVECTOR3& start, const D3DXVECTOR3& end)
{
    m_bLoop = false;
    m_StartPoint = start;
    m_EndPoint = end;
    m_Type = kStraight;
    // Equal points leave m_CurrentDirection as it was.
    if (start != end)
        m_CurrentDirection = Normalized(end - start);
    return true;
}

bool CPath::BuildArc(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, int arcDirection, float angleSpan)
{
    m_bLoop = false;
    m_Type = kArc;
    m_Centre = centre;
    m_StartPoint = start;
    m_AngleSpan = angleSpan;
    m_ArcDirection = arcDirection;
    // A little wider than the start point, so units stepping round another
    // one keep clear of it.
    m_Radius = Length(start - centre) * 1.01f;
    const D3DXVECTOR3 direction = Normalized(start - centre);
    // m_StartAngle is the start's angle round the centre as DirectionToAngles reports it; sampling
    // adds or subtracts s / m_Radius, so angleSpan is in radians and the arc is angleSpan *
    // m_Radius long. A start on the centre gives radius 0 and false.
    m_StartAngle = 0.0f;
    DirectionToAngles(&direction, &m_StartAngle, nullptr);
    return m_Radius > 0.0f;
}

bool CPath::BuildTurn(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, const D3DXVECTOR3& end)
{
    m_bLoop = false;
    m_Type = kCurve;
    m_Curve.Clear();
    D3DXVECTOR3 a = start - centre, b = end - centre;
    // The start and end distances from the centre are kept before normalizing so the radius can
    // blend between them.
    const float la = Length(a), lb = Length(b);
    a = Normalized(a);
    b = Normalized(b);
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    const float angle = std::atan2(Length(cross), D3DXVec3Dot(&a, &b));
    // c is b turned clockwise by 90 degrees; when a lies within 90 degrees of c, b is reached by
    // turning counterclockwise. a = (1,0,0), b = (0,1,0) gives c = (1,0,0), angle 0, sense +1; b =
    // (0,-1,0) flips c and gives -1.
    const D3DXVECTOR3 c(b.y, -b.x, 0.0f);
    D3DXVec3Cross(&cross, &c, &a);
    const float sense = std::atan2(Length(cross), D3DXVec3Dot(&c, &a)) < 1.5707964f ? 1.0f : -1.0f;

    m_Curve.AddPoint(start);
    // Nine inner points step angle and radius in tenths: with la = 10 and lb = 20 the fifth point
    // is half the angle round at radius 15. Only x and y are rotated; a.z scales with the radius.
    for (int i = 1; i <= 9; ++i) {
        const float f = static_cast<float>(i) / 10.0f;
        const float turn = sense * static_cast<float>(i) * angle / 10.0f;
        const float radius = (1.0f - f) * la + f * lb;
        const D3DXVECTOR3 rotated(a.x * std::cos(turn) - a.y * std::sin(turn), a.x * std::sin(turn) + a.y * std::cos(turn),
                                  a.z);
        m_Curve.AddPoint(centre + rotated * radius);
    }
    m_Curve.AddPoint(end);
    return true;
}

bool CPath::BuildTurnBetweenObjects(const D3DXVECTOR3& start, const Object* centre, const Object* end)
{
    if (!centre || !end || centre == end)
        return false;
    return BuildTurn(start, *centre->GetPosition(), *end->GetPosition());
}

bool CPath::BuildFromPosition(const D3DXVECTOR3& position, NetNode* target)
{
    m_bLoop = false;
    // The type is cleared first so any failure below leaves no usable path.
    m_Type = kNone;
    if (!target || !m_pSurface || !m_pSurface->IsValid())
        return false;
    m_Nodes.clear();
    if (!m_pSurface->FindPathFromPosition(position, target, m_Nodes, m_bSmooth))
        return false;
    const std::size_t n = m_Nodes.size();
    // Six nodes give a curve through the position and nodes 1 to 4, five points in all; fewer
    // nodes give a polyline of the position followed by every node.
    if (n >= 6) {
        // The first node (next to the position) and the target itself are
        // left out: the curve starts at the unit and ends near the target.
        m_Type = kCurve;
        m_Curve.Clear();
        m_Curve.AddPoint(position);
        for (std::size_t i = 1; i + 1 < n; ++i)
            m_Curve.AddPoint(m_Nodes[i]->m_Position);
    } else {
        m_Type = kPolyline;
        m_Polyline.clear();
        AppendPolylinePoint(position);
        for (const NetNode* node : m_Nodes)
            AppendPolylinePoint(node->m_Position);
    }
    return true;
}

bool CPath::BuildPathTo(const D3DXVECTOR3& position, const D3DXVECTOR3& target)
{
    m_bLoop = false;
    if (!m_pSurface)
        return false;
    // The path targets the node found at the target's x and y, then is extended to the exact
    // target point at that node's height.
    NetNode* node = m_pSurface->GetNodeAt(target.x, target.y);
    if (!node || !BuildFromPosition(position, node))
        return false;
    const D3DXVECTOR3 end(target.x, target.y, node->m_Position.z);
    // On a polyline the extra length is measured from the target node in the horizontal plane, and
    // nothing is added when the target sits exactly on it; a curve simply gains the point as its
    // end.
    if (m_Type == kPolyline) {
        const float dx = end.x - node->m_Position.x, dy = end.y - node->m_Position.y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        if (distance > 0.0f)
            m_Polyline.push_back(PolylinePoint{m_Polyline.back().m_Distance + distance, end});
    } else {
        m_Curve.AddPoint(end);
    }
    return true;
}

bool CPath::BuildFromNodes(NetNode* start, NetNode* target)
{
    m_Type = kNone;
    m_bLoop = false;
    if (!target || !m_pSurface || !m_pSurface->IsValid() || !start || start == target)
        return false;
    m_Nodes.clear();
    if (!m_pSurface->GetNet().FindPath(start, target, m_Nodes, m_bSmooth))
        return false;
    const std::size_t n = m_Nodes.size();
    if (n < 2)
        return false;
    // With no leading position every node is kept and five nodes already make a curve.
    if (n >= 5) {
        m_Type = kCurve;
        m_Curve.Clear();
        for (const NetNode* node : m_Nodes)
            m_Curve.AddPoint(node->m_Position);
    } else {
        m_Type = kPolyline;
        m_Polyline.clear();
        for (const NetNode* node : m_Nodes)
            AppendPolylinePoint(node->m_Position);
    }
    return true;
}

bool CPath::BuildIntermediatePath(float s, CPath* newPath, float* outDistance, float blendLength)
{
    if (!newPath) {
        LogPrintf(&g_Log, "Error at function CPath::BuildIntermediatePath, new path is null.\n");
        return false;
    }
    D3DXVECTOR3 p0;
    if (!GetPositionByDistance(s, &p0)) {
        LogPrintf(&g_Log, "Error at function CPath::BuildIntermediatePath, failed to get initial position on this path.\n");
        return false;
    }
    // This path's direction at s, left by the sample just taken.
    const D3DXVECTOR3 d0 = m_CurrentDirection;
    D3DXVECTOR3 q;
    float t = 0.0f;
    if (!newPath->FindNearestPosition(&q, &t, p0)) {
        LogPrintf(&g_Log, "Error at function CPath::BuildIntermediatePath, failed to get nearest position on new path.\n");
        return false;
    }
    if (blendLength == 0.0f)
        return BuildStraight(p0, q);

    m_bLoop = false;
    Reset();
    m_Type = kCurve;
    // Four points with Bezier-style handles: p0, one third of the blend length along d0, one third
    // back from p3 against newPath's direction there, then p3; blendLength 30 puts the handles 10
    // units out.
    const float k = blendLength / 3.0f;
    m_Curve.AddPoint(p0);
    m_Curve.AddPoint(p0 + d0 * k);
    // p3 lies blendLength further along newPath; a looping newPath wraps t2 in place, so
    // outDistance receives the wrapped value. The direction read below is the one this sample
    // sets.
    float t2 = t + blendLength;
    D3DXVECTOR3 p3;
    if (!newPath->GetPositionByDistance(t2, &p3)) {
        LogPrintf(&g_Log,
                  "Error at function CPath::BuildIntermediatePath, failed to get additional position on new path.\n");
        Reset();
        return false;
    }
    const D3DXVECTOR3 d3 = newPath->GetCurrentDirection();
    m_Curve.AddPoint(p3 - d3 * k);
    m_Curve.AddPoint(p3);
    if (outDistance)
        *outDistance = t2;
    return true;
}

bool CPath::BuildResampled(CPath& source, int count)
{
    // At least three samples are needed; count 5 on a length of 100 samples 0, 25, 50, 75 and 100.
    if (count <= 2)
        return false;
    const float step = source.GetLength() / static_cast<float>(count - 1);
    std::vector<D3DXVECTOR3> points;
    D3DXVECTOR3 point = source.m_CurrentPosition;
    for (int i = 0; i < count; ++i) {
        float s = static_cast<float>(i) * step;
        // The result is ignored; a failed sample leaves point at its previous value, which is
        // pushed again.
        source.GetPositionByDistance(s, &point);
        points.push_back(point);
    }
    // A looping source repeats its first point so the rebuilt path closes; m_bLoop is copied after
    // building because BuildCustomPath clears it.
    if (source.m_bLoop)
        points.push_back(points.front());
    const bool built = BuildCustomPath(points);
    m_bLoop = source.m_bLoop;
    return built;
}

//--- Queries ---------------------------------------------------------------------------------------

float CPath::GetLength()
{
    switch (m_Type) {
    case kCurve: return m_Curve.GetLength();
    case kPolyline: return m_Polyline.empty() ? 0.0f : m_Polyline.back().m_Distance;
    case kStraight: return Length(m_EndPoint - m_StartPoint);
    case kArc: return m_AngleSpan * m_Radius;
    default: return 0.0f;
    }
}

bool CPath::GetPositionByDistance(float& s, D3DXVECTOR3* out)
{
    // s is a reference: a looping path wraps it in place so the caller sees the reduced distance,
    // 250 on a length of 100 becoming 50; s equal to the length is not wrapped.
    if (m_Type != kNone && m_bLoop) {
        const float length = GetLength();
        // A looping path without length has only its start to offer.
        if (s > length)
            s = length > 0.0f ? std::fmod(s, length) : 0.0f;
    }
    switch (m_Type) {
    case kCurve: {
        const float last = m_Curve.GetLength();
        // Past the end the curve is clamped to its last point and false is returned, though out
        // still gets that point; a failed spline sample gives out the previous position and cached
        // direction.
        const bool beyond = s > last;
        D3DXVECTOR3 point;
        const bool sampled = m_Curve.GetPositionByDistance(beyond ? last : s, &point);
        if (sampled) {
            m_CurrentPosition = point;
            m_CurveDirection = m_Curve.GetDirection();
        }
        *out = m_CurrentPosition;
        m_CurrentDirection = m_CurveDirection;
        return !beyond && sampled;
    }
    case kPolyline: {
        if (m_Polyline.size() < 2)
            return false;
        // Beyond the last distance out gets the last point and the last segment's direction, with
        // false.
        if (s > m_Polyline.back().m_Distance) {
            const std::size_t n = m_Polyline.size();
            m_CurrentPosition = m_Polyline[n - 1].m_Position;
            *out = m_CurrentPosition;
            m_CurrentDirection = Normalized(m_Polyline[n - 1].m_Position - m_Polyline[n - 2].m_Position);
            return false;
        }
        // The first segment whose end distance exceeds s is interpolated: distances 0, 5, 17 and s
        // = 8 give t = 3 / 12 = 0.25 on the second segment. At exactly the total length no segment
        // qualifies, so false is returned with out and the current state untouched.
        for (std::size_t i = 1; i < m_Polyline.size(); ++i) {
            const PolylinePoint& a = m_Polyline[i - 1];
            const PolylinePoint& b = m_Polyline[i];
            if (b.m_Distance > s) {
                const float span = b.m_Distance - a.m_Distance;
                const float t = (s - a.m_Distance) / span;
                m_CurrentPosition = a.m_Position * ((b.m_Distance - s) / span) + b.m_Position * t;
                m_CurrentDirection = Normalized(b.m_Position - a.m_Position);
                *out = m_CurrentPosition;
                return true;
            }
        }
        return false;
    }
    case kStraight: {
        if (m_StartPoint == m_EndPoint) {
            m_CurrentPosition = m_StartPoint;
            *out = m_CurrentPosition;
            return false;
        }
        // s is clamped to the length, so from there out is the end point while the result turns
        // false; the direction was set when the segment was built.
        const float length = Length(m_EndPoint - m_StartPoint);
        const D3DXVECTOR3 u = Normalized(m_EndPoint - m_StartPoint);
        m_CurrentPosition = m_StartPoint + u * (length > s ? s : length);
        if (m_bKeepOnSurface && m_pSurface)
            m_pSurface->ProjectOnSurface(m_CurrentPosition.x, m_CurrentPosition.y, &m_CurrentPosition);
        *out = m_CurrentPosition;
        return length > s;
    }
    case kArc: {
        const float a = s / m_Radius;
        // The negated form also rejects a NaN angle, as 0 / 0 from a zero radius gives; the arc
        // runs up to but not including the span.
        if (!(m_AngleSpan > a))
            return false;
        const float angle = m_ArcDirection == kArcDecreasing ? m_StartAngle - a : m_StartAngle + a;
        // Height comes from the caller's out, so callers prime out, as the samplers here do with
        // m_CurrentPosition.
        D3DXVECTOR3 point(m_Centre.x + std::cos(angle) * m_Radius, m_Centre.y + std::sin(angle) * m_Radius, out->z);
        if (m_bKeepOnSurface && m_pSurface && !m_pSurface->ProjectOnSurface(point.x, point.y, &point))
            return false;
        *out = point;
        m_CurrentPosition = point;
        // The tangent is the radius turned a quarter, clockwise when decreasing: centre at the
        // origin, point (r, 0), decreasing gives direction (0, -1, 0).
        const float g = m_ArcDirection == kArcDecreasing ? 1.0f : -1.0f;
        m_CurrentDirection = Normalized(D3DXVECTOR3(g * (point.y - m_Centre.y), -g * (point.x - m_Centre.x), 0.0f));
        return true;
    }
    default:
        return false;
    }
}

bool CPath::GetEndPoint(D3DXVECTOR3* out)
{
    switch (m_Type) {
    case kCurve: {
        CSpline& samples = m_Curve.GetSamples();
        if (samples.GetPointCount() == 0)
            return false;
        *out = samples.GetPoint(samples.GetPointCount() - 1).m_Position;
        return true;
    }
    case kPolyline:
        if (m_Polyline.empty())
            return false;
        *out = m_Polyline.back().m_Position;
        return true;
    case kStraight:
        *out = m_EndPoint;
        return true;
    case kArc: {
        const float angle = m_ArcDirection == kArcDecreasing ? m_StartAngle - m_AngleSpan : m_StartAngle + m_AngleSpan;
        *out = D3DXVECTOR3(m_Centre.x + std::cos(angle) * m_Radius, m_Centre.y + std::sin(angle) * m_Radius,
                           m_CurrentPosition.z);
        return true;
    }
    default:
        return false;
    }
}

bool CPath::FindNearestPosition(D3DXVECTOR3* outPosition, float* outDistance, const D3DXVECTOR3& point)
{
    const float length = GetLength();
    // Thirty-one samples evenly spaced from 0 to the full length: length 300 samples every 10
    // units.
    const float step = length / 30.0f;
    bool found = false;
    float bestDistance = 0.0f, bestAlong = 0.0f;
    D3DXVECTOR3 best;
    for (int i = 0; i <= 30; ++i) {
        float along = static_cast<float>(i) * step;
        D3DXVECTOR3 sample = m_CurrentPosition;
        if (!GetPositionByDistance(along, &sample)) {
            // The last sample lies at the very end, where sampling reports
            // the end of the path; its end point is still a valid answer.
            if (i < 30 || !GetEndPoint(&sample))
                return false;
        }
        const float distance = Length(sample - point);
        // Strict less-than keeps the earliest sample on ties; outDistance is the winner's distance
        // along the path.
        if (!found || distance < bestDistance) {
            found = true;
            best = sample;
            bestDistance = distance;
            bestAlong = along;
        }
    }
    *outPosition = best;
    *outDistance = bestAlong;
    return true;
}

bool CPath::IsPathBlocked(CUnit* unit, UnitManager* manager, float maxDistance, int count)
{
    // A negative reach counts as blocked, a count below one as clear.
    if (maxDistance < 0.0f)
        return true;
    if (count < 1)
        return false;
    // Distances run from step up to the reach, measured from the path's start: length 200,
    // maxDistance 50, count 5 checks 10, 20, 30, 40 and 50. A sample GetPositionByDistance rejects
    // counts as blocked, as does one the manager reports occupied.
    const float step = std::min(GetLength(), maxDistance) / static_cast<float>(count);
    for (int k = 1; k <= count; ++k) {
        float s = static_cast<float>(k) * step;
        D3DXVECTOR3 position = m_CurrentPosition;
        if (!GetPositionByDistance(s, &position))
            return true;
        if (manager && manager->IsPositionOccupied(position, unit))
            return true;
    }
    return false;
}

bool CPath::EndsWithin(float maxDistance, int count)
{
    if (maxDistance < 0.0f)
        return true;
    if (count < 1)
        return false;
    const bool loop = m_bLoop;
    // Looping is off during sampling so a distance past the end fails instead of wrapping; the
    // flag is restored afterwards.
    m_bLoop = false;
    bool ends = false;
    const float reach = std::min(GetLength(), maxDistance);
    for (int k = 1; k <= count && !ends; ++k) {
        float s = static_cast<float>(k) * reach / static_cast<float>(count);
        D3DXVECTOR3 position = m_CurrentPosition;
        ends = !GetPositionByDistance(s, &position);
    }
    m_bLoop = loop;
    return ends;
}

//--- Drawing ---------------------------------------------------------------------------------------

void CPath::DrawMarker(CDebugInfo* debug, const D3DXVECTOR3& p, const D3DXCOLOR& colour, float size)
{
    if (!debug)
        return;
    // Draws an upright stick of height size topped by a plus-shaped cross whose four arms, a
    // quarter of size long, are also joined straight down to p: size 100 gives arms of 25 at
    // height 100.
    const float q = size * 0.25f;
    const D3DXVECTOR3 top(p.x, p.y, p.z + size);
    const D3DXVECTOR3 px(p.x + q, p.y, p.z + size), nx(p.x - q, p.y, p.z + size);
    const D3DXVECTOR3 py(p.x, p.y + q, p.z + size), ny(p.x, p.y - q, p.z + size);
    debug->AddLine(p, top, colour);
    debug->AddLine(p, px, colour);
    debug->AddLine(p, nx, colour);
    debug->AddLine(p, py, colour);
    debug->AddLine(p, ny, colour);
    debug->AddLine(px, nx, colour);
    debug->AddLine(py, ny, colour);
}

void CPath::DebugDraw(CDebugInfo* debug)
{
    if (!debug)
        return;
    const float markerSize =
        m_pSurface ? std::max(m_pSurface->GetNet().GetCellX(), m_pSurface->GetNet().GetCellY()) : 100.0f;
    const bool loop = m_bLoop;
    // Looping is off so sampled distances are not wrapped; the curve and arc samples also move the
    // current position and direction, which stay moved after drawing.
    m_bLoop = false;
    const D3DXCOLOR blue = Rgba(0, 0, 255, 255), red = Rgba(255, 0, 0, 255), green = Rgba(0, 255, 0, 255);
    switch (m_Type) {
    case kCurve: {
        m_Curve.DebugDraw(debug, blue);
        D3DXVECTOR3 point = m_CurrentPosition;
        float s = 0.0f;
        GetPositionByDistance(s, &point);
        DrawMarker(debug, point, red, markerSize);
        s = GetLength() - 0.01f;
        GetPositionByDistance(s, &point);
        DrawMarker(debug, point, red, markerSize);
        break;
    }
    case kPolyline:
        if (m_Polyline.size() >= 2) {
            DrawMarker(debug, m_Polyline.front().m_Position, red, markerSize);
            for (std::size_t i = 1; i < m_Polyline.size(); ++i)
                debug->AddLine(m_Polyline[i - 1].m_Position, m_Polyline[i].m_Position, (i % 2) ? blue : red);
            DrawMarker(debug, m_Polyline.back().m_Position, red, markerSize);
        }
        break;
    case kStraight: debug->AddLine(m_StartPoint, m_EndPoint, blue); break;
    case kArc: {
        const float step = m_AngleSpan * m_Radius / 10.0f;
        for (int i = 1; i <= 9; ++i) {
            // Both ends are primed with the current position because arc sampling takes its height
            // from out; a segment is drawn only when both ends sample.
            D3DXVECTOR3 a = m_CurrentPosition, b = m_CurrentPosition;
            float sa = static_cast<float>(i - 1) * step, sb = static_cast<float>(i) * step;
            if (GetPositionByDistance(sa, &a) && GetPositionByDistance(sb, &b))
                debug->AddLine(a, b, green);
        }
        break;
    }
    default: break;
    }
    // Nodes of the last search are drawn only while RegularNet's static smoothing flag is set.
    if (RegularNet::s_bSmoothPathBySight)
        for (const NetNode* node : m_Nodes)
            debug->AddSphere(markerSize, node->m_Position, Rgba(1, 1, 1, 1));
    m_bLoop = loop;
}
