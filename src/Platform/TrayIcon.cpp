#include "Platform/TrayIcon.h"

#include "Platform/AtomicFile.h"
#include "Platform/Folders.h"
#include "Platform/PlatformLog.h"
#include "Platform/X11Local.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace Platform {

namespace {

constexpr const char* kIconName = "brindlecourt-tray";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// How long after making the item it is first checked to have reached the
// watcher; each later check waits twice as long, and after kRegistrationChecks
// checks the icon goes to the XEmbed tray instead.
constexpr guint kFirstRegistrationCheckMs = 1000;
constexpr int kRegistrationChecks = 4;
// How long an XEmbed icon made after that has to be taken in by a tray.
constexpr guint kEmbeddingWaitMs = 5000;

// Where an indicator keeps its XEmbed stand-in, and whether that stand-in is
// this file's own (made after the item failed to register) rather than the
// library's (made when no watcher runs).
constexpr const char* kXEmbedIconKey = "brindlecourt-xembed-icon";
constexpr const char* kOwnXEmbedIconKey = "brindlecourt-xembed-icon-own";

thread_local bool t_OnTrayThread = false;

// The tray libraries' own complaints (no session bus, say) belong in the
// program's log, not on the terminal or in the session's error file.
void LogTrayLibraryMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer)
{
    const char* kind = (level & G_LOG_LEVEL_CRITICAL) ? "critical" : (level & G_LOG_LEVEL_WARNING) ? "warning" : "note";
    LogMessage("TRAY: %s %s: %s\n", domain ? domain : "(library)", kind, message ? message : "");
}

// GIO's complaints are the tray library's when they come from the tray thread
// (the library misusing GDBus); from anywhere else, and GIO's debugging notes
// (shown only when G_MESSAGES_DEBUG asks), keep GLib's default handling.
void LogTrayThreadMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data)
{
    const auto complaints = G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE;
    if (t_OnTrayThread && (level & complaints))
        LogTrayLibraryMessage(domain, level, message, data);
    else
        g_log_default_handler(domain, level, message, nullptr);
}

void RouteTrayLibraryMessages()
{
    static std::once_flag s_Routed;
    std::call_once(s_Routed, [] {
        const auto levels = GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
        for (const char* domain : {"libayatana-appindicator", "LIBDBUSMENU-GLIB", "LIBDBUSMENU-GTK"})
            g_log_set_handler(domain, levels, LogTrayLibraryMessage, nullptr);
        g_log_set_handler("GLib-GIO", levels, LogTrayThreadMessage, nullptr);
    });
}

// The XEmbed stand-in for desktops without a StatusNotifier host (a tint2 or
// stalonetray panel). The library's own stand-in names its GtkStatusIcon
// right after making it; but a new status icon is shown (realized) at once,
// and naming a realized icon makes GTK unrealize its tray window and realize
// it again while the tray's embedding of the first is under way, after which
// GDK thaws updates on a window it never froze ("gdk_window_thaw_toplevel_
// updates: assertion ... failed" on every start under an XEmbed tray). This
// one leaves the name alone: the tray window keeps the program's own class.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void PopUpTrayMenu(GtkStatusIcon* icon, guint button, guint time, gpointer indicator)
{
    if (GtkMenu* menu = app_indicator_get_menu(APP_INDICATOR(indicator)))
        gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
}

void ActivateTrayIcon(GtkStatusIcon* icon, gpointer indicator)
{
    PopUpTrayMenu(icon, 1, gtk_get_current_event_time(), indicator);
}

void FollowTrayStatus(AppIndicator* indicator, const gchar*, gpointer icon)
{
    gtk_status_icon_set_visible(GTK_STATUS_ICON(icon),
                                app_indicator_get_status(indicator) != APP_INDICATOR_STATUS_PASSIVE);
}

GtkStatusIcon* NewXEmbedIcon(AppIndicator* indicator)
{
    GtkStatusIcon* icon = gtk_status_icon_new();
    if (const gchar* title = app_indicator_get_title(indicator))
        gtk_status_icon_set_title(icon, title);
    const gchar* name = app_indicator_get_icon(indicator);
    const gchar* folder = app_indicator_get_icon_theme_path(indicator);
    const std::string file = folder && name ? std::string(folder) + "/" + name + ".svg" : std::string();
    if (!file.empty() && access(file.c_str(), R_OK) == 0)
        gtk_status_icon_set_from_file(icon, file.c_str());
    else if (name)
        gtk_status_icon_set_from_icon_name(icon, name);
    g_signal_connect(icon, "activate", G_CALLBACK(ActivateTrayIcon), indicator);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(PopUpTrayMenu), indicator);
    g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(FollowTrayStatus), icon);
    FollowTrayStatus(indicator, nullptr, icon);
    g_object_set_data(G_OBJECT(indicator), kXEmbedIconKey, icon);
    return icon;
}

