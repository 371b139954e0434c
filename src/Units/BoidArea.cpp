#include "Units/BoidArea.h"

#include "Graphics/DebugInfo.h"
#include "Scene/GeomObject.h"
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

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out = v;
    if (D3DXVec3Length(&out) > 0.0f)
        D3DXVec3Normalize(&out, &out);
    return out;
}

float Length(const D3DXVECTOR3& v)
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
    m_vPosition = D3DXVECTOR3(RandomFloatInRange(-1, 1), RandomFloatInRange(-1, 1), RandomFloatInRange(-1, 1));
    D3DXVECTOR3 d(RandomFloatInRange(-1, 1), RandomFloatInRange(-1, 1), RandomFloatInRange(-1, 1));
    if (Length(d) <= 0.0f)
        d = D3DXVECTOR3(1, 0, 0);
    m_vDirection = Normalized(d);
    m_vPreviousDirection = m_vDirection;
}

void Boid::SetDirection(const D3DXVECTOR3& d)
{
    m_vDirection = Normalized(d);
}

void Boid::Turn(const D3DXVECTOR3& v, float factor, float dt)
{
    m_vDirection = Normalized(m_vDirection + v * factor * dt);
}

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
    m_vDirection = Normalized(m_vDirection);
}

void Boid::SteerToCentre(float dt)
{
    Turn(Normalized(m_pArea->GetFlockCentre() - m_vPosition), m_fCenterOfMassFactor, dt);
}

void Boid::SteerApart(float dt)
{
    D3DXVECTOR3 sum(0, 0, 0);
    for (int i = 0; i < m_pArea->GetBoidCount(); ++i) {
        const Boid* other = m_pArea->GetBoid(i);
        if (!other || other == this)
            continue;
        const float d = Length(other->m_vPosition - m_vPosition);
        // Boids in the same place give no direction to part in; dividing by
        // their zero distance would poison the whole flock with NaN.
        if (d <= 0.0f || d > m_fCollisionCheckRadius)
            continue;
        sum += Normalized(other->m_vPosition - m_vPosition) / d;
    }
    if (Length(sum) == 0.0f)
        return;
    Turn(-Normalized(sum), m_fCollisionFactor, dt);
}

void Boid::SteerIntoArea(float dt)
{
    if (m_pArea->IsInsideArea(m_vPosition))
        return;
    Turn(Normalized(m_pArea->GetAreaPosition() - m_vPosition), m_fAreaDimensionsFactor, dt);
}

void Boid::SteerWithFlock(float dt)
{
    D3DXVECTOR3 sum(0, 0, 0);
    for (int i = 0; i < m_pArea->GetBoidCount(); ++i) {
        const Boid* other = m_pArea->GetBoid(i);
        if (!other || other == this)
            continue;
        if (Length(other->m_vPosition - m_vPosition) <= m_fFlockDirectionCheckRadius)
            sum += other->m_vDirection;
    }
    if (Length(sum) == 0.0f)
        return;
    Turn(Normalized(sum), m_fFlockDirectionFactor, dt);
}

void Boid::SteerFromObstacles(float dt)
{
    for (IObstacle* obstacle : m_pArea->GetObstacles()) {
        const float distance = obstacle->GetDistance(m_vPosition);
        if (distance <= m_fObstacleCheckDistance)
            Turn(Normalized(obstacle->GetAvoidanceVector(m_vPosition, m_vDirection)), m_fObstacleCorrectionFactor, dt);
        if (distance <= m_fObstacleCheckDistance / 3.0f)
            Turn(Normalized(m_vPosition - obstacle->GetPosition()), m_fObstacleCorrectionFactor, dt);
    }
}

