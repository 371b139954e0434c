/*
 * Finds the bytes of a sound in one of three places. A finder function set with
 * SetSoundResourceFinder takes the place of the platform's data resources whenever it is set.
 * OpenSoundFile turns a name into a real disk path and opens that path for binary reading.
 */
#include "Sound/SoundRead.h"

#include "Platform/FilePath.h"
#include "Platform/Resources.h"

namespace {

SoundResourceFinder& Finder()
{
    // A function-local static is built on its first use, so a finder can be set before any reader
    // calls FindSoundResource.
    static SoundResourceFinder s_finder;
    return s_finder;
}

} // namespace

std::optional<SoundResourceBytes> FindSoundResource(unsigned id, const char* name)
{
    std::string text = name ? name : "";
    // A set finder gives the only answer. The platform resources are not searched, even when the
    // finder returns nullopt.
    if (Finder())
        return Finder()(id, text);
    const Platform::Resource* resource = nullptr;
    // Numeric resource ids are 16 bits wide.
    if (id != 0)
        resource = Platform::FindResource(Platform::kResourceTypeData, static_cast<int>(id & 0xFFFF));
    else if (!text.empty())
        resource = Platform::FindResource(Platform::kResourceTypeData, text);
    if (!resource)
        return std::nullopt;
    return SoundResourceBytes{resource->data, resource->size};
}

void SetSoundResourceFinder(SoundResourceFinder finder)
{
    Finder() = std::move(finder);
}

std::FILE* OpenSoundFile(const char* name)
{
    if (!name || !*name)
        return nullptr;
    std::string path = Platform::ResolvePathNoCase(name);
    // When the case-insensitive lookup finds no existing path, the name is only normalised and
    // opened as given, so a missing file makes fopen return null.
    if (path.empty())
        path = Platform::NormalizePath(name);
    return std::fopen(path.c_str(), "rb");
}
