// Drawing into a window another program owns (a screensaver host's window or
// the settings preview). The host may destroy its window at any moment, and
// a GL driver drawing into a window that is gone asks the server about it and
// uses answers it never got. So no driver ever draws into these windows: the
// device renders into a framebuffer of ours (GLContext.cpp) and each finished
// frame is copied, on our own X connection, into a child window we make
// inside the host's (its visual is ours to choose, as the host's window may be
// the root window or have any visual), and which dies with it. A copy that
// meets a destroyed window only tells us the host is gone.
//
// Flow: CreateForeignChildWindow checks the parent on our own X connection,
// creates and maps the child with a true-colour visual, watches the parent
// for resize and destruction, and wraps the child in an SDL window for input
// only. PumpForeignWindows (on every queue read) resizes the child on our
// connection and reports WM_SIZE; a destroyed parent becomes WM_CLOSE. Every
// other event of that connection goes to the desktop watch (DesktopChanges.h).
// SDL is never asked to change the child, nor to draw into it.
#include "Platform/MessageQueue.h"
#include "Platform/PlatformLog.h"
#include "Platform/Video.h"
#include "Platform/Window.h"
#include "Platform/WindowLocal.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace Platform {

namespace {

// X resource ids have 29 bits.
constexpr std::uint64_t kMaxXid = 0x1FFFFFFF;

// A 24-bit true-colour visual whose pixels are 0x00RRGGBB, the layout of the
// B, G, R, A bytes GL reads on a little-endian machine.
bool ChooseFrameVisual(Display* display, int screen, XVisualInfo& visual)
{
    return XMatchVisualInfo(display, screen, 24, TrueColor, &visual) && visual.red_mask == 0xFF0000 &&
           visual.green_mask == 0xFF00 && visual.blue_mask == 0xFF;
}

Local::WindowRecord* FindByParent(Window parent)
{
    for (HWND hwnd : GetWindows())
        if (Local::WindowRecord* record = Local::FindWindowRecord(hwnd); record && record->foreign &&
                                                                          record->foreignParent == parent)
            return record;
    return nullptr;
}

} // namespace

namespace Local {

// One frame's pixels on their way to the child window: in memory shared with
// the X server when it offers that (no copy through the socket), else in
// ordinary memory sent with the request.
struct ForeignImage
{
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool shared = false;
    GC gc = nullptr;
    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> row;  // one row, for turning the frame upright
    int width = 0;
    int height = 0;
};

} // namespace Local

