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
