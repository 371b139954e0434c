// The message queue. Posted messages (from any thread) and the messages
// translated from SDL events share one FIFO; WM_QUIT and WM_PAINT are flags
// looked at only when no posted message matches, as on the desktop.
#include "Platform/MessageQueue.h"

#include "Platform/Clock.h"
#include "Platform/PlatformLog.h"
#include "Platform/ThreadTimer.h"
#include "Platform/Video.h"
#include "Platform/Window.h"
#include "Platform/WindowLocal.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace Platform {

namespace {

// GetMessage also wakes this often to read our own X connection, whose
// events do not pass through SDL's queue.
constexpr int kWaitSliceMs = 50;

HWND const kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

struct QueueState
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<MSG> posted;
    bool quitPending = false;
    int quitCode = 0;
};

QueueState& Queue()
{
    static QueueState s_Queue;
    return s_Queue;
}

DWORD Now32()
{
    return static_cast<DWORD>(MonotonicMilliseconds());
}

bool InRange(UINT message, UINT filterMin, UINT filterMax)
{
    return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

bool MatchesWindow(HWND messageWindow, HWND filter)
{
    if (filter == nullptr)
        return true;
    if (filter == kThreadMessagesOnly)
        return messageWindow == nullptr;
    return messageWindow == filter;
}

void PumpEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
        Local::TranslateEvent(event);
    Local::PumpForeignWindows();
    Local::FinishEventBatch();
}

bool TakePosted(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove)
{
    QueueState& queue = Queue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    for (auto it = queue.posted.begin(); it != queue.posted.end();) {
        // Messages left behind by a destroyed window are dropped, as the
        // desktop does when it destroys a window.
        if (it->hwnd && !IsWindow(it->hwnd)) {
            it = queue.posted.erase(it);
            continue;
        }
        if (MatchesWindow(it->hwnd, hwnd) && InRange(it->message, filterMin, filterMax)) {
            *msg = *it;
            if (remove)
                queue.posted.erase(it);
            return true;
        }
        ++it;
    }
    if (queue.quitPending && (hwnd == nullptr || hwnd == kThreadMessagesOnly) &&
        InRange(WM_QUIT, filterMin, filterMax)) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, Now32()};
        if (remove)
            queue.quitPending = false;
        return true;
    }
    return false;
}

bool TakePaint(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove)
{
    if (hwnd == kThreadMessagesOnly || !InRange(WM_PAINT, filterMin, filterMax))
        return false;
    for (HWND window : GetWindows()) {
        Local::WindowRecord* record = Local::FindWindowRecord(window);
        if (!record || !record->paintPending || !MatchesWindow(window, hwnd))
            continue;
        *msg = MSG{window, WM_PAINT, 0, 0, Now32()};
        if (remove)
            record->paintPending = false;
        return true;
    }
    return false;
}

bool ValidFilter(HWND hwnd, const char* call)
{
    if (hwnd == nullptr || hwnd == kThreadMessagesOnly || IsWindow(hwnd))
        return true;
    LogMessage("WINDOW: %s: no window %p\n", call, static_cast<void*>(hwnd));
    return false;
}

// Blocks for a while until something may have arrived.
void WaitForInput()
{
    // A timer due sooner than the usual slice shortens the wait.
    const long long toTimer = Local::MillisecondsToNextTimer();
    const int slice = toTimer >= 0 && toTimer < kWaitSliceMs ? static_cast<int>(toTimer) : kWaitSliceMs;
    if (Local::IsMainThread()) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, slice))
            Local::TranslateEvent(event);
        return;
    }
    QueueState& queue = Queue();
    std::unique_lock<std::mutex> lock(queue.mutex);
    queue.wake.wait_for(lock, std::chrono::milliseconds(slice),
                        [&] { return !queue.posted.empty() || queue.quitPending; });
}

void WakeWaiter()
{
    Queue().wake.notify_all();
    // The main thread waits inside SDL; an SDL event is what wakes it.
    if (IsVideoStarted() && !Local::IsMainThread()) {
        SDL_Event event{};
        event.type = Local::WakeEventType();
        SDL_PushEvent(&event);
    }
}

} // namespace

