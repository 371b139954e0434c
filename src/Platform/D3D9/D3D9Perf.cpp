// Debug markers around groups of draws. They only count their nesting here and
// pass through to whichever sink the device installed.
#include "Platform/D3D9/D3D9PerfScope.h"

namespace {

// Owned by the render thread, like the device.
ID3DPerfEventSink* s_sink = nullptr;
int s_depth = 0;

} // namespace

int D3DPERF_BeginEvent(D3DCOLOR color, const char* name)
{
    if (s_sink)
        s_sink->BeginEvent(color, name ? name : "");
    return s_depth++;
}

int D3DPERF_EndEvent()
{
    // An unmatched end is ignored rather than passed on, so a sink never sees
    // more ends than begins.
    if (s_depth == 0)
        return -1;
    if (s_sink)
        s_sink->EndEvent();
    return --s_depth;
}

void D3DPERF_SetEventSink(ID3DPerfEventSink* sink)
{
    s_sink = sink;
}

ID3DPerfEventSink* D3DPERF_GetEventSink()
{
    return s_sink;
}