namespace {

void FreeForeignImage(Display* display, Local::ForeignImage* frame)
{
    if (!frame)
        return;
    if (frame->image) {
        if (frame->shared) {
            XShmDetach(display, &frame->shm);
            XSync(display, False);
            shmdt(frame->shm.shmaddr);
        }
        // The pixels are not Xlib's to free.
        frame->image->data = nullptr;
        XDestroyImage(frame->image);
    }
    if (frame->gc)
        XFreeGC(display, frame->gc);
    delete frame;
}

bool MakeSharedImage(Display* display, Visual* visual, Local::ForeignImage& frame)
{
    if (!XShmQueryExtension(display) || ImageByteOrder(display) != LSBFirst)
        return false;
    XImage* image = XShmCreateImage(display, visual, 24, ZPixmap, nullptr, &frame.shm,
                                    static_cast<unsigned>(frame.width), static_cast<unsigned>(frame.height));
    if (!image)
        return false;
    if (image->bytes_per_line != frame.width * 4 || image->bits_per_pixel != 32) {
        XDestroyImage(image);
        return false;
    }
    frame.shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * frame.height,
                             IPC_CREAT | 0600);
    if (frame.shm.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    void* memory = shmat(frame.shm.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(frame.shm.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    frame.shm.shmaddr = image->data = static_cast<char*>(memory);
    frame.shm.readOnly = False;
    // A server on another machine cannot attach: the error says so.
    Local::BeginQuietX11ErrorTrap();
    XShmAttach(display, &frame.shm);
    const bool attached = Local::EndQuietX11ErrorTrap() == 0;
    // Once both sides hold it, the segment goes with the last of them.
    shmctl(frame.shm.shmid, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(memory);
        image->data = nullptr;
        XDestroyImage(image);
        return false;
    }
    frame.image = image;
    frame.shared = true;
    return true;
}

bool MakePlainImage(Display* display, Visual* visual, Local::ForeignImage& frame)
{
    frame.plain.assign(static_cast<std::size_t>(frame.width) * frame.height * 4, 0);
    frame.image = XCreateImage(display, visual, 24, ZPixmap, 0, reinterpret_cast<char*>(frame.plain.data()),
                               static_cast<unsigned>(frame.width), static_cast<unsigned>(frame.height), 32,
                               frame.width * 4);
    if (!frame.image || frame.image->bits_per_pixel != 32)
        return false;
    // Our bytes are little-endian pixels; Xlib reorders them for a server that wants otherwise.
    frame.image->byte_order = LSBFirst;
    return true;
}

// Whether an error of a request on the child means its parent was destroyed.
bool MeansWindowGone(int code)
{
    return code == BadWindow || code == BadDrawable || code == BadMatch;
}

} // namespace

bool ParseForeignWindowId(const char* text, std::uint64_t& id)
{
    id = 0;
    const char* p = text ? text : "";
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (hex)
        p += 2;
    std::uint64_t value = 0;
    bool ok = *p != '\0';
    for (; *p && ok; ++p) {
        int digit = -1;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (hex && *p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (hex && *p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        ok = digit >= 0;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(ok ? digit : 0);
        ok = ok && value <= kMaxXid;
    }
    if (!ok || value == 0) {
        LogMessage("WINDOW: \"%s\" is not a window id\n", text ? text : "");
        return false;
    }
    id = value;
    return true;
}

HWND CreateForeignChildWindow(std::uint64_t parentId, WNDPROC proc, const GLPixelFormat& pixelFormat)
{
    if (!Local::IsMainThread() || std::strcmp(GetVideoDriverName(), "x11") != 0) {
        LogMessage("WINDOW: a window inside window 0x%llx needs the X11 video driver on this thread\n",
                   static_cast<unsigned long long>(parentId));
        return nullptr;
    }
    auto* display = static_cast<Display*>(Local::X11Display());
    if (!display || parentId == 0 || parentId > kMaxXid) {
        LogMessage("WINDOW: cannot use window 0x%llx\n", static_cast<unsigned long long>(parentId));
        return nullptr;
    }
    const Window parent = static_cast<Window>(parentId);
    XWindowAttributes parentAttributes{};
    Local::BeginX11ErrorTrap();
    const Status found = XGetWindowAttributes(display, parent, &parentAttributes);
    if (Local::X11ErrorsSinceTrap() > 0 || !found) {
        LogMessage("WINDOW: there is no window 0x%lx\n", parent);
        return nullptr;
    }
    XVisualInfo visual{};
    if (!ChooseFrameVisual(display, XScreenNumberOfScreen(parentAttributes.screen), visual)) {
        LogMessage("WINDOW: the display has no 24-bit true-colour visual for a window inside window 0x%lx\n", parent);
        return nullptr;
    }
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(display, parent, visual.visual, AllocNone);
    attributes.border_pixel = 0;
    attributes.background_pixel = 0;
    const int width = std::max(parentAttributes.width, 1), height = std::max(parentAttributes.height, 1);
    Local::BeginX11ErrorTrap();
    const Window child = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, visual.depth, InputOutput, visual.visual,
                                       CWColormap | CWBorderPixel | CWBackPixel, &attributes);
    XSelectInput(display, parent, StructureNotifyMask);
    XMapWindow(display, child);
    if (Local::X11ErrorsSinceTrap() > 0) {
        LogMessage("WINDOW: cannot create a window inside window 0x%lx\n", parent);
        XDestroyWindow(display, child);
        XFreeColormap(display, attributes.colormap);
        XSync(display, False);
        return nullptr;
    }

    // SDL only reads input from the child; it makes no GL surface for it.
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "0");
    SDL_Window* sdl = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(child)));
    // SDL reads the child's attributes without asking whether they came: the
    // child must still be there after it did, or SDL holds made-up values.
    XWindowAttributes childAttributes{};
    Local::BeginQuietX11ErrorTrap();
    const Status childFound = XGetWindowAttributes(display, child, &childAttributes);
    const bool childGone = Local::EndQuietX11ErrorTrap() != 0 || !childFound;
    if (!sdl || childGone) {
        if (childGone)
            LogMessage("WINDOW: the host's window 0x%lx went away while we made ours inside it\n", parent);
        else
            LogMessage("WINDOW: SDL cannot take the window inside window 0x%lx: %s\n", parent, SDL_GetError());
        if (sdl)
            SDL_DestroyWindow(sdl);
        Local::BeginQuietX11ErrorTrap();
        XSelectInput(display, parent, NoEventMask);
        XDestroyWindow(display, child);
        XFreeColormap(display, attributes.colormap);
        Local::EndQuietX11ErrorTrap();
        return nullptr;
    }
    auto record = std::make_unique<Local::WindowRecord>();
    record->sdl = sdl;
    record->proc = proc;
    record->opengl = true;
    record->pixelFormat = pixelFormat;
    record->foreign = true;
    record->foreignChild = child;
    record->foreignParent = parent;
    record->foreignColormap = attributes.colormap;
    record->foreignVisual = visual.visual;
    record->foreignWidth = record->reportedWidth = width;
    record->foreignHeight = record->reportedHeight = height;
    HWND hwnd = Local::RegisterWindow(std::move(record));
    LogMessage("WINDOW: drawing inside window 0x%lx (%d x %d)\n", parent, parentAttributes.width,
               parentAttributes.height);
    return Local::FinishCreation(hwnd, "the window inside a foreign window");
}

