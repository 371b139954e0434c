#include "Utils/Log.h"
#include "Utils/Node.h"

#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace node_test {

namespace {

using TestSupport::LogCapture;
using TestSupport::ScopedEnv;
using TestSupport::TempDir;

const char* const kKey = "Software\\Tessaly\\Test";

class NodeRegistryTest : public ::testing::Test
{
protected:
    // The raw registry bytes of a value, or "<missing>".
    static std::string Raw(const std::string& key, const std::string& name)
    {
        HKEY h = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
            return "<missing>";
        char data[256];
        DWORD size = sizeof data;
        LSTATUS s = RegQueryValueExA(h, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(h);
        return s == ERROR_SUCCESS ? std::string(data, size) : "<missing>";
    }

    static void PutRaw(const std::string& name, DWORD type, const std::string& bytes)
    {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, "", 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(h, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(h);
    }

    TempDir m_Temp;
    ScopedEnv m_Config{"XDG_CONFIG_HOME", m_Temp.Path().string()};
};

TEST(Node, PathsCreateEntriesAndStopAtValues)
{
    Node tree;
    EXPECT_EQ(tree.Get("a/b").GetType(), NodeValue::TypeEmpty);
    EXPECT_TRUE(tree.HasKey("a", NodeValue::TypeNode));
    EXPECT_TRUE(tree.HasKey("a/b", NodeValue::TypeEmpty));
    EXPECT_FALSE(tree.HasKey("a/b", NodeValue::TypeInt));
    EXPECT_FALSE(tree.HasKey("a/c", NodeValue::TypeEmpty));

    tree.Get("x") = NodeValue::FromInt(3);
    EXPECT_THROW(tree.Get("x/y"), Node::KeyNotFound);
    for (int type = 0; type <= 4; ++type)
        EXPECT_FALSE(tree.HasKey("x/y", type));
    EXPECT_EQ(tree.Get("x").GetInt(), 3);

    // Readers answer only for their own type.
    NodeValue f = NodeValue::FromFloat(0.5f);
    EXPECT_EQ(f.GetInt(), 0);
    EXPECT_FALSE(f.GetBool());
    EXPECT_EQ(f.GetString(), "");
    EXPECT_EQ(f.GetNode(), nullptr);
    EXPECT_TRUE(NodeValue::FromInt(-1).GetBool());
    EXPECT_EQ(NodeValue().GetType(), NodeValue::TypeEmpty);
}

TEST(Node, FallbackLeavesTheFirstPathEmpty)
{
    Node tree;
    tree.Get("ModeWidth") = NodeValue::FromInt(1024);
    char name[32];
    std::snprintf(name, sizeof name, "ModeWidth%i", 1);
    EXPECT_EQ(tree.GetWithFallback(name, "ModeWidth").GetInt(), 1024);
    EXPECT_TRUE(tree.HasKey("ModeWidth1", NodeValue::TypeEmpty));
    tree.Get("ModeWidth1") = NodeValue::FromInt(1280);
    EXPECT_EQ(tree.GetWithFallback(name, "ModeWidth").GetInt(), 1280);
}

TEST_F(NodeRegistryTest, ExampleTreeWritesExactTextsAndReadsBack)
{
    Node tree;
    tree.Get("ShowFPS") = NodeValue::FromInt(1);
    tree.Get("GammaControl") = NodeValue::FromFloat(0.5f);
    tree.Get("Language") = NodeValue::FromString("de");
    tree.Get("Empty") = NodeValue::FromEmptyString();
    tree.Get("Sub/N") = NodeValue::FromInt(7);
    tree.Get("Nothing");
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, kKey));

    // Data lengths are the text lengths: no terminating zero.
    EXPECT_EQ(Raw(kKey, "ShowFPS"), "2: 1");
    EXPECT_EQ(Raw(kKey, "GammaControl"), "1: 0.500000");
    EXPECT_EQ(Raw(kKey, "Language"), "3: de");
    EXPECT_EQ(Raw(kKey, "Empty"), "<missing>");
    EXPECT_EQ(Raw(kKey, "Nothing"), "<missing>");
    EXPECT_EQ(Raw(std::string(kKey) + "\\Sub", "N"), "2: 7");

