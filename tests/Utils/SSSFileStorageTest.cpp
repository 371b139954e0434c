/*
 * Builds archive files byte by byte and checks how CSSSFileStorage opens them, names their members
 * and reports damage. BuildArchive lays out the index and member records and returns each record's
 * offset, so tests can corrupt single fields in place. ArchiveFixture writes the bytes into a
 * temporary folder, serves that folder through a CDiskStorage and opens the archive through it.
 * Failures are checked through the text g_Log gained after a mark taken before opening.
 */
#include "Utils/SSSFileStorage.h"

#include "Utils/Log.h"
#include "support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>

namespace sss_file_storage_test {

using Storage::CSSSFileStorage;

namespace {

struct Member
{
    std::string name;
    std::string type;
    std::string data;
};

// Appends v as 2 bytes, low byte first; only the low 16 bits are kept.
void PutU16(std::string& out, std::size_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

void PutU32(std::string& out, std::size_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

// Overwrites 4 bytes at at in little-endian order; the caller must ensure at + 4 is within bytes.
void SetU32(std::string& bytes, std::size_t at, std::size_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((v >> (8 * i)) & 0xFF);
}

// An archive file's bytes, plus where each member record starts.
struct Archive
{
    std::string bytes;
    std::vector<std::size_t> memberOffsets;
};

// The layout is a u32 index size, then the index (a u16 count, then per member a u16-prefixed
// name, a u16-prefixed type, a u32 absolute record offset and a second u32), then one record per
// member: a u32 length and the data. For {"A","GO","aaa"},{"B","M","bbb"} the index is 2 + 15 + 14
// = 31 bytes, the records start at 35 and 42, and the file is 49 bytes long.
Archive BuildArchive(const std::vector<Member>& members)
{
    // The index size must be known before any offset can be written, since offsets count from the
    // start of the file and the data follows the whole index.
    std::size_t indexSize = 2;
    for (const Member& m : members)
        indexSize += 2 + m.name.size() + 2 + m.type.size() + 8;
    Archive archive;
    std::string index, data;
    PutU16(index, members.size());
    for (const Member& m : members) {
        // The 4 skips the leading index-size field.
        std::size_t offset = 4 + indexSize + data.size();
        archive.memberOffsets.push_back(offset);
        PutU16(index, m.name.size());
        index += m.name;
        PutU16(index, m.type.size());
        index += m.type;
        PutU32(index, offset);
        // The tests never check this field.
        PutU32(index, 0xDEADBEEF);
        PutU32(data, m.data.size());
        data += m.data;
    }
    PutU32(archive.bytes, indexSize);
    archive.bytes += index + data;
    return archive;
}

// Writes bytes as "pack.sss" and opens it as an archive.
class ArchiveFixture
{
public:
    // The file is written before the storage opens it; an open that fails is recorded in m_Opened
    // rather than asserted, so tests can check rejection.
    explicit ArchiveFixture(const std::string& bytes)
    {
        m_Dir.Write("pack.sss", bytes);
        m_Disk.SetRoot(m_Dir.Path().c_str());
        m_Opened = m_Storage.OpenArchive(&m_Disk, "pack.sss");
    }

    bool Opened() const { return m_Opened; }
    CSSSFileStorage& Storage() { return m_Storage; }

    // The member's bytes, or "<none>" when it does not open.
    std::string Contents(const char* key)
    {
        // Opening is by exact key, so this also tests key spelling and case.
        Storage::IStorageFile* file = m_Storage.Open(key);
        if (!file)
            return "<none>";
        // A zero-size member yields an empty string, and the read of zero bytes is still expected
        // to succeed.
        std::string text(static_cast<std::size_t>(file->GetSize()), '\0');
        EXPECT_TRUE(file->Read(text.data(), file->GetSize()));
        m_Storage.Close(file);
        return text;
    }

private:
    // Members are destroyed in reverse order, so m_Storage goes first, then m_Disk, then the
    // folder.
    TestSupport::TempDir m_Dir;
    Storage::CDiskStorage m_Disk;
    CSSSFileStorage m_Storage;  // closes its archive through m_Disk, so after it
    bool m_Opened = false;
};

// mark must come from an earlier g_Log.GetText().size(); the log only grows, so the suffix is the
// text written since then.
std::string LogSince(std::size_t mark)
{
    return g_Log.GetText().substr(mark);
}

} // namespace

TEST(SSSFileStorage, KeysFollowTheTypeCode)
{
    // The type code decides the key: "GO", "C", "L", "M" and "Env" append "+object", "+camera",
    // "+light", "+material" and "+environment", while any other code, including lowercase "go",
    // leaves the bare name. An empty member still gets a key.
    const Member members[] = {
        {"Box01", "GO", "box"}, {"Cam", "C", "cam"}, {"Lamp", "L", "lamp"}, {"Mat", "M", "mat"},
        {"World", "Env", "env"}, {"Sky", "Tex", "sky"}, {"Box02", "go", "lower"}, {"Empty", "GO", ""},
    };
    ArchiveFixture archive(BuildArchive({std::begin(members), std::end(members)}).bytes);
    ASSERT_TRUE(archive.Opened());

    // Open needs the exact key: the bare name of a typed member, a wrong case or a suffix on an
    // untyped member all fail.
    const std::pair<const char*, const char*> cases[] = {
        {"Box01+object", "box"}, {"Box01", "<none>"},       {"BOX01+object", "<none>"},
        {"Cam+camera", "cam"},   {"Lamp+light", "lamp"},     {"Mat+material", "mat"},
        {"World+environment", "env"}, {"Sky", "sky"},       {"Sky+Tex", "<none>"},
        {"Box02", "lower"},      {"Box02+object", "<none>"}, {"Empty+object", ""},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(archive.Contents(key), expected) << key;

    std::vector<std::string> list;
    // Find matches case-insensitively against the whole key, so "box01.*" finds "Box01+object"; a
    // null list still reports whether anything matched.
    EXPECT_TRUE(archive.Storage().Find("box01.*", &list));
    EXPECT_EQ(list, std::vector<std::string>{"Box01+object"});
    EXPECT_TRUE(archive.Storage().Find("b.*", nullptr));
    list.clear();
    // All eight keys come back, one per member, in sorted order.
    EXPECT_TRUE(archive.Storage().Find(".*", &list));
    EXPECT_EQ(list.size(), std::size(members));
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
}

TEST(SSSFileStorage, LaterDuplicateWinsAndEmptyIndexServesNothing)
{
    // Both entries map to the same key, and the record listed later is the one served.
    ArchiveFixture dup(BuildArchive({{"Box01", "GO", "first"}, {"Box01", "GO", "second"}}).bytes);
    ASSERT_TRUE(dup.Opened());
    EXPECT_EQ(dup.Contents("Box01+object"), "second");

    // A zero count is a valid index, so the archive opens, yet Find reports no match.
    ArchiveFixture empty(BuildArchive({}).bytes);
    EXPECT_TRUE(empty.Opened());
    std::vector<std::string> list;
    EXPECT_FALSE(empty.Storage().Find(".*", &list));
    EXPECT_FALSE(empty.Storage().Find(".*", nullptr));
    EXPECT_TRUE(list.empty());
}

TEST(SSSFileStorage, MalformedIndexRejectsTheArchive)
{
    using Mutation = std::function<void(std::string&)>;
    // Each mutation breaks one index check. Byte 4 is the low byte of the count, so three entries
    // are claimed where two exist. Byte 6 is the first name length. An index size of 1 cannot hold
    // the 2-byte count.
    const std::pair<const char*, Mutation> cases[] = {
        {"index size past the file", [](std::string& b) { SetU32(b, 0, b.size()); }},
        {"count beyond the entries", [](std::string& b) { b[4] = 3; }},
        {"name length past the index", [](std::string& b) { b[6] = char(0xFF); }},
        {"shorter than the size field", [](std::string& b) { b.resize(3); }},
        {"index too small for a count", [](std::string& b) { SetU32(b, 0, 1); }},
    };
    for (const auto& [what, mutate] : cases) {
        // The same two-member archive is rebuilt for every case, so each mutation hits an
        // otherwise sound file.
        std::string bytes = BuildArchive({{"A", "GO", "aaa"}, {"B", "M", "bbb"}}).bytes;
        mutate(bytes);
        std::size_t mark = g_Log.GetText().size();
        ArchiveFixture archive(bytes);
        EXPECT_FALSE(archive.Opened()) << what;
        // Every rejection logs a message that names the archive.
        EXPECT_NE(LogSince(mark).find("STORAGE: Archive \"pack.sss\""), std::string::npos) << what;
        // A rejected archive serves neither members nor matches.
        EXPECT_EQ(archive.Contents("A+object"), "<none>") << what;
        EXPECT_FALSE(archive.Storage().Find(".*", nullptr)) << what;
    }
}

TEST(SSSFileStorage, MemberPastTheEndFailsAlone)
{
    // With 3 members the index is 2 + 18 + 18 + 17 = 55 bytes and the records take 8 + 8 + 5, so
    // the file is 80 bytes long and "Long" starts at 67.
    Archive built = BuildArchive({{"Good", "GO", "fine"}, {"Long", "GO", "tail"}, {"Far", "GO", "x"}});
    // One byte more than the rest of the file holds.
    SetU32(built.bytes, built.memberOffsets[1], built.bytes.size() - built.memberOffsets[1] - 3);
    // Point the third entry past the end: its offset field is the last but one u32 of the index.
    std::size_t indexEnd = 4 + (built.bytes[0] & 0xFF);
    // indexEnd is 59, so the offset field sits at 51; it now points at offset 80, the very end of
    // the file.
    SetU32(built.bytes, indexEnd - 8, built.bytes.size());

    std::size_t mark = g_Log.GetText().size();
    ArchiveFixture archive(built.bytes);
    // Damaged records do not reject the archive; only those members fail to open, and the sound
    // member before them still reads.
    ASSERT_TRUE(archive.Opened());
    EXPECT_EQ(archive.Contents("Long+object"), "<none>");
    EXPECT_EQ(archive.Contents("Far+object"), "<none>");
    EXPECT_EQ(archive.Contents("Good+object"), "fine");
    std::string log = LogSince(mark);
    EXPECT_NE(log.find("member \"Long+object\" of 10 bytes runs past the end"), std::string::npos);
    EXPECT_NE(log.find("member \"Far+object\""), std::string::npos);
}

TEST(SSSFileStorage, MissingArchiveServesNothing)
{
    TestSupport::TempDir dir;
    Storage::CDiskStorage disk;
    disk.SetRoot(dir.Path().c_str());
    CSSSFileStorage storage;
    // The archive file does not exist in the folder, so opening fails; the storage then serves
    // nothing, and GetFileTime reports 0.
    EXPECT_FALSE(storage.OpenArchive(&disk, "none.sss"));
    EXPECT_EQ(storage.Open("A"), nullptr);
    EXPECT_EQ(storage.GetFileTime("A"), 0);
}

} // namespace sss_file_storage_test
