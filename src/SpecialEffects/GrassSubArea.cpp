// GrassSubArea: items, bounds, distance and the box test.
#include "SpecialEffects/GrassSubArea.h"

#include <algorithm>
#include <cmath>

GrassSubArea::GrassSubArea(GrassArea* area, float minX, float minY, float maxX, float maxY)
    : m_pArea(area), m_MinX(minX), m_MinY(minY), m_MaxX(maxX), m_MaxY(maxY)
{
}

void GrassSubArea::AddGrass(float scale, const D3DXVECTOR3& position)
{
    GrassItem item;
    item.m_Position = position;
    item.m_Scale = scale;
    m_Items.push_back(item);
    ++m_Count;
    m_LowestZ = std::min(m_LowestZ, position.z);
    m_HighestZ = std::max(m_HighestZ, position.z);
}

bool GrassSubArea::Contains(const D3DXVECTOR3& point) const
{
    return point.x >= m_MinX && point.x <= m_MaxX && point.y >= m_MinY && point.y <= m_MaxY;
}

void GrassSubArea::ComputeCorners(float halfSampleWidth, float sampleHeight)
{
    const float d = halfSampleWidth;
    GrassBoxCorners(m_Corners, m_MinX - d, m_MinY - d, m_LowestZ, m_MaxX + d, m_MaxY + d, m_HighestZ + sampleHeight);
}

void GrassSubArea::UpdateDistance(const D3DXVECTOR3& viewer)
{
    float best = 3.4028235e38f;
    for (const D3DXVECTOR3& c : m_Corners) {
        const D3DXVECTOR3 d = c - viewer;
        best = std::min(best, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    }
    m_Distance = best;
}

bool GrassSubArea::IsInFrustum(const D3DXPLANE* planes)
{
    m_bVisible = GrassBoxInFrustum(m_Corners, planes);
    return m_bVisible;
}

const GrassItem* GrassSubArea::GetItem(int index) const
{
    if (index < 0 || index >= int(m_Items.size()))
        return nullptr;
    return &m_Items[std::size_t(index)];
}

namespace {

// edges[0 .. n]: n + 1 edges that never decrease. The first interval i with
// edges[i] <= v <= edges[i + 1], or -1. The guess from the cell size is right
// or one off except on a grid too fine for its floats, where equal edges
// make the steps below walk further; they settle on the same interval either
// way.
int LocateInterval(const std::vector<float>& edges, float cell, float v)
{
    const int n = int(edges.size()) - 1;
    if (n < 1 || !(v >= edges.front() && v <= edges.back()))
        return -1;
    const float guess = cell > 0.0f ? (v - edges.front()) / cell : 0.0f;
    int i = guess >= 0.0f ? int(std::min(guess, float(n - 1))) : 0;
    // Down while the interval before also holds v; up while this one ends
    // below it. An earlier interval holding v wins, as it would in a scan.
    while (i > 0 && v <= edges[std::size_t(i)])
        --i;
    while (i < n - 1 && v > edges[std::size_t(i) + 1])
        ++i;
    return i;
}

void FillEdges(std::vector<float>& edges, float origin, float max, int count)
{
    const float cell = (max - origin) / float(count);
    edges.resize(std::size_t(count) + 1);
    for (int i = 0; i <= count; ++i)
        edges[std::size_t(i)] = origin + float(i) * cell;
}

} // namespace

void GrassSubAreaGrid::Reset(float originX, float originY, float maxX, float maxY, int columns, int rows)
{
    FillEdges(m_ColumnEdges, originX, maxX, columns);
    FillEdges(m_RowEdges, originY, maxY, rows);
    m_CellX = (maxX - originX) / float(columns);
    m_CellY = (maxY - originY) / float(rows);
}

int GrassSubAreaGrid::Locate(float x, float y) const
{
    const int column = LocateInterval(m_ColumnEdges, m_CellX, x);
    const int row = LocateInterval(m_RowEdges, m_CellY, y);
    if (column < 0 || row < 0)
        return -1;
    return column * GetRows() + row;
}

bool GrassBoxInFrustum(const std::vector<D3DXVECTOR3>& corners, const D3DXPLANE* planes)
{
    if (corners.empty() || !planes)
        return false;
    for (int p = 0; p < 6; ++p) {
        const D3DXPLANE& plane = planes[p];
        bool anyInside = false;
        for (const D3DXVECTOR3& c : corners)
            if (plane.a * c.x + plane.b * c.y + plane.c * c.z + plane.d > 0.0f) {
                anyInside = true;
                break;
            }
        if (!anyInside)
            return false;
    }
    return true;
}

void GrassBoxCorners(std::vector<D3DXVECTOR3>& corners, float x0, float y0, float z0, float x1, float y1, float z1)
{
    corners = {D3DXVECTOR3(x0, y0, z0), D3DXVECTOR3(x1, y0, z0), D3DXVECTOR3(x1, y1, z0), D3DXVECTOR3(x0, y1, z0),
               D3DXVECTOR3(x0, y0, z1), D3DXVECTOR3(x1, y0, z1), D3DXVECTOR3(x1, y1, z1), D3DXVECTOR3(x0, y1, z1)};
}
