#include "D3DApplication/GoogleAnalytics4.h"

#include "D3DApplication/AnalyticsSetup.h"
#include "Platform/Clock.h"
#include "Platform/HttpClient.h"
#include "Platform/Random.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"

namespace {

constexpr const char* kInitialHeaders = "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8";

std::uint32_t DefaultClock()
{
    // The millisecond tick the engagement times are differences of; unsigned
    // 32-bit differences stay right across its wrap.
    return static_cast<std::uint32_t>(Platform::MonotonicMilliseconds());
}

} // namespace

std::string GoogleAnalytics4::PercentEncode(const std::string& value)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        const unsigned char b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

bool GoogleAnalytics4::IsNumeric(const std::string& value)
{
    if (value.empty())
        return false;
    for (char c : value)
        if (c < '0' || c > '9')
            return false;
    return true;
}

GoogleAnalytics4::GoogleAnalytics4(int sessionCount, bool firstVisit, const std::string& clientId,
                                   GoogleAnalytics4Config config)
    : m_Config(std::move(config)), m_ClientId(clientId)
{
    if (!m_Config.clock)
        m_Config.clock = DefaultClock;
    if (!m_Config.random)
        m_Config.random = [] { return Platform::Rand(); };

    // Name and version are not known yet, so the agent is the bare "/" until
    // the headers are built.
    m_AppName.clear();
    m_pHttpClient = std::make_unique<HttpClient>(GetUserAgent());
    m_AppName = "undefined";
    m_pHttpClient->SetHost(m_Config.host.c_str());
    m_pHttpClient->SetSecure(m_Config.secure);
    m_pHttpClient->SetPort(m_Config.port);
    m_pHttpClient->SetHeaders(kInitialHeaders);
    m_pHttpClient->SetShutdownGrace(m_Config.shutdownGraceMs);

    // The ids are encoded too: they come from the settings file.
    m_FixedQuery = "v=2&tid=" + PercentEncode(m_Config.measurementId) + "&cid=" + PercentEncode(m_ClientId) +
                   "&seg=1";
    m_SessionCount = sessionCount;
    m_FirstVisit = firstVisit;
    m_SessionId = m_Config.random() % 1000000001;
    m_HitCounter = 0;
    m_LastHitTime = m_Config.clock();
}

GoogleAnalytics4::~GoogleAnalytics4()
{
    SendEvent("end");
    m_pHttpClient.reset();
}

void GoogleAnalytics4::SetAppName(const std::string& name)
{
    m_AppName = name;
    SetUserProperty("app_name", name);
    BuildHeaders();
}

void GoogleAnalytics4::SetAppVersion(const std::string& version)
{
    m_AppVersion = version;
    SetUserProperty("app_version", version);
    BuildHeaders();
}

void GoogleAnalytics4::SetScreenResolution(const std::string& resolution)
{
    m_ScreenResolution = resolution;
}

void GoogleAnalytics4::SetUserLanguage(const std::string& language)
{
    m_UserLanguage = language;
}

void GoogleAnalytics4::SetUserProperty(const std::string& name, const std::string& value)
{
    m_UserProperties[name] = value;
}

std::string GoogleAnalytics4::GetFixedQuery() const
{
    // Each value appears once and encoded, however often it was set: a
    // value holding "&" must not add parameters of its own.
    std::string query = m_FixedQuery;
    if (!m_ScreenResolution.empty())
        query += "&sr=" + PercentEncode(m_ScreenResolution);
    if (!m_UserLanguage.empty())
        query += "&ul=" + PercentEncode(m_UserLanguage);
    return query;
}

std::string GoogleAnalytics4::GetUserAgent() const
{
    return m_AppName + "/" + m_AppVersion;
}

void GoogleAnalytics4::BuildHeaders()
{
    // Header values may not hold line breaks, or they would start new lines.
    std::string agent = GetUserAgent();
    for (char& c : agent)
        if (c == '\r' || c == '\n')
            c = ' ';
    const std::string block = "User-Agent: " + agent +
                              "\n"
                              "Content-Length: 0\n"
                              "Content-Type: text/plain; charset=utf-8\n"
                              "Origin: " +
                              m_Config.origin +
                              "\n"
                              "sec-fetch-site: cross-site\n"
                              "sec-fetch-mode: no-cors\n"
                              "sec-fetch-dest: empty\n"
                              "Connection: close\n";
    m_pHttpClient->SetHeaders(block.c_str());
}

