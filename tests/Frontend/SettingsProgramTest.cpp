// The shipped settings program on a private X server, driven as a user
// would drive it (keys typed through the XTEST extension): a termination signal closes it
// as Cancel does, with nothing stored, also while a nested dialog is open;
// the dialogs it opens from its buttons (the playlist dialog, the "Error!"
// box of a failed save) are painted, both on the screen and in a screenshot
// of the root window; OK stores the display mode the dialog shows.
#include "FrontEndNames.h"

#include "Utils/RegistryHelpers.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "TestPaths.h"

namespace settings_program_test {

namespace {

using namespace TestSupport;
namespace fs = std::filesystem;

const std::string kProgram = std::string(BC_BINARY_DIR) + "/app/brindlecourt-settings";
const char* const kSettingsTitle = "Brindlecourt 3D Screensaver 1.0 Configuration";

// Polls until done() holds; the bound only keeps a broken run from hanging.
bool WaitFor(const std::function<bool()>& done, int seconds = 30)
{
    return TestSupport::WaitUntil(done, seconds);
}

bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (::access((fs::path(folder) / program).c_str(), X_OK) == 0)
            return true;
    return false;
}

int IgnoreXErrors(Display*, XErrorEvent*)
{
    // The program's windows may go away between a query and a read.
    return 0;
}

// The settings program with private folders on its own X server, and the
// test's own connection to that server.
class SettingsProgramTest : public ::testing::Test
{
protected:
    TempDir m_Temp;
    ScopedEnv m_Home{"HOME", m_Temp.Path().string()};
    ScopedEnv m_Config{"XDG_CONFIG_HOME", (m_Temp.Path() / "config").string()};
    ScopedEnv m_State{"XDG_STATE_HOME", (m_Temp.Path() / "state").string()};
    ScopedEnv m_Data{"XDG_DATA_HOME", (m_Temp.Path() / "data").string()};
    ScopedEnv m_Cache{"XDG_CACHE_HOME", (m_Temp.Path() / "cache").string()};
    ScopedEnv m_Runtime{"XDG_RUNTIME_DIR", (m_Temp.Path() / "run").string()};
    ScopedEnv m_Wayland{"WAYLAND_DISPLAY", std::nullopt};
    // No session bus: nothing may reach the developer's, nor start one
    // that would outlive the test; no accessibility bus either.
    ScopedEnv m_Bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
    ScopedEnv m_NoAtBridge{"NO_AT_BRIDGE", "1"};
    ScopedEnv m_GSettings{"GSETTINGS_BACKEND", "memory"};
    std::optional<XvfbServer> m_Server;
    std::optional<ScopedEnv> m_Display;
    Display* m_pX = nullptr;
    ChildProcess m_Program;

    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(kProgram)) << kProgram;
        if (!XvfbServer::Available())
            GTEST_SKIP() << "Xvfb is not installed";
        fs::create_directories(m_Temp.Path() / "run");
        fs::permissions(m_Temp.Path() / "run", fs::perms::owner_all, fs::perm_options::replace);
        // A display whose only mode differs from the 800 x 600 the software
        // renderer's defaults ask for.
        m_Server.emplace(std::vector<std::string>{"1280x720x24"});
        ASSERT_TRUE(m_Server->Running()) << m_Server->Error();
        m_Display.emplace("DISPLAY", m_Server->DisplayName());
        m_pX = XOpenDisplay(m_Server->DisplayName().c_str());
        ASSERT_NE(m_pX, nullptr);
        XSetErrorHandler(IgnoreXErrors);
    }
    void TearDown() override
    {
        m_Program.Stop();
        if (m_pX)
            XCloseDisplay(m_pX);
    }

    void Start()
    {
        ChildProcess::Options options;
        options.workingFolder = m_Temp.Path().string();
        ASSERT_TRUE(m_Program.Start({kProgram}, options)) << m_Program.Error();
    }
    std::string Log() const
    {
        return TempDir::Read(m_Temp.Path() / "state" / "tessaly" / "brindlecourt-settings.log");
    }
    static void Put(const char* name, const std::string& text)
    {
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, FrontEnd::kProductKey, name, text, false), S_OK);
    }
    static std::optional<std::string> Stored(const char* name)
    {
        std::string text;
        if (FAILED(RegReadString(HKEY_LOCAL_MACHINE, FrontEnd::kProductKey, name, text, false)))
            return std::nullopt;
        return text;
    }

    // The mapped top-level window with that title, or 0. Without a window
    // manager the program's windows are the root's children.
    Window FindWindow(const std::string& title)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(m_pX, DefaultRootWindow(m_pX), &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(m_pX, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            char* name = nullptr;
            if (XFetchName(m_pX, children[i], &name) && name) {
                if (title == name)
                    found = children[i];
                XFree(name);
            }
        }
        if (children)
            XFree(children);
        return found;
    }
    Window WaitForWindow(const std::string& title)
    {
        Window window = 0;
        WaitFor([&] {
            window = FindWindow(title);
            return window != 0 || !m_Program.Running();
        });
        return window;
    }

    // A key typed on the keyboard while window has the focus (there is no
    // window manager to give it).
    void SendKey(Window window, KeySym key, unsigned modifiers = 0)
    {
        XSetInputFocus(m_pX, window, RevertToPointerRoot, CurrentTime);
        const KeyCode shift = XKeysymToKeycode(m_pX, XK_Shift_L);
        const KeyCode code = XKeysymToKeycode(m_pX, key);
        if (modifiers & ShiftMask)
            XTestFakeKeyEvent(m_pX, shift, True, CurrentTime);
        XTestFakeKeyEvent(m_pX, code, True, CurrentTime);
        XTestFakeKeyEvent(m_pX, code, False, CurrentTime);
        if (modifiers & ShiftMask)
            XTestFakeKeyEvent(m_pX, shift, False, CurrentTime);
        XSync(m_pX, False);
        // Each key is handled before the next: focus moves take effect in order.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    // The settings dialog's "Edit Playlist..." button, as the keyboard
    // reaches it: it comes right before "Visit...", the last control, and
    // Shift+Tab from the first control wraps around to the last.
    void OpenPlaylistDialog(Window settings)
    {
        SendKey(settings, XK_Tab, ShiftMask);
        SendKey(settings, XK_Tab, ShiftMask);
        SendKey(settings, XK_space);
    }

    struct Picture
    {
        std::size_t colours = 0;  // distinct colours
        double black = 1.0;       // share of black pixels
    };
    struct Rect
    {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // Where window sits on the screen, cut to the screen; empty when it
    // cannot be told.
    Rect ScreenRect(Window window)
    {
        XWindowAttributes attributes{}, screen{};
        int x = 0, y = 0;
        Window child = 0;
        const Window root = DefaultRootWindow(m_pX);
        if (!XGetWindowAttributes(m_pX, window, &attributes) || !XGetWindowAttributes(m_pX, root, &screen) ||
            !XTranslateCoordinates(m_pX, window, root, 0, 0, &x, &y, &child))
            return {};
        Rect rect{std::max(x, 0), std::max(y, 0), 0, 0};
        rect.width = std::max(std::min(x + attributes.width, screen.width) - rect.x, 0);
        rect.height = std::max(std::min(y + attributes.height, screen.height) - rect.y, 0);
        return rect;
    }
    static Picture Measure(const Rect& rect, const std::function<unsigned long(int x, int y)>& pixel)
    {
        Picture picture;
        if (rect.width <= 0 || rect.height <= 0)
            return picture;
        std::set<unsigned long> colours;
        std::size_t black = 0;
        for (int y = rect.y; y < rect.y + rect.height; ++y)
            for (int x = rect.x; x < rect.x + rect.width; ++x) {
                const unsigned long value = pixel(x, y) & 0xFFFFFFu;
                colours.insert(value);
                if (value == 0)
                    ++black;
            }
        picture.colours = colours.size();
        picture.black = static_cast<double>(black) / (static_cast<double>(rect.width) * rect.height);
        return picture;
    }
    // What the screen shows where window sits: the root window's pixels
    // over the window's rectangle, not the window's own contents, which can
    // hold a picture the screen does not show.
    Picture ReadPicture(Window window)
    {
        const Rect rect = ScreenRect(window);
        if (rect.width <= 0 || rect.height <= 0)
            return {};
        XImage* image = XGetImage(m_pX, DefaultRootWindow(m_pX), rect.x, rect.y, static_cast<unsigned>(rect.width),
                                  static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
        if (!image)
            return {};
        const Picture picture = Measure(rect, [&](int x, int y) { return XGetPixel(image, x - rect.x, y - rect.y); });
        XDestroyImage(image);
        return picture;
    }
    // The same place in a screenshot of the root window taken with xwd,
    // which reads the screen visual by visual: a window on another visual
    // than the root's, inside a bigger one on that visual, comes out of it
    // as the part the server blanks in the bigger window.
    Picture ReadScreenshot(Window window)
    {
        const Rect rect = ScreenRect(window);
        const fs::path file = m_Temp.Path() / "screen.xwd";
        ChildProcess xwd;
        if (!xwd.Start({"xwd", "-root", "-silent", "-display", m_Server->DisplayName(), "-out", file.string()}) ||
            !xwd.WaitForExit(30000))
            return {};
        const std::string data = TempDir::Read(file);
        // The header is big-endian 32-bit words (X11/XWDFile.h, whose types
        // clash with ours); the colour table, 12 bytes a colour, and the
        // picture follow it.
        const auto word = [&](std::size_t index) -> std::uint32_t {
            if (data.size() < (index + 1) * 4)
                return 0;
            const auto* bytes = reinterpret_cast<const unsigned char*>(data.data()) + index * 4;
            return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
                   bytes[3];
        };
        const std::size_t headerSize = word(0), width = word(4), height = word(5), msbFirst = word(7);
        const std::size_t bytesPerPixel = word(11) / 8, bytesPerLine = word(12), colours = word(19);
        const std::size_t start = headerSize + colours * 12;
        if (bytesPerPixel == 0 || bytesPerPixel > 4 || data.size() < start + bytesPerLine * height ||
            rect.x + rect.width > static_cast<int>(width) || rect.y + rect.height > static_cast<int>(height))
            return {};
        return Measure(rect, [&](int x, int y) {
            const std::size_t offset = start + static_cast<std::size_t>(y) * bytesPerLine +
                                       static_cast<std::size_t>(x) * bytesPerPixel;
            const auto* bytes = reinterpret_cast<const unsigned char*>(data.data()) + offset;
            unsigned long value = 0;
            for (std::size_t i = 0; i < bytesPerPixel; ++i)
                value |= static_cast<unsigned long>(bytes[i]) << (8 * (msbFirst ? bytesPerPixel - 1 - i : i));
            return value;
        });
    }
    // Painted: a mostly light dialog with text on it, not a black square.
    static bool LooksPainted(const Picture& picture) { return picture.colours >= 3 && picture.black < 0.5; }
    bool Painted(Window window) { return LooksPainted(ReadPicture(window)); }

    // Sends signal and expects the program to end as Cancel ends it.
    void ExpectEndsAsCancel(int signal)
    {
        ASSERT_TRUE(m_Program.Signal(signal));
        ASSERT_TRUE(m_Program.WaitForExit(20000)) << strsignal(signal) << "\n" << Log();
        EXPECT_TRUE(WIFEXITED(m_Program.WaitStatus())) << strsignal(signal) << ": status " << m_Program.WaitStatus();
        EXPECT_EQ(WEXITSTATUS(m_Program.WaitStatus()), 0) << strsignal(signal);
        EXPECT_NE(Log().find("DIALOG: signal " + std::to_string(signal)), std::string::npos) << Log();
    }
};

TEST_F(SettingsProgramTest, TerminationSignalsCloseTheDialogAsCancel)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Start();
        ASSERT_NE(WaitForWindow(kSettingsTitle), 0u) << Log();
        ExpectEndsAsCancel(signal);
        // Cancel stores nothing.
        EXPECT_EQ(Stored("GraphicsQuality"), std::nullopt);
        EXPECT_EQ(FindWindow(kSettingsTitle), 0u);
    }
}

