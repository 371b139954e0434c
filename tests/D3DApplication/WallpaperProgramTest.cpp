// The shipped program as the desktop wallpaper ("/w") on a private X server:
// its tray item reaches a StatusNotifier host on a private session bus (the
// test plays the desktop's watcher and notification server and clicks the
// menu over D-Bus), its log-on entry carries the product's name and can be
// switched off from the menu, a desktop picture published on the root window
// stops it, the menu's "Enable sounds" is heard through OpenAL Soft's wave
// writer, and it stops rendering while the product's screensaver runs and
// goes on when it ends.
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/SessionBus.h"
#include "support/TempDir.h"
#include "support/ThreadStacks.h"
#include "support/WaitUntil.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <mutex>
#include <sstream>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "TestPaths.h"

extern char** environ;

namespace wallpaper_program_test {

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

const std::string kProgram = std::string(BC_BINARY_DIR) + "/app/brindlecourt";
// Hands the tray library its session bus late (fixtures/latebus).
const std::string kLateBusPreload = std::string(BC_BINARY_DIR) + "/tests/latebus/libbc_late_bus.so";
constexpr const char* kWallpaperName = "Brindlecourt 3D Animated Wallpaper";

bool WaitFor(const std::function<bool()>& done, int seconds = 180)
{
    return TestSupport::WaitUntil(done, seconds);
}

// One started program; killed at the end of the test when still running.
struct Child
{
    pid_t pid = -1;
    int status = 0;

    ~Child() { Kill(); }
    // errFile: where the program's standard error goes ("" keeps the test's).
    bool Start(const std::vector<std::string>& arguments, const fs::path& folder, const fs::path& errFile = {})
    {
        std::vector<std::string> argv = {kProgram};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (std::string& argument : argv)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        if (!errFile.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int error = posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            pid = -1;
        return error == 0;
    }
    bool Running()
    {
        if (pid <= 0)
            return false;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        return true;
    }
    bool Terminate()
    {
        if (!Running())
            return true;
        kill(pid, SIGTERM);
        return WaitFor([this] { return !Running(); }, 60);
    }
    void Kill()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
        }
    }
    // Processor time of every thread so far, in seconds.
    double CpuSeconds() const
    {
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Fields after the command name (which may hold blanks) in brackets.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos)
            return 0.0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int index = 3; fields >> field; ++index) {
            if (index == 14)
                utime = std::stoull(field);
            if (index == 15) {
                stime = std::stoull(field);
                break;
            }
        }
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    // The share of one processor the program used over the next `seconds`.
    double CpuShare(double seconds) const
    {
        const double before = CpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return (CpuSeconds() - before) / seconds;
    }
};

// Private folders, session and display for the programs of one test; the
// desktop services GTK would start on a session bus of its own accord stay off.
struct WallpaperDesk
{
    TempDir temp;
    ScopedEnv home{"HOME", temp.Path().string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (temp.Path() / "config").string()};
    ScopedEnv state{"XDG_STATE_HOME", (temp.Path() / "state").string()};
    ScopedEnv data{"XDG_DATA_HOME", (temp.Path() / "data").string()};
    ScopedEnv cache{"XDG_CACHE_HOME", (temp.Path() / "cache").string()};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", (temp.Path() / "runtime").string()};
    ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
    ScopedEnv noAccessibility{"NO_AT_BRIDGE", "1"};
    ScopedEnv settingsInMemory{"GSETTINGS_BACKEND", "memory"};
    ScopedEnv localFiles{"GIO_USE_VFS", "local"};
    ScopedEnv silence{"ALSOFT_DRIVERS", "null"};
    std::optional<ScopedEnv> display;
    std::optional<ScopedEnv> bus;

    WallpaperDesk(const std::string& displayName, const std::string& busAddress)
    {
        fs::create_directories(temp.Path() / "runtime");
        fs::permissions(temp.Path() / "runtime", fs::perms::owner_all);
        display.emplace("DISPLAY", displayName);
        // Without a bus of the test's own, a path where none listens: the
        // user's session must not be reached.
        bus.emplace("DBUS_SESSION_BUS_ADDRESS",
                    busAddress.empty() ? "unix:path=" + (temp.Path() / "no-bus").string() : busAddress);
    }
    fs::path AutostartFile() const { return temp.Path() / "config" / "autostart" / "brindlecourt-wallpaper.desktop"; }
    // The wallpaper writes a log of its own, which a screensaver start leaves alone.
    std::string Log() const { return TempDir::Read(temp.Path() / "state" / "tessaly" / "Brindlecourt-wallpaper.log"); }
};

// The desktop's item watcher and notification server, played by the test:
// owns org.kde.StatusNotifierWatcher and org.freedesktop.Notifications and
// records the items that register and the notifications shown.
class FakeDesktopServices
{
public:
    explicit FakeDesktopServices(const std::string& address)
    {
        m_Context = g_main_context_new();
        m_Loop = g_main_loop_new(m_Context, FALSE);
        std::promise<std::string> ready;
        std::future<std::string> result = ready.get_future();
        m_Thread = std::thread([this, address, &ready] { Run(address, ready); });
        m_Error = result.get();
    }
    ~FakeDesktopServices()
    {
        g_main_context_invoke(
            m_Context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_Loop);
        m_Thread.join();
        g_main_loop_unref(m_Loop);
        g_main_context_unref(m_Context);
    }

