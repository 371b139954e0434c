// The analytics client: each usage event is one POST of the path
// "/g/collect?<query>" with an empty body, the query carrying the whole event
// in the collection service's web measurement form, sent fire-and-forget
// through HttpClient.
//
// Query of a hit: the fixed part "v=2&tid=<measurement id>&cid=<client
// id>&seg=1", then "&sr=<resolution>" and "&ul=<language>" once they are set,
// then every hit parameter sorted by key in byte order ("_" sorts after the
// upper-case letters), each "&key=<percent-encoded value>":
//   _fv=1 (first hit of a new installation), _ss=1 (first hit of this
//   client), sct (session count), _s (hit number), _p (random 0-32767),
//   en (event name); for events other than "page_view": _et (milliseconds
//   since the previous hit), sid (session id), _dbg, and each event
//   parameter as "epn.<key>" (all-digit value) or "ep.<key>"; dl and dt (the
//   last page location sent with a "page_view"), and each user property as
//   "upn.<key>" (all-digit value) or "up.<key>".
// Percent-encoding keeps ASCII letters, digits and "-._~"; every other byte
// becomes "%XX" with upper-case hex digits.
//
// Nothing is built in: the measurement id and the collection host come from
// the settings (AnalyticsSetup.h). The settings' API key is the user's
// opt-in; this form of the protocol has no field for it, so it never leaves
// the program and is never logged.
//
// Main thread; requests complete on the HTTP client's worker.
#pragma once

#include "D3DApplication/AnalyticsClient.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class HttpClient;

// Where the hits of a client go and what it measures time and chance with.
struct GoogleAnalytics4Config
{
    std::string measurementId;                             // "G-" and ten letters or digits
    std::string host = "www.google-analytics.com";         // the collection host
    bool secure = true;                                    // HTTPS with a verified certificate
    unsigned port = 0;                                     // 0: the scheme's port
    std::string origin = "https://tessaly.com";            // the "Origin" header: the maker's site
    unsigned shutdownGraceMs = 2000;                       // time the "end" hit gets at destruction
    std::function<std::uint32_t()> clock;                  // milliseconds; default: monotonic clock
    std::function<int()> random;                           // 0-32767; default: Platform::Rand
};

class GoogleAnalytics4 : public CAnalyticsClient
{
public:
    GoogleAnalytics4(int sessionCount, bool firstVisit, const std::string& clientId,
                     GoogleAnalytics4Config config = {});
    // Sends the event "end", then lets the HTTP client finish within the
    // shutdown grace.
    ~GoogleAnalytics4() override;
    GoogleAnalytics4(const GoogleAnalytics4&) = delete;
    GoogleAnalytics4& operator=(const GoogleAnalytics4&) = delete;

    // Stores the name, sets the user property "app_name", rebuilds the headers.
    void SetAppName(const std::string& name) override;
    // Stores the version, sets the user property "app_version", rebuilds the headers.
    void SetAppVersion(const std::string& version) override;
    // "&sr=" in the fixed query; a later call replaces the value.
    void SetScreenResolution(const std::string& resolution) override;
    // "&ul=" in the fixed query; a later call replaces the value.
    void SetUserLanguage(const std::string& language) override;
    void SetUserProperty(const std::string& name, const std::string& value) override;

    // "timing" with the event parameter value = milliseconds.
    void SendTiming(int milliseconds) override;
    // "page_view" then "ScreenView", both with page_location = page_title = page.
    void SendScreenView(const std::string& pageName) override;
    // One hit without parameters; "supportSession" goes out as "page_view".
    void SendEvent(const std::string& name) override;

    // Builds and posts one hit; nothing at all without a measurement id.
    void Send(const std::string& eventName, std::map<std::string, std::string> parameters);
    // The query Send would post next, without posting it or changing state.
    // For tests of the wire format.
    std::string BuildHitQuery(const std::string& eventName, std::map<std::string, std::string> parameters);

    // app name "/" app version (there is no system-wide agent text here).
    std::string GetUserAgent() const;
    // Replaces the HTTP client's header block (see the .cpp for the lines).
    void BuildHeaders();

    std::string GetFixedQuery() const;
    int GetSessionId() const { return m_SessionId; }
    HttpClient& GetHttpClient() { return *m_pHttpClient; }

    static std::string PercentEncode(const std::string& value);
    // Not empty and every character a decimal digit.
    static bool IsNumeric(const std::string& value);

private:
    std::string NextQuery(const std::string& eventName, std::map<std::string, std::string>& parameters,
                          bool commit);

    GoogleAnalytics4Config m_Config;
    std::unique_ptr<HttpClient> m_pHttpClient;
    std::string m_ClientId;
    std::string m_FixedQuery;  // v, tid, cid, seg
    std::string m_ScreenResolution;
    std::string m_UserLanguage;
    std::string m_AppVersion;
    std::string m_AppName = "undefined";
    std::uint32_t m_LastHitTime = 0;
    std::string m_PageLocation;
    int m_SessionCount = 0;
    int m_SessionId = 0;
    int m_HitCounter = 0;
    bool m_FirstVisit = false;
    std::map<std::string, std::string> m_UserProperties;
};

// The client the shell hands to the framework (CD3DApplication::
// CreateAnalyticsClient): the measurement id from the settings, the
// collection host from the text value "AnalyticsHost" of the maker key when
// present. Null (and one log line) when the measurement id is not set.
std::shared_ptr<CAnalyticsClient> CreateGoogleAnalytics4Client(int sessionCount, bool firstVisit,
                                                               const std::string& clientId);
