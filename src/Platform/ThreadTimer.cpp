#include "Platform/ThreadTimer.h"

#include "Platform/Clock.h"
#include "Platform/PlatformLog.h"
#include "Platform/Window.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform {

namespace {

// The desktop's own floor for timer periods.
constexpr UINT kMinimumPeriodMs = 10;
// Ids handed out for window-less timers; far from the small ids windows use.
constexpr UINT_PTR kFirstThreadTimerId = 0x7F00;

HWND const kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

struct Timer
{
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT periodMs = 0;
    TIMERPROC proc = nullptr;
    std::uint64_t dueMs = 0;
    std::thread::id thread;  // the thread whose loop delivers it
};

struct TimerState
{
    std::mutex mutex;
    std::vector<Timer> timers;
    UINT_PTR nextThreadId = kFirstThreadTimerId;
};

TimerState& Timers()
{
    static TimerState s_Timers;
    return s_Timers;
}

bool Matches(const Timer& timer, HWND filter)
{
    if (timer.thread != std::this_thread::get_id())
        return false;
    if (filter == nullptr)
        return true;
    if (filter == kThreadMessagesOnly)
        return timer.hwnd == nullptr;
    return timer.hwnd == filter;
}

} // namespace

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    if (hwnd && !IsWindow(hwnd)) {
        LogMessage("WINDOW: SetTimer: no window %p\n", static_cast<void*>(hwnd));
        return 0;
    }
    TimerState& state = Timers();
    std::lock_guard<std::mutex> lock(state.mutex);
    const auto thread = std::this_thread::get_id();
    const UINT period = std::max(elapseMs, kMinimumPeriodMs);
    const std::uint64_t due = MonotonicMilliseconds() + period;
    if (hwnd) {
        for (Timer& timer : state.timers)
            if (timer.hwnd == hwnd && timer.id == id) {
                timer = Timer{hwnd, id, period, proc, due, thread};
                return id;
            }
    } else {
        id = state.nextThreadId++;
    }
    state.timers.push_back(Timer{hwnd, id, period, proc, due, thread});
    return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    TimerState& state = Timers();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto& timers = state.timers;
    const auto thread = std::this_thread::get_id();
    auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& timer) {
        return timer.hwnd == hwnd && timer.id == id && timer.thread == thread;
    });
    if (it == timers.end())
        return FALSE;
    timers.erase(it);
    return TRUE;
}

namespace Local {

bool TakeDueTimer(MSG* msg, HWND filter, UINT filterMin, UINT filterMax, bool remove)
{
    if (!((filterMin == 0 && filterMax == 0) || (WM_TIMER >= filterMin && WM_TIMER <= filterMax)))
        return false;
    TimerState& state = Timers();
    std::lock_guard<std::mutex> lock(state.mutex);
    const std::uint64_t now = MonotonicMilliseconds();
    for (Timer& timer : state.timers) {
        if (timer.dueMs > now || !Matches(timer, filter))
            continue;
        // Messages of a window that is gone are not delivered.
        if (timer.hwnd && !IsWindow(timer.hwnd))
            continue;
        *msg = MSG{timer.hwnd, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.proc), static_cast<DWORD>(now)};
        if (remove)
            timer.dueMs = now + timer.periodMs;  // a late loop gets one message, not a burst
        return true;
    }
    return false;
}

long long MillisecondsToNextTimer()
{
    TimerState& state = Timers();
    std::lock_guard<std::mutex> lock(state.mutex);
    const auto thread = std::this_thread::get_id();
    bool any = false;
    std::uint64_t next = 0;
    for (const Timer& timer : state.timers)
        if (timer.thread == thread) {
            next = any ? std::min(next, timer.dueMs) : timer.dueMs;
            any = true;
        }
    if (!any)
        return -1;
    const std::uint64_t now = MonotonicMilliseconds();
    return next <= now ? 0 : static_cast<long long>(next - now);
}

bool DispatchTimer(const MSG* msg)
{
    if (!msg || msg->message != WM_TIMER || msg->lParam == 0)
        return false;
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    // Only callbacks of live timers are called: an lParam from a posted
    // message must not become a jump target.
    {
        TimerState& state = Timers();
        std::lock_guard<std::mutex> lock(state.mutex);
        const bool known = std::any_of(state.timers.begin(), state.timers.end(), [&](const Timer& timer) {
            return timer.proc == proc && timer.hwnd == msg->hwnd && timer.id == msg->wParam;
        });
        if (!known)
            return false;
    }
    // Called without the lock: the callback may set or kill timers.
    proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return true;
}

void ClearTimers()
{
    TimerState& state = Timers();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.timers.clear();
}

} // namespace Local

} // namespace Platform
