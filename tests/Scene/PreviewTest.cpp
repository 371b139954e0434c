// The preview tool draws a camera of the generated town through the GL
// device into a JPEG that holds a picture, not one flat colour.
#include "support/TempDir.h"

#include "Platform/Image/ImageFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include "TestPaths.h"

namespace preview_test {

namespace {

const std::string kScene = std::string(BC_BINARY_DIR) + "/generated/scene";

TEST(Preview, DrawsACameraOfTheTownIntoAJpeg)
{
    TestSupport::TempDir dir;
    const std::string log = (dir.Path() / "log.txt").string();
    const std::string command = std::string(BC_PREVIEW) + " --package " + kScene + "/brindlecourt.SSS --skybox " +
                                kScene + "/Skybox1024.sss --camera Camera05_32 --size 96x64 --out " +
                                (dir.Path() / "out").string() + " > " + log + " 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = TestSupport::TempDir::Read(log);
    if (status != 0 && output.find("no graphics device") != std::string::npos)
        GTEST_SKIP() << "no headless GL here: " << output;
    ASSERT_EQ(status, 0) << output;

    const std::string jpeg = TestSupport::TempDir::Read(dir.Path() / "out" / "Camera05_32.jpg");
    Platform::Image image;
    std::string error;
    ASSERT_TRUE(Platform::ReadImage(jpeg.data(), jpeg.size(), image, nullptr, error)) << error;
    ASSERT_EQ(image.width, 96u);
    ASSERT_EQ(image.height, 64u);
    ASSERT_EQ(image.format, D3DFMT_X8R8G8B8);
    // JPEG noise alone stays within a few levels; a drawn town spans far more.
    int low = 255, high = 0;
    const Platform::ImageLevel& level = image.Level(0, 0);
    for (UINT y = 0; y < image.height; ++y)
        for (UINT x = 0; x < image.width; ++x) {
            const std::uint8_t* p = level.Row(y) + x * 4;
            const int luma = (p[0] + 2 * p[1] + p[2]) / 4;
            low = std::min(low, luma);
            high = std::max(high, luma);
        }
    EXPECT_GT(high - low, 40);
}

} // namespace

} // namespace preview_test
