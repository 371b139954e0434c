// Shadow volumes: moving objects (people, animals, their hats) darken while
// they stand inside marked regions of the scene, such as the space under a
// roof or a bridge.
//
// A region is an invisible box object ("shadow box", a ShadowVolume); a
// darkened object is a ShadowVolumeTarget. Every frame each target's
// reference point is tested against the boxes: inside, the colours of its
// private material copies fade to no diffuse light and the box's ambient
// level; outside they fade back to full. The fade drives the fixed-function
// material colours, so it works with any effect that reads them. The
// product scene also scales each unit's projected shadow by its diffuse
// factor, so a unit under a roof loses its ground shadow too.
//
// Tuned values: LinkParameters binds "ShadowVolumes.MinFactor_%02i" and
// "ShadowVolumes.FadeTime_%02i" (group + 1) to the setters. The bindings
// check that their control still lives and are removed by its destructor,
// so replacing the control on a second set-up leaves no binding to a dead
// object.
//
// Thread: main rendering thread only.
#pragma once

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class GeomObject;
class Material;
class Object;
class Scene;

class ShadowVolume
{
public:
    // Warns when the box object does not have exactly one mesh; the first
    // mesh's box makes the planes.
    explicit ShadowVolume(GeomObject* object);

    // The 8 corners of the first mesh's object-space box in world space and
    // the 6 faces with their normals pointing into the box.
    void ComputePlanes();
    // Inside when no face has the point on its outer side (a point on a
    // face is inside). A box without a mesh contains nothing.
    bool Contains(const D3DXVECTOR3& point, bool recompute);
    void DrawDebug() const;

    float GetMinFactor() const { return m_MinFactor; }
    void SetMinFactor(float factor) { m_MinFactor = factor; }
    GeomObject* GetObject() const { return m_pObject; }
    const std::vector<D3DXVECTOR3>& GetCorners() const { return m_Corners; }
    const std::vector<D3DXPLANE>& GetPlanes() const { return m_Planes; }

private:
    std::vector<D3DXVECTOR3> m_Corners;
    std::vector<D3DXPLANE> m_Planes;
    float m_MinFactor = 0.0f;
    GeomObject* m_pObject = nullptr;
};

class ShadowVolumeTarget
{
public:
    // Copies the first mesh's material colours and power (nothing without
    // a mesh or material: white).
    ShadowVolumeTarget(GeomObject* object, Object* positionObject);

    // One frame of the fade (dt seconds) towards level (inside) or full
    // colour (outside); writes the faded colours into every mesh's material
    // while a fade runs.
    void Fade(float dt, float level, bool inside);

    GeomObject* GetObject() const { return m_pObject; }
    Object* GetPositionObject() const { return m_pPositionObject; }
    std::string GetName() const;
    float GetDiffuseFactor() const { return m_DiffuseFactor; }
    float GetAmbientFactor() const { return m_AmbientFactor; }
    float GetFadeTime() const { return m_FadeTime; }
    void SetFadeTime(float seconds) { m_FadeTime = seconds; }
    void SetLimit(float limit) { m_Limit = limit; }
    const D3DMATERIAL9& GetCurrentMaterial() const { return m_CurrentMaterial; }

private:
    D3DMATERIAL9 m_BaseMaterial{};
    D3DMATERIAL9 m_CurrentMaterial{};
    GeomObject* m_pObject = nullptr;
    Object* m_pPositionObject = nullptr;
    float m_FadeTime = 1.0f;
    float m_AmbientFactor = 1.0f;
    float m_DiffuseFactor = 1.0f;
    float m_Limit = 1.0f;
};

class ShadowVolumesControl
{
public:
    explicit ShadowVolumesControl(Scene* scene);
    ~ShadowVolumesControl();
    ShadowVolumesControl(const ShadowVolumesControl&) = delete;
    ShadowVolumesControl& operator=(const ShadowVolumesControl&) = delete;

    // The scene's GeomObject of that name becomes a box of group 0 (hidden
    // with its geometric children). False, with a log line, when missing.
    bool AddVolume(const std::string& name);
    // AddVolume for every GeomObject whose whole name matches the pattern
    // ("Shadow_[bB]ox\d+" in the town), in name order; logs "Number of
    // shadow boxes: <n>" with the volume count and answers it. An invalid
    // pattern is logged by the scene and matches nothing.
    int AddVolumesMatching(const std::string& pattern);
    // The object's meshes get white private material copies
    // ("<material>_ShadVol%02i", numbered over the whole run) and the object
    // becomes a target tested at the position object's world position.
    void AddShadowedObject(const std::string& objectName, const std::string& positionName);
    // Tests every target against the boxes and fades it one frame of the
    // control's clock; recompute rebuilds the planes of every tested box.
    void Update(bool recompute);
    // Update with an explicit frame time in seconds.
    void UpdateWithFrameTime(bool recompute, float dt);

    // Resizes the fade-time list to group + 1 entries and stores the value.
    void SetFadeTime(int group, float seconds);
    // The min factor of every box of the group.
    void SetMinFactor(int group, float factor);
    void SetTargetLimit(const std::string& name, float limit);
    ShadowVolume* FindVolume(const std::string& name) const;
    ShadowVolumeTarget* FindTarget(const std::string& name) const;
    void DrawDebug() const;

    // Binds the per-group tuned values (see the header comment).
    void LinkParameters(TuningControl& tuning);

    std::size_t GetVolumeCount() const;
    const std::vector<std::vector<ShadowVolume*>>& GetVolumeGroups() const { return m_VolumeGroups; }
    const std::vector<float>& GetFadeTimes() const { return m_FadeTimes; }
    const std::vector<ShadowVolumeTarget*>& GetTargets() const { return m_Targets; }

private:
    std::vector<std::vector<ShadowVolume*>> m_VolumeGroups;
    std::vector<float> m_FadeTimes;
    std::vector<ShadowVolumeTarget*> m_Targets;
    Scene* m_pScene = nullptr;
    CLocalTimer m_Timer;
    // Material copies the scene could not take (a name already in use).
    std::vector<std::unique_ptr<Material>> m_UnregisteredMaterials;
    // Tuned-value bindings: a token the callbacks check, and the handles
    // the destructor removes.
    std::shared_ptr<ShadowVolumesControl*> m_pAlive;
    TuningControl* m_pTuning = nullptr;
    std::vector<std::shared_ptr<const TuningControl::Callback1>> m_Bindings;
};
