/*
 * Each part draws one mesh of its owner object through the render queue. UpdateSortKey builds a
 * key from the camera distance and, for an opaque part, settles its group once from the pooled
 * vertex buffer of its mesh. Render sets the blend states and then hands the mesh index back to
 * the owner. Buffer ordinals live in one function-local map that every part shares.
 */
#include "Scene/GeomObjectPart.h"

#include "Graphics/Mesh.h"
#include "Graphics/ResourceManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"

#include <cmath>
#include <map>

namespace {

// Process-wide by design: parts of every scene share one numbering, so a
// pooled buffer keeps its group whichever scene draws from it.
std::map<const void*, int>& VertexBufferOrdinals()
{
    static std::map<const void*, int> s_Ordinals;
    return s_Ordinals;
}

} // namespace

GeomObjectPart::GeomObjectPart(GeomObject* owner, unsigned meshIndex, bool transparent)
    : m_pOwner(owner), m_MeshIndex(meshIndex), m_bTransparent(transparent)
{
    m_Group = transparent ? RenderQueue::kTransparentGroup : RenderQueue::kOpaqueGroup;
}

Mesh* GeomObjectPart::GetMesh() const
{
    // A null owner or an index past the owner's mesh count gives null; UpdateSortKey then groups
    // the part under the ordinal of the null buffer.
    if (!m_pOwner || m_MeshIndex >= m_pOwner->GetNumMeshes())
        return nullptr;
    return m_pOwner->m_Meshes[m_MeshIndex];
}

void GeomObjectPart::UpdateSortKey()
{
    if (!m_pOwner)
        return;
    float distance = 0.0f;
    if (const Camera* camera = Camera::GetCurrentCamera()) {
        const D3DXVECTOR3 delta = *camera->GetPosition() - *m_pOwner->GetPosition();
        distance = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
        // A NaN key would break the sort's ordering.
        if (std::isnan(distance))
            distance = 0.0f;
    }
    // For example, distance 10 and mesh index 3 give about 10.0003, stored as about -10.0003 for a
    // transparent part.
    float key = distance + float(m_MeshIndex) * kMeshIndexKeyStep;
    m_Key = m_bTransparent ? -key : key;

    // A transparent part keeps its fixed group, and a group already set by SetGroup or resolved
    // earlier is not recomputed.
    if (m_bTransparent || m_bGroupResolved)
        return;
    m_bGroupResolved = true;
    // The mesh's data must sit in its pool before the pool's buffer names it.
    Mesh* mesh = GetMesh();
    const void* buffer = nullptr;
    if (mesh) {
        if (const ManagedVertexBufferPtr& managed = mesh->GetManagedVertexBuffer())
            managed->ValidateVertices();
        buffer = mesh->GetVertexBuffer();
    }
    m_Group = RenderQueue::kOpaqueGroup + GetVertexBufferOrdinal(buffer);
}

void GeomObjectPart::Render()
{
    if (!m_pOwner)
        return;
    CResourceManager* cache = CResourceManager::GetInstance();
    if (m_bTransparent) {
        cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    } else {
        cache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
    m_pOwner->RenderPart(cache->GetDevice(), m_MeshIndex);
}

int GeomObjectPart::GetVertexBufferOrdinal(const void* vertexBuffer)
{
    auto& ordinals = VertexBufferOrdinals();
    auto it = ordinals.find(vertexBuffer);
    if (it != ordinals.end())
        return it->second;
    // The new ordinal is the map size before insertion: with two buffers known, a third gets 2, so
    // ordinals run 0, 1, 2 and so on without gaps.
    const int ordinal = int(ordinals.size());
    ordinals.emplace(vertexBuffer, ordinal);
    return ordinal;
}

std::size_t GeomObjectPart::GetVertexBufferOrdinalCount()
{
    return VertexBufferOrdinals().size();
}
