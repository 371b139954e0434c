// The notification-area icon of the wallpaper, its menu and its balloon
// messages.
//
// Implemented: a StatusNotifierItem through libayatana-appindicator3 (which
// falls back to an XEmbed tray icon where no item host runs), with a GTK menu
// of plain, check and separator entries. An item that has not reached a
// running watcher shortly after it was made is made again, and after a few
// such tries (about 15 s) the icon goes to the XEmbed tray; the log says so,
// and says when no tray takes the icon at all. GTK runs on a thread of its own that
// nothing else in the program touches; the menu's choice reaches the program
// only through the command handler, called on that thread, which must just
// post the command to the main thread. Balloons are desktop notifications
// (org.freedesktop.Notifications over the session bus).
// The desktop shows the menu itself, so there is no "menu dismissed" event
// and the menu is kept up to date by SetMenu whenever its state changes.
// Not implemented: tooltips beyond the item's title, icon clicks other than
// the menu.
//
// Threads: every member is called from the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

struct TrayMenuEntry
{
    int id = 0;               // 0: a separator
    std::string text;
    bool enabled = true;      // false: shown grayed
    bool checkable = false;
    bool checked = false;
};

class TrayIcon
{
public:
    virtual ~TrayIcon() = default;

    // Shows the icon with the tip text and the icon picture (SVG text).
    // False (logged "TRAY: ...") when there is no display to show it on.
    virtual bool Add(const std::string& tip, const std::string& iconSvg) = 0;
    // Replaces the whole menu.
    virtual void SetMenu(const std::vector<TrayMenuEntry>& entries) = 0;
    // A passing message at the icon, for about timeoutMs milliseconds.
    virtual void ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) = 0;
    // Takes the icon away; Add may show it again.
    virtual void Remove() = 0;
    virtual bool IsShown() const = 0;
};

// Called with the chosen entry's id, on the tray's own thread.
using TrayCommandHandler = std::function<void(int id)>;

std::unique_ptr<TrayIcon> CreateStatusNotifierIcon(TrayCommandHandler onCommand);

} // namespace Platform
