// Grid lookups and node collections: node at a point, ground heights,
// projection onto the surface, nearest nodes, random choices.
#include "GridFixtures.h"

#include "Platform/Random.h"
#include "support/LogCapture.h"
#include "support/MemoryStorage.h"
#include "Utils/Storage.h"

#include <gtest/gtest.h>

#include <set>

namespace UnitsTest::grid_queries_test {
namespace {

class GridQueriesTest : public ::testing::Test
{
protected:
    void SetUp() override { Storage::GetMainStorage()->AddStorage(&m_Files, true); }
    void TearDown() override { Storage::GetMainStorage()->RemoveStorage(&m_Files); }

    // A valid surface over the map.
    void LoadSurface(const std::vector<std::string>& map, float cell = 1.0f,
                     float (*height)(int, int) = nullptr)
    {
        m_Files.Add("Map.bin", MapFileBytes(map, cell, height));
        ASSERT_TRUE(m_Surface.Load("Map.bin", nullptr, 0, 0));
    }

    TestSupport::CMemoryStorage m_Files;
    NetSurface m_Surface;
};

TEST_F(GridQueriesTest, NodeAtAPointProbesAroundItsCell)
{
    LoadSurface({"..#", "##.", "#.."});
    const RegularNet& net = m_Surface.GetNet();
    // Exactly on a grid point: that node.
    EXPECT_EQ(m_Surface.GetNodeAt(1.0f, 1.0f), net.GetNode(1, 1));
    // Cell (0,0) has no (0,0) corner: (r + 1, c) comes first.
    EXPECT_EQ(m_Surface.GetNodeAt(0.5f, 0.5f), net.GetNode(1, 0));
    // Cell (0,1): (0,1) and (1,1)... (1,1) is the second probe.
    EXPECT_EQ(m_Surface.GetNodeAt(1.5f, 0.5f), net.GetNode(1, 1));
    EXPECT_EQ(m_Surface.GetNodeAt(40.0f, 40.0f), nullptr);
}

TEST_F(GridQueriesTest, HeightOnAPlanarCellIsThePlane)
{
    // z = 2x + 3y + 1 on cells of 2 x 2.
    LoadSurface({"###", "###"}, 2.0f, [](int r, int c) { return 2.0f * (2.0f * c) + 3.0f * (2.0f * r) + 1.0f; });
    for (const auto& p : std::vector<std::pair<float, float>>{{0.1f, 1.9f}, {1.9f, 0.1f}, {1.0f, 1.0f}, {3.3f, 0.7f}}) {
        D3DXVECTOR3 out(0.0f, 0.0f, 0.0f);
        ASSERT_TRUE(m_Surface.GetHeightAt(p.first, p.second, &out));
        EXPECT_NEAR(out.z, 2.0f * p.first + 3.0f * p.second + 1.0f, 1e-4f);
        EXPECT_FLOAT_EQ(out.x, p.first);
        EXPECT_FLOAT_EQ(out.y, p.second);
    }
}

TEST_F(GridQueriesTest, HeightOnASplitCellTakesTheTriangleOfThePoint)
{
    // Only corner C (1,1) is raised: triangle A,B,C is the plane z = y, and
    // triangle A,D,C the plane z = x.
    LoadSurface({"##", "##"}, 1.0f, [](int r, int c) { return (r == 1 && c == 1) ? 1.0f : 0.0f; });
    struct Case
    {
        float x, y, z;
    };
    for (const Case& c : std::vector<Case>{{0.75f, 0.25f, 0.25f}, {0.25f, 0.75f, 0.25f}, {0.9f, 0.6f, 0.6f},
                                           {0.6f, 0.9f, 0.6f}, {0.5f, 0.5f, 0.5f}}) {
        D3DXVECTOR3 out;
        ASSERT_TRUE(m_Surface.GetHeightAt(c.x, c.y, &out));
        EXPECT_NEAR(out.z, c.z, 1e-5f) << c.x << "," << c.y;
    }
    D3DXVECTOR3 untouched(7.0f, 7.0f, 7.0f);
    EXPECT_FALSE(m_Surface.GetHeightAt(1.5f, 0.5f, &untouched));
    EXPECT_EQ(untouched, D3DXVECTOR3(7.0f, 7.0f, 7.0f));
}

TEST_F(GridQueriesTest, ProjectionAcceptsAPointJustBeyondTheEdgeWithoutMovingIt)
{
    LoadSurface({"###", "###"}, 1.0f, [](int, int) { return 2.0f; });
    D3DXVECTOR3 inside(0.5f, 0.5f, 9.0f);
    EXPECT_TRUE(m_Surface.ProjectOnSurface(0.5f, 0.5f, &inside));
    EXPECT_FLOAT_EQ(inside.z, 2.0f);
    // One cell beyond the last node in x: distance 1 <= cell x + cell y.
    D3DXVECTOR3 beyond(3.0f, 1.0f, 2.0f);
    EXPECT_TRUE(m_Surface.ProjectOnSurface(3.0f, 1.0f, &beyond));
    EXPECT_EQ(beyond, D3DXVECTOR3(3.0f, 1.0f, 2.0f));
    D3DXVECTOR3 far(6.0f, 1.0f, 2.0f);
    EXPECT_FALSE(m_Surface.ProjectOnSurface(6.0f, 1.0f, &far));
}

TEST(GridNearestNode, RingScanTakesTheFirstRowBeforeTheLastRow)
{
    const std::vector<std::string> map = {"#####", "#...#", "#...#", "#...#", "#####"};
    RegularNet net;
    BuildNet(net, map);
    const D3DXVECTOR3 middle(2.5f, 2.5f, 0.0f);
    // The cell (2,2) and the first ring are empty; the second ring starts at (0,0).
    EXPECT_EQ(net.NearestNode(middle), net.GetNode(0, 0));

    std::vector<std::string> withoutCorner = map;
    withoutCorner[0][0] = '.';
    RegularNet net2;
    BuildNet(net2, withoutCorner);
    // Per column the ring's first row, then its last row: (4,0) before (0,1).
    EXPECT_EQ(net2.NearestNode(middle), net2.GetNode(4, 0));
    EXPECT_EQ(net2.NearestNode(D3DXVECTOR3(1.0f, 0.0f, 0.0f)), net2.GetNode(0, 1));
}

TEST(GridNearestNode, FarOutsideTakesTheClosestNode)
{
    RegularNet net;
    BuildNet(net, {"#..", "...", "..#"});
    EXPECT_EQ(net.NearestNode(D3DXVECTOR3(50.0f, 40.0f, 0.0f)), net.GetNode(2, 2));
    EXPECT_EQ(net.NearestNode(D3DXVECTOR3(-50.0f, -40.0f, 0.0f)), net.GetNode(0, 0));
    RegularNet empty;
    EXPECT_EQ(empty.NearestNode(D3DXVECTOR3(0.0f, 0.0f, 0.0f)), nullptr);
}

TEST(GridNearestNode, TowardATargetPrefersTheFacingCorner)
{
    RegularNet net;
    BuildNet(net, {"####", "####", "####"});
    NetNode* target = net.GetNode(2, 3);
    // On a corner node: that node, whatever the target.
    EXPECT_EQ(net.NearestNodeToward(D3DXVECTOR3(1.0f, 1.0f, 0.0f), target), net.GetNode(1, 1));
    EXPECT_EQ(net.NearestNodeToward(D3DXVECTOR3(1.0f, 1.0f, 0.0f), net.GetNode(0, 0)), net.GetNode(1, 1));
    EXPECT_EQ(net.NearestNodeToward(D3DXVECTOR3(0.5f, 0.5f, 0.0f), target), net.GetNode(1, 1));
    EXPECT_EQ(net.NearestNodeToward(D3DXVECTOR3(0.5f, 0.5f, 0.0f), net.GetNode(0, 0)), net.GetNode(0, 0));
    // The target's own position: nothing to face.
    EXPECT_EQ(net.NearestNodeToward(target->m_Position, target), nullptr);
}

TEST(GridRandom, RingChoicesStayInsideTheRing)
{
    RegularNet net;
    BuildNet(net, {"#####", "#####", "#####", "#####", "#####"});
    const D3DXVECTOR3 centre(2.0f, 2.0f, 0.0f);
    EXPECT_EQ(net.GetRandomNodeInRing(centre, 3.0f, 2.0f), nullptr);
    Platform::SRand(7);
    std::set<const NetNode*> seen;
    for (int i = 0; i < 200; ++i) {
        const NetNode* node = net.GetRandomNodeInRing(centre, 0.0f, 1.4143f);
        ASSERT_NE(node, nullptr);
        seen.insert(node);
        EXPECT_LE(std::abs(node->m_Position.x - 2.0f), 1.0f);
        EXPECT_LE(std::abs(node->m_Position.y - 2.0f), 1.0f);
    }
    EXPECT_EQ(seen.size(), 9u);
    // A ring that only the last row or column would reach finds nothing:
    // those grid points are never candidates.
    EXPECT_EQ(net.GetRandomNodeInRing(D3DXVECTOR3(4.0f, 4.0f, 0.0f), 0.0f, 0.5f), nullptr);
}

TEST(GridCollections, PositionCollectionsGrowByRepeatedCalls)
{
    RegularNet net;
    BuildNet(net, {"###", "###"});
    net.AddNodesToCollectionByPosition("square", D3DXVECTOR3(0.0f, 0.0f, 0.0f), 1.0f);
    ASSERT_NE(net.FindCollection("square"), nullptr);
    EXPECT_EQ(net.FindCollection("square")->GetNodes().size(), 3u);
    net.AddNodesToCollectionByPosition("square", D3DXVECTOR3(0.0f, 0.0f, 0.0f), 1.0f);
    EXPECT_EQ(net.FindCollection("square")->GetNodes().size(), 6u);
    EXPECT_EQ(net.FindCollection("Square"), nullptr);
    EXPECT_EQ(net.GetRandomNodeFromCollection("none"), nullptr);
    net.AddNodeToCollection("one", net.GetNode(1, 2));
    EXPECT_EQ(net.GetRandomNodeFromCollection("one"), net.GetNode(1, 2));

    TestSupport::LogCapture log;
    net.AddNodesToCollectionByBoundingBox("box", nullptr);
    EXPECT_EQ(log.Text(), "NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n");
    EXPECT_TRUE(net.FindCollection("box")->GetNodes().empty());
    net.DeleteCollections();
    EXPECT_TRUE(net.GetCollections().empty());
}

TEST(GridCells, DegenerateGridsPlaceNoPoint)
{
    // A grid without cells (generated with 0 cells) divides by zero cell
    // sizes; lookups must still find nothing instead of misbehaving.
    RegularNet net;
    net.InitGrid(0.0f, 0.0f, 0.0f, 0.0f, 1, 1);
    EXPECT_EQ(net.NearestNode(D3DXVECTOR3(0.0f, 0.0f, 0.0f)), nullptr);
    EXPECT_FALSE(net.IsOnCompleteCell(D3DXVECTOR3(1.0f, 1.0f, 0.0f)));
    EXPECT_EQ(net.GetRandomNodeInRing(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 0.0f, 5.0f), nullptr);
    EXPECT_EQ(net.GetRandomNode(), nullptr);
}

} // namespace
} // namespace UnitsTest::grid_queries_test
