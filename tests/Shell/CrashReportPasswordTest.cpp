// The error report's log-in password: never kept in the clear settings file.
// Without a keyring it lives in a private file; with the desktop's keyring
// (a real GNOME Keyring on a private session bus) it lives there. A value
// found in the settings file is moved on first read, and is never logged.
#include "D3DApplication/CrashReport.h"

#include "Platform/CrashReportDialog.h"
#include "Platform/CrashReportMail.h"
#include "Platform/SecretStore.h"
#include "Utils/RegistryHelpers.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/SessionBus.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace crash_report_password_test {

using TestSupport::ScopedEnv;
using TestSupport::TempDir;

namespace {

// A distinctive value that can be searched for verbatim in the settings files and the captured log
// text.
constexpr const char* kPassword = "pa55-w0rd;not in the clear";

class CrashReportPasswordTest : public ::testing::Test
{
protected:
    // Members are initialised in declaration order, so m_Temp exists before the ScopedEnv members
    // below read its path.
    TempDir m_Temp;
    ScopedEnv m_Home{"HOME", (m_Temp.Path() / "home").string()};
    ScopedEnv m_Config{"XDG_CONFIG_HOME", (m_Temp.Path() / "config").string()};
    ScopedEnv m_State{"XDG_STATE_HOME", (m_Temp.Path() / "state").string()};
    ScopedEnv m_Data{"XDG_DATA_HOME", (m_Temp.Path() / "data").string()};
    ScopedEnv m_Runtime{"XDG_RUNTIME_DIR", (m_Temp.Path() / "runtime").string()};
    // No session bus unless a test starts one: the user's keyring is never touched.
    ScopedEnv m_Bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};

    void SetUp() override
    {
        for (const char* folder : {"home", "config", "state", "data", "runtime"})
            std::filesystem::create_directories(m_Temp.Path() / folder);
        // The XDG base directory rules require the runtime folder to be accessible only by its
        // owner, that is, mode 0700.
        std::filesystem::permissions(m_Temp.Path() / "runtime", std::filesystem::perms::owner_all);
    }

    static std::string Key() { return std::string("Software\\Tessaly\\") + kDefaultCrashProductKeyName; }
    static void Put(const char* name, const std::string& value)
    {
        // A failed ASSERT here returns only from Put, not from the calling test, because gtest
        // fatal assertions leave only the current function.
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, Key(), name, value, true), S_OK);
    }
    static bool InSettings(const char* name)
    {
        std::string text;
        // True while the value can still be read from the settings, meaning it has not been moved
        // out yet.
        return SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, Key(), name, text, true));
    }
    // Every file below the config folder but the secret file itself.
    std::string SettingsText() const
    {
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_Temp.Path() / "config")) {
            // The secret file legitimately holds the password, so it is skipped when checking that
            // the settings carry no copy.
            if (!entry.is_regular_file() || entry.path().string().find("/tessaly/secrets/") != std::string::npos)
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            all += text.str();
        }
        return all;
    }
    // The password the report would log in with.
    std::string PasswordUsed()
    {
        // An address and a server are set so that RunCrashReport goes as far as sending.
        Put("ErrorReportAddress", "support@example.org");
        Put("ErrorReportServer", "smtp://mail.example.org:587");
        CrashMailServer used;
        RunCrashReport(
            {m_Temp.Write("crash-1-2.txt", "signal: 11 SIGSEGV\n").string()}, "Brindlecourt 3D Screensaver",
            [](const Platform::CrashReportPreview&) { return Platform::kCrashReportSend; },
            [&](CrashReportMail&, const CrashMailServer& server) {
                // The server is captured and false is returned, so nothing is sent and the chosen
                // password can be inspected.
                used = server;
                return false;
            });
        return used.password;
    }
};

