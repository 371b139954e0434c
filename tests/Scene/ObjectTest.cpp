/*
 * Tests Object, the scene node that loads key-frame matrices from a package message, plays them
 * back through its animation timer and links to other nodes as parent and children. Key frames are
 * placed into fixed-length slots through a slot map, and sampling blends the two frames around the
 * current slot. SampleAt sets a node's timer and recomputes its world matrix, so each check sees
 * one exact time. A broken message is expected to log a "SCENE: " line, captured by LogCapture,
 * and leave the node still. The hierarchy tests cover adoption, cycles, freezing, destruction,
 * clones, breadth-first collection, deferred modifiers and an update pass deep enough to need a
 * non-recursive walk.
 */
#include "Scene/Camera.h"
#include "Scene/Object.h"

#include "SceneNodeFixtures.h"
#include "support/LogCapture.h"
#include "support/SmallStack.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace object_test {

using namespace SceneNodeFixtures;
using TestSupport::LogCapture;

namespace
{

// Animation timers follow the global timer, which only moves when the frame
// loop updates it: setting a node's timer places the animation exactly.
void SampleAt(Object& node, float seconds)
{
    // The timer is set before the update, so UpdateWorldMatrix samples exactly at seconds. With a
    // null parent, a root's world matrix matches its local one, as one test checks.
    node.GetAnimationTimer().SetTime(seconds);
    node.UpdateWorldMatrix(nullptr);
}

float LocalX(const Object& node)
{
    // _41 is the x translation in D3DX's row-major layout. The expectations below assume
    // NodeMessage puts frame i at x = 10 * i.
    return node.GetLocalMatrix()._41;
}

}  // namespace

//--- Key frames and the slot map -----------------------------------------------------------------

TEST(ObjectKeyFrames, SlotMapAndFrameTimesFollowTheAuthoredTimes)
{
    struct Case
    {
        std::vector<int> timesMs;
        int end;
        float slotLength;
        std::vector<std::int32_t> slotMap;
        std::vector<float> frameTimes;
    };
    // In the second case, 133 ms in slots of 33.3 ms gives five slots. Slots 1 to 3 all come
    // before the frame at 133 ms, so they map to frame 1. Frame times are seconds counted from the
    // first frame, which is why 500 and 600 ms become 0 and 0.1.
    const Case cases[] = {
        {{0, 33, 67, 100}, 100, 33.333332f, {0, 1, 2, 3}, {0.0f, 0.033f, 0.067f, 0.1f}},
        {{0, 33, 133}, 133, 33.333332f, {0, 1, 1, 1, 2}, {0.0f, 0.033f, 0.133f}},
        {{0, 100}, 100, 100.0f, {0, 1}, {0.0f, 0.1f}},
        // A first frame that does not start at 0 still starts the time line.
        {{500, 600}, 100, 100.0f, {0, 1}, {0.0f, 0.1f}},
    };
    for (const Case& c : cases)
    {
        Object node(NodeMessage("n", c.timesMs, c.end));
        SCOPED_TRACE(::testing::PrintToString(c.timesMs));
        EXPECT_FLOAT_EQ(node.GetSlotLength(), c.slotLength);
        EXPECT_EQ(node.GetSlotMap(), c.slotMap);
        ASSERT_EQ(node.GetFrameTimes().size(), c.frameTimes.size());
        for (std::size_t i = 0; i < c.frameTimes.size(); ++i)
            EXPECT_NEAR(node.GetFrameTimes()[i], c.frameTimes[i], 1e-6f);
    }
}

