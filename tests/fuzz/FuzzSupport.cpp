/*
 * Shared fuzz helpers: the log gets a zero line budget, scratch files share one temporary folder
 * per process, and consumed values accumulate in a volatile sink.
 */
#include "FuzzSupport.h"

#include "support/TempDir.h"
#include "Utils/Log.h"

#include <fstream>
#include <memory>

namespace Fuzz {

namespace {

volatile std::uint64_t s_Sink;

TestSupport::TempDir& ScratchFolder()
{
    // Built on the first call and destroyed at exit.
    static TestSupport::TempDir folder;
    return folder;
}

} // namespace

void QuietLog()
{
    g_Log.SetLineBudget(0);
}

std::filesystem::path WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    std::filesystem::path path = ScratchFolder().Path() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

void Consume(std::uint64_t value)
{
    s_Sink = s_Sink + value;
}

} // namespace Fuzz
