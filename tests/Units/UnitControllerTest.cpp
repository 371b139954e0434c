// The unit controller with its Lua state: initialisation from scripts in a
// small test storage, the walk surface step, the frame step, error excerpts,
// the instruction budget, the scene wrappers, the proxy and the luabind
// classes, and the tear-down.
#include "Units/UnitController.h"

#include "Graphics/Mesh.h"
#include "Scene/GeomObject.h"
#include "Scene/SceneFixture.h"
#include "Units/LuaProxy.h"
#include "Units/LuaScene.h"
#include "UnitFixture.h"
#include "Units/UnitManager.h"
#include "Utils/TuningControl.h"
#include "scenepack/ScenePackageWriter.h"
#include "support/LogCapture.h"
#include "Scene/Scene.pb.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>

namespace UnitsTest::unit_controller_test {
namespace {

using namespace ScenePackWriter;

// Vector becomes the metatable of positions returned to scripts, as the object test checks; Wait
// yields n times from a coroutine.
const char* const kUnitUtil = "Vector = {}\n"
                              "function Wait(n) for i = 1, n do coroutine.yield() end end\n";

// A unit script that initialises, counts frames and keeps a wrapper.
const char* const kUnits = "UnitSurface = \"Walk\"\n"
                           "LoadSurface = false\n"
                           "WidthCells = 4\n"
                           "HeightCells = 4\n"
                           "function lua_Proxy:Init()\n"
                           "  MainScene = self:GetScene()\n"
                           "end\n"
                           "function lua_Proxy:Render()\n"
                           "  frames = (frames or 0) + 1\n"
                           "end\n"
                           "function UnitManager:Init()\n"
                           "  managerReady = true\n"
                           "end\n";

// The scene holds Walk as two squares (8 x 8 and 1 x 1), Wide as 2048 x 1024, a dummy, a spot
// light, dummies A at (10,0,0) and B at (0,5,0), and a unit hierarchy for cloning.
class UnitControllerTest : public SceneTest::SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        CScenePackageWriter writer;
        writer.AddMaterial("Ground");
        const auto square = [&](const std::string& name, float x1, float y1) {
            writer.AddMesh(name, {{0, 0, 0}, {x1, 0, 0}, {x1, y1, 0}, {0, y1, 0}}, std::vector<Vec3>(4, Vec3{0, 0, 1}),
                           {}, {0, 1, 2, 0, 2, 3}, "Ground");
        };
        square("Walk", 8.0f, 8.0f);
        square("Walk", 1.0f, 1.0f);
        square("Wide", 2048.0f, 1024.0f);
        writer.AddDummy("Empty");
        writer.AddLight("Lamp", ScenePack::Light_Type_SPOT, Rgba{1, 1, 1, 1}, Translation(0, 0, 5));
        writer.AddDummy("A", Translation(10, 0, 0));
        writer.AddDummy("B", Translation(0, 5, 0));
        // A unit: a dummy with the skinned mesh and its bone below it.
        writer.AddDummy("Unit_f01_Dummy01", Translation(1, 1, 0));
        // The bone dummy is a child of the unit's root dummy, as is the skinned mesh object below.
        writer.AddDummy("Unit_f01_Bip01", Identity(), "Unit_f01_Dummy01");
        MeshData skinned;
        skinned.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
        skinned.bones = {{"Unit_f01_Bip01", 0}};
        skinned.skin.resize(3);
        // Each vertex is bound to bone 0 only; the other three slots are empty.
        for (SkinVertex& vertex : skinned.skin)
            vertex.bones = {0, SkinVertex::kNoBone, SkinVertex::kNoBone, SkinVertex::kNoBone};
        skinned.indices = {0, 1, 2};
        skinned.material = "Ground";
        writer.AddMesh(writer.AddGeomObject("Unit_f01", Identity(), "Unit_f01_Dummy01"), skinned);
        AddFile("scene.sss", writer.Serialize());
        m_pScene->Load("scene.sss", nullptr);
        AddFile("UnitUtil.lua", kUnitUtil);
    }
    // The controller goes first so its tear-down, which runs the manager's Destroy and logs,
    // happens while the scene still exists.
    void TearDown() override
    {
        m_pController.reset();
        SceneFixture::TearDown();
    }

