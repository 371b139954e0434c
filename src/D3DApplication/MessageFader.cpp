#include "D3DApplication/MessageFader.h"

#include "Graphics/CachedText.h"

#include <algorithm>

MessageFader::MessageFader(CTimer* clock) : m_Timer(1.0f, 0.0, clock) {}

MessageFader* MessageFader::Instance()
{
    static MessageFader* s_pInstance = new MessageFader();
    return s_pInstance;
}

void MessageFader::Add(const std::string& text, float x, float y, const D3DXCOLOR& color, float scale, float delay,
                       float duration)
{
    Message message;
    message.text = text;
    message.start = static_cast<float>(m_Timer.GetTime()) + delay;
    message.duration = duration;
    message.x = x;
    message.y = y;
    message.color = color;
    message.scale = scale;
    m_Messages.push_back(std::move(message));
}

void MessageFader::ShiftStarts(float seconds)
{
    for (Message& message : m_Messages)
        message.start += seconds;
}

void MessageFader::Draw(CachedText* batch)
{
    const float now = static_cast<float>(m_Timer.GetTime());
    m_Messages.erase(std::remove_if(m_Messages.begin(), m_Messages.end(),
                                    [now](const Message& m) { return now - m.start > m.duration; }),
                     m_Messages.end());
    for (Message& message : m_Messages) {
        const float age = now - message.start;
        if (!(age > 0.0f && age < message.duration))
            continue;
        float alpha = message.color.a;
        if (age < m_fFadeIn)
            alpha = age / m_fFadeIn * alpha;
        if (age > message.duration - m_fFadeOut)
            alpha = alpha * (message.duration - age) / m_fFadeOut;
        message.opacity = static_cast<int>(alpha * 255.0f);
        if (!batch)
            continue;
        batch->AddText(message.text, D3DXVECTOR2(message.x, message.y), D3DXCOLOR(0.0f, 0.0f, 0.0f, alpha),
                       message.scale);
        batch->AddText(message.text, D3DXVECTOR2(message.x - m_fShadowShiftX, message.y - m_fShadowShiftY),
                       D3DXCOLOR(message.color.r, message.color.g, message.color.b, alpha), message.scale);
    }
}
