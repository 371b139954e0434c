// Plain-container views of the settings and playlist dialogs: what the
// logic set can be read back, and the test plays the user by changing a
// control and calling the logic's handler.
#pragma once

#include "DialogView.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace FrontEndTest {

using namespace FrontEnd;

// A combo box's state as plain data: items keep the order they were added in, each with its text
// and the integer the logic attached, and selection is an index into items, or -1 for none.
struct FakeCombo
{
    std::vector<std::pair<std::string, std::intptr_t>> items;
    int selection = -1;
};

// The state both fake dialogs share, keyed by control id; a test reads it after calling a handler
// to see what the logic did to the window.
class FakeWindowBase
{
public:
    std::map<int, std::string> texts;
    std::map<int, bool> enabled;
    // Each ShowError call appends one pair, so a test can count how many error boxes the logic
    // raised.
    std::vector<std::pair<std::string, std::string>> errors;  // caption, text
    // EndDialog overwrites this, so only the last result is kept, and -100 proves EndDialog was
    // never called.
    int endResult = -100;                                     // -100: still open
};

// Only ids listed in the constructor count as placed: every setter ignores other ids and every
// getter returns an empty, false or zero value for them, so the logic may address controls this
// layout lacks without the fake gaining entries.
class FakeSettingsView final : public CSettingsView, public FakeWindowBase
{
public:
    // The controls the settings layout places, with their template texts.
    FakeSettingsView()
    {
        // Pairs of control id and template text; the unnamed static labels take consecutive ids
        // counted from kIdFirstUnnamedText.
        const std::pair<int, const char*> controls[] = {
            {kWindowCaption, "Brindlecourt 3D Screensaver 1.0 Configuration"},
            {kIdUseDesktopRes, "Use desktop settings"}, {kIdVideoModeGroup, "Video mode selection"},
            {kIdOk, "OK"}, {kIdCancel, "Cancel"}, {kIdModeCombo, ""}, {kIdFirstUnnamedText, "Products"},
            {kIdProductsText, "Please take a look at our web site for more great 3D screensavers"},
            {kIdFirstUnnamedText + 1, "Options"}, {kIdExitOnMouseMove, "Exit on mouse move"}, {kIdVisit, "Visit..."},
            {kIdGammaLabel, "Gamma control: 1.0"}, {kIdGammaTrackbar, ""},
            {kIdShowBlackScreens, "Show a blank screen on all monitors"}, {kIdMonitorCombo, ""},
            {kIdMonitorGroup, "Monitor selection"}, {kIdAspectCombo, ""},
            {kIdFirstUnnamedText + 2, "Monitor aspect ratio:"}, {kIdWidescreen, "Widescreen emulation"},
            {kIdFirstUnnamedText + 3, "Sound options"}, {kIdMusicLabel, "Music volume: 100%"},
            {kIdEnableMusic, "Enable music"}, {kIdMusicTrackbar, ""}, {kIdFirstUnnamedText + 4, "Video options"},
            {kIdEditPlaylist, "Edit Playlist..."}, {kIdPlayMyMusic, "Play my music"},
            {kIdEnableSounds, "Enable sounds"}, {kIdSoundsLabel, "Sounds volume: 100%"}, {kIdSoundsTrackbar, ""},
            {kIdQualityTrackbar, ""}, {kIdQualityLabel, "Graphics quality: Medium"},
        };
        // order keeps the listing order for TextControlIds, and every placed control starts
        // enabled.
        for (const auto& [id, text] : controls) {
            order.push_back(id);
            texts[id] = text;
            enabled[id] = true;
        }
    }

    std::vector<int> order;
    // These four maps fill only on demand; a missing entry reads as unchecked, position 0, or a
    // combo with no items and no selection.
    std::map<int, bool> checks;
    std::map<int, std::pair<int, int>> ranges;
    std::map<int, int> positions;
    std::map<int, FakeCombo> combos;

    // texts gains entries only in the constructor, because SetText writes only to ids that are
    // already there, so its keys are exactly the placed ids.
    bool Placed(int id) const { return texts.count(id) != 0; }

    std::vector<int> TextControlIds() const override { return order; }
    void SetText(int id, const std::string& text) override
    {
        if (Placed(id))
            texts[id] = text;
    }
    std::string GetText(int id) const override { return Placed(id) ? texts.at(id) : std::string(); }
    void Enable(int id, bool on) override
    {
        if (Placed(id))
            enabled[id] = on;
    }
    bool IsEnabled(int id) const override { return Placed(id) && enabled.at(id); }
    void ShowError(const std::string& caption, const std::string& text) override { errors.emplace_back(caption, text); }
    void EndDialog(int result) override { endResult = result; }

