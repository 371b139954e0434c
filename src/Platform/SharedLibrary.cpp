// Run-time library loading over dlopen (see SharedLibrary.h).
#include "Platform/SharedLibrary.h"

#include <dlfcn.h>

namespace Platform {

std::filesystem::path GetProgramFolder()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path();
}

HSHAREDLIB LoadSharedLibrary(const std::string& fileName, const std::filesystem::path& folder, std::string* reason)
{
    std::filesystem::path base = folder.empty() ? GetProgramFolder() : folder;
    if (base.empty() || fileName.empty() || fileName.find('/') != std::string::npos) {
        if (reason)
            *reason = "no program folder or not a bare file name";
        return nullptr;
    }
    std::filesystem::path path = base / fileName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        if (reason)
            *reason = path.string() + ": no such file";
        return nullptr;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && reason) {
        const char* text = dlerror();
        *reason = text ? text : "unknown error";
    }
    return static_cast<HSHAREDLIB>(handle);
}

void* GetSharedLibrarySymbol(HSHAREDLIB library, const char* name)
{
    if (!library || !name)
        return nullptr;
    return dlsym(library, name);
}

void FreeSharedLibrary(HSHAREDLIB library)
{
    if (library)
        dlclose(library);
}

} // namespace Platform
