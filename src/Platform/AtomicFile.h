// Whole-file replacement that never leaves a half-written file behind.
//
// The bytes go to a new private temporary file in the same folder, are
// flushed to the disk, and the temporary file is renamed over the target; the
// folder is flushed too, so the rename itself survives a power cut. Readers
// see either the old or the new content, never a mixture. Any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace Platform {

// Replaces path with bytes; the new file gets mode (default 0600). Returns
// false, leaves the old file as it was and removes the temporary file on any
// failure; the reason is logged, and also put in *failure when given (the
// file and the system's reason, without the log's tag).
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& bytes, mode_t mode = 0600,
                         std::string* failure = nullptr);

// Removes the temporary files WriteFileAtomically left beside path when its
// process died mid-write ("<name>.tmp." and six characters, owned by this
// user, last written at least olderThan ago). Only for a caller that knows no
// other writer of path is at work (it holds the lock all writers take), or
// one that can tell a leftover by its age; logs what it removed. Returns the
// number removed.
int RemoveLeftoverTemporaries(const std::filesystem::path& path,
                              std::chrono::seconds olderThan = std::chrono::seconds(0));

// Writes every byte to the descriptor, going on after interruptions and
// short writes; false on any other failure.
bool WriteAll(int fd, const std::string& bytes);

} // namespace Platform
