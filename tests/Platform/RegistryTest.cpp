#include "Platform/Registry.h"
#include "Platform/RegistryHive.h"
#include "Utils/Log.h"

#include "support/ScopedEnv.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace registry_test {

namespace {

namespace fs = std::filesystem;
using TestSupport::ScopedEnv;
using TestSupport::TempDir;

const char* const kTestKey = "Software\\Tessaly\\Test";

// A settings store of its own for each test.
class RegistryTest : public ::testing::Test
{
protected:
    fs::path Config() const { return m_Temp.Path() / "config" / "tessaly"; }
    fs::path HiveFile(const char* name = "registry-hklm.txt") const { return Config() / name; }

    HKEY Create(const char* path, REGSAM access = KEY_ALL_ACCESS)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, "", REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        return key;
    }

    static void Set(HKEY key, const std::string& name, DWORD type, const std::string& bytes)
    {
        EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS)
            << name;
    }

    // The value's type and bytes, read the way callers do: size first, then data.
    static bool Query(HKEY key, const std::string& name, DWORD& type, std::string& bytes)
    {
        DWORD size = 0;
        if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return false;
        bytes.assign(size, '\0');
        DWORD got = size;
        if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &got) !=
            ERROR_SUCCESS)
            return false;
        return got == size;
    }

    TempDir m_Temp;
    ScopedEnv m_Config{"XDG_CONFIG_HOME", (m_Temp.Path() / "config").string()};
};

