// The walkable grid: surface files (reading, refusing, writing), the mesh
// hash rule, linking and link costs.
#include "GridFixtures.h"

#include "Graphics/ManagedBufferTest.h"
#include "Scene/GeomObjectFixture.h"
#include "support/LogCapture.h"
#include "support/MemoryStorage.h"
#include "support/TempDir.h"
#include "Utils/Storage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <set>

namespace UnitsTest::regular_net_test {
namespace {

// Each test gets its own memory storage, registered for the test's duration so ReadFile can find
// files by name.
class SurfaceFileTest : public ::testing::Test
{
protected:
    void SetUp() override { Storage::GetMainStorage()->AddStorage(&m_Files, true); }
    void TearDown() override { Storage::GetMainStorage()->RemoveStorage(&m_Files); }

    TestSupport::CMemoryStorage m_Files;
};

TEST_F(SurfaceFileTest, ReadsNodesAtTheirSlotsWithCellSizesFromTheExtents)
{
    GridFile file;
    // Records are row, column, x, y, z. The x and y of 999 are not read: a node's position comes
    // from its slot.
    file.records = {{0, 0, 999.0f, 999.0f, 1.5f}, {2, 3, 0.0f, 0.0f, -4.0f}, {3, 4, 0.0f, 0.0f, 7.0f}};
    m_Files.Add("Walk.bin", file.Bytes());

    RegularNet net;
    // The all-zero hash and widths of 0 request no particular hash or size.
    ASSERT_TRUE(net.ReadFile("Walk.bin", MeshHash(0, 0, 0), 0, 0));
    // From the nodes below, the origin is (-20, 5) and a cell is 10, so MaxX = -20 + 4 * 10 = 20
    // and MaxY = 5 + 3 * 10 = 35.
    EXPECT_FLOAT_EQ(net.GetCellX(), 10.0f);
    EXPECT_FLOAT_EQ(net.GetCellY(), 10.0f);
    EXPECT_EQ(net.GetWidthCells(), 4);
    EXPECT_EQ(net.GetHeightCells(), 3);
    EXPECT_FLOAT_EQ(net.GetMaxX(), 20.0f);
    EXPECT_FLOAT_EQ(net.GetMaxY(), 35.0f);
    // The stored x and y are not read: a node sits on its grid point.
    const NetNode* node = net.GetNode(2, 3);
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->m_Position.x, -20.0f + 3 * 10.0f);
    EXPECT_FLOAT_EQ(node->m_Position.y, 5.0f + 2 * 10.0f);
    EXPECT_FLOAT_EQ(node->m_Position.z, -4.0f);
    EXPECT_FLOAT_EQ(net.GetNode(0, 0)->m_Position.x, -20.0f);
    // The lowest and highest z come from the records' heights, -4 and 7.
    EXPECT_FLOAT_EQ(net.GetLowestZ(), -4.0f);
    EXPECT_FLOAT_EQ(net.GetHighestZ(), 7.0f);
    // A slot without a record has no node.
    EXPECT_EQ(net.GetNode(1, 1), nullptr);
}

TEST_F(SurfaceFileTest, CutAndOutOfGridRecordsAreIgnored)
{
    GridFile file;
    // Only (1,1) survives: (-1,0) has a negative row, (0,5) a column past the 4 cells, (4,0) a row
    // past the 3 cells, and (3,4), though in range, is cut short by the resize below.
    file.records = {{1, 1, 0, 0, 1.0f}, {-1, 0, 0, 0, 1.0f}, {0, 5, 0, 0, 1.0f}, {4, 0, 0, 0, 1.0f}, {3, 4, 0, 0, 2.0f}};
    std::string bytes = file.Bytes();
    bytes.resize(bytes.size() - 3);  // the last record is cut
    m_Files.Add("Cut.bin", bytes);

    RegularNet net;
    ASSERT_TRUE(net.ReadFile("Cut.bin", MeshHash(0, 0, 0), 0, 0));
    // Called before counting, as in the refusal loop, so the node list reflects what was read.
    net.CollectNodes();
    ASSERT_EQ(net.GetNodeCount(), 1);
    EXPECT_EQ(net.GetNodeByIndex(0), net.GetNode(1, 1));
    EXPECT_EQ(net.GetNode(3, 4), nullptr);
}

TEST_F(SurfaceFileTest, RefusesBadFilesWithOneLine)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        int widthCells;
        // An empty message means the refusal must log nothing.
        const char* message;  // empty: refused silently
    };
    GridFile good;
    good.widthCells = 60;
    good.records = {{0, 0, 0, 0, 0}};
    // Copies the good file and applies one change, so each case differs from an accepted file in a
    // single field.
    auto with = [&](auto change) {
        GridFile file = good;
        change(file);
        return file.Bytes();
    };
    const std::string hashWarning =
        "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n";
    const std::vector<Case> cases = {
        {"empty", "", 0, ""},
        {"short header", good.Bytes().substr(0, 30), 0, "file is shorter than its header"},
        {"format", with([](GridFile& f) { f.format = 1; }), 0, "Error while loading surface, bad surface format. \n"},
        {"version", with([](GridFile& f) { f.version = 2; }), 0,
         "Error while loading surface, bad surface file header version. \n"},
        {"hash", with([](GridFile& f) { f.hash[1] = 5; }), 0, hashWarning.c_str()},
        {"requested width", good.Bytes(), 50, hashWarning.c_str()},
        {"no cells", with([](GridFile& f) { f.widthCells = 0; }), 0, "bad grid size"},
        {"negative cells", with([](GridFile& f) { f.heightCells = -3; }), 0, "bad grid size"},
        {"huge cells", with([](GridFile& f) { f.widthCells = 2000000000; }), 0, "bad grid size"},
        {"zero extent", with([](GridFile& f) { f.extentY = 0.0f; }), 0, "bad grid size"},
        // A damaged height refuses the file, so the owner casts the grid afresh.
        {"height not a number",
         with([](GridFile& f) { f.records[0].z = std::numeric_limits<float>::quiet_NaN(); }), 0,
         "Error while loading surface \"Bad.bin\", node record 0 has no finite height. \n"},
        {"infinite height",
         with([](GridFile& f) { f.records.push_back({1, 1, 0, 0, std::numeric_limits<float>::infinity()}); }), 0,
         "Error while loading surface \"Bad.bin\", node record 1 has no finite height. \n"},
    };
    // Each case reuses the name "Bad.bin" with its own bytes and a fresh net and capture.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Files.Add("Bad.bin", c.bytes);
        TestSupport::LogCapture log;
        RegularNet net;
        EXPECT_FALSE(net.ReadFile("Bad.bin", MeshHash(0, 0, 0), c.widthCells, 0));
        net.CollectNodes();
        // A refused file must leave no nodes behind, even those read before the bad record.
        EXPECT_EQ(net.GetNodeCount(), 0);
        if (*c.message)
            EXPECT_NE(log.Text().find(c.message), std::string::npos) << log.Text();
        else
            EXPECT_EQ(log.Text(), "");
    }
    RegularNet missing;
    EXPECT_FALSE(missing.ReadFile("Missing.bin", MeshHash(0, 0, 0), 0, 0));
    // Names made from object names stay inside the storages.
    m_Files.Add("../Up.bin", good.Bytes());
    for (const char* name : {"../Up.bin", "/etc/Walk.bin"}) {
        TestSupport::LogCapture log;
        RegularNet net;
        EXPECT_FALSE(net.ReadFile(name, MeshHash(0, 0, 0), 0, 0)) << name;
        EXPECT_NE(log.Text().find("not a plain file name"), std::string::npos);
    }

    // The width the file declares, or 0, is accepted.
    m_Files.Add("Good.bin", good.Bytes());
    // 0 accepts any width; 60 matches the file's declared width.
    for (int width : {0, 60}) {
        RegularNet net;
        EXPECT_TRUE(net.ReadFile("Good.bin", MeshHash(0, 0, 0), width, 0)) << width;
    }
}

