// SkeletalAnimationModifierSSE: the object modifier that skins the meshes of
// one geometry object on the processor, following bone objects of the same
// scene (the skinning itself is Graphics/SkeletalSkinning.h).
//
// The animation controller makes one for a geometry object with software
// skinned meshes, holds it (it is not owned by the object), adds it to the
// object's modifiers and updates the object's transforms once, so that the
// set-up runs before the first frame that shows the object. From then on the
// object's UpdateTransforms calls Apply once a frame, after the object's world
// matrix was computed and before its children are placed. The skinned
// vertices are in world space, so Apply sets the object's world matrix to
// identity while the modifier is enabled.
//
// Removing the modifier from its object leaves the meshes with the last
// skinned vertices. Destroying it frees its palette and work buffers; it
// must be taken off its object first.
//
// Thread: render thread only.
#pragma once

#include "Graphics/SkeletalSkinning.h"
#include "Scene/ObjectModifier.h"

#include <string>

class GeomObject;
class Object;
class Scene;

class SkeletalAnimationModifierSSE : public ObjectModifier, public SkeletalSkinning
{
public:
    // scene: whose objects are the bones; not owned, must outlive the
    // modifier. parentTimer: the clock the skinning pace follows (null: the
    // process-wide timer); the modifier's timer starts at 0 here.
    explicit SkeletalAnimationModifierSSE(Scene* scene, CTimer* parentTimer = nullptr);

    // object: the geometry object that holds the modifier. Any other kind of
    // object is left alone (logged once).
    void Apply(Object* object) override;
    std::string GetName() override { return "SkeletalAnimationModifierSSE"; }
    // The set-up for object, which Apply runs by itself when needed.
    void Setup(GeomObject* object);

    Scene* GetScene() const { return m_pScene; }

private:
    Scene* m_pScene;
    bool m_bWrongObjectLogged = false;
};
