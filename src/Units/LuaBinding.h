// LuaBinding<T>: the one scheme by which the hand-written unit classes
// (lua_Proxy, lua_Scene, lua_Object, lua_GeomObject, UnitManager, Unit) are
// seen from Lua, and the argument readers their methods use.
//
// A class T provides:
//   static const char* const s_LuaClassName;           // its Lua name
//   static const LuaMethod<T> s_LuaMethods[];          // ended by {nullptr, nullptr}
//   static T* LuaCreate(lua_State* state);             // what calling the class makes
// and is destroyed with delete when its userdata is finalized.
//
// Register sets the global of the class name to the class's methods table,
// whose "new" and __call make objects, and creates the metatable of its
// objects in the registry under the class name: __index looks up the
// methods table first and then the object's own field table, __newindex
// writes the field table, __tostring gives "<class> (<pointer>)", __gc
// frees the field table's reference and deletes the native object.
// Methods take their arguments from the top of the stack, last first, and
// return the number of results they pushed; the thunk has already checked
// and removed the self argument, so a method called with a dot instead of a
// colon raises the Lua argument error.
//
// Thread: the thread that owns the state.
#pragma once

#include "Utils/LuaStack.h"

#include <lua.hpp>

#include <cstdio>
#include <string>

template <class T>
struct LuaMethod
{
    const char* m_Name;
    int (T::*m_Function)(lua_State*);
};

// The userdata of every bound object: the native pointer and a registry
// reference to the object's own field table.
struct LuaObjectUserdata
{
    void* m_pObject;
    int m_FieldTable;
};

template <class T>
class LuaBinding
{
public:
    static void Register(lua_State* L)
    {
        lua_newtable(L);
        const int methods = lua_gettop(L);
        luaL_newmetatable(L, T::s_LuaClassName);
        const int metatable = lua_gettop(L);
        lua_pushvalue(L, methods);
        lua_setglobal(L, T::s_LuaClassName);

        lua_pushvalue(L, methods);
        lua_setfield(L, metatable, "__metatable");
        lua_pushcfunction(L, Index);
        lua_setfield(L, metatable, "__index");
        lua_pushcfunction(L, NewIndex);
        lua_setfield(L, metatable, "__newindex");
        lua_pushcfunction(L, ToString);
        lua_setfield(L, metatable, "__tostring");
        lua_pushcfunction(L, Collect);
        lua_setfield(L, metatable, "__gc");

        lua_newtable(L);
        lua_pushcfunction(L, Construct);
        lua_pushvalue(L, -1);
        lua_setfield(L, methods, "new");
        lua_setfield(L, -2, "__call");
        lua_setmetatable(L, methods);

        for (const LuaMethod<T>* method = T::s_LuaMethods; method->m_Name; ++method) {
            lua_pushlightuserdata(L, const_cast<LuaMethod<T>*>(method));
            lua_pushcclosure(L, Thunk, 1);
            lua_setfield(L, methods, method->m_Name);
        }
        lua_pop(L, 2);
    }

    // The native object of the userdata at index; raises the Lua argument
    // error for a value of another class.
    static T* Check(lua_State* L, int index)
    {
        auto* userdata = static_cast<LuaObjectUserdata*>(luaL_checkudata(L, index, T::s_LuaClassName));
        return static_cast<T*>(userdata->m_pObject);
    }

    // Pushes a new object as calling the class would (constructor run).
    // Returns the native object; the userdata stays on the stack.
    static T* Push(lua_State* L, T* object)
    {
        auto* userdata = static_cast<LuaObjectUserdata*>(lua_newuserdata(L, sizeof(LuaObjectUserdata)));
        userdata->m_pObject = object;
        userdata->m_FieldTable = LUA_NOREF;
        luaL_getmetatable(L, T::s_LuaClassName);
        lua_setmetatable(L, -2);
        lua_newtable(L);
        userdata->m_FieldTable = luaL_ref(L, LUA_REGISTRYINDEX);
        return object;
    }

private:
    static int Construct(lua_State* L)
    {
        lua_remove(L, 1);
        lua_settop(L, 0);
        Push(L, T::LuaCreate(L));
        return 1;
    }

    static int Thunk(lua_State* L)
    {
        T* object = Check(L, 1);
        lua_remove(L, 1);
        const auto* method = static_cast<const LuaMethod<T>*>(lua_touserdata(L, lua_upvalueindex(1)));
        if (!object)
            return 0;
        return (object->*(method->m_Function))(L);
    }

    static int Index(lua_State* L)
    {
        // The methods table is the metatable's __metatable entry; reading it
        // there keeps every Lua state's classes apart.
        lua_getmetatable(L, 1);
        lua_getfield(L, -1, "__metatable");
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 3);
        auto* userdata = static_cast<LuaObjectUserdata*>(lua_touserdata(L, 1));
        lua_rawgeti(L, LUA_REGISTRYINDEX, userdata->m_FieldTable);
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        return 1;
    }

    static int NewIndex(lua_State* L)
    {
        auto* userdata = static_cast<LuaObjectUserdata*>(lua_touserdata(L, 1));
        lua_rawgeti(L, LUA_REGISTRYINDEX, userdata->m_FieldTable);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_rawset(L, -3);
        return 0;
    }

    static int ToString(lua_State* L)
    {
        auto* userdata = static_cast<LuaObjectUserdata*>(lua_touserdata(L, 1));
        char pointer[32];
        std::snprintf(pointer, sizeof pointer, "%p", userdata->m_pObject);
        lua_pushfstring(L, "%s (%s)", T::s_LuaClassName, pointer);
        return 1;
    }

    static int Collect(lua_State* L)
    {
        auto* userdata = static_cast<LuaObjectUserdata*>(lua_touserdata(L, 1));
        luaL_unref(L, LUA_REGISTRYINDEX, userdata->m_FieldTable);
        userdata->m_FieldTable = LUA_NOREF;
        delete static_cast<T*>(userdata->m_pObject);
        userdata->m_pObject = nullptr;
        return 0;
    }
};

class lua_Object;
class CUnit;

//--- Argument readers (each removes the value it took) ----------------------------------------

// The top value as LuaPopString (Utils/LuaStack.h) reads it: strings and
// numbers.
inline bool LuaPopString(lua_State* L, std::string* out)
{
    return LuaPopString(L, -1, out);
}
// When the stack is not empty and the top value is a boolean.
bool LuaPopBoolean(lua_State* L, bool* out);
// When the top value is a userdata; it must be a "lua_Object" (anything
// else raises the Lua argument error).
bool LuaPopLuaObject(lua_State* L, lua_Object** out);
// When the top value is a userdata; it must be a "Unit".
bool LuaPopUnit(lua_State* L, CUnit** out);
// The global when it has that type (read and removed again); otherwise the
// value stays on the stack.
bool LuaGetGlobalString(lua_State* L, const char* name, std::string* out);
bool LuaGetGlobalNumber(lua_State* L, const char* name, float* out);
bool LuaGetGlobalBoolean(lua_State* L, const char* name, bool* out);

// Logs the two stack-size lines when the top differs from expected; nothing
// is repaired. Returns whether it matched.
bool LuaCheckStack(lua_State* L, int expected, const char* function);
