// Every thread's stack of a running process, for the failure message of a
// test whose program did not end: a hang that shows up once in hundreds of
// runs is otherwise gone before anyone can look at it.
#pragma once

#include <string>
#include <sys/types.h>

namespace TestSupport {

// What gdb prints for the main thread and then for "thread apply all bt" on
// pid (it attaches and detaches; the process goes on). A line saying why
// when gdb is missing or cannot attach.
std::string ThreadStacks(pid_t pid);

} // namespace TestSupport
