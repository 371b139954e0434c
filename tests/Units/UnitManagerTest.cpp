// The unit manager and the unit's frame: adding and cloning units, their
// coroutines, deleting them, and the manager's script methods.
#include "UnitFixture.h"

#include "GridFixtures.h"
#include "Scene/GeomObject.h"
#include "Units/Path.h"
#include "support/LogCapture.h"

namespace UnitsTest::unit_manager_test {
namespace {

// An AI coroutine that only yields, so the unit stays alive and its coroutine never ends however
// many frames the tests run.
const std::string kIdleAI = "function Unit:AI() while true do coroutine.yield() end end\n";

// Counts matches of what in text, overlaps included, because each search restarts one character
// after the last hit: Count("aaa", "aa") is 2. The tests use it to check how often a log line was
// written, not just that it appeared.
std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Adds nothing to UnitFixture; it exists so these tests are grouped under their own fixture name.
class UnitManagerTest : public UnitFixture
{
};

// Two AddUnit calls with the same dummy, mesh and unit name: the second gets the suffix _01 on the
// unit, its dummy, its mesh and the bone under the dummy, so the scene's names stay unique.
TEST_F(UnitManagerTest, SecondAddUnitClonesTheHierarchyUnderANumberedName)
{
    // Captures log output so a failed assertion can print what the controller wrote during Init.
    TestSupport::LogCapture log;
    Start(std::string(kScriptHeader) + kIdleAI +
              "function UnitManager:Init()\n"
              "  first = self:AddUnit('Unit_f01_Dummy01', 'Unit_f01', '_Unit_f01', 'AI')\n"
              "  second = self:AddUnit('Unit_f01_Dummy01', 'Unit_f01', '_Unit_f01', 'AI')\n"
              "end\n",
          kMinimalUtil);
    // Manager() dereferences the controller's manager, so Init must have succeeded before any
    // check below.
    ASSERT_TRUE(m_pController->IsInitialized());
    const auto& units = Manager().GetUnits();
    ASSERT_EQ(units.size(), 2u) << log.Text();
    EXPECT_EQ(units[0]->GetName(), "_Unit_f01");
    EXPECT_EQ(units[1]->GetName(), "_Unit_f01_01");
    // The unit added later is expected to get the larger priority value.
    EXPECT_LT(units[0]->GetPriority(), units[1]->GetPriority());
    ASSERT_NE(units[1]->GetModel(), nullptr);
    EXPECT_EQ(units[1]->GetModel()->GetName(), "Unit_f01_Dummy01_01");
    ASSERT_NE(units[1]->GetGeomObject(), nullptr);
    EXPECT_EQ(units[1]->GetGeomObject()->GetName(), "Unit_f01_01");
    // The clone hangs under the cloned dummy, beside a cloned bone.
    EXPECT_EQ(units[1]->GetGeomObject()->GetParent(), units[1]->GetModel());
    EXPECT_NE(m_pScene->FindObject("Unit_f01_Bip01_01", kObjectTypeAny), nullptr);
    // AddUnit returns the unit's script value, and the same value is reachable as a global named
    // after the unit.
    EXPECT_EQ(Eval("result = tostring(second == _Unit_f01_01)"), "true");
    EXPECT_GT(units[0]->GetRadius(), 0.0f);
}

// Destroying the controller and starting a new one over the same scene must reset the clone
// numbering, so the first unit is again _Unit_f01 and no _01 dummy is made.
TEST_F(UnitManagerTest, ANewManagerNamesItsFirstUnitAfresh)
{
    // As after a reload: the scene holds no clones, so the first unit of the
    // new manager must not be taken for a repeat of the old manager's.
    const std::string script = std::string(kScriptHeader) + kIdleAI +
                               "function UnitManager:Init()\n"
                               "  self:AddUnit('Unit_f01_Dummy01', 'Unit_f01', '_Unit_f01', 'AI')\n"
                               "end\n";
    Start(script, kMinimalUtil);
    ASSERT_EQ(Manager().GetUnits().size(), 1u);
    // Resetting destroys the controller together with its manager and units before the second
    // Start.
    m_pController.reset();
    Start(script, kMinimalUtil);
    ASSERT_EQ(Manager().GetUnits().size(), 1u);
    EXPECT_EQ(Manager().GetUnits()[0]->GetName(), "_Unit_f01");
    EXPECT_EQ(m_pScene->FindObject("Unit_f01_Dummy01_01", kObjectTypeAny), nullptr);
}

// The expected "abab" shows the schedule. Frame 1: AI runs, adds Second and appends 'a'; Second is
// resumed later in that same frame and appends 'b'. Frame 2 resumes AI then Second again. AddUnit
// in Init does not resume AI, or the string would be longer.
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
    // Coroutine names are the unit name plus _coroutine, and the second gets the number 2
    // appended; the first has no number.
    EXPECT_EQ(coroutines[0].m_Name, "_Unit_f01_coroutine");
    EXPECT_EQ(coroutines[1].m_Name, "_Unit_f01_coroutine2");
}

// An AI name with no Lua function: creating the coroutine logs once, but the entry is kept, and
// each update tries it again and fails.
TEST_F(UnitManagerTest, MissingAIFunctionKeepsItsEntryAndLogsEveryFrame)
{
    TestSupport::LogCapture log;
    Start(std::string(kScriptHeader) +
              "function UnitManager:Init() self:AddUnit('Unit_f01_Dummy01', 'Unit_f01', '_Unit_f01', 'Nope') end\n",
          kMinimalUtil);
    EXPECT_NE(log.Text().find("Error in CUnit::CreateCoroutine (unit: _Unit_f01, coroutine: Nope).\n"),
              std::string::npos);
    // After two frames both failures are logged, one line each.
    Frames(2);
    EXPECT_EQ(Count(log.Text(), "Error while updating units (coroutine _Unit_f01_coroutine).\n"), 2u);
    // A long run does not repeat the same two lines every frame.
    Frames(CUnit::kFailureLogInterval);
    EXPECT_EQ(Count(log.Text(), "Error while updating units (coroutine _Unit_f01_coroutine).\n"),
              CUnit::kLoggedFailures + 1);
    // Failing does not remove the coroutine entry.
    EXPECT_EQ(Manager().GetUnits()[0]->GetCoroutines().size(), 1u);
}

// Four units are added (two clones each of f01 and f02), then one is deleted by name in Init and
// an unknown name is refused. The survivors must keep their adding order.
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
    // Order is _Unit_f01, _Unit_f02, _Unit_f02_01: removing _Unit_f01_01 shifts the later units up
    // without reordering them.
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
    // A full Lua collection and then destroying the controller must not delete any unit a second
    // time. Each of the four units, however it went, must log its "deleted" line exactly once.
    Eval("collectgarbage('collect')");
    m_pController.reset();
    for (const char* name : {"_Unit_f01", "_Unit_f01_01", "_Unit_f02", "_Unit_f02_01"})
        EXPECT_EQ(Count(log.Text(), std::string("\tUnit \"") + name + "\" deleted.\n"), 1u) << name;
}

