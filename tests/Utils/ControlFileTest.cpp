/*
 * Tests TuningControl's control-file format from both sides: the reader's line forms, messages and
 * depth bound, the writer's fixed form, the file, resource and storage loaders, and saving with
 * backups. A leaf counts as read once GetValue or GetValues touches it, and the writer comments
 * out every unread leaf. Most tests therefore read the paths they want written live, and inspect
 * all other leaves through Leaf, which does not mark them. Each load call takes a mode that
 * decides what happens to '#' lines, and most tests keep those as commented leaves. Round trips
 * load text, mark leaves read, write it, then load and write the written text again.
 */
#include "Utils/TuningControl.h"
#include "Utils/TuningStructLoader.h"

#include "Platform/Resources.h"
#include "Utils/Storage.h"

#include "support/LogCapture.h"
#include "support/SmallStack.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include "TestPaths.h"

namespace control_file_test {

using TestSupport::LogCapture;
using TestSupport::TempDir;

namespace {

// The leaf at a path without marking it read (GetValue would change what is saved).
TuningControl::CLeaf& Leaf(TuningControl& tc, const std::string& path)
{
    // FindLeaf looks the path up without marking it read. A missing path records a failure and
    // returns a shared static leaf so the test can carry on; anything written to that leaf stays
    // there for later calls.
    TuningControl::CLeaf* leaf = tc.GetTree().FindLeaf(path);
    EXPECT_NE(leaf, nullptr) << path;
    static TuningControl::CLeaf s_missing;
    return leaf ? *leaf : s_missing;
}

// Loads text and marks every loaded leaf read, so the writer leaves it live.
std::string LoadReadAndWrite(const std::string& text, const std::vector<std::string>& paths)
{
    TuningControl tc;
    tc.LoadControlText(text, TuningControl::kKeepCommented);
    // Reading each path makes the writer emit it without '#'; any path left out of the list comes
    // back commented.
    for (const std::string& p : paths)
        tc.GetValues(p);
    return tc.WriteControlText();
}

} // namespace

// Loads a fixture that holds every line form, then checks what each form set on its leaf.
TEST(ControlFile, FixtureWithEveryLineFormLoads)
{
    LogCapture log;
    TuningControl tc;
    EXPECT_TRUE(tc.LoadControlFileStrict(BC_TEST_FIXTURES "/Tuning/AllLineForms.txt", TuningControl::kKeepCommented));
    // An empty log means the strict loader rejected no line.
    EXPECT_EQ(log.Text(), "");

    auto& colour = Leaf(tc, "Tuning.Colors.ActiveAdd.b");
    EXPECT_FLOAT_EQ(colour.GetFirst().m_Value, 0.65f);
    // As in the writer's line for this leaf further down, a step of 0.01 goes with step exponent
    // -2, and the trailing (-3) goes with precision exponent -3.
    EXPECT_EQ(colour.m_Description.m_StepExponent, -2);
    EXPECT_EQ(colour.m_Description.m_PrecisionExponent, -3);
    EXPECT_TRUE(colour.m_Description.m_bHasMin && colour.m_Description.m_bHasMax);
    EXPECT_EQ(colour.m_Description.m_Max, 1.0f);

    auto& aspect = Leaf(tc, "ControlledCamera.AspectRatio");
    ASSERT_EQ(aspect.m_Description.m_Options.size(), 4u);
    EXPECT_EQ(aspect.m_Description.m_Options[3].m_Label, "AR_16_10");
    EXPECT_EQ(aspect.m_Description.m_Options[3].m_Value, 1.6f);
    EXPECT_TRUE(aspect.GetFirst().m_bOptionsMode);
    // The value matches the option labelled AR_16_9, so the leaf is in options mode and shows that
    // label instead of the number.
    EXPECT_EQ(aspect.GetFirst().GetText(), "AR_16_9");

    // Written as '<0, >' with '(int)': a minimum but no maximum, and a step of 10, which gives
    // step exponent 1.
    auto& pos = Leaf(tc, "Tuning.Pos.x");
    EXPECT_EQ(pos.m_Description.m_Kind, TuningControl::kKindInt);
    EXPECT_EQ(pos.m_Description.m_StepExponent, 1);
    EXPECT_TRUE(pos.m_Description.m_bHasMin);
    EXPECT_FALSE(pos.m_Description.m_bHasMax);

    EXPECT_TRUE(Leaf(tc, "Hidden.Flag").IsCommented());
    EXPECT_EQ(Leaf(tc, "Hidden.Flag").m_Description.m_Kind, TuningControl::kKindBool);

    auto& array = Leaf(tc, "A.C");
    EXPECT_TRUE(array.m_Description.m_bIsArray);
    ASSERT_EQ(array.GetValueCount(), 3);
    EXPECT_EQ(array.GetValue(2).m_Value, 3.0f);
    // Arrays carry an expanded flag like branches do; the writer's '%A.C[]' line, checked further
    // down, restores it.
    EXPECT_TRUE(array.m_bExpanded);

    EXPECT_FLOAT_EQ(Leaf(tc, "SmokeTextured.TextureAnim_Speed.1").GetFirst().m_Value, 0.22f);

    auto& blanks = Leaf(tc, "Blanks.Around");
    ASSERT_EQ(blanks.GetValueCount(), 2);
    EXPECT_EQ(blanks.GetValue(0).m_Value, -25.0f);
    EXPECT_FALSE(blanks.m_Description.m_bHasMin);
    EXPECT_EQ(blanks.m_Description.m_Max, 4.0f);

    // A value of inf is read as 0, not as infinity.
    EXPECT_EQ(Leaf(tc, "Inf").GetFirst().m_Value, 0.0f);

    TuningControl::CTree& tree = tc.GetTree();
    EXPECT_TRUE(tree.FindBranch({"Tuning", "Colors"})->m_bExpanded);
    // Expansion is kept per branch: Tuning.Colors is expanded while its parent Tuning is not.
    EXPECT_FALSE(tree.FindBranch({"Tuning"})->m_bExpanded);
    // The selection line puts the cursor there, expanding the branches on the way.
    EXPECT_EQ(tc.GetSelection().m_Path, "ControlledCamera.AspectRatio");
    EXPECT_EQ(tc.GetSelection().m_pNode, &aspect);
    EXPECT_TRUE(aspect.m_bSelected);
    EXPECT_TRUE(tree.FindBranch({"ControlledCamera"})->m_bExpanded);
}

// Each text is loaded on its own and must produce exactly the given log text; parsed says whether
// the load still returns true despite the message.
TEST(ControlFile, MessagesCarryTheExactTexts)
{
    struct Case
    {
        const char* text;
        bool parsed;
        const char* log;
    };
    // Only lines with no usable name and value make the load return false: '= 5', a bare name, or
    // blanks. The '\r' of the second line's '\r\n' ending is stripped before the line is quoted in
    // the message.
    const Case cases[] = {
        {"A.B 1; 2\n", true, "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n"},
        {"A.K 1 (foo)\n", true, "Ошибка файла настроек: неизвестный тип параметра: foo \n"},
        {"ABCDEF.GHIJK 10 stray\n", true, "Get : Error: Expected command or object tag [Line: 1; Column: 16]\n"},
        {"D.E 1\nD.E 2\n", true, "ошибка файла настроек: неуникальное имя параметра ...D.E\n"},
        {"Ok 1\n= 5\r\n", false, "ошибка описания параметра в строке 2 '= 5'\n"},
        {"NoValue\n", false, "ошибка описания параметра в строке 1 'NoValue'\n"},
        {"   \n", false, "ошибка описания параметра в строке 1 '   '\n"},
        // Trailing text after expansion and selection lines is accepted silently.
        {"%A junk\n(A.B) junk\n", true, ""},
    };
    for (const Case& c : cases) {
        LogCapture log;
        TuningControl tc;
        EXPECT_EQ(tc.LoadControlText(c.text, TuningControl::kKeepCommented), c.parsed) << c.text;
        EXPECT_EQ(log.Text(), c.log) << c.text;
    }

    TuningControl tc;
    // Loaded together, the lines with messages still set their leaves. Of '1; 2' on a non-array
    // leaf only the last value, 2, stays; the stray token after the 10 is ignored; and the
    // repeated D.E keeps its later value, 2.
    tc.LoadControlText("A.B 1; 2\nABCDEF.GHIJK 10 stray\nD.E 1\nD.E 2\n", TuningControl::kKeepCommented);
    EXPECT_EQ(Leaf(tc, "A.B").GetValueCount(), 1);
    EXPECT_EQ(Leaf(tc, "A.B").GetFirst().m_Value, 2.0f);
    EXPECT_EQ(Leaf(tc, "ABCDEF.GHIJK").GetFirst().m_Value, 10.0f);
    EXPECT_EQ(Leaf(tc, "D.E").GetFirst().m_Value, 2.0f);
}

// Broken lines make the load return false but are skipped, so the good lines before and after them
// still load.
TEST(ControlFile, BadLineIsSkippedAndLaterLinesLoad)
{
    TuningControl tc;
    EXPECT_FALSE(tc.LoadControlText("First 1\n=broken\nSecond 2\n<also broken\nThird 3", TuningControl::kKeepCommented));
    EXPECT_EQ(tc.GetValue("First"), 1.0f);
    EXPECT_EQ(tc.GetValue("Second"), 2.0f);
    EXPECT_EQ(tc.GetValue("Third"), 3.0f);
}

// A dotted path of n names: "P0.P1...".
std::string DeepPath(int n)
{
    std::string path = "P0";
    for (int i = 1; i < n; ++i)
        path += ".P" + std::to_string(i);
    return path;
}

// Paths hold at most 32 names. A longer path is refused in every line form, including commented
// arrays, expansion lines and selection lines, and the line after it still loads.
TEST(ControlFile, PathsDeeperThanTheBoundAreRefusedLineByLine)
{
    struct Case
    {
        std::string line;
        bool loaded;
    };
    const Case cases[] = {
        {DeepPath(32) + " 7", true},
        {DeepPath(33) + " 7", false},
        {"#" + DeepPath(300000) + "[] 1; 2", false},
        {"%" + DeepPath(50000), false},
        {"(" + DeepPath(50000) + ")", false},
    };
    for (const Case& c : cases) {
        // Only the first 40 characters are traced, since some of these lines run to hundreds of
        // thousands of characters.
        SCOPED_TRACE(c.line.substr(0, 40));
        LogCapture log;
        TuningControl tc;
        EXPECT_EQ(tc.LoadControlText(c.line + "\nAfter 3\n", TuningControl::kKeepCommented), c.loaded);
        EXPECT_EQ(Leaf(tc, "After").GetFirst().m_Value, 3.0f);
        EXPECT_EQ(log.Text().find("TUNING: a path of more than 32 names") != std::string::npos, !c.loaded)
            << log.Text().substr(0, 200);
        if (c.loaded) {
            EXPECT_EQ(Leaf(tc, DeepPath(32)).GetFirst().m_Value, 7.0f);
        }
        // A refused line leaves no partial branch behind: the root has the P0 branch only when the
        // 32-name line loaded.
        EXPECT_EQ(tc.GetRoot().Branches().size(), c.loaded ? 1u : 0u);
    }
}

TEST(ControlFile, TheDeepestPathALineMayHoldIsShownWalkedAndSavedOnASmallStack)
{
    // Every walk over the branches takes a frame per level; at the bound
    // they must fit a small stack, sanitizer builds' larger frames included.
    TuningControl tc;
    // The deepest leaf the bound allows, plus an expansion line for its 31-name parent branch.
    ASSERT_TRUE(tc.LoadControlText(DeepPath(32) + " 7\n%" + DeepPath(31) + "\n", TuningControl::kKeepCommented));
    TuningControl::CLeaf& leaf = Leaf(tc, DeepPath(32));
    int rows = 0, row = -1;
    TuningControl::CRowRef last;
    std::string text;
    // RunOnSmallStack gives the walks a 64 KiB stack; expanding, counting rows, finding rows and
    // writing must all finish within it.
    ASSERT_TRUE(TestSupport::RunOnSmallStack(64 * 1024, [&] {
        tc.SetExpandedAll(true);
        rows = tc.GetRoot().CountRows();
        last = tc.GetRoot().GetRow(rows - 1, "");
        // FindRow for the leaf gives row 32, the last of the 33 rows counted from 0.
        row = tc.GetRoot().FindRow(&leaf, 0);
        text = tc.WriteControlText();
    }));
    EXPECT_EQ(rows, 33);  // the root, 31 branches and the leaf
    EXPECT_EQ(last.m_pNode, &leaf);
    EXPECT_EQ(last.m_Path, DeepPath(32));
    EXPECT_EQ(row, 32);
    // Writing on the small stack still yields the leaf's line in the writer's ten-decimal form.
    EXPECT_NE(text.find(DeepPath(32) + " 7.0000000000\n"), std::string::npos) << text;
}

// Loads '#A.B 4' under each mode: it is skipped entirely, loaded as a live leaf, or kept as a
// commented leaf; whenever the leaf exists it holds 4.
TEST(ControlFile, CommentedEntriesFollowTheParseMode)
{
    struct Case
    {
        int mode;
        bool exists;
        bool commented;
    };
    const Case cases[] = {
        {TuningControl::kSkipCommented, false, false},
        {TuningControl::kLoadCommentedLive, true, false},
        {TuningControl::kKeepCommented, true, true},
    };
    for (const Case& c : cases) {
        TuningControl tc;
        EXPECT_TRUE(tc.LoadControlText("#A.B 4", c.mode));
        TuningControl::CLeaf* leaf = tc.GetTree().FindLeaf("A.B");
        ASSERT_EQ(leaf != nullptr, c.exists) << c.mode;
        if (leaf) {
            EXPECT_EQ(leaf->IsCommented(), c.commented) << c.mode;
            EXPECT_EQ(leaf->GetFirst().m_Value, 4.0f);
        }
    }
}

TEST(ControlFile, WriterLinesReadBackUnchanged)
{
    // Lines in the writer's own form come back byte for byte once the program
    // has read them; other forms come back in the writer's form.
    struct Case
    {
        const char* in;
        const char* path;
        const char* out;
    };
    // The cases show how the writer normalises values. Values and steps get ten decimals, and a
    // step of 0.01 prints as 0.0099999998. Steps of 0.5 and 1e-11 are dropped, while 1e20 comes
    // back as 1e10. Bool and int leaves lose their step, '(float)' is dropped, and 'inf' becomes
    // 0.
    const Case cases[] = {
        {"Tuning.Colors.ActiveAdd.b 0.6499999762 0.0099999998 <0.0000000000, 1.0000000000> (-3)", "Tuning.Colors.ActiveAdd.b",
         "Tuning.Colors.ActiveAdd.b 0.6499999762 0.0099999998 <0.0000000000, 1.0000000000> (-3)\n"},
        {"ControlledCamera.AspectRatio 1.7799999714 {AR_4_3 = 1.330000} {AR_5_4 = 1.250000} {AR_16_9 = 1.780000} {AR_16_10 = 1.600000}",
         "ControlledCamera.AspectRatio",
         "ControlledCamera.AspectRatio 1.7799999714 {AR_4_3 = 1.330000} {AR_5_4 = 1.250000} {AR_16_9 = 1.780000} {AR_16_10 = 1.600000}\n"},
        {"Tuning.Pos.x 10.0000000000 10.0000000000 <0.0000000000, > (int)", "Tuning.Pos.x",
         "Tuning.Pos.x 10.0000000000 10.0000000000 <0.0000000000, > (int)\n"},
        {"A.B 1 0.01", "A.B", "A.B 1.0000000000 0.0099999998\n"},
        {"A.C[] 1;2;3 (int)", "A.C", "A.C[] 1.0000000000; 2.0000000000; 3.0000000000 (int)\n"},
        {"R 3 <0,>", "R", "R 3.0000000000 <0.0000000000, >\n"},
        {"M -1 <,-0.5>", "M", "M -1.0000000000 <, -0.5000000000>\n"},
        {"Inf inf", "Inf", "Inf 0.0000000000\n"},
        {"Half 1 0.5", "Half", "Half 1.0000000000\n"},
        {"Tiny 1 1e-11", "Tiny", "Tiny 1.0000000000\n"},
        {"Thousand 2.5 1000 (2)", "Thousand", "Thousand 2.5000000000 1000.0000000000 (2)\n"},
        {"Huge 1 1e20", "Huge", "Huge 1.0000000000 10000000000.0000000000\n"},
        {"Flag 0.7 10 (bool)", "Flag", "Flag 0.6999999881 (bool)\n"},
        {"I 7 0.01 (int)", "I", "I 7.0000000000 (int)\n"},
        {"F 1 (float)", "F", "F 1.0000000000\n"},
        {"Deep.Path.With_Under.0Digit 5E+2", "Deep.Path.With_Under.0Digit", "Deep.Path.With_Under.0Digit 500.0000000000\n"},
    };
    for (const Case& c : cases) {
        // Each case is checked twice: first from the input form, then from the written line read
        // again, which must reproduce itself exactly.
        EXPECT_EQ(LoadReadAndWrite(c.in, {c.path}), c.out) << c.in;
        // And the written line reads back into the same line.
        EXPECT_EQ(LoadReadAndWrite(c.out, {c.path}), c.out) << c.in;
    }
}

// Only Live is read, so A.C and the already commented leaf come back with '#' in front.
TEST(ControlFile, UnreadLeavesAreWrittenCommented)
{
    TuningControl tc;
    tc.LoadControlText("A.C[] 1;2;3 (int)\nLive 1\n#Commented 2\n", TuningControl::kKeepCommented);
    tc.GetValue("Live");
    EXPECT_EQ(tc.WriteControlText(),
              "#A.C[] 1.0000000000; 2.0000000000; 3.0000000000 (int)\n"
              "Live 1.0000000000\n"
              "#Commented 2.0000000000\n");
}

// Loads the fixture, reads two leaves and writes. Loading and writing that result again must give
// the same bytes, expansion ('%') and selection ('(...)') lines included.
TEST(ControlFile, WholeTreeRoundTripsWithExpansionAndSelection)
{
    TuningControl tc;
    tc.LoadControlFileStrict(BC_TEST_FIXTURES "/Tuning/AllLineForms.txt", TuningControl::kKeepCommented);
    tc.GetValue("Tuning.Pos.x");
    tc.GetValue("ControlledCamera.AspectRatio");
    const std::string first = tc.WriteControlText();
    EXPECT_NE(first.find("%Tuning.Colors \n"), std::string::npos);
    EXPECT_NE(first.find("%A.C[] \n"), std::string::npos);
    EXPECT_NE(first.find("(ControlledCamera.AspectRatio) \n"), std::string::npos);
    // Branches come before the leaves of the same branch.
    EXPECT_LT(first.find("Tuning.Colors.ActiveAdd.b"), first.find("Tuning.Pos.x"));

    LogCapture log;
    TuningControl again;
    EXPECT_TRUE(again.LoadControlText(first, TuningControl::kKeepCommented));
    EXPECT_EQ(log.Text(), "");
    // Without these reads, the two leaves would be written commented and the second text would
    // differ from the first.
    again.GetValue("Tuning.Pos.x");
    again.GetValue("ControlledCamera.AspectRatio");
    EXPECT_EQ(again.WriteControlText(), first);
}

// Values and names the reader would refuse are repaired or left out on writing, each with a log
// line, so the written text loads without messages.
TEST(ControlFile, WriterNeverWritesWhatTheReaderRejects)
{
    LogCapture log;
    TuningControl tc;
    tc.GetValue("Big") = std::numeric_limits<float>::infinity();
    tc.GetValue("Small") = -std::numeric_limits<float>::infinity();
    tc.GetValue("NotANumber") = std::numeric_limits<float>::quiet_NaN();
    tc.GetValue("bad name") = 1.0f;
    tc.GetValue("Empty..Component") = 1.0f;
    // GetValues creates the leaf Arr, and InsertValue(0) gives it a second value; the value at
    // index 1 is then set to infinity.
    tc.GetValues("Arr");
    tc.GetTree().FindLeaf("Arr")->InsertValue(0);
    tc.GetTree().FindLeaf("Arr")->GetValue(1).m_Value = std::numeric_limits<float>::infinity();
    const std::string text = tc.WriteControlText();
    EXPECT_NE(log.Text().find("'NotANumber' holds NaN"), std::string::npos);
    EXPECT_NE(log.Text().find("'bad name' is not a valid path name"), std::string::npos);
    EXPECT_NE(log.Text().find("'Empty.' is not a valid path name"), std::string::npos);

    LogCapture readLog;
    TuningControl back;
    EXPECT_TRUE(back.LoadControlText(text, TuningControl::kKeepCommented)) << text;
    EXPECT_EQ(readLog.Text(), "");
    // Infinities are written as the largest finite float of the same sign and NaN as 0, while the
    // badly named leaf is not written at all.
    EXPECT_EQ(back.GetValue("Big"), FLT_MAX);
    EXPECT_EQ(back.GetValue("Small"), -FLT_MAX);
    EXPECT_EQ(back.GetValue("NotANumber"), 0.0f);
    EXPECT_EQ(back.GetValues("Arr"), (std::vector<float>{0.0f, FLT_MAX}));
    EXPECT_FALSE(back.Exists("bad name"));
}

// Checks the three loaders: a path on disk, a missing path that falls back to the embedded
// resource, and a name looked up through the main storage.
TEST(ControlFile, FileLoadersFindTheirFiles)
{
    TempDir dir;
    dir.Write("ctl.txt", "From.Disk 3\n");

    TuningControl strict;
    EXPECT_TRUE(strict.LoadControlFileStrict((dir.Path() / "ctl.txt").string(), TuningControl::kKeepCommented));
    EXPECT_EQ(strict.GetValue("From.Disk"), 3.0f);

    // A missing file falls back to the embedded control file.
    TuningControl fallback;
    // 108 is the same resource id that ShippedControlFileIsInTheWritersForm looks up under
    // CONTROLFILE.
    EXPECT_TRUE(fallback.LoadControlFileOrResource((dir.Path() / "none.txt").string(), TuningControl::kKeepCommented, 108));
    EXPECT_EQ(fallback.GetValue("Tuning.EnableDraw"), 1.0f);

    Storage::CDiskStorage folder;
    folder.SetRoot(dir.Path().c_str());
    // The folder is mounted into the global main storage and removed before any expectation runs,
    // with both results kept in bools. 'CTL.TXT' finds 'ctl.txt', so this lookup ignores case.
    Storage::GetMainStorage()->AddStorage(&folder, true);
    TuningControl stored;
    const bool storedOk = stored.LoadControlFileFromStorage("CTL.TXT", TuningControl::kKeepCommented);
    // Capture starts after the first load, so the log holds only the missing file's message.
    LogCapture log;
    const bool missingOk = stored.LoadControlFileFromStorage("none.txt", TuningControl::kKeepCommented);
    Storage::GetMainStorage()->RemoveStorage(&folder);
    EXPECT_TRUE(storedOk);
    EXPECT_EQ(stored.GetValue("From.Disk"), 3.0f);
    EXPECT_FALSE(missingOk);
    EXPECT_EQ(log.Text(), "ERROR: File 'none.txt' not found\n");
}

TEST(ControlFile, ManyLeavesKeepTheFileOrderAndEachNameFindsItsOwnLeaf)
{
    // Names out of order and sharing prefixes, with one name repeated later:
    // the repeat sets the first leaf again instead of adding one.
    constexpr int kLeaves = 3000;
    // name reverses the digits: name(12) is 'L21' and name(120) is 'L021'. File order therefore
    // differs from sorted order, and many names share prefixes.
    auto name = [](int i) {
        const std::string digits = std::to_string(i);
        return "L" + std::string(digits.rbegin(), digits.rend());
    };
    std::string text;
    for (int i = 0; i < kLeaves; ++i)
        text += "Big." + name(i) + " " + std::to_string(i) + ".0000000000\n";
    // name(7) again: the 3001st line sets that leaf to -1 and adds no new leaf.
    text += "Big." + name(7) + " -1.0000000000\n";

    TuningControl tc;
    ASSERT_TRUE(tc.LoadControlText(text, TuningControl::kKeepCommented));
    TuningControl::CBranch* big = tc.GetTree().FindBranch({"Big"});
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(big->Leaves().size(), std::size_t(kLeaves));
    int i = 0;
    // Leaves() iterates in file order, and FindLeaf on each name returns that very leaf.
    for (auto& [leafName, leaf] : big->Leaves()) {
        ASSERT_EQ(leafName, name(i)) << i;
        EXPECT_EQ(tc.GetTree().FindLeaf("Big." + leafName), &leaf);
        EXPECT_EQ(leaf.GetFirst().m_Value, i == 7 ? -1.0f : float(i));
        ++i;
    }
    // 'Big.L' is a prefix of every name, and name(3000), 'L0003', was never loaded; both lookups
    // find nothing.
    EXPECT_EQ(tc.GetTree().FindLeaf("Big.L"), nullptr);
    EXPECT_EQ(tc.GetTree().FindLeaf("Big." + name(kLeaves)), nullptr);
}

TEST(ControlFile, SaveRotatesBackups)
{
    TempDir dir;
    const std::string name = (dir.Path() / "values.txt").string();
    dir.Write("values.txt", "current");
    for (int n = 1; n <= 4; ++n)
        dir.Write("values.txt.bak" + std::to_string(n), "backup" + std::to_string(n));

    TuningControl tc;
    tc.GetValue("A.B") = 2.0f;
    // Four backups exist before the save: each moves up one number, the old file becomes .bak1,
    // and no temporary file is left afterwards.
    ASSERT_TRUE(tc.SaveControlFile(name));
    EXPECT_EQ(TempDir::Read(name), "A.B 2.0000000000\n");
    EXPECT_EQ(TempDir::Read(name + ".bak1"), "current");
    for (int n = 2; n <= 5; ++n)
        EXPECT_EQ(TempDir::Read(name + ".bak" + std::to_string(n)), "backup" + std::to_string(n - 1));
    EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));

    // A sixth save drops the oldest backup.
    ASSERT_TRUE(tc.SaveControlFile(name));
    // After the second save, .bak1 holds the first save's text, 'current' has moved to .bak2, and
    // .bak5 now holds backup3, so backup4 is gone.
    EXPECT_EQ(TempDir::Read(name + ".bak1"), "A.B 2.0000000000\n");
    EXPECT_EQ(TempDir::Read(name + ".bak2"), "current");
    EXPECT_EQ(TempDir::Read(name + ".bak5"), "backup3");
}

