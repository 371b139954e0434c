/*
 * Builds and runs the bat flock. Init reads the flock's area and clones the scene's bat model once
 * per bat for the quality's count. It gives each clone a boid with its own wing-beat speed and
 * first heading, collects the boids' objects, then applies the tuned settings and takes a first
 * step. Update steps the flock each frame and Render draws it as one batch. Release drops the
 * flock and the object list. Every tuned value reads 0 when there is no tuning control.
 */
#include "SceneBats.h"

#include "ProductScene.h"

#include "Platform/Random.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Units/BoidArea.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

float RandomIn(float low, float high)
{
    // The 15-bit generator the tuned ranges were chosen for.
    const float unit = static_cast<float>(Platform::Rand()) / static_cast<float>(Platform::kRandMax);
    // A uniform value from low to high: with a unit of 0.25, the range -1..1 gives -0.5.
    return unit * (high - low) + low;
}

} // namespace

CSceneBats::CSceneBats(ProductSceneHost& host, QualitySwitches& quality) : m_Host(host), m_Quality(quality) {}

CSceneBats::~CSceneBats() { Release(); }

void CSceneBats::Release()
{
    m_pBoids.reset();
    m_BatObjects.clear();
}

float CSceneBats::Tuned(const char* path) const
{
    return m_Host.m_pTuning ? m_Host.m_pTuning->GetValue(path) : 0.0f;
}

void CSceneBats::Init()
{
    Scene* scene = m_Host.m_pMainScene;
    if (!scene)
        return;
    // A repeated Init starts from an empty flock and an empty bat list.
    Release();
    m_pBoids = std::make_unique<BoidArea>(scene);
    m_pBoids->SetAreaPosition(Tuned("Boids.AreaPosition.x"), Tuned("Boids.AreaPosition.y"),
                              Tuned("Boids.AreaPosition.z"));
    m_pBoids->SetAreaDimensions(Tuned("Boids.AreaDimension.x"), Tuned("Boids.AreaDimension.y"),
                                Tuned("Boids.AreaDimension.z"));

    // All five per-quality counts stay in the saved control file.
    for (const char* path : {"Boids.NumBoids_1", "Boids.NumBoids_2", "Boids.NumBoids_3", "Boids.NumBoids_4",
                             "Boids.NumBoids_5"})
        Tuned(path);
    char countPath[32];
    std::snprintf(countPath, sizeof countPath, "Boids.NumBoids_%i", m_Quality.m_nBoidsCountIndex);
    const float wanted = Tuned(countPath);
    // A tuned 600 gives 500 bats, 12.7 gives 12, and 0 or a negative count gives none.
    const int count = wanted > 0.0f ? static_cast<int>(std::min(wanted, static_cast<float>(kMaxBats))) : 0;

    GeomObject* model = scene->GetGeomObject(kBatModel);
    // A negative minimum becomes 0, and a maximum below the minimum is raised just above it. With
    // min 2 and max 1 the speeds fall in 2..2.01.
    const float wmin = std::max(0.0f, Tuned("Boids.WingWaveSpeed.Min"));
    float wmax = Tuned("Boids.WingWaveSpeed.Max");
    if (wmin > wmax)
        wmax = wmin + 0.01f;

    if (!model) {
        LogPrintf(&g_Log, "Error while generating bats. no bat instance with name Bird01.\n");
    } else {
        // The beat's end in milliseconds: a frame of 1/30 gives 0.0333 * 1000 * 18 = 600.
        const std::uint32_t beatEnd =
            static_cast<std::uint32_t>(model->GetFrameDuration() * 1000.0f * static_cast<float>(kWingBeatFrames));
        for (int i = 0; i < count; ++i) {
            char suffix[16];
            // Suffixes start at Bat02, so the first bat's boid is named "Bird01Bat02".
            std::snprintf(suffix, sizeof suffix, "Bat%02i", i + 2);
            GeomObject* clone = model->Clone(suffix, scene, scene->GetRoot(), nullptr, true, true, true);
            if (!clone)
                continue;
            const std::string name = model->GetName() + suffix;
            Boid* boid = m_pBoids->AddBoid(name, name);
            if (!boid)
                continue;
            clone->EnableAmbient(false, false);
            clone->StartMeshAnimation(0, beatEnd, 0, RandomIn(wmin, wmax), -1, false);
            // A random heading in x and y with a slight rise: b = 0.5, a = 0 gives (0.5, 0, 0.1),
            // normalised to about (0.98, 0, 0.2).
            const float a = RandomIn(-1.0f, 1.0f);
            const float b = RandomIn(-1.0f, 1.0f);
            D3DXVECTOR3 heading(b, a, 0.1f);
            D3DXVec3Normalize(&heading, &heading);
            boid->SetDirection(heading);
        }
        // Only the clones fly.
        model->SetVisible(false, true);
    }
    // Listed from the flock, not the clones, so a clone without a boid is left out and the order
    // is the flock's.
    for (int i = 0; i < m_pBoids->GetBoidCount(); ++i)
        if (Boid* boid = m_pBoids->GetBoid(i))
            m_BatObjects.push_back(boid->GetObject());
    ApplySettings();
    Update();
}

