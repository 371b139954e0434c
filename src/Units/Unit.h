// CUnit: one scripted walker of the unit manager, the object behind a Lua
// "Unit" value.
//
// Only the frame the unit controller and the Lua class registration need is
// here so far: construction, the per-frame update entry and the class's
// (still empty) method table. Movement, animation and collision handling
// come with the unit itself.
//
// Thread: main thread only.
#pragma once

struct lua_State;

class CUnit
{
public:
    CUnit() = default;
    virtual ~CUnit() = default;
    CUnit(const CUnit&) = delete;
    CUnit& operator=(const CUnit&) = delete;

    // The unit's frame step: resumes its coroutines and moves it. Nothing
    // yet.
    void Update(lua_State*) {}
};