TEST(ObjectKeyFrames, SamplingBlendsTheFramesAroundTheSlot)
{
    Object node(NodeMessage("n", {0, 33, 133}, 133));
    // A loop count of -1 plays endlessly, as the FiniteLoops table shows.
    node.StartMatrixAnimation(0, 133, 0.0f, 1.0f, -1, false, false);
    // 0.1 s lands in slot 3, frame 1, 67 % of the way to frame 2.
    SampleAt(node, 0.1f);
    // Frame 1 is at 33 ms with x = 10, and frame 2 is at 133 ms with x = 20. At 100 ms the blend
    // is (100 - 33) / 100 = 0.67, which gives x = 16.7.
    EXPECT_NEAR(LocalX(node), 10.0f + 0.67f * 10.0f, 1e-3f);
    EXPECT_NEAR(node.GetWorldMatrix()._41, LocalX(node), 1e-6f);
}

TEST(ObjectKeyFrames, BrokenPackageNodesAreLoggedAndStayStill)
{
    struct Case
    {
        const char* what;
        ScenePack::ObjectProperties message;
    };
    ScenePack::ObjectProperties shortMatrix = NodeMessage("short", {0, 100}, 100);
    // Dropping one value leaves frame 1 with 15 matrix values instead of 16.
    shortMatrix.mutable_matrixframe(1)->mutable_matrix()->mutable_values()->RemoveLast();
    ScenePack::ObjectProperties badMetadata = NodeMessage("json", {0}, 0);
    // The JSON is cut off after the comma, so parsing fails.
    badMetadata.set_metadata("{\"a\": 1,");
    const Case cases[] = {
        {"no key frames", NodeMessage("empty", {}, 100)},
        {"times that go back", NodeMessage("back", {0, 100, 50}, 100)},
        {"equal times", NodeMessage("equal", {0, 0}, 100)},
        {"a slot map of billions", NodeMessage("huge", {0, 1, 2000000000}, 100)},
        {"invalid JSON", badMetadata},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Object node(c.message);
        EXPECT_NE(log.Text().find("SCENE: "), std::string::npos);
        // Each broken case keeps at most one frame, so there is nothing to interpolate.
        EXPECT_LE(node.GetFrameCount(), 1u);
        EXPECT_TRUE(node.GetMetadata().is_null());
        node.StartMatrixAnimation(0, 100, 0.0f, 1.0f, -1, false, false);
        // Starting an animation on such a node does not make it play.
        EXPECT_FALSE(node.IsAnimationPlaying(false));
    }

    // A matrix of the wrong size becomes the identity; the rest of the
    // animation stays.
    LogCapture log;
    Object node(shortMatrix);
    EXPECT_NE(log.Text().find("15 matrix values"), std::string::npos);
    ASSERT_EQ(node.GetFrameCount(), 2u);
    // Only the bad frame becomes the identity; the frame count stays at 2.
    EXPECT_TRUE(MatricesNear(node.GetFrameMatrices()[1], Translation(0, 0, 0)));
}

TEST(ObjectKeyFrames, AnimationEndBeyondTheSlotMapShowsTheLastFrame)
{
    // Slot length 33.3 ms, two slots, but the range claims a whole second.
    Object node(NodeMessage("n", {0, 33}, 1000));
    node.StartMatrixAnimation(0, 1000, 0.0f, 1.0f, -1, false, false);
    SampleAt(node, 0.5f);
    // The 500 ms sample lies past the two-slot map, so the node holds frame 1 at x = 10.
    EXPECT_FLOAT_EQ(LocalX(node), 10.0f);
}