TEST(ControlFile, FailedSaveIsReportedAndKeepsTheOldFile)
{
    TempDir dir;
    const std::string name = (dir.Path() / "values.txt").string();
    dir.Write("values.txt", "current");
    std::filesystem::create_directory(name + ".tmp");  // the temporary file cannot be created

    LogCapture log;
    TuningControl tc;
    EXPECT_FALSE(tc.SaveControlFile(name));
    EXPECT_NE(log.Text().find("TUNING: cannot save"), std::string::npos);
    EXPECT_EQ(TempDir::Read(name), "current");
    // The failure comes before any rotation, so no .bak1 is made.
    EXPECT_FALSE(std::filesystem::exists(name + ".bak1"));

    // A save into a folder that does not exist fails too.
    EXPECT_FALSE(tc.SaveControlFile((dir.Path() / "missing" / "values.txt").string()));
}

TEST(ControlFile, RelativeNameIsSavedInTheStateFolder)
{
    TempDir dir;
    // ScopedEnv points XDG_STATE_HOME at the temporary folder for this test; a relative name is
    // then placed in the program's own folder under it.
    TestSupport::ScopedEnv state("XDG_STATE_HOME", dir.Path().string());
    TuningControl tc;
    tc.GetValue("X") = 1.0f;
    ASSERT_TRUE(tc.SaveControlFile("values.txt"));
    EXPECT_EQ(TempDir::Read(dir.Path() / "tessaly" / "values.txt"), "X 1.0000000000\n");
}