TEST_F(SettingsProgramTest, OkStoresTheModeTheDialogShows)
{
    // A new user: the defaults ask for 800 x 600, which this display does
    // not offer, so the mode list shows and selects its only mode.
    Start();
    const Window settings = WaitForWindow(kSettingsTitle);
    ASSERT_NE(settings, 0u) << Log();
    ASSERT_TRUE(WaitFor([&] { return Painted(settings); })) << Log();
    SendKey(settings, XK_Return);
    ASSERT_TRUE(m_Program.WaitForExit(20000)) << Log();
    EXPECT_EQ(Stored("UseDesktopRes"), "2: 0");
    EXPECT_EQ(Stored("ModeWidth"), "2: 1280");
    EXPECT_EQ(Stored("ModeHeight"), "2: 720");
}

// The nested dialogs: each must paint although it runs inside a button of
// the settings dialog, and a termination signal closes it and then the
// settings dialog, storing nothing.
TEST_F(SettingsProgramTest, NestedDialogsArePaintedAndEndWithTheProgram)
{
    struct Case
    {
        const char* title;
        std::function<void()> prepare;
        std::function<void(Window)> open;
    };
    const fs::path hive = m_Temp.Path() / "config" / "tessaly" / "registry-hklm.txt";
    const Case cases[] = {
        {"Playlist",
         [&] {
             const std::string song = m_Temp.Write("music/song.ogg", "x").string();
             Put("UsePlaylist", "2: 1");
             Put("PlayList", song + "\n");
         },
         [&](Window settings) { OpenPlaylistDialog(settings); }},
        // A store that cannot be written (a folder where its file goes): OK
        // shows the error box.
        {"Error!",
         [&] {
             fs::remove_all(hive.parent_path());
             fs::create_directories(hive);
         },
         [&](Window settings) { SendKey(settings, XK_Return); }},
    };
    if (!OnPath("xwd"))
        GTEST_SKIP() << "xwd is not installed (x11-apps)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        c.prepare();
        const std::optional<std::string> playlist = Stored("PlayList");
        Start();
        const Window settings = WaitForWindow(kSettingsTitle);
        ASSERT_NE(settings, 0u) << Log();
        ASSERT_TRUE(WaitFor([&] { return Painted(settings); })) << Log();
        c.open(settings);
        const Window nested = WaitForWindow(c.title);
        ASSERT_NE(nested, 0u) << Log();
        const bool painted = WaitFor([&] { return Painted(nested); }, 20);
        const Picture picture = ReadPicture(nested);
        EXPECT_TRUE(painted) << "screen: " << picture.colours << " colours, " << picture.black * 100 << "% black";
        const Picture shot = ReadScreenshot(nested);
        EXPECT_TRUE(LooksPainted(shot)) << "xwd -root: " << shot.colours << " colours, " << shot.black * 100
                                        << "% black";
        ExpectEndsAsCancel(SIGTERM);
        EXPECT_EQ(Stored("PlayList"), playlist);
    }
}

