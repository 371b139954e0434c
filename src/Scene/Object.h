// Object: the node of the scene graph.
//
// A named node with a local and a world transform, a parent and children, an
// optional matrix animation sampled from key frames, per-frame modifiers,
// billboard behaviour chosen by its name and JSON user properties.
// GeomObject, Light and Camera derive from it; a plain Object is a package
// node without geometry, or the scene root.
//
// Once per frame the scene calls UpdateTransforms on its root: each node
// applies its modifiers, then every child samples its animation, computes its
// world matrix from its parent's and recurses. The caller computes the world
// matrix of the node it starts from (the root keeps the identity).
//
// Links between nodes (parent, children, modifiers) are raw and not owning:
// the scene owns its nodes. A node that is destroyed unlinks itself from its
// parent and its children, so no node is left pointing at it.
//
// Nodes are allocated 16-byte aligned (operator new below goes through
// AlignedMalloc) because their matrices are read with aligned vector loads.
//
// Times: the animation operations take milliseconds and keep seconds
// (float); animation events are given in seconds of animation time.
//
// Thread: render thread only; nothing here locks. The record returned by
// GetFirstMatrixFrame and the billboard camera are process-wide.
#pragma once

#include "Graphics/MeshServices.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Scene/ObjectModifier.h"
#include "Utils/Timer.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ScenePack
{
class ObjectProperties;
}

class Camera;
class Object;

// 16-byte aligned memory; null only when size is 0 and the system returns
// null. Free with AlignedFree (or AlignedFreeB, the same); null is allowed.
void* AlignedMalloc(std::size_t size);
void AlignedFree(void* pointer);
void AlignedFreeB(void* pointer);

// A timed callback of the matrix animation; fires when the sampled animation
// time passes `time` (seconds of animation time).
using MatrixAnimationCallback = std::function<void(void* user, Object* object, float animationTime)>;
struct MatrixAnimationEvent
{
    float time = 0.0f;  // seconds of animation time
    MatrixAnimationCallback callback;
    void* user = nullptr;
};

// A key frame as GetFirstMatrixFrame returns it.
struct MatrixFrameRecord
{
    float time = 0.0f;  // seconds
    D3DXMATRIX matrix;
};

class Object : public IMeshNode
{
public:
    // Type codes of GetType; a scene lookup by type takes kTypeObject to mean
    // any type.
    static constexpr int kTypeGeomObject = 0;
    static constexpr int kTypeLight = 1;
    static constexpr int kTypeCamera = 2;
    static constexpr int kTypeObject = 3;

    // Seconds of one authored frame for nodes made from a package.
    static constexpr float kPackageFrameDuration = 1.0f / 30.0f;

