#include "Platform/TrayIcon.h"

#include "Platform/AtomicFile.h"
#include "Platform/Folders.h"
#include "Platform/PlatformLog.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <future>
#include <thread>

namespace Platform {

namespace {

constexpr const char* kIconName = "brindlecourt-tray";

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
        m_Indicator = app_indicator_new(kIconName, kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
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
