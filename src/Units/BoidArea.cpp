/*
 * Runs a flock of boids inside an axis-aligned box of the scene. Each Update takes the frame time,
 * splits it into passes, and runs a Step for each pass. A Step recomputes the flock centre and
 * then updates every boid. A boid steers by several rules, moves, and writes its matrix into its
 * scene object. GenerateBoids clones the bat model as many times as the quality level asks.
 * LinkParameters binds tuning keys to setters through callbacks that are guarded by a weak pointer
 * to m_pAlive. Render takes the clones out of the scene and draws them as one batch under a single
 * material.
 */
#include "Units/BoidArea.h"
#include "Units/VectorHelpers.h"

#include "Graphics/DebugInfo.h"
#include "Graphics/Mesh.h"
#include "Graphics/ResourceManager.h"
#include "Scene/GeomObject.h"
#include "Scene/Material.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "Units/Obstacle.h"
#include "Utils/MathUtils.h"
#include "Utils/Log.h"
#include "Utils/PerlinNoise.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>

namespace {

// Takes the vector by const reference, so temporaries such as position differences can be passed.
// D3DXVec3Length needs an address.
float BoidLength(const D3DXVECTOR3& v)
{
    return D3DXVec3Length(&v);
}

} // namespace

//=============================================================================================
// [SECTION] Boid
//=============================================================================================

Boid::Boid(GeomObject* model, Object* object, BoidArea* area)
    : m_pModel(model), m_pObject(object), m_pArea(area),
      m_NoiseTimer(1.0f, RandomFloatInRange(0.0f, 999.99f))
{
    // Starts the boid in the unit cube around the origin. AddBoid later moves it to a random point
    // in the area.
    m_vPosition = D3DXVECTOR3(RandomFloatInRange(-1, 1), RandomFloatInRange(-1, 1), RandomFloatInRange(-1, 1));
    D3DXVECTOR3 d(RandomFloatInRange(-1, 1), RandomFloatInRange(-1, 1), RandomFloatInRange(-1, 1));
    // A zero vector has no heading to normalize, so the boid falls back to +x.
    if (BoidLength(d) <= 0.0f)
        d = D3DXVECTOR3(1, 0, 0);
    m_vDirection = NormalizedOrZero(d);
    m_vPreviousDirection = m_vDirection;
}

void Boid::SetDirection(const D3DXVECTOR3& d)
{
    m_vDirection = NormalizedOrZero(d);
}

// Nudges the heading by v scaled by factor and dt, then renormalizes. For example, heading
// (1,0,0), v (0,1,0), factor 2 and dt 0.5 give (1,1,0), which becomes about (0.707,0.707,0).
void Boid::Turn(const D3DXVECTOR3& v, float factor, float dt)
{
    m_vDirection = NormalizedOrZero(m_vDirection + v * factor * dt);
}

// Once the countdown sits at zero, a dt of zero fails the test, so steering and movement are
// skipped and only the matrix is rebuilt. The z flattening comes after every steering rule and
// before the move, because each Turn renormalizes the heading.
void Boid::Update(float dt)
{
    m_fStepCountdown -= dt;
    if (m_fStepCountdown < 0.0f) {
        m_fStepCountdown = 0.0f;
        SteerToCentre(dt);
        SteerApart(dt);
        SteerIntoArea(dt);
        SteerWithFlock(dt);
        SteerFromObstacles(dt);
        ApplyZAxisFactor();
        m_vPosition += m_vDirection * m_fSpeed * dt;
    }
    UpdateMatrix();
}

void Boid::ApplyZAxisFactor()
{
    m_vDirection.z *= m_fZAxisMovementFactor;
    m_vDirection = NormalizedOrZero(m_vDirection);
}

void Boid::SteerToCentre(float dt)
{
    // The centre is computed at the start of the pass, before any boid has moved in it.
    Turn(NormalizedOrZero(m_pArea->GetFlockCentre() - m_vPosition), m_fCenterOfMassFactor, dt);
}

