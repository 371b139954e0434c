// CSceneBats: the bat flock over the town. The load clones the scene's bat
// model once per bat for the quality, gives each a boid of the flock, its
// own wing-beat speed and a first heading; every frame the flock steps and
// all bats are drawn in one batch with one material set-up.
//
// Works on the scene application's host and quality switches; the flock
// and the bats point into the main scene, so Release (or the destructor)
// must run before the scene goes. Main thread only.
#pragma once

#include <memory>
#include <vector>

class BoidArea;
class GeomObject;
class Object;
struct ProductSceneHost;
struct QualitySwitches;

class CSceneBats
{
public:
    static constexpr const char* kBatModel = "Bird01";
    // The wing beat: the model's first frames.
    static constexpr int kWingBeatFrames = 18;
    // More bats than this would be a mistyped count, not a flock.
    static constexpr int kMaxBats = 500;

    CSceneBats(ProductSceneHost& host, QualitySwitches& quality);
    ~CSceneBats();
    CSceneBats(const CSceneBats&) = delete;
    CSceneBats& operator=(const CSceneBats&) = delete;

    // The load step: the flock, its bats and its tuned values.
    void Init();
    // Re-applies every "Boids" value; nothing without a flock.
    void ApplySettings();
    // The frame's flock step.
    void Update();
    // The frame's batched bat drawing; a failure switches the flock off.
    void Render();
    void Release();

    BoidArea* GetFlock() const { return m_pBoids.get(); }
    // The bats' scene objects, in flock order (the birds' sound emitters).
    const std::vector<Object*>& GetBatObjects() const { return m_BatObjects; }
    // The bats drawn in the flock's batch (empty before the first frame).
    const std::vector<GeomObject*>& GetBoidList() const;

private:
    float Tuned(const char* path) const;

    ProductSceneHost& m_Host;
    QualitySwitches& m_Quality;
    std::unique_ptr<BoidArea> m_pBoids;
    std::vector<Object*> m_BatObjects;
};