TEST(ObjectKeyFrames, MetadataThatIsEmptyOrRepeatsAKeyIsNamedInTheLog)
{
    struct Case
    {
        const char* metadata;
        std::vector<std::string> lines;  // none: a quiet load
    };
    // The inner object closes first, so its repeated "c" is logged before the outer "a". The third
    // case checks that the same key in separate objects is not a repeat.
    const Case cases[] = {
        {"", {"SCENE: object \"n\": metadata is present but empty; ignored\n"}},
        {R"({"a": 1, "b": {"c": 1, "c": 2}, "a": 3})",
         {"SCENE: object \"n\": metadata repeats the key \"c\"; the last value is kept\n",
          "SCENE: object \"n\": metadata repeats the key \"a\"; the last value is kept\n"}},
        {R"({"x": {"k": 1}, "y": [{"k": 2}, {"k": 3}]})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metadata);
        ScenePack::ObjectProperties message = NodeMessage("n");
        message.set_metadata(c.metadata);
        LogCapture log;
        Object node(message);
        std::string expected;
        for (const std::string& line : c.lines)
            expected += line;
        // The comparison uses exact text, so an empty lines list requires a load that logs
        // nothing.
        EXPECT_EQ(log.Text(), expected);
    }
    ScenePack::ObjectProperties message = NodeMessage("n");
    message.set_metadata(cases[1].metadata);
    Object node(message);
    // The last value wins at both levels: "a" keeps 3 and the nested "c" keeps 2.
    EXPECT_EQ(node.GetMetadata().value("a", 0), 3);
    EXPECT_EQ(node.GetMetadata()["b"].value("c", 0), 2);
}

TEST(ObjectKeyFrames, ValidMetadataIsKept)
{
    ScenePack::ObjectProperties message = NodeMessage("n");
    message.set_metadata(R"({"sound": "bell", "volume": 3})");
    Object node(message);
    EXPECT_EQ(node.GetMetadata().value("sound", ""), "bell");
    EXPECT_EQ(node.GetMetadata().value("volume", 0), 3);
}

//--- Playing ----------------------------------------------------------------------------------

TEST(ObjectAnimation, FiniteLoopsParkAtTheStartOrTheEnd)
{
    struct Case
    {
        std::int32_t loops;
        bool rewind;
        float time;
        bool playing;
        float x;
    };
    // Over one 100 ms pass, rewinding parks at frame 0 (x = 0), and not rewinding parks at the
    // last frame (x = 10). In the endless case, 0.25 s wraps to 0.05 s, which gives x = 5.
    const Case cases[] = {
        {0, true, 0.05f, false, 0.0f},   // loop count 0 parks at once
        {0, false, 0.05f, false, 10.0f},
        {1, true, 0.05f, true, 5.0f},    // one pass runs ...
        {1, true, 0.1f, false, 0.0f},    // ... and parks when the timer reaches the duration
        {1, false, 0.1f, false, 10.0f},
        {-1, true, 0.25f, true, 5.0f},   // endless keeps wrapping
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "loops " << c.loops << " rewind " << c.rewind << " t " << c.time);
        Object node(NodeMessage("n", {0, 100}, 100));
        // The sixth argument, true in the hierarchy test, passes the start on to children; here it
        // is false.
        node.StartMatrixAnimation(0, 100, 0.0f, 1.0f, c.loops, false, c.rewind);
        SampleAt(node, c.time);
        EXPECT_EQ(node.IsAnimationPlaying(false), c.playing);
        EXPECT_NEAR(LocalX(node), c.x, 1e-4f);
    }
}

TEST(ObjectAnimation, ATimerThatDidNotMoveChangesNothing)
{
    Object node(NodeMessage("n", {0, 100}, 100));
    node.StartMatrixAnimation(0, 100, 0.0f, 1.0f, -1, false, false);
    int fired = 0;
    node.AddMatrixAnimationEvent(0.05f, [&](void*, Object*, float) { ++fired; }, nullptr);
    SampleAt(node, 0.05f);
    ASSERT_EQ(fired, 1);
    // The matrix is set by hand to find out whether the next sample overwrites it.
    node.SetLocalMatrix(Translation(99, 0, 0));
    // A 5-microsecond step counts as no movement. The animation neither rewrites the hand-set
    // matrix nor fires the event again.
    SampleAt(node, 0.05f + 5e-6f);
    EXPECT_FLOAT_EQ(LocalX(node), 99.0f);
    EXPECT_EQ(fired, 1);
}

