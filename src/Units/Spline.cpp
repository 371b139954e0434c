/*
 * Samples curves by distance along them. A CatmullRomSegment measures its length with chords and
 * keeps an 11-entry table that maps a fraction of that length to the curve parameter. CSpline
 * chains one such segment per pair of neighbouring points, gives each cumulative start and end
 * distances, and rebuilds lazily after points change. A distance query finds the piece, turns the
 * distance into a fraction and the fraction into a parameter, and stores the direction of the
 * sample on both segment and spline. HermiteSegment works the same way with a table whose interval
 * count follows its length, and starts each search at the interval last found.
 */
#include "Units/Spline.h"
#include "Units/VectorHelpers.h"

#include "Graphics/DebugInfo.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>

namespace {

D3DXVECTOR3 SplineNormalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// A sampler asked past its table every frame would fill the log of a
// program that runs for hours; the first few cases tell the story.
void LogFractionOverrun(float f)
{
    // One counter shared by every segment, so only 16 overruns are logged in the whole run.
    static int s_Logged = 0;
    if (s_Logged < 16) {
        ++s_Logged;
        LogPrintf(&g_Log, "Error! %f\n", double(f));
    }
}

} // namespace

float LerpFloat(float t, float a, float b)
{
    // t = 1 gives a and t = 0 gives b; for example LerpFloat(0.25, 8, 4) = 2 + 3 = 5.
    return t * a + (1.0f - t) * b;
}

//--- CatmullRomSegment ----------------------------------------------------------------------

D3DXVECTOR3 CatmullRomSegment::Evaluate(float t) const
{
    D3DXVECTOR3 out;
    // Runs from m_P[1] at t = 0 to m_P[2] at t = 1; m_P[0] and m_P[3] only shape the tangents.
    D3DXVec3CatmullRom(&out, &m_P[0], &m_P[1], &m_P[2], &m_P[3], t);
    return out;
}

void CatmullRomSegment::Set(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                            const D3DXVECTOR3& p3)
{
    m_P[0] = p0;
    m_P[1] = p1;
    m_P[2] = p2;
    m_P[3] = p3;

    // The first step is twice as long as the others (0 to 0.1, then 0.05).
    m_Length = 0.0f;
    D3DXVECTOR3 previous = p1;
    // Samples t = 0.1, 0.15 and so on up to about 1.0; the 1.000001 bound lets a last step that
    // lands a little above 1 still count.
    for (float t = 0.1f; t < 1.0000010f; t += 0.05f) {
        const D3DXVECTOR3 point = Evaluate(t);
        m_Length += PointDistance(previous, point);
        previous = point;
    }

    m_Table.clear();
    previous = p1;
    float sum = 0.0f;
    // Entries 0 to 9 are the cumulative chord lengths at t = i / 10 divided by m_Length, entry 0
    // being 0 because Evaluate(0) is p1. Entry 10 is forced to 1, so every fraction up to 1 finds
    // an interval.
    for (int i = 0; i <= kSampleCount; ++i) {
        if (i == kSampleCount) {
            m_Table.push_back(1.0f);
            break;
        }
        const D3DXVECTOR3 point = Evaluate(static_cast<float>(i) / kSampleCount);
        sum += PointDistance(previous, point);
        previous = point;
        // A piece without length (all control points equal) maps fractions
        // straight to parameters instead of dividing by zero.
        m_Table.push_back(m_Length > 0.0f ? sum / m_Length : static_cast<float>(i) / kSampleCount);
    }
}

// Needs Set first, so that the table holds kSampleCount + 1 entries. Finds the first entry at or
// above f and interpolates linearly from the entry before it: table[3] = 0.28, table[4] = 0.4 and
// f = 0.34 give within = 0.5 and t = 0.35.
void CatmullRomSegment::GetPositionByFraction(float f, D3DXVECTOR3* out)
{
    for (int i = 1; i <= kSampleCount; ++i) {
        if (m_Table[static_cast<std::size_t>(i)] >= f) {
            const float low = m_Table[static_cast<std::size_t>(i - 1)];
            const float high = m_Table[static_cast<std::size_t>(i)];
            const float within = high > low ? (f - low) / (high - low) : 0.0f;
            const float t = (within + static_cast<float>(i - 1)) / kSampleCount;
            const D3DXVECTOR3 point = Evaluate(t);
            // Normalized backward difference over 0.01 of the parameter.
            m_Direction = SplineNormalized(point - Evaluate(t - 0.01f));
            *out = point;
            return;
        }
    }
    // Reached only for f above the last entry (1) or a NaN; the output is the piece's end point
    // and the direction keeps its last value.
    LogFractionOverrun(f);
    *out = m_P[2];
}

const D3DXVECTOR3& CatmullRomSegment::GetControlPoint(int index) const
{
    // Negative indices also give p0.
    return (index >= 0 && index <= 3) ? m_P[index] : m_P[0];
}

//--- CSpline -------------------------------------------------------------------------------------