namespace Local {

void PostToQueue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    QueueState& queue = Queue();
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.posted.push_back(MSG{hwnd, message, wParam, lParam, Now32()});
    }
    WakeWaiter();
}

void ClearQueue()
{
    QueueState& queue = Queue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.posted.clear();
    queue.quitPending = false;
    queue.quitCode = 0;
}

} // namespace Local

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (!msg || !ValidFilter(hwnd, "PeekMessage"))
        return FALSE;
    if (Local::IsMainThread())
        PumpEvents();
    const bool remove = (removeFlags & PM_REMOVE) != 0;
    if (TakePosted(msg, hwnd, filterMin, filterMax, remove))
        return TRUE;
    // As on the desktop, timers rank below posted messages and input.
    if (Local::TakeDueTimer(msg, hwnd, filterMin, filterMax, remove))
        return TRUE;
    return Local::IsMainThread() && TakePaint(msg, hwnd, filterMin, filterMax, remove) ? TRUE : FALSE;
}

int GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (!msg) {
        LogMessage("WINDOW: GetMessage: no message record\n");
        return -1;
    }
    if (!ValidFilter(hwnd, "GetMessage"))
        return -1;
    while (!PeekMessage(msg, hwnd, filterMin, filterMax, PM_REMOVE)) {
        if (hwnd && hwnd != kThreadMessagesOnly && !IsWindow(hwnd))
            return -1;  // the window went away while we waited for it
        WaitForInput();
    }
    return msg->message == WM_QUIT ? 0 : 1;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == HWND_BROADCAST) {
        for (HWND window : GetWindows())
            Local::PostToQueue(window, message, wParam, lParam);
        return TRUE;
    }
    if (hwnd && !IsWindow(hwnd)) {
        LogMessage("WINDOW: PostMessage 0x%x: no window %p\n", message, static_cast<void*>(hwnd));
        return FALSE;
    }
    Local::PostToQueue(hwnd, message, wParam, lParam);
    return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!Local::IsMainThread()) {
        LogMessage("WINDOW: SendMessage 0x%x from a thread that does not own the windows; use PostMessage\n", message);
        return 0;
    }
    if (hwnd == HWND_BROADCAST) {
        for (HWND window : GetWindows())
            SendMessage(window, message, wParam, lParam);
        return 0;
    }
    Local::WindowRecord* record = Local::FindWindowRecord(hwnd);
    if (!record) {
        LogMessage("WINDOW: SendMessage 0x%x: no window %p\n", message, static_cast<void*>(hwnd));
        return 0;
    }
    WNDPROC proc = record->proc;
    return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
}

void PostQuitMessage(int exitCode)
{
    QueueState& queue = Queue();
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.quitPending = true;
        queue.quitCode = exitCode;
    }
    WakeWaiter();
}

LRESULT DispatchMessage(const MSG* msg)
{
    if (Local::DispatchTimer(msg))
        return 0;
    if (!msg || !msg->hwnd)
        return 0;
    Local::WindowRecord* record = Local::FindWindowRecord(msg->hwnd);
    if (!record)
        return 0;
    WNDPROC proc = record->proc;
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam)
                : DefWindowProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG* msg)
{
    return msg && (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) ? TRUE : FALSE;
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: PostMessage(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_SHOWMAXIMIZED); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        default: break;
        }
        return 0;
    case WM_PAINT:
        ValidateRect(hwnd);
        return 0;
    case WM_ERASEBKGND:
    case WM_NCACTIVATE:
        return 1;
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_MOUSEACTIVATE:
        return MA_ACTIVATE;
    default:
        return 0;
    }
}

BOOL InvalidateRect(HWND hwnd)
{
    Local::WindowRecord* record = Local::IsMainThread() ? Local::FindWindowRecord(hwnd) : nullptr;
    if (!record)
        return FALSE;
    record->paintPending = true;
    return TRUE;
}

BOOL ValidateRect(HWND hwnd)
{
    Local::WindowRecord* record = Local::IsMainThread() ? Local::FindWindowRecord(hwnd) : nullptr;
    if (!record)
        return FALSE;
    record->paintPending = false;
    return TRUE;
}

} // namespace Platform
