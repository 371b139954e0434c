// GeomObject: the renderable scene node.
//
// An Object that owns the meshes of one package geometry object (each with its
// material) and draws them through the render queue, one GeomObjectPart per
// mesh. On top of the node it keeps:
//   - per-object render-state overrides (Z write, ambient, blend factors, fog,
//     alpha test and blend, depth bias, any further states), applied around
//     each mesh draw inside a state level of the device state cache;
//   - lights that must not light the object, and light range culling (lights
//     whose range misses the object's box are off while it draws);
//   - a morph animation over the package's mesh frames, with timed events;
//   - world and local bounding boxes, ray picking, the screen rectangle of
//     its box, debug drawing;
//   - two kinds of cloning: a member copy that shares meshes (operator=) and
//     clones with mesh copies of their own (GeomObjectClone, Clone).
// It is also a CObjectInformation (listed and picked by the object
// information display) and a RenderQueueObject.
//
// Meshes and morph frames are held by RefCounter references: an object and
// its assigned copies share them, and the last holder deletes them.
//
// Times: the mesh-animation operations take milliseconds and keep seconds.
//
// Thread: render thread only.
#pragma once

#include "Graphics/ObjectInfoDisplay.h"
#include "Scene/GeomObjectPart.h"
#include "Scene/Object.h"
#include "Scene/RenderQueue.h"
#include "Utils/Timer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Camera;
class COctreeManager;
class Light;
class Material;
class Mesh;
class Scene;
class SoftwareMesh;
struct GeomObjectCheck;
namespace ScenePack {
class GeomObject;
}

// True when the point is on the inner side of (or on) all six planes, tested
// in plane order: a*x + b*y + c*z + d < 0 for any plane makes it outside.
bool IsPointInFrustum(const D3DXPLANE planes[6], const D3DXVECTOR3* point);

class GeomObject : public Object, public CObjectInformation, public RenderQueueObject
{
public:
    // Debug flag bits (SetDebugFlags); no other bit is read.
    static constexpr std::uint32_t kDebugAxes = 0x01;
    static constexpr std::uint32_t kDebugBoundingBox = 0x02;
    static constexpr std::uint32_t kDebugName = 0x08;
    static constexpr std::uint32_t kDebugNamePinned = 0x10;
    static constexpr std::uint32_t kDebugNormals = 0x20;

    // Callback of a mesh-animation event: (user pointer, the object, the
    // animation time in seconds).
    using MeshAnimationCallback = std::function<void(void*, GeomObject*, float)>;

    struct MeshAnimation
    {
        float m_Duration = 0.0f;      // seconds
        float m_Start = 0.0f;         // seconds
        std::int32_t m_LoopCount = -1;  // -1: endless
        bool m_bPlaying = false;
        bool m_bRewindAtEnd = false;  // parked at the range start (true) or end
        CLocalTimer m_Timer;
        std::vector<float> m_FrameTimes;  // seconds, one per mesh frame
    };

    // One morph frame: its time and one software mesh per mesh, each held
    // with one reference.
    struct MeshFrame
    {
        float m_Time = 0.0f;  // seconds
        std::vector<SoftwareMesh*> m_Meshes;
    };

    struct MeshAnimationEvent
    {
        float m_Time = 0.0f;  // seconds
        MeshAnimationCallback m_Callback;
        void* m_pUser = nullptr;
    };

    //--- Construction, copying, destruction ----------------------------------------------

    // From a package message: the node, then the meshes of the first mesh frame
    // (hardware meshes) and, with two or more mesh frames, one software mesh
    // per mesh and frame for the morph animation. check: the package checks'
    // verdict on the message; null runs the checks here. Refused meshes are
    // left out (logged by the checks); a refused morph keeps the first frame.
    // scene: the Scene the object is built for (its materials and nodes);
    // null builds meshes without materials.
    GeomObject(const ScenePack::GeomObject& message, IMeshScene* scene, const GeomObjectCheck* check = nullptr);
    // A node of that name without meshes (the scene's root).
    explicit GeomObject(const std::string& name);
    // A clone hanging under the source's parent, with copies of its meshes:
    // with ownVertexBuffers each copy has a vertex buffer of its own, without
    // it the copies share the source's vertex and index buffers. No children,
    // parts or modifiers.
    GeomObject(const GeomObject& source, const std::string& newName, bool ownVertexBuffers);
    GeomObject(const GeomObject&) = delete;
    // Object's copy, then every member: shared meshes and morph frames gain a
    // reference, parts are shared.
    GeomObject& operator=(const GeomObject& other);
    // Releases parts, events, morph frames and meshes (one reference each),
    // then leaves the object information display.
    ~GeomObject() override;