    // Empty when the watcher owns its name.
    const std::string& Error() const { return m_Error; }

    struct Item
    {
        std::string service, path;
    };
    std::vector<Item> Items()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Items;
    }
    // "summary: body" of every desktop notification.
    std::vector<std::string> Notifications()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Notifications;
    }

private:
    static constexpr const char* kIntrospection =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
        "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
        "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
        "<property name='ProtocolVersion' type='i' access='read'/>"
        "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
        "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
        "<signal name='StatusNotifierHostRegistered'/>"
        "</interface></node>";
    static constexpr const char* kNotificationsIntrospection =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "</interface></node>";

    // Registers the object and owns the name; empty or what failed.
    std::string Serve(GDBusConnection* bus, const char* xml, const char* path, const char* name,
                      std::vector<guint>& registrations, std::vector<GDBusNodeInfo*>& nodes)
    {
        GError* error = nullptr;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        nodes.push_back(node);
        static const GDBusInterfaceVTable vtable = {&OnMethodCall, &OnGetProperty, nullptr, {}};
        const guint registration =
            g_dbus_connection_register_object(bus, path, node->interfaces[0], &vtable, this, nullptr, &error);
        if (registration)
            registrations.push_back(registration);
        GVariant* reply = registration ? g_dbus_connection_call_sync(
                                             bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                             G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error)
                                       : nullptr;
        guint32 answer = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &answer);
            g_variant_unref(reply);
        }
        std::string failure;
        if (answer != 1)
            failure = std::string("cannot own ") + name + ": " + (error ? error->message : "taken");
        g_clear_error(&error);
        return failure;
    }

    void Run(const std::string& address, std::promise<std::string>& ready)
    {
        g_main_context_push_thread_default(m_Context);
        GError* error = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        std::string failure;
        std::vector<guint> registrations;
        std::vector<GDBusNodeInfo*> nodes;
        if (!bus) {
            failure = std::string("cannot connect: ") + error->message;
        } else {
            failure = Serve(bus, kIntrospection, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                            registrations, nodes);
            if (failure.empty())
                failure = Serve(bus, kNotificationsIntrospection, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", registrations, nodes);
        }
        g_clear_error(&error);
        ready.set_value(failure);
        if (failure.empty())
            g_main_loop_run(m_Loop);
        for (guint registration : registrations)
            g_dbus_connection_unregister_object(bus, registration);
        for (GDBusNodeInfo* node : nodes)
            g_dbus_node_info_unref(node);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        while (g_main_context_iteration(m_Context, FALSE)) {
        }
        g_main_context_pop_thread_default(m_Context);
    }

    static void OnMethodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer data)
    {
        auto* self = static_cast<FakeDesktopServices*>(data);
        if (std::string(method) == "RegisterStatusNotifierItem") {
            const gchar* argument = nullptr;
            g_variant_get(parameters, "(&s)", &argument);
            // An item names its object path (its service is the sender) or its bus name.
            Item item;
            if (argument && argument[0] == '/') {
                item = {sender, argument};
            } else {
                item = {argument ? argument : sender, "/StatusNotifierItem"};
            }
            std::lock_guard<std::mutex> lock(self->m_Mutex);
            self->m_Items.push_back(item);
        }
        if (std::string(method) == "Notify") {
            const gchar* summary = nullptr;
            const gchar* body = nullptr;
            g_variant_get_child(parameters, 3, "&s", &summary);
            g_variant_get_child(parameters, 4, "&s", &body);
            std::lock_guard<std::mutex> lock(self->m_Mutex);
            self->m_Notifications.push_back(std::string(summary) + ": " + body);
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(u)", static_cast<guint32>(self->m_Notifications.size())));
            return;
        }
        if (std::string(method) == "GetCapabilities") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@as)", g_variant_new_strv(nullptr, 0)));
            return;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError**, gpointer data)
    {
        auto* self = static_cast<FakeDesktopServices*>(data);
        const std::string name = property;
        if (name == "IsStatusNotifierHostRegistered")
            return g_variant_new_boolean(TRUE);
        if (name == "ProtocolVersion")
            return g_variant_new_int32(0);
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        for (const Item& item : self->m_Items)
            g_variant_builder_add(&items, "s", (item.service + item.path).c_str());
        return g_variant_builder_end(&items);
    }

    GMainContext* m_Context = nullptr;
    GMainLoop* m_Loop = nullptr;
    std::thread m_Thread;
    std::string m_Error;
    std::mutex m_Mutex;
    std::vector<Item> m_Items;
    std::vector<std::string> m_Notifications;
};

// The test's own side of the bus: reads the item and clicks its menu.
class ItemClient
{
public:
    explicit ItemClient(const std::string& address)
    {
        m_Bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    ~ItemClient()
    {
        if (m_Bus) {
            g_dbus_connection_close_sync(m_Bus, nullptr, nullptr);
            g_object_unref(m_Bus);
        }
    }
    bool Connected() const { return m_Bus != nullptr; }

    // The item's string properties (Title, Status, Menu, ...).
    std::map<std::string, std::string> Properties(const std::string& service, const std::string& path)
    {
        std::map<std::string, std::string> properties;
        GVariant* reply = Call(service, path, "org.freedesktop.DBus.Properties", "GetAll",
                               g_variant_new("(s)", "org.kde.StatusNotifierItem"), "(a{sv})");
        if (!reply)
            return properties;
        GVariantIter* iter = nullptr;
        g_variant_get(reply, "(a{sv})", &iter);
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_loop(iter, "{&sv}", &key, &value)) {
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
                properties[key] = g_variant_get_string(value, nullptr);
        }
        g_variant_iter_free(iter);
        g_variant_unref(reply);
        return properties;
    }

