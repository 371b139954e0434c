// The generated sounds and music: every sound the scene asks for is
// embedded as Ogg Vorbis under its id, and the generator repeats itself.
#include "Platform/Resources.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include "TestPaths.h"

namespace sound_content_test {

// Each id is looked up among the embedded data resources, and SCOPED_TRACE tags any failure with
// the id so the failing sound is named.
TEST(SoundContentTest, EverySceneSoundIsEmbeddedAsOggVorbis)
{
    const int ids[] = {200, 201, 212, 213, 214, 215, 220, 221, 222, 223, 224, 225, 227, 228, 230};
    for (int id : ids) {
        SCOPED_TRACE(id);
        const Platform::Resource* resource = Platform::FindResource(Platform::kResourceTypeData, id);
        ASSERT_NE(nullptr, resource);
        // More than 4096 bytes rules out an empty or stub entry, and the first four bytes must be
        // the Ogg page marker "OggS".
        ASSERT_GT(resource->size, 4096u);
        EXPECT_EQ("OggS", std::string(reinterpret_cast<const char*>(resource->data), 4));
    }
    // The music tracks are looked up by file name instead of by numeric id.
    for (const char* name : {"music02.ogg", "music03.ogg"})
        EXPECT_NE(nullptr, Platform::FindResource(Platform::kResourceTypeData, name)) << name;
}

TEST(SoundContentTest, GeneratorRepeatsItselfByteForByte)
{
    TestSupport::TempDir dir;
    // Runs the generator for crow.ogg alone into a fresh temporary directory; a nonzero exit
    // status fails the test before anything is compared.
    std::string command = std::string(BC_SOUNDGEN) + " --only crow.ogg --output " + dir.Path().string();
    ASSERT_EQ(0, std::system(command.c_str()));
    std::string made = TestSupport::TempDir::Read(dir.Path() / "crow.ogg");
    const Platform::Resource* embedded = Platform::FindResource(Platform::kResourceTypeData, 230);
    ASSERT_NE(nullptr, embedded);
    // The new file must equal the embedded resource 230 byte for byte, so the generator's output
    // must not vary between runs.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(embedded->data), embedded->size), made);
}

} // namespace sound_content_test
