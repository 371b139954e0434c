/*
 * Tests system helpers that read text or start processes: whether a clock format is 24-hour,
 * territory and language parsed from locale names, the administrator check, and process launch
 * without a shell. Each rule is driven by a table of inputs and expected results.
 */
#include "Utils/SystemHelpers.h"
#include "Platform/Locale.h"

#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace system_helpers_test {

namespace {

TEST(SystemHelpers, ClockFormatRule)
{
    struct Case
    {
        const char* format;
        bool is24h;
    };
    // Hour conversions %H, %T, %R and %k count as 24-hour, also with the O modifier or the - flag;
    // %I, %r and %l do not. "%%H" is a literal percent sign followed by H.
    const Case cases[] = {
        {"%H:%M:%S", true}, {"%T", true},          {"%R", true},  {"%k.%M", true},      {"%OH:%OM", true},
        {"%-H:%M", true},   {"%I:%M:%S %p", false}, {"%r", false}, {"%l:%M %p", false}, {"%%H", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsClock24hFormat(c.format), c.is24h) << c.format;
}

TEST(SystemHelpers, RegionFromLocaleTerritory)
{
    struct Case
    {
        const char* locale;
        const char* territory;
        bool excluded;
    };
    // The territory is the part after the underscore, upper-cased, and is empty when absent or
    // when it holds characters other than letters. An empty territory counts as excluded, as does
    // "DE".
    const Case cases[] = {
        {"en_US.UTF-8", "US", false}, {"es_BZ", "BZ", false},    {"de_DE.UTF-8@euro", "DE", true},
        {"en_us", "US", false},       {"C.UTF-8", "", true},     {"POSIX", "", true},
        {"de", "", true},             {"en_U$.UTF-8", "", true},
    };
    for (const Case& c : cases) {
        std::string territory = Platform::TerritoryOfLocaleName(c.locale);
        EXPECT_EQ(territory, c.territory) << c.locale;
        EXPECT_EQ(IsExcludedTerritory(territory), c.excluded) << c.locale;
    }
    EXPECT_EQ(IsAdministrator(), geteuid() == 0);
}

TEST(SystemHelpers, LanguageFromLocaleName)
{
    // The language is the lower-cased part before any "_", "." or "@". A non-letter makes it
    // empty, and "C" and "POSIX" yield no language.
    const std::pair<const char*, const char*> cases[] = {
        {"de_AT.UTF-8", "de"}, {"EN_us", "en"}, {"fil_PH", "fil"}, {"ru", "ru"}, {"sr@latin", "sr"},
        {"C.UTF-8", ""},       {"POSIX", ""},   {"e1_US", ""},     {"", ""},
    };
    for (const auto& [locale, language] : cases)
        EXPECT_EQ(Platform::LanguageOfLocaleName(locale), language) << locale;
}

TEST(SystemHelpers, LaunchProcessStartsWithoutAShell)
{
    TestSupport::TempDir temp;
    // The file name holds "$USER" and ";". Without a shell they stay literal, so the file appears
    // under exactly this name; the quotes keep the spaces inside one argument.
    const std::filesystem::path made = temp.Path() / "made by $USER; ok";
    ASSERT_TRUE(LaunchProcess("touch", "\"" + made.string() + "\"", false));
    // The child runs on its own; wait (bounded) for its file.
    for (int i = 0; i < 500 && !std::filesystem::exists(made); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(made));

    // An empty program and a program starting with "-" are refused, and a program that cannot be
    // found reports false to the caller.
    EXPECT_FALSE(LaunchProcess("", "", false));
    EXPECT_FALSE(LaunchProcess("-rf", "", true));
    EXPECT_FALSE(LaunchProcess((temp.Path() / "missing-program").string(), "", false));
}

} // namespace

} // namespace system_helpers_test
