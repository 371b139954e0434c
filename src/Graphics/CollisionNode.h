// Ray tests against triangles, and an octree of a mesh's triangles that
// narrows a ray test to the cubes the ray crosses.
//
// Points are object-space floats; a ray is an origin and a direction, and a
// point on it is origin + t × direction.
#pragma once

#include "Graphics/MeshServices.h"
#include "Platform/D3DX/D3DXMath.h"

#include <cstdint>
#include <vector>

// Möller–Trumbore. True when the line through origin along direction crosses
// the triangle a, b, c (edges included), in front of the origin or behind it;
// *t receives the ray parameter of the crossing when t is not null. Triangles
// whose plane the ray is parallel to (and degenerate ones) are never hit.
bool IntersectRayTriangle(D3DXVECTOR3* out, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                          const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float* t = nullptr);

// Reorders faces (three indices each, 2 or 4 bytes an index) by the mean
// distance of their corners, placed by world, from eye: descending when
// farFirst. vertices: count records of stride bytes, position first.
// Corners outside the vertex range count as distance 0.
void SortTrianglesByDistance(const D3DXVECTOR3& eye, const D3DXMATRIX& world, bool farFirst, const BYTE* vertices,
                             UINT count, UINT stride, void* triangles, UINT faces, UINT indexSize);

class CollisionNode
{
public:
    struct Triangle
    {
        std::uint32_t m_Corners[3];  // indices into the positions
        std::uint32_t m_Face;        // face number in the mesh
    };

    // Whether triangle abc shares a point with the cube of edge `size`
    // around centre (the triangle-cube test in the cube's unit space, so a
    // triangle just beside the cube may count as touching it). A cube of
    // size 0 or a non-finite corner touches nothing.
    static bool TouchesCube(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                            const D3DXVECTOR3& centre, float size);

    // The cube of edge size around centre with the triangles that touch it;
    // eight children (each half the size) while more than one triangle
    // touches it and depth is below kMaxDepth.
    static CollisionNode Build(float size, const D3DXVECTOR3& centre, const std::vector<Triangle>& triangles,
                               const std::vector<D3DXVECTOR3>& positions, int depth);

    // The nearest crossing in front of the origin (t >= 0) of any triangle in
    // the cubes the ray crosses. *t and *face are written on a hit only.
    bool IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      const std::vector<D3DXVECTOR3>& positions, D3DXVECTOR3* out, float* t, UINT* face) const;

    // Adds the twelve edges of every cube with triangles, placed by matrix.
    void Render(const D3DXMATRIX& matrix, IMeshDebugLines* lines) const;

    bool IsEmpty() const { return m_Triangles.empty() && m_Children.empty(); }
    int GetDepth() const;

    static constexpr int kMaxDepth = 6;

    std::vector<Triangle> m_Triangles;
    std::vector<CollisionNode> m_Children;
    D3DXVECTOR3 m_Centre{0.0f, 0.0f, 0.0f};
    float m_Size = 0.0f;
    // The positions the triangles index (kept by the root only).
    std::vector<D3DXVECTOR3> m_Positions;

private:
    // Entry parameter of the ray into the cube (clamped to 0), or false when
    // the ray misses it or it lies behind the origin.
    bool EnterCube(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float* entry) const;
};