void CSpline::AddPoint(const D3DXVECTOR3& point)
{
    // Its distance stays 0 until Build sets it.
    m_Points.push_back(SplinePoint{0.0f, point});
    m_bDirty = true;
}

void CSpline::RemovePoint(int index)
{
    // An out-of-range index is ignored without marking the spline dirty.
    if (index < 0 || index >= GetPointCount())
        return;
    m_Points.erase(m_Points.begin() + index);
    m_bDirty = true;
}

void CSpline::Clear()
{
    m_Points.clear();
    // Pieces are dropped at once, so distance queries fail until enough points are added again.
    m_Pieces.clear();
    m_bDirty = true;
}

void CSpline::Build()
{
    m_Pieces.clear();
    const int n = GetPointCount();
    if (n < 2) {
        LogPrintf(&g_Log, "Error: spline must have more than one point!\n");
        return;
    }
    // Cleared only after the count check, so with fewer than 2 points every query calls Build
    // again and logs again.
    m_bDirty = false;
    auto P = [&](int i) -> const D3DXVECTOR3& { return m_Points[static_cast<std::size_t>(i)].m_Position; };
    auto addPiece = [&](int a, int b, int c, int d) {
        auto piece = std::make_shared<TSplineSegment>();
        // Pieces are laid end to end: each starts where the previous one ended, and the point it
        // ends on (index c) gets that cumulative distance. Point 0 keeps whatever distance it had.
        piece->m_Start = m_Pieces.empty() ? 0.0f : m_Pieces.back()->m_End;
        piece->m_Segment.Set(P(a), P(b), P(c), P(d));
        piece->m_End = piece->m_Start + piece->m_Segment.GetLength();
        m_Points[static_cast<std::size_t>(c)].m_Distance = piece->m_End;
        m_Pieces.push_back(piece);
    };
    // Four points give (0,0,1,2), (0,1,2,3) and (1,2,3,3); two points give the single piece
    // (0,0,1,1). n points give n - 1 pieces.
    addPiece(0, 0, 1, n == 2 ? 1 : 2);
    for (int k = 1; k <= n - 3; ++k)
        addPiece(k - 1, k, k + 1, k + 2);
    if (n >= 3)
        addPiece(n - 3, n - 2, n - 1, n - 1);
}

bool CSpline::GetPositionByDistance(float d, D3DXVECTOR3* out)
{
    if (m_bDirty)
        Build();
    // Linear search over the pieces; a zero-length piece is sampled at fraction 0.
    for (const std::shared_ptr<TSplineSegment>& piece : m_Pieces) {
        if (piece->m_Start <= d && d <= piece->m_End) {
            const float span = piece->m_End - piece->m_Start;
            piece->m_Segment.GetPositionByFraction(span > 0.0f ? (d - piece->m_Start) / span : 0.0f, out);
            m_Direction = piece->m_Segment.GetDirection();
            return true;
        }
    }
    return false;
}

float CSpline::GetLength()
{
    if (m_bDirty)
        Build();
    // Build set the last point's distance to the end of the last piece.
    return m_Points.empty() ? 0.0f : m_Points.back().m_Distance;
}

void CSpline::FindPointAtChordDistance(float a, float c, D3DXVECTOR3* out)
{
    D3DXVECTOR3 origin;
    // An a outside the spline answers the last point, or leaves out untouched when there are no
    // points.
    if (!GetPositionByDistance(a, &origin)) {
        if (!m_Points.empty())
            *out = m_Points.back().m_Position;
        return;
    }
    // Without a positive chord the search would never move.
    if (!(c > 0.0f)) {
        *out = origin;
        return;
    }
    // A chord never exceeds the arc it spans, so the wanted point lies at least c past a. The
    // search starts one step (5% of c) short of a + c and walks forward until the distance from
    // the origin crosses c.
    const float step = 0.05f * c;
    float distance = a + c - step;
    D3DXVECTOR3 previous;
    if (!GetPositionByDistance(distance, &previous)) {
        *out = m_Points.back().m_Position;
        return;
    }
    float d0 = PointDistance(previous, origin);
    for (;;) {
        distance += step;
        D3DXVECTOR3 next;
        // Running off the end of the spline before the chord is reached answers the last point.
        if (!GetPositionByDistance(distance, &next)) {
            *out = m_Points.back().m_Position;
            return;
        }
        const float d1 = PointDistance(next, origin);
        // Straight spline, a = 0 and c = 10: the step is 0.5, previous lies at 9.5 (d0 = 9.5) and
        // next at 10 (d1 = 10), and the root gives s = 1, the point 10 along.
        if (d0 <= c && c <= d1) {
            // The point of the segment previous..next at exactly c from the
            // origin: the larger root of |previous + s (next - previous) -
            // origin| = c.
            const D3DXVECTOR3 e = next - previous, f = previous - origin;
            const float qa = D3DXVec3Dot(&e, &e), qb = 2.0f * D3DXVec3Dot(&e, &f), qc = D3DXVec3Dot(&f, &f) - c * c;
            float s = 0.0f;
            // Coincident samples give qa = 0 and s = 0. The max keeps the square root defined, and
            // the clamp keeps rounding from leaving the segment.
            if (qa > 0.0f)
                s = (-qb + std::sqrt(std::max(0.0f, qb * qb - 4.0f * qa * qc))) / (2.0f * qa);
            *out = previous + e * std::clamp(s, 0.0f, 1.0f);
            return;
        }
        previous = next;
        d0 = d1;
    }
}

