// MessageFader: the process-wide queue of on-screen messages that fade in,
// stay and fade out (the hotkey list of F1, notices of the product).
//
// A message is shown from its start (the queue time of Add plus its delay)
// for its duration: its opacity rises over the fade-in time, falls over the
// fade-out time (the two multiply when they overlap), and it is removed on
// the first Draw after its duration has passed. Each shows with a black
// shadow; the text itself sits the shadow shift up and left of it.
//
// Main thread only.
#pragma once

#include "Platform/D3DX/D3DXMath.h"
#include "Utils/Timer.h"

#include <string>
#include <vector>

class CachedText;

class MessageFader
{
public:
    struct Message
    {
        std::string text;
        float start = 0.0f;     // queue seconds
        float duration = 0.0f;  // seconds from start
        float x = 0.0f;         // the shadow's position, pixels
        float y = 0.0f;
        D3DXCOLOR color;        // alpha: the full opacity
        float scale = 1.0f;
        int opacity = 0;        // 0-255, as last drawn
    };

    // clock: the timer the queue follows; null means the global timer. It
    // must outlive the queue.
    explicit MessageFader(CTimer* clock = nullptr);

    // The process-wide queue, created on first use.
    static MessageFader* Instance();

    void Add(const std::string& text, float x, float y, const D3DXCOLOR& color, float scale, float delay,
             float duration);
    // Removes expired messages and adds the visible ones with their shadows.
    void Draw(CachedText* batch);
    // Shifts every queued message's start (negative: earlier).
    void ShiftStarts(float seconds);
    // The opacity last drawn of the oldest message; 0 when none is queued.
    int GetOldestOpacity() const { return m_Messages.empty() ? 0 : m_Messages.front().opacity; }

    const std::vector<Message>& GetMessages() const { return m_Messages; }
    CLocalTimer& GetTimer() { return m_Timer; }

    float m_fFadeIn = 0.25f;
    float m_fFadeOut = 0.25f;
    float m_fShadowShiftX = 0.8f;
    float m_fShadowShiftY = 0.9f;

private:
    CLocalTimer m_Timer;
    std::vector<Message> m_Messages;
};