// A GNOME Keyring of its own, unlocked, on a private session bus.
class Keyring
{
public:
    explicit Keyring(const std::filesystem::path& data)
    {
        // Without a running private bus, the keyring is never started and Ready stays false.
        if (!m_Bus.Running())
            return;
        // The private bus address is set in this process, so the daemon and later secret lookups
        // use that bus instead of the user's.
        m_Address.emplace("DBUS_SESSION_BUS_ADDRESS", m_Bus.Address());
        // The login keyring is created with the password read from standard input.
        m_Started = m_Daemon.Start({"sh", "-c",
                                    "printf test | exec gnome-keyring-daemon --foreground --components=secrets --unlock"},
                                   {"", true, -1});
        // Ready requires both the login keyring file under the given data folder and an owner of
        // the secrets service name on the bus.
        m_Ready = m_Started && TestSupport::WaitUntil(
                                   [&] { return std::filesystem::exists(data / "keyrings/login.keyring") && Owned(); }, 20);
    }
    bool Ready() const { return m_Ready; }

private:
    // Asked on a connection of its own, so that nothing in this process
    // holds the shared one when the bus goes.
    bool Owned() const
    {
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            m_Bus.Address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                              | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!bus)
            return false;
        // The bus daemon's NameHasOwner call, with a 2000 ms timeout, reports whether the secrets
        // service has registered.
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner",
                                                      g_variant_new("(s)", "org.freedesktop.secrets"),
                                                      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                                                      nullptr);
        // This stays FALSE if the call failed or timed out.
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        return owned;
    }

    // Members are destroyed in reverse order, so the daemon object goes first, then the address
    // setting, then the bus.
    TestSupport::SessionBus m_Bus;
    std::optional<ScopedEnv> m_Address;
    TestSupport::ChildProcess m_Daemon;
    bool m_Started = false;
    bool m_Ready = false;
};

} // namespace

TEST_F(CrashReportPasswordTest, WithoutAKeyringAClearPasswordMovesToAFileOnlyTheUserReads)
{
    // With no password stored anywhere, the report logs in with an empty password.
    EXPECT_EQ(PasswordUsed(), "") << "no log-in by default";

    Put("ErrorReportPassword", kPassword);
    TestSupport::LogCapture log;
    EXPECT_EQ(PasswordUsed(), kPassword);
    EXPECT_FALSE(InSettings("ErrorReportPassword"));
    EXPECT_EQ(SettingsText().find(kPassword), std::string::npos);
    EXPECT_NE(log.Text().find("ErrorReportPassword moved from the settings file to a private file"),
              std::string::npos)
        << log.Text();

    // The password is moved to a per-key file under the config folder's tessaly/secrets directory.
    const std::filesystem::path file = Platform::SecretFilePath(Key(), "ErrorReportPassword");
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
    EXPECT_TRUE(file.string().starts_with((m_Temp.Path() / "config/tessaly/secrets/").string())) << file;
    struct stat info{};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // Only the owner may read and write the file, mode 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(file.parent_path().c_str(), &info), 0);
    // The folder grants no permission bits to group or others.
    EXPECT_EQ(info.st_mode & 077, 0u);

    // Later reads find it there.
    EXPECT_EQ(PasswordUsed(), kPassword);
    EXPECT_EQ(log.Text().find(kPassword), std::string::npos) << "the password was logged";
}

TEST_F(CrashReportPasswordTest, WithTheDesktopsKeyringTheClearPasswordMovesIntoIt)
{
    Keyring keyring(m_Temp.Path() / "data");
    ASSERT_TRUE(keyring.Ready()) << "no GNOME Keyring could be started on a private bus";

    Put("ErrorReportPassword", kPassword);
    TestSupport::LogCapture log;
    EXPECT_EQ(PasswordUsed(), kPassword);
    EXPECT_FALSE(InSettings("ErrorReportPassword"));
    // With a keyring present, no private file is written at all.
    EXPECT_FALSE(std::filesystem::exists(Platform::SecretFilePath(Key(), "ErrorReportPassword")));
    EXPECT_EQ(SettingsText().find(kPassword), std::string::npos);

    std::string value;
    // ReadSecret reports where the value was found, and here it must be the keyring.
    EXPECT_EQ(Platform::ReadSecret(Key(), "ErrorReportPassword", &value), Platform::SecretPlace::Keyring);
    EXPECT_EQ(value, kPassword);
    EXPECT_EQ(PasswordUsed(), kPassword);
    EXPECT_NE(log.Text().find("ErrorReportPassword moved from the settings file to the desktop's keyring"),
              std::string::npos)
        << log.Text();
    EXPECT_EQ(log.Text().find(kPassword), std::string::npos) << "the password was logged";
}

} // namespace crash_report_password_test
