// The playlist reader and writer: where lines are looked for, what is
// skipped, long lines, Windows line ends and round trips.
#include "Utils/Playlist.h"

#include "support/LogCapture.h"
#include "support/ScopedWorkingFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace playlist_test {

using TestSupport::LogCapture;
using TestSupport::ScopedWorkingFolder;
using TestSupport::TempDir;

namespace {

std::vector<std::string> Entries(const CPlaylist& list)
{
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < list.GetCount(); ++i)
        entries.push_back(list.GetEntry(i));
    return entries;
}

class PlaylistTest : public ::testing::Test
{
protected:
    PlaylistTest() : m_cwd(m_dir.Path())
    {
        m_dir.Write("Lists/songs/a.mp3", "a");
        m_dir.Write("songs/b.mp3", "b");
        m_dir.Write("songs/a.mp3", "a here");
        m_dir.Write("c.ogg", "c");
        std::filesystem::create_directories(m_dir.Path() / "folder.ogg");
        m_lists = (m_dir.Path() / "Lists").string() + "/";
    }

    TempDir m_dir;
    ScopedWorkingFolder m_cwd;
    std::string m_lists;
};

TEST_F(PlaylistTest, LinesAreLookedForBesideTheListThenAsWritten)
{
    m_dir.Write("Lists/party.m3u", "songs/a.mp3\nsongs/b.mp3\nsongs/missing.mp3\nsongs\\a.mp3\nc.ogg\n");
    CPlaylist list;
    EXPECT_TRUE(list.Load(m_lists + "party.m3u"));
    EXPECT_EQ(Entries(list), (std::vector<std::string>{m_lists + "songs/a.mp3", "songs/b.mp3",
                                                        m_lists + "songs/a.mp3", "c.ogg"}));
}

struct TextCase
{
    const char* what;
    const char* text;
    std::vector<std::string> entries;
};

TEST_F(PlaylistTest, ParseTakesOnlyExistingFiles)
{
    const TextCase cases[] = {
        {"comment, empty line, one file", "#EXTM3U\n\nc.ogg\n", {"c.ogg"}},
        {"hash inside a name is part of it", "c.ogg#1\nc.ogg", {"c.ogg"}},
        {"windows line ends", "#EXTINF:1,x\r\nc.ogg\r\nsongs/b.mp3\r\n", {"c.ogg", "songs/b.mp3"}},
        {"no trimming of blanks", " c.ogg\nc.ogg \n", {}},
        {"a folder is no file", "folder.ogg\n", {}},
        {"byte-order mark", "\xEF\xBB\xBF" "c.ogg\n", {"c.ogg"}},
        {"duplicates stay", "c.ogg\nc.ogg\n", {"c.ogg", "c.ogg"}},
    };
    for (const TextCase& c : cases) {
        CPlaylist list;
        EXPECT_EQ(list.Parse("", c.text), !c.entries.empty()) << c.what;
        EXPECT_EQ(Entries(list), c.entries) << c.what;
    }
}

TEST_F(PlaylistTest, TooLongOrNulLinesAreSkippedAndTheRestIsRead)
{
    std::string longLine(CPlaylist::kMaxLineLength + 1, 'x');
    m_dir.Write("long.m3u", "c.ogg\n" + longLine + "\nsongs/b.mp3\n");
    const char withNul[] = "songs/b.mp3\nc.ogg\0.txt\nc.ogg\n";
    m_dir.Write("nul.m3u", std::string(withNul, sizeof withNul - 1));
    std::string exact(CPlaylist::kMaxLineLength, 'y');
    m_dir.Write("exact.m3u", exact + "\nc.ogg\r\n" + exact + "\r");

    LogCapture log;
    CPlaylist list;
    EXPECT_TRUE(list.Load("long.m3u"));
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"c.ogg", "songs/b.mp3"}));
    CPlaylist nul;
    EXPECT_TRUE(nul.Load("nul.m3u"));
    EXPECT_EQ(Entries(nul), (std::vector<std::string>{"songs/b.mp3", "c.ogg"}));
    EXPECT_EQ(log.Text(), "PLAYLIST: line 2 of \"long.m3u\" is longer than 2022 characters; the line is skipped\n"
                          "PLAYLIST: line 2 of \"nul.m3u\" holds a NUL byte; the line is skipped\n");

    LogCapture quiet;
    CPlaylist fits;
    EXPECT_TRUE(fits.Load("exact.m3u"));
    EXPECT_EQ(Entries(fits), std::vector<std::string>{"c.ogg"});
    EXPECT_EQ(quiet.Text(), "");
}

TEST_F(PlaylistTest, MissingFileAddsNothingAndEarlierEntriesCount)
{
    CPlaylist list;
    EXPECT_FALSE(list.Load("nowhere.m3u"));
    list.Add("not checked.mp3");
    EXPECT_TRUE(list.Load("nowhere.m3u"));
    EXPECT_TRUE(list.Parse("", "missing.mp3\n"));
    EXPECT_EQ(list.GetCount(), 1u);
}

TEST_F(PlaylistTest, TextRoundTripDropsFilesThatWentAway)
{
    CPlaylist list;
    ASSERT_TRUE(list.Parse("", "c.ogg\nsongs/b.mp3\nsongs/a.mp3\n"));
    std::string text;
    list.ToText(text);
    EXPECT_EQ(text, "c.ogg\nsongs/b.mp3\nsongs/a.mp3\n");
    std::filesystem::remove(m_dir.Path() / "songs/b.mp3");
    CPlaylist back;
    ASSERT_TRUE(back.Parse("", text));
    EXPECT_EQ(Entries(back), (std::vector<std::string>{"c.ogg", "songs/a.mp3"}));

    std::string none;
    CPlaylist().ToText(none);
    EXPECT_EQ(none, "");
}

TEST_F(PlaylistTest, SaveThenLoadGivesTheSameList)
{
    CPlaylist list;
    list.Add((m_dir.Path() / "c.ogg").string());
    list.Add((m_dir.Path() / "songs/a.mp3").string());
    list.Save("saved.m3u");
    EXPECT_EQ(TempDir::Read(m_dir.Path() / "saved.m3u"), list.GetEntry(0) + "\n" + list.GetEntry(1) + "\n");
    CPlaylist back;
    EXPECT_TRUE(back.Load("saved.m3u"));
    EXPECT_EQ(Entries(back), Entries(list));

    list.Remove(0);
    EXPECT_EQ(list.GetCount(), 1u);
    list.Save((m_dir.Path() / "no/such/folder/x.m3u").string());
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "no"));
}

} // namespace

} // namespace playlist_test
