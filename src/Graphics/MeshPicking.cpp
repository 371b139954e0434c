// Ray picking, the collision tree and back-to-front triangle order.
//
// Both work on the buffers' shadow copies, which always describe the same
// vertex order (the index data keeps the package's order after tangent
// generation, the buffers do not).
#include "Graphics/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

D3DXVECTOR3 ReadPosition(const BYTE* at)
{
    D3DXVECTOR3 p;
    std::memcpy(&p, at, sizeof(p));
    return p;
}

// The faces of the index buffer's shadow copy whose corners all lie below
// vertexCount.
std::vector<CollisionNode::Triangle> ReadTriangles(const CManagedIndexBuffer* indices, UINT vertexCount)
{
    std::vector<CollisionNode::Triangle> list;
    if (!indices || !indices->GetData())
        return list;
    const UINT size = indices->GetFormat() == D3DFMT_INDEX32 ? 4 : 2;
    const UINT faces = indices->GetSize() / size / 3;
    const BYTE* data = indices->GetData();
    for (UINT f = 0; f < faces; ++f) {
        CollisionNode::Triangle triangle{};
        triangle.m_Face = f;
        bool inside = true;
        for (UINT k = 0; k < 3; ++k) {
            std::uint32_t value = 0;
            std::memcpy(&value, data + (std::size_t(f) * 3 + k) * size, size);
            triangle.m_Corners[k] = value;
            inside = inside && value < vertexCount;
        }
        if (inside)
            list.push_back(triangle);
    }
    return list;
}

std::vector<D3DXVECTOR3> ReadPositions(const CManagedVertexBuffer* vertices, UINT stride)
{
    std::vector<D3DXVECTOR3> list;
    if (!vertices || !vertices->GetData() || stride < sizeof(D3DXVECTOR3))
        return list;
    const UINT count = vertices->GetSize() / stride;
    list.reserve(count);
    for (UINT i = 0; i < count; ++i)
        list.push_back(ReadPosition(vertices->GetData() + std::size_t(i) * stride));
    return list;
}

} // namespace

bool Mesh::IntersectRay(D3DXVECTOR3* hit, UINT* face, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                        const D3DXMATRIX& world) const
{
    if (!m_pCollisionTree->IsEmpty()) {
        D3DXMATRIX inverse;
        if (!D3DXMatrixInverse(&inverse, nullptr, &world))
            return false;
        // A direction moves with the inverse like a position without the
        // translation; that keeps the ray parameter of every point, so the
        // nearest hit in object space is the nearest in world space.
        D3DXVECTOR3 localOrigin, localDirection;
        D3DXVec3TransformCoord(&localOrigin, &origin, &inverse);
        D3DXVec3TransformNormal(&localDirection, &direction, &inverse);
        D3DXVECTOR3 point;
        float t = 0.0f;
        UINT found = 0;
        if (!m_pCollisionTree->IntersectRay(localOrigin, localDirection, m_pCollisionTree->m_Positions, &point, &t,
                                            &found))
            return false;
        D3DXVec3TransformCoord(hit, &point, &world);
        *face = found;
        return true;
    }

    const std::vector<D3DXVECTOR3> positions = ReadPositions(m_pVertexBuffer.get(), m_Stride);
    float best = std::numeric_limits<float>::max();
    bool any = false;
    for (const CollisionNode::Triangle& triangle : ReadTriangles(m_pIndexBuffer.get(), UINT(positions.size()))) {
        D3DXVECTOR3 corners[3];
        for (int k = 0; k < 3; ++k)
            D3DXVec3TransformCoord(&corners[k], &positions[triangle.m_Corners[k]], &world);
        D3DXVECTOR3 point;
        float t = 0.0f;
        if (!IntersectRayTriangle(&point, corners[0], corners[1], corners[2], origin, direction, &t) || t < 0.0f)
            continue;
        const D3DXVECTOR3 offset = point - origin;
        const float distance = D3DXVec3Length(&offset);
        if (distance < best) {
            best = distance;
            *hit = point;
            *face = triangle.m_Face;
            any = true;
        }
    }
    return any;
}

void Mesh::BuildCollisionTree()
{
    std::vector<D3DXVECTOR3> positions = ReadPositions(m_pVertexBuffer.get(), m_Stride);
    const std::vector<CollisionNode::Triangle> triangles = ReadTriangles(m_pIndexBuffer.get(), UINT(positions.size()));
    float extent = 0.0f;
    for (const D3DXVECTOR3& corner : m_Corners)
        extent = std::max({extent, std::fabs(corner.x), std::fabs(corner.y), std::fabs(corner.z)});
    // The box may be older than the buffers (morphs); the tree must hold
    // every position it indexes.
    for (const D3DXVECTOR3& p : positions)
        extent = std::max({extent, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    auto root = std::make_shared<CollisionNode>(
        CollisionNode::Build(2.0f * extent, D3DXVECTOR3(0.0f, 0.0f, 0.0f), triangles, positions, 0));
    root->m_Positions = std::move(positions);
    m_pCollisionTree = std::move(root);
}

void Mesh::SortTriangles(const D3DXVECTOR3& eye, const D3DXMATRIX& world, bool farFirst)
{
    if (!m_pIndexBuffer || !m_pVertexBuffer || !m_pVertexBuffer->GetData() || m_Stride == 0)
        return;
    BYTE* indices = m_pIndexBuffer->Lock(true);
    if (!indices)
        return;
    const UINT size = m_pIndexBuffer->GetFormat() == D3DFMT_INDEX32 ? 4 : 2;
    // The chunks' ranges name faces of the old order, which now lie
    // anywhere in the buffer; a range drawn would hold faces outside its
    // box, and drawing ranges apart would break the order being made.
    // Copies sharing the buffer see the same faces move.
    m_pChunks->clear();
    SortTrianglesByDistance(eye, world, farFirst, m_pVertexBuffer->GetData(), m_pVertexBuffer->GetSize() / m_Stride,
                            m_Stride, indices, m_pIndexBuffer->GetSize() / size / 3, size);
}
