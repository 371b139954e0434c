// The town's sounds set up on the generated town: the looping sounds at
// their places, the event sets bound to the doors and hands, the dogs and
// birds at their dummies, the raven's call; and the random group's timers,
// picks and tuned limits.
#include "RandomSoundGroup.h"
#include "SceneSounds.h"
#include "TownFixture.h"

#include "Platform/DSound/DSound.h"
#include "Scene/Scene.h"
#include "Sound/DirectSoundDevice.h"
#include "Sound/SoundObject.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using TestSupport::CManualClock;

// Silent sounds the test owns, remembered with the resource they stand for.
struct SoundFactoryRecord
{
    // Owns every sound the factory makes, so the pointers handed to CSceneSounds stay valid for
    // the life of the record; each unique_ptr keeps its sound's address fixed while the vector
    // grows.
    std::vector<std::unique_ptr<SoundObject>> m_Sounds;
    // Maps each made sound back to the id and name it was asked for. Lookups below use operator[],
    // so a pointer the factory never made inserts a default entry and fails the comparison rather
    // than crashing.
    std::map<SoundObject*, std::pair<int, std::string>> m_Made;

    // The returned callable captures this. The record must outlive the CSceneSounds it is given
    // to, and it does: m_Record is declared before m_pSounds, and TearDown resets m_pSounds first.
    CSceneSounds::SoundFactory Factory()
    {
        return [this](int id, const char* name) {
            m_Sounds.push_back(std::make_unique<SoundObject>());
            // The name is copied into a std::string here, so the caller's buffer need not outlive
            // the call.
            m_Made[m_Sounds.back().get()] = {id, name};
            return m_Sounds.back().get();
        };
    }
    // Counts the sounds made for one resource id by a linear pass over m_Made; two requests for
    // one id and one for another give a count of 2 for the first.
    int CountOf(int id) const
    {
        int n = 0;
        for (const auto& [sound, made] : m_Made)
            n += made.first == id ? 1 : 0;
        return n;
    }
};

// Builds the town through the fixture, then creates the scene sounds with a recording factory, so
// each test can trace a sound pointer back to its request.
class SceneSoundsTest : public TestSupport::TownFixture<CProductScene>
{
protected:
    // The flock is passed through unchanged and is null by default; the callback records every
    // event-set trigger as its set index and the object it fired at.
    void CreateSounds(int quality, const std::vector<Object*>* flock = nullptr)
    {
        // Must come first: Create reads m_pScene and the product's quality, and both exist only
        // after Compose.
        Compose(quality);
        m_pSounds = std::make_unique<CSceneSounds>(&m_Clock);
        m_pSounds->Create(*m_pScene, m_Tuning, m_Record.Factory(), m_Sets,
                          [this](int set, Object* at) { m_Events.push_back({set, at}); },
                          m_pProduct->GetQuality().m_nPeopleCountIndex, flock);
    }
    void TearDown() override
    {
        // Destroys the sounds before the fixture tears down the scene whose objects they were
        // bound to.
        m_pSounds.reset();
        TownFixture::TearDown();
    }

    SoundFactoryRecord m_Record;
    // Filled by Create. Set order matters: later tests check set 0 to 3 against fixed ids and
    // treat sets 0 and 1 as the door's.
    CRandomSelector<SoundObject*> m_Sets[4];
    std::vector<std::pair<int, Object*>> m_Events;
    std::unique_ptr<CSceneSounds> m_pSounds;
};

