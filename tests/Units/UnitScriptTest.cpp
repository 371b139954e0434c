// The "Unit" class as scripts see it (good arguments, bad-argument messages,
// results), and a headless run of the shipped unit scripts on a small town.
#include "UnitFixture.h"

#include "support/LogCapture.h"

#include <cmath>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace UnitsTest::unit_script_test {
namespace {

// Fixture for the script-side tests: it adds a helper that starts the controller with two managed
// units, and ShippedScriptsTest below derives from it and changes only the world scale.
class UnitScriptTest : public UnitFixture
{
protected:
    // Starts the controller with a script whose Unit:AI coroutine only yields, and whose
    // UnitManager:Init adds two units into the Lua globals u and other. Every test below reads
    // those globals, so this must run before any Eval.
    void StartOneUnit()
    {
        Start(std::string(kScriptHeader) +
                  "function Unit:AI() while true do coroutine.yield() end end\n"
                  "function UnitManager:Init()\n"
                  "  u = self:AddUnit('Unit_f01_Dummy01', 'Unit_f01', '_Unit_f01', 'AI')\n"
                  "  other = self:AddUnit('Unit_f02_Dummy01', 'Unit_f02', '_Unit_f02', 'AI')\n"
                  "end\n",
              kMinimalUtil);
        ASSERT_TRUE(m_pController->IsInitialized());
    }
};

TEST_F(UnitScriptTest, MethodsTakeTheirArgumentsAndReportBadOnes)
{
    StartOneUnit();
    // The third AddUnit argument is the name that FindUnit and GetName use ("_Unit_f01"). This
    // pointer reads values back on the engine side after the table has run.
    CUnit* unit = Manager().FindUnit("_Unit_f01");
    ASSERT_NE(unit, nullptr);
    struct Case
    {
        const char* chunk;
        const char* message;  // null: no log line expected
        const char* result;   // null: not checked
    };
    // The line that follows an argument error that names the unit; it is checked after SetRadius
    // at the end of the test.
    const std::string name = "\tUnit name: \"_Unit_f01\"\n";
    // Cases run in order on the same two units, so state carries over. ForceSetPosition puts u at
    // (1, 1, 0) and other at (4, 5, 0), which gives dx 3, dy 4 and a distance of 5. GetNearestUnit
    // and IsInFOV then rely on those positions, and IsInFOV with u as its own target is false.
    const Case cases[] = {
        // Three numbers for four arguments: taken as radius, z and y.
        {"result = tostring(u:SetRandomPosition(1, 2, 3))",
         "Units Error: bad parameter(1) at function Unit::SetRandomPosition expected number.\n", "false"},
        {"u:SetRotationSpeed(180); result = u:GetRotationSpeed()", nullptr, "180"},
        {"u:SetAccelerationType('automatic')",
         "Error at function CUnit::SetAccelerationType, bad acceleration type, only valid values are (Automatic, "
         "Manual).\n",
         nullptr},
        {"result = tostring((u:GetRandomSurfacePosition('x')))",
         "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n", "nil"},
        {"u:StopAnimation('Walk')", "Units Error: bad parameters at function Unit::StopAnimation\n", nullptr},
        {"u:SetSpeed('fast')", "Units Error: bad parameters at function Unit::SetSpeed \n", nullptr},
        {"u:SetSpeed(33); result = u:GetSpeed()", nullptr, "33"},
        {"result = tostring(u:GetVariable({}))", "Error at function CUnit::GetVariable bad parameter 1, expected "
                                                 "string.\n",
         "nil"},
        {"u:SetVariable('Group', 'kid'); result = u:GetVariable('Group')", nullptr, "kid"},
        {"u:SetVariable('Group')", "Error at function CUnit::SetVariable bad parameter 1, expected string.\n",
         nullptr},
        {"u:SetZPosChangeSpeed(-1)", "Units Error: Unable to set ZPosChangeSpeed as negative value. \n", nullptr},
        {"u:TurnToPositionAtOnce(1, 2)",
         "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(1) expected number(X position.)\n", nullptr},
        {"result = u:GetName()", nullptr, "_Unit_f01"},
        {"result = u:GetUnitState()", nullptr, "Moving"},
        {"u:MoveTo()", "Units Error: bad parameters at function Unit::MoveTo (GoTo)\n", nullptr},
        {"u:FollowPath(1, 2)", "Units Error: bad parameters at function Unit::FollowPath (GoToPath)\n", nullptr},
        {"u:FollowRoundPath(nil, nil)", "Error at function CUnit::FollowRoundPath bad parameter(2). Expected "
                                        "lua_Object. \n",
         nullptr},
        {"u:Link(5)", "Units Error: bad parameters at function Unit::Link\n", nullptr},
        {"result = tostring(u:GetDistanceToUnit(5))", "Units Error: bad parameters at function "
                                                     "Unit::GetDistanceToUnit()\n",
         "false"},
        {"u:ForceSetPosition(1, 1, 0); other:ForceSetPosition(4, 5, 0); result = u:GetDistanceToUnit(other)", nullptr,
         "5"},
        {"result = u:GetNearestUnit():GetName()", nullptr, "_Unit_f02"},
        {"u:SetFOV(3.0); u:TurnToPositionAtOnce(4, 5, 0); result = tostring(u:IsInFOV(other))", nullptr, "true"},
        {"result = tostring(u:IsInFOV(u))", nullptr, "false"},
        {"u:SetUserAngles(90, 0)", "Units Error: bad parameters at function Unit::SetUserAngles\n", nullptr},
        {"u:StartUnblockedAnimation('Walk', -1, true)",
         "Units Error: bad parameters (3: bStartChildAnimation) at function Unit::StartUnblockedAnimation\n", nullptr},
        {"u:AddSpeedDependentAnimation('Walk')",
         "Error at function CUnit::AddSpeedDependentAnimation bad parameter 1, expected number.\n", nullptr},
        {"result = u:GetAnimationLength()", "Units Error: bad parameters at function "
                                            "AnimationController::GetAnimationLength\n",
         "0"},
        {"result = tostring(u:IsAnimationStarted())", nullptr, "false"},
        {"u:SetCustomPath('nowhere')", "Failed to set custom path 'nowhere' (doesn't exist)\n", nullptr},
        {"result = tostring(u:OnPosition())", nullptr, "true"},
        {"result = u:GetGeomObjectName() .. ',' .. u:GetRootDummyName()", nullptr, "Unit_f01,Unit_f01_Dummy01"},
        {"u:SetScale('big')", "Error at function CUnit::SetScale bad parameter 1, expected float.\n", nullptr},
    };
    // Each case gets its own log capture, and result is reset to nil first so a chunk that never
    // sets it cannot show the previous case's value. Eval returns the text of the global result.
    for (const Case& c : cases) {
        TestSupport::LogCapture log;
        const std::string result = Eval(std::string("result = nil\n") + c.chunk);
        if (c.message) {
            EXPECT_NE(log.Text().find(c.message), std::string::npos) << c.chunk << "\n" << log.Text();
        } else {
            // 'rror' matches both 'Error' and 'error', so a case that expects no message fails on
            // an error line in either spelling.
            EXPECT_EQ(log.Text().find("rror"), std::string::npos) << c.chunk << "\n" << log.Text();
        }
        if (c.result) {
            // Numbers come back as Lua prints them; compare those as numbers.
            char* end = nullptr;
            const double expected = std::strtod(c.result, &end);
            // The expected text counts as a number only when strtod consumed all of it and at
            // least one character. '5' and '180' compare numerically, while 'Moving', 'nil' or
            // 'kid' stop at their first character and compare as text.
            if (*end == '\0' && end != c.result)
                EXPECT_NEAR(std::strtod(result.c_str(), nullptr), expected, 1e-3) << c.chunk;
            else
                EXPECT_EQ(result, c.result) << c.chunk;
        }
    }
    // The script set 180 and read back 180, yet the unit holds about 3.1415927: the script side
    // works in degrees and the unit stores radians.
    EXPECT_FLOAT_EQ(unit->GetRotationSpeed(), 3.1415927f);
    Eval("u:SetAccelerationDist(0.05)");
    // Read back on the engine side: the script's 0.05 arrives as 0.1, so the setter does not store
    // its argument unchanged.
    EXPECT_FLOAT_EQ(unit->GetAccelerationDist(), 0.1f);
    // A messages line names the unit after most argument errors.
    TestSupport::LogCapture log;
    // The expected message ends in a space and a newline, followed directly by the unit-name line
    // built above.
    Eval("u:SetRadius('wide')");
    EXPECT_EQ(log.Text().find("Units Error: bad parameters at function Unit::SetRadius \n" + name) == std::string::npos,
              false);
    // A unit of the wrong class where a unit is expected raises the Lua error.
    EXPECT_NE(Eval("u:GetDistanceToUnit(Manager)").find("error"), std::string::npos);
}

// Checks the registration table against a written list, in order, then checks that each listed
// name is a function on the Unit table that scripts see.
TEST_F(UnitScriptTest, EveryMethodIsReachableUnderItsName)
{
    StartOneUnit();
    // The class as scripts know it, in registration order; written out here
    // rather than read from the table so that a lost or renamed entry shows.
    static const char* const kExpected[] = {
        "SetPosition", "ForceSetPosition", "SetRandomPosition", "GetPosition", "GetDirection", "GetName",
        "AddSkeletalAnimation", "AddMeshAnimation", "AddMatrixAnimation", "StartUnblockedAnimation",
        "StartUnblockedAnimationBlending", "GetAnimationLength", "StopAnimation", "IsAnimationStarted", "BuildPath",
        "FollowPath", "FollowRoundPath", "FollowRoundPathPos", "MoveTo", "Move", "OnPosition", "TurnToObject",
        "c_TurnToUnit", "TurnToPosition", "TurnToPositionAtOnce", "TurnToPathDirection", "GetDistanceToUnit",
        "GetDistanceToObject", "Link", "Unlink", "SetSpeed", "GetSpeed", "SetUseSmoothRotation", "SetRotationSpeed",
        "GetRotationSpeed", "SetZPosChangeSpeed", "GetZPosChangeSpeed", "GetRadius", "SetRadius",
        "SetGetPositionFromSurface", "SetAllowPriorityWhileResolving", "SetAnimationSpeed", "OutputDebugInfo",
        "AddDebugString", "AllowAvoidingCollisions", "SetVisible", "SetMaxSpeed", "SetMinSpeed",
        "SetAccelerationDist", "SetDecelerationDist", "SetUseAcceleration", "SetAccelerationType", "SetDestSpeed",
        "SetMaxRotSpeed", "SetMinRotSpeed", "SetRotAccelerationDist", "SetRotDecelerationDist",
        "SetUseRotAcceleration", "IsValidSurfacePosition", "PushLowerPriorityFromPath", "SetUsageFrustumCulling",
        "LyingInFrustum", "SetBoundingBoxScale", "GetRandomSurfacePosition", "GetRandomSurfacePositionEx",
        "GetPathLength", "GetPositionOnPath", "SetPositionOnPath", "SetCustomPath", "SetPathLoop",
        "BuildIntermediatePath", "AddSpeedDependentAnimation", "GetNearestUnit", "IsInFOV", "SetFOV",
        "GetGeomObjectName", "GetRootDummyName", "SetVariable", "GetVariable", "SetCollisionExternalAnimation",
        "EnableCollisionExtarnalAnimation", "GetRandomSurfacePositionCollection", "SetUseSmoothPath", "SetScale",
        "GetScale", "SetUseAnimationSet", "AddAnimationToSet", "ClearAnimationSet", "AddSetAnimationParameters",
        "GetAnimationSpeed", "SetAnimationSetLoop", "GetNumAnimationsInSet", "GetNumAnimationsInSetName",
        "GetCurrentSetAnimation", "AddCoroutine", "GetUnitState", "WasCollisionDetected", "SetUserAngles",
        "SetUserAngleX", "SetUserAngleY", "SetUserAngleZ", "GetCurrentMoveSpeed", "TurnByAngle",
        "SetPositionFromObject",
    };
    std::vector<std::string> registered;
    // s_LuaMethods ends with an entry whose m_Name is null; the walk stops there, so the count
    // comes from the table itself.
    for (const LuaMethod<CUnit>* method = CUnit::s_LuaMethods; method->m_Name; ++method)
        registered.push_back(method->m_Name);
    EXPECT_EQ(registered, std::vector<std::string>(std::begin(kExpected), std::end(kExpected)));
    std::ostringstream names;
    // One assert per name, all in a single chunk. The first missing name stops the chunk with that
    // name as its message, so Eval returns the error text instead of 'ok'.
    for (const char* name : kExpected)
        names << "assert(type(Unit." << name << ") == 'function', '" << name << "')\n";
    EXPECT_EQ(Eval(names.str() + "result = 'ok'"), "ok");
}

// Calls every registered method on a bare unit and on the managed u, with four argument shapes:
// none, six numbers, and two mixes of strings, numbers and booleans.
TEST_F(UnitScriptTest, EveryMethodSurvivesOddArgumentsOnABareUnit)
{
    StartOneUnit();
    // A unit a script makes by calling the class has no manager, scene,
    // model or surface; neither it nor a managed one may crash on any call.
    std::ostringstream calls;
    calls << "bare = Unit()\n"
             "for _, target in ipairs({bare, u}) do\n";
    // The method list comes from s_LuaMethods, so a newly registered method is covered without
    // editing this test. pcall swallows Lua errors, so only a crash, or a chunk that never reaches
    // result = 'done', fails.
    for (const LuaMethod<CUnit>* method = CUnit::s_LuaMethods; method->m_Name; ++method) {
        const std::string m = method->m_Name;
        calls << "  pcall(target." << m << ", target)\n"
              << "  pcall(target." << m << ", target, 1, 2, 3, 4, 5, 6)\n"
              << "  pcall(target." << m << ", target, 'Walk', -1, true, false)\n"
              << "  pcall(target." << m << ", target, 'Walk', 1, 0.2, true, false)\n";
    }
    calls << "end\nresult = 'done'\n";
    // Two rounds with three frames after each, so the second round's calls meet whatever state the
    // first round and the frames left behind.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Eval(calls.str()), "done");
        Frames(3);
    }
}