// Each script method called with a bad argument must log its own message and return its documented
// fallback value.
TEST_F(UnitManagerTest, ScriptMethodsRefuseBadArgumentsWithTheirMessages)
{
    Start(std::string(kScriptHeader) + kIdleAI +
              "function UnitManager:Init() self:AddUnit('Unit_f01_Dummy01', 'Unit_f01', '_Unit_f01', 'AI') end\n",
          kMinimalUtil);
    // One bad call: the chunk run, the log text it must produce, and the expected text of result,
    // or null when the chunk sets no result.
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
        // Clearing result first stops a previous case's value from making this case pass.
        const std::string result = Eval(std::string("result = nil\n") + c.chunk);
        EXPECT_NE(log.Text().find(c.message), std::string::npos) << c.chunk << "\n" << log.Text();
        // Cases whose chunk assigns nothing to result check only the log message.
        if (c.result) {
            EXPECT_EQ(result, c.result) << c.chunk;
        }
    }
    // Clone with a good postfix makes the unit with copied settings.
    EXPECT_EQ(Eval("_Unit_f01:SetSpeed(42); result = tostring(Manager:Clone('_Unit_f01', '_c', 'AI'))"), "true");
    ASSERT_NE(Manager().FindUnit("_Unit_f01_c"), nullptr);
    EXPECT_FLOAT_EQ(Manager().FindUnit("_Unit_f01_c")->GetSpeed(), 42.0f);
    // There are two units, _Unit_f01 and its clone, so valid indices are 0 and 1; both -1 and 2
    // fall outside and give null.
    EXPECT_EQ(Manager().GetUnitByIndex(-1), nullptr);
    EXPECT_EQ(Manager().GetUnitByIndex(2), nullptr);
}

