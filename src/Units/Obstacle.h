// Obstacles that flying boids steer around. IObstacle is the interface;
// CylinderObstacle is a vertical cylinder wrapping a scene GeomObject that
// it follows when the object moves. Every test works in the horizontal
// plane (x, y); the height only matters for drawing.
//
// Thread: main thread only.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

#include <string>

class GeomObject;
class Scene;

class IObstacle
{
public:
    IObstacle() = default;
    virtual ~IObstacle() = default;
    IObstacle(const IObstacle&) = delete;
    IObstacle& operator=(const IObstacle&) = delete;

    // Whether the heading from point points inside the obstacle's silhouette.
    virtual bool IsHeadingTowards(const D3DXVECTOR3& point, const D3DXVECTOR3& direction) = 0;
    virtual bool Contains(const D3DXVECTOR3& point) = 0;
    // The unit vector (sideways to the heading) that turns away from it.
    virtual D3DXVECTOR3 GetAvoidanceVector(const D3DXVECTOR3& point, const D3DXVECTOR3& direction) = 0;
    // Distance from the surface; negative inside.
    virtual float GetDistance(const D3DXVECTOR3& point) = 0;
    virtual void Draw() {}
    virtual const D3DXVECTOR3& GetPosition() const { return m_vPosition; }
    virtual void SetPosition(const D3DXVECTOR3& position) { m_vPosition = position; }

protected:
    int m_iActive = 1;
    D3DXVECTOR3 m_vPosition{0.0f, 0.0f, 0.0f};
};

class CylinderObstacle : public IObstacle
{
public:
    // Position, height and radius (half the y extent) from the object's
    // world bounds now; only the position follows the object later.
    explicit CylinderObstacle(GeomObject* object);
    // Null (logged) when the scene has no GeomObject of that name.
    static CylinderObstacle* Create(Scene* scene, const std::string& objectName);

    bool IsHeadingTowards(const D3DXVECTOR3& point, const D3DXVECTOR3& direction) override;
    bool Contains(const D3DXVECTOR3& point) override;
    D3DXVECTOR3 GetAvoidanceVector(const D3DXVECTOR3& point, const D3DXVECTOR3& direction) override;
    float GetDistance(const D3DXVECTOR3& point) override;
    void Draw() override;
    void UpdatePosition();

    float GetRadius() const { return m_fRadius; }
    float GetHeight() const { return m_fHeight; }

private:
    GeomObject* m_pObject = nullptr;
    float m_fHeight = 0.0f;
    float m_fRadius = 0.0f;
};

// atan2(|a x b|, a . b), negated when isSigned and (a x b) . axis < 0.
float SignedAngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b, bool isSigned, const D3DXVECTOR3& axis);
