// The playlist dialog's list: the stored value, adding files and ".m3u"
// playlists, removing the selection, and storing on OK.
#include "FrontEndFixture.h"
#include "PlaylistDlg.h"

#include "support/LogCapture.h"

#include <cerrno>
#include <cstring>

namespace playlist_dlg_test {

namespace {

using namespace FrontEndTest;
using namespace FrontEnd;

// Each test gets a fresh fake view and a dialog that reads and stores under the product key.
class PlaylistDlgTest : public FrontEndFixture
{
protected:
    FakePlaylistView m_View;
    CPlaylistDlg m_Dialog{kProductKey};

    // Writes a one-byte file under music/ and returns its full path; the list keeps only entries
    // whose files exist.
    std::string File(const std::string& name) { return m_Temp.Write("music/" + name, "x").string(); }
};

TEST_F(PlaylistDlgTest, OpensWithTheStoredFilesThatStillExist)
{
    const std::string a = File("a.ogg"), b = File("b.mp3");
    // The stored value holds a comment line, a blank line and a missing file; only the two
    // existing files open, and OK writes them back one per line, each ending in a newline.
    Put("PlayList", a + "\n# a comment\n\n" + (m_Temp.Path() / "gone.ogg").string() + "\n" + b + "\n");
    m_Dialog.OnInitDialog(m_View);
    EXPECT_EQ(m_View.items, (std::vector<std::string>{a, b}));
    m_Dialog.OnCommand(kIdOk);
    EXPECT_EQ(Stored("PlayList"), a + "\n" + b + "\n");
    EXPECT_EQ(m_View.endResult, CPlaylistDlg::kResultOk);
}

TEST_F(PlaylistDlgTest, MissingValueOpensEmptyAndOkStoresEmptyText)
{
    m_Dialog.OnInitDialog(m_View);
    EXPECT_TRUE(m_View.items.empty());
    m_Dialog.OnCommand(kIdOk);
    // A missing value turns into a stored empty text on OK rather than staying absent.
    EXPECT_EQ(Stored("PlayList"), "");
}

TEST_F(PlaylistDlgTest, AddingFilesAndPlaylists)
{
    const std::string a = File("a.ogg"), b = File("b.flac"), c = File("sub/c.wav");
    const std::string pls = File("radio.pls");
    // Relative entries are found beside the playlist; missing ones are dropped.
    const std::string m3u = m_Temp.Write("music/mix.m3u", "#EXTM3U\nb.flac\nmissing.ogg\n" + c + "\n").string();
    const std::string upper = m_Temp.Write("music/MIX.M3U", "b.flac\n").string();
    m_Dialog.OnInitDialog(m_View);
    m_View.nextChoice = {a, m3u, pls, upper};
    m_Dialog.OnCommand(kIdPlaylistAdd);
    // The lower-case .m3u is replaced by its entries in order, with b.flac found beside it and the
    // header line left out, while the .pls and the upper-case .M3U are listed as files themselves.
    EXPECT_EQ(m_View.items, (std::vector<std::string>{a, b, c, pls, upper}));
    EXPECT_EQ(m_Dialog.Entries().GetCount(), 5u);
    ASSERT_FALSE(m_View.lastFilters.empty());
    EXPECT_EQ(m_View.lastFilters[0].patterns, "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid");
    EXPECT_EQ(m_View.lastFilters[1].description, "Playlist Files (*.m3u,*.pls)");

    // Cancelling the open-file dialog changes nothing.
    EXPECT_FALSE(m_Dialog.OnAdd());
    EXPECT_EQ(m_View.items.size(), 5u);
}

TEST_F(PlaylistDlgTest, FileNameWithALineBreakIsRefused)
{
    m_Dialog.OnInitDialog(m_View);
    TestSupport::LogCapture log;
    // Stored entries are separated by newlines, so such a name could not be read back as one
    // entry; it is refused and logged.
    EXPECT_FALSE(m_Dialog.AddPlaylistFile("/music/two\nlines.ogg"));
    EXPECT_TRUE(m_View.items.empty());
    EXPECT_NE(log.Text().find("PLAYLIST: a file name with a line break cannot be listed"), std::string::npos);
}

TEST_F(PlaylistDlgTest, RemovesExactlyTheSelection)
{
    std::vector<std::string> files;
    for (const char* name : {"0.ogg", "1.ogg", "2.ogg", "3.ogg", "4.ogg", "5.ogg"})
        files.push_back(File(name));
    m_Dialog.OnInitDialog(m_View);
    m_View.nextChoice = files;
    m_Dialog.OnAdd();
    // Removing must take exactly these rows even though each delete shifts the later indexes down.
    m_View.selected = {1, 2, 3, 5};  // three adjacent and the last
    m_Dialog.OnCommand(kIdPlaylistRemove);
    EXPECT_EQ(m_View.items, (std::vector<std::string>{files[0], files[4]}));
    m_Dialog.OnRemove();  // nothing selected: nothing happens
    EXPECT_EQ(m_View.items.size(), 2u);
    m_Dialog.OnCommand(kIdOk);
    EXPECT_EQ(Stored("PlayList"), files[0] + "\n" + files[4] + "\n");
}

TEST_F(PlaylistDlgTest, CancelAndCloseStoreNothing)
{
    Put("PlayList", "");
    m_Dialog.OnInitDialog(m_View);
    m_View.nextChoice = {File("a.ogg")};
    m_Dialog.OnAdd();
    m_Dialog.OnCommand(kIdCancel);
    EXPECT_EQ(m_View.endResult, CPlaylistDlg::kResultCancel);
    m_Dialog.OnClose();
    // Neither Cancel nor Close stores anything, so the added file never replaces the stored empty
    // value.
    EXPECT_EQ(Stored("PlayList"), "");
}

TEST_F(PlaylistDlgTest, FailedStoreKeepsTheDialogOpenForAnotherTry)
{
    // Each fixture cause is tried on a fresh dialog and view, so errors and endResult start clean.
    for (const SaveFailure& cause : SaveFailures()) {
        SCOPED_TRACE(cause.name);
        Put("PlayList", "");
        FakePlaylistView view;
        CPlaylistDlg dialog{kProductKey};
        dialog.OnInitDialog(view);
        const std::string song = File(std::string(cause.name) + ".ogg");
        view.nextChoice = {song};
        dialog.OnAdd();
        // The line the store writes for this list, the entry's newline written as %0A; its absence
        // or presence in the file shows whether the save reached the disk.
        const std::string stored = "value\tPlayList\t1\t" + song + "%0A\n";
        // Starts true so the check below proves OnOk returned false.
        bool closed = true;
        cause.Try([&] { closed = dialog.OnOk(); });
        EXPECT_FALSE(closed);
        ASSERT_EQ(view.errors.size(), 1u);
        EXPECT_NE(view.errors[0].second.find(cause.said), std::string::npos) << view.errors[0].second;
        // The dialog stays open with its list, so the user can retry without adding the file
        // again.
        EXPECT_EQ(view.endResult, -100);
        EXPECT_EQ(view.items.size(), 1u);
        EXPECT_EQ(StoreFile().find(stored), std::string::npos) << StoreFile();

        // With the cause gone, OK again stores the list and ends.
        EXPECT_TRUE(dialog.OnOk());
        EXPECT_EQ(view.endResult, CPlaylistDlg::kResultOk);
        EXPECT_NE(StoreFile().find(stored), std::string::npos) << StoreFile();
    }
}

} // namespace

} // namespace playlist_dlg_test
