// Engine classes seen directly by the unit scripts through luabind:
// Material, Mesh, Object, GeomObject (an Object), Scene and TuningControl.
// A Lua value of these classes refers to the engine object itself; Lua never
// owns or deletes it, and no class can be constructed from Lua.
//
// Tuned-value links made by scripts (Ctrl:AddParameterLink) call back into
// the state that made them; RemoveLuaParameterLinks takes them out of the
// tuned-value tree and must run before that state is closed.
//
// Thread: the units' Lua state's thread (the main thread).
#pragma once

struct lua_State;
class Scene;
class TuningControl;

void RegisterLuabindClasses(lua_State* L);
// Sets a global to the object as its luabind class (nil for null).
void SetLuabindGlobal(lua_State* L, const char* name, Scene* scene);
void SetLuabindGlobal(lua_State* L, const char* name, TuningControl* tuning);
void RemoveLuaParameterLinks(lua_State* L);