    // A clone named name + suffix (GeomObjectClone). Every mesh gets the
    // material named material name + suffix from the scene, made as a copy of
    // its material the first time. attach: hung under newParent, else under
    // this object's parent. recursive: the children are cloned under the
    // clone (only GeomObject children; others are skipped with a log line).
    // With a scene and attach, the clone is registered in the scene.
    GeomObject* Clone(const std::string& suffix, Scene* scene, Object* newParent, void* unused,
                      bool ownVertexBuffers, bool attach, bool recursive);

    //--- Object overrides -----------------------------------------------------------

    int GetType() const override { return 0; }
    bool IsGeometry() const override { return true; }
    // The first mesh's material has an alpha map; false without meshes or
    // material.
    bool IsTransparent() const override;
    // Steps the morph animation: samples it, fires events, blends the frames
    // into the meshes. Nothing while frozen or not playing.
    void UpdateAnimation() override;
    bool IsVisible() const override { return m_bVisible; }
    const D3DXVECTOR3* GetPosition() const override { return Object::GetPosition(); }
    // Leaves the octree first (when static), then unfreezes the subtree.
    void InvalidateTransform() override;

    //--- CObjectInformation ---------------------------------------------------------

    const std::string& GetName() const override { return Object::GetName(); }
    unsigned GetVertexCount() const override;
    unsigned GetFaceCount() const override;
    // The first mesh in mesh order hit by the ray through viewport pixel
    // (x, y); distance: from the eye, negative behind it.
    bool Pick(int x, int y, float& distance) override;
    bool IsGeomObject() const override { return true; }
    void SetDebugDisplayBits(DWORD bits, bool on) override;
    bool Describe(CObjectDescription& out) const override;

    //--- RenderQueueObject ------------------------------------------------------------

    unsigned GetPartCount() override { return unsigned(m_Meshes.size()); }
    // Makes part `index` (and appends it) when not made yet; parts are asked
    // for in ascending order. Null beyond the meshes.
    RenderQueueObjectPart* GetPart(unsigned index) override;

    //--- Drawing ---------------------------------------------------------------------

    // Draws mesh meshIndex with the object's states: world transform, frustum
    // and occluder tests, state level with the overrides, excluded and
    // out-of-range lights off, the mesh, debug drawing, lights back on. An
    // invisible or culled object (or one without meshes) draws only its debug
    // information. An index beyond the meshes draws nothing.
    void RenderPart(IDirect3DDevice9* device, unsigned meshIndex, void* unused = nullptr);
    // The object's render states through the device state cache (inside the
    // caller's state level).
    void ApplyObjectRenderStates();
    // Switches off the excluded lights and, with light range culling, the
    // lights that cannot reach the object; adds every light switched off to
    // `off` (device slots).
    void DisableUnusedLights(std::vector<Light*>& off);
    // Debug drawing of part meshIndex, as the debug flags ask.
    void RenderDebugInfo(unsigned meshIndex);

    // visible := value; recursive: also every GeomObject child (and below it
    // only through GeomObject children).
    void SetVisible(bool visible, bool recursive) override;
    // Ambient override := enable; recursive: every GeomObject of the whole
    // subtree, through children of any type.
    void EnableAmbient(bool enable, bool recursive);

    //--- Render-state overrides (each setter also raises its override) -------------------