    struct MenuEntry
    {
        int id = 0;
        std::string label;     // empty for separators
        bool enabled = true;
        int toggleState = -1;  // -1: not a check item
    };
    std::vector<MenuEntry> Menu(const std::string& service, const std::string& menuPath)
    {
        std::vector<MenuEntry> entries;
        GVariant* reply = Call(service, menuPath, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
        if (!reply)
            return entries;
        GVariant* root = g_variant_get_child_value(reply, 1);
        GVariant* children = g_variant_get_child_value(root, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            MenuEntry entry;
            GVariant* properties = nullptr;
            g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, nullptr);
            const gchar* label = nullptr;
            if (g_variant_lookup(properties, "label", "&s", &label))
                entry.label = label;
            gboolean enabled = TRUE;
            if (g_variant_lookup(properties, "enabled", "b", &enabled))
                entry.enabled = enabled;
            gint32 toggle = -1;
            if (g_variant_lookup(properties, "toggle-state", "i", &toggle))
                entry.toggleState = toggle;
            const gchar* type = nullptr;
            const bool separator = g_variant_lookup(properties, "type", "&s", &type) && std::string(type) == "separator";
            if (!separator)
                entries.push_back(entry);
            g_variant_unref(properties);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(root);
        g_variant_unref(reply);
        return entries;
    }

    bool Click(const std::string& service, const std::string& menuPath, int id, bool reportFailure)
    {
        GVariant* reply = Call(service, menuPath, "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
        if (reply)
            g_variant_unref(reply);
        else if (reportFailure)
            ADD_FAILURE() << "dbusmenu Event for item " << id << ": " << m_LastError;
        return reply != nullptr;
    }

private:
    GVariant* Call(const std::string& service, const std::string& path, const char* interface, const char* method,
                   GVariant* parameters, const char* replyType)
    {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(m_Bus, service.c_str(), path.c_str(), interface, method,
                                                      parameters, replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (error) {
            m_LastError = error->message;
            g_error_free(error);
        }
        return reply;
    }

    GDBusConnection* m_Bus = nullptr;
    std::string m_LastError;
};

// The whole screen's pixels, to tell a moving picture from a still one.
std::vector<unsigned long> GrabScreen(Display* display)
{
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    for (int y = 0; y < attributes.height; y += 4)
        for (int x = 0; x < attributes.width; x += 4)
            pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFFu);
    XDestroyImage(image);
    return pixels;
}

bool ScreenMoves(Display* display)
{
    const std::vector<unsigned long> first = GrabScreen(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return first != GrabScreen(display);
}

const ItemClient::MenuEntry* FindEntry(const std::vector<ItemClient::MenuEntry>& menu, const std::string& label)
{
    for (const ItemClient::MenuEntry& entry : menu)
        if (entry.label == label)
            return &entry;
    return nullptr;
}

// The root-mean-square level (full scale 1.0) of the 16-bit samples a WAVE
// file being written holds between two lengths of the file; -1 when the
// part holds no sample data.
double RmsBetween(const fs::path& wav, std::uintmax_t from, std::uintmax_t to)
{
    const std::string bytes = TempDir::Read(wav);
    const std::size_t data = bytes.find("data");
    if (data == std::string::npos)
        return -1.0;
    std::size_t begin = std::max<std::size_t>(from, data + 8);
    begin += (begin - (data + 8)) % 2;
    const std::size_t end = std::min<std::size_t>(to, bytes.size());
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t at = begin; at + 2 <= end; at += 2, ++count) {
        std::int16_t sample = 0;
        std::memcpy(&sample, bytes.data() + at, 2);
        sum += (sample / 32768.0) * (sample / 32768.0);
    }
    return count ? std::sqrt(sum / static_cast<double>(count)) : -1.0;
}

// The level the wave writer records over the next `seconds`.
double LevelOver(const fs::path& wav, double seconds)
{
    std::error_code error;
    const std::uintmax_t from = fs::file_size(wav, error);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return RmsBetween(wav, error ? 0 : from, fs::file_size(wav, error));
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

// Whether a window below `window` (not a child of the root itself) carries
// _XEMBED_INFO: a tray icon's plug that a tray has taken in.
bool HoldsEmbeddedPlug(Display* display, Window window, bool belowRoot)
{
    const Atom info = XInternAtom(display, "_XEMBED_INFO", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        if (belowRoot) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, children[i], info, 0, 2, False, AnyPropertyType, &type, &format, &items,
                                   &after, &data) == Success && type != None)
                found = true;
            if (data)
                XFree(data);
        }
        found = found || HoldsEmbeddedPlug(display, children[i], true);
    }
    if (children)
        XFree(children);
    return found;
}

int IgnoreXErrors(Display*, XErrorEvent*)
{
    // Windows may go away between a query and a read.
    return 0;
}

