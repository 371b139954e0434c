// The unit manager and the unit's frame: adding and cloning units, their
// coroutines, deleting them, and the manager's script methods.
#include "UnitFixture.h"

#include "Scene/GeomObject.h"
#include "support/LogCapture.h"

namespace UnitsTest {
namespace {

const std::string kIdleAI = "function Unit:AI() while true do coroutine.yield() end end\n";

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

class UnitManagerTest : public UnitFixture
{
};

TEST_F(UnitManagerTest, SecondAddUnitClonesTheHierarchyUnderANumberedName)
{
    TestSupport::LogCapture log;
    Start(std::string(kScriptHeader) + kIdleAI +
              "function UnitManager:Init()\n"
              "  first = self:AddUnit('Unit_f01_Dummy01', 'Unit_f01', '_Unit_f01', 'AI')\n"
              "  second = self:AddUnit('Unit_f01_Dummy01', 'Unit_f01', '_Unit_f01', 'AI')\n"
              "end\n",
          kMinimalUtil);
    ASSERT_TRUE(m_pController->IsInitialized());
    const auto& units = Manager().GetUnits();
    ASSERT_EQ(units.size(), 2u) << log.Text();
    EXPECT_EQ(units[0]->GetName(), "_Unit_f01");
    EXPECT_EQ(units[1]->GetName(), "_Unit_f01_01");
    EXPECT_LT(units[0]->GetPriority(), units[1]->GetPriority());
    ASSERT_NE(units[1]->GetModel(), nullptr);
    EXPECT_EQ(units[1]->GetModel()->GetName(), "Unit_f01_Dummy01_01");
    ASSERT_NE(units[1]->GetGeomObject(), nullptr);
    EXPECT_EQ(units[1]->GetGeomObject()->GetName(), "Unit_f01_01");
    // The clone hangs under the cloned dummy, beside a cloned bone.
    EXPECT_EQ(units[1]->GetGeomObject()->GetParent(), units[1]->GetModel());
    EXPECT_NE(m_pScene->FindObject("Unit_f01_Bip01_01", kObjectTypeAny), nullptr);
    EXPECT_EQ(Eval("result = tostring(second == _Unit_f01_01)"), "true");
    EXPECT_GT(units[0]->GetRadius(), 0.0f);
}

TEST_F(UnitManagerTest, CoroutinesResumeInTheOrderTheyWereAdded)
{
    Start(std::string(kScriptHeader) +
              "order = ''\n"
              "function Unit:AI()\n"
              "  self:AddCoroutine('Second')\n"
              "  while true do order = order .. 'a'; coroutine.yield() end\n"
              "end\n"
              "function Unit:Second() while true do order = order .. 'b'; coroutine.yield() end end\n"
              "function UnitManager:Init() self:AddUnit('Unit_f01_Dummy01', 'Unit_f01', '_Unit_f01', 'AI') end\n",
          kMinimalUtil);
    Frames(2);
    EXPECT_EQ(Eval("result = order"), "abab");
    const auto& coroutines = Manager().GetUnits()[0]->GetCoroutines();
    ASSERT_EQ(coroutines.size(), 2u);
    EXPECT_EQ(coroutines[0].m_Name, "_Unit_f01_coroutine");
    EXPECT_EQ(coroutines[1].m_Name, "_Unit_f01_coroutine2");
}

TEST_F(UnitManagerTest, MissingAIFunctionKeepsItsEntryAndLogsEveryFrame)
{
    TestSupport::LogCapture log;
    Start(std::string(kScriptHeader) +
              "function UnitManager:Init() self:AddUnit('Unit_f01_Dummy01', 'Unit_f01', '_Unit_f01', 'Nope') end\n",
          kMinimalUtil);
    EXPECT_NE(log.Text().find("Error in CUnit::CreateCoroutine (unit: _Unit_f01, coroutine: Nope).\n"),
              std::string::npos);
    Frames(2);
    EXPECT_EQ(Count(log.Text(), "Error while updating units (coroutine _Unit_f01_coroutine).\n"), 2u);
    // A long run does not repeat the same two lines every frame.
    Frames(CUnit::kFailureLogInterval);
    EXPECT_EQ(Count(log.Text(), "Error while updating units (coroutine _Unit_f01_coroutine).\n"),
              CUnit::kLoggedFailures + 1);
    EXPECT_EQ(Manager().GetUnits()[0]->GetCoroutines().size(), 1u);
}

TEST_F(UnitManagerTest, DeletedUnitsKeepTheOrderAndAreDestroyedOnce)
{
    TestSupport::LogCapture log;
    Start(std::string(kScriptHeader) + kIdleAI +
              "function Unit:Leave()\n"
              "  coroutine.yield()\n"
              "  Manager:DeleteUnit(self:GetName())\n"
              "  while true do coroutine.yield() end\n"
              "end\n"
              "function UnitManager:Init()\n"
              "  self:AddUnit('Unit_f01_Dummy01', 'Unit_f01', '_Unit_f01', 'AI')\n"
              "  self:AddUnit('Unit_f01_Dummy01', 'Unit_f01', '_Unit_f01', 'AI')\n"
              "  self:AddUnit('Unit_f02_Dummy01', 'Unit_f02', '_Unit_f02', 'AI')\n"
              "  self:AddUnit('Unit_f02_Dummy01', 'Unit_f02', '_Unit_f02', 'Leave')\n"
              "  self:OutputDebugInfo(true)\n"
              "  self:DeleteUnit('_Unit_f01_01')\n"
              "  self:DeleteUnit('nobody')\n"
              "end\n",
          kMinimalUtil);
    std::vector<std::string> names;
    for (const CUnit* unit : Manager().GetUnits())
        names.push_back(unit->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"_Unit_f01", "_Unit_f02", "_Unit_f02_01"}));
    EXPECT_NE(log.Text().find("Error while deleting unit. No unit with name. \"nobody\"\n"), std::string::npos);