// Sums the unit vectors toward each neighbour in range, divided by their distance, so closer
// neighbours weigh more. A neighbour 2 away along +x adds (0.5,0,0), and one 4 away along -x adds
// (-0.25,0,0). Their sum of (0.25,0,0) turns the boid toward -x.
void Boid::SteerApart(float dt)
{
    D3DXVECTOR3 sum(0, 0, 0);
    for (int i = 0; i < m_pArea->GetBoidCount(); ++i) {
        const Boid* other = m_pArea->GetBoid(i);
        if (!other || other == this)
            continue;
        const float d = BoidLength(other->m_vPosition - m_vPosition);
        // Boids in the same place give no direction to part in; dividing by
        // their zero distance would poison the whole flock with NaN.
        if (d <= 0.0f || d > m_fCollisionCheckRadius)
            continue;
        sum += NormalizedOrZero(other->m_vPosition - m_vPosition) / d;
    }
    // Happens when no neighbour is in range or their pulls cancel out. The heading is then left
    // alone.
    if (BoidLength(sum) == 0.0f)
        return;
    Turn(-NormalizedOrZero(sum), m_fCollisionFactor, dt);
}

void Boid::SteerIntoArea(float dt)
{
    // Inside the box no correction is made. Outside it, the boid turns toward the area centre.
    if (m_pArea->IsInsideArea(m_vPosition))
        return;
    Turn(NormalizedOrZero(m_pArea->GetAreaPosition() - m_vPosition), m_fAreaDimensionsFactor, dt);
}

void Boid::SteerWithFlock(float dt)
{
    // Neighbours' headings are summed and normalized, so only their average direction matters, not
    // how many neighbours there are.
    D3DXVECTOR3 sum(0, 0, 0);
    for (int i = 0; i < m_pArea->GetBoidCount(); ++i) {
        const Boid* other = m_pArea->GetBoid(i);
        if (!other || other == this)
            continue;
        if (BoidLength(other->m_vPosition - m_vPosition) <= m_fFlockDirectionCheckRadius)
            sum += other->m_vDirection;
    }
    if (BoidLength(sum) == 0.0f)
        return;
    Turn(NormalizedOrZero(sum), m_fFlockDirectionFactor, dt);
}

void Boid::SteerFromObstacles(float dt)
{
    // There are two thresholds. Within the check distance the boid follows the obstacle's
    // avoidance vector. Within a third of that distance it also turns straight away from the
    // obstacle's position. With a check distance of 6, a distance of 5 gives one turn and 1.5
    // gives both.
    for (IObstacle* obstacle : m_pArea->GetObstacles()) {
        const float distance = obstacle->GetDistance(m_vPosition);
        if (distance <= m_fObstacleCheckDistance)
            Turn(NormalizedOrZero(obstacle->GetAvoidanceVector(m_vPosition, m_vDirection)), m_fObstacleCorrectionFactor, dt);
        if (distance <= m_fObstacleCheckDistance / 3.0f)
            Turn(NormalizedOrZero(m_vPosition - obstacle->GetPosition()), m_fObstacleCorrectionFactor, dt);
    }
}

