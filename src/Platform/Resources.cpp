#include "Platform/Resources.h"
#include "Platform/ResourceTable.h"
#include "Platform/Text.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace Platform {

const std::vector<Resource>& AllResources()
{
    // Built on first use; function-local statics are initialised once even when
    // the first call comes from another translation unit's static initialiser.
    static const std::vector<Resource> s_resources = [] {
        std::vector<Resource> list;
        for (const ResourceTableEntry* e = g_ResourceTable; e->type; ++e) {
            Resource r;
            r.type = e->type;
            r.name = e->name ? std::string_view(e->name) : std::string_view();
            r.id = e->id;
            r.data = e->begin;
            r.size = static_cast<std::size_t>(e->end - e->begin);
            list.push_back(r);
        }
        return list;
    }();
    return s_resources;
}

const Resource* FindResource(std::string_view type, int id)
{
    for (const Resource& r : AllResources())
        if (r.id == id && r.id >= 0 && EqualsNoCase(r.type, type))
            return &r;
    return nullptr;
}

const Resource* FindResource(std::string_view type, std::string_view name)
{
    if (name.size() > 1 && name[0] == '#') {
        std::string digits(name.substr(1));
        char* end = nullptr;
        long id = std::strtol(digits.c_str(), &end, 10);
        if (end && *end == 0 && id >= 0)
            return FindResource(type, static_cast<int>(id));
        return nullptr;
    }
    for (const Resource& r : AllResources())
        if (!r.name.empty() && EqualsNoCase(r.name, name) && EqualsNoCase(r.type, type))
            return &r;
    return nullptr;
}

void ReleaseResourcePages()
{
    const std::vector<Resource>& all = AllResources();
    if (all.empty())
        return;
    std::uintptr_t first = UINTPTR_MAX, last = 0;
    for (const Resource& r : all) {
        first = std::min(first, reinterpret_cast<std::uintptr_t>(r.data));
        last = std::max(last, reinterpret_cast<std::uintptr_t>(r.data) + r.size + 1);
    }
    // Whole pages inside the resources only: the pages at either end may
    // hold other read-only data, which stays.
    const long pageSize = sysconf(_SC_PAGESIZE);
    const std::uintptr_t page = pageSize > 0 ? std::uintptr_t(pageSize) : 4096u;
    const std::uintptr_t begin = (first + page - 1) / page * page;
    const std::uintptr_t end = last / page * page;
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

} // namespace Platform
