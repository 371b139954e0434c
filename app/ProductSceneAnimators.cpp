// The raven's clips, the swaying ropes, and the noise and removal
// operations on named objects.
#include "ProductScene.h"
#include "Scene/ObjectNameIterator.h"

#include "Platform/Random.h"
#include "Scene/GeomObject.h"
#include "Scene/NoiseModifiers.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <cstdlib>

void CProductScene::InitRaven()
{
    // Without a main scene the method returns at once, so the raven animator gets no object, no
    // clips and no tuning callback.
    Scene* scene = m_Host.m_pMainScene;
    if (!scene)
        return;
    m_RavenAnimator.SetRavenObject(scene->GetGeomObject("Raven01"));
    // The three clips are the ranges 0–55, 55–115 and 115–180, each starting where the previous
    // one ends.
    m_RavenAnimator.AddAnimation(0, 55);
    m_RavenAnimator.AddAnimation(55, 115);
    m_RavenAnimator.AddAnimation(115, 180);
    if (m_Host.m_pTuning) {
        // The callback holds a raw pointer to the member animator, so it is valid only while this
        // CProductScene exists.
        CRavenAnimator* raven = &m_RavenAnimator;
        m_Host.m_pTuning->RegisterCallback2("RavenAnimation.WaitFrom", "RavenAnimation.WaitTo",
                                            [raven](float from, float to) { raven->SetWaitRange(from, to); });
    }
}

void CProductScene::InitRope()
{
    Scene* scene = m_Host.m_pMainScene;
    if (!scene)
        return;
    // One CNoiseRotation is created for each object whose name matches "Rope.*". Without tuning,
    // it is still attached but keeps its default settings.
    for (ObjectNameIterator it(scene->QueryObjects("Rope.*")); !it.IsEnd(); it.Next()) {
        auto modifier = std::make_shared<CNoiseRotation>();
        // The object and the callback hold only this raw pointer, while m_Ropes owns the modifier
        // through the shared_ptr.
        CNoiseRotation* raw = modifier.get();
        if (m_Host.m_pTuning) {
            m_Host.m_pTuning->RegisterCallback2("RopeRotation.Strength", "RopeRotation.Frequency",
                                                [raw](float strength, float frequency) {
                                                    // Only the Z axis sways; each rope gets its own
                                                    // place in the noise so they do not swing in step.
                                                    raw->SetAmplitude(D3DXVECTOR3(0.0f, 0.0f, strength));
                                                    raw->SetSpeed(frequency);
                                                    // The offset is drawn again at every edit of
                                                    // strength or frequency. For example, Rand()
                                                    // returning 16384 gives 16384 / 32767 × 1000 ≈
                                                    // 500.0.
                                                    raw->SetOffset(static_cast<float>(Platform::Rand() / 32767.0 * 1000.0));
                                                });
        }
        // The modifier is attached before the shared_ptr is moved into m_Ropes; moving the pointer
        // leaves the object in place, so raw stays valid.
        it.GetObject()->AddModifier(raw);
        m_Ropes.push_back(std::move(modifier));
    }
}

void CProductScene::InitNoiseObjects(const std::string& name)
{
    Scene* scene = m_Host.m_pMainScene;
    // A null scene and an unknown name both end in the same logged error.
    GeomObject* object = scene ? scene->GetGeomObject(name) : nullptr;
    if (!object) {
        LogPrintf(&g_Log, "Error while adding noise object, no object with name %s\n", name.c_str());
        return;
    }
    // Each call adds a fresh pair, so calling it twice with one name stacks two rotations and two
    // translations on that object.
    auto translation = std::make_shared<CNoiseTranslation>();
    auto rotation = std::make_shared<CNoiseRotation>();
    // Rotation first: it turns the object about its own origin before the
    // translation shakes it.
    object->AddModifier(rotation.get());
    object->AddModifier(translation.get());
    // Each entry keeps the owning modifier together with the object it was attached to.
    m_NoiseRotations.emplace_back(std::move(rotation), object);
    m_NoiseTranslations.emplace_back(std::move(translation), object);
}

void CProductScene::RemoveGeomObjectFromScene(const std::string& name)
{
    Scene* scene = m_Host.m_pMainScene;
    GeomObject* object = scene ? scene->GetGeomObject(name) : nullptr;
    if (!object) {
        LogPrintf(&g_Log, "Error at RemoveGeomObjectFromScene, no geom object with name %s\n", name.c_str());
        return;
    }
    // The object is taken out of the scene but not destroyed; m_RemovedObjects keeps the pointer.
    scene->RemoveObject(object);
    m_RemovedObjects.push_back(object);
}
