/*
 * Tests the storage layers: CDiskStorage serves one folder, CResourceStorage serves the built-in
 * resources, and CMainStorage chains members in front of and behind the resources. Opened files
 * are read through IStorageFile, whose position, GetData and Read rules are checked alike for disk
 * and memory files. Name lookups ignore case and accept either slash. Failures are checked through
 * the log text a LogWatch sees after its construction.
 */
#include "Utils/Storage.h"

#include "Platform/Resources.h"
#include "Utils/Log.h"
#include "support/TempDir.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace storage_test {

using Storage::IStorageFile;

namespace {

// Log text written since construction.
class LogWatch
{
public:
    // The mark is the log length at construction, so Text returns only what was logged after the
    // watch was created.
    LogWatch() : m_Mark(g_Log.GetText().size()) {}
    std::string Text() const { return g_Log.GetText().substr(m_Mark); }

private:
    std::size_t m_Mark;
};

// Leaves the position at the end of the file; Read must fill the full size for the expectation to
// hold.
std::string ReadAll(IStorageFile* file)
{
    std::string text(static_cast<std::size_t>(file->GetSize()), '\0');
    EXPECT_TRUE(file->Read(text.data(), file->GetSize()));
    return text;
}

// Opens name from storage, reads it whole and closes it; "<none>" when absent.
std::string Contents(Storage::IStorage& storage, const char* name)
{
    IStorageFile* file = storage.Open(name);
    if (!file)
        return "<none>";
    std::string text = ReadAll(file);
    storage.Close(file);
    return text;
}

std::string ResourceText(const char* name)
{
    // Yields the resource text directly, without any storage layer, as the reference that chain
    // lookups are compared to.
    const Platform::Resource* r = Platform::FindResource("RCDATA", name);
    return r ? std::string(r->Text()) : "<none>";
}

// result is optional; the list holds whatever the storage appended for pattern.
std::vector<std::string> FindAll(Storage::IStorage& storage, const char* pattern, bool* result = nullptr)
{
    std::vector<std::string> list;
    bool found = storage.Find(pattern, &list);
    if (result)
        *result = found;
    return list;
}

} // namespace

TEST(Storage, TangentsFolderOverridesResourceUntilItsFileIsDeleted)
{
    TestSupport::TempDir dir;
    std::filesystem::path overrideFile = dir.Write("Tangents/buildhash", "from disk");
    Storage::CMainStorage main;
    Storage::CDiskStorage tangents;
    tangents.SetRoot((dir.Path() / "Tangents").c_str());
    // A member added with true is asked before the resources, so its files override resources of
    // the same name.
    main.AddStorage(&tangents, true);

    // Asked in another case than it is stored in, the disk file still wins.
    EXPECT_EQ(Contents(main, "BUILDHASH"), "from disk");
    // With the override gone, the same name falls through to the resource again.
    std::filesystem::remove(overrideFile);
    EXPECT_EQ(Contents(main, "BUILDHASH"), ResourceText("BUILDHASH"));
}

TEST(Storage, FolderAtTheBackOnlyAddsNames)
{
    TestSupport::TempDir dir;
    // This folder's BUILDHASH clashes with a resource, while sub/Only.dds exists only here.
    dir.Write("Scene.textures/BUILDHASH", "from disk");
    dir.Write("Scene.textures/sub/Only.dds", "only here");
    Storage::CMainStorage main;
    Storage::CDiskStorage textures;
    textures.SetRoot((dir.Path() / "Scene.textures").c_str());
    // A member added with false is asked after the resources, so the clashing BUILDHASH still
    // comes from the resource.
    main.AddStorage(&textures, false);

    EXPECT_EQ(Contents(main, "BUILDHASH"), ResourceText("BUILDHASH"));
    // Case and backslashes are normalised, so "SUB\\only.DDS" finds sub/Only.dds.
    EXPECT_EQ(Contents(main, "SUB\\only.DDS"), "only here");
    EXPECT_EQ(Contents(main, "missing.dds"), "<none>");

    main.RemoveStorage(&textures);
    // After removal the folder's names are gone from the chain.
    EXPECT_EQ(Contents(main, "sub/only.dds"), "<none>");
    main.RemoveStorage(&textures);  // no longer a member: nothing happens
}

TEST(Storage, CloseIgnoresForeignFilesAndRemovalKeepsOpenFilesValid)
{
    TestSupport::TempDir dir;
    dir.Write("a.txt", "abc");
    Storage::CMainStorage main;
    auto folder = std::make_unique<Storage::CDiskStorage>();
    folder->SetRoot(dir.Path().c_str());

    IStorageFile* foreign = folder->Open("a.txt");
    ASSERT_NE(foreign, nullptr);
    // The chain only closes files opened through it; this one stays open and readable, and its own
    // folder closes it later.
    main.Close(foreign);  // not opened through the chain: left alone
    EXPECT_EQ(ReadAll(foreign), "abc");
    folder->Close(foreign);

    main.AddStorage(folder.get(), true);
    IStorageFile* held = main.Open("a.txt");
    ASSERT_NE(held, nullptr);
    LogWatch log;
    // Removing a member while one of its files is open logs a warning, and the file stays readable
    // even after the folder object is destroyed.
    main.RemoveStorage(folder.get());
    folder.reset();
    EXPECT_NE(log.Text().find("still open"), std::string::npos);
    EXPECT_EQ(ReadAll(held), "abc");
    main.Close(held);
}

