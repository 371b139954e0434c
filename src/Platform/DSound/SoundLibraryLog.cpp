// The sound libraries' own messages, routed to the program's log instead of
// the terminal. Without a sound card a single start printed about twenty of
// them ("ALSA lib pcm.c:...: Unknown PCM default", "AL lib: (EE) ...") on the
// terminal of whoever started the program.
//
// Implemented:
//   - ALSA, which OpenAL Soft loads for its ALSA output, prints through one
//     process-wide error handler; ours formats the message into a log line.
//     OpenAL loads the very libasound this program links, so the handler set
//     here is the one its calls meet.
//   - OpenAL Soft writes its messages to the file named by ALSOFT_LOGFILE
//     (standard error without it), which it reads once, on its first call.
//     For that call the variable names the write end of a pipe; a thread
//     reads the pipe line by line into the log. OpenAL never flushes that
//     stream, so every scope below flushes the process's streams as it ends:
//     a message OpenAL writes outside those calls waits for the next one,
//     or for the end of the process, when it reaches standard error.
// Not implemented: a log file the user names in ALSOFT_LOGFILE is left as it
// is (that user wants the messages there). JACK and PulseAudio, the other
// outputs OpenAL may load, report through OpenAL itself.
//
// Call flow: each of the layer's functions that may make OpenAL's first call
// (enumeration, opening, loopback) holds a CSoundLibraryLogScope. The first
// scope sets everything up; when it ends, the variable leaves the
// environment again, so programs started later do not inherit a descriptor
// number that means something else in them.
#include "Platform/DSound/ALSoundLocal.h"

#include "Platform/PlatformLog.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace Platform::DSound {

namespace {

constexpr const char* kOpenALLogVariable = "ALSOFT_LOGFILE";

std::once_flag s_SetUpOnce;
std::mutex s_VariableMutex;
bool s_VariableSet = false;  // ALSOFT_LOGFILE is ours and still in the environment
int s_PipeWriteEnd = -1;     // what the variable names, while it is set

// ALSA's handler has this shape (alsa/error.h); it is called on the thread
// that made the failing ALSA call.
__attribute__((format(printf, 5, 6))) void LogAlsaMessage(const char* file, int line, const char* function, int err,
                                                          const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0u, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    // ALSA's own wording, with its reason as ALSA's default handler adds it.
    Platform::LogMessage("SOUND: ALSA %s:%i:(%s) %s%s%s\n", file ? file : "", line, function ? function : "",
                         text.c_str(), err ? ": " : "", err ? snd_strerror(err) : "");
}

void LogOpenALLine(std::string text)
{
    while (!text.empty() && text.back() == '\r')
        text.pop_back();
    // Every line carries this prefix; the log's tag says the same.
    constexpr std::string_view kPrefix = "AL lib: ";
    if (text.compare(0, kPrefix.size(), kPrefix) == 0)
        text.erase(0, kPrefix.size());
    if (!text.empty())
        Platform::LogMessage("SOUND: OpenAL %s\n", text.c_str());
}

// Plain reads, no stdio stream: the scopes flush every stream of the
// process, which would wait for the lock that a stream blocked here holds.
void ForwardOpenALMessages(int readEnd)
{
    std::string pending;
    char block[1024];
    for (;;) {
        const ssize_t n = ::read(readEnd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(block, static_cast<std::size_t>(n));
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            LogOpenALLine(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    if (!pending.empty())
        LogOpenALLine(pending);
    ::close(readEnd);
}

void RouteMessages()
{
    snd_lib_error_set_handler(&LogAlsaMessage);
    if (const char* given = std::getenv(kOpenALLogVariable); given && *given)
        return;
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        Platform::LogMessage("SOUND: OpenAL's messages stay on standard error: no pipe (%s)\n",
                             std::strerror(errno));
        return;
    }
    try {
        std::thread(ForwardOpenALMessages, ends[0]).detach();
    } catch (const std::system_error& error) {
        Platform::LogMessage("SOUND: OpenAL's messages stay on standard error: no thread (%s)\n", error.what());
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    // OpenAL opens the path itself, getting a descriptor of its own for the
    // pipe; the close-on-exec flag of ours does not matter to that.
    const std::string path = "/proc/self/fd/" + std::to_string(ends[1]);
    std::lock_guard<std::mutex> lock(s_VariableMutex);
    if (::setenv(kOpenALLogVariable, path.c_str(), 1) != 0) {
        ::close(ends[1]);
        return;
    }
    s_PipeWriteEnd = ends[1];
    s_VariableSet = true;
}

} // namespace

CSoundLibraryLogScope::CSoundLibraryLogScope()
{
    std::call_once(s_SetUpOnce, RouteMessages);
}

CSoundLibraryLogScope::~CSoundLibraryLogScope()
{
    // OpenAL writes its log through a stdio stream that it never flushes,
    // which on a pipe holds the text until the process ends (when the log
    // is gone): the call's messages are sent on now.
    std::fflush(nullptr);
    std::lock_guard<std::mutex> lock(s_VariableMutex);
    if (!s_VariableSet)
        return;
    // OpenAL has read the variable during the call (or will never read it:
    // then its messages go to standard error and the reader ends).
    ::unsetenv(kOpenALLogVariable);
    ::close(s_PipeWriteEnd);
    s_PipeWriteEnd = -1;
    s_VariableSet = false;
}

} // namespace Platform::DSound