TEST_F(SurfaceFileTest, FailedLoadLeavesTheSurfaceInvalid)
{
    // The load fails because no storage holds "Missing.bin".
    NetSurface surface;
    EXPECT_FALSE(surface.Load("Missing.bin", nullptr, 0, 0));
    EXPECT_FALSE(surface.IsValid());
    EXPECT_EQ(surface.GetNodeAt(0.0f, 0.0f), nullptr);
    D3DXVECTOR3 point(1.0f, 2.0f, 3.0f);
    // An invalid surface still answers true for height and projection but leaves the point
    // unchanged.
    EXPECT_TRUE(surface.GetHeightAt(5.0f, 5.0f, &point));
    EXPECT_TRUE(surface.ProjectOnSurface(5.0f, 5.0f, &point));
    EXPECT_EQ(point, D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    EXPECT_FLOAT_EQ(surface.GetMaxHeight(), 0.0f);
    TestSupport::LogCapture log;
    // Saving an unloaded surface is refused with one line.
    EXPECT_FALSE(surface.Save("never.bin"));
    EXPECT_EQ(log.Text(), "Error while saving surface. Trying to save uninitialized surface.\n");
}

TEST_F(SurfaceFileTest, WrittenFileReadsBackColumnByColumn)
{
    // Rows "##." and "#.#" with cell size 2 give four nodes; each height is row * 10 + column, so
    // a record's z identifies its slot.
    m_Files.Add("Map.bin", MapFileBytes({"##.", "#.#"}, 2.0f, [](int r, int c) { return float(r * 10 + c); }));
    NetSurface surface;
    ASSERT_TRUE(surface.Load("Map.bin", nullptr, 0, 0));
    TestSupport::TempDir dir;
    // Saved to a real temporary directory, then read back as raw bytes.
    const std::string path = (dir.Path() / "out.bin").string();
    ASSERT_TRUE(surface.Save(path));

    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is exactly the header plus one fixed-size record per node, 4 here.
    ASSERT_EQ(bytes.size(), std::size_t(RegularNet::kHeaderBytes + 4 * RegularNet::kRecordBytes));
    // Records column by column: (0,0), (1,0), (0,1), (1,2).
    const int expected[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 2}};
    for (int i = 0; i < 4; ++i) {
        std::int32_t rc[2];
        float z;
        // Row and column are the first two int32 values of a record; z sits 16 bytes in, after the
        // unread x and y.
        std::memcpy(rc, bytes.data() + RegularNet::kHeaderBytes + i * RegularNet::kRecordBytes, 8);
        std::memcpy(&z, bytes.data() + RegularNet::kHeaderBytes + i * RegularNet::kRecordBytes + 16, 4);
        EXPECT_EQ(rc[0], expected[i][0]);
        EXPECT_EQ(rc[1], expected[i][1]);
        EXPECT_FLOAT_EQ(z, float(expected[i][0] * 10 + expected[i][1]));
    }
    m_Files.Add("Again.bin", bytes);
    NetSurface again;
    // Three columns make 2 cells wide and two rows make 1 cell high, so requesting 2 and 1 matches
    // the saved header.
    ASSERT_TRUE(again.Load("Again.bin", nullptr, 2, 1));
    EXPECT_EQ(again.GetNet().GetNodeCount(), 4);
    EXPECT_FLOAT_EQ(again.GetNet().GetCellX(), 2.0f);
}

