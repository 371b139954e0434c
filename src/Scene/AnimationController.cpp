/*
 * Keeps named animation records, each tying an object, a frame range, a speed and a kind (matrix,
 * mesh or skeletal) together, and plays them by turning the frame range into milliseconds and
 * handing it to the object's own key-frame or morph animation. Adding a skeletal animation on
 * geometry with any software-skinned mesh also attaches one skinning modifier per geometry name;
 * it is kept in a skeleton record, and the destructor detaches it. m_pCurrent, with its start time
 * and duration, follows the record most recently started. The Lua-facing bodies pop their
 * arguments from the top of the stack, last argument first, and then check that the stack shrank
 * by that many.
 */
#include "Scene/AnimationController.h"

#include "Graphics/Mesh.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "Scene/SkeletalAnimationModifierSSE.h"
#include "Utils/Log.h"
#include "Utils/LuaStack.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

GeomObject* AsGeomObject(Object* object)
{
    // Null when the object is not a GeomObject, which Start and IsPlaying check before using the
    // result.
    return dynamic_cast<GeomObject*>(object);
}

// Milliseconds of a frame number, truncated as the animation calls take them.
int FrameToMs(int frame, float msPerFrame)
{
    // Truncates rather than rounds: with frames of 0.05 s (50 ms), frame 20 maps to 1000 ms, and a
    // product such as 1499.99 becomes 1499.
    return static_cast<int>(static_cast<float>(frame) * msPerFrame);
}

// The record's frame range in milliseconds of the object's key-frame
// animation; the open-ended values stand for the object's own start and end.
void MatrixRangeMs(const AnimationRecord& record, const Object& object, std::uint32_t* startMs,
                   std::uint32_t* endMs)
{
    // GetFrameDuration is in seconds, so it is scaled to milliseconds per frame before the frames
    // are converted.
    const float msPerFrame = object.GetFrameDuration() * 1000.0f;
    *startMs = record.m_StartFrame == AnimationController::kOpenStart
                   ? object.GetAnimationTimeStart()
                   : static_cast<std::uint32_t>(FrameToMs(record.m_StartFrame, msPerFrame));
    *endMs = record.m_EndFrame == AnimationController::kOpenEnd
                 ? object.GetAnimationTimeEnd()
                 : static_cast<std::uint32_t>(FrameToMs(record.m_EndFrame, msPerFrame));
}

// A script number that fits an int, truncated toward zero; false for NaN,
// infinities and values out of range (casting them would be undefined).
bool ToFrame(float value, int* frame)
{
    // float(INT_MAX) rounds up to 2147483648, so the >= test rejects every value the cast could
    // not hold; the lower bound also rejects INT_MIN itself. Inside the range, 3.9 gives 3 and
    // -3.9 gives -3.
    if (!std::isfinite(value) || value <= static_cast<float>(std::numeric_limits<int>::min()) ||
        value >= static_cast<float>(std::numeric_limits<int>::max()))
        return false;
    *frame = static_cast<int>(value);
    return true;
}

bool LuaPopBoolean(lua_State* L, bool* out)
{
    // Pops only when the top really is a boolean; otherwise the stack is left as it was and the
    // caller logs the bad parameters.
    if (lua_gettop(L) == 0 || !lua_isboolean(L, -1))
        return false;
    *out = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return true;
}

void CheckStackSize(lua_State* L, int expected, const char* function)
{
    const int actual = lua_gettop(L);
    // Only logs the mismatch; the stack is not repaired.
    if (actual == expected)
        return;
    LogPrintf(&g_Log, "ERROR: Function AnimationController:%s stack size error. \n", function);
    LogPrintf(&g_Log, "       Stack size before %d after %d\n", expected, actual);
}

// A record whose object was never given cannot be played; say so instead of
// following a null pointer.
bool HasObject(const AnimationRecord& record, const char* function)
{
    if (record.m_pObject)
        return true;
    LogPrintf(&g_Log, "Error at function AnimationController::%s animation \"%s\" has no object.\n", function,
              record.m_Name.c_str());
    return false;
}

} // namespace

//--- Construction ------------------------------------------------------------------------

AnimationController::AnimationController() : m_Timer(1.0f, 0.0, GetGlobalTimer())
{
}

