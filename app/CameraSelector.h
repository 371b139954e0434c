// The camera director: shows one scene camera at a time for that camera's
// display time, plays the camera's recorded path over exactly that time,
// then switches. Every fifth switch takes a firework camera (group 1); the
// others take a least-used camera of a least-used group (groups 2, 3, ...).
// Around every switch GetFadeFactor eases to 0 (black) and back to 1; the
// camera step hands it to the frame fade and the frame drive scales the
// sound volume by it.
//
// Cameras are filed by the camera set-up from names of the form
// "Camera<group>_<seconds>..." (see CThornbury::InitCameras).
//
// Thread: main thread only.
#pragma once

#include "RandomSelector.h"

#include "Utils/Timer.h"

#include <memory>
#include <vector>

class Camera;

// One scene camera in the selector. The default entry (no camera, 10
// seconds, group 1) is what a pick without cameras yields.
class CameraEntry
{
public:
    CameraEntry() = default;
    CameraEntry(Camera* camera, float weight, float seconds, int group)
        : m_pCamera(camera), m_fWeight(weight), m_fSeconds(seconds), m_nGroup(group)
    {
    }

    Camera* GetCamera() const { return m_pCamera; }
    float GetSeconds() const { return m_fSeconds; }
    int GetGroup() const { return m_nGroup; }
    float GetWeight() const { return m_fWeight; }
    int GetUses() const { return m_nUses; }
    void MarkUsed() { ++m_nUses; }

    // Entries are the same camera when their camera pointers are equal.
    bool operator==(const CameraEntry& other) const { return m_pCamera == other.m_pCamera; }

private:
    Camera* m_pCamera = nullptr;  // not owned
    float m_fWeight = 1.0f;       // kept for the record; nothing reads it
    float m_fSeconds = 10.0f;     // display time
    int m_nGroup = 1;
    int m_nUses = 0;
};

class CCameraSelector
{
public:
    using Group = CRandomSelector<CameraEntry>;

    // Group numbers above this are refused: a content name such as
    // "Camera99999_10" would otherwise create tens of thousands of empty
    // groups.
    static constexpr int kMaxGroup = 99;

    // clockParent: the timer the switch clock follows (null: the global timer).
    explicit CCameraSelector(CTimer* clockParent = nullptr);
    ~CCameraSelector();
    CCameraSelector(const CCameraSelector&) = delete;
    CCameraSelector& operator=(const CCameraSelector&) = delete;

    // Files a camera: group 1 to the firework cameras, group g >= 2 to group
    // g (creating empty groups up to g). Group 0 or less logs "Bad camera
    // %s.\n"; a group above kMaxGroup or a display time of 0 or less (which
    // would switch every frame and divide the path by zero) logs a "SCENE:"
    // line; those cameras are left out.
    void AddCamera(const CameraEntry& entry);
    // The next camera entry: a firework camera on every groupSwitchPeriod-th
    // call while there are any, else a least-used camera of the next group
    // (the first time) or of a least-used group. The default entry when there
    // is no camera to take.
    CameraEntry NextCamera();
    // Once per frame: switches when the current camera's time is up (stops
    // the old camera's path, starts the new one's stretched over its display
    // time). Returns the current camera, null when there is none.
    Camera* Update();
    // 0 at a switch, easing up to 1 over blackTime seconds, 1 in between and
    // easing down to 0 over the last blackTime seconds. With a blackTime of 0
    // or less there is no fade (1).
    float GetFadeFactor();
    // The first non-firework pick takes group g: groupIndex := max(g - 3, 0).
    void SetInitialGroup(int group);
    // Ends the current camera's display: the next Update switches to this
    // camera, with its path and fade as for any switch, when it is filed
    // here (else the rotation's own pick). The rotation then goes on as
    // before. For tools and benchmarks that look at chosen cameras.
    void SwitchTo(const Camera* camera);

    void SetBlackTime(float seconds) { m_fBlackTime = seconds; }
    float GetBlackTime() const { return m_fBlackTime; }

    const CameraEntry& GetCurrent() const { return m_Current; }
    float GetDuration() const { return m_fDuration; }
    int GetGroupIndex() const { return m_nGroupIndex; }
    int GetChangeCount() const { return m_nChangeCount; }
    int GetSwitchCount() const { return m_nSwitchCount; }
    bool WasLastFirework() const { return m_bLastWasFirework; }
    int GetGroupCount() const { return m_Groups.GetCount(); }
    // The group with that number (2 and up), null when it does not exist.
    Group* GetGroup(int number);
    Group& GetFireworkCameras() { return m_FireworkCameras; }
    CLocalTimer& GetClock() { return m_Clock; }

private:
    int m_nChangeCount = 0;
    int m_nGroupIndex = 2;
    CRandomSelector<Group*> m_Groups;  // group g at index g - 2; owned
    std::vector<std::unique_ptr<Group>> m_OwnedGroups;
    Group m_FireworkCameras;
    bool m_bLastWasFirework = false;
    int m_nGroupSwitchPeriod = 5;
    bool m_bFirstPick = true;
    CameraEntry m_Current;
    CLocalTimer m_Clock;
    float m_fDuration = 0.0f;
    int m_nSwitchCount = 0;
    float m_fBlackTime = 1.0f;
    const Camera* m_pWanted = nullptr;  // SwitchTo's camera, until the switch
};
