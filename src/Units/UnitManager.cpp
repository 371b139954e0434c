#include "Units/UnitManager.h"

#include <lua.hpp>

bool g_bUnitCollisionPass = false;

UnitManager::UnitManager(lua_State* state) : m_pLuaState(state), m_Timer(1.0f, GetGlobalTimer()->GetTime())
{
    m_ResumeReference = LUA_NOREF;
    if (!state)
        return;
    lua_getglobal(state, "coroutine");
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, "resume");
        m_ResumeReference = luaL_ref(state, LUA_REGISTRYINDEX);
    }
    lua_pop(state, 1);
}

UnitManager::~UnitManager() = default;

bool UnitManager::IsPositionOccupied(const D3DXVECTOR3&, const CUnit*) const
{
    return false;
}