TEST_F(SceneSoundsTest, LoopingSoundsStandAtTheirPlacesWithTheTunedDistances)
{
    TestSupport::LogCapture log;
    CreateSounds(3);
    // The prefix is joined to "MinDist" and "MaxDist" with no separator. A row's prefix P
    // therefore reads P + "MinDist" and P + "MaxDist".
    for (int i = 0; i < 6; ++i) {
        const CSceneSounds::LoopingSound& row = CSceneSounds::kLoopingSounds[i];
        SCOPED_TRACE(row.m_pName);
        SoundObject* sound = m_pSounds->GetLoopingSound(i);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(m_Record.m_Made[sound].first, row.m_nResourceId);
        Object* place = m_pSounds->GetLoopingPlace(i);
        ASSERT_NE(place, nullptr);
        EXPECT_EQ(place->GetName(), row.m_pObject);
        float minimum = 0.0f, maximum = 0.0f;
        sound->GetDistances(&minimum, &maximum);
        const std::string prefix = row.m_pDistancePrefix;
        EXPECT_FLOAT_EQ(minimum, m_Tuning.GetValue(prefix + "MinDist"));
        EXPECT_FLOAT_EQ(maximum, m_Tuning.GetValue(prefix + "MaxDist"));
    }
    // Pins one shipped value, so the loop is known to compare against the loaded control file and
    // not against matching unloaded values.
    EXPECT_FLOAT_EQ(m_Tuning.GetValue("Sounds.ChurchMinDist"), 800.0f);
    EXPECT_EQ(log.Text().find("SCENE:"), std::string::npos) << log.Text();
    // Creating the sounds does not start the loops; the test expects the first Update to start
    // them.
    EXPECT_FALSE(m_pSounds->AreLoopsStarted());
    m_pSounds->Update();
    EXPECT_TRUE(m_pSounds->AreLoopsStarted());
}

TEST_F(SceneSoundsTest, EventSetsHoldTwoSoundsEachAndTheDoorsCallThem)
{
    CreateSounds(3);
    // The resource id that both sounds of each set must come from, listed in set order.
    const int ids[4] = {213, 214, 212, 215};
    for (int set = 0; set < 4; ++set) {
        ASSERT_EQ(m_Sets[set].GetCount(), 2) << set;
        for (SoundObject* sound : m_Sets[set].GetItems())
            EXPECT_EQ(m_Record.m_Made[sound].first, ids[set]);
    }
    Object* door = m_pScene->FindObject("Door01", Object::kTypeObject);
    ASSERT_NE(door, nullptr);
    const std::vector<MatrixAnimationEvent>& events = door->GetMatrixAnimationEvents();
    ASSERT_EQ(events.size(), 2u);
    // Opening at frame 1, closing at frame 11.
    EXPECT_FLOAT_EQ(events[0].time, door->GetFrameDuration());
    EXPECT_FLOAT_EQ(events[1].time, door->GetFrameDuration() * 11.0f);
    // Fires the closing event by hand, with its own user data and time. The test expects it to
    // raise set 1 at the door, which lands in m_Events through the callback given to Create.
    events[1].callback(events[1].user, door, events[1].time);
    ASSERT_EQ(m_Events.size(), 1u);
    EXPECT_EQ(m_Events[0].first, 1);
    EXPECT_EQ(m_Events[0].second, door);
}

TEST_F(SceneSoundsTest, WithoutPeopleThereAreNoEventSounds)
{
    // Quality 0 counts "Units.People.NumPeople_1", which is 0.
    CreateSounds(0);
    // An empty set means no event sound was requested, and the test expects the door to get no
    // animation events.
    for (const auto& set : m_Sets)
        EXPECT_TRUE(set.IsEmpty());
    Object* door = m_pScene->FindObject("Door01", Object::kTypeObject);
    ASSERT_NE(door, nullptr);
    EXPECT_TRUE(door->GetMatrixAnimationEvents().empty());
    // Also the factory never saw the first set's id.
    EXPECT_EQ(m_Record.CountOf(213), 0);
}

TEST_F(SceneSoundsTest, DogsAndBirdsTakeTheirDummiesAndTunedLimits)
{
    CreateSounds(3);
    CRandomSoundGroup& dogs = m_pSounds->GetDogSounds();
    ASSERT_EQ(dogs.GetSoundCount(), 2);
    EXPECT_EQ(m_Record.m_Made[dogs.GetSound(0)].second, "dogs_1.ogg");
    EXPECT_EQ(m_Record.m_Made[dogs.GetSound(1)].second, "dogs_3.ogg");
    ASSERT_EQ(dogs.GetEmitters().GetCount(), 2);
    EXPECT_EQ(dogs.GetEmitters().GetItems()[0]->GetName(), "Dummy_dog01");
    // Tuned limits: two timers, waits from 50 to 160, and at most one play per trigger.
    EXPECT_EQ(dogs.GetSimultaneousCount(), 2u);
    EXPECT_FLOAT_EQ(dogs.GetMinTime(), 50.0f);
    EXPECT_FLOAT_EQ(dogs.GetMaxTime(), 160.0f);
    EXPECT_EQ(dogs.GetMaxPlays(), 1);

    CRandomSoundGroup& birds = m_pSounds->GetBirdSounds();
    EXPECT_EQ(birds.GetSoundCount(), 4);
    ASSERT_EQ(birds.GetEmitters().GetCount(), 9);
    EXPECT_EQ(birds.GetEmitters().GetItems()[8]->GetName(), "Dummy_birdsound09");
    // Birds play between one and three sounds per trigger, with three timers.
    EXPECT_EQ(birds.GetMinPlays(), 1);
    EXPECT_EQ(birds.GetMaxPlays(), 3);
    EXPECT_EQ(birds.GetSimultaneousCount(), 3u);
}

