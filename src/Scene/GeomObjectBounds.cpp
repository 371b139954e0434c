// GeomObject: bounding boxes, ray picking, the screen rectangle and the
// frustum point test.
#include "Scene/GeomObject.h"

#include "Graphics/FrustumPlanes.h"
#include "Graphics/Mesh.h"
#include "Graphics/ResourceManager.h"
#include "Scene/Camera.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

// Folds v into out one component at a time, keeping the larger value when kMax is true and the
// smaller otherwise. x, y and z are reached by indexing from &out.x, so the three members are read
// as consecutive floats.
template <bool kMax>
void Combine(D3DXVECTOR3& out, const D3DXVECTOR3& v)
{
    for (int i = 0; i < 3; ++i)
        (&out.x)[i] = kMax ? std::max((&out.x)[i], (&v.x)[i]) : std::min((&out.x)[i], (&v.x)[i]);
}

// The smallest positive normal float: the start of the rectangle's maxima.
constexpr float kRectMaxStart = FLT_MIN;

// One identity matrix is built on first use and shared by every call; the local-bounds getters
// pass it so that mesh vertices are measured unplaced.
const D3DXMATRIX& Identity()
{
    static const D3DXMATRIX s_Identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return s_Identity;
}

// The component-wise minimum (kMax false) or maximum of every mesh's
// vertices placed by m, from the start value ±3.4028235e38.
template <bool kMax>
D3DXVECTOR3 MeshExtent(const std::vector<Mesh*>& meshes, const D3DXMATRIX& m)
{
    // With no meshes the start value comes back unchanged, so an empty object reports a minimum of
    // (FLT_MAX, FLT_MAX, FLT_MAX) above its maximum of (-FLT_MAX, -FLT_MAX, -FLT_MAX).
    const float start = kMax ? -FLT_MAX : FLT_MAX;
    D3DXVECTOR3 result(start, start, start);
    for (const Mesh* mesh : meshes) {
        D3DXVECTOR3 v;
        if constexpr (kMax)
            mesh->GetTransformedMax(&v, m);
        else
            mesh->GetTransformedMin(&v, m);
        Combine<kMax>(result, v);
    }
    return result;
}

float PlaneValue(const D3DXPLANE& plane, const D3DXVECTOR3& p)
{
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

// Where the segment p0-p1 crosses the plane, when it does within the segment.
bool SegmentPlaneIntersect(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXPLANE& plane, D3DXVECTOR3* out)
{
    // Solves PlaneValue(p0 + t(p1 - p0)) = 0 as t = PlaneValue(p0) / (n·(p0 - p1)). For example,
    // the plane z = 0 with p0 = (0,0,2) and p1 = (0,0,-2) gives denominator 4, t = 0.5 and the
    // crossing (0,0,0).
    const D3DXVECTOR3 delta = p0 - p1;
    const float denominator = plane.a * delta.x + plane.b * delta.y + plane.c * delta.z;
    if (std::fabs(denominator) <= FLT_EPSILON)
        return false;
    const float t = PlaneValue(plane, p0) / denominator;
    // A t outside 0..1 means the plane is crossed beyond an end point; the negated test also
    // rejects a NaN t.
    if (!(t >= 0.0f && t <= 1.0f))
        return false;
    *out = p0 - delta * t;
    return true;
}

// Pixel position of a world point through m and a width × height view.
D3DXVECTOR2 ProjectPoint(const D3DXVECTOR3& point, const D3DXMATRIX& m, float width, float height)
{
    D3DXVECTOR4 v;
    D3DXVec3Transform(&v, &point, &m);
    // Does the perspective divide, then maps NDC x from -1..1 to 0..width and flips y so that +1
    // lands on row 0. For example, clip (0.5, 0.5, z, 1) in an 800 × 600 view gives (600, 150); no
    // viewport offset is added.
    return D3DXVECTOR2((v.x / v.w * 0.5f + 0.5f) * width, (0.5f - v.y / v.w * 0.5f) * height);
}

} // namespace

bool IsPointInFrustum(const D3DXPLANE planes[6], const D3DXVECTOR3* point)
{
    // A point counts as inside when no plane gives a negative value, so a point exactly on a plane
    // is inside and the planes are taken to face inward.
    for (int i = 0; i < 6; ++i)
        if (PlaneValue(planes[i], *point) < 0.0f)
            return false;
    return true;
}

