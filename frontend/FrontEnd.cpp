/*
 * Turns the process arguments into one CommandLine and runs the mode it names: the settings
 * dialog, the preview, a start of the main program, a logged password notice, the help text or
 * nothing. ParseArguments handles screensaver-host options first, rebuilds the remaining words
 * into a Windows-style command line, and passes it to ParseCommandLine. ParseCommandLine reads the
 * first switch letter and an optional window number. FrontEndMain maps each outcome to the exit
 * code, and ReportNoDisplay and ReportFailure explain non-zero codes on stderr and in the log.
 */
#include "FrontEnd.h"

#include "DialogLanguage.h"
#include "GtkDialogs.h"
#include "MainProgram.h"
#include "X11Preview.h"

#include "D3DApplication/HostWindow.h"
#include "Platform/MessageBox.h"
#include "Utils/Log.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace FrontEnd {

namespace {

// The decimal number after the switch letter: everything up to the first
// digit is skipped, then digits are read up to the first other character.
std::uint32_t NumberAfter(const std::string& text, std::size_t position)
{
    // Because non-digits are skipped, "/c:1234" and "/c 1234" both give 1234; text without digits
    // gives 0.
    while (position < text.size() && !std::isdigit(static_cast<unsigned char>(text[position])))
        ++position;
    std::uint64_t number = 0;
    for (; position < text.size() && std::isdigit(static_cast<unsigned char>(text[position])); ++position) {
        number = number * 10 + static_cast<unsigned>(text[position] - '0');
        // The check runs after each digit, and the 64-bit accumulator holds at most 0xFFFFFFFF
        // times 10 plus 9, so it cannot wrap before the check.
        if (number > 0xFFFFFFFFull) {
            LogPrintf(&g_Log, "FRONTEND: the window number of the command line is too large; no window is used\n");
            return 0;
        }
    }
    return static_cast<std::uint32_t>(number);
}

void ShowStartError(const std::string& caption, const std::string& text)
{
    // When no box can be shown, the text is at least kept in the log.
    if (!Platform::ShowErrorMessageBox(caption, text))
        LogPrintf(&g_Log, "FRONTEND: %s\n", text.c_str());
}

} // namespace

CommandLine ParseCommandLine(const std::string& text)
{
    // Past the program name: a quoted one up to and past its closing quote,
    // else up to and past the first blank.
    std::size_t position = 0;
    // Example: "\"a b\" /p 42" puts position at 5. The switch is found at 6, its letter is 'p',
    // and NumberAfter reads 42 from 8.
    if (!text.empty() && text[0] == '"') {
        const std::size_t close = text.find('"', 1);
        position = close == std::string::npos ? text.size() : close + 1;
    } else {
        const std::size_t blank = text.find(' ');
        position = blank == std::string::npos ? text.size() : blank + 1;
    }
    CommandLine result;
    const std::size_t switchAt = text.find_first_of("/-", position);
    // Without text after the name or without any switch, the default CommandLine is returned.
    if (position >= text.size() || switchAt == std::string::npos)
        return result;
    // The first '/' or '-' anywhere after the name counts, even inside a word. A switch character
    // at the very end gives '\0' and so Start.
    const char letter = switchAt + 1 < text.size() ? static_cast<char>(std::tolower(static_cast<unsigned char>(text[switchAt + 1]))) : '\0';
    switch (letter) {
    case 'c': result.mode = Mode::Settings; result.window = NumberAfter(text, switchAt + 2); break;
    case 'p': result.mode = Mode::Preview; result.window = NumberAfter(text, switchAt + 2); break;
    case 'a': result.mode = Mode::Password; break;
    case 't': result.mode = Mode::Nothing; break;
    // Any other letter, 's' included, starts the main program.
    default: result.mode = Mode::Start; break;
    }
    return result;
}

CommandLine ParseArguments(const std::vector<std::string>& arguments)
{
    // A screensaver host's options first; what is left is read in the
    // Windows convention.
    std::vector<std::string> rest;
    bool root = false;
    // Index 0 is the program name and is used only when rebuilding the text.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const HostSwitchWord word = ClassifyHostSwitch(arguments[i]);
        switch (word.kind) {
        case HostSwitch::Other:
            rest.push_back(arguments[i]);
            continue;
        case HostSwitch::Help:
            // Help wins immediately; later arguments are not read.
            return CommandLine{Mode::Help, 0};
        case HostSwitch::Root:
            // Root is only remembered, so a window-id found later still takes precedence.
            root = true;
            break;
        case HostSwitch::WindowId: {
            // The preview wins over "-root", which hosts give it as well.
            CommandLine result{Mode::Preview, 0};
            // A window-id without a following value gives a preview with window 0.
            if (i + 1 < arguments.size()) {
                errno = 0;
                char* end = nullptr;
                // Base 0 accepts decimal, "0x" hex and leading-zero octal.
                const unsigned long long id = std::strtoull(arguments[i + 1].c_str(), &end, 0);
                // The whole word must be consumed and fit in 32 bits. The leading '-' test is
                // needed because strtoull accepts a negated number such as "-1" and wraps it.
                if (errno == 0 && end && *end == '\0' && id <= 0xFFFFFFFFull && !arguments[i + 1].empty() &&
                    arguments[i + 1][0] != '-')
                    result.window = static_cast<std::uint32_t>(id);
                else
                    LogPrintf(&g_Log, "FRONTEND: \"%s\" is no window id; no preview is shown\n",
                              arguments[i + 1].c_str());
            }
            return result;
        }
        case HostSwitch::Display:
        case HostSwitch::Ignored:
            break;
        }
        // Options with a value skip it, so "-display :0" leaves nothing in rest.
        if (word.takesValue)
            ++i;
    }
    // Root mode ignores the remaining Windows-style words.
    if (root)
        return CommandLine{Mode::Start, 0, true};
    std::string text;
    const std::string program = arguments.empty() ? std::string("brindlecourt-settings") : arguments[0];
    // A program name with a blank is quoted so that ParseCommandLine's quote rule skips it whole.
    // For example, {"prog", "/p", "7"} becomes "prog /p 7", which gives Preview with window 7.
    text = program.find(' ') != std::string::npos ? "\"" + program + "\"" : program;
    for (const std::string& word : rest)
        text += " " + word;
    return ParseCommandLine(text);
}

