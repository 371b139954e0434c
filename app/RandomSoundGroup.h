// CRandomSoundGroup: sounds that play now and then from random places (dogs
// barking from the yards, birds singing from the flock). A pool of
// count-down timers; whenever one runs out, the least-used sound plays a
// random number of times at the least-used emitter and follows that emitter
// while it plays.
//
// Sounds and emitters are not owned: the shell's sound list owns the
// sounds, the scene the emitters; both must outlive the group's updates.
// Main thread only.
#pragma once

#include "RandomSelector.h"

#include "Utils/Timer.h"

#include <memory>
#include <vector>

class Object;
class SoundObject;

class CRandomSoundGroup
{
public:
    // clockParent: the timer the count-downs follow (null: the global timer).
    explicit CRandomSoundGroup(CTimer* clockParent = nullptr) : m_pClockParent(clockParent) {}

    void SetTimeRange(float minimum, float maximum)
    {
        m_fMinTime = minimum;
        m_fMaxTime = maximum;
    }
    // A range upside down (max below min) plays min times.
    void SetPlayCountRange(int minimum, int maximum)
    {
        m_nMinPlays = minimum;
        m_nMaxPlays = maximum;
    }
    // As many timers as count (a negative count gives none), each armed with
    // a fresh wait; set the time range first.
    void SetSimultaneousCount(int count);
    void AddEmitter(Object* emitter) { m_Emitters.AddItem(emitter); }
    void AddSound(SoundObject* sound) { m_Sounds.AddItem(sound); }
    int GetSoundCount() const { return m_Sounds.GetCount(); }
    SoundObject* GetSound(int index) const { return m_Sounds.GetItems().at(static_cast<std::size_t>(index)); }

    // Per frame: fires the timers that ran out, then moves the playing
    // sounds with their emitters and forgets the finished ones. Nothing
    // happens without emitters or sounds.
    void Update();

    unsigned GetSimultaneousCount() const { return m_nSimultaneousCount; }
    int GetMinPlays() const { return m_nMinPlays; }
    int GetMaxPlays() const { return m_nMaxPlays; }
    float GetMinTime() const { return m_fMinTime; }
    float GetMaxTime() const { return m_fMaxTime; }
    CLocalTimer& GetTimer(int index) { return *m_Timers.at(static_cast<std::size_t>(index)); }
    const CRandomSelector<Object*>& GetEmitters() const { return m_Emitters; }
    const CRandomSelector<SoundObject*>& GetSounds() const { return m_Sounds; }
    // How many times the last trigger asked its sound to play (0: none yet).
    int GetLastPlayCount() const { return m_nLastPlayCount; }

private:
    float RandomWait() const;

    struct Playing
    {
        SoundObject* m_pSound;
        Object* m_pEmitter;
    };

    CTimer* m_pClockParent;
    float m_fMinTime = 0.0f;
    float m_fMaxTime = 0.0f;
    int m_nMinPlays = 1;
    int m_nMaxPlays = 1;
    unsigned m_nSimultaneousCount = 0;
    std::vector<std::unique_ptr<CLocalTimer>> m_Timers;
    std::vector<Playing> m_Playing;
    CRandomSelector<Object*> m_Emitters;
    CRandomSelector<SoundObject*> m_Sounds;
    int m_nLastPlayCount = 0;
};
