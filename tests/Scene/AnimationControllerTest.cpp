/*
 * Covers AnimationController: registering matrix, mesh and skeletal animations for scene objects,
 * then starting, stopping and changing speed, with lengths and progress measured against the
 * global timer. Its Lua entry points read their arguments from the top of a Lua stack, and the
 * tests check how many values remain whether the arguments are taken or refused. Errors are
 * checked by matching the captured log text exactly. One fixture gives each test a node with key
 * frames, a fresh Lua state and a controller; the skeletal fixture loads a sample package into a
 * scene first.
 */
#include "Scene/AnimationController.h"

#include "Graphics/Mesh.h"
#include "Scene/GeomObject.h"
#include "Scene/SamplePackage.h"
#include "Scene/SceneFixture.h"
#include "Scene/SceneNodeFixtures.h"
#include "Scene/SkeletalAnimationModifierSSE.h"
#include "Utils/LuaState.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>

namespace animation_controller_test {

namespace {

// Matched against the whole captured text, trailing newline included.
constexpr const char* kBadAdd = "Units Error: bad parameters at function AnimationController::AddAnimation\n";
constexpr const char* kBadStart = "Units Error: bad parameters at function AnimationController::Start\n";
constexpr const char* kBadStop = "Units Error: bad parameters at function AnimationController::Stop\n";

// Pushes the arguments of one script call, first argument deepest.
struct LuaArgument
{
    // The kind selects which value field Push reads; the other fields are ignored.
    enum Kind { kNumber, kString, kBoolean, kNil } kind;
    double number = 0;
    const char* text = "";
    bool flag = false;
};
LuaArgument Num(double v) { return {LuaArgument::kNumber, v, "", false}; }
LuaArgument Str(const char* v) { return {LuaArgument::kString, 0, v, false}; }
LuaArgument Bool(bool v) { return {LuaArgument::kBoolean, 0, "", v}; }
LuaArgument Nil() { return {LuaArgument::kNil, 0, "", false}; }

// Pushes in list order, so on an empty stack the first argument lands at index 1.
void Push(lua_State* L, std::initializer_list<LuaArgument> arguments)
{
    for (const LuaArgument& a : arguments) {
        switch (a.kind) {
        case LuaArgument::kNumber: lua_pushnumber(L, a.number); break;
        case LuaArgument::kString: lua_pushstring(L, a.text); break;
        case LuaArgument::kBoolean: lua_pushboolean(L, a.flag); break;
        case LuaArgument::kNil: lua_pushnil(L); break;
        }
    }
}

class AnimationControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The global timer is shared and start times are read from it, so each test begins at 0;
        // the stack is emptied so lua_gettop counts only what the test pushes.
        GetGlobalTimer()->SetTime(0.0f);
        lua_settop(L(), 0);
    }

    lua_State* L() { return m_Lua.Get(); }

    // A package node with key frames at 0, 100 and 200 ms (1/30 s a frame).
    Object m_Node{SceneNodeFixtures::NodeMessage("Door", {0, 100, 200}, 200)};
    CLuaState m_Lua;
    AnimationController m_Controller;
};

} // namespace

TEST_F(AnimationControllerTest, LuaAddAnimationTruncatesFramesAndEmptiesItsArguments)
{
    // "keep" lies below the three arguments; the frames 1.9 and 10.7 are truncated to 1 and 10.
    Push(L(), {Str("keep"), Str("open"), Num(1.9), Num(10.7)});
    TestSupport::LogCapture log;
    m_Controller.AddAnimation(L(), &m_Node);
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(lua_gettop(L()), 1);  // what lay below the arguments stays
    const AnimationRecord* record = m_Controller.FindAnimation("open");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_StartFrame, 1);
    EXPECT_EQ(record->m_EndFrame, 10);
    // Added through Lua with a plain node, the record is a matrix animation.
    EXPECT_EQ(record->m_Kind, AnimationRecord::kMatrix);
    EXPECT_EQ(record->m_pObject, &m_Node);
}

