// UnitManager: owns the scripted units of the scene, in creation order, and
// is the object behind the Lua global "Manager".
//
// Scripts create units on scene objects (AddUnit), clone units with their
// object hierarchies (Clone), look them up, delete them, set switches on
// every unit, build named custom paths and fill node collections of the
// walk grid. Update runs every unit's frame in creation order (which is
// also priority order: the id a unit gets is its priority).
//
// A pairwise collision-prediction pass exists behind g_bUnitCollisionPass,
// which nothing sets.
//
// Ownership: the units, the custom paths and the collision records are the
// manager's; scene and surface are borrowed. A unit also has a Lua userdata
// (its global); the manager clears that userdata's pointer before deleting
// the unit, so the finaliser never deletes it a second time, and a unit the
// finaliser deletes leaves the manager's list itself.
//
// Thread: main thread only.
#pragma once

#include "Units/LuaBinding.h"

#include "Platform/D3DX/D3DXMath.h"
#include "Utils/Timer.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CPath;
class CUnit;
class GeomObject;
class NetSurface;
class Object;
class Scene;

struct SimpleCollision
{
    CUnit* m_pFirst = nullptr;
    CUnit* m_pSecond = nullptr;
    D3DXVECTOR3 m_vContact{0.0f, 0.0f, 0.0f};
    int m_State = 0;  // 0 new, 1 resolving, 2 waiting
    float m_fStartTime = 0.0f;
    float m_fDuration = 0.0f;
};

class UnitManager
{
public:
    static const char* const s_LuaClassName;
    static const LuaMethod<UnitManager> s_LuaMethods[];
    static UnitManager* LuaCreate(lua_State* state) { return new UnitManager(state); }

    // Binds the manager to the units' Lua state and takes its own reference
    // to coroutine.resume (none without a state).
    explicit UnitManager(lua_State* state = nullptr);
    // Deletes every unit and custom path; logs "Unit manager deleted. ".
    ~UnitManager();
    UnitManager(const UnitManager&) = delete;
    UnitManager& operator=(const UnitManager&) = delete;

    void SetScene(Scene* scene) { m_pScene = scene; }
    Scene* GetScene() const { return m_pScene; }
    void SetSurface(NetSurface* surface) { m_pSurface = surface; }
    NetSurface* GetSurface() const { return m_pSurface; }
    lua_State* GetLuaState() const { return m_pLuaState; }
    // Forgets the state (it is being closed); nothing touches Lua afterwards.
    void DetachState() { m_pLuaState = nullptr; }
    int GetResumeRef() const { return m_ResumeReference; }
    int GetResumeReference() const { return m_ResumeReference; }

    // The per-frame step: (collision pass), every unit's Update in list
    // order, the stack check, the custom-path drawing.
    void Update(lua_State* L);

    //--- Units ---------------------------------------------------------------------------
    CUnit* CreateUnit(const std::string& model, const std::string& mesh, const std::string& name,
                      const std::string& ai, lua_State* L);
    CUnit* CreateUnitNative(const std::string& model, const std::string& mesh, const std::string& name);
    CUnit* FindUnit(const std::string& name) const;
    void RemoveUnit(const std::string& name);
    CUnit* GetUnitByIndex(int index) const;
    const std::vector<CUnit*>& GetUnits() const { return m_Units; }
    // Called by a unit's destructor: leaves the list (first occurrence).
    void ForgetUnit(CUnit* unit);
    bool IsPositionOccupied(const D3DXVECTOR3& position, const CUnit* unit) const;
    bool OverlapsOtherUnit(const CUnit* unit) const;
    CUnit* FindNearestUnit(const CUnit* unit) const;
    D3DXVECTOR3 GetRandomCollectionPosition(const std::string& name) const;
    CUnit* CloneUnit(const std::string& name, const std::string& postfix, const std::string& ai, lua_State* L);
    CUnit* CloneUnitAndHierarchy(const std::string& name, const std::string& postfix);
    bool CloneUnitHierarchy(const std::string& name, const std::string& postfix);
    void CloneObjectHierarchy(Object* root, const std::string& postfix);

    //--- Switches on every unit -------------------------------------------------------
    void SetUsageFrustumCulling(bool on);
    void SetBoundingBoxScale(float scale);
    void OutputDebugInfo(bool on);
    void SetCloneUnitMeshes(bool on) { m_bCloneUnitMeshes = on; }
    bool GetOutputDebugInfo() const { return m_bOutputDebugInfo; }
    void SetOutputDebugInfo(bool on) { m_bOutputDebugInfo = on; }

