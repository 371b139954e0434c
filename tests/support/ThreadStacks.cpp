#include "support/ThreadStacks.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <sys/wait.h>

namespace TestSupport {

std::string ThreadStacks(pid_t pid)
{
    if (pid <= 0)
        return "(no process to show the stacks of)\n";
    // gdb itself may wait on a stuck process; the bound keeps the test's end in sight.
    const std::string command = "timeout 60 gdb -nx -p " + std::to_string(pid) +
                                " -batch -ex 'set pagination off' -ex 'echo The main thread:\\n' -ex 'thread 1' -ex 'bt'"
                                " -ex 'echo Every thread:\\n' -ex 'thread apply all bt' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "(cannot run gdb for the stacks of process " + std::to_string(pid) + ")\n";
    std::string text = "Stacks of process " + std::to_string(pid) + ":\n";
    // A failure's output may be cut in its middle: the main thread comes
    // first, and gdb's line per thread it finds is left out.
    std::array<char, 4096> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), pipe))
        if (std::string_view(line.data()).rfind("[New LWP ", 0) != 0)
            text += line.data();
    const int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        text += "(gdb ended with status " + std::to_string(status) + "; is it installed?)\n";
    return text;
}

} // namespace TestSupport
