/*
 * Tests screenshot naming and saving. MakeScreenshotPath picks and reserves the lowest free
 * numbered name in the home folder. Screenshot reads a fake device's front buffer into an
 * offscreen surface and writes it as JPEG. On failure it throws with a message naming the failed
 * step, releases every device object and removes the name it reserved. PicturesFolder redirects
 * the home, config and tool paths into a temp folder, so each test starts with an empty folder.
 */
#include "D3DApplication/Screenshot.h"

#include "Platform/Image/ImageFile.h"
#include "Platform/Image/PixelFormat.h"

#include "support/FakeDevice.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace screenshot_test {

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

// A home folder without a pictures entry: screenshots go to the home folder.
struct PicturesFolder
{
    TempDir temp;
    ScopedEnv home{"HOME", temp.Path().string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (temp.Path() / "config").string()};
    // PATH holds only a folder inside the temp folder, so tools on the usual path are not found.
    ScopedEnv path{"PATH", (temp.Path() / "no-tools").string()};

    // Writes a one-byte file under the numbered name; %02i pads to at least two digits, so 4 gives
    // "04" and 100 gives "100".
    void Touch(int number) const
    {
        char name[64];
        std::snprintf(name, sizeof name, "Brindlecourt Screenshot %02i.jpg", number);
        temp.Write(name, "x");
    }
    std::string Name(int number) const
    {
        char name[64];
        std::snprintf(name, sizeof name, "Brindlecourt Screenshot %02i.jpg", number);
        return (temp.Path() / name).string();
    }
};

} // namespace

TEST(Screenshot, AutomaticNamesTakeTheFirstFreeNumber)
{
    PicturesFolder pictures;
    // In an empty folder the first name is number 1.
    EXPECT_EQ(MakeScreenshotPath("Brindlecourt"), pictures.Name(1));
    // The name is reserved, so the next call moves on.
    EXPECT_EQ(MakeScreenshotPath("Brindlecourt"), pictures.Name(2));
    pictures.Touch(4);
    // 3 is the lowest free number; then 4 exists, so the next call skips to 5.
    EXPECT_EQ(MakeScreenshotPath("Brindlecourt"), pictures.Name(3));
    EXPECT_EQ(MakeScreenshotPath("Brindlecourt"), pictures.Name(5));

    // A gap among existing pictures is filled first.
    fs::remove(pictures.Name(2));
    // Removing 2 makes it the lowest free number again.
    EXPECT_EQ(MakeScreenshotPath("Brindlecourt"), pictures.Name(2));

    // With 001..999 all taken the next one gets four digits; nothing is overwritten.
    for (int n = 6; n <= 999; ++n)
        pictures.Touch(n);
    // With every name from 1 to 999 present, the next number is 1000.
    EXPECT_EQ(MakeScreenshotPath("Brindlecourt"), pictures.Name(1000));
    // The last existing file still holds its "x".
    EXPECT_EQ(TempDir::Read(pictures.Name(999)), "x");
    EXPECT_EQ(pictures.Name(100), (pictures.temp.Path() / "Brindlecourt Screenshot 100.jpg").string());

    // A separator in the prefix cannot lead out of the folder.
    EXPECT_EQ(fs::path(MakeScreenshotPath("../up")).parent_path(), pictures.temp.Path());
}

TEST(Screenshot, SavesTheFrontBufferAsJpeg)
{
    PicturesFolder pictures;
    // A 32×16 fake device is cleared to a known colour and presented, so its front buffer holds
    // that colour.
    CFakeDevice device(FakePresentParameters(32, 16));
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF3070B0, 1.0f, 0);
    ASSERT_EQ(device.Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // Adapter 0, single head, automatic name from the prefix, so the file is number 1.
    ASSERT_EQ(Screenshot(0, false, &device, "Brindlecourt", nullptr), 0);
    const std::string file = TempDir::Read(pictures.Name(1));
    Platform::Image image;
    Platform::ImageInfo info;
    std::string error;
    ASSERT_TRUE(Platform::ReadImage(file.data(), file.size(), image, &info, error)) << error;
    EXPECT_EQ(info.fileFormat, Platform::ImageFileFormat::JPG);
    ASSERT_EQ(image.width, 32u);
    ASSERT_EQ(image.height, 16u);
    std::uint32_t centre = 0;
    // Centre pixel: row 8, byte offset 16 × 4 for column 16, converted to one ARGB value.
    Platform::ConvertRowToArgb(image.format, image.Level(0, 0).Row(8) + 16 * 4, &centre, 1);
    // A tolerance of 4 per channel allows for JPEG loss.
    EXPECT_NEAR(int((centre >> 16) & 0xFF), 0x30, 4);
    EXPECT_NEAR(int((centre >> 8) & 0xFF), 0x70, 4);
    EXPECT_NEAR(int(centre & 0xFF), 0xB0, 4);
    // Every object the capture made was released.
    EXPECT_TRUE(device.LiveObjects().empty());

    // A given path is used as it is.
    const std::string given = (pictures.temp.Path() / "capture07.jpg").string();
    ASSERT_EQ(Screenshot(0, false, &device, nullptr, given.c_str()), 0);
    EXPECT_TRUE(fs::exists(given));
}

TEST(Screenshot, FailuresThrowWithTheirMessages)
{
    PicturesFolder pictures;
    // Returns what() of any std::exception, or "no exception" when the call returns normally.
    const auto message = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    // A null device is rejected before any name is reserved.
    EXPECT_THROW(Screenshot(0, false, nullptr, "Brindlecourt", nullptr), std::invalid_argument);
    EXPECT_EQ(message([] { Screenshot(0, false, nullptr, "Brindlecourt", nullptr); }),
              "Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
    EXPECT_FALSE(fs::exists(pictures.Name(1)));  // no name was made

    CFakeDevice device(FakePresentParameters(8, 8));
    // The scripted failure makes the surface creation fail.
    device.ScriptResult("CreateOffscreenPlainSurface", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(message([&] { Screenshot(0, false, &device, "Brindlecourt", nullptr); }),
              "Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.");
    device.ScriptResult("GetFrontBufferData", D3DERR_DEVICELOST);
    EXPECT_EQ(message([&] { Screenshot(0, false, &device, "Brindlecourt", nullptr); }),
              "Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.");
    // Neither failure leaks a device object.
    EXPECT_TRUE(device.LiveObjects().empty());
    // The reserved names of the failed shots are gone again.
    EXPECT_FALSE(fs::exists(pictures.Name(1)));

    const std::string unwritable = (pictures.temp.Path() / "missing" / "shot.jpg").string();
    // The folder does not exist, so the file cannot be created.
    EXPECT_EQ(message([&] { Screenshot(0, false, &device, nullptr, unwritable.c_str()); }),
              "Function \"Screenshot\": The file \"" + unwritable + "\" could not be created.");
    // A multi-head device reads the swap chain of the adapter; the fake has one.
    EXPECT_THROW(Screenshot(1, true, &device, "Brindlecourt", nullptr), std::runtime_error);
}

} // namespace screenshot_test