    // Aligned allocation for every node class (see the file comment).
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer);

    //--- Construction -----------------------------------------------------------------

    // From a package node: name, parent name, animation range, key frames and
    // metadata. Content the package format does not allow (no key frames, a
    // matrix of other than 16 values, frame times that do not increase, JSON
    // that does not parse) is logged with a "SCENE:" line and replaced by a
    // safe value (identity matrix, no animation, null metadata); nothing throws.
    explicit Object(const ScenePack::ObjectProperties& properties);
    // By name only: identity matrices, no parent, no key frames, every flag
    // false, frame duration 0, null metadata. The scene root and cameras
    // made in code. Same as the static ObjectNamed below without allocating.
    explicit Object(const std::string& name);
    // A clone under a new name (see ObjectClone), for derived classes that
    // clone themselves.
    Object(const Object& source, const std::string& newName);

    // A new node made with the name constructor; the caller owns it.
    static Object* ObjectNamed(const std::string& name);
    // A new copy of source named newName: source's state (key frames shared),
    // no children, no modifiers, hung under source's parent (which must
    // exist; without one the clone stays a root and a "SCENE:" line is logged).
    static Object* ObjectClone(const Object& source, const std::string& newName);

    // Member-wise copy: matrices, timer, children pointers, frozen flag,
    // name, modifier arrays, parent pointer and name, key frames by sharing,
    // slot map, callbacks, flags, events; the metadata deep-copied. The
    // copy does not register itself with the parent or the children.
    Object& operator=(const Object& other);
    // A plain copy would list the source's children without being their
    // parent; copies are made with the clone constructor instead.
    Object(const Object&) = delete;

    // Unlinks the node from its parent and clears the parent of its
    // children; the children themselves are not deleted.
    ~Object() override;

    //--- Virtual operations --------------------------------------------------------

    // kTypeObject here; GeomObject, Light and Camera return theirs.
    virtual int GetType() const;
    virtual bool IsGeometry() const;
    virtual bool IsTransparent() const;
    // Kept for derived classes; nothing in the scene graph uses them.
    virtual void EmptyHook3(void* argument);
    virtual void EmptyHook4(void* argument);
    virtual void EmptyHook5(void* argument);
    // Unless frozen: samples the matrix animation, world := local × parent
    // world (identity when null), then turns a billboard to the billboard
    // camera.
    virtual void UpdateWorldMatrix(const D3DXMATRIX* parentWorld);
    // Steps animation kinds of derived classes; nothing here.
    virtual void UpdateAnimation();
    virtual bool IsVisible() const;
    // The world matrix's fourth row; stays valid while the node lives.
    virtual const D3DXVECTOR3* GetPosition() const;
    // The local matrix's fourth row.
    virtual const D3DXVECTOR3* GetLocalPosition() const;
    // Clears the frozen flag of this node and its whole subtree.
    virtual void InvalidateTransform();
    // Stores the flag (UpdateTransforms then draws the debug axes); true.
    virtual bool SetShowDebugInfo(bool show);
    virtual bool GetShowDebugInfo() const;

    //--- IMeshNode --------------------------------------------------------------------

    const std::string& GetName() const override { return m_Name; }
    const D3DXMATRIX& GetWorldMatrix() const override { return m_WorldMatrix; }
    // The first key frame's matrix; identity without key frames.
    D3DXMATRIX GetFirstFrameMatrix() const override;
    const IMeshNode* GetParentNode() const override { return m_pParent; }
    // The children's local translations, in child order.
    std::vector<D3DXVECTOR3> GetChildLocalPositions() const override;

    //--- Hierarchy --------------------------------------------------------------------

    // Moves child under this node (removing it from its old parent first),
    // appended at the end. Adding a node to itself or to one of its own
    // descendants would make a cycle: refused with a "SCENE:" line.
    void AddChild(Object* child);
    // Removes the first occurrence, keeping the order of the rest; the child
    // keeps its parent pointer and name. Not a child: nothing happens.
    void RemoveChild(Object* child);
    Object* GetParent() const { return m_pParent; }
    const std::string& GetParentName() const { return m_ParentName; }
    const std::vector<Object*>& GetChildren() const { return m_Children; }
    bool HasChildren() const { return m_bHasChildren; }
    void SetName(const std::string& name) { m_Name = name; }

    // Calls f for every child, then does the same below each child in turn
    // (depth first), from a list of its own rather than by recursion, so a
    // deep hierarchy costs heap, not stack.
    template <class F>
    void ForEachDescendant(F&& f)
    {
        std::vector<Object*> pending{this};
        while (!pending.empty()) {
            Object* node = pending.back();
            pending.pop_back();
            for (Object* child : node->m_Children)
                f(child);
            pending.insert(pending.end(), node->m_Children.rbegin(), node->m_Children.rend());
        }
    }
    // Logs the name after the indent, then every child with one more tab.
    void DumpHierarchy(const std::string& indent) const;

    //--- Transforms -------------------------------------------------------------------

    // Copies the matrix; a frozen node is then unfrozen (InvalidateTransform).
    void SetLocalMatrix(const D3DXMATRIX& matrix);
    const D3DXMATRIX& GetLocalMatrix() const { return m_LocalMatrix; }
    // Sets the world matrix directly (the root, tests, callers that place a
    // node by hand); the next UpdateWorldMatrix replaces it.
    void SetWorldMatrix(const D3DXMATRIX& matrix) { m_WorldMatrix = matrix; }
    // Local translation := position; clears this node's frozen flag only.
    void SetLocalPosition(const D3DXVECTOR3& position);
    // The per-frame pass over this node's subtree (see the file comment).
    void UpdateTransforms();
    // Distance from the world position to (x, y, z), through FastSqrt.
    float GetDistanceTo(float x, float y, float z) const;

    // A frozen (static) node keeps its world matrix and is not sampled; the
    // octree freezes the nodes it adopts.
    bool IsTransformFrozen() const { return m_bTransformFrozen; }
    void SetTransformFrozen(bool frozen) { m_bTransformFrozen = frozen; }

    //--- Billboards -------------------------------------------------------------------

    // The camera billboards face; null turns no billboard. Process-wide; the
    // scene sets it every frame. A camera that is destroyed clears it.
    static void SetBillboardCamera(Camera* camera);
    static Camera* GetBillboardCamera();

    // The world matrix is turned towards the billboard camera every frame.
    bool IsBillboard() const { return m_bBillboard; }
    void SetBillboard(bool billboard) { m_bBillboard = billboard; }
    // True selects the "bb_" mode (turn about local Z so that local Y points
    // at the camera), false the "bb2_" mode (local Y at the camera, local Z
    // to the camera's up). True for package nodes, false for named ones.
    bool GetBillboardMode() const { return m_bBillboardMode; }
    void SetBillboardMode(bool mode) { m_bBillboardMode = mode; }
    // The "bb3" mode (names starting "bb3"); takes precedence over the others.
    bool IsBillboardBB3() const { return m_bBillboardBB3; }

    //--- Matrix animation --------------------------------------------------------------

    // Plays the key frames from startMs to endMs (a range with start > end
    // wraps over the last key frame), beginning offsetMs into the range, at
    // the speed, `loops` passes (-1 endless), then parks at the range start
    // (rewindAtEnd) or its end. Needs two key frames and start != end; with
    // recursive, children whose start-with-parent flag is set start too.
    // A frozen node is unfrozen.
    void StartMatrixAnimation(std::uint32_t startMs, std::uint32_t endMs, float offsetMs, float speed,
                              std::int32_t loops, bool recursive, bool rewindAtEnd);
    // As StartMatrixAnimation, but first blends from the current local
    // matrix to the key frame after the start frame over blendSeconds
    // (below 0.005 s: no blend).
    void StartMatrixAnimationBlended(std::uint32_t startMs, std::uint32_t endMs, float offsetMs, float speed,
                                     float blendSeconds, std::int32_t loops, bool recursive, bool rewindAtEnd);
    // With two key frames: optionally shows the first frame (unfreezing a
    // frozen node), then stops; with recursive, the children too.
    void StopMatrixAnimation(bool recursive, bool resetToFirstFrame);
    // Speed of this node's animation timer and of every descendant's.
    void SetAnimationSpeed(float speed);
    // Whether this node plays; with recursive, whether any node of the
    // subtree does.
    bool IsAnimationPlaying(bool recursive) const;
    void SetStartAnimationFromParent(bool flag, bool recursive);
    bool GetStartAnimationFromParent() const { return m_bStartWithParent; }
    // (fmod(timer, duration) + start) × 1000 while playing, else 0; ms.
    float GetMatrixAnimationTime() const;
    // Length of the played range, seconds (0 before the first start).
    float GetMatrixAnimationDuration() const { return m_Duration; }
    // (animation time − start) / duration clamped to 0..1.
    float GetAnimationProgress() const;
    // The first key frame (time 0 and identity without frames), in a
    // process-wide record that the next call overwrites.
    const MatrixFrameRecord* GetFirstMatrixFrame() const;
    // An event at timeSeconds of animation time. An empty callback is
    // refused with a "SCENE:" line (it could never fire).
    void AddMatrixAnimationEvent(float timeSeconds, MatrixAnimationCallback callback, void* user);
    const std::vector<MatrixAnimationEvent>& GetMatrixAnimationEvents() const { return m_Events; }
    // Called while the sampled key frame equals frameIndex.
    void AddFrameCallback(std::int32_t frameIndex, void (*callback)());
    // Seconds of one authored frame: 1/30 for package nodes, 0 for named ones.
    float GetFrameDuration() const { return m_FrameDuration; }
    // Reverses the shared key frames in place (time t becomes last − t).
    void SetAnimationReversed(bool reversed);
    // Appends a key frame to the shared arrays.
    void AddMatrixFrame(std::uint32_t timeMs, const D3DXMATRIX& matrix);
    // Replaces the shared key frames by private copies.
    void MakeAnimationUnique();

    // The package's animation range, milliseconds; the sampler shows the
    // last key frame from the end on.
    std::uint32_t GetAnimationTimeStart() const { return m_AnimationTimeStart; }
    std::uint32_t GetAnimationTimeEnd() const { return m_AnimationTimeEnd; }
    // Key frames (matrices and times in seconds, parallel; shared with
    // clones) and the slot map that finds the frame for a time.
    std::size_t GetFrameCount() const { return m_pFrameMatrices ? m_pFrameMatrices->size() : 0; }
    const std::vector<D3DXMATRIX>& GetFrameMatrices() const { return *m_pFrameMatrices; }
    const std::vector<float>& GetFrameTimes() const { return *m_pFrameTimes; }
    bool SharesFramesWith(const Object& other) const { return m_pFrameMatrices == other.m_pFrameMatrices; }
    const std::vector<std::int32_t>& GetSlotMap() const { return m_SlotMap; }
    float GetSlotLength() const { return m_SlotLength; }  // ms
    // The animation's own clock (seconds, speed-scaled).
    CLocalTimer& GetAnimationTimer() { return m_AnimationTimer; }

    //--- Modifiers ----------------------------------------------------------------------

    // Appends a modifier, applied every frame; not owned.
    void AddModifier(ObjectModifier* modifier);
    // Appends a modifier that joins after the current pass (safe from inside
    // a modifier's Apply).
    void AddModifierDeferred(ObjectModifier* modifier);
    const std::vector<ObjectModifier*>& GetModifiers() const { return m_Modifiers; }
    // Detaches a modifier (first occurrence, also from the pending list);
    // the caller still owns it.
    void RemoveModifier(ObjectModifier* modifier);

    //--- Metadata and debug -------------------------------------------------------------

    // The package's user properties; null when absent or invalid.
    const nlohmann::json& GetMetadata() const { return *m_Metadata; }
    // Axes, name and animation path of this node with the debug overlay.
    void DrawDebugAxes();