    void SetAmbientColour(D3DCOLOR colour);
    D3DCOLOR GetAmbientColour() const { return m_AmbientColour; }
    bool IsAmbientEnabled() const { return m_bAmbientOverride; }
    void SetZWrite(DWORD value) { m_ZWrite = value; }
    void SetSrcBlend(DWORD blend);
    void SetDestBlend(DWORD blend);
    void SetFogColour(DWORD colour);
    void SetAlphaTestEnable(DWORD enable);
    void EnableAlphaBlend();
    void SetFogEnable(bool enable);
    void SetDepthBias(float bias);
    void SetFogDensity(float density);
    void SetLightRangeCulling(bool enable) { m_bLightRangeCulling = enable; }
    // Stores it and gives every mesh that cull mode.
    void SetCullMode(DWORD cullMode);
    DWORD GetCullMode() const { return m_CullMode; }
    // Inserts or replaces a further state, applied after the named overrides
    // in ascending state order.
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    void RemoveRenderState(D3DRENDERSTATETYPE state);
    // Not owned; must outlive the object or be dropped from it.
    void AddExcludedLight(Light* light);
    const std::vector<Light*>& GetExcludedLights() const { return m_ExcludedLights; }
    void SetOctree(COctreeManager* octree) { m_pOctree = octree; }
    COctreeManager* GetOctree() const { return m_pOctree; }
    void EnableOcclusionTest() { m_bOcclusionTested = true; }
    void DisableOcclusionTest() { m_bOcclusionTested = false; }
    bool IsOcclusionTestEnabled() const override { return m_bOcclusionTested; }
    // Or-ed in / cleared.
    void SetDebugFlags(std::uint32_t mask) { m_DebugFlags |= mask; }
    void ClearDebugFlags(std::uint32_t mask) { m_DebugFlags &= ~mask; }
    std::uint32_t GetDebugFlags() const { return m_DebugFlags; }
    void SetCulled(bool culled) { m_bCulled = culled; }
    bool IsCulled() const { return m_bCulled; }

    // Mesh::SetEnableHardwareSkinning on every mesh.
    void SetEnableHardwareSkinning(bool enable);
    // Null (with a log line) for an index beyond the meshes.
    Mesh* GetMesh(unsigned index) const;
    unsigned GetNumMeshes() const { return unsigned(m_Meshes.size()); }

    //--- Mesh animation -----------------------------------------------------------------

    // Nothing with fewer than two mesh frames or startMs >= endMs. Otherwise
    // plays the range from offsetMs at speed for loops passes (-1 endless),
    // unfreezes the object and turns the vertex buffers dynamic.
    void StartMeshAnimation(std::uint32_t startMs, std::uint32_t endMs, std::uint32_t offsetMs, float speed,
                            std::int32_t loops, bool rewindAtEnd);
    // The frame to blend from (frameIndex, 0 when not playing), the blend
    // towards the next frame and the animation time in seconds; blend and
    // time may be null and are untouched when not playing. Parks the
    // animation when its loops are used up.
    void SampleMeshAnimation(int* frameIndex, float* blend, float* time);
    // First / last mesh frame's time in milliseconds; 0 without mesh frames.
    int GetMeshAnimationStart() const;
    int GetMeshAnimationEnd() const;
    // An empty callback is refused with a log line.
    void AddMeshAnimationEvent(float timeSeconds, MeshAnimationCallback callback);
    bool IsMeshAnimationPlaying() const { return m_MeshAnimation.m_bPlaying; }
    const MeshAnimation& GetMeshAnimation() const { return m_MeshAnimation; }
    const std::vector<MeshFrame>& GetMeshFrames() const { return m_MeshFrames; }
    void SetMeshAnimationSpeed(float speed) { m_MeshAnimation.m_Timer.SetSpeed(speed); }
    // The sampled time / duration, limited to 0 .. 1.
    float GetMeshAnimationProgress();

    //--- Bounds, picking, screen ------------------------------------------------------------

