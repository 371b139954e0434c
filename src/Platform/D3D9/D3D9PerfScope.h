// A debug marker around a scope, and the installed marker sink (so a sink
// can chain to the one it replaces, e.g. a timer over the GL device's).
#pragma once

#include "Platform/D3D9/D3D9.h"

// The sink installed now; null when none.
ID3DPerfEventSink* D3DPERF_GetEventSink();

struct D3DPERF_ScopedEvent
{
    explicit D3DPERF_ScopedEvent(const char* name) { D3DPERF_BeginEvent(0, name); }
    ~D3DPERF_ScopedEvent() { D3DPERF_EndEvent(); }
    D3DPERF_ScopedEvent(const D3DPERF_ScopedEvent&) = delete;
    D3DPERF_ScopedEvent& operator=(const D3DPERF_ScopedEvent&) = delete;
};