GtkStatusIcon* XEmbedIconOf(AppIndicator* indicator)
{
    return static_cast<GtkStatusIcon*>(g_object_get_data(G_OBJECT(indicator), kXEmbedIconKey));
}

// The library's fallback. Where this file already made a stand-in, the
// library takes that one over instead of showing a second icon.
GtkStatusIcon* MakeXEmbedIcon(AppIndicator* indicator)
{
    if (GtkStatusIcon* own = XEmbedIconOf(indicator)) {
        g_object_set_data(G_OBJECT(indicator), kOwnXEmbedIconKey, nullptr);
        return own;
    }
    LogMessage("TRAY: no StatusNotifier host; the icon sits in the XEmbed tray\n");
    return NewXEmbedIcon(indicator);
}

void DropXEmbedIcon(AppIndicator* indicator, GtkStatusIcon* icon)
{
    g_signal_handlers_disconnect_by_func(indicator, reinterpret_cast<gpointer>(FollowTrayStatus), icon);
    g_object_set_data(G_OBJECT(indicator), kXEmbedIconKey, nullptr);
    g_object_set_data(G_OBJECT(indicator), kOwnXEmbedIconKey, nullptr);
    gtk_status_icon_set_visible(icon, FALSE);
    g_object_unref(icon);
}

G_GNUC_END_IGNORE_DEPRECATIONS

// AppIndicator with the stand-in above.
GType TrayIndicatorType()
{
    static const GType s_Type = g_type_register_static_simple(
        APP_INDICATOR_TYPE, "BrindlecourtTrayIndicator", sizeof(AppIndicatorClass),
        [](gpointer klass, gpointer) {
            auto* indicatorClass = static_cast<AppIndicatorClass*>(klass);
            indicatorClass->fallback = MakeXEmbedIcon;
            indicatorClass->unfallback = DropXEmbedIcon;
        },
        sizeof(AppIndicator), nullptr, GTypeFlags(0));
    return s_Type;
}

enum class WatcherState
{
    Running,
    Absent,   // or no session bus at all
    Unknown,  // the bus did not answer in time
};

WatcherState AskForWatcher()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return WatcherState::Absent;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply)
        return WatcherState::Unknown;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned ? WatcherState::Running : WatcherState::Absent;
}

class StatusNotifierIcon final : public TrayIcon
{
public:
    explicit StatusNotifierIcon(TrayCommandHandler onCommand) : m_OnCommand(std::move(onCommand)) {}
    ~StatusNotifierIcon() override { Remove(); }

    bool Add(const std::string& tip, const std::string& iconSvg) override
    {
        if (m_Thread.joinable())
            return true;
        const std::filesystem::path folder = GetRuntimeFolder() / "icons";
        if (!CreatePrivateFolder(folder) || !WriteFileAtomically(folder / (std::string(kIconName) + ".svg"), iconSvg))
            LogMessage("TRAY: the icon picture could not be written; the desktop shows its own\n");
        std::promise<bool> started;
        std::future<bool> result = started.get_future();
        m_Thread = std::thread([this, tip, folder, &started] { Run(tip, folder.string(), started); });
        if (!result.get()) {
            m_Thread.join();
            return false;
        }
        return true;
    }

    void SetMenu(const std::vector<TrayMenuEntry>& entries) override
    {
        m_Entries = entries;
        if (m_Thread.joinable())
            Invoke([this, entries] { BuildMenu(entries); });
    }

    void ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) override
    {
        if (m_Thread.joinable())
            Invoke([title, text, timeoutMs] { Notify(title, text, timeoutMs); });
    }

    void Remove() override
    {
        if (!m_Thread.joinable())
            return;
        Invoke([this] {
            if (m_Indicator)
                app_indicator_set_status(m_Indicator, APP_INDICATOR_STATUS_PASSIVE);
            gtk_main_quit();
        });
        m_Thread.join();
    }

    bool IsShown() const override { return m_Thread.joinable(); }

