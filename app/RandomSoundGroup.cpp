/*
 * Runs the group's count-down timers: each timer starts at a negative random wait and counts up.
 * Once it passes zero, Update picks the least-used sound and emitter, plays the sound a random
 * number of times at that emitter and keeps the pair. Each frame the pair's sound is moved to its
 * emitter until it stops playing. SetTimeRange must come before SetSimultaneousCount, which arms
 * the timers with RandomWait.
 */
#include "RandomSoundGroup.h"

#include "Platform/Random.h"
#include "Scene/Object.h"
#include "Sound/SoundObject.h"

#include <cstdlib>

float CRandomSoundGroup::RandomWait() const
{
    // The 15-bit generator the tuned times were chosen for.
    const float unit = static_cast<float>(Platform::Rand()) / static_cast<float>(Platform::kRandMax);
    // Spreads the unit value over the tuned range: with min 5 and max 15, a unit of 0.5 gives a
    // wait of 10.
    return unit * (m_fMaxTime - m_fMinTime) + m_fMinTime;
}

void CRandomSoundGroup::SetSimultaneousCount(int count)
{
    const unsigned wanted = count > 0 ? static_cast<unsigned>(count) : 0u;
    m_nSimultaneousCount = wanted;
    m_Timers.resize(wanted);
    for (std::unique_ptr<CLocalTimer>& timer : m_Timers) {
        // Existing timers are kept and only re-armed; only new slots get a timer.
        if (!timer)
            timer = std::make_unique<CLocalTimer>(1.0f, 0.0, m_pClockParent);
        timer->SetTime(-RandomWait());
    }
}

void CRandomSoundGroup::Update()
{
    if (m_Emitters.IsEmpty() || m_Sounds.IsEmpty())
        return;
    for (std::unique_ptr<CLocalTimer>& timer : m_Timers) {
        if (!(timer->GetTime() > 0.0))
            continue;
        // The overshoot is dropped: the next wait starts with this frame.
        timer->SetTime(-RandomWait());
        SoundObject* sound = m_Sounds.Pick();
        Object* emitter = m_Emitters.Pick();
        if (!sound || !emitter)
            continue;
        m_Playing.push_back({sound, emitter});
        sound->SetPosition(*emitter->GetPosition());
        const int span = m_nMaxPlays - m_nMinPlays + 1;
        // With 2..4 plays the span is 3, so Rand() % 3 adds 0..2. A span of 1 or less, as with an
        // upside-down range, plays min times.
        const int plays = span > 1 ? m_nMinPlays + Platform::Rand() % span : m_nMinPlays;
        m_nLastPlayCount = plays;
        // A play count of 0 or below still plays once.
        sound->PlayBufferTimes(plays > 0 ? static_cast<unsigned>(plays) : 1u);
    }
    // Moving emitters (the bats) are followed while their sound plays.
    for (std::size_t i = 0; i < m_Playing.size();) {
        Playing& entry = m_Playing[i];
        if (entry.m_pSound->GetBuffer() && entry.m_pSound->IsPlaying()) {
            entry.m_pSound->SetPosition(*entry.m_pEmitter->GetPosition());
            ++i;
        } else {
            m_Playing.erase(m_Playing.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}
