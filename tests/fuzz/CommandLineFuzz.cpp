// libFuzzer target: arbitrary bytes as the main program's arguments (split
// at NUL bytes, as they arrive in argv), read as the program reads them: the
// help and display switches from the words, then the host window request and
// the capture switch from the words joined by blanks. Odd-length inputs also
// pass their last word as the host's window variable.
#include "FuzzSupport.h"

#include "D3DApplication/CaptureSwitch.h"
#include "D3DApplication/HostWindow.h"

#include <optional>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    std::uint64_t sum = AsksForHelp(words);
    if (const std::optional<std::string> display = ReadDisplaySwitch(words))
        sum += display->size();
    std::string commandLine;
    for (const std::string& word : words) {
        sum += static_cast<std::uint64_t>(ClassifyHostSwitch(word).kind);
        if (!commandLine.empty())
            commandLine += ' ';
        commandLine += word;
    }
    const char* environmentWindow = size % 2 ? words.back().c_str() : nullptr;
    const HostWindowRequest request = ReadHostWindowRequest(commandLine.c_str(), environmentWindow);
    sum += request.window + static_cast<std::uint64_t>(request.mode);
    if (const std::optional<CaptureSwitch> capture = ReadCaptureSwitch(commandLine.c_str()))
        sum += capture->shots + capture->firstDelay + capture->interval;
    Fuzz::Consume(sum);
    return 0;
}
