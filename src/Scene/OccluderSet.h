// Occluders: invisible rectangles in a scene package (objects whose name
// contains "Occluder") that hide what lies behind them.
//
// The set keeps one quad per occluder object, its corners in the object's
// own space. Update moves the quads to world space for the camera of this
// frame, drops those wholly outside the view and gives each remaining quad
// five planes: its own plane, turned so the eye is on its positive side,
// and one through the eye and each edge, turned so the pyramid from the eye
// through the quad is on their non-positive side. A mesh whose eight world
// box corners all give values <= 0 for the five planes of one quad is
// hidden (Mesh::IsOccluded reads the planes through IMeshOccluderSet).
//
// Thread: main thread only.
#pragma once

#include "Graphics/FrustumPlanes.h"
#include "Graphics/MeshServices.h"
#include "Platform/D3DX/D3DXMath.h"

#include <array>
#include <cstddef>
#include <vector>

class Camera;
class GeomObject;

struct OccluderQuad
{
    // Object space in m_Occluders, world space in the visible list; for a
    // flat mesh in its own x/y plane, the rectangle's corners in order
    // around it.
    std::array<D3DXVECTOR3, 4> m_Corners{};
    GeomObject* m_pObject = nullptr;  // not owned
    // Zero in m_Occluders; filled for visible quads.
    std::array<D3DXPLANE, 5> m_Planes{};
    // The same object as the node that places it (its world matrix); not
    // owned. Null places the quad at the origin, unturned.
    const IMeshNode* m_pNode = nullptr;
};

class OccluderSet : public IMeshOccluderSet
{
public:
    OccluderSet() = default;
    OccluderSet(const OccluderSet&) = delete;
    OccluderSet& operator=(const OccluderSet&) = delete;

    // Adds the quad of object's first mesh (its box with the identity
    // matrix: min; (min.x, max.y, max.z); max; (max.x, min.y, max.z)) and
    // enables the set. An object without meshes is ignored.
    void AddObject(GeomObject* object);
    // The same from a box in the node's own space.
    void AddQuad(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, GeomObject* object, const IMeshNode* node);

    // Rebuilds the visible quads for camera with the current frustum
    // (Camera::GetCurrentFrustumPlanes) and the camera's position. Does
    // nothing while the set is disabled.
    void Update(Camera* camera);
    // The same with an explicit frustum and eye.
    void Update(Camera* camera, const FrustumPlanes& frustum, const D3DXVECTOR3& eye);

    const std::vector<OccluderQuad>& GetOccluders() const { return m_Occluders; }
    const std::vector<OccluderQuad>& GetVisibleQuads() const { return m_VisibleQuads; }
    Camera* GetCamera() const { return m_pCamera; }
    const D3DXVECTOR3& GetEye() const { return m_Eye; }
    // Enabled and updated with a camera at least once.
    bool IsActive() const { return m_bEnabled && m_pCamera != nullptr; }
    bool IsEnabled() const { return m_bEnabled; }
    void Enable() { m_bEnabled = true; }
    void Disable() { m_bEnabled = false; }

    // Forgets every quad of object (so that a removed object can be
    // deleted safely).
    void RemoveObject(const GeomObject* object);

    // IMeshOccluderSet: the visible quads.
    std::size_t GetOccluderCount() const override { return m_VisibleQuads.size(); }
    const std::array<D3DXPLANE, 5>& GetOccluderPlanes(std::size_t i) const override { return m_VisibleQuads[i].m_Planes; }

    // True when all eight corners lie in the hidden region of quad (<= 0 for
    // all five planes).
    static bool IsBoxHidden(const OccluderQuad& quad, const std::array<D3DXVECTOR3, 8>& worldCorners);

private:
    std::vector<OccluderQuad> m_Occluders;
    std::vector<OccluderQuad> m_VisibleQuads;
    bool m_bEnabled = false;
    FrustumPlanes m_Frustum{};
    D3DXVECTOR3 m_Eye{0.0f, 0.0f, 0.0f};
    Camera* m_pCamera = nullptr;
};
