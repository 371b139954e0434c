// The opt-out value, client id and session count in a private registry, the
// destination settings, and the fields the set-up hands to the client.
#include "D3DApplication/AnalyticsSetup.h"

#include "Platform/Registry.h"
#include "Utils/RegistryHelpers.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TextPattern.h"

#include <gtest/gtest.h>

#include <climits>

namespace analytics_setup_test {

namespace {

using TestSupport::ScopedEnv;
using TestSupport::TempDir;

// A registry of its own for every test.
class AnalyticsSetupTest : public ::testing::Test
{
protected:
    // Declared before m_Config, so the folder exists when the environment override is built from
    // its path, and it outlives that override because members are destroyed in reverse order.
    TempDir m_Temp;
    // Pointing XDG_CONFIG_HOME at the test's own temporary folder is what keeps each test's
    // registry apart from every other test's.
    ScopedEnv m_Config{"XDG_CONFIG_HOME", m_Temp.Path().string()};

    static void PutText(const char* name, const std::string& text)
    {
        // ASSERT_EQ inside a void helper leaves only the helper, not the test, so the test's later
        // checks still run after a failed write.
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kAnalyticsKey, name, text, false), S_OK);
    }
    static void PutDword(const char* name, DWORD value)
    {
        HKEY key = nullptr;
        // The key is created if absent, so the helper works on a fresh, empty registry.
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAnalyticsKey, 0, "", 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // Stores the value's four raw bytes typed REG_DWORD, giving a non-text value under a name
        // the code reads as text.
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
        RegCloseKey(key);
    }
    static std::optional<std::string> Stored(const char* name)
    {
        std::string text;
        // Any failed read becomes nullopt, which lets tests tell "never written" apart from a
        // stored empty string.
        if (FAILED(RegReadString(HKEY_LOCAL_MACHINE, kAnalyticsKey, name, text, false)))
            return std::nullopt;
        return text;
    }
    // Both values are needed for a usable destination; NothingWithoutDestination shows that the
    // measurement id alone is not enough.
    static void Configure()
    {
        PutText("AnalyticsMeasurementId", "G-TEST");
        PutText("AnalyticsApiSecret", "test-secret");
    }
};

TEST(AnalyticsSetup, SessionNumberRule)
{
    // The stored text must be plain digits: "007" reads as 7 and gives 8, while signs, spaces and
    // letters restart at 1. The count saturates: "2147483646" plus one is INT_MAX, and any larger
    // value also stays at INT_MAX.
    const std::pair<std::optional<std::string>, int> cases[] = {
        {std::nullopt, 1}, {"", 1},   {"0", 1},   {"007", 8},   {"41", 42},
        {"12a", 1},        {"-5", 1}, {"+3", 1},  {" 4", 1},    {"4 ", 1},
        {"2147483646", INT_MAX}, {"2147483647", INT_MAX}, {"99999999999999999999999", INT_MAX},
    };
    for (const auto& [stored, next] : cases)
        EXPECT_EQ(NextSessionNumber(stored), next) << stored.value_or("(missing)");
}

TEST_F(AnalyticsSetupTest, OptOutIsAnyTextValue)
{
    EXPECT_FALSE(IsAnalyticsDisabled());
    // A DWORD value does not count as an opt-out; only a text value does, whatever its content,
    // even "" or "0".
    PutDword("DisableAnalytics", 1);
    EXPECT_FALSE(IsAnalyticsDisabled());
    PutText("DisableAnalytics", "");
    EXPECT_TRUE(IsAnalyticsDisabled());
    PutText("DisableAnalytics", "0");
    EXPECT_TRUE(IsAnalyticsDisabled());

    // Switched off: no id is made and the count stays.
    Configure();
    PutText("SessionCount", "5");
    // Opting out wins over a complete destination, and the registry is left untouched.
    EXPECT_FALSE(StartAnalyticsSession());
    EXPECT_FALSE(Stored("ClientGuid"));
    EXPECT_EQ(Stored("SessionCount"), "5");
}

TEST_F(AnalyticsSetupTest, NothingWithoutDestination)
{
    EXPECT_FALSE(GetAnalyticsEndpoint().IsConfigured());
    PutText("AnalyticsMeasurementId", "G-TEST");
    // With an incomplete destination no session starts and nothing is written, not even the client
    // id.
    EXPECT_FALSE(StartAnalyticsSession());
    EXPECT_FALSE(Stored("ClientGuid"));
    EXPECT_FALSE(Stored("SessionCount"));
}