TEST_F(AnimationControllerTest, LuaBodiesRefuseBadArgumentsLeavingWhatTheyTook)
{
    struct Case
    {
        const char* name;
        // The number also selects the body in the loop below.
        int body;  // 0 AddAnimation, 1 Start, 2 Stop
        std::initializer_list<LuaArgument> arguments;
        const char* message;
        // Shows how far a body got before refusing: with a boolean end frame all 3 values remain,
        // nothing taken; with a nil start frame 2 remain, the end frame already popped; with 1e30
        // as start all 3 are taken.
        int stackAfter;
    };
    const Case cases[] = {
        {"add: empty stack", 0, {}, kBadAdd, 0},
        {"add: end frame not a number", 0, {Str("a"), Num(1), Bool(true)}, kBadAdd, 3},
        {"add: start frame not a number", 0, {Str("a"), Nil(), Num(4)}, kBadAdd, 2},
        {"add: name missing", 0, {Num(1), Num(4)}, kBadAdd, 0},
        {"add: name a table slot", 0, {Nil(), Num(1), Num(4)}, kBadAdd, 1},
        {"add: frame beyond int", 0, {Str("a"), Num(1e30), Num(4)}, kBadAdd, 0},
        {"start: reset flag not boolean", 1, {Str("a"), Num(1), Bool(true), Num(0)}, kBadStart, 4},
        {"start: loops not a number", 1, {Str("a"), Bool(false), Bool(true), Bool(true)}, kBadStart, 2},
        {"start: name missing", 1, {Num(1), Bool(true), Bool(true)}, kBadStart, 0},
        {"stop: flag missing", 2, {Str("a")}, kBadStop, 1},
        {"stop: name not text", 2, {Bool(true), Bool(true)}, kBadStop, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lua_settop(L(), 0);
        Push(L(), c.arguments);
        TestSupport::LogCapture log;
        if (c.body == 0)
            m_Controller.AddAnimation(L(), &m_Node);
        else if (c.body == 1)
            m_Controller.LuaStart(L());
        else
            m_Controller.LuaStop(L());
        EXPECT_EQ(log.Text(), c.message);
        EXPECT_EQ(lua_gettop(L()), c.stackAfter);
    }
    // None of the refused calls registered an animation, not even the one with all its arguments
    // taken.
    EXPECT_TRUE(m_Controller.GetAnimations().empty());
}

TEST_F(AnimationControllerTest, LuaStartPlaysAndLuaStopFreezes)
{
    m_Controller.AddMatrixAnimation("swing", &m_Node, 0, 6);
    // All four arguments are taken on success, leaving an empty stack.
    Push(L(), {Str("swing"), Num(-1), Bool(false), Bool(false)});
    TestSupport::LogCapture log;
    m_Controller.LuaStart(L());
    EXPECT_EQ(lua_gettop(L()), 0);
    EXPECT_TRUE(m_Controller.IsAnimationStarted("swing"));
    // A successful start makes the record the current one.
    EXPECT_EQ(m_Controller.GetCurrent(), m_Controller.FindAnimation("swing"));

    Push(L(), {Str("swing"), Bool(true)});
    // With the flag true, stopping freezes the node: its animation timer's speed drops to 0.
    m_Controller.LuaStop(L());
    EXPECT_EQ(lua_gettop(L()), 0);
    EXPECT_EQ(m_Node.GetAnimationTimer().GetSpeed(), 0.0f);
    EXPECT_EQ(log.Text(), "");

    Push(L(), {Str("swing")});
    // Returns one result, the length in seconds: 6 frames / 30 = 0.2.
    EXPECT_EQ(m_Controller.LuaGetAnimationLength(L()), 1);
    EXPECT_FLOAT_EQ(static_cast<float>(lua_tonumber(L(), -1)), 6.0f / 30.0f);
}

TEST_F(AnimationControllerTest, LengthsSpeedsAndDuplicateNames)
{
    m_Controller.AddMatrixAnimation("walk", &m_Node, 0, 6);
    // A second "walk" does not replace the first; lookups find the 6-frame record, so the length
    // is 0.2, not 2.
    m_Controller.AddMatrixAnimation("walk", &m_Node, 0, 60);
    m_Controller.AddMatrixAnimation("whole", &m_Node, AnimationController::kOpenStart, AnimationController::kOpenEnd);
    EXPECT_FLOAT_EQ(m_Controller.GetAnimationLength("walk"), 6.0f / 30.0f);  // the first record

    // Not current: only the stored speed changes, used by later lengths.
    m_Controller.SetAnimationSpeed("whole", 2.0f);
    // The stored speed divides the length: the open-ended record's -(1/30) s becomes -(1/30) / 2.
    EXPECT_FLOAT_EQ(m_Controller.GetAnimationLength("whole"), -(1.0f / 30.0f) / 2.0f);

    // The open-ended record plays the object's whole authored animation.
    EXPECT_TRUE(m_Controller.Start("whole", 1, 0.0f, false, false));
    EXPECT_TRUE(m_Node.IsAnimationPlaying(false));

    TestSupport::LogCapture log;
    // Every call on an unknown name fails or does nothing and logs one line, in call order.
    EXPECT_EQ(m_Controller.GetAnimationLength("none"), 0.0f);
    EXPECT_FALSE(m_Controller.Start("none", 1, 0.0f, false, false));
    m_Controller.Stop("none");
    m_Controller.SetAnimationSpeed("none", 1.0f);
    EXPECT_FALSE(m_Controller.IsAnimationStarted("none"));
    EXPECT_EQ(log.Text(),
              "Error at function AnimationController::GetAnimationLength no animation with name \"none\".\n"
              "Error at function AnimationController::Start no animation with given name \"none\".\n"
              "Error at function AnimationController::Stop no animation with given name \"none\".\n"
              "Error at function AnimationController::SetAnimationSpeed no animation with given name \"none\".\n"
              "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown "
              "animation \"none\".\n");
    // The failed start of "none" leaves "whole" current.
    EXPECT_EQ(m_Controller.GetCurrent(), m_Controller.FindAnimation("whole"));
}

TEST_F(AnimationControllerTest, NothingCountsAsStartedBeforeTheControllersFirstStart)
{
    m_Controller.AddMatrixAnimation("swing", &m_Node, 0, 6);
    // Started on the node directly: "started" and progress follow the controller's own starts, not
    // the node's playing state.
    m_Node.StartMatrixAnimation(0, 200, 0.0f, 1.0f, -1, false, false);
    ASSERT_TRUE(m_Node.IsAnimationPlaying(false));
    EXPECT_FALSE(m_Controller.IsAnimationStarted("swing"));
    EXPECT_EQ(m_Controller.GetAnimationProgress("swing"), 0.0f);
}

TEST_F(AnimationControllerTest, StartFromParamsRefusesEmptyNamesAndBlendedMeshStarts)
{
    m_Controller.AddMeshAnimation("morph", &m_Node, 0, 6);
    AnimationStartParams params;
    TestSupport::LogCapture log;
    // Default parameters carry an empty name and are refused.
    EXPECT_FALSE(m_Controller.StartFromParams(params));
    params.m_Name = "morph";
    params.m_BlendTime = 0.5f;
    // A blend time on a mesh animation is refused, and nothing becomes current.
    EXPECT_FALSE(m_Controller.StartFromParams(params));
    EXPECT_EQ(log.Text(), "Error at function AnimationController::Start wrong animation parameters.\n"
                          "Error at function AnimationController::StartBlended impossible to start mesh "
                          "animation with blending.\n");
    EXPECT_EQ(m_Controller.GetCurrent(), nullptr);

    m_Controller.AddMatrixAnimation("swing", &m_Node, 0, 6);
    // The start time is taken from the global timer: 3.0.
    GetGlobalTimer()->SetTime(3.0f);
    params.m_Name = "swing";
    EXPECT_TRUE(m_Controller.StartFromParams(params));
    EXPECT_FLOAT_EQ(params.m_StartedAt, 3.0f);
}

namespace {

class SkeletalAnimationControllerTest : public SceneTest::SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        // The scene's objects "Skinned", "Pivot" and "Wave" come from this package.
        AddFile("sample.SSS", SceneTest::SamplePackageBytes());
        m_pScene->Load("sample.SSS", nullptr);
    }
};

} // namespace