AnimationController::~AnimationController()
{
    // Cleared first because it points into a record that the next line frees.
    m_pCurrent = nullptr;
    m_Animations.clear();
    // Every modifier is removed from its object before the record drops its reference, and the
    // culling that AttachSkinning turned off is turned back on.
    for (auto& skeleton : m_Skeletons) {
        GeomObject* object = skeleton->m_pGeomObject;
        object->RemoveModifier(skeleton->m_pModifier.get());
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
            if (Mesh* mesh = object->GetMesh(i))
                mesh->SetEnableCulling(true);
        skeleton->m_pModifier.reset();
    }
    m_Skeletons.clear();
}

//--- Adding ------------------------------------------------------------------------------

void AnimationController::AddMatrixAnimation(const std::string& name, Object* object, int startFrame, int endFrame)
{
    // Starts at speed 1. FindAnimation returns the first record with a name, so a later record
    // with the same name is never found.
    m_Animations.push_back(std::make_unique<AnimationRecord>(
        AnimationRecord{name, object, startFrame, endFrame, 1.0f, AnimationRecord::kMatrix}));
}

void AnimationController::AddMeshAnimation(const std::string& name, Object* object, int startFrame, int endFrame)
{
    m_Animations.push_back(std::make_unique<AnimationRecord>(
        AnimationRecord{name, object, startFrame, endFrame, 1.0f, AnimationRecord::kMesh}));
}

void AnimationController::AddSkeletalAnimation(const std::string& name, int startFrame, int endFrame, Scene* scene,
                                               const std::string& rootName, const std::string& geomObjectName)
{
    // A null scene is handled like a missing geometry object.
    GeomObject* object = scene ? scene->GetGeomObject(geomObjectName) : nullptr;
    if (!object) {
        LogPrintf(&g_Log, "Error while adding animation no GeomObject with name \"%s\"\n", geomObjectName.c_str());
        return;
    }

    bool softwareSkinned = false;
    // Skinning is needed as soon as any single mesh lacks hardware skinning.
    for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
        if (Mesh* mesh = object->GetMesh(i); mesh && !mesh->IsHardwareSkinningEnabled())
            softwareSkinned = true;
    // At most one skeleton per geometry name. It is attached before the root is looked up, so it
    // stays attached even if the root lookup below fails.
    if (softwareSkinned && !FindSkeleton(geomObjectName))
        AttachSkinning(scene, object, geomObjectName);

    Object* root = scene->FindObject(rootName, kObjectTypeAny);
    if (!root) {
        LogPrintf(&g_Log, "Error while adding animation no object with name \"%s\"\n", rootName.c_str());
        return;
    }
    // The record holds the skeleton's root object, not the skinned geometry; IsPlaying asks that
    // root about skeletal playback.
    m_Animations.push_back(std::make_unique<AnimationRecord>(
        AnimationRecord{name, root, startFrame, endFrame, 1.0f, AnimationRecord::kSkeletal}));
}

void AnimationController::AttachSkinning(Scene* scene, GeomObject* object, const std::string& geomObjectName)
{
    auto skeleton = std::make_unique<SkeletalAnimationRecord>();
    skeleton->m_GeomObjectName = geomObjectName;
    skeleton->m_pGeomObject = object;
    // The skeleton record's shared pointer keeps the modifier alive; the object only receives the
    // raw pointer, and the destructor removes it again.
    skeleton->m_pModifier = std::make_shared<SkeletalAnimationModifierSSE>(scene);

    object->AddModifier(skeleton->m_pModifier.get());
    object->SetVisible(true, false);
    for (Object* child : object->GetChildren())
        if (GeomObject* geometry = AsGeomObject(child))
            geometry->SetVisible(true, true);

    // The skinned vertices come out in world space, so the object itself
    // must not move them again: its descendants are placed under an
    // identity parent while the object keeps its world placement.
    const D3DXMATRIX world = object->GetWorldMatrix();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    object->SetLocalMatrix(identity);
    object->UpdateTransforms();
    if (object->IsTransformFrozen())
        object->InvalidateTransform();
    // The world matrix is written last, so it takes precedence over whatever UpdateTransforms
    // derived from the identity local matrix.
    object->SetWorldMatrix(world);

    // A skinned mesh leaves its bind-pose box, which frustum culling tests.
    for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
        if (Mesh* mesh = object->GetMesh(i))
            mesh->SetEnableCulling(false);

    m_Skeletons.push_back(std::move(skeleton));
}

