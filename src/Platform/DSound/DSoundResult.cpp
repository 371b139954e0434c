#include "Platform/DSound/DSound.h"

#include <cstdio>

namespace {

struct ResultName
{
    HRESULT code;
    const char* name;
};

#define BC_RESULT_NAME(code) {code, #code}

// E_FAIL and DSERR_GENERIC share a value, as do the other general codes; the
// sound names come first so log lines read in the sound API's terms.
constexpr ResultName s_names[] = {
    BC_RESULT_NAME(DS_OK),
    BC_RESULT_NAME(DS_NO_VIRTUALIZATION),
    BC_RESULT_NAME(DSERR_ALLOCATED),
    BC_RESULT_NAME(DSERR_CONTROLUNAVAIL),
    BC_RESULT_NAME(DSERR_INVALIDPARAM),
    BC_RESULT_NAME(DSERR_INVALIDCALL),
    BC_RESULT_NAME(DSERR_GENERIC),
    BC_RESULT_NAME(DSERR_PRIOLEVELNEEDED),
    BC_RESULT_NAME(DSERR_OUTOFMEMORY),
    BC_RESULT_NAME(DSERR_BADFORMAT),
    BC_RESULT_NAME(DSERR_UNSUPPORTED),
    BC_RESULT_NAME(DSERR_NODRIVER),
    BC_RESULT_NAME(DSERR_ALREADYINITIALIZED),
    BC_RESULT_NAME(DSERR_NOAGGREGATION),
    BC_RESULT_NAME(DSERR_BUFFERLOST),
    BC_RESULT_NAME(DSERR_OTHERAPPHASPRIO),
    BC_RESULT_NAME(DSERR_UNINITIALIZED),
    BC_RESULT_NAME(DSERR_NOINTERFACE),
    BC_RESULT_NAME(S_FALSE),
    BC_RESULT_NAME(E_POINTER),
};

#undef BC_RESULT_NAME

} // namespace

const char* DSResultName(HRESULT hr)
{
    for (const ResultName& entry : s_names)
        if (entry.code == hr)
            return entry.name;
    thread_local char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}
