// Curves sampled by distance: Catmull-Rom pieces with arc-length tables
// (CatmullRomSegment), a spline through a list of points built from them
// (CSpline), a Hermite piece with its own table (HermiteSegment) and a
// float interpolation. BezierPath (Units/BezierPath.h) resamples its cubic
// pieces into a CSpline, which is what the units' curve paths sample.
//
// Distances are world units along the curve. Sampling outside a curve
// answers false and leaves the output untouched.
//
// Thread: main thread only.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

#include <memory>
#include <vector>

class CDebugInfo;

// t * a + (1 - t) * b.
float LerpFloat(float t, float a, float b);

// One Catmull-Rom piece from p1 (t = 0) to p2 (t = 1) with a table that maps
// the fraction of its length to the curve parameter.
class CatmullRomSegment
{
public:
    static constexpr int kSampleCount = 10;

    CatmullRomSegment() = default;
    // Stores the control points and builds the length and the table.
    void Set(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3);
    // The point at fraction f (0 to 1) of the length; updates the direction.
    // A fraction beyond the table yields p2 (logged).
    void GetPositionByFraction(float f, D3DXVECTOR3* out);
    float GetLength() const { return m_Length; }
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    // 0 to 3; a larger index gives p0.
    const D3DXVECTOR3& GetControlPoint(int index) const;
    const std::vector<float>& GetTable() const { return m_Table; }

private:
    D3DXVECTOR3 Evaluate(float t) const;

    D3DXVECTOR3 m_P[4]{};
    float m_Length = 0.0f;
    std::vector<float> m_Table;
    D3DXVECTOR3 m_Direction{};
};

class CSpline
{
public:
    struct TSplineSegment
    {
        float m_Start = 0.0f;
        float m_End = 0.0f;
        CatmullRomSegment m_Segment;
    };
    struct SplinePoint
    {
        float m_Distance = 0.0f;
        D3DXVECTOR3 m_Position{};
    };

    // Appends a point at distance 0 and marks the spline for rebuilding.
    void AddPoint(const D3DXVECTOR3& point);
    void RemovePoint(int index);
    void Clear();
    // One piece per pair of neighbouring points, the end points repeated as
    // outer control points. Fewer than 2 points: logged, stays dirty.
    void Build();
    // The point d along the spline (a distance on a piece boundary belongs
    // to the earlier piece); false outside.
    bool GetPositionByDistance(float d, D3DXVECTOR3* out);
    // Builds when needed; the last point's distance (0 without points).
    float GetLength();
    int GetPointCount() const { return static_cast<int>(m_Points.size()); }
    const SplinePoint& GetPoint(int index) const { return m_Points[static_cast<std::size_t>(index)]; }
    int GetPieceCount() const { return static_cast<int>(m_Pieces.size()); }
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    bool IsDirty() const { return m_bDirty; }
    // The first point further along whose straight-line distance from the
    // point at distance a is c; the last point when the spline ends first.
    void FindPointAtChordDistance(float a, float c, D3DXVECTOR3* out);
    // 1000 debug lines along the spline and a cube at every point.
    void DebugDraw(CDebugInfo* debug, const D3DXCOLOR& colour);

private:
    std::vector<SplinePoint> m_Points;
    D3DXVECTOR3 m_Direction{};
    std::vector<std::shared_ptr<TSplineSegment>> m_Pieces;
    bool m_bDirty = true;
};

// A Hermite piece with an arc-length table of intervals of about the wanted
// length.
class HermiteSegment
{
public:
    HermiteSegment(const D3DXVECTOR3& p0, const D3DXVECTOR3& tangent0, const D3DXVECTOR3& p1,
                   const D3DXVECTOR3& tangent1, float intervalLength);
    void GetPositionByFraction(float f, D3DXVECTOR3* out);
    // The last direction, normalized.
    D3DXVECTOR3 GetDirection() const;
    float GetLength() const { return m_Length; }
    int GetIntervalCount() const { return m_Intervals; }

private:
    D3DXVECTOR3 Evaluate(float t) const;

    D3DXVECTOR3 m_P0, m_T0, m_P1, m_T1;
    std::vector<float> m_Table;
    int m_LastInterval = 0;
    int m_Intervals = 0;
    float m_IntervalLength = 0.0f;
    float m_Length = 0.0f;
    D3DXVECTOR3 m_Direction{};
};