TEST(Storage, SetRootTable)
{
    // Backslashes become forward slashes and a single trailing slash is ensured, while an empty
    // root stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"textures", "textures/"},
        {"textures/", "textures/"},
        {"Scenes\\Town.textures", "Scenes/Town.textures/"},
        {"Scenes\\Town.textures\\", "Scenes/Town.textures/"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        Storage::CDiskStorage disk;
        disk.SetRoot(in);
        EXPECT_EQ(disk.GetRoot(), out) << in;
    }
}

TEST(Storage, FindOnResourcesTable)
{
    struct Case
    {
        const char* pattern;
        bool result;
        std::vector<std::string> names;
    };
    // Resource names are matched case-insensitively against the whole name, so "BUILD" alone finds
    // nothing, and the result is true only when a name matched.
    const Case cases[] = {
        {"BUILD.*", true, {"BUILDHASH"}},
        {"buildhash", true, {"BUILDHASH"}},
        {"BUILD", false, {}},  // whole-name match only
        {"water.*\\.xml", true, {"WATERDEPTH.XML"}},
        {".*\\.NONE", false, {}},
    };
    Storage::CResourceStorage resources;
    for (const Case& c : cases) {
        bool result = false;
        EXPECT_EQ(FindAll(resources, c.pattern, &result), c.names) << c.pattern;
        EXPECT_EQ(result, c.result) << c.pattern;
        // The same result must come without a list.
        EXPECT_EQ(resources.Find(c.pattern, nullptr), c.result) << c.pattern;
    }
}

TEST(Storage, FindOnFoldersAndChain)
{
    TestSupport::TempDir dir;
    dir.Write("full/a.XML", "");
    dir.Write("full/b.txt", "");
    dir.Write("full/buildhash", "");
    std::filesystem::create_directories(dir.Path() / "empty");
    Storage::CDiskStorage full, empty, missing;
    full.SetRoot((dir.Path() / "full").c_str());
    empty.SetRoot((dir.Path() / "empty").c_str());
    missing.SetRoot((dir.Path() / "missing").c_str());

    bool result = false;
    EXPECT_EQ(FindAll(full, ".*\\.xml", &result), std::vector<std::string>{"a.XML"});
    EXPECT_TRUE(result);
    // The listing also includes "." and "..", in sorted order.
    EXPECT_EQ(FindAll(full, ".*"), (std::vector<std::string>{".", "..", "a.XML", "b.txt", "buildhash"}));
    // On a folder, the result reports that the folder could be listed, not that something matched:
    // no match still gives true, an empty folder gives true, and only a missing folder gives
    // false.
    EXPECT_TRUE(full.Find("nothing", nullptr));
    EXPECT_TRUE(FindAll(empty, ".*\\.xml", &result).empty());
    EXPECT_TRUE(result);
    EXPECT_TRUE(FindAll(missing, ".*", &result).empty());
    EXPECT_FALSE(result);

    // The chain asks every member in order and keeps duplicates.
    Storage::CMainStorage main;
    main.AddStorage(&full, true);
    main.AddStorage(&missing, false);
    // Members are asked in chain order, front member, resources, then back member, and duplicate
    // names with different case are all kept. The missing folder adds nothing and does not turn
    // the result false.
    EXPECT_EQ(FindAll(main, "BuildHash", &result), (std::vector<std::string>{"buildhash", "BUILDHASH"}));
    EXPECT_TRUE(result);
}

TEST(Storage, InvalidPatternIsALoggedFailure)
{
    TestSupport::TempDir dir;
    Storage::CDiskStorage disk;
    disk.SetRoot(dir.Path().c_str());
    Storage::CResourceStorage resources;
    for (Storage::IStorage* storage : {static_cast<Storage::IStorage*>(&disk), static_cast<Storage::IStorage*>(&resources)}) {
        LogWatch log;
        bool result = true;
        // A pattern that is not a valid regular expression gives an empty list and a false result
        // from either storage kind, and the pattern is logged.
        EXPECT_TRUE(FindAll(*storage, "(unclosed", &result).empty());
        EXPECT_FALSE(result);
        EXPECT_NE(log.Text().find("STORAGE: Invalid file name pattern \"(unclosed\""), std::string::npos);
    }
}

