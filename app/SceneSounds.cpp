/*
 * Builds and drives the town's sounds from fixed tables. Each looping sound is made by the factory
 * and placed at its scene object. Event sounds are bound to animation frames of door and hand
 * objects. Dogs and birds go into random groups with their emitters, and the raven's call is tied
 * to its mesh animation. Create must run first: it stores the scene, the tuning and the event
 * selectors that PlaceLoopingSound, the group setters and ApplyTunedPath read later. Distances,
 * times and counts come from tuned values, read when built and read again when ApplyTunedPath sees
 * a matching edited path.
 */
#include "SceneSounds.h"

#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "Scene/ObjectNameIterator.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The two dog ids pair with the two names by index; the dummies are emitters of the same group and
// are not tied to one sound.
constexpr int kDogSoundIds[2] = {220, 221};
constexpr const char* kDogSoundNames[2] = {"dogs_1.ogg", "dogs_3.ogg"};
constexpr const char* kDogDummies[2] = {"Dummy_dog01", "Dummy_dog02"};
constexpr int kBirdSoundId = 222;
constexpr int kBirdSoundCopies = 4;
constexpr int kBirdDummyCount = 9;
constexpr int kRavenSoundId = 230;
// Each event set holds two copies of its sound, so that one event can start
// while the other still sounds.
constexpr int kEventSoundCopies = 2;
// More timers than this would be a mistyped value; a town has few dogs.
constexpr int kMaxSimultaneousSounds = 64;
// Caps each end of the tuned per-trigger play-count range of a group.
constexpr int kMaxPlaysPerTrigger = 100;

const D3DXVECTOR3 kZero(0.0f, 0.0f, 0.0f);

// A tuned count truncated toward zero and kept within 0..most, so that a
// mistyped value can neither underflow nor exhaust memory.
int BoundedCount(float value, int most)
{
    // Negative values and NaN fail this test (NaN compares false) and give 0; 3.7 gives 3, and 250
    // with most 100 gives 100.
    if (!(value > 0.0f))
        return 0;
    return value >= static_cast<float>(most) ? most : static_cast<int>(value);
}

// Looks up a plain object by name and, when it is absent, logs which sound it was meant for;
// callers skip a null result.
Object* FindPlace(Scene& scene, const char* name, const char* what)
{
    Object* object = scene.FindObject(name, Object::kTypeObject);
    if (!object)
        LogPrintf(&g_Log, "SCENE: no object \"%s\" for the %s sound; it is left out\n", name, what);
    return object;
}

} // namespace

const CSceneSounds::LoopingSound CSceneSounds::kLoopingSounds[6] = {
    {201, "wind.ogg", "Lighthouse01", "Sounds.Wind"},
    {223, "church01.ogg", "Church01", "Sounds.Church"},
    {224, "bank01.ogg", "Bank01", "Sounds.Bank"},
    {225, "Post01.ogg", "Postoffice01", "Sounds.Post"},
    {227, "school01.ogg", "School01", "Sounds.School"},
    {228, "seashore01.ogg", "Dummy_seashore01", "Sounds.Seashore"},
};

const CSceneSounds::EventSet CSceneSounds::kEventSets[4] = {
    {213, "door_open_01.ogg", "Door[0-9]{2}", 1, "Sounds.Door"},
    {214, "door_close_01.ogg", "Door[0-9]{2}", 11, "Sounds.Door"},
    {212, "knocking_01.ogg", "Unit_[mfk][0-9]{2,4}_Bip01 R Hand", 152, "Sounds.Knocking"},
    {215, "keys_dooropen.ogg", "Unit_[mfk][0-9]{2,4}_Bip01 R Hand", 81, "Sounds.KeysDoorOpen"},
};

const int CSceneSounds::kEventSetOrder[4] = {3, 0, 1, 2};

CSceneSounds::CSceneSounds(CTimer* clockParent) : m_DogSounds(clockParent), m_BirdSounds(clockParent) {}

void CSceneSounds::PlaceLoopingSound(int index)
{
    SoundObject* sound = m_LoopingSounds[index];
    Object* place = m_LoopingPlaces[index];
    // A sound the factory could not make, or a place missing from the scene, leaves this slot
    // unplaced.
    if (!sound || !place)
        return;
    // The prefix takes MinDist and MaxDist with no dot, so "Sounds.Wind" reads
    // "Sounds.WindMinDist" and "Sounds.WindMaxDist".
    const std::string prefix = kLoopingSounds[index].m_pDistancePrefix;
    const float maximum = m_pTuning->GetValue(prefix + "MaxDist");
    const float minimum = m_pTuning->GetValue(prefix + "MinDist");
    sound->SetObjectProperties(*place->GetPosition(), kZero, minimum, maximum);
}

