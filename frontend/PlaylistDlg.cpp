/*
 * Keeps the playlist dialog's entries in a CPlaylist, in the same order as the items of the view's
 * list. OnInitDialog reads and parses the stored text and fills the view; adding and removing
 * change the view and the list together; OnOk writes the list back to the store. OnInitDialog must
 * run before any handler, since every handler goes through the view pointer it stores.
 */
#include "PlaylistDlg.h"

#include "DialogLanguage.h"

#include "Utils/Localizer.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"

namespace FrontEnd {

CPlaylistDlg::CPlaylistDlg(std::string keyPath) : m_KeyPath(std::move(keyPath)) {}

std::vector<CPlaylistView::FileFilter> CPlaylistDlg::FileFilters()
{
    return {
        {Tr("All supported files") + " (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)",
         "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid"},
        {Tr("Playlist Files") + " (*.m3u,*.pls)", "*.m3u;*.pls"},
        {"MP3 (*.mp3)", "*.mp3"},
        {"Windows Media Audio (*.wma)", "*.wma"},
        {"Advanced Audio Coding (*.aac)", "*.aac"},
        {"Ogg Vorbis (*.ogg)", "*.ogg"},
        {"Advanced Audio Coding (*.m4a)", "*.m4a"},
        {"FLAC (*.flac)", "*.flac"},
        {"Windows Audio File (*.wav)", "*.wav"},
        {"MIDI File (*.mid)", "*.mid"},
    };
}

void CPlaylistDlg::OnInitDialog(CPlaylistView& view)
{
    m_pView = &view;
    std::string stored;
    // A failed read is treated as an empty stored list.
    if (FAILED(RegReadString(HKEY_LOCAL_MACHINE, m_KeyPath, "PlayList", stored, IsWow64())))
        stored.clear();
    // Reset, so that a second OnInitDialog does not append to an earlier list.
    m_Playlist = CPlaylist();
    m_Playlist.Parse("", stored);
    for (std::size_t i = 0; i < m_Playlist.GetCount(); ++i)
        view.InsertItem(static_cast<int>(i), m_Playlist.GetEntry(i));
    // TranslateDialog uses the selected text block; this dialog shares the settings dialog's
    // block.
    g_Localizer.SelectTextBlock("Screensaver Settings Dialog");
    TranslateDialog(view);
}

bool CPlaylistDlg::OnCommand(int id)
{
    switch (id) {
    case kIdPlaylistAdd: OnAdd(); return true;
    case kIdPlaylistRemove: OnRemove(); return true;
    case kIdCancel: m_pView->EndDialog(kResultCancel); return true;
    case kIdOk: OnOk(); return true;
    default: return false;
    }
}

void CPlaylistDlg::OnClose()
{
    m_pView->EndDialog(kResultCancel);
}

bool CPlaylistDlg::OnAdd()
{
    const std::vector<std::string> chosen = m_pView->ChooseFiles(FileFilters());
    for (const std::string& path : chosen)
        AddPlaylistFile(path);
    // True whenever at least one file was chosen, even if every one was refused.
    return !chosen.empty();
}

void CPlaylistDlg::AppendEntry(const std::string& entry)
{
    // Inserting at the current count before Add keeps item i and entry i the same entry.
    m_pView->InsertItem(static_cast<int>(m_Playlist.GetCount()), entry);
    m_Playlist.Add(entry);
}

bool CPlaylistDlg::AddPlaylistFile(const std::string& path)
{
    if (path.find_first_of("\r\n") != std::string::npos) {
        LogPrintf(&g_Log, "PLAYLIST: a file name with a line break cannot be listed; not added\n");
        return false;
    }
    // A case-sensitive suffix test with no dot required: "mix.m3u" is expanded, while "mix.M3U" is
    // added as a plain path.
    if (path.size() >= 3 && path.compare(path.size() - 3, 3, "m3u") == 0) {
        CPlaylist playlist;
        // The loaded entries are appended in the playlist's order; a playlist that yields none
        // adds nothing but still returns true.
        playlist.Load(path);
        for (std::size_t i = 0; i < playlist.GetCount(); ++i)
            AppendEntry(playlist.GetEntry(i));
        return true;
    }
    AppendEntry(path);
    return true;
}

void CPlaylistDlg::OnRemove()
{
    if (m_pView->GetSelectedCount() == 0)
        return;
    // GetItemCount is read again on each pass, because deletions shrink the list.
    for (int i = 0; i < m_pView->GetItemCount(); ++i) {
        if (!m_pView->IsItemSelected(i))
            continue;
        m_pView->DeleteItem(i);
        if (static_cast<std::size_t>(i) < m_Playlist.GetCount())
            m_Playlist.Remove(static_cast<std::size_t>(i));
        // After item i is deleted, the next item moves to i, so i steps back to check it. Example:
        // with items 0 to 3 and items 1 and 2 selected, item 1 is deleted, the former item 2 is
        // rechecked at 1 and deleted, and then 1 holds the former item 3.
        --i;
    }
}

bool CPlaylistDlg::OnOk()
{
    std::string text;
    // Serialises the entries into the same text format that OnInitDialog parses.
    m_Playlist.ToText(text);
    if (FAILED(RegWriteString(HKEY_LOCAL_MACHINE, m_KeyPath, "PlayList", text, IsWow64()))) {
        LogPrintf(&g_Log, "PLAYLIST: the playlist could not be stored\n");
        m_pView->ShowError(Tr("Error!"), SaveFailureText());
        return false;
    }
    m_pView->EndDialog(kResultOk);
    return true;
}

} // namespace FrontEnd
