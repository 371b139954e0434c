#include "D3DApplication/HostWindow.h"

#include "Platform/Window.h"
#include "Utils/Log.h"

#include <sstream>
#include <string>
#include <vector>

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
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] != "-window-id")
            continue;
        if (i + 1 >= words.size()) {
            LogPrintf(&g_Log, "HOST: -window-id without a window id; ignored\n");
            return request;
        }
        std::uint64_t id = 0;
        if (!Platform::ParseForeignWindowId(words[i + 1].c_str(), id)) {
            LogPrintf(&g_Log, "HOST: -window-id \"%s\" ignored\n", words[i + 1].c_str());
            return request;
        }
        request.mode = HostWindowMode::Preview;
        request.window = id;
        return request;
    }

    bool root = false;
    for (const std::string& word : words)
        root = root || word == "-root";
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