// A case that needs a panel fails, and is passed over, where tint2 is missing.
bool PanelInstalled()
{
    if (OnPath("tint2"))
        return true;
    ADD_FAILURE() << "tint2 is not installed (scripts/install-deps installs it)";
    return false;
}

// Starts a tint2 panel in `folder` and waits until its XEmbed tray is there.
::testing::AssertionResult StartTrayPanel(ChildProcess& panel, Display* display, const fs::path& folder)
{
    if (!panel.Start({"tint2"}, ChildProcess::Options{folder.string(), true}))
        return ::testing::AssertionFailure() << "tint2 did not start";
    const Atom tray = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    if (!WaitFor([&] { return XGetSelectionOwner(display, tray) != None; }, 60))
        return ::testing::AssertionFailure() << "no XEmbed tray owns _NET_SYSTEM_TRAY_S0";
    return ::testing::AssertionSuccess();
}

// Where each thread of a wallpaper that never got there waits, and what it said.
std::string WallpaperState(const WallpaperDesk& desk, const Child& wallpaper, const fs::path& errors)
{
    return desk.Log() + "\nstandard error:\n" + TempDir::Read(errors) + "\nthreads:\n" +
           (wallpaper.pid > 0 ? ThreadStacks(wallpaper.pid) : std::string("(ended)"));
}

// The first tray item's menu comes to show `expected` while the wallpaper runs.
void ExpectMenuLabels(FakeDesktopServices& desktop, const std::string& busAddress, Child& wallpaper,
                      const std::vector<std::string>& expected, const std::function<std::string()>& state)
{
    const FakeDesktopServices::Item item = desktop.Items().front();
    ItemClient client(busAddress);
    ASSERT_TRUE(client.Connected());
    const std::map<std::string, std::string> properties = client.Properties(item.service, item.path);
    ASSERT_TRUE(properties.count("Menu")) << item.service << item.path << "\n" << state();
    std::vector<std::string> labels;
    EXPECT_TRUE(WaitFor([&] {
        labels.clear();
        for (const ItemClient::MenuEntry& e : client.Menu(item.service, properties.at("Menu")))
            labels.push_back(e.label);
        return !wallpaper.Running() || labels == expected;
    }, 60));
    EXPECT_EQ(labels, expected);
}

} // namespace

// Started as a user starts it under panels that show no StatusNotifier item,
// the wallpaper writes nothing on standard error: in the XEmbed tray of a
// tint2 panel (on a session bus without an item watcher) its icon is taken
// in without GDK's complaints, and without any session bus the tray
// libraries' warnings go to its log.
TEST(WallpaperProgram, StartsUnderAnyTrayWithNothingOnStandardError)
{
    ASSERT_TRUE(fs::exists(kProgram));
    if (!XvfbServer::Available())
        GTEST_SKIP() << "no Xvfb";
    struct Case
    {
        const char* name;
        bool panel;          // a tint2 panel with its XEmbed tray, on a private session bus
        const char* logged;  // the log line that shows the tray's path was taken
    };
    const Case cases[] = {
        {"XEmbed tray", true, "TRAY: no StatusNotifier host; the icon sits in the XEmbed tray"},
        {"no session bus", false, "TRAY: libayatana-appindicator warning: Unable to get the session bus"},
    };
    XSetErrorHandler(IgnoreXErrors);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.panel && !PanelInstalled())
            continue;
        XvfbServer server({"800x600x24"});
        ASSERT_TRUE(server.Running()) << server.Error();
        std::optional<SessionBus> bus;
        if (c.panel) {
            bus.emplace();
            ASSERT_TRUE(bus->Running()) << bus->Error();
        }
        WallpaperDesk desk(server.DisplayName(), bus ? bus->Address() : "");
        Display* display = XOpenDisplay(server.DisplayName().c_str());
        ASSERT_NE(display, nullptr);
        ChildProcess panel;
        if (c.panel) {
            ASSERT_TRUE(StartTrayPanel(panel, display, desk.temp.Path()));
        }

        const fs::path errors = desk.temp.Path() / "stderr.txt";
        Child wallpaper;
        ASSERT_TRUE(wallpaper.Start({"/w"}, desk.temp.Path(), errors));
        // The tray is set up with the device's objects, before the scene's
        // memory is counted; a panel then takes the icon in.
        ASSERT_TRUE(WaitFor([&] {
            return !wallpaper.Running() ||
                   (desk.Log().find("Total video memory used") != std::string::npos &&
                    (!c.panel || HoldsEmbeddedPlug(display, DefaultRootWindow(display), false)));
        })) << desk.Log();
        ASSERT_TRUE(wallpaper.Running()) << desk.Log();
        // Frames go on after that: the program has run through the events
        // that came with the embedding.
        EXPECT_TRUE(WaitFor([&] { return ScreenMoves(display); }, 60));
        EXPECT_TRUE(wallpaper.Terminate());
        EXPECT_EQ(TempDir::Read(errors), "");
        EXPECT_NE(desk.Log().find(c.logged), std::string::npos) << desk.Log();
        XCloseDisplay(display);
    }
}