    // World box of the meshes (and with includeDescendants of GeomObject
    // children, recursively); ±3.4028235e38 start values without any.
    D3DXVECTOR3 GetBoundsMin(bool includeDescendants) const;
    D3DXVECTOR3 GetBoundsMax(bool includeDescendants) const;
    // Object-space box of all meshes.
    D3DXVECTOR3 GetLocalBoundsMin() const;
    D3DXVECTOR3 GetLocalBoundsMax() const;
    D3DXVECTOR3 GetLocalSize() const { return m_LocalBoundsMax - m_LocalBoundsMin; }
    // The hit nearest to origin among all meshes (world space).
    bool IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3* origin, const D3DXVECTOR3* direction) const;
    // Pixel rectangle of the world box through the camera and the device
    // viewport. A box wholly outside the view leaves min at 3.4028235e38 and
    // max at 1.1754944e-38.
    void GetScreenRect(Camera* camera, float* minX, float* minY, float* maxX, float* maxY) const;

    //--- Rarely used -------------------------------------------------------------------

    // Sets the world transform, then true when any mesh is in the frustum.
    bool IsInFrustum();
    void BuildCollisionTrees();
    void SortTransparentTriangles(const D3DXVECTOR3& eye, bool farFirst);
    // Every mesh using oldMaterial gets newMaterial (and its transparency).
    void ReplaceMaterial(IMeshMaterial* newMaterial, IMeshMaterial* oldMaterial);
    // The frame rate of the map in slot `kind` of every mesh's material.
    void SetMapFrameRate(unsigned framesPerSecond, int kind);
    // Appends a morph frame (the software meshes gain one reference each).
    void AddMeshFrame(std::uint32_t timeMs, const std::vector<SoftwareMesh*>& meshes);
    // Drops the mesh and its reference.
    void RemoveMesh(Mesh* mesh);

    // Length of the debug axes, class-wide; default 30.
    static void SetDebugAxisLength(float length) { s_DebugAxisLength = length; }
    static float GetDebugAxisLength() { return s_DebugAxisLength; }

    // Public like the node's: other parts of the program set these directly.
    std::vector<Mesh*> m_Meshes;  // one reference each
    std::vector<Light*> m_ExcludedLights;
    bool m_bHasExcludedLights = false;
    MeshAnimation m_MeshAnimation;
    std::vector<MeshFrame> m_MeshFrames;
    bool m_bVisible = true;
    D3DCOLOR m_AmbientColour = 0;
    bool m_bAmbientOverride = false;
    DWORD m_ZWrite = 1;
    float m_DepthBias = 0.0f;
    bool m_bDepthBiasOverride = false;
    DWORD m_CullMode = 0;
    DWORD m_SrcBlend = 0;
    bool m_bSrcBlendOverride = false;
    DWORD m_DestBlend = 0;
    bool m_bDestBlendOverride = false;
    DWORD m_FogColour = 0;
    bool m_bFogColourOverride = false;
    DWORD m_AlphaTest = 0;
    bool m_bAlphaTestOverride = false;
    bool m_bAlphaBlendOverride = false;
    bool m_bAlphaBlend = false;
    bool m_bFogEnableOverride = false;
    bool m_bFogEnable = true;
    float m_PrevMeshAnimationTime = 0.0f;
    std::vector<MeshAnimationEvent> m_MeshEvents;
    std::uint32_t m_DebugFlags = 0;
    bool m_bOcclusionTested = true;
    COctreeManager* m_pOctree = nullptr;
    bool m_bCulled = false;
    D3DXVECTOR3 m_LocalBoundsMin{};
    D3DXVECTOR3 m_LocalBoundsMax{};
    std::vector<std::shared_ptr<GeomObjectPart>> m_Parts;
    bool m_bLightRangeCulling = true;
    bool m_bFogDensityOverride = false;
    float m_FogDensity = 0.0f;
    std::map<D3DRENDERSTATETYPE, DWORD> m_ExtraRenderStates;

private:
    // Every member of this class (not the node's), with the reference counts
    // of shared meshes and morph frames kept right.
    void CopyGeomMembers(const GeomObject& other);
    // The scene's material named source's name + suffix, made as a copy of
    // source on first use; null without a scene or a scene material.
    static Material* CloneMaterial(Scene* scene, IMeshMaterial* source, const std::string& suffix);
    void ReleaseMeshes();
    void ReleaseMeshFrames();
    // Fires the events the step from the previous time to `time` passes.
    void FireMeshEvents(float time);
    // World box of the meshes (and geometry children): the minimum corner,
    // or the maximum one with kMax.
    template <bool kMax>
    D3DXVECTOR3 GetBounds(bool includeDescendants) const;
    // The name label of part 0 (on screen, or pinned to the border).
    void DrawDebugName(const D3DXVECTOR3& position);
    // True when every mesh with a material draws with a per-light technique.
    bool AllMaterialsPerLight() const;

    static inline float s_DebugAxisLength = 30.0f;
};