protected:
    // Key frames, shared between a node and its clones.
    using MatrixArray = std::vector<D3DXMATRIX>;
    using TimeArray = std::vector<float>;

    struct FrameCallback
    {
        std::int32_t frameIndex = 0;
        void (*callback)() = nullptr;
    };

    // Samples the matrix animation into the local matrix.
    void SampleMatrixAnimation();

    // Node state, open to the node classes built on this one.
    D3DXMATRIXA16 m_LocalMatrix;
    D3DXMATRIXA16 m_WorldMatrix;
    D3DXMATRIXA16 m_BlendFromMatrix;
    bool m_bPlaying = false;
    std::int32_t m_LoopCount = 0;   // -1 endless
    float m_Duration = 0.0f;        // seconds
    float m_Start = 0.0f;           // seconds
    bool m_bRewindAtEnd = false;
    float m_LastTimerValue = 0.0f;  // seconds
    mutable CLocalTimer m_AnimationTimer;  // reading it advances it
    bool m_bStartWithParent = true;
    bool m_bBlending = false;
    float m_BlendDuration = 0.0f;   // seconds
    std::vector<Object*> m_Children;
    bool m_bTransformFrozen = false;
    std::string m_Name;
    std::vector<ObjectModifier*> m_Modifiers;
    std::vector<ObjectModifier*> m_PendingModifiers;
    Object* m_pParent = nullptr;
    std::string m_ParentName;
    std::uint32_t m_AnimationTimeStart = 0;  // ms
    std::uint32_t m_AnimationTimeEnd = 0;    // ms
    std::shared_ptr<MatrixArray> m_pFrameMatrices;
    std::shared_ptr<TimeArray> m_pFrameTimes;  // seconds
    float m_SlotLength = 0.0f;                 // ms
    std::vector<std::int32_t> m_SlotMap;
    std::vector<FrameCallback> m_FrameCallbacks;
    bool m_bHasChildren = false;
    bool m_bBillboard = false;
    bool m_bBillboardMode = false;
    bool m_bBillboardBB3 = false;
    float m_FrameDuration = 0.0f;  // seconds
    float m_PreviousAnimationTime = 0.0f;  // seconds
    std::vector<MatrixAnimationEvent> m_Events;
    bool m_bReversed = false;
    bool m_bShowDebugInfo = false;
    // Held by pointer (never null) so that the sources including this header
    // do not each compile the JSON library; users of GetMetadata include it.
    std::unique_ptr<nlohmann::json> m_Metadata;

private:
    void InitDefaults();
    // This node's own share of UpdateTransforms: debug axes, then modifiers.
    void ApplyModifiers();
    void BuildKeyFrames(const ScenePack::ObjectProperties& properties);
    void BuildSlotMap(const std::vector<std::int32_t>& timesMs, const std::vector<D3DXMATRIX>& matrices);
    void ParseMetadata(const std::string& text);
    void BeginMatrixAnimation(std::uint32_t startMs, std::uint32_t endMs, float offsetMs, float speed,
                              std::int32_t loops, bool rewindAtEnd, float blendSeconds);
    void FireEvents(float animationTime);
    void TurnBillboard();
    void DrawDebugLabel(const D3DXVECTOR3& position);
    void UnlinkFromNeighbours();
    bool IsAncestorOf(const Object* node) const;
};

// Appends object, then every node below it breadth-first (walking the list
// from its start); returns the list's length. Null object: nothing appended.
std::size_t CollectObjectTree(Object* object, std::vector<Object*>& list);
