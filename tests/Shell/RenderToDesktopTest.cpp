// The overlay frame packing, and the desktop settings the wallpaper changes
// and puts back, also after a run that died.
#include "D3DApplication/RenderToDesktop.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <vector>

namespace render_to_desktop_test {

using TestSupport::LogCapture;
using TestSupport::TempDir;

namespace {

// Fake store keeping the desktop's wallpaper, style and background colour in plain fields, so a
// test can change them as a user would during a run and read back what RenderToDesktop wrote; the
// starting values are what a full restore must bring back.
class FakeDesktopSettings final : public DesktopSettingsStore
{
public:
    std::string wallpaper = "/home/u/beach.png";
    std::string style = "10";
    std::uint32_t color = 0x332211;

    std::string GetWallpaper() override { return wallpaper; }
    void SetWallpaper(const std::string& path) override { wallpaper = path; }
    std::string GetWallpaperStyle() override { return style; }
    void SetWallpaperStyle(const std::string& s) override { style = s; }
    std::uint32_t GetBackgroundColor() override { return color; }
    // Always reports success, so a colour change never fails inside these tests.
    bool SetBackgroundColor(std::uint32_t c) override
    {
        color = c;
        return true;
    }
};

// Presenter that is ready from construction, so RenderToDesktop goes through to SetBackgroundColor
// without real overlay hardware; it records the last colour key it was given.
class ReadyPresenter final : public DesktopRenderer
{
public:
    // Sets the base's ready flag before the presenter is handed over.
    ReadyPresenter() { m_bReady = true; }
    HRESULT Render(const void*) override { return S_OK; }
    HRESULT SetColorKey(UINT key) override
    {
        lastKey = key;
        return S_OK;
    }
    UINT lastKey = 0;
};

// A wallpaper run up to the point where the desktop shows the key colour.
void StartRun(RenderToDesktop& desktop, ReadyPresenter& presenter)
{
    // Save comes first, before the presenter and the key colour touch the desktop, so the saved
    // copy holds the user's values and not the wallpaper's.
    desktop.SaveDesktopSettings();
    desktop.UsePresenter(&presenter);
    desktop.ApplyDesktopSettings();
    // ASSERT_EQ in a void helper only returns from this helper, so a caller keeps running its own
    // checks after a failure here.
    ASSERT_EQ(desktop.SetBackgroundColor(), S_OK);
}

} // namespace

// Each 2x2 row is one horizontal pair. UYVY writes U, Y0, V, Y1 and YUY2 writes Y0, U, Y1, V. For
// a white and black pair the chroma is 128, white's Y is 233 and black's is 16, as the expected
// bytes show.
TEST(OverlayFrame, PairsPackInTheOrderOfTheFormat)
{
    // white, black | black, white
    const std::uint32_t pixels[] = {0xFFFFFF, 0x000000, 0x000000, 0xFFFFFF};
    // Two rows at a pitch of 4 bytes: one pair of pixels packs into 4 bytes.
    std::uint8_t out[2 * 4];
    PackOverlayFrame(pixels, 2, 2, false, OverlayFormat::UYVY, out, 4);
    const std::uint8_t uyvy[] = {128, 233, 128, 16, 128, 16, 128, 233};
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), std::vector<std::uint8_t>(uyvy, uyvy + 8));
    PackOverlayFrame(pixels, 2, 2, false, OverlayFormat::YUY2, out, 4);
    const std::uint8_t yuy2[] = {233, 128, 16, 128, 16, 128, 233, 128};
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), std::vector<std::uint8_t>(yuy2, yuy2 + 8));
}

