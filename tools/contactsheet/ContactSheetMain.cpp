// brindlecourt-contactsheet: every selector camera through the shipped
// program's own renderer, into one PNG grid with names and near-black shares,
// plus the shares as CSV (see ContactSheet.h and HeadlessProduct.h).
#include "ContactSheet.h"
#include "GlyphRasterizer.h"
#include "HeadlessProduct.h"

#include "Platform/Image/ImageFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Creates or truncates the file; the second test catches a failed open and a failed write alike,
// with one message for both.
bool WriteFile(const std::string& path, const void* data, std::size_t size, std::string& error)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file)
        file.write(static_cast<const char*>(data), std::streamsize(size));
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// How far a person may stand and still be made out clearly in a shot: at
// 30 m one is about a fourteenth of the picture's height.
constexpr float kPeopleNearby = 30.0f;

// Prints the reason with the program's prefix and returns exit status 1, so callers can return its
// result straight from main.
int Fail(const std::string& text)
{
    std::fprintf(stderr, "brindlecourt-contactsheet: %s\n", text.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    ContactSheetArguments arguments;
    std::string error;
    // argv + 1 skips the program's own name; on a parse failure the usage text goes to stderr
    // ahead of the reason.
    if (!ParseContactSheetArguments(std::vector<std::string>(argv + 1, argv + argc), arguments, error)) {
        std::fputs(kContactSheetUsage, stderr);
        return Fail(error);
    }
    if (arguments.help) {
        std::fputs(kContactSheetUsage, stdout);
        return 0;
    }
    CGlyphRasterizer font;
    // A font that will not open is not fatal: the run continues and ComposeSheet gets no font, so
    // the sheet carries no labels.
    const bool haveFont = font.Open(arguments.font, error);
    if (!haveFont)
        std::fprintf(stderr, "brindlecourt-contactsheet: %s; the sheet has no labels\n", error.c_str());

    HeadlessProductOptions options;
    options.quality = arguments.quality;
    options.width = arguments.width;
    options.height = arguments.height;
    CHeadlessProduct product(options);
    if (!product.Start(error))
        return Fail(error);
    // The loading sequence's own first frame, before any camera is chosen.
    product.Frame();

    std::vector<std::string> cameras = product.SelectorCameras();
    // Named cameras are checked against the scene's list and then kept in the order given, repeats
    // included, instead of the sorted selector order.
    if (!arguments.cameras.empty()) {
        for (const std::string& name : arguments.cameras)
            if (std::find(cameras.begin(), cameras.end(), name) == cameras.end())
                return Fail("no selector camera is named \"" + name + "\"");
        cameras = arguments.cameras;
    }
    if (cameras.empty())
        return Fail("the scene has no selector cameras");
    if (!arguments.pictures.empty()) {
        std::error_code code;
        std::filesystem::create_directories(arguments.pictures, code);
        if (code)
            return Fail("cannot make " + arguments.pictures + ": " + code.message());
    }

    std::printf("quality %d, %ux%u, %zu cameras\n", arguments.quality, arguments.width, arguments.height,
                cameras.size());
    std::vector<SheetTile> tiles;
    for (const std::string& name : cameras) {
        product.ShowCamera(name);
        // ShowCamera already draws one frame; these warm frames follow, and the frame after them
        // is the one read back, so the default of 2 keeps the fourth frame after the switch.
        for (unsigned f = 0; f < arguments.warmFrames; ++f)
            product.Frame();
        product.Frame();
        SheetTile tile;
        tile.name = name;
        if (!product.ReadFrame(tile.picture, error))
            return Fail(name + ": " + error);
        tile.nearBlack = NearBlackShare(tile.picture);
        // The aspect is printed once, while the first camera is current.
        if (tiles.empty())
            std::printf("  cameras draw with aspect %.3f\n", double(product.CurrentCameraAspect()));
        if (!arguments.pictures.empty()) {
            std::vector<std::uint8_t> png;
            const std::string path = arguments.pictures + "/" + name + ".png";
            if (!Platform::WritePng(tile.picture, png, error) || !WriteFile(path, png.data(), png.size(), error))
                return Fail(error);
        }
        std::printf("  %-16s %5.1f %% near-black, %d people within %.0f m\n", name.c_str(), tile.nearBlack * 100.0,
                    product.PeopleInView(kPeopleNearby), double(kPeopleNearby));
        std::fflush(stdout);
        tiles.push_back(std::move(tile));
    }

    SheetLayout layout;
    layout.columns = arguments.columns;
    layout.tileWidth = arguments.tileWidth;
    Platform::Image sheet;
    if (!ComposeSheet(tiles, layout, haveFont ? &font : nullptr, sheet, error))
        return Fail(error);
    std::vector<std::uint8_t> png;
    if (!Platform::WritePng(sheet, png, error) || !WriteFile(arguments.output, png.data(), png.size(), error))
        return Fail(error);
    const std::string csv = NearBlackCsv(tiles);
    if (!WriteFile(arguments.csv, csv.data(), csv.size(), error))
        return Fail(error);
    // The same 40 % threshold, strictly over, that turns a tile's label to the warning colour in
    // ContactSheet.cpp.
    const auto over = std::count_if(tiles.begin(), tiles.end(), [](const SheetTile& t) { return t.nearBlack > 0.4; });
    // %td matches the ptrdiff_t that count_if returns.
    std::printf("%s (%ux%u) and %s written; %td of %zu cameras over 40 %% near-black\n", arguments.output.c_str(),
                sheet.width, sheet.height, arguments.csv.c_str(), over, tiles.size());
    return 0;
}
