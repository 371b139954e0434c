#include "Utils/LuaStack.h"

#include <lua.hpp>

bool LuaPopNumber(lua_State* L, float* out)
{
    if (!L || !out || lua_gettop(L) == 0 || !lua_isnumber(L, -1))
        return false;
    *out = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return true;
}

bool LuaPopString(lua_State* L, int index, std::string* out)
{
    if (!L || !out || lua_gettop(L) == 0)
        return false;
    // An index that names no slot (0, or past either end) must not reach
    // lua_remove, which does not check it.
    const int top = lua_gettop(L);
    if (index == 0 || index > top || -index > top)
        return false;
    if (!lua_isstring(L, index))
        return false;
    // lua_tolstring turns a number into text in place; take the copy first.
    std::size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    out->assign(text, length);
    lua_remove(L, index);
    return true;
}