void Boid::UpdateMatrix()
{
    // The cross product's length is the sine of the turn since the last update, and the dot
    // product is its cosine. atan2 therefore yields the turn angle, signed by the z of the cross
    // product.
    D3DXVECTOR3 c;
    D3DXVec3Cross(&c, &m_vDirection, &m_vPreviousDirection);
    const float s = c.z < 0.0f ? -1.0f : 1.0f;
    const float turn = std::atan2(s * BoidLength(c), D3DXVec3Dot(&m_vDirection, &m_vPreviousDirection));
    // Converts the maximum angle from degrees to radians (pi/180).
    const float limit = m_fRollMaxAngle * 0.017453292f;
    const float target = std::clamp(turn * m_fRollStrength, -limit, limit);
    // Eases the roll 3% of the way toward its target on each update. A target of 0.2 rad moves a
    // roll of 0 to 0.006. The easing counts updates, not time, so more passes per frame bank
    // faster.
    m_fRoll = m_fRoll * 0.97f + target * 0.03f;
    // Saving the heading makes the next call measure only that update's turn. After an update with
    // no steering the turn is 0, and the roll decays toward 0.
    m_vPreviousDirection = m_vDirection;

    D3DXVECTOR3 drawn = m_vPosition;
    // The noise offset changes only the drawn position. m_vPosition, and so all steering, is
    // unaffected.
    if (m_bNoise) {
        const float t = static_cast<float>(m_NoiseTimer.GetTime());
        const D3DXVECTOR3& f = m_vNoiseFrequency;
        drawn.x += PerlinNoise3(t * f.x, t * f.x, t * f.x) * m_vNoiseScale.x;
        drawn.y += PerlinNoise3(t * f.y, t * f.y, t * f.y) * m_vNoiseScale.y;
        drawn.z += PerlinNoise3(t * f.z, t * f.z, t * f.z) * m_vNoiseScale.z;
    }

    // r is the horizontal right vector, perpendicular to the heading in the x-y plane. The up
    // vector u is r crossed with the heading.
    const D3DXVECTOR3 r = NormalizedOrZero(D3DXVECTOR3(m_vDirection.y, -m_vDirection.x, 0.0f));
    D3DXVECTOR3 u;
    D3DXVec3Cross(&u, &r, &m_vDirection);
    u = NormalizedOrZero(u);
    // Rows r, direction, u: the model's x goes to r, y to the heading, z to u.
    D3DXMATRIX orientation(r.x, r.y, r.z, 0, m_vDirection.x, m_vDirection.y, m_vDirection.z, 0, u.x, u.y, u.z, 0, 0,
                           0, 0, 1);
    D3DXMATRIX roll;
    // The orientation maps model y to the heading, so rotating about y banks the bird around its
    // flight axis. With D3DX row vectors, the roll is applied first in model space.
    if (std::fabs(m_fRoll) > 0.0f && m_fRollStrength > 0.0f)
        D3DXMatrixRotationY(&roll, m_fRoll);
    else
        D3DXMatrixIdentity(&roll);
    D3DXMATRIX scaling, translation;
    D3DXMatrixScaling(&scaling, m_fScale, m_fScale, m_fScale);
    D3DXMatrixTranslation(&translation, drawn.x, drawn.y, drawn.z);
    // Without a scene object the matrix is built but never stored.
    if (!m_pObject)
        return;
    if (m_pObject->IsTransformFrozen())
        m_pObject->InvalidateTransform();
    m_pObject->SetLocalMatrix(roll * orientation * scaling * translation);
}

//=============================================================================================
// [SECTION] Time-step splitter
//=============================================================================================

std::vector<float> SplitBoidTimeStep(float dt, float maxDelta, int maxUpdates, bool smoothed)
{
    // Returns a single pass when smoothing is off, dt already fits, or maxDelta is not positive.
    // Otherwise dt is more than maxDelta, so n is at least 1.
    if (!smoothed || dt <= maxDelta || maxDelta <= 0.0f)
        return {dt};
    const int n = static_cast<int>(dt / maxDelta);
    // When too many passes would be needed, the frame is cut into maxUpdates equal passes instead,
    // each longer than maxDelta. With dt 0.2, maxDelta 0.02 and maxUpdates 4, n is 10, so the
    // result is four passes of 0.05.
    if (n > maxUpdates)
        return std::vector<float>(static_cast<std::size_t>(maxUpdates), dt / static_cast<float>(maxUpdates));
    std::vector<float> passes(static_cast<std::size_t>(n), maxDelta);
    // Adds the remainder after n full passes, which can be zero or tiny. With dt 0.05 and maxDelta
    // 0.02, the passes are {0.02, 0.02, 0.01}.
    passes.push_back(dt - static_cast<float>(n) * maxDelta);
    return passes;
}

//=============================================================================================
// [SECTION] BoidArea
//=============================================================================================

