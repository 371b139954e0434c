#include "Graphics/CollisionNode.h"

#include "Graphics/TriBoxOverlap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kDeterminantEpsilon = 1.1920928955078125e-07;
constexpr float kParallelEpsilon = 1e-5f;

float ReadFloat(const BYTE* at)
{
    float value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

template <class TIndex>
void SortFaces(const std::vector<float>& distance, bool farFirst, TIndex* indices, UINT faces)
{
    struct Face
    {
        TIndex corners[3];
        float mean;
    };
    std::vector<Face> list(faces);
    for (UINT f = 0; f < faces; ++f) {
        float sum = 0.0f;
        for (int k = 0; k < 3; ++k) {
            list[f].corners[k] = indices[f * 3 + k];
            const std::size_t corner = list[f].corners[k];
            sum += corner < distance.size() ? distance[corner] : 0.0f;
        }
        list[f].mean = sum * 0.33333334f;
    }
    if (farFirst)
        std::sort(list.begin(), list.end(), [](const Face& x, const Face& y) { return x.mean > y.mean; });
    else
        std::sort(list.begin(), list.end(), [](const Face& x, const Face& y) { return x.mean < y.mean; });
    for (UINT f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k)
            indices[f * 3 + k] = list[f].corners[k];
}

} // namespace

bool IntersectRayTriangle(D3DXVECTOR3* out, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                          const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float* t)
{
    const D3DXVECTOR3 e1 = b - a;
    const D3DXVECTOR3 e2 = c - a;
    D3DXVECTOR3 p;
    D3DXVec3Cross(&p, &direction, &e2);
    const double det = double(e1.x) * p.x + double(e1.y) * p.y + double(e1.z) * p.z;
    if (det > -kDeterminantEpsilon && det < kDeterminantEpsilon)
        return false;
    const float inv = float(1.0 / det);
    const D3DXVECTOR3 s = origin - a;
    const float u = D3DXVec3Dot(&s, &p) * inv;
    if (u < 0.0f || u > 1.0f)
        return false;
    D3DXVECTOR3 q;
    D3DXVec3Cross(&q, &s, &e1);
    const float v = D3DXVec3Dot(&direction, &q) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    const float distance = D3DXVec3Dot(&e2, &q) * inv;
    *out = origin + distance * direction;
    if (t)
        *t = distance;
    return true;
}

void SortTrianglesByDistance(const D3DXVECTOR3& eye, const D3DXMATRIX& world, bool farFirst, const BYTE* vertices,
                             UINT count, UINT stride, void* triangles, UINT faces, UINT indexSize)
{
    std::vector<float> distance(count);
    for (UINT i = 0; i < count; ++i) {
        const BYTE* at = vertices + std::size_t(i) * stride;
        const D3DXVECTOR3 local(ReadFloat(at), ReadFloat(at + 4), ReadFloat(at + 8));
        D3DXVECTOR3 placed;
        D3DXVec3TransformCoord(&placed, &local, &world);
        const D3DXVECTOR3 offset = placed - eye;
        distance[i] = D3DXVec3Length(&offset);
    }
    if (indexSize == 4)
        SortFaces(distance, farFirst, static_cast<std::uint32_t*>(triangles), faces);
    else
        SortFaces(distance, farFirst, static_cast<std::uint16_t*>(triangles), faces);
}

bool CollisionNode::TouchesCube(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                                const D3DXVECTOR3& centre, float size)
{
    // A cube of no size maps every point to infinity or NaN, which the
    // unit-cube test refuses.
    return TriangleCubeTest((a - centre) / size, (b - centre) / size, (c - centre) / size) == 0;
}

