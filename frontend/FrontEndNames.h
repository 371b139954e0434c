// Names both programs agree on: the product, its settings key, the programs'
// files and the dialogs' text block.
#pragma once

namespace FrontEnd {

// The product's display name and the folder-style name built from it.
inline constexpr const char* kProductName = "Brindlecourt";
inline constexpr const char* kProductFolderName = "Brindlecourt 3D Screensaver";
// The settings key below HKEY_LOCAL_MACHINE (our per-user settings file).
inline constexpr const char* kProductKey = "Software\\Tessaly\\Brindlecourt 3D Screensaver";
// The installer's uninstall entries, which may name the install folder.
inline constexpr const char* kUninstallKeyScreensaver =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindlecourt 3D Screensaver_is1";
inline constexpr const char* kUninstallKeyBundle =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindlecourt 3D Screensaver and Animated "
    "Wallpaper_is1";
// The main program's file, found beside this one first.
inline constexpr const char* kMainProgramFile = "brindlecourt";
// The version the dialog's caption shows.
inline constexpr const char* kCaptionVersion = "1.0";
// The localisation document's resource and the dialogs' text block.
inline constexpr int kLanguagesResourceId = 11;
inline constexpr const char* kDialogTextBlock = "Screensaver Settings Dialog";

} // namespace FrontEnd
