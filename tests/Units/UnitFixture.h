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

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace UnitsTest {

// Runs a chunk in a controller's Lua state and returns global `name` as text
// ("nil" when it is not a string, number or boolean; "error: ..." when the
// chunk fails).
std::string EvalInController(UnitController& controller, const std::string& chunk, const char* name = "result");

// The fake raw clock's time, in microseconds.
std::uint64_t& FakeMicroseconds();

std::uint64_t ReadFakeMicroseconds();

// Advances the fake clock by seconds and runs the global timer's frame.
void StepFakeClock(float seconds);

class UnitFixture : public SceneTest::SceneFixture
{
protected:
    // The walk square, two persons, a point of interest and two doors, loaded
    // as the scene; the global timer on the fake clock.
    void SetUp() override;
    void TearDown() override;

    // A controller over the scene running the given scripts (empty: the
    // shipped ones from the program's resources).
    UnitController& Start(const std::string& units, const std::string& util = std::string(),
                          const std::string& surface = "Unit_walk01.bin");

    // Runs chunk in the controller's script state and gives the global name
    // as text ("true"/"false", the string or number, "nil", or "error: ...").
    std::string Eval(const std::string& chunk, const char* name = "result");

    // count frames of step seconds, the controller updated after each.
    void Frames(int count, float step = 1.0f / 30.0f);

    // One frame of exactly seconds.
    static void Step(float seconds) { StepFakeClock(seconds); }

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
