// The analytics client's wire format, and its hits as a local server sees them.
#include "D3DApplication/GoogleAnalytics4.h"

#include "Platform/HttpClient.h"
#include "D3DApplication/AnalyticsSetup.h"
#include "Utils/RegistryHelpers.h"
#include "support/LocalHttpServer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace google_analytics4_test {

using TestSupport::LocalHttpServer;

namespace {

// A fixed clock and a counting random source, so queries are exact.
struct Determinism
{
    // The random source counts up from 42: the first value drawn is 42 (sid) and the next is 43
    // (_p).
    std::uint32_t now = 1000;
    int nextRandom = 42;
};

// The lambdas capture d by reference, so d must outlive the client, and changing d.now moves the
// client's clock. With a server, the client uses plain HTTP on loopback, with a 20-second grace so
// the final "end" hit is delivered before destruction returns.
GoogleAnalytics4Config TestConfig(Determinism& d, const LocalHttpServer* server = nullptr)
{
    GoogleAnalytics4Config config;
    config.measurementId = "G-TEST123456";
    config.clock = [&d] { return d.now; };
    config.random = [&d] { return d.nextRandom++; };
    if (server) {
        config.host = "127.0.0.1";
        config.secure = false;
        config.port = server->Port();
        config.shutdownGraceMs = 20000;
    }
    return config;
}

// The parameters of a query, in order, as "key=value".
std::vector<std::string> Split(const std::string& query)
{
    // Splits on every '&'. An empty query yields one empty part.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t amp = query.find('&', start);
        parts.push_back(query.substr(start, amp == std::string::npos ? std::string::npos : amp - start));
        if (amp == std::string::npos)
            return parts;
        start = amp + 1;
    }
}

std::vector<std::string> Keys(const std::string& query)
{
    std::vector<std::string> keys;
    for (const std::string& part : Split(query))
        keys.push_back(part.substr(0, part.find('=')));
    return keys;
}

bool Has(const std::string& query, const std::string& keyValue)
{
    for (const std::string& part : Split(query))
        if (part == keyValue)
            return true;
    return false;
}

bool HasKey(const std::string& query, const std::string& key)
{
    for (const std::string& k : Keys(query))
        if (k == key)
            return true;
    return false;
}

void DescribeSystem(GoogleAnalytics4& client)
{
    // Properties are set out of order, so the expected queries show the client sorting them.
    client.SetAppName("My_App");
    client.SetAppVersion("1.0.abc123");
    client.SetScreenResolution("1920x1080");
    client.SetUserLanguage("en");
    client.SetUserProperty("language", "en");
    client.SetUserProperty("os_version", "6.1.0");
    client.SetUserProperty("is_wallpaper", "True");
    client.SetUserProperty("screen_count", "1");
    client.SetUserProperty("screen_size", "1920x1080");
    client.SetUserProperty("country", "DE");
    client.SetUserProperty("os_language", "de");
}

} // namespace

TEST(GoogleAnalytics4, TimingHitOfANewInstallationInByteOrder)
{
    Determinism d;
    GoogleAnalytics4Config config = TestConfig(d);
    config.host = "127.0.0.1";
    config.secure = false;
    config.port = 9;  // nothing is sent by BuildHitQuery
    // The first argument shows up as sct=3.
    GoogleAnalytics4 client(3, true, "0A1B-C2", config);
    DescribeSystem(client);
    // The clock moves from 1000 to 6230, so _et = 6230 − 1000 = 5230.
    d.now = 6230;
    const std::string query = client.BuildHitQuery("timing", {{"value", "5230"}});
    // The fixed part comes first. Event and user keys follow in byte order: '_' (0x5F) sorts
    // before lowercase letters, and "up." before "upn." because '.' sorts before 'n'.
    EXPECT_EQ(query,
              "v=2&tid=G-TEST123456&cid=0A1B-C2&seg=1&sr=1920x1080&ul=en"
              "&_et=5230&_fv=1&_p=43&_s=1&_ss=1&en=timing&epn.value=5230&sct=3&sid=42"
              "&up.app_name=My_App&up.app_version=1.0.abc123&up.country=DE&up.is_wallpaper=True"
              "&up.language=en&up.os_language=de&up.os_version=6.1.0&up.screen_size=1920x1080"
              "&upn.screen_count=1");
}

