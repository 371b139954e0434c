// A settings save that is cut short, by a kill in the middle of the write or
// by a disk that fills up, leaves the settings file as it was before; the
// full disk is reported. The saving runs in a child process, so that it can be
// killed and given a file size limit without touching the test program.
#include "Platform/Registry.h"
#include "Utils/Log.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace settings_save_fault_test {

namespace {

namespace fs = std::filesystem;
using TestSupport::ScopedEnv;
using TestSupport::TempDir;

const char* const kKey = "Software\\Tessaly\\Brindlecourt 3D Screensaver";

bool Save(const std::string& text)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, "", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const LSTATUS status = RegSetValueExA(key, "Playlist", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                                          static_cast<DWORD>(text.size()));
    // The value reaches the disk when its key is closed.
    const LSTATUS closed = RegCloseKey(key);
    return status == ERROR_SUCCESS && closed == ERROR_SUCCESS;
}

// The stored value as the program reads it; empty when it cannot be read.
std::string Load()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    DWORD type = 0, size = 0;
    std::string bytes;
    if (RegQueryValueExA(key, "Playlist", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        bytes.assign(size, '\0');
        if (RegQueryValueExA(key, "Playlist", nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) !=
            ERROR_SUCCESS)
            bytes.clear();
    }
    RegCloseKey(key);
    return bytes;
}

class SettingsSaveFault : public ::testing::Test
{
protected:
    fs::path HiveFile() const { return m_Temp.Path() / "config" / "tessaly" / "registry-hklm.txt"; }

    TempDir m_Temp;
    ScopedEnv m_Config{"XDG_CONFIG_HOME", (m_Temp.Path() / "config").string()};
};

TEST_F(SettingsSaveFault, AKillDuringTheSaveLeavesAWholeFile)
{
    // Large values, so that a kill often lands inside a write.
    const std::string first(900 << 10, 'a');
    const std::string second(900 << 10, 'b');
    ASSERT_TRUE(Save(first));
    std::mt19937 random(17);
    // Each kill inside a save leaves its own temporary file. How often a
    // random kill lands there depends on the machine's load, so the rounds go
    // on until a few have (or a generous bound is reached).
    std::set<std::string> killedMidSave;
    for (int round = 0; round < 300 && killedMidSave.size() < 3; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i)
                Save(i % 2 ? first : second);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 200));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        for (const auto& entry : fs::directory_iterator(HiveFile().parent_path()))
            if (entry.path().filename().string().find(".tmp.") != std::string::npos)
                killedMidSave.insert(entry.path().filename().string());

        const std::string stored = Load();
        EXPECT_TRUE(stored == first || stored == second) << "round " << round << ": " << stored.size() << " bytes";
    }
    // The kills did land inside saves.
    EXPECT_FALSE(killedMidSave.empty());
}

TEST_F(SettingsSaveFault, AFullDiskIsReportedAndTheOldSettingsStay)
{
    const std::string before = "before.m3u";
    ASSERT_TRUE(Save(before));
    const fs::path log = m_Temp.Path() / "child-log.txt";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No file may grow past 64 KiB: a write beyond that fails as on a
        // full disk.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 2);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 << 10, 64 << 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool saved = Save(std::string(512 << 10, 'x'));
        const std::string logged = g_Log.GetText();  // where the log goes when it has a sink
        [[maybe_unused]] const ssize_t written = ::write(2, logged.data(), logged.size());
        ::_exit(saved ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << "the failed save was reported as done";
    EXPECT_EQ(Load(), before);
    EXPECT_NE(TempDir::Read(log).find("cannot write"), std::string::npos) << TempDir::Read(log);
    for (const auto& entry : fs::directory_iterator(HiveFile().parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

} // namespace

} // namespace settings_save_fault_test