// "Visit..." where no browser answers: xdg-open's search, browser by browser,
// stays off the user's terminal, and a box on the screen says the site did
// not open.
TEST_F(SettingsProgramTest, VisitWithoutABrowserSaysSoInABox)
{
    if (!OnPath("xwd"))
        GTEST_SKIP() << "xwd is not installed (x11-apps)";
    // An xdg-open that searches as the real one does on a system without a browser.
    std::string script = "#!/bin/sh\n";
    for (const char* browser : {"x-www-browser", "firefox", "iceweasel", "seamonkey", "mozilla", "epiphany",
                                "konqueror", "chromium", "chromium-browser", "google-chrome", "www-browser",
                                "links2", "elinks", "links", "lynx", "w3m"})
        script += std::string("echo \"/usr/bin/xdg-open: 882: ") + browser + ": not found\" >&2\n";
    script += "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n";
    const fs::path bin = m_Temp.Write("bin/xdg-open", script).parent_path();
    fs::permissions(bin / "xdg-open", fs::perms::owner_all, fs::perm_options::replace);
    const char* path = std::getenv("PATH");
    ScopedEnv searchPath{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")};

    const fs::path errors = m_Temp.Path() / "stderr.txt";
    ChildProcess::Options options;
    options.workingFolder = m_Temp.Path().string();
    ASSERT_TRUE(m_Program.Start({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", kProgram, errors.string()}, options))
        << m_Program.Error();
    const Window settings = WaitForWindow(kSettingsTitle);
    ASSERT_NE(settings, 0u) << Log();
    ASSERT_TRUE(WaitFor([&] { return Painted(settings); })) << Log();
    // "Visit..." is the last control: Shift+Tab from the first reaches it.
    SendKey(settings, XK_Tab, ShiftMask);
    SendKey(settings, XK_space);
    const Window box = WaitForWindow("Error!");
    ASSERT_NE(box, 0u) << Log();
    EXPECT_TRUE(WaitFor([&] { return Painted(box); }, 20));
    const Picture shot = ReadScreenshot(box);
    EXPECT_TRUE(LooksPainted(shot)) << "xwd -root: " << shot.colours << " colours, " << shot.black * 100 << "% black";
    const std::string log = Log();
    EXPECT_NE(log.find("SETTINGS: no web browser opened https://tessaly.com?source=brindlecourt&url=settings_more "
                       "(xdg-open: xdg-open: no method available for opening"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("PROCESS: xdg-open: /usr/bin/xdg-open: 882: w3m: not found"), std::string::npos) << log;
    ExpectEndsAsCancel(SIGTERM);
    EXPECT_EQ(TempDir::Read(errors).find("not found"), std::string::npos) << TempDir::Read(errors);
    EXPECT_EQ(TempDir::Read(errors).find("xdg-open"), std::string::npos) << TempDir::Read(errors);
}

} // namespace

} // namespace settings_program_test