void AnimationController::MakeCurrent(AnimationRecord* record, float startTime)
{
    m_pCurrent = record;
    m_CurrentStartTime = startTime;
    // Seconds of playback: frames times seconds per frame, divided by speed. For frames 0 to 60 at
    // 1/30 s and speed 2 this gives 1 s. Callers must have checked the record's object, which this
    // line dereferences.
    m_CurrentDuration = static_cast<float>(record->m_EndFrame - record->m_StartFrame) *
                        record->m_pObject->GetFrameDuration() / record->m_Speed;
}

SkeletalAnimationRecord* AnimationController::FindSkeleton(const std::string& geomObjectName)
{
    // Linear search; the first match wins.
    for (auto& skeleton : m_Skeletons)
        if (skeleton->m_GeomObjectName == geomObjectName)
            return skeleton.get();
    return nullptr;
}

//--- Playing -----------------------------------------------------------------------------

bool AnimationController::Start(const std::string& name, int loops, float timeOffset, bool startForChildren,
                                bool resetOnEnd)
{
    AnimationRecord* record = FindAnimation(name);
    if (!record) {
        LogPrintf(&g_Log, "Error at function AnimationController::Start no animation with given name \"%s\".\n",
                  name.c_str());
        return false;
    }
    // Every check happens before MakeCurrent, so a failed start leaves the current record as it
    // was.
    if (!HasObject(*record, "Start"))
        return false;
    Object* object = record->m_pObject;
    GeomObject* geometry = AsGeomObject(object);
    if (record->m_Kind == AnimationRecord::kMesh && !geometry) {
        LogPrintf(&g_Log, "Error at function AnimationController::Start \"%s\" is not a mesh animation object.\n",
                  name.c_str());
        return false;
    }

    // The start time is moved back by the offset: at time 10.0 with an offset of 0.5 s, the record
    // counts as started at 9.5.
    MakeCurrent(record, GetTime() - timeOffset);

    const float msPerFrame = object->GetFrameDuration() * 1000.0f;
    const float offsetMs = timeOffset * 1000.0f;
    // The mesh path drives the morph animation on the geometry and returns here. Matrix and
    // skeletal records fall through to the key-frame path.
    if (record->m_Kind == AnimationRecord::kMesh) {
        // The open-ended values mean the object's whole morph range here too.
        const int startMs = record->m_StartFrame == kOpenStart ? geometry->GetMeshAnimationStart()
                                                               : FrameToMs(record->m_StartFrame, msPerFrame);
        const int endMs = record->m_EndFrame == kOpenEnd ? geometry->GetMeshAnimationEnd()
                                                         : FrameToMs(record->m_EndFrame, msPerFrame);
        geometry->StartMeshAnimation(static_cast<std::uint32_t>(startMs), static_cast<std::uint32_t>(endMs),
                                     static_cast<std::uint32_t>(static_cast<int>(offsetMs)), record->m_Speed, loops,
                                     resetOnEnd);
        return true;
    }
    std::uint32_t startMs = 0, endMs = 0;
    MatrixRangeMs(*record, *object, &startMs, &endMs);
    // Skeletal records go through the same key-frame call; their object is the skeleton root.
    object->StartMatrixAnimation(startMs, endMs, offsetMs, record->m_Speed, loops, startForChildren, resetOnEnd);
    return true;
}

bool AnimationController::StartBlended(const std::string& name, int loops, float blendTime, float timeOffset,
                                       bool startForChildren, bool resetOnEnd)
{
    AnimationRecord* record = FindAnimation(name);
    if (!record) {
        LogPrintf(&g_Log,
                  "Error at function AnimationController::StartBlended no animation with given name \"%s\".\n",
                  name.c_str());
        return false;
    }
    if (!HasObject(*record, "StartBlended"))
        return false;
    // Rejected before MakeCurrent, so the current record stays unchanged.
    if (record->m_Kind == AnimationRecord::kMesh) {
        LogPrintf(&g_Log, "Error at function AnimationController::StartBlended impossible to start mesh animation "
                          "with blending.\n");
        return false;
    }
    Object* object = record->m_pObject;
    // Unlike Start, the start time is not moved back by the offset; the offset is only passed on
    // to the object.
    MakeCurrent(record, GetTime());
    // Translated as Start does, so an open-ended record blends into the
    // object's whole animation instead of an impossible range.
    std::uint32_t startMs = 0, endMs = 0;
    MatrixRangeMs(*record, *object, &startMs, &endMs);
    object->StartMatrixAnimationBlended(startMs, endMs, timeOffset * 1000.0f, record->m_Speed, blendTime, loops,
                                        startForChildren, resetOnEnd);
    return true;
}