//--- Hash rule -------------------------------------------------------------------------------------

class MeshHashTest : public SceneTest::GeomObjectFixture
{
protected:
    // The base fixture builds the scene objects first; the storage is then added on top and
    // removed before the base tears down, mirroring the order.
    void SetUp() override
    {
        GeomObjectFixture::SetUp();
        Storage::GetMainStorage()->AddStorage(&m_Files, true);
    }
    void TearDown() override
    {
        Storage::GetMainStorage()->RemoveStorage(&m_Files);
        GeomObjectFixture::TearDown();
    }
    TestSupport::CMemoryStorage m_Files;
};

TEST_F(MeshHashTest, TwoMeshesHashToZeroAndOneMeshHashesItsVertices)
{
    const ObjectPtr two = BuildBoxes("Two", {SceneTest::BoxMesh("m"), SceneTest::BoxMesh("m", 2.0f)});
    const ObjectPtr one = BuildBoxes("One", {SceneTest::BoxMesh("m")});
    // An object with two meshes hashes to 0, 0, 0; a null object gives the default hash.
    EXPECT_EQ(HashObject(two.get()), MeshHash(0, 0, 0));
    EXPECT_EQ(HashObject(nullptr), MeshHash());
    // Every coordinate of a box's corners occurs four times, so a box XORs
    // back to the seeds; a triangle does not.
    EXPECT_EQ(HashObject(one.get()), MeshHash());
    // The triangle's coordinates do not come in pairs, so its XOR does not cancel.
    ScenePackWriter::MeshData triangle;
    triangle.positions = {{0.0f, 0.0f, 0.0f}, {3.0f, 0.5f, 0.25f}, {1.0f, 2.0f, 0.0f}};
    triangle.indices = {0, 1, 2};
    triangle.material = "m";
    const ObjectPtr moved = BuildBoxes("Moved", {triangle});
    EXPECT_NE(HashObject(moved.get()), MeshHash());
    EXPECT_NE(HashObject(moved.get()), MeshHash(0, 0, 0));
    // For one mesh, the object hash is the hash of mesh 0's vertices.
    EXPECT_EQ(HashObject(one.get()), HashMeshVertices(one.get(), 0));

    // The hash-0 file loads for the two-mesh object, not for the one-mesh one.
    GridFile file;
    // The file keeps its default hash, which the two-mesh object's 0, 0, 0 matches.
    file.records = {{1, 1, 0, 0, 0}};
    m_Files.Add("Two.bin", file.Bytes());
    NetSurface forTwo, forMoved;
    EXPECT_TRUE(forTwo.Load("Two.bin", two.get(), 0, 0));
    EXPECT_EQ(forTwo.GetSourceObject(), two.get());
    // The triangle object's hash differs, so the same file is refused for it.
    EXPECT_FALSE(forMoved.Load("Two.bin", moved.get(), 0, 0));
    // Writing the triangle object's own hash into the header makes the file load for it.
    file.SetHash(HashObject(moved.get()));
    m_Files.Add("Moved.bin", file.Bytes());
    EXPECT_TRUE(forMoved.Load("Moved.bin", moved.get(), 0, 0));
}

