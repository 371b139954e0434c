/*
 * Tests Platform's text conversions: between UTF-8 and the single-byte code pages 1251 and 1252,
 * UTF-8 validation, and UTF-8/UTF-16 round trips. The first test checks the module's tables byte
 * by byte against glibc's iconv over 0x80 to 0xFF. The other tests use fixed cases with expected
 * output and, for the code page direction, a lossless flag. Characters that cannot be mapped and
 * malformed input become '?' in code page output and U+FFFD in UTF-16 output. Page 1250, which has
 * no table, turns 'ü' into '?' in both directions.
 */
#include "Platform/CodePage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace code_page_test {

namespace {

// What glibc's converter makes of one byte, or "" when it rejects it.
std::string IconvByteToUtf8(const char* codePage, unsigned char byte)
{
    // iconv_open returns (iconv_t)-1 when the C library has no such converter; the marker text
    // differs from both "" and "A", so the probe at the call site treats it as absent.
    iconv_t cd = iconv_open("UTF-8", codePage);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "<no converter>";
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    // iconv advances outPtr past what it wrote, so the result is the bytes from out up to outPtr;
    // eight bytes hold any single UTF-8 character.
    std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // A byte that iconv refuses gives an empty string, which the table test takes to mean the code
    // page has nothing at that position.
    if (r == static_cast<std::size_t>(-1))
        return std::string();
    return std::string(out, outPtr);
}

} // namespace

TEST(CodePage, TablesAgreeWithTheSystemConverter)
{
    struct Case
    {
        unsigned codePage;
        const char* iconvName;
    };
    for (const Case& c : {Case{1251, "CP1251"}, Case{1252, "CP1252"}}) {
        // Probing with 'A' finds a missing converter before its answers are trusted; GTEST_SKIP
        // ends the whole test, so a missing 1251 converter also skips 1252.
        if (IconvByteToUtf8(c.iconvName, 'A') != "A")
            GTEST_SKIP() << "the C library has no " << c.iconvName << " converter";
        // Only bytes 0x80 to 0xFF are compared; the lower half is not checked here.
        for (int b = 0x80; b <= 0xFF; ++b) {
            const std::string expected = IconvByteToUtf8(c.iconvName, static_cast<unsigned char>(b));
            const std::string single(1, static_cast<char>(b));
            const std::string decoded = Platform::CodePageToUtf8(single, c.codePage);
            // Bytes that iconv rejects must decode to "?" and are not round-tripped, since '?'
            // encodes back to 0x3F rather than to the original byte.
            if (expected.empty()) {
                EXPECT_EQ(decoded, "?") << c.codePage << " byte " << b;
                continue;
            }
            EXPECT_EQ(decoded, expected) << c.codePage << " byte " << b;
            // Every mapped byte must encode back to itself and report no loss.
            bool lossless = false;
            EXPECT_EQ(Platform::Utf8ToCodePage(expected, c.codePage, &lossless), single) << c.codePage << " byte " << b;
            EXPECT_TRUE(lossless);
        }
    }
}

TEST(CodePage, FromUtf8)
{
    struct Case
    {
        std::string utf8;
        unsigned codePage;
        std::string expected;
        bool lossless;
    };
    // Each case gives the input, the target page, the expected bytes and the lossless flag. A
    // character outside the page, an emoji included, gives one '?'. Each byte of a malformed or
    // surrogate sequence gives its own '?', so the three-byte surrogate gives three. The embedded
    // NUL shows that the length is used, not a terminator.
    const Case cases[] = {
        {"Fehler!", 1252, "Fehler!", true},
        {"Français – «€»", 1252, "Fran\xE7" "ais \x96 \xAB\x80\xBB", true},
        {"Ошибка!", 1251, "\xCE\xF8\xE8\xE1\xEA\xE0!", true},
        {"Ёё №", 1251, "\xA8\xB8 \xB9", true},
        {"Ошибка", 1252, "??????", false},
        {"Français", 1251, "Fran?ais", false},
        {"日本 😀", 1252, "?? ?", false},
        {"bad \xC3( and \xED\xA0\x80 end", 1252, "bad ?( and ??? end", false},
        {"Zürich", 1250, "Z?rich", false},          // no table for this code page
        {"Zürich", Platform::kCodePageUtf8, "Zürich", true},
        {"Zürich \xFF", Platform::kCodePageAnsi, "Zürich ?", false},
        {std::string("a\0b", 3), 1252, std::string("a\0b", 3), true},
    };
    for (const Case& c : cases) {
        // The flag starts at the opposite of the expected value, so a function that never writes
        // it fails.
        bool lossless = !c.lossless;
        EXPECT_EQ(Platform::Utf8ToCodePage(c.utf8, c.codePage, &lossless), c.expected) << c.utf8;
        EXPECT_EQ(lossless, c.lossless) << c.utf8;
    }
}

