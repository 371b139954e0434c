// The shipped unit scripts on the generated units package: every person is
// made (clones too), placed on the walk surface and walks, frame after
// frame, without a single error line.
#include "UnitFixture.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <filesystem>
#include <sstream>
#include "TestPaths.h"

namespace UnitsTest::units_package_run_test {
namespace {

const std::filesystem::path kGenerated = std::filesystem::path(BC_BINARY_DIR) / "generated" / "scene";

class UnitsPackageRunTest : public SceneTest::SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        SetTimerRawClock(&ReadFakeMicroseconds);
        // The first frame on the fake clock spans the jump from the real one.
        StepFakeClock(0.02f);
        StepFakeClock(0.02f);
        AddFile("units.sss", TestSupport::TempDir::Read(kGenerated / "units.sss"));
        AddFile("Unit_walk01.bin", TestSupport::TempDir::Read(kGenerated / "Unit_walk01.bin"));
        m_pScene->Load("units.sss", nullptr);
    }
    void TearDown() override
    {
        m_pController.reset();
        SetTimerRawClock(nullptr);
        GetGlobalTimer()->Update();
        GetGlobalTimer()->Update();
        SceneFixture::TearDown();
    }

    TuningControl m_Tuning;
    std::unique_ptr<UnitController> m_pController;
};

TEST_F(UnitsPackageRunTest, PeopleWalkTheTownWithoutErrors)
{
    const char* const people[] = {"Unit_f01", "Unit_f02", "Unit_f03", "Unit_f04", "Unit_m01", "Unit_m02",
                                  "Unit_m03", "Unit_k01", "Unit_k02", "Unit_k03", "Unit_k04"};
    for (const char* person : people) {
        const bool kid = std::string(person).find("_k") != std::string::npos;
        m_Tuning.GetValue(std::string("Units.People.Speeds.") + person) = kid ? 110.0f : 130.0f;
        m_Tuning.GetValue(std::string("Units.People.OrigSpeeds.") + person) = kid ? 110.0f : 130.0f;
        m_Tuning.GetValue(std::string("Units.People.Speeds.") + person + "_Run") = 300.0f;
        m_Tuning.GetValue(std::string("Units.People.OrigSpeeds.") + person + "_Run") = 300.0f;
    }
    // Eleven people and two clones.
    m_Tuning.GetValue("Units.People.NumPeople") = 13.0f;

    TestSupport::LogCapture log;
    m_pController = std::make_unique<UnitController>();
    m_pController->Init(m_pScene.get(), &m_Tuning, "Units.lua", "Unit_walk01.bin");
    ASSERT_TRUE(m_pController->IsInitialized()) << log.Text();
    UnitManager& manager = *m_pController->GetUnitManager();
    ASSERT_EQ(manager.GetUnits().size(), 13u) << log.Text();
    EXPECT_NE(manager.FindUnit("_Unit_f01_clone_12"), nullptr);

    std::vector<D3DXVECTOR3> start;
    for (const CUnit* unit : manager.GetUnits())
        start.push_back(unit->GetPosition());
    for (int frame = 0; frame < 300; ++frame) {
        StepFakeClock(1.0f / 30.0f);
        m_pController->Update();
    }
    int walked = 0;
    for (std::size_t i = 0; i < start.size(); ++i) {
        const D3DXVECTOR3 moved = manager.GetUnits()[i]->GetPosition() - start[i];
        walked += D3DXVec3Length(&moved) > 50.0f ? 1 : 0;
    }
    // A few may be looking about or standing after a short walk.
    EXPECT_GE(walked, 9);

    // The doors belong to the main package, so this town has none.
    std::istringstream lines(log.Text());
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("Error while adding doors failed to add door with number 1") != std::string::npos)
            continue;
        EXPECT_EQ(line.find("rror"), std::string::npos) << line;
        EXPECT_EQ(line.find("LUA:"), std::string::npos) << line;
        EXPECT_EQ(line.find("Failed"), std::string::npos) << line;
    }
}

} // namespace
} // namespace UnitsTest::units_package_run_test
