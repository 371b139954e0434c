/*
 * Exercises TuningControl, a tree of named float leaves under dotted paths. The tests cover lookup
 * that creates missing branches and leaves, the modified flag and defaults, clamping and stepping
 * by kind, text display, callback registration and notification, path aliases that move callbacks,
 * references that stay put, cursor rows, callback removal and a deep walk on a small stack. Each
 * test builds its own TuningControl, usually from control-file text, and reaches leaves through
 * GetTree with FindLeaf and FindBranch. Callbacks and the recording handler push strings into one
 * vector, so the exact order and count of calls can be compared.
 */
#include "Utils/TuningControl.h"

#include "support/LogCapture.h"
#include "support/SmallStack.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tuning_control_test {

using TestSupport::LogCapture;

namespace {

// Change handler that appends "handler <path> <value>" to the vector that calls points at; calls
// has to be set before the handler is installed, because OnTunedValueChanged writes through it.
struct RecordingHandler : TuningControl::CChangeHandler
{
    // std::to_string prints a float with six decimals, so a value of 7 arrives as "7.000000".
    void OnTunedValueChanged(const std::string& path, const float& value) override
    {
        (*calls).push_back("handler " + path + " " + std::to_string(value));
    }
    std::vector<std::string>* calls = nullptr;
};

} // namespace

TEST(TuningControl, LookupCreatesWhatIsMissing)
{
    TuningControl tc;
    // GetValue hands back a reference to the leaf's stored float and creates the leaf at 0 when it
    // is missing; the next check shows that a second lookup gives the same address.
    float& c = tc.GetValue("A.B.C");
    EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(&tc.GetValue("A.B.C"), &c);
    TuningControl::CBranch* b = tc.GetTree().FindBranch({"A", "B"});
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->FindLeaf("C"), nullptr);

    // An empty segment between two dots is not dropped: it becomes a branch named "", as the next
    // line checks.
    tc.GetValue("X..Y");
    EXPECT_NE(tc.GetTree().FindBranch({"X", ""}), nullptr);

    // Branch and leaf names live apart, and names compare with case.
    tc.GetValue("A");
    // "A" is both a branch (from A.B.C) and a leaf, and Exists looks only at leaves; "a.b.c" fails
    // because names compare with case, and "A.B" is only a branch.
    EXPECT_TRUE(tc.Exists("A"));
    EXPECT_FALSE(tc.Exists("a.b.c"));
    EXPECT_FALSE(tc.Exists("A.B"));
}

TEST(TuningControl, ModifiedAndDefaults)
{
    TuningControl tc;
    EXPECT_FALSE(tc.IsModified());
    // GetValueOrDefault takes the default either before or after the path; the first call creates
    // the leaf at the default, and that creation already marks the tree modified.
    EXPECT_EQ(tc.GetValueOrDefault(1.0f, "Tuning.FontScale"), 1.0f);
    EXPECT_TRUE(tc.IsModified());
    EXPECT_EQ(tc.GetValueOrDefault("Tuning.FontScale", 2.0f), 1.0f);  // an existing leaf keeps its value

    struct Case
    {
        float change;
        bool modified;
    };
    // Starting from 0, a change of 1e-8 does not count as a modification but 1e-6 does, so
    // IsModified compares with a tolerance that lies between the two.
    for (const Case& c : {Case{1e-8f, false}, Case{1e-6f, true}}) {
        TuningControl t;
        t.GetValue("V") += c.change;
        EXPECT_EQ(t.IsModified(), c.modified) << c.change;
    }

    // A leaf hidden by the overlay filter still counts: the quit-time save must not lose it.
    TuningControl hidden;
    hidden.GetValue("H") = 3.0f;
    // SetFilterMatch(false) is what the overlay filter uses to hide a leaf.
    hidden.GetTree().FindLeaf("H")->SetFilterMatch(false);
    EXPECT_TRUE(hidden.IsModified());
}