//--- Links ---------------------------------------------------------------------------------------

TEST(RegularNetLinks, DiagonalsNeedBothOrthogonalNeighboursAndCostsFollowTargets)
{
    RegularNet net;
    // '#' marks a node and '.' an empty slot.
    BuildNet(net, {"##.",
                   "###",
                   "###",
                   "#.#"});
    struct Case
    {
        int row, column, links;
    };
    // (1,1): four orthogonal links, diagonals (0,0), (2,0), (2,2) but not
    // the empty (0,2). (3,2): only (2,2); its diagonal (2,1) needs (3,1).
    for (const Case& c : std::vector<Case>{{1, 1, 7}, {0, 0, 3}, {0, 1, 3}, {2, 1, 5}, {3, 0, 1}, {3, 2, 1}, {1, 2, 3}}) {
        const NetNode* node = net.GetNode(c.row, c.column);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetLinkCount(), c.links) << c.row << "," << c.column;
    }
    // Link order: up, right, down, left, then the diagonals.
    const NetNode* centre = net.GetNode(1, 1);
    const NetNode* order[] = {net.GetNode(0, 1), net.GetNode(1, 2), net.GetNode(2, 1), net.GetNode(1, 0),
                              net.GetNode(0, 0), net.GetNode(2, 0), net.GetNode(2, 2)};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(centre->GetLink(i).m_pTarget, order[i]) << i;
    // Asking past the count gives an empty link: null target, zero cost.
    EXPECT_EQ(centre->GetLink(7).m_pTarget, nullptr);
    EXPECT_FLOAT_EQ(centre->GetLink(7).m_Cost, 0.0f);
    // Every link costs 9 minus its target's link count.
    for (const NetNode* node : net.GetNodes())
        for (const NodeLink& link : node->GetLinks())
            EXPECT_FLOAT_EQ(link.m_Cost, 9.0f - float(link.m_pTarget->GetLinkCount()));
    // (0,1) has no up or right neighbour, so its first link is down into (1,1), which has 7 links:
    // 9 - 7 = 2.
    EXPECT_FLOAT_EQ(net.GetNode(0, 1)->GetLink(0).m_Cost, 2.0f);  // into (1,1) with 7 links

    RegularNet lonely;
    // The two nodes touch only diagonally, and a diagonal needs both orthogonal neighbours, so
    // neither is linked.
    BuildNet(lonely, {"#.", ".#"});
    EXPECT_EQ(lonely.GetNode(0, 0)->GetLinkCount(), 0);
}

TEST(RegularNetLinks, FullyLinkedNeighbourCostsOne)
{
    RegularNet net;
    BuildNet(net, {"###", "###", "###"});
    // In a full 3 x 3 grid the centre links to all 8 neighbours.
    EXPECT_EQ(net.GetNode(1, 1)->GetLinkCount(), 8);
    // (0,1) links right, down, left, then the two lower diagonals.
    EXPECT_FLOAT_EQ(net.GetNode(0, 1)->GetLink(1).m_Cost, 1.0f);
    // A corner has 3 links: a link into it costs 6.
    EXPECT_FLOAT_EQ(net.GetNode(0, 1)->GetLink(2).m_Cost, 6.0f);
}

TEST(RegularNetLinks, NodeListIsRowMajor)
{
    RegularNet net;
    // Nodes are listed row by row, left to right, skipping empty slots: (0,1), (0,3), (1,0),
    // (1,1).
    BuildNet(net, {".#.#", "##.."});
    ASSERT_EQ(net.GetNodeCount(), 4);
    const NetNode* expected[] = {net.GetNode(0, 1), net.GetNode(0, 3), net.GetNode(1, 0), net.GetNode(1, 1)};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(net.GetNodeByIndex(i), expected[i]);
    // An index past the count gives null.
    EXPECT_EQ(net.GetNodeByIndex(4), nullptr);
}

} // namespace
} // namespace UnitsTest::regular_net_test
