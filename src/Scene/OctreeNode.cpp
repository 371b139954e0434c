/*
 * Builds and walks the fixed tree of static-object entries. Build sets a node's entries, box and
 * corners and, while depth remains, gives it four children that split the box in x and y.
 * MarkVisible tests corners against the frustum from the root down, and the remove methods prune
 * an entry at every level. Nodes own their children but not their entries.
 */
#include "Scene/OctreeManager.h"

#include <algorithm>
#include <limits>

OctreeNode::~OctreeNode()
{
    FreeChildren();
}

void OctreeNode::FreeChildren()
{
    for (OctreeNode* child : m_Children)
        delete child;
    m_Children.clear();
}

void OctreeNode::SetBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax)
{
    m_Min = boxMin;
    m_Max = boxMax;
}

void OctreeNode::UpdateCorners()
{
    const D3DXVECTOR3& lo = m_Min;
    const D3DXVECTOR3& hi = m_Max;
    // The eight combinations of min and max per axis; MarkVisible treats them alike, so their
    // order does not matter.
    m_Corners = {lo,
                 hi,
                 D3DXVECTOR3(lo.x, lo.y, hi.z),
                 D3DXVECTOR3(lo.x, hi.y, hi.z),
                 D3DXVECTOR3(hi.x, lo.y, hi.z),
                 D3DXVECTOR3(hi.x, lo.y, lo.z),
                 D3DXVECTOR3(hi.x, hi.y, lo.z),
                 D3DXVECTOR3(lo.x, hi.y, lo.z)};
}

void OctreeNode::Build(const std::vector<StaticObjectEntry*>& candidates, OctreeNode* parent, int depth)
{
    if (!parent) {
        m_Entries = candidates;
        constexpr float kBig = std::numeric_limits<float>::max();
        m_Max = D3DXVECTOR3(-kBig, -kBig, -kBig);
        m_Min = D3DXVECTOR3(kBig, kBig, kBig);
        for (const StaticObjectEntry* entry : m_Entries) {
            m_Max = D3DXVECTOR3(std::max(m_Max.x, entry->m_Max.x), std::max(m_Max.y, entry->m_Max.y),
                                std::max(m_Max.z, entry->m_Max.z));
            m_Min = D3DXVECTOR3(std::min(m_Min.x, entry->m_Min.x), std::min(m_Min.y, entry->m_Min.y),
                                std::min(m_Min.z, entry->m_Min.z));
        }
    } else {
        m_Entries.clear();
        for (StaticObjectEntry* entry : candidates) {
            // Both bounds are inclusive and the child boxes share their split lines, so an entry
            // lying exactly on a split can sit in two children, while one crossing a split stays
            // only in the parent.
            const bool inside = m_Max.x >= entry->m_Max.x && m_Max.y >= entry->m_Max.y && m_Max.z >= entry->m_Max.z &&
                                entry->m_Min.x >= m_Min.x && entry->m_Min.y >= m_Min.y && entry->m_Min.z >= m_Min.z;
            if (inside)
                m_Entries.push_back(entry);
        }
    }
    UpdateCorners();

    // Rebuilding replaces the tree below this node.
    FreeChildren();
    if (depth <= 0)
        return;
    // Example: a box with x 0..10 and y 0..20 gives hx 5 and hy 10, so the first quarter spans x
    // 0..5, y 10..20 and the last x 5..10, y 0..10; z keeps the full range.
    const float hx = (m_Max.x - m_Min.x) * 0.5f;
    const float hy = (m_Max.y - m_Min.y) * 0.5f;
    struct Quarter
    {
        float m_MinX, m_MaxX, m_MinY, m_MaxY;
    };
    const Quarter quarters[4] = {
        {m_Min.x, m_Max.x - hx, m_Min.y + hy, m_Max.y},
        {m_Min.x + hx, m_Max.x, m_Min.y + hy, m_Max.y},
        {m_Min.x, m_Max.x - hx, m_Min.y, m_Max.y - hy},
        {m_Min.x + hx, m_Max.x, m_Min.y, m_Max.y - hy},
    };
    for (const Quarter& q : quarters) {
        auto* child = new OctreeNode;
        child->SetBox(D3DXVECTOR3(q.m_MinX, q.m_MinY, m_Min.z), D3DXVECTOR3(q.m_MaxX, q.m_MaxY, m_Max.z));
        m_Children.push_back(child);
        // Children draw only from this node's entries, so every node's list is a subset of its
        // parent's.
        child->Build(m_Entries, this, depth - 1);
    }
}

void OctreeNode::MarkVisible(const FrustumPlanes& frustum)
{
    if (m_Entries.empty())
        return;
    m_bVisible = true;
    m_bFullyInside = false;
    int insideCount = 0;
    for (const D3DXPLANE& plane : frustum) {
        bool allOutside = true;
        for (const D3DXVECTOR3& corner : m_Corners) {
            // Corners exactly on a plane count as outside, so a box touching the frustum only at
            // its border is culled.
            if (D3DXPlaneDotCoord(&plane, &corner) > 0.0f) {
                allOutside = false;
                ++insideCount;
            }
        }
        if (allOutside) {
            m_bVisible = false;
            break;
        }
    }
    // Fully inside needs all eight corners positive for every plane.
    m_bFullyInside = insideCount == kFrustumPlaneCount * 8;

    if (m_bVisible && !m_bFullyInside) {
        for (OctreeNode* child : m_Children)
            child->MarkVisible(frustum);
        return;
    }
    // This list covers every entry below too, so one pass decides the whole subtree.
    for (StaticObjectEntry* entry : m_Entries)
        entry->SetCulled(!m_bVisible);
}

void OctreeNode::RemoveEntry(const StaticObjectEntry* entry)
{
    auto it = std::find(m_Entries.begin(), m_Entries.end(), entry);
    if (it != m_Entries.end())
        m_Entries.erase(it);
    for (OctreeNode* child : m_Children)
        child->RemoveEntry(entry);
}

void OctreeNode::RemoveObject(const GeomObject* object)
{
    auto it = std::find_if(m_Entries.begin(), m_Entries.end(),
                           [object](const StaticObjectEntry* entry) { return entry->m_pObject == object; });
    if (it != m_Entries.end())
        m_Entries.erase(it);
    for (OctreeNode* child : m_Children)
        child->RemoveObject(object);
}

std::size_t OctreeNode::CountNodes() const
{
    std::size_t count = 1;
    for (const OctreeNode* child : m_Children)
        count += child->CountNodes();
    return count;
}