const char* UsageText()
{
    return "Usage: brindlecourt-settings [switch]\n"
           "The settings of the Brindlecourt screensaver, its preview for screensaver hosts, and the\n"
           "starter of the main program (brindlecourt). Ends with exit code 0, with 1 when the\n"
           "preview's window does not exist, or with 2 when the dialog or the preview finds no X display.\n"
           "\n"
           "  (none), /c[N]             the settings dialog (over X window N when given)\n"
           "  /p N                      the preview picture in a child of X window N\n"
           "  -window-id ID, --window-id ID\n"
           "                            the same preview in X window ID (decimal or 0x hex), for a host;\n"
           "                            ends when that window goes away\n"
           "  -root, --root             starts brindlecourt -root and waits for it: inside a screensaver\n"
           "                            host it draws into the window named by $XSCREENSAVER_WINDOW\n"
           "  /s or any other switch    starts brindlecourt full screen and waits for it\n"
           "  /t, /a                    nothing\n"
           "  -display NAME, --display NAME\n"
           "                            the X display to use (else $DISPLAY)\n"
           "  -window, -mono, -install, -noinstall, -visual VISUAL, -fps, -no-fps, -pair\n"
           "                            screensaver host options, accepted without effect (also with --)\n"
           "  -h, --help                this text\n"
           "\n"
           "Log: $XDG_STATE_HOME/tessaly/brindlecourt-settings.log (by default ~/.local/state/tessaly/).\n";
}

int ReportNoDisplay(const char* what)
{
    // Started from a shell or a desktop file, a program that shows nothing
    // must say so where its starter can see it.
    const char* display = std::getenv("DISPLAY");
    // An unset or empty DISPLAY gets a different message from one that is set but could not be
    // opened.
    if (display && *display)
        std::fprintf(stderr, "brindlecourt-settings: cannot open the X display \"%s\", so %s cannot be shown.\n",
                     display, what);
    else
        std::fprintf(stderr, "brindlecourt-settings: no display: $DISPLAY is not set, so %s cannot be shown.\n",
                     what);
    std::fputs("Run it inside a desktop session, or name the X display with -display <name>\n"
               "(see brindlecourt-settings --help).\n",
               stderr);
    LogPrintf(&g_Log, "FRONTEND: no display for %s; ending with exit code %d\n", what, kExitNoDisplay);
    return kExitNoDisplay;
}

int ReportFailure(int exitCode)
{
    // The same line the main program leaves for a host that started it in
    // a window that is not there: the log says which window and why.
    LogPrintf(&g_Log, "FRONTEND: ending with exit code %d\n", exitCode);
    // An empty file name means no log was written, and the message says so.
    const std::string log = g_Log.GetFileName();
    if (log.empty())
        std::fprintf(stderr, "brindlecourt-settings: ended with code %d; no log file was written\n", exitCode);
    else
        std::fprintf(stderr, "brindlecourt-settings: ended with code %d; see %s\n", exitCode, log.c_str());
    return exitCode;
}

int FrontEndMain(const std::vector<std::string>& arguments)
{
    const CommandLine command = ParseArguments(arguments);
    switch (command.mode) {
    case Mode::Settings:
        // A false result is taken to mean no X display was found.
        if (!RunSettingsDialog(command.window))
            return ReportNoDisplay("the settings dialog");
        break;
    case Mode::Preview:
        switch (RunPreview(command.window)) {
        case PreviewEnd::Done: break;
        case PreviewEnd::NoDisplay: return ReportNoDisplay("the preview");
        case PreviewEnd::NoWindow: return ReportFailure(kExitNoWindow);
        }
        break;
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
    case Mode::Help: std::fputs(UsageText(), stdout); break;
    }
    // Every mode that does not return early ends with 0, including Password, Nothing and Help.
    return 0;
}

} // namespace FrontEnd