BoidArea::BoidArea(Scene* scene) : m_pScene(scene), m_FrameTimer(1.0f, 0.0) {}

BoidArea::BoidArea(Scene* scene, TuningControl* tuning, int quality, const std::string& batName,
                   const std::string& prefix)
    : BoidArea(scene)
{
    m_pTuning = tuning;
    m_iQuality = quality;
    m_BatName = batName;
    m_TuningPrefix = prefix + ".";
    // Tuning callbacks hold only a weak pointer to this shared handle. Boids are generated before
    // the bindings, so the SetToAll setters find boids to reach when they fire.
    m_pAlive = std::make_shared<BoidArea*>(this);
    GenerateBoids();
    LinkParameters();
}

BoidArea::~BoidArea()
{
    // The handle is dropped first, so any callback that still fires turns into a no-op. The area
    // owns its boids and obstacles and deletes them.
    m_pAlive.reset();
    if (m_pTuning)
        for (const auto& binding : m_Bindings)
            m_pTuning->RemoveCallback(binding);
    for (Boid* boid : m_Boids)
        delete boid;
    for (IObstacle* obstacle : m_Obstacles)
        delete obstacle;
}

Boid* BoidArea::AddBoid(const std::string& modelName, const std::string& objectName)
{
    if (!m_pScene)
        return nullptr;
    GeomObject* model = m_pScene->GetGeomObject(modelName);
    Object* object = m_pScene->FindObject(objectName, kObjectTypeAny);
    // Both the model and the object are looked up by name. A missing scene or a failed lookup
    // yields nullptr and adds no boid.
    if (!model || !object)
        return nullptr;
    auto* boid = new Boid(model, object, this);
    boid->SetPosition(GetRandomPointInArea());
    m_Boids.push_back(boid);
    // The cost of a step depends on the number of boids, so the next Update measures it again.
    m_bRemeasure = true;
    return boid;
}

Boid* BoidArea::GetBoid(int index) const
{
    return index >= 0 && index < GetBoidCount() ? m_Boids[static_cast<std::size_t>(index)] : nullptr;
}

IObstacle* BoidArea::GetObstacle(int index) const
{
    return index >= 0 && index < GetObstacleCount() ? m_Obstacles[static_cast<std::size_t>(index)] : nullptr;
}

void BoidArea::SetMaxUpdateDelta(float delta)
{
    // A delta that is not positive is replaced by 0.001.
    m_fMaxUpdateDelta = delta > 0.0f ? delta : 0.001f;
    m_bRemeasure = true;
}

void BoidArea::Measure()
{
    const auto start = std::chrono::steady_clock::now();
    Step(0.0f);
    m_fMeasuredCost = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
    // Raises the pass length to at least twice the measured cost of one step. A cost of 0.004 s
    // gives at least 0.008.
    if (2.0f * m_fMeasuredCost > m_fMaxUpdateDelta)
        m_fMaxUpdateDelta = 2.0f * m_fMeasuredCost;
    m_bRemeasure = false;
}

void BoidArea::Update()
{
    if (m_bRemeasure)
        Measure();
    const float dt = static_cast<float>(m_FrameTimer.GetFrameTime());
    // The passes are kept in m_LastPasses, so the last split can be inspected.
    m_LastPasses = SplitBoidTimeStep(dt, m_fMaxUpdateDelta, m_iMaxUpdates, m_bSmoothedUpdate);
    for (float pass : m_LastPasses)
        Step(pass);
}

void BoidArea::Step(float dt)
{
    // The centre is computed once per pass, before any boid moves, so every boid steers toward the
    // same point.
    ComputeFlockCentre();
    for (Boid* boid : m_Boids)
        boid->Update(dt);
}

void BoidArea::ComputeFlockCentre()
{
    // An empty flock keeps the previous centre and never divides by zero.
    if (m_Boids.empty())
        return;
    D3DXVECTOR3 sum(0, 0, 0);
    for (const Boid* boid : m_Boids)
        sum += boid->GetPosition();
    m_vFlockCentre = sum / static_cast<float>(m_Boids.size());
}

