// Mesh chunks: a large mesh's faces grouped by where they lie, so that a
// draw sends only the groups the current frustum can see.
//
// A mesh the size of a landscape spans every view; culling it whole never
// rejects it, and each pass that draws it (the main view, the water's
// reflection, refraction and depth, the highlight occluders) would transform
// all of its vertices. Its faces are sorted once, at build time, into a grid
// of cells over its two widest axes (stable, so the vertex-cache order inside
// a cell stays), and each cell keeps its face range and the box of the
// vertices those faces use. The boxes are recomputed from the faces whenever
// the index list is replaced, so a range always draws inside its box
// whatever order the faces came in.
#include "Graphics/Mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

float PlaneValue(const D3DXPLANE& plane, const D3DXVECTOR3& p)
{
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

D3DXVECTOR3 PositionOf(const std::vector<BYTE>& vertices, UINT stride, std::uint32_t index)
{
    D3DXVECTOR3 p(0.0f, 0.0f, 0.0f);
    const std::size_t at = std::size_t(index) * stride;
    if (stride >= sizeof(p) && at + sizeof(p) <= vertices.size())
        std::memcpy(&p, vertices.data() + at, sizeof(p));
    return p;
}

} // namespace

void Mesh::BuildChunks()
{
    m_pChunks = std::make_shared<std::vector<MeshChunk>>();
    std::vector<MeshChunk>& chunks = *m_pChunks;
    const std::vector<std::uint32_t>& old = *m_pIndexData;
    if (m_NumFaces < kChunkMinFaces || !m_SkinData.empty() || m_Stride < sizeof(D3DXVECTOR3))
        return;
    const std::vector<BYTE>& vertices = *m_pVertexData;

    // Face centres and the box around them.
    std::vector<D3DXVECTOR3> centres(m_NumFaces);
    D3DXVECTOR3 low(FLT_MAX, FLT_MAX, FLT_MAX), high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (UINT f = 0; f < m_NumFaces; ++f) {
        D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f);
        for (int k = 0; k < 3; ++k)
            sum += PositionOf(vertices, m_Stride, old[std::size_t(f) * 3 + k]);
        centres[f] = sum / 3.0f;
        low = D3DXVECTOR3(std::min(low.x, centres[f].x), std::min(low.y, centres[f].y), std::min(low.z, centres[f].z));
        high = D3DXVECTOR3(std::max(high.x, centres[f].x), std::max(high.y, centres[f].y),
                           std::max(high.z, centres[f].z));
    }
    // The grid lies over the two widest axes.
    const float extent[3] = {high.x - low.x, high.y - low.y, high.z - low.z};
    int axes[3] = {0, 1, 2};
    std::sort(axes, axes + 3, [&](int a, int b) { return extent[a] > extent[b]; });
    const int u = axes[0], v = axes[1];
    if (!(extent[u] > 0.0f) || !std::isfinite(extent[u]) || !std::isfinite(extent[v]))
        return;
    // Cells shared out by the axes' lengths, about kChunkFaces faces each.
    const float wanted = float(m_NumFaces) / float(kChunkFaces);
    const float ratio = extent[v] > 0.0f ? extent[u] / extent[v] : wanted;
    const int cellsU = std::clamp(int(std::lround(std::sqrt(wanted * ratio))), 1, kChunkMaxCellsPerAxis);
    const int cellsV = std::clamp(int(std::lround(wanted / float(cellsU))), 1, kChunkMaxCellsPerAxis);
    if (cellsU * cellsV < 2)
        return;

    auto axisValue = [](const D3DXVECTOR3& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
    const float lowU = axisValue(low, u), lowV = axisValue(low, v);
    auto cellOf = [&](const D3DXVECTOR3& c) {
        const int cu = std::clamp(int((axisValue(c, u) - lowU) / extent[u] * float(cellsU)), 0, cellsU - 1);
        int cv = extent[v] > 0.0f ? int((axisValue(c, v) - lowV) / extent[v] * float(cellsV)) : 0;
        cv = std::clamp(cv, 0, cellsV - 1);
        // Rows run back and forth, so cells next to each other in view are
        // often next to each other in the buffer and merge into one draw.
        return cv * cellsU + (cv % 2 ? cellsU - 1 - cu : cu);
    };
    std::vector<int> cells(m_NumFaces);
    for (UINT f = 0; f < m_NumFaces; ++f)
        cells[f] = cellOf(centres[f]);
    std::vector<UINT> order(m_NumFaces);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](UINT a, UINT b) { return cells[a] < cells[b]; });

    // Indices past the last whole face stay where they are.
    auto indices = std::make_shared<std::vector<std::uint32_t>>(old);
    for (UINT f = 0; f < m_NumFaces; ++f)
        std::copy_n(old.begin() + std::size_t(order[f]) * 3, 3, indices->begin() + std::size_t(f) * 3);
    for (UINT f = 0; f < m_NumFaces;) {
        UINT end = f + 1;
        while (end < m_NumFaces && cells[order[end]] == cells[order[f]])
            ++end;
        chunks.push_back(MeshChunk{f, end - f, {}});
        f = end;
    }
    m_pIndexData = std::move(indices);
    UpdateChunkBounds(*m_pIndexData);
}

