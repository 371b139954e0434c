// The generated town at the highest quality with every part on: people,
// bats, pond, leaves and grass set up, and frames that show the town and
// log no problem.
#include "TownFixture.h"

#include "SpecialEffects/GrassController.h"
#include "SpecialEffects/LeavesController.h"
#include "Units/BoidArea.h"
#include "Units/UnitController.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace town_scene_parts_test {

namespace {

class TownScenePartsTest : public TestSupport::TownFixture<CProductScene>
{
};

TEST_F(TownScenePartsTest, EveryPartJoinsAndTheFramesShowTheTown)
{
    TestSupport::LogCapture log;
    Compose(4);
    EXPECT_TRUE(m_pProduct->GetUnits().GetController()->IsInitialized());
    EXPECT_FALSE(m_pProduct->GetUnits().GetUnitGeometry().empty());
    EXPECT_EQ(m_pProduct->GetBats().GetFlock()->GetBoidCount(), 20);
    EXPECT_EQ(m_pProduct->GetQuality().m_nWaterMode, 2);
    EXPECT_EQ(m_pProduct->GetVegetation().GetLeaves()->GetLeavesCount(), 7);
    EXPECT_GT(m_pProduct->GetVegetation().GetGrass()->GetAreaCount(), 0);

    for (double t : {5.0, 5.05, 5.1}) {
        m_Clock.m_Time = t;
        DrawFrame();
    }
    std::size_t lit = 0;
    const std::vector<std::uint32_t> pixels = ReadTarget();
    for (std::uint32_t pixel : pixels)
        if (((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) > 24)
            ++lit;
    EXPECT_GT(lit, pixels.size() / 2);
    // Problem lines, except the unit manager's clone complaints: a second
    // load in one process (an earlier test's) leaves the units' script
    // unable to find its first people to clone; the program loads once.
    std::istringstream lines(log.Text());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("UnitManager::Clone") != std::string::npos)
            continue;
        for (const char* problem : {"SCENE:", "ERROR", "Error", "EXCEPTION", "FAILED"})
            EXPECT_EQ(line.find(problem), std::string::npos) << line;
    }
}

} // namespace

} // namespace town_scene_parts_test