D3DXVECTOR3 BoidArea::GetRandomPointInArea() const
{
    const D3DXVECTOR3 half = m_vDimensions * 0.5f;
    return D3DXVECTOR3(RandomFloatInRange(m_vCentre.x - half.x, m_vCentre.x + half.x),
                       RandomFloatInRange(m_vCentre.y - half.y, m_vCentre.y + half.y),
                       RandomFloatInRange(m_vCentre.z - half.z, m_vCentre.z + half.z));
}

bool BoidArea::IsInsideArea(const D3DXVECTOR3& p) const
{
    const D3DXVECTOR3 half = m_vDimensions * 0.5f;
    // The comparisons are strict, so a point on a face counts as outside and SteerIntoArea turns
    // it back.
    return p.x > m_vCentre.x - half.x && p.x < m_vCentre.x + half.x && p.y > m_vCentre.y - half.y &&
           p.y < m_vCentre.y + half.y && p.z > m_vCentre.z - half.z && p.z < m_vCentre.z + half.z;
}

void BoidArea::AddCylinderObstacle(const std::string& objectName)
{
    // An obstacle is added only when Create succeeds. The area then owns it and deletes it in the
    // destructor.
    if (CylinderObstacle* obstacle = CylinderObstacle::Create(m_pScene, objectName))
        m_Obstacles.push_back(obstacle);
}

void BoidArea::DrawObstacles()
{
    for (IObstacle* obstacle : m_Obstacles)
        obstacle->Draw();
}

void BoidArea::DrawAreaBox()
{
    const D3DXVECTOR3 half = m_vDimensions * 0.5f;
    const D3DXVECTOR3 a = m_vCentre - half, b = m_vCentre + half;
    // Lists the four corners of the low-z face, then the four of the high-z face, each going
    // around the face in the same order.
    const D3DXVECTOR3 corners[8] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z},
                                    {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}};
    CDebugInfo::Instance()->AddBoxCorners(corners, D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f));
}

// Each generated setter forwards the value to every current boid. Boids added later keep their own
// values.
#define BRINDLECOURT_BOID_SETTER(name)                                                                      \
    void BoidArea::name(float v)                                                                             \
    {                                                                                                        \
        for (Boid* boid : m_Boids)                                                                           \
            boid->name(v);                                                                                   \
    }
BRINDLECOURT_BOID_SETTER(SetCenterOfMassFactor)
BRINDLECOURT_BOID_SETTER(SetFlockSpeedFactor)
BRINDLECOURT_BOID_SETTER(SetCollisionFactor)
BRINDLECOURT_BOID_SETTER(SetCollisionCheckRadius)
BRINDLECOURT_BOID_SETTER(SetAreaDimensionsFactor)
BRINDLECOURT_BOID_SETTER(SetFlockDirectionFactor)
BRINDLECOURT_BOID_SETTER(SetFlockDirectionCheckRadius)
BRINDLECOURT_BOID_SETTER(SetZAxisMovementFactor)
BRINDLECOURT_BOID_SETTER(SetObstacleCorrectionFactor)
BRINDLECOURT_BOID_SETTER(SetObstacleCheckDistance)
BRINDLECOURT_BOID_SETTER(SetSpeed)
BRINDLECOURT_BOID_SETTER(SetScale)
#undef BRINDLECOURT_BOID_SETTER

void BoidArea::SetNoiseScale(float x, float y, float z)
{
    for (Boid* boid : m_Boids)
        boid->SetNoiseScale(x, y, z);
}

void BoidArea::SetNoiseFrequency()
{
    // Only switches noise on for every boid. The frequencies come from SetNoiseFrequencies.
    for (Boid* boid : m_Boids)
        boid->EnableNoise();
}

void BoidArea::SetNoiseFrequencies(float x, float y, float z)
{
    for (Boid* boid : m_Boids)
        boid->SetNoiseFrequency(x, y, z);
}

