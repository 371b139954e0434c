// Runs a test body inside a folder (dumps and other relative paths land
// below the working folder); the previous working folder comes back at the
// end of the scope.
#pragma once

#include <filesystem>

namespace TestSupport {

class ScopedWorkingFolder
{
public:
    explicit ScopedWorkingFolder(const std::filesystem::path& path) : m_Old(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~ScopedWorkingFolder() { std::filesystem::current_path(m_Old); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::filesystem::path m_Old;
};

} // namespace TestSupport