TEST_F(SceneSoundsTest, AFlockWithoutBatsLeavesTheBirdsSilent)
{
    // An explicit but empty flock is different from a null one: the birds end up with no emitters.
    const std::vector<Object*> noBats;
    CreateSounds(0, &noBats);
    EXPECT_EQ(m_pSounds->GetBirdSounds().GetEmitters().GetCount(), 0);
}

TEST_F(SceneSoundsTest, TheRavenCallFollowsItsDistances)
{
    CreateSounds(3);
    SoundObject* raven = m_pSounds->GetRavenSound();
    ASSERT_NE(raven, nullptr);
    EXPECT_EQ(m_Record.m_Made[raven].first, 230);
    GeomObject* bird = m_pScene->GetGeomObject("Raven01");
    ASSERT_NE(bird, nullptr);
    float minimum = 0.0f, maximum = 0.0f;
    raven->GetDistances(&minimum, &maximum);
    EXPECT_FLOAT_EQ(minimum, 4000.0f);
    EXPECT_FLOAT_EQ(maximum, 10000.0f);
    // An edit is written into the value and then announced through OnValueChanged. The test
    // expects the raven's maximum distance to follow, with no separate apply step.
    m_Tuning.GetValue("Sounds.RavenMaxDist") = 12000.0f;
    m_Tuning.OnValueChanged(12000.0f, "Sounds.RavenMaxDist");
    raven->GetDistances(&minimum, &maximum);
    EXPECT_FLOAT_EQ(maximum, 12000.0f);
}

TEST_F(SceneSoundsTest, EditingAGroupsDistancesLeavesItsSoundsWhereTheyPlay)
{
    // Real positional sounds on a loopback device, so that a position can be
    // read back from the sound itself.
    IDirectSound8* device = nullptr;
    ASSERT_EQ(Platform::CreateLoopbackDirectSound(44100, &device), DS_OK);
    // Hands out the same loopback device on every request. Each hand-out adds a reference, so each
    // release by the sound layer balances it, and the test's own reference is dropped only at the
    // end.
    SetDirectSoundFactory([device](IDirectSound8** out) {
        device->AddRef();
        *out = device;
        return DS_OK;
    });
    // Must follow SetDirectSoundFactory, so that initialisation obtains the loopback device.
    ASSERT_EQ(InitDirectSound(nullptr), S_OK);
    std::vector<std::unique_ptr<SoundObject>> made;
    Compose(3);
    m_pSounds = std::make_unique<CSceneSounds>(&m_Clock);
    m_pSounds->Create(
        *m_pScene, m_Tuning,
        [&made](int id, const char* name) {
            made.push_back(std::make_unique<SoundObject>());
            // Unlike the recording factory, these sounds are created on the device, so a position
            // set on one can be read back.
            made.back()->Create(static_cast<unsigned>(id), name, kSoundReaderOgg, true, false);
            return made.back().get();
        },
        m_Sets, [](int, Object*) {}, m_pProduct->GetQuality().m_nPeopleCountIndex, nullptr);

    for (const char* prefix : {"Sounds.Dogs", "Sounds.Birds"}) {
        SCOPED_TRACE(prefix);
        CRandomSoundGroup& group = std::string(prefix) == "Sounds.Dogs" ? m_pSounds->GetDogSounds()
                                                                         : m_pSounds->GetBirdSounds();
        ASSERT_GT(group.GetSoundCount(), 0);
        SoundObject* sound = group.GetSound(0);
        // An arbitrary place set by hand. Applying a distance edit must leave it unchanged, which
        // shows the group does not re-place its sounds when distances change.
        const D3DXVECTOR3 place(1200.0f, -340.0f, 75.0f);
        ASSERT_EQ(sound->SetPosition(place), S_OK);
        m_Tuning.GetValue(std::string(prefix) + ".MaxDist") = 9000.0f;
        m_pSounds->ApplyTunedPath(std::string(prefix) + ".MaxDist");
        const D3DXVECTOR3 after = sound->GetPosition();
        EXPECT_FLOAT_EQ(after.x, place.x);
        EXPECT_FLOAT_EQ(after.y, place.y);
        EXPECT_FLOAT_EQ(after.z, place.z);
        float minimum = 0.0f, maximum = 0.0f;
        sound->GetDistances(&minimum, &maximum);
        EXPECT_FLOAT_EQ(maximum, 9000.0f);
    }
    // Tear down in dependency order: the scene sounds that use the made sounds, then the sounds,
    // then DirectSound and its factory, and last the test's own device reference.
    m_pSounds.reset();
    made.clear();
    ReleaseDirectSound();
    SetDirectSoundFactory(nullptr);
    device->Release();
}

