// The shell's wallpaper and crash services over this program's own
// implementations: the wallpaper controller with its tray icon
// (WallpaperController.h) and the crash handler with its error report
// (CrashReport.h). The main routine installs them before Create:
//
//   SetShellWallpaperFactory(MakeShellWallpaperFactory());
//   SetShellCrashHooks(MakeShellCrashHooks());
//
// Main thread.
#pragma once

#include "D3DApplication/ShellServices.h"

ShellWallpaperFactory MakeShellWallpaperFactory();
ShellCrashHooks MakeShellCrashHooks();
