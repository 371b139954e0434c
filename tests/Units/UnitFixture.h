// A scene with people for the unit tests: a flat walk square, persons made
// like the shipped ones (a dummy carrying a skinned mesh and its bone, the
// bone with a long key-frame animation), a point of interest and one door;
// a fake raw clock so every frame step is exactly the length asked for.
#pragma once

#include "Scene/SceneFixture.h"
#include "Units/Unit.h"
#include "Units/UnitController.h"
#include "Units/UnitManager.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "scenepack/ScenePackageWriter.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace UnitsTest {

inline std::uint64_t& FakeMicroseconds()
{
    static std::uint64_t now = 1'000'000;
    return now;
}

inline std::uint64_t ReadFakeMicroseconds()
{
    return FakeMicroseconds();
}

// Advances the fake clock by seconds and runs the global timer's frame.
inline void StepFakeClock(float seconds)
{
    FakeMicroseconds() += static_cast<std::uint64_t>(seconds * 1'000'000.0f);
    GetGlobalTimer()->Update();
}

class UnitFixture : public SceneTest::SceneFixture
{
protected:
    void SetUp() override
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

    void TearDown() override
    {
        m_pController.reset();
        SetTimerRawClock(nullptr);
        GetGlobalTimer()->Update();
        GetGlobalTimer()->Update();
        SceneFixture::TearDown();
    }

    static void AddPerson(ScenePackWriter::CScenePackageWriter& writer, const std::string& name, float k)
    {
        using namespace ScenePackWriter;
        auto& dummy = writer.AddDummy(name + "_Dummy01", Translation(5 * k, 5 * k, 0));
        (void)dummy;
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

    // One frame of exactly seconds.
    static void Step(float seconds) { StepFakeClock(seconds); }

    // A controller over the scene running the given scripts (empty: the
    // shipped ones from the program's resources).
    UnitController& Start(const std::string& units, const std::string& util = std::string(),
                          const std::string& surface = "Unit_walk01.bin")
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

    std::string Eval(const std::string& chunk, const char* name = "result")
    {
        lua_State* L = m_pController->GetLuaState();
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

    void Frames(int count, float step = 1.0f / 30.0f)
    {
        for (int i = 0; i < count; ++i) {
            Step(step);
            m_pController->Update();
        }
    }

    UnitManager& Manager() { return *m_pController->GetUnitManager(); }

    TuningControl m_Tuning;
    std::unique_ptr<UnitController> m_pController;
    float m_fWorldScale = 1.0f;
};

// A unit script header: the surface and empty proxy hooks.
inline const char* const kScriptHeader = "UnitSurface = \"Unit_walk01\"\n"
                                         "LoadSurface = false\n"
                                         "WidthCells = 40\n"
                                         "HeightCells = 40\n"
                                         "function lua_Proxy:Init() MainScene = self:GetScene() end\n"
                                         "function lua_Proxy:Render() end\n";

inline const char* const kMinimalUtil = "Vector = {}\nVector.__index = Vector\n";

} // namespace UnitsTest
