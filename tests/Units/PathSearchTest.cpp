// Path search over the walkable grid: waves, trace back and thinning.
#include "GridFixtures.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <utility>

namespace UnitsTest::path_search_test {
namespace {

using Cells = std::vector<std::pair<int, int>>;

// The (row, column) of each node of a path (cell size 1, origin 0).
Cells CellsOf(const std::vector<NetNode*>& path)
{
    Cells cells;
    for (const NetNode* node : path)
        cells.emplace_back(int(node->m_Position.y), int(node->m_Position.x));
    return cells;
}

bool Linked(const NetNode* a, const NetNode* b)
{
    for (const NodeLink& link : a->GetLinks())
        if (link.m_pTarget == b)
            return true;
    return false;
}

TEST(PathSearch, NeighboursGiveStartAndTarget)
{
    RegularNet net;
    BuildNet(net, {"###", "###"});
    std::vector<NetNode*> path;
    ASSERT_TRUE(net.FindPath(net.GetNode(0, 0), net.GetNode(1, 1), path, true));
    EXPECT_EQ(CellsOf(path), (Cells{{0, 0}, {1, 1}}));
    std::vector<NetNode*> untouched{net.GetNode(1, 2)};
    EXPECT_FALSE(net.FindPath(net.GetNode(0, 0), net.GetNode(0, 0), untouched, true));
    EXPECT_FALSE(net.FindPath(nullptr, net.GetNode(0, 0), untouched, true));
    EXPECT_EQ(untouched.size(), 1u);
}

TEST(PathSearch, StringPullingThinsStraightAndDiagonalPaths)
{
    RegularNet row;
    BuildNet(row, {"##########", "##########"});
    std::vector<NetNode*> raw, thinned;
    ASSERT_TRUE(row.FindPath(row.GetNode(0, 0), row.GetNode(0, 9), raw, false));
    // Unthinned: every node stepped through, the target's wave + 1 long.
    EXPECT_EQ(raw.size(), std::size_t(row.GetNode(0, 9)->GetWave() + 1));
    EXPECT_EQ(raw.size(), 10u);
    ASSERT_TRUE(row.FindPath(row.GetNode(0, 0), row.GetNode(0, 9), thinned, true));
    EXPECT_EQ(CellsOf(thinned), (Cells{{0, 0}, {0, 2}, {0, 4}, {0, 6}, {0, 8}, {0, 9}}));

    RegularNet square;
    BuildNet(square, std::vector<std::string>(6, "######"));
    std::vector<NetNode*> diagonal;
    ASSERT_TRUE(square.FindPath(square.GetNode(0, 0), square.GetNode(5, 5), diagonal, false));
    // Inner nodes (8 links) are cheaper predecessors than edge nodes.
    EXPECT_EQ(CellsOf(diagonal), (Cells{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}));
    square.StringPull(diagonal);
    EXPECT_EQ(CellsOf(diagonal), (Cells{{0, 0}, {2, 2}, {4, 4}, {5, 5}}));
}

TEST(PathSearch, GoesRoundAWall)
{
    RegularNet net;
    BuildNet(net, {"##.##",
                   "##.##",
                   "##.##",
                   "##.##",
                   "#####"});
    std::vector<NetNode*> path;
    ASSERT_TRUE(net.FindPath(net.GetNode(0, 0), net.GetNode(0, 4), path, false));
    EXPECT_EQ(path.front(), net.GetNode(0, 0));
    EXPECT_EQ(path.back(), net.GetNode(0, 4));
    bool throughGap = false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        throughGap |= path[i] == net.GetNode(4, 2);
        if (i > 0) {
            EXPECT_TRUE(Linked(path[i - 1], path[i])) << i;
        }
    }
    EXPECT_TRUE(throughGap);
    // Shortest in waves: 4 down, round the gap, 4 up.
    EXPECT_EQ(path.size(), std::size_t(net.GetNode(0, 4)->GetWave() + 1));
}

TEST(PathSearch, IslandsAreNotConnected)
{
    RegularNet net;
    BuildNet(net, {"##.##", "##.##"});
    std::vector<NetNode*> path{net.GetNode(0, 0)};
    EXPECT_FALSE(net.FindPath(net.GetNode(0, 0), net.GetNode(1, 4), path, true));
    EXPECT_EQ(path.size(), 1u);
    // The whole first island was visited, the second not at all.
    EXPECT_NE(net.GetNode(1, 1)->GetWave(), NetNode::kUnvisited);
    EXPECT_EQ(net.GetNode(0, 3)->GetWave(), NetNode::kUnvisited);

    TestSupport::LogCapture log;
    EXPECT_FALSE(net.AllNodeReachable());
    EXPECT_EQ(log.Text(), "Warning not all nodes are reachable.\n");
    RegularNet whole;
    BuildNet(whole, {"###", "#.#"});
    EXPECT_TRUE(whole.AllNodeReachable());
}

TEST(PathSearch, FromAPositionOnTheTargetIsThatNodeAlone)
{
    RegularNet net;
    BuildNet(net, {"###", "###"});
    std::vector<NetNode*> path;
    NetNode* target = net.GetNode(1, 2);
    ASSERT_TRUE(net.FindPathFromPosition(D3DXVECTOR3(2.0f, 1.0f, 0.0f), target, path, true));
    EXPECT_EQ(path, std::vector<NetNode*>{target});
    path.clear();
    ASSERT_TRUE(net.FindPathFromPosition(D3DXVECTOR3(0.2f, 0.1f, 0.0f), target, path, false));
    EXPECT_EQ(path.back(), target);
}

TEST(PathSearch, EqualPredecessorsFollowTheLinkOrder)
{
    RegularNet net;
    BuildNet(net, {"###", "###", "###"});
    // (1,2) reached from (0,0) in wave 2 would have (0,1)/(0,2)/(1,1)/(2,1)...
    // Mark waves by a search, then ask the predecessor of (2,2) from (0,0).
    std::vector<NetNode*> path;
    ASSERT_TRUE(net.FindPath(net.GetNode(0, 0), net.GetNode(2, 2), path, false));
    // (1,1) has all 8 links, so it wins over (1,2) and (2,1) of wave 1.
    EXPECT_EQ(net.ChoosePredecessor(net.GetNode(2, 2), net.GetNode(0, 0)), net.GetNode(1, 1));
    EXPECT_EQ(net.ChoosePredecessor(net.GetNode(1, 1), net.GetNode(0, 0)), net.GetNode(0, 0));
}

TEST(PathSearch, SegmentOnSurfaceNeedsCompleteCells)
{
    RegularNet net;
    BuildNet(net, {"####", "####", "##.#"});
    EXPECT_TRUE(net.IsSegmentOnSurface(D3DXVECTOR3(0.1f, 0.1f, 0), D3DXVECTOR3(2.9f, 0.9f, 0), 10));
    EXPECT_FALSE(net.IsSegmentOnSurface(D3DXVECTOR3(0.1f, 0.1f, 0), D3DXVECTOR3(2.5f, 1.9f, 0), 10));
    EXPECT_TRUE(net.IsSegmentOnSurface(D3DXVECTOR3(0.1f, 0.1f, 0), D3DXVECTOR3(9.0f, 9.0f, 0), 0));
}

TEST(PathSearch, ScaledPullingReportsChanges)
{
    RegularNet row;
    BuildNet(row, {"######", "######"});
    std::vector<NetNode*> path;
    ASSERT_TRUE(row.FindPath(row.GetNode(0, 0), row.GetNode(0, 5), path, false));
    ASSERT_EQ(path.size(), 6u);
    // Threshold (1 + 1) x 1 x 0.5 = 1: no pair two steps apart is closer.
    EXPECT_FALSE(row.StringPullScaled(path, 1));
    EXPECT_EQ(path.size(), 6u);
    // Threshold 3: after each removal the node that moved up starts the
    // next test.
    EXPECT_TRUE(row.StringPullScaled(path, 3));
    EXPECT_EQ(CellsOf(path), (Cells{{0, 0}, {0, 2}, {0, 4}, {0, 5}}));
}

TEST(PathSearch, SightSmoothingKeepsTheEndsAndAvoidsHoles)
{
    RegularNet net;
    BuildNet(net, {"##########",
                   "##########",
                   "#####.####",
                   "#####.####",
                   "##########",
                   "##########"});
    std::vector<NetNode*> raw, smoothed;
    ASSERT_TRUE(net.FindPath(net.GetNode(0, 0), net.GetNode(5, 9), raw, false));
    RegularNet::s_bSmoothPathBySight = true;
    const bool found = net.FindPath(net.GetNode(0, 0), net.GetNode(5, 9), smoothed, true);
    RegularNet::s_bSmoothPathBySight = false;
    ASSERT_TRUE(found);
    EXPECT_EQ(smoothed.front(), raw.front());
    EXPECT_EQ(smoothed.back(), raw.back());
    EXPECT_LT(smoothed.size(), raw.size());
    // Every kept node is a node of the raw path, in the same order.
    std::size_t at = 0;
    for (const NetNode* node : smoothed) {
        while (at < raw.size() && raw[at] != node)
            ++at;
        EXPECT_LT(at, raw.size());
    }
}

} // namespace
} // namespace UnitsTest::path_search_test
