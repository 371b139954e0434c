#include "D3DApplication/CaptureSwitch.h"

#include "Utils/Log.h"

#include <charconv>
#include <regex>
#include <string>

namespace {

bool ParseUnsigned(const std::string& digits, unsigned& value)
{
    const char* end = digits.data() + digits.size();
    auto [ptr, error] = std::from_chars(digits.data(), end, value);
    return error == std::errc() && ptr == end;
}

} // namespace

std::optional<CaptureSwitch> ReadCaptureSwitch(const char* commandLine)
{
    static const std::regex captureSwitch(R"(/TESTINGMODE=(\d+),(\d+),(\d+))", std::regex::ECMAScript);
    std::cmatch match;
    if (!commandLine || !std::regex_search(commandLine, match, captureSwitch))
        return std::nullopt;
    CaptureSwitch result;
    if (ParseUnsigned(match[1].str(), result.shots) && ParseUnsigned(match[2].str(), result.firstDelay) &&
        ParseUnsigned(match[3].str(), result.interval))
        return result;
    LogPrintf(&g_Log, "Capture switch ignored: %s has a number out of range\n", match[0].str().c_str());
    return std::nullopt;
}
