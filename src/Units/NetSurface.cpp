/*
 * Builds a walkable grid of nodes over a GeomObject's upper surface and answers position and path
 * queries against it. Generate casts one downward ray per grid point and then removes the points
 * covered by blocking objects, while Load reads a grid file checked against a hash of the object.
 * Either one ends by linking and collecting the nodes and marking the surface valid. Every query
 * returns null, false or an early result until that has happened. Save writes the grid tagged with
 * a hash of the source object, so Load can compare it later.
 */
#include "Units/NetSurface.h"

#include "Scene/GeomObject.h"
#include "Units/Spline.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>

NetSurface::~NetSurface()
{
    m_BlockingObjects.clear();
}

//--- Building ----------------------------------------------------------------------------------

bool NetSurface::Generate(GeomObject* object, int widthCells, int heightCells)
{
    if (!object) {
        LogPrintf(&g_Log, "Error while generating surface. Object to generate surface does not exist.\n");
        return false;
    }
    // Cell counts come from scripts and tuned values; a grid file could not
    // hold more than this either, and every grid point costs a ray.
    const int width = std::clamp(widthCells, 0, RegularNet::kMaxFileCells);
    const int height = std::clamp(heightCells, 0, RegularNet::kMaxFileCells);
    if (width != widthCells || height != heightCells) {
        LogPrintf(&g_Log, "Warning: surface of %s: %d x %d cells asked for, %d x %d generated (%d per side at most)\n",
                  object->GetName().c_str(), widthCells, heightCells, width, height, RegularNet::kMaxFileCells);
        widthCells = width;
        heightCells = height;
    }
    const D3DXVECTOR3 max = object->GetBoundsMax(false);
    const D3DXVECTOR3 min = object->GetBoundsMin(false);
    m_pSourceObject = object;
    // The grid has one point more than cells per side; for example, 4 by 3 cells gives 5 by 4
    // points spanning the object's x/y bounds.
    m_Net.InitGrid(min.x, min.y, max.x - min.x, max.y - min.y, widthCells + 1, heightCells + 1);

    const D3DXVECTOR3 down(0.0f, 0.0f, -1.0f);
    for (int r = 0; r <= heightCells; ++r) {
        for (int c = 0; c <= widthCells; ++c) {
            const D3DXVECTOR3 origin(m_Net.GetOriginX() + static_cast<float>(c) * m_Net.GetCellX(),
                                     m_Net.GetOriginY() + static_cast<float>(r) * m_Net.GetCellY(), max.z + 1.0f);
            D3DXVECTOR3 hit;
            if (object->IntersectRay(&hit, &origin, &down))
                m_Net.AddNode(r, c, hit.z);
        }
    }
    for (GeomObject* blocker : m_BlockingObjects) {
        const float top = blocker->GetBoundsMax(false).z + 1.0f;
        for (int r = 0; r < heightCells; ++r) {
            for (int c = 0; c < widthCells; ++c) {
                const NetNode* node = m_Net.GetNode(r, c);
                if (!node)
                    continue;
                // The ray is cast from just above the blocker's top at the node's x/y, so a hit
                // means the blocker covers that node.
                const D3DXVECTOR3 origin(node->m_Position.x, node->m_Position.y, top);
                D3DXVECTOR3 hit;
                if (blocker->IntersectRay(&hit, &origin, &down))
                    m_Net.RemoveNode(r, c);
            }
        }
    }
    // Linking and collecting run only once the node set is final, after every blocker has removed
    // its nodes.
    m_Net.LinkNodes();
    m_Net.CollectNodes();
    m_bValid = true;
    return true;
}

bool NetSurface::Load(const std::string& fileName, GeomObject* object, int widthCells, int heightCells)
{
    // The hash of the object passed in lets ReadFile compare it with the hash stored in the file;
    // on failure the surface's validity and source object stay as they were.
    const MeshHash hash = HashObject(object);
    if (!m_Net.ReadFile(fileName, hash, widthCells, heightCells))
        return false;
    m_Net.LinkNodes();
    m_Net.CollectNodes();
    m_bValid = true;
    m_pSourceObject = object;
    return true;
}

bool NetSurface::Save(const std::string& fileName)
{
    if (!m_bValid) {
        LogPrintf(&g_Log, "Error while saving surface. Trying to save uninitialized surface.\n");
        return false;
    }
    // The hash is computed from the source object at save time.
    return m_Net.WriteFile(fileName, HashObject(m_pSourceObject));
}

void NetSurface::AddBlockingObject(GeomObject* object)
{
    if (object)
        m_BlockingObjects.push_back(object);
}

//--- Queries -------------------------------------------------------------------------------------