    // Builds a controller over the scene with script as "Units.lua".
    UnitController& Start(const std::string& script, std::uint64_t budget = 5'000'000)
    {
        // Limits are set before Init so the scripts run during initialisation are already held to
        // the budget. The default of 5,000,000 instructions is raised only by tests that lower it.
        AddFile("Units.lua", script);
        m_pController = std::make_unique<UnitController>();
        CLuaState::Limits limits;
        limits.m_InstructionBudget = budget;
        m_pController->SetLuaLimits(limits);
        m_pController->Init(m_pScene.get(), &m_Tuning, "Units.lua", "Walk.bin");
        return *m_pController;
    }

    // Runs a chunk in the controller's state and returns global `name` as
    // text ("nil" when it is not a string, number or boolean).
    std::string Eval(const std::string& chunk, const char* name = "result")
    {
        // Script errors come back as text starting with "error: ", which several tests search for.
        return UnitsTest::EvalInController(*m_pController, chunk, name);
    }

    // Tuned values shared with the controller; tests read and change them directly.
    TuningControl m_Tuning;
    std::unique_ptr<UnitController> m_pController;
};

TEST_F(UnitControllerTest, InitialisesFromTheScriptsAndRunsTheFrameStep)
{
    UnitController& controller = Start(kUnits);
    ASSERT_TRUE(controller.IsInitialized());
    // Manager Init ran, since the global it sets is true.
    EXPECT_EQ(Eval("", "managerReady"), "true");
    // The surface was generated over "Walk" with 4 x 4 cells and hidden.
    GeomObject* walk = m_pScene->GetGeomObject("Walk");
    EXPECT_EQ(controller.GetSurfaceObject(), walk);
    EXPECT_FALSE(walk->m_bVisible);
    ASSERT_TRUE(controller.GetSurface().IsValid());
    // Walk is 8 wide over 4 cells, so a cell is 2.
    EXPECT_FLOAT_EQ(controller.GetSurface().GetNet().GetCellX(), 2.0f);
    EXPECT_NE(controller.GetSurface().GetNodeAt(4.0f, 4.0f), nullptr);
    EXPECT_EQ(controller.GetUnitManager()->GetSurface(), &controller.GetSurface());

    // Each Update runs Render once, so two frames give frames = 2.
    controller.Update();
    controller.Update();
    EXPECT_EQ(Eval("", "frames"), "2");
}

TEST_F(UnitControllerTest, CellCountsComeFromCellSizeWhenMissing)
{
    // With HeightCells 0 the given WidthCells of 5 is not used either: both counts come from
    // CellSize, 2048 / 64 = 32 and 1024 / 64 = 16.
    UnitController& controller = Start("UnitSurface = \"Wide\"\nLoadSurface = false\nHeightCells = 0\n"
                                       "WidthCells = 5\nCellSize = 64\n"
                                       "function lua_Proxy:Init() end\nfunction lua_Proxy:Render() end\n"
                                       "function UnitManager:Init() end\n");
    ASSERT_TRUE(controller.IsInitialized());
    EXPECT_EQ(controller.GetSurface().GetNet().GetWidthCells(), 32);
    EXPECT_EQ(controller.GetSurface().GetNet().GetHeightCells(), 16);
}

