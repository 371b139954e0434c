// CUnit: one scripted walker of the unit manager (a person of the scene),
// the object behind a Lua "Unit" value.
//
// The body is a model object of the scene graph (a dummy carrying the
// skinned mesh object and its other parts as children). Lua coroutines
// drive the unit: once per frame the manager calls Update, which resumes
// every coroutine of the unit; the coroutines call the unit's Lua methods
// (UnitLua.cpp), which move it along grid, straight, round or custom paths
// (UnitMovement.cpp), settle collisions with the other units
// (UnitCollision.cpp) and play its animations (UnitAnimation.cpp).
//
// Conventions: z is up; angles are radians unless a Lua method says
// degrees; "now" is the unit's own clock m_Timer in seconds and the frame
// step is that clock's frame time. A heading of a direction (dx, dy) is
// atan2(dy, dx) + pi/2 in [0, 2 pi), so a model in its rest pose faces -y.
//
// Ownership: the unit owns its animation controller, its path and its
// containers; model, mesh object, scene, surface and the other units are
// borrowed. The unit belongs to its UnitManager (and is referred to by a
// Lua userdata, whose pointer the manager clears before it deletes the unit,
// so the unit is destroyed exactly once).
//
// Thread: main thread only.
#pragma once

#include "Scene/AnimationController.h"
#include "Units/LuaBinding.h"
#include "Units/Path.h"
#include "Utils/Timer.h"

#include "Platform/D3DX/D3DXMath.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class GeomObject;
class NetSurface;
class Object;
class Scene;
class UnitManager;
class lua_Object;

using AnimationParams = AnimationStartParams;

class CUnit
{
public:
    static const char* const s_LuaClassName;
    static const LuaMethod<CUnit> s_LuaMethods[];
    // Units are made by the manager; a script calling Unit() gets a bare
    // unit the manager does not know.
    static CUnit* LuaCreate(lua_State*) { return new CUnit(); }

    enum EState
    {
        kMoving = 1,
        kResolve = 2,
        kAvoid = 3,
    };
    enum EAcceleration
    {
        kAutomatic = 1,
        kManual = 2,
    };

    struct Coroutine
    {
        std::string m_Name;
        int m_Reference;
        // Failed resumes so far; a finished or broken coroutine fails every
        // frame, and only some of those are logged.
        unsigned m_Failures = 0;
    };
    // A coroutine's failures are logged for the first kLoggedFailures frames
    // and then once every kFailureLogInterval frames, so a screensaver
    // running for hours does not fill its log with the same two lines.
    static constexpr unsigned kLoggedFailures = 3;
    static constexpr unsigned kFailureLogInterval = 1000;
    struct SpeedDependentAnimation
    {
        AnimationRecord* m_pAnimation;
        float m_fReferenceSpeed;
    };

    CUnit();
    // Hides the model, leaves the manager's list, deletes the controller.
    ~CUnit();
    CUnit(const CUnit&) = delete;
    CUnit& operator=(const CUnit&) = delete;

    //--- Links (set by the manager in this order) -------------------------------------
    void SetModel(Object* model);
    void SetGeomObject(GeomObject* object);
    void SetName(const std::string& name) { m_sName = name; }
    void SetScene(Scene* scene) { m_pScene = scene; }
    // Also the path's surface; the vertical speed becomes the mean cell size.
    void SetSurface(NetSurface* surface);
    void SetPriority(int priority) { m_iPriority = priority; }
    void SetUnitManager(UnitManager* manager) { m_pUnitManager = manager; }
    UnitManager* GetUnitManager() const { return m_pUnitManager; }
    void SetLuaRef(int reference) { m_iLuaRef = reference; }
    int GetLuaRef() const { return m_iLuaRef; }
    // The userdata that refers to this unit (its pointer is cleared when the
    // manager deletes the unit); may be null.
    void SetLuaUserdata(LuaObjectUserdata* userdata) { m_pLuaUserdata = userdata; }
    LuaObjectUserdata* GetLuaUserdata() const { return m_pLuaUserdata; }

    //--- Coroutines and the frame ------------------------------------------------------
    void CreateCoroutine(lua_State* L, const std::string& function);
    void AddCoroutine(lua_State* L, const std::string& function);
    void ResumeCoroutine(lua_State* L);
    void Update(lua_State* L);
    const std::vector<Coroutine>& GetCoroutines() const { return m_Coroutines; }

    void CopySettings(const CUnit& source);