CollisionNode CollisionNode::Build(float size, const D3DXVECTOR3& centre, const std::vector<Triangle>& triangles,
                                   const std::vector<D3DXVECTOR3>& positions, int depth)
{
    CollisionNode node;
    node.m_Centre = centre;
    node.m_Size = size;
    std::vector<Triangle> kept;
    for (const Triangle& triangle : triangles)
        if (TouchesCube(positions[triangle.m_Corners[0]], positions[triangle.m_Corners[1]],
                        positions[triangle.m_Corners[2]], centre, size))
            kept.push_back(triangle);
    if (kept.size() <= 1 || depth >= kMaxDepth) {
        node.m_Triangles = std::move(kept);
        return node;
    }
    const float h = size / 4.0f;
    static constexpr float kSigns[8][3] = {{1, 1, 1},  {1, 1, -1},  {-1, 1, -1},  {-1, 1, 1},
                                           {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}};
    node.m_Children.reserve(8);
    for (const auto& sign : kSigns) {
        const D3DXVECTOR3 child(centre.x + sign[0] * h, centre.y + sign[1] * h, centre.z + sign[2] * h);
        node.m_Children.push_back(Build(size / 2.0f, child, kept, positions, depth + 1));
    }
    return node;
}

bool CollisionNode::EnterCube(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float* entry) const
{
    float near = -std::numeric_limits<float>::infinity();
    float far = std::numeric_limits<float>::infinity();
    const float half = m_Size * 0.5f;
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = m_Centre[axis] - half;
        const float hi = m_Centre[axis] + half;
        if (std::fabs(direction[axis]) < kParallelEpsilon) {
            if (origin[axis] < lo || origin[axis] > hi)
                return false;
            continue;
        }
        float t0 = (lo - origin[axis]) / direction[axis];
        float t1 = (hi - origin[axis]) / direction[axis];
        if (t0 > t1)
            std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
        if (near > far || far < 0.0f)
            return false;
    }
    *entry = std::max(near, 0.0f);
    return true;
}

bool CollisionNode::IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                                 const std::vector<D3DXVECTOR3>& positions, D3DXVECTOR3* out, float* t,
                                 UINT* face) const
{
    float entry = 0.0f;
    if (!EnterCube(origin, direction, &entry))
        return false;
    bool hit = false;
    float best = std::numeric_limits<float>::max();
    if (!m_Triangles.empty()) {
        // A triangle kept by this cube may be crossed outside it, nearer than
        // a hit in a cube visited earlier, so every one is tested.
        for (const Triangle& triangle : m_Triangles) {
            D3DXVECTOR3 point;
            float distance = 0.0f;
            if (IntersectRayTriangle(&point, positions[triangle.m_Corners[0]], positions[triangle.m_Corners[1]],
                                     positions[triangle.m_Corners[2]], origin, direction, &distance) &&
                distance >= 0.0f && distance < best) {
                best = distance;
                *out = point;
                *face = triangle.m_Face;
                hit = true;
            }
        }
    } else if (!m_Children.empty()) {
        // Children in the order the ray enters them; one entered after the
        // best hit so far cannot hold a nearer one. Equal entries are all kept.
        std::vector<std::pair<float, const CollisionNode*>> order;
        for (const CollisionNode& child : m_Children) {
            float childEntry = 0.0f;
            if (child.EnterCube(origin, direction, &childEntry))
                order.emplace_back(childEntry, &child);
        }
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        for (const auto& [childEntry, child] : order) {
            if (hit && childEntry > best)
                break;
            D3DXVECTOR3 point;
            float distance = 0.0f;
            UINT childFace = 0;
            if (child->IntersectRay(origin, direction, positions, &point, &distance, &childFace) && distance < best) {
                best = distance;
                *out = point;
                *face = childFace;
                hit = true;
            }
        }
    }
    if (hit)
        *t = best;
    return hit;
}

int CollisionNode::GetDepth() const
{
    int depth = 0;
    for (const CollisionNode& child : m_Children)
        depth = std::max(depth, child.GetDepth() + 1);
    return depth;
}

void CollisionNode::Render(const D3DXMATRIX& matrix, IMeshDebugLines* lines) const
{
    if (!m_Triangles.empty()) {
        D3DXVECTOR3 corners[8];
        const float half = m_Size * 0.5f;
        for (int i = 0; i < 8; ++i) {
            const D3DXVECTOR3 local(m_Centre.x + ((i & 1) ? half : -half), m_Centre.y + ((i & 2) ? half : -half),
                                    m_Centre.z + ((i & 4) ? half : -half));
            D3DXVec3TransformCoord(&corners[i], &local, &matrix);
        }
        AddBoxEdges(lines, corners, D3DXVECTOR4(1.0f, 1.0f, 1.0f, 1.0f));
    }
    for (const CollisionNode& child : m_Children)
        child.Render(matrix, lines);
}
