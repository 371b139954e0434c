#include "UnitFixture.h"

#include "Scene/Scene.pb.h"
#include "scenepack/ScenePackageWriter.h"

#include <lua.hpp>

namespace UnitsTest {

namespace {

// A person made like the shipped ones: a dummy carrying a skinned mesh and
// its bone, the bone with a long key-frame animation.
void AddPerson(ScenePackWriter::CScenePackageWriter& writer, const std::string& name, float k)
{
    using namespace ScenePackWriter;
    writer.AddDummy(name + "_Dummy01", Translation(5 * k, 5 * k, 0));
    auto& bone = writer.AddDummy(name + "_Bip01", Identity(), name + "_Dummy01");
    // Long enough for every frame range the people use.
    writer.AddMatrixFrame(*bone.mutable_object(), 14000, Translation(0, 0, 0.1f));
    MeshData skinned;
    skinned.positions = {{-0.5f * k, -0.5f * k, 0}, {0.5f * k, -0.5f * k, 0}, {0.5f * k, 0.5f * k, 1.8f * k},
                         {-0.5f * k, 0.5f * k, 1.8f * k}};
    skinned.normals = std::vector<Vec3>(4, Vec3{0, -1, 0});
    skinned.uv0 = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    skinned.bones = {{name + "_Bip01", 0}};
    skinned.skin.resize(4);
    for (SkinVertex& vertex : skinned.skin)
        vertex.bones = {0, SkinVertex::kNoBone, SkinVertex::kNoBone, SkinVertex::kNoBone};
    skinned.indices = {0, 1, 2, 0, 2, 3};
    skinned.material = "Skin";
    writer.AddMesh(writer.AddGeomObject(name, Identity(), name + "_Dummy01"), skinned);
}

} // namespace

std::uint64_t& FakeMicroseconds()
{
    static std::uint64_t now = 1'000'000;
    return now;
}

std::uint64_t ReadFakeMicroseconds()
{
    return FakeMicroseconds();
}

void StepFakeClock(float seconds)
{
    FakeMicroseconds() += static_cast<std::uint64_t>(seconds * 1'000'000.0f);
    GetGlobalTimer()->Update();
}

void UnitFixture::SetUp()
{
    SceneFixture::SetUp();
    SetTimerRawClock(&ReadFakeMicroseconds);
    // The first frame on the fake clock spans the jump from the real one.
    Step(0.02f);
    Step(0.02f);
    using namespace ScenePackWriter;
    CScenePackageWriter writer;
    writer.AddMaterial("Ground");
    writer.AddMaterial("Skin");
    // k: the size of the town; 1 keeps the numbers small for the native
    // tests, the script runs take the people's own scale (grid paths
    // round their corners over tens of units).
    const float k = m_fWorldScale;
    writer.AddMesh("Unit_walk01", {{0, 0, 0}, {40 * k, 0, 0}, {40 * k, 40 * k, 0}, {0, 40 * k, 0}},
                   std::vector<Vec3>(4, Vec3{0, 0, 1}), {}, {0, 1, 2, 0, 2, 3}, "Ground");
    for (const char* name : {"Unit_f01", "Unit_f02"})
        AddPerson(writer, name, k);
    writer.AddDummy("LookAtDummy_01", Translation(20 * k, 20 * k, 0));
    writer.AddMesh("Bird01", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {}, {0, 1, 2}, "Skin", Translation(0, 0, 30));
    // Two doors at the east edge, each swinging open over frames 0-10
    // and shut over 10-20.
    for (int door = 1; door <= 2; ++door) {
        const std::string number = "0" + std::to_string(door);
        const float y = 10.0f * static_cast<float>(door) * k;
        auto& mesh = writer.AddMesh("Door" + number, {{0, 0, 0}, {k, 0, 0}, {k, 0, 2 * k}}, {}, {}, {0, 1, 2},
                                    "Ground", Translation(38 * k, y, 0));
        writer.AddMatrixFrame(*mesh.mutable_object(), 333, Translation(38 * k, y + 0.5f * k, 0));
        writer.AddMatrixFrame(*mesh.mutable_object(), 667, Translation(38 * k, y, 0));
        writer.AddDummy("In_Dummy" + number, Translation(39 * k, y + k, 0));
        writer.AddDummy("Out_Dummy" + number, Translation(36 * k, y, 0));
    }
    AddFile("units.sss", writer.Serialize());
    m_pScene->Load("units.sss", nullptr);
}

void UnitFixture::TearDown()
{
    m_pController.reset();
    SetTimerRawClock(nullptr);
    GetGlobalTimer()->Update();
    GetGlobalTimer()->Update();
    SceneFixture::TearDown();
}

UnitController& UnitFixture::Start(const std::string& units, const std::string& util, const std::string& surface)
{
    if (!util.empty())
        AddFile("UnitUtil.lua", util);
    if (!units.empty())
        AddFile("Units.lua", units);
    m_pController = std::make_unique<UnitController>();
    CLuaState::Limits limits;
    limits.m_InstructionBudget = 50'000'000;
    m_pController->SetLuaLimits(limits);
    m_pController->Init(m_pScene.get(), &m_Tuning, "Units.lua", surface);
    return *m_pController;
}

std::string EvalInController(UnitController& controller, const std::string& chunk, const char* name)
{
    lua_State* L = controller.GetLuaState();
    if (luaL_dostring(L, chunk.c_str()) != LUA_OK) {
        std::string error = lua_tostring(L, -1);
        lua_pop(L, 1);
        return "error: " + error;
    }
    lua_getglobal(L, name);
    std::string text = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                       : lua_isstring(L, -1) ? lua_tostring(L, -1)
                                             : "nil";
    lua_pop(L, 1);
    return text;
}

std::string UnitFixture::Eval(const std::string& chunk, const char* name)
{
    return EvalInController(*m_pController, chunk, name);
}

void UnitFixture::Frames(int count, float step)
{
    for (int i = 0; i < count; ++i) {
        Step(step);
        m_pController->Update();
    }
}

} // namespace UnitsTest