// Custom path points wait in a pending list until a build. A build with an unknown type keeps
// them; a build onto an existing name logs and drops them; a rebuild replaces the existing path.
TEST_F(UnitManagerTest, CustomPathsByTypeNameAndRebuild)
{
    Start(std::string(kScriptHeader) + "function UnitManager:Init() end\n", kMinimalUtil);
    UnitManager& m = Manager();
    m.AddCustomPathPoint({0, 0, 0});
    m.AddCustomPathPoint({10, 0, 0});
    m.BuildCustomPathByType("line", "Nonsense");
    // Polyline through (0,0,0) and (10,0,0) is 10 long.
    EXPECT_EQ(m.GetPendingPoints().size(), 2u);  // a bad type keeps the points
    m.BuildCustomPathByType("line", "Polyline");
    ASSERT_NE(m.GetCustomPath("line"), nullptr);
    EXPECT_NEAR(m.FindCustomPathLength("line"), 10.0f, 1e-3f);
    TestSupport::LogCapture log;
    m.AddCustomPathPoint({0, 0, 0});
    m.AddCustomPathPoint({0, 5, 0});
    m.BuildCustomPathByType("line", "Polyline");
    EXPECT_NE(log.Text().find("path with name line already exist"), std::string::npos);
    // The refused build still empties the pending list, so the rebuild below needs its points
    // added again.
    EXPECT_TRUE(m.GetPendingPoints().empty());
    m.AddCustomPathPoint({0, 0, 0});
    m.AddCustomPathPoint({0, 5, 0});
    m.RebuildCustomPathByType("line", "Polyline");
    // The rebuilt "line" runs (0,0,0) to (0,5,0), so its length is 5.
    EXPECT_NEAR(m.FindCustomPathLength("line"), 5.0f, 1e-3f);

    // A fillet rectangle around a 10 long segment with radius 2.
    m.AddCustomPathPoint({0, 0, 0});
    m.AddCustomPathPoint({10, 0, 0});
    // The expected length is 20 + 4π, about 32.57; the tolerance of 2 allows for the curve being
    // sampled.
    m.AddCustomPathPoint({2, 5, 0});
    m.BuildCustomPathByType("loop", "FilletRect");
    ASSERT_NE(m.GetCustomPath("loop"), nullptr);
    // Two straight sides of 10 and two half circles of radius 2, sampled.
    EXPECT_NEAR(m.FindCustomPathLength("loop"), 20.0f + 2.0f * 3.1415927f * 2.0f, 2.0f);
}