    //--- Visibility and culling --------------------------------------------------------
    void SetUsageFrustumCulling(bool on);
    bool GetUsageFrustumCulling() const { return m_bUseFrustumCulling; }
    void SetBoundingBoxScale(float scale);
    bool IsInFrustum();
    void SetVisible(bool visible);
    const std::vector<D3DXVECTOR3>& GetBoundingBoxCorners() const { return m_BoundingBoxCorners; }

    // Attach a scene object to the model, or hand it back to the scene root;
    // both keep the object's place in the world.
    void Link(Object* object);
    void Unlink(Object* object);

    void DrawDebugInfo();
    static const char* GetUnitStateName(int state);

    //--- Movement (UnitMovement.cpp) -------------------------------------------------
    void FollowPathStep(const D3DXVECTOR3& target);
    void MoveToStep(const D3DXVECTOR3& target);
    void FollowRoundPathStep(const D3DXVECTOR3& centre, const D3DXVECTOR3& end);
    void Move();
    bool BuildPathTo(const D3DXVECTOR3& target);
    void UpdateSpeed();
    float UpdateHeading(float target);
    float UpdateHeadingAccelerated(float target);
    void UpdateWorldMatrix(float previousZ);
    bool TurnTowards(const D3DXVECTOR3& point);
    bool TurnToPathDirection(const D3DXVECTOR3& target);
    void TurnToPositionAtOnce(const D3DXVECTOR3& point);
    void TurnByAngle(float angle);
    void SetPositionFromObject(Object* object);
    bool SetPositionChecked(const D3DXVECTOR3& point);
    void ForceSetPosition(const D3DXVECTOR3& point);
    bool SetRandomPosition(const D3DXVECTOR3& point, float radius);
    bool GetRandomSurfacePosition(D3DXVECTOR3* out);
    bool SetPositionOnPath(float distance);
    void SetCustomPath(const std::string& name);
    bool BuildIntermediatePathTo(const std::string& name, float value, float* result);

    //--- Collisions (UnitCollision.cpp) ---------------------------------------------
    bool CheckCollisions();
    void StartResolve(float step);
    int ComputeSide(CUnit* other);
    bool Sidestep(CUnit* other, int side, float step);
    bool TryPush(CUnit* other);
    bool TryPlace(const D3DXVECTOR3& point);
    CUnit* FindFacingUnit();
    bool IsFacing(const CUnit* other) const;
    void SlowDown(float factor);
    void Stop();
    void RestoreSpeed();
    void Detour(const D3DXVECTOR3& offset);
    void FollowDetour(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);
    float GetCollisionRadius() const { return m_fRadius * m_fCollisionScale; }
    CUnit* GetResolvingUnit() const;
    bool IsSpeedOverridden() const { return m_bSpeedOverridden; }
    bool CanPush(const CUnit* other) const { return m_bPushLowerPriorityFromPath && m_iPriority >= other->m_iPriority; }
    // The speed the unit moves at now (the remembered one while slowed or
    // stopped).
    float GetCurrentMoveSpeed() const { return m_bSpeedOverridden ? m_fSavedSpeed : m_fSpeed; }

    //--- Animation (UnitAnimation.cpp) -----------------------------------------------
    bool StartUnblockedAnimation(const std::string& name, int cycles, bool startForChildren, bool resetOnEnd);
    bool StartUnblockedAnimationBlending(const std::string& name, int cycles, float blendTime, bool startForChildren,
                                         bool resetOnEnd);
    void AddSpeedDependentAnimation(const std::string& name, float referenceSpeed);
    void SetCollisionExternalAnimation(const AnimationParams& params);
    void EnableCollisionExtarnalAnimation(bool on) { m_bCollisionAnimationEnabled = on; }
    void SetUseAnimationSet(bool on);
    void AddAnimationToSet(const std::string& name);
    void ClearAnimationSet();
    void SetAnimationSetLoop(bool loop);
    void AddSetAnimationParameters(const std::string& name, float startSpeed, float endSpeed);
    std::string GetCurrentSetAnimation() const;
    std::string NextSetAnimation();
    int GetNumAnimationsInSetName(const std::string& name) const;
    void UpdateAnimationSet();
    void UpdateSpeedDependentAnimations();
    void UpdateCollisionAnimation();
    bool IsAnyAnimationPlaying() const;