    Node loaded;
    ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(loaded.Get("ShowFPS").GetType(), NodeValue::TypeInt);
    EXPECT_EQ(loaded.Get("ShowFPS").GetInt(), 1);
    EXPECT_EQ(loaded.Get("GammaControl").GetType(), NodeValue::TypeFloat);
    EXPECT_EQ(loaded.Get("GammaControl").GetFloat(), 0.5f);
    EXPECT_EQ(loaded.Get("Language").GetString(), "de");
    EXPECT_TRUE(loaded.HasKey("Sub", NodeValue::TypeNode));
    EXPECT_EQ(loaded.Get("Sub/N").GetInt(), 7);
    EXPECT_FALSE(loaded.HasKey("Empty", NodeValue::TypeString));

    // A text cleared in the tree does not come back from the registry; values
    // of other programs under the key stay.
    PutRaw("PlayList", REG_SZ, "song.ogg\n");
    tree.Get("Language") = NodeValue::FromEmptyString();
    tree.Get("PlayList") = NodeValue::FromEmptyString();
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(Raw(kKey, "Language"), "<missing>");
    EXPECT_EQ(Raw(kKey, "PlayList"), "song.ogg\n");
}

TEST_F(NodeRegistryTest, LoadReadsOnlySettingsTexts)
{
    const DWORD dword = 5;
    struct Case
    {
        const char* name;
        DWORD type;
        std::string data;
        int wantType;  // -1: not loaded
        std::string want;
    };
    const std::vector<Case> cases = {
        {"Tab", REG_SZ, "3: a\tb", NodeValue::TypeString, "a"},
        {"Hex", REG_SZ, "2: 0x10", NodeValue::TypeInt, "16"},
        {"Octal", REG_SZ, "2: 010", NodeValue::TypeInt, "8"},
        {"Trailing", REG_SZ, "2: 12px", NodeValue::TypeInt, "12"},
        {"Float", REG_SZ, "1: -2.250000", NodeValue::TypeFloat, "-2.25"},
        {"Terminated", REG_SZ, std::string("3: z\0junk", 9), NodeValue::TypeString, "z"},
        {"EmptyText", REG_SZ, "3: ", NodeValue::TypeString, ""},
        {"Five", REG_SZ, "5: 1", -1, ""},
        {"NoSpace", REG_SZ, "2:1", -1, ""},
        {"Raw", REG_SZ, "plain", -1, ""},
        {"NotANumber", REG_SZ, "2: abc", -1, ""},
        {"TooBig", REG_SZ, "2: 99999999999", -1, ""},
        {"NotAFloat", REG_SZ, "1: nan", -1, ""},
        {"Dword", REG_DWORD, std::string(reinterpret_cast<const char*>(&dword), 4), -1, ""},
        {"Long", REG_SZ, "3: " + std::string(3000, 'x'), -1, ""},
    };
    for (const Case& c : cases)
        PutRaw(c.name, c.type, c.data);

    Node tree;
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    for (const Case& c : cases) {
        if (c.wantType < 0) {
            EXPECT_FALSE(tree.GetMap().count(c.name)) << c.name;
            continue;
        }
        const NodeValue& v = tree.Get(c.name);
        EXPECT_EQ(v.GetType(), c.wantType) << c.name;
        if (c.wantType == NodeValue::TypeInt)
            EXPECT_EQ(std::to_string(v.GetInt()), c.want) << c.name;
        else if (c.wantType == NodeValue::TypeFloat)
            EXPECT_EQ(v.GetFloat(), std::stof(c.want)) << c.name;
        else
            EXPECT_EQ(v.GetString(), c.want) << c.name;
    }
    EXPECT_NE(g_Log.GetText().find("SETTINGS: value \"NotANumber\""), std::string::npos);
}

TEST_F(NodeRegistryTest, NamesThatRunThroughValuesDoNotStopTheLoad)
{
    PutRaw("x", REG_SZ, "2: 5");
    PutRaw("x/y", REG_SZ, "2: 6");
    PutRaw("z", REG_SZ, "3: after");
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tessaly\\Test\\p/q", 0, "", 0, KEY_ALL_ACCESS, nullptr,
                              &h, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(h);

    Node tree;
    tree.Get("p") = NodeValue::FromInt(1);
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(tree.Get("x").GetInt(), 5);
    EXPECT_EQ(tree.Get("p").GetInt(), 1);
    EXPECT_EQ(tree.Get("z").GetString(), "after");
    const std::string log = g_Log.GetText();
    EXPECT_NE(log.find("SETTINGS: value \"x/y\" runs through a value"), std::string::npos);
    EXPECT_NE(log.find("SETTINGS: key \"p/q\""), std::string::npos);

    Node missing;
    EXPECT_FALSE(missing.LoadFromRegistry(HKEY_LOCAL_MACHINE, "Software\\Tessaly\\Nowhere"));
}

// The settings dialog's OK is one SaveToRegistry of the whole tree: a
// program killed during it must leave the store with every old value or
// every new one, never a mixture, and its temporary files must not pile up.
TEST_F(NodeRegistryTest, AKilledSaveLeavesEveryOldValueOrEveryNewOne)
{
    constexpr int kValues = 200;
    constexpr int kNewBase = 1000;
    const auto makeTree = [](int base) {
        auto tree = std::make_unique<Node>();
        for (int i = 0; i < kValues; ++i)
            tree->Get("Value" + std::to_string(i)) = NodeValue::FromInt(base + i);
        return tree;
    };
    const std::unique_ptr<Node> oldTree = makeTree(0);
    const std::unique_ptr<Node> newTree = makeTree(kNewBase);
    ASSERT_TRUE(oldTree->SaveToRegistry(HKEY_LOCAL_MACHINE, kKey));
    const std::filesystem::path folder = m_Temp.Path() / "tessaly";
    const auto temporaries = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            count += entry.path().filename().string().find(".tmp.") != std::string::npos;
        return count;
    };

    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            for (;;) {  // OK pressed again and again, until killed
                newTree->SaveToRegistry(HKEY_LOCAL_MACHINE, kKey);
                oldTree->SaveToRegistry(HKEY_LOCAL_MACHINE, kKey);
            }
        usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);

        Node stored;
        ASSERT_TRUE(stored.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
        int olds = 0, news = 0;
        for (int i = 0; i < kValues; ++i) {
            const int value = stored.Get("Value" + std::to_string(i)).GetInt();
            olds += value == i;
            news += value == kNewBase + i;
        }
        EXPECT_TRUE(olds == kValues || news == kValues) << "round " << round << ": " << olds << " old values, "
                                                        << news << " new ones";
        EXPECT_LE(temporaries(), 1) << "round " << round;
    }
}