// The tray menu in the user's language reaches the desktop as UTF-8 text,
// whatever code page the language's texts are kept in.
TEST(WallpaperProgram, TheTrayMenuSpeaksTheUsersLanguage)
{
    ASSERT_TRUE(fs::exists(kProgram));
    if (!XvfbServer::Available())
        GTEST_SKIP() << "no Xvfb";
    struct Case
    {
        const char* language;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"3: ru",
         {"Запустить", "Остановить", "Перезапустить", "Включить звуки", "Включить музыку", "Настройки...",
          "Запускать при входе в систему", "Выход"}},
        {"3: fr",
         {"Démarrer", "Arrêter", "Redémarrer", "Valider les sons", "Valider la musique", "Paramètres...",
          "Lancer à l'ouverture de session", "Quitter"}},
        {"3: de",
         {"Start", "Stopp", "Neu starten", "Sounds aktivieren", "Musik aktivieren", "Einstellungen...",
          "Bei der Anmeldung starten", "Beenden"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        SessionBus bus;
        if (!bus.Running())
            GTEST_SKIP() << "no private session bus: " << bus.Error();
        XvfbServer server({"640x480x24"});
        ASSERT_TRUE(server.Running()) << server.Error();
        WallpaperDesk desk(server.DisplayName(), bus.Address());
        FakeDesktopServices desktop(bus.Address());
        ASSERT_EQ(desktop.Error(), "");
        fs::create_directories(desk.temp.Path() / "config" / "tessaly");
        desk.temp.Write("config/tessaly/registry-hklm.txt",
                        std::string("key\tSoftware\\Tessaly\\Brindlecourt 3D Screensaver\nvalue\tLanguage\t1\t") +
                            c.language + "\n");

        const fs::path errors = desk.temp.Path() / "stderr.txt";
        Child wallpaper;
        ASSERT_TRUE(wallpaper.Start({"/w"}, desk.temp.Path(), errors));
        const auto state = [&] { return WallpaperState(desk, wallpaper, errors); };
        ASSERT_TRUE(WaitFor([&] { return !wallpaper.Running() || !desktop.Items().empty(); })) << state();
        ASSERT_TRUE(wallpaper.Running()) << desk.Log();
        ASSERT_NO_FATAL_FAILURE(ExpectMenuLabels(desktop, bus.Address(), wallpaper, c.labels, state));
        EXPECT_TRUE(wallpaper.Terminate());
        EXPECT_EQ(TempDir::Read(errors), "");
    }
}

// A busy session can give the tray library its answer about the item
// watcher's name before its session bus, after which the library never
// registers its item. A preload holds the library's bus until its name watch
// has answered: once (the wallpaper makes its item again and it reaches the
// watcher), or every time (the icon goes to the XEmbed tray; with no tray at
// all the log says it is lost). The library's complaints go to the log, never
// to standard error.
TEST(WallpaperProgram, TheTrayIconOutlivesASessionBusThatAnswersLate)
{
    ASSERT_TRUE(fs::exists(kProgram));
    ASSERT_TRUE(fs::exists(kLateBusPreload)) << kLateBusPreload;
    if (!XvfbServer::Available())
        GTEST_SKIP() << "no Xvfb";
    struct Case
    {
        const char* name;
        const char* lateAnswers;  // how many of the library's indicators get their bus late (0: all)
        bool panel;               // a tint2 panel with its XEmbed tray
        bool registers;           // the item reaches the watcher
        const char* logged;       // the log line that shows the path taken
    };
    const Case cases[] = {
        {"first answer late", "1", false, true, "TRAY: the item reached the StatusNotifier watcher\n"},
        {"every answer late, XEmbed tray", "0", true, false,
         "TRAY: the item never reached the StatusNotifier watcher; the icon goes to the XEmbed tray\n"},
        {"every answer late, no tray", "0", false, false,
         "TRAY: no XEmbed tray took the icon either; the wallpaper runs without a tray icon\n"},
    };
    XSetErrorHandler(IgnoreXErrors);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.panel && !PanelInstalled())
            continue;
        SessionBus bus;
        if (!bus.Running())
            GTEST_SKIP() << "no private session bus: " << bus.Error();
        XvfbServer server({"640x480x24"});
        ASSERT_TRUE(server.Running()) << server.Error();
        WallpaperDesk desk(server.DisplayName(), bus.Address());
        FakeDesktopServices desktop(bus.Address());
        ASSERT_EQ(desktop.Error(), "");
        Display* display = XOpenDisplay(server.DisplayName().c_str());
        ASSERT_NE(display, nullptr);
        ChildProcess panel;
        if (c.panel) {
            ASSERT_TRUE(StartTrayPanel(panel, display, desk.temp.Path()));
        }

        const fs::path errors = desk.temp.Path() / "stderr.txt";
        // The preload's line for each bus answer it held until the name's answer had come.
        const fs::path forced = desk.temp.Path() / "late-bus.txt";
        Child wallpaper;
        {
            const char* asan = std::getenv("ASAN_OPTIONS");
            ScopedEnv preload("LD_PRELOAD", kLateBusPreload);
            ScopedEnv lateAnswers("BC_LATE_BUS_TIMES", c.lateAnswers);
            ScopedEnv report("BC_LATE_BUS_REPORT", forced.string());
            // A sanitizer build's runtime must otherwise come first.
            ScopedEnv linkOrder("ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
            ASSERT_TRUE(wallpaper.Start({"/w"}, desk.temp.Path(), errors));
        }
        const auto state = [&] {
            return WallpaperState(desk, wallpaper, errors) + "\npreload:\n" + TempDir::Read(forced);
        };
        // Whichever way it goes, the wait ends when the log or the watcher tells:
        // the item registered, or the wallpaper gave it up.
        const auto registered = [&] {
            return !desktop.Items().empty() ||
                   desk.Log().find("TRAY: the item reached the StatusNotifier watcher\n") != std::string::npos;
        };
        const auto gaveUp = [&] {
            return desk.Log().find("TRAY: the item never reached the StatusNotifier watcher") != std::string::npos;
        };
        ASSERT_TRUE(WaitFor([&] { return !wallpaper.Running() || registered() || gaveUp(); })) << state();
        ASSERT_TRUE(wallpaper.Running()) << "wait status " << wallpaper.status << "\n" << state();
        // The preload did give the losing order: it held a bus answer until
        // after the name's answer, as many times as asked...
        const std::string forcedLines = TempDir::Read(forced);
        std::cout << c.name << ", preload:\n" << forcedLines;
        const auto forcedCount = std::count(forcedLines.begin(), forcedLines.end(), '\n');
        if (std::string(c.lateAnswers) == "0") {
            EXPECT_GE(forcedCount, 1) << state();
        } else {
            EXPECT_EQ(forcedCount, std::stoi(c.lateAnswers)) << state();
        }
        // ... and the library complained, into the log.
        EXPECT_NE(desk.Log().find("TRAY: GLib-GIO critical: g_dbus_proxy_new: assertion"), std::string::npos)
            << state();
        // GIO's debugging notes stay where GLib keeps them: out of sight unless asked for.
        EXPECT_EQ(desk.Log().find("TRAY: GLib-GIO note"), std::string::npos) << desk.Log();
        EXPECT_EQ(registered(), c.registers) << state();
        if (c.registers) {
            ASSERT_TRUE(WaitFor([&] { return !desktop.Items().empty(); }, 30)) << state();
            EXPECT_TRUE(WaitFor([&] { return desk.Log().find(c.logged) != std::string::npos; }, 30)) << desk.Log();
            const std::vector<std::string> expected = {"Start",         "Stop",         "Restart",
                                                       "Enable sounds", "Enable music", "Settings...",
                                                       "Start at log-in", "Exit"};
            ASSERT_NO_FATAL_FAILURE(ExpectMenuLabels(desktop, bus.Address(), wallpaper, expected, state));
        } else {
            // The XEmbed tray's verdict comes a few seconds after giving up.
            EXPECT_TRUE(WaitFor([&] { return desk.Log().find(c.logged) != std::string::npos; }, 60)) << state();
            EXPECT_TRUE(desktop.Items().empty());
        }
        if (c.panel) {
            EXPECT_TRUE(WaitFor([&] { return HoldsEmbeddedPlug(display, DefaultRootWindow(display), false); }, 60));
        }
        EXPECT_TRUE(wallpaper.Running()) << desk.Log();
        EXPECT_TRUE(wallpaper.Terminate());
        EXPECT_EQ(TempDir::Read(errors), "");
        XCloseDisplay(display);
    }
}