// A clone walks like its source: the behaviour settings come along, the
// priority, the acceleration type and the destination speed do not.
TEST_F(UnitManagerTest, AClonedUnitTakesItsSourcesBehaviourSettings)
{
    // A manager used directly, with no controller or script, to check CloneUnitAndHierarchy
    // itself.
    UnitManager manager;
    manager.SetScene(m_pScene.get());
    CUnit* source = manager.CreateUnitNative("Unit_f01_Dummy01", "Unit_f01", "Walker");
    ASSERT_NE(source, nullptr);
    // A default-built unit gives the defaults, so each boolean is set to the negation of its
    // default and a copied value is told apart from an untouched one whatever the default is.
    const CUnit fresh;
    source->SetUseAcceleration(true);
    source->SetSpeed(42.0f);
    source->SetRetryTime(7.0f);
    source->SetHeading(1.25f);
    source->SetRotationSpeed(2.5f);
    source->SetZPosChangeSpeed(33.0f);
    source->SetState(CUnit::kResolve);
    source->SetSide(2);
    source->SetGetPositionFromSurface(!fresh.GetGetPositionFromSurface());
    source->SetOutputDebugInfo(!fresh.GetOutputDebugInfo());
    source->SetAllowPriorityWhileResolving(!fresh.GetAllowPriorityWhileResolving());
    source->SetAllowAvoidingCollisions(!fresh.GetAllowAvoidingCollisions());
    source->SetMaxSpeed(90.0f);
    source->SetMinSpeed(5.0f);
    source->SetAccelerationDist(12.0f);
    source->SetDecelerationDist(14.0f);
    source->SetUseRotAcceleration(true);
    source->SetMaxRotSpeed(3.0f);
    source->SetMinRotSpeed(0.3f);
    source->SetRotAccelerationDist(0.7f);
    source->SetRotDecelerationDist(0.9f);
    source->SetPushLowerPriorityFromPath(!fresh.GetPushLowerPriorityFromPath());
    source->SetUsageFrustumCulling(!fresh.GetUsageFrustumCulling());
    source->SetBoundingBoxScale(1.7f);
    source->SetScale(1.3f);
    // Five above the default, so an unchanged clone priority differs from the source's.
    source->SetPriority(fresh.GetPriority() + 5);
    source->SetAccelerationType(CUnit::kManual);
    source->SetDestSpeed(17.0f);

    CUnit* clone = manager.CloneUnitAndHierarchy("Walker", "_c");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetName(), "Walker_c");
    EXPECT_FLOAT_EQ(clone->GetSpeed(), 42.0f);
    EXPECT_FLOAT_EQ(clone->GetRetryTime(), 7.0f);
    EXPECT_FLOAT_EQ(clone->GetHeading(), 1.25f);
    EXPECT_FLOAT_EQ(clone->GetRotationSpeed(), 2.5f);
    EXPECT_FLOAT_EQ(clone->GetZPosChangeSpeed(), 33.0f);
    EXPECT_EQ(clone->GetState(), CUnit::kResolve);
    EXPECT_EQ(clone->GetSide(), 2);
    EXPECT_EQ(clone->GetGetPositionFromSurface(), !fresh.GetGetPositionFromSurface());
    EXPECT_EQ(clone->GetOutputDebugInfo(), !fresh.GetOutputDebugInfo());
    EXPECT_EQ(clone->GetAllowPriorityWhileResolving(), !fresh.GetAllowPriorityWhileResolving());
    EXPECT_EQ(clone->GetAllowAvoidingCollisions(), !fresh.GetAllowAvoidingCollisions());
    EXPECT_TRUE(clone->GetUseAcceleration());
    EXPECT_FLOAT_EQ(clone->GetMaxSpeed(), 90.0f);
    EXPECT_FLOAT_EQ(clone->GetMinSpeed(), 5.0f);
    EXPECT_FLOAT_EQ(clone->GetAccelerationDist(), 12.0f);
    EXPECT_FLOAT_EQ(clone->GetDecelerationDist(), 14.0f);
    EXPECT_TRUE(clone->GetUseRotAcceleration());
    EXPECT_FLOAT_EQ(clone->GetMaxRotSpeed(), 3.0f);
    EXPECT_FLOAT_EQ(clone->GetMinRotSpeed(), 0.3f);
    EXPECT_FLOAT_EQ(clone->GetRotAccelerationDist(), 0.7f);
    EXPECT_FLOAT_EQ(clone->GetRotDecelerationDist(), 0.9f);
    EXPECT_EQ(clone->GetPushLowerPriorityFromPath(), !fresh.GetPushLowerPriorityFromPath());
    EXPECT_EQ(clone->GetUsageFrustumCulling(), !fresh.GetUsageFrustumCulling());
    EXPECT_FLOAT_EQ(clone->GetBoundingBoxScale(), 1.7f);
    EXPECT_FLOAT_EQ(clone->GetScale(), 1.3f);
    // Not copied.
    EXPECT_NE(clone->GetPriority(), source->GetPriority());
    EXPECT_EQ(clone->GetAccelerationType(), fresh.GetAccelerationType());
    EXPECT_FLOAT_EQ(clone->GetDestSpeed(), fresh.GetDestSpeed());
}