TEST(Node, TextFormRoundTrip)
{
    TempDir temp;
    Node tree;
    tree.Get("A/f") = NodeValue::FromFloat(0.5f);
    tree.Get("A/i") = NodeValue::FromInt(-3);
    tree.Get("s") = NodeValue::FromString("text with spaces");
    tree.Get("e");
    const std::string file = (temp.Path() / "tree.txt").string();
    ASSERT_TRUE(tree.SaveToFile(file));
    EXPECT_EQ(TempDir::Read(file), "A/f\n1\n0.5\nA/i\n2\n-3\ne\n4\ns\n3\ntext with spaces\n");

    Node loaded;
    ASSERT_TRUE(loaded.LoadFromFile(file));
    EXPECT_EQ(loaded.Get("A/f").GetFloat(), 0.5f);
    EXPECT_EQ(loaded.Get("A/i").GetInt(), -3);
    EXPECT_EQ(loaded.Get("s").GetString(), "text with spaces");
    EXPECT_TRUE(loaded.HasKey("e", NodeValue::TypeEmpty));

    // A record through a value is skipped; a long line is an ordinary one.
    temp.Write("bad.txt", "x\n2\n5\nx/y\n2\n6\nz\n3\nok\nw\n3\n" + std::string(200, 'w') + "\nv\n2\n1\n");
    Node bad;
    EXPECT_TRUE(bad.LoadFromFile((temp.Path() / "bad.txt").string()));
    EXPECT_EQ(bad.Get("x").GetInt(), 5);
    EXPECT_EQ(bad.Get("z").GetString(), "ok");
    EXPECT_EQ(bad.Get("w").GetString(), std::string(200, 'w'));
    EXPECT_EQ(bad.Get("v").GetInt(), 1);
    EXPECT_FALSE(bad.LoadFromFile((temp.Path() / "missing.txt").string()));
}