bool AnimationController::StartFromParams(AnimationStartParams& params)
{
    if (params.m_Name.empty()) {
        LogPrintf(&g_Log, "Error at function AnimationController::Start wrong animation parameters.\n");
        return false;
    }
    // Only a blend time of exactly zero picks the plain start; any other value, negative included,
    // blends.
    const bool started = params.m_BlendTime == 0.0f
                             ? Start(params.m_Name, params.m_Loops, params.m_TimeOffset, params.m_bStartForChildren,
                                     params.m_bResetOnEnd)
                             : StartBlended(params.m_Name, params.m_Loops, params.m_BlendTime, params.m_TimeOffset,
                                            params.m_bStartForChildren, params.m_bResetOnEnd);
    // m_StartedAt is written only on success, so a failed start keeps the previous value.
    if (started)
        params.m_StartedAt = GetTime();
    return started;
}

void AnimationController::Stop(const std::string& name)
{
    AnimationRecord* record = FindAnimation(name);
    if (!record) {
        LogPrintf(&g_Log, "Error at function AnimationController::Stop no animation with given name \"%s\".\n",
                  name.c_str());
        return;
    }
    if (!HasObject(*record, "Stop"))
        return;
    // Pauses by setting the speed to zero, without rewinding. The direct children are paused too,
    // while the record's stored speed and m_pCurrent stay untouched.
    record->m_pObject->GetAnimationTimer().SetSpeed(0.0f);
    for (Object* child : record->m_pObject->GetChildren())
        child->SetAnimationSpeed(0.0f);
}

void AnimationController::SetAnimationSpeed(const std::string& name, float speed)
{
    AnimationRecord* record = FindAnimation(name);
    if (!record) {
        LogPrintf(&g_Log,
                  "Error at function AnimationController::SetAnimationSpeed no animation with given name \"%s\".\n",
                  name.c_str());
        return;
    }
    // The speed is always stored and is used at the next Start. It changes the running animation
    // only when this record is current and still playing.
    record->m_Speed = speed;
    if (record != m_pCurrent || !IsPlaying(*record))
        return;
    if (record->m_Kind == AnimationRecord::kMesh)
        AsGeomObject(record->m_pObject)->SetMeshAnimationSpeed(speed);
    else
        record->m_pObject->SetAnimationSpeed(speed);
}

void AnimationController::EnableSkeletalModifiers(bool on)
{
    // Turns every attached skinning modifier on or off together, whatever animation is current.
    for (auto& skeleton : m_Skeletons)
        skeleton->m_pModifier->SetEnabled(on);
}

//--- Queries -----------------------------------------------------------------------------

AnimationRecord* AnimationController::FindAnimation(const std::string& name)
{
    for (auto& record : m_Animations)
        if (record->m_Name == name)
            return record.get();
    return nullptr;
}

float AnimationController::GetAnimationLength(const std::string& name)
{
    AnimationRecord* record = FindAnimation(name);
    if (!record) {
        LogPrintf(&g_Log, "Error at function AnimationController::GetAnimationLength no animation with name \"%s\".\n",
                  name.c_str());
        return 0.0f;
    }
    if (!HasObject(*record, "GetAnimationLength"))
        return 0.0f;
    // Same formula as the duration in MakeCurrent, using the speed stored at this moment.
    return static_cast<float>(record->m_EndFrame - record->m_StartFrame) * record->m_pObject->GetFrameDuration() /
           record->m_Speed;
}