TEST(TuningControl, SetClampsAndNormalisesByKind)
{
    struct Case
    {
        const char* line;
        float set;
        float held;
    };
    // Each line declares one leaf named by its first character, which the loop uses to find it. A
    // bool turns 0.3 into 1 but -1e-11 into 0, a range clamps to its ends, and an int keeps its
    // fraction.
    const Case cases[] = {
        {"B 0 (bool)", 0.3f, 1.0f},
        {"B 0 (bool)", -1e-11f, 0.0f},
        {"R 0 <0, 1>", 5.0f, 1.0f},
        {"R 0 <0, 1>", -5.0f, 0.0f},
        {"I 0 (int)", 1.5f, 1.5f},  // integers are not rounded
    };
    for (const Case& c : cases) {
        TuningControl tc;
        tc.LoadControlText(c.line, TuningControl::kKeepCommented);
        TuningControl::CValue& v = tc.GetTree().FindLeaf(std::string(1, c.line[0]))->GetFirst();
        v.Set(c.set);
        EXPECT_EQ(v.m_Value, c.held) << c.line << " " << c.set;
    }
}

TEST(TuningControl, StepsAndTexts)
{
    TuningControl tc;
    // Declares four leaves: an options leaf O with values 1, 2 and 3 named A, B and C; an int; a
    // float 0.5 whose step is 0.1; and a bool.
    tc.LoadControlText("O 1 {A = 1} {B = 2} {C = 3}\nI 0 (int)\nF 0.5 0.1\nB 0 (bool)\n",
                       TuningControl::kKeepCommented);
    TuningControl::CTree& tree = tc.GetTree();

    TuningControl::CLeaf& o = *tree.FindLeaf("O");
    // Stepping the first option backwards wraps to the last one, value 3 with text "C". A value
    // that matches no option shows "--Undefined--".
    o.StepValue(0, -1);  // back from the first option lands on the last
    EXPECT_EQ(o.GetFirst().m_Value, 3.0f);
    EXPECT_EQ(o.GetFirst().GetText(), "C");
    o.GetFirst().m_Value = 2.5f;
    EXPECT_EQ(o.GetFirst().GetText(), "--Undefined--");

    TuningControl::CLeaf& i = *tree.FindLeaf("I");
    // For the int, step 1 takes 0 to 1, then ChangeStep(1) makes the step 10, giving 11.
    // ChangeStep(-5) stops the exponent at 0, so the int step never falls below 1, and the text
    // truncates -2.9 toward zero as "-2".
    i.StepValue(0, 1);
    i.ChangeStep(1);
    i.StepValue(0, 1);
    EXPECT_EQ(i.GetFirst().m_Value, 11.0f);
    i.ChangeStep(-5);
    EXPECT_EQ(i.m_Description.m_StepExponent, 0);
    i.GetFirst().m_Value = -2.9f;
    EXPECT_EQ(i.GetFirst().GetText(), "-2");

    TuningControl::CLeaf& f = *tree.FindLeaf("F");
    // Two steps of 0.1 from 0.5 give 0.7; the text prints ten decimals, which shows the float's
    // rounding.
    f.StepValue(0, 2);
    EXPECT_FLOAT_EQ(f.GetFirst().m_Value, 0.7f);
    EXPECT_EQ(f.GetFirst().GetText(), "0.6999999881");

    TuningControl::CLeaf& b = *tree.FindLeaf("B");
    EXPECT_EQ(b.GetFirst().GetText(), "false");
    b.StepValue(0, 1);
    EXPECT_EQ(b.GetFirst().GetText(), "true");
}