TEST(Node, TextFormLongTextsComeBackWhole)
{
    TempDir temp;
    Node tree;
    std::string longText;
    for (int i = 0; i < 500; ++i)
        longText += char('a' + i % 26);
    tree.Get("Path/Long") = NodeValue::FromString(longText);
    tree.Get("Path/Zed") = NodeValue::FromInt(9);
    const std::string file = (temp.Path() / "tree.txt").string();
    ASSERT_TRUE(tree.SaveToFile(file));

    Node loaded;
    ASSERT_TRUE(loaded.LoadFromFile(file));
    EXPECT_EQ(loaded.Get("Path/Long").GetString(), longText);
    EXPECT_EQ(loaded.Get("Path/Zed").GetInt(), 9);
}

TEST(Node, TextFormReadsOnAfterARecordWithoutAType)
{
    // Records whose type is not a number, with and without a value line
    // after it, then at the end one that stops short.
    TempDir temp;
    const std::string file =
        temp.Write("tree.txt", "A\n2\n1\nB\nthree\nvalue of B\nC\n3\nsee\nD\n\nE\n1\n2.5\nF\n4\nG\n2\n")
            .string();
    LogCapture log;
    Node loaded;
    ASSERT_TRUE(loaded.LoadFromFile(file));
    EXPECT_EQ(loaded.Get("A").GetInt(), 1);
    EXPECT_EQ(loaded.Get("C").GetString(), "see");
    EXPECT_EQ(loaded.Get("E").GetFloat(), 2.5f);
    EXPECT_TRUE(loaded.HasKey("F", NodeValue::TypeEmpty));
    for (const char* name : {"B", "D", "G", "value of B", "see"})
        EXPECT_FALSE(loaded.GetMap().count(name)) << name;
    for (const std::string& line :
         {"SETTINGS: \"B\" in \"" + file + "\" (line 4) has no type (\"three\"); skipped, reading on at line 7\n",
          "SETTINGS: \"D\" in \"" + file + "\" (line 10) has no type (\"\"); skipped, reading on at line 12\n",
          "SETTINGS: \"G\" in \"" + file + "\" (line 17) ends before its value; skipped\n"})
        EXPECT_NE(log.Text().find(line), std::string::npos) << line << "\n" << log.Text();
}

TEST(Node, TextFormRecordsThatCannotBeReadAreSkippedWithALineNamingThem)
{
    TempDir temp;
    Node tree;
    tree.Get("Gamma") = NodeValue::FromFloat(std::nanf(""));
    const std::string file = (temp.Path() / "tree.txt").string();
    ASSERT_TRUE(tree.SaveToFile(file));
    std::ofstream(file, std::ios::app) << "Volume\n2\nloud\nOdd\n7\nAfter\n2\n4\n";

    LogCapture log;
    Node loaded;
    ASSERT_TRUE(loaded.LoadFromFile(file));
    EXPECT_FALSE(loaded.GetMap().count("Gamma"));
    EXPECT_FALSE(loaded.GetMap().count("Volume"));
    EXPECT_EQ(loaded.Get("After").GetInt(), 4);
    for (const std::string& line : {"SETTINGS: \"Gamma\" in \"" + file + "\" (line 1) holds no finite number",
                                   "SETTINGS: \"Volume\" in \"" + file + "\" (line 4) holds no integer (\"loud\")",
                                   "SETTINGS: \"Odd\" in \"" + file + "\" (line 7) has the unknown type 7"})
        EXPECT_NE(log.Text().find(line), std::string::npos) << line << "\n" << log.Text();
}

