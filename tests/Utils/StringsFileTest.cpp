/*
 * Tests how strings files are split into lines and loaded through the process-wide main storage,
 * and how file sizes are looked up by path. MainStorageFolder puts a temporary folder in front of
 * the main storage for one test and takes it out again when the test ends. Failed loads are
 * checked through the log text written after a mark.
 */
#include "Utils/FileSize.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"
#include "Utils/StringsFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace strings_file_test {

using Lines = std::vector<std::string>;

namespace {

// A temporary folder in front of the process-wide main storage.
class MainStorageFolder
{
public:
    MainStorageFolder()
    {
        m_Disk.SetRoot(m_Dir.Path().c_str());
        // Adding with true puts the folder before the resources, so its files shadow them.
        Storage::GetMainStorage()->AddStorage(&m_Disk, true);
    }
    // The folder leaves the chain before its members are destroyed, so the chain never keeps a
    // member that no longer exists.
    ~MainStorageFolder() { Storage::GetMainStorage()->RemoveStorage(&m_Disk); }

    const TestSupport::TempDir& Dir() const { return m_Dir; }

private:
    TestSupport::TempDir m_Dir;
    Storage::CDiskStorage m_Disk;
};

} // namespace

TEST(StringsFile, LineEndTable)
{
    // CR LF, LF and CR alone each end one line. LF followed by CR counts as two breaks, and so
    // does CR followed by CR LF, which gives an empty line. A trailing break gives a final empty
    // line.
    const std::pair<std::string, Lines> cases[] = {
        {"a\r\nb", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\r\n", {"a", ""}},
        {"one", {"one"}},
    };
    for (const auto& [text, lines] : cases)
        EXPECT_EQ(SplitStringsFileText(text), lines) << testing::PrintToString(text);
}

TEST(StringsFile, LoadsThroughTheMainStorage)
{
    MainStorageFolder folder;
    folder.Dir().Write("shadowed.txt", "Rock01\r\nRock02\r\nTree.*");
    folder.Dir().Write("empty.txt", "");

    Lines lines = {"old"};
    // The name differs in case from the file on disk and is still found; the loaded lines replace
    // the list's old contents.
    LoadStringsFile("Shadowed.TXT", lines);
    EXPECT_EQ(lines, (Lines{"Rock01", "Rock02", "Tree.*"}));

    // An empty file is treated like a missing one: the list keeps its contents and the same open
    // error is logged.
    for (const char* name : {"empty.txt", "missing.txt"}) {
        Lines kept = {"kept"};
        std::size_t mark = g_Log.GetText().size();
        LoadStringsFile(name, kept);
        EXPECT_EQ(kept, Lines{"kept"});
        std::string expected = std::string("Error: Failed to open strings file name \"") + name + "\".\n";
        EXPECT_NE(g_Log.GetText().substr(mark).find(expected), std::string::npos) << name;
    }
}

TEST(FileSize, ByNameTable)
{
    TestSupport::TempDir dir;
    dir.Write("five.bin", "12345");
    dir.Write("zero.bin", "");
    const struct
    {
        std::string path;
        std::int64_t size;
        bool found;
    } cases[] = {
        {(dir.Path() / "five.bin").string(), 5, true},
        {(dir.Path() / "FIVE.BIN").string(), 5, true},
        {(dir.Path() / "zero.bin").string(), 0, true},
        {(dir.Path() / "none.bin").string(), 0, false},
        {dir.Path().string(), 0, false},
    };
    for (const auto& c : cases) {
        // found starts as the opposite of the expected value, to prove the call writes it.
        bool found = !c.found;
        EXPECT_EQ(GetFileSizeByName(c.path.c_str(), &found), c.size) << c.path;
        EXPECT_EQ(found, c.found) << c.path;
    }
    // The found pointer may be left out.
    EXPECT_EQ(GetFileSizeByName((dir.Path() / "five.bin").c_str()), 5);
}

} // namespace strings_file_test