//--- Bounds -----------------------------------------------------------------------------------

template <bool kMax>
D3DXVECTOR3 GeomObject::GetBounds(bool includeDescendants) const
{
    // The object's own meshes are placed by the world matrix first, then each GeomObject child's
    // bounds are folded in recursively. Children of other types are skipped, along with everything
    // beneath them.
    D3DXVECTOR3 result = MeshExtent<kMax>(m_Meshes, GetWorldMatrix());
    if (includeDescendants)
        for (const Object* child : GetChildren())
            if (child->GetType() == kTypeGeomObject)
                Combine<kMax>(result, static_cast<const GeomObject*>(child)->GetBounds<kMax>(true));
    return result;
}

D3DXVECTOR3 GeomObject::GetBoundsMin(bool includeDescendants) const
{
    return GetBounds<false>(includeDescendants);
}

D3DXVECTOR3 GeomObject::GetBoundsMax(bool includeDescendants) const
{
    return GetBounds<true>(includeDescendants);
}

D3DXVECTOR3 GeomObject::GetLocalBoundsMin() const
{
    return MeshExtent<false>(m_Meshes, Identity());
}

D3DXVECTOR3 GeomObject::GetLocalBoundsMax() const
{
    return MeshExtent<true>(m_Meshes, Identity());
}

//--- Picking ----------------------------------------------------------------------------------

bool GeomObject::IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3* origin, const D3DXVECTOR3* direction) const
{
    // Keeps the hit nearest to origin by Euclidean distance across all meshes; hit is written only
    // when some mesh is hit.
    bool any = false;
    float nearest = FLT_MAX;
    for (const Mesh* mesh : m_Meshes) {
        D3DXVECTOR3 point;
        UINT face = 0;
        if (!mesh->IntersectRay(&point, &face, *origin, *direction, GetWorldMatrix()))
            continue;
        const D3DXVECTOR3 offset = point - *origin;
        const float distance = D3DXVec3Length(&offset);
        if (!any || distance < nearest) {
            nearest = distance;
            *hit = point;
        }
        any = true;
    }
    return any;
}

bool GeomObject::Pick(int x, int y, float& distance)
{
    CResourceManager* cache = CResourceManager::GetInstance();
    IDirect3DDevice9* device = cache->GetDevice();
    // Without a device, or with an empty viewport, there is no pixel mapping, so nothing is
    // picked.
    if (!device)
        return false;
    D3DVIEWPORT9 viewport{};
    device->GetViewport(&viewport);
    if (viewport.Width == 0 || viewport.Height == 0)
        return false;

    const D3DXMATRIX& view = *cache->GetTransform(D3DTS_VIEW);
    const D3DXMATRIX& projection = *cache->GetTransform(D3DTS_PROJECTION);
    D3DXMATRIX viewProjection = view * projection;
    D3DXMATRIX inverseViewProjection, inverseView;
    // A singular view or view-projection matrix cannot be inverted, and picking then reports no
    // hit.
    if (!D3DXMatrixInverse(&inverseViewProjection, nullptr, &viewProjection) ||
        !D3DXMatrixInverse(&inverseView, nullptr, &view))
        return false;

    // Depth 2 lies beyond the far plane: F falls behind the eye whenever the
    // far plane is more than twice the near distance, so E - F points into
    // the scene.
    const D3DXVECTOR3 screen(2.0f * float(x) / float(viewport.Width) - 1.0f,
                             1.0f - 2.0f * float(y) / float(viewport.Height), 2.0f);
    D3DXVECTOR3 far, eye;
    const D3DXVECTOR3 zero(0.0f, 0.0f, 0.0f);
    D3DXVec3TransformCoord(&far, &screen, &inverseViewProjection);
    // The view-space origin mapped back to world space is the camera position.
    D3DXVec3TransformCoord(&eye, &zero, &inverseView);
    const D3DXVECTOR3 direction = eye - far;

    // Meshes are tried in m_Meshes order, and the first one hit returns at once. A mesh with
    // culling on that lies outside the frustum is skipped.
    for (Mesh* mesh : m_Meshes) {
        if (mesh->IsCullingEnabled() && !mesh->IsInFrustum(false))
            continue;
        D3DXVECTOR3 hit;
        UINT face = 0;
        if (!mesh->IntersectRay(&hit, &face, eye, direction, GetWorldMatrix()))
            continue;
        const D3DXVECTOR3 toHit = hit - eye;
        const D3DXVECTOR3 toFar = far - eye;
        distance = D3DXVec3Length(&toHit);
        // A hit on the same side of the eye as F (non-negative dot) is reported as a negative
        // distance; a hit on the other side stays positive.
        if (D3DXVec3Dot(&toHit, &toFar) >= 0.0f)
            distance = -distance;
        return true;
    }
    return false;
}