namespace Local {

void PumpForeignWindows()
{
    auto* display = static_cast<Display*>(X11Display());
    if (!display)
        return;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ConfigureNotify) {
            const XConfigureEvent& configure = event.xconfigure;
            WindowRecord* record = configure.window == configure.event ? FindByParent(configure.window) : nullptr;
            const int width = std::max(configure.width, 1), height = std::max(configure.height, 1);
            if (!record || !record->foreignChild || (width == record->foreignWidth && height == record->foreignHeight))
                continue;
            BeginQuietX11ErrorTrap();
            XResizeWindow(display, record->foreignChild, static_cast<unsigned>(width), static_cast<unsigned>(height));
            if (MeansWindowGone(EndQuietX11ErrorTrap())) {
                ForeignParentGone(*record);
                continue;
            }
            record->foreignWidth = width;
            record->foreignHeight = height;
            if (width != record->reportedWidth || height != record->reportedHeight) {
                record->reportedWidth = width;
                record->reportedHeight = height;
                record->reportedSizeKind = SIZE_RESTORED;
                PostToQueue(record->handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
            }
        } else if (event.type == DestroyNotify) {
            if (WindowRecord* record = FindByParent(event.xdestroywindow.window))
                ForeignParentGone(*record);
        } else {
            TranslateDesktopEvent(&event);
        }
    }
}

void ForeignParentGone(WindowRecord& record)
{
    if (!record.foreignChild)
        return;
    // Our child went with the parent; nothing of it is left to destroy.
    ExpectX11ErrorsAbout(record.foreignChild);
    ExpectX11ErrorsAbout(record.foreignParent);
    record.foreignParent = 0;
    record.foreignChild = 0;
    LogMessage("WINDOW: the host's window went away; closing\n");
    PostToQueue(record.handle, WM_CLOSE, 0, 0);
}