TEST(ObjectAnimation, WrappedRangeRunsOverTheLastFrame)
{
    Object node(NodeMessage("n", {0, 1000, 2000, 3000}, 3000));
    // A start after the end wraps the range: 2000 to 3000 ms, then 0 to 500 ms, which is 1.5 s in
    // all.
    node.StartMatrixAnimation(2000, 500, 0.0f, 1.0f, -1, false, false);
    EXPECT_FLOAT_EQ(node.GetMatrixAnimationDuration(), 1.5f);
    EXPECT_FLOAT_EQ(node.GetMatrixAnimationTime(), 2000.0f);
    SampleAt(node, 0.5f);
    // 0.5 s past 2000 ms is 2500 ms, halfway between x = 20 and x = 30.
    EXPECT_NEAR(LocalX(node), 25.0f, 1e-3f);
    SampleAt(node, 1.6f);  // wrapped to 0.1 s past the start
    // 1.6 s is past the 1.5 s duration, so playback is at 2100 ms, which gives x = 21.
    EXPECT_NEAR(LocalX(node), 21.0f, 1e-3f);

    // A wrapped range longer than the key frames has nothing to play.
    LogCapture log;
    Object other(NodeMessage("o", {0, 1000, 2000, 3000}, 3000));
    // A start of 4000 ms is beyond the last frame at 3000 ms.
    other.StartMatrixAnimation(4000, 500, 0.0f, 1.0f, -1, false, false);
    EXPECT_FALSE(other.IsAnimationPlaying(false));
    EXPECT_NE(log.Text().find("SCENE: "), std::string::npos);
}

TEST(ObjectAnimation, AnEventAtTheRangeStartFiresOnAWrapOnly)
{
    Object node(NodeMessage("n", {0, 100}, 100));
    node.StartMatrixAnimation(0, 100, 0.0f, 1.0f, -1, false, false);
    std::vector<float> fired;
    node.AddMatrixAnimationEvent(0.0f, [&](void*, Object*, float a) { fired.push_back(a); }, nullptr);
    SampleAt(node, 0.05f);
    SampleAt(node, 0.09f);
    // Starting at 0 does not by itself fire an event placed at the range start.
    EXPECT_TRUE(fired.empty());
    SampleAt(node, 0.12f);
    ASSERT_EQ(fired.size(), 1u);
    // 0.12 s is past the 0.1 s end, so the range wraps. The callback receives 0.12 - 0.1 = 0.02.
    EXPECT_NEAR(fired[0], 0.02f, 1e-5f);
    SampleAt(node, 0.2f);  // lands exactly on the start
    EXPECT_EQ(fired.size(), 2u);
}

TEST(ObjectAnimation, AnEmptyEventCallbackIsRefused)
{
    Object node(NodeMessage("n", {0, 100}, 100));
    LogCapture log;
    // An empty callable is refused and logged. Sampling afterwards must not throw, which is
    // checked below.
    node.AddMatrixAnimationEvent(0.05f, MatrixAnimationCallback(), nullptr);
    EXPECT_TRUE(node.GetMatrixAnimationEvents().empty());
    EXPECT_NE(log.Text().find("SCENE: "), std::string::npos);
    node.StartMatrixAnimation(0, 100, 0.0f, 1.0f, -1, false, false);
    EXPECT_NO_THROW(SampleAt(node, 0.06f));
}

TEST(ObjectAnimation, BlendedStartMovesFromTheCurrentMatrixThenPlays)
{
    Object node(NodeMessage("n", {0, 100, 200}, 200));
    node.SetLocalMatrix(Translation(100, 0, 0));
    // The fifth argument is a 0.5 s blend from the current matrix into the range.
    node.StartMatrixAnimationBlended(0, 200, 0.0f, 1.0f, 0.5f, -1, false, false);
    SampleAt(node, 0.25f);  // halfway from x = 100 to frame 1 (x = 10)
    // (100 + 10) / 2 = 55.
    EXPECT_NEAR(LocalX(node), 55.0f, 1e-3f);
    SampleAt(node, 0.6f);  // the blend is over: 0.1 s into the range
    EXPECT_NEAR(LocalX(node), 10.0f, 1e-3f);
    // After the blend, the timer reads 0.6 - 0.5 = 0.1 s into the range.
    EXPECT_NEAR(node.GetAnimationTimer().GetTime(), 0.1, 1e-5);
}

