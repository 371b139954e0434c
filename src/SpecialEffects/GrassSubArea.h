// GrassSubArea: one rectangle of a grass area's grid of sub-areas, culled and
// drawn on its own. Its instances form one contiguous range of the area's
// index buffer (the area stores instances sub-area by sub-area).
//
// Thread: main thread only.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

#include <vector>

class GrassArea;

// One planted blade, kept only while its area is generated.
struct GrassItem
{
    D3DXVECTOR3 m_Position;
    float m_Scale = 0.0f;
};

class GrassSubArea
{
public:
    GrassSubArea(GrassArea* area, float minX, float minY, float maxX, float maxY);

    // Appends the item, counts it and widens the z range to its position.
    void AddGrass(float scale, const D3DXVECTOR3& position);
    // x within [min x, max x] and y within [min y, max y], bounds included.
    bool Contains(const D3DXVECTOR3& point) const;
    // The 8 box corners: the rectangle widened by halfSampleWidth (half the
    // sample's larger horizontal size), from the lowest blade z to the
    // highest plus sampleHeight. Corner order: the four bottom corners
    // (min,min) (max,min) (max,max) (min,max), then the same at the top.
    void ComputeCorners(float halfSampleWidth, float sampleHeight);
    // Distance := the smallest distance from viewer to a corner (the largest
    // float when there are no corners).
    void UpdateDistance(const D3DXVECTOR3& viewer);
    // All 8 corners against the six planes: visible unless some plane has
    // every corner on or behind it. Stores and returns the result.
    bool IsInFrustum(const D3DXPLANE* planes);
    void ClearItems() { m_Items.clear(); }

    const GrassItem* GetItem(int index) const;
    const std::vector<GrassItem>& GetItems() const { return m_Items; }
    int GetCount() const { return m_Count; }
    bool IsVisible() const { return m_bVisible; }
    float GetDistance() const { return m_Distance; }
    const std::vector<D3DXVECTOR3>& GetCorners() const { return m_Corners; }
    float GetMinX() const { return m_MinX; }
    float GetMinY() const { return m_MinY; }
    float GetMaxX() const { return m_MaxX; }
    float GetMaxY() const { return m_MaxY; }
    float GetLowestZ() const { return m_LowestZ; }
    float GetHighestZ() const { return m_HighestZ; }

private:
    GrassArea* m_pArea;
    int m_Count = 0;
    std::vector<GrassItem> m_Items;
    float m_MinX, m_MinY;
    float m_LowestZ = 3.4028235e38f;
    float m_MaxX, m_MaxY;
    float m_HighestZ = 1.17549435e-38f;
    std::vector<D3DXVECTOR3> m_Corners;
    bool m_bVisible = true;
    float m_Distance = 3.4028235e38f;
};

// The edges of an area's sub-area grid, in the floats the sub-areas store:
// column i spans x from ColumnEdge(i) to ColumnEdge(i + 1), row k y from
// RowEdge(k) to RowEdge(k + 1). The area's list holds the sub-areas column by
// column (index i x rows + k), and neighbours share their edge, so a point
// on an edge is in both; Locate answers what a scan of that list for the
// first rectangle holding the point (bounds included) would, from the
// point's row and column, without the scan.
class GrassSubAreaGrid
{
public:
    // columns and rows at least 1.
    void Reset(float originX, float originY, float maxX, float maxY, int columns, int rows);
    // 0 before the first Reset.
    int GetColumns() const { return m_ColumnEdges.empty() ? 0 : int(m_ColumnEdges.size()) - 1; }
    int GetRows() const { return m_RowEdges.empty() ? 0 : int(m_RowEdges.size()) - 1; }
    float ColumnEdge(int i) const { return m_ColumnEdges[std::size_t(i)]; }
    float RowEdge(int k) const { return m_RowEdges[std::size_t(k)]; }
    // The list index, or -1 when no rectangle holds the point (outside the
    // grid, or not a number).
    int Locate(float x, float y) const;

private:
    std::vector<float> m_ColumnEdges, m_RowEdges;
    float m_CellX = 0.0f, m_CellY = 0.0f;
};

// The box test shared by areas and sub-areas (see GrassSubArea::IsInFrustum);
// no corners: not visible.
bool GrassBoxInFrustum(const std::vector<D3DXVECTOR3>& corners, const D3DXPLANE* planes);
// The 8 corners of a box in the grass corner order.
void GrassBoxCorners(std::vector<D3DXVECTOR3>& corners, float x0, float y0, float z0, float x1, float y1, float z1);
