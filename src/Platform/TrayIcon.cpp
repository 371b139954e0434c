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

// The tray libraries' own complaints (no session bus, say) belong in the
// program's log, not on the terminal or in the session's error file.
void LogTrayLibraryMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer)
{
    const char* kind = (level & G_LOG_LEVEL_CRITICAL) ? "critical" : (level & G_LOG_LEVEL_WARNING) ? "warning" : "note";
    LogMessage("TRAY: %s %s: %s\n", domain ? domain : "(library)", kind, message ? message : "");
}

void RouteTrayLibraryMessages()
{
    static std::once_flag s_Routed;
    std::call_once(s_Routed, [] {
        const auto levels = GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
        for (const char* domain : {"libayatana-appindicator", "LIBDBUSMENU-GLIB", "LIBDBUSMENU-GTK"})
            g_log_set_handler(domain, levels, LogTrayLibraryMessage, nullptr);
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

GtkStatusIcon* MakeXEmbedIcon(AppIndicator* indicator)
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
    LogMessage("TRAY: no StatusNotifier host; the icon sits in the XEmbed tray\n");
    return icon;
}

void DropXEmbedIcon(AppIndicator* indicator, GtkStatusIcon* icon)
{
    g_signal_handlers_disconnect_by_func(indicator, reinterpret_cast<gpointer>(FollowTrayStatus), icon);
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
        m_Indicator = APP_INDICATOR(g_object_new(TrayIndicatorType(), "id", kIconName, "category",
                                                 "ApplicationStatus", "icon-name", kIconName, nullptr));
        app_indicator_set_icon_theme_path(m_Indicator, iconFolder.c_str());
        app_indicator_set_title(m_Indicator, tip.c_str());
        BuildMenu(m_Entries);
        app_indicator_set_status(m_Indicator, APP_INDICATOR_STATUS_ACTIVE);
        started.set_value(true);
        gtk_main();
        g_object_unref(m_Indicator);
        m_Indicator = nullptr;
        while (gtk_events_pending())
            gtk_main_iteration();
        g_main_context_release(nullptr);
    }

    struct ItemData
    {
        StatusNotifierIcon* self;
        int id;
    };

    void BuildMenu(const std::vector<TrayMenuEntry>& entries)
    {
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
    AppIndicator* m_Indicator = nullptr;   // tray thread only
};

} // namespace

std::unique_ptr<TrayIcon> CreateStatusNotifierIcon(TrayCommandHandler onCommand)
{
    return std::make_unique<StatusNotifierIcon>(std::move(onCommand));
}

} // namespace Platform