void Boid::UpdateMatrix()
{
    D3DXVECTOR3 c;
    D3DXVec3Cross(&c, &m_vDirection, &m_vPreviousDirection);
    const float s = c.z < 0.0f ? -1.0f : 1.0f;
    const float turn = std::atan2(s * Length(c), D3DXVec3Dot(&m_vDirection, &m_vPreviousDirection));
    const float limit = m_fRollMaxAngle * 0.017453292f;
    const float target = std::clamp(turn * m_fRollStrength, -limit, limit);
    m_fRoll = m_fRoll * 0.97f + target * 0.03f;
    m_vPreviousDirection = m_vDirection;

    D3DXVECTOR3 drawn = m_vPosition;
    if (m_bNoise) {
        const float t = static_cast<float>(m_NoiseTimer.GetTime());
        const D3DXVECTOR3& f = m_vNoiseFrequency;
        drawn.x += PerlinNoise3(t * f.x, t * f.x, t * f.x) * m_vNoiseScale.x;
        drawn.y += PerlinNoise3(t * f.y, t * f.y, t * f.y) * m_vNoiseScale.y;
        drawn.z += PerlinNoise3(t * f.z, t * f.z, t * f.z) * m_vNoiseScale.z;
    }

    const D3DXVECTOR3 r = Normalized(D3DXVECTOR3(m_vDirection.y, -m_vDirection.x, 0.0f));
    D3DXVECTOR3 u;
    D3DXVec3Cross(&u, &r, &m_vDirection);
    u = Normalized(u);
    // Rows r, direction, u: the model's x goes to r, y to the heading, z to u.
    D3DXMATRIX orientation(r.x, r.y, r.z, 0, m_vDirection.x, m_vDirection.y, m_vDirection.z, 0, u.x, u.y, u.z, 0, 0,
                           0, 0, 1);
    D3DXMATRIX roll;
    if (std::fabs(m_fRoll) > 0.0f && m_fRollStrength > 0.0f)
        D3DXMatrixRotationY(&roll, m_fRoll);
    else
        D3DXMatrixIdentity(&roll);
    D3DXMATRIX scaling, translation;
    D3DXMatrixScaling(&scaling, m_fScale, m_fScale, m_fScale);
    D3DXMatrixTranslation(&translation, drawn.x, drawn.y, drawn.z);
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
    if (!smoothed || dt <= maxDelta || maxDelta <= 0.0f)
        return {dt};
    const int n = static_cast<int>(dt / maxDelta);
    if (n > maxUpdates)
        return std::vector<float>(static_cast<std::size_t>(maxUpdates), dt / static_cast<float>(maxUpdates));
    std::vector<float> passes(static_cast<std::size_t>(n), maxDelta);
    passes.push_back(dt - static_cast<float>(n) * maxDelta);
    return passes;
}

//=============================================================================================
// [SECTION] BoidArea
//=============================================================================================

BoidArea::BoidArea(Scene* scene) : m_pScene(scene), m_FrameTimer(1.0f, 0.0) {}

BoidArea::~BoidArea()
{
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
    if (!model || !object)
        return nullptr;
    auto* boid = new Boid(model, object, this);
    boid->SetPosition(GetRandomPointInArea());
    m_Boids.push_back(boid);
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
    m_fMaxUpdateDelta = delta > 0.0f ? delta : 0.001f;
    m_bRemeasure = true;
}

void BoidArea::Measure()
{
    const auto start = std::chrono::steady_clock::now();
    Step(0.0f);
    m_fMeasuredCost = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
    if (2.0f * m_fMeasuredCost > m_fMaxUpdateDelta)
        m_fMaxUpdateDelta = 2.0f * m_fMeasuredCost;
    m_bRemeasure = false;
}

void BoidArea::Update()
{
    if (m_bRemeasure)
        Measure();
    const float dt = static_cast<float>(m_FrameTimer.GetFrameTime());
    m_LastPasses = SplitBoidTimeStep(dt, m_fMaxUpdateDelta, m_iMaxUpdates, m_bSmoothedUpdate);
    for (float pass : m_LastPasses)
        Step(pass);
}

void BoidArea::Step(float dt)
{
    ComputeFlockCentre();
    for (Boid* boid : m_Boids)
        boid->Update(dt);
}

void BoidArea::ComputeFlockCentre()
{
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
    return p.x > m_vCentre.x - half.x && p.x < m_vCentre.x + half.x && p.y > m_vCentre.y - half.y &&
           p.y < m_vCentre.y + half.y && p.z > m_vCentre.z - half.z && p.z < m_vCentre.z + half.z;
}

void BoidArea::AddCylinderObstacle(const std::string& objectName)
{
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
    const D3DXVECTOR3 corners[8] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z},
                                    {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}};
    CDebugInfo::Instance()->AddBoxCorners(corners, D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f));
}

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
        const int length = model->GetMeshAnimationEnd() - model->GetMeshAnimationStart();
        model->StartMeshAnimation(0, static_cast<std::uint32_t>(std::max(0, cycles * length)), 0,
                                  RandomFloatInRange(m_fWingSpeedMin, m_fWingSpeedMax), -1, false);
    }
}

//=============================================================================================
// [SECTION] Product scene set-up
//=============================================================================================