bool ForeignChildAlive(WindowRecord& record)
{
    auto* display = static_cast<Display*>(X11Display());
    if (!display || !record.foreignChild)
        return false;
    XWindowAttributes attributes{};
    BeginQuietX11ErrorTrap();
    const Status found = XGetWindowAttributes(display, record.foreignChild, &attributes);
    if (EndQuietX11ErrorTrap() != 0 || !found) {
        ForeignParentGone(record);
        return false;
    }
    return true;
}

std::uint8_t* ForeignFrameBuffer(WindowRecord& record, int width, int height)
{
    auto* display = static_cast<Display*>(X11Display());
    if (!display || !record.foreignChild || width < 1 || height < 1)
        return nullptr;
    ForeignImage* frame = record.foreignImage;
    if (frame && (frame->width != width || frame->height != height)) {
        FreeForeignImage(display, frame);
        record.foreignImage = frame = nullptr;
    }
    if (!frame) {
        auto made = std::make_unique<ForeignImage>();
        made->width = width;
        made->height = height;
        made->row.resize(static_cast<std::size_t>(width) * 4);
        auto* visual = static_cast<Visual*>(record.foreignVisual);
        if (!MakeSharedImage(display, visual, *made) && !MakePlainImage(display, visual, *made)) {
            LogMessage("WINDOW: no image of %d x %d for the frames of the host's window\n", width, height);
            FreeForeignImage(display, made.release());
            return nullptr;
        }
        BeginQuietX11ErrorTrap();
        made->gc = XCreateGC(display, record.foreignChild, 0, nullptr);
        const int error = EndQuietX11ErrorTrap();
        if (error) {
            made->gc = nullptr;  // never made
            FreeForeignImage(display, made.release());
            if (MeansWindowGone(error))
                ForeignParentGone(record);
            return nullptr;
        }
        record.foreignImage = frame = made.release();
    }
    return reinterpret_cast<std::uint8_t*>(frame->image->data);
}

bool PutForeignFrame(WindowRecord& record)
{
    auto* display = static_cast<Display*>(X11Display());
    ForeignImage* frame = record.foreignImage;
    if (!display || !frame || !record.foreignChild)
        return false;
    // GL's rows run bottom-up, X's top-down.
    auto* pixels = reinterpret_cast<std::uint8_t*>(frame->image->data);
    const std::size_t stride = static_cast<std::size_t>(frame->width) * 4;
    for (int top = 0, bottom = frame->height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = pixels + stride * static_cast<std::size_t>(top);
        std::uint8_t* b = pixels + stride * static_cast<std::size_t>(bottom);
        std::memcpy(frame->row.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, frame->row.data(), stride);
    }
    const auto width = static_cast<unsigned>(frame->width), height = static_cast<unsigned>(frame->height);
    // The sync that ends the trap also means the server is done reading
    // shared pixels before the next frame overwrites them.
    BeginQuietX11ErrorTrap();
    if (frame->shared)
        XShmPutImage(display, record.foreignChild, frame->gc, frame->image, 0, 0, 0, 0, width, height, False);
    else
        XPutImage(display, record.foreignChild, frame->gc, frame->image, 0, 0, 0, 0, width, height);
    const int error = EndQuietX11ErrorTrap();
    if (MeansWindowGone(error)) {
        ForeignParentGone(record);
        return false;
    }
    if (error) {
        static bool logged = false;
        if (!logged)
            LogMessage("WINDOW: a frame did not reach the host's window (X error %d)\n", error);
        logged = true;
    }
    return true;
}

void DestroyForeignChild(WindowRecord& record)
{
    auto* display = static_cast<Display*>(X11Display());
    if (!display)
        return;
    // The host may destroy its window while we let go of it.
    BeginQuietX11ErrorTrap();
    FreeForeignImage(display, record.foreignImage);
    record.foreignImage = nullptr;
    if (record.foreignParent)
        XSelectInput(display, record.foreignParent, NoEventMask);
    if (record.foreignChild)
        XDestroyWindow(display, record.foreignChild);
    if (record.foreignColormap)
        XFreeColormap(display, record.foreignColormap);
    EndQuietX11ErrorTrap();
}

} // namespace Local

} // namespace Platform
