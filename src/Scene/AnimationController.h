// AnimationController: the named animations of one scripted unit or one
// Lua-wrapped scene object, started, stopped, re-timed and measured by name.
//
// An animation is a frame range of one of three kinds:
//   kind 1, matrix:   a range of an Object's key-frame animation;
//   kind 2, mesh:     a range of a GeomObject's morph animation;
//   kind 3, skeletal: a range of the key-frame animation of a bone
//                     hierarchy's root, which deforms a skinned GeomObject
//                     through a skinning modifier the controller attaches.
// Frame numbers are authored frames (the object's frame duration, 1/30 s for
// package objects); kOpenStart / kOpenEnd stand for the object's own
// animation start and end. Names need not be unique: every lookup takes the
// first record of that name.
//
// Failures are log lines (see the .cpp); nothing throws. Scripts reach the
// controller through the unit and object methods; AddAnimation, LuaStart,
// LuaStop and LuaGetAnimationLength read their arguments off the Lua stack.
//
// Ownership: the controller owns its records and its skinning modifiers; the
// objects are the scene's and must outlive the controller.
//
// Thread: main thread only (unit updates and Lua calls run in the frame).
#pragma once

#include "Utils/Timer.h"

#include <memory>
#include <string>
#include <vector>

struct lua_State;
class GeomObject;
class Object;
class Scene;
class SkeletalAnimationModifierSSE;

struct AnimationRecord
{
    static constexpr int kMatrix = 1;
    static constexpr int kMesh = 2;
    static constexpr int kSkeletal = 3;

    std::string m_Name;
    Object* m_pObject = nullptr;  // not owned; the bone root for kSkeletal
    int m_StartFrame = 0;
    int m_EndFrame = 0;
    float m_Speed = 1.0f;
    int m_Kind = kMatrix;
};

struct SkeletalAnimationRecord
{
    std::string m_GeomObjectName;
    GeomObject* m_pGeomObject = nullptr;  // not owned
    std::shared_ptr<SkeletalAnimationModifierSSE> m_pModifier;
};

// Filled by the unit code and read by StartFromParams.
struct AnimationStartParams
{
    std::string m_Name;
    int m_Loops = 0;              // -1 endless
    float m_BlendTime = 0.0f;     // seconds; 0 starts without blending
    float m_TimeOffset = 0.0f;    // seconds
    bool m_bStartForChildren = false;
    bool m_bResetOnEnd = false;
    float m_StartedAt = 0.0f;     // written: controller time of a successful start
};

class AnimationController
{
public:
    // Frame values that stand for the object's own animation start and end.
    static constexpr int kOpenStart = -10000000;
    static constexpr int kOpenEnd = -10000001;

    // No records, nothing current, the clock at 0 running at speed 1.
    AnimationController();
    // Detaches and releases the skinning modifiers (frustum culling back on
    // for their objects' meshes) and deletes every record.
    ~AnimationController();
    AnimationController(const AnimationController&) = delete;
    AnimationController& operator=(const AnimationController&) = delete;

    //--- Adding -----------------------------------------------------------------------

    // Append a record (speed 1); no checks.
    void AddMatrixAnimation(const std::string& name, Object* object, int startFrame, int endFrame);
    void AddMeshAnimation(const std::string& name, Object* object, int startFrame, int endFrame);
    // A kind 3 record on the object rootName names. The first skeletal
    // record for geomObjectName whose object has a mesh without hardware
    // skinning attaches a skinning modifier to it, shows it and its geometry
    // children, keeps its world placement with an identity local matrix and
    // turns off frustum culling of its meshes.
    void AddSkeletalAnimation(const std::string& name, int startFrame, int endFrame, Scene* scene,
                              const std::string& rootName, const std::string& geomObjectName);

    //--- Playing ----------------------------------------------------------------------

    // timeOffset in seconds; loops -1 endless. False (logged) for an unknown name.
    bool Start(const std::string& name, int loops, float timeOffset, bool startForChildren, bool resetOnEnd);
    // As Start with a blend of blendTime seconds from the current pose; mesh
    // animations cannot blend (logged, false).
    bool StartBlended(const std::string& name, int loops, float blendTime, float timeOffset, bool startForChildren,
                      bool resetOnEnd);
    // Start or StartBlended by the blend time; an empty name is refused
    // (logged). Writes m_StartedAt on success.
    bool StartFromParams(AnimationStartParams& params);
    // Freezes the record's object (and its children) where it is.
    void Stop(const std::string& name);
    // Stores the speed; when the record is the current one and playing, the
    // running animation changes speed at once.
    void SetAnimationSpeed(const std::string& name, float speed);
    // The enabled flag of every skinning modifier of this controller.
    void EnableSkeletalModifiers(bool on);

    //--- Queries ----------------------------------------------------------------------

    // The first record of that name, or null (no message).
    AnimationRecord* FindAnimation(const std::string& name);
    // (end - start) x frame duration / speed, seconds; 0 (logged) when unknown.
    float GetAnimationLength(const std::string& name);
    // Whether the record's object is playing; false before the first start
    // of this controller and (logged) for an unknown name.
    bool IsAnimationStarted(const std::string& name);
    // 0..1 of the object's running animation; 0 when unknown, never started
    // or not playing.
    float GetAnimationProgress(const std::string& name);
    // The controller clock, seconds.
    float GetTime();

    const std::vector<std::unique_ptr<AnimationRecord>>& GetAnimations() const { return m_Animations; }
    const std::vector<std::unique_ptr<SkeletalAnimationRecord>>& GetSkeletons() const { return m_Skeletons; }
    const AnimationRecord* GetCurrent() const { return m_pCurrent; }

    //--- Lua-facing bodies ---------------------------------------------------------------

    // Script form AddAnimation(name, startFrame, endFrame): a matrix animation
    // of object, frames truncated toward zero.
    void AddAnimation(lua_State* L, Object* object);
    // StartAnimation / StartUnblockedAnimation(name, loops, startForChildren, resetOnEnd).
    void LuaStart(lua_State* L);
    // StopAnimation(name, flag); the flag is ignored.
    void LuaStop(lua_State* L);
    // Pushes the named animation's length (0 on bad arguments); returns 1.
    int LuaGetAnimationLength(lua_State* L);

private:
    bool IsPlaying(const AnimationRecord& record) const;
    // record becomes current, started at startTime (controller seconds).
    void MakeCurrent(AnimationRecord* record, float startTime);
    SkeletalAnimationRecord* FindSkeleton(const std::string& geomObjectName);
    void AttachSkinning(Scene* scene, GeomObject* object, const std::string& geomObjectName);

    AnimationRecord* m_pCurrent = nullptr;
    std::vector<std::unique_ptr<AnimationRecord>> m_Animations;
    std::vector<std::unique_ptr<SkeletalAnimationRecord>> m_Skeletons;
    CLocalTimer m_Timer;
    float m_CurrentStartTime = 0.0f;  // controller seconds, minus the start's offset
    float m_CurrentDuration = 0.0f;   // seconds
};
