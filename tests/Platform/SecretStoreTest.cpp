// The private-file side of the secret store: what it accepts as a secret
// file written by hand, and what it refuses.
#include "Platform/SecretStore.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace secret_store_test {

using TestSupport::ScopedEnv;
using TestSupport::TempDir;

TEST(SecretStore, AHandWrittenFileIsReadAndKeptPrivateAndALinkIsRefused)
{
    TempDir temp;
    // Configuration goes under the temporary directory; with the bus address and runtime directory
    // cleared below, the test expects secrets to be read from and stored in the private file.
    ScopedEnv config("XDG_CONFIG_HOME", (temp.Path() / "config").string());
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    const std::string key = "Software\\Tessaly\\Brindlecourt 3D Screensaver";

    const std::filesystem::path file = Platform::SecretFilePath(key, "Password");
    // Each backslash-separated part of the key becomes a directory under config/tessaly/secrets,
    // and the value name becomes the file name.
    EXPECT_EQ(file, temp.Path() / "config/tessaly/secrets/Software/Tessaly/Brindlecourt 3D Screensaver/Password");
    // A '..' name, a name with a slash, a '..' key part or an empty key part from a doubled
    // backslash each give an empty path.
    for (const auto& [badKey, badName] : {std::pair<std::string, std::string>{key, ".."}, {key, "a/b"},
                                          {"Software\\..\\x", "Password"}, {"Software\\\\x", "Password"}})
        EXPECT_TRUE(Platform::SecretFilePath(badKey, badName).empty()) << badKey << " " << badName;

    struct Case
    {
        const char* bytes;
        mode_t mode;
        const char* expected;
    };
    // One trailing LF or CRLF is removed and no more, so two newlines leave one; a group- or
    // world-readable mode is tightened to 0600 by the read.
    for (const Case c : {Case{"plain", 0600, "plain"}, Case{"line\n", 0644, "line"}, Case{"crlf\r\n", 0640, "crlf"},
                         Case{"two\n\n", 0600, "two\n"}}) {
        std::filesystem::create_directories(file.parent_path());
        // Write takes a path relative to the temporary root.
        temp.Write(file.lexically_relative(temp.Path()).string(), c.bytes);
        chmod(file.c_str(), c.mode);
        std::string value;
        EXPECT_EQ(Platform::ReadSecret(key, "Password", &value), Platform::SecretPlace::File) << c.bytes;
        EXPECT_EQ(value, c.expected);
        struct stat info{};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << c.bytes;
    }

    // A link in its place is not followed.
    const std::filesystem::path elsewhere = temp.Write("elsewhere", "not this");
    std::filesystem::remove(file);
    std::filesystem::create_symlink(elsewhere, file);
    std::string value = "untouched";
    // A refused read reports None and leaves the output string as it was.
    EXPECT_EQ(Platform::ReadSecret(key, "Password", &value), Platform::SecretPlace::None);
    EXPECT_EQ(value, "untouched");

    // Stored, it replaces the link with a private file.
    EXPECT_EQ(Platform::StoreSecret(key, "Password", "new one"), Platform::SecretPlace::File);
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(Platform::ReadSecret(key, "Password", &value), Platform::SecretPlace::File);
    EXPECT_EQ(value, "new one");
}

} // namespace secret_store_test