    //--- Collision pass (behind g_bUnitCollisionPass) ------------------------------------
    void DetectCollisions();
    bool ResolveCollision(SimpleCollision& record);
    void ResolveCollisions();
    bool WillUnitsCollide(CUnit* a, CUnit* b);
    void DrawCollisions();
    const std::vector<std::shared_ptr<SimpleCollision>>& GetCollisions() const { return m_Collisions; }

    //--- Custom paths -----------------------------------------------------------------
    void AddCustomPathPoint(const D3DXVECTOR3& point) { m_PendingPoints.push_back(point); }
    void ReversePathPoints();
    void SetPathLoop(const std::string& name, bool loop);
    void BuildCustomPathByType(const std::string& name, const std::string& type);
    void RebuildCustomPathByType(const std::string& name, const std::string& type);
    bool BuildCustomPathPoints(const std::string& name, bool replace);
    bool BuildCustomPathPolyline(const std::string& name, bool replace);
    bool BuildCustomPathPointsSurface(const std::string& name, bool replace);
    bool BuildCustomPathFilletRect(const std::string& name, bool replace);
    CPath* GetCustomPath(const std::string& name) const;
    CPath* FindCustomPath(const std::string& name) const { return GetCustomPath(name); }
    float FindCustomPathLength(const std::string& name) const;
    void DeleteCustomPaths();
    void DrawCustomPaths();
    void DrawDebugInfo();
    const std::vector<D3DXVECTOR3>& GetPendingPoints() const { return m_PendingPoints; }

    //--- Lua methods -------------------------------------------------------------------
    int AddUnit(lua_State* L);
    int L_SetUsageFrustumCulling(lua_State* L);
    int L_SetBoundingBoxScale(lua_State* L);
    int L_OutputDebugInfo(lua_State* L);
    int Clone(lua_State* L);
    int GetUnit(lua_State* L);
    int L_AddCustomPathPoint(lua_State* L);
    int BuildCustomPath(lua_State* L);
    int RebuildCustomPath(lua_State* L);
    int L_SetPathLoop(lua_State* L);
    int GetCustomPathLength(lua_State* L);
    int AddNodesToCollectionByPosition(lua_State* L);
    int AddNodesToCollectionByBoundingBox(lua_State* L);
    int L_ReversePathPoints(lua_State* L);
    int L_SetCloneUnitMeshes(lua_State* L);
    int DeleteUnit(lua_State* L);

private:
    // Deletes a unit the manager owns (its userdata no longer refers to it).
    void DestroyUnit(CUnit* unit);
    int CustomPathByType(lua_State* L, const char* method,
                         void (UnitManager::*build)(const std::string&, const std::string&));
    void FinishUnit(CUnit* unit, Object* model, const std::string& name);
    // The mesh a new unit of that name gets; null (with its log line) when the
    // mesh is missing or the name taken.
    GeomObject* MeshForNewUnit(const std::string& meshName, const std::string& name);
    // Units update in priority order; equal priorities keep their adding order.
    void AddByPriority(CUnit* unit);
    CPath* TakePathForBuild(const std::string& name, bool replace);
    bool StoreBuiltPath(const std::string& name, CPath* path, bool ok, const char* failure);

    std::vector<CUnit*> m_Units;
    Scene* m_pScene = nullptr;
    NetSurface* m_pSurface = nullptr;
    int m_NextUnitId = 1;
    lua_State* m_pLuaState = nullptr;
    int m_ResumeReference = -1;
    // How often AddUnit saw each unit name. Per manager: a new manager serves
    // a freshly loaded scene whose objects carry no clone suffixes yet.
    std::unordered_map<std::string, int> m_RepeatCounts;
    std::vector<std::shared_ptr<SimpleCollision>> m_Collisions;
    CLocalTimer m_Timer;
    std::map<std::string, CPath*> m_CustomPaths;
    std::vector<D3DXVECTOR3> m_PendingPoints;
    bool m_bOutputDebugInfo = false;
    bool m_bCloneUnitMeshes = true;
    // While Update runs, deleted units wait here: the deleting coroutine may
    // belong to the very unit being updated.
    bool m_bUpdating = false;
    std::vector<CUnit*> m_PendingDeletes;
    // The units walked by Update, kept between frames so the walk does not
    // allocate; Update is never entered again from inside itself.
    std::vector<CUnit*> m_UpdateSnapshot;
};

// True when the two units' predicted tracks come within the sum of their
// radii in the next 1.5 s (steps of 1/30 s); contact may be null.
bool TestUnitsCollide(CUnit* a, CUnit* b, D3DXVECTOR3* contact, bool useCurrentSpeed);

// Registers the "UnitManager" class in the state.
void RegisterUnitManagerClass(lua_State* L);

// Gates the manager's collision pass and the units' avoiding state; false,
// and nothing in the program sets it.
extern bool g_bUnitCollisionPass;