void BoidArea::SetRoll(float strength, float maxAngleDegrees)
{
    for (Boid* boid : m_Boids)
        boid->SetRoll(strength, maxAngleDegrees);
}

void BoidArea::SetWingWaveSpeed(float minimum, float maximum)
{
    // Stores the range for StartWingAnimation and gives each model a fresh random speed within it.
    m_fWingSpeedMin = minimum;
    m_fWingSpeedMax = maximum;
    for (Boid* boid : m_Boids)
        if (boid->GetModel())
            boid->GetModel()->SetMeshAnimationSpeed(RandomFloatInRange(minimum, maximum));
}

void BoidArea::StartWingAnimation(int cycles)
{
    for (Boid* boid : m_Boids) {
        GeomObject* model = boid->GetModel();
        if (!model)
            continue;
        // Plays cycles times the animation length, with a negative total clamped to 0. For
        // example, start 10, end 30 and cycles 3 give 60.
        const int length = model->GetMeshAnimationEnd() - model->GetMeshAnimationStart();
        model->StartMeshAnimation(0, static_cast<std::uint32_t>(std::max(0, cycles * length)), 0,
                                  RandomFloatInRange(m_fWingSpeedMin, m_fWingSpeedMax), -1, false);
    }
}

//--- Batched drawing ------------------------------------------------------------------------

void BoidArea::PrepareRender()
{
    // Runs once only, so boids added later are never batched. Each model is removed from the scene
    // so that only Render draws it.
    if (m_bRenderPrepared)
        return;
    m_bRenderPrepared = true;
    for (Boid* boid : m_Boids) {
        GeomObject* model = boid ? boid->GetModel() : nullptr;
        if (!model)
            continue;
        m_RenderList.push_back(model);
        if (m_pScene)
            m_pScene->RemoveObject(model);
        // The first mesh of the first model supplies the material shared by the whole batch.
        if (m_RenderList.size() == 1 && model->GetNumMeshes() > 0)
            m_pBatchMaterial = model->GetMesh(0)->GetMaterial();
        // The batch material is applied once for all bats; a mesh applying
        // its own would undo the saving.
        for (unsigned i = 0; i < model->GetNumMeshes(); ++i)
            model->GetMesh(i)->SetUseMaterial(false);
    }
}

void BoidArea::Render(IDirect3DDevice9* device)
{
    if (!device)
        return;
    PrepareRender();
    if (m_RenderList.empty())
        return;
    CResourceManager* cache = CResourceManager::GetInstance();
    // PopOnExit pops the state level on every way out of this method.
    cache->PushStates();
    // The level goes again even when a draw throws: the caller catches,
    // switches the flock off and the frame goes on with the states it had.
    struct PopOnExit
    {
        CResourceManager* m_pCache;
        ~PopOnExit() { m_pCache->PopStates(); }
    } pop{cache};
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    if (m_pBatchMaterial) {
        m_pBatchMaterial->SetupIfDirty();
        // A material that is not ready (negative pass count) is skipped, as
        // a mesh would skip it; the bats then draw with the states as set.
        if (m_pBatchMaterial->GetPassCount() >= 0) {
            // A Material gets its own Apply. Any other material type gets the pass-range form.
            if (auto* material = dynamic_cast<Material*>(m_pBatchMaterial))
                material->Apply(device, 0);
            else
                m_pBatchMaterial->Apply(device, 0, 1);
        }
    }
    for (GeomObject* model : m_RenderList)
        for (unsigned i = 0; i < model->GetNumMeshes(); ++i)
            model->RenderPart(device, i);
}

//--- Self-configuring flock -------------------------------------------------------------------

