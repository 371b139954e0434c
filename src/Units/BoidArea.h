// The bat flock: BoidArea holds the boids, the box that keeps them, the
// obstacles they steer around and a time-step splitter that keeps the
// steering stable when frames are long; each Boid steers by five rules
// (to the flock centre, apart from close neighbours, back into the box,
// along with the neighbours, away from obstacles), moves, and writes its
// bat model's matrix with a banking roll and an optional noise wobble.
//
// The product scene builds the flock in its load step (cloning the bat
// model per boid), applies the "Boids" tuned values through the setters
// and calls Update once per frame; later in the frame it draws every bat
// in one batch with Render.
//
// Ownership: the area owns its boids and obstacles; models, objects and the
// scene are borrowed.
//
// Thread: main thread only.
#pragma once

#include "Platform/D3DX/D3DXMath.h"
#include "Utils/Timer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class BoidArea;
class GeomObject;
class IMeshMaterial;
class IDirect3DDevice9;
class TuningControl;
class IObstacle;
class Object;
class Scene;

class Boid
{
public:
    Boid(GeomObject* model, Object* object, BoidArea* area);

    // One step of dt seconds (dt = 0 only rebuilds the matrix).
    void Update(float dt);
    void UpdateMatrix();
    void SteerToCentre(float dt);
    void SteerApart(float dt);
    void SteerIntoArea(float dt);
    void SteerWithFlock(float dt);
    void SteerFromObstacles(float dt);
    void ApplyZAxisFactor();

    GeomObject* GetModel() const { return m_pModel; }
    Object* GetObject() const { return m_pObject; }
    const D3DXVECTOR3& GetPosition() const { return m_vPosition; }
    const D3DXVECTOR3& GetDirection() const { return m_vDirection; }
    void SetPosition(const D3DXVECTOR3& p) { m_vPosition = p; }
    void SetDirection(const D3DXVECTOR3& d);
    float GetRoll() const { return m_fRoll; }
    void SetSpeed(float v) { m_fSpeed = v; }
    void SetCenterOfMassFactor(float v) { m_fCenterOfMassFactor = v; }
    void SetFlockSpeedFactor(float v) { m_fFlockSpeedFactor = v; }
    void SetCollisionFactor(float v) { m_fCollisionFactor = v; }
    void SetCollisionCheckRadius(float v) { m_fCollisionCheckRadius = v; }
    void SetAreaDimensionsFactor(float v) { m_fAreaDimensionsFactor = v; }
    void SetFlockDirectionFactor(float v) { m_fFlockDirectionFactor = v; }
    void SetFlockDirectionCheckRadius(float v) { m_fFlockDirectionCheckRadius = v; }
    void SetObstacleCorrectionFactor(float v) { m_fObstacleCorrectionFactor = v; }
    void SetObstacleCheckDistance(float v) { m_fObstacleCheckDistance = v; }
    void SetZAxisMovementFactor(float v) { m_fZAxisMovementFactor = v; }
    void SetStepCountdown(float v) { m_fStepCountdown = v; }
    void SetScale(float v) { m_fScale = v; }
    void SetNoiseScale(float x, float y, float z) { m_vNoiseScale = D3DXVECTOR3(x, y, z); }
    void SetNoiseFrequency(float x, float y, float z) { m_vNoiseFrequency = D3DXVECTOR3(x, y, z); }
    void EnableNoise() { m_bNoise = true; }
    void SetRoll(float strength, float maxAngleDegrees)
    {
        m_fRollStrength = strength;
        m_fRollMaxAngle = maxAngleDegrees;
    }

private:
    void Turn(const D3DXVECTOR3& v, float factor, float dt);

