// The GTK settings dialog, built on a private X server and closed with
// Cancel: it opens with the settings shown and writes nothing.
#include "FrontEndFixture.h"
#include "GtkDialogs.h"

#include "support/XvfbServer.h"

#include <cstdlib>

namespace {

using namespace FrontEndTest;
using namespace FrontEnd;

// GTK stays connected to its display until the process ends, so the server
// lives as long as the test program.
TestSupport::XvfbServer* Server()
{
    static TestSupport::XvfbServer* server = TestSupport::XvfbServer::Available() ? new TestSupport::XvfbServer : nullptr;
    return server;
}

class SettingsDialogSmokeTest : public FrontEndFixture
{
};

TEST_F(SettingsDialogSmokeTest, OpensAndCancels)
{
    TestSupport::XvfbServer* server = Server();
    if (!server)
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(server->Running()) << server->Error();
    setenv("DISPLAY", server->DisplayName().c_str(), 1);
    ASSERT_TRUE(InitDialogToolkit());

    Put("GammaControl", "2: 70");
    const std::string before = StoreFile();
    CSettingsDlg logic(System());
    std::string gammaLabel, caption;
    bool musicChecked = false;
    const int result = RunSettingsDialogWith(logic, 0, [&](CDialogDriver& driver) {
        gammaLabel = driver.View().GetText(kIdGammaLabel);
        caption = driver.View().GetText(kWindowCaption);
        musicChecked = driver.View().GetCheck(kIdEnableMusic);
        driver.Click(kIdEnableMusic);  // a change that Cancel must not keep
        driver.Click(kIdCancel);
    });
    EXPECT_EQ(result, CSettingsDlg::kResultCancel);
    EXPECT_EQ(gammaLabel, "Gamma control: 1.20");
    EXPECT_EQ(caption, "Brindlecourt 3D Screensaver 1.0 Configuration");
    EXPECT_TRUE(musicChecked);
    EXPECT_EQ(logic.Settings().Get("DisableMusic").GetInt(), 1);
    EXPECT_EQ(StoreFile(), before);
    EXPECT_EQ(m_Notified, 0);
}

} // namespace