TEST(ObjectAnimation, StartsReachChildrenThatFollowTheirParent)
{
    std::unique_ptr<Object> root(Object::ObjectNamed("root"));  // no key frames of its own
    Object a(NodeMessage("a", {0, 100}, 100));
    Object b(NodeMessage("b", {0, 100}, 100));
    root->AddChild(&a);
    root->AddChild(&b);
    // b opts out of starts that come from its parent.
    b.SetStartAnimationFromParent(false, false);
    // The root is frozen here to show that the start clears the freeze.
    root->SetTransformFrozen(true);
    root->StartMatrixAnimation(0, 100, 0.0f, 1.0f, -1, true, false);
    EXPECT_FALSE(root->IsAnimationPlaying(false));
    // The root has no frames, so it does not play itself. With true, the check also counts the
    // child a that is playing.
    EXPECT_TRUE(root->IsAnimationPlaying(true));
    EXPECT_TRUE(a.IsAnimationPlaying(false));
    EXPECT_FALSE(b.IsAnimationPlaying(false));
    EXPECT_FALSE(root->IsTransformFrozen());
}

//--- Hierarchy and the frame pass --------------------------------------------------------------

TEST(ObjectHierarchy, UpdateTransformsPlacesTheTreeTopDown)
{
    std::unique_ptr<Object> root(Object::ObjectNamed("root"));
    Object a(NodeMessage("a"));
    Object b(NodeMessage("b"));
    a.SetLocalMatrix(Translation(1, 0, 0));
    b.SetLocalMatrix(Translation(0, 2, 0));
    root->AddChild(&a);
    a.AddChild(&b);
    EXPECT_EQ(b.GetParentName(), "a");
    // Bone boxes reach from a node to its children's local positions.
    ASSERT_EQ(a.GetChildLocalPositions().size(), 1u);
    EXPECT_EQ(a.GetChildLocalPositions()[0], D3DXVECTOR3(0, 2, 0));
    EXPECT_TRUE(b.GetChildLocalPositions().empty());
    // One top-down pass gives b the x of 1 from a plus its own y of 2.
    root->UpdateTransforms();
    EXPECT_TRUE(MatricesNear(b.GetWorldMatrix(), Translation(1, 2, 0)));

    // A frozen node keeps its world matrix while its parent moves; setting
    // its local matrix unfreezes it.
    a.SetTransformFrozen(true);
    root->SetWorldMatrix(Translation(50, 0, 0));
    root->UpdateTransforms();
    // a keeps (1, 0, 0) although root moved to x = 50, and b under it keeps its matrix too.
    EXPECT_TRUE(MatricesNear(a.GetWorldMatrix(), Translation(1, 0, 0)));
    EXPECT_TRUE(MatricesNear(b.GetWorldMatrix(), Translation(1, 2, 0)));
    a.SetLocalMatrix(Translation(5, 0, 0));
    EXPECT_FALSE(a.IsTransformFrozen());
    root->UpdateTransforms();
    // After unfreezing, b follows again: 50 + 5 = 55 in x.
    EXPECT_TRUE(MatricesNear(b.GetWorldMatrix(), Translation(55, 2, 0)));
}

