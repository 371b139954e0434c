// Birds flying through a vertical cylinder of the scene, each along a random
// path of its own: BirdPath is a chain of cubic Hermite segments built at
// random inside the cylinder (avoiding boxes) and flown by time; BirdFlock
// keeps a pool of cloned bird models, gives every new bird a path, moves and
// banks it, fades it in and out and switches its wing animation between a
// flapping and a gliding range.
//
// The product scene holds one flock but does not run it; the set-up and
// frame routines are the scene's to call.
//
// Thread: main thread only.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

#include <string>
#include <utility>
#include <vector>

class GeomObject;
class Scene;

struct BirdBox
{
    D3DXVECTOR3 m_Min;
    D3DXVECTOR3 m_Max;
};

// h00 P0 + h10 T0 + h01 P1 + h11 T1 (tangents as stored).
D3DXVECTOR3 HermitePoint(const D3DXVECTOR3& p0, const D3DXVECTOR3& t0, const D3DXVECTOR3& p1,
                         const D3DXVECTOR3& t1, float s);

class BirdPath
{
public:
    // Restarts a path build may make before it gives up on the area.
    static constexpr int kMaxRestarts = 200;

    BirdPath(float speed, float tangentScale, float stepLength);

    void SetArea(const D3DXVECTOR3& centre, float radius, float height);
    void AddBox(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum) { m_Boxes.push_back({minimum, maximum}); }
    // Replaces the control points; false (logged once, the path then a
    // single point that counts as flown) when the area lets no path out.
    bool Build();

    D3DXVECTOR3 GetPositionAtTime(float t, bool markEnd);
    void GetPositionAndDirection(float t, bool markEnd, D3DXVECTOR3* position, D3DXVECTOR3* direction);
    D3DXMATRIX GetMatrix(float t);
    float GetFadeFactor(float t, float fadeTime) const;
    float GetDuration() const;
    bool HasReachedEnd() const { return m_bReachedEnd; }
    int GetNumControlPoints() const { return static_cast<int>(m_Points.size()); }
    const D3DXVECTOR3& GetControlPoint(int index) const { return m_Points[static_cast<std::size_t>(index)]; }
    const std::vector<float>& GetCumulativeLengths() const { return m_Lengths; }
    void Draw(const D3DXCOLOR& colour);
    void Print(const std::string& prefix) const;

    // Steps of the build (public for tests).
    D3DXVECTOR3 GetRandomStartPoint() const;
    bool IsLastPointOutside() const;
    bool AddNextControlPoint();
    D3DXVECTOR3 GetNextPoint(const D3DXVECTOR3& point, const D3DXVECTOR3& tangent) const;
    D3DXVECTOR3 GetReflectedTangent(const D3DXVECTOR3& from, const D3DXVECTOR3& tangent, const D3DXVECTOR3& to) const;
    bool IsSegmentClear(const D3DXVECTOR3& p0, const D3DXVECTOR3& t0, const D3DXVECTOR3& p1,
                        const D3DXVECTOR3& t1) const;
    int FindSegment(float t, bool markEnd);

private:
    void Start();
    float TotalLength() const { return m_Lengths.empty() ? 0.0f : m_Lengths.back(); }

    std::vector<D3DXVECTOR3> m_Points;
    std::vector<D3DXVECTOR3> m_Tangents;
    std::vector<float> m_Lengths;
    D3DXVECTOR3 m_vCentre{0.0f, 0.0f, 0.0f};
    float m_fRadius = 0.0f;
    float m_fHeight = 0.0f;
    std::vector<BirdBox> m_Boxes;
    float m_fSpeed;
    float m_fTangentScale;
    float m_fStepLength;
    float m_fLastBank = 0.0f;
    bool m_bReachedEnd = false;
    float m_fCacheStart = 0.0f;
    float m_fCacheEnd = 0.0f;
    int m_iCacheIndex = 0;
};

class BirdFlock
{
public:
    BirdFlock() = default;
    ~BirdFlock();
    BirdFlock(const BirdFlock&) = delete;
    BirdFlock& operator=(const BirdFlock&) = delete;

    // Maximum 20; clones the template (with its hierarchy) up to 20 models.
    void CreateBirds(GeomObject* bird, void* unused, Scene* scene);
    void AddModel(GeomObject* model) { m_Pool.push_back(model); }
    void SetMaximum(int count) { m_iMaxBirds = count; }
    void SetArea(const D3DXVECTOR3& centre, float radius, float height);
    void AddBox(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum) { m_Boxes.push_back({minimum, maximum}); }
    void SetBirdParameters(float scaleMin, float scaleMax, float pathSpeed, float stepLength, float tangentScale);
    void SetSpawnInterval(float seconds) { m_fBirthInterval = seconds; }
    void SetAnimationRanges(int flapFirst, int flapLast, int glideFirst, int glideLast);
    void SetAnimationSpeeds(float flap, float glide);
    void SetFadeTime(float seconds) { m_fFadeTime = seconds; }

    void Update(float time);

    int GetBirdCount() const { return static_cast<int>(m_Birds.size()); }
    BirdPath* GetPath(int index) const { return m_Birds[static_cast<std::size_t>(index)].first; }
    float GetBirthTime(int index) const { return m_Birds[static_cast<std::size_t>(index)].second; }
    float GetLastBirthTime() const { return m_fLastBirthTime; }
    const std::vector<GeomObject*>& GetPool() const { return m_Pool; }
    // The fade of each bird at the last update, 0 to 255.
    const std::vector<int>& GetAlphas() const { return m_Alphas; }

private:
    std::vector<GeomObject*> m_Pool;
    std::vector<float> m_Scales;
    std::vector<std::pair<BirdPath*, float>> m_Birds;
    std::vector<BirdBox> m_Boxes;
    D3DXVECTOR3 m_vCentre{0.0f, 0.0f, 0.0f};
    float m_fRadius = 0.0f;
    float m_fHeight = 0.0f;
    int m_iMaxBirds = 0;
    float m_fLastBirthTime = 0.0f;
    float m_fBirthInterval = 0.0f;
    float m_fScaleMin = 0.0f, m_fScaleMax = 0.0f;
    float m_fPathSpeed = 0.0f;
    float m_fStepLength = 0.0f;
    float m_fTangentScale = 0.0f;
    bool m_bRangesSet = false;
    int m_iFlapFirst = 0, m_iFlapLast = 0, m_iGlideFirst = 0, m_iGlideLast = 0;
    float m_fFlapSpeed = 1.0f;
    float m_fGlideSpeed = 1.0f;
    float m_fFadeTime = 3.0f;
    std::vector<int> m_Alphas;
};
