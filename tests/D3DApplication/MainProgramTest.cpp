// The main program as a user runs it without a display: capture mode writes
// its shots of the rendered frame, and a start-up that cannot succeed ends
// with a non-zero exit code and a log line saying why.
#include "MainProgramRun.h"

#include "Platform/Image/ImageFile.h"
#include "Platform/Image/PixelFormat.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace MainProgram;

TEST(MainProgram, CaptureWithoutADisplayWritesTheRenderedFrames)
{
    HeadlessRun run;
    // The shots come after the start-up fade.
    ASSERT_EQ(run.Run({"/TESTINGMODE=2,4,1"}), 0) << run.Log();
    for (const char* name : {"Brindlecourt01.jpg", "Brindlecourt02.jpg"}) {
        const fs::path file = run.temp.Path() / name;
        ASSERT_TRUE(fs::exists(file)) << name << "\n" << run.Log();
        const std::string bytes = TempDir::Read(file);
        Platform::Image image;
        std::string error;
        ASSERT_TRUE(Platform::ReadImage(bytes.data(), bytes.size(), image, nullptr, error)) << error;
        // The town: the middle row holds many colours and no black stretch
        // across the whole picture.
        const UINT width = image.width;
        std::vector<std::uint32_t> row(width);
        Platform::ConvertRowToArgb(image.format, image.Level(0, 0).Row(image.height / 2), row.data(), width);
        std::set<std::uint32_t> colours;
        unsigned lit = 0;
        for (std::uint32_t argb : row) {
            colours.insert(argb & 0x00F0F0F0u);
            if (((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF) > 48)
                ++lit;
        }
        EXPECT_GT(colours.size(), 8u) << name;
        EXPECT_GT(lit, width / 2) << name;
    }
    EXPECT_FALSE(fs::exists(run.temp.Path() / "Brindlecourt03.jpg"));
    const std::string log = run.Log();
    EXPECT_NE(log.find("Local date/time: "), std::string::npos);
    EXPECT_NE(log.find("Using device: "), std::string::npos);
    EXPECT_NE(log.find("FinalCleanup"), std::string::npos);
}

TEST(MainProgram, WallpaperWithoutADesktopFailsWithAnExitCode)
{
    ASSERT_TRUE(fs::exists(kProgram));
    HeadlessRun run;
    EXPECT_NE(run.Run({"/w"}), 0);
    EXPECT_NE(run.Log("Brindlecourt-wallpaper.log").find("Could not initialize wallpaper mode."), std::string::npos)
        << run.Log("Brindlecourt-wallpaper.log");
}
