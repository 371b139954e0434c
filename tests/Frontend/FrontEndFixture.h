// A private settings store and runtime folder for every test, a scripted
// Direct3D object and hooks that record what the settings dialog asks of
// the world.
#pragma once

#include "FakeViews.h"
#include "FrontEndNames.h"
#include "SettingsDlg.h"

#include "D3DApplication/AnalyticsClient.h"
#include "Utils/RegistryHelpers.h"
#include "support/FakeDirect3D.h"
#include "support/ScopedEnv.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace FrontEndTest {

// An analytics client that writes down every call.
class RecordingAnalytics final : public CAnalyticsClient
{
public:
    std::vector<std::string> calls;
    void SetAppName(const std::string& v) override { calls.push_back("app_name=" + v); }
    void SetAppVersion(const std::string& v) override { calls.push_back("app_version=" + v); }
    void SetScreenResolution(const std::string& v) override { calls.push_back("sr=" + v); }
    void SetUserLanguage(const std::string& v) override { calls.push_back("ul=" + v); }
    void SetUserProperty(const std::string& n, const std::string& v) override { calls.push_back(n + "=" + v); }
    void SendTiming(int ms) override { calls.push_back("timing=" + std::to_string(ms)); }
    void SendScreenView(const std::string& page) override { calls.push_back("view=" + page); }
    void SendEvent(const std::string& name) override { calls.push_back("event=" + name); }
};

class FrontEndFixture : public ::testing::Test
{
protected:
    TestSupport::TempDir m_Temp;
    TestSupport::ScopedEnv m_Config{"XDG_CONFIG_HOME", (m_Temp.Path() / "config").string()};
    TestSupport::ScopedEnv m_Runtime{"XDG_RUNTIME_DIR", (m_Temp.Path() / "run").string()};
    TestSupport::CFakeDirect3D m_D3D;
    bool m_bNoDirect3D = false;
    std::uint64_t m_VideoMemory = 0;
    int m_Notified = 0;
    int m_PlaylistRuns = 0;
    std::vector<std::string> m_Opened;
    std::vector<std::function<void()>> m_OpenFailures;     // what each open calls when no browser opened it
    std::vector<std::function<void()>> m_DialogThreadWork;  // handed to the dialog's thread, not yet run
    std::shared_ptr<RecordingAnalytics> m_pAnalytics;

    FrontEnd::SettingsSystem System()
    {
        FrontEnd::SettingsSystem system;
        system.createDirect3D = [this]() -> IDirect3D9* {
            if (m_bNoDirect3D)
                return nullptr;
            m_D3D.AddRef();
            return &m_D3D;
        };
        system.monitorInfo = [this](HMONITOR monitor, FrontEnd::MonitorEntry& entry) {
            for (std::size_t i = 0; i < m_D3D.Adapters().size(); ++i)
                if (m_D3D.Adapters()[i].monitor == monitor) {
                    const D3DDISPLAYMODE& mode = m_D3D.Adapters()[i].currentMode;
                    const LONG left = static_cast<LONG>(i) * 4000;
                    entry.rect = RECT{left, 0, left + static_cast<LONG>(mode.Width), static_cast<LONG>(mode.Height)};
                    entry.name = "Monitor " + std::to_string(i + 1);
                    return true;
                }
            return false;
        };
        system.videoMemory = [this](HMONITOR) { return m_VideoMemory; };
        system.notifyMainProgram = [this] { ++m_Notified; };
        system.openAddress = [this](const std::string& address, std::function<void()> failed) {
            m_Opened.push_back(address);
            m_OpenFailures.push_back(std::move(failed));
        };
        system.runOnDialogThread = [this](std::function<void()> work) { m_DialogThreadWork.push_back(std::move(work)); };
        system.editPlaylist = [this] { ++m_PlaylistRuns; };
        system.createAnalyticsClient = [this](int session, bool first, const std::string& id) {
            m_pAnalytics = std::make_shared<RecordingAnalytics>();
            m_pAnalytics->calls.push_back("client session=" + std::to_string(session) + " first=" +
                                          (first ? "1" : "0") + " id=" + id);
            return m_pAnalytics;
        };
        system.systemFacts = [](std::string& osVersion, std::string& country, std::string& osLanguage) {
            osVersion = "6.1.0";
            country = "DE";
            osLanguage = "de";
        };
        return system;
    }

    // A second adapter with its own monitor, as on a two-card desktop.
    void AddAdapter(UINT width, UINT height)
    {
        const UINT ordinal = static_cast<UINT>(m_D3D.Adapters().size());
        m_D3D.Adapters().push_back(TestSupport::MakeFakeAdapter(ordinal, "Second Adapter", width, height));
    }

    static void Put(const char* name, const std::string& text)
    {
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, FrontEnd::kProductKey, name, text, false), S_OK);
    }
    static std::optional<std::string> Stored(const char* name, const char* key = FrontEnd::kProductKey)
    {
        std::string text;
        if (FAILED(RegReadString(HKEY_LOCAL_MACHINE, key, name, text, false)))
            return std::nullopt;
        return text;
    }
    // The settings file of the store, empty when nothing was ever written.
    std::string StoreFile() const
    {
        return TestSupport::TempDir::Read(m_Temp.Path() / "config" / "tessaly" / "registry-hklm.txt");
    }

    // A save that fails for a cause the user can remove, in reading the
    // store and in writing it: make brings the cause, mend takes it away,
    // said is what the error box names (the file and the system's reason),
    // and during runs the save while the cause is there.
    struct SaveFailure
    {
        using Save = std::function<void()>;
        const char* name;
        std::function<void()> make, mend;
        std::string said;
        std::function<void(const Save&)> during = [](const Save& save) { save(); };

        // Runs save with the cause in place, and takes the cause away.
        void Try(const Save& save) const
        {
            make();
            during(save);
            mend();
        }
    };
    std::vector<SaveFailure> SaveFailures()
    {
        const std::filesystem::path folder = m_Temp.Path() / "config" / "tessaly";
        const std::string file = (folder / "registry-hklm.txt").string();
        return {
            // The store's folder cannot be made: a file stands where it belongs.
            {"no folder",
             [this, folder] {
                 std::filesystem::remove_all(folder);
                 m_Temp.Write("config/tessaly", "a file, not a folder");
             },
             [folder] { std::filesystem::remove(folder); }, file + "\": " + std::strerror(ENOTDIR)},
            // The store reads, but the disk takes none of the new file.
            {"full disk", [] {}, [] {}, "cannot write \"" + file + "\": " + std::strerror(EFBIG),
             [](const SaveFailure::Save& save) {
                 std::string error;
                 EXPECT_TRUE(TestSupport::RunOnFullDisk(save, &error)) << error;
             }},
        };
    }
};

} // namespace FrontEndTest