TEST(ControlFile, ShippedControlFileLoadsWithoutErrors)
{
    LogCapture log;
    TuningControl tc;
    // With no arguments, LoadControlFile loads the shipped file. An empty log means every line
    // parsed, and the selection line sets the cursor checked below.
    EXPECT_TRUE(tc.LoadControlFile());
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(tc.GetValue("EnableControl"), 0.0f);
    EXPECT_EQ(tc.GetValue("Tuning.EnableDraw"), 1.0f);
    EXPECT_FLOAT_EQ(tc.GetValue("Tuning.Colors.ActiveAdd.r"), 0.79f);
    EXPECT_EQ(tc.GetValue("Boids.NumBoids_5"), 20.0f);
    EXPECT_EQ(tc.GetValue("Sounds.WindMaxDist"), 100000.0f);
    EXPECT_EQ(tc.GetSelection().m_Path, "ControlledCamera.Enable");
}

TEST(ControlFile, ShippedControlFileIsInTheWritersForm)
{
    // Saving the shipped values unchanged gives back every entry line as it
    // stands, so a save-and-copy round trip shows only real edits.
    const Platform::Resource* resource = Platform::FindResource("CONTROLFILE", 108);
    ASSERT_NE(resource, nullptr);
    const std::string text(resource->Text());
    TuningControl tc;
    ASSERT_TRUE(tc.LoadControlText(text, TuningControl::kKeepCommented));
    std::vector<std::string> entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Blank lines and lines starting with ';', '(' or '%' are skipped. The rest, commented or
        // not, are entry lines that must appear verbatim in the output.
        if (line.empty() || std::string(";(%").find(line[0]) != std::string::npos)
            continue;
        entries.push_back(line);
        // Live entries are read so the writer keeps them live, and '#' entries stay unread so they
        // come back commented as written. The name ends at the first space or '[', so array
        // entries find their leaf.
        if (line[0] != '#')
            tc.GetValues(line.substr(0, line.find_first_of(" [")));
    }
    const std::string written = tc.WriteControlText();
    for (const std::string& entry : entries)
        EXPECT_NE(written.find(entry + "\n"), std::string::npos) << entry;
}

} // namespace control_file_test