TEST_F(RegistryTest, ValuesSurviveTheFileByteForByte)
{
    std::string allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes += static_cast<char>(i);
    const DWORD number = 0x12345678;
    struct Case
    {
        std::string name;
        DWORD type;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"Text", REG_SZ, "abc"},
        {"Terminated", REG_SZ, std::string("abc\0", 4)},
        {"Empty", REG_SZ, ""},
        {"Number", REG_DWORD, std::string(reinterpret_cast<const char*>(&number), 4)},
        {"Bytes", REG_BINARY, allBytes},
        {"odd\tname%25\n\x01\xc3\xa9", REG_SZ, "x\ty\r\n"},
        {"", REG_SZ, "default"},
        {"Unknown", 0x4242, "?"},
    };
    HKEY key = Create(kTestKey);
    for (const Case& c : cases)
        Set(key, c.name, c.type, c.bytes);
    RegCloseKey(key);

    struct stat st{};
    ASSERT_EQ(stat(HiveFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(Config().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A second store location holding a copy of the file makes the store load it from disk.
    TempDir other;
    fs::create_directories(other.Path() / "tessaly");
    fs::copy_file(HiveFile(), other.Path() / "tessaly" / "registry-hklm.txt");
    ScopedEnv otherConfig("XDG_CONFIG_HOME", other.Path().string());

    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\tessaly\\TEST", 0, KEY_READ, &key), ERROR_SUCCESS);
    for (const Case& c : cases) {
        DWORD type = 0;
        std::string bytes;
        ASSERT_TRUE(Query(key, c.name, type, bytes)) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }
    // A buffer that is too small reports the size needed and copies nothing.
    char small[2] = {'-', '-'};
    DWORD size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(small[0], '-');
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, KeysEnumerateAndDelete)
{
    RegCloseKey(Create("Software\\Tessaly\\Test\\Beta"));
    RegCloseKey(Create("Software\\Tessaly\\Test\\alpha\\Deep"));
    HKEY key = Create(kTestKey);
    Set(key, "b", REG_SZ, "2");
    Set(key, "A", REG_SZ, "1");

    DWORD subKeys = 0, values = 0, longestName = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, &longestName,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(longestName, 1u);

    // Names come back as written, in order regardless of case.
    char name[64];
    std::vector<std::string> keys, valueNames;
    for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i)
        keys.push_back(name);
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        if (RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        valueNames.push_back(name);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "Beta"}));
    EXPECT_EQ(valueNames, (std::vector<std::string>{"A", "b"}));
    DWORD tiny = 1;
    EXPECT_EQ(RegEnumValueA(key, 0, name, &tiny, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    EXPECT_EQ(RegDeleteKeyA(key, "Alpha"), ERROR_ACCESS_DENIED);  // still has a subkey
    EXPECT_EQ(RegDeleteKeyA(key, "ALPHA\\deep"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(key, "alpha"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(key, "alpha"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key, "B"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "b"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 1u);
    EXPECT_EQ(values, 1u);

    // The other hive is a separate file.
    HKEY user = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kTestKey, 0, KEY_READ, &user), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, HandlesAndRightsAreChecked)
{
    HKEY readOnly = Create(kTestKey, KEY_READ | KEY_WOW64_64KEY);
    const BYTE one = '1';
    EXPECT_EQ(RegSetValueExA(readOnly, "x", 0, REG_SZ, &one, 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCloseKey(readOnly), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(readOnly), ERROR_INVALID_HANDLE);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(readOnly, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(reinterpret_cast<HKEY>(std::uintptr_t(0xdead0000)), "x", nullptr, nullptr, nullptr,
                               &size),
              ERROR_INVALID_HANDLE);

    HKEY writeOnly = Create(kTestKey, KEY_SET_VALUE);
    EXPECT_EQ(RegSetValueExA(writeOnly, "x", 0, REG_SZ, &one, 1), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(writeOnly, "x", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    // A key deleted behind an open handle is reported, not crashed on.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kTestKey), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(writeOnly, "x", 0, REG_SZ, &one, 1), ERROR_KEY_DELETED);
    RegCloseKey(writeOnly);
}

TEST_F(RegistryTest, WritesReplaceTheFileAndFollowOtherWriters)
{
    HKEY key = Create(kTestKey);
    Set(key, "Value", REG_SZ, "old");
    ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    // A second name for the current file: an in-place rewrite would change it too.
    fs::path before = m_Temp.Path() / "before.txt";
    fs::create_hard_link(HiveFile(), before);
    const std::string oldText = TempDir::Read(before);

    Set(key, "Value", REG_SZ, "new");
    ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    EXPECT_EQ(TempDir::Read(before), oldText);
    EXPECT_NE(TempDir::Read(HiveFile()).find("value\tValue\t1\tnew\n"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(Config()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

    // Another program replaces the file: the next call sees its content.
    m_Temp.Write("config/tessaly/registry-hklm.txt",
                 "key\tSoftware\\Tessaly\\Test\nvalue\tValue\t1\tfrom the other program\n");
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(Query(key, "Value", type, bytes));
    EXPECT_EQ(bytes, "from the other program");
    RegCloseKey(key);
}

// A save that sets many values and subkeys reaches the file as one write,
// when its handle is flushed or closed: a program killed half-way leaves the
// old file whole.
TEST_F(RegistryTest, ChangesReachTheFileTogetherWhenTheirHandleIsDone)
{
    const auto fileHolds = [&](const std::string& line) {
        return fs::exists(HiveFile()) && TempDir::Read(HiveFile()).find(line) != std::string::npos;
    };
    HKEY key = Create(kTestKey);
    Set(key, "A", REG_SZ, "1");
    Set(key, "B", REG_SZ, "2");
    EXPECT_FALSE(fileHolds("value\tA\t1\t1\n"));
    ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    EXPECT_TRUE(fileHolds("value\tA\t1\t1\nvalue\tB\t1\t2\n"));

    // A subkey's handle closed inside the save joins the outer key's write.
    Set(key, "C", REG_SZ, "3");
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExA(key, "Sub", 0, "", 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
    Set(sub, "D", REG_SZ, "4");
    ASSERT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    EXPECT_FALSE(fileHolds("value\tC\t1\t3\n"));
    EXPECT_FALSE(fileHolds("value\tD\t1\t4\n"));
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_TRUE(fileHolds("value\tC\t1\t3\n"));
    EXPECT_TRUE(fileHolds("key\tSoftware\\Tessaly\\Test\\Sub\nvalue\tD\t1\t4\n"));

    // A subkey changed before its key, even flushed, waits for the key too.
    key = Create(kTestKey);
    ASSERT_EQ(RegCreateKeyExA(key, "First", 0, "", 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
    Set(sub, "E", REG_SZ, "6");
    ASSERT_EQ(RegFlushKey(sub), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    EXPECT_FALSE(fileHolds("value\tE\t1\t6\n"));
    Set(key, "F", REG_SZ, "7");
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_TRUE(fileHolds("value\tE\t1\t6\n"));
    EXPECT_TRUE(fileHolds("value\tF\t1\t7\n"));

    // A root handle is never closed: its change is written at once.
    Set(HKEY_LOCAL_MACHINE, "Root", REG_SZ, "5");
    EXPECT_TRUE(fileHolds("value\tRoot\t1\t5\n"));
}

// Another program writes between our change and its write: both survive.
TEST_F(RegistryTest, AWaitingChangeJoinsWhatAnotherProgramWrote)
{
    HKEY key = Create(kTestKey);
    Set(key, "Ours", REG_SZ, "1");
    m_Temp.Write("config/tessaly/registry-hklm.txt",
                 "key\tSoftware\\Tessaly\\Test\nvalue\tTheirs\t1\t2\n");
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(Query(key, "Ours", type, bytes));
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    const std::string text = TempDir::Read(HiveFile());
    EXPECT_NE(text.find("value\tOurs\t1\t1\nvalue\tTheirs\t1\t2\n"), std::string::npos) << text;
}

// A write that cannot reach the disk fails at the handle's close, says why
// and is not kept.
TEST_F(RegistryTest, AFailedWriteSaysWhichFileAndWhy)
{
    HKEY key = Create(kTestKey);
    Set(key, "Value", REG_SZ, "1");
    // The file's place is taken by a folder before the write.
    fs::create_directories(HiveFile() / "blocker");
    EXPECT_EQ(RegCloseKey(key), ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(RegGetLastWriteFailure(), "cannot read \"" + HiveFile().string() + "\": " + std::strerror(EISDIR));
    fs::remove_all(HiveFile());
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// A change the disk refuses is not kept in memory either: the store reads
// what the file holds, and the same change made again once the disk has room
// reaches the file, through a key's handle and through a root handle alike.
TEST_F(RegistryTest, AChangeTheDiskRefusedIsWrittenWhenMadeAgain)
{
    HKEY key = Create(kTestKey);
    Set(key, "Value", REG_SZ, "old");
    Set(HKEY_LOCAL_MACHINE, "Root", REG_SZ, "old");
    ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    const std::string refused = "cannot write \"" + HiveFile().string() + "\": " + std::strerror(EFBIG);
    const std::string oldText = TempDir::Read(HiveFile());
    struct Case
    {
        const char* name;
        HKEY handle;
        bool flushed;  // false: the change is written as it is made
    };
    for (const Case& c : {Case{"a key's handle", key, true}, Case{"the root handle", HKEY_LOCAL_MACHINE, false}}) {
        SCOPED_TRACE(c.name);
        const std::string name = c.flushed ? "Value" : "Root";
        const auto change = [&] {
            const LSTATUS status =
                RegSetValueExA(c.handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>("new"), 3);
            return c.flushed && status == ERROR_SUCCESS ? RegFlushKey(c.handle) : status;
        };
        LSTATUS status = ERROR_SUCCESS;
        std::string error;
        ASSERT_TRUE(TestSupport::RunOnFullDisk([&] { status = change(); }, &error)) << error;
        EXPECT_EQ(status, ERROR_REGISTRY_IO_FAILED);
        EXPECT_EQ(RegGetLastWriteFailure(), refused);
        EXPECT_EQ(TempDir::Read(HiveFile()), oldText);
        DWORD type = 0;
        std::string bytes;
        ASSERT_TRUE(Query(c.handle, name, type, bytes));
        EXPECT_EQ(bytes, "old");
        for (const auto& entry : fs::directory_iterator(Config()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

        EXPECT_EQ(change(), ERROR_SUCCESS);
        EXPECT_NE(TempDir::Read(HiveFile()).find("value\t" + name + "\t1\tnew\n"), std::string::npos)
            << TempDir::Read(HiveFile());
        // The next case starts from the file as it now is.
        Set(c.handle, name, REG_SZ, "old");
        EXPECT_EQ(RegFlushKey(c.handle), ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

// A writer killed mid-write leaves its temporary file; the next load removes
// those of the hive file, and nothing else.
TEST_F(RegistryTest, LeftoverTemporariesGoAtTheNextLoad)
{
    const std::vector<std::string> ours = {"registry-hklm.txt.tmp.a1B2c3", "registry-hklm.txt.tmp.XXXXXX"};
    const std::vector<std::string> others = {"registry-hklm.txt.tmp.long123", "registry-hkcu.txt.damaged",
                                             "other.txt.tmp.a1B2c3", "registry-hklm.txt.tmp"};
    for (const auto& names : {ours, others})
        for (const std::string& name : names)
            m_Temp.Write("config/tessaly/" + name, "left over");
    m_Temp.Write("config/tessaly/registry-hklm.txt", "key\tSoftware\\Tessaly\\Test\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    for (const std::string& name : ours)
        EXPECT_FALSE(fs::exists(Config() / name)) << name;
    for (const std::string& name : others)
        EXPECT_TRUE(fs::exists(Config() / name)) << name;
}

TEST_F(RegistryTest, UnreadableHiveIsNeverOverwritten)
{
    // A folder where the file should be cannot be read as a hive.
    fs::create_directories(HiveFile());
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, "", 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_REGISTRY_IO_FAILED);
    EXPECT_TRUE(fs::is_directory(HiveFile()));
}

TEST_F(RegistryTest, DamagedHiveKeepsItsGoodLines)
{
    const std::string damaged = "# comment\n"
                                "value\tRootValue\t1\troot\n"
                                "key\tSoftware\\Tessaly\\Test\n"
                                "value\tGood\t1\tkept%09tab\n"
                                "garbage line\n"
                                "value\tBadEscape%G1\t1\tx\n"
                                "value\tBadType\tsz\tx\n"
                                "value\tMissingData\t1\n"
                                "key\tSoftware\\Bad%Key\n"
                                "value\tInDamagedKey\t1\tx\n"
                                "key\tSoftware\\Tessaly\\Test\\Sub\r\n"
                                "value\tAlsoGood\t4\t%01%00%00%00\n"
                                "value\tTruncated\t1\tparti";
    m_Temp.Write("config/tessaly/registry-hklm.txt", damaged);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(Query(key, "Good", type, bytes));
    EXPECT_EQ(bytes, "kept\ttab");
    ASSERT_TRUE(Query(HKEY_LOCAL_MACHINE, "RootValue", type, bytes));
    EXPECT_EQ(bytes, "root");
    HKEY sub = nullptr;
    ASSERT_EQ(RegOpenKeyExA(key, "Sub", 0, KEY_READ, &sub), ERROR_SUCCESS);
    ASSERT_TRUE(Query(sub, "AlsoGood", type, bytes));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(bytes, std::string("\x01\0\0\0", 4));
    for (const char* skipped : {"BadEscape", "BadType", "MissingData", "Truncated"})
        EXPECT_FALSE(Query(key, skipped, type, bytes)) << skipped;
    EXPECT_FALSE(Query(sub, "Truncated", type, bytes));

    const std::string log = g_Log.GetText();
    for (unsigned line : {5u, 6u, 7u, 8u, 9u, 10u, 13u})
        EXPECT_NE(log.find("registry-hklm.txt\" line " + std::to_string(line) + " skipped"), std::string::npos)
            << line;
    EXPECT_EQ(TempDir::Read(HiveFile().string() + ".damaged"), damaged);

    // The next write keeps everything that loaded.
    Set(key, "New", REG_SZ, "1");
    ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    std::string text = TempDir::Read(HiveFile());
    EXPECT_NE(text.find("value\tGood\t1\tkept%09tab\n"), std::string::npos);
    EXPECT_NE(text.find("value\tAlsoGood\t4\t%01%00%00%00\n"), std::string::npos);
    RegCloseKey(sub);
    RegCloseKey(key);
}

TEST_F(RegistryTest, DamagedLinesAreLoggedAsPlainText)
{
    // A settings file saved as UTF-16 by an editor: a byte-order mark, and a
    // zero byte after every character.
    const std::string utf16("\xFF\xFEk\0e\0y\0\t\0S\0\xE9\0\n\0", 16);
    m_Temp.Write("config/tessaly/registry-hklm.txt", utf16);
    const std::size_t before = g_Log.GetText().size();
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_READ, &key), ERROR_SUCCESS);

    const std::string log = g_Log.GetText().substr(before);
    const std::size_t at = log.find("registry-hklm.txt\" line 1 skipped");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find(": \\xFF\\xFEk\\x00e\\x00y\\x00\\x09\\x00S\\x00\\xE9\\x00"), std::string::npos) << line;
    for (const char c : line)
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(static_cast<unsigned char>(c)) << " in " << line;
}

TEST(RegistryHive, AKeyNameHoldingThePathSeparatorIsRefused)
{
    // "%5C" decodes to the separator: taken as one name, it would be written
    // back unescaped and read as two keys, so a save would move what it holds.
    namespace Hive = Platform::RegistryHive;
    Hive::Key root;
    std::vector<unsigned> refused;
    const unsigned bad = Hive::Parse("key\tSoftware\\A%5CB\nvalue\tV\t1\tx\nkey\tSoftware\\C\n", root,
                                     [&](unsigned line, std::string_view, const char*) { refused.push_back(line); });
    EXPECT_EQ(bad, 2u);
    EXPECT_EQ(refused, (std::vector<unsigned>{1u, 2u}));
    const std::string written = Hive::Serialize(root);
    Hive::Key reread;
    EXPECT_EQ(Hive::Parse(written, reread, [](unsigned, std::string_view, const char*) {}), 0u);
    EXPECT_EQ(Hive::Serialize(reread), written);
    EXPECT_EQ(written.find("A\\B"), std::string::npos) << written;
}

TEST(RegistryHive, EscapesRoundTrip)
{
    struct Case
    {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"100%", "100%25"},
        {std::string("\0\t\n\x7f", 4), "%00%09%0A%7F"},
        {"\xc3\xa9\\", "\xc3\xa9\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Platform::RegistryHive::EscapeBytes(c.bytes), c.text);
        std::string back;
        ASSERT_TRUE(Platform::RegistryHive::UnescapeBytes(c.text, back));
        EXPECT_EQ(back, c.bytes);
    }
    std::string out;
    for (const char* bad : {"%", "%4", "%zz", "a%g0"})
        EXPECT_FALSE(Platform::RegistryHive::UnescapeBytes(bad, out)) << bad;
}

} // namespace

} // namespace registry_test
