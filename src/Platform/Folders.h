// Per-user folders, following the XDG base directory rules.
//
//   config   $XDG_CONFIG_HOME/tessaly   (default ~/.config/tessaly): the settings store
//   state    $XDG_STATE_HOME/tessaly    (default ~/.local/state/tessaly): log, crash records, saved state
//   runtime  $XDG_RUNTIME_DIR/tessaly   (no runtime dir: <state>/run): locks and same-user notices
//   pictures `xdg-user-dir PICTURES`    (tool missing or silent: $HOME): screenshots
//
// An XDG variable that is empty or not an absolute path is ignored, as the
// XDG rules ask. Missing folders are created on demand with mode 0700 (each
// missing parent too); a folder that cannot be created is logged, and its
// path is still returned, so that the following file operation fails
// visibly instead of falling back to the working folder.
// Nothing is cached: tests and the settings front end may change the
// environment between calls. Any thread.
#pragma once

#include <filesystem>

namespace Platform {

// $HOME, or the password database's home of the real user when it is unset.
std::filesystem::path GetHomeFolder();

std::filesystem::path GetConfigFolder(bool create = true);
std::filesystem::path GetStateFolder(bool create = true);
std::filesystem::path GetRuntimeFolder(bool create = true);

// Runs `xdg-user-dir PICTURES` (no shell, at most two seconds). An absolute
// answer is used (and created when missing and create is true); otherwise
// the home folder.
std::filesystem::path GetPicturesFolder(bool create = true);

// Creates path and each missing parent with mode 0700. True when the folder
// exists afterwards.
bool CreatePrivateFolder(const std::filesystem::path& path);

} // namespace Platform
