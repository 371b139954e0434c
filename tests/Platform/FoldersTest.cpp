/*
 * Checks where the config, state, runtime and pictures folders resolve and when they are created.
 * HOME and PATH are redirected into a temporary folder, and the XDG variables are set per case. A
 * fake xdg-user-dir script stands in for the user-dir tool. Created folders must have mode 0700.
 */
#include "Platform/Folders.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace folders_test {

namespace {

namespace fs = std::filesystem;
using TestSupport::ScopedEnv;
using TestSupport::TempDir;

// Returns only the permission bits, or 0 when stat fails, so a missing folder fails the 0700 check
// instead of passing unnoticed.
unsigned ModeOf(const fs::path& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(Folders, FollowXdgVariablesAndCreatePrivateFolders)
{
    TempDir temp;
    ScopedEnv home("HOME", temp.Path().string());
    const std::string custom = (temp.Path() / "custom").string();
    struct Case
    {
        // A std::nullopt value leaves the variable unset for that case.
        std::optional<std::string> config, state, runtime;
        fs::path wantConfig, wantState, wantRuntime;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, temp.Path() / ".config/tessaly",
         temp.Path() / ".local/state/tessaly", temp.Path() / ".local/state/tessaly/run"},
        {custom + "/c", custom + "/s", custom + "/r", fs::path(custom) / "c/tessaly", fs::path(custom) / "s/tessaly",
         fs::path(custom) / "r/tessaly"},
        // Relative and empty values are not valid XDG folders and are ignored.
        {"relative/c", "", "relative/r", temp.Path() / ".config/tessaly", temp.Path() / ".local/state/tessaly",
         temp.Path() / ".local/state/tessaly/run"},
    };
    for (const Case& c : cases) {
        ScopedEnv config("XDG_CONFIG_HOME", c.config);
        ScopedEnv state("XDG_STATE_HOME", c.state);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        // Passing false only resolves the path; the next line checks that nothing was created. The
        // default call does create the folder.
        EXPECT_EQ(Platform::GetConfigFolder(false), c.wantConfig);
        EXPECT_FALSE(fs::exists(c.wantConfig));
        EXPECT_EQ(Platform::GetConfigFolder(), c.wantConfig);
        EXPECT_EQ(Platform::GetStateFolder(), c.wantState);
        EXPECT_EQ(Platform::GetRuntimeFolder(), c.wantRuntime);
        // The config folder's parent is checked as well, so every folder created on the way must
        // be private too.
        for (const fs::path& p : {c.wantConfig, c.wantConfig.parent_path(), c.wantState, c.wantRuntime})
            EXPECT_EQ(ModeOf(p), 0700u) << p;
        // Removing everything created lets the next case's existence check start from nothing.
        fs::remove_all(temp.Path() / ".config");
        fs::remove_all(temp.Path() / ".local");
        fs::remove_all(custom);
    }
}

TEST(Folders, PicturesFolderAsksTheUserDirTool)
{
    TempDir temp;
    ScopedEnv home("HOME", (temp.Path() / "home").string());
    ScopedEnv path("PATH", (temp.Path() / "bin").string());
    const fs::path pictures = temp.Path() / "home" / "Bilder";
    struct Case
    {
        const char* script;  // nullptr: no tool at all
        fs::path want;
    };
    const Case cases[] = {
        {nullptr, temp.Path() / "home"},
        {"echo \"$HOME/Bilder\"", pictures},
        {"echo relative/folder", temp.Path() / "home"},
        {"echo \"$HOME/Bilder\"; exit 1", temp.Path() / "home"},
        {"true", temp.Path() / "home"},
    };
    for (const Case& c : cases) {
        fs::remove_all(temp.Path() / "bin");
        fs::remove_all(pictures);
        if (c.script) {
            // The script exits 2 unless it is asked for PICTURES, so a lookup under any other name
            // falls back to home.
            fs::path tool = temp.Write("bin/xdg-user-dir",
                                       std::string("#!/bin/sh\n[ \"$1\" = PICTURES ] || exit 2\n") + c.script + "\n");
            // This makes the script executable, so it can be found on PATH.
            fs::permissions(tool, fs::perms::owner_all);
        }
        // Only asking (the help text names the folder) makes nothing.
        EXPECT_EQ(Platform::GetPicturesFolder(false), c.want) << (c.script ? c.script : "no tool");
        EXPECT_EQ(fs::exists(pictures), false) << (c.script ? c.script : "no tool");
        EXPECT_EQ(Platform::GetPicturesFolder(), c.want) << (c.script ? c.script : "no tool");
        if (c.want == pictures) {
            EXPECT_TRUE(fs::is_directory(pictures));
        }
    }
}

} // namespace

} // namespace folders_test
