/*
 * Readers for script arguments and globals, plus a stack-size check; every reader writes *out only
 * on success, so a caller's default value stays when it returns false.
 */
#include "Units/LuaBinding.h"

#include "Units/LuaScene.h"
#include "Units/Unit.h"
#include "Utils/Log.h"

bool LuaPopBoolean(lua_State* L, bool* out)
{
    // lua_isboolean does no conversion: nil or a number fails here, unlike lua_toboolean.
    if (lua_gettop(L) == 0 || !lua_isboolean(L, -1))
        return false;
    *out = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return true;
}

bool LuaPopLuaObject(lua_State* L, lua_Object** out)
{
    // lua_isuserdata also accepts light userdata; Check then raises for anything that lacks the
    // class's metatable.
    if (lua_gettop(L) == 0 || !lua_isuserdata(L, -1))
        return false;
    *out = LuaBinding<lua_Object>::Check(L, -1);
    lua_pop(L, 1);
    return true;
}

bool LuaPopUnit(lua_State* L, CUnit** out)
{
    if (lua_gettop(L) == 0 || !lua_isuserdata(L, -1))
        return false;
    *out = LuaBinding<CUnit>::Check(L, -1);
    lua_pop(L, 1);
    return true;
}

bool LuaGetGlobalString(lua_State* L, const char* name, std::string* out)
{
    lua_getglobal(L, name);
    // A number is not accepted here, although lua_tostring could convert it.
    if (lua_type(L, -1) != LUA_TSTRING)
        return false;
    *out = lua_tostring(L, -1);
    lua_pop(L, 1);
    return true;
}

bool LuaGetGlobalNumber(lua_State* L, const char* name, float* out)
{
    lua_getglobal(L, name);
    if (lua_type(L, -1) != LUA_TNUMBER)
        return false;
    *out = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return true;
}

bool LuaGetGlobalBoolean(lua_State* L, const char* name, bool* out)
{
    lua_getglobal(L, name);
    if (!lua_isboolean(L, -1))
        return false;
    *out = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return true;
}

bool LuaCheckStack(lua_State* L, int expected, const char* function)
{
    // Callers pass the top they expect after their pops and pushes, e.g. top - 4 after taking four
    // arguments.
    const int top = lua_gettop(L);
    if (top == expected)
        return true;
    LogPrintf(&g_Log, "Error: Stack size error at function \"%s\".\n", function);
    LogPrintf(&g_Log, "       Correct stack size: %d, current size: %d.\n", expected, top);
    return false;
}
