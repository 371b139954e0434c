// Runs one write of a test's as on a full disk, and only that write: not one
// byte it writes reaches a regular file ("File too large"), while files can
// still be created, opened and renamed. Everything else the test program
// writes meanwhile, its own messages into a file among it, goes on as usual.
//
// The write runs in a child process that shares the program's memory, open
// files and folders and runs on the calling thread's behalf, as a vfork
// child does; its own file size limit of 0 does it, which binds root too,
// where a read-only folder would not stop a write. The calling thread waits
// for it; what the write changes in memory is the program's afterwards.
#pragma once

#include <functional>
#include <string>

namespace TestSupport {

// Runs write as on a full disk and returns once it has ended. False, with
// the reason in *error when given, when the child could not be made or did
// not end normally (an exception or a signal ended write). write must not
// report to gtest itself: its messages would meet the full disk too. Any
// thread; not two at once from threads that share a thread-local object
// write uses.
bool RunOnFullDisk(const std::function<void()>& write, std::string* error = nullptr);

} // namespace TestSupport