NetNode* NetSurface::GetNodeAt(float x, float y) const
{
    if (!m_bValid)
        return nullptr;
    const int r = m_Net.CellRow(y), c = m_Net.CellColumn(x);
    // The cell's own node is tried first, then its eight neighbours in this fixed order; null only
    // when the whole 3x3 block is empty.
    const int slots[9][2] = {{r, c},         {r + 1, c},     {r + 1, c + 1}, {r, c + 1},    {r - 1, c + 1},
                             {r - 1, c},     {r - 1, c - 1}, {r, c - 1},     {r + 1, c - 1}};
    for (const auto& slot : slots)
        if (NetNode* node = m_Net.GetNode(slot[0], slot[1]))
            return node;
    return nullptr;
}

bool NetSurface::GetHeightAt(float x, float y, D3DXVECTOR3* out) const
{
    if (!m_bValid)
        return true;
    const int r = m_Net.CellRow(y), c = m_Net.CellColumn(x);
    const NetNode* a = m_Net.GetNode(r, c);
    const NetNode* b = m_Net.GetNode(r, c + 1);
    const NetNode* cc = m_Net.GetNode(r + 1, c + 1);
    const NetNode* d = m_Net.GetNode(r + 1, c);
    // Interpolation needs all four corners of the cell; a cell touching a removed or missed point
    // gives no height.
    if (!a || !b || !cc || !d)
        return false;
    const D3DXVECTOR3& A = a->m_Position;
    const D3DXVECTOR3& C = cc->m_Position;
    // The cell is split along its diagonal from A to C.
    const bool upperTriangle =
        std::fabs(y - A.y) * (m_Net.GetCellX() / m_Net.GetCellY()) > std::fabs(x - A.x);
    const D3DXVECTOR3& P = upperTriangle ? d->m_Position : b->m_Position;
    D3DXVECTOR3 n;
    const D3DXVECTOR3 u = A - P, v = C - P;
    D3DXVec3Cross(&n, &u, &v);
    D3DXVec3Normalize(&n, &n);
    if (out) {
        // Solves the plane through P with normal n for z at (x, y).
        const float z = P.z - ((x - P.x) * n.x + (y - P.y) * n.y) / n.z;
        *out = D3DXVECTOR3(x, y, z);
    }
    return true;
}

bool NetSurface::ProjectOnSurface(float x, float y, D3DXVECTOR3* position) const
{
    if (!m_bValid || !position)
        return true;
    if (GetHeightAt(x, y, position))
        return true;
    // GetHeightAt leaves the position untouched on failure, so the nearest node is searched from
    // the caller's input, and the position is left as given.
    const NetNode* nearest = m_Net.NearestNode(*position);
    if (!nearest)
        return false;
    const D3DXVECTOR3 d = nearest->m_Position - *position;
    // With cells 2 by 3, a node up to 5 units away still counts as being on the surface.
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) <= m_Net.GetCellX() + m_Net.GetCellY();
}

NetNode* NetSurface::GetNode(int row, int column) const
{
    return m_bValid ? m_Net.GetNode(row, column) : nullptr;
}

NetNode* NetSurface::GetRandomNode()
{
    return m_bValid ? m_Net.GetRandomNode() : nullptr;
}

NetNode* NetSurface::GetRandomNodeInRing(const D3DXVECTOR3& centre, float minimum, float maximum) const
{
    return m_bValid ? m_Net.GetRandomNodeInRing(centre, minimum, maximum) : nullptr;
}

void NetSurface::DrawLinks(CDebugInfo* debug) const
{
    if (m_bValid)
        m_Net.DrawLinks(debug);
}

//--- Path search ---------------------------------------------------------------------------------

bool NetSurface::FindPath(NetNode* start, NetNode* target, std::vector<NetNode*>& path, bool smooth)
{
    if (!m_bValid || !start || !target || start == target)
        return false;
    // The path is cleared only after the checks pass, so a rejected call, including start equal to
    // target, leaves the caller's vector as it was.
    path.clear();
    return m_Net.FindPath(start, target, path, smooth);
}

bool NetSurface::FindPathFromPosition(const D3DXVECTOR3& position, NetNode* target, std::vector<NetNode*>& path,
                                      bool smooth)
{
    if (!m_bValid)
        return false;
    path.clear();
    return m_Net.FindPathFromPosition(position, target, path, smooth);
}

bool NetSurface::FindPathPoints(NetNode* start, NetNode* target, CSpline& points, bool smooth)
{
    std::vector<NetNode*> path;
    if (!FindPath(start, target, path, smooth))
        return false;
    // The spline is replaced only when a path was found; on failure it keeps its old points.
    points.Clear();
    for (const NetNode* node : path)
        points.AddPoint(node->m_Position);
    return true;
}
