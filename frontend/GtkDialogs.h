// The front end's dialogs on GTK 3: the settings dialog window and the
// playlist dialog window, each implementing its view (DialogView.h) over
// the dialog's logic, and running modally until the logic ends it.
//
// The windows follow the layouts of the dialogs: the same controls, groups
// and tab order, their template texts in English, translated by the logic
// when it opens. Controls changed by the logic (SetCheck, SetPos, combo
// selection) do not report back as user actions: the logic hears only the
// user.
//
// Main thread; GTK must be initialised (InitDialogToolkit) first.
#pragma once

#include "DialogView.h"

#include <cstdint>
#include <functional>

namespace FrontEnd {

class CSettingsDlg;
class CPlaylistDlg;

// gtk_init on the display; false (logged) when there is none.
bool InitDialogToolkit();

// What a test (or an automated caller) may do with a shown dialog.
class CDialogDriver
{
public:
    virtual ~CDialogDriver() = default;
    // Acts as the user's click on the button or check box id.
    virtual void Click(int id) = 0;
    virtual CSettingsView& View() = 0;
};

// Runs the settings dialog over logic until it ends; its result
// (CSettingsDlg::kResultOk or kResultCancel). ownerWindow: an X window the
// dialog stays above (0: none; a window that does not exist is ignored).
// whenShown runs once after the dialog is shown and filled.
int RunSettingsDialogWith(CSettingsDlg& logic, std::uint32_t ownerWindow,
                          const std::function<void(CDialogDriver&)>& whenShown = {});

// What a test may do with a shown playlist dialog.
class CPlaylistDriver
{
public:
    virtual ~CPlaylistDriver() = default;
    virtual void Click(int id) = 0;
    // Adds the list item at index to the selection, as a ctrl-click does.
    virtual void SelectItem(int index) = 0;
    virtual CPlaylistView& View() = 0;
};

// Runs the playlist dialog over logic until it ends; its result. whenShown
// runs once after the dialog is shown and filled.
int RunPlaylistDialogWith(CPlaylistDlg& logic, const std::function<void(CPlaylistDriver&)>& whenShown = {});

// The settings mode: starts the video system and the toolkit, runs the
// dialog with the real system hooks and the playlist dialog behind its
// button. Without a display it logs why and returns false. SIGTERM, SIGINT
// and SIGHUP close every open dialog as Cancel does (nothing is stored) and
// return.
bool RunSettingsDialog(std::uint32_t ownerWindow);

} // namespace FrontEnd