TEST(TuningControl, CallbacksRunAtOnceAndOnNotice)
{
    std::vector<std::string> calls;
    TuningControl tc;
    tc.LoadControlText("A 1\nB 2\nC 3\n", TuningControl::kKeepCommented);
    // A callback runs as soon as it is registered, with the current values in the order its paths
    // were given: C, B, A gives "321".
    tc.RegisterCallback("A", [&](float a) { calls.push_back("one " + std::to_string(int(a))); });
    tc.RegisterCallback2("A", "B", [&](float a, float b) {
        calls.push_back("two " + std::to_string(int(a)) + std::to_string(int(b)));
    });
    tc.RegisterCallback3("C", "B", "A", [&](float c, float b, float a) {
        calls.push_back("three " + std::to_string(int(c)) + std::to_string(int(b)) + std::to_string(int(a)));
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"one 1", "two 12", "three 321"}));

    calls.clear();
    // A binding is stored once under each of its paths, and NotifyAll visits every path, which is
    // why multi-path callbacks repeat.
    tc.NotifyAll();  // a two-path entry runs once per path, a three-path one three times
    EXPECT_EQ(calls, (std::vector<std::string>{"one 1", "two 12", "two 12", "three 321", "three 321", "three 321"}));

    calls.clear();
    // The one-path callback receives the passed 5, while the multi-path ones still read the stored
    // A, which is 1. That is why the next block stores 7 in B before calling OnValueChanged.
    tc.OnValueChanged(5.0f, "A");  // no handler set: only the callbacks
    EXPECT_EQ(calls, (std::vector<std::string>{"one 5", "two 12", "three 321"}));

    RecordingHandler handler;
    handler.calls = &calls;
    tc.SetChangeHandler(&handler);
    calls.clear();
    tc.GetValue("B") = 7.0f;
    tc.OnValueChanged(7.0f, "B");
    // The handler runs first, then the callbacks bound to B.
    EXPECT_EQ(calls, (std::vector<std::string>{"handler B 7.000000", "two 17", "three 371"}));

    calls.clear();
    // NotifyPath runs only the bindings stored under B, once each, and skips the handler.
    tc.NotifyPath("B");
    EXPECT_EQ(calls, (std::vector<std::string>{"two 17", "three 371"}));

    // Registering creates missing leaves, used; an empty callback is refused with a log line.
    LogCapture log;
    // The empty callback is refused and logged. The four-path registration below creates its
    // missing leaves, then runs at once.
    tc.RegisterCallback("New.Path", TuningControl::Callback1());
    EXPECT_EQ(log.Text(), "TUNING: empty callback for 'New.Path' ignored\n");
    tc.RegisterCallback4("W", "X", "Y", "Z", [&](float, float, float, float) { calls.push_back("four"); });
    EXPECT_TRUE(tc.Exists("Z"));
    EXPECT_EQ(calls.back(), "four");

    // The pattern [AB] removes every binding stored under A or B. The three-path binding survives
    // only under C, so it runs once, while the four-path one still runs once per path.
    tc.RemoveCallbacks("[AB]");
    calls.clear();
    tc.NotifyAll();
    EXPECT_EQ(calls, (std::vector<std::string>{"three 371", "four", "four", "four", "four"}));
}

