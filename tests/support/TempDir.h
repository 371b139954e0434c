// A temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace TestSupport {

class TempDir
{
public:
    TempDir();
    // A folder made in parent instead of the system's temporary folder.
    explicit TempDir(const std::filesystem::path& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }
    // Writes a file below the folder (creating sub-folders) and returns its path.
    std::filesystem::path Write(const std::string& relative, const std::string& bytes) const;
    // Reads a whole file.
    static std::string Read(const std::filesystem::path& path);

private:
    std::filesystem::path m_Path;
};

} // namespace TestSupport