TEST_F(UnitControllerTest, MissingSurfaceObjectStillInitialises)
{
    TestSupport::LogCapture log;
    UnitController& controller = Start("function lua_Proxy:Init() end\nfunction lua_Proxy:Render() end\n"
                                       "function UnitManager:Init() end\n");
    // Without UnitSurface the controller still initialises, logs how to set it, and has no valid
    // surface.
    EXPECT_TRUE(controller.IsInitialized());
    EXPECT_FALSE(controller.GetSurface().IsValid());
    EXPECT_NE(log.Text().find("Error while initializing units. \"UnitSurface\" was not set.\n"
                              "\tSet value like UnitSurface = \"Plane01\";.\n"),
              std::string::npos);
}

TEST_F(UnitControllerTest, ScriptErrorsPrintAnExcerptWhateverTheLineEnds)
{
    // Both line-end styles must give the same excerpt, line numbers included.
    for (const char* eol : {"\r\n", "\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CRLF" : "LF");
        const std::string e = eol;
        TestSupport::LogCapture log;
        UnitController& controller = Start("first = 1" + e + "error('broken')" + e + "third = 3" + e + "fourth = 4" + e +
                                           "fifth = 5" + e);
        EXPECT_FALSE(controller.IsInitialized());
        EXPECT_NE(log.Text().find("[Units.lua] Units.lua:2: broken\n"
                                  "1: first = 1\n"
                                  "2: error('broken') <<<--- broken\n"
                                  "3: third = 3\n"
                                  "4: fourth = 4\n"),
                  std::string::npos)
            << log.Text();
        EXPECT_EQ(log.Text().find("5: fifth"), std::string::npos);
    }
}

TEST_F(UnitControllerTest, ErrorWithoutALineNumberPrintsOnlyTheMessage)
{
    TestSupport::LogCapture log;
    // The message has no "file:line:" prefix, so only the message is printed, with no excerpt.
    PrintLuaError("Units.lua", "a\r\nb\r\n", "plain failure");
    EXPECT_EQ(log.Text(), "[Units.lua] plain failure\n");
}