    // The unit that deletes itself from its own coroutine.
    Frames(3);
    ASSERT_EQ(Manager().GetUnits().size(), 2u);
    EXPECT_EQ(Manager().GetUnits()[1]->GetName(), "_Unit_f02");
    // Its Lua value is still there but refers to nothing now.
    EXPECT_EQ(Eval("result = tostring((_Unit_f02_01:GetName()))"), "nil");
    Eval("collectgarbage('collect')");
    m_pController.reset();
    for (const char* name : {"_Unit_f01", "_Unit_f01_01", "_Unit_f02", "_Unit_f02_01"})
        EXPECT_EQ(Count(log.Text(), std::string("\tUnit \"") + name + "\" deleted.\n"), 1u) << name;
}

TEST_F(UnitManagerTest, ScriptMethodsRefuseBadArgumentsWithTheirMessages)
{
    Start(std::string(kScriptHeader) + kIdleAI +
              "function UnitManager:Init() self:AddUnit('Unit_f01_Dummy01', 'Unit_f01', '_Unit_f01', 'AI') end\n",
          kMinimalUtil);
    struct Case
    {
        const char* chunk;
        const char* message;
        const char* result;
    };
    const Case cases[] = {
        {"result = tostring(Manager:GetUnit('ghost'))",
         "Error at function UnitManager::GetUnit no unit with name ghost.\n", "nil"},
        {"result = tostring(Manager:GetUnit({}))", "Error at function UnitManager::GetUnit bad parameter 1 expected string.\n",
         "nil"},
        {"result = tostring(Manager:Clone('_Unit_f01', '', 'AI'))",
         "Error at function UnitManager::Clone bad clone name postfix (postfix is empty string).\n", "false"},
        {"result = tostring(Manager:Clone('_Unit_f01', '_x', {}))",
         "Error at function UnitManager::Clone() bad parameter 3 string expected.\n", "false"},
        {"result = tostring((Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01')))",
         "Units Error: bad parameters at function UnitManager::AddUnit\n", "nil"},
        {"result = tostring(Manager:AddUnit('NoDummy', 'Unit_f01', '_Other', 'AI'))",
         "Error while adding unit. Unit dummy name \"NoDummy\" is incorrect\n", "nil"},
        {"Manager:SetUsageFrustumCulling(1)",
         "Error at function UnitManager::SetUsageFrustumCulling() bad parameter 1, boolean expected.\n", nullptr},
        {"Manager:SetBoundingBoxScale('big')",
         "Error at function UnitManager::SetBoundingBoxScale() bad parameter 1 number expected.\n", nullptr},
        {"result = Manager:GetCustomPathLength('none')",
         "Error at function UnitManager::GetCustomPathLength no path with name none\n", "0"},
        {"Manager:BuildCustomPath('p', 'Spiral')", "Error at function UnitManager::BuildCustomPath failed to build new "
                                                   "path, no added path points.\n",
         nullptr},
    };
    for (const Case& c : cases) {
        TestSupport::LogCapture log;
        const std::string result = Eval(std::string("result = nil\n") + c.chunk);
        EXPECT_NE(log.Text().find(c.message), std::string::npos) << c.chunk << "\n" << log.Text();
        if (c.result) {
            EXPECT_EQ(result, c.result) << c.chunk;
        }
    }
    // Clone with a good postfix makes the unit with copied settings.
    EXPECT_EQ(Eval("_Unit_f01:SetSpeed(42); result = tostring(Manager:Clone('_Unit_f01', '_c', 'AI'))"), "true");
    ASSERT_NE(Manager().FindUnit("_Unit_f01_c"), nullptr);
    EXPECT_FLOAT_EQ(Manager().FindUnit("_Unit_f01_c")->GetSpeed(), 42.0f);
    EXPECT_EQ(Manager().GetUnitByIndex(-1), nullptr);
    EXPECT_EQ(Manager().GetUnitByIndex(2), nullptr);
}