// The text form has no escapes, so a line break in a text or a name would
// end its line early and make up records on reload: such an entry is left
// out with a log line naming it, and the rest is written.
TEST(Node, TextFormLeavesOutAnEntryWithALineBreak)
{
    TempDir temp;
    Node tree;
    tree.Get("A/Before") = NodeValue::FromInt(1);
    tree.Get("A/Note") = NodeValue::FromString("first line\nB\n2\n5");
    tree.Get("A/Odd\nName") = NodeValue::FromInt(3);
    tree.Get("A/Return") = NodeValue::FromString("ends in a return\r");
    tree.Get("A/Name\r") = NodeValue::FromInt(4);
    tree.Get("A/Mid") = NodeValue::FromString("kept\rwhole");
    tree.Get("Group\nX/Leaf") = NodeValue::FromInt(5);  // a child node's name
    tree.Get("Z") = NodeValue::FromString("kept");
    const std::string file = (temp.Path() / "tree.txt").string();
    LogCapture saveLog;
    EXPECT_FALSE(tree.SaveToFile(file));
    EXPECT_EQ(TempDir::Read(file), "A/Before\n2\n1\nA/Mid\n3\nkept\rwhole\nZ\n3\nkept\n");
    const std::string cannot = "\" cannot hold; not written\n";
    EXPECT_EQ(saveLog.Text(), "SETTINGS: \"A/Name\\r\" has a line break in its name, which \"" + file + cannot +
                                  "SETTINGS: \"A/Note\" has a line break in its text, which \"" + file + cannot +
                                  "SETTINGS: \"A/Odd\\nName\" has a line break in its name, which \"" + file + cannot +
                                  "SETTINGS: \"A/Return\" has a line break in its text, which \"" + file + cannot +
                                  "SETTINGS: \"Group\\nX/Leaf\" has a line break in its name, which \"" + file + cannot);

    LogCapture loadLog;
    Node loaded;
    ASSERT_TRUE(loaded.LoadFromFile(file));
    EXPECT_EQ(loadLog.Text(), "");
    EXPECT_EQ(loaded.Get("A/Before").GetInt(), 1);
    EXPECT_EQ(loaded.Get("A/Mid").GetString(), "kept\rwhole");
    EXPECT_EQ(loaded.Get("Z").GetString(), "kept");
    EXPECT_EQ(loaded.Get("A").GetNode()->GetMap().size(), 2u);
    EXPECT_EQ(loaded.GetMap().size(), 2u);
}

// A record that lost one line (its path, type or value line) anywhere in the
// file is skipped with one line naming it, and every other record is read as
// written: nothing is made up from the lines that moved up in its place.
TEST(Node, TextFormSkipsARecordThatLostALineAndKeepsTheRest)
{
    struct Record
    {
        const char* name;
        const char* type;
        const char* value;  // nullptr: an empty entry, which has no value line
    };
    enum class Lost
    {
        Path,
        Type,
        Value,
    };
    // The other records, one of each type, in the order they are written. Not
    // in name order, as in a file put together by hand: the order of its
    // paths must not count, or a text that lost its value line would be read
    // with the next path for its text.
    const Record others[] = {{"Gamma", "1", "0.25"}, {"Count", "2", "7"}, {"Title", "3", "a town at night"},
                             {"Blank", "4", nullptr}};
    const Record cutKinds[] = {
        {"Cut", "1", "1.5"}, {"Cut", "2", "9"}, {"Cut", "3", "some words"}, {"Cut", "4", nullptr}};
    // First, after a number, after an integer, after an empty entry (last).
    const std::size_t places[] = {0, 1, 2, std::size(others)};
    TempDir temp;
    const std::string file = (temp.Path() / "tree.txt").string();
    for (const Record& cut : cutKinds)
        for (const Lost lost : {Lost::Path, Lost::Type, Lost::Value}) {
            if (lost == Lost::Value && !cut.value)
                continue;
            for (const std::size_t place : places) {
                SCOPED_TRACE(std::string("type ") + cut.type +
                             (lost == Lost::Path   ? ", no path line"
                              : lost == Lost::Type ? ", no type line"
                                                   : ", no value line") +
                             ", record " + std::to_string(place));
                std::string text;
                std::size_t cutLine = 0;
                for (std::size_t r = 0; r <= std::size(others); ++r) {
                    if (r == place) {
                        cutLine = std::size_t(std::count(text.begin(), text.end(), '\n')) + 1;
                        if (lost != Lost::Path)
                            text += std::string(cut.name) + "\n";
                        if (lost != Lost::Type)
                            text += std::string(cut.type) + "\n";
                        if (lost != Lost::Value && cut.value)
                            text += std::string(cut.value) + "\n";
                    }
                    if (r < std::size(others)) {
                        const Record& other = others[r];
                        text += std::string(other.name) + "\n" + other.type + "\n";
                        if (other.value)
                            text += std::string(other.value) + "\n";
                    }
                }
                temp.Write("tree.txt", text);

                LogCapture log;
                Node loaded;
                ASSERT_TRUE(loaded.LoadFromFile(file));
                EXPECT_EQ(loaded.GetMap().size(), std::size(others)) << text;
                EXPECT_FALSE(loaded.GetMap().count("Cut")) << text;
                EXPECT_EQ(loaded.Get("Gamma").GetFloat(), 0.25f) << text;
                EXPECT_EQ(loaded.Get("Count").GetInt(), 7) << text;
                EXPECT_EQ(loaded.Get("Title").GetString(), "a town at night") << text;
                EXPECT_TRUE(loaded.HasKey("Blank", NodeValue::TypeEmpty)) << text;
                // A record without its path is named by what it still has.
                const std::string named =
                    lost == Lost::Path ? "SETTINGS: a record in \"" + file + "\" (line " + std::to_string(cutLine) +
                                             ") has no path line (type " + cut.type
                                       : "SETTINGS: \"Cut\" in \"" + file + "\" (line " + std::to_string(cutLine) + ")";
                EXPECT_NE(log.Text().find(named), std::string::npos) << named << "\n" << log.Text() << text;
                EXPECT_EQ(log.Text().find("SETTINGS:"), log.Text().rfind("SETTINGS:")) << log.Text();
            }
        }
}