void ApplyBoidTunedValues(BoidArea& area, TuningControl& tuning)
{
    auto value = [&tuning](const char* path) { return tuning.GetValue(path); };
    area.SetUsageSmoothedUpdate(value("Boids.SetUsageSmoothedUpdate") > 0.0f);
    area.SetMaxUpdateDelta(value("Boids.MaxUpdateDelta"));
    area.SetMaxUpdates(static_cast<int>(value("Boids.MaxUpdates")));
    area.SetCenterOfMassFactor(value("Boids.SetToAll.CenterOfMassFactor"));
    area.SetFlockSpeedFactor(value("Boids.SetToAll.FlockSpeedFactor"));
    area.SetCollisionFactor(value("Boids.SetToAll.CollisionFactor"));
    area.SetCollisionCheckRadius(value("Boids.SetToAll.CollisionCheckRadius"));
    area.SetAreaDimensionsFactor(value("Boids.SetToAll.AreaDimensionsFactor"));
    area.SetFlockDirectionFactor(value("Boids.SetToAll.FlockDirectionFactor"));
    area.SetFlockDirectionCheckRadius(value("Boids.SetToAll.FlockDirectionCheckRadius"));
    area.SetZAxisMovementFactor(value("Boids.SetToAll.ZAxizMovementFactor"));
    area.SetObstacleCheckDistance(value("Boids.SetToAll.ObstacleCheckDistance"));
    area.SetObstacleCorrectionFactor(value("Boids.SetToAll.ObstacleCorrectionFactor"));
    area.SetSpeed(value("Boids.SetToAll.Speed"));
    area.SetAreaPosition(value("Boids.AreaPosition.x"), value("Boids.AreaPosition.y"), value("Boids.AreaPosition.z"));
    area.SetAreaDimensions(value("Boids.AreaDimension.x"), value("Boids.AreaDimension.y"),
                           value("Boids.AreaDimension.z"));
    area.SetNoiseScale(value("Boids.Noise.Scale.x"), value("Boids.Noise.Scale.y"), value("Boids.Noise.Scale.z"));
    area.SetNoiseFrequencies(value("Boids.Noise.Frequency.x"), value("Boids.Noise.Frequency.y"),
                             value("Boids.Noise.Frequency.z"));
    area.SetNoiseFrequency();
}

void SetUpBatFlock(BoidArea& area, Scene* scene, TuningControl& tuning, int quality)
{
    area.SetAreaPosition(tuning.GetValue("Boids.AreaPosition.x"), tuning.GetValue("Boids.AreaPosition.y"),
                         tuning.GetValue("Boids.AreaPosition.z"));
    area.SetAreaDimensions(tuning.GetValue("Boids.AreaDimension.x"), tuning.GetValue("Boids.AreaDimension.y"),
                           tuning.GetValue("Boids.AreaDimension.z"));
    char key[32];
    std::snprintf(key, sizeof key, "Boids.NumBoids_%i", std::clamp(quality, 0, 4) + 1);
    const int count = std::max(0, static_cast<int>(tuning.GetValue(key)));
    const float wingMin = std::max(0.0f, tuning.GetValue("Boids.WingWaveSpeed.Min"));
    float wingMax = tuning.GetValue("Boids.WingWaveSpeed.Max");
    if (wingMax < wingMin)
        wingMax = wingMin + 0.01f;

    GeomObject* bat = scene ? scene->GetGeomObject("Bird01") : nullptr;
    if (!bat) {
        LogPrintf(&g_Log, "Error while generating bats. no bat instance with name Bird01.\n");
    } else {
        for (int k = 0; k < count; ++k) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "Bat%02i", k + 2);
            GeomObject* clone = bat->Clone(suffix, scene, nullptr, nullptr, true, true, true);
            if (!clone)
                continue;
            Boid* boid = area.AddBoid(clone->GetName(), clone->GetName());
            if (!boid)
                continue;
            const int length = clone->GetMeshAnimationEnd() - clone->GetMeshAnimationStart();
            clone->StartMeshAnimation(0, static_cast<std::uint32_t>(std::max(0, length)), 0,
                                      RandomFloatInRange(wingMin, wingMax), -1, false);
            boid->SetDirection(D3DXVECTOR3(RandomFloatInRange(-1, 1), RandomFloatInRange(-1, 1), 0.1f));
        }
        bat->SetVisible(false, false);
        for (Object* child : bat->GetChildren())
            if (child->GetType() == 0)
                static_cast<GeomObject*>(child)->SetVisible(false, true);
    }
    ApplyBoidTunedValues(area, tuning);
    area.Update();
}