// Width 3 gives one full pair plus a leftover white pixel in each row. That pixel is not written,
// and bytes 4 to 7 of each row keep the fill, so rows start at multiples of the pitch and not of
// the packed width.
TEST(OverlayFrame, OddWidthDropsTheLastColumnAndPitchIsHonoured)
{
    const std::uint32_t pixels[] = {0, 0, 0xFFFFFF, 0, 0, 0xFFFFFF};  // 3 x 2
    // 0xEE marks the bytes the packer must leave alone.
    std::vector<std::uint8_t> out(2 * 8, 0xEE);
    PackOverlayFrame(pixels, 3, 2, false, OverlayFormat::YUY2, out.data(), 8);
    const std::vector<std::uint8_t> expected = {16, 128, 16, 128, 0xEE, 0xEE, 0xEE, 0xEE,
                                                16, 128, 16, 128, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(out, expected);
}

// With preconverted set, the channels are already Y, V and U and go straight into the output; only
// the chroma of a pair is combined.
TEST(OverlayFrame, PreconvertedBytesPassStraightThrough)
{
    // Y 16 in red, V 128 in green, U 128 in blue: black.
    const std::uint32_t black[] = {0x108080, 0x108080};
    std::uint8_t out[4];
    PackOverlayFrame(black, 2, 1, true, OverlayFormat::UYVY, out, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{128, 16, 128, 16}));
    // U and V are the means of the pair: blue (U) 100 and 51, green (V) 10 and 21.
    const std::uint32_t pair[] = {0x500A64, 0x601533};
    PackOverlayFrame(pair, 2, 1, true, OverlayFormat::YUY2, out, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{0x50, 75, 0x60, 15}));
}

// Without overlay support, InitOverlayPresenter fails and leaves no presenter, so Render and
// SetBackgroundColor both return E_FAIL; the log lists each missing cap as false.
TEST(RenderToDesktop, OverlayIsMissingHereAndTheCapsAreLogged)
{
    TempDir temp;
    FakeDesktopSettings store;
    RenderToDesktop desktop(&store, temp.Path() / "saved");
    LogCapture log;
    EXPECT_EQ(desktop.InitOverlayPresenter(640, 480), E_FAIL);
    EXPECT_FALSE(desktop.IsReady());
    EXPECT_EQ(desktop.Render(nullptr), E_FAIL);
    EXPECT_EQ(desktop.SetBackgroundColor(), E_FAIL);
    // The log text is compared exactly, so any change in the wording or order of the cap lines
    // breaks this test.
    EXPECT_EQ(log.Text(), "Initializing overlay desktop renderer.\nBad overlay caps.\nOverlay.Enabled (false).\n"
                          "Overlay.Stretch(false).\nOverlay.DestCKey(false).\n");
}

TEST(RenderToDesktop, ACleanRunPutsEverythingBack)
{
    TempDir temp;
    FakeDesktopSettings store;
    ReadyPresenter presenter;
    RenderToDesktop desktop(&store, temp.Path() / "saved");
    // Restore before any save has nothing to put back and fails.
    EXPECT_EQ(desktop.RestoreDesktopSettings(), E_FAIL);  // nothing saved yet
    StartRun(desktop, presenter);
    // During the run the style is "2", the wallpaper is the renderer's own picture and the colour
    // is the key, which the presenter was also given; the saved file is on disk from the save
    // until the restore.
    EXPECT_EQ(store.style, "2");
    EXPECT_EQ(store.wallpaper, desktop.GetBackgroundPicturePath());
    EXPECT_EQ(store.color, kDesktopKeyColor);
    EXPECT_EQ(presenter.lastKey, kDesktopKeyColor);
    EXPECT_TRUE(std::filesystem::exists(temp.Path() / "saved"));

    // Restore puts back all three starting values and deletes the saved file.
    EXPECT_EQ(desktop.RestoreDesktopSettings(), S_OK);
    EXPECT_EQ(store.style, "10");
    EXPECT_EQ(store.wallpaper, "/home/u/beach.png");
    EXPECT_EQ(store.color, 0x332211u);
    EXPECT_FALSE(std::filesystem::exists(temp.Path() / "saved"));
}

