// Small readers of the Lua stack for the bodies of script methods: each takes
// one argument off the stack when it has the expected type and leaves the
// stack untouched otherwise, so the caller can report bad arguments.
//
// Thread: the thread that owns the state.
#pragma once

#include <string>

struct lua_State;

// When the top of the stack is a number (or a string Lua reads as one),
// stores it as a float, pops it and returns true; otherwise false.
bool LuaPopNumber(lua_State* L, float* out);

// When the stack is not empty and the value at index is a string (or a number,
// converted to its text), copies it into out, removes it from the stack and
// returns true; otherwise false. index as in the Lua C API (negative from the
// top).
bool LuaPopString(lua_State* L, int index, std::string* out);