void CSceneBats::ApplySettings()
{
    if (!m_pBoids)
        return;
    BoidArea& flock = *m_pBoids;
    flock.SetUsageSmoothedUpdate(Tuned("Boids.SetUsageSmoothedUpdate") > 0.0f);
    flock.SetMaxUpdateDelta(Tuned("Boids.MaxUpdateDelta"));
    const float updates = Tuned("Boids.MaxUpdates");
    // Kept within 1..1000; anything below 1, including the 0 read without tuning, gives 1.
    flock.SetMaxUpdates(updates >= 1.0f ? static_cast<int>(std::min(updates, 1000.0f)) : 1);
    flock.SetCenterOfMassFactor(Tuned("Boids.SetToAll.CenterOfMassFactor"));
    flock.SetFlockSpeedFactor(Tuned("Boids.SetToAll.FlockSpeedFactor"));
    flock.SetCollisionFactor(Tuned("Boids.SetToAll.CollisionFactor"));
    flock.SetCollisionCheckRadius(Tuned("Boids.SetToAll.CollisionCheckRadius"));
    flock.SetAreaDimensionsFactor(Tuned("Boids.SetToAll.AreaDimensionsFactor"));
    flock.SetFlockDirectionFactor(Tuned("Boids.SetToAll.FlockDirectionFactor"));
    flock.SetFlockDirectionCheckRadius(Tuned("Boids.SetToAll.FlockDirectionCheckRadius"));
    flock.SetZAxisMovementFactor(Tuned("Boids.SetToAll.ZAxizMovementFactor"));
    flock.SetObstacleCheckDistance(Tuned("Boids.SetToAll.ObstacleCheckDistance"));
    flock.SetObstacleCorrectionFactor(Tuned("Boids.SetToAll.ObstacleCorrectionFactor"));
    flock.SetSpeed(Tuned("Boids.SetToAll.Speed"));
    flock.SetAreaPosition(Tuned("Boids.AreaPosition.x"), Tuned("Boids.AreaPosition.y"), Tuned("Boids.AreaPosition.z"));
    flock.SetAreaDimensions(Tuned("Boids.AreaDimension.x"), Tuned("Boids.AreaDimension.y"),
                            Tuned("Boids.AreaDimension.z"));
    flock.SetNoiseScale(Tuned("Boids.Noise.Scale.x"), Tuned("Boids.Noise.Scale.y"), Tuned("Boids.Noise.Scale.z"));
    flock.SetNoiseFrequencies(Tuned("Boids.Noise.Frequency.x"), Tuned("Boids.Noise.Frequency.y"),
                              Tuned("Boids.Noise.Frequency.z"));
    flock.SetNoiseFrequency();
}

void CSceneBats::Update()
{
    if (!m_pBoids)
        return;
    // Read every frame, so a change to this radius takes effect without ApplySettings.
    m_pBoids->SetCollisionCheckRadius(Tuned("Boids.SetToAll.CollisionCheckRadius"));
    m_pBoids->Update();
    if (Tuned("Boids.RenderAreaBoundingBox") > 0.0f)
        m_pBoids->DrawAreaBox();
    if (Tuned("Boids.DrawObstacles") > 0.0f)
        m_pBoids->DrawObstacles();
}

void CSceneBats::Render()
{
    if (!m_pBoids || !m_Host.m_pDevice)
        return;
    // The flock's own batch: the bats leave the scene's queue on the first
    // frame and are then drawn with one state set-up and one material.
    if (!m_pBoids->IsRenderPrepared()) {
        // While IsRenderPrepared stays false, the preparation is tried again on the next frame.
        try {
            m_pBoids->PrepareRender();
        } catch (const std::exception&) {
            m_Quality.m_bUseBoids = false;
            LogPrintf(&g_Log, "EXCEPTION: Init boids optimized failed\n");
        }
    }
    try {
        m_pBoids->Render(m_Host.m_pDevice);
    } catch (const std::exception&) {
        m_Quality.m_bUseBoids = false;
        LogPrintf(&g_Log, "EXCEPTION: Render boids optimized failed\n");
    }
}

const std::vector<GeomObject*>& CSceneBats::GetBoidList() const
{
    // Without a flock, callers get this empty list, so the returned reference is always valid.
    static const std::vector<GeomObject*> kNone;
    return m_pBoids ? m_pBoids->GetRenderList() : kNone;
}