void CSpline::DebugDraw(CDebugInfo* debug, const D3DXCOLOR& colour)
{
    if (!debug || m_Points.empty())
        return;
    // Samples 0 to 0.999 of the length in 1000 steps, joining each sample to the previous one,
    // starting from the first point; a 5 by 5 by 5 box marks every point.
    const float length = GetLength();
    D3DXVECTOR3 previous = m_Points.front().m_Position;
    for (int i = 0; i < 1000; ++i) {
        D3DXVECTOR3 point;
        if (GetPositionByDistance(static_cast<float>(i) * 0.001f * length, &point)) {
            debug->AddLine(previous, point, colour);
            previous = point;
        }
    }
    for (const SplinePoint& point : m_Points)
        debug->AddBox(point.m_Position, 5.0f, 5.0f, 5.0f, colour);
}

//--- HermiteSegment ---------------------------------------------------------------------------

HermiteSegment::HermiteSegment(const D3DXVECTOR3& p0, const D3DXVECTOR3& tangent0, const D3DXVECTOR3& p1,
                               const D3DXVECTOR3& tangent1, float intervalLength)
    : m_P0(p0), m_T0(tangent0), m_P1(p1), m_T1(tangent1), m_IntervalLength(intervalLength)
{
    // Length from chords at parameter steps of 0.01.
    D3DXVECTOR3 previous = Evaluate(0.0f);
    for (float t = 0.01f; t <= 1.0f; t += 0.01f) {
        const D3DXVECTOR3 point = Evaluate(t);
        m_Length += PointDistance(previous, point);
        previous = point;
    }
    // At least one interval, so the table never divides by zero.
    const float intervals = intervalLength > 0.0f ? m_Length / intervalLength : 1.0f;
    // The interval count is the length divided by intervalLength, truncated and clamped to 1 to
    // 1000000; a non-positive intervalLength or a non-finite ratio gives 1. Example: length 47
    // with intervalLength 10 gives 4.
    m_Intervals = std::clamp(std::isfinite(intervals) ? static_cast<int>(std::min(intervals, 1.0e6f)) : 1, 1, 1000000);
    previous = Evaluate(0.0f);
    float sum = 0.0f, t = 0.0f;
    // n + 1 entries at t = i / n, with entry 0 equal to 0; t advances by adding 1/n each step.
    for (int i = 0; i <= m_Intervals; ++i) {
        const D3DXVECTOR3 point = Evaluate(t);
        sum += PointDistance(previous, point);
        previous = point;
        m_Table.push_back(m_Length > 0.0f ? sum / m_Length : static_cast<float>(i) / m_Intervals);
        t += 1.0f / static_cast<float>(m_Intervals);
    }
}

D3DXVECTOR3 HermiteSegment::Evaluate(float t) const
{
    D3DXVECTOR3 out;
    D3DXVec3Hermite(&out, &m_P0, &m_T0, &m_P1, &m_T1, t);
    return out;
}

void HermiteSegment::GetPositionByFraction(float f, D3DXVECTOR3* out)
{
    // Needs the constructor's table of m_Intervals + 1 entries. Fractions above the last entry are
    // clamped to it. The search starts at the interval of the previous call and wraps around, so a
    // slowly growing fraction usually matches on the first try.
    const int n = m_Intervals;
    const float e = std::min(m_Table[static_cast<std::size_t>(n)], f);
    int i = std::clamp(m_LastInterval, 0, n - 1);
    // After n tries without a match, which only a fraction below entry 0 or a NaN causes, the
    // output falls back to p0 and the direction keeps its last value.
    for (int tried = 0; tried < n; ++tried, i = (i + 1) % n) {
        const float low = m_Table[static_cast<std::size_t>(i)], high = m_Table[static_cast<std::size_t>(i + 1)];
        if (low <= e && e <= high) {
            const float within = high > low ? (e - low) / (high - low) : 0.0f;
            const float t = (within + static_cast<float>(i)) / static_cast<float>(n);
            *out = Evaluate(t);
            m_LastInterval = i;
            // Forward difference over 0.001 of the parameter, left unnormalized; GetDirection
            // normalizes it on each call.
            m_Direction = Evaluate(t + 0.001f) - *out;
            return;
        }
    }
    *out = m_P0;
}

D3DXVECTOR3 HermiteSegment::GetDirection() const
{
    return SplineNormalized(m_Direction);
}