void CSceneSounds::SetGroupDistances(CRandomSoundGroup& group, const std::string& prefix)
{
    // Group prefixes are joined with a dot, so "Sounds.Dogs" reads "Sounds.Dogs.MinDist".
    const float minimum = m_pTuning->GetValue(prefix + ".MinDist");
    const float maximum = m_pTuning->GetValue(prefix + ".MaxDist");
    // Only the distances change: a sound playing at one of its emitters
    // stays there.
    for (int i = 0; i < group.GetSoundCount(); ++i)
        if (SoundObject* sound = group.GetSound(i))
            sound->SetObjectPropertiesEx(minimum, maximum);
}

void CSceneSounds::ApplyGroupSettings(CRandomSoundGroup& group, const std::string& prefix, bool playCounts)
{
    // Only the birds pass true here, so the dogs keep whatever play counts their group already
    // has. Example: MinLoop 0 and MaxLoop 0 give the range 1..1, and MinLoop 5 with MaxLoop 2
    // gives 5..5.
    if (playCounts) {
        const int least = BoundedCount(m_pTuning->GetValue(prefix + ".MinLoop"), kMaxPlaysPerTrigger);
        const int most = BoundedCount(m_pTuning->GetValue(prefix + ".MaxLoop"), kMaxPlaysPerTrigger);
        // A sound plays at least once per trigger, and never fewer times
        // than the range's lower end.
        group.SetPlayCountRange(std::max(least, 1), std::max({most, least, 1}));
    }
    // The time range is passed on without bounds; the simultaneous count is kept within 0..64.
    group.SetTimeRange(m_pTuning->GetValue(prefix + ".MinTime"), m_pTuning->GetValue(prefix + ".MaxTime"));
    group.SetSimultaneousCount(
        BoundedCount(m_pTuning->GetValue(prefix + ".NumSimultaneousSounds"), kMaxSimultaneousSounds));
}

void CSceneSounds::OnRavenDistancesChanged(float minimum, float maximum)
{
    // The tuning callback for the raven's distance pair; without the raven sound or the raven
    // object it does nothing.
    if (m_pRavenSound && m_pRaven)
        m_pRavenSound->SetObjectProperties(*m_pRaven->GetPosition(), kZero, minimum, maximum);
}

