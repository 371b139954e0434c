// Pieces the fuzz targets share: a quiet log and a private scratch folder for
// the readers that only take a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace Fuzz {

// The log keeps all its text in memory; suspended, it keeps the last ten.
void QuietLog();

// Writes the bytes as the file `name` in this process's scratch folder (made
// on first use below the temporary folder, removed at exit) and returns its path.
std::filesystem::path WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size);

// Keeps a value alive so that reading it cannot be optimised away.
void Consume(std::uint64_t value);

} // namespace Fuzz
