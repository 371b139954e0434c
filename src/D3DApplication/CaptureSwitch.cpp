#include "D3DApplication/CaptureSwitch.h"

#include "Platform/RegularExpression.h"
#include "Utils/Log.h"

#include <charconv>
#include <string>
#include <vector>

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
    static const CRegularExpression captureSwitch(R"(/TESTINGMODE=(\d+),(\d+),(\d+))");
    std::vector<std::string> match;
    if (!commandLine || !captureSwitch.Finds(commandLine, &match))
        return std::nullopt;
    CaptureSwitch result;
    if (ParseUnsigned(match[1], result.shots) && ParseUnsigned(match[2], result.firstDelay) &&
        ParseUnsigned(match[3], result.interval))
        return result;
    LogPrintf(&g_Log, "Capture switch ignored: %s has a number out of range\n", match[0].c_str());
    return std::nullopt;
}