void BoidArea::GenerateBoids()
{
    if (!m_pTuning)
        return;
    TuningControl& tuning = *m_pTuning;
    const std::string& p = m_TuningPrefix;
    const char* axes[] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        // Reads the area from tuning, using the current values as defaults.
        m_vCentre[i] = tuning.GetValueOrDefault(p + "AreaPosition." + axes[i], m_vCentre[i]);
        m_vDimensions[i] = tuning.GetValueOrDefault(p + "AreaDimension." + axes[i], m_vDimensions[i]);
    }
    const float defaults[] = {3, 6, 9, 12, 15};
    float counts[5];
    for (int i = 0; i < 5; ++i)
        counts[i] = tuning.GetValueOrDefault(p + "NumBoids_" + std::to_string(i + 1), defaults[i]);
    // The quality level is clamped to 0..4 and picks one of NumBoids_1..5. Quality 2 reads
    // NumBoids_3, whose default is 9.
    const int count = std::max(0, static_cast<int>(counts[std::clamp(m_iQuality, 0, 4)]));
    const float wingMin = std::max(0.0f, tuning.GetValueOrDefault(p + "WingWaveSpeed.Min", 4.0f));
    float wingMax = tuning.GetValueOrDefault(p + "WingWaveSpeed.Max", 5.0f);
    // A maximum below the minimum is raised to just above the minimum.
    if (wingMax < wingMin)
        wingMax = wingMin + 0.01f;
    m_fWingSpeedMin = wingMin;
    m_fWingSpeedMax = wingMax;

    GeomObject* bat = m_pScene ? m_pScene->GetGeomObject(m_BatName) : nullptr;
    // Without the bat template, the error is logged and no boids are made.
    if (!bat) {
        LogPrintf(&g_Log, "Error while generating boids. no bat instance with name '%s'.\n", m_BatName.c_str());
        return;
    }
    // next persists across clones, so each search resumes after the last number used. If _clone01
    // and _clone02 already exist, the first clone is _clone03 and the next search starts at 4.
    int next = 1;
    for (int k = 0; k < count; ++k) {
        // The first suffix whose name is still free: a second flock of the
        // same bat must not clash with the first one's clones.
        std::string suffix;
        for (;; ++next) {
            char text[24];
            std::snprintf(text, sizeof text, "_clone%02i", next);
            if (!m_pScene->FindObject(m_BatName + text, kObjectTypeAny)) {
                suffix = text;
                ++next;
                break;
            }
        }
        GeomObject* clone = bat->Clone(suffix, m_pScene, nullptr, nullptr, true, true, true);
        // A failed clone or AddBoid skips that bird, so the flock can end up with fewer than count
        // boids.
        if (!clone)
            continue;
        Boid* boid = AddBoid(clone->GetName(), clone->GetName());
        if (!boid)
            continue;
        const int length = clone->GetMeshAnimationEnd() - clone->GetMeshAnimationStart();
        // Starts one cycle of the wing animation at a random speed in the range.
        clone->StartMeshAnimation(0, static_cast<std::uint32_t>(std::max(0, length)), 0,
                                  RandomFloatInRange(wingMin, wingMax), -1, false);
        // Gives a mostly horizontal heading with a small upward part. SetDirection normalizes it.
        boid->SetDirection(D3DXVECTOR3(RandomFloatInRange(-1, 1), RandomFloatInRange(-1, 1), 0.1f));
    }
    // The template itself is hidden, so only its clones are seen.
    bat->SetVisible(false, true);
}

