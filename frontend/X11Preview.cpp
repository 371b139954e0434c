/*
 * Shows the preview picture inside a window whose id another program hands over. RunPreview opens
 * the X display, checks that the parent window exists, and makes a child window with the parent's
 * visual and colormap. It then loops on events: a parent resize is passed on to the child, a child
 * resize or exposure redraws the picture stretched to the child's size, and the destruction of
 * either window ends the loop. LoadPreviewPicture decodes the picture resource into packed
 * 0xRRGGBB pixels, StretchPicture scales them, and Draw repacks them for the visual. Xlib errors
 * only raise s_bXError, which callers clear before a request and read after an XSync.
 */
#include "X11Preview.h"

#include "Platform/Image/ImageFile.h"
#include "Platform/Resources.h"
#include "Platform/Video.h"
#include "Utils/Log.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace FrontEnd {

namespace {

// Xlib reports errors through a process-wide handler; the preview only
// needs to know that its parent went away or never was.
bool s_bXError = false;

// Returning lets Xlib carry on instead of ending the process. Errors arrive asynchronously, so the
// flag means something only after an XSync.
int NoteXError(Display*, XErrorEvent*)
{
    s_bXError = true;
    return 0;
}

// Counts the zero bits below the lowest set bit, which is where a channel sits in a pixel: mask
// 0xFF0000 gives 16, mask 0xFF gives 0, and a zero mask gives 0.
int ShiftOfMask(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Draws the stretched picture into window (a TrueColor visual of 24 or 32 bits).
void Draw(Display* display, Window window, Visual* visual, int depth, const std::vector<std::uint32_t>& picture,
          int pictureWidth, int pictureHeight, int width, int height)
{
    // Each pixel is written as one 32-bit word, with bits_per_pixel 32 passed to XCreateImage, so
    // only depths 24 and 32 are drawn.
    if (width <= 0 || height <= 0 || picture.empty() || (depth != 24 && depth != 32))
        return;
    const std::vector<std::uint32_t> stretched = StretchPicture(picture, pictureWidth, pictureHeight, width, height);
    const int redShift = ShiftOfMask(visual->red_mask);
    const int greenShift = ShiftOfMask(visual->green_mask);
    const int blueShift = ShiftOfMask(visual->blue_mask);
    // XDestroyImage frees the data with free().
    auto* data = static_cast<std::uint32_t*>(std::malloc(stretched.size() * sizeof(std::uint32_t)));
    // On a failed allocation nothing is drawn, and the child keeps its white background.
    if (!data)
        return;
    for (std::size_t i = 0; i < stretched.size(); ++i) {
        const std::uint32_t rgb = stretched[i];
        // Each channel is taken from 0xRRGGBB and moved to its mask's position. With masks
        // 0xFF0000, 0xFF00 and 0xFF, the word stays unchanged.
        data[i] = (((rgb >> 16) & 0xFF) << redShift) | (((rgb >> 8) & 0xFF) << greenShift) | ((rgb & 0xFF) << blueShift);
    }
    // With bitmap_pad 32 and bytes_per_line 0, Xlib computes rows of width * 4 bytes, which
    // matches the tightly packed data. On success the image owns data.
    XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(data), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, 0);
    // The image was not made, so the buffer is still ours to free.
    if (!image) {
        std::free(data);
        return;
    }
    GC gc = XCreateGC(display, window, 0, nullptr);
    XPutImage(display, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFreeGC(display, gc);
    XDestroyImage(image);
    // Sends the requests now, because the loop may then block in XNextEvent for a long time.
    XFlush(display);
}

} // namespace

bool LoadPreviewPicture(std::vector<std::uint32_t>& pixels, int& width, int& height)
{
    // Clearing first means a failure leaves an empty picture, which StretchPicture and Draw treat
    // as nothing to draw.
    pixels.clear();
    width = height = 0;
    const Platform::Resource* resource = Platform::FindResource("JPEGFILE", 150);
    if (!resource) {
        LogPrintf(&g_Log, "PREVIEW: the preview picture is missing\n");
        return false;
    }
    Platform::Image image;
    std::string error;
    // Only these two formats are accepted, so that each pixel can be read below as 4 bytes in
    // blue, green, red, unused order.
    if (!Platform::ReadImage(resource->data, resource->size, image, nullptr, error) || image.Empty() ||
        (image.format != D3DFMT_X8R8G8B8 && image.format != D3DFMT_A8R8G8B8)) {
        LogPrintf(&g_Log, "PREVIEW: the preview picture cannot be read: %s\n", error.c_str());
        return false;
    }
    const Platform::ImageLevel& level = image.Level(0, 0);
    width = static_cast<int>(level.width);
    height = static_cast<int>(level.height);
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = level.Row(static_cast<UINT>(y));
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* bgrx = row + x * 4;
            // For example, bytes 0x10 0x20 0x30 0xFF become 0x302010.
            pixels[static_cast<std::size_t>(y) * width + x] =
                (std::uint32_t(bgrx[2]) << 16) | (std::uint32_t(bgrx[1]) << 8) | bgrx[0];
        }
    }
    return true;
}