TEST_F(UnitManagerTest, CustomPathsByTypeNameAndRebuild)
{
    Start(std::string(kScriptHeader) + "function UnitManager:Init() end\n", kMinimalUtil);
    UnitManager& m = Manager();
    m.AddCustomPathPoint({0, 0, 0});
    m.AddCustomPathPoint({10, 0, 0});
    m.BuildCustomPathByType("line", "Nonsense");
    EXPECT_EQ(m.GetPendingPoints().size(), 2u);  // a bad type keeps the points
    m.BuildCustomPathByType("line", "Polyline");
    ASSERT_NE(m.GetCustomPath("line"), nullptr);
    EXPECT_NEAR(m.FindCustomPathLength("line"), 10.0f, 1e-3f);
    TestSupport::LogCapture log;
    m.AddCustomPathPoint({0, 0, 0});
    m.AddCustomPathPoint({0, 5, 0});
    m.BuildCustomPathByType("line", "Polyline");
    EXPECT_NE(log.Text().find("path with name line already exist"), std::string::npos);
    EXPECT_TRUE(m.GetPendingPoints().empty());
    m.AddCustomPathPoint({0, 0, 0});
    m.AddCustomPathPoint({0, 5, 0});
    m.RebuildCustomPathByType("line", "Polyline");
    EXPECT_NEAR(m.FindCustomPathLength("line"), 5.0f, 1e-3f);

    // A fillet rectangle around a 10 long segment with radius 2.
    m.AddCustomPathPoint({0, 0, 0});
    m.AddCustomPathPoint({10, 0, 0});
    m.AddCustomPathPoint({2, 5, 0});
    m.BuildCustomPathByType("loop", "FilletRect");
    ASSERT_NE(m.GetCustomPath("loop"), nullptr);
    // Two straight sides of 10 and two half circles of radius 2, sampled.
    EXPECT_NEAR(m.FindCustomPathLength("loop"), 20.0f + 2.0f * 3.1415927f * 2.0f, 2.0f);
}

} // namespace
} // namespace UnitsTest
