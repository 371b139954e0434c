// CPath: the track a unit walks along, one of a smooth curve through points,
// a polyline, a straight segment or a circular arc, sampled by distance from
// its start. Units rebuild it whenever they get a new destination and
// advance the distance every frame; the unit manager keeps named paths that
// units copy.
//
// Every build operation clears the loop flag (an owner that wants a looping
// path sets it after building). Sampling answers true for a point on the
// path and false at or beyond its end (curves, polylines and straight paths
// still deliver their end point) or where the walk surface refuses a point.
//
// Thread: main thread only.
#pragma once

#include "Units/BezierPath.h"

#include <vector>

class CDebugInfo;
class CUnit;
class NetNode;
class NetSurface;
class Object;
class UnitManager;

class CPath
{
public:
    enum Type
    {
        kNone = 0,
        kCurve = 1,
        kPolyline = 2,
        kStraight = 3,
        kArc = 4,
    };
    // Arc directions: the angle decreases (1) or increases (2) along the path.
    static constexpr int kArcDecreasing = 1;
    static constexpr int kArcIncreasing = 2;

    struct PolylinePoint
    {
        float m_Distance = 0.0f;
        D3DXVECTOR3 m_Position{};
    };

    //--- Building (each clears the loop flag; true on success) ---------------------------

    // A polyline for 2 or 3 points, a curve for 4 or more; fewer: logged.
    bool BuildCustomPath(const std::vector<D3DXVECTOR3>& points);
    bool BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points);
    bool BuildStraight(const D3DXVECTOR3& start, const D3DXVECTOR3& end);
    // Radius = |start - centre| x 1.01; true when it is above 0.
    bool BuildArc(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, int arcDirection, float angleSpan);
    // An 11-point curve turning around centre from start to end.
    bool BuildTurn(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, const D3DXVECTOR3& end);
    bool BuildTurnBetweenObjects(const D3DXVECTOR3& start, const Object* centre, const Object* end);
    // Grid paths over the surface (false without a valid surface or path).
    bool BuildFromPosition(const D3DXVECTOR3& position, NetNode* target);
    bool BuildPathTo(const D3DXVECTOR3& position, const D3DXVECTOR3& target);
    bool BuildFromNodes(NetNode* start, NetNode* target);
    // A joining path from this path at s onto newPath, blendLength further
    // along it (a straight line to its nearest point for 0).
    bool BuildIntermediatePath(float s, CPath* newPath, float* outDistance, float blendLength);
    // A curve through count points spaced evenly along source.
    bool BuildResampled(CPath& source, int count);

    //--- Queries --------------------------------------------------------------------------

    void Reset();
    float GetLength();
    // The point at distance s (wrapped and written back when looping).
    bool GetPositionByDistance(float& s, D3DXVECTOR3* out);
    // The nearest of 31 even samples to point, with its distance.
    bool FindNearestPosition(D3DXVECTOR3* outPosition, float* outDistance, const D3DXVECTOR3& point);
    bool IsPathBlocked(CUnit* unit, UnitManager* manager, float maxDistance, int count);
    bool EndsWithin(float maxDistance, int count);

    //--- Drawing -----------------------------------------------------------------------------

    void DebugDraw(CDebugInfo* debug);
    static void DrawMarker(CDebugInfo* debug, const D3DXVECTOR3& p, const D3DXCOLOR& colour, float size);

    //--- Accessors ---------------------------------------------------------------------------

    const D3DXVECTOR3& GetCurrentDirection() const { return m_CurrentDirection; }
    const D3DXVECTOR3& GetCurrentPosition() const { return m_CurrentPosition; }
    int GetType() const { return m_Type; }
    bool GetKeepOnSurface() const { return m_bKeepOnSurface; }
    void SetKeepOnSurface(bool keep) { m_bKeepOnSurface = keep; }
    bool GetLoop() const { return m_bLoop; }
    void SetLoop(bool loop) { m_bLoop = loop; }
    bool GetSmooth() const { return m_bSmooth; }
    void SetSmooth(bool smooth) { m_bSmooth = smooth; }
    NetSurface* GetSurface() const { return m_pSurface; }
    void SetSurface(NetSurface* surface) { m_pSurface = surface; }
    const std::vector<NetNode*>& GetNodes() const { return m_Nodes; }
    const std::vector<PolylinePoint>& GetPolyline() const { return m_Polyline; }
    BezierPath& GetCurve() { return m_Curve; }
    float GetRadius() const { return m_Radius; }
    float GetStartAngle() const { return m_StartAngle; }
    float GetAngleSpan() const { return m_AngleSpan; }
    int GetArcDirection() const { return m_ArcDirection; }
    const D3DXVECTOR3& GetCentre() const { return m_Centre; }

private:
    void AppendPolylinePoint(const D3DXVECTOR3& point);
    // The point the path ends at (for a finished last sample).
    bool GetEndPoint(D3DXVECTOR3* out);

    NetSurface* m_pSurface = nullptr;
    std::vector<NetNode*> m_Nodes;
    BezierPath m_Curve;
    D3DXVECTOR3 m_CurveDirection{};
    std::vector<PolylinePoint> m_Polyline;
    D3DXVECTOR3 m_EndPoint{};
    D3DXVECTOR3 m_StartPoint{};
    D3DXVECTOR3 m_CurrentPosition{};
    D3DXVECTOR3 m_CurrentDirection{};
    int m_Type = kNone;
    D3DXVECTOR3 m_Centre{};
    float m_Radius = 0.0f;
    float m_StartAngle = 0.0f;
    float m_AngleSpan = 0.0f;
    int m_ArcDirection = kArcDecreasing;
    bool m_bKeepOnSurface = true;
    bool m_bLoop = false;
    bool m_bSmooth = true;
};