std::vector<std::uint32_t> StretchPicture(const std::vector<std::uint32_t>& pixels, int pictureWidth,
                                          int pictureHeight, int width, int height)
{
    std::vector<std::uint32_t> out;
    // Also refuses a pixel buffer smaller than the stated size, so the sampling below cannot read
    // past it.
    if (width <= 0 || height <= 0 || pictureWidth <= 0 || pictureHeight <= 0 ||
        pixels.size() < static_cast<std::size_t>(pictureWidth) * static_cast<std::size_t>(pictureHeight))
        return out;
    out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Nearest neighbour: row y samples source row y * pictureHeight / height, rounded down,
        // which stays below pictureHeight. Stretching 100 rows to 50 takes rows 0, 2, 4 and so on.
        // The long long keeps the product from overflowing.
        const int sy = static_cast<int>(static_cast<long long>(y) * pictureHeight / height);
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>(static_cast<long long>(x) * pictureWidth / width);
            out[static_cast<std::size_t>(y) * width + x] = pixels[static_cast<std::size_t>(sy) * pictureWidth + sx];
        }
    }
    return out;
}

PreviewEnd RunPreview(std::uint32_t parentWindow)
{
    // A zero id means no window was given. This is logged but ends as Done, not as an error.
    if (parentWindow == 0) {
        LogPrintf(&g_Log, "PREVIEW: no window to show the preview in\n");
        return PreviewEnd::Done;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        LogPrintf(&g_Log, "PREVIEW: no X display\n");
        return PreviewEnd::NoDisplay;
    }
    // The handler goes in before the first request on the given id, so a bad id sets the flag
    // instead of ending the process.
    XSetErrorHandler(NoteXError);
    Platform::EndProcessOnLostDisplay();
    s_bXError = false;
    XWindowAttributes parent{};
    const Status known = XGetWindowAttributes(display, parentWindow, &parent);
    // Waits for the server, so any error from XGetWindowAttributes has been delivered before the
    // flag is read.
    XSync(display, False);
    if (!known || s_bXError) {
        LogPrintf(&g_Log, "PREVIEW: %u is not a window of this display\n", parentWindow);
        XCloseDisplay(display);
        return PreviewEnd::NoWindow;
    }

    std::vector<std::uint32_t> picture;
    int pictureWidth = 0, pictureHeight = 0;
    // A missing or unreadable picture is logged inside and leaves picture empty, so the child
    // shows only its white background.
    LoadPreviewPicture(picture, pictureWidth, pictureHeight);

    // The child takes the parent's visual, so the picture can be put as it is.
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    attributes.border_pixel = 0;
    attributes.colormap = parent.colormap;
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    // Zero is not a valid window size in X, hence the minimum of 1.
    const Window child = XCreateWindow(display, parentWindow, 0, 0, static_cast<unsigned>(std::max(parent.width, 1)),
                                       static_cast<unsigned>(std::max(parent.height, 1)), 0, parent.depth,
                                       InputOutput, parent.visual,
                                       CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    XSync(display, False);
    if (s_bXError || !child) {
        LogPrintf(&g_Log, "PREVIEW: cannot make the preview window in %u\n", parentWindow);
        XCloseDisplay(display);
        return PreviewEnd::NoWindow;
    }
    // Follow the parent's size.
    XSelectInput(display, parentWindow, StructureNotifyMask);
    XMapWindow(display, child);

    // The size the picture was last drawn at. The child starts at the parent's size.
    int width = parent.width, height = parent.height;
    for (bool running = true; running;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case Expose:
            // Count 0 marks the last exposure of a series, so the whole picture is drawn once per
            // series.
            if (event.xexpose.window == child && event.xexpose.count == 0)
                Draw(display, child, parent.visual, parent.depth, picture, pictureWidth, pictureHeight, width, height);
            break;
        case ConfigureNotify:
            // A parent resize only resizes the child. The child's own ConfigureNotify then
            // redraws, and only when its size really changed, since moves also send
            // ConfigureNotify.
            if (event.xconfigure.window == parentWindow) {
                XResizeWindow(display, child, static_cast<unsigned>(std::max(event.xconfigure.width, 1)),
                              static_cast<unsigned>(std::max(event.xconfigure.height, 1)));
            } else if (event.xconfigure.window == child && (event.xconfigure.width != width ||
                                                            event.xconfigure.height != height)) {
                width = event.xconfigure.width;
                height = event.xconfigure.height;
                Draw(display, child, parent.visual, parent.depth, picture, pictureWidth, pictureHeight, width, height);
            }
            break;
        case DestroyNotify:
            // Losing either window ends the preview. Closing the display below also frees the
            // child if it still exists.
            if (event.xdestroywindow.window == child || event.xdestroywindow.window == parentWindow)
                running = false;
            break;
        default: break;
        }
    }
    XCloseDisplay(display);
    return PreviewEnd::Done;
}

} // namespace FrontEnd