TEST_F(SkeletalAnimationControllerTest, OneSkinningModifierPerObjectWhileTheControllerLives)
{
    GeomObject* skinned = m_pScene->GetGeomObject("Skinned");
    ASSERT_NE(skinned, nullptr);
    Mesh* mesh = skinned->GetMesh(0);
    const std::size_t modifiersBefore = skinned->GetModifiers().size();
    {
        AnimationController controller;
        TestSupport::LogCapture log;
        // Two animations on the same pivot and skinned object share one skeleton record.
        controller.AddSkeletalAnimation("Walk", 355, 379, m_pScene.get(), "Pivot", "Skinned");
        controller.AddSkeletalAnimation("Run", 380, 400, m_pScene.get(), "Pivot", "Skinned");
        // A missing object or pivot logs its error and adds no animation, leaving 2.
        controller.AddSkeletalAnimation("Fly", 0, 1, m_pScene.get(), "Pivot", "Nothing");
        controller.AddSkeletalAnimation("Swim", 0, 1, m_pScene.get(), "Nobody", "Skinned");
        EXPECT_EQ(log.Text(), "Error while adding animation no GeomObject with name \"Nothing\"\n"
                              "Error while adding animation no object with name \"Nobody\"\n");
        ASSERT_EQ(controller.GetSkeletons().size(), 1u);
        EXPECT_EQ(controller.GetAnimations().size(), 2u);
        EXPECT_EQ(controller.FindAnimation("Run")->m_Kind, AnimationRecord::kSkeletal);
        // The record plays on the pivot object, not on the skinned geometry.
        EXPECT_EQ(controller.FindAnimation("Run")->m_pObject, m_pScene->FindObject("Pivot", kObjectTypeAny));
        // One modifier for both animations, and culling is off on the mesh while it is skinned.
        EXPECT_EQ(skinned->GetModifiers().size(), modifiersBefore + 1);
        EXPECT_FALSE(mesh->IsCullingEnabled());

        SkeletalAnimationModifierSSE* modifier = controller.GetSkeletons()[0]->m_pModifier.get();
        // Disabling turns the modifier off without removing it.
        controller.EnableSkeletalModifiers(false);
        EXPECT_FALSE(modifier->IsEnabled());
    }
    // Destroying the controller removes its modifier and turns culling back on.
    EXPECT_EQ(skinned->GetModifiers().size(), modifiersBefore);
    EXPECT_TRUE(mesh->IsCullingEnabled());

    // Hardware skinning needs no modifier, but the animation is still added.
    skinned->SetEnableHardwareSkinning(true);
    AnimationController controller;
    controller.AddSkeletalAnimation("Walk", 355, 379, m_pScene.get(), "Pivot", "Skinned");
    // With hardware skinning no skeleton record is kept.
    EXPECT_TRUE(controller.GetSkeletons().empty());
    EXPECT_NE(controller.FindAnimation("Walk"), nullptr);
}

