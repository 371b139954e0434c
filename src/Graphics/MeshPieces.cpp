// Boxes round the parts of a mesh that lie apart (see the header).
#include "Graphics/MeshPieces.h"

#include "Graphics/Mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace {

// Reads the position at index times stride; false when the stride cannot hold a position, the
// vertex runs past the data's end, or any component is not finite, so bad indices and NaN or
// infinite positions never reach a box.
bool ReadPosition(const std::vector<BYTE>& vertices, UINT stride, std::uint32_t index, D3DXVECTOR3& out)
{
    const std::size_t at = std::size_t(index) * stride;
    if (stride < sizeof(out) || at + sizeof(out) > vertices.size())
        return false;
    std::memcpy(&out, vertices.data() + at, sizeof(out));
    return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}

void Grow(MeshPieceBox& box, const D3DXVECTOR3& p)
{
    D3DXVec3Minimize(&box.lo, &box.lo, &p);
    D3DXVec3Maximize(&box.hi, &box.hi, &p);
}

// An inverted box: the first Grow sets both lo and hi to that point, so lo.x <= hi.x holds only
// once at least one point was added.
const MeshPieceBox kEmpty = {D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX), D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX)};

} // namespace

std::vector<MeshPieceBox> BuildMeshPieces(const Mesh& mesh, int cellsPerAxis)
{
    const std::vector<BYTE>& vertices = mesh.GetVertexData();
    const std::vector<std::uint32_t>& indices = mesh.GetIndexData();
    const UINT stride = mesh.GetStride();
    // The bones move the vertices, so faces give no lasting grouping: one box over every stored
    // vertex, whether or not a face uses it.
    if (!mesh.GetSkinData().empty() || mesh.IsHardwareSkinningEnabled()) {
        MeshPieceBox whole = kEmpty;
        D3DXVECTOR3 p;
        for (std::uint32_t v = 0; stride > 0 && std::size_t(v) * stride < vertices.size(); ++v)
            if (ReadPosition(vertices, stride, v, p))
                Grow(whole, p);
        return whole.lo.x <= whole.hi.x ? std::vector<MeshPieceBox>{whole} : std::vector<MeshPieceBox>{};
    }

    MeshPieceBox all = kEmpty;
    D3DXVECTOR3 p;
    for (std::uint32_t index : indices)
        if (ReadPosition(vertices, stride, index, p))
            Grow(all, p);
    if (!(all.lo.x <= all.hi.x))
        return {};
    const D3DXVECTOR3 size = all.hi - all.lo;
    const float longest = std::max({size.x, size.y, size.z});
    // The cell is a cube with the longest side's length over cells. With a 10 by 4 by 2 box and 5
    // cells each cell is 2, so a centre at x 9.9 gives int(4.95) = 4, and x at exactly 10 gives 5,
    // clamped to 4. When all points coincide, the cell is 1 so nothing divides by zero.
    const int cells = std::clamp(cellsPerAxis, 1, 1 << 20);
    const float cell = longest > 0.0f ? longest / float(cells) : 1.0f;
    const auto cellOf = [&](float value, float low) {
        return std::clamp(int((value - low) / cell), 0, cells - 1);
    };

    std::unordered_map<std::uint64_t, std::size_t> slots;
    std::vector<MeshPieceBox> pieces;
    for (std::size_t face = 0; face + 2 < indices.size(); face += 3) {
        D3DXVECTOR3 corner[3];
        if (!ReadPosition(vertices, stride, indices[face], corner[0]) ||
            !ReadPosition(vertices, stride, indices[face + 1], corner[1]) ||
            !ReadPosition(vertices, stride, indices[face + 2], corner[2]))
            continue;
        const D3DXVECTOR3 centre = (corner[0] + corner[1] + corner[2]) / 3.0f;
        // Three 21-bit cell numbers packed into one key; the clamp to 1 << 20 cells keeps each
        // number below 2^21, so no two cells share a key.
        const std::uint64_t key = std::uint64_t(cellOf(centre.x, all.lo.x)) << 42 |
                                  std::uint64_t(cellOf(centre.y, all.lo.y)) << 21 |
                                  std::uint64_t(cellOf(centre.z, all.lo.z));
        // The first face met in a cell appends that cell's box, so pieces follow the order their
        // cells are first reached.
        const auto [slot, added] = slots.try_emplace(key, pieces.size());
        if (added)
            pieces.push_back(kEmpty);
        // The box grows by the corners, not the centre, so a face reaching into a neighbouring
        // cell still lies wholly inside its own piece.
        for (const D3DXVECTOR3& c : corner)
            Grow(pieces[slot->second], c);
    }
    return pieces;
}