private:
    // Runs fn on the tray thread.
    static void Invoke(std::function<void()> fn)
    {
        auto* heap = new std::function<void()>(std::move(fn));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    void Run(const std::string& tip, const std::string& iconFolder, std::promise<bool>& started)
    {
        t_OnTrayThread = true;
        // Owning the default context from the start makes every Invoke from
        // the main thread queue its work here instead of running it there.
        g_main_context_acquire(nullptr);
        if (!gtk_init_check(nullptr, nullptr)) {
            LogMessage("TRAY: no display for the tray icon; the wallpaper runs without it\n");
            g_main_context_release(nullptr);
            started.set_value(false);
            return;
        }
        RouteTrayLibraryMessages();
        Local::InstallX11IOErrorHandler();
        m_Tip = tip;
        m_IconFolder = iconFolder;
        m_MenuEntries = m_Entries;
        m_ChecksLeft = kRegistrationChecks;
        m_CheckDelayMs = kFirstRegistrationCheckMs;
        MakeIndicator();
        started.set_value(true);
        gtk_main();
        DropIndicator();
        while (gtk_events_pending())
            gtk_main_iteration();
        g_main_context_release(nullptr);
    }

    // Registration. The library starts fetching the session bus and watching
    // the watcher's name at once, and when the name's answer comes first it
    // makes its watcher proxy without a connection (a GLib-GIO critical) and
    // never registers the item; nothing in it tries again. So the item is
    // checked a while after it is made, and made again while a watcher runs
    // and the library has no proxy for it: a new indicator finds the bus
    // already there and wins the race.

    void MakeIndicator()
    {
        m_Indicator = APP_INDICATOR(g_object_new(TrayIndicatorType(), "id", kIconName, "category",
                                                 "ApplicationStatus", "icon-name", kIconName, nullptr));
        m_Registered = false;
        g_signal_connect(m_Indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(OnConnectionChanged), this);
        app_indicator_set_icon_theme_path(m_Indicator, m_IconFolder.c_str());
        app_indicator_set_title(m_Indicator, m_Tip.c_str());
        BuildMenu(m_MenuEntries);
        app_indicator_set_status(m_Indicator, APP_INDICATOR_STATUS_ACTIVE);
        m_CheckSource = g_timeout_add(m_CheckDelayMs, OnCheckTime, this);
    }

    // Takes the item off the bus. An indicator that lost the race keeps a
    // reference the library took for a proxy it never made, so an unref alone
    // would leave its object path taken: it is disposed outright. Its menu
    // server is let go first, since the library's dispose releases that
    // without forgetting it and would release it again at the last unref.
    void DropIndicator()
    {
        ClearSource(m_CheckSource);
        ClearSource(m_EmbeddingSource);
        if (!m_Indicator)
            return;
        g_signal_handlers_disconnect_by_data(m_Indicator, this);
        app_indicator_set_status(m_Indicator, APP_INDICATOR_STATUS_PASSIVE);
        if (g_object_get_data(G_OBJECT(m_Indicator), kOwnXEmbedIconKey))
            DropXEmbedIcon(m_Indicator, XEmbedIconOf(m_Indicator));
        g_object_set(m_Indicator, "dbus-menu-server", nullptr, nullptr);
        g_object_run_dispose(G_OBJECT(m_Indicator));
        g_object_unref(m_Indicator);
        m_Indicator = nullptr;
    }

    static void OnConnectionChanged(AppIndicator* indicator, gboolean connected, gpointer data)
    {
        auto* self = static_cast<StatusNotifierIcon*>(data);
        if (connected && !self->m_Registered) {
            LogMessage("TRAY: the item reached the StatusNotifier watcher\n");
            // A stand-in this file made after giving up is not wanted beside the item.
            if (g_object_get_data(G_OBJECT(indicator), kOwnXEmbedIconKey))
                DropXEmbedIcon(indicator, XEmbedIconOf(indicator));
        }
        self->m_Registered = connected;
    }

    static gboolean OnCheckTime(gpointer data)
    {
        auto* self = static_cast<StatusNotifierIcon*>(data);
        self->m_CheckSource = 0;
        self->CheckRegistration();
        return G_SOURCE_REMOVE;
    }

    void CheckRegistration()
    {
        // Registered, or the library already fell back to the XEmbed tray.
        if (m_Registered || XEmbedIconOf(m_Indicator))
            return;
        // Without a watcher the library shows the XEmbed icon itself, and it
        // registers with a watcher that comes later: its name watch has the
        // connection by then.
        const WatcherState watcher = AskForWatcher();
        if (watcher == WatcherState::Absent)
            return;
        const guint waitedMs = m_CheckDelayMs;
        m_CheckDelayMs *= 2;
        if (--m_ChecksLeft <= 0) {
            FallBackToXEmbed();
            return;
        }
        gboolean proxied = FALSE;
        g_object_get(m_Indicator, "connected", &proxied, nullptr);
        if (watcher == WatcherState::Running && !proxied) {
            LogMessage("TRAY: a StatusNotifier watcher runs but the item has not reached it %u ms after it was made; "
                       "making the item again\n",
                       waitedMs);
            DropIndicator();
            MakeIndicator();
            return;
        }
        // The registration is under way, or the bus was too busy to answer.
        m_CheckSource = g_timeout_add(m_CheckDelayMs, OnCheckTime, this);
    }

    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    void FallBackToXEmbed()
    {
        LogMessage("TRAY: the item never reached the StatusNotifier watcher; the icon goes to the XEmbed tray\n");
        NewXEmbedIcon(m_Indicator);
        g_object_set_data(G_OBJECT(m_Indicator), kOwnXEmbedIconKey, GINT_TO_POINTER(1));
        m_EmbeddingSource = g_timeout_add(kEmbeddingWaitMs, [](gpointer data) -> gboolean {
            auto* self = static_cast<StatusNotifierIcon*>(data);
            self->m_EmbeddingSource = 0;
            GtkStatusIcon* icon = XEmbedIconOf(self->m_Indicator);
            if (!self->m_Registered && (!icon || !gtk_status_icon_is_embedded(icon)))
                LogMessage("TRAY: no XEmbed tray took the icon either; the wallpaper runs without a tray icon\n");
            return G_SOURCE_REMOVE;
        }, this);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS

    static void ClearSource(guint& source)
    {
        if (source)
            g_source_remove(source);
        source = 0;
    }

    struct ItemData
    {
        StatusNotifierIcon* self;
        int id;
    };

    void BuildMenu(const std::vector<TrayMenuEntry>& entries)
    {
        m_MenuEntries = entries;
        if (!m_Indicator)
            return;
        GtkWidget* menu = gtk_menu_new();
        for (const TrayMenuEntry& entry : entries) {
            GtkWidget* item = nullptr;
            if (entry.id == 0) {
                item = gtk_separator_menu_item_new();
            } else if (entry.checkable) {
                item = gtk_check_menu_item_new_with_label(entry.text.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
            } else {
                item = gtk_menu_item_new_with_label(entry.text.c_str());
            }
            gtk_widget_set_sensitive(item, entry.enabled);
            if (entry.id != 0) {
                // Connected after the check state is set, so only the user's choice reports.
                g_signal_connect_data(
                    item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                        const ItemData* d = static_cast<const ItemData*>(data);
                        if (d->self->m_OnCommand)
                            d->self->m_OnCommand(d->id);
                    }),
                    new ItemData{this, entry.id}, [](gpointer data, GClosure*) { delete static_cast<ItemData*>(data); },
                    GConnectFlags(0));
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        }
        gtk_widget_show_all(menu);
        app_indicator_set_menu(m_Indicator, GTK_MENU(menu));
    }

    static void Notify(const std::string& title, const std::string& text, int timeoutMs)
    {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus) {
            LogMessage("TRAY: no session bus for the message \"%s\"\n", text.c_str());
            g_clear_error(&error);
            return;
        }
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "Notify",
                               g_variant_new("(susssasa{sv}i)", "Brindlecourt", 0u, kIconName, title.c_str(),
                                             text.c_str(), &actions, &hints, timeoutMs),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
        g_object_unref(bus);
    }

    TrayCommandHandler m_OnCommand;
    std::thread m_Thread;
    std::vector<TrayMenuEntry> m_Entries;  // main thread's copy, for the first build
    // Tray thread only from here on.
    AppIndicator* m_Indicator = nullptr;
    std::string m_Tip;
    std::string m_IconFolder;
    std::vector<TrayMenuEntry> m_MenuEntries;  // the menu shown, for an indicator made again
    bool m_Registered = false;                 // the watcher took the current item
    int m_ChecksLeft = 0;
    guint m_CheckDelayMs = 0;
    guint m_CheckSource = 0;
    guint m_EmbeddingSource = 0;
};

} // namespace

std::unique_ptr<TrayIcon> CreateStatusNotifierIcon(TrayCommandHandler onCommand)
{
    return std::make_unique<StatusNotifierIcon>(std::move(onCommand));
}

} // namespace Platform