TEST(WallpaperProgram, TrayItemMenuLogOnEntryAndDesktopPictureWatch)
{
    ASSERT_TRUE(fs::exists(kProgram));
    if (!XvfbServer::Available())
        GTEST_SKIP() << "no Xvfb";
    SessionBus bus;
    if (!bus.Running())
        GTEST_SKIP() << "no private session bus: " << bus.Error();
    XvfbServer server({"640x480x24"});
    ASSERT_TRUE(server.Running()) << server.Error();
    WallpaperDesk desk(server.DisplayName(), bus.Address());
    FakeDesktopServices desktop(bus.Address());
    ASSERT_EQ(desktop.Error(), "");

    Child wallpaper;
    ASSERT_TRUE(wallpaper.Start({"/w", "/a"}, desk.temp.Path()));

    // The log-on entry, under the product's name.
    ASSERT_TRUE(WaitFor([&] { return !wallpaper.Running() || fs::exists(desk.AutostartFile()); })) << desk.Log();
    const std::string logOnEntry = TempDir::Read(desk.AutostartFile());
    EXPECT_NE(logOnEntry.find("\nName=" + std::string(kWallpaperName) + "\n"), std::string::npos) << logOnEntry;
    EXPECT_NE(logOnEntry.find("Exec=" + kProgram + " /w\n"), std::string::npos) << logOnEntry;

    ASSERT_TRUE(WaitFor([&] { return !wallpaper.Running() || !desktop.Items().empty(); })) << desk.Log();
    ASSERT_TRUE(wallpaper.Running()) << desk.Log();
    const FakeDesktopServices::Item item = desktop.Items().front();

    ItemClient client(bus.Address());
    ASSERT_TRUE(client.Connected());
    const std::map<std::string, std::string> properties = client.Properties(item.service, item.path);
    ASSERT_TRUE(properties.count("Menu")) << item.service << item.path;
    EXPECT_EQ(properties.at("Title"), kWallpaperName);
    EXPECT_EQ(properties.at("Status"), "Active");
    const std::string menuPath = properties.at("Menu");

    std::vector<ItemClient::MenuEntry> menu;
    auto entry = [&](const std::string& label) {
        menu = client.Menu(item.service, menuPath);
        const ItemClient::MenuEntry* found = FindEntry(menu, label);
        return found ? *found : ItemClient::MenuEntry{};
    };
    // The menu is rebuilt whenever its state changes: a click may just miss
    // the entry it read; it is read again then.
    auto click = [&](const std::string& label) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const ItemClient::MenuEntry found = entry(label);
            if (found.id != 0 && client.Click(item.service, menuPath, found.id, attempt == 4))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    };
    const std::function<bool()> running = [&] { return entry("Stop").enabled && !entry("Start").enabled; };

    // Once the town has loaded the wallpaper runs, and the menu says so.
    ASSERT_TRUE(WaitFor([&] { return !wallpaper.Running() || running(); })) << desk.Log();
    std::vector<std::string> labels;
    for (const ItemClient::MenuEntry& e : client.Menu(item.service, menuPath))
        labels.push_back(e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Start", "Stop", "Restart", "Enable sounds", "Enable music",
                                                "Settings...", "Start at log-in", "Exit"}));
    // "/a" switched the log-on start on; sounds and music are off by default.
    EXPECT_EQ(entry("Start at log-in").toggleState, 1);
    EXPECT_EQ(entry("Enable sounds").toggleState, 0);
    EXPECT_EQ(entry("Enable music").toggleState, 0);

    // The menu's item switches the log-on start off, and on again.
    ASSERT_TRUE(click("Start at log-in"));
    ASSERT_TRUE(WaitFor([&] { return !fs::exists(desk.AutostartFile()); }, 30)) << desk.Log();
    EXPECT_TRUE(WaitFor([&] { return entry("Start at log-in").toggleState == 0; }, 30));
    ASSERT_TRUE(click("Start at log-in"));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(desk.AutostartFile()); }, 30)) << desk.Log();

    // Stop from the menu: Start becomes the choice.
    ASSERT_TRUE(click("Stop"));
    ASSERT_TRUE(WaitFor([&] { return entry("Start").enabled; }, 30));

    // A background setter publishes a new desktop picture while the wallpaper
    // is stopped: noted, nothing said, and a later start keeps running.
    Display* display = XOpenDisplay(server.DisplayName().c_str());
    ASSERT_NE(display, nullptr);
    const Atom rootPicture = XInternAtom(display, "_XROOTPMAP_ID", False);
    auto publishPicture = [&] {
        Pixmap picture = XCreatePixmap(display, DefaultRootWindow(display), 8, 8, 24);
        XChangeProperty(display, DefaultRootWindow(display), rootPicture, XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&picture), 1);
        XSync(display, False);
    };
    publishPicture();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(click("Start"));
    ASSERT_TRUE(WaitFor(running, 30));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(running());
    EXPECT_TRUE(desktop.Notifications().empty());

    // Published while it runs: it stops and says so once.
    publishPicture();
    EXPECT_TRUE(WaitFor([&] { return entry("Start").enabled; }, 30));
    EXPECT_TRUE(WaitFor([&] { return !desktop.Notifications().empty(); }, 30));
    EXPECT_EQ(desktop.Notifications(),
              std::vector<std::string>{std::string(kWallpaperName) + ": Wallpaper has been stopped."});
    XCloseDisplay(display);

    // Exit from the menu ends the program cleanly.
    ASSERT_TRUE(click("Exit"));
    ASSERT_TRUE(WaitFor([&] { return !wallpaper.Running(); }, 60)) << desk.Log();
    EXPECT_TRUE(WIFEXITED(wallpaper.status)) << wallpaper.status;
    EXPECT_NE(desk.Log().find("FinalCleanup"), std::string::npos) << desk.Log();
}

