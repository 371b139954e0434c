// The contact-sheet program end to end on two cameras at the lowest quality:
// the program's own application object starts headless, the sheet and the
// CSV come out with a real picture in each tile, and the run's private
// folders go with it.
#include "support/ProgramRun.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include "Platform/Image/ImageFile.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace contact_sheet_program_test {

using namespace TestSupport;

namespace {

const std::string kProgram = BC_BINARY_DIR "/tools/contactsheet/brindlecourt-contactsheet";

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct PrivateFolders
{
    TempDir temp;
    ScopedEnv home{"HOME", temp.Path().string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (temp.Path() / "config").string()};
    ScopedEnv state{"XDG_STATE_HOME", (temp.Path() / "state").string()};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", temp.Path().string()};
    ScopedEnv tmp{"TMPDIR", temp.Path().string()};
};

TEST(ContactSheetProgram, DrawsTheChosenCamerasIntoOneSheetAndACsv)
{
    PrivateFolders folders;
    const ProgramResult run =
        RunProgram({kProgram, "--quality", "0", "--size", "320x180", "--tile-width", "160", "--columns", "2",
                    "--camera", "Camera05_30", "--camera", "Camera01_27", "--output", "sheet.png"},
                   folders.temp.Path(), 240);
    ASSERT_TRUE(run.ended);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Camera05_30"), std::string::npos) << run.out;
    // The cameras take the frame's shape, not the offscreen display's 4:3.
    EXPECT_NE(run.out.find("cameras draw with aspect 1.778"), std::string::npos) << run.out;

    const std::string csv = ReadText(folders.temp.Path() / "sheet.csv");
    EXPECT_EQ(csv.rfind("camera,near_black_percent\nCamera05_30,", 0), 0u) << csv;
    EXPECT_NE(csv.find("\nCamera01_27,"), std::string::npos) << csv;

    const std::string png = ReadText(folders.temp.Path() / "sheet.png");
    Platform::Image sheet;
    std::string error;
    ASSERT_TRUE(Platform::ReadImage(png.data(), png.size(), sheet, nullptr, error)) << error;
    EXPECT_EQ(sheet.width, 4u + 2u * (160u + 4u));
    EXPECT_EQ(sheet.height, 4u + 90u + 22u + 4u);
    // Each tile is a drawn scene, not a cleared screen: many colours.
    for (UINT left : {4u, 168u}) {
        std::set<std::uint32_t> colours;
        for (UINT y = 4; y < 94; ++y)
            for (UINT x = left; x < left + 160; ++x) {
                const std::uint8_t* p = sheet.Level(0, 0).Row(y) + x * 4;
                colours.insert((std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0]);
            }
        EXPECT_GT(colours.size(), 200u) << "tile at " << left;
    }
    // The run's private folders (made in TMPDIR) are gone with it.
    for (const auto& entry : std::filesystem::directory_iterator(folders.temp.Path()))
        EXPECT_EQ(entry.path().filename().string().rfind("brindlecourt-run-", 0), std::string::npos)
            << entry.path();
}

} // namespace

} // namespace contact_sheet_program_test