TEST(ObjectHierarchy, ADeepChainUpdatesWithoutRecursion)
{
    // Deep enough to overflow a 256 KiB stack at one frame per level.
    constexpr int kDepth = 20000;
    std::vector<std::unique_ptr<Object>> chain;
    for (int i = 0; i < kDepth; ++i) {
        chain.emplace_back(Object::ObjectNamed("n" + std::to_string(i)));
        chain.back()->SetLocalMatrix(Translation(1, 0, 0));
    }
    // Linked from the bottom up: each parent is still free when it adopts.
    for (int i = kDepth - 2; i >= 0; --i)
        chain[i]->AddChild(chain[i + 1].get());
    chain[0]->SetWorldMatrix(Translation(0, 0, 0));
    // The update runs on a stack of 256 KiB.
    ASSERT_TRUE(TestSupport::RunOnSmallStack(256 * 1024, [&] { chain[0]->UpdateTransforms(); }));
    EXPECT_TRUE(MatricesNear(chain[1]->GetWorldMatrix(), Translation(1, 0, 0)));
    // The last node is kDepth - 1 = 19999 levels down, and each level adds 1 to x.
    EXPECT_TRUE(MatricesNear(chain.back()->GetWorldMatrix(), Translation(kDepth - 1, 0, 0)));
}

TEST(ObjectHierarchy, ReparentingRemovingAndCycles)
{
    std::unique_ptr<Object> p(Object::ObjectNamed("p"));
    std::unique_ptr<Object> q(Object::ObjectNamed("q"));
    std::unique_ptr<Object> c(Object::ObjectNamed("c"));
    p->AddChild(c.get());
    // Adopting c takes it away from p.
    q->AddChild(c.get());
    EXPECT_TRUE(p->GetChildren().empty());
    EXPECT_FALSE(p->HasChildren());
    EXPECT_EQ(c->GetParent(), q.get());

    p->RemoveChild(c.get());  // not p's child: nothing changes
    EXPECT_EQ(q->GetChildren().size(), 1u);
    q->RemoveChild(c.get());
    EXPECT_TRUE(q->GetChildren().empty());
    // Removing a child clears only the parent's list. The child still points at q.
    EXPECT_EQ(c->GetParent(), q.get());  // kept, as is the name
    EXPECT_EQ(c->GetParentName(), "q");

    LogCapture log;
    p->AddChild(q.get());
    // q is already p's child, so this link and the self-link below are both refused and logged.
    q->AddChild(p.get());  // would close a loop
    p->AddChild(p.get());
    EXPECT_EQ(p->GetParent(), nullptr);
    EXPECT_TRUE(q->GetChildren().empty());
    EXPECT_NE(log.Text().find("SCENE: "), std::string::npos);
}

TEST(ObjectHierarchy, DestroyedNodesLeaveNoLinksBehind)
{
    std::unique_ptr<Object> p(Object::ObjectNamed("p"));
    Object* c = Object::ObjectNamed("c");
    std::unique_ptr<Object> g(Object::ObjectNamed("g"));
    p->AddChild(c);
    c->AddChild(g.get());
    // Deleting the middle node unlinks it both ways. The update on p afterwards must not reach the
    // freed node.
    delete c;
    EXPECT_TRUE(p->GetChildren().empty());
    EXPECT_EQ(g->GetParent(), nullptr);
    p->UpdateTransforms();
}

TEST(ObjectHierarchy, CloneSharesFramesAndHangsUnderTheSourceParent)
{
    std::unique_ptr<Object> parent(Object::ObjectNamed("parent"));
    ScenePack::ObjectProperties message = NodeMessage("bird", {0, 100}, 100);
    message.set_metadata(R"({"flock": 1})");
    Object source(message);
    std::unique_ptr<Object> child(Object::ObjectNamed("wing"));
    parent->AddChild(&source);
    source.AddChild(child.get());

    std::unique_ptr<Object> clone(Object::ObjectClone(source, "bird2"));
    EXPECT_EQ(clone->GetName(), "bird2");
    EXPECT_EQ(clone->GetParent(), parent.get());
    EXPECT_TRUE(clone->GetChildren().empty());
    EXPECT_TRUE(clone->SharesFramesWith(source));
    EXPECT_EQ(clone->GetMetadata(), source.GetMetadata());
    // The clone joins the source's parent after the source, without the source's children.
    EXPECT_EQ(parent->GetChildren(), (std::vector<Object*>{&source, clone.get()}));
    EXPECT_EQ(source.GetChildren(), std::vector<Object*>{child.get()});
    EXPECT_EQ(child->GetParent(), &source);

    // MakeAnimationUnique gives the clone its own copy of the frames.
    clone->MakeAnimationUnique();
    EXPECT_FALSE(clone->SharesFramesWith(source));
    clone.reset();
    // Destroying the clone removes it from its parent's list.
    EXPECT_EQ(parent->GetChildren(), std::vector<Object*>{&source});
}

