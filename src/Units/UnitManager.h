// UnitManager: owns the scripted units of the scene, in creation order, and
// is the object behind the Lua global "Manager".
//
// This is the frame the unit controller needs to create, drive and tear
// down the manager; the units themselves, the manager's script methods and
// its collision pass are still to come, so the unit list stays empty and
// the per-frame hooks do nothing yet.
//
// Thread: main thread only.
#pragma once

#include "Units/LuaBinding.h"

#include "Platform/D3DX/D3DXMath.h"
#include "Utils/Timer.h"

#include <vector>

class CUnit;
class NetSurface;
class Scene;

class UnitManager
{
public:
    static const char* const s_LuaClassName;
    static const LuaMethod<UnitManager> s_LuaMethods[];
    static UnitManager* LuaCreate(lua_State* state) { return new UnitManager(state); }

    // Binds the manager to the units' Lua state and takes its own reference
    // to coroutine.resume (none without a state).
    explicit UnitManager(lua_State* state = nullptr);
    ~UnitManager();
    UnitManager(const UnitManager&) = delete;
    UnitManager& operator=(const UnitManager&) = delete;

    void SetScene(Scene* scene) { m_pScene = scene; }
    Scene* GetScene() const { return m_pScene; }
    void SetSurface(NetSurface* surface) { m_pSurface = surface; }
    NetSurface* GetSurface() const { return m_pSurface; }
    lua_State* GetLuaState() const { return m_pLuaState; }
    // Forgets the state (it is being closed); the destructor then touches
    // no Lua.
    void DetachState() { m_pLuaState = nullptr; }
    // Registry reference of coroutine.resume; -1 (LUA_NOREF) without one.
    int GetResumeReference() const { return m_ResumeReference; }

    // The units in creation order (owned).
    const std::vector<CUnit*>& GetUnits() const { return m_Units; }
    // True when another unit stands closer (in x and y) than the two radii.
    bool IsPositionOccupied(const D3DXVECTOR3& position, const CUnit* unit) const;

    // Collision pass (behind g_bUnitCollisionPass, which nothing sets).
    void DetectCollisions() {}
    // Draws the named custom paths; nothing while there are none.
    void DrawCustomPaths() {}
    bool GetOutputDebugInfo() const { return m_bOutputDebugInfo; }
    void SetOutputDebugInfo(bool on) { m_bOutputDebugInfo = on; }

private:
    std::vector<CUnit*> m_Units;
    Scene* m_pScene = nullptr;
    NetSurface* m_pSurface = nullptr;
    int m_NextUnitId = 1;
    lua_State* m_pLuaState = nullptr;
    int m_ResumeReference = -1;
    CLocalTimer m_Timer;
    bool m_bOutputDebugInfo = false;
};

// Registers the "UnitManager" class in the state.
void RegisterUnitManagerClass(lua_State* L);

// Gates the manager's collision pass and the units' avoiding state; false,
// and nothing in the program sets it.
extern bool g_bUnitCollisionPass;