// "Points" lays a path straight through the points (a curve from four on);
// "PointsSurface" walks the grid from point to point, around what is in the
// way, and a route that ends where it began comes back to its first point.
TEST_F(UnitManagerTest, PointsAndPointsSurfacePaths)
{
    // The test treats the column of '.' cells at x 5, rows 2 to 4, as the wall to walk around;
    // every other cell is open.
    AddFile("Wall.bin", MapFileBytes({
                            "##########",
                            "##########",
                            "#####.####",
                            "#####.####",
                            "#####.####",
                            "##########",
                        }));
    NetSurface surface;
    ASSERT_TRUE(surface.Load("Wall.bin", nullptr, 0, 0));
    UnitManager m;
    m.SetScene(m_pScene.get());
    m.SetSurface(&surface);

    // With two points "Points" gives a polyline 7 long straight through the wall; it ignores the
    // surface.
    for (const D3DXVECTOR3& point : {D3DXVECTOR3(1, 3, 0), D3DXVECTOR3(8, 3, 0)})
        m.AddCustomPathPoint(point);
    m.BuildCustomPathByType("straight", "Points");
    ASSERT_NE(m.GetCustomPath("straight"), nullptr);
    EXPECT_EQ(m.GetCustomPath("straight")->GetType(), CPath::kPolyline);
    EXPECT_NEAR(m.FindCustomPathLength("straight"), 7.0f, 1e-3f);  // through the wall
    EXPECT_TRUE(m.GetPendingPoints().empty());

    // Four points are enough for "Points" to make a curve instead of a polyline.
    for (const D3DXVECTOR3& point :
         {D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(8, 1, 0), D3DXVECTOR3(8, 4, 0), D3DXVECTOR3(1, 4, 0)})
        m.AddCustomPathPoint(point);
    m.BuildCustomPathByType("curve", "Points");
    ASSERT_NE(m.GetCustomPath("curve"), nullptr);
    EXPECT_EQ(m.GetCustomPath("curve")->GetType(), CPath::kCurve);

    // The route goes out and back from (1,3) to (8,3), both times round the wall, so its length is
    // more than 2 × 7 = 14 by a margin.
    for (const D3DXVECTOR3& point : {D3DXVECTOR3(1, 3, 0), D3DXVECTOR3(8, 3, 0), D3DXVECTOR3(1, 3, 0)})
        m.AddCustomPathPoint(point);
    TestSupport::LogCapture log;
    m.BuildCustomPathByType("round", "PointsSurface");
    CPath* round = m.GetCustomPath("round");
    ASSERT_NE(round, nullptr) << log.Text();
    EXPECT_TRUE(m.GetPendingPoints().empty());
    // Around the wall both ways: longer than twice the straight line.
    const float length = m.FindCustomPathLength("round");
    EXPECT_GT(length, 2.0f * 7.0f + 0.3f);
    D3DXVECTOR3 start, end;
    float at = 0.0f;
    // Distance is passed as a variable, so a separate one is used for each query.
    ASSERT_TRUE(round->GetPositionByDistance(at, &start));
    at = length;
    ASSERT_TRUE(round->GetPositionByDistance(at, &end));
    EXPECT_NEAR(start.x, end.x, 1e-3f);
    EXPECT_NEAR(start.y, end.y, 1e-3f);
    // The start only has to be within a cell of (1,3), since the route follows the grid.
    EXPECT_NEAR(start.x, 1.0f, 1.0f);
    EXPECT_NEAR(start.y, 3.0f, 1.0f);
    // Nowhere on the way does it cross the wall's column between its rows.
    for (float s = 0.0f; s <= length; s += 0.05f) {
        D3DXVECTOR3 p;
        // The distance is copied into d so the call cannot change the loop's s.
        float d = s;
        ASSERT_TRUE(round->GetPositionByDistance(d, &p));
        EXPECT_FALSE(p.x > 4.8f && p.x < 5.2f && p.y > 2.5f && p.y < 3.5f) << p.x << ", " << p.y;
    }

    // A point off the grid is passed over with a warning.
    for (const D3DXVECTOR3& point : {D3DXVECTOR3(1, 3, 0), D3DXVECTOR3(3, 3, 0), D3DXVECTOR3(50, 50, 0)})
        m.AddCustomPathPoint(point);
    m.BuildCustomPathByType("skip", "PointsSurface");
    EXPECT_NE(log.Text().find("Warning at function UnitManager::BuildCustomPathPointsSurface destination node not "
                              "found\n"),
              std::string::npos);
    EXPECT_NE(m.GetCustomPath("skip"), nullptr);
}

} // namespace
} // namespace UnitsTest::unit_manager_test
