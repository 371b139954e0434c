// Generating the walkable grid from a scene object by downward rays: a
// package with a ground of two meshes (a floor and a raised platform) and a
// blocking box, loaded into a scene.
#include "GridFixtures.h"

#include "Scene/GeomObject.h"
#include "Scene/SceneFixture.h"
#include "scenepack/ScenePackageWriter.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace UnitsTest::surface_generate_test {
namespace {

using namespace ScenePackWriter;

// A horizontal square from (x0, y0) to (x1, y1) at height z, facing up.
void AddSquare(CScenePackageWriter& writer, const std::string& object, float x0, float y0, float x1, float y1,
               float z)
{
    // Indices 0,1,2 and 0,2,3 split the square into two triangles; all normals point up.
    writer.AddMesh(object, {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, std::vector<Vec3>(4, Vec3{0, 0, 1}),
                   {}, {0, 1, 2, 0, 2, 3}, "Ground");
}

class SurfaceGenerateTest : public SceneTest::SceneFixture
{
protected:
    // Walk is an 8 x 8 floor at z 0 plus a 3 x 3 platform at z 2 from (4.5, 0.5), both added to
    // Walk, so it has two meshes. Blocker is a 1 x 1 square at z 1 around (2, 6).
    void SetUp() override
    {
        SceneFixture::SetUp();
        CScenePackageWriter writer;
        writer.AddMaterial("Ground");
        AddSquare(writer, "Walk", 0.0f, 0.0f, 8.0f, 8.0f, 0.0f);
        AddSquare(writer, "Walk", 4.5f, 0.5f, 7.5f, 3.5f, 2.0f);
        AddSquare(writer, "Blocker", 1.5f, 5.5f, 2.5f, 6.5f, 1.0f);
        AddFile("walk.sss", writer.Serialize());
        m_pScene->Load("walk.sss", nullptr);
        m_pWalk = m_pScene->GetGeomObject("Walk");
        m_pBlocker = m_pScene->GetGeomObject("Blocker");
        ASSERT_TRUE(m_pWalk && m_pBlocker);
        ASSERT_EQ(m_pWalk->GetNumMeshes(), 2u);
    }

    GeomObject* m_pWalk = nullptr;
    GeomObject* m_pBlocker = nullptr;
};

TEST_F(SurfaceGenerateTest, NodesSitOnTheTopmostSurfaceUnderEachGridPoint)
{
    NetSurface surface;
    // A null blocking object is accepted and ignored.
    surface.AddBlockingObject(nullptr);
    // 8 units over 4 cells makes each cell 2, so column c sits at x = 2c and row r at y = 2r.
    ASSERT_TRUE(surface.Generate(m_pWalk, 4, 4));
    EXPECT_TRUE(surface.IsValid());
    EXPECT_EQ(surface.GetSourceObject(), m_pWalk);
    const RegularNet& net = surface.GetNet();
    EXPECT_FLOAT_EQ(net.GetCellX(), 2.0f);
    EXPECT_FLOAT_EQ(net.GetOriginY(), 0.0f);
    struct Case
    {
        int row, column;
        float z;
    };
    // (1,3) is at x 6, y 2, inside the platform, so its ray stops at z 2; the other points miss
    // the platform and reach the floor at 0.
    for (const Case& c : std::vector<Case>{{1, 1, 0.0f}, {1, 3, 2.0f}, {3, 1, 0.0f}, {3, 3, 0.0f}, {2, 2, 0.0f}}) {
        const NetNode* node = net.GetNode(c.row, c.column);
        ASSERT_NE(node, nullptr) << c.row << "," << c.column;
        EXPECT_FLOAT_EQ(node->m_Position.z, c.z) << c.row << "," << c.column;
        EXPECT_FLOAT_EQ(node->m_Position.x, 2.0f * float(c.column));
    }
    EXPECT_FLOAT_EQ(surface.GetMaxHeight(), 2.0f);
    // (1,1) is surrounded on all sides, so it has all 8 links.
    EXPECT_EQ(net.GetNode(1, 1)->GetLinkCount(), 8);
    D3DXVECTOR3 ground;
    // (3,3) is outside the platform, so the height there is the floor's.
    ASSERT_TRUE(surface.GetHeightAt(3.0f, 3.0f, &ground));
    EXPECT_FLOAT_EQ(ground.z, 0.0f);
}

TEST_F(SurfaceGenerateTest, BlockingObjectsRemoveTheNodesUnderThem)
{
    NetSurface surface;
    surface.AddBlockingObject(m_pBlocker);
    ASSERT_TRUE(surface.Generate(m_pWalk, 4, 4));
    // Row 3, column 1 is the point (2, 6), under the blocker's 1.5-2.5 by 5.5-6.5 square, so no
    // node is made there.
    EXPECT_EQ(surface.GetNet().GetNode(3, 1), nullptr);
    EXPECT_NE(surface.GetNet().GetNode(3, 2), nullptr);
    EXPECT_NE(surface.GetNet().GetNode(2, 1), nullptr);
    // The removed node is not linked from its neighbours.
    for (const NodeLink& link : surface.GetNet().GetNode(2, 1)->GetLinks())
        EXPECT_FALSE(link.m_pTarget->m_Position.x == 2.0f && link.m_pTarget->m_Position.y == 6.0f);
}

TEST_F(SurfaceGenerateTest, ZeroCellsAndMissingObjects)
{
    NetSurface empty;
    // Zero cells still yield a valid surface, just without nodes.
    ASSERT_TRUE(empty.Generate(m_pWalk, 0, 4));
    EXPECT_TRUE(empty.IsValid());
    EXPECT_EQ(empty.GetNet().GetNodeCount(), 0);
    EXPECT_EQ(empty.GetNodeAt(1.0f, 1.0f), nullptr);

    TestSupport::LogCapture log;
    NetSurface none;
    // A missing object is refused and leaves the surface invalid.
    EXPECT_FALSE(none.Generate(nullptr, 4, 4));
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(log.Text(), "Error while generating surface. Object to generate surface does not exist.\n");
}

TEST_F(SurfaceGenerateTest, CellCountsAreBoundedAsGridFilesAre)
{
    // A script or a tuned value asking for a million cells a side would cast
    // a trillion rays; the grid is held to what a grid file can carry.
    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
        bool logged;
    };
    const Case cases[] = {
        {RegularNet::kMaxFileCells, 2, RegularNet::kMaxFileCells, 2, false},
        {1000000, 2, RegularNet::kMaxFileCells, 2, true},
        {2, 2000000000, 2, RegularNet::kMaxFileCells, true},
        {-5, 3, 0, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        TestSupport::LogCapture log;
        NetSurface surface;
        ASSERT_TRUE(surface.Generate(m_pWalk, c.width, c.height));
        EXPECT_EQ(surface.GetNet().GetWidthCells(), c.expectedWidth);
        EXPECT_EQ(surface.GetNet().GetHeightCells(), c.expectedHeight);
        // A warning is logged only when a count was changed, and it names the object.
        EXPECT_EQ(log.Text().find("Warning: surface of Walk: ") == 0, c.logged) << log.Text();
    }
}

TEST_F(SurfaceGenerateTest, SavedGridOfATwoMeshObjectLoadsBack)
{
    NetSurface generated;
    ASSERT_TRUE(generated.Generate(m_pWalk, 4, 4));
    TestSupport::TempDir dir;
    const std::string path = (dir.Path() / "Walk.bin").string();
    ASSERT_TRUE(generated.Save(path));
    std::ifstream in(path, std::ios::binary);
    // The saved bytes are put into the scene's storage so Load can find them by name.
    AddFile("Walk.bin", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));

    NetSurface loaded;
    // Requesting width 4 matches the generated grid; 0 for height accepts any.
    ASSERT_TRUE(loaded.Load("Walk.bin", m_pWalk, 4, 0));
    ASSERT_EQ(loaded.GetNet().GetNodeCount(), generated.GetNet().GetNodeCount());
    // Nodes are compared index by index, so the loaded list must come out in the same order as the
    // generated one.
    for (int i = 0; i < loaded.GetNet().GetNodeCount(); ++i)
        EXPECT_EQ(loaded.GetNet().GetNodeByIndex(i)->m_Position, generated.GetNet().GetNodeByIndex(i)->m_Position);
    // The file of a two-mesh object carries the hash 0, 0, 0.
    EXPECT_EQ(HashObject(m_pWalk), MeshHash(0, 0, 0));
}

} // namespace
} // namespace UnitsTest::surface_generate_test