//--- Screen rectangle ---------------------------------------------------------------------------

void GeomObject::GetScreenRect(Camera* camera, float* minX, float* minY, float* maxX, float* maxY) const
{
    *minX = *minY = FLT_MAX;
    *maxX = *maxY = kRectMaxStart;
    // Without a camera or device the outputs keep their start values: minima FLT_MAX and maxima
    // kRectMaxStart.
    IDirect3DDevice9* device = CResourceManager::GetInstance()->GetDevice();
    if (!camera || !device)
        return;

    const D3DXMATRIX m = camera->GetViewMatrix() * camera->GetProjectionMatrix();
    FrustumPlanes planes;
    ExtractFrustumPlanes(&planes, m);
    D3DVIEWPORT9 viewport{};
    device->GetViewport(&viewport);
    const float width = float(viewport.Width), height = float(viewport.Height);
    const float x0 = float(viewport.X), y0 = float(viewport.Y);

    // Uses the bounds of this object's own meshes only, in world space, as eight corners. Corners
    // 0–3 go round the lo.z face and 4–7 round the hi.z face, and kEdges joins them into the box's
    // 12 edges.
    const D3DXVECTOR3 lo = GetBoundsMin(false), hi = GetBoundsMax(false);
    const D3DXVECTOR3 corners[8] = {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z},
                                    {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}};
    static constexpr int kEdges[12][2] = {{0, 1}, {0, 3}, {0, 4}, {1, 2}, {1, 5}, {2, 3},
                                          {2, 6}, {3, 7}, {4, 5}, {4, 7}, {5, 6}, {6, 7}};

    auto include = [&](const D3DXVECTOR2& p) {
        *minX = std::min(*minX, p.x);
        *minY = std::min(*minY, p.y);
        *maxX = std::max(*maxX, p.x);
        *maxY = std::max(*maxY, p.y);
    };

    bool inside[8];
    bool anyOutside = false;
    // Each corner inside all six planes is projected directly; when all eight are inside, the
    // rectangle is just their projected extent.
    for (int i = 0; i < 8; ++i) {
        inside[i] = IsPointInFrustum(planes.data(), &corners[i]);
        if (inside[i])
            include(ProjectPoint(corners[i], m, width, height));
        else
            anyOutside = true;
    }
    if (!anyOutside)
        return;

    // For each edge that leaves the frustum, every crossing with the planes kFrustumLeft through
    // kFrustumBottom (in enum order) is projected and clamped to the viewport rectangle if it lies
    // strictly in front of the near plane. Off-screen parts of the box therefore widen the
    // rectangle only up to the view's edge.
    for (const auto& edge : kEdges) {
        if (inside[edge[0]] && inside[edge[1]])
            continue;
        for (int p = kFrustumLeft; p <= kFrustumBottom; ++p) {
            D3DXVECTOR3 crossing;
            if (!SegmentPlaneIntersect(corners[edge[0]], corners[edge[1]], planes[std::size_t(p)], &crossing))
                continue;
            if (!(PlaneValue(planes[kFrustumNear], crossing) > 0.0f))
                continue;
            D3DXVECTOR2 point = ProjectPoint(crossing, m, width, height);
            point.x = std::clamp(point.x, x0, x0 + width);
            point.y = std::clamp(point.y, y0, y0 + height);
            include(point);
        }
    }
}

//--- Frustum ------------------------------------------------------------------------------------

bool GeomObject::IsInFrustum()
{
    // The world transform is set on the state cache before the mesh tests. The mesh call sits left
    // of ||, so every mesh is tested even after one has passed.
    CResourceManager::GetInstance()->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
    bool any = false;
    for (Mesh* mesh : m_Meshes)
        any = mesh->IsInFrustum(true) || any;
    return any;
}
