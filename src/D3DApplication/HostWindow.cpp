#include "D3DApplication/HostWindow.h"

#include "Platform/Window.h"
#include "Utils/Log.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

struct KnownSwitch
{
    std::string_view name;  // single-dash form
    HostSwitch kind;
    bool takesValue;
};

// The standard options every program of the common screensaver host takes,
// and what a user types for help.
constexpr KnownSwitch kKnownSwitches[] = {
    {"-root", HostSwitch::Root, false},
    {"-window-id", HostSwitch::WindowId, true},
    {"-display", HostSwitch::Display, true},
    {"-help", HostSwitch::Help, false},
    {"-h", HostSwitch::Help, false},
    {"-window", HostSwitch::Ignored, false},
    {"-mono", HostSwitch::Ignored, false},
    {"-install", HostSwitch::Ignored, false},
    {"-noinstall", HostSwitch::Ignored, false},
    {"-fps", HostSwitch::Ignored, false},
    {"-no-fps", HostSwitch::Ignored, false},
    {"-pair", HostSwitch::Ignored, false},
    {"-visual", HostSwitch::Ignored, true},
};

} // namespace

HostSwitchWord ClassifyHostSwitch(std::string_view word)
{
    if (word == "/?")
        return {HostSwitch::Help, false};
    // "--root" is "-root"; a lone "--" is no switch.
    if (word.size() > 2 && word.substr(0, 2) == "--")
        word.remove_prefix(1);
    for (const KnownSwitch& known : kKnownSwitches)
        if (word == known.name)
            return {known.kind, known.takesValue};
    return {};
}

std::optional<std::string> ReadDisplaySwitch(const std::vector<std::string>& words)
{
    std::optional<std::string> display;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const HostSwitchWord word = ClassifyHostSwitch(words[i]);
        if (!word.takesValue)
            continue;
        if (word.kind == HostSwitch::Display && i + 1 < words.size())
            display = words[i + 1];
        ++i;
    }
    return display;
}

bool AsksForHelp(const std::vector<std::string>& words)
{
    for (std::size_t i = 0; i < words.size(); ++i) {
        const HostSwitchWord word = ClassifyHostSwitch(words[i]);
        if (word.kind == HostSwitch::Help)
            return true;
        if (word.takesValue)
            ++i;
    }
    return false;
}

HostWindowRequest ReadHostWindowRequest(const char* commandLine, const char* environmentWindow)
{
    std::vector<std::string> words;
    {
        std::istringstream stream(commandLine ? commandLine : "");
        std::string word;
        while (stream >> word)
            words.push_back(word);
    }

    HostWindowRequest request;
    bool root = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const HostSwitchWord word = ClassifyHostSwitch(words[i]);
        if (word.kind == HostSwitch::Root)
            root = true;
        if (word.kind != HostSwitch::WindowId) {
            // A value such as "-display :1" is never read as a switch.
            if (word.takesValue)
                ++i;
            continue;
        }
        if (i + 1 >= words.size()) {
            LogPrintf(&g_Log, "HOST: %s without a window id; ignored\n", words[i].c_str());
            return request;
        }
        std::uint64_t id = 0;
        if (!Platform::ParseForeignWindowId(words[i + 1].c_str(), id)) {
            LogPrintf(&g_Log, "HOST: %s \"%s\" ignored\n", words[i].c_str(), words[i + 1].c_str());
            return request;
        }
        request.mode = HostWindowMode::Preview;
        request.window = id;
        return request;
    }

    if (!root || !environmentWindow)
        return request;
    std::uint64_t id = 0;
    if (!Platform::ParseForeignWindowId(environmentWindow, id)) {
        // The host's variable is outside input like any other: a value that
        // does not read leaves the ordinary full-screen screensaver.
        LogPrintf(&g_Log, "HOST: %s \"%s\" ignored; running full screen\n", kHostWindowVariable,
                  environmentWindow);
        return request;
    }
    request.mode = HostWindowMode::Saver;
    request.window = id;
    return request;
}