TEST(ObjectHierarchy, CollectObjectTreeIsBreadthFirst)
{
    std::unique_ptr<Object> r(Object::ObjectNamed("r"));
    std::unique_ptr<Object> a(Object::ObjectNamed("a"));
    std::unique_ptr<Object> b(Object::ObjectNamed("b"));
    std::unique_ptr<Object> a1(Object::ObjectNamed("a1"));
    r->AddChild(a.get());
    r->AddChild(b.get());
    a->AddChild(a1.get());
    std::vector<Object*> list;
    EXPECT_EQ(CollectObjectTree(r.get(), list), 4u);
    // Breadth-first order visits both children of r before the grandchild a1.
    EXPECT_EQ(list, (std::vector<Object*>{r.get(), a.get(), b.get(), a1.get()}));
}

TEST(ObjectHierarchy, ModifiersRunEachFrameAndDeferredOnesJoinAfterThePass)
{
    struct Counter : ObjectModifier
    {
        int applied = 0;
        ObjectModifier* toAdd = nullptr;
        void Apply(Object* object) override
        {
            ++applied;
            if (toAdd)
                object->AddModifierDeferred(std::exchange(toAdd, nullptr));
        }
    };
    Counter first, second;
    first.toAdd = &second;
    std::unique_ptr<Object> node(Object::ObjectNamed("n"));
    node->AddModifier(&first);
    node->UpdateTransforms();
    // A modifier added during a pass joins only after that pass, so second does not run in the
    // first update.
    EXPECT_EQ(second.applied, 0);
    node->UpdateTransforms();
    EXPECT_EQ(first.applied, 2);
    EXPECT_EQ(second.applied, 1);
    // A modifier with no name set reports "Undefined".
    EXPECT_EQ(second.GetName(), "Undefined");
}

TEST(ObjectNames, BillboardFlagsFromTheName)
{
    struct Case
    {
        const char* name;
        bool bb3;
    };
    // Only the exact lowercase prefix "bb3" followed by more characters counts. "bb", "BB3x" and
    // "bb_Tree" do not.
    for (const Case& c : {Case{"bb3Lamp", true}, Case{"bb", false}, Case{"BB3x", false}, Case{"bb_Tree", false}})
    {
        Object node(NodeMessage(c.name));
        EXPECT_EQ(node.IsBillboardBB3(), c.bb3) << c.name;
        EXPECT_EQ(node.IsBillboard(), c.bb3) << c.name;
        // Every node built from a message reports billboard mode and a frame duration of 1/30 s. A
        // node from ObjectNamed reports neither.
        EXPECT_TRUE(node.GetBillboardMode()) << c.name;
        EXPECT_FLOAT_EQ(node.GetFrameDuration(), 1.0f / 30.0f);
    }
    std::unique_ptr<Object> named(Object::ObjectNamed("bb_x"));
    EXPECT_FALSE(named->GetBillboardMode());
    EXPECT_EQ(named->GetFrameDuration(), 0.0f);
}

TEST(ObjectMemory, NodesAreSixteenByteAligned)
{
    for (int k = 0; k < 8; ++k)
    {
        std::unique_ptr<Object> node(Object::ObjectNamed("n"));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(node.get()) % 16, 0u);
        // Sizes run from 1 to 50 in steps of 7, so the alignment is checked for more than one
        // block size.
        void* raw = AlignedMalloc(static_cast<std::size_t>(k) * 7 + 1);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(raw) % 16, 0u);
        AlignedFree(raw);
    }
    // The test requires only that this call with null returns.
    AlignedFreeB(nullptr);
}

} // namespace object_test
