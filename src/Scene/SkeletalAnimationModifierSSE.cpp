#include "Scene/SkeletalAnimationModifierSSE.h"

#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"
#include "Utils/LogText.h"

namespace {

// The geometry object as the skinning sees it.
class GeomObjectSkin : public ISkinnedObject
{
public:
    GeomObjectSkin(GeomObject& object, Scene& scene) : m_Object(object), m_Scene(scene) {}

    const IMeshNode& GetSkinNode() const override { return m_Object; }
    std::vector<Mesh*> GetSkinMeshes() const override { return m_Object.m_Meshes; }
    void SetWorldMatrix(const D3DXMATRIX& world) override { m_Object.SetWorldMatrix(world); }
    bool IsTransformFrozen() const override { return m_Object.IsTransformFrozen(); }
    void InvalidateTransform() override { m_Object.InvalidateTransform(); }
    void HideBone(const IMeshNode& bone) override
    {
        // Bone geometry only marks where the bone is; it is not drawn.
        if (GeomObject* geometry = m_Scene.GetGeomObject(bone.GetName()))
            geometry->SetVisible(false, false);
    }

private:
    GeomObject& m_Object;
    Scene& m_Scene;
};

} // namespace

SkeletalAnimationModifierSSE::SkeletalAnimationModifierSSE(Scene* scene, CTimer* parentTimer)
    : SkeletalSkinning(parentTimer), m_pScene(scene)
{
}

void SkeletalAnimationModifierSSE::Apply(Object* object)
{
    GeomObject* geometry = object && object->GetType() == 0 ? dynamic_cast<GeomObject*>(object) : nullptr;
    if (!geometry || !m_pScene) {
        if (!m_bWrongObjectLogged)
            LogPrintf(&g_Log, "Error: SkeletalAnimationModifierSSE on %s, which is not a geometry object of a scene\n",
                      object ? LogSafeText(object->GetName()).c_str() : "nothing");
        m_bWrongObjectLogged = true;
        return;
    }
    GeomObjectSkin skin(*geometry, *m_pScene);
    SkeletalSkinning::Apply(skin, *m_pScene);
}

void SkeletalAnimationModifierSSE::Setup(GeomObject* object)
{
    if (!object || !m_pScene)
        return;
    GeomObjectSkin skin(*object, *m_pScene);
    SkeletalSkinning::Setup(skin, *m_pScene);
}