class ShippedScriptsTest : public UnitScriptTest
{
protected:
    // A town of the people's own size: 2000 units square, people 50 wide.
    void SetUp() override
    {
        // Set before the base SetUp runs, so the scale is already in place during the fixture's
        // setup.
        m_fWorldScale = 50.0f;
        UnitScriptTest::SetUp();
    }
};

// Two people walk for 1800 frames under the shipped scripts. Each must move, the doors must be
// used, and the log may hold no error line but one.
TEST_F(ShippedScriptsTest, WalkThePeopleThroughTheDoorsWithoutErrors)
{
    // Tuning values are set before Start so the scripts find them when they initialise; NumPeople
    // 2 matches the unit count asserted below.
    m_Tuning.GetValue("Units.People.NumPeople") = 2.0f;
    for (const char* person : {"Unit_f01", "Unit_f02"}) {
        m_Tuning.GetValue(std::string("Units.People.Speeds.") + person) = 300.0f;
        m_Tuning.GetValue(std::string("Units.People.OrigSpeeds.") + person) = 130.0f;
    }
    TestSupport::LogCapture log;
    Start("", "");
    ASSERT_TRUE(m_pController->IsInitialized()) << log.Text();
    ASSERT_EQ(Manager().GetUnits().size(), 2u) << log.Text();
    // Start positions are kept by index, and the comparison below assumes GetUnits keeps the same
    // order across the frames.
    std::vector<D3DXVECTOR3> start;
    for (const CUnit* unit : Manager().GetUnits())
        start.push_back(unit->GetPosition());
    // A minute: long enough for door visits (a person stays inside 5 to 10 s).
    Frames(1800);
    for (std::size_t i = 0; i < start.size(); ++i) {
        const D3DXVECTOR3 moved = Manager().GetUnits()[i]->GetPosition() - start[i];
        // A move of more than 50 units, one person's width at this world scale, counts as having
        // walked.
        EXPECT_GT(D3DXVec3Length(&moved), 50.0f) << Manager().GetUnits()[i]->GetName();
    }
    // Doors is a Lua global table. The sum of both doors' TimesUsed comes back as text and is
    // parsed with stoi.
    const int doorsUsed = std::stoi(Eval("result = Doors[1].TimesUsed + Doors[2].TimesUsed"));
    EXPECT_GT(doorsUsed, 0);
    // The only complaint is the town's missing third door.
    std::istringstream lines(log.Text());
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("Error while adding doors failed to add door with number 3") != std::string::npos)
            continue;
        // 'rror' covers both capitalisations. Lines are checked one at a time so that a failure
        // prints only the offending line.
        EXPECT_EQ(line.find("rror"), std::string::npos) << line;
        EXPECT_EQ(line.find("LUA:"), std::string::npos) << line;
    }
}

} // namespace
} // namespace UnitsTest::unit_script_test
