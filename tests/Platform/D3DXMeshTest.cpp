/*
 * Checks the mesh optimizers on small index buffers. D3DXOptimizeFaces must return a face remap
 * that is a permutation of all faces. D3DXOptimizeVertices must return a vertex remap that is a
 * permutation of all vertices. Both must refuse indices at or past the vertex count.
 */
#include "Platform/D3DX/D3DXMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace d3_dx_mesh_test {

TEST(D3DXMesh, FaceOrderIsAPermutationThatKeepsEachFace)
{
    // A strip of faces given in a cache-hostile order, with one face twice.
    const std::vector<std::uint16_t> indices = {0, 1, 2, 6, 7, 8, 2, 1, 3, 5, 6, 4, 3, 4, 2, 0, 1, 2};
    const UINT faces = UINT(indices.size() / 3);
    std::vector<DWORD> remap(faces);
    // Eighteen indices give six faces. FALSE marks 16-bit indices, matching the uint16_t buffer,
    // and 9 vertices covers the largest index, 8.
    ASSERT_EQ(D3DXOptimizeFaces(indices.data(), faces, 9, FALSE, remap.data()), D3D_OK);
    std::vector<DWORD> sorted = remap;
    std::sort(sorted.begin(), sorted.end());
    // If the sorted remap reads 0..5 in order, each face appears exactly once, and the duplicated
    // face 0,1,2 keeps both of its entries.
    for (UINT f = 0; f < faces; ++f)
        EXPECT_EQ(sorted[f], f);

    std::vector<DWORD> vertexRemap(10);  // vertex 9 is used by no face
    ASSERT_EQ(D3DXOptimizeVertices(indices.data(), faces, 10, FALSE, vertexRemap.data()), D3D_OK);
    EXPECT_EQ(vertexRemap[9], 9u);
    std::vector<DWORD> targets = vertexRemap;
    std::sort(targets.begin(), targets.end());
    for (DWORD v = 0; v < 10; ++v)
        EXPECT_EQ(targets[v], v);
    // The first face's vertices come first.
    EXPECT_EQ(vertexRemap[indices[remap[0] * 3]], 0u);
}

TEST(D3DXMesh, IndicesOutsideTheVerticesAreRefused)
{
    // Index 3 equals the vertex count of 3, so both optimizers must refuse the face; TRUE marks
    // 32-bit indices, matching the uint32_t array.
    const std::array<std::uint32_t, 3> face = {0, 1, 3};
    DWORD remap[3] = {};
    EXPECT_EQ(D3DXOptimizeFaces(face.data(), 1, 3, TRUE, remap), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXOptimizeVertices(face.data(), 1, 3, TRUE, remap), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXOptimizeFaces(nullptr, 1, 3, TRUE, remap), D3DERR_INVALIDCALL);
    // Zero faces with null buffers is accepted, while a null index buffer with one face is not.
    EXPECT_EQ(D3DXOptimizeFaces(nullptr, 0, 0, TRUE, nullptr), D3D_OK);
}

} // namespace d3_dx_mesh_test
