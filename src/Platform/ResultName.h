// Naming result codes for log lines, shared by the graphics and sound layers.
#pragma once

#include "Platform/WinTypes.h"

#include <cstdio>
#include <span>

namespace Platform {

struct ResultName
{
    HRESULT code;
    const char* name;
};

#define BC_RESULT_NAME(code) {code, #code}

// The first name in names that carries hr; codes not in the table come back as
// hex text so a log line still identifies them. The text for an unknown code
// lives in a per-thread buffer that the next unknown code overwrites.
inline const char* FindResultName(std::span<const ResultName> names, HRESULT hr)
{
    for (const ResultName& entry : names)
        if (entry.code == hr)
            return entry.name;
    thread_local char s_text[16];
    std::snprintf(s_text, sizeof s_text, "0x%08X", static_cast<unsigned>(hr));
    return s_text;
}

} // namespace Platform
