// Path search over the walkable grid: breadth-first waves from the start,
// a trace back along falling wave numbers that prefers well-connected
// predecessors, and thinning of the result.
#include "Units/RegularNet.h"

#include "Utils/Log.h"

#include <algorithm>
#include <cmath>

namespace {

// Euclidean length of a vector; SmoothPathBySight uses it to measure the step from the last kept
// node.
float PathLength(const D3DXVECTOR3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace

// Walks the grid slots rather than the node list, so every node is reset even before CollectNodes
// has run.
void RegularNet::ResetWaves()
{
    for (std::vector<NetNode*>& row : m_Rows)
        for (NetNode* node : row)
            if (node)
                node->m_Wave = NetNode::kUnvisited;
}

// The search state (fronts, reached flag, wave marks) lives in the net, so each call resets it
// first. Waves count from 1 and the start carries -1. The loop ends either when ExpandFront
// reaches the target and empties the front, or when no unvisited node is left.
bool RegularNet::FindPath(NetNode* start, NetNode* target, std::vector<NetNode*>& path, bool smooth)
{
    if (!start || !target || start == target)
        return false;
    m_bReached = false;
    ResetWaves();
    m_CurrentFront.clear();
    m_NextFront.clear();
    m_CurrentFront.push_back(start);
    start->m_Wave = -1;
    for (int wave = 1; !m_CurrentFront.empty(); ++wave)
        ExpandFront(wave, target);
    if (!m_bReached)
        return false;
    TraceBack(start, target, path);
    if (!smooth)
        return true;
    if (s_bSmoothPathBySight)
        SmoothPathBySight(path);
    else if (path.size() >= 3)
        StringPull(path);
    return true;
}

// Every unvisited neighbour of the current front gets this wave number and joins the next front.
// Reaching the target clears both fronts and sets the flag, which stops FindPath's loop at once.
void RegularNet::ExpandFront(int wave, const NetNode* target)
{
    for (NetNode* node : m_CurrentFront) {
        for (const NodeLink& link : node->m_Links) {
            NetNode* next = link.m_pTarget;
            if (next->m_Wave != NetNode::kUnvisited)
                continue;
            next->m_Wave = wave;
            m_NextFront.push_back(next);
            if (next == target) {
                m_CurrentFront.clear();
                m_NextFront.clear();
                m_bReached = true;
                return;
            }
        }
    }
    // The fronts swap roles; both keep their storage between waves.
    m_CurrentFront.swap(m_NextFront);
    m_NextFront.clear();
}

// A start neighbour is returned first. No node is ever marked 0, so without this check a wave-1
// node would find no predecessor. Otherwise it returns the neighbour one wave lower with the
// cheapest link; on a tie the earlier link wins, so orthogonal steps beat diagonal ones.
NetNode* RegularNet::ChoosePredecessor(const NetNode* node, const NetNode* start) const
{
    if (!node)
        return nullptr;
    const int wanted = node->m_Wave - 1;
    float bestCost = 3.4028235e38f;
    NetNode* best = nullptr;
    for (const NodeLink& link : node->m_Links) {
        if (link.m_pTarget == start)
            return link.m_pTarget;
        if (link.m_pTarget->m_Wave == wanted && link.m_Cost < bestCost) {
            best = link.m_pTarget;
            bestCost = link.m_Cost;
        }
    }
    return best;
}

// Walks from target to start and then reverses only the appended part, so anything already in path
// keeps its place. For an empty path and a target in wave 3 it collects target, w2, w1, start and
// leaves start, w1, w2, target.
void RegularNet::TraceBack(NetNode* start, NetNode* target, std::vector<NetNode*>& path) const
{
    const std::size_t first = path.size();
    NetNode* current = target;
    // A node of wave n always has a neighbour of wave n - 1, so this ends
    // at the start; the bound only guards against a broken net.
    const std::size_t maxSteps = m_Nodes.size() + 1 + static_cast<std::size_t>(std::max(0, target->m_Wave));
    for (std::size_t steps = 0; current && steps <= maxSteps; ++steps) {
        path.push_back(current);
        if (current == start)
            break;
        current = ChoosePredecessor(current, start);
    }
    std::reverse(path.begin() + static_cast<std::ptrdiff_t>(first), path.end());
}

// Drops the middle node while its neighbours are closer than 1.5 × (cell x + cell y). This is
// distance only; the surface is not checked. With 1 × 1 cells and nodes at x = 0, 1, 2, 3, it
// removes 1 (0 to 2 is below 3) and keeps 2 (0 to 3 is not below 3). The end nodes always stay.
void RegularNet::StringPull(std::vector<NetNode*>& path) const
{
    const float threshold = 1.5f * (m_CellX + m_CellY);
    std::size_t prev = 0, mid = 1;
    while (mid + 1 < path.size()) {
        if (IsCloserThan(path[prev]->m_Position, path[mid + 1]->m_Position, threshold)) {
            path.erase(path.begin() + static_cast<std::ptrdiff_t>(mid));
        } else {
            prev = mid;
            ++mid;
        }
    }
}

// Unlike StringPull, it moves on after a removal, so one pass never removes two neighbouring
// nodes. The result tells whether anything was removed. With factor 2 and 1 × 1 cells the
// threshold is 2.
bool RegularNet::StringPullScaled(std::vector<NetNode*>& path, int factor) const
{
    const float threshold = (m_CellY + m_CellX) * static_cast<float>(factor) * 0.5f;
    bool changed = false;
    std::size_t prev = 0, mid = 1;
    while (mid + 1 < path.size()) {
        if (IsCloserThan(path[prev]->m_Position, path[mid + 1]->m_Position, threshold)) {
            path.erase(path.begin() + static_cast<std::ptrdiff_t>(mid));
            changed = true;
            if (mid + 1 >= path.size())
                return true;
        }
        prev = mid;
        ++mid;
    }
    return changed;
}

// Rebuilds path from a copy, keeping the first and last nodes. Each candidate is measured from the
// last kept node. Nodes within one cell diagonal are dropped. Steps climbing steeper than sin(5°)
// are kept. Other steps are sampled at spacings of at most one diagonal: if every sample lies on
// complete cells the node is dropped; otherwise up to two nodes before it and two after are kept.
// `kept` stops nodes already pushed from being pushed again. A 3-node path becomes its two ends.
void RegularNet::SmoothPathBySight(std::vector<NetNode*>& path) const
{
    if (path.size() < 3)
        return;
    const std::vector<NetNode*> w = path;
    const std::size_t n = w.size();
    path.clear();
    path.push_back(w[0]);
    const float diagonal = std::sqrt(m_CellX * m_CellX + m_CellY * m_CellY);
    const float maxClimb = std::sin(0.0872665f);
    std::size_t kept = 0;
    for (std::size_t i = 2; i < n - 1;) {
        const D3DXVECTOR3 last = path.back()->m_Position;
        D3DXVECTOR3 d = w[i]->m_Position - last;
        const float length = PathLength(d);
        if (length <= diagonal) {
            ++i;
            continue;
        }
        d /= length;
        if (std::fabs(d.z) > maxClimb) {
            path.push_back(w[i]);
            kept = i;
            ++i;
            continue;
        }
        const int samples = static_cast<int>(std::ceil(length / diagonal));
        if (samples <= 1) {
            ++i;
            continue;
        }
        bool clear = true;
        for (int k = 1; k < samples && clear; ++k)
            clear = IsOnCompleteCell(last + d * (static_cast<float>(k) * (length / static_cast<float>(samples))));
        if (clear) {
            ++i;
            continue;
        }
        if (i >= 2 && i - 2 > kept)
            path.push_back(w[i - 2]);
        if (i - 1 > kept)
            path.push_back(w[i - 1]);
        path.push_back(w[i]);
        for (std::size_t j = i + 1; j <= i + 2 && j < n; ++j)
            path.push_back(w[j]);
        kept = i + 2;
        i += 3;
    }
    path.push_back(w[n - 1]);
}

bool RegularNet::FindPathFromPosition(const D3DXVECTOR3& position, NetNode* target, std::vector<NetNode*>& path,
                                      bool smooth)
{
    // Standing on the target is a path of that node alone; the corner search
    // has no direction to face there.
    if (target && target->m_Position == position) {
        path.push_back(target);
        return true;
    }
    // The node found can be the target itself. FindPath refuses equal nodes, so that case is
    // answered here with a one-node path.
    NetNode* start = NearestNodeToward(position, target);
    if (!start)
        return false;
    if (start == target) {
        path.push_back(target);
        return true;
    }
    return FindPath(start, target, path, smooth);
}

// Needs CollectNodes to have filled the node list. It runs one full unsmoothed search from node 0
// to each other node and stops at the first failure.
bool RegularNet::AllNodeReachable()
{
    if (m_Nodes.empty()) {
        LogPrintf(&g_Log, "Error at RegularNet::AllNodeReachable nodes list is empty.\n");
        return false;
    }
    std::vector<NetNode*> scratch;
    for (std::size_t i = 1; i < m_Nodes.size(); ++i) {
        scratch.clear();
        if (!FindPath(m_Nodes[0], m_Nodes[i], scratch, false)) {
            LogPrintf(&g_Log, "Warning not all nodes are reachable.\n");
            return false;
        }
    }
    return true;
}

// Tests count evenly spaced points after from, up to and including to, but not from itself. From x
// = 0 to 4 with count 4 it tests 1, 2, 3 and 4.
bool RegularNet::IsSegmentOnSurface(const D3DXVECTOR3& from, const D3DXVECTOR3& to, int count) const
{
    if (count <= 0)
        return true;
    const D3DXVECTOR3 step = (to - from) / static_cast<float>(count);
    D3DXVECTOR3 point = from;
    for (int k = 1; k <= count; ++k) {
        point += step;
        if (!IsOnCompleteCell(point))
            return false;
    }
    return true;
}