// "Wave" morphs between mesh frames at 0 and 500 ms.
TEST_F(SkeletalAnimationControllerTest, MeshAnimationsPlayTheirRangeAndMeasureFromItsStart)
{
    GetGlobalTimer()->SetTime(0.0f);
    GeomObject* wave = m_pScene->GetGeomObject("Wave");
    ASSERT_NE(wave, nullptr);
    AnimationController controller;
    // Frames 3 to 15 at 30 a second span 100 to 500 ms, 0.4 s in all.
    controller.AddMeshAnimation("rise", wave, 3, 15);  // 100 .. 500 ms
    controller.AddMeshAnimation("all", wave, AnimationController::kOpenStart, AnimationController::kOpenEnd);

    ASSERT_TRUE(controller.Start("rise", -1, 0.0f, false, false));
    ASSERT_TRUE(wave->IsMeshAnimationPlaying());
    GetGlobalTimer()->SetTime(0.2f);
    // 0.2 s played of the 0.4 s span gives 0.5.
    EXPECT_NEAR(controller.GetAnimationProgress("rise"), 0.5f, 1e-4f);

    // From 0.2 to 0.4 s at half speed adds 0.1 s: (0.2 + 0.1) / 0.4 = 0.75.
    controller.SetAnimationSpeed("rise", 0.5f);  // current and playing: at once
    GetGlobalTimer()->SetTime(0.4f);
    EXPECT_NEAR(controller.GetAnimationProgress("rise"), 0.75f, 1e-4f);

    // The open-ended frames stand for the whole morph here as well.
    ASSERT_TRUE(controller.Start("all", 1, 0.0f, false, false));
    EXPECT_TRUE(wave->IsMeshAnimationPlaying());
    EXPECT_TRUE(controller.IsAnimationStarted("all"));
}

} // namespace animation_controller_test