TEST_F(AnalyticsSetupTest, ClientIdCreatedOnceAndSessionsCounted)
{
    Configure();
    const std::optional<AnalyticsSession> first = StartAnalyticsSession();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->firstVisit);
    EXPECT_EQ(first->sessionNumber, 1);
    EXPECT_EQ(first->endpoint.measurementId, "G-TEST");
    // Uppercase hex in the version-4 layout: the third group starts with 4, and the fourth with 8,
    // 9, A or B.
    EXPECT_TRUE(TestSupport::TextPattern("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")
                    .Matches(first->clientId))
        << first->clientId;
    EXPECT_EQ(Stored("ClientGuid"), first->clientId);

    // "007" is parsed, then stored back as "8", without the padding.
    PutText("SessionCount", "007");
    const std::optional<AnalyticsSession> second = StartAnalyticsSession();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->firstVisit);
    EXPECT_EQ(second->clientId, first->clientId);
    EXPECT_EQ(second->sessionNumber, 8);
    EXPECT_EQ(Stored("SessionCount"), "8");

    EXPECT_NE(CreateGuidString(), CreateGuidString());
}

TEST_F(AnalyticsSetupTest, EmptyClientIdKeepsAnalyticsOff)
{
    Configure();
    // An empty stored id is kept as it is and not replaced (created stays false), and it blocks
    // the session.
    PutText("ClientGuid", "");
    const AnalyticsClientGuid guid = GetAnalyticsClientGuid();
    EXPECT_EQ(guid.id, "");
    EXPECT_FALSE(guid.created);
    EXPECT_FALSE(StartAnalyticsSession());
    EXPECT_FALSE(Stored("SessionCount"));
}

TEST(AnalyticsSetup, FieldsForTheClient)
{
    AnalyticsFacts facts;
    facts.productName = "A B C";
    facts.version = "1.0";
    facts.buildHash = "brindlecourt_build_3";
    facts.language = "en";
    facts.backBufferWidth = 1920;
    facts.backBufferHeight = 1080;
    // Monitors are given as left, top, right, bottom. The sizes are right minus left by bottom
    // minus top: {1920,0,3200,1024} gives 1280x1024, and {-800,0,0,600} gives 800x600.
    facts.monitors = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}, {-800, 0, 0, 600}};
    facts.osVersion = "6.1.0";
    facts.country = "DE";

    const AnalyticsFields fields = BuildAnalyticsFields(facts);
    EXPECT_EQ(fields.appName, "A_B_C");
    // The version gets the build hash's part after its last underscore: "..._3" gives "3". A hash
    // with no underscore is used whole, as "nohash" is, and an empty one leaves a trailing dot.
    EXPECT_EQ(fields.appVersion, "1.0.3");
    // The resolution comes from the back buffer, not from the first monitor.
    EXPECT_EQ(fields.screenResolution, "1920x1080");
    EXPECT_EQ(fields.userLanguage, "en");
    EXPECT_EQ(fields.pageName, "A_B_C/Screensaver");
    // The order is fixed. The first monitor is "screen_size", and later ones are numbered from 2.
    // The wallpaper flag is written "False".
    const std::vector<std::pair<std::string, std::string>> properties = {
        {"language", "en"},           {"os_version", "6.1.0"},        {"is_wallpaper", "False"},
        {"screen_count", "3"},        {"screen_size", "1920x1080"},   {"screen_size2", "1280x1024"},
        {"screen_size3", "800x600"},  {"country", "DE"},
    };
    EXPECT_EQ(fields.userProperties, properties);

    facts.wallpaperMode = true;
    facts.buildHash = "nohash";
    EXPECT_EQ(BuildAnalyticsFields(facts).pageName, "A_B_C/Wallpaper");
    EXPECT_EQ(BuildAnalyticsFields(facts).appVersion, "1.0.nohash");
    facts.buildHash = "";
    EXPECT_EQ(BuildAnalyticsFields(facts).appVersion, "1.0.");

    // The leading dotted number is kept and padded to three parts. "5.10" gives "5.10.0", suffixes
    // such as "-18-amd64" or "rc1" are cut off, and text with no leading digit gives "".
    const std::pair<const char*, const char*> releases[] = {
        {"6.1.0-18-amd64", "6.1.0"}, {"5.10", "5.10.0"}, {"6.8.0rc1", "6.8.0"}, {"6", "6.0.0"}, {"linux", ""}, {"", ""},
    };
    for (const auto& [release, version] : releases)
        EXPECT_EQ(VersionOfKernelRelease(release), version) << release;
}

} // namespace

} // namespace analytics_setup_test
