// CSceneSounds: the town's own sounds. Six looping sounds fixed to
// buildings and landmarks, the door, knocking and keys sounds that object
// animations start, the dogs and birds that sound now and then from random
// places, and the raven's call. Built once during the load while sounds
// run; the looping sounds start with the first frame.
//
// The sounds come from the factory the owner gives (the shell's sound list
// owns them); this object only points at them. The scene and the tuned
// values must outlive it. Main thread only.
#pragma once

#include "RandomSelector.h"
#include "RandomSoundGroup.h"

#include <functional>
#include <string>
#include <vector>

class GeomObject;
class Object;
class Scene;
class SoundObject;
class TuningControl;

class CSceneSounds
{
public:
    // A new 3D sound without frequency control from a built-in resource id
    // (name: for the log and the reader); null when there is no sound layer.
    using SoundFactory = std::function<SoundObject*(int resourceId, const char* name)>;
    // Plays a least-used sound of an event set at the object that triggered it.
    using EventPlayer = std::function<void(int set, Object* at)>;

    struct LoopingSound
    {
        int m_nResourceId;
        const char* m_pName;
        const char* m_pObject;
        const char* m_pDistancePrefix;  // "<prefix>MinDist" / "<prefix>MaxDist"
    };
    static const LoopingSound kLoopingSounds[6];

    // The event sets, by the index the event player receives: door
    // opening, door closing, knocking, keys.
    struct EventSet
    {
        int m_nResourceId;
        const char* m_pName;
        const char* m_pTriggerPattern;
        int m_nTriggerFrame;
        const char* m_pDistancePrefix;
    };
    static const EventSet kEventSets[4];
    // The order the sets are made in (keys first).
    static const int kEventSetOrder[4];

    explicit CSceneSounds(CTimer* clockParent = nullptr);

    // Builds every sound. eventSets: the four selectors the event player
    // picks from (filled here). flockEmitters: the bats, in flock order;
    // null when there is no flock (the bird dummies are used instead).
    // peopleCountIndex: the suffix of "Units.People.NumPeople_%i"; without
    // people no event sound is made and no event bound.
    void Create(Scene& scene, TuningControl& tuning, const SoundFactory& factory,
                CRandomSelector<SoundObject*>* eventSets, const EventPlayer& player, int peopleCountIndex,
                const std::vector<Object*>* flockEmitters);

    // Per frame while sounds run: starts the looping sounds once, drives
    // the dogs and the birds.
    void Update();

    // Re-reads the distances of one looping sound prefix ("Sounds.Wind"),
    // of the event sets or of a random group after an edit.
    void ApplyTunedPath(const std::string& path);

    SoundObject* GetLoopingSound(int index) const { return m_LoopingSounds[static_cast<std::size_t>(index)]; }
    // The object a looping sound was placed at (null: missing from the scene).
    Object* GetLoopingPlace(int index) const { return m_LoopingPlaces[static_cast<std::size_t>(index)]; }
    SoundObject* GetRavenSound() const { return m_pRavenSound; }
    CRandomSoundGroup& GetDogSounds() { return m_DogSounds; }
    CRandomSoundGroup& GetBirdSounds() { return m_BirdSounds; }
    bool AreLoopsStarted() const { return m_bLoopsStarted; }

private:
    void PlaceLoopingSound(int index);
    void ApplyGroupSettings(CRandomSoundGroup& group, const std::string& prefix, bool playCounts);
    void SetGroupDistances(CRandomSoundGroup& group, const std::string& prefix);
    void OnRavenDistancesChanged(float minimum, float maximum);

    Scene* m_pScene = nullptr;
    TuningControl* m_pTuning = nullptr;
    CRandomSelector<SoundObject*>* m_pEventSets = nullptr;
    SoundObject* m_LoopingSounds[6] = {};
    Object* m_LoopingPlaces[6] = {};
    SoundObject* m_pRavenSound = nullptr;
    GeomObject* m_pRaven = nullptr;
    CRandomSoundGroup m_DogSounds;
    CRandomSoundGroup m_BirdSounds;
    bool m_bLoopsStarted = false;
};