TEST(TuningControl, AliasRebinding)
{
    std::vector<std::string> calls;
    TuningControl tc;
    tc.LoadControlText("BumpMaterials.Stone.x 4\n", TuningControl::kKeepCommented);
    const std::string bound = "Scene.Materials.bump_Stone_01.Params.x";
    // The callback is bound to the long scene path, which the alias rule below rewrites.
    tc.RegisterCallback(bound, [&](float v) { calls.push_back("stone " + std::to_string(int(v))); });
    tc.RegisterCallback("Other", [&](float v) { calls.push_back("other " + std::to_string(int(v))); });
    calls.clear();

    // A rule that matches no bound path moves nothing and runs no callback.
    tc.AddPathAlias("Nothing\\.matches", "X.$1");
    EXPECT_TRUE(calls.empty());

    // Groups written "\1" as the scene does work like "$1".
    tc.AddPathAlias(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
    // Adding the alias moves the binding to BumpMaterials.Stone.x and runs it with that leaf's
    // loaded 4; the old leaf is left commented.
    EXPECT_EQ(tc.RewritePath(bound), "BumpMaterials.Stone.x");
    EXPECT_EQ(calls, (std::vector<std::string>{"stone 4"}));
    EXPECT_TRUE(tc.GetTree().FindLeaf(bound)->IsCommented());

    calls.clear();
    // After the move, a change on the new path reaches the callback, while a change on the old
    // path reaches nothing, so only one "stone 9" appears.
    tc.OnValueChanged(9.0f, "BumpMaterials.Stone.x");
    tc.OnValueChanged(9.0f, bound);
    EXPECT_EQ(calls, (std::vector<std::string>{"stone 9"}));

    // A rule that gives a bound path back keeps its callbacks bound once.
    calls.clear();
    // "(Other)" rewrites Other to itself. The binding stays single, so NotifyPath runs it once
    // with the leaf's value 0, which it has had since registration created it.
    tc.AddPathAlias("(Other)", "$1");
    tc.NotifyPath("Other");
    EXPECT_EQ(calls, (std::vector<std::string>{"other 0"}));

    LogCapture log;
    // An expression that does not compile is only logged.
    tc.AddPathAlias("(unclosed", "x");
    EXPECT_NE(log.Text().find("TUNING: path expression '(unclosed' does not compile"), std::string::npos);
}

TEST(TuningControl, ReferencesSurviveSiblingsArraysAndReloads)
{
    TuningControl tc;
    // The reference must stay valid while 1000 sibling leaves and 1000 sub-branches are added, so
    // leaf storage does not move as the tree grows.
    float& first = tc.GetValue("Group.First");
    first = 3.0f;
    for (int i = 0; i < 1000; ++i) {
        tc.GetValue("Group.Leaf" + std::to_string(i));
        tc.GetValue("Group.Sub" + std::to_string(i) + ".X");
    }
    EXPECT_EQ(&tc.GetValue("Group.First"), &first);
    EXPECT_EQ(first, 3.0f);

    // Reloading writes into the existing float, so first sees 7.
    tc.LoadControlText("Group.First 7\nArr[] 1;2;3\n", TuningControl::kKeepCommented);
    EXPECT_EQ(first, 7.0f);

    float& head = tc.GetValue("Arr");
    TuningControl::CLeaf& arr = *tc.GetTree().FindLeaf("Arr");
    // InsertValue(-1) puts a 0 in front, giving {0, 1, 2, 3}, yet the first element keeps its
    // address: values shift, storage does not. Removing index 0 and then index 1 leaves {1, 3}.
    arr.InsertValue(-1);
    EXPECT_EQ(tc.GetValues("Arr"), (std::vector<float>{0, 1, 2, 3}));
    EXPECT_EQ(&tc.GetValue("Arr"), &head);
    EXPECT_TRUE(arr.RemoveValue(0));
    EXPECT_TRUE(arr.RemoveValue(1));
    EXPECT_EQ(tc.GetValues("Arr"), (std::vector<float>{1, 3}));
    EXPECT_EQ(head, 1.0f);
    tc.LoadControlText("Arr[] 5", TuningControl::kKeepCommented);
    EXPECT_EQ(head, 5.0f);
    EXPECT_FALSE(arr.RemoveValue(0));  // the last element stays
    EXPECT_EQ(&tc.GetValue("Arr"), &head);
}

TEST(TuningControl, CursorRowsFollowExpansion)
{
    TuningControl tc;
    // After this load the cursor starts on row 3 (A.Arr), and element -1 means the leaf's own row
    // rather than one of its elements.
    tc.LoadControlText("A.X 1\nA.Arr[] 1;2\nB.Y 2\n#C.Hidden 3\n%A\n%A.Arr[]\n(A.Arr)\n", TuningControl::kKeepCommented);
    // Rows: root, A, A.X, A.Arr, [0], [1], B (C has no visible leaf).
    EXPECT_EQ(tc.GetRoot().CountRows(), 7);
    EXPECT_EQ(tc.GetCursorRow(), 3);
    EXPECT_EQ(tc.GetSelection().m_Element, -1);

    // From row 3, two rows down is row 5, element [1] of A.Arr. Moves past either end clamp to the
    // last row (B) or to row 0.
    tc.MoveCursor(2);
    EXPECT_EQ(tc.GetSelection().m_Path, "A.Arr");
    EXPECT_EQ(tc.GetSelection().m_Element, 1);
    tc.MoveCursor(100);
    EXPECT_EQ(tc.GetSelection().m_Path, "B");
    tc.MoveCursor(-100);
    EXPECT_EQ(tc.GetCursorRow(), 0);

    // A missing leaf selects the deepest branch found; an unknown first branch falls back to row
    // 0, the root.
    tc.SelectPath({"B", "Missing"}, -1);  // missing leaf: the deepest branch found
    EXPECT_EQ(tc.GetSelection().m_Path, "B");
    tc.SelectPath({"Nope", "Y"}, -1);
    EXPECT_EQ(tc.GetCursorRow(), 0);

    // With everything collapsed, only the root, A and B remain as rows.
    tc.SetExpandedAll(false);
    EXPECT_EQ(tc.GetRoot().CountRows(), 3);
}

TEST(TuningControl, RemoveCallbackTakesOnlyThatCallableWhereverItMoved)
{
    std::vector<std::string> calls;
    TuningControl tc;
    // RegisterCallback returns a handle for RemoveCallback; an empty callable gives nullptr.
    auto first = tc.RegisterCallback("Scene.Materials.bump_Rock_01.P.x", [&](float) { calls.push_back("first"); });
    tc.RegisterCallback("Scene.Materials.bump_Rock_01.P.x", [&](float) { calls.push_back("second"); });
    EXPECT_EQ(tc.RegisterCallback("Empty", TuningControl::Callback1()), nullptr);
    tc.AddPathAlias(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
    // The alias has moved both bindings, yet the handle still removes only its own callable, and a
    // nullptr handle is ignored.
    tc.RemoveCallback(first);
    tc.RemoveCallback(nullptr);
    calls.clear();
    tc.OnValueChanged(1.0f, "BumpMaterials.Rock.x");
    EXPECT_EQ(calls, (std::vector<std::string>{"second"}));
}

TEST(TuningControl, RemoveCallbackTakesAManyPathBindingFromEveryPath)
{
    // Two owners listen to the same paths; the one that leaves takes only
    // its own binding, from every path it was stored under.
    std::vector<std::string> calls;
    TuningControl tc;
    auto leaving = tc.RegisterCallback3("Grass.A", "Grass.B", "Grass.C",
                                        [&](float, float, float) { calls.push_back("leaving"); });
    auto pair = tc.RegisterCallback2("Grass.B", "Grass.D", [&](float, float) { calls.push_back("pair"); });
    tc.RegisterCallback3("Grass.A", "Grass.B", "Grass.C", [&](float, float, float) { calls.push_back("staying"); });
    tc.RegisterCallback("Grass.B", [&](float) { calls.push_back("one"); });
    ASSERT_TRUE(leaving && pair);
    EXPECT_EQ(tc.RegisterCallback4("E", "F", "G", "H", TuningControl::Callback4()), nullptr);
    // Grass.B holds four bindings: leaving, pair, staying and one.
    EXPECT_EQ(tc.CountBindings("Grass.B"), 4u);

    // Each handle removes its binding from every path it was stored under; the other three-path
    // binding with the same paths stays.
    tc.RemoveCallback(leaving);
    tc.RemoveCallback(pair);
    EXPECT_EQ(tc.CountBindings("Grass.B"), 2u);
    EXPECT_EQ(tc.CountBindings("Grass.D"), 0u);
    for (const char* path : {"Grass.A", "Grass.B", "Grass.C", "Grass.D"}) {
        SCOPED_TRACE(path);
        calls.clear();
        tc.OnValueChanged(1.0f, path);
        std::vector<std::string> expected;
        if (std::string(path) == "Grass.B")
            expected.push_back("one");
        if (std::string(path) != "Grass.D")
            expected.push_back("staying");
        EXPECT_EQ(calls, expected);
    }
}

TEST(TuningControl, VisibilityAndSelectionWalkADeepTreeWithoutRecursion)
{
    // A path from code is not bounded like a control-file line; a walk that
    // recursed per level would overflow the small stack long before the end.
    constexpr int kDepth = 3000;
    // Builds a 3000-segment path. branchPath gets the 2999 branch names N0 to N2998, because the
    // last segment becomes the leaf.
    std::string path = "N0";
    std::vector<std::string> branchPath = {"N0"};
    for (int i = 1; i < kDepth; ++i) {
        path += ".N" + std::to_string(i);
        if (i + 1 < kDepth)
            branchPath.push_back("N" + std::to_string(i));
    }
    TuningControl tc;
    tc.GetValue(path);
    TuningControl::CBranch* top = tc.GetTree().FindBranch({"N0"});
    TuningControl::CBranch* bottom = tc.GetTree().FindBranch(branchPath);
    ASSERT_TRUE(top && bottom);
    TuningControl::CLeaf* leaf = bottom->FindLeaf("N" + std::to_string(kDepth - 1));
    ASSERT_NE(leaf, nullptr);
    top->m_bSelected = bottom->m_bSelected = leaf->m_bSelected = true;

    bool visible = false, hidden = true;
    // The visibility check, filter change and selection clearing all span the full depth inside a
    // 64 KiB stack. Hiding the only leaf makes the top branch invisible, and ClearSelected clears
    // flags all the way down.
    ASSERT_TRUE(TestSupport::RunOnSmallStack(64 * 1024, [&] {
        visible = top->IsVisible();
        leaf->SetFilterMatch(false);
        hidden = top->IsVisible();
        top->ClearSelected();
    }));
    EXPECT_TRUE(visible);
    EXPECT_FALSE(hidden);
    EXPECT_FALSE(top->m_bSelected || bottom->m_bSelected || leaf->m_bSelected);
}

} // namespace tuning_control_test
