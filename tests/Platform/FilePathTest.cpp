/*
 * Checks Platform's path helpers by table and on disk: NormalizePath turns backslashes into
 * slashes and collapses repeated separators, PathClimbsOut flags ".." only where it stands as a
 * whole component, and ResolvePathNoCase finds an existing entry in a temporary tree whatever the
 * case of each component, returning the spelling on disk, or an empty string when any component is
 * missing.
 */
#include "Platform/FilePath.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace file_path_test {

TEST(FilePath, NormalizeTable)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"textures", "textures"},
        {"a\\b\\c.dds", "a/b/c.dds"},
        {"a\\\\b//c\\", "a/b/c/"},
        {"/abs\\x", "/abs/x"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Platform::NormalizePath(in), out) << in;
}

TEST(FilePath, ClimbingOutTable)
{
    EXPECT_TRUE(Platform::PathClimbsOut(".."));
    EXPECT_TRUE(Platform::PathClimbsOut("a\\..\\..\\b"));
    EXPECT_TRUE(Platform::PathClimbsOut("a/../b"));
    // "..b" and "b..." only contain dots inside a name; neither is a ".." component.
    EXPECT_FALSE(Platform::PathClimbsOut("a/..b/c"));
    EXPECT_FALSE(Platform::PathClimbsOut("a/b..."));
}

TEST(FilePath, ResolvesWithoutRegardToCase)
{
    TestSupport::TempDir dir;
    dir.Write("Tangents/a.dds", "x");
    dir.Write("Tangents/B.DDS", "y");
    std::string root = dir.Path().string();
    EXPECT_EQ(Platform::ResolvePathNoCase(root + "/Tangents/a.dds"), root + "/Tangents/a.dds");
    // Backslashes and a different case still resolve, to the slashed path spelled as on disk.
    EXPECT_EQ(Platform::ResolvePathNoCase(root + "\\TANGENTS\\A.DDS"), root + "/Tangents/a.dds");
    EXPECT_EQ(Platform::ResolvePathNoCase(root + "/tangents/b.dds"), root + "/Tangents/B.DDS");
    // A trailing slash survives resolution.
    EXPECT_EQ(Platform::ResolvePathNoCase(root + "/tangents/"), root + "/Tangents/");
    // The directory exists but no file matches, so the result is empty.
    EXPECT_EQ(Platform::ResolvePathNoCase(root + "/tangents/c.dds"), "");
    EXPECT_EQ(Platform::ResolvePathNoCase(root + "/nowhere/a.dds"), "");
}

} // namespace file_path_test