TEST(CodePage, ToUtf8)
{
    EXPECT_EQ(Platform::CodePageToUtf8("\xCE\xF8\xE8\xE1\xEA\xE0!", 1251), "Ошибка!");
    EXPECT_EQ(Platform::CodePageToUtf8("Fran\xE7" "ais \x80", 1252), "Français €");
    // Decoding also gives '?' for byte positions the table leaves empty.
    EXPECT_EQ(Platform::CodePageToUtf8("x\x98y", 1251), "x?y");
    EXPECT_EQ(Platform::CodePageToUtf8("\x81\x8D\x8F\x90\x9D", 1252), "?????");
    EXPECT_EQ(Platform::CodePageToUtf8("Z\xFCrich", 1250), "Z?rich");
    EXPECT_EQ(Platform::CodePageToUtf8("ok \xC0\xAF", Platform::kCodePageUtf8), "ok ??");
}

TEST(CodePage, Utf8Validity)
{
    struct Case
    {
        std::string text;
        bool valid;
    };
    // The cases cover overlong forms, a surrogate, a value above U+10FFFF, a truncated sequence
    // and stray continuation or never-valid lead bytes; an empty string counts as valid.
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"Ошибка €😀", true},
        {"\xC0\xAF", false},          // overlong '/'
        {"\xE0\x80\xAF", false},      // overlong, three bytes
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE2\x82", false},          // cut short
        {"\x80", false},              // stray continuation byte
        {"\xFE", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::IsValidUtf8(c.text), c.valid) << c.text;
}

TEST(CodePage, Utf16)
{
    const std::string text = "Fehler ✓ Ошибка 😀";
    const std::u16string wide = Platform::Utf8ToUtf16(text);
    EXPECT_EQ(wide, u"Fehler ✓ Ошибка 😀");
    // The text has 17 code points; the emoji needs two UTF-16 units, so the size is 18.
    EXPECT_EQ(wide.size(), 18u);  // the emoji takes a surrogate pair
    EXPECT_EQ(Platform::Utf16ToUtf8(wide), text);

    // A lead byte cut off at the end becomes a single U+FFFD.
    EXPECT_EQ(Platform::Utf8ToUtf16("a\xC3"), u"a\uFFFD");
    // 0xD800 is a high surrogate followed by 'b' instead of a low one, and 0xDC00 is a low
    // surrogate with no high one before it; each becomes U+FFFD in UTF-8.
    const char16_t unpaired[] = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00), 0};
    EXPECT_EQ(Platform::Utf16ToUtf8(unpaired), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");

    EXPECT_EQ(Platform::Utf16ToCodePage(u"Ошибка 😀", 1251), "\xCE\xF8\xE8\xE1\xEA\xE0 ?");
    EXPECT_EQ(Platform::Utf16ToCodePage(u"Français", 1252), "Fran\xE7" "ais");
    // Converting to the UTF-8 page writes '?' for each unpaired surrogate rather than U+FFFD.
    EXPECT_EQ(Platform::Utf16ToCodePage(unpaired, Platform::kCodePageUtf8), "a?b?");
}

} // namespace code_page_test