    //--- Lua methods (UnitLua.cpp) ---------------------------------------------------
#define BRINDLECOURT_UNIT_LUA_METHOD(name) int name(lua_State* L);
#include "Units/UnitLuaMethods.inl"
#undef BRINDLECOURT_UNIT_LUA_METHOD

    //--- Plain accessors ---------------------------------------------------------------
    const std::string& GetName() const { return m_sName; }
    Object* GetModel() const { return m_pModel; }
    GeomObject* GetGeomObject() const { return m_pGeomObject; }
    Scene* GetScene() const { return m_pScene; }
    NetSurface* GetSurface() const { return m_pSurface; }
    AnimationController* GetAnimationController() const { return m_pAnimationController; }
    const D3DXVECTOR3& GetPosition() const { return m_vPosition; }
    void SetPosition(const D3DXVECTOR3& position) { m_vPosition = position; }
    const D3DXVECTOR3& GetDirection() const { return m_vDirection; }
    void SetDirection(const D3DXVECTOR3& direction) { m_vDirection = direction; }
    const D3DXVECTOR3& GetDestination() const { return m_vDestination; }
    float GetRadius() const { return m_fRadius; }
    void SetRadius(float radius) { m_fRadius = radius; }
    float GetSpeed() const { return m_fSpeed; }
    void SetSpeed(float speed) { m_fSpeed = speed; }
    float GetHeading() const { return m_fHeading; }
    void SetHeading(float heading) { m_fHeading = heading; }
    float GetRotationSpeed() const { return m_fRotationSpeed; }
    void SetRotationSpeed(float speed) { m_fRotationSpeed = speed; }
    void SetUseSmoothRotation(bool on) { m_bUseSmoothRotation = on; }
    int GetPriority() const { return m_iPriority; }
    int GetState() const { return m_eState; }
    void SetState(int state) { m_eState = state; }
    int GetSide() const { return m_iSide; }
    void SetSide(int side) { m_iSide = side; }
    bool IsOnPosition() const { return m_bOnPosition; }
    CPath& GetPath() { return m_Path; }
    float GetPathPosition() const { return m_fPathPosition; }
    void SetPathPosition(float position) { m_fPathPosition = position; }
    float GetZPosChangeSpeed() const { return m_fZPosChangeSpeed; }
    void SetZPosChangeSpeed(float speed) { m_fZPosChangeSpeed = speed; }
    void SetGetPositionFromSurface(bool on);
    bool GetGetPositionFromSurface() const { return m_bGetPositionFromSurface; }
    void SetOutputDebugInfo(bool on) { m_bOutputDebugInfo = on; }
    bool GetOutputDebugInfo() const { return m_bOutputDebugInfo; }
    void SetPushLowerPriorityFromPath(bool on) { m_bPushLowerPriorityFromPath = on; }
    void SetAllowPriorityWhileResolving(bool on) { m_bAllowPriorityWhileResolving = on; }
    void SetAllowAvoidingCollisions(bool on) { m_bAllowAvoidingCollisions = on; }
    bool WasCollisionDetected() const { return m_bCollisionDetected; }
    const std::vector<CUnit*>& GetCollidingUnits() const { return m_CollidingUnits; }
    bool HasNearUnits() const { return m_bNearUnits; }
    float GetCollisionScale() const { return m_fCollisionScale; }
    void SetCollisionScale(float scale) { m_fCollisionScale = scale; }
    float GetRetryTime() const { return m_fRetryTime; }
    void SetRetryTime(float time) { m_fRetryTime = time; }
    float GetResolveTime() const { return m_fResolveTime; }
    float GetScale() const { return m_fScale; }
    void SetScale(float scale) { m_fScale = scale; }
    void SetUserAngles(const D3DXVECTOR3& radians) { m_vUserAngles = radians; }
    const D3DXVECTOR3& GetUserAngles() const { return m_vUserAngles; }
    bool GetInFrustumFlag() const { return m_bInFrustum; }
    void SetVariable(const std::string& name, const std::string& value) { m_Variables[name] = value; }
    const std::map<std::string, std::string>& GetVariables() const { return m_Variables; }
    void AddDebugString(const std::string& text) { m_DebugStrings.push_back(text); }
    const std::vector<std::string>& GetDebugStrings() const { return m_DebugStrings; }
    const AnimationParams& GetLastAnimation() const { return m_LastAnimation; }
    bool IsCollisionAnimationActive() const { return m_bCollisionAnimationActive; }
    void SetCollisionAnimationActive(bool on) { m_bCollisionAnimationActive = on; }
    bool GetRestoreLastAnimation() const { return m_bRestoreLastAnimation; }
    const std::vector<SpeedDependentAnimation>& GetSpeedDependentAnimations() const
    {
        return m_SpeedDependentAnimations;
    }
    const std::vector<std::string>& GetAnimationSet() const { return m_AnimationSet; }
    void SetAccelerationType(int type) { m_eAccelerationType = type; }
    void SetUseAcceleration(bool on);
    void SetMaxSpeed(float v) { m_fMaxSpeed = v; }
    void SetMinSpeed(float v) { m_fMinSpeed = v; }
    void SetAccelerationDist(float v) { m_fAccelerationDist = v < 0.1f ? 0.1f : v; }
    void SetDecelerationDist(float v) { m_fDecelerationDist = v < 0.1f ? 0.1f : v; }
    float GetAccelerationDist() const { return m_fAccelerationDist; }
    void SetDestSpeed(float v) { m_fDestSpeed = v; }
    void SetUseRotAcceleration(bool on);
    void SetMaxRotSpeed(float v) { m_fMaxRotSpeed = v; }
    void SetMinRotSpeed(float v) { m_fMinRotSpeed = v; }
    void SetRotAccelerationDist(float v) { m_fRotAccelerationDist = v; }
    void SetRotDecelerationDist(float v) { m_fRotDecelerationDist = v; }
    int GetAccelerationType() const { return m_eAccelerationType; }
    bool GetUseAcceleration() const { return m_bUseAcceleration; }
    float GetMaxSpeed() const { return m_fMaxSpeed; }
    float GetMinSpeed() const { return m_fMinSpeed; }
    float GetDecelerationDist() const { return m_fDecelerationDist; }
    float GetDestSpeed() const { return m_fDestSpeed; }
    bool GetUseRotAcceleration() const { return m_bUseRotAcceleration; }
    float GetMaxRotSpeed() const { return m_fMaxRotSpeed; }
    float GetMinRotSpeed() const { return m_fMinRotSpeed; }
    float GetRotAccelerationDist() const { return m_fRotAccelerationDist; }
    float GetRotDecelerationDist() const { return m_fRotDecelerationDist; }
    bool GetPushLowerPriorityFromPath() const { return m_bPushLowerPriorityFromPath; }
    bool GetAllowPriorityWhileResolving() const { return m_bAllowPriorityWhileResolving; }
    bool GetAllowAvoidingCollisions() const { return m_bAllowAvoidingCollisions; }
    float GetBoundingBoxScale() const { return m_fBoundingBoxScale; }
    const D3DXVECTOR3& GetTurnStartDirection() const { return m_vTurnStartDirection; }
    float GetFOV() const { return m_fFOV; }
    void SetFOV(float fov) { m_fFOV = fov; }
    bool IsInFOV(const CUnit* other) const;
    float Now() { return static_cast<float>(m_Timer.GetTime()); }
    float FrameStep() { return static_cast<float>(m_Timer.GetFrameTime()); }

private:
    void RebuildBoundingBox();
    bool FrustumTest() const;
    void ShowGeometry(Object* parent, bool visible);
    void PlaceModel(float heading);
    // One step along m_Path; answers false when the path is exhausted.
    bool AdvanceOnPath(float step);
    // Start of a step that walks straight or round (not along the grid):
    // speed eased, an avoidance dropped; false while a retry wait lasts.
    bool BeginDirectStep();
    // The path ran out: the unit stands on its end.
    void ArriveAt(const D3DXVECTOR3& end);
    // A freshly built path is walked from its start.
    void StartOnNewPath(float previousZ);
    void CollisionResponse(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float pathPosition,
                           float step);
    void SqueezeRule();
    void ProjectOnSurface(D3DXVECTOR3* point) const;
    bool IsOccupied(const D3DXVECTOR3& point) const;
    void LogNameLine() const;
    void StartCoroutine(lua_State* L, const std::string& function, const std::string& entryName,
                        const char* errorLine);

public:
    std::string m_sName;
    Object* m_pModel = nullptr;
    GeomObject* m_pGeomObject = nullptr;
    Scene* m_pScene = nullptr;
    AnimationController* m_pAnimationController = nullptr;
    UnitManager* m_pUnitManager = nullptr;
    NetSurface* m_pSurface = nullptr;
    float m_fRadius = 0.0f;
    CPath m_Path;
    float m_fSpeed = 10.0f;
    float m_fPathPosition = 0.0f;
    int m_iPriority = 0;
    float m_fResolveTime = 0.0f;
    D3DXVECTOR3 m_vPosition{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_vDestination;
    D3DXVECTOR3 m_vDirection;
    CLocalTimer m_Timer;
    std::vector<Coroutine> m_Coroutines;
    float m_fRetryTime = 0.0f;
    bool m_bOnPosition = true;
    bool m_bUseSmoothRotation = true;
    float m_fHeading;
    float m_fRotationSpeed = 1.5707964f;
    float m_fZPosChangeSpeed = 0.0f;
    int m_eState = kMoving;
    int m_iSide = 1;
    std::vector<CUnit*> m_CollidingUnits;
    bool m_bGetPositionFromSurface = true;
    bool m_bAllowPriorityWhileResolving = false;
    D3DXVECTOR3 m_vRoundPathCenter;
    D3DXVECTOR3 m_vRoundPathEnd;
    bool m_bOutputDebugInfo = false;
    bool m_bAllowAvoidingCollisions = false;
    float m_fAvoidEndTime = 0.0f;
    bool m_bUseAcceleration = false;
    int m_eAccelerationType = kAutomatic;
    float m_fDestSpeed = 10.0f;
    float m_fMaxSpeed = 10.0f;
    float m_fMinSpeed = 1.0f;
    float m_fAccelerationDist = 10.0f;
    float m_fDecelerationDist = 10.0f;
    bool m_bUseRotAcceleration = false;
    float m_fMaxRotSpeed = 1.5707964f;
    float m_fMinRotSpeed = 0.15707964f;
    float m_fRotAccelerationDist = 0.7853982f;
    float m_fRotDecelerationDist = 0.7853982f;
    D3DXVECTOR3 m_vTurnStartDirection;
    bool m_bCollisionDetected = false;
    bool m_bPushLowerPriorityFromPath = false;
    bool m_bUseFrustumCulling = false;
    bool m_bInFrustum = true;
    float m_fBoundingBoxScale = 1.0f;
    std::vector<D3DXVECTOR3> m_BoundingBoxCorners;
    std::vector<SpeedDependentAnimation> m_SpeedDependentAnimations;
    float m_fFOV = 1.5707964f;
    std::map<std::string, std::string> m_Variables;
    bool m_bCollisionAnimationActive = false;
    bool m_bRestoreLastAnimation = false;
    AnimationParams m_LastAnimation;
    bool m_bCollisionAnimationEnabled = false;
    AnimationParams m_CollisionAnimation;
    float m_fScale = 1.0f;
    std::vector<std::string> m_AnimationSet;
    std::size_t m_itSetAnimation = 0;  // index into m_AnimationSet
    std::map<std::string, std::pair<float, float>> m_SetAnimationSpeeds;
    AnimationParams m_SetAnimation;
    bool m_bUseAnimationSet = false;
    bool m_bSetAnimationStarted = false;
    bool m_bAnimationSetLoop = false;
    std::vector<std::string> m_DebugStrings;
    D3DXVECTOR3 m_vUserAngles{0.0f, 0.0f, 0.0f};
    int m_iLuaRef = -1;
    float m_fCollisionScale = 1.0f;
    bool m_bNearUnits = false;
    float m_fSqueezeTime = 0.0f;
    float m_fSlowDownEndTime = 0.0f;
    std::set<CUnit*> m_NearUnits;
    float m_fSavedSpeed = 0.0f;
    bool m_bSpeedOverridden = false;
    bool m_bDetour = false;
    LuaObjectUserdata* m_pLuaUserdata = nullptr;
};

// The default start record: no name, endless, no blend, children started.
AnimationParams MakeAnimationParams(const std::string& name = std::string(), int cycles = -1, float blendTime = 0.0f,
                                    float offset = 0.0f, bool startForChildren = true, bool resetOnEnd = false);

// The heading of a direction: atan2(dy, dx) + pi/2 in [0, 2 pi); pi/2
// without horizontal length.
float HeadingOfDirection(const D3DXVECTOR3& direction);

// Speed of an acceleration profile at position p of a path of length L.
struct AccelerationProfile
{
    float m_fMax;
    float m_fMin;
    float m_fAccelerationDist;
    float m_fDecelerationDist;
};
float AccelerationProfileSpeed(const AccelerationProfile& profile, float position, float length);

// Registers the "Unit" class in the state.
void RegisterUnitClass(lua_State* L);
