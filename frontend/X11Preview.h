// The preview: the product's picture (resource JPEGFILE 150, 152 x 112)
// stretched over a child of the window a screensaver host's settings page
// hands us, redrawn whenever that window shows or changes size, until the
// host destroys it (or stops us).
//
// Implemented on Xlib, because the host's window belongs to another
// program: the child is a plain X window drawn with XPutImage.
// Not implemented: Wayland (there is no foreign window to draw into).
//
// Main thread.
#pragma once

#include <cstdint>
#include <vector>

namespace FrontEnd {

// The preview picture decoded to 0x00RRGGBB pixels, row by row; false (and
// empty) when the resource is missing or broken.
bool LoadPreviewPicture(std::vector<std::uint32_t>& pixels, int& width, int& height);

// The picture stretched (nearest pixel) to width x height, upright.
std::vector<std::uint32_t> StretchPicture(const std::vector<std::uint32_t>& pixels, int pictureWidth,
                                          int pictureHeight, int width, int height);

// How the preview mode ended.
enum class PreviewEnd
{
    Done,       // the parent went away, or no window was given (0): nothing to show
    NoDisplay,  // no X display could be opened
    NoWindow,   // parentWindow names no window on the display, or no child could be made in it
};

// The preview mode. Returns at once, logging why, when parentWindow is 0 or
// names no window on the display; otherwise when the parent is destroyed.
PreviewEnd RunPreview(std::uint32_t parentWindow);

} // namespace FrontEnd
