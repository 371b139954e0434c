// Grid lookups, random choices and node collections of the walkable grid.
#include "Units/RegularNet.h"
#include "Units/VectorHelpers.h"

#include "Graphics/DebugInfo.h"
#include "Platform/Random.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>

namespace {

float QueryLength(const D3DXVECTOR3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Picks items[Rand() % size], or nullptr for an empty vector; a pointer stored twice is twice as
// likely to come out.
template <class T>
T* PickRandom(const std::vector<T*>& items)
{
    if (items.empty())
        return nullptr;
    return items[static_cast<std::size_t>(Platform::Rand()) % items.size()];
}

} // namespace

//--- NodeCollection ----------------------------------------------------------------------

NodeCollection::NodeCollection(const std::string& name, RegularNet* owner) : m_pOwner(owner), m_Name(name) {}

// Appends every node of the owner within radius (inclusive) of position, found by a linear scan of
// all nodes. Nodes already in the collection are appended again, and a collection without an owner
// stays unchanged.
void NodeCollection::AddNodes(const D3DXVECTOR3& position, float radius)
{
    if (!m_pOwner)
        return;
    for (NetNode* node : m_pOwner->GetNodes())
        if (PointDistance(node->m_Position, position) <= radius)
            m_Nodes.push_back(node);
}

void NodeCollection::AddNodes(GeomObject*)
{
    LogPrintf(&g_Log, "NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n");
}

// A member of the collection, or nullptr while it is empty.
NetNode* NodeCollection::GetRandomNode() const
{
    return PickRandom(m_Nodes);
}

//--- Lookups ---------------------------------------------------------------------------------

NetNode* RegularNet::GetNode(int row, int column) const
{
    // An out-of-range row or column yields nullptr instead of indexing. In range, the entry itself
    // may be nullptr for a cell without a node, which callers check. Rows follow y, columns x.
    if (!InRange(row, column))
        return nullptr;
    return m_Rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

// True only when all four corners of the point's cell have nodes: (r,c), (r,c+1), (r+1,c+1) and
// (r+1,c).
bool RegularNet::IsOnCompleteCell(const D3DXVECTOR3& point) const
{
    const int r = CellRow(point.y), c = CellColumn(point.x);
    return GetNode(r, c) && GetNode(r, c + 1) && GetNode(r + 1, c + 1) && GetNode(r + 1, c);
}

// Answers the node of the point's own cell, otherwise the first node met on square rings of cells
// growing outward. Far outside the grid it answers the node at the smallest straight distance
// instead. Ring order makes the result the first hit on the nearest ring holding a node, not
// necessarily the closest node.
NetNode* RegularNet::NearestNode(const D3DXVECTOR3& point) const
{
    const int r = CellRow(point.y), c = CellColumn(point.x);
    if (r < 0 || r >= m_HeightCells || c < 0 || c >= m_WidthCells) {
        // dr and dc count the cells the point lies beyond the grid on each axis; an in-range axis
        // gives a negative value, so the max picks the axis that is outside. Example: height 20
        // and r = 25 give dr = 5.
        const long long dr = r < 0 ? -static_cast<long long>(r) : static_cast<long long>(r) - m_HeightCells;
        const long long dc = c < 0 ? -static_cast<long long>(c) : static_cast<long long>(c) - m_WidthCells;
        // m squared is compared with the node count: with 100 nodes, a point 10 cells out is
        // scanned linearly and one 9 cells out uses rings.
        const long long m = std::max(dr, dc);
        // Far outside, a linear scan is cheaper than rings that first have
        // to grow back to the grid.
        if (m * m >= static_cast<long long>(m_Nodes.size())) {
            NetNode* best = nullptr;
            float bestDistance = 0.0f;
            for (NetNode* node : m_Nodes) {
                const float d = PointDistance(node->m_Position, point);
                if (!best || d < bestDistance) {
                    best = node;
                    bestDistance = d;
                }
            }
            return best;
        }
    }
    // Inside the grid, the point's own cell answers first.
    if (NetNode* node = GetNode(r, c))
        return node;
    const int limit = std::max(m_WidthCells, m_HeightCells);
    // (i0, j0) is the top-left cell of the current ring. Each pass widens the side k by 2 and
    // moves that corner one cell up and left, so the first ring is the border of the 3x3 block
    // around (r, c) and the second that of the 5x5 block.
    int i0 = r - 1, j0 = c - 1;
    for (int k = 3, ring = 0;; k += 2, --i0, --j0) {
        // Top row i0 and bottom row i0 + k - 1, over all k columns.
        for (int m = 0; m < k; ++m) {
            if (NetNode* node = GetNode(i0, j0 + m))
                return node;
            if (NetNode* node = GetNode(i0 + k - 1, j0 + m))
                return node;
        }
        // Left and right columns without their corner cells, which the rows already covered; a 3x3
        // ring checks 6 + 2 = 8 cells.
        for (int m = 1; m <= k - 2; ++m) {
            if (NetNode* node = GetNode(i0 + m, j0))
                return node;
            if (NetNode* node = GetNode(i0 + m, j0 + k - 1))
                return node;
        }
        // Gives up after max(width, height) + 1 rings, which from any cell inside the grid reach
        // past every edge.
        if (++ring > limit)
            return nullptr;
    }
}

// Among the four corners of the point's cell, takes the one whose direction from the point is
// closest to the direction to target (largest cosine). A corner on the point itself is returned at
// once. The result is nullptr when the point is exactly at target, and NearestNode when target is
// null or no corner scores at least 0.
NetNode* RegularNet::NearestNodeToward(const D3DXVECTOR3& point, const NetNode* target) const
{
    if (!target)
        return NearestNode(point);
    const D3DXVECTOR3 d = target->m_Position - point;
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
        return nullptr;
    const int r = CellRow(point.y), c = CellColumn(point.x);
    const int corners[4][2] = {{r, c}, {r, c + 1}, {r + 1, c + 1}, {r + 1, c}};
    NetNode* best = nullptr;
    float bestScore = 0.0f;
    for (const auto& corner : corners) {
        NetNode* node = GetNode(corner[0], corner[1]);
        if (!node)
            continue;
        const D3DXVECTOR3 v = node->m_Position - point;
        if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f)
            return node;
        // Cosine of the angle between d and v, from 1 (straight toward target) to -1; both vectors
        // are non-zero here.
        const float score = (d.x * v.x + d.y * v.y + d.z * v.z) / (QueryLength(d) * QueryLength(v));
        // ">=": a later corner wins a tie, and none facing away is taken.
        if (score >= bestScore) {
            best = node;
            bestScore = score;
        }
    }
    return best ? best : NearestNode(point);
}

//--- Random choices ------------------------------------------------------------------------

NetNode* RegularNet::GetRandomNode()
{
    CollectNodes();
    return PickRandom(m_Nodes);
}

NetNode* RegularNet::GetRandomNodeInRing(const D3DXVECTOR3& centre, float minimum, float maximum) const
{
    // The negated test also rejects a NaN bound; an empty grid has no cells to scan.
    if (!(minimum <= maximum) || m_WidthCells < 1 || m_HeightCells < 1)
        return nullptr;
    const int cc = CellColumn(centre.x), rc = CellRow(centre.y);
    // Reach is counted in cells, and clampIndex truncates it into [0, high], turning NaN or
    // non-positive values into 0. Example: cell size 10, maximum 25 and cc = 5 give reach 2.5 and
    // columns 2 (from 2.5) to 7 (from 7.5).
    const float reachX = maximum / m_CellX, reachY = maximum / m_CellY;
    auto clampIndex = [](double value, int high) {
        if (!(value > 0.0))
            return 0;
        return value >= high ? high : static_cast<int>(value);
    };
    const int c0 = clampIndex(cc - double(reachX), m_WidthCells - 1);
    const int c1 = clampIndex(cc + double(reachX), m_WidthCells - 1);
    const int r0 = clampIndex(rc - double(reachY), m_HeightCells - 1);
    const int r1 = clampIndex(rc + double(reachY), m_HeightCells - 1);
    std::vector<NetNode*> found;
    for (int column = c0; column <= c1; ++column) {
        for (int row = r0; row <= r1; ++row) {
            NetNode* node = GetNode(row, column);
            if (!node)
                continue;
            // Distance runs between cell indices scaled by cell size, not from the centre's exact
            // position: with cells of 10, a node two columns over is 20 away wherever the centre
            // lies inside its cell.
            const float dy = static_cast<float>(rc - row) * m_CellY;
            const float dx = static_cast<float>(cc - column) * m_CellX;
            const float distance = std::sqrt(dy * dy + dx * dx);
            if (minimum <= distance && distance <= maximum)
                found.push_back(node);
        }
    }
    // nullptr when no node lies in the ring.
    return PickRandom(found);
}

//--- Collections -----------------------------------------------------------------------------

NodeCollection* RegularNet::FindCollection(const std::string& name) const
{
    // Linear search; the first collection with the name wins.
    for (NodeCollection* collection : m_Collections)
        if (collection->GetName() == name)
            return collection;
    return nullptr;
}

NodeCollection* RegularNet::CreateCollection(const std::string& name)
{
    // Adds without checking the name, so calling it for an existing name makes a second collection
    // that FindCollection never returns. The net owns the allocation until DeleteCollections.
    m_Collections.push_back(new NodeCollection(name, this));
    return m_Collections.back();
}

void RegularNet::AddNodeToCollection(const std::string& name, NetNode* node)
{
    // Find-or-create, so these Add methods never duplicate a name.
    NodeCollection* collection = FindCollection(name);
    if (!collection)
        collection = CreateCollection(name);
    collection->AddNode(node);
}

void RegularNet::AddNodesToCollectionByPosition(const std::string& name, const D3DXVECTOR3& position, float radius)
{
    NodeCollection* collection = FindCollection(name);
    if (!collection)
        collection = CreateCollection(name);
    collection->AddNodes(position, radius);
}

void RegularNet::AddNodesToCollectionByBoundingBox(const std::string& name, GeomObject* box)
{
    NodeCollection* collection = FindCollection(name);
    if (!collection)
        collection = CreateCollection(name);
    collection->AddNodes(box);
}

NetNode* RegularNet::GetRandomNodeFromCollection(const std::string& name) const
{
    const NodeCollection* collection = FindCollection(name);
    // nullptr for an unknown name or an empty collection.
    return collection ? collection->GetRandomNode() : nullptr;
}

void RegularNet::DeleteCollections()
{
    // Pointers obtained from FindCollection or CreateCollection dangle after this.
    for (NodeCollection* collection : m_Collections)
        delete collection;
    m_Collections.clear();
}

void RegularNet::DrawLinks(CDebugInfo* debug) const
{
    if (!debug)
        return;
    const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
    // One white line per link, from each node to the link's target; a pair of nodes linked both
    // ways is drawn twice.
    for (const std::vector<NetNode*>& row : m_Rows)
        for (const NetNode* node : row)
            if (node)
                for (const NodeLink& link : node->m_Links)
                    debug->AddLine(node->m_Position, link.m_pTarget->m_Position, white);
}