bool AnimationController::IsPlaying(const AnimationRecord& record) const
{
    if (!record.m_pObject)
        return false;
    if (record.m_Kind == AnimationRecord::kMesh) {
        const GeomObject* geometry = AsGeomObject(record.m_pObject);
        return geometry && geometry->IsMeshAnimationPlaying();
    }
    // The flag tells the object whether to ask about skeletal playback or about key-frame
    // playback.
    return record.m_pObject->IsAnimationPlaying(record.m_Kind == AnimationRecord::kSkeletal);
}

bool AnimationController::IsAnimationStarted(const std::string& name)
{
    AnimationRecord* record = FindAnimation(name);
    if (!record) {
        LogPrintf(&g_Log,
                  "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown "
                  "animation \"%s\".\n",
                  name.c_str());
        return false;
    }
    // True whenever any record is current and this one plays; this record need not be the current
    // one.
    return m_pCurrent && IsPlaying(*record);
}

float AnimationController::GetAnimationProgress(const std::string& name)
{
    AnimationRecord* record = FindAnimation(name);
    // Unknown names, no current record, or a record that is not playing all read as zero progress.
    if (!record || !m_pCurrent || !IsPlaying(*record))
        return 0.0f;
    // Both measure from the range start; the morph's own progress does so
    // too, so a range that starts late still runs from 0 to 1.
    const float progress = record->m_Kind == AnimationRecord::kMesh
                               ? AsGeomObject(record->m_pObject)->GetMeshAnimationProgress()
                               : record->m_pObject->GetAnimationProgress();
    // NaN becomes 0, and anything else is held within 0 to 1.
    return std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
}

float AnimationController::GetTime()
{
    // The controller's own timer gives the time base that MakeCurrent and StartFromParams record.
    return static_cast<float>(m_Timer.GetTime());
}

//--- Lua-facing bodies -------------------------------------------------------------------

void AnimationController::AddAnimation(lua_State* L, Object* object)
{
    const int before = lua_gettop(L);
    float endValue = 0.0f, startValue = 0.0f;
    std::string name;
    int startFrame = 0, endFrame = 0;
    // Arguments name, start and end come off in reverse order, so the end frame is on top:
    // AddAnimation("walk", 0, 30) pops 30, then 0, then "walk".
    if (!LuaPopNumber(L, &endValue) || !LuaPopNumber(L, &startValue) || !LuaPopString(L, -1, &name) ||
        !ToFrame(startValue, &startFrame) || !ToFrame(endValue, &endFrame)) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function AnimationController::AddAnimation\n");
        return;
    }
    AddMatrixAnimation(name, object, startFrame, endFrame);
    // Three arguments were consumed, so the stack must now hold three fewer values.
    CheckStackSize(L, before - 3, "AddAnimation");
}

void AnimationController::LuaStart(lua_State* L)
{
    const int before = lua_gettop(L);
    bool resetOnEnd = false, startForChildren = false;
    float loopsValue = 0.0f;
    std::string name;
    int loops = 0;
    // The Lua call passes name, loops, startForChildren and resetOnEnd, popped from the last one
    // back. The time offset is always 0, and Start's result is not passed back to Lua.
    if (!LuaPopBoolean(L, &resetOnEnd) || !LuaPopBoolean(L, &startForChildren) || !LuaPopNumber(L, &loopsValue) ||
        !LuaPopString(L, -1, &name) || !ToFrame(loopsValue, &loops)) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function AnimationController::Start\n");
        return;
    }
    Start(name, loops, 0.0f, startForChildren, resetOnEnd);
    CheckStackSize(L, before - 4, "Start");
}

void AnimationController::LuaStop(lua_State* L)
{
    const int before = lua_gettop(L);
    bool ignored = false;
    std::string name;
    // A boolean must be present on top of the name, although Stop does not use it.
    if (!LuaPopBoolean(L, &ignored) || !LuaPopString(L, -1, &name)) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function AnimationController::Stop\n");
        return;
    }
    Stop(name);
    CheckStackSize(L, before - 2, "Stop");
}

int AnimationController::LuaGetAnimationLength(lua_State* L)
{
    std::string name;
    if (!LuaPopString(L, -1, &name)) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function AnimationController::GetAnimationLength\n");
        // Even on bad input one number (0) is pushed, so the script always gets a single result.
        lua_pushnumber(L, 0);
        return 1;
    }
    lua_pushnumber(L, GetAnimationLength(name));
    return 1;
}
