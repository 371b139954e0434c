// The full disk the settings tests make holds back only the write they run on
// it: the test program's other writes, its own messages into a file among
// them, go on meanwhile.
#include "support/FullDisk.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <filesystem>
#include <mutex>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace full_disk_test {

namespace {

using TestSupport::RunOnFullDisk;
using TestSupport::TempDir;
namespace fs = std::filesystem;

// Writes text into a new file at path; the bytes written, or -1.
ssize_t WriteNewFile(const fs::path& path, const std::string& text, int* error = nullptr)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const ssize_t written = write(fd, text.data(), text.size());
    if (error)
        *error = errno;
    close(fd);
    return written;
}

} // namespace

TEST(FullDisk, OnlyTheWriteItRunsMeetsTheFullDisk)
{
    TempDir temp;
    // A thread of the test program that writes a file of its own while the
    // write on the full disk is under way.
    std::mutex mutex;
    std::condition_variable changed;
    bool start = false, finished = false;
    ssize_t otherWritten = -1;
    std::thread other([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return start; });
        otherWritten = WriteNewFile(temp.Path() / "other.txt", "other");
        finished = true;
        changed.notify_all();
    });

    ssize_t written = 0;
    int writeError = 0;
    bool renamed = false;
    std::string error;
    const bool ran = RunOnFullDisk(
        [&] {
            written = WriteNewFile(temp.Path() / "target.txt", "target", &writeError);
            renamed = std::rename((temp.Path() / "target.txt").c_str(), (temp.Path() / "renamed.txt").c_str()) == 0;
            std::unique_lock<std::mutex> lock(mutex);
            start = true;
            changed.notify_all();
            changed.wait(lock, [&] { return finished; });
        },
        &error);
    if (!ran) {
        // The other thread must not wait for a write that never ran.
        std::lock_guard<std::mutex> lock(mutex);
        start = true;
        changed.notify_all();
    }
    other.join();
    ASSERT_TRUE(ran) << error;

    // The file was made and renamed, but took no byte.
    EXPECT_EQ(written, -1);
    EXPECT_EQ(writeError, EFBIG);
    EXPECT_TRUE(renamed);
    EXPECT_EQ(TempDir::Read(temp.Path() / "renamed.txt"), "");
    // The rest of the program wrote meanwhile, and writes afterwards.
    EXPECT_EQ(otherWritten, 5);
    EXPECT_EQ(TempDir::Read(temp.Path() / "other.txt"), "other");
    EXPECT_EQ(WriteNewFile(temp.Path() / "after.txt", "after"), 5);
}

TEST(FullDisk, AWriteThatDoesNotEndNormallyIsReported)
{
    struct Case
    {
        const char* what;
        std::function<void()> write;
        const char* said;
    };
    const Case cases[] = {
        {"throws", [] { throw std::runtime_error("no"); }, "the write on the full disk threw"},
        // kill, not raise: raise aims at the calling thread, which is the
        // waiting one's.
        {"killed", [] { kill(getpid(), SIGKILL); }, "the write on the full disk ended by signal Killed"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(RunOnFullDisk(c.write, &error)) << c.what;
        EXPECT_EQ(error, c.said) << c.what;
    }
}

} // namespace full_disk_test