    bool HasControl(int id) const override { return Placed(id); }
    void SetCheck(int id, bool checked) override
    {
        if (Placed(id))
            checks[id] = checked;
    }
    // A placed control that was never set reads as unchecked, and an unplaced one always does,
    // since SetCheck skips it.
    bool GetCheck(int id) const override { return checks.count(id) && checks.at(id); }
    void SetRange(int id, int low, int high) override
    {
        if (Placed(id))
            ranges[id] = {low, high};
    }
    void SetPos(int id, int position) override
    {
        if (!Placed(id))
            return;
        // Clamps into the stored range, or into 0..100 when SetRange was never called; with range
        // {50, 300}, SetPos(id, 20) stores 50 and SetPos(id, 400) stores 300.
        const auto range = ranges.count(id) ? ranges[id] : std::pair<int, int>{0, 100};
        positions[id] = position < range.first ? range.first : position > range.second ? range.second : position;
    }
    int GetPos(int id) const override { return positions.count(id) ? positions.at(id) : 0; }
    void ResetCombo(int id) override
    {
        if (Placed(id))
            combos[id] = FakeCombo{};
    }
    int AddComboItem(int id, const std::string& text, std::intptr_t data) override
    {
        if (!Placed(id))
            return -1;
        combos[id].items.emplace_back(text, data);
        // Returns the new item's index: with two items already there the third gets 2; an unplaced
        // id gives -1 and adds nothing.
        return static_cast<int>(combos[id].items.size()) - 1;
    }
    void SetComboSel(int id, int index) override
    {
        if (Placed(id))
            combos[id].selection = index;
    }
    int GetComboSel(int id) const override { return combos.count(id) ? combos.at(id).selection : -1; }
    int GetComboCount(int id) const override
    {
        return combos.count(id) ? static_cast<int>(combos.at(id).items.size()) : 0;
    }
    std::intptr_t GetComboData(int id, int index) const override
    {
        // An unknown combo, or an index outside 0..count-1, reads as data 0.
        if (!combos.count(id) || index < 0 || index >= GetComboCount(id))
            return 0;
        return combos.at(id).items[static_cast<std::size_t>(index)].second;
    }

    // The user's side.
    void Toggle(int id) { checks[id] = !GetCheck(id); }
    // Item texts in insertion order, empty for a combo never filled, so a test can compare the
    // whole list at once.
    std::vector<std::string> ComboTexts(int id) const
    {
        std::vector<std::string> out;
        if (combos.count(id))
            for (const auto& item : combos.at(id).items)
                out.push_back(item.first);
        return out;
    }
    std::string SelectedText(int id) const
    {
        const int selection = GetComboSel(id);
        // Empty text when nothing is selected.
        return selection < 0 ? std::string() : combos.at(id).items[static_cast<std::size_t>(selection)].first;
    }
    // Selects the item with that data; false when there is none.
    bool SelectData(int id, std::intptr_t data)
    {
        // Only the first item carrying that data is selected; the loop runs only over existing
        // items, so an unfilled combo returns false without creating an entry.
        for (int i = 0; i < GetComboCount(id); ++i)
            if (GetComboData(id, i) == data) {
                combos[id].selection = i;
                return true;
            }
        return false;
    }
};

// Unlike the settings view, every id is accepted: SetText and Enable write any id, and a control
// never disabled reads as enabled; the selection is a set of item indexes that the test writes
// directly to play the user.
class FakePlaylistView final : public CPlaylistView, public FakeWindowBase
{
public:
    FakePlaylistView()
    {
        for (const auto& [id, text] : std::initializer_list<std::pair<int, const char*>>{
                 {kWindowCaption, "Playlist"}, {kIdOk, "OK"}, {kIdCancel, "Cancel"},
                 {kIdPlaylistAdd, "Add..."}, {kIdPlaylistRemove, "Remove"}})
            texts[id] = text;
    }

    std::vector<std::string> items;
    std::set<int> selected;
    std::vector<std::string> nextChoice;  // what the open-file dialog returns next
    // The filters handed to the latest ChooseFiles call, kept so a test can check what the logic
    // offered.
    std::vector<FileFilter> lastFilters;

    std::vector<int> TextControlIds() const override { return {kWindowCaption, kIdOk, kIdCancel, kIdPlaylistAdd, kIdPlaylistRemove}; }
    void SetText(int id, const std::string& text) override { texts[id] = text; }
    std::string GetText(int id) const override { return texts.count(id) ? texts.at(id) : std::string(); }
    void Enable(int id, bool on) override { enabled[id] = on; }
    bool IsEnabled(int id) const override { return !enabled.count(id) || enabled.at(id); }
    void ShowError(const std::string& caption, const std::string& text) override { errors.emplace_back(caption, text); }
    void EndDialog(int result) override { endResult = result; }

    void InsertItem(int index, const std::string& text) override
    {
        // Selections at or after the insertion point move up one so the same items stay selected;
        // selected {1, 3} with an insert at 2 becomes {1, 4}.
        items.insert(items.begin() + index, text);
        std::set<int> moved;
        for (int s : selected)
            moved.insert(s >= index ? s + 1 : s);
        selected = moved;
    }
    void DeleteItem(int index) override
    {
        items.erase(items.begin() + index);
        std::set<int> moved;
        // The deleted row leaves the selection and later rows move down one; selected {1, 2, 5}
        // with a delete at 2 becomes {1, 4}.
        for (int s : selected)
            if (s != index)
                moved.insert(s > index ? s - 1 : s);
        selected = moved;
    }
    int GetItemCount() const override { return static_cast<int>(items.size()); }
    bool IsItemSelected(int index) const override { return selected.count(index) != 0; }
    int GetSelectedCount() const override { return static_cast<int>(selected.size()); }
    std::vector<std::string> ChooseFiles(const std::vector<FileFilter>& filters) override
    {
        lastFilters = filters;
        // std::exchange returns the scripted choice and leaves it empty, so each script is used
        // once and the next call returns no files, which is how a cancelled open-file dialog is
        // played.
        return std::exchange(nextChoice, {});
    }
};

} // namespace FrontEndTest
