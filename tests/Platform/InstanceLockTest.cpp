// One instance per mode (a lock file) and the same-user events between
// instances: taken and refused, signalled once, and never fooled by links.
#include "Platform/InstanceLock.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace instance_lock_test {

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

struct PrivateRuntime
{
    TempDir temp;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", temp.Path().string()};
};

} // namespace

TEST(InstanceLock, OneHolderAtATimeAndFreeAfterRelease)
{
    PrivateRuntime folder;
    Platform::InstanceLock first;
    Platform::InstanceLock second;
    ASSERT_TRUE(first.TryAcquire("Tessaly Screensaver mutex"));
    EXPECT_FALSE(second.TryAcquire("Tessaly Screensaver mutex"));
    EXPECT_TRUE(second.TryAcquire("Tessaly Animated Wallpaper mutex"));  // the other mode is separate
    EXPECT_EQ(Platform::InstanceLock::HolderProcess("Tessaly Screensaver mutex"), static_cast<int>(::getpid()));

    first.Release();
    Platform::InstanceLock third;
    EXPECT_TRUE(third.TryAcquire("Tessaly Screensaver mutex"));
    EXPECT_FALSE(first.Acquire("Tessaly Screensaver mutex", 0));
}

TEST(InstanceLock, SharersTogetherKeepTheExclusiveHolderOut)
{
    // A host's screensaver instances, one per monitor, share the lock; a
    // probe for "a screensaver shows" is refused until the last one goes.
    PrivateRuntime folder;
    Platform::InstanceLock left, right, probe;
    ASSERT_TRUE(left.TryAcquireShared("Tessaly Screensaver shown"));
    ASSERT_TRUE(right.TryAcquireShared("Tessaly Screensaver shown"));
    EXPECT_FALSE(probe.TryAcquire("Tessaly Screensaver shown"));
    left.Release();
    EXPECT_FALSE(probe.TryAcquire("Tessaly Screensaver shown"));
    right.Release();
    EXPECT_TRUE(probe.TryAcquire("Tessaly Screensaver shown"));
    // And an exclusive holder keeps sharers out.
    EXPECT_FALSE(left.TryAcquireShared("Tessaly Screensaver shown"));
}

TEST(InstanceLock, NamesStayInsideTheFolder)
{
    PrivateRuntime folder;
    Platform::InstanceLock lock;
    ASSERT_TRUE(lock.TryAcquire("../../escape/me"));
    for (const auto& entry : fs::directory_iterator(Platform::InstanceFolder()))
        EXPECT_EQ(entry.path().filename().string().find('/'), std::string::npos);
    EXPECT_FALSE(fs::exists(folder.temp.Path().parent_path() / "escape"));
}

TEST(NamedEvent, SignalledOncePerSetAndOnlyWhileTheOwnerLives)
{
    PrivateRuntime folder;
    Platform::NamedEvent sender;
    EXPECT_FALSE(sender.Open("Tessaly Screensaver event"));  // nobody owns it yet
    EXPECT_FALSE(sender.Set());

    Platform::NamedEvent owner;
    ASSERT_TRUE(owner.Create("Tessaly Screensaver event"));
    EXPECT_FALSE(owner.Poll());
    ASSERT_TRUE(sender.Open("Tessaly Screensaver event"));
    EXPECT_TRUE(sender.Set());
    EXPECT_TRUE(sender.Set());  // two signals before a poll count once
    EXPECT_TRUE(owner.Poll());
    EXPECT_FALSE(owner.Poll());
    EXPECT_FALSE(sender.Poll());  // only the owner consumes

    owner.Close();
    Platform::NamedEvent late;
    EXPECT_FALSE(late.Open("Tessaly Screensaver event"));
}

TEST(NamedEvent, ALinkIsNoSignal)
{
    PrivateRuntime folder;
    Platform::NamedEvent owner;
    ASSERT_TRUE(owner.Create("TessalyReloadRegInfoMessage Screensaver"));
    const fs::path target = folder.temp.Write("elsewhere", "x");
    for (const auto& entry : fs::directory_iterator(Platform::InstanceFolder())) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 6 && name.substr(name.size() - 6) == ".event") {
            const fs::path signal = entry.path().parent_path() / (name.substr(0, name.size() - 6) + ".signal");
            fs::create_symlink(target, signal);
        }
    }
    EXPECT_FALSE(owner.Poll());
    EXPECT_TRUE(fs::exists(target));  // the link's target is left alone
}

} // namespace instance_lock_test