void Mesh::UpdateChunkBounds(const std::vector<std::uint32_t>& indices)
{
    std::vector<MeshChunk>& chunks = *m_pChunks;
    UINT covered = 0;
    for (const MeshChunk& chunk : chunks)
        covered = std::max(covered, chunk.m_FirstFace + chunk.m_FaceCount);
    // An index list of another face count has other faces: no ranges then.
    if (covered != m_NumFaces || indices.size() < std::size_t(m_NumFaces) * 3) {
        chunks.clear();
        return;
    }
    const std::vector<BYTE>& vertices = *m_pVertexData;
    for (MeshChunk& chunk : chunks) {
        D3DXVECTOR3 a(FLT_MAX, FLT_MAX, FLT_MAX), b(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (std::size_t i = std::size_t(chunk.m_FirstFace) * 3; i < std::size_t(chunk.m_FirstFace + chunk.m_FaceCount) * 3;
             ++i) {
            const D3DXVECTOR3 p = PositionOf(vertices, m_Stride, indices[i]);
            a = D3DXVECTOR3(std::min(a.x, p.x), std::min(a.y, p.y), std::min(a.z, p.z));
            b = D3DXVECTOR3(std::max(b.x, p.x), std::max(b.y, p.y), std::max(b.z, p.z));
        }
        chunk.m_Corners = {D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, b.y, b.z), D3DXVECTOR3(a.x, a.y, b.z),
                           D3DXVECTOR3(a.x, b.y, b.z), D3DXVECTOR3(b.x, a.y, b.z), D3DXVECTOR3(b.x, a.y, a.z),
                           D3DXVECTOR3(b.x, b.y, a.z), D3DXVECTOR3(a.x, b.y, a.z)};
    }
}

void Mesh::SelectDrawRanges()
{
    m_DrawRanges.clear();
    const std::vector<MeshChunk>& chunks = *m_pChunks;
    if (chunks.empty() || !m_bCullingEnabled || !m_pScene) {
        m_DrawRanges.push_back({0, m_NumFaces});
        return;
    }
    const FrustumPlanes& planes = m_pScene->GetCurrentFrustumPlanes();
    const D3DXPLANE* cullPlane = m_pScene->GetCurrentCullPlane();
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    if (m_pOwner)
        world = m_pOwner->GetWorldMatrix();
    for (const MeshChunk& chunk : chunks) {
        std::array<D3DXVECTOR3, 8> corners;
        for (std::size_t i = 0; i < corners.size(); ++i)
            D3DXVec3TransformCoord(&corners[i], &chunk.m_Corners[i], &world);
        // The far plane is left out: a range beyond it costs little, and a
        // pass that moves the far plane (the sky's) must not lose faces.
        bool seen = true;
        for (int p = 0; p < kFrustumFar && seen; ++p)
            seen = std::any_of(corners.begin(), corners.end(),
                               [&](const D3DXVECTOR3& c) { return PlaneValue(planes[std::size_t(p)], c) >= 0.0f; });
        // A pass that keeps one side of a plane (a clip plane, a shader's
        // clip) would throw every face of a range wholly behind it away.
        if (seen && cullPlane)
            seen = std::any_of(corners.begin(), corners.end(),
                               [&](const D3DXVECTOR3& c) { return PlaneValue(*cullPlane, c) >= 0.0f; });
        if (!seen)
            continue;
        if (!m_DrawRanges.empty() && m_DrawRanges.back().first + m_DrawRanges.back().second == chunk.m_FirstFace)
            m_DrawRanges.back().second += chunk.m_FaceCount;
        else
            m_DrawRanges.push_back({chunk.m_FirstFace, chunk.m_FaceCount});
    }
}
