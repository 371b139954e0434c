// Settings-store values, text conversions into caller-sized buffers and the
// trace line of the framework utilities.
#include "Graphics/DXUtil.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace dx_util_values_test {

using TestSupport::ScopedEnv;
using TestSupport::TempDir;

namespace {

// A key of the settings store in private folders.
class DXUtilValues : public ::testing::Test
{
protected:
    // Fixture members are built before SetUp runs, so HOME and XDG_CONFIG_HOME already point into
    // the temp folder when the key is created or opened with full access; a failed ASSERT here
    // stops the test before its body runs.
    void SetUp() override
    {
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tessaly\\Values", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &m_Key, nullptr),
                  ERROR_SUCCESS);
    }
    // Members are destroyed after TearDown, so the key is closed while the environment overrides
    // and the temp folder are still in place.
    void TearDown() override { RegCloseKey(m_Key); }

    // Stores exactly the given bytes under the given type and adds no terminator, so tests can
    // plant values the write helpers would never produce, such as a two-byte DWORD or text without
    // its zero; a failed ASSERT returns only from this helper.
    void PutRaw(const char* name, DWORD type, const std::string& bytes)
    {
        ASSERT_EQ(RegSetValueExA(m_Key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 DWORD(bytes.size())),
                  ERROR_SUCCESS);
    }

    // Declared first so its path exists when the two overrides below are built from it, and
    // destroyed last, after they have restored the environment.
    TempDir m_Temp;
    ScopedEnv m_Home{"HOME", m_Temp.Path().string()};
    ScopedEnv m_Config{"XDG_CONFIG_HOME", (m_Temp.Path() / "config").string()};
    HKEY m_Key = nullptr;
};

// The stored and default GUIDs differ in every field, so a read that fell back can be told from
// one that found the value.
constexpr GUID kGuid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kDefaultGuid = {0xFEEDFACE, 1, 2, {9, 9, 9, 9, 9, 9, 9, 9}};

} // namespace