std::string GoogleAnalytics4::NextQuery(const std::string& eventName, std::map<std::string, std::string>& parameters,
                                        bool commit)
{
    const std::uint32_t now = m_Config.clock();
    parameters["session_id"] = std::to_string(m_SessionId);
    parameters["engagement_time_msec"] = std::to_string(static_cast<std::uint32_t>(now - m_LastHitTime));

    bool firstVisit = m_FirstVisit;
    int counter = m_HitCounter;
    std::string pageLocation = m_PageLocation;

    std::map<std::string, std::string> hit;
    if (firstVisit) {
        hit["_fv"] = "1";
        firstVisit = false;
    }
    if (counter == 0) {
        hit["_ss"] = "1";
        counter = 1;
    } else {
        ++counter;
    }
    hit["sct"] = std::to_string(m_SessionCount);
    hit["_s"] = std::to_string(counter);
    hit["_p"] = std::to_string(m_Config.random());
    hit["en"] = eventName;

    if (eventName == "page_view") {
        const auto location = parameters.find("page_location");
        if (location != parameters.end())
            pageLocation = location->second;
    } else {
        for (const auto& [key, value] : parameters) {
            if (key == "engagement_time_msec")
                hit["_et"] = value;
            else if (key == "session_id")
                hit["sid"] = value;
            else if (key == "debug_mode")
                hit["_dbg"] = "1";
            else
                hit[(IsNumeric(value) ? "epn." : "ep.") + key] = value;
        }
    }
    if (!pageLocation.empty()) {
        hit["dl"] = pageLocation;
        hit["dt"] = pageLocation;
    }
    for (const auto& [key, value] : m_UserProperties)
        hit[(IsNumeric(value) ? "upn." : "up.") + key] = value;

    std::string query = GetFixedQuery();
    for (const auto& [key, value] : hit)
        query += "&" + key + "=" + PercentEncode(value);

    if (commit) {
        m_LastHitTime = now;
        m_FirstVisit = firstVisit;
        m_HitCounter = counter;
        m_PageLocation = pageLocation;
    }
    return query;
}

std::string GoogleAnalytics4::BuildHitQuery(const std::string& eventName, std::map<std::string, std::string> parameters)
{
    return NextQuery(eventName, parameters, false);
}

void GoogleAnalytics4::Send(const std::string& eventName, std::map<std::string, std::string> parameters)
{
    // Without a destination of the user's choosing nothing leaves the program.
    if (m_Config.measurementId.empty())
        return;
    const std::string path = "/g/collect?" + NextQuery(eventName, parameters, true);
    m_pHttpClient->SendRequest("POST", path.c_str(), "", "Application");
}

void GoogleAnalytics4::SendEvent(const std::string& name)
{
    Send(name == "supportSession" ? "page_view" : name, {});
}

void GoogleAnalytics4::SendScreenView(const std::string& pageName)
{
    const std::map<std::string, std::string> parameters = {{"page_location", pageName}, {"page_title", pageName}};
    Send("page_view", parameters);
    Send("ScreenView", parameters);
}

void GoogleAnalytics4::SendTiming(int milliseconds)
{
    Send("timing", {{"value", std::to_string(milliseconds)}});
}

std::shared_ptr<CAnalyticsClient> CreateGoogleAnalytics4Client(int sessionCount, bool firstVisit,
                                                               const std::string& clientId)
{
    GoogleAnalytics4Config config;
    config.measurementId = GetAnalyticsEndpoint().measurementId;
    if (config.measurementId.empty()) {
        LogPrintf(&g_Log, "Analytics: no measurement id set, nothing is sent\n");
        return nullptr;
    }
    std::string host;
    if (SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, kAnalyticsKey, "AnalyticsHost", host, IsWow64())) &&
        !host.empty())
        config.host = host;
    return std::make_shared<GoogleAnalytics4>(sessionCount, firstVisit, clientId, std::move(config));
}