void CSceneSounds::Create(Scene& scene, TuningControl& tuning, const SoundFactory& factory,
                          CRandomSelector<SoundObject*>* eventSets, const EventPlayer& player, int peopleCountIndex,
                          const std::vector<Object*>* flockEmitters)
{
    // Kept for the later re-reads; ApplyTunedPath does nothing until these are set.
    m_pScene = &scene;
    m_pTuning = &tuning;
    m_pEventSets = eventSets;

    // Each looping sound is placed as soon as it is made, with the distances tuned at that moment.
    for (int i = 0; i < 6; ++i) {
        const LoopingSound& row = kLoopingSounds[i];
        m_LoopingSounds[i] = factory(row.m_nResourceId, row.m_pName);
        m_LoopingPlaces[i] = FindPlace(scene, row.m_pObject, row.m_pName);
        PlaceLoopingSound(i);
    }

    char peoplePath[64];
    std::snprintf(peoplePath, sizeof peoplePath, "Units.People.NumPeople_%i", peopleCountIndex);
    // Event sounds are made, and door and hand events bound, only when the selected quality has
    // people and the caller gave the four selectors.
    if (eventSets && tuning.GetValue(peoplePath) > 0.0f) {
        // Sets are built keys first, then door opening, door closing and knocking; the index the
        // player receives is still the table index.
        for (int set : kEventSetOrder) {
            const EventSet& row = kEventSets[set];
            for (ObjectNameIterator it(scene.QueryObjects(row.m_pTriggerPattern)); !it.IsEnd(); it.Next()) {
                Object* object = it.GetObject();
                // The event fires at the trigger frame times the frame duration, for example frame
                // 152 of a hand's animation for knocking. The object itself is the user pointer,
                // so the player receives the object that fired. The lambda holds its own copy of
                // the player.
                object->AddMatrixAnimationEvent(
                    object->GetFrameDuration() * static_cast<float>(row.m_nTriggerFrame),
                    [player, set](void* user, Object*, float) { player(set, static_cast<Object*>(user)); }, object);
            }
            const std::string prefix = row.m_pDistancePrefix;
            const float minimum = tuning.GetValue(prefix + "MinDist");
            const float maximum = tuning.GetValue(prefix + "MaxDist");
            // Each copy starts at the origin with the set's distances; a copy the factory returns
            // null for is skipped, so a set can hold fewer than two items.
            for (int copy = 0; copy < kEventSoundCopies; ++copy) {
                SoundObject* sound = factory(row.m_nResourceId, row.m_pName);
                if (!sound)
                    continue;
                eventSets[set].AddItem(sound);
                sound->SetObjectProperties(kZero, kZero, minimum, maximum);
            }
        }
    }

    for (int i = 0; i < 2; ++i)
        if (SoundObject* sound = factory(kDogSoundIds[i], kDogSoundNames[i]))
            m_DogSounds.AddSound(sound);
    // Distances are set after the sounds are added, because SetGroupDistances only reaches sounds
    // already in the group.
    SetGroupDistances(m_DogSounds, "Sounds.Dogs");
    // Missing dummies are logged and left out, so the dogs may end up with no emitter.
    for (const char* name : kDogDummies)
        if (Object* dummy = FindPlace(scene, name, "dogs"))
            m_DogSounds.AddEmitter(dummy);
    ApplyGroupSettings(m_DogSounds, "Sounds.Dogs", false);

    for (int i = 0; i < kBirdSoundCopies; ++i)
        if (SoundObject* sound = factory(kBirdSoundId, "birds_01.ogg"))
            m_BirdSounds.AddSound(sound);
    SetGroupDistances(m_BirdSounds, "Sounds.Birds");
    // With a flock the bats are the emitters, and null entries are skipped. Otherwise the emitters
    // are the dummies Dummy_birdsound01 to Dummy_birdsound09, where %.2i gives two zero-padded
    // digits.
    if (flockEmitters) {
        for (Object* bat : *flockEmitters)
            if (bat)
                m_BirdSounds.AddEmitter(bat);
    } else {
        for (int i = 1; i <= kBirdDummyCount; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Dummy_birdsound%.2i", i);
            if (Object* dummy = FindPlace(scene, name, "birds"))
                m_BirdSounds.AddEmitter(dummy);
        }
    }
    ApplyGroupSettings(m_BirdSounds, "Sounds.Birds", true);

    tuning.GetValueOrDefault("Sounds.RavenMinDist", 4000.0f);
    tuning.GetValueOrDefault("Sounds.RavenMaxDist", 10000.0f);
    m_pRavenSound = factory(kRavenSoundId, "crow.ogg");
    m_pRaven = scene.GetGeomObject("Raven01");
    // Without the raven object the sound is still made, but nothing plays it and no distance
    // callback is bound.
    if (!m_pRaven) {
        LogPrintf(&g_Log, "SCENE: no object \"Raven01\" for the raven's call; it is left out\n");
        return;
    }
    tuning.RegisterCallback2("Sounds.RavenMinDist", "Sounds.RavenMaxDist",
                             [this](float minimum, float maximum) { OnRavenDistancesChanged(minimum, maximum); });
    // The animation event holds its own copy of the pointer and plays it with PlayBuffer(false),
    // where the looping sounds pass true.
    SoundObject* raven = m_pRavenSound;
    m_pRaven->AddMeshAnimationEvent(m_pRaven->GetFrameDuration() * 0.0f, [raven](void*, GeomObject*, float) {
        if (raven)
            raven->PlayBuffer(false);
    });
}

void CSceneSounds::Update()
{
    // The flag makes the looping sounds start on the first call only; later calls just drive the
    // two random groups.
    if (!m_bLoopsStarted) {
        m_bLoopsStarted = true;
        for (SoundObject* sound : m_LoopingSounds)
            if (sound)
                sound->PlayBuffer(true);
    }
    m_DogSounds.Update();
    m_BirdSounds.Update();
}

void CSceneSounds::ApplyTunedPath(const std::string& path)
{
    if (!m_pTuning)
        return;
    // A path matches every prefix it begins with, so one edit of "Sounds.DoorMinDist" re-reads
    // both door sets, which share that prefix.
    auto startsWith = [&path](const std::string& prefix) { return path.rfind(prefix, 0) == 0; };
    for (int i = 0; i < 6; ++i)
        if (startsWith(kLoopingSounds[i].m_pDistancePrefix))
            PlaceLoopingSound(i);
    // Event sounds keep their current position; only their distances change.
    if (m_pEventSets) {
        for (int set = 0; set < 4; ++set) {
            const std::string prefix = kEventSets[set].m_pDistancePrefix;
            if (!startsWith(prefix))
                continue;
            const float minimum = m_pTuning->GetValue(prefix + "MinDist");
            const float maximum = m_pTuning->GetValue(prefix + "MaxDist");
            for (SoundObject* sound : m_pEventSets[set].GetItems())
                if (sound)
                    sound->SetObjectPropertiesEx(minimum, maximum);
        }
    }
    // Any edited path under a group prefix re-reads all of that group's distances, times and
    // counts.
    if (startsWith("Sounds.Dogs")) {
        SetGroupDistances(m_DogSounds, "Sounds.Dogs");
        ApplyGroupSettings(m_DogSounds, "Sounds.Dogs", false);
    }
    if (startsWith("Sounds.Birds")) {
        SetGroupDistances(m_BirdSounds, "Sounds.Birds");
        ApplyGroupSettings(m_BirdSounds, "Sounds.Birds", true);
    }
}