TEST(GoogleAnalytics4, ValuesAreClassifiedAndPercentEncoded)
{
    struct Case
    {
        std::string value;
        std::string expected;  // key=value as it appears in the query
    };
    // A value made only of digits gets the numeric prefix "upn.", "007" included. Anything else,
    // including "", "-1" and "10.0.19045", gets "up.". Each byte outside -._~ and alphanumerics is
    // encoded on its own in uppercase hex, so the lone byte 0xE9 becomes %E9.
    const std::vector<Case> cases = {
        {"10.0.19045", "up.p=10.0.19045"},
        {"2", "upn.p=2"},
        {"", "up.p="},
        {"a b", "up.p=a%20b"},
        {"\xC3\xA9t\xE9", "up.p=%C3%A9t%E9"},
        {"a&b=c/d", "up.p=a%26b%3Dc%2Fd"},
        {"-._~", "up.p=-._~"},
        {"007", "upn.p=007"},
        {"-1", "up.p=-1"},
    };
    for (const Case& c : cases) {
        Determinism d;
        GoogleAnalytics4 client(1, false, "id", TestConfig(d));
        client.SetUserProperty("p", c.value);
        const std::string query = client.BuildHitQuery("x", {});
        EXPECT_TRUE(Has(query, c.expected)) << query;
    }
}

TEST(GoogleAnalytics4, KeysSortInByteOrder)
{
    Determinism d;
    GoogleAnalytics4 client(1, false, "id", TestConfig(d));
    // "debug_mode" becomes "_dbg=1" among the underscore keys. "alpha"'s digit value makes it
    // "epn.", and "ep.Zeta" sorts before "epn.alpha" because '.' sorts before 'n'.
    const std::string query = client.BuildHitQuery("x", {{"Zeta", "z"}, {"alpha", "1"}, {"debug_mode", "yes"}});
    const std::vector<std::string> keys = Keys(query);
    const std::vector<std::string> expected = {"v", "tid", "cid", "seg", "_dbg", "_et", "_p", "_s", "_ss",
                                               "en", "ep.Zeta", "epn.alpha", "sct", "sid"};
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(Has(query, "_dbg=1"));
}

TEST(GoogleAnalytics4, FixedValuesAppearOnceAndEncoded)
{
    Determinism d;
    GoogleAnalytics4 client(1, false, "id", TestConfig(d));
    client.SetScreenResolution("800x600");
    client.SetScreenResolution("1024x768&en=forged");
    client.SetUserLanguage("de");
    client.SetUserLanguage("en US");
    // A second call replaces the value instead of adding one. Encoding turns the "&en=forged" text
    // into data, so it cannot add a parameter.
    EXPECT_EQ(client.GetFixedQuery(), "v=2&tid=G-TEST123456&cid=id&seg=1&sr=1024x768%26en%3Dforged&ul=en%20US");
}

