// The shell's wallpaper and crash services over this program's own
// implementations: the wallpaper controller with its tray icon
// (WallpaperController.h) and the crash handler with its error report
// (CrashReport.h). The main routine installs them before Create:
//
//   SetShellWallpaperFactory(MakeShellWallpaperFactory());
//   SetShellCrashHooks(MakeShellCrashHooks());
//
// or all of them, the sound layer too, with InstallShellServices().
//
// Main thread.
#pragma once

#include "D3DApplication/ShellServices.h"

ShellWallpaperFactory MakeShellWallpaperFactory();
ShellCrashHooks MakeShellCrashHooks();

// Installs the sound layer (ShellSoundLayer.h), the wallpaper services and
// the crash hooks: what the main program runs with.
void InstallShellServices();
