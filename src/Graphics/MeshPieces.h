// Boxes round the parts of a mesh that lie apart. A mesh may merge many
// small things spread over the town (the glass of every lamp along a street
// is one object); its one box then spans them all, while the boxes of its
// pieces stay near each thing.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

#include <vector>

class Mesh;

// A box in the mesh's own (object) space.
struct MeshPieceBox
{
    D3DXVECTOR3 lo;
    D3DXVECTOR3 hi;
};

// The faces grouped by their centres into cubes of the longest side of the
// mesh's box divided by cellsPerAxis (at least 1); each box holds its faces
// whole, so every drawn pixel of the mesh lies in one of them. A skinned
// mesh (its vertices follow the bones) gives the box of its vertices as
// stored, as its whole bounds do; a mesh without faces gives none.
std::vector<MeshPieceBox> BuildMeshPieces(const Mesh& mesh, int cellsPerAxis);