TEST_F(DXUtilValues, WrittenValuesReadBack)
{
    ASSERT_EQ(DXUtil::WriteStringValue(m_Key, "Town", "Harbour lights"), S_OK);
    ASSERT_EQ(DXUtil::WriteDwordValue(m_Key, "Boats", 0xDEADBEEF), S_OK);
    ASSERT_EQ(DXUtil::WriteGuidValue(m_Key, "Client", kGuid), S_OK);

    char text[32];
    DWORD size = sizeof text;
    // size goes in as the buffer's byte count and comes back as the bytes read: "Harbour lights"
    // has 14 characters, so 15 counts its terminating zero.
    EXPECT_EQ(DXUtil::ReadStringValue(m_Key, "Town", text, &size, "none"), S_OK);
    EXPECT_STREQ(text, "Harbour lights");
    EXPECT_EQ(size, 15u);
    // Stored with its zero, as a text value.
    DWORD type = 0, bytes = 0;
    ASSERT_EQ(RegQueryValueExA(m_Key, "Town", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(bytes, 15u);

    DWORD boats = 0;
    EXPECT_EQ(DXUtil::ReadDwordValue(m_Key, "Boats", &boats, 7), S_OK);
    EXPECT_EQ(boats, 0xDEADBEEFu);
    GUID guid{};
    EXPECT_EQ(DXUtil::ReadGuidValue(m_Key, "Client", &guid, kDefaultGuid), S_OK);
    EXPECT_TRUE(guid == kGuid);
}

// Each read here still returns S_OK: when the value is missing, has the wrong type or size, or the
// key is null, the caller's default is written instead, cut to fit the buffer.
TEST_F(DXUtilValues, FailedReadsGiveTheDefault)
{
    // Two bytes are too few for a DWORD, so the DWORD read falls back to 7.
    PutRaw("Short", REG_DWORD, std::string(2, '\1'));
    // The length 5 keeps the trailing zero in the stored bytes.
    PutRaw("Text", REG_SZ, std::string("lamp", 5));
    PutRaw("Bare", REG_SZ, "abc");                   // stored without its zero
    // Eight characters leave no room for a zero in the 8-byte buffer, so the read gives the
    // default rather than cut the value.
    PutRaw("Full", REG_SZ, "abcdefgh");              // fills an 8-byte buffer without a zero
    PutRaw("Eight", REG_BINARY, std::string(8, 'x'));
    DWORD number = 5;
    // The number is stored as its four native bytes, which the DWORD read takes as 5 while the
    // text read falls back.
    PutRaw("Number", REG_DWORD, std::string(reinterpret_cast<const char*>(&number), 4));

    struct Case
    {
        const char* name;
        HKEY key;
        std::string text;  // read into 8 bytes with the default "fallback text"
        DWORD dword;       // default 7; every GUID read gives the default
    };
    // The 13-character default "fallback text" cut to 8 bytes keeps 7 characters and the zero,
    // giving "fallbac"; "Bare" reads as "abc" because a zero is added after its 3 stored bytes.
    const Case cases[] = {
        {"Missing", m_Key, "fallbac", 7},
        {"Short", m_Key, "fallbac", 7},
        {"Number", m_Key, "fallbac", 5},
        {"Text", m_Key, "lamp", 7},
        {"Bare", m_Key, "abc", 7},
        {"Full", m_Key, "fallbac", 7},
        {"Eight", m_Key, "fallbac", 7},
        {"Text", nullptr, "fallbac", 7},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.name) + (c.key ? "" : " without a key");
        // Nine bytes with only 8 offered to the read: the last one stays '#' unless the read goes
        // past the size it was given.
        char text[9];
        std::memset(text, '#', sizeof text);
        DWORD size = 8;
        EXPECT_EQ(DXUtil::ReadStringValue(c.key, c.name, text, &size, "fallback text"), S_OK) << label;
        EXPECT_EQ(std::string(text), c.text) << label;
        // The returned size counts the zero, so "lamp" gives 5 and "fallbac" gives 8.
        EXPECT_EQ(size, c.text.size() + 1) << label;
        EXPECT_EQ(text[8], '#') << label << ": wrote past the buffer";
        DWORD dword = 0;
        EXPECT_EQ(DXUtil::ReadDwordValue(c.key, c.name, &dword, 7), S_OK) << label;
        EXPECT_EQ(dword, c.dword) << label;
        GUID guid{};
        EXPECT_EQ(DXUtil::ReadGuidValue(c.key, c.name, &guid, kDefaultGuid), S_OK) << label;
        EXPECT_TRUE(guid == kDefaultGuid) << label;
    }
    // Unlike the failed reads above, a null output pointer is reported as E_INVALIDARG, and writes
    // with a null value or a null key report E_FAIL instead of falling back.
    DWORD size = 8;
    EXPECT_EQ(DXUtil::ReadStringValue(m_Key, "Text", nullptr, &size, "x"), E_INVALIDARG);
    EXPECT_EQ(DXUtil::ReadDwordValue(m_Key, "Number", nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(DXUtil::WriteStringValue(m_Key, "Null", nullptr), E_FAIL);
    EXPECT_EQ(DXUtil::WriteDwordValue(nullptr, "Boats", 1), E_FAIL);
}

TEST(DXUtilText, ConversionsFitTheBufferWithoutSplittingACharacter)
{
    // Each conversion writes into a buffer of 16 units filled with a mark, so
    // a write past length shows.
    struct WideCase
    {
        const char* ansi;
        int length;
        std::u16string want;
    };
    // length counts output units including the zero, and -1 sizes it from the source: "Harbour" at
    // 4 keeps "Har", and U+1F600 needs two units, so with "a" and the zero it fits only at 4.
    const WideCase toWide[] = {
        {"Harbour", 8, u"Harbour"},
        {"Harbour", 4, u"Har"},
        {"\xC3\x96lbad", -1, u"\u00D6lbad"},
        {"a\xF0\x9F\x98\x80z", 3, u"a"},        // the surrogate pair does not fit whole
        {"a\xF0\x9F\x98\x80z", 4, u"a\U0001F600"},
    };
    for (const WideCase& c : toWide) {
        std::vector<char16_t> wide(16, u'#');
        DXUtil::AnsiToWide(c.ansi, wide.data(), c.length);
        EXPECT_EQ(std::u16string(wide.data()), c.want) << c.ansi << " " << c.length;
        const std::size_t used = c.length == -1 ? std::strlen(c.ansi) + 1 : std::size_t(c.length);
        for (std::size_t i = used; i < wide.size(); ++i)
            EXPECT_EQ(wide[i], u'#') << c.ansi << " " << c.length << ": wrote unit " << i;
    }

    struct AnsiCase
    {
        std::u16string wide;
        int length;
        std::string want;
        int count;
    };
    // count is the number of bytes written including the zero: "Hafen" gives 6, Ö is two UTF-8
    // bytes so at length 3 it gives 3, at 2 only the zero is written, and length 0 writes nothing
    // and returns 0.
    const AnsiCase toAnsi[] = {
        {u"Hafen", -1, "Hafen", 6},
        {u"\u00D6lbad", 3, "\xC3\x96", 3},
        {u"\u00D6lbad", 2, "", 1},  // two bytes do not fit beside the zero
        {u"Hafen", 0, "########", 0},
    };
    for (const AnsiCase& c : toAnsi) {
        char ansi[9] = "########";
        EXPECT_EQ(DXUtil::WideToAnsi(c.wide.c_str(), ansi, c.length), c.count) << c.want;
        EXPECT_EQ(std::string(ansi), c.want);
    }

    struct CopyCase
    {
        const char* source;
        int length;
        std::string want;
    };
    // length here is in bytes including the zero, so "Lighthouse" at 5 keeps 4 characters and the
    // two-byte Ö is dropped whole at 2.
    const CopyCase copies[] = {
        {"Lighthouse", 5, "Ligh"},
        {"Lighthouse", -1, "Lighthouse"},
        {"\xC3\x96l", 2, ""},
        {"\xC3\x96l", 3, "\xC3\x96"},
    };
    for (const CopyCase& c : copies) {
        char out[16];
        std::memset(out, '#', sizeof out);
        out[15] = '\0';
        DXUtil::CopyString(c.source, out, c.length);
        EXPECT_EQ(std::string(out), c.want) << c.source << " " << c.length;
        EXPECT_EQ(out[c.want.size() + 1], '#') << c.source << " " << c.length;
    }

    // Null pointers do nothing.
    char16_t wide[2] = {u'#', 0};
    DXUtil::AnsiToWide(nullptr, wide, 2);
    EXPECT_EQ(wide[0], u'#');
    EXPECT_EQ(DXUtil::WideToAnsi(u"x", nullptr, 2), 0);
    DXUtil::CopyString("x", nullptr, 2);
}

// Trace returns the result it was given, so it can wrap a return statement; a failing result gets
// its code appended as eight hex digits, E_FAIL showing as 80004005, while S_OK adds none.
TEST(DXUtilText, TraceWritesOneLineAndPassesTheResultOn)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(DXUtil::Trace("town.cpp", 42, E_FAIL, "no lamp"), E_FAIL);
    EXPECT_EQ(DXUtil::Trace("town.cpp", 7, S_OK, "lit"), S_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "town.cpp(42): no lamp(hr=80004005)\n\ntown.cpp(7): lit\n");
}

} // namespace dx_util_values_test