TEST_F(UnitControllerTest, EndlessLoopsEndWithTheBudget)
{
    TestSupport::LogCapture log;
    // 100,000 instructions end the endless loop; initialisation fails and the budget message is
    // logged.
    EXPECT_FALSE(Start("while true do end\n", 100'000).IsInitialized());
    EXPECT_NE(log.Text().find(CLuaState::kBudgetMessage), std::string::npos);

    // In the frame: the render coroutine fails, the frame goes on, and the
    // next frame has a fresh budget.
    UnitController& controller = Start(std::string(kUnits) + "function lua_Proxy:Render()\n"
                                                             "  frames = (frames or 0) + 1\n"
                                                             "  if frames == 1 then while true do end end\n"
                                                             "end\n",
                                       100'000);
    ASSERT_TRUE(controller.IsInitialized());
    TestSupport::LogCapture frameLog;
    // Render loops only on the first frame; the failure is logged and the frame completes.
    controller.Update();
    EXPECT_NE(frameLog.Text().find("Proxy:Render() failed : "), std::string::npos);
    // The second frame counts to 2, so it ran with a renewed budget.
    controller.Update();
    EXPECT_EQ(Eval("", "frames"), "2");
}

TEST_F(UnitControllerTest, FailingManagerInitLeavesTheUnitsInactive)
{
    TestSupport::LogCapture log;
    UnitController& controller = Start(std::string(kUnits) + "function UnitManager:Init()\n  error('no')\nend\n");
    EXPECT_FALSE(controller.IsInitialized());
    EXPECT_NE(log.Text().find("Error in UnitManager:Init()\n"), std::string::npos);
    // After a failed manager Init, Update runs no Render, so frames stays nil.
    controller.Update();
    EXPECT_EQ(Eval("", "frames"), "nil");
}

TEST_F(UnitControllerTest, MissingScriptIsLogged)
{
    // The file present is "Units.lua", but Init asks for "Other.lua", which no storage holds.
    m_Files.Add("Units.lua", "");
    TestSupport::LogCapture log;
    m_pController = std::make_unique<UnitController>();
    m_pController->Init(m_pScene.get(), &m_Tuning, "Other.lua", "Walk.bin");
    EXPECT_FALSE(m_pController->IsInitialized());
    EXPECT_NE(log.Text().find("Error at UnitController::RunLuaFiles failed to open file 'Other.lua'\n"),
              std::string::npos);
}

TEST_F(UnitControllerTest, ScriptsReachNoFilesOrProcessesAndKeepTheirOwnRandom)
{
    Start(kUnits);
    // The scripts see no file, process, environment or debug access, and no module loading.
    EXPECT_EQ(Eval("result = io == nil and debug == nil and package == nil and dofile == nil and os.execute == nil "
                   "and os.remove == nil and os.getenv == nil"),
              "true");
    // A chunk starting with the Lua bytecode signature is refused; only source text is loaded.
    EXPECT_EQ(Eval("result = load(string.char(27) .. 'Lua') == nil"), "true");
    // math.randomseed with a huge number is fine and repeats the sequence.
    EXPECT_EQ(Eval("math.randomseed(3.4e38) local a = math.random(1, 100) "
                   "math.randomseed(3.4e38) result = a == math.random(1, 100) and a >= 1 and a <= 100"),
              "true");
}

TEST_F(UnitControllerTest, ToLogWritesTextAsItStands)
{
    Start(kUnits);
    TestSupport::LogCapture log;
    // '%' is written literally rather than read as a format; a number becomes its text and nil
    // becomes "(nil)". _DebugBreak writes nothing.
    Eval("_ToLog('a%b %s') _ToLog(12) _ToLog(nil) _DebugBreak()");
    EXPECT_EQ(log.Text(), "a%b %s\n12\n(nil)\n");
    AddFile("Extra.lua", "extra = 'ran'");
    // dofileFromStorage reads scripts through the storages, not the file system.
    Eval("dofileFromStorage('Extra.lua')");
    EXPECT_EQ(Eval("", "extra"), "ran");
}

TEST_F(UnitControllerTest, SceneWrappersAreMadeOnceAndForgottenWhenCollected)
{
    Start(kUnits);
    // Asking twice for the same object returns the same wrapper, which is also the global named
    // after the object.
    EXPECT_EQ(Eval("local a = MainScene:GetObject('Wide') local b = MainScene:GetObject('Wide') "
                   "result = rawequal(a, b) and rawequal(a, Wide)"),
              "true");
    lua_Scene* scene = m_pController->GetProxy()->GetMainSceneWrapper();
    ASSERT_NE(scene, nullptr);
    // One entry though Wide was asked for twice.
    EXPECT_EQ(scene->GetWrappers().size(), 1u);
    EXPECT_EQ(Eval("result = tostring(Wide):sub(1, 12)"), "lua_Object (");
    EXPECT_EQ(Eval("result = rawequal(Proxy:GetScene(), MainScene)"), "true");

    TestSupport::LogCapture log;
    EXPECT_EQ(Eval("result = MainScene:GetGeomObject('Nothing') == nil and MainScene:HasObject('Wide')"), "true");
    EXPECT_NE(log.Text().find("Error in function Scene:GetGeomObject() no object with name \"Nothing\"\n"),
              std::string::npos);
    // A light is wrapped as a plain object, never as geometry.
    EXPECT_EQ(Eval("result = MainScene:GetGeomObject('Lamp') == nil and MainScene:GetObject('Lamp'):GetName()"),
              "Lamp");
    EXPECT_NE(log.Text().find("no object with name \"Lamp\"\n"), std::string::npos);

    // The script drops its wrapper; Lua collects it and the frame's wrapper
    // update does not reach it.
    Eval("Wide = nil Lamp = nil collectgarbage('collect')");
    EXPECT_TRUE(scene->GetWrappers().empty());
    m_pController->Update();

    // A wrapper made by calling the class has no scene object.
    EXPECT_EQ(Eval("local o = lua_Object() result = o:GetName() == nil"), "true");
    // A geometry wrapper is not a lua_Object argument.
    EXPECT_NE(Eval("local g = MainScene:GetGeomObject('Walk') local o = MainScene:GetObject('Empty') o:Link(g)")
                  .find("error: "),
              std::string::npos);
}

TEST_F(UnitControllerTest, FillTableListsMatchingNamesInOrder)
{
    Start(kUnits);
    // 'W.*' matches Walk and Wide, listed in scene order; the call returns the count 2.
    EXPECT_EQ(Eval("local t = {} local n = MainScene:FillTableWithGeomObjectNames(t, 'W.*') "
                   "result = n .. ':' .. t[1] .. ',' .. t[2]"),
              "2:Walk,Wide");
    TestSupport::LogCapture log;
    // A third argument is refused: the call logs and returns nil.
    EXPECT_EQ(Eval("result = MainScene:FillTableWithGeomObjectNames({}, 'W.*', 3) == nil"), "true");
    EXPECT_NE(log.Text().find("Error at function Scene::FillTableWithGeomObjectNames invalid parameter count.\n"),
              std::string::npos);
}

TEST_F(UnitControllerTest, ProxyTunedValues)
{
    Start(kUnits);
    // Asking for an unknown tuned value creates it as 0.
    EXPECT_EQ(Eval("result = Proxy:GetCtrlValue('Units.Fresh')"), "0");
    EXPECT_TRUE(m_Tuning.Exists("Units.Fresh"));
    // Values registered from scripts live under "LuaVariables.", so 'Speed' reads this value.
    m_Tuning.GetValue("LuaVariables.Speed") = 2.5f;
    EXPECT_EQ(Eval("Proxy:RegisterInCtrl('speed', 'Speed', false, 'OnSpeed') result = speed"), "2.5");
    // With false, no coroutine is made for the handler.
    EXPECT_EQ(Eval("result = OnSpeed_coroutine == nil"), "true");
    // With true, the handler runs at once with the current value 2.5.
    EXPECT_EQ(Eval("function OnSpeed(v) seen = v end Proxy:RegisterInCtrl('speed2', 'Speed', true, 'OnSpeed') "
                   "result = seen"),
              "2.5");
    // Nothing was queued as changed, so the answer is false.
    EXPECT_EQ(Eval("result = Proxy:ValueChanged('Speed')"), "false");
    EXPECT_EQ(Eval("result = Proxy:GetSceneByName('Other') == nil"), "true");
}

TEST_F(UnitControllerTest, LuabindClassesPrintAndReachTheScene)
{
    Start(kUnits);
    EXPECT_EQ(Eval("result = tostring(UnitScene):sub(1, 8)"), "Scene(0x");
    EXPECT_EQ(Eval("result = UnitScene:GetGeomObject('Missing') == nil"), "true");
    // The first 18 characters end with a '0' after the object's name, and the mesh count 2 is
    // appended, giving "02".
    EXPECT_EQ(Eval("local g = UnitScene:GetGeomObject('Walk') result = tostring(g):sub(1, 18) .. g:GetNumMeshes()"),
              "GeomObject(Walk, 02");
    EXPECT_EQ(Eval("result = tostring(UnitScene:GetGeomObject('Walk'):GetMesh(0)):sub(1, 7)"), "Mesh(0x");
    // Walk has two meshes, so index 7 gives nil.
    EXPECT_EQ(Eval("result = UnitScene:GetGeomObject('Walk'):GetMesh(7) == nil"), "true");
    // The first Get creates the value with 3; the second keeps it and ignores the new default 5.
    EXPECT_EQ(Eval("result = Ctrl:Get('Units.Scale', 3) .. ',' .. Ctrl:Get('Units.Scale', 5)"), "3,3");
    // The linked function is called at once with the current value.
    EXPECT_EQ(Eval("Ctrl:AddParameterLink('Units.Scale', function(v) linked = v end) result = linked"), "3");
    m_Tuning.OnValueChanged(4.0f, "Units.Scale");
    EXPECT_EQ(Eval("", "linked"), "4");
    // After the controller is gone the link no longer calls into Lua.
    m_pController.reset();
    // With the controller gone the link must not call the destroyed Lua state; the test passes if
    // nothing is called into it.
    m_Tuning.OnValueChanged(6.0f, "Units.Scale");
}

TEST_F(UnitControllerTest, TearDownRunsTheManagersDestroy)
{
    Start(std::string(kUnits) + "function UnitManager:Destroy() _ToLog('destroyed') end\n");
    ASSERT_TRUE(m_pController->IsInitialized());
    TestSupport::LogCapture log;
    // Destroying the controller runs the manager's Destroy, then logs its own deletion.
    m_pController.reset();
    EXPECT_NE(log.Text().find("destroyed\n"), std::string::npos);
    EXPECT_NE(log.Text().find("Unit controller deleted.\n"), std::string::npos);
}

TEST_F(UnitControllerTest, MissingProxyRenderAndManagerDestroyAreSurvived)
{
    UnitController& controller = Start("function lua_Proxy:Init() end\nfunction UnitManager:Init() end\n");
    ASSERT_TRUE(controller.IsInitialized());
    TestSupport::LogCapture log;
    // Without a Render function each frame logs a Lua error and goes on.
    controller.Update();
    controller.Update();
    EXPECT_NE(log.Text().find("LUA: "), std::string::npos);
    EXPECT_EQ(Eval("result = Manager_Coroutine_Destroy == nil"), "true");
    m_pController.reset();
    // Without a Destroy function, tear-down makes no coroutine for it and logs no Destroy error.
    EXPECT_EQ(log.Text().find("Error in UnitManager:Destroy()"), std::string::npos);
    EXPECT_NE(log.Text().find("Unit controller deleted.\n"), std::string::npos);
}

TEST_F(UnitControllerTest, ClassesKeepScriptFieldsAndRefuseDotCalls)
{
    Start(kUnits);
    // Script fields can be added to the class-backed tables and read back.
    EXPECT_EQ(Eval("Manager.note = 'kept' result = Manager.note"), "kept");
    EXPECT_EQ(Eval("result = rawequal(getmetatable(Proxy), lua_Proxy)"), "true");
    // A dot call passes no self, so the method raises an error; the colon call below works.
    EXPECT_NE(Eval("Proxy.GetTime()").find("error: "), std::string::npos);
    EXPECT_EQ(Eval("result = type(Proxy:GetTime())"), "number");
    EXPECT_EQ(Eval("result = tostring(Manager):sub(1, 13)"), "UnitManager (");
}

TEST_F(UnitControllerTest, ChangedValuesAndCameraChangesReachTheScript)
{
    UnitController& controller = Start(std::string(kUnits) + "function lua_Proxy:Render()\n"
                                                             "  changed = Proxy:ValueChanged('Units.Speed')\n"
                                                             "end\n"
                                                             "function lua_Proxy:CameraChanged() cameras = (cameras or 0) + 1 end\n");
    ASSERT_TRUE(controller.IsInitialized());
    // The name is queued, the next frame's Render sees it as changed, and the frame after sees
    // false, so the queue is emptied after each frame.
    controller.OnTunedValueChanged("Units.Speed");
    controller.Update();
    EXPECT_EQ(Eval("", "changed"), "true");
    controller.Update();
    EXPECT_EQ(Eval("", "changed"), "false");
    // The queue keeps at most 100 names.
    for (int i = 0; i < 150; ++i)
        m_pController->GetProxy()->QueueChangedValue("V" + std::to_string(i));
    EXPECT_TRUE(m_pController->GetProxy()->IsValueChanged("V99"));
    EXPECT_FALSE(m_pController->GetProxy()->IsValueChanged("V100"));
    controller.OnCameraChanged();
    // Each camera change calls CameraChanged once.
    controller.OnCameraChanged();
    EXPECT_EQ(Eval("", "cameras"), "2");
}

TEST_F(UnitControllerTest, CloneUnitObjectRenamesTheHierarchyAndItsBones)
{
    Start(kUnits);
    // The suffix follows the unit's name in each object name, so "Unit_f01_Dummy01" becomes
    // "Unit_f01_02_Dummy01", while bone names get it at the end: "Unit_f01_Bip01" becomes
    // "Unit_f01_Bip01_02".
    EXPECT_EQ(Eval("result = MainScene:CloneUnitObject('Unit_f01', '_02')"), "Unit_f01_02");
    GeomObject* dummy = m_pScene->GetGeomObject("Unit_f01_02_Dummy01");
    GeomObject* bone = m_pScene->GetGeomObject("Unit_f01_02_Bip01");
    GeomObject* mesh = m_pScene->GetGeomObject("Unit_f01_02");
    ASSERT_TRUE(dummy && bone && mesh);
    // The clone rebuilds the parent links: mesh and bone under the new dummy, the dummy under the
    // root.
    EXPECT_EQ(mesh->GetParent(), dummy);
    EXPECT_EQ(bone->GetParent(), dummy);
    EXPECT_EQ(dummy->GetParent(), m_pScene->GetRoot());
    ASSERT_EQ(mesh->GetNumMeshes(), 1u);
    ASSERT_EQ(mesh->m_Meshes[0]->GetBoneCount(), 1u);
    EXPECT_EQ(mesh->m_Meshes[0]->GetBone(0).m_Name, "Unit_f01_Bip01_02");
    // The original keeps its bone names.
    EXPECT_EQ(m_pScene->GetGeomObject("Unit_f01")->m_Meshes[0]->GetBone(0).m_Name, "Unit_f01_Bip01");

    TestSupport::LogCapture log;
    // An unknown unit name logs and returns nil.
    EXPECT_EQ(Eval("result = MainScene:CloneUnitObject('Nobody', '_03') == nil"), "true");
    EXPECT_NE(log.Text().find("Failed to find unit object Nobody in scene.\n"), std::string::npos);
}

TEST_F(UnitControllerTest, ObjectMethodsMoveAndReport)
{
    Start(kUnits);
    Object* a = m_pScene->FindObject("A", kObjectTypeAny);
    Object* b = m_pScene->FindObject("B", kObjectTypeAny);
    ASSERT_TRUE(a && b);
    // Link keeps B's world placement under its new parent.
    Eval("MainScene:GetObject('A'):Link(MainScene:GetObject('B'))");
    EXPECT_EQ(b->GetParent(), a);
    EXPECT_FLOAT_EQ(b->GetLocalMatrix()._41, -10.0f);
    EXPECT_FLOAT_EQ(b->GetLocalMatrix()._42, 5.0f);
    // Unlinking puts B back under the root, where local equals world again, x = 0.
    Eval("A:Unlink(B)");
    EXPECT_EQ(b->GetParent(), m_pScene->GetRoot());
    EXPECT_FLOAT_EQ(b->GetLocalMatrix()._41, 0.0f);

    const D3DXMATRIX before = a->GetLocalMatrix();
    // Rotating by 90 then -90 degrees restores the matrix within 1e-5.
    Eval("A:RotateZ(90) A:RotateZ(-90)");
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a->GetLocalMatrix()[i], before[i], 1e-5f) << i;
    // The position comes back as a table with the Vector metatable from UnitUtil.lua.
    EXPECT_EQ(Eval("A:SetPosition(1, 2, 3) local p = A:GetPosition() "
                   "result = p[1] .. ',' .. p[2] .. ',' .. p[3] .. ',' .. tostring(getmetatable(p) == Vector)"),
              "1,2,3,true");
    EXPECT_EQ(Eval("local e = A:GetEulerAngles() result = e[1] .. ',' .. e[3]"), "0,0");

    TestSupport::LogCapture log;
    // Walk has two meshes, so mesh 5 is out of range [0, 1]; stopping an animation that was never
    // set up logs a bad-parameter error.
    Eval("local w = MainScene:GetGeomObject('Walk') w:SetMaterial('Ground', 5) w:StopAnimation('Walk') "
         "A:PrintHierarchyToLog()");
    EXPECT_NE(log.Text().find("Error at function lua_GeomObject::SetMaterial, mesh number must be in range [0, 1].\n"
                              "\tlua_GeomObject name: \"Walk\"\n"),
              std::string::npos)
        << log.Text();
    EXPECT_NE(log.Text().find("Units Error: bad parameters at function AnimationController::Stop\n"), std::string::npos);
    EXPECT_NE(log.Text().find("Hierarchy.\n\"A\"\n"), std::string::npos);

    // Debug output draws during the frame and is told when the wrapper goes.
    // (Geometry wrappers have no OutputDebugInfo method; native code sets it.)
    Eval("A:OutputDebugInfo(true) A:SetBoundingBoxSize(10) W = MainScene:GetGeomObject('Walk')");
    // Debug output for the geometry wrapper is switched on from native code, so the frame draws
    // it.
    m_pController->GetProxy()->GetMainSceneWrapper()->FindWrapperByName("Walk")->SetDebugOutput(true);
    m_pController->Update();
    TestSupport::LogCapture deleted;
    Eval("W = nil Walk = nil collectgarbage('collect')");
    // Collecting the wrapper logs the geometry part first, then the object part it is built on.
    EXPECT_EQ(deleted.Text(), "\tLuaGeomObject \"Walk\" deleted.\n\t\tLuaObject \"Walk\" deleted.\n");
}

TEST_F(UnitControllerTest, ShippedStyleSurfaceFileIsLoadedNotGenerated)
{
    // A grid file with the hash of a two-mesh object (0, 0, 0).
    std::string bytes;
    // Appends a value's raw bytes in the machine's order, the same way the file is read.
    const auto put = [&](auto value) { bytes.append(reinterpret_cast<const char*>(&value), sizeof value); };
    for (std::uint32_t word : {0u, 1u, 0u, 0u, 0u})
        put(word);
    for (float value : {8.0f, 8.0f, 0.0f, 0.0f, 0.0f, 0.0f})
        put(value);
    put(std::int32_t(2));
    put(std::int32_t(2));
    // Nine records for the 3 x 3 grid points of a 2 x 2 cell grid: row, column, two coordinates
    // that are not read, and height 0.5.
    for (std::int32_t rc : {0, 1, 2})
        for (std::int32_t c : {0, 1, 2}) {
            put(rc);
            put(c);
            put(0.0f);
            put(0.0f);
            put(0.5f);
        }
    AddFile("Walk.bin", bytes);
    TestSupport::LogCapture log;
    // LoadSurface = true makes the controller read "Walk.bin"; Walk has two meshes, so the hash 0,
    // 0, 0 matches and nothing is generated.
    UnitController& controller = Start(std::string(kUnits) + "LoadSurface = true\n");
    ASSERT_TRUE(controller.IsInitialized());
    EXPECT_EQ(log.Text().find("Generating surface"), std::string::npos);
    EXPECT_EQ(controller.GetSurface().GetNet().GetNodeCount(), 9);
    // The expected cell size of 4 is 8 over the 2 cells.
    EXPECT_FLOAT_EQ(controller.GetSurface().GetNet().GetCellX(), 4.0f);
}

} // namespace
} // namespace UnitsTest::unit_controller_test
