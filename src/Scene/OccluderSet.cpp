/*
 * Records occluder quads in object space and, on each camera update, rebuilds the list of
 * world-space quads that can hide meshes. Update places each recorded quad with its node's world
 * matrix, drops quads lying wholly outside one frustum plane and builds five planes for the rest;
 * IsBoxHidden and the IMeshOccluderSet accessors read those planes. RemoveObject prunes both lists
 * at once, so a removed object's quad leaves the visible list before the next Update.
 */
#include "Scene/OccluderSet.h"

#include "Graphics/Mesh.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"

#include <algorithm>

namespace {

D3DXPLANE PlaneFromPoints(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3)
{
    D3DXPLANE plane;
    D3DXPlaneFromPoints(&plane, &p1, &p2, &p3);
    return plane;
}

// True only when no corner lies on the positive side; a corner exactly on the plane counts as
// outside.
bool AllOutside(const D3DXPLANE& plane, const std::array<D3DXVECTOR3, 4>& corners)
{
    for (const D3DXVECTOR3& corner : corners) {
        if (D3DXPlaneDotCoord(&plane, &corner) > 0.0f)
            return false;
    }
    return true;
}

} // namespace

void OccluderSet::AddQuad(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, GeomObject* object,
                          const IMeshNode* node)
{
    OccluderQuad quad;
    const D3DXVECTOR3& a = boxMax;
    const D3DXVECTOR3& b = boxMin;
    // A flat occluder lies in its own x/y plane, so these four run around
    // the rectangle; its node's matrix places and turns it.
    quad.m_Corners = {b, D3DXVECTOR3(b.x, a.y, a.z), a, D3DXVECTOR3(a.x, b.y, a.z)};
    quad.m_pObject = object;
    quad.m_pNode = node;
    m_Occluders.push_back(quad);
    // Any added quad switches the set on, even after Disable.
    m_bEnabled = true;
}

void OccluderSet::AddObject(GeomObject* object)
{
    if (!object || object->GetNumMeshes() == 0 || !object->m_Meshes[0])
        return;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXVECTOR3 boxMax;
    D3DXVECTOR3 boxMin;
    object->m_Meshes[0]->GetTransformedMax(&boxMax, identity);
    object->m_Meshes[0]->GetTransformedMin(&boxMin, identity);
    // The box is read with the identity matrix so its corners stay in the object's own space; the
    // object doubles as the node whose world matrix places them in Update.
    AddQuad(boxMin, boxMax, object, object);
}

void OccluderSet::Update(Camera* camera)
{
    if (!m_bEnabled || !camera)
        return;
    const D3DXVECTOR3* eye = camera->GetPosition();
    // A camera without a position puts the eye at the origin.
    Update(camera, Camera::GetCurrentFrustum(), eye ? *eye : D3DXVECTOR3(0.0f, 0.0f, 0.0f));
}

void OccluderSet::Update(Camera* camera, const FrustumPlanes& frustum, const D3DXVECTOR3& eye)
{
    if (!m_bEnabled)
        return;
    // The list is rebuilt from scratch on each enabled Update, so it only reflects the last
    // camera, frustum and eye passed in; a null camera here makes IsActive false.
    m_VisibleQuads.clear();
    m_pCamera = camera;
    m_Frustum = frustum;
    m_Eye = eye;

    for (const OccluderQuad& occluder : m_Occluders) {
        OccluderQuad quad = occluder;
        if (occluder.m_pNode) {
            const D3DXMATRIX& world = occluder.m_pNode->GetWorldMatrix();
            for (std::size_t i = 0; i < 4; ++i)
                D3DXVec3TransformCoord(&quad.m_Corners[i], &occluder.m_Corners[i], &world);
        }
        // A quad is dropped only when a single frustum plane has all four corners on its outer
        // side; a quad that crosses several planes without being inside is still kept.
        const bool outside = std::any_of(m_Frustum.begin(), m_Frustum.end(),
                                         [&](const D3DXPLANE& plane) { return AllOutside(plane, quad.m_Corners); });
        if (outside)
            continue;

        const D3DXVECTOR3& w0 = quad.m_Corners[0];
        const D3DXVECTOR3& w1 = quad.m_Corners[1];
        const D3DXVECTOR3& w2 = quad.m_Corners[2];
        const D3DXVECTOR3& w3 = quad.m_Corners[3];
        // The winding is chosen so that the eye is on the positive side of
        // the quad's own plane; the edge planes then turn inwards with it.
        const D3DXPLANE own = PlaneFromPoints(w0, w3, w1);
        if (D3DXPlaneDotCoord(&own, &m_Eye) > 0.0f) {
            quad.m_Planes = {own, PlaneFromPoints(m_Eye, w1, w0), PlaneFromPoints(m_Eye, w3, w2),
                             PlaneFromPoints(m_Eye, w2, w1), PlaneFromPoints(m_Eye, w0, w3)};
        } else {
            quad.m_Planes = {PlaneFromPoints(w0, w1, w3), PlaneFromPoints(m_Eye, w2, w3), PlaneFromPoints(m_Eye, w0, w1),
                             PlaneFromPoints(m_Eye, w1, w2), PlaneFromPoints(m_Eye, w3, w0)};
        }
        m_VisibleQuads.push_back(quad);
    }
}

void OccluderSet::RemoveObject(const GeomObject* object)
{
    if (!object)
        return;
    auto sameObject = [object](const OccluderQuad& quad) { return quad.m_pObject == object; };
    std::erase_if(m_Occluders, sameObject);
    std::erase_if(m_VisibleQuads, sameObject);
}

bool OccluderSet::IsBoxHidden(const OccluderQuad& quad, const std::array<D3DXVECTOR3, 8>& worldCorners)
{
    for (const D3DXPLANE& plane : quad.m_Planes) {
        for (const D3DXVECTOR3& corner : worldCorners) {
            if (D3DXPlaneDotCoord(&plane, &corner) > 0.0f)
                return false;
        }
    }
    return true;
}
