// The analytics session of one opening of the settings dialog: one page
// view "<app>/Settings" with the facts that describe the system. Nothing is
// sent unless the user configured a destination and did not opt out
// (D3DApplication/AnalyticsSetup.h).
#include "SettingsDlg.h"

#include "FrontEndNames.h"

#include "D3DApplication/AnalyticsClient.h"
#include "D3DApplication/AnalyticsSetup.h"
#include "Utils/FormatString.h"

#include <algorithm>

namespace FrontEnd {

namespace {

constexpr const char* kAnalyticsVersion = "1.0.5";

} // namespace

void CSettingsDlg::StartAnalytics()
{
    std::string appName = kProductName;
    std::replace(appName.begin(), appName.end(), ' ', '_');

    // Opt-out, destination, client id and session count, in that order;
    // nothing is counted when any of them says no.
    const std::optional<AnalyticsSession> session = StartAnalyticsSession();
    if (!session || !m_System.createAnalyticsClient)
        return;
    std::shared_ptr<CAnalyticsClient> client =
        m_System.createAnalyticsClient(session->sessionNumber, session->firstVisit, session->clientId);
    if (!client)
        return;
    m_pAnalytics = client;

    const RECT primary = m_Monitors.empty() ? RECT{} : m_Monitors.front().rect;
    client->SetAppName(appName);
    client->SetAppVersion(kAnalyticsVersion);
    client->SetScreenResolution(FormatString("%ux%u", static_cast<unsigned>(primary.right - primary.left),
                                             static_cast<unsigned>(primary.bottom - primary.top)));
    client->SetUserLanguage(m_LanguageTag);

    std::string osVersion, country, osLanguage;
    if (m_System.systemFacts)
        m_System.systemFacts(osVersion, country, osLanguage);
    client->SetUserProperty("language", m_LanguageTag);
    if (!osVersion.empty())
        client->SetUserProperty("os_version", osVersion);
    client->SetUserProperty("screen_count", FormatString("%u", static_cast<unsigned>(m_Monitors.size())));
    for (std::size_t i = 0; i < m_Monitors.size(); ++i) {
        const RECT& rect = m_Monitors[i].rect;
        const std::string name = i == 0 ? std::string("screen_size") : FormatString("screen_size%i", int(i + 1));
        client->SetUserProperty(name, FormatString("%ix%i", int(rect.right - rect.left), int(rect.bottom - rect.top)));
    }
    if (!country.empty())
        client->SetUserProperty("country", country);
    if (!osLanguage.empty())
        client->SetUserProperty("os_language", osLanguage);

    client->SendScreenView(FormatString("%s/%s", appName.c_str(), "Settings"));
}

} // namespace FrontEnd