TEST(Storage, DiskFolderServesOnlyFilesBelowIt)
{
    TestSupport::TempDir dir;
    dir.Write("outside.txt", "secret");
    dir.Write("root/sub/file.txt", "inside");
    Storage::CDiskStorage disk;
    disk.SetRoot((dir.Path() / "root").c_str());
    LogWatch log;
    // Names that climb above the root through "..", directly or after a subfolder, are refused, as
    // are absolute paths, even though the target exists.
    EXPECT_EQ(Contents(disk, "..\\outside.txt"), "<none>");
    EXPECT_EQ(Contents(disk, "sub/../../outside.txt"), "<none>");
    EXPECT_EQ(Contents(disk, (dir.Path() / "outside.txt").c_str()), "<none>");
    EXPECT_NE(log.Text().find("STORAGE: Refused file name \"..\\outside.txt\""), std::string::npos);
    EXPECT_EQ(Contents(disk, "sub"), "<none>");  // a folder is not a file
    // Within the root, case and separators are normalised.
    EXPECT_EQ(Contents(disk, "sub\\FILE.txt"), "inside");
}

TEST(Storage, GetFileTime)
{
    TestSupport::TempDir dir;
    std::filesystem::path file = dir.Write("t.bin", "x");
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    Storage::CDiskStorage disk;
    disk.SetRoot(dir.Path().c_str());
    Storage::CResourceStorage resources;
    Storage::CMainStorage main;
    main.AddStorage(&disk, false);

    // A missing name gives 0 from every layer, and a resource gives 0 even when it exists.
    for (Storage::IStorage* storage : std::initializer_list<Storage::IStorage*>{&disk, &resources, &main})
        EXPECT_EQ(storage->GetFileTime("missing.bin"), 0);
    EXPECT_EQ(resources.GetFileTime("BUILDHASH"), 0);
    // A disk file reports its modification time in whole seconds, found regardless of case, and
    // the chain passes that value through.
    EXPECT_EQ(disk.GetFileTime("T.BIN"), static_cast<std::int64_t>(st.st_mtime));
    EXPECT_EQ(main.GetFileTime("t.bin"), static_cast<std::int64_t>(st.st_mtime));
}

// The same reading rules for every kind of file.
TEST(Storage, ReadingStaysWithinTheFile)
{
    TestSupport::TempDir dir;
    dir.Write("ten.bin", "0123456789");
    Storage::CDiskStorage disk;
    disk.SetRoot(dir.Path().c_str());
    // The string literal has 11 bytes with its terminator; the memory file gets only the first 10,
    // so both kinds hold the same ten digits.
    static const unsigned char kBytes[] = "0123456789";

    using Maker = std::function<IStorageFile*()>;
    const std::pair<const char*, Maker> makers[] = {
        {"disk", [&] { return disk.Open("ten.bin"); }},
        {"memory", [] { return new Storage::CMemoryFile(kBytes, 10); }},
    };
    for (const auto& [kind, make] : makers) {
        SCOPED_TRACE(kind);
        std::unique_ptr<IStorageFile> file(make());
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->GetSize(), 10);

        // GetData returns a view of n bytes from the current position without moving it, and a
        // later, larger request from the same position also succeeds.
        file->Seek(2);
        const char* first = static_cast<const char*>(file->GetData(4));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::string(first, 4), "2345");
        EXPECT_EQ(file->Tell(), 2);
        const char* second = static_cast<const char*>(file->GetData(8));
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(std::string(second, 8), "23456789");
        EXPECT_EQ(file->Tell(), 2);

        LogWatch log;
        // From position 2, 9 bytes would end at 11, past the size of 10, so null is returned, as
        // for a negative count, and an overrun is logged.
        EXPECT_EQ(file->GetData(9), nullptr);
        EXPECT_EQ(file->GetData(-1), nullptr);
        EXPECT_NE(log.Text().find("run past the end"), std::string::npos);
        file->ReleaseData();

        char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
        file->Seek(7);
        // Only 3 bytes remain after position 7: they are copied, the rest of the buffer is zeroed,
        // the position moves to the end and Read returns 0 for the short count.
        EXPECT_EQ(file->Read(buffer, 6), 0);
        EXPECT_EQ(std::string(buffer, 6), std::string("789\0\0\0", 6));
        EXPECT_EQ(file->Tell(), 10);

        // A negative offset leaves the position where it was.
        file->Seek(-5);  // ignored
        EXPECT_EQ(file->Tell(), 10);
        file->Seek(0);
        EXPECT_NE(file->Read(buffer, 3), 0);
        EXPECT_EQ(std::string(buffer, 3), "012");
        EXPECT_EQ(file->Tell(), 3);
    }
}

TEST(Storage, ProcessWideMainStorageStartsWithTheResources)
{
    // The process-wide chain is created on first use; later calls, and GetMainStorageIfExists,
    // return the same object, and it already includes the resources.
    Storage::CMainStorage* main = Storage::GetMainStorage();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(Storage::GetMainStorageIfExists(), main);
    EXPECT_EQ(Storage::GetMainStorage(), main);
    EXPECT_EQ(Contents(*main, "buildhash"), ResourceText("BUILDHASH"));
}

} // namespace storage_test