// A wallpaper started with the default settings plays its sounds muted; the
// tray's "Enable sounds" makes them heard at once, as the wave writer that
// stands in for the loudspeakers records.
TEST(WallpaperProgram, TheTraysSoundSwitchIsHeardOnAWallpaperStartedWithDefaults)
{
    ASSERT_TRUE(fs::exists(kProgram));
    if (!XvfbServer::Available())
        GTEST_SKIP() << "no Xvfb";
    SessionBus bus;
    if (!bus.Running())
        GTEST_SKIP() << "no private session bus: " << bus.Error();
    XvfbServer server({"640x480x24"});
    ASSERT_TRUE(server.Running()) << server.Error();
    WallpaperDesk desk(server.DisplayName(), bus.Address());
    const fs::path wav = desk.temp.Path() / "out.wav";
    const fs::path conf = desk.temp.Write("alsoft.conf", "[general]\ndrivers = wave\nsample-type = int16\n"
                                                         "channels = stereo\nfrequency = 44100\n"
                                                         "[wave]\nfile = " + wav.string() + "\n");
    ScopedEnv alsoft{"ALSOFT_CONF", conf.string()};
    ScopedEnv drivers{"ALSOFT_DRIVERS", std::nullopt};
    FakeDesktopServices desktop(bus.Address());
    ASSERT_EQ(desktop.Error(), "");

    Child wallpaper;
    ASSERT_TRUE(wallpaper.Start({"/w"}, desk.temp.Path()));
    ASSERT_TRUE(WaitFor([&] { return !wallpaper.Running() || !desktop.Items().empty(); })) << desk.Log();
    ASSERT_TRUE(wallpaper.Running()) << desk.Log();
    const FakeDesktopServices::Item item = desktop.Items().front();
    ItemClient client(bus.Address());
    ASSERT_TRUE(client.Connected());
    const std::string menuPath = client.Properties(item.service, item.path)["Menu"];
    ASSERT_FALSE(menuPath.empty());
    auto entry = [&](const std::string& label) {
        const std::vector<ItemClient::MenuEntry> menu = client.Menu(item.service, menuPath);
        const ItemClient::MenuEntry* found = FindEntry(menu, label);
        return found ? *found : ItemClient::MenuEntry{};
    };
    ASSERT_TRUE(WaitFor([&] { return !wallpaper.Running() || entry("Stop").enabled; })) << desk.Log();
    ASSERT_TRUE(wallpaper.Running()) << desk.Log();
    ASSERT_EQ(entry("Enable sounds").toggleState, 0);
    ASSERT_TRUE(fs::exists(wav)) << desk.Log();

    const double before = LevelOver(wav, 4.0);
    // The menu is rebuilt whenever its state changes; a click that missed (on
    // an entry gone) is repeated, but not one the tray took: on a busy machine
    // its check mark can be slow to show, and a second click would switch the
    // sounds off again.
    bool clicked = false;
    ASSERT_TRUE(WaitFor([&] {
        const ItemClient::MenuEntry sounds = entry("Enable sounds");
        if (sounds.toggleState == 1)
            return true;
        if (!clicked && sounds.id != 0)
            clicked = client.Click(item.service, menuPath, sounds.id, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return entry("Enable sounds").toggleState == 1;
    }, 30));
    // The check mark flips in the tray at once, but the program takes the
    // click up only when the scene has loaded, which a busy machine can stretch
    // past a minute: the sounds are measured once it logs having done so.
    const std::string acted = "Tray menu: Enable sounds\n";
    const auto checked = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return !wallpaper.Running() || desk.Log().find(acted) != std::string::npos; }, 180))
        << "the wallpaper never took up the click on \"Enable sounds\"\n" << desk.Log();
    ASSERT_TRUE(wallpaper.Running()) << desk.Log();
    std::cout << "the click was taken up "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - checked).count()
              << " s after the check mark\n";
    // The town plays its sounds as its frames go; the first frames after the
    // load can take seconds each on a busy machine, so the level is read in
    // turns until it is heard, or a minute has passed.
    double after = 0.0;
    std::ostringstream levels;
    WaitFor([&] {
        after = LevelOver(wav, 4.0);
        levels << " " << after;
        return !wallpaper.Running() || after > 0.005;
    }, 60);
    std::cout << "wave writer level: " << before << " before, " << after << " after \"Enable sounds\" (read in turns:"
              << levels.str() << ")\n";
    EXPECT_GE(before, 0.0) << desk.Log();
    EXPECT_LT(before, 0.001);
    EXPECT_GT(after, 0.005);
    EXPECT_NE(desk.Log().find("Tray menu: Enable sounds\n"), std::string::npos) << desk.Log();
    EXPECT_TRUE(wallpaper.Terminate());
}