TEST_F(SceneSoundsTest, EditingASoundsDistancesReachesItsSounds)
{
    CreateSounds(3);
    struct Case
    {
        std::string prefix;
        std::vector<SoundObject*> sounds;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 6; ++i)
        cases.push_back({CSceneSounds::kLoopingSounds[i].m_pDistancePrefix, {m_pSounds->GetLoopingSound(i)}});
    // The doors open and close with the sounds of two sets.
    Case doors{"Sounds.Door", m_Sets[0].GetItems()};
    doors.sounds.insert(doors.sounds.end(), m_Sets[1].GetItems().begin(), m_Sets[1].GetItems().end());
    cases.push_back(doors);
    cases.push_back({"Sounds.Knocking", m_Sets[2].GetItems()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        ASSERT_FALSE(c.sounds.empty());
        // Both distances are written, but only the MaxDist path is applied. The test expects that
        // one path to re-read both values for the prefix.
        m_Tuning.GetValue(c.prefix + "MinDist") = 321.0f;
        m_Tuning.GetValue(c.prefix + "MaxDist") = 6543.0f;
        m_pSounds->ApplyTunedPath(c.prefix + "MaxDist");
        for (SoundObject* sound : c.sounds) {
            ASSERT_NE(sound, nullptr);
            float minimum = 0.0f, maximum = 0.0f;
            sound->GetDistances(&minimum, &maximum);
            EXPECT_FLOAT_EQ(minimum, 321.0f);
            EXPECT_FLOAT_EQ(maximum, 6543.0f);
        }
    }
}

TEST_F(SceneSoundsTest, EditsOfTheGroupLimitsAreClamped)
{
    CreateSounds(3);
    struct Case
    {
        float minLoop, maxLoop, count;
        int wantMin, wantMax;
        unsigned wantTimers;
    };
    // Worked rows: a count of 2.9 gives 2 timers; min 2 and max 1 plays exactly 2; a count of -5
    // gives none; min 0 is raised to 1; and 1e9 timers are bounded at 64.
    const Case cases[] = {
        {1.0f, 3.0f, 2.9f, 1, 3, 2u},     // a count is truncated
        {2.0f, 1.0f, 0.0f, 2, 2, 0u},     // a range upside down plays the lower end
        {1.0f, 0.0f, -5.0f, 1, 1, 0u},    // no timers from a negative count
        {0.0f, 0.0f, 1.0e9f, 1, 1, 64u},  // every trigger plays; timers are bounded
    };
    for (const Case& c : cases) {
        m_Tuning.GetValue("Sounds.Birds.MinLoop") = c.minLoop;
        m_Tuning.GetValue("Sounds.Birds.MaxLoop") = c.maxLoop;
        m_Tuning.GetValue("Sounds.Birds.NumSimultaneousSounds") = c.count;
        // One apply of the MaxLoop path must take up all three edited values: both loop limits and
        // the timer count.
        m_pSounds->ApplyTunedPath("Sounds.Birds.MaxLoop");
        CRandomSoundGroup& birds = m_pSounds->GetBirdSounds();
        EXPECT_EQ(birds.GetMinPlays(), c.wantMin) << c.minLoop << " " << c.maxLoop;
        EXPECT_EQ(birds.GetMaxPlays(), c.wantMax) << c.minLoop << " " << c.maxLoop;
        EXPECT_EQ(birds.GetSimultaneousCount(), c.wantTimers) << c.count;
    }
}

// A group on a plain object and silent sounds, on a manual clock.
TEST(RandomSoundGroup, ATimerThatRunsOutPlaysTheLeastUsedSoundAtTheLeastUsedEmitter)
{
    CManualClock clock;
    Object first("first"), second("second");
    SoundObject a, b;
    CRandomSoundGroup group(&clock);
    group.AddSound(&a);
    group.AddSound(&b);
    group.AddEmitter(&first);
    group.AddEmitter(&second);
    // Every wait is exactly 10 seconds and every trigger plays two sounds, with a single timer.
    group.SetTimeRange(10.0f, 10.0f);
    group.SetPlayCountRange(2, 2);
    group.SetSimultaneousCount(1);

    // At 9 seconds the first wait has not run out. At 10.5 it has, and both plays happen in that
    // one Update.
    clock.m_Time = 9.0;
    group.Update();
    EXPECT_EQ(group.GetLastPlayCount(), 0);
    clock.m_Time = 10.5;
    group.Update();
    EXPECT_EQ(group.GetLastPlayCount(), 2);
    // The next wait starts with the frame that fired.
    EXPECT_NEAR(group.GetTimer(0).GetTime(), -10.0, 1e-6);
    // Past the second wait, which began at 10.5 and so ends at 20.5.
    clock.m_Time = 21.0;
    group.Update();
    // Two triggers with two of each: each sound and each emitter once.
    EXPECT_EQ(group.GetSounds().GetUseCounts(), (std::vector<int>{1, 1}));
    EXPECT_EQ(group.GetEmitters().GetUseCounts(), (std::vector<int>{1, 1}));
}

TEST(RandomSoundGroup, WithoutEmittersOrTimersNothingPlays)
{
    CManualClock clock;
    Object place("place");
    SoundObject a;
    CRandomSoundGroup noEmitters(&clock);
    noEmitters.AddSound(&a);
    noEmitters.SetTimeRange(1.0f, 1.0f);
    noEmitters.SetSimultaneousCount(1);
    CRandomSoundGroup noTimers(&clock);
    noTimers.AddSound(&a);
    noTimers.AddEmitter(&place);
    // Zero timers, so nothing can ever trigger this group.
    noTimers.SetSimultaneousCount(0);
    clock.m_Time = 100.0;
    noEmitters.Update();
    noTimers.Update();
    // Even at 100 seconds with a one-second wait, the group with no emitters has nowhere to play
    // and the group with no timers never triggers, so no sound is used.
    EXPECT_EQ(noEmitters.GetSounds().GetUseCounts(), (std::vector<int>{0}));
    EXPECT_EQ(noTimers.GetSounds().GetUseCounts(), (std::vector<int>{0}));
}

} // namespace

