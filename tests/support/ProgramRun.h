// Runs a shipped program as a user would from a shell: its own argument
// vector, this process's environment, a working folder of the test's, and
// standard output and error captured. A program still running at the time
// limit is killed, so no test leaves one behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace TestSupport {

struct ProgramResult
{
    bool ended = false;  // false: started but killed at the time limit, or never started
    int exitCode = -1;   // when it exited; -1 when a signal ended it
    std::string out;
    std::string err;
};

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                         int timeoutSeconds);

} // namespace TestSupport
