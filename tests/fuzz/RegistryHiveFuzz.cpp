// libFuzzer target: arbitrary bytes as the registry hive file. The text is
// parsed, written out, and the written text parsed again: it must parse
// without a bad line and write out the same text, or a save would change
// what the user stored.
#include "FuzzSupport.h"

#include "Platform/RegistryHive.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace Hive = Platform::RegistryHive;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Hive::Key root;
    Hive::Parse(std::string_view(reinterpret_cast<const char*>(data), size), root,
                [](unsigned, std::string_view, const char*) {});
    const std::string written = Hive::Serialize(root);

    Hive::Key reread;
    const unsigned bad = Hive::Parse(written, reread, [](unsigned line, std::string_view text, const char* reason) {
        std::fprintf(stderr, "written line %u refused (%s): %.*s\n", line, reason, int(text.size()), text.data());
    });
    if (bad != 0 || Hive::Serialize(reread) != written)
        std::abort();
    return 0;
}