// The case as found: a lost path line made the record before it lose its
// value line and made up an entry named after that value.
TEST(Node, TextFormALostPathLineDoesNotTakeTheRecordBeforeIt)
{
    TempDir temp;
    const std::string file =
        temp.Write("tree.txt", "A/Alpha\n1\n0.5\n2\n17\nA/Name\n3\nnight\n").string();
    LogCapture log;
    Node loaded;
    ASSERT_TRUE(loaded.LoadFromFile(file));
    EXPECT_TRUE(loaded.HasKey("A/Alpha", NodeValue::TypeFloat));
    EXPECT_EQ(loaded.Get("A/Alpha").GetFloat(), 0.5f);
    EXPECT_EQ(loaded.Get("A/Name").GetString(), "night");
    EXPECT_FALSE(loaded.GetMap().count("0.5"));
    EXPECT_EQ(loaded.GetMap().size(), 1u);
    EXPECT_EQ(log.Text(), "SETTINGS: a record in \"" + file +
                              "\" (line 4) has no path line (type 2, \"17\"); skipped, reading on at line 6\n");
}

// Every leaf entry of a tree under its path as the text form writes it.
void CollectLeaves(const Node& node, const std::string& prefix, std::map<std::string, const NodeValue*>& leaves)
{
    for (const auto& [name, value] : node.GetMap()) {
        if (value.GetType() == NodeValue::TypeNode) {
            if (value.GetNode())
                CollectLeaves(*value.GetNode(), prefix + name + "/", leaves);
        } else {
            leaves[prefix + name] = &value;
        }
    }
}

bool SameValue(const NodeValue& a, const NodeValue& b)
{
    return a.GetType() == b.GetType() && a.GetFloat() == b.GetFloat() && a.GetInt() == b.GetInt() &&
           a.GetString() == b.GetString();
}