// Restore decides each setting on its own: one the user replaced during the run keeps the user's
// value, and the rest go back to the saved values.
TEST(RenderToDesktop, WhatTheUserChangedDuringTheRunIsKept)
{
    struct Case
    {
        const char* name;
        std::string wallpaper;  // set by the user during the run ("" = untouched)
        std::string style;      // likewise
        // Because 0 means untouched, black cannot be a user colour in these cases.
        std::uint32_t color;    // likewise (0 = untouched)
        std::string expectWallpaper, expectStyle;
        std::uint32_t expectColor;
    };
    const Case cases[] = {
        {"new picture and style", "/home/u/forest.jpg", "6", 0, "/home/u/forest.jpg", "6", 0x332211},
        {"new picture, style still 2", "/home/u/forest.jpg", "", 0, "/home/u/forest.jpg", "10", 0x332211},
        {"new colour", "", "", 0x0000FF, "/home/u/beach.png", "10", 0x0000FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh directory, store and renderer, so no saved file carries over from
        // an earlier case.
        TempDir temp;
        FakeDesktopSettings store;
        ReadyPresenter presenter;
        RenderToDesktop desktop(&store, temp.Path() / "saved");
        StartRun(desktop, presenter);
        if (!c.wallpaper.empty())
            store.wallpaper = c.wallpaper;
        if (!c.style.empty())
            store.style = c.style;
        if (c.color)
            store.color = c.color;
        EXPECT_EQ(desktop.RestoreDesktopSettings(), S_OK);
        EXPECT_EQ(store.wallpaper, c.expectWallpaper);
        EXPECT_EQ(store.style, c.expectStyle);
        EXPECT_EQ(store.color, c.expectColor);
    }
}

// Leaving the scope destroys the renderer without a restore call, so the key colour stays on the
// desktop and only the saved file remains.
TEST(RenderToDesktop, TheNextStartUndoesTheChangesOfARunThatDied)
{
    TempDir temp;
    FakeDesktopSettings store;
    // A newline and a percent sign in the path check that the line-based saved file round-trips
    // them.
    store.wallpaper = "/home/u/line\nbreak 100%.png";
    ReadyPresenter presenter;
    {
        RenderToDesktop desktop(&store, temp.Path() / "saved");
        StartRun(desktop, presenter);
    }  // died: no restore
    EXPECT_EQ(store.color, kDesktopKeyColor);
    // With no file at the path, recovery returns false and changes nothing.
    EXPECT_FALSE(RenderToDesktop::RecoverDesktopSettings(&store, temp.Path() / "other"));
    EXPECT_TRUE(RenderToDesktop::RecoverDesktopSettings(&store, temp.Path() / "saved"));
    EXPECT_EQ(store.wallpaper, "/home/u/line\nbreak 100%.png");
    EXPECT_EQ(store.style, "10");
    EXPECT_EQ(store.color, 0x332211u);
    EXPECT_FALSE(std::filesystem::exists(temp.Path() / "saved"));
    // Recovery deleted the file, so a second call finds nothing.
    EXPECT_FALSE(RenderToDesktop::RecoverDesktopSettings(&store, temp.Path() / "saved"));
}

// Each text is broken differently: no key=value lines, a bad escape in the wallpaper, a background
// that is not a number, and no background entry. Each must make recovery return false, log
// "unreadable", delete the file and leave the store as it was.
TEST(RenderToDesktop, ABrokenSavedFileIsLoggedAndRemoved)
{
    TempDir temp;
    FakeDesktopSettings store;
    for (const char* text : {"garbage", "style=2\nwallpaper=%ZZ\nbackground=1\n", "style=2\nbackground=x\n",
                             "style=2\nwallpaper=a\n"}) {
        // The same file name is written again for each text because the previous file was deleted.
        const auto file = temp.Write("saved", text);
        LogCapture log;
        EXPECT_FALSE(RenderToDesktop::RecoverDesktopSettings(&store, file)) << text;
        EXPECT_NE(log.Text().find("unreadable"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(store.wallpaper, "/home/u/beach.png");
    }
}

} // namespace render_to_desktop_test
