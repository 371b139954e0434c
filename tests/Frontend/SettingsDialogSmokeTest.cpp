// The GTK dialogs on a private X server: the settings dialog opens with the
// settings shown and Cancel writes nothing; the playlist dialog removes the
// selected entries and stores the rest on OK.
#include "FrontEndFixture.h"
#include "GtkDialogs.h"
#include "PlaylistDlg.h"

#include "support/XvfbServer.h"

#include <cstdlib>

namespace settings_dialog_smoke_test {

namespace {

using namespace FrontEndTest;
using namespace FrontEnd;

// GTK stays connected to its display until the process ends, so the server
// lives as long as the test program (and no longer).
TestSupport::XvfbServer* Server()
{
    return TestSupport::ProgramXvfbServer();
}

class SettingsDialogSmokeTest : public FrontEndFixture
{
protected:
    bool StartDisplay()
    {
        TestSupport::XvfbServer* server = Server();
        if (!server || !server->Running())
            return false;
        setenv("DISPLAY", server->DisplayName().c_str(), 1);
        // No accessibility bus on a private server.
        setenv("NO_AT_BRIDGE", "1", 1);
        return InitDialogToolkit();
    }
};

TEST_F(SettingsDialogSmokeTest, OpensAndCancels)
{
    if (!Server())
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(StartDisplay()) << Server()->Error();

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

TEST_F(SettingsDialogSmokeTest, PlaylistRemovesTheSelectionAndStores)
{
    if (!Server())
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(StartDisplay()) << Server()->Error();

    std::vector<std::string> files;
    for (const char* name : {"a.ogg", "b.ogg", "c.ogg", "d.ogg"})
        files.push_back(m_Temp.Write(std::string("music/") + name, "x").string());
    Put("PlayList", files[0] + "\n" + files[1] + "\n" + files[2] + "\n" + files[3] + "\n");
    CPlaylistDlg logic(kProductKey);
    int shown = 0;
    const int result = RunPlaylistDialogWith(logic, [&](CPlaylistDriver& driver) {
        shown = driver.View().GetItemCount();
        driver.SelectItem(1);
        driver.SelectItem(2);
        driver.Click(kIdPlaylistRemove);
        driver.Click(kIdOk);
    });
    EXPECT_EQ(result, CPlaylistDlg::kResultOk);
    EXPECT_EQ(shown, 4);
    EXPECT_EQ(Stored("PlayList"), files[0] + "\n" + files[3] + "\n");
}

} // namespace

} // namespace settings_dialog_smoke_test