void BoidArea::LinkParameters()
{
    if (!m_pTuning)
        return;
    TuningControl& tuning = *m_pTuning;
    const std::string& p = m_TuningPrefix;
    const std::weak_ptr<BoidArea*> alive = m_pAlive;
    // Each setter is wrapped in a callback that locks the weak pointer. Once the area is
    // destroyed, the lock fails and nothing runs. The handles are stored so the destructor can
    // remove them.
    auto bind = [&](const char* key, std::function<void(BoidArea&, float)> apply) {
        m_Bindings.push_back(tuning.RegisterCallback(p + key, [alive, apply](float value) {
            if (auto self = alive.lock())
                apply(**self, value);
        }));
    };
    // Any positive value switches smoothing on.
    bind("SetUsageSmoothedUpdate", [](BoidArea& a, float v) { a.SetUsageSmoothedUpdate(v > 0.0f); });
    bind("MaxUpdateDelta", [](BoidArea& a, float v) { a.SetMaxUpdateDelta(v); });
    // The tuning value is truncated to an int.
    bind("MaxUpdates", [](BoidArea& a, float v) { a.SetMaxUpdates(static_cast<int>(v)); });
    bind("SetToAll.CenterOfMassFactor", [](BoidArea& a, float v) { a.SetCenterOfMassFactor(v); });
    bind("SetToAll.FlockSpeedFactor", [](BoidArea& a, float v) { a.SetFlockSpeedFactor(v); });
    bind("SetToAll.CollisionFactor", [](BoidArea& a, float v) { a.SetCollisionFactor(v); });
    bind("SetToAll.CollisionCheckRadius", [](BoidArea& a, float v) { a.SetCollisionCheckRadius(v); });
    bind("SetToAll.AreaDimensionsFactor", [](BoidArea& a, float v) { a.SetAreaDimensionsFactor(v); });
    bind("SetToAll.FlockDirectionFactor", [](BoidArea& a, float v) { a.SetFlockDirectionFactor(v); });
    bind("SetToAll.FlockDirectionCheckRadius", [](BoidArea& a, float v) { a.SetFlockDirectionCheckRadius(v); });
    bind("SetToAll.ZAxizMovementFactor", [](BoidArea& a, float v) { a.SetZAxisMovementFactor(v); });
    bind("SetToAll.ObstacleCheckDistance", [](BoidArea& a, float v) { a.SetObstacleCheckDistance(v); });
    bind("SetToAll.ObstacleCorrectionFactor", [](BoidArea& a, float v) { a.SetObstacleCorrectionFactor(v); });
    bind("SetToAll.Speed", [](BoidArea& a, float v) { a.SetSpeed(v); });
    bind("SetToAll.Scale", [](BoidArea& a, float v) { a.SetScale(v); });
    m_Bindings.push_back(tuning.RegisterCallback3(p + "AreaPosition.x", p + "AreaPosition.y", p + "AreaPosition.z",
                             [alive](float x, float y, float z) {
                                 if (auto self = alive.lock())
                                     (*self)->SetAreaPosition(x, y, z);
                             }));
    m_Bindings.push_back(tuning.RegisterCallback3(p + "AreaDimension.x", p + "AreaDimension.y", p + "AreaDimension.z",
                             [alive](float x, float y, float z) {
                                 if (auto self = alive.lock())
                                     (*self)->SetAreaDimensions(x, y, z);
                             }));
    m_Bindings.push_back(tuning.RegisterCallback3(p + "Noise.Scale.x", p + "Noise.Scale.y", p + "Noise.Scale.z",
                             [alive](float x, float y, float z) {
                                 if (auto self = alive.lock())
                                     (*self)->SetNoiseScale(x, y, z);
                             }));
    m_Bindings.push_back(tuning.RegisterCallback3(p + "Noise.Frequency.x", p + "Noise.Frequency.y",
                                                  p + "Noise.Frequency.z",
                             [alive](float x, float y, float z) {
                                 // Noise is switched on only when the frequency keys fire, right
                                 // after the frequencies are set.
                                 if (auto self = alive.lock()) {
                                     (*self)->SetNoiseFrequencies(x, y, z);
                                     (*self)->SetNoiseFrequency();
                                 }
                             }));
    m_Bindings.push_back(tuning.RegisterCallback2(p + "WingWaveSpeed.Min", p + "WingWaveSpeed.Max",
                                                  [alive](float minimum, float maximum) {
        if (auto self = alive.lock())
            (*self)->SetWingWaveSpeed(minimum, maximum);
    }));
    m_Bindings.push_back(tuning.RegisterCallback2(p + "Roll.Strength", p + "Roll.MaxAngle",
                                                  [alive](float strength, float angle) {
        if (auto self = alive.lock())
            (*self)->SetRoll(strength, angle);
    }));
}
