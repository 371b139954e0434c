// The generated units package and its walk grid through the walk grid's own
// code: the shipped file loads against the shipped surface and lets people
// get from one end of town to the other.
#include "Scene/GeomObject.h"
#include "Scene/SceneFixture.h"
#include "Units/NetSurface.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include <filesystem>
#include "TestPaths.h"

namespace UnitsTest::units_walk_grid_test {
namespace {

const std::filesystem::path kScene = std::filesystem::path(BC_BINARY_DIR) / "generated" / "scene";

class UnitsWalkGridTest : public SceneTest::SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        AddFile("units.sss", TestSupport::TempDir::Read(kScene / "units.sss"));
        AddFile("Unit_walk01.bin", TestSupport::TempDir::Read(kScene / "Unit_walk01.bin"));
        m_pScene->Load("units.sss", nullptr);
        m_pWalk = m_pScene->GetGeomObject("Unit_walk01");
        ASSERT_NE(m_pWalk, nullptr);
    }

    GeomObject* m_pWalk = nullptr;
};

TEST_F(UnitsWalkGridTest, ShippedGridLoadsAgainstTheShippedSurface)
{
    // Casting the grid here instead takes the engine some 25 seconds, which
    // is why the file ships; it must pass the hash and cell count checks.
    TestSupport::LogCapture log;
    NetSurface shipped;
    ASSERT_TRUE(shipped.Load("Unit_walk01.bin", m_pWalk, 200, 200)) << log.Text();
    EXPECT_TRUE(shipped.IsValid());
    const RegularNet& net = shipped.GetNet();
    EXPECT_EQ(net.GetWidthCells(), 200);
    EXPECT_EQ(net.GetHeightCells(), 200);
    EXPECT_GT(net.GetNodeCount(), 4000);
    // Most nodes lie inside the surface with all eight neighbours.
    int inner = 0;
    for (const NetNode* n : net.GetNodes())
        inner += n->GetLinkCount() == 8 ? 1 : 0;
    EXPECT_GT(inner, net.GetNodeCount() / 3);
    EXPECT_EQ(log.Text().find("rror"), std::string::npos) << log.Text();
}

TEST_F(UnitsWalkGridTest, PeopleCanWalkFromTheHillToThePointAndTheHarbour)
{
    NetSurface surface;
    ASSERT_TRUE(surface.Load("Unit_walk01.bin", m_pWalk, 200, 200));
    // Far corners of the town: the water tower road on the hill, the path
    // out to the rocky point, the quay and the west end of the main street.
    const D3DXVECTOR3 places[] = {{16800.0f, -17600.0f, 0.0f},
                                  {-15200.0f, 22600.0f, 0.0f},
                                  {8000.0f, 11000.0f, 0.0f},
                                  {-23000.0f, 200.0f, 0.0f}};
    std::vector<NetNode*> nodes;
    for (const D3DXVECTOR3& p : places) {
        NetNode* n = surface.GetNet().NearestNode(p);
        ASSERT_NE(n, nullptr);
        EXPECT_LT(std::hypot(n->GetPosition().x - p.x, n->GetPosition().y - p.y), 800.0f)
            << "no walk grid near " << p.x << ", " << p.y;
        nodes.push_back(n);
    }
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        std::vector<NetNode*> path;
        EXPECT_TRUE(surface.FindPath(nodes[0], nodes[i], path, false)) << "no way to place " << i;
        EXPECT_FALSE(path.empty());
    }
}

} // namespace
} // namespace UnitsTest::units_walk_grid_test
