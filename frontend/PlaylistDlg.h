// CPlaylistDlg: the playlist dialog's logic.
//
// Shows the stored playlist (the raw text value "PlayList" of the product
// key, each entry followed by "\n"), adds files and the entries of ".m3u"
// playlists chosen in the open-file dialog, removes the selected entries,
// and on OK stores the list at once, whatever the settings dialog does
// afterwards. Entries whose files are gone are dropped when the dialog
// opens. The list view always shows the entries in order, so an item's
// index is its entry's index.
//
// Main thread only.
#pragma once

#include "DialogView.h"

#include "Utils/Playlist.h"

#include <string>
#include <vector>

namespace FrontEnd {

class CPlaylistDlg
{
public:
    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 0;

    // keyPath: the settings key the list is stored under.
    explicit CPlaylistDlg(std::string keyPath);

    // Reads and shows the stored list and translates the dialog (in the
    // language already selected).
    void OnInitDialog(CPlaylistView& view);
    // A button of the dialog; false for ids it does not handle.
    bool OnCommand(int id);
    // The close box: ends like Cancel, storing nothing.
    void OnClose();

    // Runs the open-file dialog and adds every chosen file. False when
    // nothing was chosen.
    bool OnAdd();
    // Adds one chosen file: the entries of a playlist whose name ends in
    // "m3u", else the path itself. A path holding a line break is refused
    // (logged): the stored list keeps one entry per line.
    bool AddPlaylistFile(const std::string& path);
    // Removes every selected entry.
    void OnRemove();
    // Stores the list and ends the dialog. When the store cannot be written
    // the error box is shown and the dialog stays open, so the list is not
    // lost; false then.
    bool OnOk();

    const CPlaylist& Entries() const { return m_Playlist; }

    // The open-file dialog's filters, translated, "All supported files" first.
    static std::vector<CPlaylistView::FileFilter> FileFilters();

private:
    void AppendEntry(const std::string& entry);

    std::string m_KeyPath;
    CPlaylistView* m_pView = nullptr;
    CPlaylist m_Playlist;
};

} // namespace FrontEnd
