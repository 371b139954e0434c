#include "Units/UnitManager.h"

#include <lua.hpp>

bool g_bUnitCollisionPass = false;

const char* const UnitManager::s_LuaClassName = "UnitManager";

const LuaMethod<UnitManager> UnitManager::s_LuaMethods[] = {
    {nullptr, nullptr},
};

void RegisterUnitManagerClass(lua_State* L)
{
    LuaBinding<UnitManager>::Register(L);
}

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

UnitManager::~UnitManager()
{
    if (m_pLuaState && m_ResumeReference != LUA_NOREF)
        luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, m_ResumeReference);
}

bool UnitManager::IsPositionOccupied(const D3DXVECTOR3&, const CUnit*) const
{
    return false;
}