    GeomObject* m_pModel;
    Object* m_pObject;
    D3DXVECTOR3 m_vPosition;
    D3DXVECTOR3 m_vDirection;
    D3DXVECTOR3 m_vPreviousDirection;
    float m_fRoll = 0.0f;
    float m_fSpeed = 100.0f;
    BoidArea* m_pArea;
    float m_fCenterOfMassFactor = 1.0f;
    float m_fFlockSpeedFactor = 1.0f;
    float m_fCollisionFactor = 1.0f;
    float m_fCollisionCheckRadius = 100.0f;
    float m_fAreaDimensionsFactor = 1.0f;
    float m_fFlockDirectionFactor = 1.0f;
    float m_fFlockDirectionCheckRadius = 150.0f;
    float m_fObstacleCorrectionFactor = 1.0f;
    float m_fObstacleCheckDistance = 100.0f;
    float m_fZAxisMovementFactor = 0.98f;
    float m_fStepCountdown = 0.0f;
    CLocalTimer m_NoiseTimer;
    D3DXVECTOR3 m_vNoiseScale{1.0f, 1.0f, 1.0f};
    D3DXVECTOR3 m_vNoiseFrequency{1.0f, 1.0f, 1.0f};
    bool m_bNoise = false;
    float m_fScale = 1.0f;
    float m_fRollMaxAngle = 0.0f;
    float m_fRollStrength = 0.0f;
};

// The passes one frame of dt seconds is cut into: one pass without
// smoothing or when dt fits; else n = dt / maxDelta whole passes of
// maxDelta and the rest, or maxUpdates equal passes when n is larger.
std::vector<float> SplitBoidTimeStep(float dt, float maxDelta, int maxUpdates, bool smoothed);

class BoidArea
{
public:
    explicit BoidArea(Scene* scene);
    // The self-configuring flock: as above, then GenerateBoids and
    // LinkParameters. prefix names the tuned branch without its dot
    // ("Boids"); quality is the graphics quality 0 to 4. The tuning control
    // must outlive the area; the area's bindings are removed (or go inert)
    // when it is destroyed.
    BoidArea(Scene* scene, TuningControl* tuning, int quality, const std::string& batName,
             const std::string& prefix);
    ~BoidArea();
    BoidArea(const BoidArea&) = delete;
    BoidArea& operator=(const BoidArea&) = delete;

    // Null when the scene lacks the model GeomObject or the object.
    Boid* AddBoid(const std::string& modelName, const std::string& objectName);
    Boid* GetBoid(int index) const;
    int GetBoidCount() const { return static_cast<int>(m_Boids.size()); }

    // Reads the box, the per-quality count ("NumBoids_1" to "_5", defaults
    // 3 to 15) and the wing speeds under the prefix (current values as
    // defaults), clones the bat per boid under the first free "_clone%02i"
    // name, starts each clone's wing beat and hides the bat. Without the bat
    // it logs and adds nothing.
    void GenerateBoids();
    // Binds the tuned values under the prefix to the setters; each binding
    // is called once at once.
    void LinkParameters();

    void Update();
    // One pass of dt over every boid (the flock centre first).
    void Step(float dt);
    void Measure();
    void ComputeFlockCentre();
    D3DXVECTOR3 GetRandomPointInArea() const;
    bool IsInsideArea(const D3DXVECTOR3& point) const;

    void AddCylinderObstacle(const std::string& objectName);
    int GetObstacleCount() const { return static_cast<int>(m_Obstacles.size()); }
    IObstacle* GetObstacle(int index) const;
    const std::vector<IObstacle*>& GetObstacles() const { return m_Obstacles; }
    void DrawObstacles();
    void DrawAreaBox();