#include "Thornbury.h"

namespace scene_sounds_test {

namespace {

// Re-exposes the protected MusicTrackKind so the test can call it directly.
class CKindProbe : public CThornbury
{
public:
    using CThornbury::MusicTrackKind;
};

TEST(ThornburyMusic, ThePlaylistEntryEndingChoosesTheReader)
{
    struct Case
    {
        const char* entry;
        int kind;
    };
    // The check is a case-sensitive "ogg" ending: "ogg" alone gives 1, while uppercase, "mp3", a
    // too-short "og" and an empty entry all give 2.
    const Case cases[] = {{"/music/night.ogg", 1}, {"/music/NIGHT.OGG", 2}, {"/music/night.mp3", 2},
                          {"og", 2},               {"", 2},                {"ogg", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(CKindProbe::MusicTrackKind(c.entry), c.kind) << c.entry;
}

} // namespace

namespace {

TEST(RandomSoundGroup, EveryWaitLiesWithinTheTunedRange)
{
    TestSupport::CManualClock clock;
    CRandomSoundGroup group(&clock);
    group.SetTimeRange(50.0f, 160.0f);
    // Each of the 64 timers draws its first wait when it is made, so the check needs no Update.
    group.SetSimultaneousCount(64);
    for (int i = 0; i < 64; ++i) {
        // A timer counts up from minus its wait, as the earlier test showed with -10 after a
        // 10-second wait, so the negated time is the wait that was drawn.
        const double wait = -group.GetTimer(i).GetTime();
        EXPECT_GE(wait, 50.0 - 1e-3) << i;
        EXPECT_LE(wait, 160.0 + 1e-3) << i;
    }
}

} // namespace

namespace {

// The application with its scene sounds in view.
struct CThornburyInView : CThornbury
{
    // Only the application is constructed here; no scene or sounds are loaded, which is the state
    // the edit test needs.
    CThornburyInView() : CThornbury("") {}
    using CThornbury::m_SceneSounds;
};

// What an edit could have touched: the sound groups, the looping sounds and
// the scene parts that re-apply their values.
std::vector<std::string> SoundsAndParts(CThornburyInView& app)
{
    std::vector<std::string> state;
    // Summarises each group as "sounds/timers/minTime/maxTime/minPlays/maxPlays"; a group with no
    // sounds and no timers starts with "0/0/".
    for (CRandomSoundGroup* group : {&app.m_SceneSounds.GetDogSounds(), &app.m_SceneSounds.GetBirdSounds()})
        state.push_back(std::to_string(group->GetSoundCount()) + "/" + std::to_string(group->GetSimultaneousCount()) +
                        "/" + std::to_string(group->GetMinTime()) + "/" + std::to_string(group->GetMaxTime()) + "/" +
                        std::to_string(group->GetMinPlays()) + "/" + std::to_string(group->GetMaxPlays()));
    // Only the presence of each looping sound is recorded, which is enough to notice one being
    // made by an edit.
    for (int i = 0; i < 6; ++i)
        state.push_back(app.m_SceneSounds.GetLoopingSound(i) ? "sound" : "none");
    state.push_back(app.GetVegetation().GetLeaves() ? "leaves" : "no leaves");
    state.push_back(app.GetVegetation().GetGrass() ? "grass" : "no grass");
    state.push_back(app.GetBats().GetFlock() ? "flock" : "no flock");
    return state;
}

TEST(ThornburySounds, EditsBeforeAnySoundOrSceneChangeNothing)
{
    // Points home, config and state at a fresh temporary directory for the test's duration, so the
    // application touches nothing outside it.
    TestSupport::TempDir temp;
    TestSupport::ScopedEnv home{"HOME", temp.Path().string()};
    TestSupport::ScopedEnv config{"XDG_CONFIG_HOME", (temp.Path() / "config").string()};
    TestSupport::ScopedEnv state{"XDG_STATE_HOME", (temp.Path() / "state").string()};
    CThornburyInView app;
    // The shipped values, so that an edit that reached a group would show.
    ASSERT_TRUE(app.GetTuningControl().LoadControlFile());
    const std::vector<std::string> before = SoundsAndParts(app);
    ASSERT_EQ(before[0].substr(0, 4), "0/0/");  // no sounds, no timers
    ASSERT_EQ(before.back(), "no flock");
    // Sound rows go to the scene sounds, the others to the scene parts;
    // neither exists yet.
    TestSupport::LogCapture log;
    // One path for each kind of consumer: the two sound groups, a looping sound, leaves, grass,
    // the flock and the pond.
    for (const char* path : {"Sounds.Dogs.MinTime", "Sounds.Birds.MaxLoop", "Sounds.Wind.MinDist",
                             "Leaves.Fir.WaveFrequency", "Grass.Generation.Quality1", "Boids.MaxUpdates",
                             "Pond.TextureMixer.MoveSpeed1.x"}) {
        // With no scene sounds and no scene parts yet, each edit must change nothing.
        app.OnTunedValueChanged(path, 1.0f);
        EXPECT_EQ(SoundsAndParts(app), before) << path;
    }
    // Ignored edits must not log anything either.
    EXPECT_EQ(log.Text(), "");
}

} // namespace

} // namespace scene_sounds_test
