// Text conversions between the process's code page and UTF-16 into
// caller-sized buffers, and the trace line.
#include "Graphics/DXUtil.h"

#include "Platform/CodePage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The destination's units for the terminating zero and what precedes it;
// 0 when the call must do nothing.
std::size_t Capacity(int length, std::size_t sourceLength)
{
    if (length == -1)
        return sourceLength + 1;
    return length > 0 ? std::size_t(length) : 0;
}

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsUtf8Continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// How much of a UTF-8 text fits in room bytes without cutting a sequence.
std::size_t FitUtf8(const char* text, std::size_t length, std::size_t room)
{
    if (length <= room)
        return length;
    std::size_t n = room;
    while (n > 0 && IsUtf8Continuation(text[n]))
        --n;
    return n;
}

} // namespace

namespace DXUtil {

void AnsiToWide(const char* ansi, char16_t* wide, int length)
{
    if (!ansi || !wide)
        return;
    const std::size_t capacity = Capacity(length, std::strlen(ansi));
    if (capacity == 0)
        return;
    const std::u16string converted = Platform::Utf8ToUtf16(ansi);
    std::size_t n = std::min(converted.size(), capacity - 1);
    if (n < converted.size() && n > 0 && IsHighSurrogate(converted[n - 1]))
        --n;
    std::copy_n(converted.data(), n, wide);
    wide[n] = u'\0';
}

int WideToAnsi(const char16_t* wide, char* ansi, int length)
{
    if (!wide || !ansi)
        return 0;
    const std::u16string_view source(wide);
    const std::size_t capacity = Capacity(length, source.size());
    if (capacity == 0)
        return 0;
    const std::string converted = Platform::Utf16ToUtf8(source);
    const std::size_t n = FitUtf8(converted.data(), converted.size(), capacity - 1);
    std::memcpy(ansi, converted.data(), n);
    ansi[n] = '\0';
    return int(n + 1);
}

void CopyString(const char* source, char* destination, int length)
{
    if (!source || !destination)
        return;
    const std::size_t sourceLength = std::strlen(source);
    const std::size_t capacity = Capacity(length, sourceLength);
    if (capacity == 0)
        return;
    const std::size_t n = FitUtf8(source, sourceLength, capacity - 1);
    std::memmove(destination, source, n);
    destination[n] = '\0';
}

HRESULT Trace(const char* sourceFile, long line, HRESULT result, const char* message)
{
    char head[64];
    std::string text = sourceFile ? sourceFile : "";
    std::snprintf(head, sizeof head, "(%ld): ", line);
    text += head;
    text += message ? message : "";
    if (FAILED(result)) {
        std::snprintf(head, sizeof head, "(hr=%08lx)\n", static_cast<unsigned long>(std::uint32_t(result)));
        text += head;
    }
    text += '\n';
    // One write, so lines of two threads do not interleave.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return result;
}

} // namespace DXUtil