    // Draws every boid's model in one batch: one state level with alpha
    // blending (source alpha over inverse source alpha), the batch material
    // applied once, then every mesh of every model. The first call prepares
    // the batch (PrepareRender). A model outside the view frustum draws
    // nothing (its meshes cull themselves). A throwing draw or material
    // passes its exception on; the state level is gone again either way.
    void Render(IDirect3DDevice9* device);
    // Collects the boids' models, takes them out of the scene's registry and
    // render queue (so the scene's own pass no longer draws them), keeps the
    // first model's first mesh material as the batch material and stops
    // every mesh of the models from applying its own. Runs once; boids added
    // later are not part of the batch. The removed models stay alive: the
    // scene no longer deletes them, and whoever else points at them (the
    // bats' sounds) keeps working until the program ends.
    void PrepareRender();
    bool IsRenderPrepared() const { return m_bRenderPrepared; }
    const std::vector<GeomObject*>& GetRenderList() const { return m_RenderList; }
    IMeshMaterial* GetBatchMaterial() const { return m_pBatchMaterial; }

    void SetCenterOfMassFactor(float v);
    void SetFlockSpeedFactor(float v);
    void SetCollisionFactor(float v);
    void SetCollisionCheckRadius(float v);
    void SetAreaDimensionsFactor(float v);
    void SetFlockDirectionFactor(float v);
    void SetFlockDirectionCheckRadius(float v);
    void SetZAxisMovementFactor(float v);
    void SetObstacleCorrectionFactor(float v);
    void SetObstacleCheckDistance(float v);
    void SetSpeed(float v);
    void SetScale(float v);
    void SetNoiseScale(float x, float y, float z);
    void SetNoiseFrequency();
    void SetNoiseFrequencies(float x, float y, float z);
    void SetRoll(float strength, float maxAngleDegrees);
    void SetWingWaveSpeed(float minimum, float maximum);
    void StartWingAnimation(int cycles);

    void SetAreaPosition(float x, float y, float z) { m_vCentre = D3DXVECTOR3(x, y, z); }
    void SetAreaDimensions(float x, float y, float z) { m_vDimensions = D3DXVECTOR3(x, y, z); }
    void SetUsageSmoothedUpdate(bool on) { m_bSmoothedUpdate = on; }
    // Values not above 0 become 1 ms: a zero step length would split a frame
    // into endless passes.
    void SetMaxUpdateDelta(float delta);
    void SetMaxUpdates(int count) { m_iMaxUpdates = count < 1 ? 1 : count; }
    float GetMaxUpdateDelta() const { return m_fMaxUpdateDelta; }
    int GetMaxUpdates() const { return m_iMaxUpdates; }
    const D3DXVECTOR3& GetAreaPosition() const { return m_vCentre; }
    const D3DXVECTOR3& GetAreaDimensions() const { return m_vDimensions; }
    const D3DXVECTOR3& GetFlockCentre() const { return m_vFlockCentre; }
    // The passes the last Update ran.
    const std::vector<float>& GetLastPasses() const { return m_LastPasses; }

private:
    Scene* m_pScene;
    std::vector<Boid*> m_Boids;
    D3DXVECTOR3 m_vCentre{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_vDimensions{300.0f, 300.0f, 200.0f};
    D3DXVECTOR3 m_vFlockCentre{0.0f, 0.0f, 0.0f};
    std::vector<IObstacle*> m_Obstacles;
    CLocalTimer m_FrameTimer;
    bool m_bRemeasure = true;
    bool m_bSmoothedUpdate = true;
    float m_fMeasuredCost = 0.0f;
    float m_fMaxUpdateDelta = 0.1f;
    int m_iMaxUpdates = 10;
    float m_fWingSpeedMin = 0.0f;
    float m_fWingSpeedMax = 0.0f;
    std::vector<float> m_LastPasses;
    std::vector<GeomObject*> m_RenderList;
    IMeshMaterial* m_pBatchMaterial = nullptr;
    bool m_bRenderPrepared = false;
    TuningControl* m_pTuning = nullptr;
    int m_iQuality = 0;
    std::string m_BatName;
    std::string m_TuningPrefix;
    // The bindings test this before they touch the area: the tuning tree
    // outlives it and keeps the bindings of two or more values.
    std::shared_ptr<BoidArea*> m_pAlive;
    std::vector<std::shared_ptr<const void>> m_Bindings;  // the tuned-value callbacks, removed with the area
};
