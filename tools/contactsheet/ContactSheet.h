// The contact sheet: one picture per selector camera, shrunk into a grid with
// the camera's name and its near-black share written under each tile, and
// the shares as a small CSV table. The pictures come from the shipped
// program's own renderer (HeadlessProduct.h); this part only measures and
// lays out, so it is tested on small images of its own.
#pragma once

#include "Platform/Image/Image.h"

#include <string>
#include <vector>

class CGlyphRasterizer;

// The luminance a pixel must stay under to count as near-black: 8 % of full
// scale.
inline constexpr double kNearBlackLuminance = 0.08;

// The share (0..1) of an X8R8G8B8 or A8R8G8B8 picture's pixels whose
// luminance, Rec. 709 weights over the stored 8-bit values (what a viewer
// sees on screen), is under kNearBlackLuminance. 0 for an empty picture or
// another format.
double NearBlackShare(const Platform::Image& picture);

struct SheetTile
{
    std::string name;
    Platform::Image picture;  // X8R8G8B8 or A8R8G8B8, any size
    double nearBlack = 0.0;   // NearBlackShare of the full-size picture
};

struct SheetLayout
{
    unsigned columns = 6;
    unsigned tileWidth = 320;  // each picture is shrunk to this width, keeping its aspect
    unsigned labelHeight = 22; // the strip under each tile that holds its name
    unsigned gap = 4;          // pixels between tiles and around the sheet
};

// The sheet: tiles in rows of layout.columns, in the given order, each with
// "<name>  <share> % dark" under it in a light text (no text without a
// font). Tiles of another aspect than the first are shrunk to its height.
// False with a reason for an empty list, a bad layout or a bad picture.
bool ComposeSheet(const std::vector<SheetTile>& tiles, const SheetLayout& layout, CGlyphRasterizer* font,
                  Platform::Image& sheet, std::string& error);

// "camera,near_black_percent\n" then one line per tile, one decimal.
std::string NearBlackCsv(const std::vector<SheetTile>& tiles);

// The command line of the contact-sheet program.
struct ContactSheetArguments
{
    int quality = 4;
    std::string output = "contact-sheet.png";
    std::string csv;  // empty: the output's name with ".csv"
    unsigned width = 1280, height = 720;
    unsigned columns = 6;
    unsigned tileWidth = 320;
    unsigned warmFrames = 2;  // frames drawn after the fade before the one kept
    std::vector<std::string> cameras;  // empty: every selector camera
    std::string pictures;  // a folder for each full-size frame as <camera>.png; empty: none
    std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    bool help = false;
};

// Reads "--quality N", "--output FILE", "--csv FILE", "--size WxH",
// "--columns N", "--tile-width N", "--warm-frames N", "--camera NAME"
// (repeatable), "--pictures DIR", "--font FILE", "-h/--help". False with a reason for an
// unknown option, a missing or malformed value or one out of range.
bool ParseContactSheetArguments(const std::vector<std::string>& arguments, ContactSheetArguments& out,
                                std::string& error);

extern const char* const kContactSheetUsage;