// Written files of random trees, each with one line dropped in turn: the one
// record that held the line is skipped with one log line at its place, every
// other record is read as written, and no entry is made up. Two kinds of
// tree are left out, because their damaged files are also what the writer
// makes of another tree: a number or integer written "4" whose type line is
// lost reads as an empty entry, and a text that reads as a setting name in
// its place cannot be told from the path of the record after it (texts here
// start in lower case and names in upper case, so a text never sorts between
// two names; and the last record never follows a text, where nothing after
// it would tell).
TEST(Node, TextFormLosingAnyOneLineCostsOnlyTheRecordThatHeldIt)
{
    const char* const groups[] = {"", "Camera/", "Sound/", "Town/Lights/"};
    const char* const words[] = {"Alpha", "Bell", "Count", "Dusk", "Ember", "Frost", "Glow", "Harbour",
                                 "Ivy",   "Jade", "Kite",  "Lamp", "Mist",  "North", "Oak",  "Pier"};
    const char* const textWords[] = {"a", "town", "at", "night", "rain", "over", "the", "harbour", "lamps", "slow"};
    constexpr int kEachType = 3;
    std::mt19937 random(20261216);
    auto pick = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
    TempDir temp;
    const std::string file = (temp.Path() / "tree.txt").string();
    std::size_t cases = 0;
    std::map<std::string, std::size_t> wrongByLine;  // by the kind of line lost
    std::string firstWrong;
    for (int round = 0; round < 12; ++round) {
        Node tree;
        std::vector<std::string> names;
        while (names.size() < 4 * kEachType) {
            const std::string name = std::string(groups[pick(std::size(groups))]) + words[pick(std::size(words))];
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
        for (std::size_t n = 0; n < names.size(); ++n) {
            switch (n % 4) {
            case 0: {
                int eighths = 32;
                while (eighths == 32)  // 4 would be written "4"
                    eighths = std::uniform_int_distribution<int>(-80, 800)(random);
                tree.Get(names[n]) = NodeValue::FromFloat(float(eighths) / 8.0f);
                break;
            }
            case 1: {
                int integer = 4;
                while (integer == 4)
                    integer = std::uniform_int_distribution<int>(-100, 100000)(random);
                tree.Get(names[n]) = NodeValue::FromInt(integer);
                break;
            }
            case 2: {
                std::string text = textWords[pick(std::size(textWords))];
                for (std::size_t w = pick(4); w > 0; --w)
                    text += std::string(" ") + textWords[pick(std::size(textWords))];
                tree.Get(names[n]) = NodeValue::FromString(text);
                break;
            }
            default:
                tree.Get(names[n]);
                break;
            }
        }
        ASSERT_TRUE(tree.SaveToFile(file));
        std::vector<std::string> lines;
        {
            std::ifstream in(file);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
        }
        // The records as written: path, first line, line count.
        struct Written
        {
            std::string path;
            std::size_t first;
            std::size_t count;
        };
        std::vector<Written> records;
        for (std::size_t at = 0; at < lines.size(); at += records.back().count)
            records.push_back({lines[at], at, lines[at + 1] == "4" ? 2u : 3u});
        if (records.size() > 1 && lines[records[records.size() - 2].first + 1] == "3") {
            --round;  // the last record follows a text; draw another tree
            continue;
        }
        std::map<std::string, const NodeValue*> written;
        CollectLeaves(tree, "", written);

        for (std::size_t dropped = 0; dropped < lines.size(); ++dropped) {
            std::string text;
            for (std::size_t l = 0; l < lines.size(); ++l)
                if (l != dropped)
                    text += lines[l] + "\n";
            temp.Write("tree.txt", text);
            LogCapture log;
            Node loaded;
            ASSERT_TRUE(loaded.LoadFromFile(file));
            std::map<std::string, const NodeValue*> read;
            CollectLeaves(loaded, "", read);

            std::string why;
            for (const auto& [path, value] : read)
                if (!written.count(path))
                    why += "made up \"" + path + "\"; ";
            std::size_t heldLine = 0;
            for (const Written& record : records) {
                const bool held = dropped >= record.first && dropped < record.first + record.count;
                const auto found = read.find(record.path);
                if (held) {
                    heldLine = record.first + 1;
                    if (found != read.end())
                        why += "read \"" + record.path + "\" that lost a line; ";
                } else if (found == read.end()) {
                    why += "lost \"" + record.path + "\"; ";
                } else if (!SameValue(*found->second, *written.at(record.path))) {
                    why += "changed \"" + record.path + "\"; ";
                }
            }
            const std::string logText = log.Text();
            const std::string named = "\"" + file + "\" (line " + std::to_string(heldLine) + ")";
            if (logText.find("SETTINGS:") != logText.rfind("SETTINGS:") || logText.find(named) == std::string::npos)
                why += "logged: " + logText;
            ++cases;
            if (!why.empty()) {
                const auto held = std::find_if(records.begin(), records.end(),
                                               [&](const Written& r) { return dropped < r.first + r.count; });
                const std::size_t offset = dropped - held->first;
                ++wrongByLine[offset == 0 ? "path" : offset == 1 ? "type" : "value"];
                if (firstWrong.empty())
                    firstWrong = "line " + std::to_string(dropped + 1) + " dropped: " + why + "\n" + text;
            }
        }
    }
    std::size_t wrong = 0;
    std::string counts;
    for (const auto& [kind, count] : wrongByLine) {
        wrong += count;
        counts += " " + kind + " " + std::to_string(count);
    }
    EXPECT_EQ(wrong, 0u) << wrong << " of " << cases << " single-line losses read wrong, by lost line:" << counts
                         << "\nfirst: " << firstWrong;
}

} // namespace

} // namespace node_test
