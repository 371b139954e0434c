// Executable resources: files listed in resources/resources.manifest and
// embedded into the binary at build time. Ready before main(), so static
// initialisers may read them. Read-only, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// The conventional type of plain data resources.
inline constexpr std::string_view kResourceTypeData = "RCDATA";

struct Resource
{
    std::string_view type;   // upper case
    std::string_view name;   // upper case; empty for a numeric resource
    int id = -1;             // -1 for a named resource
    const unsigned char* data = nullptr;
    std::size_t size = 0;    // bytes; data[size] is a 0 byte, so text resources are terminated

    std::string_view Text() const { return {reinterpret_cast<const char*>(data), size}; }
};

// Finds a resource by type and name; both compare without regard to case.
// A name of the form "#123" finds the numeric resource 123. Returns nullptr when absent.
const Resource* FindResource(std::string_view type, std::string_view name);

// Finds a resource by type and numeric id. Returns nullptr when absent.
const Resource* FindResource(std::string_view type, int id);

// Every embedded resource, in manifest order.
const std::vector<Resource>& AllResources();

// Lets the kernel take back the memory pages of the resources read so far.
// A scene load reads its packages, images and sounds once and keeps what it
// made of them, yet the pages read stayed in the process's resident memory
// for its whole run (about 30 MiB). They are the program file's own, unchanged,
// so a later read brings them back from the file; the data does not change.
// Any thread.
void ReleaseResourcePages();

} // namespace Platform
