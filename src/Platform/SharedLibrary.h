// Optional libraries loaded at run time.
//
// Only a library in the program's own folder is ever loaded: a bare name
// would be looked up along the library search path, where anyone who can
// write to a folder on it could plant a library of that name.
// Any thread.
#pragma once

#include <filesystem>
#include <string>

namespace Platform {

// The folder of the running program's executable (empty when unknown).
std::filesystem::path GetProgramFolder();

// A loaded library; null when absent.
struct SharedLibraryHandle;
using HSHAREDLIB = SharedLibraryHandle*;

// Loads fileName (a bare file name) from folder; an empty folder means the
// program's folder. Null when the file is missing or cannot be loaded; the
// loader's reason is in *reason when given.
HSHAREDLIB LoadSharedLibrary(const std::string& fileName, const std::filesystem::path& folder = {},
                             std::string* reason = nullptr);

// The address of an exported symbol, or null.
void* GetSharedLibrarySymbol(HSHAREDLIB library, const char* name);

// Unloads; null is allowed.
void FreeSharedLibrary(HSHAREDLIB library);

} // namespace Platform
