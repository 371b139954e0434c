#include "FrontEnd.h"

#include "DialogLanguage.h"
#include "GtkDialogs.h"
#include "MainProgram.h"
#include "X11Preview.h"

#include "Platform/MessageBox.h"
#include "Utils/Log.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace FrontEnd {

namespace {

// The decimal number after the switch letter: everything up to the first
// digit is skipped, then digits are read up to the first other character.
std::uint32_t NumberAfter(const std::string& text, std::size_t position)
{
    while (position < text.size() && !std::isdigit(static_cast<unsigned char>(text[position])))
        ++position;
    std::uint64_t number = 0;
    for (; position < text.size() && std::isdigit(static_cast<unsigned char>(text[position])); ++position) {
        number = number * 10 + static_cast<unsigned>(text[position] - '0');
        if (number > 0xFFFFFFFFull) {
            LogPrintf(&g_Log, "FRONTEND: the window number of the command line is too large; no window is used\n");
            return 0;
        }
    }
    return static_cast<std::uint32_t>(number);
}

void ShowStartError(const std::string& caption, const std::string& text)
{
    if (!Platform::ShowErrorMessageBox(caption, text))
        LogPrintf(&g_Log, "FRONTEND: %s\n", text.c_str());
}

} // namespace

CommandLine ParseCommandLine(const std::string& text)
{
    // Past the program name: a quoted one up to and past its closing quote,
    // else up to and past the first blank.
    std::size_t position = 0;
    if (!text.empty() && text[0] == '"') {
        const std::size_t close = text.find('"', 1);
        position = close == std::string::npos ? text.size() : close + 1;
    } else {
        const std::size_t blank = text.find(' ');
        position = blank == std::string::npos ? text.size() : blank + 1;
    }
    CommandLine result;
    const std::size_t switchAt = text.find_first_of("/-", position);
    if (position >= text.size() || switchAt == std::string::npos)
        return result;
    const char letter = switchAt + 1 < text.size() ? static_cast<char>(std::tolower(static_cast<unsigned char>(text[switchAt + 1]))) : '\0';
    switch (letter) {
    case 'c': result.mode = Mode::Settings; result.window = NumberAfter(text, switchAt + 2); break;
    case 'p': result.mode = Mode::Preview; result.window = NumberAfter(text, switchAt + 2); break;
    case 'a': result.mode = Mode::Password; break;
    case 't': result.mode = Mode::Nothing; break;
    default: result.mode = Mode::Start; break;
    }
    return result;
}

CommandLine ParseArguments(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "-root")
            return CommandLine{Mode::Start, 0, true};
        if (arguments[i] == "-window-id") {
            CommandLine result{Mode::Preview, 0};
            if (i + 1 < arguments.size()) {
                errno = 0;
                char* end = nullptr;
                const unsigned long long id = std::strtoull(arguments[i + 1].c_str(), &end, 0);
                if (errno == 0 && end && *end == '\0' && id <= 0xFFFFFFFFull && !arguments[i + 1].empty() &&
                    arguments[i + 1][0] != '-')
                    result.window = static_cast<std::uint32_t>(id);
                else
                    LogPrintf(&g_Log, "FRONTEND: \"%s\" is no window id; no preview is shown\n",
                              arguments[i + 1].c_str());
            }
            return result;
        }
    }
    std::string text;
    const std::string program = arguments.empty() ? std::string("brindlecourt-settings") : arguments[0];
    text = program.find(' ') != std::string::npos ? "\"" + program + "\"" : program;
    for (std::size_t i = 1; i < arguments.size(); ++i)
        text += " " + arguments[i];
    return ParseCommandLine(text);
}

int FrontEndMain(const std::vector<std::string>& arguments)
{
    const CommandLine command = ParseArguments(arguments);
    switch (command.mode) {
    case Mode::Settings: RunSettingsDialog(command.window); break;
    case Mode::Preview: RunPreview(command.window); break;
    case Mode::Start:
        // The texts stand at their start-up state: English.
        PrepareDialogTexts("en");
        RunMainProgram(DefaultSearchPlaces(), ShowStartError, command.hostRoot);
        break;
    case Mode::Password:
        // The screen locker owns the password here; there is nothing to change.
        LogPrintf(&g_Log, "FRONTEND: no screen saver password to change on this system\n");
        break;
    case Mode::Nothing: break;
    }
    return 0;
}

} // namespace FrontEnd