TEST(WallpaperProgram, RendersNothingWhileTheScreensaverRunsAndGoesOnAfter)
{
    ASSERT_TRUE(fs::exists(kProgram));
    if (!XvfbServer::Available())
        GTEST_SKIP() << "no Xvfb";
    XvfbServer server({"640x480x24"});
    ASSERT_TRUE(server.Running()) << server.Error();
    WallpaperDesk desk(server.DisplayName(), "");
    Display* display = XOpenDisplay(server.DisplayName().c_str());
    ASSERT_NE(display, nullptr);

    Child wallpaper;
    ASSERT_TRUE(wallpaper.Start({"/w"}, desk.temp.Path()));
    // The town moves on the desktop.
    ASSERT_TRUE(WaitFor([&] {
        return !wallpaper.Running() ||
               (desk.Log().find("Total video memory used") != std::string::npos && ScreenMoves(display));
    })) << desk.Log();
    ASSERT_TRUE(wallpaper.Running()) << desk.Log();
    EXPECT_GT(wallpaper.CpuShare(2.0), 0.05);

    Child screensaver;
    ASSERT_TRUE(screensaver.Start({}, desk.temp.Path()));
    // Paused: below one per cent of a processor while the screensaver runs.
    double share = 1.0;
    EXPECT_TRUE(WaitFor([&] {
        share = wallpaper.CpuShare(3.0);
        return share < 0.01 || !screensaver.Running();
    }, 120)) << share;
    EXPECT_LT(share, 0.01);
    EXPECT_TRUE(screensaver.Running()) << "the screensaver ended early";
    EXPECT_TRUE(wallpaper.Running());

    // The screensaver ends: the wallpaper draws again.
    ASSERT_TRUE(screensaver.Terminate());
    EXPECT_TRUE(WaitFor([&] { return !wallpaper.Running() || ScreenMoves(display); }, 60));
    ASSERT_TRUE(wallpaper.Running());
    EXPECT_GT(wallpaper.CpuShare(2.0), 0.05);

    EXPECT_TRUE(wallpaper.Terminate());
    XCloseDisplay(display);
}

} // namespace wallpaper_program_test
