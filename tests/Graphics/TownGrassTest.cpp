// The shipped town's grass: its grid file is accepted for its surface (the
// engine's surface hash starts from the generator's seed words), and the
// controller grows the shipped area from the shipped settings.
#include "Graphics/GrassArea.h"
#include "Graphics/GrassController.h"

#include "Platform/Random.h"
#include "Scene/GeomObject.h"
#include "Scene/SceneFixture.h"
#include "Units/NetSurface.h"
#include "Utils/TuningControl.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace VegetationTest {
namespace {

class TownGrassTest : public SceneTest::SceneFixture
{
};

TEST_F(TownGrassTest, ShippedGridFitsItsSurfaceAndTheShippedAreaGrows)
{
    m_pScene->Load("brindlecourt.SSS", nullptr);
    GeomObject* surface = m_pScene->GetGeomObject("Grass_Surface01");
    ASSERT_NE(surface, nullptr);
    NetSurface grid;
    ASSERT_TRUE(grid.Load("Grass_Surface01.bin", surface, 60, 60));
    EXPECT_GT(grid.GetNet().GetNodeCount(), 0);

    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadControlFileStrict(BC_SOURCE_DIR "/resources/Tuning/ControlFile.txt",
                                             TuningControl::kKeepCommented));
    Platform::SRand(1);
    TestSupport::LogCapture log;
    GrassController controller(m_pScene.get(), &m_Device.Caps(), &tuning, "Grass", 4, "Ambient.Grass");
    ASSERT_EQ(controller.GetAreaCount(), 1) << log.Text();
    // Loaded, not cast: nothing about the grid in the log.
    EXPECT_EQ(log.Text().find("Error loading grass surface"), std::string::npos) << log.Text();
    EXPECT_GT(controller.GetArea(0)->GetVertexCount(), 0);
    EXPECT_FALSE(controller.GetArea(0)->GetSubAreas().empty());
}

} // namespace
} // namespace VegetationTest
