// Small animators that give life to single scene objects.
//
// CRavenAnimator plays one of several clips of the raven's morph animation,
// waiting a random time between clips and choosing clips with the
// least-used random selection. CRotationAnimator turns an object about its
// Z axis from the local matrix it had when it was attached (the sky uses
// it).
//
// Randomness: the C runtime's rand() (seeded once at start-up).
// Thread: main thread only; Update once per frame.
#pragma once

#include "RandomSelector.h"

#include "Platform/D3DX/D3DXMath.h"
#include "Utils/Timer.h"

#include <utility>
#include <vector>

class GeomObject;
class Object;

class CRavenAnimator
{
public:
    // The raven's animation is taken to be this many frames long.
    static constexpr unsigned kFrameCount = 180;

    // clockParent: the timer the wait clock follows (null: the global timer).
    explicit CRavenAnimator(CTimer* clockParent = nullptr);

    void SetRavenObject(GeomObject* raven) { m_pRaven = raven; }
    GeomObject* GetRavenObject() const { return m_pRaven; }
    // Adds the clip of frames [first, last]. Without a raven object it logs
    // "Error: Before AddAnimation need to call SetRavenObject" and adds
    // nothing. Milliseconds per frame are the raven's last mesh-frame time
    // divided by kFrameCount in whole milliseconds.
    void AddAnimation(int firstFrame, int lastFrame);
    // Seconds between clips; restarts the current wait with a new random
    // length in [from, to].
    void SetWaitRange(float from, float to);
    // Once per frame: after a clip ends, a random wait; after the wait, a
    // least-used clip played once, the raven returning to the clip's first
    // frame. Nothing without a raven object.
    void Update();

    const std::vector<std::pair<float, float>>& GetRanges() const { return m_Ranges; }
    CRandomSelector<int>& GetClips() { return m_Clips; }
    bool IsWaiting() const { return m_bWaiting; }
    CLocalTimer& GetClock() { return m_Clock; }
    // The clip started last (-1 before the first).
    int GetLastClip() const { return m_nLastClip; }

private:
    void StartRandomWait();

    CRandomSelector<int> m_Clips;
    std::vector<std::pair<float, float>> m_Ranges;  // ms of the mesh animation
    CLocalTimer m_Clock;                              // counts the wait down
    GeomObject* m_pRaven = nullptr;                   // not owned
    float m_fWaitFrom = 0.0f;
    float m_fWaitTo = 0.0f;
    bool m_bWaiting = true;
    int m_nLastClip = -1;
};

class CRotationAnimator
{
public:
    // clockParent: the timer the animator's clock follows (null: global).
    explicit CRotationAnimator(CTimer* clockParent = nullptr);

    // Radians, radians, radians per second. The angle range is kept for the
    // record; the turn is the clock's elapsed time times the speed.
    void SetRange(float minAngle, float maxAngle, float speed);
    // Attaches an object (not owned): its present local matrix becomes the
    // base. Null leaves the animator as it was.
    void SetObject(Object* object);
    // Once per frame: local matrix := RotationZ(elapsed time x speed) x base.
    void Update();

    bool IsEnabled() const { return m_bEnabled; }
    float GetMinAngle() const { return m_fMinAngle; }
    float GetMaxAngle() const { return m_fMaxAngle; }
    float GetSpeed() const { return m_fSpeed; }
    Object* GetObject() const { return m_pObject; }
    CLocalTimer& GetClock() { return m_Clock; }

private:
    float m_fMinAngle = 0.0f;
    float m_fMaxAngle = 0.0f;
    float m_fSpeed = 0.0f;
    Object* m_pObject = nullptr;
    D3DXMATRIX m_Base;
    CLocalTimer m_Clock;
    bool m_bEnabled = false;
};