TEST(GoogleAnalytics4, HitSequenceOfARunReachesTheServer)
{
    LocalHttpServer server;
    Determinism d;
    {
        GoogleAnalytics4 client(7, true, "CID", TestConfig(d, &server));
        DescribeSystem(client);
        d.now = 3000;
        client.SendTiming(2000);
        d.now = 3100;
        client.SendScreenView("My_App/Wallpaper");
        d.now = 400000;
        client.SendEvent("supportSession");
        d.now = 500000;
    }
    // There are five hits: timing, then page_view plus ScreenView from one SendScreenView, then
    // the event's page_view, then "end".
    ASSERT_TRUE(server.WaitForRequests(5));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 5u);

    std::vector<std::string> queries;
    for (const auto& r : requests) {
        EXPECT_EQ(r.requestLine.substr(0, 5), "POST ");
        const std::string target = r.Target();
        ASSERT_EQ(target.rfind("/g/collect?", 0), 0u) << target;
        // 11 is the length of "/g/collect?".
        queries.push_back(target.substr(11));
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.Header("Referer"), "Application");
        EXPECT_EQ(r.Header("User-Agent"), "My_App/1.0.abc123");
        EXPECT_EQ(r.Header("Content-Length"), "0");
        EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(r.Header("Origin"), "https://tessaly.com");
        EXPECT_EQ(r.Header("sec-fetch-mode"), "no-cors");
        // The header block replaces the transfer's own headers instead of doubling them.
        std::map<std::string, int> seen;
        for (const std::string& line : r.headers)
            ++seen[line.substr(0, line.find(':'))];
        for (const auto& [name, count] : seen)
            EXPECT_EQ(count, 1) << name;
    }
    // First hit: timing, with _fv and _ss; the second has neither.
    EXPECT_TRUE(Has(queries[0], "en=timing"));
    EXPECT_TRUE(Has(queries[0], "_fv=1"));
    EXPECT_TRUE(Has(queries[0], "_ss=1"));
    EXPECT_TRUE(Has(queries[0], "epn.value=2000"));
    EXPECT_TRUE(Has(queries[0], "_et=2000"));
    EXPECT_FALSE(HasKey(queries[1], "_fv"));
    EXPECT_FALSE(HasKey(queries[1], "_ss"));

    // page_view: the location, no session id, no engagement time, no event parameters.
    EXPECT_TRUE(Has(queries[1], "en=page_view"));
    EXPECT_TRUE(Has(queries[1], "dl=My_App%2FWallpaper"));
    EXPECT_TRUE(Has(queries[1], "dt=My_App%2FWallpaper"));
    EXPECT_FALSE(HasKey(queries[1], "sid"));
    EXPECT_FALSE(HasKey(queries[1], "_et"));
    EXPECT_FALSE(HasKey(queries[1], "ep.page_location"));

    // ScreenView right after: parameters, session id and engagement time.
    EXPECT_TRUE(Has(queries[2], "en=ScreenView"));
    EXPECT_TRUE(Has(queries[2], "ep.page_location=My_App%2FWallpaper"));
    EXPECT_TRUE(Has(queries[2], "ep.page_title=My_App%2FWallpaper"));
    EXPECT_TRUE(Has(queries[2], "sid=42"));
    // _et counts from the previous hit's time. ScreenView follows page_view at the same time,
    // 3100, giving 0. Likewise, "end" at 500000 follows the event at 400000, giving 100000, and
    // timing at 3000 follows construction at 1000, giving 2000.
    EXPECT_TRUE(Has(queries[2], "_et=0"));
    EXPECT_TRUE(Has(queries[2], "dl=My_App%2FWallpaper"));

    // The keep-alive event is a bare page_view; the destructor sends "end".
    EXPECT_TRUE(Has(queries[3], "en=page_view"));
    EXPECT_TRUE(Has(queries[4], "en=end"));
    EXPECT_TRUE(Has(queries[4], "_et=100000"));
    EXPECT_TRUE(Has(queries[4], "dl=My_App%2FWallpaper"));

    // Hit numbers count up from 1; the session id stays.
    for (std::size_t i = 0; i < queries.size(); ++i) {
        EXPECT_TRUE(Has(queries[i], "_s=" + std::to_string(i + 1))) << queries[i];
        // sct=7 comes from the constructor's first argument and stays the same on every hit.
        EXPECT_TRUE(Has(queries[i], "sct=7"));
    }
}

TEST(GoogleAnalytics4, WithoutAMeasurementIdNothingIsSent)
{
    LocalHttpServer server;
    Determinism d;
    {
        GoogleAnalytics4Config config = TestConfig(d, &server);
        config.measurementId.clear();
        GoogleAnalytics4 client(1, true, "CID", config);
        client.SendTiming(5);
        client.SendScreenView("My_App/Screensaver");
        // With no measurement id, no transfer is ever created, so the request handle stays 0.
        EXPECT_EQ(client.GetHttpClient().GetRequest(), 0u);
    }
    // A request that did reach the server would be in by now: the client
    // waited for its transfers before it went.
    EXPECT_TRUE(server.Requests().empty());
}

TEST(GoogleAnalytics4Factory, NeedsAMeasurementIdAndTakesTheHostSetting)
{
    TestSupport::TempDir temp;
    TestSupport::ScopedEnv config("XDG_CONFIG_HOME", temp.Path().string());
    // With no measurement id stored, the factory returns no client.
    EXPECT_EQ(CreateGoogleAnalytics4Client(1, true, "CID"), nullptr);

    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kAnalyticsKey, "AnalyticsMeasurementId", "G-ABCDEFGHIJ", false), S_OK);
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kAnalyticsKey, "AnalyticsHost", "collect.example.org", false), S_OK);
    auto client = CreateGoogleAnalytics4Client(1, true, "CID");
    ASSERT_NE(client, nullptr);
    auto* ga = dynamic_cast<GoogleAnalytics4*>(client.get());
    ASSERT_NE(ga, nullptr);
    // The base address is empty until Connect, which then builds https and port 443 from the
    // stored host.
    EXPECT_EQ(ga->GetHttpClient().GetBaseAddress(), "");
    ASSERT_TRUE(ga->GetHttpClient().Connect());
    EXPECT_EQ(ga->GetHttpClient().GetBaseAddress(), "https://collect.example.org:443");
    EXPECT_EQ(ga->GetFixedQuery(), "v=2&tid=G-ABCDEFGHIJ&cid=CID&seg=1");
    // Its "end" hit must not wait for a host that does not exist.
    ga->GetHttpClient().SetShutdownGrace(0);
}

} // namespace google_analytics4_test
