// The small toolkit layer between the front end's dialog logic and the
// widgets that show it.
//
// CSettingsDlg and CPlaylistDlg hold every rule of the dialogs (what a
// control shows, what a click stores, which control is enabled when) and
// reach their controls only through these interfaces, by the numeric control
// ids of the dialog layouts. The GTK dialogs (GtkDialogs.h) implement them
// for the real program; the tests implement them with plain containers, so
// the rules are tested without a display.
//
// All texts are UTF-8. An id the layout does not place is ignored by every
// setter and reads as unchecked, 0, empty or "no selection", the way calls on
// a missing control do nothing.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace FrontEnd {

// The window itself, for SetText and GetText of the caption.
inline constexpr int kWindowCaption = 0;

// Controls of the settings dialog layout (2003).
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdEditPlaylist = 4;
inline constexpr int kIdVisit = 6;
inline constexpr int kIdModeCombo = 1001;
inline constexpr int kIdMonitorCombo = 1002;
inline constexpr int kIdUseDesktopRes = 1012;
inline constexpr int kIdShowBlackScreens = 1013;
inline constexpr int kIdVideoModeGroup = 1014;
inline constexpr int kIdMonitorGroup = 1015;
inline constexpr int kIdShowFps = 1021;
inline constexpr int kIdEnableSounds = 1022;
inline constexpr int kIdExitOnMouseMove = 1023;
inline constexpr int kIdProductsText = 1027;
inline constexpr int kIdEnableMusic = 1032;
inline constexpr int kIdGammaLabel = 1042;
inline constexpr int kIdGammaTrackbar = 1043;
inline constexpr int kIdMusicTrackbar = 1044;
inline constexpr int kIdMusicLabel = 1045;
inline constexpr int kIdSoundsLabel = 1046;
inline constexpr int kIdSoundsTrackbar = 1047;
inline constexpr int kIdRunAtStartup = 1057;
inline constexpr int kIdAspectCombo = 1058;
inline constexpr int kIdWidescreen = 1059;
inline constexpr int kIdPlayMyMusic = 1069;
inline constexpr int kIdQualityTrackbar = 1070;
inline constexpr int kIdQualityLabel = 1071;
// Static texts and group boxes without an id of their own in the layout get
// ids from here up, so that they can be translated like the rest.
inline constexpr int kIdFirstUnnamedText = 2000;

// Controls of the playlist dialog layout (162).
inline constexpr int kIdPlaylistList = 1053;
inline constexpr int kIdPlaylistAdd = 1054;
inline constexpr int kIdPlaylistRemove = 1055;

// Notifications the dialogs react to.
enum class Notification
{
    Clicked,    // a button was pressed, a check box toggled (state already new)
    SelEndOk,   // a combo box entry was chosen
    SelChange,  // a combo box's selection changed
};

// What both dialogs need of their window.
class CDialogWindow
{
public:
    virtual ~CDialogWindow() = default;

    // Every id the layout places that carries a text (the caption included),
    // in layout order; the translation walks them.
    virtual std::vector<int> TextControlIds() const = 0;
    virtual void SetText(int id, const std::string& text) = 0;
    virtual std::string GetText(int id) const = 0;
    virtual void Enable(int id, bool enabled) = 0;
    virtual bool IsEnabled(int id) const = 0;
    // A modal error box owned by the dialog.
    virtual void ShowError(const std::string& caption, const std::string& text) = 0;
    // Ends the modal run with result.
    virtual void EndDialog(int result) = 0;
};

// The settings dialog's controls.
class CSettingsView : public CDialogWindow
{
public:
    virtual bool HasControl(int id) const = 0;
    virtual void SetCheck(int id, bool checked) = 0;
    virtual bool GetCheck(int id) const = 0;
    // Trackbars.
    virtual void SetRange(int id, int low, int high) = 0;
    virtual void SetPos(int id, int position) = 0;  // clamped to the range
    virtual int GetPos(int id) const = 0;
    // Combo boxes: items carry a number (the item data).
    virtual void ResetCombo(int id) = 0;
    virtual int AddComboItem(int id, const std::string& text, std::intptr_t data) = 0;  // the new index
    virtual void SetComboSel(int id, int index) = 0;  // -1: none
    virtual int GetComboSel(int id) const = 0;        // -1: none
    virtual int GetComboCount(int id) const = 0;
    virtual std::intptr_t GetComboData(int id, int index) const = 0;  // 0 for a bad index
};

// The playlist dialog's list and its open-file dialog.
class CPlaylistView : public CDialogWindow
{
public:
    virtual void InsertItem(int index, const std::string& text) = 0;
    virtual void DeleteItem(int index) = 0;
    virtual int GetItemCount() const = 0;
    virtual bool IsItemSelected(int index) const = 0;
    virtual int GetSelectedCount() const = 0;
    // Runs the system's open-file dialog with the filters (description,
    // patterns separated by ";") and several files selectable. The chosen
    // files as full paths, in the order the dialog gives them; empty when
    // cancelled.
    struct FileFilter
    {
        std::string description;
        std::string patterns;
    };
    virtual std::vector<std::string> ChooseFiles(const std::vector<FileFilter>& filters) = 0;
};

} // namespace FrontEnd
